#pragma once

// A peripheral set that reads as storage and notes the core's instruction and cycle counters at every access,
// what a device measuring time on them sees, and a runner that takes one program through the JIT and the
// interpreter on two such cores.

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "dsp56k/dsp.h"
#include "tests/dsp56k/dsp_testsupport.h"

namespace dsp56k::jittest
{
	class CountingPeripherals final : public IPeripherals
	{
	public:
		struct Access
		{
			TWord address = 0;
			uint64_t instructions = 0;
			uint64_t cycles = 0;

			bool operator==(const Access&) const = default;
			friend std::ostream& operator<<(std::ostream& _s, const Access& _a)
			{
				return _s << std::hex << _a.address << std::dec << " at instruction " << _a.instructions << ", cycle " << _a.cycles;
			}
		};

		CountingPeripherals() : IPeripherals(KindNone) {}

		TWord read(const TWord _address, Instruction) override { note(_address); return m_values[_address & 0x7f]; }
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(const TWord _address, const TWord _value) override { note(_address); m_values[_address & 0x7f] = _value; }
		void reset() override {}
		void setSymbols(Disassembler&) const override {}
		void terminate() override {}

		std::vector<Access> accesses;

	private:
		void note(const TWord _address) { accesses.push_back({_address, getDSP()->getInstructionCounter(), getDSP()->getCycleCounter()}); }
		std::array<TWord, 0x80> m_values{};
	};

	using CountingCore = test::CoreWith<CountingPeripherals>;

	// Loads the words at _address into both cores, lets _setup edit each core's registers and runs both until PC
	// reaches _end: the JIT block by block, the interpreter word by word, then up to the JIT's count (the JIT's
	// last block may have run the closing jump to itself already). The accesses of the reset are dropped.
	inline void runCounting(CountingCore& _jit, CountingCore& _ref, const TWord _address, const std::vector<TWord>& _words, const TWord _end,
		const std::function<void(DSP&)>& _setup = {})
	{
		for(auto* c : {&_jit, &_ref})
		{
			for(size_t i = 0; i < _words.size(); ++i)
				c->dsp->memWriteP(_address + static_cast<TWord>(i), _words[i]);
			c->dsp->regs().pc = _address;
			if(_setup)
				_setup(*c->dsp);
			c->dsp->getJit().checkModeChange();
			c->periphA.accesses.clear();
		}
		for(uint32_t i = 0; i < 1000 && _jit.dsp->regs().pc != _end; ++i)
			_jit.dsp->exec();
		for(uint32_t i = 0; i < 1000 && _ref.dsp->regs().pc != _end; ++i)
			_ref.dsp->stepInterpreted();
		for(uint32_t i = 0; i < 4 && _ref.dsp->getInstructionCounter() < _jit.dsp->getInstructionCounter(); ++i)
			_ref.dsp->stepInterpreted();
	}
}
