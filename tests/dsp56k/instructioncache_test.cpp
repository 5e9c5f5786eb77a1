/*
 * Checks how the instruction cache assigns its eight 128-word sectors to program addresses. plock
 * and createSectorForAddress both look for the sector whose tag matches the address, and otherwise
 * take the least recently used unlocked one; only plock also locks it. getLruOrder lists the most
 * recently used sector first, so the next candidate stands at the end.
 */
#include <gtest/gtest.h>

#include "dsp56k/instructioncache.h"

namespace dsp56k
{
	namespace
	{
		using Order = std::array<uint32_t, InstructionCache::kSectorCount>;
	}

	TEST(InstructionCache, ResetState)
	{
		InstructionCache c;
		EXPECT_EQ((Order{7, 6, 5, 4, 3, 2, 1, 0}), c.getLruOrder());
		for(uint32_t s = 0; s < InstructionCache::kSectorCount; ++s)
		{
			EXPECT_EQ(0xffff80u, c.getTag(s));
			EXPECT_FALSE(c.isLocked(s));
			EXPECT_EQ(0xffabcabcu, c.getWord(s, 0));
			EXPECT_EQ(0xffabcabcu, c.getWord(s, 127));
			EXPECT_FALSE(c.isValid(s, 5));
		}
	}

	TEST(InstructionCache, PlockTakesTheLeastRecentlyUsedSectorAndFindsItAgain)
	{
		InstructionCache c;
		// The tag is the address with its low seven bits cleared: 0x123 gives 0x100. Sector 0 ends
		// the reset order, so it is taken first.
		EXPECT_TRUE(c.plock(0x000123));
		EXPECT_EQ(0x000100u, c.getTag(0));
		EXPECT_TRUE(c.isLocked(0));
		EXPECT_EQ((Order{0, 7, 6, 5, 4, 3, 2, 1}), c.getLruOrder());

		EXPECT_TRUE(c.plock(0x000100));
		EXPECT_EQ((Order{0, 7, 6, 5, 4, 3, 2, 1}), c.getLruOrder());
		for(uint32_t s = 1; s < InstructionCache::kSectorCount; ++s)
			EXPECT_EQ(0xffff80u, c.getTag(s));

		// a hit on another sector moves it to the front, the ones ahead of it move back
		EXPECT_TRUE(c.plock(0x000200));
		EXPECT_EQ(1u, c.createSectorForAddress(0x00027f));
		EXPECT_EQ(0u, c.createSectorForAddress(0x000100));
		EXPECT_EQ((Order{0, 1, 7, 6, 5, 4, 3, 2}), c.getLruOrder());
	}

	TEST(InstructionCache, NinthLockFailsUntilPfree)
	{
		InstructionCache c;
		for(TWord i = 0; i < 8; ++i)
			ASSERT_TRUE(c.plock(i * 0x80 + 5)) << i;
		// With all eight sectors locked there is no victim. The two failed requests must leave
		// order and tags alone, or the checks after pfree would not hold.
		EXPECT_EQ(InstructionCache::kNoSector, c.createSectorForAddress(0x4000));
		EXPECT_FALSE(c.plock(0x4000));

		c.pfree();
		for(uint32_t s = 0; s < InstructionCache::kSectorCount; ++s)
		{
			EXPECT_FALSE(c.isLocked(s));
			EXPECT_EQ(s * 0x80, c.getTag(s));	// tags stay
		}

		// the least recently used sector is the first one locked
		EXPECT_TRUE(c.plock(0x4000));
		EXPECT_EQ(0x4000u, c.getTag(0));
		EXPECT_EQ(0u, c.getLruOrder()[0]);
		EXPECT_EQ(1u, c.getLruOrder()[7]);
	}

	TEST(InstructionCache, LockedSectorsAreSkippedAsVictims)
	{
		InstructionCache c;
		c.plock(0x000000);	// sector 0
		// Sector 1 is taken without a lock.
		EXPECT_EQ(1u, c.createSectorForAddress(0x000080));
		EXPECT_EQ(2u, c.createSectorForAddress(0x000100));
		EXPECT_FALSE(c.isLocked(1));
	}

	TEST(InstructionCache, PflushunChangesNothing)
	{
		InstructionCache c;
		c.plock(0x123);
		c.plock(0x456);
		const Order order = c.getLruOrder();
		c.pflushun();
		EXPECT_EQ(order, c.getLruOrder());
		EXPECT_TRUE(c.isLocked(0));
		EXPECT_TRUE(c.isLocked(1));
		EXPECT_EQ(0x100u, c.getTag(0));
		EXPECT_EQ(0x400u, c.getTag(1));
	}
}
