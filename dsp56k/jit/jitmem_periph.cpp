// Peripheral register access of generated code: a call into the peripheral set of the X or Y side.

#include "dsp56k/jit/jitmem.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// The registers a System V x86-64 callee may overwrite. Operand equality includes the
		// size, so the 64-bit form has to be passed.
		bool callerSaved(const x86::Gp& _reg)
		{
			return _reg == x86::r10 || _reg == x86::rcx || _reg == x86::rax || _reg == x86::rdx || _reg == x86::rsi ||
				_reg == x86::rdi || _reg == x86::r8 || _reg == x86::r9 || _reg == x86::r11;
		}

		// Keeps the caller-saved host registers that hold pool registers, and the given ones, across a call:
		// pushed before, popped after, in reverse order. _except receives the call's result.
		class Preserve
		{
		public:
			Preserve(JitBlock& _block, std::initializer_list<x86::Gpq> _regs, const x86::Gpq* _except = nullptr) : m_block(_block)
			{
				const auto assigned = _block.regs().getAssignments();
				std::vector<x86::Gpq> candidates(_regs);
				for(const auto h : assigned)
				{
					// 0xff marks an entry without a host register; other values index
					// g_dspPoolGps.
					if(h != 0xff)
						candidates.push_back(jitregs::g_dspPoolGps[h]);
				}
				for(const auto& r : candidates)
				{
					// Callee-saved registers survive the call anyway, and an address that lies in
					// a pool register appears twice among the candidates but is pushed once.
					if(!callerSaved(r) || (_except && r == *_except) || std::find(m_regs.begin(), m_regs.end(), r) != m_regs.end())
						continue;
					m_regs.push_back(r);
					m_block.stack().push(r);
				}
			}
			// Emits the pops at scope end, so code emitted after the call but inside the scope
			// still runs before the restore.
			~Preserve()
			{
				for(auto it = m_regs.rbegin(); it != m_regs.rend(); ++it)
					m_block.stack().pop(*it);
			}
			Preserve(const Preserve&) = delete;
			Preserve& operator=(const Preserve&) = delete;

		private:
			JitBlock& m_block;
			std::vector<x86::Gpq> m_regs;
		};
	}

	void Jitmem::readPeriph(const x86::Gpd& _dst, const EMemArea _area, const x86::Gpd& _addr, const Instruction _inst) const
	{
		assert(_addr.id() != x86::Gp::kIdAx && _dst.id() != _addr.id());
		auto& a = m_block.asm_();
		const x86::Gpq dst = _dst.r64();
		// _dst is left out, or the pop would overwrite the result.
		const Preserve keep(m_block, {_addr.r64()}, &dst);
		// The address is copied first because it may lie in an argument register: from rcx it
		// reaches edx before ecx takes _inst, and the pop then restores rcx.
		a.mov(x86::edx, _addr);
		a.mov(x86::esi, _area == MemArea_Y ? 1 : 0);
		a.mov(x86::ecx, static_cast<uint32_t>(_inst));
		m_block.loadDspPointer(x86::rdi);
		m_block.stack().call(reinterpret_cast<const void*>(&callDSPMemReadPeriph));
		a.mov(_dst, x86::eax);
	}

	void Jitmem::writePeriph(const EMemArea _area, const x86::Gpd& _addr, const x86::Gpd& _value) const
	{
		// _value may not be in rdx, which receives the address before the value is read.
		assert(_addr.id() != x86::Gp::kIdAx && _value.id() != x86::Gp::kIdAx && _value.id() != x86::Gp::kIdDx);
		auto& a = m_block.asm_();
		const Preserve keep(m_block, {_addr.r64(), _value.r64()});
		// This order also allows _addr in rcx and _value in rsi or rdi, as each is read before its
		// register is overwritten.
		a.mov(x86::edx, _addr);
		a.mov(x86::ecx, _value);
		a.mov(x86::esi, _area == MemArea_Y ? 1 : 0);
		m_block.loadDspPointer(x86::rdi);
		m_block.stack().call(reinterpret_cast<const void*>(&callDSPMemWritePeriph));
	}
}
