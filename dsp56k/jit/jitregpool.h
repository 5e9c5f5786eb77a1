#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#include <asmjit/x86.h>

namespace dsp56k
{
	class JitBlock;

	// The numbers under which blocks keep DSP registers in host registers.
	enum PoolReg : uint32_t
	{
		DspR0 = 0,
		DspN0 = 8,
		DspM0 = 16,
		DspA = 24,
		DspB = 25,
		DspAwrite = 26,		// shadow accumulators of a parallel instruction
		DspBwrite = 27,
		DspX = 28,
		DspY = 29,
		DspX0 = 30, DspX1, DspY0, DspY1,
		DspPC = 34,
		DspSR = 35,
		DspLC = 36,
		DspLA = 37,
		TempA = 38,			// 38-45: pool temporaries
		DspM0mod = 46,
		DspM0mask = 54,
		DspMemBase = 62,	// host address of the memory views (X; Y and P at fixed distances): loaded, never stored
		DspCount = 63,
	};

	using DspRegFlags = uint64_t;

	// Fixed host registers of all generated code.
	namespace jitregs
	{
		inline const asmjit::x86::Gpq& regDspPtr = asmjit::x86::rbx;
		inline const asmjit::x86::Gpq& regReturnVal = asmjit::x86::rax;
		inline const std::array<asmjit::x86::Gpq, 9> g_dspPoolGps{asmjit::x86::rbp, asmjit::x86::r12, asmjit::x86::r13, asmjit::x86::rdx, asmjit::x86::rsi, asmjit::x86::rdi, asmjit::x86::r8, asmjit::x86::r9, asmjit::x86::r11};
		inline const std::array<asmjit::x86::Gpq, 3> g_regGPTemps{asmjit::x86::r10, asmjit::x86::r14, asmjit::x86::r15};
		inline const std::array<asmjit::x86::Gpq, 6> g_funcArgGPs{asmjit::x86::rdi, asmjit::x86::rsi, asmjit::x86::rdx, asmjit::x86::rcx, asmjit::x86::r8, asmjit::x86::r9};
	}

	// DSP registers in host registers while a block is compiled: loaded from the register record on first
	// use, stored back when released after a write. When all nine host registers are taken, the least
	// recently used unlocked one is stored and handed over; with all of them locked, get() throws (the
	// block's compilation then fails and its word runs through the interpreter).
	class JitDspRegPool
	{
	public:
		explicit JitDspRegPool(JitBlock& _block);
		JitDspRegPool(const JitDspRegPool&) = delete;
		JitDspRegPool& operator=(const JitDspRegPool&) = delete;

		// The host register holding _reg; read loads it, write marks it newer than the record.
		asmjit::x86::Gpq get(PoolReg _reg, bool _read, bool _write);

		bool isInUse(PoolReg _reg) const { return m_assigned[_reg] != kNone; }
		bool isHeldIn(const PoolReg _reg, const asmjit::x86::Gpq& _host) const { return isInUse(_reg) && jitregs::g_dspPoolGps[m_assigned[_reg]] == _host; }
		// whether a DSP register is held in the host register _host
		bool holdsHost(const asmjit::x86::Gpq& _host) const;
		bool isWritten(PoolReg _reg) const { return (m_written >> _reg) & 1; }
		bool isLocked(PoolReg _reg) const { return (m_locked >> _reg) & 1; }

		void lock(PoolReg _reg) { m_locked |= DspRegFlags(1) << _reg; }
		void unlock(PoolReg _reg) { m_locked &= ~(DspRegFlags(1) << _reg); }

		// Frees the host register, storing it first when written; nothing while locked. True when freed.
		bool release(PoolReg _reg);
		// Frees the host register without storing it, locked or not: the code after it overwrites the record's.
		void discard(PoolReg _reg);
		// Stores every written register and frees all of them, locked ones included (a written register
		// that is still locked is stored, never dropped). Locks are cleared.
		void releaseAll();

		// Loop-carried registers: the stores of every written register without changing the pool (for one
		// of several exit paths), the pool emptied without code, the host register of every register held.
		void storeWritten();
		void forget();
		std::array<uint8_t, DspCount> getAssignments() const { return m_assigned; }
		// Stores and frees every register that _keep does not hold in the same host register; false when
		// one of _keep's registers moved or left (the pool evicted it).
		bool restoreTo(const std::array<uint8_t, DspCount>& _keep);
		// Whether restoreTo(_keep) emits a store: a written register that _keep does not hold.
		bool needsRestore(const std::array<uint8_t, DspCount>& _keep) const;

		// What the pool holds at a point of the code, to translate a second copy of the code after it as the
		// first was (no code emitted).
		struct State
		{
			DspRegFlags locked = 0;
			DspRegFlags written = 0;
			std::array<uint8_t, DspCount> assigned{};
			std::vector<PoolReg> used;
			std::vector<uint8_t> available;
		};
		State getState() const { return {m_locked, m_written, m_assigned, m_used, m_available}; }	// nothing folded
		void setState(const State& _state)
		{
			m_locked = _state.locked;
			m_written = _state.written;
			m_assigned = _state.assigned;
			m_used = _state.used;
			m_available = _state.available;
			m_folded.fill(0);
		}

		// Registers held across a REP's passes: every one counts as written (a pass may write it before another
		// releases it), and the host registers get their values back from the record after a pass that moved them.
		void markHeldWritten();
		// Loads every register that _state holds into its host register and takes over _state; the pool holds
		// nothing when called.
		void reload(const State& _state);

		// Steps of one up of R0-R7 not yet added to the host register: a pass that wraps no buffer puts them into
		// the displacements of the register's later accesses and adds them once. A store of the register adds
		// them first.
		void foldStep(const uint32_t _rrr) { ++m_folded[_rrr]; }
		uint32_t foldedSteps(const uint32_t _rrr) const { return m_folded[_rrr]; }
		void addFoldedSteps();
		// passes translated back to back hold the steps back over all of them, across the setState between two
		using FoldedSteps = std::array<uint8_t, 8>;
		FoldedSteps getFoldedSteps() const { return m_folded; }
		void setFoldedSteps(const FoldedSteps& _folded) { m_folded = _folded; }

		// Byte offset and width of a pool register's field in the register record.
		static bool getField(PoolReg _reg, uint32_t& _offset, uint32_t& _bytes);

	private:
		static constexpr uint8_t kNone = 0xff;

		void load(PoolReg _reg, const asmjit::x86::Gpq& _host);
		void store(PoolReg _reg, const asmjit::x86::Gpq& _host);
		void freeHost(PoolReg _reg);

		JitBlock& m_block;
		DspRegFlags m_locked = 0;
		DspRegFlags m_written = 0;
		std::array<uint8_t, DspCount> m_assigned{};	// index into g_dspPoolGps
		std::vector<PoolReg> m_used;				// least recently used first
		std::vector<uint8_t> m_available;
		std::array<uint8_t, 8> m_folded{};
	};

	// A pool register locked for the lifetime of the handle.
	class DspRegLock
	{
	public:
		DspRegLock(JitDspRegPool& _pool, PoolReg _reg, bool _read, bool _write) : m_pool(_pool), m_reg(_reg)
		{
			m_host = _pool.get(_reg, _read, _write);
			_pool.lock(_reg);
		}
		~DspRegLock() { m_pool.unlock(m_reg); }
		DspRegLock(const DspRegLock&) = delete;
		DspRegLock& operator=(const DspRegLock&) = delete;

		// a handle whose register the pool took back (a releaseAll while it was alive) is a translator fault
		const asmjit::x86::Gpq& r64() const { assert(m_pool.isInUse(m_reg) && "pool register used after it was taken back"); return m_host; }
		asmjit::x86::Gpd r32() const { return r64().r32(); }

	private:
		JitDspRegPool& m_pool;
		PoolReg m_reg;
		asmjit::x86::Gpq m_host;
	};
}
