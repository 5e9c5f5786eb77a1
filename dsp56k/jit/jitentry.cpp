// The calls the core makes on its JIT (declared in dsp56k/jitentry.h).

#include "dsp56k/jitentry.h"

#include "dsp56k/jit/jit.h"

namespace dsp56k
{
	void JitDeleter::operator()(Jit* _jit) const
	{
		// Jit has to be a complete type here, or the delete would not run its destructor.
		delete _jit;
	}

	JitPtr createJit(DSP& _dsp)
	{
		return JitPtr(new Jit(_dsp));
	}

	void jitResetHW(Jit& _jit)
	{
		_jit.resetHW();
	}

	void jitCheckModeChange(Jit& _jit)
	{
		_jit.checkModeChange();
	}

	void jitNotifyProgramMemWrite(Jit& _jit, const uint32_t _address)
	{
		_jit.notifyProgramMemWrite(_address);
	}

	void jitReportPCOutsideP(Jit& _jit, const uint32_t _pc)
	{
		_jit.reportPCOutsideP(_pc);
	}

	JitStepEntry& jitStepEntry(Jit& _jit)
	{
		return _jit.getTrampoline();
	}

	void jitReleaseRetiredCode(Jit& _jit)
	{
		// The release goes to the trampoline, the same one jitStepEntry hands out, and not to the
		// Jit itself.
		_jit.getTrampoline().releaseRetiredCode();
	}
}
