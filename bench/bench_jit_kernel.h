#pragma once

// What the JIT benchmarks share: a DSP whose memory has host views, a pass of a program run by the JIT or
// by the interpreter, and the benchmark loop that reports DSP instructions per second. The measured
// functions keep their names for callgrind's --toggle-collect (bench/callgrind-jit).

#include <benchmark/benchmark.h>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"

namespace benchjit
{
	using namespace dsp56k;

	struct Machine
	{
		// an external part from $800 gives the memory its host views, as the machine's memory has them
		Machine() : memory(validator, 0x1000, 0x1000, 0x800), dsp(memory, &periphX, &periphY) {}

		template<size_t N> void loadP(const TWord _origin, const TWord (&_words)[N])
		{
			for(TWord i = 0; i < N; ++i)
				dsp.memWriteP(_origin + i, _words[i]);
		}

		// Runs from _origin until the PC reaches _end; the DSP instructions it ran.
		template<bool Jit> uint64_t runUntil(const TWord _origin, const TWord _end)
		{
			auto& r = dsp.regs();
			r.pc = _origin;
			const uint64_t before = dsp.getInstructionCounter();
			while(r.pc != _end)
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

	template<typename Kernel> __attribute__((noinline)) uint64_t measuredJitRun(Kernel& _k)
	{
		return _k.template run<true>();
	}

	template<typename Kernel> __attribute__((noinline)) uint64_t measuredInterpreterRun(Kernel& _k)
	{
		return _k.template run<false>();
	}

	// Times passes of _k's program; the first pass compiles the blocks outside the measurement.
	template<bool Jit, typename Kernel> void measurePasses(benchmark::State& _state, Kernel& _k)
	{
		_k.template run<Jit>();

		uint64_t instructions = 0;
		for(auto _ : _state)
		{
			instructions += Jit ? measuredJitRun(_k) : measuredInterpreterRun(_k);
			benchmark::DoNotOptimize(_k.dsp.regs().a);
		}

		_state.counters["dsp_instructions_per_second"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
		_state.counters["dsp_instructions"] = static_cast<double>(instructions);
	}
}
