// JIT against interpreter on program control, in one run: a DO loop whose body calls a subroutine, runs a REP
// over an addition and leaves an inner DO loop by BRKcc, reported in DSP instructions per second for each. The
// fixed variants run a set number of program passes for callgrind (host instructions per DSP instruction inside
// measuredJitRun and measuredInterpreterRun):
//   valgrind --tool=callgrind --toggle-collect='*measuredJitRun*' build/bench/bench_jit_program --benchmark_filter='^jitProgramFixed/'

#include "bench/bench_jit_kernel.h"

namespace
{
	using namespace benchjit;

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

	struct Kernel : Machine
	{
		Kernel()
		{
			loadP(kOrigin, kProgram);
			loadP(0x180, kSub);
			dsp.set_m(0, 15);
			dsp.set_m(4, 15);
			dsp.getJit().checkModeChange();
		}

		// One pass of the program; the DSP instructions it ran.
		template<bool Jit> uint64_t run()
		{
			auto& r = dsp.regs();
			r.r[0] = 0x100;
			r.r[4] = 0x200;
			r.x = 0x000100000000ull;
			r.y = 0x200000000000ull;
			r.a = 0;
			r.b = 0;
			return runUntil<Jit>(kOrigin, kEnd);
		}
	};

	template<bool Jit> void programControl(benchmark::State& _state)
	{
		Kernel k;
		measurePasses<Jit>(_state, k);
	}

	void jitProgram(benchmark::State& _state)			{ programControl<true>(_state); }
	void interpreterProgram(benchmark::State& _state)	{ programControl<false>(_state); }
}

BENCHMARK(jitProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(interpreterProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(jitProgram)->Name("jitProgramFixed")->Iterations(kFixedPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(interpreterProgram)->Name("interpreterProgramFixed")->Iterations(kFixedPasses)->Unit(benchmark::kMillisecond);
