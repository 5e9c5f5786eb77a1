#pragma once

#include <cstdint>
#include <memory>

// What the core needs of its JIT, without the JIT's own headers: the type of the code run for one P
// address, and the few calls the core makes on dsp56k::Jit. The JIT (dsp56k/jit) defines them.
namespace dsp56k
{
	class DSP;
	class Jit;
	struct DspRegs;

	// The code run for one P address: called with the register record and the program counter.
	using JitRunFunc = void (*)(DspRegs*, uint32_t) noexcept;

	struct JitDeleter
	{
		void operator()(Jit* _jit) const;
	};
	using JitPtr = std::unique_ptr<Jit, JitDeleter>;

	JitPtr createJit(DSP& _dsp);

	// The JIT's single-step entry and its run nesting count, kept by its trampolines: the core's step calls the
	// entry and counts the run itself, in line, and asks for the release of retired code only when some waits.
	struct JitStepEntry
	{
		// (register record, PC, run function to call)
		using ExecOneFunc = void (*)(DspRegs*, uint32_t, JitRunFunc);

		ExecOneFunc m_execOne = nullptr;
		int m_runNestingCount = 0;
		bool m_codeRetired = false;	// code released while a run was in progress waits for the count to reach 0
	};

	JitStepEntry& jitStepEntry(Jit& _jit);
	void jitReleaseRetiredCode(Jit& _jit);

	// Jit::resetHW, Jit::checkModeChange and Jit::notifyProgramMemWrite.
	void jitResetHW(Jit& _jit);
	void jitCheckModeChange(Jit& _jit);
	void jitNotifyProgramMemWrite(Jit& _jit, uint32_t _address);

	// A step with PC at or beyond the P size: nothing runs (the board's runaway case); logged once.
	void jitReportPCOutsideP(Jit& _jit, uint32_t _pc);
}
