#include "dsp56k/jit/jitblock.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <stdexcept>
#include <tuple>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/jit/jitops.h"
#include "dsp56k/jit/jitruntime.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t kSrLF = 1u << SRB_LF;
		constexpr uint32_t kSrFV = 1u << SRB_FV;

		const std::array<x86::Gpq, 5> g_temps{x86::r10, x86::r14, x86::r15, x86::rcx, x86::rax};

		// the block changed M0-M7 or SR's mode bits: the chain of the new mode takes over from the next step
		void jitModeChanged(DSP* _dsp)
		{
			_dsp->getJit().checkModeChange();
		}

		// A loop body block entered while its loop is not the running one (LF clear, another LA, or a DO
		// FOREVER ending here): its words one by one through the interpreter, then the loop end test the
		// compiled loop end makes.
		void interpretLoopBody(DSP* _dsp, const uint32_t _pc, const uint32_t _next)
		{
			auto& r = _dsp->regs();
			for(uint32_t a = _pc; a < _next; a = r.pc)
			{
				if(!jitInterpretWord(_dsp, a))
				{
					if(r.pc != _next)
						return;
					break;
				}
			}
			if(r.pc != _next || !(r.sr & kSrLF) || r.la != _next - 1)
				return;
			if(!(r.sr & kSrFV) && static_cast<int32_t>(r.lc) <= 1)
			{
				jitLoopEnd(_dsp);
				return;
			}
			if(!(r.sr & kSrFV))
				--r.lc;
			r.pc = static_cast<uint32_t>(r.ss[r.sp & 15] >> 24) & 0xffffff;
		}
	}

	x86::Gpq JitTemps::acquire()
	{
		for(uint32_t i = 0; i < g_temps.size(); ++i)
		{
			if(!(m_taken & (1u << i)))
			{
				m_taken |= 1u << i;
				return g_temps[i];
			}
		}
		throw std::runtime_error("out of host temporaries");
	}

	x86::Gpq JitTemps::acquire(const x86::Gpq& _wanted)
	{
		for(uint32_t i = 0; i < g_temps.size(); ++i)
		{
			if(g_temps[i] == _wanted && !(m_taken & (1u << i)))
			{
				m_taken |= 1u << i;
				return g_temps[i];
			}
		}
		throw std::runtime_error("host temporary taken");
	}

	bool JitTemps::isTaken(const x86::Gpq& _reg) const
	{
		for(uint32_t i = 0; i < g_temps.size(); ++i)
		{
			if(g_temps[i] == _reg)
				return (m_taken >> i) & 1;
		}
		return false;
	}

	void JitTemps::release(const x86::Gpq& _reg)
	{
		for(uint32_t i = 0; i < g_temps.size(); ++i)
		{
			if(g_temps[i] == _reg)
				m_taken &= ~(1u << i);
		}
	}

	JitBlock::JitBlock(Jit& _jit, JitBlockChain& _chain, JitEmitter& _asm, JitConfig&& _config)
		: m_jit(_jit)
		, m_chain(_chain)
		, m_asm(_asm)
		, m_dsp(_jit.getDSP())
		, m_config(std::move(_config))
		, m_mode(_chain.getMode())
		, m_cpu(jitCpuFeatures())
		, m_pool(*this)
		, m_mem(*this)
		, m_stack(*this)
	{
	}

	x86::Mem JitBlock::dspPtr(const void* _field, const uint32_t _bytes) const
	{
		const auto off = reinterpret_cast<const char*>(_field) - reinterpret_cast<const char*>(&m_dsp.regs());
		return x86::ptr(jitregs::regDspPtr, static_cast<int32_t>(off), _bytes);
	}

	x86::Mem JitBlock::stackEntryPtr(const x86::Gpq& _index, const uint32_t _bytes) const
	{
		const auto& r = m_dsp.regs();
		const auto off = reinterpret_cast<const char*>(r.ss.data()) - reinterpret_cast<const char*>(&r);
		return x86::ptr(jitregs::regDspPtr, _index, 3, static_cast<int32_t>(off), _bytes);
	}

	void JitBlock::loadDspPointer(const x86::Gpq& _dst)
	{
		m_asm.lea(_dst, x86::ptr(jitregs::regDspPtr, static_cast<int32_t>(-g_jitRegsOffset)));
	}

	void JitBlock::flushInstructionCount()
	{
		if(m_pendingInstructions || m_pendingCycles)
			++m_flushes;
		if(m_pendingInstructions)
			m_asm.add(dspPtr(&m_dsp.m_instructions, 8), m_pendingInstructions);
		if(m_pendingCycles)
			m_asm.add(dspPtr(&m_dsp.m_cycles, 8), m_pendingCycles);
		m_pendingInstructions = 0;
		m_pendingCycles = 0;
	}

	void JitBlock::flushBeforePeripheralCall()
	{
		if(!m_outOfLine)
			flushInstructionCount();
	}

	void JitBlock::countersAroundPeripheralCall(const bool _after)
	{
		if(m_carriedCountedAtEntry)
		{
			correctCarriedCounters(_after);
			return;
		}
		const auto adjust = [&](const void* _counter, const uint32_t _count)
		{
			if(!_count)
				return;
			if(_after)
				m_asm.sub(dspPtr(_counter, 8), _count);
			else
				m_asm.add(dspPtr(_counter, 8), _count);
		};
		adjust(&m_dsp.m_instructions, m_pendingInstructions);
		adjust(&m_dsp.m_cycles, m_pendingCycles);
	}

	void JitBlock::materializeCcr()
	{
		m_ccrLookedAt = true;
		emitPendingCcr();
		m_pendingZ = false;
		m_pendingClear = 0;
	}

	void JitBlock::storeHeldLastResult()
	{
		if(m_heldLastResult == DspCount)
			return;
		const DspRegLock acc(m_pool, m_heldLastResult, true, false);
		m_asm.mov(dspPtr(&m_dsp.m_ccrLastResult, 8), acc.r64());
		m_heldLastResult = DspCount;
	}

	void JitBlock::deferCarry(const PoolReg _result, const PoolReg _source, const bool _subtract)
	{
		m_pendingCarry = {_result, _source, _subtract};
		m_pendingClear &= ~((1u << SRB_C) | (1u << SRB_V));
	}

	void JitBlock::emitPendingCcr()
	{
		storeHeldLastResult();
		const bool carry = m_pendingCarry.result != DspCount;
		if(!m_pendingZ && !m_pendingClear && !carry)
			return;
		constexpr uint32_t kZ = 1u << SRB_Z;
		constexpr uint32_t kCV = (1u << SRB_C) | (1u << SRB_V);
		const DspRegLock sr(m_pool, DspSR, true, true);
		m_asm.and_(sr.r32(), ~(m_pendingClear | (m_pendingZ ? kZ : 0) | (carry ? kCV : 0)));
		if(carry)
		{
			// the operation once more on the operand it had, which the result and the source give back: the host's
			// carry and overflow are the word's C and V
			const DspRegLock result(m_pool, m_pendingCarry.result, true, false);
			const DspRegLock source(m_pool, m_pendingCarry.source, true, false);
			RegGP t(m_temps);
			RegGP v(m_temps);
			m_asm.xor_(v.r32(), v.r32());
			m_asm.mov(t.r64(), result.r64());
			if(m_pendingCarry.subtract)
			{
				m_asm.add(t.r64(), source.r64());
				m_asm.sub(t.r64(), source.r64());
			}
			else
			{
				m_asm.sub(t.r64(), source.r64());
				m_asm.add(t.r64(), source.r64());
			}
			m_asm.seto(v.r64().r8());
			m_asm.adc(sr.r32(), 0);
			m_asm.shl(v.r32(), SRB_V);
			m_asm.or_(sr.r32(), v.r32());
			m_pendingCarry = {};
		}
		if(m_pendingZ)
		{
			RegGP t(m_temps);
			m_asm.xor_(t.r32(), t.r32());
			m_asm.cmp(dspPtr(&m_dsp.m_ccrLastResult, 8), 0);
			m_asm.sete(t.r64().r8());
			m_asm.shl(t.r32(), SRB_Z);
			m_asm.or_(sr.r32(), t.r32());
		}
	}

	void JitBlock::callOut(const void* _func, const std::initializer_list<uint32_t> _args)
	{
		// caller-saved temporaries would not survive the call
		if(!m_temps.allFree())
			throw std::logic_error("host temporary held across a call");
		materializeCcr();
		m_pool.releaseAll();
		loadDspPointer(x86::rdi);
		const x86::Gpd argRegs[] = {x86::esi, x86::edx, x86::ecx};
		uint32_t i = 0;
		for(const auto a : _args)
			m_asm.mov(argRegs[i++], a);
		m_stack.call(_func);
		setCcrDirtyKnown(false);
	}

	void JitBlock::emitInterpretedWord(const uint32_t _pc, const Label& _exit)
	{
		flushInstructionCount();
		callOut(reinterpret_cast<const void*>(&jitInterpretWord), {_pc});
		// the word jumped, waits or left a loop: the rest of the block does not run
		m_asm.cmp(dspPtr(&m_dsp.regs().pc, 4), _pc + getInstructionLength(m_dsp, _pc));
		m_asm.jne(_exit);
	}

	void JitBlock::leaveUnlessPc(const uint32_t _next)
	{
		m_asm.cmp(dspPtr(&m_dsp.regs().pc, 4), _next);
		m_asm.jne(m_exit);
	}

	void JitBlock::emit(JitBlockRuntimeData& _record, const uint32_t _pc)
	{
		_record.beingEmitted = true;
		m_startPC = _pc;
		auto& info = _record.info;
		getInfo(info, m_dsp, _pc, m_config, &m_chain, m_jit.getVolatileP(), m_jit.getLoops(), m_jit.getLoopEnds(), &m_cycles);

		if(_pc < 256)
		{
			emitVector(_record);
			_record.beingEmitted = false;
			return;
		}

		const uint32_t next = _pc + info.size;
		m_shared = sharesWordsWithP(_pc, info.size);
		m_carryDeferrable = false;
		const Label exit = m_asm.newLabel();
		m_exit = exit;
		const Label loopBegin = m_asm.newLabel();
		const Label loadCarried = m_asm.newLabel();
		const Label loopBody = m_asm.newLabel();
		m_asm.bind(loopBegin);

		// a whole DO loop body of translated instructions keeps its registers in host registers across passes
		const auto carried = carriedRegisters(_record);
		m_carryDeferrable = !carried.empty() && !m_shared && bodyReadsNoCarry(_record);
		const Label bail = carried.empty() ? Label() : emitCarriedLoopEntry(_pc, next);
		Confined confined;
		if(!carried.empty())
			confinedAddressRegisters(_record, confined);
		if(confined.inside || confined.noWrap)
			emitConfinedTest(confined, bail);
		BaseNode* const carriedEntry = m_asm.cursor();
		m_asm.bind(loadCarried);
		// counted as written from the top of the pass: a word that releases one before writing it (MOVEC from
		// SR) must store what the pass before left in the host register, not drop it
		for(const auto r : carried)
			m_pool.get(r, true, r != DspMemBase);
		const auto carriedState = m_pool.getAssignments();
		m_asm.bind(loopBody);

		// the state a pass starts with, for a second copy of the pass translated as the first was
		const auto poolAtTop = m_pool.getState();
		const bool dirtyKnownAtTop = m_ccrDirtyKnown;
		const bool pendingZAtTop = m_pendingZ;
		const uint32_t pendingClearAtTop = m_pendingClear;
		const PendingCounts countsAtTop = pendingCounts();

		const auto countsBeforePass = std::make_tuple(_record.instructionCount, _record.cycleCount);
		bool pcWritten = false;
		bool lastNative = false;
		bool leavesMidPass = false;
		bool perPass = false;
		uint32_t entryCcr = 0;
		const auto emitPass = [&]
		{
			m_confined = confined;
			m_heldLastResult = DspCount;
			m_pendingCarry = {};
			m_ccrLookedAt = false;
			m_dirtyTouched = carried.empty();
			m_dirtyMark = nullptr;
			const uint32_t callsBefore = m_stack.getCallCount();
			const uint32_t flushesBefore = m_flushes;
			leavesMidPass = false;

			uint32_t o = 0;
			for(uint32_t i = 0; o < info.size; ++i)
			{
				const uint32_t a = _pc + o;
				TWord opA, opB;
				m_dsp.memory().getOpcode(a, opA, opB);
				const uint32_t len = getInstructionLength(m_dsp, a);
				const uint32_t cycles = i < m_cycles.size() ? m_cycles[i] : 0;

				JitOps ops(*this, a, opA, opB);
				const bool rep = ops.isRep();
				m_mayHoldLastResult = !carried.empty() && !m_shared && o + len >= info.size;
				m_lastWord = o + len >= info.size;
				m_repBeforeLastWord |= rep && !m_lastWord;
				const uint32_t servicesBefore = m_services;
				m_word = {_record.instructionCount, _record.cycleCount};
				const uint32_t storeSites = m_mem.getStoreSites();
				bool interpreted = false;
				ops.emitBusyWaitSkip();
				m_pcStore = nullptr;
				if(rep && m_lastWord && servicesPeripherals() && !(len == ops.getOpSize() && ops.canTranslate()))
				{
					// a REP the interpreter's handler runs: its tick before the REP, as a translated one serves
					flushInstructionCount();
					RegGP scratch(m_temps);
					m_mem.execPeripheralsWithinBlock(scratch.r64());
				}
				if(len == ops.getOpSize() && ops.canTranslate())
				{
					// nothing runs in front of the first word: the bits it sets before reading any are set at the entry
					if(!o)
						entryCcr = ops.ccrOverwrittenBits() & ~jitsr::L;
					if(m_config.nopMarkers)
						m_asm.nop();
					ops.setCcrOverwrittenLater(nextWordOverwritesCcr(a + len, o + len < info.size));
					m_wordPairs = i < m_pairs.size() ? m_pairs[i] : 0;
					ops.emit();
					m_wordPairs = 0;
					if(m_config.nopMarkers)
						m_asm.nop();
					addPendingInstructions(ops.getInstructionCount());
					addPendingCycles(ops.getCycleCount());
					pcWritten = ops.writesPC();
					lastNative = true;
					++_record.nativeCount;
				}
				else
				{
					// the interpreter's step counts the word itself
					emitInterpretedWord(a, exit);
					pcWritten = true;
					lastNative = false;
					++_record.fallbackCount;
					interpreted = true;
				}

				// a word of this block may have changed under it: the rest runs from the dispatcher, anew. In a carried
				// body, only when a later word of the pass changed (the store takes effect in this pass, as in the
				// interpreter; other code waits for the back edge); the pass counts as it goes, as a plain block does
				if(m_shared && o + len < info.size && (interpreted || m_mem.getStoreSites() != storeSites))
				{
					emitDroppedCodeExit(a + len, exit, carried.empty() ? 0 : next);
					leavesMidPass = true;
				}

				m_mayHoldLastResult = false;
				if(m_lastWord)
					m_lastWordServes = m_services != servicesBefore;
				m_lastWord = false;
				_record.lastOpA = opA;
				_record.lastOpB = opB;
				_record.lastInstructionSize = len;
				_record.instructionCount += rep ? 2 : 1;
				_record.cycleCount += cycles;
				o += len;
			}
			m_confined = {};
			perPass = m_shared || m_stack.getCallCount() != callsBefore || m_flushes != flushesBefore;
		};

		emitPass();
		if(!carried.empty())
			countCarriedLoop(carriedEntry, _record.instructionCount, _record.cycleCount, perPass);

		// Passes that wrap none of the modulo registers stepped up, as their top finds, run a copy of the body
		// whose steps are plain increments; the pass that wraps one runs the body above, the checked one.
		const uint32_t unwrapped = m_shared ? 0 : confined.moduloUp;
		const Label uncheckedTop = m_asm.newLabel();
		const Label backEdge = unwrapped ? uncheckedTop : loopBody;

		const bool dirtyKnownAtEnd = m_ccrDirtyKnown;
		const CarriedEnd carriedEnd{carriedState, 1};
		if(!carried.empty() && emitLoopEnd(_record, backEdge, exit, &carriedEnd))
		{
			_record.carriedLoop = true;
			// every pass marks E, U and N pending before anything looks at the mask and leaves them marked: the
			// first pass's mark at the entry serves all, unless a pass may leave before its mark
			std::vector<BaseNode*> marks;
			bool markAtEntry = m_dirtyMark && dirtyKnownAtEnd && !leavesMidPass;
			if(markAtEntry)
				marks.push_back(m_dirtyMark);

			if(unwrapped)
			{
				const auto topState = [&]
				{
					m_pool.setState(poolAtTop);
					m_ccrDirtyKnown = dirtyKnownAtTop;
					m_pendingZ = pendingZAtTop;
					m_pendingClear = pendingClearAtTop;
					setPendingCounts(countsAtTop);
				};
				// _passes passes back to back, the steps held back over all unchecked ones, the last one the checked body
				// when _lastChecked, and the loop end; false when the pool moved a carried register (the loop end is
				// left to the caller)
				const auto emitPasses = [&](const uint32_t _passes, const bool _lastChecked, std::vector<BaseNode*>& _marks, bool& _marksHold)
				{
					// the words are counted once, by the checked copy; a word of a later pass sits one pass further
					// on, where the counters' corrections around calls out of line find it
					const auto counted = std::make_tuple(_record.instructionCount, _record.cycleCount, _record.nativeCount, _record.fallbackCount);
					_record.instructionCount = std::get<0>(countsBeforePass);
					_record.cycleCount = std::get<1>(countsBeforePass);
					const auto pairs = findPairedLoads(_record, unwrapped);
					bool kept = true;
					for(uint32_t p = 0; p < _passes && kept; ++p)
					{
						const bool checked = _lastChecked && p + 1 == _passes;
						if(p)
						{
							// what the back edge does between two passes, but the steps held back for an unchecked
							// pass; the checked one steps the registers themselves
							if(m_ccrLookedAt)
								emitPendingCcr();
							kept = m_pool.restoreTo(carriedState);
							if(checked)
								m_pool.addFoldedSteps();
							const auto folded = m_pool.getFoldedSteps();
							topState();
							m_pool.setFoldedSteps(folded);
						}
						m_unwrapped = checked ? 0 : unwrapped;
						if(!checked)
							m_pairs = pairs;
						emitPass();
						m_pairs.clear();
						m_unwrapped = 0;
						if(m_carriedCountedAtEntry)
							setPendingCounts({});
						else
							flushInstructionCount();
						if(m_dirtyMark && m_ccrDirtyKnown && !leavesMidPass)
							_marks.push_back(m_dirtyMark);
						else
							_marksHold = false;
						// a pass that counts itself would find LC a pass behind
						kept &= _passes == 1 || !perPass;
					}
					std::tie(_record.instructionCount, _record.cycleCount, _record.nativeCount, _record.fallbackCount) = counted;
					if(!kept)
					{
						m_pool.forget();
						return false;
					}
					m_pool.addFoldedSteps();
					const CarriedEnd passesEnd{carriedState, _passes};
					return emitLoopEnd(_record, uncheckedTop, exit, &passesEnd);
				};
				// a copy of two passes whose test is made once the copy is known to hold its registers: its marks count
				const auto emitPair = [&](const bool _lastChecked)
				{
					topState();
					std::vector<BaseNode*> pairMarks;
					bool pairMarksHold = true;
					const bool built = emitPasses(2, _lastChecked, pairMarks, pairMarksHold);
					m_ccrDirtyKnown = false;
					m_pendingZ = false;
					m_pendingClear = 0;
					if(built)
					{
						marks.insert(marks.end(), pairMarks.begin(), pairMarks.end());
						markAtEntry &= pairMarksHold;
					}
					return built;
				};
				// the tests in front of a copy, at its cursor
				const auto insertAt = [&](BaseNode* _at, const std::function<void()>& _emit)
				{
					BaseNode* const end = m_asm.cursor();
					m_asm.setCursor(_at);
					_emit();
					m_asm.setCursor(end);
				};
				const auto testRegisters = [&](const std::array<int32_t, 8>& _limits, const Label& _above)
				{
					for(uint32_t n = 0; n < 8; ++n)
					{
						if(!((unwrapped >> n) & 1))
							continue;
						const auto& rn = jitregs::g_dspPoolGps[carriedState[DspR0 + n]];
						m_asm.cmp(rn.r32(), dspPtr(&_limits[n], 4));
						m_asm.jg(_above);
					}
				};

				m_asm.bind(uncheckedTop);
				const Label mixedTop = m_asm.newLabel();
				const Label singleTop = m_asm.newLabel();
				const Label singleBody = m_asm.newLabel();

				// Two passes in a row when neither could wrap a buffer and LC leaves at least two; the body must not
				// look at LC, which drops by two only at their end, and must count all passes at the entry. Where one
				// pass wraps no buffer but two would, the pass after it is the checked one: the two run in a row too.
				const auto used = static_cast<uint64_t>(info.readRegs | info.writtenRegs);
				const bool runsPairs = m_carriedCountedAtEntry && !perPass && !((used >> static_cast<int32_t>(Register::lc)) & 1);
				BaseNode* const twoPassTests = m_asm.cursor();
				const bool twoPasses = runsPairs && emitPair(false);
				m_asm.bind(mixedTop);
				BaseNode* const mixedTests = m_asm.cursor();
				const bool mixed = runsPairs && emitPair(true);
				if(runsPairs)
				{
					insertAt(twoPassTests, [&]
					{
						if(!twoPasses)
						{
							m_asm.jmp(mixed ? mixedTop : singleTop);
							return;
						}
						testRegisters(m_dsp.m_jitBufferTwoPassLast, mixed ? mixedTop : singleTop);
						m_asm.cmp(dspPtr(&m_dsp.regs().lc, 4), 2);
						m_asm.jl(singleTop);
					});
					insertAt(mixedTests, [&]
					{
						if(!mixed)
						{
							m_asm.jmp(singleTop);
							return;
						}
						testRegisters(m_dsp.m_jitBufferPassLast, loopBody);
						m_asm.cmp(dspPtr(&m_dsp.regs().lc, 4), 2);
						m_asm.jl(singleBody);
					});
				}

				m_asm.bind(singleTop);
				topState();
				// a register that could reach its buffer's last address in this pass sends it to the checked body
				testRegisters(m_dsp.m_jitBufferPassLast, loopBody);
				m_asm.bind(singleBody);

				std::vector<BaseNode*> singleMarks;
				bool singleMarksHold = true;
				if(emitPasses(1, false, singleMarks, singleMarksHold))
				{
					marks.insert(marks.end(), singleMarks.begin(), singleMarks.end());
					markAtEntry &= singleMarksHold;
				}
				else
				{
					// the pool moved a carried register in this copy: the plain loop end, back to the loads
					markAtEntry = false;
					materializeCcr();
					m_pool.releaseAll();
					if(!pcWritten)
						m_asm.mov(dspPtr(&m_dsp.regs().pc, 4), next);
					emitLoopEnd(_record, loadCarried, exit);
				}
			}

			if(markAtEntry)
			{
				BaseNode* const end = m_asm.cursor();
				m_asm.setCursor(carriedEntry);
				m_asm.or_(dspPtr(&m_dsp.m_ccrDirty, 4), jitsr::kEUN);
				m_asm.setCursor(end);
				for(auto* mark : marks)
					m_asm.removeNode(mark);
			}
			m_asm.bind(exit);
			m_asm.ret();
			emitCarriedLoopBail(bail, _pc, next);
			emitDeferred();
			_record.beingEmitted = false;
			return;
		}

		// Work that every child the exit jumps into does first is left to it: the pending condition-code bits they
		// all set before reading them, and PC, when they all store it first. The paths that reach no child do it.
		const bool loopEnd = info.endReason == JitBlockInfo::EndLoopEnd;
		const Links links = loopEnd ? Links() : findLinks(_record, next, lastNative);
		// the loop end's way back to the loop's start; the loop end's other paths do not reach the child
		const Links back = loopEnd ? findLoopStartLink(_record, next) : Links();
		Owed owed;
		if(links.child)
		{
			const uint32_t setByChildren = links.child->ccrSetAtEntry & (links.fallChild ? links.fallChild->ccrSetAtEntry : ~0u);
			const bool pcByChildren = links.child->pcSetAtEntry && (!links.fallChild || links.fallChild->pcSetAtEntry);
			owed.z = m_pendingZ && (setByChildren & jitsr::Z);
			owed.clear = m_pendingClear & setByChildren;
			m_pendingZ = m_pendingZ && !owed.z;
			m_pendingClear &= ~owed.clear;
			if(pcByChildren && !links.conditional)
			{
				if(!pcWritten)
				{
					owed.pc = next;
					pcWritten = true;
				}
				else if(m_pcStore && links.target == m_pcStoreValue)
				{
					// the jump's own store of its target
					m_asm.removeNode(m_pcStore);
					owed.pc = m_pcStoreValue;
				}
			}
		}

		materializeCcr();
		m_pool.releaseAll();
		if(!pcWritten)
			m_asm.mov(dspPtr(&m_dsp.regs().pc, 4), next);
		flushInstructionCount();
		if(m_repBeforeLastWord && !m_lastWordServes && info.endReason != JitBlockInfo::EndLoopEnd)
			m_mem.serveAsOfLastWord();

		// a carried body whose registers the pool moved loops through the plain loop end, back to the loads
		if(loopEnd)
			emitLoopEnd(_record, carried.empty() ? loopBegin : loadCarried, exit, nullptr, &back);
		else if(links.child)
			emitLinks(links, next);

		// the paths that go into no child, to the core
		emitCcrIntoRecord(owed.clear, owed.z);
		if(owed.pc != 0xffffffff)
			m_asm.mov(dspPtr(&m_dsp.regs().pc, 4), owed.pc);

		m_asm.bind(exit);
		if(Jit::blockChecksMode(info))
			emitModeCheck();
		m_asm.ret();
		if(!carried.empty())
			emitCarriedLoopBail(bail, _pc, next);
		emitDeferred();
		// a parent jumping in may leave to this block what its code does first on every path: the bits the first
		// word sets, and the store of PC when no path calls out (a call may look at PC; every path that leaves
		// without one stores PC first)
		if(carried.empty())
		{
			_record.ccrSetAtEntry = entryCcr;
			_record.pcSetAtEntry = m_stack.getCallCount() == 0;
		}
		_record.beingEmitted = false;
	}

	void JitBlock::emitCcrIntoRecord(const uint32_t _clear, const bool _z)
	{
		if(!_clear && !_z)
			return;
		constexpr uint32_t kZ = 1u << SRB_Z;
		auto& a = m_asm;
		const auto sr = dspPtr(&m_dsp.regs().sr, 4);
		a.and_(sr, ~(_clear | (_z ? kZ : 0)));
		if(_z)
		{
			a.xor_(x86::eax, x86::eax);
			a.cmp(dspPtr(&m_dsp.m_ccrLastResult, 8), 0);
			a.sete(x86::al);
			a.shl(x86::eax, SRB_Z);
			a.or_(sr, x86::eax);
		}
	}

	bool JitBlock::sharesWordsWithP(const uint32_t _pc, const uint32_t _size) const
	{
		const auto& mem = m_dsp.memory();
		if(!mem.getStoreTable())
			return false;
		for(uint32_t i = 0; i < _size; ++i)
		{
			if(mem.isSharedWithP(_pc + i))
				return true;
		}
		return false;
	}

	void JitBlock::emitDroppedCodeExit(const uint32_t _next, const Label& _exit, const uint32_t _droppedBelow)
	{
		// the state of this point of the block into the register record without changing what the code after
		// it holds where: the written pool registers, the pending condition codes and counts
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		const auto dropped = dspPtr(&m_dsp.m_jitCodeDropped, 1);
		const Label on = a.newLabel();
		a.cmp(dropped, 0);
		a.je(on);
		if(_droppedBelow)
		{
			// the flag stays for the back edge when no word of [_next, _droppedBelow) was dropped
			a.cmp(dspPtr(&m_dsp.m_jitDroppedLast, 4), _next);
			a.jb(on);
			a.cmp(dspPtr(&m_dsp.m_jitDroppedFirst, 4), _droppedBelow);
			a.jae(on);
		}
		a.mov(dropped, 0);
		m_pool.storeWritten();
		emitCcrIntoRecord(m_pendingClear, m_pendingZ);
		if(m_pendingInstructions)
			a.add(dspPtr(&m_dsp.m_instructions, 8), m_pendingInstructions);
		if(m_pendingCycles)
			a.add(dspPtr(&m_dsp.m_cycles, 8), m_pendingCycles);
		a.mov(dspPtr(&r.pc, 4), _next);
		a.jmp(_exit);
		a.bind(on);
	}

	void JitBlock::emitModeCheck()
	{
		auto& a = m_asm;
		const auto& r = m_dsp.regs();
		const auto& inputs = m_jit.getModeInputs();
		static_assert(sizeof(r.m) == 32 && sizeof(inputs.m) == 32);

		// M0-M7 and SR's mode bits against what the chain's mode came from, eight bytes at a time; every
		// register is in the record here
		const Label changed = a.newLabel();
		a.mov(x86::rax, imm(reinterpret_cast<uint64_t>(&inputs)));
		a.mov(x86::ecx, dspPtr(&r.sr, 4));
		a.and_(x86::ecx, Jit::kModeSrBits);
		a.xor_(x86::ecx, x86::dword_ptr(x86::rax, static_cast<int32_t>(offsetof(Jit::ModeInputs, sr))));
		for(uint32_t i = 0; i < 8; i += 2)
		{
			a.mov(x86::rdx, dspPtr(&r.m[i], 8));
			a.xor_(x86::rdx, x86::qword_ptr(x86::rax, static_cast<int32_t>(offsetof(Jit::ModeInputs, m) + i * 4)));
			a.or_(x86::rcx, x86::rdx);
		}
		a.jnz(changed);

		addDeferred([this, changed]
		{
			m_asm.bind(changed);
			loadDspPointer(x86::rdi);
			m_stack.call(reinterpret_cast<const void*>(&jitModeChanged));
			m_asm.ret();
		});
	}

	uint32_t JitBlock::nextWordOverwritesCcr(const uint32_t _pc, const bool _inBlock)
	{
		// only a translated word right behind, in the same block: nothing runs between the two
		if(!_inBlock || _pc < 256)
			return 0;
		TWord opA, opB;
		m_dsp.memory().getOpcode(_pc, opA, opB);
		const JitOps next(*this, _pc, opA, opB);
		if(getInstructionLength(m_dsp, _pc) != next.getOpSize() || !next.canTranslate())
			return 0;
		return next.ccrOverwrittenBits();
	}

	Label JitBlock::emitCarriedLoopEntry(const uint32_t _pc, const uint32_t _next)
	{
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		const Label bail = a.newLabel();

		// the loop ending here runs, counted: LF set, FV clear, LA on the body's last word, and its passes start
		// at this block (not a loop around it ending on the same word, which jumped here); nothing in the body
		// changes them, so one test at the entry covers every pass
		a.mov(x86::eax, dspPtr(&r.sr, 4));
		a.and_(x86::eax, kSrLF | kSrFV);
		a.cmp(x86::eax, kSrLF);
		a.jne(bail);
		a.cmp(dspPtr(&r.la, 4), _next - 1);
		a.jne(bail);
		emitLoopStartTest(x86::eax, _pc, bail);
		return bail;
	}

	void JitBlock::emitLoopStartTest(const x86::Gpd& _temp, const uint32_t _pc, const Label& _other)
	{
		// the SSH half of the top system-stack entry is the PC the running loop's DO pushed
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		const x86::Gpq t = _temp.r64();
		a.mov(_temp, dspPtr(&r.sp, 4));
		a.and_(_temp, 15);
		a.mov(t, stackEntryPtr(t, 8));
		a.shr(t, 24);
		a.and_(_temp, 0xffffff);
		a.cmp(_temp, _pc);
		a.jne(_other);
	}

	std::vector<uint8_t> JitBlock::findPairedLoads(const JitBlockRuntimeData& _record, const uint32_t _unwrapped)
	{
		// Two adjacent translated XY moves, the first loading X0 through (Rn)+, the second X1 through the same
		// (Rn)+, read adjacent words of a buffer that a pass of the unchecked copy does not wrap. The first load
		// may wait for the second when nothing between sees X0: only the second word's ALU operation runs in
		// between, which must neither read nor write X0, and the second move stores nothing (X and Y words may
		// be the same memory). Likewise Y0 and Y1. The sixteen-bit mode aligns loaded words differently.
		std::vector<uint8_t> pairs;
		if(!m_mem.hasViews() || m_mode.testSR(SRB_SA))
			return pairs;
		struct Word
		{
			bool movexy = false;
			TWord op = 0;
			uint64_t aluRegs = 0;	// read or written by the word's ALU operation
		};
		std::vector<Word> words;
		const auto& info = _record.info;
		for(uint32_t o = 0; o < info.size;)
		{
			const uint32_t pc = info.pc + o;
			TWord opA, opB;
			m_dsp.memory().getOpcode(pc, opA, opB);
			const uint32_t len = getInstructionLength(m_dsp, pc);
			Instruction first, second;
			m_dsp.getOpcodes().getInstructionTypes(opA, first, second);
			const JitOps ops(*this, pc, opA, opB);
			Word w;
			w.op = opA;
			w.movexy = len == 1 && ops.getOpSize() == 1 && ops.canTranslate() && (second != Invalid ? second : first) == Movexy;
			if(w.movexy && second != Invalid)
			{
				RegisterMask written = RegisterMask::None, read = RegisterMask::None;
				// an ALU operation without a register list is taken to touch everything
				w.aluRegs = Opcodes::getRegisters(written, read, opA, first, Invalid) ? static_cast<uint64_t>(written | read) : ~uint64_t(0);
			}
			words.push_back(w);
			o += len;
		}

		pairs.resize(words.size());
		const auto bit = [](const Register _r) { return uint64_t(1) << static_cast<int32_t>(_r); };
		for(size_t i = 0; i + 1 < words.size(); ++i)
		{
			const Word& w0 = words[i];
			const Word& w1 = words[i + 1];
			if(!w0.movexy || !w1.movexy)
				continue;
			const TWord a = w0.op, b = w1.op;
			// the second move loads on both sides
			if(!((b >> 15) & 1) || !((b >> 22) & 1))
				continue;
			// X: load (bit 15), X0 or X1 (bits 18-19), (Rn)+ (bits 11-12 = 3), Rn (bits 8-10)
			if(((a >> 15) & 1) && ((a >> 18) & 3) == 0 && ((b >> 18) & 3) == 1 && ((a >> 11) & 3) == 3 && ((b >> 11) & 3) == 3 &&
				((a >> 8) & 7) == ((b >> 8) & 7) && ((_unwrapped >> ((a >> 8) & 7)) & 1) && !(w1.aluRegs & bit(Register::x0)))
			{
				pairs[i] |= PairDeferX;
				pairs[i + 1] |= PairLoadX;
			}
			// Y: load (bit 22), Y0 or Y1 (bits 16-17), (Rn)+ (bits 20-21 = 3), Rn from bits 13-14 and the bank of X's
			const auto rrrY = [](const TWord _op) { const uint32_t rr = (_op >> 13) & 3; return (_op & 0x400) ? rr : rr + 4; };
			if(((a >> 22) & 1) && ((a >> 16) & 3) == 0 && ((b >> 16) & 3) == 1 && ((a >> 20) & 3) == 3 && ((b >> 20) & 3) == 3 &&
				rrrY(a) == rrrY(b) && ((_unwrapped >> rrrY(a)) & 1) && !(w1.aluRegs & bit(Register::y0)))
			{
				pairs[i] |= PairDeferY;
				pairs[i + 1] |= PairLoadY;
			}
		}
		return pairs;
	}

	bool JitBlock::bodyReadsNoCarry(const JitBlockRuntimeData& _record) const
	{
		const auto aluLeavesCarry = [](const Instruction _inst)
		{
			switch(_inst)
			{
			case Abs: case Neg: case Add_SD: case Add_xx: case Add_xxxx: case Sub_SD: case Sub_xx: case Sub_xxxx:
			case Addl: case Addr: case Subl: case Subr: case Inc: case Dec: case Clr: case Tfr: case Tst: case Rnd:
			case Cmp_S1S2: case Cmp_xxS2: case Cmp_xxxxS2: case Cmpm_S1S2:
			case And_SD: case And_xx: case And_xxxx: case Or_SD: case Or_xx: case Or_xxxx:
			case Eor_SD: case Eor_xx: case Eor_xxxx: case Not:
			case Asl_D: case Asl_ii: case Asl_S1S2D: case Asr_D: case Asr_ii: case Asr_S1S2D:
			case Lsl_D: case Lsl_ii: case Lsl_SD: case Lsr_D: case Lsr_ii: case Lsr_SD:
			case Mpy_S1S2D: case Mpyr_S1S2D: case Mac_S1S2: case Macr_S1S2: case Mpy_SD: case Mpyr_SD: case Mac_S: case Macr_S:
			case Mpyi: case Mpyri: case Maci_xxxx: case Macri_xxxx: case Mpy_su: case Macsu: case Dmac: case Max: case Maxm:
				return true;
			default:
				return false;
			}
		};
		const auto plainMove = [](const Instruction _inst)
		{
			switch(_inst)
			{
			case Nop: case Move_Nop: case Move_xx: case Mover: case Move_ea:
			case Movex_ea: case Movex_aa: case Movex_Rnxxxx: case Movex_Rnxxx: case Movexr_ea: case Movexr_A:
			case Movey_ea: case Movey_aa: case Movey_Rnxxxx: case Movey_Rnxxx: case Moveyr_ea: case Moveyr_A:
			case Movel_ea: case Movel_aa: case Movexy:
				return true;
			default:
				return false;
			}
		};
		const auto status = static_cast<uint64_t>(convert(Register::sr) | convert(Register::ccr));

		return forEachBodyWord(_record.info, [&](const BodyWord& _w)
		{
			const bool known = _w.second != Invalid ? aluLeavesCarry(_w.first) && plainMove(_w.second) : aluLeavesCarry(_w.first) || plainMove(_w.first);
			return known && _w.listed && !(static_cast<uint64_t>(_w.read) & status);
		});
	}

	bool JitBlock::forEachBodyWord(const JitBlockInfo& _info, const std::function<bool(const BodyWord&)>& _visit) const
	{
		for(uint32_t o = 0; o < _info.size;)
		{
			const uint32_t pc = _info.pc + o;
			BodyWord w;
			TWord opB;
			m_dsp.memory().getOpcode(pc, w.opA, opB);
			m_dsp.getOpcodes().getInstructionTypes(w.opA, w.first, w.second);
			// a NOP has no register list
			w.listed = w.first == Nop || Opcodes::getRegisters(w.written, w.read, w.opA, w.first, w.second);
			if(!_visit(w))
				return false;
			o += getInstructionLength(m_dsp, pc);
		}
		return true;
	}

	bool JitBlock::wordAddressSteps(const BodyWord& _w, uint32_t& _address, uint32_t& _otherWrite, uint32_t& _otherRead,
		std::array<uint32_t, 8>& _up, std::array<uint32_t, 8>& _down)
	{
		// address registers that XY moves, X:ea and Y:ea access through Rn itself, where every write is a step of
		// one: (Rn)+ or (Rn)- of an XY move, (Rn)+, (Rn)- or -(Rn) of an X or Y move
		const auto bit = [](const RegisterMask _m, const uint32_t _n) { return (static_cast<uint64_t>(_m) >> (static_cast<int32_t>(Register::r0) + _n)) & 1; };
		if(!_w.listed)
			return false;
		const TWord opA = _w.opA;
		const Instruction move = _w.second != Invalid ? _w.second : _w.first;
		uint32_t steps = 0;
		const auto step = [&](const uint32_t _n, const bool _isUp)
		{
			steps |= 1u << _n;
			++(_isUp ? _up : _down)[_n];
		};
		if(move == Movexy)
		{
			const uint32_t rrrX = (opA >> 8) & 7;
			const uint32_t rr = (opA >> 13) & 3;
			const uint32_t rrrY = (opA & 0x400) ? rr : rr + 4;
			_address |= (1u << rrrX) | (1u << rrrY);
			const uint32_t mmX = (opA >> 11) & 3, mmY = (opA >> 20) & 3;
			if(mmX >= 2)
				step(rrrX, mmX == 3);
			if(mmY >= 2)
				step(rrrY, mmY == 3);
		}
		else if(move == Movex_ea || move == Movey_ea)
		{
			const uint32_t mmm = (opA >> 11) & 7;
			const uint32_t dest = (((opA >> 20) & 3) << 3) | ((opA >> 16) & 7);
			const uint32_t n = (opA >> 8) & 7;
			const bool intoRn = (opA & 0x8000) && dest == 16 + n;
			if(mmm >= 2 && mmm <= 4)
				_address |= 1u << n;
			// an address register moved as data
			if(dest >= 16 && dest < 24)
				_otherRead |= 1u << (dest - 16);
			if((mmm == 2 || mmm == 3 || mmm == 7) && !intoRn)
				step(n, mmm == 3);
		}
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(bit(_w.written, n) && !((steps >> n) & 1))
				_otherWrite |= 1u << n;
			if(bit(_w.read, n) && !((steps >> n) & 1))
				_otherRead |= 1u << n;
		}
		return true;
	}

	uint32_t JitBlock::repeatedModuloUp(const uint32_t _pc) const
	{
		BodyWord w;
		TWord opB;
		m_dsp.memory().getOpcode(_pc, w.opA, opB);
		m_dsp.getOpcodes().getInstructionTypes(w.opA, w.first, w.second);
		w.listed = Opcodes::getRegisters(w.written, w.read, w.opA, w.first, w.second);
		uint32_t address = 0, otherWrite = 0, otherRead = 0;
		std::array<uint32_t, 8> up{}, down{};
		if(!wordAddressSteps(w, address, otherWrite, otherRead, up, down))
			return 0;
		// Mn written by the word leaves the mode open
		for(uint32_t n = 0; n < 8; ++n)
		{
			if((static_cast<uint64_t>(w.written) >> (static_cast<int32_t>(Register::m0) + n)) & 1)
				return 0;
		}
		uint32_t result = 0;
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(up[n] == 1 && !down[n] && !((otherWrite >> n) & 1) && m_mode.getAddressingMode(n) == AddrModulo)
				result |= 1u << n;
		}
		return result;
	}

	bool JitBlock::emitRepeatedConfinedTest(const uint32_t _pc, const Label& _bail)
	{
		auto& c = m_repeatedConfined;
		c = {};
		// a register-addressed store in the external bus's range goes to the bus
		if(!m_mem.hasViews() || m_config.externalBusEnd > m_config.externalBusStart)
			return false;
		BodyWord w;
		TWord opB;
		m_dsp.memory().getOpcode(_pc, w.opA, opB);
		m_dsp.getOpcodes().getInstructionTypes(w.opA, w.first, w.second);
		w.listed = Opcodes::getRegisters(w.written, w.read, w.opA, w.first, w.second);
		uint32_t address = 0, otherWrite = 0, otherRead = 0;
		std::array<uint32_t, 8> up{}, down{};
		if(!wordAddressSteps(w, address, otherWrite, otherRead, up, down))
			return false;
		// Mn written by the word leaves the mode open
		for(uint32_t n = 0; n < 8; ++n)
		{
			if((static_cast<uint64_t>(w.written) >> (static_cast<int32_t>(Register::m0) + n)) & 1)
				return false;
		}
		// (no steps held back: a REP's copies are single passes, which add a held step at their end anyway)
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!(((address & ~otherWrite) >> n) & 1))
				continue;
			const uint32_t mode = m_mode.getAddressingMode(n);
			if(mode == AddrModulo)
			{
				c.inside |= 1u << n;
			}
			else if(mode == AddrLinear && (!up[n] || !down[n]))
			{
				// a REP has its checked passes anyway: a linear register is tested inside the memory for all passes
				c.linearSteps[n] = up[n] ? static_cast<int32_t>(up[n]) : -static_cast<int32_t>(down[n]);
				c.noWrap |= 1u << n;
				c.inside |= 1u << n;
			}
		}
		if(!c.inside)
			return false;
		emitConfinedTest(c, _bail);
		return true;
	}

	void JitBlock::confinedAddressRegisters(const JitBlockRuntimeData& _record, Confined& _confined) const
	{
		_confined = {};
		if(!m_mem.hasViews())
			return;
		const auto& info = _record.info;
		uint32_t address = 0;
		uint32_t otherWrite = 0;
		uint32_t otherRead = 0;
		std::array<uint32_t, 8> up{}, down{};
		const bool listed = forEachBodyWord(info, [&](const BodyWord& _w)
		{
			return wordAddressSteps(_w, address, otherWrite, otherRead, up, down);
		});
		if(!listed)
			return;

		_confined.addressOnly = ~otherRead & 0xff;
		const TWord limit = confinedLimit();
		const auto& r = m_dsp.regs();
		const uint32_t passes = std::max<uint32_t>(r.lc, 1);
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!(((address & ~otherWrite) >> n) & 1))
				continue;
			const uint32_t mode = m_mode.getAddressingMode(n);
			if(mode == AddrModulo)
			{
				_confined.inside |= 1u << n;
				// a pass of one step saves no more than its top's test costs; a buffer that most passes wrap only
				// adds the test (the modulus now, as the loop is likely to run again alike)
				const uint32_t modulus = (r.m[n] & 0x7fff) + 1;
				if(up[n] >= 2 && !down[n] && modulus >= 4 * up[n])
				{
					_confined.moduloUp |= 1u << n;
					_confined.moduloSteps[n] = up[n];
				}
			}
			else if(mode == AddrLinear && (!up[n] || !down[n]))
			{
				// the steps of a pass in one direction: the entry tests where all passes take Rn; inside the memory
				// when all passes are now, as a loop that starts alike each time has them
				const int32_t steps = up[n] ? static_cast<int32_t>(up[n]) : -static_cast<int32_t>(down[n]);
				const int64_t first = r.r[n] & 0xffffff;
				const int64_t last = first + int64_t(steps) * passes;
				_confined.linearSteps[n] = steps;
				_confined.noWrap |= 1u << n;
				if(first < limit && last >= 0 && last < limit)
					_confined.inside |= 1u << n;
			}
		}
	}

	TWord JitBlock::confinedLimit() const
	{
		const TWord periph = m_mode.testSR(SRB_SC) ? 0xff80 : 0xffff80;
		// a buffer below the external bus, whose words are no memory of this core
		const TWord bus = m_mem.hasExternalBus() ? m_config.externalBusStart : periph;
		return std::min({m_mem.getViewLimit(MemArea_X), m_mem.getViewLimit(MemArea_Y), periph, bus});
	}

	void JitBlock::emitConfinedTest(const Confined& _confined, const Label& _bail)
	{
		// every address of Rn's buffer, Rn OR mask at most, below the views' end and the peripherals: the steps
		// keep Rn inside its buffer
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		const TWord limit = confinedLimit();
		const uint32_t modulo = _confined.inside & ~_confined.noWrap;
		// a confined Rn's stores go unchecked: where its addresses reach into the words X and Y share with P, no
		// code may lie there
		const TWord shared = m_dsp.memory().getStoreTable() ? m_dsp.memory().getSharedStart() : limit;
		const auto testForCode = [&](const uint32_t _n, const void* _func, const int32_t _steps)
		{
			const Label tested = a.newLabel();
			const Label test = a.newLabel();
			a.jae(test);
			a.bind(tested);
			addDeferred([this, test, tested, _bail, _n, _func, _steps, offset = m_stack.getStackOffset()]
			{
				m_asm.bind(test);
				loadDspPointer(x86::rdi);
				m_asm.mov(x86::esi, _n);
				m_asm.mov(x86::edx, static_cast<uint32_t>(_steps));
				// with the host stack of the test: a REP's entry has pushed
				const uint32_t saved = m_stack.getStackOffset();
				m_stack.setStackOffset(offset);
				m_stack.call(_func);
				m_stack.setStackOffset(saved);
				m_asm.test(x86::eax, x86::eax);
				m_asm.jnz(_bail);
				m_asm.jmp(tested);
			});
		};
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!((modulo >> n) & 1))
				continue;
			a.mov(x86::eax, dspPtr(&r.r[n], 4));
			a.or_(x86::eax, dspPtr(&r.mMask[n], 4));
			a.cmp(x86::eax, limit);
			a.jae(_bail);
			if(shared >= limit)
				continue;
			a.cmp(x86::eax, shared);
			testForCode(n, reinterpret_cast<const void*>(&jitBufferHoldsCode), 0);
		}
		// a linear Rn from its value to its value after all max(LC, 1) passes, both ends included, inside the
		// memory, or at least inside 24 bits: its steps never wrap
		bool passesLoaded = false;
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!((_confined.noWrap >> n) & 1))
				continue;
			if(!passesLoaded)
			{
				a.mov(x86::eax, dspPtr(&r.lc, 4));
				a.cmp(x86::eax, 1);
				a.adc(x86::eax, 0);
				passesLoaded = true;
			}
			const int32_t steps = _confined.linearSteps[n];
			const TWord end = (_confined.inside >> n) & 1 ? limit : 0x1000000;
			a.mov(x86::ecx, dspPtr(&r.r[n], 4));
			a.and_(x86::ecx, 0xffffff);
			if(steps < 0 && end != 0x1000000)
			{
				a.cmp(x86::ecx, end);
				a.jae(_bail);
			}
			if(steps)
			{
				a.imul(x86::rdx, x86::rax, steps < 0 ? -steps : steps);
				if(steps > 0)
					a.add(x86::rcx, x86::rdx);
				else
					a.sub(x86::rcx, x86::rdx);
			}
			if(steps < 0)
			{
				a.jb(_bail);
			}
			else
			{
				a.cmp(x86::rcx, end);
				a.jae(_bail);
			}
		}
		// the linear registers inside the memory, their addresses over all passes, after the tests above kept them
		// below the views' end
		const uint32_t linearInside = _confined.inside & _confined.noWrap;
		for(uint32_t n = 0; n < 8 && shared < limit; ++n)
		{
			if(!((linearInside >> n) & 1))
				continue;
			const int32_t steps = _confined.linearSteps[n];
			a.mov(x86::ecx, dspPtr(&r.r[n], 4));
			a.and_(x86::ecx, 0xffffff);
			if(steps > 0)
			{
				// the highest address, Rn after the last pass
				a.mov(x86::eax, dspPtr(&r.lc, 4));
				a.cmp(x86::eax, 1);
				a.adc(x86::eax, 0);
				a.imul(x86::rdx, x86::rax, steps);
				a.add(x86::rcx, x86::rdx);
			}
			a.cmp(x86::ecx, shared);
			testForCode(n, reinterpret_cast<const void*>(&jitLinearHoldsCode), steps);
		}
		// the buffers' last addresses, (Rn AND NOT mask) + modulus - 1, for the steps up
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!((modulo >> n) & 1))
				continue;
			a.mov(x86::ecx, dspPtr(&r.mMask[n], 4));
			a.not_(x86::ecx);
			a.and_(x86::ecx, dspPtr(&r.r[n], 4));
			a.add(x86::ecx, dspPtr(&r.mModulo[n], 4));
			a.dec(x86::ecx);
			a.mov(dspPtr(&m_dsp.m_jitBufferLast[n], 4), x86::ecx);
			if((_confined.moduloUp >> n) & 1)
			{
				a.sub(x86::ecx, _confined.moduloSteps[n]);
				a.mov(dspPtr(&m_dsp.m_jitBufferPassLast[n], 4), x86::ecx);
				a.sub(x86::ecx, _confined.moduloSteps[n]);
				a.mov(dspPtr(&m_dsp.m_jitBufferTwoPassLast[n], 4), x86::ecx);
			}
		}
	}

	void JitBlock::countCarriedLoop(BaseNode* _entry, const uint32_t _instructions, const uint32_t _cycles, const bool _perPass)
	{
		if(_perPass)
		{
			// the body calls out (peripherals may look at the counters): each pass counts itself, the words after
			// its last call here at its end
			flushInstructionCount();
			return;
		}

		// all passes at once, max(LC, 1) of them: nothing inside the body looks at the counters, but for
		// peripheral calls out of line, which correct them (correctCarriedCounters)
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		BaseNode* const end = a.cursor();
		m_pendingInstructions = 0;
		m_pendingCycles = 0;
		m_carriedCountedAtEntry = true;
		m_carriedInstructions = _instructions;
		m_carriedCycles = _cycles;
		a.setCursor(_entry);
		a.mov(x86::eax, dspPtr(&r.lc, 4));
		a.cmp(x86::eax, 1);
		a.adc(x86::eax, 0);
		a.imul(x86::rcx, x86::rax, _instructions);
		a.add(dspPtr(&m_dsp.m_instructions, 8), x86::rcx);
		if(_cycles)
		{
			a.imul(x86::rax, x86::rax, _cycles);
			a.add(dspPtr(&m_dsp.m_cycles, 8), x86::rax);
		}
		a.setCursor(end);
	}

	void JitBlock::correctCarriedCounters(const bool _after)
	{
		if(!m_carriedCountedAtEntry)
			return;
		// the interpreter's counts at this word: the passes done and the words of this pass before it; the entry
		// counted max(LC, 1) passes, LC counting this pass and those after it
		auto& a = m_asm;
		const auto correct = [&](const x86::Gpq& _t, const uint32_t _perPass, const uint32_t _before, const void* _counter)
		{
			a.imul(_t, x86::rax, _perPass);
			if(_before)
				a.sub(_t, _before);
			if(_after)
				a.add(dspPtr(_counter, 8), _t);
			else
				a.sub(dspPtr(_counter, 8), _t);
		};
		a.mov(x86::eax, dspPtr(&m_dsp.regs().lc, 4));
		a.cmp(x86::eax, 1);
		a.adc(x86::eax, 0);
		correct(x86::rcx, m_carriedInstructions, m_word.instructions, &m_dsp.m_instructions);
		if(m_carriedCycles)
			correct(x86::rcx, m_carriedCycles, m_word.cycles, &m_dsp.m_cycles);
	}

	void JitBlock::emitCarriedLoopBail(const Label& _bail, const uint32_t _pc, const uint32_t _next)
	{
		m_asm.bind(_bail);
		loadDspPointer(x86::rdi);
		m_asm.mov(x86::esi, _pc);
		m_asm.mov(x86::edx, _next);
		m_stack.call(reinterpret_cast<const void*>(&interpretLoopBody));
		m_asm.ret();
	}

	void JitBlock::emitDeferred()
	{
		m_outOfLine = true;
		for(const auto& e : m_deferred)
			e();
		m_deferred.clear();
		m_outOfLine = false;
	}

	std::vector<PoolReg> JitBlock::carriedRegisters(const JitBlockRuntimeData& _record) const
	{
		const auto& info = _record.info;
		const uint32_t next = info.pc + info.size;
		const auto& loops = m_jit.getLoops();
		const auto loop = info.pc >= 2 ? loops.find(info.pc - 2) : loops.end();
		if(info.pc < 256 || info.endReason != JitBlockInfo::EndLoopEnd || !(info.flags & JitBlockInfo::FlagLoopBody) ||
			loop == loops.end() || loop->second != next ||
			(info.flags & (JitBlockInfo::FlagModeChange | JitBlockInfo::FlagLoopEndWritesP | JitBlockInfo::FlagForever)))
			return {};
		// passes that may return to the core between them go through the plain loop end
		if(m_config.loopExitInterval || m_config.loopExitOnInterrupt)
			return {};
		// a body that writes LA or LC (ENDDO, BRKcc, a MOVE at LA) needs the full loop end test after each pass
		if(any(info.writtenRegs & (convert(Register::la) | convert(Register::lc))))
			return {};
		// a branch at LA may leave the loop body: its pass ends through the loop end test, which looks at PC
		if(info.branchTarget != 0xffffffff)
			return {};

		for(uint32_t o = 0; o < info.size;)
		{
			TWord opA, opB;
			m_dsp.memory().getOpcode(info.pc + o, opA, opB);
			JitOps ops(const_cast<JitBlock&>(*this), info.pc + o, opA, opB);
			const uint32_t len = getInstructionLength(m_dsp, info.pc + o);
			if(len != ops.getOpSize() || ops.isRep() || !ops.canTranslate())
				return {};
			o += len;
		}

		const auto used = static_cast<uint64_t>(info.readRegs | info.writtenRegs);
		const auto has = [&](const Register _r) { return (used >> static_cast<int32_t>(_r)) & 1; };
		std::vector<PoolReg> regs{DspSR};
		if(has(Register::a0) || has(Register::a1) || has(Register::a2))	regs.push_back(DspA);
		if(has(Register::b0) || has(Register::b1) || has(Register::b2))	regs.push_back(DspB);
		if(has(Register::x0) || has(Register::x1))	regs.push_back(DspX);
		if(has(Register::y0) || has(Register::y1))	regs.push_back(DspY);
		for(uint32_t i = 0; i < 8; ++i)
		{
			if(has(static_cast<Register>(static_cast<int32_t>(Register::r0) + i)))
				regs.push_back(static_cast<PoolReg>(DspR0 + i));
			if(has(static_cast<Register>(static_cast<int32_t>(Register::n0) + i)))
				regs.push_back(static_cast<PoolReg>(DspN0 + i));
		}
		if(regs.size() > jitregs::g_dspPoolGps.size())
			return {};
		// the memory views' base, when a host register is left for it
		if(regs.size() < jitregs::g_dspPoolGps.size() && m_mem.hasViews())
			regs.push_back(DspMemBase);
		return regs;
	}

	bool JitBlock::emitLoopEnd(const JitBlockRuntimeData& _record, const Label& _top, const Label& _exit, const CarriedEnd* _carried, const Links* _back)
	{
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		const auto& info = _record.info;
		const uint32_t pc = info.pc;
		const uint32_t next = info.pc + info.size;

		bool restore = false;
		Label backEdge = _top;
		if(_carried)
		{
			// an evicted register would be stale at the top of the next pass: leave it to the plain loop end
			const auto now = m_pool.getAssignments();
			for(uint32_t i = 0; i < DspCount; ++i)
			{
				if(_carried->registers[i] != 0xff && now[i] != _carried->registers[i])
					return false;
			}
			m_pendingInstructions = 0;
			m_pendingCycles = 0;
			// a body that looks at SR sees the bits of the pass before at its top: they are brought up to date
			// before the next pass, not only on the way out
			if(m_ccrLookedAt)
				emitPendingCcr();
			restore = m_pool.needsRestore(_carried->registers);
			if(restore)
				backEdge = a.newLabel();
		}

		// a carried body is a whole loop by its entry's tests
		const auto loop = m_jit.getLoops().find(pc - 2);
		const bool wholeLoop = _carried || ((info.flags & JitBlockInfo::FlagLoopBody) && loop != m_jit.getLoops().end() && loop->second == next &&
			!(info.flags & (JitBlockInfo::FlagModeChange | JitBlockInfo::FlagLoopEndWritesP)));
		// every way out after the passes the block held, or after the block's words when a REP ran before the last
		const bool serve = (wholeLoop || m_repBeforeLastWord) && !m_lastWordServes;
		const Label out = serve ? a.newLabel() : _exit;
		// a pass that goes back to a loop start outside the block jumps into that block when it is compiled
		const bool linked = _back && _back->child;
		const Label linkBack = linked ? a.newLabel() : _exit;
		const Label last = a.newLabel();

		{
			RegGP t(m_temps);
			const Label again = a.newLabel();
			if(!_carried)
			{
				// a branch or jump of the last word left the loop body: PC is not the loop end
				a.cmp(dspPtr(&r.pc, 4), next);
				a.jne(out);
				a.mov(t.r32(), dspPtr(&r.sr, 4));
				a.test(t.r32(), kSrLF);
				a.jz(out);
				a.cmp(dspPtr(&r.la, 4), next - 1);
				a.jne(out);
				a.test(t.r32(), kSrFV);
				a.jnz(again);
			}

			// LC counts the passes down, the last one too when the carried entry made sure the loop runs counted:
			// the loop's exit restores it from the system stack
			const uint32_t passes = _carried ? _carried->passes : 1;
			if(passes == 1)
				a.dec(dspPtr(&r.lc, 4));
			else
				a.sub(dspPtr(&r.lc, 4), passes);

			// nothing but the back edge between two passes: one jump
			if(_carried && !m_shared)
			{
				a.jg(backEdge);
			}
			else
			{
				a.jle(last);
				a.bind(again);
				const Label forever = a.newLabel();
				if(wholeLoop)
				{
					if(!_carried)
					{
						// a counted loop runs its passes inside the block; a forever loop returns after each pass, and
						// so does one of a loop around it ending on the same word, whose passes start elsewhere
						a.test(t.r32(), kSrFV);
						a.jnz(forever);
						emitLoopStartTest(t.r32(), pc, forever);
						// the core gets a step between passes now and then, or whenever an interrupt waits
						if(const uint32_t interval = m_config.loopExitInterval)
						{
							a.test(dspPtr(&r.lc, 4), interval - 1);
							a.jz(forever);
						}
						if(m_config.loopExitOnInterrupt)
						{
							a.mov(t.r64(), imm(reinterpret_cast<uint64_t>(&dspExecInterrupts)));
							a.cmp(dspPtr(&m_dsp.m_currentExecFunc, 8), t.r64());
							a.je(forever);
						}
					}
					// a pass that dropped code, which may be this body's, ends as the interpreter's pass does, LC
					// counted and PC back at the body's first word, and the dispatcher runs the next one
					if(m_shared)
						emitDroppedCodeExit(pc, out);
					a.jmp(backEdge);
				}
				if(!_carried)
				{
					// PC := SSH of the top system-stack entry
					a.bind(forever);
					a.mov(t.r32(), dspPtr(&r.sp, 4));
					a.and_(t.r32(), 15);
					a.mov(t.r64(), stackEntryPtr(t.r64(), 8));
					a.shr(t.r64(), 24);
					a.and_(t.r32(), 0xffffff);
					a.mov(dspPtr(&r.pc, 4), t.r32());
					a.jmp(linked ? linkBack : out);
				}
			}
		}

		// the last pass leaves the loop, and a loop around it ending on the same word makes its test
		a.bind(last);
		if(_carried)
		{
			emitPendingCcr();
			m_pool.storeWritten();
			a.mov(dspPtr(&r.pc, 4), next);
		}
		if(serve)
			m_mem.serveAsOfLastWord();
		loadDspPointer(x86::rdi);
		m_stack.call(reinterpret_cast<const void*>(&jitLoopEnd));
		a.jmp(_exit);

		if(restore)
		{
			a.bind(backEdge);
			m_pool.restoreTo(_carried->registers);
			a.jmp(_top);
		}
		if(serve)
		{
			a.bind(out);
			m_mem.serveAsOfLastWord();
			a.jmp(_exit);
		}
		if(linked)
		{
			a.bind(linkBack);
			if(serve)
				m_mem.serveAsOfLastWord();
			emitLinks(*_back, next);
			a.jmp(_exit);
		}

		if(_carried)
			m_pool.forget();
		m_ccrDirtyKnown = false;
		m_pendingZ = false;
		m_pendingClear = 0;
		m_pendingCarry = {};
		return true;
	}

	JitBlock::Links JitBlock::findLinks(JitBlockRuntimeData& _record, const uint32_t _next, const bool _lastNative)
	{
		const auto& info = _record.info;
		// the run function's loop-end check must see the state this block leaves
		constexpr uint32_t kChecked = JitBlockInfo::FlagModeChange | JitBlockInfo::FlagWritesLA | JitBlockInfo::FlagMovedLoopEnd;
		if(info.flags & kChecked || info.pc < 256)
			return {};

		Instruction last, lastSecond;
		m_dsp.getOpcodes().getInstructionTypes(_record.lastOpA, last, lastSecond);
		const auto outside = [&](const uint32_t _a) { return _a < 0xff000000 && (_a < info.pc || _a >= _next); };

		JitBlockRuntimeData* child = nullptr;
		JitBlockRuntimeData* fallChild = nullptr;
		uint32_t target = 0xffffffff;
		bool conditional = false;
		// the word after the block, compiled now when the block's last word may go on there
		bool fallsThrough = false;

		if(info.endReason == JitBlockInfo::EndBranch && _lastNative)
		{
			target = info.branchTarget;
			conditional = info.branchIsConditional;
			fallsThrough = conditional;
			if(outside(target))
			{
				// the subroutine's RTS comes back to the word after the call
				constexpr uint32_t kCall = OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagPushesToSystemStack;
				const bool call = (Opcodes::getFlags(last, lastSecond) & kCall) == kCall;
				const JitBlockChain::ReturnHint hint(m_chain, call ? _next : m_chain.getReturnHint());
				child = m_chain.getChildBlock(&_record, target, true);
			}
		}
		else if(info.endReason == JitBlockInfo::EndNextCovered || info.endReason == JitBlockInfo::EndVolatile)
		{
			target = _next;
			child = m_chain.getChildBlock(&_record, target, false);
		}
		else if(info.endReason == JitBlockInfo::EndPopPC && _lastNative && last == Rts)
		{
			// where the call that compiled the subroutine returns to, or else where the running one returns to:
			// the PC the return pops is compared with it
			const uint32_t hint = m_chain.getReturnHint();
			const auto& r = m_dsp.regs();
			target = hint != 0xffffffff ? hint : (r.sp & 15) ? static_cast<uint32_t>(r.ss[r.sp & 15] >> 24) & 0xffffff : 0xffffffff;
			conditional = true;
			if(outside(target))
			{
				const JitBlockChain::ReturnHint none(m_chain, 0xffffffff);
				child = m_chain.getChildBlock(&_record, target, hint != 0xffffffff);
			}
		}
		else if(_lastNative && (Opcodes::getFlags(last, lastSecond) & OpcodeInfo::FlagDoLoop) &&
			(info.endReason == JitBlockInfo::EndDo || info.endReason == JitBlockInfo::EndWritesLoopRegs))
		{
			// the loop's first word, unless a count of 0 skipped the body; the loop is known before its body is
			// compiled, so that the body's blocks end at its end
			m_jit.addLoop(info.loopBegin, info.loopEnd);
			target = _next;
			conditional = true;
			// a body held whole in one block takes its passes' state (LC, the address registers) from where its
			// DO left them: it is compiled when it first runs, its passes cost one entry
			JitBlockInfo body;
			getInfo(body, m_dsp, _next, m_config, &m_chain, m_jit.getVolatileP(), m_jit.getLoops(), m_jit.getLoopEnds());
			const bool whole = body.endReason == JitBlockInfo::EndLoopEnd && _next + body.size == info.loopEnd;
			child = m_chain.getChildBlock(&_record, target, !whole);
		}
		else if(info.endReason == JitBlockInfo::EndWritesLoopRegs && _lastNative && last == BRKcc)
		{
			// taken, the word after the end of the innermost loop around it the program has shown
			const uint32_t at = _next - _record.lastInstructionSize;
			uint32_t end = 0xffffffff;
			for(const auto& [doAddress, loopEnd] : m_jit.getLoops())
			{
				// in address order: a loop nested in another comes after it
				if(doAddress + 2 <= at && at < loopEnd)
					end = loopEnd;
			}
			target = end;
			conditional = true;
			fallsThrough = true;
			if(outside(target))
				child = m_chain.getChildBlock(&_record, target, true);
		}

		// a conditional branch goes on at the word after it when not taken; the branch child counts as this
		// block's child already, so that compiling the other one leaves it alone
		if(child && fallsThrough)
		{
			child->addParent(info.pc);
			fallChild = m_chain.getChildBlock(&_record, _next, true);
			if(m_chain.getBlock(target) != child || child->info.pc != target)
				return {};
		}

		if(!child)
			return {};

		child->addParent(info.pc);
		_record.firstLinkAddress = target;
		if(fallChild)
		{
			fallChild->addParent(info.pc);
			_record.secondLinkAddress = _next;
		}
		return {child, fallChild, target, conditional};
	}

	JitBlock::Links JitBlock::findLoopStartLink(JitBlockRuntimeData& _record, const uint32_t _next)
	{
		// the passes of a loop whose body spans blocks: its start's block when compiled already, PC compared
		const auto& info = _record.info;
		if(info.pc < 256 || (info.flags & (JitBlockInfo::FlagModeChange | JitBlockInfo::FlagWritesLA | JitBlockInfo::FlagMovedLoopEnd | JitBlockInfo::FlagLoopEndWritesP)))
			return {};
		uint32_t start = 0xffffffff;
		for(const auto& [doAddress, loopEnd] : m_jit.getLoops())
		{
			if(loopEnd != _next)
				continue;
			// loops ending on the same word: their passes start at different words
			if(start != 0xffffffff)
				return {};
			start = doAddress + 2;
		}
		if(start == info.pc || start >= 0xff000000 || (start > info.pc && start < _next))
			return {};
		auto* child = m_chain.getChildBlock(&_record, start, false);
		if(!child)
			return {};
		child->addParent(info.pc);
		_record.firstLinkAddress = start;
		return {child, nullptr, start, true};
	}

	void JitBlock::emitLinks(const Links& _links, const uint32_t _next)
	{
		if(!_links.child)
			return;
		const uint32_t target = _links.target;
		const auto jumpTo = [this](const JitBlockRuntimeData* _child)
		{
			// the child's words are words X and Y share with P: a store may have dropped its code since, the
			// dispatcher finds what runs there now
			const Label unlinked = m_asm.newLabel();
			const bool mayDrop = sharesWordsWithP(_child->info.pc, _child->info.size);
			if(mayDrop)
			{
				m_asm.cmp(dspPtr(&m_dsp.m_jitCodeDropped, 1), 0);
				m_asm.jne(unlinked);
			}
			m_asm.mov(x86::rax, imm(reinterpret_cast<uint64_t>(_child->code)));
			m_asm.jmp(x86::rax);
			m_asm.bind(unlinked);
			if(mayDrop)
				m_asm.mov(dspPtr(&m_dsp.m_jitCodeDropped, 1), 0);
		};

		if(_links.conditional)
		{
			// taken: PC is the target; otherwise the word after the branch, or the dispatcher without a child there
			const Label notTaken = m_asm.newLabel();
			m_asm.cmp(dspPtr(&m_dsp.regs().pc, 4), target);
			m_asm.jne(notTaken);
			jumpTo(_links.child);
			m_asm.bind(notTaken);
			if(_links.fallChild)
			{
				const Label other = m_asm.newLabel();
				m_asm.cmp(dspPtr(&m_dsp.regs().pc, 4), _next);
				m_asm.jne(other);
				jumpTo(_links.fallChild);
				m_asm.bind(other);
			}
			return;
		}
		jumpTo(_links.child);
	}
}
