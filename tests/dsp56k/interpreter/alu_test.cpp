/*
 * Runs hand-encoded arithmetic, logic, shift, bit and conditional-transfer instructions and
 * compares accumulators, registers, memory and condition codes with expected values. A table
 * covers single instructions, and the later tests cover sequences and state that outlives an
 * instruction. Some condition codes are only marked in m_ccrDirty and resolved later, so regs().sr
 * can lag behind while ccr() gives the resolved bits.
 */
#include "interpreter_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		// The upper 16 bits, 0x2000, encode "no parallel move", so only the ALU operation in the
		// low byte takes effect.
		TWord alu(uint32_t _byte) { return 0x200000 | _byte; }

		// ALU bytes, d = destination B
		constexpr uint32_t kAbs = 0x26, kAsl = 0x32, kTst = 0x03, kRol = 0x37, kNeg = 0x36, kClr = 0x13;
		// Both write their result to B although bit 3 is set in 0x1d and clear in 0x15, so they
		// are complete bytes and are not combined with kB.
		constexpr uint32_t kMaxAB = 0x1d, kMaxmAB = 0x15;
		constexpr uint32_t kB = 0x08;

		// Puts the source code into bits 4-6: jjj(0x05, 4) is 0x45, CMP X0,A. The value is ORed
		// in, so a base such as 0x42 for OR keeps its own bit 6.
		uint32_t jjj(uint32_t _base, uint32_t _j) { return _base | (_j << 4); }
	}

	class AluTest : public InterpreterTest {};

	TEST_F(AluTest, ResultsAndConditionCodes)
	{
		// Each row gives name, A, B, X, SR on entry, program words, then the expected A, B and
		// condition codes. An SR of 1 << 17 turns on sixteen-bit arithmetic: X0 = 0x123400 is then
		// added as 0x1234 at bits 32-47. ADC adds C at bit 0, so 0 + 0x1000000 + 1 ends in ...01.
		// Logical operations and shifts of A1 alone leave E and U untouched, which is why their
		// rows expect no kSrU even where bits 47 and 46 are equal.
		runAluCases({
			{"ABS of most negative stays, V and L", 0x80000000000000, 0, 0, 0, {alu(kAbs)}, 0x80000000000000, 0, kSrV | kSrL | kSrN | kSrE | kSrU},
			{"NEG of most negative stays, V and L", 0x80000000000000, 0, 0, 0, {alu(kNeg)}, 0x80000000000000, 0, kSrV | kSrL | kSrN | kSrE | kSrU},
			{"ABS B", 0, 0xfffffffffff000, 0, 0, {alu(kAbs | kB)}, 0, 0x1000, kSrU},
			{"ADD #63 at bit 24", 0, 0, 0, 0, {enc("0000000101iiiiii10ood000", {{'i', 63}})}, 0x3f000000, 0, kSrU},
			{"ADD #$FFFFFF subtracts one unit of A1", 0x00000005000000, 0, 0, 0, {enc("0000000101ooooo011ood000"), 0xffffff}, 0x00000004000000, 0, kSrC | kSrU},
			{"SUB of equal values", 0x123456000000, 0x123456000000, 0, 0, {alu(jjj(0x04, 1))}, 0, 0x123456000000, kSrZ | kSrU},
			{"CMP leaves D, flags of the difference", 0x100000000000, 0x300000000000, 0, 0, {alu(jjj(0x05, 0))}, 0x100000000000, 0x300000000000, kSrN | kSrC | kSrU},
			{"ADC adds the carry unit", 0, 0, 0x000001000000, kSrC, {alu(0x21)}, 0x000001000001, 0, kSrU},
			{"SBC subtracts the carry unit", 0x000002000000, 0, 0x000001000000, kSrC, {alu(0x25)}, 0x000000ffffff, 0, kSrU},
			{"ASL by one into the sign sets V and L", 0x40000000000000, 0, 0, 0, {alu(kAsl)}, 0x80000000000000, 0, kSrV | kSrL | kSrN | kSrE | kSrU},
			{"ASL #0 keeps D, clears C and V", 0x00123456000000, 0, 0, kSrC | kSrV, {enc("0000110000011101SiiiiiiD", {{'i', 0}})}, 0x00123456000000, 0, kSrU},
			{"ASL #4,A,B", 0x00012345000000, 0, 0, 0, {enc("0000110000011101SiiiiiiD", {{'i', 4}, {'S', 0}, {'D', 1}})}, 0x00012345000000, 0x00123450000000, kSrU},
			{"ASR #8 takes C from bit 7", 0x00000000000180, 0, 0, 0, {enc("0000110000011100SiiiiiiD", {{'i', 8}})}, 0x1, 0, kSrC | kSrU},
			{"LSL #24 of A1 = $FFFFFF", 0x12ffffff345600, 0, 0, 0, {enc("000011000001111010iiiiiD", {{'i', 24}})}, 0x12000000345600, 0, kSrC | kSrZ},
			{"LSR #4", 0x0000f00f000000, 0, 0, 0, {enc("000011000001111011iiiiiD", {{'i', 4}})}, 0x00000f00000000, 0, kSrC},
			{"ROL with C set and A1 = 0", 0, 0, 0, kSrC, {alu(kRol)}, 0x000001000000, 0, 0},
			{"ROR moves C into bit 23", 0x000000000000, 0, 0, kSrC, {alu(0x27)}, 0x00800000000000, 0, kSrN},
			{"INC of -1 wraps to zero with C", 0xffffffffffffff, 0, 0, 0, {0x000008}, 0, 0, kSrC | kSrZ | kSrU},
			{"DEC of zero borrows", 0, 0, 0, 0, {0x00000a}, 0xffffffffffffff, 0, kSrC | kSrN | kSrU},
			{"AND #xx clears A1 bits 6-23", 0x123456789abcde, 0, 0, 0, {enc("0000000101iiiiii10ood110", {{'i', 0x3f}})}, 0x120000389abcde, 0, 0},
			{"OR X0,A sets N from bit 47", 0x00000001000000, 0, 0x800000, 0, {alu(jjj(0x42, 0))}, 0x00800001000000, 0, kSrN},
			{"EOR #xxxx", 0x00ffff00000000, 0, 0, 0, {enc("0000000101ooooo011ood011"), 0xffff00}, 0x00000000000000, 0, kSrZ},
			{"NOT B", 0, 0x00123456000000, 0, 0, {alu(0x17 | kB)}, 0, 0x00edcba9000000, kSrN},
			{"CLR sets Z and U only", 0x1234, 0, 0, kSrC | kSrL | kSrN | kSrE | kSrV, {alu(kClr)}, 0, 0, kSrC | kSrL | kSrZ | kSrU},
			{"ADDL 2D+S", 0x00100000000000, 0x00010000000000, 0, 0, {alu(0x1a | kB)}, 0x00100000000000, 0x00120000000000, kSrU},
			{"ADDR D/2+S", 0x00100000000000, 0x00020000000000, 0, 0, {alu(0x0a | kB)}, 0x00100000000000, 0x00110000000000, kSrU},
			{"SUBL 2D-S", 0x00010000000000, 0x00100000000000, 0, 0, {alu(0x1e | kB)}, 0x00010000000000, 0x001f0000000000, kSrU},
			{"SUBR D/2-S", 0x00010000000000, 0x00100000000000, 0, 0, {alu(0x0e | kB)}, 0x00010000000000, 0x00070000000000, kSrU},
			{"MAX moves A when A is not below B", 0x5000000, 0x3000000, 0, kSrC, {alu(kMaxAB)}, 0x5000000, 0x5000000, kSrC & 0},
			{"MAX keeps B and sets C when A below B", 0x3000000, 0x5000000, 0, 0, {alu(kMaxAB)}, 0x3000000, 0x5000000, kSrC},
			{"MAXM compares magnitudes", 0xfffffffa000000, 0x5000000, 0, 0, {alu(kMaxmAB)}, 0xfffffffa000000, 0xfffffffa000000, 0},
			{"CMPM", 0xfffffffb000000, 0x5000000, 0, 0, {alu(jjj(0x07, 0) | kB)}, 0xfffffffb000000, 0x5000000, kSrZ | kSrU},
			{"CMPU X0,A", 0x00000003000000, 0, 0x000004, 0, {enc("00001100000111111111gggd", {{'g', 4}})}, 0x00000003000000, 0, kSrC | kSrN},
			{"TFR X0,B changes no flag", 0, 0, 0x800000, kSrC | kSrZ, {alu(jjj(0x01, 4) | kB)}, 0, 0xff800000000000, kSrC | kSrZ},
			{"TST B", 0, 0xff800000000000, 0, kSrV, {alu(kTst | kB)}, 0, 0xff800000000000, kSrN},
			{"RND rounds convergently to even", 0x00000001800000, 0, 0, 0, {alu(0x11)}, 0x00000002000000, 0, kSrU},
			{"ADD X0,A in sixteen-bit arithmetic", 0, 0, 0x123400, 1u << 17, {alu(jjj(0x00, 4))}, 0x00123400000000, 0, kSrU},
			{"ADD X,A in sixteen-bit arithmetic", 0, 0, 0xff0000123400, 1u << 17, {alu(jjj(0x00, 2))}, 0xffff0012340000, 0, kSrN | kSrU},
			{"RND of exactly half with even A1", 0x00000002800000, 0, 0, 0, {alu(0x11)}, 0x00000002000000, 0, kSrU},
		});
	}

	TEST_F(AluTest, PendingBitsFollowTheScalingModeAtReadTime)
	{
		regs().a = acc(0x00400000000000);
		exec({alu(kTst)});
		// TST must leave bits pending here; had it stored them at once, the scaling changes below
		// could not affect them.
		EXPECT_NE(m_dsp.m_ccrDirty, 0u);

		// no scaling: bits 55-47 zero (E clear), bits 47/46 differ (U clear)
		regs().sr &= ~0xc00u;
		// Reading ccr() uses up the pending mask, so it is saved and put back before each further
		// read of the same TST result.
		const uint32_t pending = m_dsp.m_ccrDirty;
		EXPECT_EQ(ccr(), 0u);

		// scale up: bit 46 belongs to the integer part
		m_dsp.m_ccrDirty = pending;
		regs().sr |= 0x800;
		EXPECT_EQ(ccr(), kSrE);

		// scale down: bits 48/47 are equal
		m_dsp.m_ccrDirty = pending;
		regs().sr = (regs().sr & ~0xc00u) | 0x400;
		EXPECT_EQ(ccr(), kSrU);

		// nothing pending: SR reads back unchanged
		regs().sr = 0x400 | kSrN;
		EXPECT_EQ(sr(), 0x400u | kSrN);
	}

	TEST_F(AluTest, WritingSrDiscardsPendingBits)
	{
		// TST of this value would give N, E and U. If the write to SR did not drop them, they
		// would be merged into the 0x04 on the next read.
		regs().a = acc(0x80000000000000);
		// TST A, then MOVEC #$04,SR
		exec({alu(kTst), enc("00000101iiiiiiii101DDDDD", {{'i', 0x04}, {'D', 25}})});
		EXPECT_EQ(m_dsp.m_ccrDirty, 0u);
		EXPECT_EQ(sr(), 0x04u);
	}

	TEST_F(AluTest, OriOnCcrMaterialisesPendingBits)
	{
		exec({enc("0000000101iiiiii10ood000", {{'i', 63}}), enc("00000000iiiiiiii111110EE", {{'i', 0}, {'E', 1}})});
		// ORing zero adds no bit itself, so the U found in the raw register can only come from the
		// ADD, stored before the OR was applied.
		EXPECT_EQ(m_dsp.m_ccrDirty, 0u);
		EXPECT_EQ(regs().sr & 0xff, kSrU);
	}

	TEST_F(AluTest, AndiAndOriOnModeRegisters)
	{
		regs().sr = 0x0300;
		regs().omr = 0x00ff;
		exec({enc("00000000iiiiiiii101110EE", {{'i', 0xfe}, {'E', 0}}),	// AND #$FE,MR
			  enc("00000000iiiiiiii111110EE", {{'i', 0x12}, {'E', 3}}),	// OR #$12,EOM
			  enc("00000000iiiiiiii101110EE", {{'i', 0x0f}, {'E', 2}})});	// AND #$0F,COM
		// Each instruction changes one byte: MR is SR bits 8-15, 0x03 & 0xfe = 0x02. In OMR, EOM
		// is bits 8-15 and COM bits 0-7, so 0x00ff becomes 0x12ff and then 0x120f.
		EXPECT_EQ(regs().sr, 0x0200u);
		EXPECT_EQ(regs().omr, 0x120fu);
	}

	TEST_F(AluTest, TccMovesOnlyWhenTheConditionHolds)
	{
		regs().r[1] = 0x1234;
		regs().sr = kSrZ;
		setX(0, 0x000100);
		// Tcc X0,A R1,R2 with EQ (true), then with NE (false) into B and R3
		exec({enc("00000011CCCCottt0JJJdTTT", {{'C', 10}, {'t', 1}, {'J', 4}, {'d', 0}, {'T', 2}}),
			  enc("00000011CCCCottt0JJJdTTT", {{'C', 2}, {'t', 1}, {'J', 4}, {'d', 1}, {'T', 3}})});
		// X0 lands in A1, so 0x000100 appears 24 bits higher. The condition governs both moves of
		// a Tcc, so the false one leaves B and R3 at zero.
		EXPECT_EQ(val56(regs().a), 0x000100000000u);
		EXPECT_EQ(regs().r[2], 0x1234u);
		EXPECT_EQ(regs().b, 0);
		EXPECT_EQ(regs().r[3], 0u);
		EXPECT_EQ(sr(), static_cast<uint32_t>(kSrZ));
	}

	TEST_F(AluTest, ShiftCountFromRegister)
	{
		setX(0, 3);
		regs().a = acc(0x00000001000000);
		// ASL X0,A,A then LSR X0,A
		exec({enc("0000110000011110010SsssD", {{'s', 4}}), enc("00001100000111100011sssD", {{'s', 4}})});
		// X0 = 3 is the count for both shifts, so A1 goes from 1 to 8 and back to 1.
		EXPECT_EQ(val56(regs().a), 0x00000001000000u);
	}

	TEST_F(AluTest, BitOperationsOnRegistersAndMemory)
	{
		x(0x10, 0x000000);
		y(0x20, 0x000001);
		regs().r[0] = 0x20;
		setX(0, 0x800000);
		// C takes the old value of the tested bit, so it goes 0, 1, 1 over the three instructions.
		exec({enc("0000101000aaaaaa0S1bbbbb", {{'a', 0x10}, {'S', 0}, {'b', 3}}),	// BSET #3,X:$10
			  enc("0000101001MMMRRR0S0bbbbb", {{'M', 4}, {'R', 0}, {'S', 1}, {'b', 0}}),	// BCLR #0,Y:(R0)
			  enc("0000101111DDDDDD010bbbbb", {{'D', 4}, {'b', 23}})});				// BCHG #23,X0
		EXPECT_EQ(x(0x10), 0x8u);
		EXPECT_EQ(y(0x20), 0u);
		EXPECT_EQ(x0(), 0u);
		EXPECT_EQ(ccr() & kSrC, static_cast<uint32_t>(kSrC));	// the last old bit was set

		// BTST only sets C
		regs().pc = 0;
		// PC is back at 0 because the earlier program advanced it; X:$10 still holds 8, so bit 2
		// reads as 0.
		prog(0, {enc("0000101100aaaaaa0S1bbbbb", {{'a', 0x10}, {'S', 0}, {'b', 2}})});
		run();
		EXPECT_EQ(ccr() & kSrC, 0u);
		EXPECT_EQ(x(0x10), 0x8u);

		// BCLR #0,SR: SR takes the changed value whole, so C ends clear although the old bit was set
		regs().sr = kSrC | kSrZ;
		regs().pc = 0;
		prog(0, {enc("0000101011DDDDDD010bbbbb", {{'D', 57}, {'b', 0}})});
		run();
		EXPECT_EQ(regs().sr, static_cast<uint32_t>(kSrZ));
	}
}

