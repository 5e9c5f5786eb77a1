// The interpreter's one way to execute an instruction, its entries for tests and diagnostics, interrupt
// vectors run through it, and the hardware loops: DO, DOR and REP with their runners, ENDDO and BRKcc.

#include <algorithm>

#include "dsp56k/interpreter/interpreter_decoders.h"
#include "dsp56k/interpreter/jumptable.h"

#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		constexpr uint32_t kImmediateEa = 0x34;

		// DO runners nest by host recursion; the system stack holds the entries of eight loops at most
		constexpr uint32_t kMaxLoopNesting = 8;

		uint32_t immediateCount(const unsigned int _op)
		{
			return ((_op & 0xf) << 8) | ((_op >> 8) & 0xff);
		}
	}

	// out of line: the log line's text building stays out of the step
	[[gnu::noinline, gnu::cold]] void DSP::stopOutsidePMemory(const TWord _address)
	{
		LOG("PC outside P memory: " << HEX(_address));
		stopInterpreting();
	}

	inline void DSP::countExecuted()
	{
		++m_instructions;
		// a runner called without a word in execution (tests) has no cycles to add
		if (m_currentInstrAddress < m_opcodeCache.size()) [[likely]]
			m_cycles += m_opcodeCache[m_currentInstrAddress].cycles;
	}

	// inline in the loop runners, which run it for every instruction of a loop
	template<bool ParallelInPlace> [[gnu::always_inline]] inline bool DSP::interpretAt(const TWord _address, const bool _advancePC)
	{
		TWord op;
		if (!m_memory.getOpcodeInside(_address, op, m_extensionWord)) [[unlikely]]
		{
			stopOutsidePMemory(_address);
			return false;
		}

		m_currentInstrAddress = _address;
		if (_advancePC)
			m_regs.pc = _address + 1;
		m_instrLength = 1;

		// a parallel instruction runs its halves here rather than through op_Parallel
		const auto& entry = m_opcodeCache[_address];
		if (ParallelInPlace && entry.call == callOf<&DSP::op_Parallel>())
			runParallel(entry, op);
		else
			entry.call(*this, op);

		// a loop runner started by this instruction has counted what it ran
		if (m_currentInstrAddress == _address) [[likely]]
		{
			++m_instructions;
			m_cycles += entry.cycles;
		}
		return true;
	}

	// An entry inside an entry (a debugger's callback) keeps the outer one's state; the budget of the inner
	// one ends no later than the outer one's.
	template<bool Service> [[gnu::always_inline]] inline void DSP::interpretEntry(const uint64_t _budget)
	{
		const uint64_t outerEnd = m_interpretEnd;
		uint64_t end;
		if (__builtin_add_overflow(m_instructions, _budget, &end)) [[unlikely]]
			end = UINT64_MAX;
		m_interpretEnd = std::min(end, outerEnd);
		const bool nested = m_interpreting;
		m_interpreting = true;

		// the innermost loop whose runner stopped goes on where it stopped; its runner serves the exec function
		// before the word itself, once, as a step does
		if (m_suspendedLoops) [[unlikely]]
		{
			resumeSuspendedLoop();
		}
		else
		{
			if (Service)
				runExecFunc();
			if (m_vectorLoop) [[unlikely]]
				runVectorLoop();
			else if (!m_suspendedLoops) [[likely]]
				interpretAt<false>(m_regs.pc, true);
		}

		m_interpreting = nested;
		m_interpretEnd = outerEnd;
	}

	void DSP::stepInterpreted(const uint64_t _budget)
	{
		interpretEntry<true>(_budget);
	}

	void DSP::execInterpreted(const uint64_t _budget)
	{
		interpretEntry<false>(_budget);
	}

	// The innermost stopped loop goes on; when it ends, the loop around it (stopped for it) makes its loop-end
	// test for the word that ended it and goes on too, and so on outwards.
	[[gnu::noinline]] void DSP::resumeSuspendedLoop()
	{
		bool nestedEnded = false;
		bool endedByTest = false;	// the last stopped loop ended in its test for the word that ended the one inside it
		while (m_suspendedLoops)
		{
			const uint32_t others = --m_suspendedLoops;
			const SuspendedLoop s = takeSuspendedLoop();
			const int32_t scStart = s.scStart == kScAtResume ? stackLevel() : s.scStart;
			uint32_t endReachedAt = s.endReachedAt;
			endedByTest = false;
			if (nestedEnded)
			{
				endedByTest = loopEndTest(endReachedAt, scStart);
				if (endedByTest)
					continue;
				if (m_instructions >= m_interpretEnd)
				{
					suspendLoop(0, scStart, endReachedAt);
					break;
				}
			}
			do_loop(endReachedAt, scStart);
			if (m_suspendedLoops != others)
				break;	// stopped again
			nestedEnded = true;
		}
		if (endedByTest && !m_suspendedLoops && (regs().sr & kSrLF))
			endTestOfUnrunLoops();
	}

	void DSP::stopInterpreting()
	{
		m_interpretEnd = 0;
	}

	bool DSP::isSubroutineCall(const TWord _op) const
	{
		if (Opcodes::isParallelOpcode(_op))
			return false;
		const OpcodeInfo* info = m_opcodes.findNonParallelOpcodeInfo(_op);
		return info->hasFlag(OpcodeInfo::FlagPushesToSystemStack) && !info->hasFlag(OpcodeInfo::FlagLoop);
	}

	void DSP::runVectorInterpreted(const TWord _vector)
	{
		// Vector code runs while PC holds the interrupted program's address; the vector slot is two words.
		const TWord pc = m_regs.pc;
		const uint32_t sp = m_regs.sp;

		TWord address = _vector;
		if (!interpretAt(address, false))
			return;
		if (m_processingMode == FastInterrupt && m_regs.pc == pc && m_instrLength == 1)
		{
			address = _vector + 1;
			m_vectorLastWord = true;
			const bool ran = interpretAt(address, false);
			m_vectorLastWord = false;
			if (!ran)
				return;
		}

		// Only a subroutine call taken at the vector makes the interrupt long, as in block code; after a jump
		// the core returns to the interrupted program like after any fast interrupt.
		if (m_processingMode == FastInterrupt && m_regs.sp == sp + 1 && isSubroutineCall(m_memory.get(MemArea_P, address)))
		{
			m_regs.sr &= kSrLongInterruptKeep;
			m_processingMode = LongInterrupt;
			m_currentExecFunc = &dspExecNop;
		}
	}

	void DSP::raiseStackError()
	{
		if (!(m_regs.sp & kSpStackError))
			LOG("System stack overflow at PC " << HEX(m_currentInstrAddress));
		m_regs.sp |= kSpStackError;
	}

	bool DSP::do_start(const uint32_t* _lc, const uint32_t _la)
	{
		auto& r = regs();

		pushSS((uint64_t(r.la & 0xffffff) << 24) | (r.lc & 0xffffff));

		r.la = _la & 0xffffff;
		bool forever = true;
		if (_lc)
		{
			r.lc = *_lc;
			forever = false;
		}

		pushPCSR();

		r.sr |= kSrLF;
		r.sr = forever ? (r.sr | kSrFV) : (r.sr & ~kSrFV);

		// In a fast interrupt the vector's words run in place of the fetched ones and PC is not moved on: a DO
		// there sets its loop up with the interrupted program's address as the loop start and runs nothing inside
		// the vector. The program's words from there to LA are the body, run by the steps after the vector with
		// the loop-end test at LA, as the loop hardware would run them.
		if (m_processingMode == FastInterrupt)
		{
			m_vectorLoop = true;
			return true;
		}

		// A loop the stack cannot hold is not run by a nested runner: the interpreter stops with the loop
		// started, and its entry goes on with it at the next call. The step that ran the DO counts it then, as
		// no runner ran anything after it.
		if (m_loopNesting >= kMaxLoopNesting)
			raiseStackError();
		if (r.sp & kSpStackError)
		{
			stopInterpreting();
			suspendLoop(0, kScAtResume, kEndNotReached);
			return true;
		}

		countExecuted();
		do_loop();
		return true;
	}

	// The loop-end test after a word of the running loop (a nested loop's or a REP's last word too); true when its
	// runner is done: the loop ended, or ENDDO or BRKcc removed its entries (the stack below _scStart). A call at
	// LA ends the loop on its return to LA + 1, unless LA was written in between.
	[[gnu::always_inline]] inline bool DSP::loopEndTest(uint32_t& _endReachedAt, const int32_t _scStart)
	{
		auto& r = regs();
		const uint32_t laNext = r.la + 1;
		if (m_currentInstrAddress + m_instrLength == laNext)
			_endReachedAt = laNext;

		if (r.pc == laNext && _endReachedAt == laNext)
		{
			if (!(r.sr & kSrLF))
				return true;

			if ((r.sr & kSrFV) || static_cast<int32_t>(r.lc) > 1)
			{
				if (!(r.sr & kSrFV))
					--r.lc;
				r.pc = static_cast<uint32_t>(r.ss[r.sp & 15] >> 24) & 0xffffff;
				_endReachedAt = kEndNotReached;
				return false;
			}
			r.pc = r.la + 1;
			// the runner around this one sees the loop's last word as the word just run, also when a return from
			// a call there ended it: a loop ending on the same word makes its end test at once
			m_currentInstrAddress = r.la;
			m_instrLength = 1;
			leaveLoop();
			return true;
		}
		// the level wraps at 256: after a stack error it may pass below zero, and the loop's pushes wrap it back
		return static_cast<int8_t>(static_cast<uint8_t>(stackLevel() - _scStart)) < 0;
	}

	// A stopped loop goes in after the loops inside it that stopped before it, ahead of those it is inside of.
	void DSP::suspendLoop(const uint32_t _innerSuspended, const int32_t _scStart, const uint32_t _endReachedAt)
	{
		if (_innerSuspended < m_suspended.size())
		{
			for (size_t i = m_suspended.size() - 1; i > _innerSuspended; --i)
				m_suspended[i] = m_suspended[i - 1];
			m_suspended[_innerSuspended] = {_scStart, _endReachedAt};
		}
		++m_suspendedLoops;
	}

	DSP::SuspendedLoop DSP::takeSuspendedLoop()
	{
		const SuspendedLoop s = m_suspended[0];
		for (size_t i = 1; i < m_suspended.size(); ++i)
			m_suspended[i - 1] = m_suspended[i];
		m_suspended.back() = {kScAtResume, kEndNotReached};
		return s;
	}

	// The loop a fast interrupt's DO set up: the exec function that ran the vector served this step already.
	void DSP::runVectorLoop()
	{
		m_vectorLoop = false;
		if (m_loopNesting >= kMaxLoopNesting)
		{
			stopInterpreting();
			suspendLoop(0, kScAtResume, kEndNotReached);
			return;
		}
		do_loop(kEndNotReached, kScAtResume, false);
	}

	void DSP::do_loop(const uint32_t _endReachedAt, const int32_t _scStart, const bool _serveFirst)
	{
		auto& r = regs();

		const int32_t scStart = _scStart == kScAtResume ? stackLevel() : _scStart;
		const uint32_t suspendedBefore = m_suspendedLoops;
		uint32_t endReachedAt = _endReachedAt;
		bool suspended = false;	// stopped before the loop ended: the next entry goes on with it
		bool serve = _serveFirst;
		++m_loopNesting;

		while (true)
		{
			if (serve)
				runExecFunc();
			serve = true;

			const uint32_t pc = r.pc;
			const bool vectorLoop = m_vectorLoop;
			if (vectorLoop) [[unlikely]]
			{
				// a loop inside this one, as a DO word here would start it
				runVectorLoop();
			}
			else if (!interpretAt(pc, true))
			{
				suspended = true;	// outside P memory; the loop's stack entries stay
				break;
			}

			const bool budgetSpent = m_instructions >= m_interpretEnd;

			// a nested runner that stopped leaves its loop as it was, and this one stays for it (only a DO or REP
			// leaves another word as the current one)
			if (budgetSpent && (m_currentInstrAddress != pc || vectorLoop)) [[unlikely]]
			{
				if (m_suspendedLoops != suspendedBefore)
				{
					suspended = true;
					break;
				}
			}

			if (loopEndTest(endReachedAt, scStart))
				break;

			if (budgetSpent) [[unlikely]]
			{
				suspended = true;
				break;
			}
		}

		--m_loopNesting;
		// A loop still running when the outermost runner of an interpreter entry ends (a runner ended when its
		// stack entries were overwritten or taken under it) gets a runner again at the next entry, which ends it
		// at LA as the loop hardware does. Loops already stopped for this one have theirs.
		if (suspended)
			suspendLoop(m_suspendedLoops - suspendedBefore, scStart, endReachedAt);
		else if (!m_loopNesting && m_interpreting && (r.sr & kSrLF) && !m_suspendedLoops)
			endTestOfUnrunLoops();
	}

	// A loop still running that no runner runs (a write of SP left more loops on the stack than runners) makes
	// its loop-end test for the word that ended this runner, as a runner around it would, before it gets one.
	void DSP::endTestOfUnrunLoops()
	{
		auto& r = regs();
		// the sixteen entries hold eight loops; after a stack error old entries may give back loops ending here
		// round and round
		for (uint32_t n = 0; n < kMaxStackedLoops && (r.sr & kSrLF); ++n)
		{
			// with LF set, true means the loop ended here too
			uint32_t endReachedAt = kEndNotReached;
			if (!loopEndTest(endReachedAt, stackLevel()))
			{
				suspendLoop(0, kScAtResume, kEndNotReached);
				return;
			}
		}
	}

	bool DSP::repeats(const TWord _address)
	{
		if (_address >= m_opcodeCache.size())
			return true;
		auto& e = m_opcodeCache[_address];
		if (e.repeat == OpcodeCacheEntry::Repeat::Unknown) [[unlikely]]
		{
			Instruction first, second;
			m_opcodes.getInstructionTypes(m_memory.get(MemArea_P, _address), first, second);
			e.repeat = Opcodes::isRepeatable(first, second) ? OpcodeCacheEntry::Repeat::Yes : OpcodeCacheEntry::Repeat::No;
		}
		return e.repeat == OpcodeCacheEntry::Repeat::Yes;
	}

	bool DSP::rep_exec(const uint32_t _loopCount)
	{
		auto& r = regs();

		// In a fast interrupt PC stays at the interrupted program's address: a REP repeats the vector's word after
		// it, the two taking the whole slot; as the slot's last word it has no word of the vector to repeat and
		// stands alone. Neither engine repeats a word of the interrupted program.
		const bool fast = m_processingMode == FastInterrupt;
		if (fast && m_vectorLastWord)
			return true;
		const TWord at = fast ? m_currentInstrAddress + 1 : r.pc;

		// a word no REP repeats runs as the next instruction; the REP, counted by the step, is one of its own
		if (!repeats(at)) [[unlikely]]
			return true;

		const uint32_t savedLc = r.lc;
		const uint32_t count = _loopCount ? _loopCount : 0x10000;
		r.lc = count;
		countExecuted();

		// no tick between the repetitions: their peripheral accesses serve the devices, as a translated REP's do,
		// but not in a fast interrupt's words, which go without a tick
		m_repServes = m_currentInstrAddress >= 0x100 || m_processingMode != FastInterrupt;
		const uint32_t pc = at;
		--r.lc;
		if (!interpretAt(pc, true))
		{
			m_repServes = false;
			r.lc = savedLc;
			return true;
		}

		const uint32_t resume = r.pc;
		const TWord op = m_memory.get(MemArea_P, pc);

		// A REP is not interruptible: its repetitions all run, however much of the budget is left, so the entry
		// ends after them. A repeated word that writes LC sets what the next pass counts down from: 0 ends the
		// REP, but no value makes it run beyond its own count, so every engine and every budget end it alike (a
		// word that keeps writing LC would otherwise repeat without end).
		const uint64_t last = m_instructions + count - 1;

		// no exec function between the repetitions: no interrupt inside a REP
		while (static_cast<int32_t>(r.lc) > 0 && m_instructions < last)
		{
			--r.lc;
			m_opcodeCache[m_currentInstrAddress].call(*this, op);
			countExecuted();
		}
		m_repServes = false;

		r.pc = resume;
		r.lc = savedLc;
		return true;
	}

	void DSP::doWithCount(uint32_t _count, const uint32_t _lastAddress)
	{
		_count &= 0xffffff;
		if (_count == 0)
		{
			if (!(regs().sr & kSrSC))
			{
				regs().pc = (_lastAddress + 1) & 0xffffff;
				return;
			}
			_count = 0x10000;
		}
		do_start(&_count, _lastAddress);
	}

	void DSP::op_Do_ea(unsigned int op)
	{
		const uint32_t la = interpretedExtensionWord();
		const uint32_t ea = (op >> 8) & 0x3f;
		uint32_t count;
		if (ea == kImmediateEa)
		{
			// the count follows the loop address as a third word
			count = memory().get(MemArea_P, regs().pc);
			++regs().pc;
			++m_instrLength;
		}
		else
		{
			const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
			count = memReadRouted(area, decode_MMMRRR_read(ea >> 3, ea & 7), Do_ea);
		}
		doWithCount(count, la);
	}

	void DSP::op_Do_aa(unsigned int op)
	{
		const uint32_t la = interpretedExtensionWord();
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		doWithCount(memory().get(area, (op >> 8) & 0x3f), la);
	}

	void DSP::op_Do_xxx(unsigned int op)
	{
		const uint32_t la = interpretedExtensionWord();
		doWithCount(immediateCount(op), la);
	}

	void DSP::op_Do_S(unsigned int op)
	{
		const uint32_t la = interpretedExtensionWord();
		doWithCount(decode_dddddd_read((op >> 8) & 0x3f), la);
	}

	void DSP::op_DoForever(unsigned int)
	{
		const uint32_t la = interpretedExtensionWord();
		do_start(nullptr, la);
	}

	void DSP::dorFrom(unsigned int, const uint32_t _count)
	{
		doWithCount(_count, m_currentInstrAddress + static_cast<uint32_t>(signextend24(m_extensionWord)));
	}

	void DSP::op_Dor_ea(unsigned int op)
	{
		interpretedExtensionWord();
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		const uint32_t ea = (op >> 8) & 0x3f;
		dorFrom(op, memReadRouted(area, decode_MMMRRR_read(ea >> 3, ea & 7), Dor_ea));
	}

	void DSP::op_Dor_aa(unsigned int op)
	{
		interpretedExtensionWord();
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		dorFrom(op, memory().get(area, (op >> 8) & 0x3f));
	}

	void DSP::op_Dor_xxx(unsigned int op)
	{
		interpretedExtensionWord();
		dorFrom(op, immediateCount(op));
	}

	void DSP::op_Dor_S(unsigned int op)
	{
		interpretedExtensionWord();
		dorFrom(op, decode_dddddd_read((op >> 8) & 0x3f));
	}

	void DSP::op_DorForever(unsigned int)
	{
		const int32_t disp = signextend24(interpretedExtensionWord());
		do_start(nullptr, (m_currentInstrAddress + static_cast<uint32_t>(disp)) & 0xffffff);
	}

	void DSP::op_Enddo(unsigned int)
	{
		leaveLoop();
	}

	void DSP::op_BRKcc(unsigned int op)
	{
		if (!decode_cccc(op & 0xf))
			return;
		regs().pc = (regs().la + 1) & 0xffffff;
		leaveLoop();
	}

	void DSP::op_Rep_ea(unsigned int op)
	{
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		const uint32_t ea = (op >> 8) & 0x3f;
		rep_exec(memory().get(area, decode_MMMRRR_read(ea >> 3, ea & 7)));
	}

	void DSP::op_Rep_aa(unsigned int op)
	{
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		rep_exec(memory().get(area, (op >> 8) & 0x3f));
	}

	void DSP::op_Rep_xxx(unsigned int op)
	{
		rep_exec(immediateCount(op));
	}

	void DSP::op_Rep_S(unsigned int op)
	{
		rep_exec(decode_dddddd_read((op >> 8) & 0x3f));
	}
}
