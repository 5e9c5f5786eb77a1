#include "interpreter_fixture.h"

// Condition codes at the edges: shift counts past the accumulator, overflow rules of the immediate and
// shifted forms, the sixteen conditions and rounding under the scaling modes.
namespace dsp56k::test
{
	namespace
	{
		TWord alu(uint32_t _byte) { return 0x200000 | _byte; }

		constexpr uint32_t kS0 = interp::kSrS0;
		constexpr uint32_t kS1 = interp::kSrS1;
		constexpr uint32_t kRM = interp::kSrRM;
	}

	class CcrEdgesTest : public InterpreterTest {};

	TEST_F(CcrEdgesTest, ShiftCountsAtAndPastTheAccumulatorWidth)
	{
		const TWord asrA57 = enc("0000110000011100SiiiiiiD", {{'i', 57}});
		const TWord asrA60 = enc("0000110000011100SiiiiiiD", {{'i', 60}});
		const TWord asrA63 = enc("0000110000011100SiiiiiiD", {{'i', 63}});
		const TWord asrA56 = enc("0000110000011100SiiiiiiD", {{'i', 56}});
		const TWord aslA56 = enc("0000110000011101SiiiiiiD", {{'i', 56}});
		const TWord aslA60 = enc("0000110000011101SiiiiiiD", {{'i', 60}});
		const TWord lslX0A = enc("00001100000111100001sssD", {{'s', 4}});
		const TWord lsrX0A = enc("00001100000111100011sssD", {{'s', 4}});
		const TWord lslNoReg = enc("00001100000111100001sssD", {{'s', 0}});	// $BADBAD: count 45
		const TWord normfX0A = enc("00001100000111100010sssD", {{'s', 4}});

		runAluCases({
			// the last bit shifted out is a copy of the sign once the count passes 56
			{"ASR #56 of most negative", 0x80000000000000, 0, 0, 0, {asrA56}, 0xffffffffffffff, 0, kSrC | kSrN | kSrU},
			{"ASR #57 of most negative", 0x80000000000000, 0, 0, 0, {asrA57}, 0xffffffffffffff, 0, kSrC | kSrN | kSrU},
			{"ASR #63 of a negative value", 0xff000000000001, 0, 0, 0, {asrA63}, 0xffffffffffffff, 0, kSrC | kSrN | kSrU},
			{"ASR #60 of a positive value", 0x40000000000000, 0, 0, kSrC | kSrV, {asrA60}, 0, 0, kSrZ | kSrU},
			{"NORMF +60 shifts right past the width, C kept", 0x80000000000000, 0, 60, 0, {normfX0A}, 0xffffffffffffff, 0, kSrN | kSrU},
			{"NORMF -56 shifts left by 56, C kept", 0x00000000000001, 0, 0xffffc8, kSrC, {normfX0A}, 0, 0, kSrC | kSrV | kSrL | kSrZ | kSrU},
			// C from old bit 0 at a count of 56, nothing left of the value
			{"ASL #56 of one", 0x00000000000001, 0, 0, 0, {aslA56}, 0, 0, kSrC | kSrV | kSrL | kSrZ | kSrU},
			{"ASL #60 of one", 0x00000000000001, 0, 0, 0, {aslA60}, 0, 0, kSrV | kSrL | kSrZ | kSrU},
			// logical shifts by a register count: 24 still shifts the old edge bit into C, more leaves nothing
			{"LSL X0=23", 0x12000003abcdef, 0, 23, 0, {lslX0A}, 0x12800000abcdef, 0, kSrC | kSrN},
			{"LSL X0=24", 0x12000001abcdef, 0, 24, 0, {lslX0A}, 0x12000000abcdef, 0, kSrC | kSrZ},
			{"LSL X0=32", 0x12ffffffabcdef, 0, 32, 0, {lslX0A}, 0x12000000abcdef, 0, kSrZ},
			{"LSL by the undefined register, count 45", 0x12ffffffabcdef, 0, 0, kSrC, {lslNoReg}, 0x12000000abcdef, 0, kSrZ},
			{"LSR X0=23", 0x34c00000abcdef, 0, 23, 0, {lsrX0A}, 0x34000001abcdef, 0, kSrC},
			{"LSR X0=24", 0x34ffffffabcdef, 0, 24, 0, {lsrX0A}, 0x34000000abcdef, 0, kSrC | kSrZ},
			{"LSR X0=25", 0x34ffffffabcdef, 0, 25, kSrN, {lsrX0A}, 0x34000000abcdef, 0, kSrZ},
			{"LSR X0=0 keeps A1, N from its bit 23", 0x34800000abcdef, 0, 0, kSrC, {lsrX0A}, 0x34800000abcdef, 0, kSrN},
		});
	}

	TEST_F(CcrEdgesTest, OverflowOfImmediateShiftedAndUnitForms)
	{
		const TWord addImm1 = enc("0000000101iiiiii10ood000", {{'i', 1}});
		const TWord subImm1 = enc("0000000101iiiiii10ood100", {{'i', 1}});
		const TWord cmpImm1 = enc("0000000101iiiiii10ood101", {{'i', 1}});

		runAluCases({
			{"ADD #1 into the sign", 0x7fffffff000000, 0, 0, 0, {addImm1}, 0x80000000000000, 0, kSrV | kSrL | kSrN | kSrE | kSrU},
			{"ADD #1 to a negative value never overflows", 0xffffffff000000, 0, 0, 0, {addImm1}, 0, 0, kSrC | kSrZ | kSrU},
			{"SUB #1 out of the sign", 0x80000000000000, 0, 0, 0, {subImm1}, 0x7fffffff000000, 0, kSrV | kSrL | kSrE | kSrU},
			{"CMP #1 of most negative", 0x80000000000000, 0, 0, 0, {cmpImm1}, 0x80000000000000, 0, kSrV | kSrL | kSrE | kSrU},
			{"ADDL: the doubling changes the sign", 0x40000000000000, 0, 0, 0, {alu(0x12)}, 0x80000000000000, 0, kSrV | kSrL | kSrN | kSrE | kSrU},
			{"SUBL: sign change sets C and V, not L", 0x40000000000000, 0, 0, 0, {alu(0x16)}, 0x80000000000000, 0, kSrC | kSrV | kSrN | kSrE | kSrU},
			{"SUBR: sign change sets C, V and L untouched", 0x00000000000200, 0x00000000000300, 0, kSrV, {alu(0x06)}, 0xfffffffffffe00, 0x300, kSrC | kSrV | kSrN | kSrU},
			{"INC of most positive", 0x7fffffffffffff, 0, 0, 0, {0x000008}, 0x80000000000000, 0, kSrV | kSrL | kSrN | kSrE | kSrU},
			{"DEC of most negative", 0x80000000000000, 0, 0, 0, {0x00000a}, 0x7fffffffffffff, 0, kSrV | kSrL | kSrE | kSrU},
			{"ADC: the carry unit overflows", 0x7fffffffffffff, 0, 0, kSrC, {alu(0x21)}, 0x80000000000000, 0, kSrV | kSrL | kSrN | kSrE | kSrU},
			{"SBC: the carry unit overflows", 0x80000000000000, 0, 0, kSrC, {alu(0x25)}, 0x7fffffffffffff, 0, kSrV | kSrL | kSrE | kSrU},
			{"ADC: carry out of the top", 0xffffffffffffff, 0, 0, kSrC, {alu(0x21)}, 0, 0, kSrC | kSrZ | kSrU},
		});
	}

	TEST_F(CcrEdgesTest, RoundingConstantFollowsTheScalingMode)
	{
		const TWord rndA = alu(0x11);

		runAluCases({
			// scale down: the constant is bit 24, the tie goes to even
			{"S0 convergent", 0x00000001000000, 0, 0, kS0, {rndA}, 0, 0, kSrZ | kSrU},
			{"S0 two's complement", 0x00000001000000, 0, 0, kS0 | kRM, {rndA}, 0x00000002000000, 0, kSrU},
			{"S0 below the tie", 0x00000000ffffff, 0, 0, kS0, {rndA}, 0, 0, kSrZ | kSrU},
			// scale up: the constant is bit 22
			{"S1 convergent", 0x00000000400000, 0, 0, kS1, {rndA}, 0, 0, kSrZ | kSrU},
			{"S1 two's complement", 0x00000000400000, 0, 0, kS1 | kRM, {rndA}, 0x00000000800000, 0, kSrU},
			{"S1 above the tie", 0x00000000400001, 0, 0, kS1, {rndA}, 0x00000000800000, 0, kSrU},
			// both scaling bits: scale up wins for the constant
			{"S0 and S1", 0x00000000400000, 0, 0, kS0 | kS1 | kRM, {rndA}, 0x00000000800000, 0, kSrU},
			{"no scaling, tie with odd A1", 0x00000003800000, 0, 0, 0, {rndA}, 0x00000004000000, 0, kSrU},
			{"no scaling, negative tie", 0xffffffff800000, 0, 0, 0, {rndA}, 0, 0, kSrZ | kSrU},
		});
	}

	TEST_F(CcrEdgesTest, SixteenConditions)
	{
		struct Cond { uint32_t ccrIn; uint32_t trueCodes; };
		// bit k of trueCodes: condition k holds (CC GE NE PL NN EC LC GT CS LT EQ MI NR ES LS LE)
		const Cond cases[] = {
			{0,						0x10ef},
			{kSrC,					0x11ee},
			{kSrV,					0x926d},
			{kSrZ,					0x946b},
			{kSrN,					0x9a65},
			{kSrU,					0x00ff},
			{kSrE,					0x20df},
			{kSrL,					0x50af},
			{kSrN | kSrV,			0x18e7},
			{kSrZ | kSrN,			0x9e61},
		};

		for (const auto& c : cases)
		{
			for (uint32_t code = 0; code < 16; ++code)
			{
				SCOPED_TRACE(::testing::Message() << "ccr " << c.ccrIn << " code " << code);
				regs().sr = c.ccrIn;
				m_dsp.m_ccrDirty = 0;
				EXPECT_EQ(m_dsp.decode_cccc(code), ((c.trueCodes >> code) & 1) != 0);
			}
		}

		regs().sr = 0xff;
		EXPECT_FALSE(m_dsp.decode_cccc(16));

		// pending bits are derived before the test: a negative result makes MI hold and PL fail
		regs().sr = 0;
		regs().a = acc(0xff800000000000);
		exec({alu(0x03)});		// TST A
		EXPECT_NE(m_dsp.m_ccrDirty, 0u);
		EXPECT_TRUE(m_dsp.decode_cccc(11));
		EXPECT_FALSE(m_dsp.decode_cccc(3));
		EXPECT_EQ(m_dsp.m_ccrDirty, 0u);
		EXPECT_EQ(regs().sr & 0xff, kSrN);
	}
}
