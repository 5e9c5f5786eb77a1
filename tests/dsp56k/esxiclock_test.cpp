/*
 * Drives the EsxiClock of an emulated DSP56362 by setting the instruction counter by hand, calling
 * exec() and counting the frames the ESAI sent. A PCTL write sets the cycles per sample and
 * restarts the sample grid. exec() then moves the last clock forward by at most one period a call,
 * ticks the registered interfaces through their dividers, and returns the instructions left until
 * it wants to run again. Each test builds its own device with the counter moved by setNow(), so
 * the order of setNow(), register writes and exec() is what is being tested.
 */
#include <gtest/gtest.h>

#include "peripherals56362_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		// The tests that never write PCTL run at this rate. It is 2133, so the grid points in
		// their worked numbers are 2133, 4266, 6399 and so on.
		constexpr uint32_t kCps = EsxiClock::kDefaultCyclesPerSample;
		constexpr TWord kPCTL = 0xfffffd;
		constexpr TWord kTCR = 0xffffb5;
		constexpr TWord kTE0 = 0x1;
		// With this bit set next to kTE0, a transmitted slot also raises vector $38, which the
		// hold tests below leave pending on purpose.
		constexpr TWord kTIE = 1u << 22;

		std::string message(const std::string& _line)
		{
			// Cuts at the first ": " only, because the text itself holds another one ("changed to:
			// 180 Mhz"). A line without a separator comes back whole.
			const auto p = _line.find(": ");
			return p == std::string::npos ? _line : _line.substr(p + 2);
		}

		size_t txFrames(Dsp56362& _d)
		{
			// One entry is added per transmitted slot, and the tests expect 1 right after the
			// transmitter is enabled, before any tick.
			return _d.esai().getAudioOutputs().size();
		}

		struct PctlCase
		{
			TWord pctl;
			uint32_t extalHz;
			uint32_t samplerate;
			uint32_t speed;
			// 0 means no fixed value, so PCTL decides. Rows with a fixed value leave expectedCpuHz
			// at 0 because it is not compared for them.
			uint32_t fixedCps;
			uint32_t expectedCps;
			uint64_t expectedCpuHz;
		};
	}

	TEST(EsxiClock, DefaultsBeforeAnyPctlWrite)
	{
		Dsp56362 d;
		EXPECT_EQ(2133u, d.clock().getCyclesPerSample());
		EXPECT_EQ(12000000u, d.clock().getExtalHz());
		// A CPU clock of 0 only says that no PCTL value has been seen. The clock is enabled and
		// ticks at the default rate all the same.
		EXPECT_EQ(0u, d.clock().getCpuClockHz());
		EXPECT_EQ(0u, d.clock().getPCTL());
		EXPECT_TRUE(d.clock().isEnabled());
		ASSERT_EQ(1u, d.clock().getEsais().size());
		EXPECT_EQ(&d.esai(), d.clock().getEsais()[0].esai);
		EXPECT_EQ(0u, d.clock().getEsais()[0].txDivider);
		EXPECT_EQ(0u, d.clock().getEsais()[0].rxDivider);
	}

	TEST(EsxiClock, CyclesPerSampleFollowsPctlExtalRateAndSpeed)
	{
		// Without a fixed value or predefined rate, the expected result is 128 * mf / pd, scaled
		// by the speed: 128 * 15 / 2 = 960. The core clock is EXTAL * mf / (pd * df), so 12 MHz *
		// 15 / 4 gives 45 MHz.
		const PctlCase cases[] =
		{
			// mf 15, df 1, pd 1: 180 MHz, 46,875 Hz frames
			{0x00000e, 12000000, 0, 100, 0, 1920, 180000000},
			// predivider 2
			{0x10000e, 12000000, 0, 100, 0, 960, 90000000},
			// division factor 4 lowers the core clock but not the samples' share of it
			{0x00200e, 12000000, 0, 100, 0, 1920, 45000000},
			// largest fields: mf 4096, pd 16
			{0xf00fff, 12000000, 0, 100, 0, 32768, 3072000000ull},
			// mf 4096, df 128
			{0x007fff, 12000000, 0, 100, 0, 524288, 384000000},
			// EXTAL only moves the core clock
			{0x00000e, 24576000, 0, 100, 0, 1920, 368640000},
			// predefined rate: (180 MHz / 44,100) / 2, both truncating
			{0x00000e, 12000000, 44100, 100, 0, 2040, 180000000},
			// half speed
			{0x00000e, 12000000, 0, 50, 0, 960, 180000000},
			// a fixed value wins over PCTL and is scaled by the speed
			{0x00000e, 12000000, 0, 100, 1000, 1000, 0},
			{0x00000e, 12000000, 0, 150, 1000, 1500, 0},
			// back to PCTL once the fixed value is gone
			{0x00000e, 12000000, 0, 100, 0, 1920, 180000000},
		};

		// One device serves all rows, so settings carry over. Each row must therefore set all five
		// inputs, and the last row proves that a fixed value of 0 really clears the 1000 before
		// it.
		Dsp56362 d;
		for(const auto& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "PCTL " << std::hex << c.pctl << std::dec << " speed " << c.speed << " fixed " << c.fixedCps);
			d.write(kPCTL, c.pctl);
			d.clock().setCyclesPerSample(c.fixedCps);
			d.clock().setExternalClockHz(c.extalHz);
			d.clock().setSamplerate(c.samplerate);
			d.clock().setSpeedPercent(c.speed);
			EXPECT_EQ(c.expectedCps, d.clock().getCyclesPerSample());
			if(!c.fixedCps)
			{
				EXPECT_EQ(c.expectedCpuHz, d.clock().getCpuClockHz());
			}
		}
	}

	TEST(EsxiClock, PctlChangeLogsTheExactLine)
	{
		Dsp56362 d;
		// Created after the device, so only lines logged by the writes below are counted.
		LogCapture log;
		d.write(kPCTL, 0x00000e);
		ASSERT_EQ(1u, log.lines().size());
		EXPECT_EQ("Clock speed changed to: 180 Mhz, EXTAL=12000000 Hz, PCTL=00000e, mf=00000f, pd=000001, df=000001"
			" => cycles per sample=1920, predefined samplerate=0", message(log.lines()[0]));
		EXPECT_EQ(0u, log.lines()[0].find("updateCyclesPerSample@"));

		// The low 12 bits hold mf - 1, bits 12 to 14 the power of two for df, and the top four
		// bits pd - 1: $00e gives 15, 3 gives 8 and 1 gives 2.
		d.write(kPCTL, 0x11300e);
		ASSERT_EQ(2u, log.lines().size());
		// mf 15, df 8, pd 2: 12 MHz x 15 / 16
		EXPECT_EQ("Clock speed changed to: 11.25 Mhz, EXTAL=12000000 Hz, PCTL=11300e, mf=00000f, pd=000002, df=000008"
			" => cycles per sample=960, predefined samplerate=0", message(log.lines()[1]));
	}

	TEST(EsxiClock, SamePctlLogsNothingAndKeepsTheGrid)
	{
		Dsp56362 d;
		d.setNow(1000);
		d.write(kPCTL, 0x00000e);
		EXPECT_EQ(1000u, d.clock().getLastClock());
		EXPECT_EQ(0x00000eu, d.read(kPCTL));

		LogCapture log;
		d.setNow(1500);
		// Had the same value restarted the grid, the last clock would now be 1500 and the next
		// tick would come 500 instructions late.
		d.write(kPCTL, 0x00000e);
		EXPECT_TRUE(log.lines().empty());
		EXPECT_EQ(1000u, d.clock().getLastClock());
	}

	TEST(EsxiClock, PctlZeroAfterAnotherValueKeepsCyclesPerSample)
	{
		Dsp56362 d;
		d.write(kPCTL, 0x00000e);
		d.setNow(700);
		LogCapture log;
		// Zero is stored and reads back, but it neither recalculates the 1920 nor restarts the
		// grid, so the last clock stays at 0 instead of 700.
		d.write(kPCTL, 0);
		EXPECT_TRUE(log.lines().empty());
		EXPECT_EQ(1920u, d.clock().getCyclesPerSample());
		EXPECT_EQ(0u, d.clock().getLastClock());
		EXPECT_EQ(0u, d.read(kPCTL));
	}

	TEST(EsxiClock, PctlChangeRestartsTheGridAndAsksForService)
	{
		Dsp56362 d;
		d.setNow(5000);
		// A service planned for 9000 would be too late for the new rate, so the PCTL write has to
		// pull it forward to the current instruction.
		d.periph.setNextServiceTime(9000);
		d.write(kPCTL, 0x00000e);
		EXPECT_EQ(5000u, d.clock().getLastClock());
		EXPECT_EQ(5000u, d.periph.getNextServiceTime());
	}

	TEST(EsxiClock, TransmitsOncePerSamplePeriodWithDividerZero)
	{
		Dsp56362 d;
		d.write(kTCR, kTE0);	// first slot goes out at once
		ASSERT_EQ(1u, txFrames(d));
		ASSERT_EQ(0u, d.clock().getLastClock());

		for(uint64_t k = 1; k <= 5; ++k)
		{
			// One instruction before the grid point nothing is sent and exec() returns 1. At the
			// point itself it sends and returns a whole period.
			d.setNow(k * kCps - 1);
			EXPECT_EQ(1u, d.clock().exec());
			EXPECT_EQ(k, txFrames(d));

			d.setNow(k * kCps);
			EXPECT_EQ(kCps, d.clock().exec());
			EXPECT_EQ(k + 1, txFrames(d));
			EXPECT_EQ(k * kCps, d.clock().getLastClock());
		}
	}

	TEST(EsxiClock, TransmitDividerOneTicksEverySecondPeriod)
	{
		Dsp56362 d;
		// A divider of n lets n periods pass between ticks. With 1 the frames go out at periods 2,
		// 4 and 6, on top of the one sent by enabling the transmitter.
		d.clock().setEsaiDivider(&d.esai(), 1, 1);
		d.write(kTCR, kTE0);
		ASSERT_EQ(1u, txFrames(d));

		const size_t expected[] = {1, 2, 2, 3, 3, 4};
		for(uint64_t k = 1; k <= 6; ++k)
		{
			d.setNow(k * kCps);
			d.clock().exec();
			EXPECT_EQ(expected[k - 1], txFrames(d)) << "period " << k;
		}
	}

	TEST(EsxiClock, ChangingDividersKeepsCountsAndRegistersNoSecondEntry)
	{
		Dsp56362 d;
		// The transmit divider comes before the receive divider. The ESAI is registered already,
		// so its entry is updated and the list keeps its size.
		d.clock().setEsaiDivider(&d.esai(), 3, 2);
		ASSERT_EQ(1u, d.clock().getEsais().size());
		EXPECT_EQ(3u, d.clock().getEsais()[0].txDivider);
		EXPECT_EQ(2u, d.clock().getEsais()[0].rxDivider);

		d.setNow(100);
		d.periph.setNextServiceTime(5000);
		d.clock().setEsaiDivider(&d.esai(), 3, 2);	// unchanged: not even a service request
		EXPECT_EQ(5000u, d.periph.getNextServiceTime());
		// Real changes pull the next service from 5000 to the current 100, unlike the repeated
		// call above.
		d.clock().setEsaiDivider(&d.esai(), 0, 0);
		EXPECT_EQ(100u, d.periph.getNextServiceTime());
	}

	TEST(EsxiClock, LateServiceTicksOncePerStepUntilBackOnTheGrid)
	{
		Dsp56362 d;
		d.write(kTCR, kTE0);
		ASSERT_EQ(1u, txFrames(d));

		// Three periods are due at once, but each exec() call makes up only one. It returns 0
		// while still behind, which asks to be called again without delay.
		d.setNow(3 * kCps);
		EXPECT_EQ(0u, d.clock().exec());
		EXPECT_EQ(2u, txFrames(d));
		EXPECT_EQ(kCps, d.clock().getLastClock());

		EXPECT_EQ(0u, d.clock().exec());
		EXPECT_EQ(3u, txFrames(d));

		EXPECT_EQ(kCps, d.clock().exec());
		EXPECT_EQ(4u, txFrames(d));
		EXPECT_EQ(3 * kCps, d.clock().getLastClock());

		// on the grid again: nothing more until the next period
		EXPECT_EQ(kCps, d.clock().exec());
		EXPECT_EQ(4u, txFrames(d));
	}

	TEST(EsxiClock, DueTickWaitsForThePendingTransmitInterruptButNotLongerThanAPeriod)
	{
		Dsp56362 d;
		d.write(kTCR, kTE0 | kTIE);
		ASSERT_EQ(1u, d.countPending(0x38));
		// Empties the pending queue, so the core counts as idle at the next tick and the sync time
		// can move.
		d.takeInterrupts();

		// serviced 100 late while the DSP is idle: ticks and syncs at the service time
		d.setNow(kCps + 100);
		EXPECT_EQ(2 * kCps - (kCps + 100), d.clock().exec());
		EXPECT_EQ(2u, txFrames(d));
		EXPECT_EQ(kCps + 100, d.clock().getEsais()[0].lastSyncTime);
		ASSERT_EQ(1u, d.countPending(0x38));

		// the next tick is due but the DSP has not taken $38 yet
		d.setNow(2 * kCps);
		EXPECT_EQ(0u, d.clock().exec());
		EXPECT_EQ(2u, txFrames(d));
		d.setNow(2 * kCps + 99);
		EXPECT_EQ(0u, d.clock().exec());
		EXPECT_EQ(2u, txFrames(d));

		// one period after the last sync the tick goes ahead anyway
		d.setNow(2 * kCps + 100);
		EXPECT_EQ(kCps - 100, d.clock().exec());
		EXPECT_EQ(3u, txFrames(d));
		EXPECT_EQ(2 * kCps, d.clock().getLastClock());
		// busy with $38 pending before and after: the sync time stays
		EXPECT_EQ(kCps + 100, d.clock().getEsais()[0].lastSyncTime);
	}

	TEST(EsxiClock, HeldTickGoesAheadOnceTheInterruptIsTaken)
	{
		Dsp56362 d;
		d.write(kTCR, kTE0 | kTIE);
		d.takeInterrupts();
		d.setNow(kCps + 100);
		d.clock().exec();
		ASSERT_EQ(2u, txFrames(d));

		d.setNow(2 * kCps + 10);
		EXPECT_EQ(0u, d.clock().exec());
		// Taking $38 releases the tick at the same counter value, and since the core is idle again
		// the sync time moves to 4276.
		d.takeInterrupts();
		EXPECT_EQ(kCps - 10, d.clock().exec());
		EXPECT_EQ(3u, txFrames(d));
		EXPECT_EQ(2 * kCps + 10, d.clock().getEsais()[0].lastSyncTime);
	}

	TEST(EsxiClock, CounterRunningBackwardsRestartsTheGrid)
	{
		Dsp56362 d;
		d.setNow(5000);
		d.clock().restartClock();
		// The counter now lies before the last clock of 5000. The distance between them would be
		// meaningless, so exec() restarts the grid at 100 without catching up.
		d.setNow(100);
		EXPECT_EQ(kCps, d.clock().exec());
		EXPECT_EQ(100u, d.clock().getLastClock());
	}

	TEST(EsxiClock, DisabledClockNeverTicks)
	{
		Dsp56362 d;
		d.write(kTCR, kTE0);
		d.clock().setEnabled(false);
		d.setNow(10 * kCps);
		// The largest 32-bit value means no service is wanted. Ten overdue periods produce no
		// frame beyond the one sent by enabling the transmitter.
		EXPECT_EQ(0xffffffffu, d.clock().exec());
		EXPECT_EQ(1u, txFrames(d));
	}

	TEST(EsxiClock, FrameTickCallbackRunsOncePerTick)
	{
		Dsp56362 d;
		int ticks = 0;
		// No transmitter is enabled here, so the callback depends on the period alone.
		d.clock().setFrameTickCallback([&] { ++ticks; });
		d.setNow(kCps - 1);
		d.clock().exec();
		EXPECT_EQ(0, ticks);
		d.setNow(kCps);
		d.clock().exec();
		EXPECT_EQ(1, ticks);
		d.setNow(2 * kCps);
		d.clock().exec();
		EXPECT_EQ(2, ticks);
	}

	TEST(EsxiClock, RemainingInstructionsStopShortOfTickAndService)
	{
		struct Case
		{
			uint64_t sinceTick;		// instructions since the last tick
			int64_t toService;		// next service time minus now
			uint32_t expected;
		};

		// The result is the nearer of tick and service, minus one and never below 0. 100 after a
		// tick that leaves 2133 - 100 - 1 = 2032.
		const Case cases[] =
		{
			{0, 5000, kCps - 1},			// the tick is nearer
			{100, 5000, kCps - 101},
			{kCps - 3, 5000, 2},
			{kCps - 2, 5000, 1},
			{kCps - 1, 5000, 0},			// tick due in the next instruction
			{kCps, 5000, 0},				// tick overdue
			{100, 10, 9},					// the service is nearer
			{100, 2, 1},
			{100, 1, 0},					// service due in the next instruction
			{100, 0, 0},					// service due now
			{100, -5, 0},					// service overdue
			{100, 0x100000000ll, 0},		// low 32 bits of the distance are 0
			{100, 0x100000005ll, 4},			// compared in 32 bits
		};

		Dsp56362 d;
		for(const auto& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "since tick " << c.sinceTick << ", to service " << c.toService);
			d.setNow(1000);
			d.clock().restartClock();
			d.setNow(1000 + c.sinceTick);
			// The sum is made in signed arithmetic so that a negative distance gives a time before
			// now, such as 1100 - 5 = 1095.
			d.periph.setNextServiceTime(static_cast<uint64_t>(static_cast<int64_t>(d.now()) + c.toService));
			EXPECT_EQ(c.expected, d.clock().getRemainingInstructionsForFrameSync());
		}
	}

	TEST(EsxiClock, RemainingInstructionsAreZeroWhileTheCounterLiesBeforeTheLastTick)
	{
		Dsp56362 d;
		d.setNow(1000);
		d.clock().restartClock();
		// The counter is behind the last tick at 1000, so no distance can be trusted and the
		// answer is 0, which forces a service.
		d.setNow(10);
		d.periph.setNextServiceTime(5000);
		EXPECT_EQ(0u, d.clock().getRemainingInstructionsForFrameSync());
	}

	namespace
	{
		// A second serial interface that counts its slots.
		struct CountingEsxi : Esxi
		{
			void execTX() override { ++tx; }
			void execRX() override { ++rx; }
			bool hasEnabledTransmitters() const override { return transmitters; }
			bool hasEnabledReceivers() const override { return receivers; }
			bool hasPendingInterrupts() const override { return pending; }

			// Public switches that a test flips to change what the clock sees between two exec()
			// calls.
			bool transmitters = true;
			bool receivers = true;
			bool pending = false;
			int tx = 0;
			int rx = 0;
		};
	}

	TEST(EsxiClock, EachInterfaceTicksThroughItsOwnDividers)
	{
		Dsp56362 d;
		CountingEsxi second;
		// An interface not seen before is added as a new entry. Transmit divider 2 gives ticks at
		// periods 3 and 6, while receive divider 0 gives one in every period.
		d.clock().setEsaiDivider(&second, 2, 0);
		ASSERT_EQ(2u, d.clock().getEsais().size());

		for(uint64_t k = 1; k <= 6; ++k)
		{
			d.setNow(k * kCps);
			d.clock().exec();
		}
		EXPECT_EQ(2, second.tx);	// one tick in three
		EXPECT_EQ(6, second.rx);

		second.receivers = false;
		d.setNow(7 * kCps);
		d.clock().exec();
		EXPECT_EQ(6, second.rx);
		// The sync time follows the step even though the receiver was switched off and did not
		// run.
		EXPECT_EQ(kCps * 7, d.clock().getEsais()[1].lastSyncTime);
	}

	TEST(EsxiClock, AHostCommandWaitingForTheCoreCountsAsBusy)
	{
		for(const bool hostCommand : {false, true})
		{
			SCOPED_TRACE(hostCommand ? "host command waiting" : "core idle");
			Dsp56362 d;
			CountingEsxi second;
			d.clock().setEsaiDivider(&second, 0, 0);

			// a late tick while idle syncs the interface at the service time
			d.setNow(kCps + 100);
			d.clock().exec();
			ASSERT_EQ(1, second.tx);
			ASSERT_EQ(kCps + 100, d.clock().getEsais()[1].lastSyncTime);

			// A pending interrupt of the interface alone does not hold the tick. The core must be
			// busy too, and only the host command makes it so.
			second.pending = true;
			if(hostCommand)
				d.dsp->injectExternalInterrupt(0x64);

			d.setNow(2 * kCps);
			EXPECT_EQ(hostCommand ? 0u : kCps, d.clock().exec());
			EXPECT_EQ(hostCommand ? 1 : 2, second.tx);
		}
	}

	TEST(EsxiClock, ServiceResultAroundTheNextTick)
	{
		struct Case
		{
			uint64_t late;			// instructions since the last tick
			uint32_t expected;
			uint64_t expectedLastClock;
		};

		// The last clock starts at 0, so the counter value is the lateness itself. Serviced at
		// 4265 the step ticks for 2133 and returns 1, while at 4266 the next tick is due already
		// and it returns 0.
		const Case cases[] =
		{
			{0, kCps, 0},
			{kCps - 1, 1, 0},
			{kCps, kCps, kCps},
			{kCps + 1, kCps - 1, kCps},
			{2 * kCps - 1, 1, kCps},
			{2 * kCps, 0, kCps},			// behind: the next step ticks again
			{2 * kCps + 1, 0, kCps},
			{5 * kCps, 0, kCps},
		};

		for(const auto& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "serviced " << c.late << " after the last tick");
			Dsp56362 d;
			d.setNow(c.late);
			EXPECT_EQ(c.expected, d.clock().exec());
			EXPECT_EQ(c.expectedLastClock, d.clock().getLastClock());
		}
	}

	TEST(EsxiClock, AThirdInterfaceIsRefused)
	{
		Dsp56362 d;
		CountingEsxi second;
		CountingEsxi third;
		d.clock().setEsaiDivider(&second, 0, 0);
		LogCapture log;
		// The clock takes two interfaces at most. The extra one is logged and left out, and the
		// tick below shows that the second keeps working.
		d.clock().setEsaiDivider(&third, 0, 0);
		EXPECT_EQ(2u, d.clock().getEsais().size());
		EXPECT_EQ(1u, log.lines().size());

		d.setNow(kCps);
		d.clock().exec();
		EXPECT_EQ(1, second.tx);
		EXPECT_EQ(0, third.tx);
	}
}
