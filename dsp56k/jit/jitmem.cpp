#include "dsp56k/jit/jitmem.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	using namespace asmjit;

	bool Jitmem::hasViews() const
	{
		return m_block.dsp().memory().hasMmuBuffer() && !jitTestSeams().forcePlainMemory;
	}

	int64_t Jitmem::pointerOffset(const void* _a, const void* _b)
	{
		const int64_t d = reinterpret_cast<const char*>(_a) - reinterpret_cast<const char*>(_b);
		return d >= INT32_MIN && d <= INT32_MAX ? d : 0;
	}

	template<typename Access> void Jitmem::access(const EMemArea _area, const x86::Gpd& _addr, const bool _isRead, const x86::Gpd& _dst, Access&& _op) const
	{
		auto& a = m_block.asm_();
		const auto& mem = m_block.dsp().memory();
		RegGP base(m_block.temps());

		if(hasViews())
		{
			// the views lie in one reservation: one base register, kept by the pool, serves every area
			const auto off = pointerOffset(mem.getMemAreaPtr(_area), mem.getMemAreaPtr(MemArea_X));
			if((off || _area == MemArea_X))
			{
				const DspRegLock views(m_block.regs(), DspMemBase, true, false);
				_op(x86::dword_ptr(views.r64(), _addr.r64(), 2, static_cast<int32_t>(off)));
				return;
			}
			a.mov(base.r64(), imm(reinterpret_cast<uint64_t>(mem.getMemAreaPtr(_area))));
			_op(x86::dword_ptr(base.r64(), _addr.r64(), 2));
			return;
		}

		const Label skip = a.newLabel();
		const Label done = a.newLabel();
		const TWord ext = mem.getExternalMemAddress();

		if(ext && _area != MemArea_P)
		{
			// external X and Y words are the P words in this layout
			const Label internal = a.newLabel();
			a.cmp(_addr, ext);
			a.jb(internal);
			a.cmp(_addr, mem.size(MemArea_P));
			a.jae(skip);
			a.mov(base.r64(), imm(reinterpret_cast<uint64_t>(mem.getMemAreaPtr(MemArea_P))));
			_op(x86::dword_ptr(base.r64(), _addr.r64(), 2));
			a.jmp(done);
			a.bind(internal);
		}

		a.cmp(_addr, mem.size(_area));
		a.jae(skip);
		a.mov(base.r64(), imm(reinterpret_cast<uint64_t>(mem.getMemAreaPtr(_area))));
		_op(x86::dword_ptr(base.r64(), _addr.r64(), 2));
		a.jmp(done);
		a.bind(skip);
		// a skipped read yields 0, never a stale register
		if(_isRead)
			a.xor_(_dst, _dst);
		a.bind(done);
	}

	void Jitmem::readDspMemory(const x86::Gpd& _dst, const EMemArea _area, const x86::Gpd& _addr) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, true, _dst, [&](const x86::Mem& _m) { a.mov(_dst, _m); });
	}

	void Jitmem::writeDspMemory(const EMemArea _area, const x86::Gpd& _addr, const x86::Gpd& _value) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, false, _value, [&](const x86::Mem& _m) { a.mov(_m, _value); });
	}
}
