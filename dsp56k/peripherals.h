#pragma once

#include <cstdint>

#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	class DSP;
	class Disassembler;

	// How translated code reaches one peripheral register, fixed when the code is translated: a host load or
	// store of the register's storage, a call of a function made for that register alone, or, with neither,
	// the set's read or write.
	struct PeripheralRoute
	{
		using ReadFunc = TWord (*)(void* _object, TWord _arg, Instruction _inst);
		using WriteFunc = void (*)(void* _object, TWord _arg, TWord _value);

		TWord* storage = nullptr;	// reading has no side effect / writing only replaces the word
		ReadFunc read = nullptr;
		WriteFunc write = nullptr;
		void* object = nullptr;		// the function's first argument
		TWord arg = 0;				// its second

		bool isStorage() const { return storage != nullptr; }
		bool isFunction() const { return read != nullptr || write != nullptr; }
	};

	// One peripheral set on one memory side (X:$FFFF80-$FFFFFF or its Y twin). Besides the virtual
	// operations, every concrete set that has devices offers a non-virtual exec() that services them and
	// returns the number of instructions until one of them is due again; the core calls it through the
	// set's concrete type.
	class IPeripherals
	{
	public:
		// What the DMA controller reads to decide which channels and request sources exist.
		enum Kind : int32_t
		{
			KindNone = 0,
			Kind56303 = 1,
			Kind56362 = 2,
		};

		virtual ~IPeripherals() = default;

		virtual void setDSP(DSP* _dsp) { m_dsp = _dsp; }

		// _inst is the instruction that reads (so a bit test can look without consuming); NOP outside instructions.
		virtual TWord read(TWord _address, Instruction _inst) = 0;
		// Storage of a register that may be read without side effects, or null.
		virtual TWord* readAsPtr(TWord _address, Instruction _inst) = 0;
		virtual void write(TWord _address, TWord _value) = 0;
		// How translated code reads or writes the register at _address; the functions return or take 24-bit
		// words and must do exactly what read and write do there. The storage, objects and functions stay valid
		// for the set's lifetime. By default a read goes through readAsPtr's storage or read, a write through
		// write.
		virtual PeripheralRoute readRoute(const TWord _address, const Instruction _inst) { return {readAsPtr(_address, _inst)}; }
		virtual PeripheralRoute writeRoute(TWord) { return {}; }
		virtual void reset() = 0;
		virtual void setSymbols(Disassembler& _disasm) const = 0;
		// Ends blocking waits on the set's queues.
		virtual void terminate() = 0;

		// Brings the next service forward to now + _instructions; never postpones a planned one.
		void setDelayCycles(uint32_t _instructions);

		DSP* getDSP() const { return m_dsp; }
		Kind getKind() const { return m_kind; }

		// In instruction-counter units.
		uint64_t getNextServiceTime() const { return m_nextServiceTime; }
		void setNextServiceTime(const uint64_t _time) { m_nextServiceTime = _time; }
		const uint64_t* getNextServiceTimePtr() const { return &m_nextServiceTime; }

	protected:
		explicit IPeripherals(const Kind _kind) : m_kind(_kind) {}

		DSP* m_dsp = nullptr;
		uint64_t m_nextServiceTime = 0;
		Kind m_kind;
	};

	// The empty set: reads 0, ignores writes, has no devices to service.
	class PeripheralsNop final : public IPeripherals
	{
	public:
		PeripheralsNop() : IPeripherals(KindNone) {}

		TWord read(TWord, Instruction) override { return 0; }
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(TWord, TWord) override {}
		void reset() override {}
		void setSymbols(Disassembler&) const override {}
		void terminate() override {}
	};
}
