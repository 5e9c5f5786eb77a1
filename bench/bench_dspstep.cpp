// Cost of one DSP step when nothing is due: the exec-function call and the call into the code at PC.

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp56k/dsp.h"

namespace
{
	using namespace dsp56k;

	DSP* g_dsp = nullptr;

	// Stands in for a compiled block of one instruction.
	void runOneWord(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		_regs->pc = (_pc + 1) & 0xfff;
		++g_dsp->m_instructions;
	}

	struct Core
	{
		Core() : memory(validator, 0x1000, 0x1000), dsp(memory, &a, &b)
		{
			g_dsp = &dsp;
			table.assign(0x1000, &runOneWord);
			dsp.setRunFuncs(table.data(), static_cast<uint32_t>(table.size()));
		}

		DefaultMemoryValidator validator;
		Memory memory;
		PeripheralsNop a;
		PeripheralsNop b;
		DSP dsp;
		std::vector<JitRunFunc> table;
	};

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
