#pragma once

// Private to the JIT: the asmjit code runtimes and the way back from a register record to its core.

#include <asmjit/x86.h>

#include "dsp56k/jit/jit.h"

namespace dsp56k
{
	struct JitRuntimes
	{
		asmjit::JitRuntime runtime;
	};

	// Byte offset of the register record inside the core, the same for every core; set by the first Jit.
	extern ptrdiff_t g_jitRegsOffset;

	inline DSP& dspFromRegs(DspRegs* _regs)
	{
		return *reinterpret_cast<DSP*>(reinterpret_cast<char*>(_regs) - g_jitRegsOffset);
	}
}
