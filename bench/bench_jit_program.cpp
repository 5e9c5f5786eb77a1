// JIT against interpreter on program control, in one run: a DO loop whose body calls a subroutine, runs a REP
// over an addition and leaves an inner DO loop by BRKcc, reported in DSP instructions per second for each. The
// fixed variants run a set number of program passes for callgrind (host instructions per DSP instruction inside
// measuredJitRun and measuredInterpreterRun):
//   valgrind --tool=callgrind --toggle-collect='*measuredJitRun*' build/bench/bench_jit_program --benchmark_filter='^jitProgramFixed/'

#include <benchmark/benchmark.h>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"

namespace
{
	using namespace dsp56k;

	// At P:$100, outside the interrupt vectors:
	//        DO #1023,end
	//        JSR sub
	//        REP #6
	//        ADD X,A
	//        DO #8,inner
	//        ADD Y1,B
	//        BRKES               leaves once B needs its extension
	// inner: NOP
	// end:   NOP
	//        JMP to itself: the program's end
	// sub:   MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0
	//        RTS
	constexpr TWord kProgram[] = {
		0x06ff83, 0x00010a,
		0x0d0180,
		0x0606a0, 0x200020,
		0x060880, 0x000109,
		0x200078,
		0x00021d,
		0x000000,
		0x000000,
		0x0c010b,
	};
	constexpr TWord kSub[] = {0xf098d2, 0x00000c};
	constexpr TWord kOrigin = 0x100;
	constexpr TWord kEnd = 0x10b;
	constexpr uint64_t kFixedPasses = 20;

	struct Kernel
	{
		// an external part from $800 gives the memory its host views, as the machine's memory has them
		Kernel() : memory(validator, 0x1000, 0x1000, 0x800), dsp(memory, &periphX, &periphY)
		{
			for(TWord i = 0; i < std::size(kProgram); ++i)
				dsp.memWriteP(kOrigin + i, kProgram[i]);
			for(TWord i = 0; i < std::size(kSub); ++i)
				dsp.memWriteP(0x180 + i, kSub[i]);
			dsp.set_m(0, 15);
			dsp.set_m(4, 15);
			dsp.getJit().checkModeChange();
		}

		// One pass of the program; the DSP instructions it ran.
		template<bool Jit> uint64_t run()
		{
			auto& r = dsp.regs();
			r.pc = kOrigin;
			r.r[0] = 0x100;
			r.r[4] = 0x200;
			r.x = 0x000100000000ull;
			r.y = 0x200000000000ull;
			r.a = 0;
			r.b = 0;
			const uint64_t before = dsp.getInstructionCounter();
			while(r.pc != kEnd)
			{
				if constexpr (Jit)
					dsp.exec();
				else
					dsp.stepInterpreted();
			}
			return dsp.getInstructionCounter() - before;
		}

		DefaultMemoryValidator validator;
		Memory memory;
		PeripheralsNop periphX;
		PeripheralsNop periphY;
		DSP dsp;
	};

	__attribute__((noinline)) uint64_t measuredJitRun(Kernel& _k)
	{
		return _k.run<true>();
	}

	__attribute__((noinline)) uint64_t measuredInterpreterRun(Kernel& _k)
	{
		return _k.run<false>();
	}

	template<bool Jit> void programControl(benchmark::State& _state)
	{
		Kernel k;
		k.run<Jit>();	// compiles the blocks outside the measurement

		uint64_t instructions = 0;
		for(auto _ : _state)
		{
			instructions += Jit ? measuredJitRun(k) : measuredInterpreterRun(k);
			benchmark::DoNotOptimize(k.dsp.regs().a);
		}

		_state.counters["dsp_instructions_per_second"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
		_state.counters["dsp_instructions"] = static_cast<double>(instructions);
	}

	void jitProgram(benchmark::State& _state)			{ programControl<true>(_state); }
	void interpreterProgram(benchmark::State& _state)	{ programControl<false>(_state); }
}

BENCHMARK(jitProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(interpreterProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(jitProgram)->Name("jitProgramFixed")->Iterations(kFixedPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(interpreterProgram)->Name("interpreterProgramFixed")->Iterations(kFixedPasses)->Unit(benchmark::kMillisecond);
