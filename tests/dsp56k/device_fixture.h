/*
 * Routes reads and writes of the top 128 peripheral words to the device models by address, and
 * keeps the addresses that no model claims in a plain array. A test writes registers through the
 * set, which logs them, moves the clock with setTime(), lets the devices run through exec() and
 * then looks at memory or at takeInterrupts(). DeviceCore owns the memory, both peripheral sets
 * and the core built over them, so the order of its members matters.
 */
#pragma once

// A DSP56362-kind peripheral set holding only the DMA controller, DAX, SHI and timers, with stand-ins for
// the ESAI and host interface status registers, and a real core over it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dsp56k/dax.h"
#include "dsp56k/dma.h"
#include "dsp56k/dsp.h"
#include "dsp56k/shi.h"
#include "dsp56k/timers.h"

#include "dsp_testsupport.h"

namespace dsp56k::test
{
	class DeviceSet final : public IPeripherals
	{
	public:
		static constexpr TWord kBase = 0xffff80;
		static constexpr TWord kSAISR = 0xffffb3;
		static constexpr TWord kHSR = 0xffffc3;
		static constexpr TWord kCountingRegister = 0xffff96;	// reads 1, 2, 3, ...

		explicit DeviceSet(const Kind _kind = Kind56362) : IPeripherals(_kind), dma(*this), dax(*this), shi(*this), timers(*this) {}

		void setDSP(DSP* _dsp) override
		{
			IPeripherals::setDSP(_dsp);
			timers.setDSP(_dsp);
		}

		TWord read(const TWord _address, Instruction) override
		{
			++readCount;
			if(_address >= 0xffff90 && _address <= 0xffff94)
				return shi.read(_address);
			if(_address >= 0xffffd0 && _address <= 0xffffd7)
				return dax.read(_address);
			// SHI and DAX are handled above because registerPtr() covers neither. The counting
			// register gets null here too, so a read() of it reaches the increment below.
			if(TWord* p = registerPtr(_address))
				return *p;
			if(_address == kCountingRegister)
				return ++counter;
			// The index runs from 0 for 0xffff80 to 127 for 0xffffff; an address below kBase would
			// fall outside the array.
			return file[_address - kBase];
		}

		// Null means that the value has to come through read(), as for SHI, DAX, the counting
		// register and plain addresses.
		TWord* readAsPtr(TWord _address, Instruction) override { return registerPtr(_address); }

		void write(const TWord _address, const TWord _value) override
		{
			// Logged ahead of the dispatch, so writes taken by a device appear too, in the order
			// they were made.
			writes.emplace_back(_address, _value);

			if(_address >= 0xffff90 && _address <= 0xffff94)
				return shi.write(_address, _value);
			if(_address >= 0xffffd0 && _address <= 0xffffd7)
				return dax.write(_address, _value);
			if(_address == 0xffff82)
				return timers.writeTPCR(_value);
			if(_address == 0xffff83)
				return timers.writeTPLR(_value);
			if(_address >= 0xffff84 && _address <= 0xffff8f)
			{
				// Timer 0 has the highest four addresses and timer 2 the lowest: 0xffff8a gives 5
				// / 4 = 1 and low bits 2, the TLR of timer 1.
				const uint32_t n = (0xffff8f - _address) / 4;
				switch(_address & 3)
				{
				case 0:	return timers.writeTCR(n, _value);
				case 1:	return timers.writeTCPR(n, _value);
				case 2:	return timers.writeTLR(n, _value);
				default:	return timers.writeTCSR(n, _value);
				}
			}
			if(_address >= 0xffffd8 && _address <= 0xffffef)
			{
				// Channels count down from the top in the same way: 0xffffd9 gives 22 / 4 = 5 and
				// low bits 1, the DCO of channel 5.
				auto& c = dma.getChannel((0xffffef - _address) / 4);
				switch(_address & 3)
				{
				case 0:	return c.setDCR(_value);
				case 1:	return c.setDCO(_value);
				case 2:	return c.setDDR(_value);
				default:	return c.setDSR(_value);
				}
			}
			if(_address >= 0xfffff0 && _address <= 0xfffff3)
				return dma.setDOR(0xfffff3 - _address, _value);
			if(_address == kSAISR)
				saisr = _value;
			else if(_address == kHSR)
				hsr = _value;
			else
				file[_address - kBase] = _value;
		}

		void reset() override
		{
			shi.reset();
			dax.reset();
		}

		void setSymbols(Disassembler&) const override {}
		void terminate() override {}

		uint32_t exec()
		{
			// Passed on again at each call, so a test may change coreHz or extalHz between two
			// steps.
			dax.setClocks(coreHz, extalHz);
			uint32_t r = dax.exec();
			r = std::min(r, timers.exec());
			r = std::min(r, dma.exec());
			return r;
		}

		TWord* registerPtr(const TWord _address)
		{
			if(_address == kSAISR)
				return &saisr;
			if(_address == kHSR)
				return &hsr;
			if(_address == 0xffff82)
				return &timers.getTPCR();
			if(_address == 0xffff83)
				return &timers.getTPLR();
			if(_address >= 0xffff84 && _address <= 0xffff8f)
			{
				auto& t = timers.getTimer((0xffff8f - _address) / 4);
				// The order has to follow the low two address bits as write() decodes them, or a
				// read would return a neighbouring register.
				TWord* regs[4] = {&t.tcr, &t.tcpr, &t.tlr, &t.tcsr};
				return regs[_address & 3];
			}
			if(_address >= 0xffffd8 && _address <= 0xffffef)
			{
				auto& c = dma.getChannel((0xffffef - _address) / 4);
				TWord* regs[4] = {&c.getDCR(), &c.getDCO(), &c.getDDR(), &c.getDSR()};
				return regs[_address & 3];
			}
			// DSTR is read from the DMA controller, while a write to this address ends up in the
			// plain array and leaves DSTR alone.
			if(_address == 0xfffff4)
				return &dma.getDSTR();
			return nullptr;
		}

		Dma dma;
		DAX dax;
		SHI shi;
		Timers timers;

		TWord saisr = 0;
		TWord hsr = 0;
		TWord counter = 0;
		uint64_t coreHz = 0;
		uint32_t extalHz = 12000000;
		uint32_t readCount = 0;
		std::array<TWord, 128> file{};
		std::vector<std::pair<TWord, TWord>> writes;
	};

	// A core over the device set, with all interrupts unmasked so that every request is queued.
	struct DeviceCore
	{
		static constexpr TWord kPSize = 0x1000;
		static constexpr TWord kXYSize = 0x1000;

		explicit DeviceCore(const TWord _externalStart = 0, const TWord _pSize = kPSize, const TWord _xySize = kXYSize,
			const IPeripherals::Kind _kind = IPeripherals::Kind56362)
			: memory(validator(), _pSize, _xySize, _externalStart), periph(_kind)
		{
			// The types named here have to be those of periph and periphY below.
			registerExecPeripheralsFunc<DeviceSet, PeripheralsNop>();
			dsp = std::make_unique<DSP>(memory, &periph, &periphY);
			dsp->regs().sr &= ~0x300u;
			// Drops whatever the construction of the core wrote, so the log starts with the test's
			// own writes.
			periph.writes.clear();
		}

		void setTime(const uint64_t _instructions) { dsp->m_instructions = _instructions; }
		uint64_t time() const { return dsp->m_instructions; }

		// Pending interrupts raised since the last call.
		std::vector<uint32_t> takeInterrupts()
		{
			std::vector<uint32_t> res;
			const uint64_t count = dsp->getPendingInterruptCount();
			// With 3 interrupts seen before and 5 counted now, entries 3 and 4 are returned; with
			// no new ones the result is empty.
			for(uint64_t i = m_seen; i < count; ++i)
				res.push_back(dsp->getPendingInterrupt(i));
			m_seen = count;
			return res;
		}

		TWord x(const TWord _a) const { return memory.get(MemArea_X, _a); }
		TWord y(const TWord _a) const { return memory.get(MemArea_Y, _a); }
		TWord p(const TWord _a) const { return memory.get(MemArea_P, _a); }
		void setX(const TWord _a, const TWord _v) { dsp->memWrite(MemArea_X, _a, _v); }
		void setY(const TWord _a, const TWord _v) { dsp->memWrite(MemArea_Y, _a, _v); }
		void setP(const TWord _a, const TWord _v) { dsp->memWriteP(_a, _v); }

		Memory memory;
		DeviceSet periph;
		PeripheralsNop periphY;
		// Declared after the memory and the peripheral sets, hence destroyed before them, while
		// the pointers it was given still hold.
		std::unique_ptr<DSP> dsp;

	private:
		uint64_t m_seen = 0;
	};
}
