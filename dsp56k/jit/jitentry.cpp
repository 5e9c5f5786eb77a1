// The calls the core makes on its JIT (declared in dsp56k/jitentry.h).

#include "dsp56k/jitentry.h"

#include "dsp56k/jit/jit.h"

namespace dsp56k
{
	void JitDeleter::operator()(Jit* _jit) const
	{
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

	void jitRun(Jit& _jit, DspRegs* _regs, const uint32_t _pc, const JitRunFunc _func)
	{
		auto& t = _jit.getTrampoline();
		++t.m_runNestingCount;
		t.m_execOne(_regs, _pc, _func);
		if(--t.m_runNestingCount == 0 && t.hasRetiredCode())
			t.releaseRetiredCode();
	}
}
