#pragma once

// A DSP core whose run table holds one stand-in function for every P address, so benchmarks measure the
// step and the peripheral service without a JIT.

#include <vector>

#include "dsp56k/dsp.h"

namespace benchcore
{
	using namespace dsp56k;

	inline DSP* g_dsp = nullptr;

	// Stands in for a compiled block of one instruction.
	inline void runOneWord(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		_regs->pc = (_pc + 1) & 0xfff;
		++g_dsp->m_instructions;
	}

	template<typename PeriphX>
	struct Core
	{
		Core() : memory(validator, 0x1000, 0x1000), dsp(memory, &periph, &nop)
		{
			g_dsp = &dsp;
			table.assign(0x1000, &runOneWord);
			dsp.setRunFuncs(table.data(), static_cast<uint32_t>(table.size()));
		}

		DefaultMemoryValidator validator;
		Memory memory;
		PeriphX periph;
		PeripheralsNop nop;
		DSP dsp;
		std::vector<JitRunFunc> table;
	};
}
