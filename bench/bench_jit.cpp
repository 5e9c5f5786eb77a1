// JIT against interpreter on one synthesizer-style kernel, in one run: a DO loop of multiply-accumulates
// with XY parallel moves over modulo buffers, reported in DSP instructions per second for each. The fixed
// variants run a set number of program passes for bench/callgrind-jit, which counts host instructions
// per DSP instruction inside measuredJitRun and measuredInterpreterRun. The JIT runs with its block
// optimizer on and, for comparison, off.

#include "bench/bench_jit_kernel.h"

namespace
{
	using namespace benchjit;

	// At P:$100, outside the interrupt vectors:
	// DO #4095,end
	// MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0
	// MAC Y1,X1,B  X:(R0)+,X1  Y:(R4)+,Y1
	// ADD B,A      A,X:(R1)+
	// end: NOP
	// JMP to itself: the program's end
	constexpr TWord kProgram[] = {
		0x06ff8f,	// DO #$FFF
		0x000104,	// last address of the loop body
		0xf098d2,	// MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0
		0xf598fa,	// MAC Y1,X1,B X:(R0)+,X1 Y:(R4)+,Y1
		0x565910,	// ADD B,A A,X:(R1)+
		0x000000,	// NOP
		0x0c0106,	// JMP $106
	};
	constexpr TWord kOrigin = 0x100;
	constexpr TWord kEnd = 0x106;
	constexpr int kFixedPasses = 20;

	struct Kernel : Machine
	{
		explicit Kernel(const bool _optimizer = true)
		{
			auto config = dsp.getJit().getConfig();
			config.useOptimizer = _optimizer;
			dsp.getJit().setConfig(config);

			loadP(kOrigin, kProgram);

			for(TWord i = 0; i < 16; ++i)
			{
				EMemArea x = MemArea_X;
				EMemArea y = MemArea_Y;
				memory.dspWrite(x, 0x100 + i, 0x010000 * (i + 1));
				memory.dspWrite(y, 0x200 + i, 0x7f0000 - 0x020000 * i);
			}

			dsp.set_m(0, 15);
			dsp.set_m(4, 15);
			dsp.getJit().checkModeChange();
			auto& r = dsp.regs();
			r.r[0] = 0x100;
			r.r[4] = 0x200;
		}

		// One pass of the program; the DSP instructions it ran.
		template<bool Jit> uint64_t run()
		{
			dsp.regs().r[1] = 0x400;
			return runUntil<Jit>(kOrigin, kEnd);
		}
	};

	template<bool Jit> void macLoop(benchmark::State& _state, const bool _optimizer = true)
	{
		Kernel k(_optimizer);
		measurePasses<Jit>(_state, k);
	}

	void jitMacLoop(benchmark::State& _state)			{ macLoop<true>(_state); }
	void interpreterMacLoop(benchmark::State& _state)	{ macLoop<false>(_state); }
	void jitMacLoopNoOptimizer(benchmark::State& _state)	{ macLoop<true>(_state, false); }
}

BENCHMARK(jitMacLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(interpreterMacLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(jitMacLoopNoOptimizer)->Unit(benchmark::kMillisecond);
BENCHMARK(jitMacLoop)->Name("jitMacLoopFixed")->Iterations(kFixedPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(interpreterMacLoop)->Name("interpreterMacLoopFixed")->Iterations(kFixedPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(jitMacLoopNoOptimizer)->Name("jitMacLoopNoOptimizerFixed")->Iterations(kFixedPasses)->Unit(benchmark::kMillisecond);
