#pragma once

#include <cstdint>

#include <asmjit/x86.h>

namespace dsp56k
{
	class JitBlock;

	// Host stack of generated code. A block is entered by a call from the single-step entry with rsp at
	// 8 modulo 16 and saves nothing itself; every call out of a block brings rsp to 0 modulo 16.
	class JitStackHelper
	{
	public:
		explicit JitStackHelper(JitBlock& _block) : m_block(_block) {}

		void push(const asmjit::x86::Gpq& _reg);
		void pop(const asmjit::x86::Gpq& _reg);

		// sub rsp, pad; mov rax, function; call rax; add rsp, pad (pad 8 without pushes)
		void call(const void* _function);

		uint32_t getStackOffset() const { return m_offset; }
		// out-of-line code runs with the host stack of the place that jumps to it, not of the block's end
		void setStackOffset(const uint32_t _offset) { m_offset = _offset; }
		uint32_t getCallCount() const { return m_calls; }

		static bool blockMustPreserve(const asmjit::x86::Gp& _reg) { return _reg == asmjit::x86::rbx || _reg == asmjit::x86::rsp; }

	private:
		JitBlock& m_block;
		uint32_t m_offset = 0;
		uint32_t m_calls = 0;
	};
}
