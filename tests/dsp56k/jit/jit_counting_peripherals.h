#pragma once

// A peripheral set that reads as storage and notes the core's instruction and cycle counters at every access,
// what a device measuring time on them sees, one whose device is served every few instructions and shows when,
// and a runner that takes one program through the JIT and the interpreter on two such cores.

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "dsp56k/dsp.h"
#include "tests/dsp56k/dsp_testsupport.h"

namespace dsp56k::jittest
{
	class CountingPeripherals : public IPeripherals
	{
	public:
		struct Access
		{
			TWord address = 0;
			TWord value = 0;	// read or written
			uint64_t instructions = 0;
			uint64_t cycles = 0;

			bool operator==(const Access&) const = default;
			friend std::ostream& operator<<(std::ostream& _s, const Access& _a)
			{
				return _s << std::hex << _a.address << " value " << _a.value << std::dec << " at instruction " << _a.instructions << ", cycle " << _a.cycles;
			}
		};

		CountingPeripherals() : IPeripherals(KindNone) {}

		TWord read(const TWord _address, Instruction) override { note(_address, m_values[_address & 0x7f]); return m_values[_address & 0x7f]; }
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(const TWord _address, const TWord _value) override { note(_address, _value); m_values[_address & 0x7f] = _value; }
		void reset() override {}
		void setSymbols(Disassembler&) const override {}
		void terminate() override {}

		const std::array<TWord, 0x80>& values() const { return m_values; }

		std::vector<Access> accesses;

	protected:
		void note(const TWord _address, const TWord _value) { accesses.push_back({_address, _value, getDSP()->getInstructionCounter(), getDSP()->getCycleCounter()}); }
		std::array<TWord, 0x80> m_values{};
	};

	// A device served every kInterval instructions from its last service, as a timer is: at each service the
	// registers at $FFFF90 (read through a host pointer, without a call) and at $FFFFBF (read through a call)
	// take the instruction count of that service. What a program reads there shows where the engine served it.
	class ServicedPeripherals final : public CountingPeripherals
	{
	public:
		static constexpr TWord kPointerRegister = 0xffff90;
		static constexpr TWord kCallRegister = 0xffffbf;
		static constexpr uint64_t kInterval = 7;	// instructions

		TWord* readAsPtr(const TWord _address, Instruction) override { return _address == kPointerRegister ? &m_values[kPointerRegister & 0x7f] : nullptr; }
		// plain storage, as the JIT reads it: not noted
		TWord read(const TWord _address, const Instruction _inst) override
		{
			return _address == kPointerRegister ? m_values[kPointerRegister & 0x7f] : CountingPeripherals::read(_address, _inst);
		}

		uint64_t exec()
		{
			const TWord now = static_cast<TWord>(getDSP()->getInstructionCounter()) & 0xffffff;
			m_values[kPointerRegister & 0x7f] = now;
			m_values[kCallRegister & 0x7f] = now;
			return kInterval;
		}
	};

	// A set that routes two registers past read and write (IPeripherals::readRoute, writeRoute): $FFFF98 is plain
	// storage both ways, $FFFF99 has functions of its own, which note the access as read and write do. Both count
	// the accesses that reach them through read and write instead, which only the interpreter makes.
	class RoutedPeripherals final : public CountingPeripherals
	{
	public:
		static constexpr TWord kStorageRegister = 0xffff98;
		static constexpr TWord kFunctionRegister = 0xffff99;

		TWord read(const TWord _address, const Instruction _inst) override
		{
			if(_address == kStorageRegister)
			{
				++notRouted;
				return m_values[kStorageRegister & 0x7f];
			}
			if(_address == kFunctionRegister)
				++notRouted;
			return CountingPeripherals::read(_address, _inst);
		}
		void write(const TWord _address, const TWord _value) override
		{
			if(_address == kStorageRegister)
			{
				++notRouted;
				m_values[kStorageRegister & 0x7f] = _value;
				return;
			}
			if(_address == kFunctionRegister)
				++notRouted;
			CountingPeripherals::write(_address, _value);
		}
		PeripheralRoute readRoute(const TWord _address, Instruction) override
		{
			PeripheralRoute r;
			if(_address == kStorageRegister)
				r.storage = &m_values[kStorageRegister & 0x7f];
			else if(_address == kFunctionRegister)
			{
				r.read = &routedRead;
				r.object = this;
				r.arg = _address;
			}
			return r;
		}
		PeripheralRoute writeRoute(const TWord _address) override
		{
			PeripheralRoute r;
			if(_address == kStorageRegister)
				r.storage = &m_values[kStorageRegister & 0x7f];
			else if(_address == kFunctionRegister)
			{
				r.write = &routedWrite;
				r.object = this;
				r.arg = _address;
			}
			return r;
		}

		uint32_t notRouted = 0;

	private:
		static TWord routedRead(void* _set, const TWord _address, Instruction)
		{
			auto& s = *static_cast<RoutedPeripherals*>(_set);
			s.note(_address, s.m_values[_address & 0x7f]);
			return s.m_values[_address & 0x7f];
		}
		static void routedWrite(void* _set, const TWord _address, const TWord _value)
		{
			auto& s = *static_cast<RoutedPeripherals*>(_set);
			s.note(_address, _value);
			s.m_values[_address & 0x7f] = _value;
		}
	};

	using CountingCore = test::CoreWith<CountingPeripherals>;
	using ServicedCore = test::CoreWith<ServicedPeripherals>;
	using RoutedCore = test::CoreWith<RoutedPeripherals>;

	// Loads the words at _address into both cores, lets _setup edit each core's registers and runs both until PC
	// reaches _end: the JIT block by block, the interpreter word by word, then up to the JIT's count (the JIT's
	// last block may have run the closing jump to itself already). The accesses of the reset are dropped.
	template<typename Core> void runCounting(Core& _jit, Core& _ref, const TWord _address, const std::vector<TWord>& _words, const TWord _end,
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
		for(uint32_t i = 0; i < 100000 && _jit.dsp->regs().pc != _end; ++i)
			_jit.dsp->exec();
		for(uint32_t i = 0; i < 100000 && _ref.dsp->regs().pc != _end; ++i)
			_ref.dsp->stepInterpreted();
		for(uint32_t i = 0; i < 4 && _ref.dsp->getInstructionCounter() < _jit.dsp->getInstructionCounter(); ++i)
			_ref.dsp->stepInterpreted();
	}
}
