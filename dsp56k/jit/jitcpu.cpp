/*
 * Reports the host's BMI1 and BMI2 support, with the test switches read afresh on every call.
 */
#include "dsp56k/jit/jitcpu.h"

#include <asmjit/core.h>

namespace dsp56k
{
	JitTestSeams& jitTestSeams()
	{
		static JitTestSeams seams;
		return seams;
	}

	JitCpuFeatures jitCpuFeatures()
	{
		const auto& f = asmjit::CpuInfo::host().features().x86();
		const auto& s = jitTestSeams();
		return {f.hasBMI() && !s.disableBMI1, f.hasBMI2() && !s.disableBMI2};
	}
}
