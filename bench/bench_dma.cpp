// Cost of DMA block moves (plain X/Y memory is one host copy, P memory goes word by word with code
// invalidation) and of the timers' batched service.

#include <benchmark/benchmark.h>

#include "dsp56k/dsp.h"
#include "dsp56k/peripherals56362.h"

namespace
{
	using namespace dsp56k;

	struct Core
	{
		Core() : memory(validator, 0x4000, 0x4000), dsp(memory, &periph, &nop)
		{
			for(TWord a = 0; a < 0x4000; ++a)
				dsp.memWrite(MemArea_X, a, a * 3);
		}

		DefaultMemoryValidator validator;
		Memory memory;
		Peripherals56362 periph;
		PeripheralsNop nop;
		DSP dsp;
	};

	constexpr TWord kDE = 1u << 23;
	constexpr TWord kBlockByDE = 3u << 19;

	// One block started by DE per iteration; _dcr holds the spaces and address modes.
	void runBlocks(benchmark::State& _state, const TWord _dcr, const TWord _dsr, const TWord _ddr)
	{
		Core c;
		const auto words = static_cast<TWord>(_state.range(0));
		DmaChannel& ch = c.periph.getDma().getChannel(0);
		ch.setDCO(words - 1);
		ch.setDSR(_dsr);
		ch.setDDR(_ddr);

		TWord v = 0;
		for(auto _ : _state)
		{
			ch.setDCR(_dcr | kBlockByDE);
			ch.setDSR(_dsr);
			ch.setDDR(_ddr);
			// a changed source word each round, so that P writes really invalidate
			c.dsp.memWrite(MemArea_X, _dsr, ++v);
			ch.setDCR(_dcr | kBlockByDE | kDE);
			benchmark::DoNotOptimize(c.memory.getMemAreaPtr(MemArea_Y));
		}
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()) * words);
	}

	// X to Y, both incrementing: one host copy
	void BM_DmaCopyXY(benchmark::State& _state) { runBlocks(_state, 0x4 | (5u << 4) | (5u << 7), 0x100, 0x100); }
	BENCHMARK(BM_DmaCopyXY)->Arg(64)->Arg(1024);

	// X to P: word by word through the code invalidation
	void BM_DmaCopyXP(benchmark::State& _state) { runBlocks(_state, 0x8 | (5u << 4) | (5u << 7), 0x100, 0x100); }
	BENCHMARK(BM_DmaCopyXP)->Arg(64)->Arg(1024);

	// fill Y from one X word: one host fill
	void BM_DmaFillY(benchmark::State& _state) { runBlocks(_state, 0x4 | (4u << 4) | (5u << 7), 0x100, 0x100); }
	BENCHMARK(BM_DmaFillY)->Arg(64)->Arg(1024);

	// two-dimensional X to Y: word by word through the line counters
	void BM_DmaTwoDimensionalXY(benchmark::State& _state) { runBlocks(_state, 0x4 | (5u << 4) | (0u << 7), 0x100, 0x100); }
	BENCHMARK(BM_DmaTwoDimensionalXY)->Arg(64)->Arg(1024);

	// One timers service every 2048 instructions with all three timers running, one of them prescaled.
	void BM_TimersService(benchmark::State& _state)
	{
		Core c;
		Timers& t = c.periph.getTimers();
		t.writeTCPR(0, 1000);
		t.writeTCSR(0, 1 | (1u << 9));
		t.writeTCSR(1, 1 | (1u << 15));
		t.writeTCSR(2, 1 | (7u << 4) | (1u << 9));
		t.getTPLR() = 9;

		for(auto _ : _state)
		{
			c.dsp.m_instructions += Timers::kServicePeriod;
			benchmark::DoNotOptimize(t.exec());
		}
	}
	BENCHMARK(BM_TimersService);
}
