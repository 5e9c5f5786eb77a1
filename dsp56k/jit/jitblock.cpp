// The block builder: a block's words one by one, translated or through the interpreter's handler, its counters,
// condition codes, calls out, links to its children and loop end. A whole DO loop body's passes as a native loop
// are in jitcarriedloop.cpp, blocks of the interrupt vector area in jitblockvector.cpp.

#include "dsp56k/jit/jitblock.h"

#include <cassert>
#include <cstddef>
#include <stdexcept>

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
		throw std::runtime_error("DSP JIT: no more temporary registers left");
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
		throw std::runtime_error("DSP JIT: unable to spill a temporary register");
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
		, m_profiling(_jit.getProfiling() != nullptr)
	{
	}

	JitBlock::ProfiledCode::ProfiledCode(JitBlock& _block, JitProfilingSupport::InstructionInfo&& _record) : m_block(_block)
	{
		auto& list = _block.m_profile;
		if(!_block.m_profiling || (_record.pc != 0xffffffff &&
			std::any_of(list.begin(), list.end(), [&](const auto& _r) { return _r.pc == _record.pc; })))
			return;
		m_active = true;
		m_index = list.size();
		_record.begin = _block.m_asm.newLabel();
		_record.end = _block.m_asm.newLabel();
		_block.m_asm.bind(_record.begin);
		list.push_back(std::move(_record));
	}

	JitBlock::ProfiledCode::~ProfiledCode()
	{
		if(m_active)
			m_block.m_asm.bind(m_block.m_profile[m_index].end);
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
			emitDeferredCarry(sr.r32());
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

		const uint32_t next = _pc + info.size;
		m_shared = sharesWordsWithP(_pc, info.size);
		m_carryDeferrable = false;
		const Label exit = m_asm.newLabel();
		m_exit = exit;
		if(_pc < 256)
			emitFastInterruptPath(_record, exit);
		const Label loopBegin = m_asm.newLabel();
		m_asm.bind(loopBegin);

		// a whole DO loop body of translated instructions keeps its registers in host registers across passes
		CarriedLoop loop;
		loop.registers = carriedRegisters(_record);
		Pass pass(_record, _pc, next, exit, !loop.registers.empty());
		if(pass.carried)
			beginCarriedLoop(pass, loop);

		emitPass(pass);
		bool carriedEnd = false;
		if(pass.carried)
		{
			const ProfiledCode mark(*this, JitProfilingSupport::InstructionInfo::marker("loop"));
			carriedEnd = finishCarriedLoop(pass, loop);
		}
		if(carriedEnd)
		{
			m_asm.bind(exit);
			m_asm.ret();
		}
		else
		{
			// a carried body whose registers the pool moved loops through the plain loop end, back to the loads
			emitBlockEnd(pass, pass.carried ? loop.loadRegisters : loopBegin);
		}
		emitDeferred();
		if(pass.carried)
		{
			emitOffLoopBody(pass, loop);
		}
		else
		{
			// a parent jumping in may leave to this block what its code does first on every path: the bits the
			// first word sets, and the store of PC when no path calls out (a call may look at PC; every path that
			// leaves without one stores PC first)
			_record.ccrSetAtEntry = pass.entryCcr;
			_record.pcSetAtEntry = m_stack.getCallCount() == 0;
		}
		_record.beingEmitted = false;
	}

	void JitBlock::emitBlockEnd(Pass& _pass, const Label& _top)
	{
		auto& record = _pass.record;
		const auto& info = record.info;
		const uint32_t next = _pass.next;

		// Work that every child the exit jumps into does first is left to it: the pending condition-code bits they
		// all set before reading them, and PC, when they all store it first. The paths that reach no child do it.
		const bool loopEnd = info.endReason == JitBlockInfo::EndLoopEnd;
		const Links links = loopEnd ? Links() : findLinks(record, next, _pass.lastNative);
		// the loop end's way back to the loop's start; the loop end's other paths do not reach the child
		const Links back = loopEnd ? findLoopStartLink(record, next) : Links();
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
				if(!_pass.pcWritten)
				{
					owed.pc = next;
					_pass.pcWritten = true;
				}
				else if(m_pcStore && links.target == m_pcStoreValue)
				{
					// the jump's own store of its target
					m_asm.removeNode(m_pcStore);
					owed.pc = m_pcStoreValue;
				}
			}
		}

		{
			const ProfiledCode mark(*this, JitProfilingSupport::InstructionInfo::marker("ccrUpdate"));
			materializeCcr();
		}
		{
			const ProfiledCode mark(*this, JitProfilingSupport::InstructionInfo::marker("release"));
			m_pool.releaseAll();
		}
		const bool pcIsNext = !_pass.pcWritten;
		if(pcIsNext)
			m_asm.mov(dspPtr(&m_dsp.regs().pc, 4), next);
		flushInstructionCount();
		if(m_repBeforeLastWord && !m_lastWordServes && !loopEnd)
			m_mem.serveAsOfLastWord();
		if(m_lastWordIsRep)
		{
			m_asm.mov(x86::rax, dspPtr(&m_dsp.m_instructions, 8));
			m_asm.mov(dspPtr(&m_dsp.m_repEndedAt, 8), x86::rax);
		}

		if(loopEnd)
		{
			const ProfiledCode mark(*this, JitProfilingSupport::InstructionInfo::marker("loop"));
			emitLoopEnd(record, _top, _pass.exit, nullptr, &back, pcIsNext);
		}
		else if(links.child)
		{
			const ProfiledCode mark(*this, JitProfilingSupport::InstructionInfo::marker("jump"));
			emitLinks(links, next);
		}

		// the paths that go into no child, to the core
		emitCcrIntoRecord(owed.clear, owed.z);
		if(owed.pc != 0xffffffff)
			m_asm.mov(dspPtr(&m_dsp.regs().pc, 4), owed.pc);

		m_asm.bind(_pass.exit);
		if(Jit::blockChecksMode(info))
			emitModeCheck();
		m_asm.ret();
	}

	void JitBlock::emitPass(Pass& _pass)
	{
		auto& record = _pass.record;
		const auto& info = record.info;
		m_confined = _pass.confined;
		m_heldLastResult = DspCount;
		m_pendingCarry = {};
		m_ccrLookedAt = false;
		m_dirtyTouched = !_pass.carried;
		m_dirtyMark = nullptr;
		const uint32_t callsBefore = m_stack.getCallCount();
		const uint32_t flushesBefore = m_flushes;
		_pass.leavesMidPass = false;

		uint32_t o = 0;
		for(uint32_t i = 0; o < info.size; ++i)
		{
			const uint32_t a = _pass.pc + o;
			TWord opA, opB;
			m_dsp.memory().getOpcode(a, opA, opB);
			const uint32_t len = getInstructionLength(m_dsp, a);
			const uint32_t cycles = i < m_cycles.size() ? m_cycles[i] : 0;

			JitOps ops(*this, a, opA, opB);
			const bool rep = ops.isRep();
			m_mayHoldLastResult = _pass.carried && !m_shared && o + len >= info.size;
			m_lastWord = o + len >= info.size;
			m_repBeforeLastWord |= rep && !m_lastWord;
			const uint32_t servicesBefore = m_services;
			m_word = {record.instructionCount, record.cycleCount};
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
			const ProfiledCode profiled(*this, JitProfilingSupport::InstructionInfo::instruction(a, opA, opB, len, rep ? 2u : 1u));
			if(len == ops.getOpSize() && ops.canTranslate())
			{
				// nothing runs in front of the first word: the bits it sets before reading any are set at the entry
				if(!o)
					_pass.entryCcr = ops.ccrOverwrittenBits() & ~jitsr::L;
				if(m_config.nopMarkers)
					m_asm.nop();
				// a store over this block's words leaves it after the word: what the next word would overwrite is owed
				// there, where an interrupt may push SR
				ops.setCcrOverwrittenLater(m_shared && ops.moveStoresMemory() ? 0 : nextWordOverwritesCcr(a + len, o + len < info.size));
				m_wordPairs = i < m_pairs.size() ? m_pairs[i] : 0;
				ops.emit();
				m_wordPairs = 0;
				if(m_config.nopMarkers)
					m_asm.nop();
				addPendingInstructions(ops.getInstructionCount());
				addPendingCycles(ops.getCycleCount());
				_pass.pcWritten = ops.writesPC();
				_pass.lastNative = true;
				++record.nativeCount;
			}
			else
			{
				// the interpreter's step counts the word itself
				emitInterpretedWord(a, _pass.exit);
				_pass.pcWritten = true;
				_pass.lastNative = false;
				++record.fallbackCount;
				interpreted = true;
			}

			// a word of this block may have changed under it: the rest runs from the dispatcher, anew. In a loop
			// body (droppedBelow), only when a later word of the pass changed (the store takes effect in this pass,
			// as in the interpreter; other code waits for the back edge); the pass counts as it goes, as a plain
			// block does
			if(m_shared && o + len < info.size && (interpreted || m_mem.getStoreSites() != storeSites))
			{
				emitDroppedCodeExit(a + len, _pass.exit, _pass.droppedBelow);
				_pass.leavesMidPass = true;
			}

			m_mayHoldLastResult = false;
			if(m_lastWord)
			{
				m_lastWordServes = m_services != servicesBefore;
				m_lastWordIsRep = rep;
			}
			m_lastWord = false;
			record.lastOpA = opA;
			record.lastOpB = opB;
			record.lastInstructionSize = len;
			record.instructionCount += rep ? 2 : 1;
			record.cycleCount += cycles;
			o += len;
		}
		m_confined = {};
		_pass.perPass = m_shared || m_stack.getCallCount() != callsBefore || m_flushes != flushesBefore;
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
		auto& a = m_asm;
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
		emitLeave(_exit, _next, 0, 0);
		a.bind(on);
	}

	void JitBlock::emitLeave(const Label& _exit, const uint32_t _pc, const uint32_t _instructions, const uint32_t _cycles)
	{
		// the state of this point of the block into the register record without changing what the code after
		// it holds where: the written pool registers, the pending condition codes and counts
		auto& a = m_asm;
		m_pool.storeWritten();
		emitCcrIntoRecord(m_pendingClear, m_pendingZ);
		if(m_pendingInstructions + _instructions)
			a.add(dspPtr(&m_dsp.m_instructions, 8), m_pendingInstructions + _instructions);
		if(m_pendingCycles + _cycles)
			a.add(dspPtr(&m_dsp.m_cycles, 8), m_pendingCycles + _cycles);
		if(_pc != kPcInRecord)
			a.mov(dspPtr(&m_dsp.regs().pc, 4), _pc);
		a.jmp(_exit);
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

	void JitBlock::emitDeferred()
	{
		m_outOfLine = true;
		for(const auto& e : m_deferred)
			e();
		m_deferred.clear();
		m_outOfLine = false;
	}

	bool JitBlock::emitLoopEnd(const JitBlockRuntimeData& _record, const Label& _top, const Label& _exit, const CarriedEnd* _carried, const Links* _back,
		const bool _pcIsNext)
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
				if(!_pcIsNext)
				{
					a.cmp(dspPtr(&r.pc, 4), next);
					a.jne(out);
				}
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
			// a count given in the word and not 0 always enters the body
			const TWord op = _record.lastOpA;
			conditional = !((last == Do_xxx || last == Dor_xxx) && (((op & 0xf) << 8) | ((op >> 8) & 0xff)) != 0);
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
