/*
 * Pins down how registers are named by opcodes and which of them an instruction touches. The first
 * tests go from a Register to its bits in a RegisterMask, then from numeric codes and opcode
 * fields to a Register. The parameterised test hands getRegisters an instruction with its word and
 * compares the complete written and read masks with sets built by regs(). The last test joins the
 * two halves of a parallel word. Expected sets go through convert() as well, so a wrong bit there
 * shows up in the convert test, which uses literal numbers, rather than in the usage table.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "dsp56k/opcodes.h"
#include "dsp56k/registers.h"

namespace dsp56k
{
	namespace
	{
		using R = Register;

		// An empty list gives None, which is how the usage table says that nothing is read or
		// written. Naming a composite such as A sets the bits of all its parts.
		RegisterMask regs(std::initializer_list<Register> _list)
		{
			RegisterMask m = RegisterMask::None;
			for (const auto r : _list)
				m |= convert(r);
			return m;
		}

		// Turns a mask into a plain 64-bit number, so that a failed comparison prints its value.
		uint64_t bits(const RegisterMask _m) { return static_cast<uint64_t>(_m); }

		// A composite register is the union of its parts, and order or repetition leaves no trace
		// in the mask. X0Y1 is bit 6 plus bit 9, 0x240; X0X0 collapses to the single bit 0x40; AB
		// and BA are both 0x3F. A10 leaves out bit 2 of A, giving 0x3 instead of 0x7. SR contains
		// the CCR bit 46 and OMR the COM bit 48, so a mask test for the whole register also hits
		// its part. Invalid and Count must add nothing.
		TEST(Registers, convertGivesTheBitsOfEachRegister)
		{
			struct Case { Register reg; uint64_t mask; };
			const Case cases[] =
			{
				{R::a0, 1ull << 0}, {R::b2, 1ull << 5}, {R::x0, 1ull << 6}, {R::y1, 1ull << 9},
				{R::r0, 1ull << 10}, {R::r3, 1ull << 13}, {R::n0, 1ull << 18}, {R::m7, 1ull << 33},
				{R::pc, 1ull << 34}, {R::la, 1ull << 35}, {R::lc, 1ull << 36}, {R::ssh, 1ull << 37}, {R::sp, 1ull << 39},
				{R::sz, 1ull << 43}, {R::ccr, 1ull << 46}, {R::com, 1ull << 48},
				{R::A, 0x7}, {R::B, 0x38}, {R::A10, 0x3}, {R::B10, 0x18}, {R::AB, 0x3F}, {R::BA, 0x3F},
				{R::X, 0xC0}, {R::Y, 0x300},
				{R::X0X0, 0x40}, {R::X0X1, 0xC0}, {R::Y1Y0, 0x300}, {R::Y1Y1, 0x200}, {R::X0Y1, 0x240}, {R::Y0X1, 0x180},
				{R::sr, 0x7ull << 44}, {R::omr, 0x3ull << 47},
				{R::Invalid, 0}, {R::Count, 0},
			};
			for (const auto& c : cases)
				EXPECT_EQ(c.mask, bits(convert(c.reg))) << static_cast<int>(c.reg);
		}

		TEST(Registers, registerCodes)
		{
			struct Case { uint32_t code; Register reg; };
			// Codes 4 to 7 repeat the registers of 0 to 3, so this mapping cannot be inverted.
			// Gaps such as 40 and 50, and 64 just past the six-bit range, must give Invalid.
			const Case dddddd[] =
			{
				{0, R::x0}, {3, R::y1}, {4, R::x0}, {7, R::y1}, {8, R::a0}, {9, R::b0}, {10, R::a2}, {11, R::b2},
				{12, R::a1}, {13, R::b1}, {14, R::A}, {15, R::B}, {16, R::r0}, {23, R::r7}, {24, R::n0}, {31, R::n7},
				{32, R::m0}, {39, R::m7}, {40, R::Invalid}, {42, R::ep}, {48, R::vba}, {49, R::sc}, {50, R::Invalid},
				{56, R::sz}, {57, R::sr}, {58, R::omr}, {59, R::sp}, {60, R::ssh}, {61, R::ssl}, {62, R::la}, {63, R::lc},
				{64, R::Invalid},
			};
			for (const auto& c : dddddd)
				EXPECT_EQ(c.reg, getRegisterDDDDDD(c.code)) << c.code;

			// This five-bit code is the upper half of the table above: adding 32 gives the
			// matching six-bit code. For example, 10 is EP here and 42 there, and 31 is LC here
			// and 63 there.
			const Case pcr[] =
			{
				{0, R::m0}, {7, R::m7}, {8, R::Invalid}, {10, R::ep}, {16, R::vba}, {17, R::sc}, {24, R::sz},
				{25, R::sr}, {26, R::omr}, {27, R::sp}, {28, R::ssh}, {29, R::ssl}, {30, R::la}, {31, R::lc}, {32, R::Invalid},
			};
			for (const auto& c : pcr)
				EXPECT_EQ(c.reg, getRegister_ddddd_pcr(c.code)) << c.code;
		}

		// One field can depend on another part of the word or on the instruction. In 0x200010 the
		// JJJ bits are 1 and the destination bit 3 is clear, so the source is B; 0x200018 sets
		// that bit and the source becomes A. The two-bit rr field picks from the address register
		// bank that RRR does not use. A zero ff means Y0 for Movexy but X0 for Movexr_ea, which is
		// why getRegister needs the instruction as well as the field.
		TEST(Registers, fieldRegisters)
		{
			struct Case { Instruction inst; Field field; TWord op; Register reg; };
			const Case cases[] =
			{
				{Add_SD, Field_JJJ, 0x200010, R::B},		// JJJ 1: the other accumulator of d = A
				{Add_SD, Field_JJJ, 0x200018, R::A},
				{Add_SD, Field_JJJ, 0x200030, R::Y},
				{Add_SD, Field_JJJ, 0x200070, R::y1},
				{Cmpu_S1S2, Field_ggg, 0x0C1FF0, R::B},	// ggg 0, d 0
				{Cmpu_S1S2, Field_ggg, 0x0C1FF9, R::x0},
				{Cmpu_S1S2, Field_ggg, 0x0C1FF2, R::Invalid},
				{Movexy, Field_rr, 0xF09800, R::r4},		// rr 0 with RRR below 4
				{Movexy, Field_rr, 0xF09C00, R::r0},		// rr 0 with RRR 4
				{Movexy, Field_ff, 0xF00000, R::y0},
				{Movexr_ea, Field_ff, 0x108000, R::x0},
				{Movel_ea, Field_LL, 0x4B0000, R::BA},		// LLL 7
				{Movel_ea, Field_L, 0x400000, R::A10},
				{Mac_S1S2, Field_QQQ, 0x2000C2, R::X0Y1},
				{Extract_S1S2, Field_s, 0x0C1A10, R::B},
				{Lsl_D, Field_D, 0x200038, R::B},
				{Asl_ii, Field_S, 0x0C1D80, R::B},
				{Abs, Field_S, 0x200026, R::Invalid},		// no such field
				{Lua_Rn, Field_dddd, 0x040209, R::n1},
				{Andi, Field_EE, 0x0000BA, R::com},
			};
			for (const auto& c : cases)
				EXPECT_EQ(c.reg, getRegister(c.inst, c.field, c.op)) << c.inst << "/" << c.field << " " << std::hex << c.op;
		}

		// The word in op must decode to inst, which the test verifies, so a new row needs a real
		// encoding and not just the right instruction name. The masks are exact: a surplus
		// register fails as surely as a missing one.
		struct UsageCase
		{
			const char* what;
			Instruction inst;
			TWord op;
			RegisterMask written;
			RegisterMask read;
		};

		// GoogleTest finds this overload by argument-dependent lookup and uses it to show the
		// assembly text for a parameter instead of a dump of its bytes.
		void PrintTo(const UsageCase& _c, std::ostream* _os) { *_os << _c.what; }

		class RegisterUsage : public testing::TestWithParam<UsageCase> {};

		TEST_P(RegisterUsage, exactMasks)
		{
			const auto& c = GetParam();
			// Both masks start with all bits set, so the test fails if getRegisters merges into
			// its outputs instead of assigning them, or leaves them untouched for an instruction
			// without registers.
			RegisterMask written = RegisterMask(~0ull), read = RegisterMask(~0ull);
			// The written mask comes before the read mask. Both have the same type, so swapping
			// them would still compile.
			getRegisters(written, read, c.inst, c.op);
			EXPECT_EQ(bits(c.written), bits(written));
			EXPECT_EQ(bits(c.read), bits(read));

			// the word really is that instruction
			if (c.inst != Invalid)
			{
				const Opcodes opcodes;
				Instruction first, second;
				// A parallel word carries an ALU operation and a move, so the instruction under
				// test may come back in either position. 0x200026, for instance, holds ABS A
				// beside an empty move.
				opcodes.getInstructionTypes(c.op, first, second);
				EXPECT_TRUE(first == c.inst || second == c.inst) << first << " " << second;
			}
		}

		// An address update lists Rn as both read and written, plus Mn, since the modifier shapes
		// the new address; (R3+N3) reads M3 too but leaves R3 unwritten. The destination counts as
		// read only when its old value enters the result: MAC reads A, while MPY and CLR do not
		// read B. ALU rows write CCR alone, not the whole of SR. DO reads LA and LC because the
		// old loop state is saved on the system stack, hence SSH and SSL among the written
		// registers. MOVEP lists no register for its peripheral side.
		INSTANTIATE_TEST_SUITE_P(Registers, RegisterUsage, testing::Values(
			// effective addresses
			UsageCase{"MOVE X:(R0)+N0,X0", Movex_ea, 0x44C800, regs({R::x0, R::r0}), regs({R::r0, R::n0, R::m0})},
			UsageCase{"MOVE X0,X:(R0)+N0", Movex_ea, 0x444800, regs({R::r0}), regs({R::x0, R::r0, R::n0, R::m0})},
			UsageCase{"MOVE X:$abs,X0", Movex_ea, 0x44F000, regs({R::x0}), regs({})},
			UsageCase{"MOVE X:(R3),X0", Movex_ea, 0x44E300, regs({R::x0}), regs({R::r3})},
			UsageCase{"MOVE X:(R3+N3),X0", Movex_ea, 0x44EB00, regs({R::x0}), regs({R::r3, R::n3, R::m3})},
			UsageCase{"MOVE X:-(R5),A", Movex_ea, 0x56FD00, regs({R::A, R::r5}), regs({R::r5, R::m5})},
			UsageCase{"MOVE X:(R0)+,X0 Y:(R4)+,Y0", Movexy, 0xF09800, regs({R::x0, R::y0, R::r0, R::r4}), regs({R::r0, R::m0, R::r4, R::m4})},
			UsageCase{"MOVE A,X:(R1)+ B,Y:(R5)+", Movexy, 0xBB3900, regs({R::r1, R::r5}), regs({R::A, R::B, R::r1, R::m1, R::r5, R::m5})},
			// an X:Y move's mode 0 is (Rn): no Nn, no Rn update
			UsageCase{"MOVE X:(R0),X0 Y:(R4),Y0", Movexy, 0xC08000, regs({R::x0, R::y0}), regs({R::r0, R::r4})},
			UsageCase{"MOVE X:(R0)+N0,X0 Y:(R4),Y0", Movexy, 0xC08800, regs({R::x0, R::y0, R::r0}), regs({R::r0, R::n0, R::m0, R::r4})},
			// data ALU
			UsageCase{"ABS A", Abs, 0x200026, regs({R::A, R::ccr}), regs({R::A})},
			UsageCase{"ADD A,B", Add_SD, 0x200018, regs({R::B, R::ccr}), regs({R::A, R::B})},
			UsageCase{"ADD X,A", Add_SD, 0x200020, regs({R::A, R::ccr}), regs({R::x0, R::x1, R::A})},
			UsageCase{"ADDL A,B", Addl, 0x20001A, regs({R::B, R::ccr}), regs({R::A, R::B})},
			UsageCase{"CLR B", Clr, 0x20001B, regs({R::B, R::ccr}), regs({})},
			UsageCase{"MAC X0,Y1,A", Mac_S1S2, 0x2000C2, regs({R::A, R::ccr}), regs({R::x0, R::y1, R::A})},
			UsageCase{"MPY Y0,Y0,B", Mpy_S1S2D, 0x200098, regs({R::B, R::ccr}), regs({R::y0})},
			UsageCase{"TST B", Tst, 0x20000B, regs({R::ccr}), regs({R::B})},
			UsageCase{"AND #$3F,CCR", Andi, 0x003FB9, regs({R::ccr}), regs({R::ccr})},
			UsageCase{"AND #xxxx,A carries no ALU flag", And_xxxx, 0x0140C6, regs({R::A}), regs({R::A})},
			UsageCase{"ASL #4,A,B", Asl_ii, 0x0C1D09, regs({R::B, R::ccr}), regs({R::A})},
			UsageCase{"ASR X0,B,A", Asr_S1S2D, 0x0C1E78, regs({R::A, R::ccr}), regs({R::x0, R::B})},
			UsageCase{"NORM R2,A", Norm, 0x01DA15, regs({R::A, R::r2, R::ccr}), regs({R::A, R::r2})},
			UsageCase{"NORMF X1,B", Normf, 0x0C1E2D, regs({R::B, R::ccr}), regs({R::x1, R::B})},
			UsageCase{"INSERT X0,Y0,A", Insert_S1S2, 0x0C1B58, regs({R::A, R::ccr}), regs({R::x0, R::y0, R::A})},
			UsageCase{"EXTRACTU X1,B,A", Extractu_S1S2, 0x0C1A9C, regs({R::A, R::ccr}), regs({R::x1, R::B})},
			UsageCase{"MERGE B1,A", Merge, 0x0C1B86, regs({R::A, R::ccr}), regs({R::b1, R::A})},
			UsageCase{"Tcc X0,B R1,R2", Tcc_S1D1S2D2, 0x03014A, regs({R::B, R::r2}), regs({R::ccr, R::x0, R::r1})},
			// program control
			UsageCase{"BSR xxxx", Bsr_xxxx, 0x0D1080, regs({R::pc, R::ssh, R::ssl}), regs({R::pc})},
			UsageCase{"Jcc xxx", Jcc_xxx, 0x0E0123, regs({R::pc}), regs({R::ccr})},
			UsageCase{"RTS", Rts, 0x00000C, regs({R::pc}), regs({R::ssh})},
			UsageCase{"RTI", Rti, 0x000004, regs({R::pc, R::sr}), regs({R::ssh})},
			UsageCase{"JCLR #3,X0,xxxx", Jclr_S, 0x0AC403, regs({R::pc}), regs({R::x0})},
			UsageCase{"BRKcc", BRKcc, 0x000210, regs({R::pc, R::sr, R::la, R::lc, R::sp}), regs({R::sr, R::sp, R::ssh, R::ssl})},
			// loops
			UsageCase{"DO X:(R0)-N0,expr", Do_ea, 0x064000, regs({R::ssh, R::ssl, R::la, R::lc, R::r0}), regs({R::la, R::lc, R::r0, R::n0, R::m0})},
			UsageCase{"DO X0,expr", Do_S, 0x06C400, regs({R::ssh, R::ssl, R::la, R::lc}), regs({R::la, R::lc, R::x0})},
			UsageCase{"DOR #xxx,label", Dor_xxx, 0x060390, regs({R::ssh, R::ssl, R::la, R::lc}), regs({R::la, R::lc})},
			UsageCase{"REP #xxx", Rep_xxx, 0x0600A0, regs({R::lc}), regs({R::lc})},
			UsageCase{"REP X0", Rep_S, 0x06C420, regs({R::lc}), regs({R::lc, R::x0})},
			UsageCase{"ENDDO", Enddo, 0x00008C, regs({R::la, R::lc, R::sp}), regs({R::sp, R::ssh, R::ssl})},
			// MOVEC, MOVEM, MOVEP
			UsageCase{"MOVEC X0,M0", Movec_S1D2, 0x04C4A0, regs({R::m0}), regs({R::x0})},
			UsageCase{"MOVEC M0,X0", Movec_S1D2, 0x0444A0, regs({R::x0}), regs({R::m0})},
			UsageCase{"MOVEC #$12,SR", Movec_xx, 0x0512B9, regs({R::sr}), regs({})},
			UsageCase{"MOVEC X:(R1)+,OMR", Movec_ea, 0x05D93A, regs({R::omr, R::r1}), regs({R::r1, R::m1})},
			UsageCase{"MOVEM P:(R2)+,X0", Movem_ea, 0x07DA84, regs({R::x0, R::r2}), regs({R::r2, R::m2})},
			UsageCase{"MOVEM X0,P:(R2)+", Movem_ea, 0x075A84, regs({R::r2}), regs({R::x0, R::r2, R::m2})},
			UsageCase{"MOVEP A,X:pp", Movep_Spp, 0x08CE3C, regs({}), regs({R::A})},
			UsageCase{"MOVEP X:pp,A", Movep_Spp, 0x084E3C, regs({R::A}), regs({})},
			UsageCase{"MOVE X:(R2+xxxx),A", Movex_Rnxxxx, 0x0A72CE, regs({R::A}), regs({R::r2, R::m2})},
			UsageCase{"LUA (R2+aa),N1", Lua_Rn, 0x040209, regs({R::n1}), regs({R::r2, R::m2})},
			UsageCase{"MOVE R1,N3", Mover, 0x223B00, regs({R::n3}), regs({R::r1})},
			UsageCase{"NOP", Nop, 0x000000, regs({}), regs({})},
			UsageCase{"no instruction", Invalid, 0x123456, regs({}), regs({})}
		));

		// Each half contributes its own registers and the result is their union. ABS brings A and
		// CCR, the move brings X0 and the update of R0, and M0 appears only as read.
		TEST(Registers, parallelWordMergesBothHalves)
		{
			RegisterMask written, read;

			// ABS A with MOVE X:(R0)+,X0
			EXPECT_TRUE(Opcodes::getRegisters(written, read, 0x44D826, Abs, Movex_ea));
			EXPECT_EQ(bits(regs({R::A, R::ccr, R::x0, R::r0})), bits(written));
			EXPECT_EQ(bits(regs({R::A, R::r0, R::m0})), bits(read));

			// a NOP half adds nothing
			EXPECT_FALSE(Opcodes::getRegisters(written, read, 0, Nop, Invalid));
			// The variables still hold the masks of the first call here, so zero also shows that
			// the call clears them even when it returns false.
			EXPECT_EQ(0u, bits(written));
			EXPECT_EQ(0u, bits(read));
		}
	}
}
