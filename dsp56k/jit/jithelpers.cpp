#include "dsp56k/jit/jithelpers.h"

#include <algorithm>
#include <array>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/interpreter/interpreter_ccr.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	namespace
	{
		// The end test of the running loop, whose last word has run (PC at LA + 1): another pass, or the loop
		// is left and the one around it, when it ends on the same word, makes its test too, and so on outwards.
		void loopEndTest(DSP& _dsp)
		{
			auto& r = _dsp.regs();
			constexpr uint32_t kSrLF = 1u << SRB_LF;
			constexpr uint32_t kSrFV = 1u << SRB_FV;
			// the sixteen entries hold eight loops; after a stack error old entries may give back loops ending
			// here round and round
			for(uint32_t n = 0; n < kMaxStackedLoops; ++n)
			{
				if((r.sr & kSrFV) || static_cast<int32_t>(r.lc) > 1)
				{
					if(!(r.sr & kSrFV))
						--r.lc;
					r.pc = static_cast<uint32_t>(r.ss[r.sp & 15] >> 24) & 0xffffff;
					return;
				}
				_dsp.leaveLoop();
				if(!(r.sr & kSrLF) || r.pc != r.la + 1)
					return;
			}
		}

		bool ranLoop(const DSP& _dsp, const uint32_t _pc)
		{
			const TWord op = _dsp.memory().get(MemArea_P, _pc);
			return !Opcodes::isParallelOpcode(op) && _dsp.getOpcodes().findNonParallelOpcodeInfo(op)->hasFlag(OpcodeInfo::FlagDoLoop);
		}

		// What one call of an interpreter handler ran goes to the JIT's count of interpreted instructions.
		class InterpretedCount
		{
		public:
			explicit InterpretedCount(DSP& _dsp) : m_dsp(_dsp), m_before(_dsp.getInstructionCounter()) {}
			~InterpretedCount() { m_dsp.getJit().countInterpreted(m_dsp.getInstructionCounter() - m_before); }
			InterpretedCount(const InterpretedCount&) = delete;
			InterpretedCount& operator=(const InterpretedCount&) = delete;

		private:
			DSP& m_dsp;
			const uint64_t m_before;
		};

		// The interpreter's step for one word (its own is inlined into its loop runners): PC advanced unless
		// vector code runs, the word counted unless a loop runner it started counted what it ran.
		bool interpretAt(DSP& _dsp, const uint32_t _pc, const bool _advancePC)
		{
			if(_pc >= _dsp.memory().size(MemArea_P))
				return false;
			_dsp.m_currentInstrAddress = _pc;
			TWord op;
			_dsp.memory().getOpcode(_pc, op, _dsp.m_extensionWord);
			if(_advancePC)
				_dsp.regs().pc = _pc + 1;
			_dsp.m_instrLength = 1;
			(_dsp.*_dsp.m_opcodeCache[_pc].op)(op);
			if(_dsp.m_currentInstrAddress == _pc)
			{
				++_dsp.m_instructions;
				_dsp.m_cycles += _dsp.m_opcodeCache[_pc].cycles;
			}
			return true;
		}
	}

	uint32_t jitInterpretWord(DSP* _dsp, const uint32_t _pc)
	{
		const InterpretedCount counted(*_dsp);
		auto& r = _dsp->regs();

		// a vector served without compiled code: as the interpreter serves it, both words
		if(_dsp->getProcessingMode() == DSP::FastInterrupt)
		{
			_dsp->runVectorInterpreted(_pc);
			return 0;
		}

		if(!interpretAt(*_dsp, _pc, true))
			return 0;
		if(_dsp->isWaiting())
			r.pc = _pc;
		// a DO whose runner ran its loop to the end on the word where the loop around it ends: no runner of the
		// interpreter's runs that one, its end test is made here (the runner names the loop's last word as the
		// word run last)
		if(_dsp->m_currentInstrAddress != _pc && (r.sr & (1u << SRB_LF)) && r.pc == r.la + 1 && _dsp->m_currentInstrAddress == r.la &&
			ranLoop(*_dsp, _pc))
		{
			loopEndTest(*_dsp);
			return 0;
		}
		return r.pc == _pc + _dsp->m_instrLength ? 1 : 0;
	}

	uint32_t jitInterpretVectorWord(DSP* _dsp, const uint32_t _pc, const uint32_t _last)
	{
		const InterpretedCount counted(*_dsp);
		auto& r = _dsp->regs();
		if(!interpretAt(*_dsp, _pc, false))
			return 0;
		const bool fast = _dsp->getProcessingMode() == DSP::FastInterrupt;
		if(!_last && fast && r.pc == _dsp->m_jitVectorPC && _dsp->m_instrLength == 1)
			return 1;
		if(fast && r.sp == _dsp->m_jitVectorSP + 1 && _dsp->isSubroutineCall(_dsp->memory().get(MemArea_P, _pc)))
		{
			r.sr &= DSP::kSrLongInterruptKeep;
			_dsp->m_processingMode = DSP::LongInterrupt;
			_dsp->setExecFunc(&dspExecNop);
		}
		return 0;
	}

	void jitAfterVectorWord(DSP* _dsp)
	{
		auto& jit = _dsp->getJit();
		jit.checkPMemWrite();
		jit.checkModeChange();
		jit.followLoopEnd();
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

	void jitLoopEnd(DSP* _dsp)
	{
		auto& r = _dsp->regs();
		_dsp->leaveLoop();
		if((r.sr & (1u << SRB_LF)) && r.pc == r.la + 1)
			loopEndTest(*_dsp);
		jitFollowGivenBackLoop(_dsp);
	}

	uint32_t jitFollowGivenBackLoop(DSP* _dsp)
	{
		// its words test there from now on
		const auto& r = _dsp->regs();
		auto& jit = _dsp->getJit();
		if(!(r.sr & (1u << SRB_LF)) || jit.knowsLoopEnd((r.la + 1) & 0xffffff))
			return 0;
		jit.followLoopEnd();
		return 1;
	}

	void jitUpdateDirtyCCR(DSP* _dsp)
	{
		_dsp->updateDirtyCCR();
	}

	const uint8_t* jitEunTable(const uint32_t _low)
	{
		// made once from the interpreter's own derivation, which looks at no bit below 8 + _low - 1 = 53
		using Table = std::array<uint8_t, size_t(1) << (64 - kEunTableShift)>;
		static const std::array<Table, 3> tables = []
		{
			std::array<Table, 3> t{};
			for(uint32_t l = 0; l < 3; ++l)
			{
				for(uint64_t i = 0; i < t[l].size(); ++i)
					t[l][i] = static_cast<uint8_t>(eunOf(i << kEunTableShift, 46 + l));
			}
			return t;
		}();
		return tables[std::clamp<uint32_t>(_low, 46, 48) - 46].data();
	}

	uint32_t callDSPMemReadPeriph(DSP* _dsp, const uint32_t _side, const uint32_t _addr, const Instruction _inst)
	{
		return _dsp->getPeriph(_side)->read(_addr | 0xff0000, _inst) & 0xffffff;
	}

	void callDSPMemWritePeriph(DSP* _dsp, const uint32_t _side, const uint32_t _addr, const uint32_t _value)
	{
		_dsp->getPeriph(_side)->write(_addr | 0xff0000, _value & 0xffffff);
	}

	uint32_t callDSPExternalBusRead(DSP* _dsp, const uint32_t _addr)
	{
		return _dsp->externalBusRead(_addr);
	}

	void callDSPExternalBusWrite(DSP* _dsp, const uint32_t _addr, const uint32_t _value)
	{
		_dsp->externalBusWrite(_addr, _value);
	}

	void callDSPMemWrite(DSP* _dsp, const uint32_t _area, const uint32_t _addr, const uint32_t _value)
	{
		EMemArea area = static_cast<EMemArea>(_area);
		_dsp->memory().dspWrite(area, _addr, _value);
	}

	void callDSPExecPeripheralsWithinBlock(DSP* _dsp)
	{
		_dsp->serveWithinStep();
	}

	void jitServeAsOfLastWord(DSP* _dsp)
	{
		--_dsp->m_instructions;
		callDSPExecPeripheralsWithinBlock(_dsp);
		++_dsp->m_instructions;
	}

	void jitWriteOverCode(DSP* _dsp, const uint32_t _area, const uint32_t _addr, const uint32_t _value)
	{
		_dsp->memory().writeOverCode(static_cast<EMemArea>(_area), _addr, _value);
	}

	namespace
	{
		uint32_t rangeHoldsCode(const DSP* _dsp, const TWord _first, const TWord _last)
		{
			const uint8_t* table = _dsp->memory().getStoreTable();
			for(TWord a = _first; a <= _last; ++a)
			{
				if(table[a] != Memory::kStorePlain)
					return 1;
			}
			return 0;
		}
	}

	uint32_t jitBufferHoldsCode(DSP* _dsp, const uint32_t _rrr)
	{
		const auto& r = _dsp->regs();
		return rangeHoldsCode(_dsp, r.r[_rrr] & ~r.mMask[_rrr] & 0xffffff, (r.r[_rrr] | r.mMask[_rrr]) & 0xffffff);
	}

	uint32_t jitLinearHoldsCode(DSP* _dsp, const uint32_t _rrr, const uint32_t _steps)
	{
		const auto& r = _dsp->regs();
		const int64_t passes = std::max<uint32_t>(r.lc, 1);
		const int64_t first = r.r[_rrr] & 0xffffff;
		const int64_t last = first + int64_t(static_cast<int32_t>(_steps)) * passes;
		return rangeHoldsCode(_dsp, static_cast<TWord>(std::min(first, last)), static_cast<TWord>(std::max(first, last)));
	}
}
