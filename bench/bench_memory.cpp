/*
 * Times single reads through Memory, opcode fetches from P and data reads from X, each run once
 * with host windows and once on the flat fallback.
 */
#include "dsp56k/logging.h"
#include "dsp56k/memory.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace dsp56k;

namespace
{
	constexpr TWord kSize = 0x40000;		// words, the board's P and X/Y size
	constexpr TWord kExternal = 0x20000;

	void dropLine(const std::string&) {}

	// range(0): 1 = host windows, 0 = flat fallback (forced by an unmappable mirror)
	std::unique_ptr<Memory> makeMemory(const benchmark::State& _state, std::vector<TWord>& _words, const DefaultMemoryValidator& _validator)
	{
		Logging::setLogFunc(&dropLine);
		std::vector<MemoryMirror> mirrors;
		if(_state.range(0) == 0)
			mirrors.push_back({0, 0x400, kExternal});
		// Sized before its raw pointer goes to Memory; resizing it later would leave that pointer
		// dangling.
		_words.assign(0x80000, 0);
		return std::make_unique<Memory>(_validator, kSize, kSize, kExternal, _words.data(), mirrors);
	}

	void BM_getOpcode(benchmark::State& _state)
	{
		// Declared before mem, so destroyed after it: Memory is handed the validator and a pointer
		// into words.
		DefaultMemoryValidator validator;
		std::vector<TWord> words;
		auto mem = makeMemory(_state, words, validator);

		TWord pc = 0;
		for(auto _ : _state)
		{
			TWord op, ext;
			mem->getOpcode(pc, op, ext);
			benchmark::DoNotOptimize(op);
			benchmark::DoNotOptimize(ext);
			pc = (pc + 1) & (kSize - 1);
		}
		// The label reports the path this Memory really has, whatever the argument asked for.
		_state.SetLabel(mem->hasMmuBuffer() ? "windows" : "fallback");
	}

	void BM_get(benchmark::State& _state)
	{
		DefaultMemoryValidator validator;
		std::vector<TWord> words;
		auto mem = makeMemory(_state, words, validator);

		TWord a = 0;
		for(auto _ : _state)
		{
			benchmark::DoNotOptimize(mem->get(MemArea_X, a));
			// An odd step over a power-of-two size visits every address before repeating; 0x3ffff
			// + 0x101 wraps to 0x100.
			a = (a + 0x101) & (kSize - 1);
		}
		_state.SetLabel(mem->hasMmuBuffer() ? "windows" : "fallback");
	}
}

BENCHMARK(BM_getOpcode)->Arg(1)->Arg(0);
BENCHMARK(BM_get)->Arg(1)->Arg(0);
