#pragma once

#include <string>

namespace dsp56k
{
	// Host CPU features used by generated code, with a seam for tests: this machine has both extensions,
	// so the paths without them would otherwise never run.
	struct JitCpuFeatures
	{
		bool bmi1 = false;
		bool bmi2 = false;
	};

	// The features blocks are compiled with: the host's, minus what a test switched off.
	JitCpuFeatures jitCpuFeatures();

	// Test seams; all off by default.
	struct JitTestSeams
	{
		bool disableBMI1 = false;
		bool disableBMI2 = false;
		// generate the range-checked memory code of the plain word-array layout even with host views
		bool forcePlainMemory = false;
		// the code runtime refuses the single-step entry
		bool failTrampoline = false;
		// block compilation throws, as register exhaustion or an asmjit error would
		bool failCompilation = false;
		// a compiled block's code holds an instruction the assembler refuses
		bool asmjitError = false;
		// the profiling writer's thread cannot be started
		bool failProfilingThread = false;
		// not empty: a Jit constructed now acts as if run under a profiler and writes its listings here
		std::string profilingFolder;
	};

	JitTestSeams& jitTestSeams();
}
