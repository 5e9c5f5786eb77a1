/*
 * Steps hand-picked multiply, divide, normalise and bit-field opcodes through the interpreter and
 * compares accumulators and condition codes with results worked out beforehand. A test loads
 * registers, places encoded words in program memory and runs them. Registers and program memory
 * carry over between the steps of one test, so later steps reset the PC and may rely on operands
 * or opcodes left by earlier ones.
 */
#include "interpreter_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		TWord alu(uint32_t _byte) { return 0x200000 | _byte; }
	}

	class MulTest : public InterpreterTest {};

	TEST_F(MulTest, MpyOfMinusOneSquaredNeedsTheExtension)
	{
		// -1.0 squared is +1.0, which sets bit 47. Bits 55 to 47 are then neither all zeros nor
		// all ones, so E is set; bits 47 and 46 differ, so U stays clear.
		setX(0, 0x800000);
		exec({alu(0x80)});	// MPY X0,X0,A
		EXPECT_EQ(val56(regs().a), 0x00800000000000u);
		EXPECT_EQ(ccr(), kSrE);
	}

	TEST_F(MulTest, MacAccumulatesAndNegates)
	{
		setX(0x200000, 0x400000);
		regs().a = acc(0x00100000000000);
		exec({alu(0x80 | 0x20 | 0x06)});	// MAC -X1,X0,A
		// 0.25 * 0.5 = 0.125 subtracted from 0.125
		EXPECT_EQ(val56(regs().a), 0u);
		EXPECT_EQ(ccr(), kSrZ | kSrU);
	}

	TEST_F(MulTest, PowerOfTwoForms)
	{
		setX(0, 0x100000);
		regs().a = acc(0x00000001000000);
		exec({enc("00000001000sssss11QQdk10", {{'s', 0}, {'Q', 1}})});	// MAC X0,#0,A
		EXPECT_EQ(val56(regs().a), 0x00100001000000u);

		regs().pc = 0;
		m_dsp.memWriteP(0, enc("00000001000sssss11QQdk00", {{'s', 0}, {'Q', 1}}));	// MPY X0,#0,A
		run();
		EXPECT_EQ(val56(regs().a), 0xfff00000000000u);

		regs().pc = 0;
		m_dsp.memWriteP(0, enc("00000001000sssss11QQdk00", {{'s', 4}, {'Q', 1}}));	// MPY X0,#4,A
		run();
		EXPECT_EQ(val56(regs().a), 0x00010000000000u);
	}

	TEST_F(MulTest, ConvergentAndTwosComplementRounding)
	{
		// MPYR Y0,X0,A with a product of exactly half a unit: even A1 stays, odd A1 rounds up
		struct Case { uint32_t y0; uint32_t sr; uint64_t expect; };
		// 0.5 times y0 = 1 gives $800000, and the rounding constant makes it $1000000. Convergent
		// rounding finds the low 24 bits zero and clears bit 24; SR bit 21 selects the mode that
		// keeps it. For y0 = 3 the sum is $2000000, with bit 24 already clear. Scaling up gives
		// $C00000, no tie, and dropping the low 23 bits leaves $800000.
		const Case cases[] = {
			{1, 0, 0},
			{3, 0, 0x00000002000000},
			{1, 1u << 21, 0x00000001000000},
			{1, interp::kSrS1, 0x00000000800000},	// scale up: the constant is bit 22, the result is already even
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.y0);
			setX(0, 0x400000);
			setY(0, c.y0);
			regs().sr = c.sr;
			regs().pc = 0;
			m_dsp.memWriteP(0, alu(0xd1));
			run();
			EXPECT_EQ(val56(regs().a), c.expect);
		}
	}

	TEST_F(MulTest, ImmediateAndMixedSignMultiplies)
	{
		setX(0, 0x400000);
		exec({enc("0000000101ooooo111qqdk00", {{'q', 0}}), 0x400000});	// MPYI #$400000,X0,A
		EXPECT_EQ(val56(regs().a), 0x00200000000000u);

		// $FFFFFF is -1 as the signed operand but 16777215 as the unsigned one, so the doubled
		// product is -$1FFFFFE, or $FF:FFFFFE:000002.
		setX(0, 0xffffff);
		setY(0, 0xffffff);
		regs().pc = 0;
		m_dsp.memWriteP(0, enc("00000001001001111sdkQQQQ", {{'Q', 13}, {'s', 0}}));	// MPY su X0,Y0,A
		run();
		EXPECT_EQ(val56(regs().a), 0xfffffffe000002u);

		regs().pc = 0;
		m_dsp.memWriteP(0, enc("00000001001001111sdkQQQQ", {{'Q', 13}, {'s', 1}}));	// MPY uu X0,Y0,A
		run();
		EXPECT_EQ(val56(regs().a), 0x0001fffffc000002u);
	}

	TEST_F(MulTest, DmacShiftsTheAccumulatorFirst)
	{
		setX(0, 0x400000);
		setY(0, 0x000002);
		// The accumulator moves right by 24 before the add: $1000000 becomes 1, then the product
		// $400000 * 2 * 2 = $1000000 is added.
		regs().a = acc(0x00000001000000);
		exec({enc("000000010010010s1SdkQQQQ", {{'Q', 13}})});
		EXPECT_EQ(val56(regs().a), 0x00000001000001u);
	}

	TEST_F(MulTest, RepeatedDivideYieldsTheQuotient)
	{
		// AND #$FE,CCR; REP #24; DIV X0,A: 0.125 / 0.5 = 0.25 in A0
		regs().a = acc(0x00100000000000);
		setX(0, 0x400000);
		// C starts set, so the AND has to clear it: the first DIV shifts C into bit 0, and 23 more
		// shifts would carry it into the sign of the quotient.
		regs().sr = kSrC;
		regs().lc = 0x55;
		exec({enc("00000000iiiiiiii101110EE", {{'i', 0xfe}, {'E', 1}}), enc("00000110iiiiiiii1o1ohhhh", {{'i', 24}}), enc("0000000110oooooo01JJdooo", {{'J', 0}})});
		EXPECT_EQ(static_cast<uint32_t>(val56(regs().a)) & 0xffffff, 0x200000u);
		EXPECT_EQ(regs().lc, 0x55u);
		EXPECT_EQ(regs().pc, 3u);
		EXPECT_EQ(m_dsp.getInstructionCounter(), 1u + 1u + 24u);
	}

	TEST_F(MulTest, DivStepAddsOrSubtractsBySign)
	{
		// D negative, S positive: add; old C enters bit 0
		regs().a = acc(0xfff00000000000);
		setX(0, 0x400000);
		regs().sr = kSrC;
		exec({enc("0000000110oooooo01JJdooo", {{'J', 0}})});
		// 2D = $FF:E00000:000000 plus S = $00:400000:000000 -> $00:200000:000001
		EXPECT_EQ(val56(regs().a), 0x00200000000001u);
		EXPECT_EQ(ccr() & (kSrC | kSrV), static_cast<uint32_t>(kSrC));
	}

	TEST_F(MulTest, NormalisesByOneStep)
	{
		const TWord norm = enc("0000000111011RRR0001d101", {{'R', 0}});
		const TWord tst = alu(0x03);

		// NORM picks its direction from E, U and Z, so TST has to run first. Here U is set and E
		// clear: A moves left once and R0 wraps from 0 to $FFFFFF.
		regs().a = acc(0x00200000000000);
		exec({tst, norm});
		EXPECT_EQ(val56(regs().a), 0x00400000000000u);
		EXPECT_EQ(regs().r[0], 0xffffffu);

		regs().a = acc(0x01000000000000);
		regs().r[0] = 0;
		regs().pc = 0;
		run(2);
		EXPECT_EQ(val56(regs().a), 0x00800000000000u);
		EXPECT_EQ(regs().r[0], 1u);

		// Zero sets U as well, but Z keeps NORM from shifting, so R0 stays at 1.
		regs().a = 0;
		regs().pc = 0;
		run(2);
		EXPECT_EQ(regs().a, 0);
		EXPECT_EQ(regs().r[0], 1u);
	}

	TEST_F(MulTest, NormfShiftsBySignedCount)
	{
		setX(0, 0xffffff);
		regs().a = acc(0x00200000000000);
		regs().sr = kSrC;
		exec({enc("00001100000111100010sssD", {{'s', 4}})});
		EXPECT_EQ(val56(regs().a), 0x00400000000000u);
		EXPECT_EQ(ccr() & kSrC, static_cast<uint32_t>(kSrC));

		setX(0, 0);
		regs().pc = 0;
		regs().sr = kSrV;
		run();
		EXPECT_EQ(val56(regs().a), 0x00400000000000u);
		EXPECT_EQ(ccr() & kSrV, 0u);
	}

	TEST_F(MulTest, CountLeadingBits)
	{
		struct Case { uint64_t a; uint64_t expectB; uint32_t ccr; };
		// B1 receives 9 minus the number of equal leading bits: 56 ones give -47 = $FFFFD1, and
		// bit 24 alone has 31 zeros above it, giving -22 = $FFFFEA. A zero input is special and
		// gives 0, not -47.
		const Case cases[] = {
			{0, 0, kSrZ},
			{0xffffffffffffff, 0xffffffd1000000, kSrN},
			{0x00400000000000, 0, kSrZ},
			{0x00000001000000, 0xffffffea000000, kSrN},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.a);
			regs().a = acc(c.a);
			regs().sr = 0;
			regs().pc = 0;
			m_dsp.memWriteP(0, enc("0000110000011110000000SD", {{'S', 0}, {'D', 1}}));
			run();
			EXPECT_EQ(val56(regs().b), c.expectB);
			EXPECT_EQ(ccr(), c.ccr);
		}
	}

	TEST_F(MulTest, BitFieldsWithoutSixteenBitArithmetic)
	{
		const TWord extract = enc("0000110000011000000s000D", {{'s', 0}, {'D', 1}});
		const TWord extractu = enc("0000110000011000100s000D", {{'s', 0}, {'D', 1}});
		const TWord width8offset4 = (8 << 12) | 4;

		regs().a = acc(0xff0);
		exec({extract, width8offset4, extractu, width8offset4});
		EXPECT_EQ(val56(regs().a), 0xff0u);
		EXPECT_EQ(val56(regs().b), 0xffu);

		// This single step reruns just the EXTRACT: the field $FF has its top bit set, so it is
		// sign-extended over 56 bits.
		regs().pc = 0;
		run();
		EXPECT_EQ(val56(regs().b), 0xffffffffffffffu);

		// width 0 gives zero and Z
		regs().pc = 0;
		prog(0, {extract, 4});
		run();
		EXPECT_EQ(regs().b, 0);
		EXPECT_EQ(ccr() & (kSrZ | kSrC | kSrV), static_cast<uint32_t>(kSrZ));

		// INSERT X0 with width 8 at offset 8, then with width 0
		setX(0, 0x0000ab);
		regs().a = acc(0x00000001000000);
		regs().pc = 0;
		prog(0, {enc("00001100000110010qqq000D", {{'q', 4}}), (8 << 12) | 8, enc("00001100000110010qqq000D", {{'q', 4}}), 0});
		run(2);
		EXPECT_EQ(val56(regs().a), 0x0000000100ab00u);
		EXPECT_EQ(ccr() & kSrZ, 0u);

		// control word from a register
		setY(0, (4 << 12) | 12);
		regs().a = acc(0x0000000000f000);
		regs().pc = 0;
		prog(0, {enc("0000110000011010100sSSSD", {{'s', 0}, {'S', 5}, {'D', 1}})});	// EXTRACTU Y0,A,B
		run();
		EXPECT_EQ(val56(regs().b), 0xfu);
	}

	TEST_F(MulTest, BitFieldsInSixteenBitArithmetic)
	{
		constexpr uint32_t kSa = interp::kSrSA;
		regs().sr = kSa;
		regs().a = acc(0x001234ff5678ff);
		// INSERT with an offset below 16 changes no field but clears the low bytes of A1 and A0
		exec({enc("00001100000110010qqq000D", {{'q', 4}}), (8 << 8) | 4});
		EXPECT_EQ(val56(regs().a), 0x00123400567800u);

		// EXTRACTU width 8 offset 4 of the 40-bit view $00:1234:5678
		regs().pc = 0;
		prog(0, {enc("0000110000011000100s000D", {{'s', 0}, {'D', 1}}), (8 << 8) | 4});
		run();
		// Bits 4 to 11 of the view hold $67. Sixteen-bit words occupy the upper 16 bits of a
		// register, so the field starts at bit 8.
		EXPECT_EQ(val56(regs().b), 0x00000000006700u);
	}

	TEST_F(MulTest, MergeTakesTheLowTwelveBits)
	{
		setX(0, 0x000abc);
		regs().a = acc(0x00123456000000);
		exec({enc("00001100000110111000SSSD", {{'S', 4}})});
		EXPECT_EQ(val56(regs().a), 0x00abc456000000u);
		EXPECT_EQ(ccr(), kSrN);
	}

	TEST_F(MulTest, SaturationModeLimitsMultiplyResultsToFortyEightBits)
	{
		// MAC Y0,X0,A past +1.0
		setX(0, 0x400000);
		setY(0, 0x400000);
		regs().a = acc(0x007fffff000000);
		exec({alu(0xd2)});
		EXPECT_EQ(val56(regs().a), 0x009fffff000000u);
		EXPECT_EQ(ccr(), kSrE);

		// With SR bit 20 set, the same sum stops at the largest 48-bit value and reports V and L
		// instead of growing into the extension.
		regs().sr = 1u << 20;
		regs().a = acc(0x007fffff000000);
		regs().pc = 0;
		run();
		EXPECT_EQ(val56(regs().a), 0x007fffffffffffu);
		EXPECT_EQ(ccr(), kSrV | kSrL);

		regs().sr = 1u << 20;
		regs().a = acc(0xff800000000000);
		regs().pc = 0;
		m_dsp.memWriteP(0, alu(0xd6));	// MAC -Y0,X0,A
		run();
		EXPECT_EQ(val56(regs().a), 0xff800000000000u);
		EXPECT_EQ(ccr(), kSrV | kSrL | kSrN);
	}
}

