#include "dsp56k/jit/jit.h"

#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"

namespace dsp56k
{
	namespace
	{
		// Stands in for the generated single-step entry: calls the run function with its two arguments.
		void execOne(DspRegs* _regs, const uint32_t _pc, const JitRunFunc _func)
		{
			_func(_regs, _pc);
		}
	}

	JitTrampoline::JitTrampoline(DSP& _dsp) : m_execOne(&execOne), m_dsp(_dsp)
	{
	}

	void JitTrampoline::releaseCode(const JitRunFunc _func)
	{
		// no block code is ever allocated here, so releasing is only bookkeeping
		if(m_runNestingCount > 0)
			m_retiredCode.push_back(_func);
	}

	void JitTrampoline::releaseRetiredCode()
	{
		m_retiredCode.clear();
	}

	void funcCreate(DspRegs*, const uint32_t _pc) noexcept
	{
		LOG("No compiled code for PC " << HEX(_pc));
	}

	Jit::Jit(DSP& _dsp) : m_dsp(_dsp), m_trampoline(_dsp)
	{
		m_runFuncs.assign(_dsp.memory().size(MemArea_P), &funcCreate);
	}

	Jit::~Jit() = default;

	void Jit::resetHW()
	{
		checkModeChange();
	}

	void Jit::checkModeChange()
	{
		// one table serves every mode until blocks are compiled per mode
		if(m_published)
			return;
		m_published = true;
		m_dsp.setRunFuncs(m_runFuncs.data(), static_cast<uint32_t>(m_runFuncs.size()));
	}

	void Jit::notifyProgramMemWrite(const uint32_t _address)
	{
		if(_address < m_runFuncs.size())
			m_runFuncs[_address] = &funcCreate;
	}
}
