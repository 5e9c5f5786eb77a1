// Interpreter speed on two kernels, reported in DSP instructions per second:
// - a synthesizer-style kernel: a DO loop of multiply-accumulates with XY parallel moves over modulo buffers;
// - a branchy kernel: subroutine calls, conditional jumps, bit tests and peripheral moves.
// bench/callgrind-interpreter counts host instructions per DSP instruction of the same kernels.

#include <benchmark/benchmark.h>

#include <iterator>

#include "dsp56k/dsp.h"
#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"

namespace
{
	using namespace dsp56k;

	// DO #4095,end
	// MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0
	// MAC Y1,X1,B  X:(R0)+,X1  Y:(R4)+,Y1
	// ADD B,A      A,X:(R1)+
	// end: NOP
	constexpr TWord kMacProgram[] = {
		0x06ff8f,	// DO #$FFF
		0x000004,	// loop end address
		0xf098d2,	// MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0
		0xf598fa,	// MAC Y1,X1,B X:(R0)+,X1 Y:(R4)+,Y1
		0x565910,	// ADD B,A A,X:(R1)+
		0x000000,	// NOP
	};

	// A counts the rounds down in its lowest bit.
	// loop:  JSR sub
	//        BTST #0,X:(R3)+
	//        JCS skip
	//        MOVEP X0,X:$FFFFC5
	// skip:  DEC A
	//        JNE loop
	//        NOP
	// sub:   RTS
	constexpr TWord kBranchyProgram[] = {
		0x0d0010,	// JSR $10
		0x0b5b20,	// BTST #0,X:(R3)+
		0x0e8004,	// JCS $4
		0x08c405,	// MOVEP X0,X:$FFFFC5
		0x00000a,	// DEC A
		0x0e2000,	// JNE $0
		0x000000,	// NOP
	};
	constexpr TWord kBranchySubroutine = 0x10;
	constexpr TWord kRts = 0x00000c;
	constexpr uint32_t kBranchyRounds = 4096;

	// A core over empty peripheral sets with one kernel in its memory.
	struct Kernel
	{
		DefaultMemoryValidator validator;
		Memory memory{validator, 0x1000, 0x1000};
		PeripheralsNop periphX;
		PeripheralsNop periphY;
		DSP dsp{memory, &periphX, &periphY};
		TWord end = 0;	// the program has run when PC reaches it (its subroutines lie beyond)

		template<size_t N> void load(const TWord (&_program)[N])
		{
			for (TWord i = 0; i < N; ++i)
				dsp.memWriteP(i, _program[i]);
			end = N;
		}

		void x(const TWord _address, const TWord _value) { EMemArea a = MemArea_X; memory.dspWrite(a, _address, _value); }
		void y(const TWord _address, const TWord _value) { EMemArea a = MemArea_Y; memory.dspWrite(a, _address, _value); }
	};

	void setUpMac(Kernel& _k)
	{
		_k.load(kMacProgram);
		for (TWord i = 0; i < 16; ++i)
		{
			_k.x(0x100 + i, 0x010000 * (i + 1));
			_k.y(0x200 + i, 0x7f0000 - 0x020000 * i);
		}
		auto& r = _k.dsp.regs();
		_k.dsp.set_m(0, 15);
		_k.dsp.set_m(4, 15);
		r.r[0] = 0x100;
		r.r[4] = 0x200;
	}

	void startMac(Kernel& _k)
	{
		_k.dsp.regs().r[1] = 0x400;
	}

	void setUpBranchy(Kernel& _k)
	{
		_k.load(kBranchyProgram);
		_k.dsp.memWriteP(kBranchySubroutine, kRts);
		for (TWord i = 0; i < 16; ++i)
			_k.x(0x300 + i, i * 0x010101);
		_k.dsp.set_m(3, 15);
		_k.dsp.regs().r[3] = 0x300;
	}

	void startBranchy(Kernel& _k)
	{
		_k.dsp.regs().a = int64_t(kBranchyRounds) << 8;
	}

	// One run of the kernel's program; kept out of line so that callgrind can count it alone.
	[[gnu::noinline]] uint64_t runKernel(Kernel& _k)
	{
		auto& r = _k.dsp.regs();
		r.pc = 0;
		const uint64_t before = _k.dsp.getInstructionCounter();
		while (r.pc != _k.end)
			_k.dsp.execInterpreted();
		return _k.dsp.getInstructionCounter() - before;
	}

	void runBenchmark(benchmark::State& _state, void (*_setUp)(Kernel&), void (*_start)(Kernel&))
	{
		Kernel k;
		_setUp(k);

		uint64_t instructions = 0;
		for (auto _ : _state)
		{
			_start(k);
			instructions += runKernel(k);
			benchmark::DoNotOptimize(k.dsp.regs().a);
		}

		_state.counters["dsp_instructions_per_second"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
		_state.counters["dsp_instructions"] = static_cast<double>(instructions);
	}

	void interpreterMacLoop(benchmark::State& _state)
	{
		runBenchmark(_state, &setUpMac, &startMac);
	}

	void interpreterBranchyLoop(benchmark::State& _state)
	{
		runBenchmark(_state, &setUpBranchy, &startBranchy);
	}
}

// A fixed number of runs: callgrind then counts exactly the instructions the counter reports.
BENCHMARK(interpreterMacLoop)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(interpreterBranchyLoop)->Unit(benchmark::kMillisecond)->Iterations(40);
