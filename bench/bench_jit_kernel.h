#pragma once

// What the JIT benchmarks share: a DSP whose memory has host views, a pass of a kernel run by the JIT or by
// the interpreter, and the benchmark loop that reports DSP instructions per second. The measured functions
// keep their names for callgrind's --toggle-collect (bench/callgrind-jit).

#include <benchmark/benchmark.h>

#include "bench/jit_kernels.h"
#include "dsp56k/dsp.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"
#include "dsp56k/peripherals56362.h"

namespace benchjit
{
	using namespace dsp56k;

	struct Machine
	{
		// an external part from $800 gives the memory its host views, as the machine's memory has them
		Machine(const jitkernels::Kernel& _kernel, const bool _optimizer)
			: kernel(_kernel)
			, memory(validator, 0x1000, 0x1000, 0x800)
			, dsp(memory, _kernel.periph56362 ? static_cast<IPeripherals*>(&periph56362) : &periphX, &periphY)
		{
			auto config = dsp.getJit().getConfig();
			config.useOptimizer = _optimizer;
			dsp.getJit().setConfig(config);
			kernel.load(dsp);
		}

		// One pass of the kernel; the DSP instructions it ran.
		template<bool Jit> uint64_t run()
		{
			kernel.startPass(dsp);
			auto& r = dsp.regs();
			r.pc = kernel.origin;
			const uint64_t before = dsp.getInstructionCounter();
			while(r.pc != kernel.end)
			{
				if constexpr (Jit)
					dsp.exec();
				else
					dsp.stepInterpreted();
			}
			return dsp.getInstructionCounter() - before;
		}

		const jitkernels::Kernel& kernel;
		DefaultMemoryValidator validator;
		Memory memory;
		Peripherals56362 periph56362;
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
