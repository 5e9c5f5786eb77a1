#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "device_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord kTE = 1u << Timer::TCSR_TE;
		constexpr TWord kTOIE = 1u << Timer::TCSR_TOIE;
		constexpr TWord kTCIE = 1u << Timer::TCSR_TCIE;
		constexpr TWord kTRM = 1u << Timer::TCSR_TRM;
		constexpr TWord kTDI = 1u << Timer::TCSR_TDI;
		constexpr TWord kPCE = 1u << Timer::TCSR_PCE;
		constexpr TWord kTOF = 1u << Timer::TCSR_TOF;
		constexpr TWord kTCF = 1u << Timer::TCSR_TCF;

		constexpr TWord mode(const uint32_t _m) { return _m << Timer::TCSR_TC0; }

		// Runs one service _instructions after the last one.
		uint32_t serviceAfter(DeviceCore& _c, const uint64_t _instructions)
		{
			_c.setTime(_c.periph.timers.getLastServiceTime() + _instructions);
			return _c.periph.timers.exec();
		}

		// Sets a timer's registers directly, as a program that wrote them before enabling would leave them.
		Timer& setup(DeviceCore& _c, const uint32_t _n, const TWord _tlr, const TWord _tcpr, const TWord _tcr, const TWord _tcsr)
		{
			Timer& t = _c.periph.timers.getTimer(_n);
			t.tlr = _tlr;
			t.tcpr = _tcpr;
			t.tcr = _tcr;
			t.tcsr = _tcsr;
			return t;
		}

		bool endsWith(const std::string& _s, const std::string& _end)
		{
			return _s.size() >= _end.size() && _s.compare(_s.size() - _end.size(), _end.size(), _end) == 0;
		}
	}

	TEST(TimersService, DistanceToTheNextServiceAndTheOddInstruction)
	{
		struct Case { uint64_t d; uint32_t expected; TWord tcr; uint64_t lastService; };
		const Case cases[] = {
			{1000, 1048, 0, 0},
			{2047, 1, 0, 0},
			{2048, 2048, 1024, 2048},
			{2049, 2047, 1024, 2048},	// the odd instruction waits for the next service
			{4096, 0, 2048, 4096},
			{5001, 0, 2500, 5000},
		};

		for(const auto& cs : cases)
		{
			DeviceCore c;
			setup(c, 1, 0, 0, 0, kTE);
			c.setTime(cs.d);
			EXPECT_EQ(c.periph.timers.exec(), cs.expected) << cs.d;
			EXPECT_EQ(c.periph.timers.getTimer(1).tcr, cs.tcr) << cs.d;
			EXPECT_EQ(c.periph.timers.getLastServiceTime(), cs.lastService) << cs.d;
		}

		// the odd instruction kept back counts in the next service
		DeviceCore c;
		setup(c, 0, 0, 0, 0, kTE);
		c.setTime(2049);
		c.periph.timers.exec();
		c.setTime(4097);
		EXPECT_EQ(c.periph.timers.exec(), 2047u);
		EXPECT_EQ(c.periph.timers.getTimer(0).tcr, 2048u);
	}

	TEST(TimersService, DisabledTimersDoNotCount)
	{
		DeviceCore c;
		setup(c, 0, 0, 0, 5, 0);
		setup(c, 2, 0, 0, 5, kPCE);
		c.periph.timers.getTPLR() = 3;
		serviceAfter(c, 4000);
		EXPECT_EQ(c.periph.timers.getTimer(0).tcr, 5u);
		EXPECT_EQ(c.periph.timers.getTimer(2).tcr, 5u);
		// no enabled timer uses the prescaler: it stays as it was
		EXPECT_EQ(c.periph.timers.getTPCR(), 0u);
		EXPECT_EQ(c.periph.timers.getPrescalerRemainder(), 0u);
	}

	TEST(TimersPrescaler, CountsTicksModuloTheLoadValuePlusOne)
	{
		DeviceCore c;
		c.periph.timers.getTPLR() = 0x200009;	// bit 21 lies outside the load value: L = 9
		setup(c, 0, 0, 0, 0, kTE | kPCE);
		setup(c, 1, 0, 0, 0, kTE);

		serviceAfter(c, 2048);	// 1024 ticks = 102 prescaled, 4 left
		EXPECT_EQ(c.periph.timers.getTimer(0).tcr, 102u);
		EXPECT_EQ(c.periph.timers.getTimer(1).tcr, 1024u);
		EXPECT_EQ(c.periph.timers.getPrescalerRemainder(), 4u);
		EXPECT_EQ(c.periph.timers.getTPCR(), 5u);

		serviceAfter(c, 2048);	// 4 + 1024 = 1028 = 102 prescaled, 8 left
		EXPECT_EQ(c.periph.timers.getTimer(0).tcr, 204u);
		EXPECT_EQ(c.periph.timers.getTimer(1).tcr, 2048u);
		EXPECT_EQ(c.periph.timers.getPrescalerRemainder(), 8u);
		EXPECT_EQ(c.periph.timers.getTPCR(), 1u);
	}

	TEST(TimersFreeCounting, OverflowWrapsAtTwoToTheTwentyFour)
	{
		// 1024 ticks through a prescaler of 32: 0x20 prescaled ticks
		for(uint32_t n = 0; n < 3; ++n)
		{
			for(const bool interrupt : {false, true})
			{
				DeviceCore c;
				c.periph.timers.getTPLR() = 31;
				Timer& t = setup(c, n, 0, 0, 0xfffff0, kTE | kPCE | (interrupt ? kTOIE : 0));
				serviceAfter(c, 2048);
				EXPECT_EQ(t.tcr, 0x10u);

				const auto irqs = c.takeInterrupts();
				if(interrupt)
				{
					EXPECT_EQ(irqs, std::vector<uint32_t>{0x56 + 4 * n}) << n;
					EXPECT_FALSE(t.tcsr & kTOF);
				}
				else
				{
					EXPECT_TRUE(irqs.empty()) << n;
					EXPECT_TRUE(t.tcsr & kTOF);
				}
				EXPECT_FALSE(t.tcsr & kTCF);	// TCPR 0 never compares
			}
		}
	}

	TEST(TimersFreeCounting, CompareAcrossTheCountAndAcrossTheWrap)
	{
		struct Case { const char* name; uint32_t mode; TWord tcr; TWord tcpr; TWord endTcr; bool compare; bool overflow; };
		const Case cases[] = {
			{"reaches compare", 0, 0x100, 0x500, 0x500, true, false},
			{"stops short", 0, 0x100, 0x501, 0x500, false, false},
			{"already past", 0, 0x600, 0x500, 0xa00, false, false},
			{"past, wraps beyond it", 0, 0xffff00, 0x10, 0x300, true, true},
			{"past, wraps short of it", 0, 0xffff00, 0x400, 0x300, false, true},
			{"capture mode 4 never compares", 4, 0x100, 0x500, 0x500, false, false},
			{"pulse mode 5 never compares", 5, 0x100, 0x500, 0x500, false, false},
			{"period mode 6 never compares", 6, 0x100, 0x500, 0x500, false, false},
			{"mode 7 compares", 7, 0x100, 0x500, 0x500, true, false},
		};

		for(const auto& cs : cases)
		{
			DeviceCore c;
			Timer& t = setup(c, 2, 0, cs.tcpr, cs.tcr, kTE | kTCIE | mode(cs.mode));
			serviceAfter(c, 0x800);	// 0x400 ticks
			EXPECT_EQ(t.tcr, cs.endTcr) << cs.name;
			EXPECT_EQ(bool(t.tcsr & kTCF), cs.compare) << cs.name;
			EXPECT_EQ(bool(t.tcsr & kTOF), cs.overflow) << cs.name;
			EXPECT_EQ(c.takeInterrupts(), cs.compare ? std::vector<uint32_t>{0x5c} : std::vector<uint32_t>{}) << cs.name;
		}
	}

	TEST(TimersReload, PeriodFromLoadToCompareReportsOnce)
	{
		// TLR 0, TCPR 99: a period of 100; 250 ticks (1250 through a prescaler of 5)
		{
			DeviceCore c;
			c.periph.timers.getTPLR() = 4;
			Timer& t = setup(c, 0, 0, 99, 0, kTE | kTRM | kPCE | kTCIE);
			serviceAfter(c, 2500);
			EXPECT_EQ(t.tcr, 50u);
			EXPECT_TRUE(t.tcsr & kTCF);
			EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x54});
		}
		// 1024 plain ticks over a period of 100 starting at TLR 0x20: ten periods, one report
		{
			DeviceCore c;
			Timer& t = setup(c, 1, 0x20, 0x83, 0x20, kTE | kTRM | kTCIE | kTOIE);
			serviceAfter(c, 2048);
			EXPECT_EQ(t.tcr, 0x20u + 24);
			EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x58});
		}
		// short of the compare value: nothing
		{
			DeviceCore c;
			Timer& t = setup(c, 1, 0, 0x1000, 0, kTE | kTRM | kTCIE);
			serviceAfter(c, 2048);
			EXPECT_EQ(t.tcr, 0x400u);
			EXPECT_FALSE(t.tcsr & kTCF);
			EXPECT_TRUE(c.takeInterrupts().empty());
		}
	}

	TEST(TimersReload, CountOutsideThePeriodRunsToTheCompareValueFirst)
	{
		struct Case { TWord tplr; uint64_t instructions; TWord endTcr; bool compare; bool overflow; };
		// TLR 0, TCPR 99, TCR 0xfffff0: 115 ticks to the compare value through the wrap
		const Case cases[] = {
			{51, 2080, 0x000004, false, true},		// 20 ticks: wraps, stops short of the compare value
			{9, 2400, 0x000004, true, true},		// 120 ticks: overflow, compare, then 5 into the period
		};

		for(size_t i = 0; i < std::size(cases); ++i)
		{
			const auto& cs = cases[i];
			DeviceCore c;
			c.periph.timers.getTPLR() = cs.tplr;
			Timer& t = setup(c, 0, 0, 99, 0xfffff0, kTE | kTRM | kPCE);
			serviceAfter(c, cs.instructions);
			EXPECT_EQ(t.tcr, cs.endTcr) << i;
			EXPECT_EQ(bool(t.tcsr & kTCF), cs.compare) << i;
			EXPECT_EQ(bool(t.tcsr & kTOF), cs.overflow) << i;
		}

		// 1024 plain ticks from above the period: 115 to the compare value, then 909 = 9 periods + 9
		DeviceCore c;
		Timer& t = setup(c, 0, 0, 99, 0xfffff0, kTE | kTRM);
		serviceAfter(c, 2048);
		EXPECT_EQ(t.tcr, (99u + 909) % 100);
		EXPECT_TRUE(t.tcsr & kTCF);
		EXPECT_TRUE(t.tcsr & kTOF);
	}

	TEST(TimersReload, ModeSevenRunsFromTheLoadValueToTheOverflow)
	{
		DeviceCore c;
		c.periph.timers.getTPLR() = 3;	// 1024 ticks: 256 prescaled
		Timer& t = setup(c, 0, 0xffff00, 0xffff80, 0xffff00, kTE | kTRM | kPCE | mode(7));
		serviceAfter(c, 2048);
		EXPECT_EQ(t.tcr, 0u);
		EXPECT_TRUE(t.tcsr & kTOF);
		EXPECT_TRUE(t.tcsr & kTCF);

		// the position after the overflow word is the load value again
		t.tcsr &= ~(kTOF | kTCF);
		c.periph.timers.getTPLR() = 1023;	// 1 prescaled tick per service
		serviceAfter(c, 2048);
		EXPECT_EQ(t.tcr, 0xffff00u);
		EXPECT_FALSE(t.tcsr & kTOF);
		EXPECT_FALSE(t.tcsr & kTCF);
	}

	TEST(TimersControl, StartLoadsTheCountInTheModesThatReload)
	{
		LogCapture log;	// the register writes log
		for(uint32_t m = 0; m < 16; ++m)
		{
			DeviceCore c;
			auto& timers = c.periph.timers;
			timers.writeTLR(0, 0x1234);
			timers.writeTCR(0, 0x10);
			timers.writeTCSR(0, mode(m));
			timers.writeTCSR(0, mode(m) | kTE);
			const bool loads = m <= 3 || m == 9 || m == 10;
			EXPECT_EQ(timers.getTimer(0).tcr, loads ? 0x1234u : 0x10u) << "mode " << m;
		}

		// the mode stored before the write decides, not the one written
		DeviceCore c;
		auto& timers = c.periph.timers;
		timers.writeTLR(1, 0x1234);
		timers.writeTCR(1, 0x10);
		timers.writeTCSR(1, mode(7));
		timers.writeTCSR(1, mode(0) | kTE);
		EXPECT_EQ(timers.getTimer(1).tcr, 0x10u);

		// writing TE again while running loads nothing
		timers.writeTCSR(1, mode(0) | kTE);
		EXPECT_EQ(timers.getTimer(1).tcr, 0x10u);
	}

	TEST(TimersControl, FlagsAreWriteOneToClearAndTheInputBitIsNotWritable)
	{
		DeviceCore c;
		auto& timers = c.periph.timers;
		Timer& t = timers.getTimer(2);

		t.tcsr = kTE | kTCF | kTOF | kTDI;
		timers.writeTCSR(2, kTE);
		EXPECT_EQ(t.tcsr, kTE | kTCF | kTOF | kTDI);

		timers.writeTCSR(2, kTE | kTCF);
		EXPECT_EQ(t.tcsr, kTE | kTOF | kTDI);

		// a clear flag stays clear whatever is written to it
		timers.writeTCSR(2, kTE | kTCF);
		EXPECT_EQ(t.tcsr, kTE | kTOF | kTDI);

		timers.writeTCSR(2, kTE | kTOF | kTRM);
		EXPECT_EQ(t.tcsr, kTE | kTRM | kTDI);

		// the DSP cannot set the input bit either
		t.tcsr = kTE;
		timers.writeTCSR(2, kTE | kTDI);
		EXPECT_EQ(t.tcsr, kTE);

		// stopping clears both flags
		t.tcsr = kTE | kTCF | kTOF;
		timers.writeTCSR(2, kTOIE);
		EXPECT_EQ(t.tcsr, kTOIE);
	}

	TEST(TimersControl, RegisterWritesLogAsTheDeveloperExpects)
	{
		DeviceCore c;
		LogCapture log;
		auto& timers = c.periph.timers;

		timers.writeTLR(1, 0x123);
		timers.writeTCR(2, 0xabcdef);
		timers.writeTCPR(0, 0x55);
		timers.writeTPLR(0xff);
		timers.getTPCR() = 0x42;
		timers.writeTPCR(0x77);

		ASSERT_EQ(log.lines().size(), 4u);
		EXPECT_TRUE(endsWith(log.lines()[0], ": Write Timer 1 TLR: 000123")) << log.lines()[0];
		EXPECT_TRUE(endsWith(log.lines()[1], ": Write Timer 2 TCR: abcdef")) << log.lines()[1];
		EXPECT_TRUE(endsWith(log.lines()[2], ": Write Timer TPLR : 0000ff")) << log.lines()[2];
		EXPECT_TRUE(endsWith(log.lines()[3], ": Write Timer TPCR : 000077")) << log.lines()[3];

		EXPECT_EQ(timers.getTimer(1).tlr, 0x123u);
		EXPECT_EQ(timers.getTimer(2).tcr, 0xabcdefu);
		EXPECT_EQ(timers.getTimer(0).tcpr, 0x55u);
		EXPECT_EQ(timers.getTPLR(), 0xffu);
		EXPECT_EQ(timers.getTPCR(), 0x42u);	// read-only
	}

	TEST(TimersControl, SymbolNames)
	{
		DeviceCore c;
		Disassembler d(c.dsp->getOpcodes());
		c.periph.timers.setSymbols(d);

		const auto& x = d.getSymbols(Disassembler::SymbolType::X);
		EXPECT_EQ(x.at(0xffff8f), "M_TCSR0");
		EXPECT_EQ(x.at(0xffff8e), "M_TLR0");
		EXPECT_EQ(x.at(0xffff8d), "M_TCPR0");
		EXPECT_EQ(x.at(0xffff8c), "M_TCR0");
		EXPECT_EQ(x.at(0xffff8b), "M_TCSR1");
		EXPECT_EQ(x.at(0xffff84), "M_TCR2");
		EXPECT_EQ(x.at(0xffff83), "M_TPLR");
		EXPECT_EQ(x.at(0xffff82), "M_TPCR");

		const auto& p = d.getSymbols(Disassembler::SymbolType::P);
		EXPECT_EQ(p.at(0x54), "int_timer0_compare");
		EXPECT_EQ(p.at(0x56), "int_timer0_overflow");
		EXPECT_EQ(p.at(0x58), "int_timer1_compare");
		EXPECT_EQ(p.at(0x5e), "int_timer2_overflow");
	}
}
