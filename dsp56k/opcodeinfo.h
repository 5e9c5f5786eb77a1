/*
 * Describes the DSP56300 instruction set as constant data that a decoder can search and that
 * templates can read at compile time. A row of the opcode table joins a bit pattern with the
 * masks, extension word kind and flags that belong to it, while a second table lists the letter
 * and width of operand fields. The field code combines the two: it takes a row by instruction id
 * and searches its pattern for a run of the wanted letter. Both tables are indexed by enum value,
 * so their row order must follow the Instruction and Field enums exactly.
 */
#pragma once

#include <array>
#include <cstdint>

#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	// One form of a DSP56300 instruction. The pattern has 24 characters, bit 23 first: '0' and '1' are fixed
	// bits, '?' belongs to the other half of a parallel word and every other letter is an operand field.
	struct OpcodeInfo
	{
		// Says whether a second 24-bit word follows the instruction and how to read it. The values
		// 1 and 2 double as bits, and 3 is both together, so the kinds that depend on the
		// addressing mode can be tested with a bitwise and. The values 4 and 8 lie outside those
		// bits: for them the second word is present whatever the operand fields hold.
		enum ExtensionWordType : uint32_t
		{
			// Applies to the row alone. In a parallel word the other half may still bring an
			// extension word: Add_SD has 0 here, but combined with Movex_ea, which has 3, the
			// instruction can be two words long.
			NoExtensionWord = 0,
			// The second word exists only if the mode field selects it. Jmp_ea with MMMRRR =
			// 110000 is two words long, while the same row with a register mode is one, so the
			// length cannot be known from the row without looking at the word.
			EffectiveAddress = 1,				// MMMRRR 110000: absolute address in the extension word
			// Used by rows such as Add_xxxx and Maci_xxxx, which have no MMMRRR field. Here the
			// value describes a fixed two-word length, not a choice made by the mode.
			ImmediateData = 2,					// always an extension word with immediate data
			// With MMM = 6 the RRR bits no longer name a register but choose between the two: 0 is
			// an absolute address, 4 is immediate data. Immediate data makes sense only as a
			// source, hence the condition on reading.
			EffectiveAddressOrImmediateData = 3,	// MMMRRR 110000 or, when reading, 110100
			// The jump target of rows like Jclr_aa, or the loop end of the DO rows. Do_ea and
			// Jclr_ea also have an MMMRRR field, but their only extension word is already taken,
			// so the row does not offer an absolute operand address: 4 & 1 and 4 & 2 are both
			// zero.
			AbsoluteAddress = 4,			// always an extension word with an absolute address
			// For branches, DOR loops and Lra_xxxx the displacement is relative to the program
			// counter. Movex_Rnxxxx and Movey_Rnxxxx use the same value although their syntax adds
			// the word to Rn, so the base has to be chosen by instruction and not by this value
			// alone.
			PCRelativeAddressOffset = 8,		// always an extension word with a displacement

			// bits the decoder tests for MMM = 6
			AllowsAbsoluteAddress = 1,
			// Same number as ImmediateData but used as a mask: Movex_ea has 3, and 3 & 2 is
			// non-zero, so it accepts an immediate; Bchg_ea has 1, and 1 & 2 is zero, so it does
			// not. Because the numbers coincide, a switch cannot have a case for both names.
			AllowsImmediateData = 2,
		};

		// Properties that let other code treat instructions by group instead of listing ids. Each
		// flag is a separate bit so that a row can combine them: Jsr_ea is 0x001 | 0x080 = 0x081,
		// and Do_ea is 0x002 | 0x080 | 0x400 = 0x482. A new flag needs a bit of its own, or it
		// would appear set on rows that carry another one.
		enum Flags : uint32_t
		{
			// For rows without any of the properties below. It is no bit, so it cannot be tested
			// with hasFlag.
			FlagNone = 0,
			// Carried by jumps, branches and subroutine calls, conditional or not. Rts and Rti
			// have FlagReturn instead, and the DO rows have FlagLoop, so code that looks for the
			// end of a straight run of instructions has to test those as well.
			FlagProgramFlowChange = 0x001,
			// Shared by the DO, DOR and REP rows. FlagDoLoop or one of the two REP flags then
			// tells which kind of loop it is.
			FlagLoop = 0x002,
			// Covers condition codes, as in Bcc_xxx, and bit tests, as in Brclr_ea. It does not
			// imply a jump: Ifcc, Tcc_S1D1 and Trapcc have it without FlagProgramFlowChange, so a
			// conditional jump is recognised by both bits, 0x005.
			FlagConditional = 0x004,
			// Marks the flush, free, lock and unlock rows, which act on the instruction cache and
			// not on registers or data memory.
			FlagInstructionCache = 0x008,
			// Set for Rts and Rti, whose destination comes from the system stack and so cannot be
			// read from the instruction word.
			FlagReturn = 0x010,
			// The repeat count is part of the word, split over iiiiiiii and hhhh in Rep_xxx, so it
			// is already known when the instruction is decoded.
			FlagRepImmediate = 0x020,
			// The repeat count comes from memory or a register, as in Rep_ea, Rep_aa and Rep_S,
			// and is known only when the instruction runs.
			FlagRepDynamic = 0x040,
			// Set for subroutine calls and for the DO and DOR loops, which save state there on
			// entry; REP does not have it. Conditional calls such as Jscc_ea carry it too,
			// although they push only when the condition holds.
			FlagPushesToSystemStack = 0x080,
			// Reaches beyond the rows that fill the low byte of a parallel word: Bset_ea, Andi,
			// Lra_Rn and Ifcc have it as well. It therefore cannot be used to tell whether a row
			// is one half of a parallel instruction; the '?' characters of the pattern show that.
			FlagAluOperation = 0x100,
			// Set for Rti only. It separates Rti from Rts: after Rti the status register holds the
			// value popped from the stack, so nothing known about it before remains valid.
			FlagRestoresSR = 0x200,
			// Separates the DO and DOR rows from REP, which has FlagLoop as well. A DO loop has an
			// end address in its extension word and covers a block of code, whereas REP repeats
			// the single instruction after it.
			FlagDoLoop = 0x400,
		};

		// Repeats the row's own index. Field lookups go by index and never read this member, so a
		// row inserted at the wrong place would hand its pattern to another instruction even
		// though the id stored here is right.
		Instruction m_instruction;
		// Drives the field lookup, which turns character i into bit 23 - i. It must have 24
		// characters because the scans run to that count without looking for a terminator. ALU
		// rows of a parallel word have '?' in the upper 16 places and move rows in the lower 8. An
		// 'o' is a letter like any other, so those bits are not checked when matching.
		const char* m_opcode;				// bit pattern
		// Text only; operand positions come from the pattern. A slash separates the forms that
		// share one encoding, as in Mac_S1S2 or Movex_ea.
		const char* m_assembly;				// assembler syntax
		// A plain integer so that rows can give the number directly, which an enum member would
		// not accept without a cast. It cannot be derived from the pattern: Rep_ea has an MMMRRR
		// field like Bchg_ea but holds 0 where Bchg_ea holds 1.
		uint32_t m_extensionWordType;
		// One bit for each '0' in the pattern. For Add_xx, 0000000101iiiiii10ood000, this gives
		// 0xfe8047. The positions of i, o and d are in neither mask, so their values do not affect
		// the match. When a pattern is edited, both masks have to be changed with it.
		uint32_t m_mask0;					// bits that must be zero
		// One bit for each '1' in the pattern, 0x014080 for Add_xx. It must not share a bit with
		// m_mask0: the comparison in matchesFixedBits would then require that bit to be one, and
		// the zero rule would be lost.
		uint32_t m_mask1;					// bits that must be one
		// An OR of Flags values, kept as an integer because combining enumerators gives an integer
		// and not a Flags value.
		uint32_t m_flags;

		constexpr Instruction getInstruction() const { return m_instruction; }
		// One comparison tests both rules: the and keeps only the fixed bits, and the result must
		// have the ones set and the zeros clear. For Add_xx the combined mask is 0xffc0c7;
		// 0x014188 becomes 0x014080 and matches, 0x014189 becomes 0x014081 and does not. A match
		// need not be unique. 0x014026 fits Btst_qq and also Abs, which looks only at the low byte
		// 0x26, so the caller has to separate parallel from other words first.
		constexpr bool matchesFixedBits(const TWord _word) const { return (_word & (m_mask0 | m_mask1)) == m_mask1; }
		// With several flags in the argument this is true if at least one is set:
		// FlagProgramFlowChange | FlagReturn accepts both Jmp_ea and Rts. To require all of them,
		// call it once for each. Passing FlagNone gives false for any row, even one without flags.
		constexpr bool hasFlag(const uint32_t _flag) const { return (m_flags & _flag) != 0; }
	};

	// Pattern letter and width of one operand-field kind.
	struct FieldParseConfig
	{
		// Case matters: Asl_D has 'd' where Lsl_D has 'D', so looking for the lower-case field in
		// Lsl_D finds nothing. '?' is searched like a letter: a run of 8 is the low byte left open
		// by a move row, and a run of 16 is the upper part left open by an ALU row.
		char letter;
		// Must equal the full length of the run, so a shorter field is never cut out of a longer
		// one. Add_SD, with 0JJJd000 in its low byte, has the three-bit J field at shift 4 with
		// mask 7, but no one-bit J field; ADC, with 001Jd001, has the one-bit field at shift 4 and
		// no wider one. The mask is computed as (1 << width) - 1.
		uint32_t width;
	};

	// Cycle counts of one instruction form: base (0 counts as 1), extra cycles for the effective-address modes
	// (Rn)-Nn, (Rn)+Nn, (Rn+Nn) and -(Rn), and the two counts added for an absolute address or immediate data.
	struct OpcodeCycles
	{
		// Names the form that the counts belong to, so a row can be checked against its position.
		Instruction instruction;
		// Because zero stands for one cycle, a sum has to replace it by 1 first, or such an
		// instruction would appear to be free.
		uint32_t cycles;
		// The listed modes need an address calculation before the access. The plain (Rn), (Rn)+
		// and (Rn)- modes are not among them and add nothing, so the mode field of the word must
		// be read before this is applied.
		uint32_t extraEffectiveAddress;
		// Applies when the mode field has MMM = 6, which is none of the modes that use
		// extraEffectiveAddress, so one operand never takes both kinds of extra.
		uint32_t extraAbsoluteA;
		// Added together with extraAbsoluteA, not in place of it.
		uint32_t extraAbsoluteB;
	};

	// Kept in the header as constant data so that field positions can be derived at compile time.
	inline constexpr std::array<OpcodeInfo, InstructionCount> g_opcodes =
	{{
		OpcodeInfo{Abs, "????????????????0010d110", "ABS D", 0, 0x0000d1, 0x000026, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{ADC, "????????????????001Jd001", "ADC S,D", 0, 0x0000c6, 0x000021, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Add_SD, "????????????????0JJJd000", "ADD S,D", 0, 0x000087, 0x000000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Add_xx, "0000000101iiiiii10ood000", "ADD #xx,D", 0, 0xfe8047, 0x014080, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Add_xxxx, "0000000101ooooo011ood000", "ADD #xxxx,D", 2, 0xfe8107, 0x0140c0, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Addl, "????????????????0001d010", "ADDL S,D", 0, 0x0000e5, 0x000012, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Addr, "????????????????0000d010", "ADDR S,D", 0, 0x0000f5, 0x000002, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{And_SD, "????????????????01JJd110", "AND S,D", 0, 0x000081, 0x000046, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{And_xx, "0000000101iiiiii10ood110", "AND #xx,D", 0, 0xfe8041, 0x014086, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{And_xxxx, "0000000101ooooo011ood110", "AND #xxxx,D", 2, 0xfe8101, 0x0140c6, OpcodeInfo::FlagNone},
		OpcodeInfo{Andi, "00000000iiiiiiii101110EE", "AND(I) #xx,D", 0, 0xff0044, 0x0000b8, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Asl_D, "????????????????0011d010", "ASL D", 0, 0x0000c5, 0x000032, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Asl_ii, "0000110000011101SiiiiiiD", "ASL #ii,S2,D", 0, 0xf3e200, 0x0c1d00, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Asl_S1S2D, "0000110000011110010SsssD", "ASL S1,S2,D", 0, 0xf3e1a0, 0x0c1e40, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Asr_D, "????????????????0010d010", "ASR D", 0, 0x0000d5, 0x000022, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Asr_ii, "0000110000011100SiiiiiiD", "ASR #ii,S2,D", 0, 0xf3e300, 0x0c1c00, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Asr_S1S2D, "0000110000011110011SsssD", "ASR S1,S2,D", 0, 0xf3e180, 0x0c1e60, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bcc_xxxx, "00001101000100000100CCCC", "Bcc xxxx", 8, 0xf2efb0, 0x0d1040, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Bcc_xxx, "00000101CCCC01aaaa0aaaaa", "Bcc xxx", 0, 0xfa0820, 0x050400, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Bcc_Rn, "0000110100011RRR0100CCCC", "Bcc Rn", 0, 0xf2e0b0, 0x0d1840, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Bchg_ea, "0000101101MMMRRR0S0bbbbb", "BCHG #n,[X or Y]:ea", 1, 0xf480a0, 0x0b4000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bchg_aa, "0000101100aaaaaa0S0bbbbb", "BCHG #n,[X or Y]:aa", 0, 0xf4c0a0, 0x0b0000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bchg_pp, "0000101110pppppp0S0bbbbb", "BCHG #n,[X or Y]:pp", 0, 0xf440a0, 0x0b8000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bchg_qq, "0000000101qqqqqq0S0bbbbb", "BCHG #n,[X or Y]:qq", 0, 0xfe80a0, 0x014000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bchg_D, "0000101111DDDDDD010bbbbb", "BCHG #n,D", 0, 0xf400a0, 0x0bc040, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bclr_ea, "0000101001MMMRRR0S0bbbbb", "BCLR #n,[X or Y]:ea", 1, 0xf580a0, 0x0a4000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bclr_aa, "0000101000aaaaaa0S0bbbbb", "BCLR #n,[X or Y]:aa", 0, 0xf5c0a0, 0x0a0000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bclr_pp, "0000101010pppppp0S0bbbbb", "BCLR #n,[X or Y]:pp", 0, 0xf540a0, 0x0a8000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bclr_qq, "0000000100qqqqqq0S0bbbbb", "BCLR #n,[X or Y]:qq", 0, 0xfec0a0, 0x010000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bclr_D, "0000101011DDDDDD010bbbbb", "BCLR #n,D", 0, 0xf500a0, 0x0ac040, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bra_xxxx, "000011010001000011000000", "BRA xxxx", 8, 0xf2ef3f, 0x0d10c0, OpcodeInfo::FlagProgramFlowChange},
		OpcodeInfo{Bra_xxx, "00000101000011aaaa0aaaaa", "BRA xxx", 0, 0xfaf020, 0x050c00, OpcodeInfo::FlagProgramFlowChange},
		OpcodeInfo{Bra_Rn, "0000110100011RRR11000000", "BRA Rn", 0, 0xf2e03f, 0x0d18c0, OpcodeInfo::FlagProgramFlowChange},
		OpcodeInfo{Brclr_ea, "0000110010MMMRRR0S0bbbbb", "BRCLR #n,[X or Y]:ea,xxxx", 8, 0xf340a0, 0x0c8000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Brclr_aa, "0000110010aaaaaa1S0bbbbb", "BRCLR #n,[X or Y]:aa,xxxx", 8, 0xf34020, 0x0c8080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Brclr_pp, "0000110011pppppp0S0bbbbb", "BRCLR #n,[X or Y]:pp,xxxx", 8, 0xf300a0, 0x0cc000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Brclr_qq, "0000010010qqqqqq0S0bbbbb", "BRCLR #n,[X or Y]:qq,xxxx", 8, 0xfb40a0, 0x048000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Brclr_S, "0000110011DDDDDD100bbbbb", "BRCLR #n,S,xxxx", 8, 0xf30060, 0x0cc080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{BRKcc, "00000000000000100001CCCC", "BRKcc", 0, 0xfffde0, 0x000210, OpcodeInfo::FlagNone},
		OpcodeInfo{Brset_ea, "0000110010MMMRRR0S1bbbbb", "BRSET #n,[X or Y]:ea,xxxx", 8, 0xf34080, 0x0c8020, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Brset_aa, "0000110010aaaaaa1S1bbbbb", "BRSET #n,[X or Y]:aa,xxxx", 8, 0xf34000, 0x0c80a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Brset_pp, "0000110011pppppp0S1bbbbb", "BRSET #n,[X or Y]:pp,xxxx", 8, 0xf30080, 0x0cc020, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Brset_qq, "0000010010qqqqqq0S1bbbbb", "BRSET #n,[X or Y]:qq,xxxx", 8, 0xfb4080, 0x048020, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Brset_S, "0000110011DDDDDD101bbbbb", "BRSET #n,S,xxxx", 8, 0xf30040, 0x0cc0a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{BScc_xxxx, "00001101000100000000CCCC", "BScc xxxx", 8, 0xf2eff0, 0x0d1000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{BScc_xxx, "00000101CCCC00aaaa0aaaaa", "BScc xxx", 0, 0xfa0c20, 0x050000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{BScc_Rn, "0000110100011RRR0000CCCC", "BScc Rn", 0, 0xf2e0f0, 0x0d1800, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsclr_ea, "0000110110MMMRRR0S0bbbbb", "BSCLR #n,[X or Y]:ea,xxxx", 8, 0xf240a0, 0x0d8000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsclr_aa, "0000110110aaaaaa1S0bbbbb", "BSCLR #n,[X or Y]:aa,xxxx", 8, 0xf24020, 0x0d8080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsclr_pp, "0000110111pppppp0S0bbbbb", "BSCLR #n,[X or Y]:pp,xxxx", 8, 0xf200a0, 0x0dc000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsclr_qq, "0000010010qqqqqq1S0bbbbb", "BSCLR #n,[X or Y]:qq,xxxx", 8, 0xfb4020, 0x048080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsclr_S, "0000110111DDDDDD100bbbbb", "BSCLR #n,S,xxxx", 8, 0xf20060, 0x0dc080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bset_ea, "0000101001MMMRRR0S1bbbbb", "BSET #n,[X or Y]:ea", 1, 0xf58080, 0x0a4020, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bset_aa, "0000101000aaaaaa0S1bbbbb", "BSET #n,[X or Y]:aa", 0, 0xf5c080, 0x0a0020, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bset_pp, "0000101010pppppp0S1bbbbb", "BSET #n,[X or Y]:pp", 0, 0xf54080, 0x0a8020, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bset_qq, "0000000100qqqqqq0S1bbbbb", "BSET #n,[X or Y]:qq", 0, 0xfec080, 0x010020, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bset_D, "0000101011DDDDDD011bbbbb", "BSET #n,D", 0, 0xf50080, 0x0ac060, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Bsr_xxxx, "000011010001000010000000", "BSR xxxx", 8, 0xf2ef7f, 0x0d1080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsr_xxx, "00000101000010aaaa0aaaaa", "BSR xxx", 0, 0xfaf420, 0x050800, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsr_Rn, "0000110100011RRR10000000", "BSR Rn", 0, 0xf2e07f, 0x0d1880, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsset_ea, "0000110110MMMRRR0S1bbbbb", "BSSET #n,[X or Y]:ea,xxxx", 8, 0xf24080, 0x0d8020, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsset_aa, "0000110110aaaaaa1S1bbbbb", "BSSET #n,[X or Y]:aa,xxxx", 8, 0xf24000, 0x0d80a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsset_pp, "0000110111pppppp0S1bbbbb", "BSSET #n,[X or Y]:pp,xxxx", 8, 0xf20080, 0x0dc020, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsset_qq, "0000010010qqqqqq1S1bbbbb", "BSSET #n,[X or Y]:qq,xxxx", 8, 0xfb4000, 0x0480a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Bsset_S, "0000110111DDDDDD101bbbbb", "BSSET #n,S,xxxx", 8, 0xf20040, 0x0dc0a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Btst_ea, "0000101101MMMRRR0S1bbbbb", "BTST #n,[X or Y]:ea", 1, 0xf48080, 0x0b4020, OpcodeInfo::FlagNone},
		OpcodeInfo{Btst_aa, "0000101100aaaaaa0S1bbbbb", "BTST #n,[X or Y]:aa", 0, 0xf4c080, 0x0b0020, OpcodeInfo::FlagNone},
		OpcodeInfo{Btst_pp, "0000101110pppppp0S1bbbbb", "BTST #n,[X or Y]:pp", 0, 0xf44080, 0x0b8020, OpcodeInfo::FlagNone},
		OpcodeInfo{Btst_qq, "0000000101qqqqqq0S1bbbbb", "BTST #n,[X or Y]:qq", 0, 0xfe8080, 0x014020, OpcodeInfo::FlagNone},
		OpcodeInfo{Btst_D, "0000101111DDDDDD011bbbbb", "BTST #n,D", 0, 0xf40080, 0x0bc060, OpcodeInfo::FlagNone},
		OpcodeInfo{Clb, "0000110000011110000000SD", "CLB S,D", 0, 0xf3e1fc, 0x0c1e00, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Clr, "????????????????0001d011", "CLR D", 0, 0x0000e4, 0x000013, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Cmp_S1S2, "????????????????0JJJd101", "CMP S1, S2", 0, 0x000082, 0x000005, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Cmp_xxS2, "0000000101iiiiii10ood101", "CMP #xx, S2", 0, 0xfe8042, 0x014085, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Cmp_xxxxS2, "0000000101ooooo011ood101", "CMP #xxxx,S2", 2, 0xfe8102, 0x0140c5, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Cmpm_S1S2, "????????????????0JJJd111", "CMPM S1, S2", 0, 0x000080, 0x000007, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Cmpu_S1S2, "00001100000111111111gggd", "CMPU S1, S2", 0, 0xf3e000, 0x0c1ff0, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Debug, "000000000000001000000000", "DEBUG", 0, 0xfffdff, 0x000200, OpcodeInfo::FlagNone},
		OpcodeInfo{Debugcc, "00000000000000110000CCCC", "DEBUGcc", 0, 0xfffcf0, 0x000300, OpcodeInfo::FlagNone},
		OpcodeInfo{Dec, "00000000000000000000101d", "DEC D", 0, 0xfffff4, 0x00000a, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Div, "0000000110oooooo01JJdooo", "DIV S,D", 0, 0xfe4080, 0x018040, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Dmac, "000000010010010s1SdkQQQQ", "DMAC (+/-)S1,S2,D", 0, 0xfeda00, 0x012480, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Do_ea, "0000011001MMMRRR0S000000", "DO [X or Y]:ea, expr", 4, 0xf980bf, 0x064000, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{Do_aa, "0000011000aaaaaa0S000000", "DO [X or Y]:aa, expr", 4, 0xf9c0bf, 0x060000, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{Do_xxx, "00000110iiiiiiii1000hhhh", "DO #xxx, expr", 4, 0xf90070, 0x060080, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{Do_S, "0000011011DDDDDD00000000", "DO S, expr", 4, 0xf900ff, 0x06c000, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{DoForever, "000000000000001000000011", "DO FOREVER", 4, 0xfffdfc, 0x000203, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{Dor_ea, "0000011001MMMRRR0S010000", "DOR [X or Y]:ea,label", 8, 0xf980af, 0x064010, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{Dor_aa, "0000011000aaaaaa0S010000", "DOR [X or Y]:aa,label", 8, 0xf9c0af, 0x060010, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{Dor_xxx, "00000110iiiiiiii1001hhhh", "DOR #xxx, label", 8, 0xf90060, 0x060090, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{Dor_S, "0000011011DDDDDD00010000", "DOR S, label", 8, 0xf900ef, 0x06c010, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{DorForever, "000000000000001000000010", "DOR FOREVER", 8, 0xfffdfd, 0x000202, OpcodeInfo::FlagLoop | OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagDoLoop},
		OpcodeInfo{Enddo, "00000000000000001o0o1100", "ENDDO", 0, 0xffff23, 0x00008c, OpcodeInfo::FlagNone},
		OpcodeInfo{Eor_SD, "????????????????01JJd011", "EOR S,D", 0, 0x000084, 0x000043, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Eor_xx, "0000000101iiiiii10ood011", "EOR #xx,D", 0, 0xfe8044, 0x014083, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Eor_xxxx, "0000000101ooooo011ood011", "EOR #xxxx,D", 2, 0xfe8104, 0x0140c3, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Extract_S1S2, "0000110000011010000sSSSD", "EXTRACT S1,S2,D", 0, 0xf3e5e0, 0x0c1a00, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Extract_CoS2, "0000110000011000000s000D", "EXTRACT #CO,S2,D", 2, 0xf3e7ee, 0x0c1800, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Extractu_S1S2, "0000110000011010100sSSSD", "EXTRACTU S1,S2,D", 0, 0xf3e560, 0x0c1a80, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Extractu_CoS2, "0000110000011000100s000D", "EXTRACTU #CO,S2,D", 2, 0xf3e76e, 0x0c1880, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Ifcc, "001000000010CCCC????????", "IFcc", 0, 0xdfd000, 0x202000, OpcodeInfo::FlagConditional | OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Ifcc_U, "001000000011CCCC????????", "IFcc.U", 0, 0xdfc000, 0x203000, OpcodeInfo::FlagConditional | OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Illegal, "000000000000000000000101", "ILLEGAL", 0, 0xfffffa, 0x000005, OpcodeInfo::FlagNone},
		OpcodeInfo{Inc, "00000000000000000000100d", "INC D", 0, 0xfffff6, 0x000008, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Insert_S1S2, "00001100000110110qqqSSSD", "INSERT S1,S2,D", 0, 0xf3e480, 0x0c1b00, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Insert_CoS2, "00001100000110010qqq000D", "INSERT #CO,S2,D", 2, 0xf3e68e, 0x0c1900, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Jcc_xxx, "00001110CCCCaaaaaaaaaaaa", "Jcc xxx", 0, 0xf10000, 0x0e0000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jcc_ea, "0000101011MMMRRR1010CCCC", "Jcc ea", 1, 0xf50050, 0x0ac0a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jclr_ea, "0000101001MMMRRR1S0bbbbb", "JCLR #n,[X or Y]:ea,xxxx", 4, 0xf58020, 0x0a4080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jclr_aa, "0000101000aaaaaa1S0bbbbb", "JCLR #n,[X or Y]:aa,xxxx", 4, 0xf5c020, 0x0a0080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jclr_pp, "0000101010pppppp1S0bbbbb", "JCLR #n,[X or Y]:pp,xxxx", 4, 0xf54020, 0x0a8080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jclr_qq, "0000000110qqqqqq1S0bbbbb", "JCLR #n,[X or Y]:qq,xxxx", 4, 0xfe4020, 0x018080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jclr_S, "0000101011DDDDDD000bbbbb", "JCLR #n,S,xxxx", 4, 0xf500e0, 0x0ac000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jmp_ea, "0000101011MMMRRR10000000", "JMP ea", 1, 0xf5007f, 0x0ac080, OpcodeInfo::FlagProgramFlowChange},
		OpcodeInfo{Jmp_xxx, "000011000000aaaaaaaaaaaa", "JMP xxx", 0, 0xf3f000, 0x0c0000, OpcodeInfo::FlagProgramFlowChange},
		OpcodeInfo{Jscc_xxx, "00001111CCCCaaaaaaaaaaaa", "JScc xxx", 0, 0xf00000, 0x0f0000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jscc_ea, "0000101111MMMRRR1010CCCC", "JScc ea", 1, 0xf40050, 0x0bc0a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsclr_ea, "0000101101MMMRRR1S0bbbbb", "JSCLR #n,[X or Y]:ea,xxxx", 4, 0xf48020, 0x0b4080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsclr_aa, "0000101100aaaaaa1S0bbbbb", "JSCLR #n,[X or Y]:aa,xxxx", 4, 0xf4c020, 0x0b0080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsclr_pp, "0000101110pppppp1S0bbbbb", "JSCLR #n,[X or Y]:pp,xxxx", 4, 0xf44020, 0x0b8080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsclr_qq, "0000000111qqqqqq1S0bbbbb", "JSCLR #n,[X or Y]:qq,xxxx", 4, 0xfe0020, 0x01c080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsclr_S, "0000101111DDDDDD000bbbbb", "JSCLR #n,S,xxxx", 4, 0xf400e0, 0x0bc000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jset_ea, "0000101001MMMRRR1S1bbbbb", "JSET #n,[X or Y]:ea,xxxx", 4, 0xf58000, 0x0a40a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jset_aa, "0000101000aaaaaa1S1bbbbb", "JSET #n,[X or Y]:aa,xxxx", 4, 0xf5c000, 0x0a00a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jset_pp, "0000101010pppppp1S1bbbbb", "JSET #n,[X or Y]:pp,xxxx", 4, 0xf54000, 0x0a80a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jset_qq, "0000000110qqqqqq1S1bbbbb", "JSET #n,[X or Y]:qq,xxxx", 4, 0xfe4000, 0x0180a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jset_S, "0000101011DDDDDD001bbbbb", "JSET #n,S,xxxx", 4, 0xf500c0, 0x0ac020, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional},
		OpcodeInfo{Jsr_ea, "0000101111MMMRRR10000000", "JSR ea", 1, 0xf4007f, 0x0bc080, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsr_xxx, "000011010000aaaaaaaaaaaa", "JSR xxx", 0, 0xf2f000, 0x0d0000, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsset_ea, "0000101101MMMRRR1S1bbbbb", "JSSET #n,[X or Y]:ea,xxxx", 4, 0xf48000, 0x0b40a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsset_aa, "0000101100aaaaaa1S1bbbbb", "JSSET #n,[X or Y]:aa,xxxx", 4, 0xf4c000, 0x0b00a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsset_pp, "0000101110pppppp1S1bbbbb", "JSSET #n,[X or Y]:pp,xxxx", 4, 0xf44000, 0x0b80a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsset_qq, "0000000111qqqqqq1S1bbbbb", "JSSET #n,[X or Y]:qq,xxxx", 4, 0xfe0000, 0x01c0a0, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Jsset_S, "0000101111DDDDDD001bbbbb", "JSSET #n,S,xxxx", 4, 0xf400c0, 0x0bc020, OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagConditional | OpcodeInfo::FlagPushesToSystemStack},
		OpcodeInfo{Lra_Rn, "0000010011000RRR000ddddd", "LRA Rn,D", 0, 0xfb38e0, 0x04c000, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Lra_xxxx, "0000010001oooooo010ddddd", "LRA xxxx,D", 8, 0xfb80a0, 0x044040, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Lsl_D, "????????????????0011D011", "LSL D", 0, 0x0000c4, 0x000033, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Lsl_ii, "000011000001111010iiiiiD", "LSL #ii,D", 0, 0xf3e140, 0x0c1e80, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Lsl_SD, "00001100000111100001sssD", "LSL S,D", 0, 0xf3e1e0, 0x0c1e10, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Lsr_D, "????????????????0010D011", "LSR D", 0, 0x0000d4, 0x000023, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Lsr_ii, "000011000001111011iiiiiD", "LSR #ii,D", 0, 0xf3e100, 0x0c1ec0, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Lsr_SD, "00001100000111100011sssD", "LSR S,D", 0, 0xf3e1c0, 0x0c1e30, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Lua_ea, "00000100010MMRRR000ddddd", "LUA/LEA ea,D", 0, 0xfba0e0, 0x044000, OpcodeInfo::FlagNone},
		OpcodeInfo{Lua_Rn, "0000010000aaaRRRaaaadddd", "LUA/LEA (Rn + aa),D", 0, 0xfbc000, 0x040000, OpcodeInfo::FlagNone},
		OpcodeInfo{Mac_S1S2, "????????????????1QQQdk10", "MAC (+/-)S1,S2,D / MAC (+/-)S2,S1,D", 0, 0x000001, 0x000082, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Mac_S, "00000001000sssss11QQdk10", "MAC (+/-)S,#n,D", 0, 0xfee001, 0x0100c2, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Maci_xxxx, "0000000101ooooo111qqdk10", "MACI (+/-)#xxxx,S,D", 2, 0xfe8001, 0x0141c2, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Macsu, "00000001001001101sdkQQQQ", "MACsu (+/-)S1,S2,D / MACuu (+/-)S1,S2,D", 0, 0xfed900, 0x012680, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Macr_S1S2, "????????????????1QQQdk11", "MACR (+/-)S1,S2,D / MACR (+/-)S2,S1,D", 0, 0x000000, 0x000083, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Macr_S, "00000001000sssss11QQdk11", "MACR (+/-)S,#n,D", 0, 0xfee000, 0x0100c3, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Macri_xxxx, "0000000101ooooo111qqdk11", "MACRI (+/-)#xxxx,S,D", 2, 0xfe8000, 0x0141c3, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Max, "????????????????00011101", "MAX A, B", 0, 0x0000e2, 0x00001d, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Maxm, "????????????????00010101", "MAXM A, B", 0, 0x0000ea, 0x000015, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Merge, "00001100000110111000SSSD", "MERGE S,D", 0, 0xf3e470, 0x0c1b80, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Move_Nop, "0010000000000000????????", "MOVE S,D", 0, 0xdfff00, 0x200000, OpcodeInfo::FlagNone},
		OpcodeInfo{Move_xx, "001dddddiiiiiiii????????", "(...) #xx,D", 0, 0xc00000, 0x200000, OpcodeInfo::FlagNone},
		OpcodeInfo{Mover, "001000eeeeeddddd????????", "(...) S,D", 0, 0xdc0000, 0x200000, OpcodeInfo::FlagNone},
		OpcodeInfo{Move_ea, "00100000010MMRRR????????", "(...) ea", 0, 0xdfa000, 0x204000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movex_ea, "01dd0dddW1MMMRRR????????", "(...) X:ea,D / (...) S,X:ea / (...) #xxxxxx,D", 3, 0x880000, 0x404000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movex_aa, "01dd0dddW0aaaaaa????????", "(...) X:aa,D / (...) S,X:aa", 0, 0x884000, 0x400000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movex_Rnxxxx, "0000101001110RRR1WDDDDDD", "MOVE X:(Rn + xxxx),D / MOVE S,X:(Rn + xxxx)", 8, 0xf58800, 0x0a7080, OpcodeInfo::FlagNone},
		OpcodeInfo{Movex_Rnxxx, "0000001aaaaaaRRR1a0WDDDD", "MOVE X:(Rn + xxx),D / MOVE S,X:(Rn + xxx)", 0, 0xfc0020, 0x020080, OpcodeInfo::FlagNone},
		OpcodeInfo{Movexr_ea, "0001ffdFW0MMMRRR????????", "(...) X:ea,D1 S2,D2 / (...) S1,X:ea S2, D2 / (...) #xxxx,D1 S2,D2", 3, 0xe04000, 0x100000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movexr_A, "0000100d00MMMRRR????????", "(...) A -> X:ea X0 -> A / (...) B -> X:ea X0 -> B", 3, 0xf6c000, 0x080000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movey_ea, "01dd1dddW1MMMRRR????????", "(...) Y:ea,D / (...) S,Y:ea / (...) #xxxx,D", 3, 0x800000, 0x484000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movey_aa, "01dd1dddW0aaaaaa????????", "(...) Y:aa,D / (...) S,Y:aa", 0, 0x804000, 0x480000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movey_Rnxxxx, "0000101101110RRR1WDDDDDD", "MOVE Y:(Rn + xxxx),D / MOVE D,Y:(Rn + xxxx)", 8, 0xf48800, 0x0b7080, OpcodeInfo::FlagNone},
		OpcodeInfo{Movey_Rnxxx, "0000001aaaaaaRRR1a1WDDDD", "MOVE Y:(Rn + xxx),D / MOVE D,Y:(Rn + xxx)", 0, 0xfc0000, 0x0200a0, OpcodeInfo::FlagNone},
		OpcodeInfo{Moveyr_ea, "0001deffW1MMMRRR????????", "(...) S1,D1 Y:ea,D2 / (...) S1,D1 S2,Y:ea / (...) S1,D1 #xxxx,D2", 3, 0xe00000, 0x104000, OpcodeInfo::FlagNone},
		OpcodeInfo{Moveyr_A, "0000100d10MMMRRR????????", "(...) Y0 -> A A -> Y:ea / (...) Y0 -> B B -> Y:ea", 3, 0xf64000, 0x088000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movel_ea, "0100L0LLW1MMMRRR????????", "(...) L:ea,D / (...) S,L:ea", 3, 0xb40000, 0x404000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movel_aa, "0100L0LLW0aaaaaa????????", "(...) L:aa,D / (...) S,L:aa", 0, 0xb44000, 0x400000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movexy, "1wmmeeffWrrMMRRR????????", "(...) X:<eax>,D1 Y:<eay>,D2 / (...) X:<eax>,D1 S2,Y:<eay> / (...) S1,X:<eax> Y:<eay>,D2 / (...) S1,X:<eax> S2,Y:<eay>", 0, 0x000000, 0x800000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movec_ea, "00000101W1MMMRRR0S1DDDDD", "MOVE(C) [X or Y]:ea,D1 / MOVE(C) S1,[X or Y]:ea / MOVE(C) #xxxx,D1", 3, 0xfa0080, 0x054020, OpcodeInfo::FlagNone},
		OpcodeInfo{Movec_aa, "00000101W0aaaaaa0S1DDDDD", "MOVE(C) [X or Y]:aa,D1 / MOVE(C) S1,[X or Y]:aa", 0, 0xfa4080, 0x050020, OpcodeInfo::FlagNone},
		OpcodeInfo{Movec_S1D2, "00000100W1eeeeee1o1DDDDD", "MOVE(C) S1,D2 / MOVE(C) S2,D1", 0, 0xfb0000, 0x0440a0, OpcodeInfo::FlagNone},
		OpcodeInfo{Movec_xx, "00000101iiiiiiii101DDDDD", "MOVE(C) #xx,D1", 0, 0xfa0040, 0x0500a0, OpcodeInfo::FlagNone},
		OpcodeInfo{Movem_ea, "00000111W1MMMRRR10dddddd", "MOVE(M) S,P:ea / MOVE(M) P:ea,D", 1, 0xf80040, 0x074080, OpcodeInfo::FlagNone},
		OpcodeInfo{Movem_aa, "00000111W0aaaaaa00dddddd", "MOVE(M) S,P:aa / MOVE(M) P:aa,D", 0, 0xf840c0, 0x070000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movep_ppea, "0000100sW1MMMRRR1Spppppp", "MOVEP [X or Y]:pp,[X or Y]:ea / MOVEP [X or Y]:ea,[X or Y]:pp", 3, 0xf60000, 0x084080, OpcodeInfo::FlagNone},
		OpcodeInfo{Movep_Xqqea, "00000111W1MMMRRR0Sqqqqqq", "MOVEP X:qq,[X or Y]:ea / MOVEP [X or Y]:ea,X:qq", 3, 0xf80080, 0x074000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movep_Yqqea, "00000111W0MMMRRR1Sqqqqqq", "MOVEP Y:qq,[X or Y]:ea / MOVEP [X or Y]:ea,Y:qq", 3, 0xf84000, 0x070080, OpcodeInfo::FlagNone},
		OpcodeInfo{Movep_eapp, "0000100sW1MMMRRR01pppppp", "MOVEP P:ea,[X or Y]:pp / MOVEP [X or Y]:pp,P:ea", 3, 0xf60080, 0x084040, OpcodeInfo::FlagNone},
		OpcodeInfo{Movep_eaqq, "000000001WMMMRRR0Sqqqqqq", "MOVEP P:ea,[X or Y]:qq / MOVEP [X or Y]:qq,P:ea", 3, 0xff0080, 0x008000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movep_Spp, "0000100sW1dddddd00pppppp", "MOVEP S,[X or Y]:pp / MOVEP [X or Y]:pp,D", 0, 0xf600c0, 0x084000, OpcodeInfo::FlagNone},
		OpcodeInfo{Movep_SXqq, "00000100W1dddddd1q0qqqqq", "MOVEP S,X:qq / MOVEP X:qq,D", 0, 0xfb0020, 0x044080, OpcodeInfo::FlagNone},
		OpcodeInfo{Movep_SYqq, "00000100W1dddddd0q1qqqqq", "MOVEP S,Y:qq / MOVEP Y:qq,D", 0, 0xfb0080, 0x044020, OpcodeInfo::FlagNone},
		OpcodeInfo{Mpy_S1S2D, "????????????????1QQQdk00", "MPY (+/-)S1,S2,D / MPY (+/-)S2,S1,D", 0, 0x000003, 0x000080, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Mpy_SD, "00000001000sssss11QQdk00", "MPY (+/-)S,#n,D", 0, 0xfee003, 0x0100c0, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Mpy_su, "00000001001001111sdkQQQQ", "MPY su (+/-)S1,S2,D / MPY uu (+/-)S1,S2,D", 0, 0xfed800, 0x012780, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Mpyi, "0000000101ooooo111qqdk00", "MPYI (+/-)#xxxx,S,D", 2, 0xfe8003, 0x0141c0, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Mpyr_S1S2D, "????????????????1QQQdk01", "MPYR (+/-)S1,S2,D / MPYR (+/-)S2,S1,D", 0, 0x000002, 0x000081, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Mpyr_SD, "00000001000sssss11QQdk01", "MPYR (+/-)S,#n,D", 0, 0xfee002, 0x0100c1, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Mpyri, "0000000101ooooo111qqdk01", "MPYRI (+/-)#xxxx,S,D", 2, 0xfe8002, 0x0141c1, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Neg, "????????????????0011d110", "NEG D", 0, 0x0000c1, 0x000036, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Nop, "000000000000000000000000", "NOP", 0, 0xffffff, 0x000000, OpcodeInfo::FlagNone},
		OpcodeInfo{Norm, "0000000111011RRR0001d101", "NORM Rn,D", 0, 0xfe20e2, 0x01d815, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Normf, "00001100000111100010sssD", "NORMF S,D", 0, 0xf3e1d0, 0x0c1e20, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Not, "????????????????0001d111", "NOT D", 0, 0x0000e0, 0x000017, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Or_SD, "????????????????01JJd010", "OR S,D", 0, 0x000085, 0x000042, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Or_xx, "0000000101iiiiii10ood010", "OR #xx,D", 0, 0xfe8045, 0x014082, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Or_xxxx, "0000000101ooooo011ood010", "OR #xxxx,D", 2, 0xfe8105, 0x0140c2, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Ori, "00000000iiiiiiii111110EE", "OR(I) #xx,D", 0, 0xff0004, 0x0000f8, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Pflush, "000000000000000000000011", "PFLUSH", 0, 0xfffffc, 0x000003, OpcodeInfo::FlagInstructionCache},
		OpcodeInfo{Pflushun, "000000000000000000000001", "PFLUSHUN", 0, 0xfffffe, 0x000001, OpcodeInfo::FlagInstructionCache},
		OpcodeInfo{Pfree, "000000000000000000000010", "PFREE", 0, 0xfffffd, 0x000002, OpcodeInfo::FlagInstructionCache},
		OpcodeInfo{Plock, "0000101111MMMRRR10000001", "PLOCK ea", 3, 0xf4007e, 0x0bc081, OpcodeInfo::FlagInstructionCache},
		OpcodeInfo{Plockr, "000000000000000000001111", "PLOCKR xxxx", 8, 0xfffff0, 0x00000f, OpcodeInfo::FlagInstructionCache},
		OpcodeInfo{Punlock, "0000101011MMMRRR10000001", "PUNLOCK ea", 3, 0xf5007e, 0x0ac081, OpcodeInfo::FlagInstructionCache},
		OpcodeInfo{Punlockr, "000000000000000000001110", "PUNLOCKR xxxx", 8, 0xfffff1, 0x00000e, OpcodeInfo::FlagInstructionCache},
		OpcodeInfo{Rep_ea, "0000011001MMMRRR0S100000", "REP [X or Y]:ea", 0, 0xf9809f, 0x064020, OpcodeInfo::FlagLoop | OpcodeInfo::FlagRepDynamic},
		OpcodeInfo{Rep_aa, "0000011000aaaaaa0S100000", "REP [X or Y]:aa", 0, 0xf9c09f, 0x060020, OpcodeInfo::FlagLoop | OpcodeInfo::FlagRepDynamic},
		OpcodeInfo{Rep_xxx, "00000110iiiiiiii1o1ohhhh", "REP #xxx", 0, 0xf90000, 0x0600a0, OpcodeInfo::FlagLoop | OpcodeInfo::FlagRepImmediate},
		OpcodeInfo{Rep_S, "0000011011dddddd00100000", "REP S", 0, 0xf900df, 0x06c020, OpcodeInfo::FlagLoop | OpcodeInfo::FlagRepDynamic},
		OpcodeInfo{Reset, "00000000000000001o0o0100", "RESET", 0, 0xffff2b, 0x000084, OpcodeInfo::FlagNone},
		OpcodeInfo{Rnd, "????????????????0001d001", "RND D", 0, 0x0000e6, 0x000011, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Rol, "????????????????0011d111", "ROL D", 0, 0x0000c0, 0x000037, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Ror, "????????????????0010d111", "ROR D", 0, 0x0000d0, 0x000027, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Rti, "000000000000000000000100", "RTI", 0, 0xfffffb, 0x000004, OpcodeInfo::FlagReturn | OpcodeInfo::FlagRestoresSR},
		OpcodeInfo{Rts, "000000000000000000001100", "RTS", 0, 0xfffff3, 0x00000c, OpcodeInfo::FlagReturn},
		OpcodeInfo{Sbc, "????????????????001Jd101", "SBC S,D", 0, 0x0000c2, 0x000025, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Stop, "00000000000000001o0o0111", "STOP", 0, 0xffff28, 0x000087, OpcodeInfo::FlagNone},
		OpcodeInfo{Sub_SD, "????????????????0JJJd100", "SUB S,D", 0, 0x000083, 0x000004, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Sub_xx, "0000000101iiiiii10ood100", "SUB #xx,D", 0, 0xfe8043, 0x014084, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Sub_xxxx, "0000000101ooooo011ood100", "SUB #xxxx,D", 2, 0xfe8103, 0x0140c4, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Subl, "????????????????0001d110", "SUBL S,D", 0, 0x0000e1, 0x000016, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Subr, "????????????????0000d110", "SUBR S,D", 0, 0x0000f1, 0x000006, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Tcc_S1D1, "00000010CCCC0ooo0JJJdooo", "Tcc S1,D1", 0, 0xfd0880, 0x020000, OpcodeInfo::FlagConditional},
		OpcodeInfo{Tcc_S1D1S2D2, "00000011CCCCottt0JJJdTTT", "Tcc S1,D1 S2,D2", 0, 0xfc0080, 0x030000, OpcodeInfo::FlagConditional},
		OpcodeInfo{Tcc_S2D2, "00000010CCCC1ttt0ooooTTT", "Tcc S2,D2", 0, 0xfd0080, 0x020800, OpcodeInfo::FlagConditional},
		OpcodeInfo{Tfr, "????????????????0JJJd001", "TFR S,D", 0, 0x000086, 0x000001, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Trap, "000000000000000000000110", "TRAP", 0, 0xfffff9, 0x000006, OpcodeInfo::FlagNone},
		OpcodeInfo{Trapcc, "00000000000000000001CCCC", "TRAPcc", 0, 0xffffe0, 0x000010, OpcodeInfo::FlagConditional},
		OpcodeInfo{Tst, "????????????????0000d011", "TST S", 0, 0x0000f4, 0x000003, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Vsl, "0000101S11MMMRRR110i0000", "VSL S,i,L:ea", 0, 0xf4002f, 0x0ac0c0, OpcodeInfo::FlagAluOperation},
		OpcodeInfo{Wait, "00000000000000001o0o0110", "WAIT", 0, 0xffff29, 0x000086, OpcodeInfo::FlagNone},
		OpcodeInfo{ResolveCache, "000000000000000000000000", "ResolveCache", 0, 0xffffff, 0x000000, OpcodeInfo::FlagNone},
		OpcodeInfo{Parallel, "000000000000000000000000", "Parallel", 0, 0xffffff, 0x000000, OpcodeInfo::FlagNone},
	}};

	// Several rows share a letter and differ in width, which is how split operands are described.
	// Movex_Rnxxx, 0000001aaaaaaRRR1a0WDDDD, has six a bits at shift 24 - 6 - 7 = 11 and a single
	// one at shift 24 - 1 - 17 = 6; each is fetched as a field of its own and the user joins them.
	// If a pattern has two runs of the same letter and width, only the one nearer bit 23 is found.
	// A forgotten last row would still compile: it becomes width 0, and the lookup reports no such
	// field.
	inline constexpr std::array<FieldParseConfig, Field_COUNT> g_fieldParseConfigs =
	{{
		FieldParseConfig{'a', 1},	// Field_a
		FieldParseConfig{'a', 3},	// Field_aaa
		FieldParseConfig{'a', 4},	// Field_aaaa
		FieldParseConfig{'a', 5},	// Field_aaaaa
		FieldParseConfig{'a', 6},	// Field_aaaaaa
		FieldParseConfig{'a', 12},	// Field_aaaaaaaaaaaa
		FieldParseConfig{'b', 5},	// Field_bbbbb
		FieldParseConfig{'C', 4},	// Field_CCCC
		FieldParseConfig{'d', 1},	// Field_d
		FieldParseConfig{'d', 2},	// Field_dd
		FieldParseConfig{'d', 3},	// Field_ddd
		FieldParseConfig{'d', 4},	// Field_dddd
		FieldParseConfig{'d', 5},	// Field_ddddd
		FieldParseConfig{'d', 6},	// Field_dddddd
		FieldParseConfig{'D', 1},	// Field_D
		FieldParseConfig{'D', 4},	// Field_DDDD
		FieldParseConfig{'D', 5},	// Field_DDDDD
		FieldParseConfig{'D', 6},	// Field_DDDDDD
		FieldParseConfig{'e', 1},	// Field_e
		FieldParseConfig{'e', 2},	// Field_ee
		FieldParseConfig{'E', 2},	// Field_EE
		FieldParseConfig{'e', 5},	// Field_eeeee
		FieldParseConfig{'e', 6},	// Field_eeeeee
		FieldParseConfig{'f', 2},	// Field_ff
		FieldParseConfig{'F', 1},	// Field_F
		FieldParseConfig{'g', 3},	// Field_ggg
		FieldParseConfig{'h', 4},	// Field_hhhh
		FieldParseConfig{'i', 1},	// Field_i
		FieldParseConfig{'i', 5},	// Field_iiiii
		FieldParseConfig{'i', 6},	// Field_iiiiii
		FieldParseConfig{'i', 8},	// Field_iiiiiiii
		FieldParseConfig{'J', 1},	// Field_J
		FieldParseConfig{'J', 2},	// Field_JJ
		FieldParseConfig{'J', 3},	// Field_JJJ
		FieldParseConfig{'k', 1},	// Field_k
		FieldParseConfig{'L', 1},	// Field_L
		FieldParseConfig{'L', 2},	// Field_LL
		FieldParseConfig{'m', 2},	// Field_mm
		FieldParseConfig{'M', 2},	// Field_MM
		FieldParseConfig{'M', 3},	// Field_MMM
		FieldParseConfig{'p', 6},	// Field_pppppp
		FieldParseConfig{'q', 2},	// Field_qq
		FieldParseConfig{'q', 3},	// Field_qqq
		FieldParseConfig{'q', 1},	// Field_q
		FieldParseConfig{'q', 5},	// Field_qqqqq
		FieldParseConfig{'q', 6},	// Field_qqqqqq
		FieldParseConfig{'Q', 2},	// Field_QQ
		FieldParseConfig{'Q', 3},	// Field_QQQ
		FieldParseConfig{'Q', 4},	// Field_QQQQ
		FieldParseConfig{'r', 2},	// Field_rr
		FieldParseConfig{'R', 3},	// Field_RRR
		FieldParseConfig{'s', 1},	// Field_s
		FieldParseConfig{'s', 3},	// Field_sss
		FieldParseConfig{'s', 4},	// Field_ssss
		FieldParseConfig{'s', 5},	// Field_sssss
		FieldParseConfig{'S', 1},	// Field_S
		FieldParseConfig{'S', 3},	// Field_SSS
		FieldParseConfig{'t', 3},	// Field_ttt
		FieldParseConfig{'T', 3},	// Field_TTT
		FieldParseConfig{'w', 1},	// Field_w
		FieldParseConfig{'W', 1},	// Field_W
		FieldParseConfig{'l', 1},	// Field_l
		FieldParseConfig{'o', 1},	// Field_o
		FieldParseConfig{'o', 2},	// Field_oo
		FieldParseConfig{'o', 3},	// Field_ooo
		FieldParseConfig{'o', 4},	// Field_oooo
		FieldParseConfig{'o', 5},	// Field_ooooo
		FieldParseConfig{'o', 6},	// Field_oooooo
		FieldParseConfig{'?', 8},	// Field_AluHalf
		FieldParseConfig{'?', 16},	// Field_MoveHalf
	}};

	// Only declared here, unlike the two tables above, so its counts can be read at run time but
	// not in constant expressions of other files. The array size ties it to the Instruction enum.
	extern const std::array<OpcodeCycles, InstructionCount> g_cycles;

	// Masks implied by a pattern, for checking the table.
	constexpr uint32_t patternMask(const char* _pattern, const char _bit)
	{
		// Stays zero if the character does not occur, as for '1' in the pattern of Nop.
		uint32_t mask = 0;
		// Relies on a pattern of full length. In a constant expression a shorter string is
		// rejected by the compiler, since the read would pass its end.
		for (uint32_t i = 0; i < 24; ++i)
		{
			// The first character belongs to the highest bit, so index 0 sets 0x800000 and index
			// 23 sets 0x000001. This is the same order that the field lookup uses for its shifts.
			if (_pattern[i] == _bit)
				mask |= 1u << (23 - i);
		}
		// For Inc, 00000000000000000000100d, '0' gives 0xfffff6 and '1' gives 0x000008, the two
		// masks stored in its row. The operand letter works too: 'd' gives 0x000001. As a position
		// holds one character, the masks of different characters never overlap, and here the three
		// add up to 0xffffff.
		return mask;
	}
}
