/*
 * Emits pushes, pops and calls into the block's code while keeping a running byte count of the
 * pushes, from which each call works out its stack padding.
 */
#include "dsp56k/jit/jitstackhelper.h"

#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	void JitStackHelper::push(const asmjit::x86::Gpq& _reg)
	{
		m_block.asm_().push(_reg);
		m_offset += 8;
	}

	void JitStackHelper::pop(const asmjit::x86::Gpq& _reg)
	{
		m_block.asm_().pop(_reg);
		m_offset -= 8;
	}

	void JitStackHelper::call(const void* _function)
	{
		auto& a = m_block.asm_();
		// entry leaves rsp at 8 modulo 16; pushes of the block move it further
		const uint32_t sub = (8u - (m_offset & 15u)) & 15u;
		// One outstanding push gives offset 8 and padding 0, so both adjustments are left out.
		if(sub)
			a.sub(asmjit::x86::rsp, sub);
		a.mov(asmjit::x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(_function)));
		a.call(asmjit::x86::rax);
		if(sub)
			a.add(asmjit::x86::rsp, sub);
		++m_calls;
	}
}
