#pragma once

#include <asmjit/x86.h>

namespace dsp56k
{
	// Blocks are built as a node list rather than bytes, so the optimizer can rewrite it before it is
	// serialized into machine code; the instruction methods are those of the x86 assembler.
	class JitEmitter : public asmjit::x86::Builder
	{
	public:
		using asmjit::x86::Builder::Builder;
		~JitEmitter() override = default;
	};
}
