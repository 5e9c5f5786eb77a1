// The event-driven peripheral time of C515::run against the per-cycle model it replaces (per_cycle_stepping):
// both run the same 8051 programs (c515_fixtures/, assembled with SDCC) in the same run() slices, with the
// same MIDI bytes arriving and the same INT0 changes between slices. Every special function register read
// and write, every bus call and the cycle count at each must agree, and so must every field after each slice.

#include "virusc/c515.h"

#include "c515_fixtures/assemble.h"
#include "c515_fixtures/midi_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Access
{
	char kind;       // R/W special function register, x/X MOVX read/write, i/o port in/out, a A/D, d rxd, t txByte
	uint16_t what;   // address, port or channel
	uint8_t value;
	uint64_t cycle;  // total_cycles at the access
	uint16_t pc;

	bool operator==(const Access& o) const
	{
		return kind == o.kind && what == o.what && value == o.value && cycle == o.cycle && pc == o.pc;
	}
};

std::string describe(const Access& a)
{
	std::ostringstream s;
	s << a.kind << " 0x" << std::hex << a.what << " = 0x" << int(a.value) << " at cycle " << std::dec << a.cycle
	  << " pc 0x" << std::hex << a.pc;
	return s.str();
}

// Logs everything the core does to the outside, plays queued bytes onto the receive line and gives A/D values that change with time, so a conversion read a cycle early or late shows.
class TraceBus final : public virusc::C515::Bus, public virusc::C515::SfrTrace
{
public:
	static constexpr uint16_t kResetAddress = 0xFFFF;  // a MOVX write here resets the core, as the board may
	virusc::C515* mcu = nullptr;
	std::vector<Access> log;
	std::vector<uint8_t> xram = std::vector<uint8_t>(0x10000, 0);
	c515_fixtures::MidiLine line;

	void add(char kind, uint16_t what, uint8_t value) { log.push_back({kind, what, value, mcu->total_cycles, mcu->pc}); }

	void sfrAccess(bool write, uint8_t address, uint8_t value) override { add(write ? 'W' : 'R', address, value); }
	uint8_t xread(uint16_t a) override
	{
		add('x', a, xram[a]);
		return xram[a];
	}
	void xwrite(uint16_t a, uint8_t v) override
	{
		add('X', a, v);
		xram[a] = v;
		if (a == kResetAddress)
			mcu->reset();
	}
	uint8_t portIn(int port) override
	{
		const auto v = static_cast<uint8_t>(0xF0 | (mcu->total_cycles & 0x0F));
		add('i', static_cast<uint16_t>(port), v);
		return v;
	}
	void portOut(int port, uint8_t value) override { add('o', static_cast<uint16_t>(port), value); }
	uint8_t analogIn(int channel) override
	{
		const auto v = static_cast<uint8_t>(channel * 16 + (mcu->total_cycles & 0x0F));
		add('a', static_cast<uint16_t>(channel), v);
		return v;
	}
	void txByte(uint8_t value) override { add('t', 0, value); }
	bool rxIdle() override { return line.idle(); }
	bool rxd() override
	{
		const bool level = line.level(mcu->total_cycles);
		add('d', 0, level ? 1 : 0);
		return level;
	}

};

struct Board
{
	TraceBus bus;
	virusc::C515 mcu{&bus};

	Board(const std::vector<uint8_t>& code, bool perCycle)
	{
		bus.mcu = &mcu;
		mcu.code_windows[0] = code.data();
		mcu.code_windows[1] = code.data() + 0x8000;
		mcu.per_cycle_stepping = perCycle;
		mcu.sfr_trace = &bus;
		mcu.reset();
	}
};

// Every field of the core, named, so a difference says where it is.
void expectSameState(const virusc::C515& a, const virusc::C515& b, const std::string& where)
{
	SCOPED_TRACE(where);
#define C515_SAME(field) EXPECT_EQ(+a.field, +b.field) << #field
	C515_SAME(pc); C515_SAME(DPTR); C515_SAME(ACC); C515_SAME(PSW); C515_SAME(B); C515_SAME(SP);
	C515_SAME(PCON); C515_SAME(TCON); C515_SAME(TMOD); C515_SAME(SCON); C515_SAME(rx_buffer);
	C515_SAME(IEN0); C515_SAME(IEN1); C515_SAME(IP0); C515_SAME(IP1); C515_SAME(IRCON); C515_SAME(T2CON);
	C515_SAME(int0_level); C515_SAME(P0); C515_SAME(P1); C515_SAME(P2); C515_SAME(P3); C515_SAME(P4); C515_SAME(P5);
	C515_SAME(TL0); C515_SAME(TL1); C515_SAME(TH0); C515_SAME(TH1); C515_SAME(TL2); C515_SAME(TH2);
	C515_SAME(CRCL); C515_SAME(CRCH); C515_SAME(ADCON0); C515_SAME(ADDAT); C515_SAME(DAPR);
	C515_SAME(ad_countdown); C515_SAME(t2_phase); C515_SAME(pending_cycles); C515_SAME(budget);
	C515_SAME(irq_level); C515_SAME(irq_active); C515_SAME(irq_skip); C515_SAME(total_cycles);
	C515_SAME(tx_data); C515_SAME(rx_shift); C515_SAME(tx_state); C515_SAME(rx_state); C515_SAME(rx_bit9);
	C515_SAME(smod_phase); C515_SAME(rx_ticks); C515_SAME(tx_ticks);
#undef C515_SAME
	EXPECT_TRUE(std::equal(std::begin(a.iram), std::end(a.iram), std::begin(b.iram))) << "iram";
	EXPECT_TRUE(std::equal(std::begin(a.sfr_store), std::end(a.sfr_store), std::begin(b.sfr_store))) << "sfr_store";
}

struct MixCase
{
	const char* fixture;
	uint64_t cycles;       // machine cycles to run
	int maxSlice;          // run() slices are 1 to maxSlice cycles long
	uint64_t bytePeriod;   // a byte is queued on the receive line this often (0: never)
	uint64_t int0Period;   // INT0 is pulled low for 40 cycles this often (0: never)
};

void PrintTo(const MixCase& c, std::ostream* os)
{
	*os << c.fixture << ", " << c.cycles << " cycles in slices of up to " << c.maxSlice;
}

class C515EventsAgainstPerCycle : public ::testing::TestWithParam<MixCase>
{
};

TEST_P(C515EventsAgainstPerCycle, EveryAccessAndFieldAgreesToTheCycle)
{
	const MixCase& c = GetParam();
	PELKO_REQUIRE_TOOL(c515_fixtures::sdccInstalled(), "SDCC (sdas8051, sdld, makebin)");
	const std::vector<uint8_t> code = c515_fixtures::assemble(c.fixture);
	ASSERT_EQ(code.size(), 0x10000u) << "could not assemble " << c.fixture;

	Board reference(code, true);
	Board events(code, false);
	std::mt19937 rng(0xC515u);
	std::uniform_int_distribution<int> slice(1, c.maxSlice);
	uint64_t nextByte = c.bytePeriod;
	uint8_t byteValue = 0x21;
	int slices = 0;
	uint64_t elapsed = 0;  // requested cycles: total_cycles starts again at a reset
	while (elapsed < c.cycles)
	{
		if (c.bytePeriod && elapsed >= nextByte)
		{
			nextByte = elapsed + c.bytePeriod;
			byteValue = static_cast<uint8_t>(byteValue * 5 + 3);
			reference.bus.line.queue.push_back(byteValue);
			events.bus.line.queue.push_back(byteValue);
		}
		if (c.int0Period)
		{
			const bool low = elapsed % c.int0Period < 40;
			reference.mcu.setInt0(!low);
			events.mcu.setInt0(!low);
		}
		const int n = slice(rng);
		elapsed += static_cast<uint64_t>(n);
		const int ranReference = reference.mcu.run(n);
		const int ranEvents = events.mcu.run(n);
		ASSERT_EQ(ranReference, ranEvents) << "slice " << slices;
		++slices;
		if (reference.mcu.total_cycles != events.mcu.total_cycles || reference.bus.log.size() != events.bus.log.size())
			break;
		if (slices % 64 == 0)
		{
			expectSameState(reference.mcu, events.mcu, "after slice " + std::to_string(slices));
			if (::testing::Test::HasFailure())
				break;
		}
	}
	expectSameState(reference.mcu, events.mcu, "at the end");

	const auto& want = reference.bus.log;
	const auto& got = events.bus.log;
	size_t i = 0;
	while (i < want.size() && i < got.size() && want[i] == got[i])
		++i;
	if (i < want.size() || i < got.size())
		ADD_FAILURE() << "first difference at access " << i << " of " << want.size() << ": per-cycle "
					  << (i < want.size() ? describe(want[i]) : "nothing") << ", event-driven "
					  << (i < got.size() ? describe(got[i]) : "nothing");

	// The programs must have exercised what they are about.
	int sfrReads = 0, conversions = 0, sent = 0, samples = 0;
	for (const Access& a : want)
	{
		sfrReads += a.kind == 'R';
		conversions += a.kind == 'a';
		sent += a.kind == 't';
		samples += a.kind == 'd';
	}
	EXPECT_GT(sfrReads, 1000);
	const std::string name = c.fixture;
	if (name == "reset_mix")
	{
		EXPECT_GT(std::count_if(want.begin(), want.end(), [](const Access& a) { return a.kind == 'X'; }), 100);
	}
	if (name == "adc_mix")
	{
		EXPECT_GT(conversions, 100);
	}
	if (name == "serial_mix")
	{
		EXPECT_GT(sent, 20);
		EXPECT_GT(samples, 200);
	}
}

INSTANTIATE_TEST_SUITE_P(Programs, C515EventsAgainstPerCycle, ::testing::Values(
	MixCase{"timers_mix", 400000, 40, 0, 7919},
	MixCase{"timers_mix", 100000, 3, 0, 0},
	MixCase{"timers_mix", 400000, 4000, 0, 0},  // long runs: a missed plan is not mended by the next run
	MixCase{"serial_mix", 600000, 40, 1500, 0},
	MixCase{"serial_mix", 150000, 22, 350, 0},
	MixCase{"serial_mix", 600000, 4000, 1500, 0},
	MixCase{"adc_mix", 200000, 40, 0, 0},
	MixCase{"adc_mix", 50000, 2, 0, 0},
	MixCase{"adc_mix", 200000, 4000, 0, 0},
	MixCase{"reset_mix", 100000, 40, 700, 0}),
	[](const auto& info) {
		return std::string(info.param.fixture) + "_slices_to_" + std::to_string(info.param.maxSlice);
	});
}  // namespace
