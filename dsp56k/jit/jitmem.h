#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include <asmjit/x86.h>

#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	class JitBlock;

	// Memory access code of generated blocks. With host memory views every area is a window over the whole
	// 24-bit address space and an access is one load or store; in the plain word-array layout the address
	// is checked against the area (a read outside yields 0, a write outside is dropped) and external X and
	// Y addresses use the P words, as the core's memory does.
	class Jitmem
	{
	public:
		explicit Jitmem(JitBlock& _block) : m_block(_block) {}

		// _dst := area[_addr]; _addr is left unchanged (never masked in place).
		void readDspMemory(const asmjit::x86::Gpd& _dst, EMemArea _area, const asmjit::x86::Gpd& _addr) const;
		// area[_addr] := _value
		void writeDspMemory(EMemArea _area, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value) const;

		// With host memory views, an address at or above getViewLimit(_area) runs _beyond out of line (the jump
		// back follows it) instead of reading 0 or dropping the write.
		void readDspMemory(const asmjit::x86::Gpd& _dst, EMemArea _area, const asmjit::x86::Gpd& _addr, const std::function<void()>& _beyond) const;
		void writeDspMemory(EMemArea _area, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value, const std::function<void()>& _beyond) const;
		// An address known to lie below getViewLimit(_area) (host memory views only): one load or store.
		// _words: added to the address (steps the pool holds back, foldedSteps)
		// The 64-bit word pair at _addr - 1 and _addr (+ _words) of a buffer found inside the memory.
		void readDspMemoryPairInside(const asmjit::x86::Gpq& _dst, EMemArea _area, const asmjit::x86::Gpd& _addr, uint32_t _words) const;
		void readDspMemoryInside(const asmjit::x86::Gpd& _dst, EMemArea _area, const asmjit::x86::Gpd& _addr, uint32_t _words = 0) const;
		void writeDspMemoryInside(EMemArea _area, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value, uint32_t _words = 0) const;
		// The first address of an area that the views do not back with the area's own words.
		TWord getViewLimit(EMemArea _area) const;

		// Constant addresses, placed at translation time; an address outside the area reads 0 and drops the
		// write in the plain layout, as the register forms do.
		void readDspMemory(const asmjit::x86::Gpd& _dst, EMemArea _area, TWord _addr) const;
		void writeDspMemory(EMemArea _area, TWord _addr, const asmjit::x86::Gpd& _value) const;

		// Peripheral registers of the X (or Y) side; the set receives the address ORed with $FF0000. A constant
		// address goes the way the set's route for it says (IPeripherals::readRoute, writeRoute): a register that
		// is plain storage is one load or store, one with its own function a call of it, anything else a call of
		// the set's read or write; every one after the in-block service. A
		// constant address is one that every path through its word reaches: the block's pending counts go to the
		// counters before the call (JitBlock::flushBeforePeripheralCall).
		void readPeriph(const asmjit::x86::Gpd& _dst, EMemArea _area, TWord _addr, Instruction _inst) const;
		void readPeriph(const asmjit::x86::Gpd& _dst, EMemArea _area, const asmjit::x86::Gpd& _addr, Instruction _inst) const;
		void writePeriph(EMemArea _area, TWord _addr, const asmjit::x86::Gpd& _value) const;
		void writePeriph(EMemArea _area, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value) const;

		// The external bus, [JitConfig::externalBusStart, externalBusEnd): calls of the core's handler with the
		// counters current, as for a peripheral, but without the peripheral service. The callers decide which
		// addresses go there (the peripherals decode first). A constant address flushes the block's pending
		// counts as readPeriph does; a register address, tested at run time, corrects them around the call.
		bool hasExternalBus() const;
		bool isExternalBusAddress(TWord _addr) const;
		void readExternalBus(const asmjit::x86::Gpd& _dst, TWord _addr) const;
		void readExternalBus(const asmjit::x86::Gpd& _dst, const asmjit::x86::Gpd& _addr) const;
		void writeExternalBus(TWord _addr, const asmjit::x86::Gpd& _value) const;
		void writeExternalBus(const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value) const;
		// jumps to _outside unless _addr lies in the range; _scratch is changed
		void emitExternalBusTest(const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _scratch, const asmjit::Label& _outside) const;

		// The peripheral service inside a block, before every peripheral read and write: the step's tick when it
		// is due and no long interrupt runs (callDSPExecPeripheralsWithinBlock), the counters already current.
		// Interrupts it raises are taken after the step. _scratch: a host register that may be overwritten.
		void execPeripheralsWithinBlock(const asmjit::x86::Gpq& _scratch) const;
		// jumps to _skip unless the instruction counter has reached the first set's next service time and the core
		// is not in a long interrupt; overwrites _scratch
		void emitPeripheralsDueTest(const asmjit::Label& _skip, const asmjit::x86::Gpq& _scratch) const;
		// At a block's end, the counters current and nothing held in caller-saved registers: the service the
		// interpreter's tick before the block's last word makes, when one was due by then (jitServeAsOfLastWord).
		// Uses rax and rdi.
		void serveAsOfLastWord() const;

		// An argument of callPreserving: a host register or a constant.
		struct CallArg
		{
			CallArg(const asmjit::x86::Gpd& _reg) : isReg(true), reg(_reg) {}
			CallArg(const uint32_t _imm) : imm(_imm) {}
			bool isReg = false;
			asmjit::x86::Gpd reg;
			uint32_t imm = 0;
		};

		// Calls _func(args...) (or _func(DSP*, args...) with _passDsp) and keeps every host register of the
		// block, pool and temporaries alike, except _result, which receives the 32-bit result when given.
		// The register record is not stored first: the callee must not depend on registers held in the pool.
		void callPreserving(const void* _func, std::initializer_list<CallArg> _args, const asmjit::x86::Gpd& _result, bool _passDsp) const;
		void callPreserving(const void* _func, std::initializer_list<CallArg> _args, bool _passDsp) const;

		// True when the code is generated for host memory views.
		bool hasViews() const;

		// Byte distance of two host addresses when it fits a signed 32-bit displacement, else 0.
		static int64_t pointerOffset(const void* _a, const void* _b);

		// X and Y stores emitted so far that test the store table (a word P shares may change under them).
		uint32_t getStoreSites() const { return m_storeSites; }

	private:
		// JitConfig::memoryWritesThroughCall: area[_addr + _words] := _value through the core's memory
		void writeThroughCall(EMemArea _area, const CallArg& _addr, const asmjit::x86::Gpd& _value, uint32_t _words) const;
		// the store table for a store into _area; null for reads, P and a memory without shared words
		const uint8_t* storeTable(EMemArea _area, bool _isRead) const;
		// after a compare of a table byte with kStorePlain: unequal, out of line, the store through the core's memory
		// (jitWriteOverCode) into _area, then on at _back
		void emitWriteOverCode(EMemArea _area, const CallArg& _addr, const asmjit::x86::Gpd& _value, const asmjit::Label& _back) const;
		// _peripheral: the block brings the instruction and cycle counters up to date around the call (see JitBlock),
		// and serves the peripherals first when they are due unless _service is false.
		// _object: passed as the first argument instead of the DSP (_passDsp set); _words24: the last argument and
		// the result are cut to 24 bits.
		void call(const void* _func, std::initializer_list<CallArg> _args, const asmjit::x86::Gpd* _result, bool _passDsp, bool _peripheral = false,
			const void* _object = nullptr, bool _words24 = false, bool _service = true) const;
		// The dword at host address _p: relative to the register record when it can be, else through _base, loaded here.
		asmjit::x86::Mem hostWord(const TWord* _p, const asmjit::x86::Gpq& _base) const;
		// The operand of a word (or store-table byte, _size 1) at a constant host address, one instruction's
		// worth: relative to the register record, else to the memory views' base when the pool holds it, else to a
		// temporary (_base) loaded with the address, or the one loaded for the access just before, when nothing
		// came between (a long move's other half, a word next to the last). noteConstantAccess after the access.
		struct ConstantBase;
		asmjit::x86::Mem constantOperand(const void* _p, uint32_t _size, ConstantBase& _base) const;
		void noteConstantAccess(const ConstantBase& _base) const;
		template<typename Access> void access(EMemArea _area, const asmjit::x86::Gpd& _addr, bool _isRead, const asmjit::x86::Gpd& _dst, Access&& _op, const std::function<void()>& _beyond = {}, bool _inside = false, uint32_t _words = 0) const;

		JitBlock& m_block;
		mutable uint32_t m_storeSites = 0;
		// the temporary the last constant access loaded a host address into, and that access's node
		struct LastBase
		{
			const void* address = nullptr;
			asmjit::x86::Gpq reg;
			asmjit::BaseNode* access = nullptr;
		};
		mutable LastBase m_lastBase;
	};
}
