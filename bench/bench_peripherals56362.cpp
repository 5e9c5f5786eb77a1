// Cost of the DSP56362 peripheral set on the DSP's hot path: register dispatch, the host pointers that
// generated code reads through, and steps of a core whose ESAI runs at the default sample period.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "dsp56k/dsp.h"
#include "dsp56k/peripherals56362.h"

#include "bench/bench_core.h"

namespace
{
	using namespace dsp56k;

	using Core = benchcore::Core<Peripherals56362>;

	// Registers a program reads often: ESAI status and control, host status, a timer, DMA, IDR, a file word.
	constexpr std::array<TWord, 8> kReadMix = {0xffffb3, 0xffffb5, 0xffffc3, 0xffff8c, 0xffffd8, 0xfffff5, 0xffff95, 0xffffbe};

	void BM_ReadDispatch(benchmark::State& _state)
	{
		Core c;
		size_t i = 0;
		for(auto _ : _state)
		{
			benchmark::DoNotOptimize(c.periph.read(kReadMix[i++ & 7], Nop));
		}
	}
	BENCHMARK(BM_ReadDispatch);

	void BM_WriteFileWord(benchmark::State& _state)
	{
		Core c;
		TWord v = 0;
		for(auto _ : _state)
		{
			c.periph.write(0xffff95, ++v);
			benchmark::ClobberMemory();
		}
	}
	BENCHMARK(BM_WriteFileWord);

	void BM_ReadThroughHostPointer(benchmark::State& _state)
	{
		Core c;
		const TWord* p = c.periph.readAsPtr(0xffffb3, Nop);
		for(auto _ : _state)
		{
			benchmark::DoNotOptimize(*p);
			benchmark::ClobberMemory();
		}
	}
	BENCHMARK(BM_ReadThroughHostPointer);

	// One step with the ESAI transmitting; the frame is taken as the board does.
	void BM_StepWithEsaiRunning(benchmark::State& _state)
	{
		Core c;
		c.periph.write(0xffffb5, 0x1);
		auto& out = c.periph.getEsai().getAudioOutputs();
		for(auto _ : _state)
		{
			c.dsp.exec();
			if(!out.empty())
				out.pop_front();
		}
		_state.counters["frames"] = benchmark::Counter(static_cast<double>(c.periph.getEsai().getTxFrameCount()));
	}
	BENCHMARK(BM_StepWithEsaiRunning);
}
