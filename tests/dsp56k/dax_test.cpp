/*
 * Drives the DAX through register writes and a hand-set clock, then checks frames, status bits,
 * interrupts and the time to the next service. Most tests set the clocks, enable the port, write
 * audio words, move time forward and call exec, which sends a frame when a period has passed and
 * returns the wait until the next one. Time does not advance by itself, so setTime has to come
 * before the exec that should see it. The last test reaches the same path through the core's exec
 * function and the peripheral set.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr uint64_t kCoreHz = 102400000;	// clock source 0: 100,000 frames per second, 1024 instructions each
		constexpr uint32_t kPeriod = 1024;

		constexpr TWord kXDIE = 1u << DAX::XCTR_XDIE;
		constexpr TWord kXUIE = 1u << DAX::XCTR_XUIE;
		constexpr TWord kXBIE = 1u << DAX::XCTR_XBIE;
		constexpr TWord kXSB = 1u << DAX::XCTR_XSB;

		constexpr TWord kXADE = 1u << DAX::XSTR_XADE;
		constexpr TWord kXAUR = 1u << DAX::XSTR_XAUR;
		constexpr TWord kXBLK = 1u << DAX::XSTR_XBLK;

		// A running DAX at time 0 with the given control register.
		void start(DeviceCore& _c, const TWord _xctr, const uint64_t _coreHz = kCoreHz)
		{
			DAX& dax = _c.periph.dax;
			// The period is derived here, so it is known before the port writes below start the
			// frame timing.
			dax.setClocks(_coreHz, 12000000);
			dax.write(DAX::kXCTR, _xctr);
			dax.write(DAX::kPCRD, 1);
			// The DAX runs while PCRD AND PRRD is nonzero, so this second write is the one that
			// starts it and stamps the current time as the last frame time.
			dax.write(DAX::kPRRD, 1);
		}

		// Word A or B is chosen by a toggle that moves with each audio write, not by the register
		// address. The helper therefore needs the toggle to stand at word A; after a single odd
		// write the two values would land swapped.
		void writeFrame(DAX& _dax, const TWord _a, const TWord _b)
		{
			_dax.write(DAX::kXADRA, _a);
			_dax.write(DAX::kXADRB, _b);
		}
	}

	TEST(DaxClock, FramePeriodFromTheClockSource)
	{
		struct Case { uint32_t source; uint64_t coreHz; uint32_t extalHz; uint32_t period; };
		// Both divisions round down. For source 3, 12000000 / 512 gives 23437, and 100000000 /
		// 23437 gives 4266. A rate or core clock of zero yields period 0.
		const Case cases[] = {
			{0, 102400000, 12000000, 1024},		// core / 1024 = 100,000 Hz
			{0, 100000000, 12000000, 1024},		// 97,656 Hz: 1024.0...
			{1, 100000000, 12000000, 2133},		// EXTAL / 256 = 46,875 Hz
			{2, 100000000, 12000000, 3200},		// EXTAL / 384 = 31,250 Hz
			{3, 100000000, 12000000, 4266},		// EXTAL / 512 = 23,437 Hz
			{1, 0, 12000000, 0},					// PCTL never written
			{0, 0, 12000000, 0},
			{1, 100000000, 100, 0},				// EXTAL below the divider: no sample rate
		};

		for(const auto& cs : cases)
		{
			DeviceCore c;
			DAX& dax = c.periph.dax;
			// The source is chosen before the clocks are known here, while the end of this test
			// does it the other way round; both orders must give the right period.
			dax.write(DAX::kXCTR, cs.source << DAX::XCTR_XCS0);
			dax.setClocks(cs.coreHz, cs.extalHz);
			EXPECT_EQ(dax.getFramePeriod(), cs.period) << cs.source << " " << cs.coreHz;
		}

		// a change of the clock source recomputes it
		DeviceCore c;
		DAX& dax = c.periph.dax;
		dax.setClocks(100000000, 12000000);
		EXPECT_EQ(dax.getFramePeriod(), 1024u);
		dax.write(DAX::kXCTR, 2u << DAX::XCTR_XCS0);
		EXPECT_EQ(dax.getFramePeriod(), 3200u);
	}

	TEST(DaxClock, WithoutACoreClockNothingRuns)
	{
		DeviceCore c;
		// The port is enabled but the period is 0, so exec has to report idle instead of sending
		// frames without pause.
		start(c, kXDIE | kXUIE | kXBIE, 0);
		EXPECT_TRUE(c.periph.dax.isEnabled());
		c.setTime(100000);
		EXPECT_EQ(c.periph.dax.exec(), DAX::kIdle);
		EXPECT_EQ(c.periph.dax.getXSTR(), 0u);
		EXPECT_TRUE(c.takeInterrupts().empty());
	}

	TEST(DaxFrames, OneFramePerPeriodWithTheDataEmptyInterrupt)
	{
		DeviceCore c;
		std::vector<std::array<TWord, 3>> sent;
		// The callback gets word A, word B and the non-audio word by reference, in that order.
		c.periph.dax.setFrameCallback([&](TWord& _a, TWord& _b, TWord& _n) { sent.push_back({_a, _b, _n}); });
		start(c, kXDIE);

		DAX& dax = c.periph.dax;
		dax.write(DAX::kXNADR, 0x00c0de);
		writeFrame(dax, 0x111111, 0x222222);

		c.setTime(kPeriod - 1);
		// One instruction before the period ends, the return value is the remaining wait, 1024 -
		// 1023 = 1.
		EXPECT_EQ(dax.exec(), 1u);
		EXPECT_TRUE(sent.empty());

		c.setTime(kPeriod);
		EXPECT_EQ(dax.exec(), kPeriod);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0], (std::array<TWord, 3>{0x111111, 0x222222, 0x00c0de}));
		EXPECT_EQ(dax.getXSTR(), kXADE);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x2e});
		EXPECT_EQ(dax.getFrameIndex(), 1u);

		// completing the next frame's second word clears the status bits
		dax.write(DAX::kXADRB, 0x333333);
		EXPECT_EQ(dax.getXSTR(), kXADE);
		dax.write(DAX::kXADRA, 0x444444);
		EXPECT_EQ(dax.getXSTR(), 0u);
		EXPECT_TRUE(dax.isFrameReady());
		EXPECT_EQ(dax.getWordA(), 0x333333u);
		EXPECT_EQ(dax.getWordB(), 0x444444u);
	}

	TEST(DaxFrames, OnlyWordABeforeTheFrameIsAnUnderrun)
	{
		DeviceCore c;
		int calls = 0;
		c.periph.dax.setFrameCallback([&](TWord&, TWord&, TWord&) { ++calls; });
		start(c, kXDIE | kXUIE | kXBIE);

		DAX& dax = c.periph.dax;
		dax.write(DAX::kXADRA, 0x123456);
		c.setTime(kPeriod);
		dax.exec();
		EXPECT_EQ(dax.getXSTR(), kXAUR | kXADE);
		// XDIE is enabled too and XADE is set, but one frame raises one interrupt and the underrun
		// takes precedence.
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x28});
		EXPECT_EQ(calls, 1);	// the frame goes out as it is

		// without the underrun interrupt the data-empty one is raised
		dax.write(DAX::kXCTR, kXDIE);
		c.setTime(2 * kPeriod);
		dax.exec();
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x2e});
	}

	TEST(DaxFrames, BlockOf192FramesRaisesBlockTransferredAndRestarts)
	{
		DeviceCore c;
		// With XDIE off, an ordinary frame raises nothing, so any interrupt seen before frame 192
		// would be an error.
		start(c, kXBIE);
		DAX& dax = c.periph.dax;

		for(uint32_t f = 1; f <= 191; ++f)
		{
			writeFrame(dax, f, f);
			c.setTime(f * kPeriod);
			dax.exec();
			ASSERT_TRUE(c.takeInterrupts().empty()) << f;
			ASSERT_FALSE(dax.getXSTR() & kXBLK) << f;
		}

		// Both words are written ahead of the last frame, so XAUR stays clear and cannot displace
		// the block interrupt.
		writeFrame(dax, 192, 192);
		c.setTime(192 * kPeriod);
		dax.exec();
		EXPECT_EQ(dax.getXSTR(), kXADE | kXBLK);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x2a});
		// The index wraps to 0 at 192, which begins the next block.
		EXPECT_EQ(dax.getFrameIndex(), 0u);

		// a pending underrun with its interrupt enabled wins over the block interrupt
		DeviceCore u;
		start(u, kXUIE | kXBIE);
		for(uint32_t f = 1; f <= 192; ++f)
		{
			// No words are written at all, so every frame underruns. At frame 192 the block end
			// shows up in the status bits but not as an interrupt.
			u.setTime(f * kPeriod);
			u.periph.dax.exec();
			ASSERT_EQ(u.takeInterrupts(), std::vector<uint32_t>{0x28}) << f;
		}
		EXPECT_EQ(u.periph.dax.getXSTR(), kXADE | kXAUR | kXBLK);
	}

	TEST(DaxFrames, StartOfBlockRequestResetsTheIndex)
	{
		DeviceCore c;
		start(c, 0);
		DAX& dax = c.periph.dax;
		for(uint32_t f = 1; f <= 5; ++f)
		{
			c.setTime(f * kPeriod);
			dax.exec();
		}
		EXPECT_EQ(dax.getFrameIndex(), 5u);

		// The request takes effect at the next frame: the index goes from 5 to 0 and that frame
		// counts it up to 1. The XSB bit is then cleared, leaving XBIE alone in the control
		// register.
		dax.write(DAX::kXCTR, kXSB | kXBIE);
		c.setTime(6 * kPeriod);
		dax.exec();
		EXPECT_EQ(dax.getFrameIndex(), 1u);
		EXPECT_EQ(dax.getXCTR(), kXBIE);
	}

	TEST(DaxFrames, ALateServiceSendsOneFrameAndResynchronises)
	{
		DeviceCore c;
		int calls = 0;
		c.periph.dax.setFrameCallback([&](TWord&, TWord&, TWord&) { ++calls; });
		start(c, 0);
		DAX& dax = c.periph.dax;

		// Over three periods late, at 3082, the skipped frames are not made up. The grid restarts
		// at 3082, so the next frame is due at 4106, and at 4105 the wait is 1.
		c.setTime(3 * kPeriod + 10);
		EXPECT_EQ(dax.exec(), kPeriod);
		EXPECT_EQ(calls, 1);
		EXPECT_EQ(dax.getLastFrameTime(), 3u * kPeriod + 10);
		c.setTime(4 * kPeriod + 9);
		EXPECT_EQ(dax.exec(), 1u);
		EXPECT_EQ(calls, 1);

		// less than a period behind: the next frame keeps the old grid
		DeviceCore d;
		start(d, 0);
		d.setTime(kPeriod + 100);
		d.periph.dax.exec();
		// Lateness under one period is not carried over: the frame counts as sent at 1024, the
		// next is due at 2048, and at 1224 the wait is 824.
		EXPECT_EQ(d.periph.dax.getLastFrameTime(), uint64_t(kPeriod));
		d.setTime(kPeriod + 200);
		EXPECT_EQ(d.periph.dax.exec(), kPeriod - 200);
	}

	TEST(DaxPort, EnableAndStopByTheDirectionAndControlBits)
	{
		DeviceCore c;
		DAX& dax = c.periph.dax;
		dax.setClocks(kCoreHz, 12000000);

		// only one of the two registers set: stopped
		c.setTime(500);
		dax.write(DAX::kPRRD, 1);
		EXPECT_FALSE(dax.isEnabled());
		dax.write(DAX::kPCRD, 1);
		EXPECT_TRUE(dax.isEnabled());
		// Timing starts when the second register is set, so the first frame is due at 500 + 1024
		// and not at the next multiple of the period.
		EXPECT_EQ(dax.getLastFrameTime(), 500u);

		dax.write(DAX::kXCTR, kXDIE | kXBIE);
		c.setTime(500 + kPeriod);
		dax.exec();
		EXPECT_EQ(dax.getXSTR(), kXADE | kXAUR);

		// PRRD AND PCRD = 0: stopped and cleared
		dax.write(DAX::kXADRA, 0x55);
		dax.write(DAX::kPRRD, 0);
		EXPECT_FALSE(dax.isEnabled());
		EXPECT_EQ(dax.getXCTR(), 0u);
		EXPECT_EQ(dax.getXSTR(), 0u);
		EXPECT_EQ(dax.getFrameIndex(), 0u);
		EXPECT_EQ(dax.getLastFrameTime(), 0u);
		EXPECT_EQ(dax.getWordA(), 0u);
		EXPECT_EQ(dax.exec(), DAX::kIdle);

		// bit 1 alone also runs it, timed from now
		c.setTime(7000);
		dax.write(DAX::kPRRD, 2);
		// 2 AND 3 is 2, which is nonzero and enough to run.
		dax.write(DAX::kPCRD, 3);
		EXPECT_TRUE(dax.isEnabled());
		EXPECT_EQ(dax.getLastFrameTime(), 7000u);
		EXPECT_EQ(dax.read(DAX::kPRRD), 2u);
		EXPECT_EQ(dax.read(DAX::kPCRD), 3u);

		// the toggle was cleared: the next audio word is word A again
		writeFrame(dax, 0x10, 0x20);
		EXPECT_EQ(dax.getWordA(), 0x10u);
		EXPECT_EQ(dax.getWordB(), 0x20u);
	}

	TEST(DaxRegisters, ReadsWritesAndReset)
	{
		DeviceCore c;
		DAX& dax = c.periph.dax;

		dax.write(DAX::kXCTR, 0xffffff);
		// Six control bits are kept. Below, the status register ignores writes, the data registers
		// read back as 0, and PDRD keeps two bits.
		EXPECT_EQ(dax.read(DAX::kXCTR), 0x3fu);
		dax.write(DAX::kXNADR, 0xabc);
		dax.write(DAX::kPDRD, 0xff);
		dax.write(DAX::kXSTR, 7);
		EXPECT_EQ(dax.read(DAX::kXNADR), 0u);
		EXPECT_EQ(dax.read(DAX::kXADRA), 0u);
		EXPECT_EQ(dax.read(DAX::kXADRB), 0u);
		EXPECT_EQ(dax.read(DAX::kXSTR), 0u);
		EXPECT_EQ(dax.read(DAX::kPDRD), 3u);

		dax.setClocks(kCoreHz, 12000000);
		dax.write(DAX::kXADRA, 1);
		dax.reset();
		EXPECT_EQ(dax.getXCTR(), 0u);
		EXPECT_EQ(dax.read(DAX::kPDRD), 0u);
		// Reset leaves the non-audio word alone, unlike the control and port registers.
		EXPECT_EQ(dax.getNonAudio(), 0xabcu);
		EXPECT_FALSE(dax.isEnabled());
		// reset cleared the toggle
		dax.write(DAX::kXADRB, 5);
		EXPECT_EQ(dax.getWordA(), 5u);
		EXPECT_FALSE(dax.isFrameReady());
	}

	TEST(DaxRegisters, SymbolNames)
	{
		DeviceCore c;
		Disassembler d(c.dsp->getOpcodes());
		// Register names go into the X symbols, interrupt vectors into the P symbols. The vectors
		// are the same numbers the frame tests expect from takeInterrupts.
		DAX::setSymbols(d);
		const auto& x = d.getSymbols(Disassembler::SymbolType::X);
		EXPECT_EQ(x.at(0xffffd0), "M_XCTR");
		EXPECT_EQ(x.at(0xffffd1), "M_XNADR");
		EXPECT_EQ(x.at(0xffffd2), "M_XADRA");
		EXPECT_EQ(x.at(0xffffd3), "M_XADRB");
		EXPECT_EQ(x.at(0xffffd4), "M_XSTR");
		EXPECT_EQ(x.at(0xffffd5), "M_PDRD");
		EXPECT_EQ(x.at(0xffffd6), "M_PRRD");
		EXPECT_EQ(x.at(0xffffd7), "M_PCRD");
		const auto& p = d.getSymbols(Disassembler::SymbolType::P);
		EXPECT_EQ(p.at(0x28), "int_dax_underrunError");
		EXPECT_EQ(p.at(0x2a), "int_dax_blockTransferred");
		EXPECT_EQ(p.at(0x2e), "int_dax_audioDataEmpty");
	}

	TEST(DaxService, TheSetServesItAtItsFramePeriod)
	{
		// through the core's tick: the set's exec hands the clocks over and plans the next service
		DeviceCore c;
		c.periph.coreHz = kCoreHz;
		c.periph.dax.write(DAX::kXCTR, kXDIE);
		c.periph.dax.write(DAX::kPCRD, 1);
		c.periph.dax.write(DAX::kPRRD, 1);

		c.setTime(0);
		// Makes the service due at once. No frame is ready at time 0, so this first pass just
		// derives the period and plans the next service at 1024.
		c.periph.setNextServiceTime(0);
		c.dsp->getDefaultExecFunc()(*c.dsp);
		EXPECT_EQ(c.periph.getNextServiceTime(), uint64_t(kPeriod));

		c.setTime(kPeriod);
		c.dsp->getDefaultExecFunc()(*c.dsp);
		// No audio words were written, so this frame underruns, but with XUIE off the data-empty
		// interrupt is raised instead.
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x2e});
		EXPECT_EQ(c.periph.getNextServiceTime(), 2u * kPeriod);
	}
}
