// On-chip peripherals: serial port, A/D converter and INT0 driven by 8051 programs assembled at test
// time (c515_fixtures/), and interrupt, timer and serial-timing cases set up directly.

#include "virusc/c515.h"

#include "c515_fixtures/assemble.h"
#include "c515_fixtures/midi_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace
{
struct Stamped
{
	int what;        // port number, channel, or byte value
	uint8_t value;
	uint64_t cycle;  // total_cycles at the call: the start of the instruction for a port write,
	                 // the end of the instruction for calls made while peripherals step
};

// Records every Bus call with the cycle count, and plays bytes onto the receive line.
class RecordingBus final : public virusc::C515::Bus
{
public:
	const virusc::C515* mcu = nullptr;
	std::vector<Stamped> portOuts, analogIns, txBytes;
	std::vector<uint8_t> xram = std::vector<uint8_t>(0x10000, 0);
	uint8_t analogValue[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
	c515_fixtures::MidiLine line;
	std::function<bool(uint64_t)> lineLevel;  // overrides the byte player when set

	uint8_t xread(uint16_t a) override { return xram[a]; }
	void xwrite(uint16_t a, uint8_t v) override { xram[a] = v; }
	uint8_t portIn(int) override { return 0xFF; }
	void portOut(int port, uint8_t value) override { portOuts.push_back({port, value, mcu->total_cycles}); }
	uint8_t analogIn(int channel) override
	{
		analogIns.push_back({channel, 0, mcu->total_cycles});
		return analogValue[channel & 7];
	}
	void txByte(uint8_t value) override { txBytes.push_back({value, value, mcu->total_cycles}); }

	bool rxd() override
	{
		const uint64_t now = mcu->total_cycles;
		return lineLevel ? lineLevel(now) : line.level(now);
	}
	bool rxIdle() override { return lineLevel ? false : line.idle(); }

	std::vector<uint8_t> portValues(int port) const
	{
		std::vector<uint8_t> v;
		for (const auto& e : portOuts)
			if (e.what == port)
				v.push_back(e.value);
		return v;
	}

};

class C515Peripherals : public ::testing::Test
{
protected:
	RecordingBus bus;
	std::vector<uint8_t> code = std::vector<uint8_t>(0x10000, 0);
	virusc::C515 mcu{&bus};

	void SetUp() override
	{
		bus.mcu = &mcu;
		attach();
	}
	void attach()
	{
		mcu.code_windows[0] = code.data();
		mcu.code_windows[1] = code.data() + 0x8000;
		mcu.reset();
		bus.portOuts.clear();
	}
	// Loads an assembled fixture; false when SDCC is missing or the program does not assemble.
	bool loadFixture(const char* name)
	{
		if (!c515_fixtures::sdccInstalled())
			return false;
		code = c515_fixtures::assemble(name);
		if (code.size() != 0x10000)
		{
			ADD_FAILURE() << "could not assemble " << name;
			return false;
		}
		attach();
		return true;
	}
	void load(std::initializer_list<uint8_t> bytes, uint16_t at = 0)
	{
		for (uint8_t b : bytes)
			code[at++] = b;
	}
	// Runs single instructions until `done` holds or the cycle limit passes.
	void runUntil(const std::function<bool()>& done, uint64_t limit = 100000)
	{
		while (!done() && mcu.total_cycles < limit)
			mcu.run(1);
	}
	const Stamped* portOut(int port, uint8_t value) const
	{
		for (const auto& e : bus.portOuts)
			if (e.what == port && e.value == value)
				return &e;
		return nullptr;
	}
};

// Fixtures only exist as assembler sources: without SDCC these tests skip, and fail in CI.
#define REQUIRE_FIXTURE(name)                                                      \
	do                                                                             \
	{                                                                              \
		PELKO_REQUIRE_TOOL(c515_fixtures::sdccInstalled(), "SDCC (sdas8051, sdld, makebin)"); \
		ASSERT_TRUE(loadFixture(name));                                            \
	} while (0)

TEST_F(C515Peripherals, SerialByteLeavesAbout320CyclesAfterSbufWriteWithTi)
{
	REQUIRE_FIXTURE("serial_tx");
	runUntil([&] { return bus.txBytes.size() >= 2; });
	ASSERT_EQ(bus.txBytes.size(), 2u);
	EXPECT_EQ(bus.txBytes[0].what, 0x5A);
	EXPECT_EQ(bus.txBytes[1].what, 0xA5);

	const Stamped* written = portOut(1, 0x01);  // the MOV P1 right after the SBUF write
	const Stamped* tiSeen = portOut(1, 0x02);
	ASSERT_NE(written, nullptr);
	ASSERT_NE(tiSeen, nullptr);
	const uint64_t sbufWrite = written->cycle - 2;  // start of the 2-cycle MOV SBUF
	// Ten bit boundaries of 32 cycles; the first comes 1 to 32 cycles after the write.
	EXPECT_GE(bus.txBytes[0].cycle - sbufWrite, 289u);
	EXPECT_LE(bus.txBytes[0].cycle - sbufWrite, 321u);
	// The program polls TI in a 2-cycle loop, so it sees TI within an instruction or two of txByte.
	EXPECT_GT(tiSeen->cycle, bus.txBytes[0].cycle);
	EXPECT_LE(tiSeen->cycle - bus.txBytes[0].cycle, 6u);
	// The second byte starts right after a bit boundary, so it takes the full ten bits.
	EXPECT_NEAR(static_cast<double>(bus.txBytes[1].cycle - bus.txBytes[0].cycle), 320.0, 2.0);
	EXPECT_TRUE(mcu.SCON & 0x02);
}

TEST_F(C515Peripherals, ReceivedByteRaisesRiAndSecondByteWhileRiIsSetIsDropped)
{
	REQUIRE_FIXTURE("serial_rx");
	runUntil([&] { return portOut(1, 0x00) != nullptr; });
	bus.line.queue = {0x3C, 0xC3};
	runUntil([&] { return bus.portValues(1).size() >= 3; });
	EXPECT_EQ(bus.portValues(1), (std::vector<uint8_t>{0x00, 0x3C, 0x3C})) << "0xC3 arrived while RI was set";
	bus.line.queue = {0x81};
	runUntil([&] { return bus.portValues(1).size() >= 4; });
	EXPECT_EQ(bus.portValues(1), (std::vector<uint8_t>{0x00, 0x3C, 0x3C, 0x81}));
	EXPECT_EQ(mcu.rx_buffer, 0x81);
	EXPECT_TRUE(mcu.SCON & 0x04) << "RB8 holds the stop bit";
}

TEST_F(C515Peripherals, AdConverterDeliversAnalogIn13CyclesAfterDaprWrite)
{
	REQUIRE_FIXTURE("adc");
	runUntil([&] { return bus.portValues(2).size() >= 1; });
	const Stamped* marker = portOut(1, 0x01);
	ASSERT_NE(marker, nullptr);
	ASSERT_EQ(bus.analogIns.size(), 1u);
	EXPECT_EQ(bus.analogIns[0].what, 3) << "the channel is read at the end of the conversion";
	EXPECT_EQ(bus.analogIns[0].cycle - (marker->cycle + 2), 13u) << "13 cycles from the start of the DAPR write";
	EXPECT_EQ(bus.portValues(1).back(), 0x43);  // ADDAT
	EXPECT_EQ(bus.portValues(2).back() & 0x01, 0x01);  // IADC
	EXPECT_EQ(mcu.ADCON0 & 0x10, 0);
}

TEST_F(C515Peripherals, BusyStaysSetThroughAdcon0WriteUntilConversionEnds)
{
	REQUIRE_FIXTURE("adc");
	runUntil([&] { return portOut(1, 0x01) != nullptr; });
	const uint64_t start = mcu.total_cycles;
	mcu.run(1);  // MOV DAPR,#0
	EXPECT_TRUE(mcu.ADCON0 & 0x10);
	mcu.run(1);  // MOV ADCON0,#3 keeps BSY
	EXPECT_TRUE(mcu.ADCON0 & 0x10);
	runUntil([&] { return !bus.analogIns.empty(); });
	EXPECT_EQ(mcu.total_cycles - start, 13u);
	EXPECT_FALSE(mcu.ADCON0 & 0x10);
	EXPECT_TRUE(mcu.IRCON & 0x01);
}

TEST_F(C515Peripherals, ContinuousConversionsRepeatEvery13Cycles)
{
	REQUIRE_FIXTURE("adc_continuous");
	runUntil([&] { return bus.analogIns.size() >= 4; });
	ASSERT_EQ(bus.analogIns.size(), 4u);
	for (size_t i = 1; i < 4; ++i)
	{
		EXPECT_EQ(bus.analogIns[i].what, 5);
		// The idle loop is a 2-cycle SJMP, so the stamps land on its ends; 13-cycle steps on average.
		EXPECT_NEAR(static_cast<double>(bus.analogIns[i].cycle - bus.analogIns[i - 1].cycle), 13.0, 1.0);
	}
	EXPECT_NEAR(static_cast<double>(bus.analogIns[3].cycle - bus.analogIns[0].cycle), 39.0, 1.0);
	EXPECT_TRUE(mcu.ADCON0 & 0x10);
	EXPECT_EQ(mcu.ADDAT, 0x65);
}

TEST_F(C515Peripherals, Int0LowLevelEntersHandlerAgainAfterRetiPlusOneInstruction)
{
	REQUIRE_FIXTURE("int0");
	runUntil([&] { return mcu.pc == 0x5C; });  // the idle loop, interrupts enabled
	mcu.run(1);
	mcu.setInt0(false);
	EXPECT_EQ(mcu.run(1), 3) << "call (2) and INC R7 (1)";
	EXPECT_EQ(mcu.pc, 0x04);
	EXPECT_TRUE(mcu.TCON & 0x02) << "the call leaves IE0 alone in level mode";
	mcu.run(1);  // MOV P1,R7
	mcu.run(1);  // RETI
	EXPECT_EQ(mcu.pc, 0x5C);
	mcu.run(1);  // one instruction of the interrupted program
	EXPECT_EQ(mcu.pc, 0x5C);
	EXPECT_EQ(mcu.irq_level, -1);
	mcu.run(1);  // and the handler again
	EXPECT_EQ(mcu.pc, 0x04);
	const size_t before = bus.portValues(1).size();
	runUntil([&] { return false; }, mcu.total_cycles + 90);
	EXPECT_EQ(bus.portValues(1).size() - before, 10u);  // 9 cycles a round: call, INC, MOV, RETI, one SJMP

	mcu.setInt0(true);
	EXPECT_FALSE(mcu.TCON & 0x02);
	runUntil([&] { return false; }, mcu.total_cycles + 10);  // lets a handler already entered finish
	const size_t entries = bus.portValues(1).size();
	runUntil([&] { return false; }, mcu.total_cycles + 100);
	EXPECT_EQ(bus.portValues(1).size(), entries);
	EXPECT_EQ(mcu.pc, 0x5C);
}

TEST_F(C515Peripherals, Int0EdgeModeRequestsOncePerFallingEdge)
{
	REQUIRE_FIXTURE("int0");
	code[0x40] = 1;  // falling edge
	runUntil([&] { return mcu.pc == 0x5C; });
	mcu.run(1);
	EXPECT_TRUE(mcu.TCON & 0x01);
	mcu.setInt0(false);
	mcu.setInt0(false);
	EXPECT_TRUE(mcu.TCON & 0x02);
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x04);
	EXPECT_FALSE(mcu.TCON & 0x02) << "the call clears IE0 in edge mode";
	runUntil([&] { return false; }, mcu.total_cycles + 200);
	EXPECT_EQ(bus.portValues(1), std::vector<uint8_t>{1});
	mcu.setInt0(true);
	mcu.setInt0(false);
	runUntil([&] { return false; }, mcu.total_cycles + 50);
	EXPECT_EQ(bus.portValues(1), (std::vector<uint8_t>{1, 2}));
}

// The remaining cases set registers directly and use hand-encoded code.

TEST_F(C515Peripherals, SamePriorityServesIe0BeforeTf0)
{
	load({0x00, 0x00, 0x00, 0x00});
	mcu.IEN0 = 0x83;  // EA, ET0, EX0
	mcu.TCON = 0x02 | 0x20 | 0x01;  // IE0 (edge mode), TF0
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x04);  // vector 0x03 plus the NOP there
	EXPECT_EQ(mcu.irq_level, 0);
	EXPECT_TRUE(mcu.TCON & 0x20);
}

TEST_F(C515Peripherals, HigherPriorityPairWinsAndIsNotPreemptedByLowerLevel)
{
	mcu.IEN0 = 0x83;
	mcu.IP0 = 0x02;
	mcu.IP1 = 0x02;  // pair 1 (timer 0) at level 3
	mcu.TCON = 0x20 | 0x01;  // TF0, IT0
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x0C);
	EXPECT_EQ(mcu.irq_level, 3);
	mcu.TCON |= 0x02;  // IE0 at level 0
	for (int i = 0; i < 5; ++i)
		mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x11) << "still running the level-3 handler";
	EXPECT_EQ(mcu.irq_level, 3);
}

TEST_F(C515Peripherals, HigherLevelPreemptsLowerLevel)
{
	mcu.IEN0 = 0x83;
	mcu.IP0 = 0x01;  // pair 0 (INT0) at level 1
	mcu.TCON = 0x20;  // TF0 at level 0
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x0C);
	mcu.TCON |= 0x01 | 0x02;
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x04);
	EXPECT_EQ(mcu.irq_level, 1);
	EXPECT_EQ(mcu.irq_active, 0x03);
	code[0x04] = 0x32;  // RETI back into the level-0 handler
	mcu.run(1);
	EXPECT_EQ(mcu.irq_level, 0);
	EXPECT_EQ(mcu.irq_active, 0x01);
}

struct OverflowCase
{
	uint8_t tl0;
	uint16_t pcAfterSecondStep;  // 0x0C when the interrupt was taken before the NOP at 3
};

class C515TimerOverflowTiming : public C515Peripherals, public ::testing::WithParamInterface<OverflowCase>
{
};

TEST_P(C515TimerOverflowTiming, OverflowInLastCycleIsServedOneInstructionLater)
{
	// MOV DPTR,#0 (2 cycles) ; NOP ; NOP. Timer 0 mode 1 at FFxx.
	load({0x90, 0x00, 0x00, 0x00, 0x00});
	mcu.TMOD = 0x01;
	mcu.TH0 = 0xFF;
	mcu.TL0 = GetParam().tl0;
	mcu.TCON = 0x10;
	mcu.IEN0 = 0x82;
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 3);
	EXPECT_TRUE(mcu.TCON & 0x20);
	mcu.run(1);
	EXPECT_EQ(mcu.pc, GetParam().pcAfterSecondStep);
}

INSTANTIATE_TEST_SUITE_P(Cases, C515TimerOverflowTiming, ::testing::Values(
	OverflowCase{0xFF, 0x0C},  // overflow in the first cycle: taken right after the instruction
	OverflowCase{0xFE, 0x04}),  // overflow in the last cycle: the NOP at 3 runs first
	[](const auto& info) { return std::string(info.param.tl0 == 0xFF ? "first_cycle" : "last_cycle"); });

TEST_F(C515Peripherals, EnablingAPendingInterruptRunsOneMoreInstructionFirst)
{
	load({0x75, 0xA8, 0x81, 0x00, 0x00}, 0x30);  // MOV IEN0,#81 ; NOP ; NOP
	mcu.pc = 0x30;
	mcu.TCON = 0x01 | 0x02;  // IE0 pending, edge mode
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x33);
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x34) << "the NOP after the write runs first";
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x04) << "then the call to 0x03 and its first instruction";
	EXPECT_EQ(mcu.iram[8], 0x34);
}

struct TimerModeCase
{
	const char* name;
	uint8_t tmod, tcon, th0, tl0;
	int cycles;
	uint8_t th0After, tl0After;
	bool tf0, tf1;
};

class C515Timer0Modes : public C515Peripherals, public ::testing::WithParamInterface<TimerModeCase>
{
};

TEST_P(C515Timer0Modes, CountsAndOverflowsAsTheModeSays)
{
	const TimerModeCase& c = GetParam();
	mcu.TMOD = c.tmod;
	mcu.TCON = c.tcon;
	mcu.TH0 = c.th0;
	mcu.TL0 = c.tl0;
	for (int i = 0; i < c.cycles; ++i)
		mcu.update_timer_t0(1);
	EXPECT_EQ(mcu.TH0, c.th0After) << c.name;
	EXPECT_EQ(mcu.TL0, c.tl0After) << c.name;
	EXPECT_EQ((mcu.TCON & 0x20) != 0, c.tf0) << c.name;
	EXPECT_EQ((mcu.TCON & 0x80) != 0, c.tf1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, C515Timer0Modes, ::testing::Values(
	TimerModeCase{"mode0_13bit_overflow_clears_tl0_top", 0x00, 0x10, 0xFF, 0xFF, 1, 0x00, 0x00, true, false},
	TimerModeCase{"mode0_drops_tl0_top_bits", 0x00, 0x10, 0x00, 0xE5, 1, 0x00, 0x06, false, false},
	TimerModeCase{"mode0_carry_into_th0", 0x00, 0x10, 0x12, 0x1F, 1, 0x13, 0x00, false, false},
	TimerModeCase{"mode1_16bit", 0x01, 0x10, 0x00, 0xFF, 1, 0x01, 0x00, false, false},
	TimerModeCase{"mode1_overflow", 0x01, 0x10, 0xFF, 0xFE, 3, 0x00, 0x01, true, false},
	TimerModeCase{"mode2_reload", 0x02, 0x10, 0xF0, 0xFF, 1, 0xF0, 0xF0, true, false},
	TimerModeCase{"mode2_reload_then_count", 0x02, 0x10, 0xF0, 0xFE, 4, 0xF0, 0xF2, true, false},
	TimerModeCase{"stopped", 0x01, 0x00, 0x12, 0x34, 5, 0x12, 0x34, false, false},
	TimerModeCase{"counter_without_pulses", 0x05, 0x10, 0x12, 0x34, 5, 0x12, 0x34, false, false},
	TimerModeCase{"mode3_tl0_and_th0_by_tr1", 0x03, 0x50, 0xFF, 0xFF, 1, 0x00, 0x00, true, true},
	TimerModeCase{"mode3_th0_without_tr1", 0x03, 0x10, 0xFF, 0x00, 1, 0xFF, 0x01, false, false}),
	[](const auto& info) { return std::string(info.param.name); });

TEST_F(C515Peripherals, Timer2CountsWithReloadAndPrescaler)
{
	mcu.T2CON = 0x11;  // machine-cycle clock, reload mode 10
	mcu.TH2 = 0xFF;
	mcu.TL2 = 0xFE;
	mcu.CRCH = 0x12;
	mcu.CRCL = 0x34;
	mcu.update_peripherals();
	EXPECT_EQ(mcu.TL2, 0xFF);
	mcu.update_peripherals();
	EXPECT_TRUE(mcu.IRCON & 0x40);
	EXPECT_EQ(mcu.TH2, 0x12);
	EXPECT_EQ(mcu.TL2, 0x34);

	mcu.T2CON = 0x81;  // prescaler, no reload
	mcu.IRCON = 0;
	mcu.TH2 = 0xFF;
	mcu.TL2 = 0xFF;
	mcu.t2_phase = false;
	mcu.update_peripherals();
	EXPECT_EQ(mcu.TL2, 0xFF) << "every second cycle";
	mcu.update_peripherals();
	EXPECT_EQ(mcu.TL2, 0x00);
	EXPECT_EQ(mcu.TH2, 0x00);
	EXPECT_TRUE(mcu.IRCON & 0x40);

	mcu.T2CON = 0x00;  // stopped
	for (int i = 0; i < 10; ++i)
		mcu.update_peripherals();
	EXPECT_EQ(mcu.TL2, 0x00);
}

TEST_F(C515Peripherals, Mode2SerialIsClockedByTheOscillator)
{
	mcu.SCON = 0x80;   // mode 2
	mcu.PCON = 0x80;   // SMOD: 6 ticks per cycle, a bit per 8/3 cycles
	mcu.sfrW(0x99, 0x42);
	int cycles = 0;
	while (bus.txBytes.empty() && cycles < 1000)
	{
		mcu.update_peripherals();
		++cycles;
	}
	ASSERT_EQ(bus.txBytes.size(), 1u);
	EXPECT_EQ(cycles, 30);  // eleven bit boundaries at 16/6 cycles: ceil(11 * 16 / 6)
	EXPECT_TRUE(mcu.SCON & 0x02);
}

TEST_F(C515Peripherals, Mode2TimerOneOverflowsStepTheReceiverWithoutAddingTicks)
{
	// Timer 1 in mode 2 reloading 0xFF overflows every machine cycle: in mode 2 that call adds no ticks but
	// still runs the receiver, which samples at every call while it waits for a start bit.
	mcu.TMOD = 0x20;
	mcu.TH1 = 0xFF;
	mcu.TL1 = 0xFF;
	mcu.TCON = 0x40;
	mcu.sfrW(0x98, 0x90);  // mode 2, REN; SMOD clear: 3 ticks a cycle
	int cycle = 0;
	int samples = 0;
	bus.lineLevel = [&](uint64_t) {
		++samples;
		return cycle < 10;
	};
	for (; cycle < 10; ++cycle)
		mcu.update_peripherals();
	EXPECT_EQ(samples, 20) << "two receiver steps a cycle";
	EXPECT_EQ(mcu.rx_state, 1);

	mcu.update_peripherals();  // the overflow's step sees the start bit, the cycle's own step adds 3 ticks
	EXPECT_EQ(mcu.rx_state, 2);
	EXPECT_EQ(mcu.rx_ticks, 8 + 3);
}

TEST_F(C515Peripherals, Mode0SbufWriteNeverCompletes)
{
	mcu.TMOD = 0x20;
	mcu.TH1 = 0xFE;
	mcu.TCON = 0x40;
	mcu.sfrW(0x99, 0x42);
	for (int i = 0; i < 5000; ++i)
		mcu.update_peripherals();
	EXPECT_TRUE(bus.txBytes.empty());
	EXPECT_FALSE(mcu.SCON & 0x02);
}

TEST_F(C515Peripherals, ShortLowPulseIsAFalseStart)
{
	mcu.TMOD = 0x20;
	mcu.TH1 = 0xFE;
	mcu.TL1 = 0xFE;
	mcu.PCON = 0x80;
	mcu.TCON = 0x40;
	mcu.sfrW(0x98, 0x50);  // mode 1, REN
	uint64_t cycle = 0;
	bus.lineLevel = [&](uint64_t) { return !(cycle >= 100 && cycle < 110); };  // 10 cycles low
	for (; cycle < 100; ++cycle)
		mcu.update_peripherals();
	EXPECT_EQ(mcu.rx_state, 1);
	for (; cycle < 105; ++cycle)
		mcu.update_peripherals();
	EXPECT_EQ(mcu.rx_state, 2) << "start bit seen";
	for (; cycle < 400; ++cycle)
		mcu.update_peripherals();
	EXPECT_EQ(mcu.rx_state, 1) << "high in the middle of the start bit";
	EXPECT_FALSE(mcu.SCON & 0x01);
}

TEST_F(C515Peripherals, ReceiverDoesNotSampleAnIdleLine)
{
	int samples = 0;
	class CountingBus final : public virusc::C515::Bus
	{
	public:
		int* samples;
		uint8_t xread(uint16_t) override { return 0; }
		void xwrite(uint16_t, uint8_t) override {}
		uint8_t portIn(int) override { return 0xFF; }
		void portOut(int, uint8_t) override {}
		uint8_t analogIn(int) override { return 0; }
		bool rxd() override { ++*samples; return true; }
		bool rxIdle() override { return true; }
		void txByte(uint8_t) override {}
	} counting;
	counting.samples = &samples;
	virusc::C515 m(&counting);
	m.sfrW(0x98, 0x50);
	m.update_peripherals();  // state 0 -> 1 on a high sample
	EXPECT_EQ(m.rx_state, 1);
	const int before = samples;
	for (int i = 0; i < 1000; ++i)
		m.update_peripherals();
	EXPECT_EQ(samples, before);
}

struct FrameCase
{
	const char* name;
	uint8_t scon;      // mode and SM2, REN set
	bool ninth;        // ninth data bit (modes 2 and 3)
	bool stop;         // stop bit level
	bool riSet;
	bool rb8;
	uint8_t stateAfter;  // 0: waits for the line to go high again
};

class C515SerialFrames : public C515Peripherals, public ::testing::WithParamInterface<FrameCase>
{
};

TEST_P(C515SerialFrames, ReceiverSetsRiAndRb8AsModeAndSm2Say)
{
	const FrameCase& c = GetParam();
	mcu.TMOD = 0x20;
	mcu.TH1 = 0xFE;
	mcu.TL1 = 0xFE;
	mcu.PCON = 0x80;
	mcu.TCON = 0x40;
	mcu.sfrW(0x98, c.scon);
	const bool nineBits = (c.scon & 0x80) != 0;
	const uint8_t data = 0xA6;
	uint64_t cycle = 0;
	constexpr uint64_t kStart = 100;
	bus.lineLevel = [&](uint64_t) {
		if (cycle < kStart)
			return true;
		const uint64_t bit = (cycle - kStart) / 32;
		if (bit == 0)
			return false;
		if (bit <= 8)
			return ((data >> (bit - 1)) & 1) != 0;
		if (nineBits && bit == 9)
			return c.ninth;
		return c.stop;  // the stop bit, and the line stays there (a low one is a break)
	};
	for (; cycle < kStart + 32 * 12; ++cycle)
		mcu.update_peripherals();
	EXPECT_EQ((mcu.SCON & 0x01) != 0, c.riSet) << c.name;
	EXPECT_EQ((mcu.SCON & 0x04) != 0, c.rb8) << c.name;
	EXPECT_EQ(mcu.rx_buffer, data) << c.name;
	EXPECT_EQ(mcu.rx_state, c.stateAfter) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, C515SerialFrames, ::testing::Values(
	FrameCase{"mode1", 0x50, false, true, true, true, 1},
	FrameCase{"mode1_low_stop_still_delivered", 0x50, false, false, true, false, 0},
	FrameCase{"mode1_sm2_low_stop_no_ri", 0x70, false, false, false, false, 0},
	FrameCase{"mode1_sm2_sets_only_ri", 0x70, false, true, true, false, 1},
	FrameCase{"mode3_ninth_bit_zero", 0xD0, false, true, true, false, 1},
	FrameCase{"mode3_ninth_bit_one", 0xD0, true, true, true, true, 1},
	FrameCase{"mode3_sm2_filters_ninth_bit_zero", 0xF0, false, true, false, false, 1},
	FrameCase{"mode3_sm2_passes_ninth_bit_one", 0xF0, true, true, true, true, 1}),
	[](const auto& info) { return std::string(info.param.name); });
}  // namespace

namespace
{
struct SourceCase
{
	const char* name;
	int source;               // polling order
	uint8_t virusc::C515::*requestRegister;
	uint8_t request;
	uint8_t virusc::C515::*enableRegister;
	uint8_t enable;
	uint8_t tcon;             // IT0/IT1 set for the edge-triggered cases
	uint8_t vector;
	bool clearedByCall;
};

using C = virusc::C515;
const SourceCase kSourceCases[] = {
	{"IE0_level", 0, &C::TCON, 0x02, &C::IEN0, 0x01, 0x00, 0x03, false},
	{"IE0_edge", 0, &C::TCON, 0x02, &C::IEN0, 0x01, 0x01, 0x03, true},
	{"IADC", 1, &C::IRCON, 0x01, &C::IEN1, 0x01, 0x00, 0x43, false},
	{"TF0", 2, &C::TCON, 0x20, &C::IEN0, 0x02, 0x00, 0x0B, true},
	{"IEX2", 3, &C::IRCON, 0x02, &C::IEN1, 0x02, 0x00, 0x4B, true},
	{"IE1_level", 4, &C::TCON, 0x08, &C::IEN0, 0x04, 0x00, 0x13, false},
	{"IE1_edge", 4, &C::TCON, 0x08, &C::IEN0, 0x04, 0x04, 0x13, true},
	{"IEX3", 5, &C::IRCON, 0x04, &C::IEN1, 0x04, 0x00, 0x53, true},
	{"TF1", 6, &C::TCON, 0x80, &C::IEN0, 0x08, 0x00, 0x1B, true},
	{"IEX4", 7, &C::IRCON, 0x08, &C::IEN1, 0x08, 0x00, 0x5B, true},
	{"RI", 8, &C::SCON, 0x01, &C::IEN0, 0x10, 0x00, 0x23, false},
	{"TI", 8, &C::SCON, 0x02, &C::IEN0, 0x10, 0x00, 0x23, false},
	{"IEX5", 9, &C::IRCON, 0x10, &C::IEN1, 0x10, 0x00, 0x63, true},
	{"TF2", 10, &C::IRCON, 0x40, &C::IEN0, 0x20, 0x00, 0x2B, false},
	{"EXF2", 10, &C::IRCON, 0x80, &C::IEN0, 0x20, 0x00, 0x2B, false},
	{"IEX6", 11, &C::IRCON, 0x20, &C::IEN1, 0x20, 0x00, 0x6B, true},
};

class C515InterruptSources : public C515Peripherals, public ::testing::WithParamInterface<SourceCase>
{
protected:
	void request(const SourceCase& c)
	{
		mcu.TCON = c.tcon;
		mcu.*c.requestRegister |= c.request;
	}
};
}  // namespace

TEST_P(C515InterruptSources, VectorsWhenEnabledAndClearsItsFlagAsTheSourceSays)
{
	const SourceCase& c = GetParam();
	// Everything but this source's enable: no call.
	request(c);
	mcu.IEN0 = static_cast<uint8_t>(0xBF & ~(c.enableRegister == &C::IEN0 ? c.enable : 0));
	mcu.IEN1 = static_cast<uint8_t>(0x3F & ~(c.enableRegister == &C::IEN1 ? c.enable : 0));
	EXPECT_EQ(mcu.run(1), 1);
	EXPECT_EQ(mcu.pc, 1);
	// Its enable without EA: no call.
	mcu.IEN0 = mcu.IEN1 = 0;
	mcu.*c.enableRegister = c.enable;
	EXPECT_EQ(mcu.run(1), 1);
	EXPECT_EQ(mcu.pc, 2);

	mcu.IEN0 |= 0x80;
	EXPECT_EQ(mcu.run(1), 3) << "the call's two cycles and the first NOP of the handler";
	EXPECT_EQ(mcu.pc, c.vector + 1);
	EXPECT_EQ(mcu.SP, 9);
	EXPECT_EQ(mcu.iram[8], 2);
	EXPECT_EQ(mcu.iram[9], 0);
	EXPECT_EQ(mcu.irq_level, 0);
	EXPECT_EQ(mcu.irq_active, 1);
	EXPECT_EQ((mcu.*c.requestRegister & c.request) == 0, c.clearedByCall);
}

INSTANTIATE_TEST_SUITE_P(Sources, C515InterruptSources, ::testing::ValuesIn(kSourceCases),
	[](const auto& info) { return std::string(info.param.name); });

TEST_F(C515Peripherals, EqualLevelsArePolledInSourceOrder)
{
	for (const SourceCase& first : kSourceCases)
	{
		SCOPED_TRACE(first.name);
		mcu.reset();
		mcu.IEN0 = 0xBF;
		mcu.IEN1 = 0x3F;
		// Request this source and every source after it in polling order.
		for (const SourceCase& c : kSourceCases)
		{
			if (c.source < first.source)
				continue;
			mcu.*c.requestRegister |= c.request;
		}
		mcu.run(1);
		EXPECT_EQ(mcu.pc, first.vector + 1);
	}
}

TEST_F(C515Peripherals, TheHighestPairLevelWinsAndTheFirstSourceOfThatPair)
{
	struct Case
	{
		int pair;
		uint8_t ip0, ip1;
		int level;
		uint8_t vector;
	};
	const Case cases[] = {
		{0, 0x00, 0x00, 0, 0x03},
		{5, 0x20, 0x00, 1, 0x2B},
		{3, 0x20, 0x08, 2, 0x1B},  // pair 5 at 1 loses to pair 3 at 2
		{4, 0x12, 0x12, 3, 0x23},  // pairs 1 and 4 at 3, pair 1 quiet: pair 4 wins
		{2, 0x04, 0x04, 3, 0x13},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "pair " << c.pair);
		mcu.reset();
		mcu.IEN0 = 0xBF;
		mcu.IEN1 = 0x3F;
		mcu.IP0 = c.ip0;
		mcu.IP1 = c.ip1;
		mcu.irq_skip = 0;
		// Every source requests except pair 1's when pair 4 is to win.
		mcu.TCON = 0x02 | 0x08 | 0x80 | (c.pair == 4 ? 0 : 0x20);
		mcu.IRCON = static_cast<uint8_t>(0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40 | (c.pair == 4 ? 0 : 0x02));
		mcu.SCON = 0x01;
		mcu.run(1);
		EXPECT_EQ(mcu.pc, c.vector + 1);
		EXPECT_EQ(mcu.irq_level, c.level);
		EXPECT_EQ(mcu.irq_active, 1 << c.level);
	}
}

struct SkipCase
{
	uint8_t address;
	uint8_t value;  // what the register already holds, so only the write itself can matter
	bool delays;
};

class C515PriorityRegisterWrites : public C515Peripherals, public ::testing::WithParamInterface<SkipCase>
{
};

TEST_P(C515PriorityRegisterWrites, WriteLetsOneMoreInstructionRunBeforeAPendingInterrupt)
{
	const SkipCase& c = GetParam();
	load({0x75, c.address, c.value, 0x00, 0x00}, 0x30);  // MOV direct,#value ; NOP ; NOP
	mcu.pc = 0x30;
	mcu.IEN0 = 0x81;
	mcu.TCON = 0x03;          // IE0 pending, edge mode
	mcu.irq_skip = 0xFFF;     // as after a write a moment ago, so the MOV itself runs
	mcu.run(1);
	EXPECT_EQ(mcu.pc, 0x33);
	mcu.run(1);
	EXPECT_EQ(mcu.pc, c.delays ? 0x34 : 0x04);
}

INSTANTIATE_TEST_SUITE_P(Registers, C515PriorityRegisterWrites, ::testing::Values(
	SkipCase{0xA8, 0x81, true},   // IEN0
	SkipCase{0xA9, 0x00, true},   // IP0
	SkipCase{0xB8, 0x00, true},   // IEN1
	SkipCase{0xB9, 0x00, true},   // IP1
	SkipCase{0xC0, 0x00, false},  // IRCON
	SkipCase{0x30, 0x00, false}),  // internal RAM
	[](const auto& info) { return "sfr_" + std::to_string(info.param.address); });

struct Timer1Case
{
	const char* name;
	uint8_t tmod, tcon, th1, tl1;
	int cycles;
	uint8_t th1After, tl1After;
	bool tf1;
	int overflows;  // seen through the serial divide-by-two phase (SMOD clear)
};

class C515Timer1Modes : public C515Peripherals, public ::testing::WithParamInterface<Timer1Case>
{
};

TEST_P(C515Timer1Modes, CountsOverflowsAndClocksTheSerialPort)
{
	const Timer1Case& c = GetParam();
	mcu.TMOD = c.tmod;
	mcu.TCON = c.tcon;
	mcu.TH1 = c.th1;
	mcu.TL1 = c.tl1;
	for (int i = 0; i < c.cycles; ++i)
		mcu.update_timer_t1(1);
	EXPECT_EQ(mcu.TH1, c.th1After);
	EXPECT_EQ(mcu.TL1, c.tl1After);
	EXPECT_EQ((mcu.TCON & 0x80) != 0, c.tf1);
	EXPECT_EQ(mcu.smod_phase, c.overflows & 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, C515Timer1Modes, ::testing::Values(
	Timer1Case{"mode0_13bit_overflow", 0x00, 0x40, 0xFF, 0x1F, 1, 0x00, 0x00, true, 1},
	Timer1Case{"mode0_drops_tl1_top_bits", 0x00, 0x40, 0x00, 0xE5, 1, 0x00, 0x06, false, 0},
	Timer1Case{"mode1_carry", 0x10, 0x40, 0x12, 0xFF, 1, 0x13, 0x00, false, 0},
	Timer1Case{"mode1_overflow", 0x10, 0x40, 0xFF, 0xFF, 1, 0x00, 0x00, true, 1},
	Timer1Case{"mode2_reload", 0x20, 0x40, 0xFE, 0xFF, 1, 0xFE, 0xFE, true, 1},
	Timer1Case{"mode2_three_overflows", 0x20, 0x40, 0xFE, 0xFE, 6, 0xFE, 0xFE, true, 3},
	Timer1Case{"stopped", 0x10, 0x00, 0x12, 0x34, 5, 0x12, 0x34, false, 0},
	Timer1Case{"counter_without_pulses", 0x60, 0x40, 0xFE, 0xFF, 5, 0xFE, 0xFF, false, 0},
	Timer1Case{"mode3_stops", 0x30, 0x40, 0xFF, 0xFF, 5, 0xFF, 0xFF, false, 0},
	Timer1Case{"timer0_split_runs_it_without_tr1_or_tf1", 0x23, 0x00, 0xFE, 0xFF, 1, 0xFE, 0xFE, false, 1},
	Timer1Case{"timer0_split_ignores_counter_bit", 0x63, 0x00, 0xFE, 0xFE, 4, 0xFE, 0xFE, false, 2}),
	[](const auto& info) { return std::string(info.param.name); });

struct TxCase
{
	const char* name;
	uint8_t scon, pcon;
	uint64_t cycles;  // from the SBUF write to txByte, timer 1 starting at TL1 = TH1 = 0xFE
};

class C515TransmitTiming : public C515Peripherals, public ::testing::WithParamInterface<TxCase>
{
};

TEST_P(C515TransmitTiming, ByteLeavesAfterItsBitBoundariesWithTiSetAtThatMoment)
{
	const TxCase& c = GetParam();
	mcu.TMOD = 0x20;
	mcu.TH1 = 0xFE;
	mcu.TL1 = 0xFE;
	mcu.TCON = 0x40;
	mcu.PCON = c.pcon;
	mcu.SCON = c.scon;
	mcu.sfrW(0x99, 0xC5);
	uint64_t cycle = 0;
	while (bus.txBytes.empty() && cycle < 2000)
	{
		ASSERT_FALSE(mcu.SCON & 0x02) << "TI before the byte left, cycle " << cycle;
		mcu.update_peripherals();
		++cycle;
	}
	ASSERT_EQ(bus.txBytes.size(), 1u);
	EXPECT_EQ(bus.txBytes[0].what, 0xC5);
	EXPECT_EQ(cycle, c.cycles);
	EXPECT_TRUE(mcu.SCON & 0x02);
	EXPECT_EQ(mcu.tx_state, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, C515TransmitTiming, ::testing::Values(
	TxCase{"mode1_smod_31250", 0x40, 0x80, 320},      // 16 overflows of 2 cycles per bit, ten bits
	TxCase{"mode1_15625", 0x40, 0x00, 640},           // 32 overflows per bit
	TxCase{"mode3_smod", 0xC0, 0x80, 352},            // eleven bits
	TxCase{"mode3", 0xC0, 0x00, 704},
	TxCase{"mode2_smod", 0x80, 0x80, 30},             // 6 ticks a cycle: ceil(176 / 6)
	TxCase{"mode2", 0x80, 0x00, 59}),                 // 3 ticks a cycle: ceil(176 / 3)
	[](const auto& info) { return std::string(info.param.name); });

TEST_F(C515Peripherals, SbufWriteDuringATransmissionRestartsItWithTheNewByte)
{
	mcu.TMOD = 0x20;
	mcu.TH1 = 0xFE;
	mcu.TL1 = 0xFE;
	mcu.TCON = 0x40;
	mcu.PCON = 0x80;
	mcu.SCON = 0x40;
	mcu.sfrW(0x99, 0x11);
	for (int i = 0; i < 100; ++i)
		mcu.update_peripherals();
	mcu.sfrW(0x99, 0x22);
	uint64_t cycle = 100;
	while (bus.txBytes.empty() && cycle < 2000)
	{
		mcu.update_peripherals();
		++cycle;
	}
	ASSERT_EQ(bus.txBytes.size(), 1u);
	EXPECT_EQ(bus.txBytes[0].what, 0x22);
	// Bit boundaries stay on the 32-cycle grid: the next at 128, then nine more.
	EXPECT_EQ(cycle, 416u);
}

TEST_F(C515Peripherals, Int0LineSetsIe0ByLevelOrByFallingEdge)
{
	struct Case
	{
		const char* name;
		bool edgeMode;
		bool lineBefore;
		bool ie0Before;
		bool line;
		bool ie0After;
	};
	const Case cases[] = {
		{"level_low_requests", false, true, false, false, true},
		{"level_low_again", false, false, true, false, true},
		{"level_high_withdraws", false, false, true, true, false},
		{"level_high_stays_quiet", false, true, false, true, false},
		{"edge_falling_requests", true, true, false, false, true},
		{"edge_still_low_does_not_request_again", true, false, false, false, false},
		{"edge_rising_keeps_a_request", true, false, true, true, true},
		{"edge_high_keeps_a_request", true, true, true, true, true},
		{"edge_still_high_stays_quiet", true, true, false, true, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		mcu.reset();
		mcu.TCON = static_cast<uint8_t>((c.edgeMode ? 0x01 : 0x00) | (c.ie0Before ? 0x02 : 0x00));
		mcu.int0_level = c.lineBefore;
		mcu.setInt0(c.line);
		EXPECT_EQ((mcu.TCON & 0x02) != 0, c.ie0After);
		EXPECT_EQ(mcu.TCON & 0x01, c.edgeMode ? 0x01 : 0x00);
		EXPECT_EQ(mcu.int0_level, c.line);
	}
}

TEST_F(C515Peripherals, BitTimingCountersStayBelowOneBitWhileTheReceiverIsOff)
{
	// Mode 2 with SMOD adds 6 ticks every machine cycle: left to grow, the receive count would pass the
	// signed 32-bit range after some six minutes of machine time with REN clear.
	mcu.SCON = 0x80;
	mcu.PCON = 0x80;
	bus.lineLevel = [](uint64_t) { return true; };
	for (int i = 0; i < 100000; ++i)
	{
		mcu.update_peripherals();
		ASSERT_LT(mcu.rx_ticks, 16) << "cycle " << i;
		ASSERT_LT(mcu.tx_ticks, 16) << "cycle " << i;
	}
	EXPECT_EQ(mcu.rx_state, 0);
	EXPECT_EQ(mcu.rx_ticks, (100000 * 6) % 16) << "the phase is kept modulo one bit";
}

TEST_F(C515Peripherals, Timer2CountsOnlyWithTheMachineCycleInputAndReloadsOnlyInMode10)
{
	struct Case
	{
		uint8_t t2con;
		int cycles;
		uint8_t th2After, tl2After;
		bool tf2;
	};
	// TH2:TL2 start at FFFEh, CRCH:CRCL hold 1234h.
	const Case cases[] = {
		{0x01, 1, 0xFF, 0xFF, false},
		{0x01, 2, 0x00, 0x00, true},   // reload mode 00: runs on from 0
		{0x09, 2, 0x00, 0x00, true},   // reload mode 01
		{0x11, 2, 0x12, 0x34, true},   // reload mode 10
		{0x19, 2, 0x00, 0x00, true},   // reload mode 11
		{0x11, 3, 0x12, 0x35, true},
		{0x91, 3, 0xFF, 0xFF, false},  // prescaler: every second cycle
		{0x91, 4, 0x12, 0x34, true},
		{0x81, 4, 0x00, 0x00, true},
		{0x00, 9, 0xFF, 0xFE, false},  // stopped
		{0x02, 9, 0xFF, 0xFE, false},  // counter input: no pulses reach it
		{0x03, 9, 0xFF, 0xFE, false},  // gated: not driven
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "T2CON " << std::hex << int(c.t2con) << " cycles " << std::dec << c.cycles);
		mcu.reset();
		mcu.T2CON = c.t2con;
		mcu.TH2 = 0xFF;
		mcu.TL2 = 0xFE;
		mcu.CRCH = 0x12;
		mcu.CRCL = 0x34;
		for (int i = 0; i < c.cycles; ++i)
			mcu.update_peripherals();
		EXPECT_EQ(mcu.TH2, c.th2After);
		EXPECT_EQ(mcu.TL2, c.tl2After);
		EXPECT_EQ((mcu.IRCON & 0x40) != 0, c.tf2);
	}
}

TEST_F(C515Peripherals, Mode2ReceivesAtTheOscillatorRate)
{
	struct Case
	{
		uint8_t pcon;
		int ticksPerCycle;
		bool ninth;
		bool timer1;  // overflowing every machine cycle, which must not change mode 2's timing
	};
	for (const Case& c : {Case{0x80, 6, true, false}, Case{0x80, 6, false, false}, Case{0x00, 3, true, false},
			 Case{0x80, 6, true, true}, Case{0x00, 3, false, true}})
	{
		SCOPED_TRACE(testing::Message() << "SMOD " << (c.pcon >> 7) << " ninth " << c.ninth << " timer 1 " << c.timer1);
		mcu.reset();
		mcu.rx_buffer = 0;  // a reset keeps the previous case's byte
		mcu.PCON = c.pcon;
		if (c.timer1)
		{
			mcu.TMOD = 0x20;
			mcu.TH1 = 0xFF;
			mcu.TCON = 0x40;
		}
		mcu.sfrW(0x98, 0x90);  // mode 2, REN
		const uint8_t data = 0x5A;
		uint64_t cycle = 0;
		constexpr uint64_t kStart = 50;
		// One bit lasts 16 ticks: 8/3 machine cycles with SMOD, 16/3 without.
		bus.lineLevel = [&](uint64_t) {
			if (cycle < kStart)
				return true;
			const uint64_t bit = (cycle - kStart) * static_cast<uint64_t>(c.ticksPerCycle) / 16;
			if (bit == 0)
				return false;
			if (bit <= 8)
				return ((data >> (bit - 1)) & 1) != 0;
			if (bit == 9)
				return c.ninth;
			return true;
		};
		for (; cycle < kStart + 12 * 16 / static_cast<uint64_t>(c.ticksPerCycle); ++cycle)
			mcu.update_peripherals();
		EXPECT_EQ(mcu.rx_buffer, data);
		EXPECT_TRUE(mcu.SCON & 0x01);
		EXPECT_EQ((mcu.SCON & 0x04) != 0, c.ninth);
		EXPECT_EQ(mcu.rx_state, 1);
		bus.lineLevel = nullptr;
	}
}
