/*
 * Feeds instruction words to the disassembler and compares the mnemonic, operands, symbol names,
 * bit comments, lengths and matched instruction rows with expected values. A table drives one
 * parameterized test per entry, and a separate test walks the instruction enum to check that the
 * table has an entry for each row except two pseudo rows. The remaining tests cover words that
 * decode to nothing, extension word counting, bit comments, column layout and the reuse or move of
 * a line object. Each test that disassembles owns its environment, whose constructor loads the
 * symbols first, so the expected names depend on the addresses registered there.
 */
#include "disassembler_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace dsp56k;
using namespace dsp56k::test;

namespace
{
	// Address at which the table's instructions are taken to sit. Relative targets are the
	// displacement plus this value, cut to 24 bits: the BNE case has extension $ffff00, and
	// $ffff00 + $200 wraps to $000100, which prints as "main". Changing it changes the expected
	// text of the relative branches whose targets are printed as names, while absolute jumps keep
	// theirs.
	constexpr TWord kPc = 0x200;

	// One word per case. rowB is the move half of a parallel word (Move_Nop for an ALU operation without a move);
	// Invalid for a non-parallel word.
	struct Case
	{
		// Expected first instruction of the line. For a parallel word this is the ALU half; for a
		// data move standing alone it is the move's own row, and rowB stays Invalid.
		Instruction row;
		Instruction rowB;
		TWord op;
		// Second word handed to the disassembler. A 0 here does not mean that the instruction has
		// one word: BRCLR with 0x0cc301 has a displacement of 0, so its length is 2 and its target
		// is kPc itself, func_000200. Only len tells the two situations apart.
		TWord ext;
		// Words the instruction occupies, expected both as the return value and in the line's
		// length field.
		uint32_t len;
		const char* text;		// the line joined by single spaces
		// The default makes an entry that leaves this out assert that no comment is produced. In
		// the table only the MOVEP write of immediate data to M_AAR3 sets it.
		const char* comment = "";
	};

	// Short name that keeps the table's columns narrow; it marks an entry without a parallel
	// second half.
	constexpr Instruction N = Invalid;

	// The texts depend on the operand's space and address as well as on the word. 0x447000 gives
	// "x:>xvar" with extension $000010 but the peripheral form "x:<<M_HCR" with $ffffc2. A jump
	// target without a symbol is called int_ below $100 and func_ above it, so $0000ff gives
	// int_0000ff and $000102 gives func_000102. Loop ends print one past the encoded word: DO with
	// $000210 shows $211, and DOR with $000010 shows *+$11. A register's bit name wins over a
	// number name: bit 7 of M_HCR prints HCR_HDM2, not SEVEN.
	const Case g_cases[] =
	{
		// data-ALU operations, alone and with a parallel move
		{Abs, Move_Nop, 0x20002e, 0, 1, "abs b"},
		{ADC, Move_Nop, 0x200031, 0, 1, "adc y,a"},
		{Add_SD, Movex_ea, 0x44d848, 0, 1, "add x0,b x:(r0)+,x0"},
		{Addl, Move_Nop, 0x200012, 0, 1, "addl b,a"},
		{Addr, Move_Nop, 0x20000a, 0, 1, "addr a,b"},
		{And_SD, Move_Nop, 0x200066, 0, 1, "and x1,a"},
		{Asl_D, Move_Nop, 0x20003a, 0, 1, "asl b"},
		{Asr_D, Move_Nop, 0x200022, 0, 1, "asr a"},
		{Clr, Move_xx, 0x33121b, 0, 1, "clr b #$12,r3"},
		{Cmp_S1S2, Move_Nop, 0x20005d, 0, 1, "cmp y0,b"},
		{Cmpm_S1S2, Move_Nop, 0x20000f, 0, 1, "cmpm a,b"},
		{Eor_SD, Move_Nop, 0x20007b, 0, 1, "eor y1,b"},
		{Lsl_D, Move_Nop, 0x200033, 0, 1, "lsl a"},
		{Lsr_D, Move_Nop, 0x20002b, 0, 1, "lsr b"},
		{Mac_S1S2, Move_Nop, 0x2000a6, 0, 1, "mac -x1,x0,a"},
		{Macr_S1S2, Move_Nop, 0x2000fb, 0, 1, "macr y1,x1,b"},
		{Max, Move_Nop, 0x20001d, 0, 1, "max a,b"},
		{Maxm, Move_Nop, 0x200015, 0, 1, "maxm a,b"},
		{Mpy_S1S2D, Movexy, 0xf09880, 0, 1, "mpy x0,x0,a x:(r0)+,x0 y:(r4)+,y0"},
		{Mpyr_S1S2D, Move_Nop, 0x2000bd, 0, 1, "mpyr -y1,y0,b"},
		{Neg, Move_Nop, 0x200036, 0, 1, "neg a"},
		{Not, Move_Nop, 0x20001f, 0, 1, "not b"},
		{Or_SD, Move_Nop, 0x200042, 0, 1, "or x0,a"},
		{Rnd, Move_Nop, 0x200011, 0, 1, "rnd a"},
		{Rol, Move_Nop, 0x20003f, 0, 1, "rol b"},
		{Ror, Move_Nop, 0x200027, 0, 1, "ror a"},
		{Sbc, Move_Nop, 0x20002d, 0, 1, "sbc x,b"},
		{Sub_SD, Move_Nop, 0x200064, 0, 1, "sub x1,a"},
		{Subl, Move_Nop, 0x20001e, 0, 1, "subl a,b"},
		{Subr, Move_Nop, 0x200006, 0, 1, "subr b,a"},
		{Tfr, Move_Nop, 0x200009, 0, 1, "tfr a,b"},
		{Tfr, Move_Nop, 0x200001, 0, 1, "tfr b,a"},
		{Tfr, Movey_ea, 0x4fef09, 0, 1, "tfr a,b y:(r7+n7),y1"},
		{Tst, Move_Nop, 0x200003, 0, 1, "tst a"},
		{Add_SD, Ifcc, 0x202240, 0, 1, "add x0,a ifne"},
		{Clr, Ifcc_U, 0x203a13, 0, 1, "clr a ifeq.u"},

		// parallel moves without an ALU operation
		{Move_xx, N, 0x331200, 0, 1, "move #$12,r3"},
		{Mover, N, 0x208e00, 0, 1, "move x0,a"},
		{Move_ea, N, 0x204d00, 0, 1, "move (r5)+n5"},
		{Movex_ea, N, 0x56f400, 0x123456, 2, "move #>$123456,a"},
		{Movex_ea, N, 0x447000, 0x000010, 2, "move x0,x:>xvar"},
		{Movex_ea, N, 0x447000, 0xffffc2, 2, "move x0,x:<<M_HCR"},
		{Movex_ea, N, 0x44d800, 0, 1, "move x:(r0)+,x0"},
		{Movex_aa, N, 0x579000, 0, 1, "move x:xvar,b"},
		{Movexr_ea, N, 0x1a1900, 0, 1, "move a,x:(r1)+ b,y0"},
		{Movexr_A, N, 0x092600, 0, 1, "move b,x:(r6) x0,b"},
		{Movey_aa, N, 0x7a2000, 0, 1, "move n2,y:ycoef"},
		{Moveyr_ea, N, 0x17d200, 0, 1, "move a,x1 y:(r2)-,b"},
		{Moveyr_A, N, 0x088300, 0, 1, "move y0,a a,y:(r3)-n3"},
		{Movel_ea, N, 0x4af000, 0x000030, 2, "move l:>lpair,ab"},
		{Movel_aa, N, 0x423f00, 0, 1, "move x,l:<$3f"},
		{Movexy, N, 0x9e5500, 0, 1, "move b,x:(r5)- a,y:(r2)+n2"},

		// non-parallel words
		{Add_xx, N, 0x015588, 0, 1, "add #<$15,b"},
		{Add_xxxx, N, 0x0140c0, 0x123456, 2, "add #>$123456,a"},
		{And_xx, N, 0x017f86, 0, 1, "and #<$3f,a"},
		{And_xxxx, N, 0x0140ce, 0x00ff00, 2, "and #>$ff00,b"},
		{Andi, N, 0x00feb9, 0, 1, "andi #$fe,ccr"},
		{Asl_ii, N, 0x0c1d98, 0, 1, "asl #$c,b,a"},
		{Asl_S1S2D, N, 0x0c1e49, 0, 1, "asl x0,a,b"},
		{Asr_ii, N, 0x0c1c2f, 0, 1, "asr #$17,a,b"},
		{Asr_S1S2D, N, 0x0c1e76, 0, 1, "asr b1,b,a"},
		{Bcc_xxxx, N, 0x0d1042, 0xffff00, 2, "bne main"},
		{Bcc_xxx, N, 0x05a7de, 0, 1, "beq func_0001fe"},
		{Bcc_Rn, N, 0x0d1d40, 0, 1, "bcc r5"},
		{Bchg_ea, N, 0x0b7001, 0xfffff6, 2, "bchg #M_BAT1,x:<<M_AAR3"},
		{Bchg_aa, N, 0x0b2045, 0, 1, "bchg #$5,y:ycoef"},
		{Bchg_pp, N, 0x0b8300, 0, 1, "bchg #HSR_HRDF,x:<<M_HSR"},
		{Bchg_qq, N, 0x014057, 0, 1, "bchg #$17,y:<<M_TX0_1"},
		{Bchg_D, N, 0x0bf949, 0, 1, "bchg #$9,sr"},
		{Bclr_ea, N, 0x0a5b42, 0, 1, "bclr #$2,y:(r3)+"},
		{Bclr_aa, N, 0x0a1003, 0, 1, "bclr #$3,x:xvar"},
		{Bclr_pp, N, 0x0a8201, 0, 1, "bclr #HCR_HTIE,x:<<M_HCR"},
		{Bclr_qq, N, 0x013304, 0, 1, "bclr #$4,x:<<M_SAISR"},
		{Bclr_D, N, 0x0ace57, 0, 1, "bclr #$17,a"},
		{Bra_xxxx, N, 0x0d10c0, 0xfffe60, 2, "bra int_hdi08_receiveDataFull"},
		{Bra_xxx, N, 0x050c45, 0, 1, "bra func_000225"},
		{Bra_Rn, N, 0x0d1fc0, 0, 1, "bra r7"},
		{Brclr_ea, N, 0x0ca007, 0x000010, 2, "brclr #SEVEN,x:(r0),func_000210"},	// bit numbers take number names
		{Brclr_aa, N, 0x0c9080, 0xfffff0, 2, "brclr #$0,x:xvar,func_0001f0"},
		{Brclr_pp, N, 0x0cc301, 0, 2, "brclr #HSR_HTDE,x:<<M_HSR,func_000200"},
		{Brclr_qq, N, 0x04a002, 0x000002, 2, "brclr #$2,x:<<M_TX0,func_000202"},
		{Brclr_S, N, 0x0cff8a, 0x000100, 2, "brclr #$a,lc,func_000300"},
		{BRKcc, N, 0x000219, 0, 1, "brklt"},
		{Brset_ea, N, 0x0cb963, 0xffff00, 2, "brset #$3,y:-(r1),main"},
		{Brset_aa, N, 0x0ca0e1, 0x000004, 2, "brset #$1,y:ycoef,func_000204"},
		{Brset_pp, N, 0x0cc225, 0x000010, 2, "brset #HCR_HDM0,x:<<M_HCR,func_000210"},
		{Brset_qq, N, 0x04b520, 0x000020, 2, "brset #$0,x:<<M_TCR,func_000220"},
		{Brset_S, N, 0x0cc4b7, 0, 2, "brset #$17,x0,func_000200"},
		{BScc_xxxx, N, 0x0d100f, 0x001000, 2, "bsle func_001200"},
		{BScc_xxx, N, 0x0531df, 0, 1, "bspl func_0002ff"},
		{BScc_Rn, N, 0x0d1804, 0, 1, "bsnn r0"},
		{Bsclr_ea, N, 0x0daa0c, 0x000003, 2, "bsclr #$c,x:(r2+n2),func_000203"},
		{Bsclr_aa, N, 0x0dbfc6, 0xffffff, 2, "bsclr #$6,y:$3f,func_0001ff"},
		{Bsclr_pp, N, 0x0dff00, 0x000100, 2, "bsclr #$0,x:<<$ffffff,func_000300"},
		{Bsclr_qq, N, 0x0480c1, 0x000010, 2, "bsclr #$1,y:<<M_TX0_1,func_000210"},
		{Bsclr_S, N, 0x0dd080, 0, 2, "bsclr #$0,r0,func_000200"},
		{Bset_ea, N, 0x0a7028, 0x000010, 2, "bset #$8,x:>xvar"},
		{Bset_aa, N, 0x0a0160, 0, 1, "bset #$0,y:$1"},
		{Bset_pp, N, 0x0a8426, 0, 1, "bset #HPCR_HEN,x:<<M_HPCR"},
		{Bset_qq, N, 0x010162, 0, 1, "bset #$2,y:<<$ffff81"},
		{Bset_D, N, 0x0afa61, 0, 1, "bset #$1,omr"},
		{Bsr_xxxx, N, 0x0d1080, 0xffffff, 2, "bsr func_0001ff"},
		{Bsr_xxx, N, 0x050a00, 0, 1, "bsr main"},
		{Bsr_Rn, N, 0x0d1980, 0, 1, "bsr r1"},
		{Bsset_ea, N, 0x0d8c74, 0x000008, 2, "bsset #$14,y:(r4)+n4,func_000208"},
		{Bsset_aa, N, 0x0d90af, 0, 2, "bsset #$f,x:xvar,func_000200"},
		{Bsset_pp, N, 0x0df620, 0x000001, 2, "bsset #M_BAT0,x:<<M_AAR3,func_000201"},
		{Bsset_qq, N, 0x04a0a3, 0x000040, 2, "bsset #$3,x:<<M_TX0,func_000240"},
		{Bsset_S, N, 0x0ddfa2, 0, 2, "bsset #$2,n7,func_000200"},
		{Btst_ea, N, 0x0b5620, 0, 1, "btst #$0,x:(r6)-"},
		{Btst_aa, N, 0x0b0021, 0, 1, "btst #$1,x:$0"},
		{Btst_pp, N, 0x0b8321, 0, 1, "btst #HSR_HTDE,x:<<M_HSR"},
		{Btst_qq, N, 0x016060, 0, 1, "btst #$0,y:<<$ffffa0"},
		{Btst_D, N, 0x0bfe77, 0, 1, "btst #$17,la"},
		{Clb, N, 0x0c1e02, 0, 1, "clb b,a"},
		{Cmp_xxS2, N, 0x014185, 0, 1, "cmp #<$1,a"},
		{Cmp_xxxxS2, N, 0x0140cd, 0x800000, 2, "cmp #>$800000,b"},
		{Cmpu_S1S2, N, 0x0c1ff1, 0, 1, "cmpu a,b"},
		{Cmpu_S1S2, N, 0x0c1ffc, 0, 1, "cmpu x1,a"},
		{Debug, N, 0x000200, 0, 1, "debug"},
		{Debugcc, N, 0x000302, 0, 1, "debugne"},
		{Dec, N, 0x00000b, 0, 1, "dec b"},
		{Div, N, 0x018068, 0, 1, "div x1,b"},
		{Dmac, N, 0x01259d, 0, 1, "dmac su -x0,y0,a"},
		{Do_ea, N, 0x064140, 0x000210, 2, "do y:(r1)-n1,p:>$211"},
		{Do_aa, N, 0x061000, 0x0000ff, 2, "do x:xvar,>main"},
		{Do_xxx, N, 0x062381, 0x000300, 2, "do #<$123,>$301"},
		{Do_S, N, 0x06d800, 0x000250, 2, "do n0,>$251"},
		{DoForever, N, 0x000203, 0x000260, 2, "do forever, >$261"},
		{Dor_ea, N, 0x065a10, 0x000010, 2, "dor x:(r2)+,>*+$11"},
		{Dor_aa, N, 0x062050, 0xfffeff, 2, "dor y:ycoef,main"},
		{Dor_xxx, N, 0x060590, 0xfffffa, 2, "dor #<$5,>*-$5"},
		{Dor_S, N, 0x06ce10, 0x00001f, 2, "dor a,>*+$20"},
		{DorForever, N, 0x000202, 0x000005, 2, "dor forever, >*+$6"},
		{Enddo, N, 0x00008c, 0, 1, "enddo"},
		{Eor_xx, N, 0x016a8b, 0, 1, "eor #<$2a,b"},
		{Eor_xxxx, N, 0x0140c3, 0x000001, 2, "eor #>$1,a"},
		{Extract_S1S2, N, 0x0c1a1a, 0, 1, "extract y0,b,a"},
		{Extract_CoS2, N, 0x0c1801, 0x00c008, 2, "extract #$c008,a,b"},
		{Extractu_S1S2, N, 0x0c1a8f, 0, 1, "extractu y1,a,b"},
		{Extractu_CoS2, N, 0x0c1890, 0x004010, 2, "extractu #$4010,b,a"},
		{Illegal, N, 0x000005, 0, 1, "illegal"},
		{Inc, N, 0x000008, 0, 1, "inc a"},
		{Insert_S1S2, N, 0x0c1b3d, 0, 1, "insert x1,b0,b"},
		{Insert_CoS2, N, 0x0c1920, 0x00a004, 2, "insert #$a004,a0,a"},
		{Jcc_xxx, N, 0x0e8100, 0, 1, "jcs main"},
		{Jcc_ea, N, 0x0af0a1, 0x000040, 2, "jge int_000040"},
		{Jcc_ea, N, 0x0ae3a1, 0, 1, "jge (r3)"},
		{Jclr_ea, N, 0x0a6584, 0x000400, 2, "jclr #$4,x:(r5),func_000400"},
		{Jclr_aa, N, 0x0a20c1, 0x000100, 2, "jclr #$1,y:ycoef,main"},
		{Jclr_pp, N, 0x0a8380, 0x000060, 2, "jclr #HSR_HRDF,x:<<M_HSR,int_hdi08_receiveDataFull"},
		{Jclr_qq, N, 0x01b382, 0x000123, 2, "jclr #$2,x:<<M_SAISR,func_000123"},
		{Jclr_S, N, 0x0afc05, 0x000200, 2, "jclr #$5,ssh,func_000200"},
		{Jmp_ea, N, 0x0ae380, 0, 1, "jmp (r3)"},
		{Jmp_ea, N, 0x0af080, 0x000100, 2, "jmp main"},
		{Jmp_xxx, N, 0x0c0abc, 0, 1, "jmp func_000abc"},
		{Jscc_xxx, N, 0x0f5060, 0, 1, "jsec int_hdi08_receiveDataFull"},
		{Jscc_ea, N, 0x0be8ab, 0, 1, "jsmi (r0+n0)"},
		{Jsclr_ea, N, 0x0b5fc3, 0x000100, 2, "jsclr #$3,y:(r7)+,main"},
		{Jsclr_aa, N, 0x0b1089, 0x000345, 2, "jsclr #$9,x:xvar,func_000345"},
		{Jsclr_pp, N, 0x0b8287, 0x000010, 2, "jsclr #HCR_HDM2,x:<<M_HCR,int_000010"},
		{Jsclr_qq, N, 0x01c0c0, 0x000500, 2, "jsclr #$0,y:<<M_TX0_1,func_000500"},
		{Jsclr_S, N, 0x0bc901, 0, 2, "jsclr #$1,b0,int_000000"},
		{Jset_ea, N, 0x0a40b7, 0x00ffff, 2, "jset #$17,x:(r0)-n0,func_00ffff"},
		{Jset_aa, N, 0x0a3fa0, 0x000100, 2, "jset #$0,x:$3f,main"},
		{Jset_pp, N, 0x0ab6a1, 0x000102, 2, "jset #M_BAT1,x:<<M_AAR3,func_000102"},
		{Jset_qq, N, 0x01b5b6, 0x000020, 2, "jset #$16,x:<<M_TCR,int_000020"},
		{Jset_S, N, 0x0acf37, 0x001234, 2, "jset #$17,b,func_001234"},
		{Jsr_ea, N, 0x0bf080, 0x000100, 2, "jsr main"},
		{Jsr_xxx, N, 0x0d00ff, 0, 1, "jsr int_0000ff"},
		{Jsset_ea, N, 0x0b7aa1, 0x002000, 2, "jsset #$1,x:-(r2),func_002000"},
		{Jsset_aa, N, 0x0b05e2, 0x000100, 2, "jsset #$2,y:$5,main"},
		{Jsset_pp, N, 0x0bbfe0, 0x000300, 2, "jsset #$0,y:<<$ffffff,func_000300"},
		{Jsset_qq, N, 0x01e0a4, 0x000060, 2, "jsset #$4,x:<<M_TX0,int_hdi08_receiveDataFull"},
		{Jsset_S, N, 0x0bf929, 0x000400, 2, "jsset #$9,sr,func_000400"},
		{Lra_Rn, N, 0x04c41a, 0, 1, "lra r4,n2"},
		{Lra_xxxx, N, 0x044050, 0x000020, 2, "lra >*+$20,r0"},
		{Lsl_ii, N, 0x0c1eaf, 0, 1, "lsl #$17,b"},
		{Lsl_SD, N, 0x0c1e14, 0, 1, "lsl a1,a"},
		{Lsr_ii, N, 0x0c1ec2, 0, 1, "lsr #$1,a"},
		{Lsr_SD, N, 0x0c1e3f, 0, 1, "lsr y1,b"},
		{Lua_ea, N, 0x045915, 0, 1, "lua (r1)+,r5"},
		{Lua_Rn, N, 0x043ad9, 0, 1, "lua (r2-$3),n1"},
		{Mac_S, N, 0x0110ca, 0, 1, "mac y1,#$10,b"},
		{Maci_xxxx, N, 0x0141d6, 0x400000, 2, "maci -#>$400000,y0,a"},
		{Macsu, N, 0x0126c2, 0, 1, "macuu x1,x0,a"},
		{Macr_S, N, 0x0101d7, 0, 1, "macr -x0,#$1,a"},
		{Macri_xxxx, N, 0x0141fb, 0x000123, 2, "macri #>$123,y1,b"},
		{Merge, N, 0x0c1b89, 0, 1, "merge x0,b"},
		{Movex_Rnxxxx, N, 0x0a72c5, 0xfffffe, 2, "move x:(r2-$2),x1"},
		{Movex_Rnxxx, N, 0x0213ce, 0, 1, "move a,x:(r3+$5)"},
		{Movey_Rnxxxx, N, 0x0b7091, 0x000100, 2, "move r1,y:(r0+$100)"},
		{Movey_Rnxxx, N, 0x03fcf4, 0, 1, "move y:(r4-$1),x0"},
		{Movec_ea, N, 0x05f421, 0x00ffff, 2, "movec #>$ffff,m1"},
		{Movec_aa, N, 0x05207f, 0, 1, "movec lc,y:ycoef"},
		{Movec_S1D2, N, 0x04ceb9, 0, 1, "movec a,sr"},
		{Movec_xx, N, 0x050fb0, 0, 1, "movec #$f,vba"},
		{Movem_ea, N, 0x07588e, 0, 1, "movem a,p:(r0)+"},
		{Movem_aa, N, 0x079204, 0, 1, "movem p:<$12,x0"},
		{Movep_ppea, N, 0x08f4b6, 0x000003, 2, "movep #>$3,x:<<M_AAR3", "(bits: M_BAT1 M_BAT0 M_BAT=$3)"},
		{Movep_Xqqea, N, 0x076173, 0, 1, "movep x:<<M_SAISR,y:(r1)"},
		{Movep_Yqqea, N, 0x07b080, 0x000010, 2, "movep x:>xvar,y:<<M_TX0_1"},
		{Movep_eapp, N, 0x086c42, 0, 1, "movep x:<<M_HCR,p:(r4+n4)"},
		{Movep_eaqq, N, 0x00dd20, 0, 1, "movep p:(r5)+,x:<<M_TX0"},
		{Movep_Spp, N, 0x09cf3f, 0, 1, "movep b,y:<<$ffffff"},
		{Movep_SXqq, N, 0x0444d3, 0, 1, "movep x:<<M_SAISR,x0"},
		{Movep_SYqq, N, 0x04d020, 0, 1, "movep r0,y:<<M_TX0_1"},
		{Mpy_SD, N, 0x0117f4, 0, 1, "mpy -x1,#$17,a"},
		{Mpy_su, N, 0x0127bf, 0, 1, "mpysu -x1,y1,b"},
		{Mpyi, N, 0x0141c0, 0x7fffff, 2, "mpyi #>$7fffff,x0,a"},
		{Mpyr_SD, N, 0x0102e9, 0, 1, "mpyr y0,#$2,b"},
		{Mpyri, N, 0x0141ed, 0x000100, 2, "mpyri -#>$100,x1,b"},
		{Nop, N, 0x000000, 0, 1, "nop"},
		{Norm, N, 0x01db1d, 0, 1, "norm r3,b"},
		{Normf, N, 0x0c1e2c, 0, 1, "normf x1,a"},
		{Or_xx, N, 0x014082, 0, 1, "or #<$0,a"},
		{Or_xxxx, N, 0x0140ca, 0x0000ff, 2, "or #>$ff,b"},
		{Ori, N, 0x0003fa, 0, 1, "ori #$3,omr"},
		{Pflush, N, 0x000003, 0, 1, "pflush"},
		{Pflushun, N, 0x000001, 0, 1, "pflushun"},
		{Pfree, N, 0x000002, 0, 1, "pfree"},
		{Plock, N, 0x0bf081, 0x000100, 2, "plock p:main"},
		{Plockr, N, 0x00000f, 0xfffff0, 2, "plockr >*-$10"},
		{Punlock, N, 0x0ad681, 0, 1, "punlock (r6)-"},
		{Punlockr, N, 0x00000e, 0, 2, "punlockr >*"},
		{Rep_ea, N, 0x064e60, 0, 1, "rep y:(r6)+n6"},
		{Rep_aa, N, 0x061020, 0, 1, "rep x:xvar"},
		{Rep_xxx, N, 0x0607a0, 0, 1, "rep #<SEVEN"},
		{Rep_xxx, N, 0x06bcaa, 0, 1, "rep #<$abc"},
		{Rep_S, N, 0x06ff20, 0, 1, "rep lc"},
		{Reset, N, 0x000084, 0, 1, "reset"},
		{Rti, N, 0x000004, 0, 1, "rti"},
		{Rts, N, 0x00000c, 0, 1, "rts"},
		{Stop, N, 0x000087, 0, 1, "stop"},
		{Sub_xx, N, 0x017f8c, 0, 1, "sub #<$3f,b"},
		{Sub_xxxx, N, 0x0140c4, 0xffffff, 2, "sub #>$ffffff,a"},
		{Tcc_S1D1, N, 0x02a058, 0, 1, "teq y0,b"},
		{Tcc_S1D1, N, 0x022000, 0, 1, "tne b,a"},
		{Tcc_S1D1S2D2, N, 0x030145, 0, 1, "tcc x0,a r1,r5"},
		{Tcc_S2D2, N, 0x027a03, 0, 1, "tgt r2,r3"},
		{Trap, N, 0x000006, 0, 1, "trap"},
		{Trapcc, N, 0x00001e, 0, 1, "trapls"},
		{Vsl, N, 0x0bdad0, 0, 1, "vsl b,1,l:(r2)+"},
		{Wait, N, 0x000086, 0, 1, "wait"},

		// further forms: the other operand order, the remaining register names and absolute addresses per space
		{Dmac, N, 0x012480, 0, 1, "dmac ss x0,x0,a"},
		{Dmac, N, 0x0124c0, 0, 1, "dmac uu x0,x0,a"},			// S alone makes both letters "u"
		{Andi, N, 0x0003b8, 0, 1, "andi #$3,mr"},
		{Ori, N, 0x00fffb, 0, 1, "ori #$ff,eom"},
		{Movep_ppea, N, 0x087082, 0x000010, 2, "movep x:<<M_HCR,x:>xvar"},
		{Movep_ppea, N, 0x08f082, 0x000010, 2, "movep x:>xvar,x:<<M_HCR"},	// the word after is an address, not the value
		{Movep_Spp, N, 0x084e3c, 0, 1, "movep x:<<$fffffc,a"},
		{Movel_ea, N, 0x4af000, 0xffffc3, 2, "move l:>$ffffc3,ab"},			// L has no peripheral form
		{Movey_ea, N, 0x4cf000, 0xffff80, 2, "move y:<<M_TX0_1,x0"},
		{Movem_ea, N, 0x07f084, 0x000100, 2, "movem p:>main,x0"},
		{Movec_ea, N, 0x05f060, 0x000020, 2, "movec y:>ycoef,m0"},
		{Movec_S1D2, N, 0x044ea1, 0, 1, "movec m1,a"},
		{Plock, N, 0x0bf481, 0x001234, 2, "plock #>$1234"},
		{Lua_ea, N, 0x044010, 0, 1, "lua (r0)-n0,r0"},
		{Move_ea, N, 0x205200, 0, 1, "move (r2)-"},
		{Jscc_ea, N, 0x0bf0a0, 0x000062, 2, "jscc int_hdi08_transmitDataEmpty"},
		{Movexy, N, 0xb08800, 0, 1, "move x:(r0)+n0,x0 y0,y:(r4)+"},
	};

	// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace
	// as Case. Without it a failing parameter would be printed as raw bytes. The row comes before
	// std::hex and is therefore decimal, matching the number in the test name; the word and
	// extension follow in hex.
	void PrintTo(const Case& _c, std::ostream* _os)
	{
		*_os << "row " << _c.row << " word $" << std::hex << _c.op << " ext $" << _c.ext << " \"" << _c.text << "\"";
	}

	// GoogleTest constructs a new object of this class for each table entry, so no entry sees
	// disassembler state left behind by another.
	class DisassemblerTable : public ::testing::TestWithParam<Case>
	{
	protected:
		DisassemblerEnv env;
	};

	// Builds the test name suffix from row, word and table index. GoogleTest accepts only letters,
	// digits and underscores here and needs unique names. Row and word alone would collide:
	// 0x447000 appears twice as Movex_ea with different extension words, and only the index
	// separates those two.
	std::string hexName(const ::testing::TestParamInfo<Case>& _info)
	{
		// Three row digits, six word digits, two underscores and a three-digit index take 14
		// characters plus the terminator. snprintf would cut a longer name instead of writing past
		// the buffer.
		char buf[32];
		snprintf(buf, sizeof(buf), "%03d_%06x_%zu", static_cast<int>(_info.param.row), _info.param.op, _info.index);
		return buf;
	}
}

TEST_P(DisassemblerTable, GivesTheTextLengthAndRowsOfTheWord)
{
	const Case& c = GetParam();

	Disassembler::Line line;
	// The extension word is passed for one-word instructions too; the disassembler has to find out
	// from the opcode whether it belongs to the instruction.
	const uint32_t len = env.disasm.disassemble(line, c.op, c.ext, 0, 0, kPc);

	EXPECT_EQ(len, c.len);
	EXPECT_EQ(line.length, c.len);
	// Passing false joins the non-empty parts with single spaces, so the table stays independent
	// of the column widths, which have their own test.
	EXPECT_EQ(Disassembler::formatLine(line, false), c.text);
	EXPECT_EQ(line.comment.str(), c.comment);
	// The line also carries its inputs back, so a caller can keep it without storing address and
	// words separately.
	EXPECT_EQ(line.pc, kPc);
	EXPECT_EQ(line.opcode, c.op);
	EXPECT_EQ(line.extensionWord, c.ext);

	// Three outcomes are told apart: a non-parallel word, an ALU operation without a move, and an
	// ALU operation with a second half. The first two leave the same values in the line, and the
	// Move_Nop case needs an extra lookup to confirm its move half.
	if (c.rowB == Invalid)
	{
		EXPECT_EQ(line.instruction, c.row);
		// ResolveCache serves as the "no instruction" value in the line, whereas the table uses
		// Invalid for that. The two must not be compared directly.
		EXPECT_EQ(line.instructionB, ResolveCache);
	}
	else if (c.rowB == Move_Nop)
	{
		// an ALU operation without a data move names no second instruction
		EXPECT_EQ(line.instruction, c.row);
		EXPECT_EQ(line.instructionB, ResolveCache);
		// Since the line does not report Move_Nop, the opcode table is asked which move row
		// matches the word. For 0x20002e, "abs b", that has to be the row without a data move. The
		// ASSERT leaves the test on a null result, before the pointer is dereferenced.
		const OpcodeInfo* move = env.opcodes.findParallelMoveOpcodeInfo(c.op);
		ASSERT_NE(move, nullptr);
		EXPECT_EQ(move->getInstruction(), Move_Nop);
	}
	else
	{
		EXPECT_EQ(line.instruction, c.row);
		// The second half can be a condition as well as a data move: 0x202240 is Add_SD with Ifcc
		// and prints "add x0,a ifne".
		EXPECT_EQ(line.instructionB, c.rowB);
	}
}

// ValuesIn turns each array element into one test, so adding an entry to the table is enough to
// have it run. Inserting one in the middle shifts the index in the names of all later tests, which
// matters to filters that spell out full names.
INSTANTIATE_TEST_SUITE_P(EveryRow, DisassemblerTable, ::testing::ValuesIn(g_cases), hexName);

// Guards the table rather than the disassembler: a row added to the Instruction enum without a
// matching case fails here. It looks only at which rows are named; whether their texts are right
// is left to the parameterized test.
TEST(Disassembler, TableCoversEveryInstructionRow)
{
	std::set<int> covered;
	for (const auto& c : g_cases)
	{
		covered.insert(c.row);
		// Second halves count as covered too. Move_Nop, Ifcc and Ifcc_U occur in the table only in
		// this position and would otherwise be reported as missing.
		if (c.rowB != Invalid)
			covered.insert(c.rowB);
	}

	// the two pseudo rows have their own test below
	for (int i = 0; i < InstructionCount; ++i)
	{
		// The loop relies on the enum values running from 0 up to InstructionCount without gaps,
		// as an unused number in between would be reported as a row without a case.
		if (i == ResolveCache || i == Parallel)
			continue;
		// EXPECT instead of ASSERT lets the loop go on, so one run lists every missing row.
		EXPECT_TRUE(covered.count(i)) << "row " << i << " has no case";
	}
}

TEST(Disassembler, PseudoRowsHaveNoSyntaxAndWordZeroIsNop)
{
	DisassemblerEnv env;

	for (const Instruction pseudo : {ResolveCache, Parallel})
	{
		std::stringstream column;
		// This overload takes the row directly instead of searching for one that matches the word.
		// For a row without syntax it has to return 0 and leave the stream untouched.
		EXPECT_EQ(env.disasm.disassemble(column, g_opcodes[pseudo], 0, 0), 0u);
		EXPECT_EQ(column.str(), "");
	}

	Disassembler::Line line;
	// Word 0 must resolve to the real Nop row and not to a pseudo row. The nonzero extension word
	// shows that it is not counted into the length of a one-word instruction.
	EXPECT_EQ(env.disasm.disassemble(line, 0, 0x123456, 0, 0, 0x10), 1u);
	EXPECT_EQ(line.instruction, Nop);
	EXPECT_EQ(line.mnemonic, "nop");
}

// ALU operations get their text only when a whole word is disassembled, as in the table. Asked for
// by row, they give nothing, so a caller of the row overload cannot use it to print them.
TEST(Disassembler, DataAluRowsHaveNoSyntaxOfTheirOwn)
{
	DisassemblerEnv env;
	const Instruction aluRows[] = {Abs, ADC, Add_SD, Addl, Addr, And_SD, Asl_D, Asr_D, Clr, Cmp_S1S2, Cmpm_S1S2, Eor_SD,
		Lsl_D, Lsr_D, Mac_S1S2, Macr_S1S2, Max, Maxm, Move_Nop, Mpy_S1S2D, Mpyr_S1S2D, Neg, Not, Or_SD, Rnd, Rol, Ror,
		Sbc, Sub_SD, Subl, Subr, Tfr, Tst};

	for (const Instruction inst : aluRows)
	{
		std::stringstream column;
		// 0x13 in the low byte is "clr a". Clr therefore receives a word that fits it while the
		// other rows receive one that does not, and the result is 0 and empty text in both
		// situations.
		EXPECT_EQ(env.disasm.disassemble(column, g_opcodes[inst], 0x200013, 0), 0u) << inst;
		EXPECT_EQ(column.str(), "") << inst;
	}
}

// A word that cannot be decoded still gives a printable line, but the returned length is 0. Code
// that steps through memory by the return value has to advance by itself in this case or it would
// stay on the same word.
TEST(Disassembler, WordsThatAreNoInstructionAreDc)
{
	DisassemblerEnv env;

	struct Dc { TWord op; const char* text; };
	// Several entries are near neighbours of valid words. 0x44f400 is "move #>...,x0", and
	// clearing bit 15 reverses the direction and gives 0x447400, a write into immediate data.
	// 0x202240 is "add x0,a ifne"; with the ALU byte cleared it becomes 0x202200, a condition with
	// nothing to apply to.
	const Dc cases[] =
	{
		{0x000007, "dc $000007"},	// no row accepts it
		{0x200000, "dc $200000"},	// neither ALU operation nor data move
		{0x200008, "dc $200008"},	// ALU byte without a valid operation
		{0x210013, "dc $210013"},	// no move half accepts the register code
		{0x447400, "dc $447400"},	// immediate data as a write target
		{0x0a1898, "dc $0a1898"},	// bit number 24
		{0x020010, "dc $020010"},	// J = 1 outside a parallel word
		{0x202200, "dc $202200"},	// a condition without an ALU operation
		{0x203a00, "dc $203a00"},
	};

	for (const auto& c : cases)
	{
		Disassembler::Line line;
		EXPECT_EQ(env.disasm.disassemble(line, c.op, 0, 0, 0, 0x100), 0u) << c.text;
		EXPECT_EQ(line.length, 0u);
		EXPECT_EQ(line.mnemonic, "dc");
		EXPECT_EQ(Disassembler::formatLine(line, false), c.text);
		// Both instruction fields hold the "none" value, so together with the length of 0 they let
		// a caller recognise such a line without comparing the mnemonic.
		EXPECT_EQ(line.instruction, ResolveCache);
		EXPECT_EQ(line.instructionB, ResolveCache);
		EXPECT_EQ(line.comment.str(), "");
	}
}

TEST(Disassembler, EffectiveAddressExtensionWordsCountIntoTheLength)
{
	DisassemblerEnv env;
	// One line object serves all calls of this test on purpose, so that a count carried over from
	// a two-word instruction would show up in the last check.
	Disassembler::Line line;

	// register modes take no extension word, absolute and immediate modes take one
	EXPECT_EQ(env.disasm.disassemble(line, 0x44d800, 0x777777, 0, 0, 0), 1u);
	// The six address mode bits in the middle byte decide. $d8 holds 011000, (r0)+, which needs no
	// second word; $f4 holds 110100, immediate data; $f0 holds 110000, an absolute address. The
	// last two both read the extension word, but print it as "#>" and "x:>".
	EXPECT_EQ(env.disasm.disassemble(line, 0x44f400, 0x777777, 0, 0, 0), 2u);
	EXPECT_EQ(Disassembler::formatLine(line, false), "move #>$777777,x0");
	EXPECT_EQ(env.disasm.disassemble(line, 0x44f000, 0x000123, 0, 0, 0), 2u);
	EXPECT_EQ(Disassembler::formatLine(line, false), "move x:>$123,x0");

	// the count starts again with every instruction
	EXPECT_EQ(env.disasm.disassemble(line, 0x44d800, 0, 0, 0, 0), 1u);
}

TEST(Disassembler, MovepWritesOfImmediateDataNameTheBits)
{
	DisassemblerEnv env;

	struct Bits { TWord op; TWord ext; const char* comment; };
	// Set bits are listed from the highest down, by name or as a hex number, followed by the value
	// of each multi-bit field. $801000 has bits 23 and 12 set, which gives $17 and $c, and its two
	// lowest bits are clear, so M_BAT is $0. For $000003 both single-bit names appear and the
	// field reads $3. Bit 7 of a register without bit names prints as $7; the number name SEVEN is
	// not used here.
	const Bits cases[] =
	{
		{0x08f4b6, 0x000003, "(bits: M_BAT1 M_BAT0 M_BAT=$3)"},	// X:AAR3
		{0x08f4b6, 0x000004, "(bits: $2 M_BAT=$0)"},			// a field of the entry that the value leaves at 0
		{0x08f4b6, 0x801000, "(bits: $17 $c M_BAT=$0)"},
		{0x08f4b6, 0x000000, ""},								// nothing for 0
		{0x08f485, 0x000010, "(bits: $4)"},					// X:$FFFFC5 has no bit names
		{0x08f483, 0x000081, "(bits: HSR_DMA HSR_HRDF)"},		// X:HSR
		{0x0870b6, 0x000003, ""},								// a read from the peripheral names nothing
		{0x08e0b6, 0x000003, ""},								// register-indirect: the value is unknown
		{0x08f0b6, 0x000003, ""},								// absolute: the extension word is an address
		{0x08f443, 0x000081, "(bits: HSR_DMA HSR_HRDF)"},		// P:ea form to X:HSR
		{0x09f443, 0x000081, "(bits: $7 $0)"},					// the same to Y:$FFFFC3, whose bits have no names
		{0x08f043, 0x000081, ""},								// P:ea form, absolute
		{0x086043, 0x000081, ""},								// P:ea form, read from the peripheral
		{0x07b480, 0x000005, "(bits: $2 $0)"},					// Y:qq
	};

	for (const auto& c : cases)
	{
		Disassembler::Line line;
		env.disasm.disassemble(line, c.op, c.ext, 0, 0, 0);
		// A comment may appear only when the value written is known from the instruction itself,
		// which means immediate data going to the peripheral. With an absolute address the same
		// extension word is a location, and with a register address the data is not in the
		// instruction at all.
		EXPECT_EQ(line.comment.str(), c.comment) << std::hex << c.op << " " << c.ext;
	}

	// MOVEP to a qq register with immediate data names the bits as well
	Disassembler::Line line;
	// M_SAISR has a name but no bit names, so the register is printed by name while bits 1 and 0
	// stay numbers.
	env.disasm.disassemble(line, 0x07f433, 0x000003, 0, 0, 0);
	EXPECT_EQ(Disassembler::formatLine(line, false), "movep #>$3,x:<<M_SAISR");
	EXPECT_EQ(line.comment.str(), "(bits: $1 $0)");

	// With immediate data the P:ea form has no program address to show, so its text is the same as
	// that of the X or Y form, without "p:".
	env.disasm.disassemble(line, 0x08f443, 0x000081, 0, 0, 0);
	EXPECT_EQ(Disassembler::formatLine(line, false), "movep #>$81,x:<<M_HSR");
	env.disasm.disassemble(line, 0x07b480, 0x000005, 0, 0, 0);
	EXPECT_EQ(Disassembler::formatLine(line, false), "movep #>$5,y:<<M_TX0_1");
}

TEST(Disassembler, FormatLineAlignsColumns)
{
	DisassemblerEnv env;
	Disassembler::Line line;

	env.disasm.disassemble(line, 0x000000, 0, 0, 0, 0);
	// The mnemonic is followed by at least two spaces, even with no operands behind it. It is
	// padded to column 8 only when something follows, and the unaligned form has no trailing
	// spaces.
	EXPECT_EQ(Disassembler::formatLine(line, true), "nop  ");
	EXPECT_EQ(Disassembler::formatLine(line, false), "nop");

	env.disasm.disassemble(line, 0x44d800, 0, 0, 0, 0);
	EXPECT_EQ(Disassembler::formatLine(line, true), "move    x:(r0)+,x0");

	env.disasm.disassemble(line, 0xf098c2, 0, 0, 0, 0);
	// The three operand columns start at 8, 24 and 40. "x0,y1,a" takes 7 characters and is padded
	// with 9 spaces to its width of 16, and "x:(r0)+,x0" takes 10 and gets 6.
	EXPECT_EQ(Disassembler::formatLine(line, true), "mac     x0,y1,a         x:(r0)+,x0      y:(r4)+,y0");
	EXPECT_EQ(Disassembler::formatLine(line, false), "mac x0,y1,a x:(r0)+,x0 y:(r4)+,y0");

	// a move with two halves and no ALU operation starts at 8 and 24
	env.disasm.disassemble(line, 0x1a1900, 0, 0, 0, 0);
	EXPECT_EQ(Disassembler::formatLine(line, true), "move    a,x:(r1)+       b,y0");

	// a long mnemonic still gets its two spaces and the separator
	env.disasm.disassemble(line, 0x000203, 0x000260, 0, 0, 0);
	EXPECT_EQ(Disassembler::formatLine(line, true), "do forever,   >$261");

	env.disasm.disassemble(line, 0x0a8380, 0x000060, 0, 0, 0);
	// All operands of a non-parallel instruction sit in one column, so a text longer than 16
	// characters is neither cut nor split.
	EXPECT_EQ(Disassembler::formatLine(line, true), "jclr    #HSR_HRDF,x:<<M_HSR,int_hdi08_receiveDataFull");

	std::string text;
	// The string overload gives the aligned form and replaces what the string held before. It
	// leaves out the bit comment, as the MOVEP below shows; callers that want it must use a Line.
	// For an undecodable word it returns 0 but still fills in the text.
	EXPECT_EQ(env.disasm.disassemble(text, 0x0c1e49, 0, 0, 0, 0), 1u);
	EXPECT_EQ(text, "asl     x0,a,b");
	EXPECT_EQ(env.disasm.disassemble(text, 0x08f4b6, 0x000003, 0, 0, 0), 2u);
	EXPECT_EQ(text, "movep   #>$3,x:<<M_AAR3");
	EXPECT_EQ(env.disasm.disassemble(text, 0x000007, 0, 0, 0, 0), 0u);
	EXPECT_EQ(text, "dc      $000007");
}

TEST(Disassembler, LineMoveExchangesTextAndCopiesNumbers)
{
	DisassemblerEnv env;
	Disassembler::Line a;
	env.disasm.disassemble(a, 0x08f4b6, 0x000003, 0, 0, 0x321);

	// The operand texts and the comment live in streams and must arrive in the new line together
	// with the numbers. Afterwards only b is read, so nothing here relies on what a holds after
	// the move.
	Disassembler::Line b(std::move(a));
	EXPECT_EQ(Disassembler::formatLine(b, false), "movep #>$3,x:<<M_AAR3");
	EXPECT_EQ(b.comment.str(), "(bits: M_BAT1 M_BAT0 M_BAT=$3)");
	EXPECT_EQ(b.instruction, Movep_ppea);
	EXPECT_EQ(b.pc, 0x321u);
	EXPECT_EQ(b.length, 2u);
	EXPECT_EQ(b.opcode, 0x08f4b6u);
	EXPECT_EQ(b.extensionWord, 0x000003u);

	// a later call replaces the whole line, comment included
	env.disasm.disassemble(b, 0x00000c, 0, 0, 0, 0x400);
	EXPECT_EQ(Disassembler::formatLine(b, false), "rts");
	EXPECT_EQ(b.comment.str(), "");
	EXPECT_EQ(b.pc, 0x400u);
}

TEST(Disassembler, ColumnsHoldTheirParts)
{
	DisassemblerEnv env;

	struct Columns { TWord op; const char* mnemonic; const char* c1; const char* c2; const char* c3; };
	// A move without an ALU operation leaves the first column empty and puts its halves into the
	// second and third. A condition such as "ifne" takes the place of the first move half. The two
	// register pairs of "tcc" are one operand text with a space inside, so splitting a formatted
	// line at spaces does not give back the columns.
	const Columns cases[] =
	{
		{0xf09880, "mpy", "x0,x0,a", "x:(r0)+,x0", "y:(r4)+,y0"},
		{0x44d800, "move", "", "x:(r0)+,x0", ""},
		{0x17d200, "move", "", "a,x1", "y:(r2)-,b"},
		{0x1a1900, "move", "", "a,x:(r1)+", "b,y0"},
		{0x202240, "add", "x0,a", "ifne", ""},
		{0x030145, "tcc", "x0,a r1,r5", "", ""},
		{0x0126c2, "macuu", "x1,x0,a", "", ""},
		{0x000007, "dc", "$000007", "", ""},
	};

	for (const auto& c : cases)
	{
		Disassembler::Line line;
		// The extension word is 0 throughout, as each word listed here is either complete in
		// itself or undecodable.
		env.disasm.disassemble(line, c.op, 0, 0, 0, 0);
		EXPECT_EQ(line.mnemonic, c.mnemonic) << std::hex << c.op;
		EXPECT_EQ(line.col1.str(), c.c1) << std::hex << c.op;
		EXPECT_EQ(line.col2.str(), c.c2) << std::hex << c.op;
		EXPECT_EQ(line.col3.str(), c.c3) << std::hex << c.op;
	}
}
