#include "dsp56k/jit/jithelpers.h"

#include "dsp56k/dsp.h"
#include "dsp56k/interpreter/interpreter_ccr.h"

namespace dsp56k
{
	uint32_t jitInterpretWord(DSP* _dsp, const uint32_t _pc)
	{
		auto& r = _dsp->regs();

		if(_dsp->getProcessingMode() != DSP::FastInterrupt)
		{
			if(!_dsp->interpretAt(_pc, true))
				return 0;
			if(_dsp->isWaiting())
				r.pc = _pc;
			return r.pc == _pc + _dsp->m_instrLength ? 1 : 0;
		}

		// vector code: PC keeps the interrupted program's address; only a subroutine call makes the interrupt
		// long, as the core's interpreted vector service decides
		const uint32_t pc = r.pc;
		const uint32_t sp = r.sp;
		if(!_dsp->interpretAt(_pc, false))
			return 0;
		if(_dsp->getProcessingMode() == DSP::FastInterrupt && r.sp == sp + 1 && _dsp->isSubroutineCall(_dsp->memory().get(MemArea_P, _pc)))
		{
			r.sr &= DSP::kSrLongInterruptKeep;
			_dsp->m_processingMode = DSP::LongInterrupt;
			_dsp->setExecFunc(&dspExecNop);
			return 0;
		}
		return r.pc == pc && _dsp->m_instrLength == 1 ? 1 : 0;
	}

	void jitDoStart(DSP* _dsp, const uint32_t _loopAddress, const uint32_t _count)
	{
		auto& r = _dsp->regs();
		_dsp->pushSS((uint64_t(r.la & 0xffffff) << 24) | (r.lc & 0xffffff));
		r.la = _loopAddress & 0xffffff;
		r.lc = _count;
		_dsp->pushPCSR();
		r.sr = (r.sr | (1u << SRB_LF)) & ~(1u << SRB_FV);
	}

	void jitDoEnd(DSP* _dsp)
	{
		_dsp->leaveLoop();
	}

	void jitUpdateDirtyCCR(DSP* _dsp)
	{
		_dsp->updateDirtyCCR();
	}

	uint32_t callDSPMemReadPeriph(DSP* _dsp, const uint32_t _side, const uint32_t _addr, const Instruction _inst)
	{
		return _dsp->getPeriph(_side)->read(_addr | 0xff0000, _inst) & 0xffffff;
	}

	void callDSPMemWritePeriph(DSP* _dsp, const uint32_t _side, const uint32_t _addr, const uint32_t _value)
	{
		_dsp->getPeriph(_side)->write(_addr | 0xff0000, _value & 0xffffff);
	}

	void callDSPExecPeripheralsWithinBlock(DSP* _dsp)
	{
		if(_dsp->getExecFunc() == _dsp->getDefaultExecFunc())
			_dsp->getDefaultExecFunc()(*_dsp);
	}
}
