// JIT against interpreter on the synthesizer-style kernels of bench/jit_kernels.h (MAC loop, biquad, table
// oscillator, peripheral moves, program control), in one run, reported in DSP instructions per second. Each
// kernel runs as jit<Name>, jit<Name>NoOptimizer and interpreter<Name>; the <...>Fixed variants run a set
// number of passes for bench/callgrind-jit, which counts host instructions per DSP instruction inside
// measuredJitRun and measuredInterpreterRun.

#include <string>

#include "bench/bench_jit_kernel.h"

namespace
{
	using namespace benchjit;

	constexpr benchmark::IterationCount kFixedPasses = 50;

	template<bool Jit> void kernelPasses(benchmark::State& _state, const jitkernels::Kernel& _kernel, const bool _optimizer)
	{
		Machine m(_kernel, _optimizer);
		measurePasses<Jit>(_state, m);
	}

	void registerVariant(const std::string& _name, void (*_run)(benchmark::State&, const jitkernels::Kernel&, bool),
		const jitkernels::Kernel& _kernel, const bool _optimizer)
	{
		benchmark::RegisterBenchmark(_name.c_str(), _run, _kernel, _optimizer)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark((_name + "Fixed").c_str(), _run, _kernel, _optimizer)->Iterations(kFixedPasses)->Unit(benchmark::kMillisecond);
	}

	[[maybe_unused]] const bool g_registered = []
	{
		for(const auto& k : jitkernels::kernels())
		{
			registerVariant(std::string("jit") + k.name, &kernelPasses<true>, k, true);
			registerVariant(std::string("jit") + k.name + "NoOptimizer", &kernelPasses<true>, k, false);
			registerVariant(std::string("interpreter") + k.name, &kernelPasses<false>, k, true);
		}
		return true;
	}();
}
