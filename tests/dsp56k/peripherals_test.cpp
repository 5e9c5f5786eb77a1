/*
 * Checks that PeripheralsNop answers zero and null at the tried addresses, and that setDelayCycles
 * can bring the next service time forward but does not push it back.
 */
#include <gtest/gtest.h>

#include "dsp_testsupport.h"

namespace dsp56k::test
{
	TEST(PeripheralsNop, ReadsZeroAndIgnoresWrites)
	{
		PeripheralsNop p;
		EXPECT_EQ(IPeripherals::KindNone, p.getKind());
		EXPECT_EQ(nullptr, p.getDSP());
		for(const TWord a : {0xffff80u, 0xffffb3u, 0xffffffu})
		{
			p.write(a, 0x123456);
			EXPECT_EQ(0u, p.read(a, Nop));
			EXPECT_EQ(0u, p.read(a, Btst_pp));
			EXPECT_EQ(nullptr, p.readAsPtr(a, Nop));
		}
	}

	TEST(PeripheralsNop, DelayCyclesWithoutCoreCountsFromZero)
	{
		PeripheralsNop p;
		p.setNextServiceTime(500);
		p.setDelayCycles(100);
		EXPECT_EQ(100u, p.getNextServiceTime());
		p.setDelayCycles(200);
		EXPECT_EQ(100u, p.getNextServiceTime());
	}

	TEST(Peripherals, DelayCyclesCountsFromTheCoresInstructionCounter)
	{
		TestCore c;
		c.dsp->m_instructions = 1000;
		c.periphA.setNextServiceTime(1050);

		struct Case { uint32_t delay; uint64_t expected; };
		// The cases run in order on one core, so each starts from the time the last one left: 49
		// gives 1049, 0 gives 1000, and 10 would mean 1010, so 1000 stays.
		const Case cases[] = {{100, 1050}, {50, 1050}, {49, 1049}, {0, 1000}, {10, 1000}};
		for(const auto& k : cases)
		{
			c.periphA.setDelayCycles(k.delay);
			EXPECT_EQ(k.expected, c.periphA.getNextServiceTime()) << k.delay;
		}
	}
}
