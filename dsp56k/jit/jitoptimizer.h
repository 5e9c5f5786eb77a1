#pragma once

#include <cstdint>

#include <asmjit/x86.h>

namespace dsp56k
{
	class JitEmitter;

	// Peephole passes over one block's node list, run before it is serialized: constant folding, spill-copy
	// propagation and dead-code elimination. Every control transfer is a barrier; what an instruction reads and
	// writes comes from asmjit's instruction database.
	class JitOptimizer
	{
	public:
		explicit JitOptimizer(JitEmitter& _emitter) : m_emitter(_emitter) {}

		// Rounds of the three passes until a round changes nothing; the number of changes made.
		uint32_t optimize();

		uint32_t constantFolding();
		uint32_t spillCopyPropagation() const;
		uint32_t deadCodeElimination() const;

		// The table index of a register operand: its id for a general-purpose register, 32 + id for a vector
		// register (ids capped at 31), so rax, eax, ax and al share one entry. _ok is false for anything else.
		static uint32_t regIndex(const asmjit::Operand& _op, bool& _ok);

	private:
		JitEmitter& m_emitter;
	};
}
