// Cost of one DSP step when nothing is due: the exec-function call and the call into the code at PC.

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp56k/dsp.h"

#include "bench/bench_core.h"

namespace
{
	using namespace dsp56k;

	using Core = benchcore::Core<PeripheralsNop>;

	void BM_StepNothingDue(benchmark::State& _state)
	{
		Core c;
		for(auto _ : _state)
			c.dsp.exec();
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()));
	}
	BENCHMARK(BM_StepNothingDue);

	// Every step serves one non-maskable interrupt raised just before it.
	void BM_StepWithInterrupt(benchmark::State& _state)
	{
		Core c;
		for(auto _ : _state)
		{
			c.dsp.injectInterrupt(0x02);
			c.dsp.exec();
			c.dsp.exec();	// the step after the interrupt
		}
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()));
	}
	BENCHMARK(BM_StepWithInterrupt);
}
