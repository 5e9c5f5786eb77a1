#include "dsp56k/jit/jithelpers.h"

#include "dsp56k/dsp.h"

namespace dsp56k
{
	namespace
	{
		// A jump out of vector code makes the interrupt long: S0, S1, LF, FV and SA are cleared.
		constexpr uint32_t kSrLongInterruptKeep = 0xfffc73ff;
		constexpr uint32_t kSrLF = 1u << SRB_LF;
		constexpr uint32_t kSrFV = 1u << SRB_FV;

		void execWord(DSP& _dsp, const uint32_t _pc, const bool _advancePC)
		{
			_dsp.m_currentInstrAddress = _pc;
			TWord op;
			_dsp.memory().getOpcode(_pc, op, _dsp.m_extensionWord);
			if(_advancePC)
				_dsp.regs().pc = _pc + 1;
			_dsp.m_instrLength = 1;
			(_dsp.*_dsp.m_opcodeCache[_pc].op)(op);
			// a loop runner started by this word has counted what it ran
			if(_dsp.m_currentInstrAddress == _pc)
				++_dsp.m_instructions;
		}
	}

	uint32_t jitInterpretWord(DSP* _dsp, const uint32_t _pc)
	{
		auto& r = _dsp->regs();
		if(_pc >= _dsp->m_opcodeCache.size())
			return 0;

		if(_dsp->getProcessingMode() != DSP::FastInterrupt)
		{
			execWord(*_dsp, _pc, true);
			if(_dsp->isWaiting())
				r.pc = _pc;
			return r.pc == _pc + _dsp->m_instrLength ? 1 : 0;
		}

		const uint32_t pc = r.pc;
		execWord(*_dsp, _pc, false);
		if(_dsp->getProcessingMode() == DSP::FastInterrupt && r.pc != pc)
		{
			r.sr &= kSrLongInterruptKeep;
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
		r.sr = (r.sr | kSrLF) & ~kSrFV;
	}

	void jitDoEnd(DSP* _dsp)
	{
		_dsp->do_end();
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
