/*
 * Keeps DSP registers in host registers while a block's code is emitted, so that repeated uses
 * need no memory access. get assigns a host register and loads it on request, and release stores a
 * changed value back to the DSP's register structure. The bookkeeping is done at compile time and
 * describes the point the emitted code has reached, so code paths that meet must agree on it;
 * storeWritten, reload and restoreTo serve that purpose. m_used runs from least to most recently
 * used, and m_folded holds steps for address registers that the emitted code has not added yet.
 */
#include "dsp56k/jit/jitregpool.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	using namespace asmjit;

	JitDspRegPool::JitDspRegPool(JitBlock& _block) : m_block(_block)
	{
		m_assigned.fill(kNone);
		for(uint8_t i = 0; i < jitregs::g_dspPoolGps.size(); ++i)
			m_available.push_back(i);
	}

	bool JitDspRegPool::getField(const PoolReg _reg, uint32_t& _offset, uint32_t& _bytes)
	{
		const auto at = [&](const size_t _off, const uint32_t _size) { _offset = static_cast<uint32_t>(_off); _bytes = _size; return true; };

		// The comparisons rely on the enumeration's order: R, N and M registers first, each group
		// contiguous. DspN0 + 2, for example, lies 8 bytes into n.
		if(_reg < DspN0)		return at(offsetof(DspRegs, r) + 4 * (_reg - DspR0), 4);
		if(_reg < DspM0)		return at(offsetof(DspRegs, n) + 4 * (_reg - DspN0), 4);
		if(_reg < DspA)			return at(offsetof(DspRegs, m) + 4 * (_reg - DspM0), 4);
		switch(_reg)
		{
		case DspA:	return at(offsetof(DspRegs, a), 8);
		case DspB:	return at(offsetof(DspRegs, b), 8);
		case DspX:	return at(offsetof(DspRegs, x), 8);
		case DspY:	return at(offsetof(DspRegs, y), 8);
		case DspPC:	return at(offsetof(DspRegs, pc), 4);
		case DspSR:	return at(offsetof(DspRegs, sr), 4);
		case DspLC:	return at(offsetof(DspRegs, lc), 4);
		case DspLA:	return at(offsetof(DspRegs, la), 4);
		default:	break;
		}
		if(_reg >= DspM0mod && _reg < DspM0mask)	return at(offsetof(DspRegs, mModulo) + 4 * (_reg - DspM0mod), 4);
		if(_reg >= DspM0mask && _reg < DspMemBase)	return at(offsetof(DspRegs, mMask) + 4 * (_reg - DspM0mask), 4);
		// DspMemBase ends up here, as it has no field in the DSP; store therefore emits nothing
		// for it, and load handles it separately as a constant.
		return false;
	}

	void JitDspRegPool::load(const PoolReg _reg, const x86::Gpq& _host)
	{
		if(_reg == DspMemBase)
		{
			m_block.asm_().mov(_host, imm(reinterpret_cast<uint64_t>(m_block.dsp().memory().getMemAreaPtr(MemArea_X))));
			return;
		}
		uint32_t off, bytes;
		if(!getField(_reg, off, bytes))
			return;
		auto& a = m_block.asm_();
		if(bytes == 8)
			a.mov(_host, x86::qword_ptr(jitregs::regDspPtr, off));
		else
			a.mov(_host.r32(), x86::dword_ptr(jitregs::regDspPtr, off));
		// address arithmetic relies on 24-bit address registers
		if(_reg < DspN0)
			a.and_(_host.r32(), 0xffffff);
	}

	void JitDspRegPool::store(const PoolReg _reg, const x86::Gpq& _host)
	{
		uint32_t off, bytes;
		if(!getField(_reg, off, bytes))
			return;
		auto& a = m_block.asm_();
		if(bytes == 8)
			a.mov(x86::qword_ptr(jitregs::regDspPtr, off), _host);
		else
			a.mov(x86::dword_ptr(jitregs::regDspPtr, off), _host.r32());
	}

	// Changes the bookkeeping alone and emits no code, so a changed value must have been stored
	// before. The register must be held, otherwise kNone would enter the free list.
	void JitDspRegPool::freeHost(const PoolReg _reg)
	{
		const uint8_t h = m_assigned[_reg];
		m_assigned[_reg] = kNone;
		m_written &= ~(DspRegFlags(1) << _reg);
		m_locked &= ~(DspRegFlags(1) << _reg);
		m_used.erase(std::remove(m_used.begin(), m_used.end(), _reg), m_used.end());
		m_available.push_back(h);
	}

	// Can emit instructions that overwrite host flags: loading an address register masks it, and
	// evicting one may add its pending steps. Do not call it between a host comparison and the
	// jump that uses it.
	x86::Gpq JitDspRegPool::get(const PoolReg _reg, const bool _read, const bool _write)
	{
		if(m_assigned[_reg] != kNone)
		{
			// Moving the register to the back of m_used marks it as the most recently used. No
			// load is emitted, because the host register already holds the value.
			m_used.erase(std::remove(m_used.begin(), m_used.end(), _reg), m_used.end());
			m_used.push_back(_reg);
			if(_write)
				m_written |= DspRegFlags(1) << _reg;
			return jitregs::g_dspPoolGps[m_assigned[_reg]];
		}

		if(m_available.empty())
		{
			// hand over the least recently used register that is not locked
			const auto it = std::find_if(m_used.begin(), m_used.end(), [this](const PoolReg _r) { return !isLocked(_r); });
			if(it == m_used.end())
				throw std::runtime_error("register pool exhausted");
			// The register is passed by value, which matters because release erases the element
			// that the iterator points to.
			release(*it);
		}

		const uint8_t h = m_available.front();
		m_available.erase(m_available.begin());
		m_assigned[_reg] = h;
		m_used.push_back(_reg);
		const auto& host = jitregs::g_dspPoolGps[h];
		if(_read)
			load(_reg, host);
		if(_write)
			m_written |= DspRegFlags(1) << _reg;
		return host;
	}

	bool JitDspRegPool::holdsHost(const x86::Gpq& _host) const
	{
		for(uint8_t i = 0; i < jitregs::g_dspPoolGps.size(); ++i)
		{
			if(jitregs::g_dspPoolGps[i] == _host)
				return std::find(m_available.begin(), m_available.end(), i) == m_available.end();
		}
		// A host register outside the pool is never reported as held.
		return false;
	}

	bool JitDspRegPool::release(const PoolReg _reg)
	{
		if(isLocked(_reg))
			return false;
		if(m_assigned[_reg] == kNone)
			return true;
		// Pending steps must be added before the store, or memory would receive the old address.
		// They reach memory only if the register is also marked written.
		if(_reg < DspN0 && m_folded[_reg])
		{
			m_block.asm_().add(jitregs::g_dspPoolGps[m_assigned[_reg]].r32(), m_folded[_reg]);
			m_folded[_reg] = 0;
		}
		if(isWritten(_reg))
			store(_reg, jitregs::g_dspPoolGps[m_assigned[_reg]]);
		freeHost(_reg);
		return true;
	}

	void JitDspRegPool::discard(const PoolReg _reg)
	{
		// Drops the value without storing it, even if it was changed or locked.
		if(m_assigned[_reg] != kNone)
			freeHost(_reg);
	}

	void JitDspRegPool::releaseAll()
	{
		// Unlike release, this ignores locks. The steps come first so that the stores below write
		// complete addresses.
		addFoldedSteps();
		for(uint32_t r = 0; r < DspCount; ++r)
		{
			const auto reg = static_cast<PoolReg>(r);
			if(m_assigned[reg] == kNone)
				continue;
			if(isWritten(reg))
				store(reg, jitregs::g_dspPoolGps[m_assigned[reg]]);
			freeHost(reg);
		}
		m_locked = 0;
	}
}

namespace dsp56k
{
	// The pool's own state stays untouched, including the written marks and pending steps, so the
	// remaining paths can still release everything normally.
	void JitDspRegPool::storeWritten()
	{
		for(uint32_t r = 0; r < DspCount; ++r)
		{
			const auto reg = static_cast<PoolReg>(r);
			if(m_assigned[reg] == kNone || !isWritten(reg))
				continue;
			// one of several paths: the host register keeps what the others expect
			const auto& host = jitregs::g_dspPoolGps[m_assigned[reg]];
			const uint32_t folded = reg < DspN0 ? m_folded[reg] : 0;
			if(folded)
				m_block.asm_().add(host.r32(), folded);
			store(reg, host);
			if(folded)
				m_block.asm_().sub(host.r32(), folded);
		}
	}

	void JitDspRegPool::markHeldWritten()
	{
		for(uint32_t r = 0; r < DspCount; ++r)
		{
			// DspMemBase is left out because it has no field to store to.
			if(m_assigned[r] != kNone && r != DspMemBase)
				m_written |= DspRegFlags(1) << r;
		}
	}

	void JitDspRegPool::reload(const State& _state)
	{
		assert(m_used.empty() && "reload into a pool that holds registers");
		for(uint32_t r = 0; r < DspCount; ++r)
		{
			// The host registers come from the saved state and not from get, so each value lands
			// where code emitted for that state expects it.
			if(_state.assigned[r] != kNone)
				load(static_cast<PoolReg>(r), jitregs::g_dspPoolGps[_state.assigned[r]]);
		}
		setState(_state);
	}

	void JitDspRegPool::addFoldedSteps()
	{
		for(uint32_t n = 0; n < m_folded.size(); ++n)
		{
			if(!m_folded[n])
				continue;
			if(m_assigned[DspR0 + n] != kNone)
				m_block.asm_().add(jitregs::g_dspPoolGps[m_assigned[DspR0 + n]].r32(), m_folded[n]);
			m_folded[n] = 0;
		}
	}

	// Emits nothing, so changed values that were not stored are lost. Use releaseAll where they
	// must reach memory.
	void JitDspRegPool::forget()
	{
		m_folded.fill(0);
		for(uint32_t r = 0; r < DspCount; ++r)
		{
			if(m_assigned[r] != kNone)
				freeHost(static_cast<PoolReg>(r));
		}
		m_locked = 0;
		m_written = 0;
	}

	bool JitDspRegPool::needsRestore(const std::array<uint8_t, DspCount>& _keep) const
	{
		for(uint32_t r = 0; r < DspCount; ++r)
		{
			// A register that is held but unchanged does not count, since restoreTo can drop it
			// without emitting a store.
			if(_keep[r] == kNone && m_assigned[r] != kNone && isWritten(static_cast<PoolReg>(r)))
				return true;
		}
		return false;
	}

	bool JitDspRegPool::restoreTo(const std::array<uint8_t, DspCount>& _keep)
	{
		// Checked in full before anything is emitted or freed, so a false result leaves the pool
		// as it was. It fails when a register to keep has left its host register, because this
		// method does not load or move values.
		for(uint32_t r = 0; r < DspCount; ++r)
		{
			if(_keep[r] != kNone && m_assigned[r] != _keep[r])
				return false;
		}
		for(uint32_t r = 0; r < DspCount; ++r)
		{
			const auto reg = static_cast<PoolReg>(r);
			if(_keep[r] != kNone || m_assigned[r] == kNone)
				continue;
			if(isWritten(reg))
				store(reg, jitregs::g_dspPoolGps[m_assigned[reg]]);
			freeHost(reg);
		}
		return true;
	}
}
