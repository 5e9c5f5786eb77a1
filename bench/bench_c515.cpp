// Emulated C515 machine cycles per second of host time, on a firmware-like mix: a MOVX copy loop, a
// subroutine with MUL, DIV, DA and bit tests, port and serial polling, A/D starts, timer 1 as the
// 31,250 bit/s baud generator and a timer 0 interrupt, run in board-frame slices of 21 cycles.
// bench/callgrind-c515 turns the fixed-length run into host instructions per machine cycle.

#include "virusc/c515.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
// Assembled with sdas8051 from:
//   0000: ljmp main
//   000B: push ACC / push PSW / inc 30h / mov a,30h / add a,#3 / mov 31h,a / pop PSW / pop ACC / reti
//   0100: main: timer 1 mode 2 at FEh with SMOD, serial mode 1 with REN, SETB TI, TR1, TR0, EA+ET0
//   loop: mov dptr,#2000h / mov r0,#40h / mov r7,#20h
//   copy: movx a,@dptr / add a,r7 / mov @r0,a / inc r0 / inc dptr / djnz r7,copy
//         lcall work / jnb TI,nosend / clr TI / mov SBUF,a
//   nosend: jnb RI,norecv / clr RI / mov a,SBUF / movx @dptr,a
//   norecv: mov P1,#5Ah / mov a,P1 / anl P1,#0Fh / mov DAPR,#0 / sjmp loop
//   work: mov a,#37h / mov b,#11h / mul ab / mov r2,a / mov a,b / rlc a / xch a,r2 / subb a,r2 / da a
//         mov b,#7 / div ab / cjne a,#3,w1 / w1: jc w2 / cpl c / w2: mov 20h,a / jb 00h,w3 / setb 01h
//         w3: ret
const uint8_t kVectors[] = {
	0x02, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0xE0, 0xC0, 0xD0, 0x05,
	0x30, 0xE5, 0x30, 0x24, 0x03, 0xF5, 0x31, 0xD0, 0xD0, 0xD0, 0xE0, 0x32,
};
const uint8_t kMain[] = {
	0x75, 0x89, 0x21, 0x75, 0x8D, 0xFE, 0x75, 0x8B, 0xFE, 0x43, 0x87, 0x80, 0x75, 0x98, 0x50, 0xD2,
	0x99, 0xD2, 0x8E, 0xD2, 0x8C, 0x75, 0xA8, 0x82, 0x90, 0x20, 0x00, 0x78, 0x40, 0x7F, 0x20, 0xE0,
	0x2F, 0xF6, 0x08, 0xA3, 0xDF, 0xF9, 0x12, 0x01, 0x45, 0x30, 0x99, 0x04, 0xC2, 0x99, 0xF5, 0x99,
	0x30, 0x98, 0x05, 0xC2, 0x98, 0xE5, 0x99, 0xF0, 0x75, 0x90, 0x5A, 0xE5, 0x90, 0x53, 0x90, 0x0F,
	0x75, 0xDA, 0x00, 0x80, 0xD3, 0x74, 0x37, 0x75, 0xF0, 0x11, 0xA4, 0xFA, 0xE5, 0xF0, 0x33, 0xCA,
	0x9A, 0xD4, 0x75, 0xF0, 0x07, 0x84, 0xB4, 0x03, 0x00, 0x40, 0x01, 0xB3, 0xF5, 0x20, 0x20, 0x00,
	0x02, 0xD2, 0x01, 0x22,
};

constexpr int kFrameCycles = 21;       // machine cycles the board gives the C515 per 46,875 Hz frame
constexpr uint64_t kMidiByteCycles = 320;

// A board stand-in: RAM behind MOVX, idle pins, and a MIDI byte on the receive line now and then, queued
// between run() calls as the board queues its MIDI input.
class BenchBus final : public virusc::C515::Bus
{
public:
	const virusc::C515* mcu = nullptr;
	std::vector<uint8_t> xram = std::vector<uint8_t>(0x10000, 0x11);
	uint64_t nextByteAt = 5000;
	uint64_t start = 0;
	bool queued = false;
	bool busy = false;
	uint8_t sent = 0;

	void queueDueByte()
	{
		if (!queued && !busy && mcu->total_cycles >= nextByteAt)
			queued = true;
	}

	uint8_t xread(uint16_t a) override { return xram[a]; }
	void xwrite(uint16_t a, uint8_t v) override { xram[a] = v; }
	uint8_t portIn(int) override { return 0xFF; }
	void portOut(int, uint8_t) override {}
	uint8_t analogIn(int channel) override { return static_cast<uint8_t>(channel * 16); }
	bool rxIdle() override { return !busy && !queued; }
	bool rxd() override
	{
		const uint64_t now = mcu->total_cycles;
		if (!busy && queued)
		{
			queued = false;
			busy = true;
			start = now;
		}
		if (!busy)
			return true;
		const uint64_t bit = (now - start) / 32;
		if (bit >= 10)
		{
			busy = false;
			nextByteAt = now + 5000;
			return true;
		}
		return bit == 0 ? false : bit == 9 ? true : ((0x90 >> (bit - 1)) & 1) != 0;
	}
	void txByte(uint8_t value) override { sent = value; }
};

void BM_C515FirmwareMix(benchmark::State& state)
{
	std::vector<uint8_t> code(0x10000, 0);
	std::copy(std::begin(kVectors), std::end(kVectors), code.begin());
	std::copy(std::begin(kMain), std::end(kMain), code.begin() + 0x100);
	BenchBus bus;
	virusc::C515 mcu(&bus);
	bus.mcu = &mcu;
	mcu.code_windows[0] = code.data();
	mcu.code_windows[1] = code.data() + 0x8000;
	mcu.reset();

	uint64_t cycles = 0;
	for (auto _ : state)
	{
		bus.queueDueByte();
		cycles += static_cast<uint64_t>(mcu.run(kFrameCycles));
	}
	benchmark::DoNotOptimize(bus.sent);
	state.counters["machine_cycles_per_s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
	state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
	// The plain count, for bench/callgrind-c515 to divide the run loop's host instructions by.
	state.counters["machine_cycles"] = static_cast<double>(cycles);
}
BENCHMARK(BM_C515FirmwareMix);
// A fixed amount of emulated time (about one second), so that callgrind counts compare between builds.
BENCHMARK(BM_C515FirmwareMix)->Iterations(47000);
}  // namespace
