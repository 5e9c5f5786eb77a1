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

	// Jit::resetHW, Jit::checkModeChange and Jit::notifyProgramMemWrite.
	void jitResetHW(Jit& _jit);
	void jitCheckModeChange(Jit& _jit);
	void jitNotifyProgramMemWrite(Jit& _jit, uint32_t _address);

	// One run of the code for PC through the JIT's single-step entry, counted in its run nesting; code
	// retired meanwhile is released when no other run is in progress.
	void jitRun(Jit& _jit, DspRegs* _regs, uint32_t _pc, JitRunFunc _func);
	// A step with PC at or beyond the P size: nothing runs (the board's runaway case); logged once.
	void jitReportPCOutsideP(Jit& _jit, uint32_t _pc);
}
