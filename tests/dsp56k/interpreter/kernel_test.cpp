#include "interpreter_fixture.h"

namespace dsp56k::test
{
	class KernelTest : public InterpreterTest {};

	// An 8-tap FIR over modulo buffers: CLR with the first XY load, REP of MAC with XY moves, MACR.
	// The expected output is the exact fractional dot product with convergent rounding.
	TEST_F(KernelTest, FirOverModuloBuffersMatchesTheDotProduct)
	{
		const uint32_t coefs[8] = {0x7fffff, 0x400000, 0xc00000, 0x123456, 0xfedcba, 0x000001, 0x800000, 0x0abcde};
		const uint32_t samples[8] = {0x7fffff, 0x7fffff, 0x234567, 0x800000, 0x00ffff, 0x654321, 0x111111, 0xf00000};

		for (uint32_t i = 0; i < 8; ++i)
		{
			x(0x108 + i, coefs[i]);
			y(0x210 + i, samples[i]);
		}

		m_dsp.set_m(0, 7);
		m_dsp.set_m(4, 7);
		regs().r[0] = 0x10a;	// start inside the buffer: reads wrap from $10F to $108
		regs().r[4] = 0x212;

		const TWord xyLoad = enc("1wmmeeffWrrMMRRR????????", {{'w', 1}, {'m', 3}, {'e', 0}, {'f', 0}, {'W', 1}, {'r', 0}, {'M', 3}, {'R', 0}});
		exec({xyLoad | 0x13,									// CLR A X:(R0)+,X0 Y:(R4)+,Y0
			  enc("00000110iiiiiiii1o1ohhhh", {{'i', 7}}),			// REP #7
			  xyLoad | 0xd2,										// MAC X0,Y0,A X:(R0)+,X0 Y:(R4)+,Y0
			  0x2000d3});											// MACR X0,Y0,A

		int64_t sum = 0;
		for (uint32_t k = 0; k < 8; ++k)
		{
			const uint32_t c = coefs[(2 + k) & 7];
			const uint32_t s = samples[(2 + k) & 7];
			const int64_t ci = static_cast<int32_t>(c << 8) >> 8;
			const int64_t si = static_cast<int32_t>(s << 8) >> 8;
			sum += ci * si * 2;
		}
		sum += 0x800000;
		if ((sum & 0xffffff) == 0)
			sum &= ~int64_t(0x1000000);
		sum &= ~int64_t(0xffffff);

		EXPECT_EQ(regs().a >> 8, sum);
		EXPECT_EQ(regs().r[0], 0x10au);
		EXPECT_EQ(regs().r[4], 0x212u);
		EXPECT_EQ(regs().pc, 4u);
		EXPECT_EQ(m_dsp.getInstructionCounter(), 1u + 1u + 7u + 1u);
	}

	// The same accumulation through a DO loop with the loads in class I moves and a loop counter in R1.
	TEST_F(KernelTest, DoLoopAccumulatesWithNestedRep)
	{
		for (uint32_t i = 0; i < 4; ++i)
			x(0x20 + i, 0x100000 * (i + 1));
		regs().r[0] = 0x20;
		m_dsp.set_m(0, 3);
		setY(0, 0x400000);
		regs().r[1] = 0;

		// DO #3,end: X:(R0)+,X0 ; REP #2 ; MAC X0,Y0,A ; end: MOVE (R1)+
		exec({enc("00000110iiiiiiii1000hhhh", {{'i', 3}}), 5,
			  enc("01dd0dddW1MMMRRR????????", {{'d', 4}, {'W', 1}, {'M', 3}, {'R', 0}}),
			  enc("00000110iiiiiiii1o1ohhhh", {{'i', 2}}),
			  0x2000d2,
			  enc("00100000010MMRRR????????", {{'M', 3}, {'R', 1}}),
			  0x000000});

		// each pass adds x * 0.5 twice; x = 0.125, 0.25, 0.375 sum to 0.75
		EXPECT_EQ(val56(regs().a), 0x00600000000000u);
		EXPECT_EQ(regs().r[1], 3u);
		EXPECT_EQ(regs().r[0], 0x23u);
		EXPECT_EQ(regs().sp, 0u);
	}
}
