#pragma once

// A DSP core over a DSP56362 peripheral set, as the board builds it, for the peripheral tests.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp_testsupport.h"

#include "dsp56k/peripherals56362.h"

namespace dsp56k::test
{
	struct Dsp56362
	{
		static constexpr TWord kPSize = 0x2000;
		static constexpr TWord kXYSize = 0x2000;

		Dsp56362() : memory(validator(), kPSize, kXYSize)
		{
			dsp = std::make_unique<DSP>(memory, &periph, &periphY);
		}

		Esai& esai() { return periph.getEsai(); }
		EsaiClock& clock() { return periph.getEsaiClock(); }
		HDI08& hdi() { return periph.getHDI08(); }
		DspRegs& regs() { return dsp->regs(); }

		uint64_t now() const { return dsp->m_instructions; }
		void setNow(const uint64_t _t) { dsp->m_instructions = _t; }

		void write(const TWord _address, const TWord _value) { periph.write(_address, _value); }
		TWord read(const TWord _address, const Instruction _inst = Nop) { return periph.read(_address, _inst); }

		// The pending vectors, oldest first.
		std::vector<uint32_t> pending() const
		{
			std::vector<uint32_t> v;
			for(uint64_t i = 0; i < dsp->getPendingInterruptCount(); ++i)
				v.push_back(dsp->getPendingInterrupt(i));
			return v;
		}

		size_t countPending(const uint32_t _vector) const
		{
			const auto p = pending();
			return static_cast<size_t>(std::count(p.begin(), p.end(), _vector));
		}

		// Lets the core take every pending interrupt as a fast interrupt, without moving its time.
		void takeInterrupts()
		{
			const uint64_t instructions = dsp->m_instructions;
			const uint64_t cycles = dsp->m_cycles;
			const uint32_t sr = regs().sr;
			const TWord pc = regs().pc;
			// the tests serve the devices by hand: the core serves none while it takes the vectors
			const uint64_t nextService = periph.getNextServiceTime();
			periph.setNextServiceTime(UINT64_MAX);
			regs().sr &= ~0x300u;
			while(dsp->hasPendingInterrupts())
			{
				dsp->execInterrupts();
				dspExecDefaultPreventInterrupt(*dsp);
			}
			periph.setNextServiceTime(nextService);
			regs().sr = sr;
			regs().pc = pc;
			dsp->m_instructions = instructions;
			dsp->m_cycles = cycles;
		}

		Memory memory;
		Peripherals56362 periph;
		PeripheralsNop periphY;
		std::unique_ptr<DSP> dsp;
	};

	inline size_t countLines(const std::vector<std::string>& _lines, const std::string& _text)
	{
		return static_cast<size_t>(std::count_if(_lines.begin(), _lines.end(),
			[&](const std::string& _l) { return _l.find(_text) != std::string::npos; }));
	}
}
