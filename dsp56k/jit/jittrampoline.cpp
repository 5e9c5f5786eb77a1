#include "dsp56k/jit/jit.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitcpu.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/jit/jitprofiling.h"
#include "dsp56k/jit/jitruntime.h"
#include "dsp56k/logging.h"

namespace dsp56k
{
	namespace
	{
		// Used when the single-step entry could not be generated: no block code can run, so the word at PC
		// runs through the interpreter's handler.
		void execOneInterpreted(DspRegs* _regs, const uint32_t _pc, JitRunFunc)
		{
			jitInterpretWord(&dspFromRegs(_regs), _pc);
		}
	}

	JitTrampoline::JitTrampoline(DSP& _dsp) : m_dsp(_dsp), m_runtime(std::make_unique<JitRuntimes>())
	{
		m_execOne = &execOneInterpreted;
	}

	JitTrampoline::~JitTrampoline() = default;

	bool JitTrampoline::generateExecOneFunc(const bool _listing, JitProfilingSupport* _profiling)
	{
		using namespace asmjit;

		CodeHolder code;
		code.init(m_runtime->runtime.environment());
		StringLogger logger;
		if(_listing)
			code.setLogger(&logger);
		x86::Assembler a(&code);

		// the System V callee-saved registers; block code may clobber every one of them but rbx
		a.push(x86::rbx);
		a.push(x86::rbp);
		a.push(x86::r12);
		a.push(x86::r13);
		a.push(x86::r14);
		a.push(x86::r15);
		a.mov(x86::rbx, x86::rdi);
		a.sub(x86::rsp, 8);		// rsp 16-byte aligned at the call
		a.call(x86::rdx);
		a.add(x86::rsp, 8);
		a.pop(x86::r15);
		a.pop(x86::r14);
		a.pop(x86::r13);
		a.pop(x86::r12);
		a.pop(x86::rbp);
		a.pop(x86::rbx);
		a.ret();

		Error err = jitTestSeams().failTrampoline ? Error(kErrorNoCodeGenerated) : Error(kErrorOk);
		ExecOneFunc func = nullptr;
		if(err == kErrorOk)
			err = m_runtime->runtime.add(&func, &code);

		if(err != kErrorOk || !func)
		{
			LOG("JIT failed: " << err << " - " << DebugUtils::errorAsString(err) << ", no single-step entry, every word runs through the interpreter");
			m_execOne = &execOneInterpreted;
			m_execOneGenerated = false;
			return false;
		}

		if(_listing)
			LOG("trampolineExecOne:\n" << logger.data());
		if(_profiling)
			_profiling->addFunction("trampolineExecOne", reinterpret_cast<const void*>(func), code.codeSize());

		m_execOne = func;
		m_execOneGenerated = true;
		return true;
	}

	void JitTrampoline::releaseCode(const JitRunFunc _func)
	{
		if(m_runNestingCount > 0)
		{
			m_retiredCode.push_back(_func);
			m_codeRetired = true;
			return;
		}
		if(m_release)
			m_release(_func);
	}

	void JitTrampoline::releaseRetiredCode()
	{
		// the list is moved out first: releasing never adds to it, but stay safe against re-entry
		auto retired = std::move(m_retiredCode);
		m_retiredCode.clear();
		m_codeRetired = false;
		if(m_release)
		{
			for(const auto f : retired)
				m_release(f);
		}
	}
}
