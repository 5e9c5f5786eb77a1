/*
 * Feeds words one at a time to the boot loader and checks what it leaves in P memory, the core
 * registers and the log. The first word is the program length, the second its load address, which
 * is also the start PC, and the words after that go to consecutive P addresses. hdiWriteTX returns
 * true once the last word is stored, and the PC moves only then. Two tests go on to step the
 * interpreter over the loaded code.
 */
#include <gtest/gtest.h>

#include "peripherals56362_fixture.h"

#include "dsp56k/dspboot.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord kIncA = 0x000008;
		constexpr TWord kIncB = 0x000009;
		constexpr int64_t kOne = int64_t(1) << 8;	// 1 in the accumulator's lowest bit

		TWord pWord(Dsp56362& _d, const TWord _address)
		{
			return _d.memory.get(MemArea_P, _address);
		}
	}

	TEST(DspBoot, EnablesTheHostPortWhenBuilt)
	{
		Dsp56362 d;
		ASSERT_EQ(0u, d.hdi().readPortControlRegister());
		LogCapture log;
		DspBoot boot(*d.dsp);
		EXPECT_EQ(0x40u, d.hdi().readPortControlRegister());
		ASSERT_EQ(1u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("Write HDI08 HPCR 000040"));
		EXPECT_EQ(DspBoot::StateLength, boot.getState());
	}

	TEST(DspBoot, LeavesAnotherPeripheralSetAlone)
	{
		TestCore c;
		const size_t writes = c.periphA.writes.size();
		LogCapture log;
		DspBoot boot(*c.dsp);
		EXPECT_TRUE(log.lines().empty());
		EXPECT_EQ(writes, c.periphA.writes.size());
	}

	TEST(DspBoot, LoadsCountAddressAndWordsThenStartsTheProgram)
	{
		Dsp56362 d;
		d.regs().sr |= 0xff;
		d.regs().pc = 0x000777;
		DspBoot boot(*d.dsp);

		LogCapture log;
		EXPECT_FALSE(boot.hdiWriteTX(3));
		EXPECT_FALSE(boot.hdiWriteTX(0x000100));
		ASSERT_EQ(1u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("DSP Boot: 3 words, initial PC 000100"));
		// r0 is one past the last program word, 0x100 + 3 = 0x103, and r1 is the load address.
		// Both are set by the address word, before a program word arrives.
		EXPECT_EQ(0x103u, d.regs().r[0]);
		EXPECT_EQ(0x100u, d.regs().r[1]);
		EXPECT_EQ(0u, d.regs().sr & 0xff);
		EXPECT_EQ(0x300u, d.regs().sr & 0x300);	// only the CCR is cleared
		EXPECT_EQ(0x777u, d.regs().pc);

		EXPECT_FALSE(boot.hdiWriteTX(0x111111));
		EXPECT_FALSE(boot.hdiWriteTX(0x222222));
		EXPECT_TRUE(boot.hdiWriteTX(0x333333));
		ASSERT_EQ(2u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[1].find("DSP Boot: finished"));

		EXPECT_EQ(0x111111u, pWord(d, 0x100));
		EXPECT_EQ(0x222222u, pWord(d, 0x101));
		EXPECT_EQ(0x333333u, pWord(d, 0x102));
		EXPECT_EQ(0x100u, d.regs().pc);
		EXPECT_EQ(0x100u, boot.getInitialPC());
		EXPECT_EQ(3u, boot.getLength());
		EXPECT_TRUE(boot.isFinished());

		// later words change nothing
		EXPECT_TRUE(boot.hdiWriteTX(0x444444));
		EXPECT_EQ(0u, pWord(d, 0x103));
		EXPECT_EQ(0x100u, d.regs().pc);
		EXPECT_EQ(2u, log.lines().size());
	}

	TEST(DspBoot, SingleWordProgramFinishesWithItsFirstWord)
	{
		Dsp56362 d;
		DspBoot boot(*d.dsp);
		EXPECT_FALSE(boot.hdiWriteTX(1));
		EXPECT_FALSE(boot.hdiWriteTX(0x000040));
		EXPECT_TRUE(boot.hdiWriteTX(0xabcdef));
		EXPECT_EQ(0xabcdefu, pWord(d, 0x40));
		EXPECT_EQ(0x40u, d.regs().pc);
		EXPECT_EQ(0x41u, d.regs().r[0]);
	}

	// With a length of zero no word is the last one, so the loader stays in its loading state.
	// Starting at kPSize - 2 leaves room for two words; the other 998 are dropped and still return
	// false.
	TEST(DspBoot, CountZeroNeverFinishesAndWritesBeyondMemoryAreIgnored)
	{
		Dsp56362 d;
		DspBoot boot(*d.dsp);
		EXPECT_FALSE(boot.hdiWriteTX(0));
		const TWord start = Dsp56362::kPSize - 2;
		EXPECT_FALSE(boot.hdiWriteTX(start));
		EXPECT_EQ(start, d.regs().r[0]);

		LogCapture log;
		for(TWord i = 0; i < 1000; ++i)
			EXPECT_FALSE(boot.hdiWriteTX(0x100000 + i));
		EXPECT_EQ(0x100000u, pWord(d, start));
		EXPECT_EQ(0x100001u, pWord(d, start + 1));
		EXPECT_EQ(DspBoot::StateLoading, boot.getState());
		EXPECT_EQ(0u, countLines(log.lines(), "DSP Boot: finished"));
	}

	TEST(DspBoot, HandsOverToTheLoadedProgram)
	{
		Dsp56362 d;
		d.regs().sr &= ~0x300u;
		DspBoot boot(*d.dsp);
		for(const TWord w : {TWord(2), TWord(0x000200), kIncA, kIncA})
			boot.hdiWriteTX(w);
		ASSERT_TRUE(boot.isFinished());

		d.dsp->stepInterpreted();
		d.dsp->stepInterpreted();
		EXPECT_EQ(2 * kOne, d.regs().a);
		EXPECT_EQ(0x202u, d.regs().pc);
	}

	// The second load must put the resolved cache entry of 0x300 back to op_ResolveCache.
	// Otherwise the step would run the first increment again, giving a = 2 and b = 0 instead of 1
	// and 1.
	TEST(DspBoot, ReloadedWordReplacesCodeThatAlreadyRan)
	{
		Dsp56362 d;
		{
			DspBoot boot(*d.dsp);
			for(const TWord w : {TWord(1), TWord(0x000300), kIncA})
				boot.hdiWriteTX(w);
		}
		d.dsp->stepInterpreted();
		ASSERT_EQ(kOne, d.regs().a);
		ASSERT_NE(&DSP::op_ResolveCache, d.dsp->m_opcodeCache[0x300].op);

		DspBoot again(*d.dsp);
		for(const TWord w : {TWord(1), TWord(0x000300), kIncB})
			again.hdiWriteTX(w);
		EXPECT_EQ(&DSP::op_ResolveCache, d.dsp->m_opcodeCache[0x300].op);
		d.dsp->stepInterpreted();
		EXPECT_EQ(kOne, d.regs().a);
		EXPECT_EQ(kOne, d.regs().b);
	}
}
