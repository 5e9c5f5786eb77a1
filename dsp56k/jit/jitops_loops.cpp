// Hardware loops: DO and DOR in their count forms and FOREVER, ENDDO, BRKcc, and REP with immediate, register
// and memory counts. A DO ends its block; its loop end test belongs to the block that ends at LA. REP runs the
// next instruction's own translation: unrolled for small immediate counts, else in a host loop counting down LC.

#include "dsp56k/jit/jitops.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t kSrLF = 1u << SRB_LF;
		constexpr uint32_t kSrFV = 1u << SRB_FV;
		constexpr uint32_t kSrSC = 1u << SRB_SC;
		// immediate REP counts up to this many are unrolled
		constexpr uint32_t kRepUnrollMax = 4;
		// a REP or DO count of 0 from a register or memory stands for this many passes
		constexpr uint32_t kCountOfZero = 0x10000;

		uint32_t immediateCount(const TWord _op)
		{
			return ((_op & 0xf) << 8) | ((_op >> 8) & 0xff);
		}

		void pushLoop(DSP& _dsp, const uint32_t _la, const uint32_t _next)
		{
			auto& r = _dsp.regs();
			r.pc = _next;
			// the two-word DO, named in a stack-error notice
			_dsp.m_currentInstrAddress = _next - 2;
			_dsp.pushSS((uint64_t(r.la & 0xffffff) << 24) | (r.lc & 0xffffff));
			r.la = _la & 0xffffff;
		}

		// A DO's count: 0 skips the body (a loop of 65536 passes with SR.SC set), as the interpreter's DO does;
		// false when skipped.
		bool loopRuns(DSP& _dsp, const uint32_t _la, uint32_t& _count)
		{
			auto& r = _dsp.regs();
			_count &= 0xffffff;
			if(_count)
				return true;
			if(!(r.sr & kSrSC))
			{
				r.pc = (_la + 1) & 0xffffff;
				return false;
			}
			_count = kCountOfZero;
			return true;
		}

		void jitDoCount(DSP* _dsp, const uint32_t _la, const uint32_t _next, uint32_t _count)
		{
			auto& r = _dsp->regs();
			if(!loopRuns(*_dsp, _la, _count))
				return;
			pushLoop(*_dsp, _la, _next);
			r.lc = _count;
			_dsp->pushPCSR();
			r.sr = (r.sr | kSrLF) & ~kSrFV;
		}

		void jitDoForever(DSP* _dsp, const uint32_t _la, const uint32_t _next)
		{
			pushLoop(*_dsp, _la, _next);
			_dsp->pushPCSR();
			_dsp->regs().sr |= kSrLF | kSrFV;
		}

		// A DO in a fast interrupt's vector sets its loop up and runs nothing there (see the interpreter's DO): the
		// loop starts at PC, the interrupted program's address, which the vector leaves as it is.
		constexpr uint32_t kVectorDoForever = 0x80000000;
		void jitDoInVector(DSP* _dsp, const uint32_t _la, const uint32_t _word, uint32_t _count)
		{
			auto& r = _dsp->regs();
			const bool forever = _word & kVectorDoForever;
			if(!forever && !loopRuns(*_dsp, _la, _count))
				return;
			// the vector word, named in a stack-error notice
			_dsp->m_currentInstrAddress = _word & ~kVectorDoForever;
			_dsp->pushSS((uint64_t(r.la & 0xffffff) << 24) | (r.lc & 0xffffff));
			r.la = _la & 0xffffff;
			if(!forever)
				r.lc = _count;
			_dsp->pushPCSR();
			r.sr = forever ? (r.sr | kSrLF | kSrFV) : ((r.sr | kSrLF) & ~kSrFV);
			_dsp->getJit().followVectorLoop();
		}

		// REP X:ea or Y:ea reads its count from plain memory, as the interpreter's REP does
		uint32_t jitRepCountFromMemory(DSP* _dsp, const uint32_t _area, uint32_t, const uint32_t _address)
		{
			return _dsp->memory().get(static_cast<EMemArea>(_area), _address);
		}

		bool isDor(const Instruction _inst)
		{
			return _inst == Dor_ea || _inst == Dor_aa || _inst == Dor_xxx || _inst == Dor_S || _inst == DorForever;
		}

		bool isDo(const Instruction _inst)
		{
			return isDor(_inst) || _inst == Do_ea || _inst == Do_aa || _inst == Do_xxx || _inst == Do_S || _inst == DoForever;
		}

		bool isRepInstruction(const Instruction _inst)
		{
			return _inst == Rep_ea || _inst == Rep_aa || _inst == Rep_xxx || _inst == Rep_S;
		}

		constexpr RegisterMask bit(const Register _r) { return static_cast<RegisterMask>(uint64_t(1) << static_cast<int32_t>(_r)); }

		// A call of _func(core, _a, _b, value) with a value computed into a host temporary: every register goes to
		// the record first, as for any call out of a block.
		void callWithValue(JitBlock& _block, const void* _func, const uint32_t _a, const uint32_t _b, const x86::Gpd& _value)
		{
			auto& a = _block.asm_();
			_block.materializeCcr();
			_block.regs().releaseAll();
			a.mov(x86::ecx, _value);
			_block.loadDspPointer(x86::rdi);
			a.mov(x86::esi, _a);
			a.mov(x86::edx, _b);
			_block.stack().call(_func);
			_block.setCcrDirtyKnown(false);
		}
	}

	uint32_t JitOps::getCycleCount() const
	{
		if(m_countsEmitted)
			return 0;
		return calcCycles(m_first, m_second, m_pc, m_opA, 0, 0) + m_repCycles;
	}

	bool JitOps::canTranslateLoop(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Do_xxx: case Dor_xxx: case DoForever: case DorForever:
		case Enddo: case BRKcc:
			return true;
		case Do_S: case Dor_S: case Do_aa: case Dor_aa: case Do_ea: case Dor_ea:
			return canReadLoopCount(_inst);
		case Rep_xxx:
			return !isRep() || canRepeat() || canRepeatPlain();
		case Rep_S: case Rep_aa: case Rep_ea:
			return canReadLoopCount(_inst) && (!isRep() || canRepeat() || canRepeatPlain());
		default:
			return false;
		}
	}

	bool JitOps::canReadLoopCount(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Do_aa: case Dor_aa: case Rep_aa:
			return true;
		case Rep_ea: case Do_ea: case Dor_ea:
			{
				// a register-addressed count the address generation translates; the absolute and immediate fields
				// never come here, the decoder takes them as ILLEGAL (word B is the loop address)
				const uint32_t mmm = (m_opA >> 11) & 7;
				return mmm != 6 && canUpdateAddress(mmm, (m_opA >> 8) & 7);
			}
		case Do_S: case Dor_S: case Rep_S:
			// any source register: X0-Y1 (codes 0-3 too), the accumulators' parts, A and B (scaled and limited as
			// any move of them, 16-bit in sixteen-bit arithmetic), Rn, Nn and the control registers (SSH pops its
			// entry, the reserved codes read a bad value)
			return true;
		default:
			return false;
		}
	}

	void JitOps::readLoopCount(const Instruction _inst, const x86::Gpd& _dst)
	{
		auto& a = m_block.asm_();
		switch(_inst)
		{
		case Do_aa: case Dor_aa: case Rep_aa:
			{
				RegGP addr(m_block.temps());
				a.mov(addr.r32(), (m_opA >> 8) & 0x3f);
				m_block.mem().readDspMemory(_dst, (m_opA & 0x40) ? MemArea_Y : MemArea_X, addr.r32());
			}
			break;
		case Rep_ea:
			{
				RegGP addr(m_block.temps());
				updateAddressRegister(addr.r32(), (m_opA >> 11) & 7, (m_opA >> 8) & 7);
				callWithValue(m_block, reinterpret_cast<const void*>(&jitRepCountFromMemory), (m_opA & 0x40) ? MemArea_Y : MemArea_X, 0, addr.r32());
			}
			a.mov(_dst, x86::eax);
			break;
		case Do_ea: case Dor_ea:
			// a DO's count comes from the peripherals too when the address register points there
			readMemEa(_dst, (m_opA & 0x40) ? MemArea_Y : MemArea_X, (m_opA >> 8) & 0x3f, _inst);
			break;
		default:
			{
				const uint32_t d = (m_opA >> 8) & 0x3f;
				readRegister(_dst, d < 4 ? d + 4 : d);
			}
			break;
		}
	}

	void JitOps::emitLoop(const Instruction _inst)
	{
		if(isDo(_inst))
		{
			emitDo(_inst);
		}
		else if(isRepInstruction(_inst))
		{
			if(!isRep())
				emitRepAlone(_inst);
			else if(canRepeat())
				emitRep(_inst);
			else
				emitRepPlain(_inst);
		}
		else if(_inst == Enddo)
		{
			m_block.materializeCcr();
			m_block.regs().releaseAll();
			emitLeaveLoop();
			leaveForGivenBackLoopEnd(m_pc + m_opSize);
		}
		else
		{
			// BRKcc: PC := LA + 1 and the loop's state back from the stack when the condition holds
			m_writesPC = true;
			m_conditional = true;
			conditionalPath(m_opA & 0xf, [this]
			{
				auto& a = m_block.asm_();
				auto& r = m_block.dsp().regs();
				{
					RegGP t(m_block.temps());
					a.mov(t.r32(), m_block.dspPtr(&r.la, 4));
					a.inc(t.r32());
					a.and_(t.r32(), 0xffffff);
					a.mov(m_block.dspPtr(&r.pc, 4), t.r32());
				}
				emitLeaveLoop();
				leaveForGivenBackLoopEnd(JitBlock::kPcInRecord);
			}, m_pc + m_opSize);
		}
	}

	void JitOps::emitRepAlone(const Instruction _inst)
	{
		// before a word it does not repeat (Opcodes::isRepeatable): the count is read for what reading it does
		// (an address register updated, SSH popped) and dropped; LC stays
		if(_inst == Rep_xxx)
			return;
		RegGP count(m_block.temps());
		readLoopCount(_inst, count.r32());
	}

	void JitOps::emitLeaveLoop()
	{
		// the loop's state back from the two entries its DO pushed: LF and FV from the SR entry, LA and LC from the
		// one below it; every register is in the record
		auto& a = m_block.asm_();
		auto& r = m_block.dsp().regs();
		const x86::Mem sr = m_block.dspPtr(&r.sr, 4);
		RegGP sp(m_block.temps());
		RegGP i(m_block.temps());
		RegGP e(m_block.temps());
		a.mov(sp.r32(), m_block.dspPtr(&r.sp, 4));
		a.mov(i.r32(), sp.r32());
		a.and_(i.r32(), 15);
		a.mov(e.r32(), m_block.stackEntryPtr(i.r64(), 4));
		a.and_(e.r32(), kSrLF | kSrFV);
		a.and_(sr, ~(kSrLF | kSrFV));
		a.or_(sr, e.r32());
		a.lea(i.r32(), x86::ptr(sp.r64(), -1));
		a.and_(i.r32(), 15);
		a.mov(e.r64(), m_block.stackEntryPtr(i.r64(), 8));
		a.mov(i.r32(), e.r32());
		a.and_(i.r32(), 0xffffff);
		a.mov(m_block.dspPtr(&r.lc, 4), i.r32());
		a.shr(e.r64(), 24);
		a.and_(e.r32(), 0xffffff);
		a.mov(m_block.dspPtr(&r.la, 4), e.r32());
		a.sub(sp.r32(), 2);
		a.mov(m_block.dspPtr(&r.sp, 4), sp.r32());
		a.sub(m_block.dspPtr(&r.sc, 1), 2);
	}

	void JitOps::leaveForGivenBackLoopEnd(const uint32_t _pc)
	{
		// The blocks after this word were compiled, and linked to, without that loop's end: the rest of the step
		// runs from the dispatcher, whose blocks from now on test there. A fast interrupt's vector looks at the
		// loop table after its words anyway.
		if(m_fastInterrupt)
			return;
		auto& a = m_block.asm_();
		auto& r = m_block.dsp().regs();
		const Label stay = a.newLabel();
		a.test(m_block.dspPtr(&r.sr, 4), kSrLF);
		a.jz(stay);
		{
			// a nested loop's leave gives the same loop around it back every time: its end is the last one known
			RegGP end(m_block.temps());
			RegGP known(m_block.temps());
			a.mov(end.r32(), m_block.dspPtr(&r.la, 4));
			a.inc(end.r32());
			a.and_(end.r32(), 0xffffff);
			a.mov(known.r64(), reinterpret_cast<uint64_t>(m_block.jit().knownLoopEndPtr()));
			a.cmp(end.r32(), x86::dword_ptr(known.r64()));
			a.je(stay);
		}
		m_block.callOut(reinterpret_cast<const void*>(&jitFollowGivenBackLoop));
		// a REP's pass cannot leave from inside the REP's code: the end is followed, and a BRKcc that broke
		// leaves after the passes, PC not being the next word's
		if(!m_block.repeating())
		{
			a.test(x86::eax, x86::eax);
			a.jz(stay);
			m_block.leaveHere(_pc, 1, getCycleCount());
		}
		a.bind(stay);
	}

	void JitOps::emitDoImmediate(const uint32_t _la, const uint32_t _next, const uint32_t _count)
	{
		// the two entries of a DO with a count known not to be 0, pushed here unless the second would reach the
		// sixteenth entry, where the core's push raises the stack error
		auto& a = m_block.asm_();
		auto& r = m_block.dsp().regs();
		const Label slow = a.newLabel();
		const Label done = a.newLabel();

		// SR with every pending condition code goes on the stack
		updateDirtyCcr();
		{
			RegGP sp(m_block.temps());
			RegGP i(m_block.temps());
			RegGP e(m_block.temps());
			a.mov(sp.r32(), m_block.dspPtr(&r.sp, 4));
			a.mov(i.r32(), sp.r32());
			a.and_(i.r32(), 15);
			a.cmp(i.r32(), 14);
			a.jae(slow);
			// LA and LC of the loop around this one
			a.mov(e.r32(), m_block.dspPtr(&r.la, 4));
			a.and_(e.r32(), 0xffffff);
			a.shl(e.r64(), 24);
			a.mov(i.r32(), m_block.dspPtr(&r.lc, 4));
			a.and_(i.r32(), 0xffffff);
			a.or_(e.r64(), i.r64());
			a.lea(i.r32(), x86::ptr(sp.r64(), 1));
			a.and_(i.r32(), 15);
			a.mov(m_block.stackEntryPtr(i.r64(), 8), e.r64());
			// the body's first word and SR
			a.mov(e.r64(), static_cast<uint64_t>(_next & 0xffffff) << 24);
			a.mov(i.r32(), m_block.dspPtr(&r.sr, 4));
			a.and_(i.r32(), 0xffffff);
			a.or_(e.r64(), i.r64());
			a.lea(i.r32(), x86::ptr(sp.r64(), 2));
			a.mov(m_block.dspPtr(&r.sp, 4), i.r32());
			a.and_(i.r32(), 15);
			a.mov(m_block.stackEntryPtr(i.r64(), 8), e.r64());
			a.add(m_block.dspPtr(&r.sc, 1), 2);
		}
		a.mov(m_block.dspPtr(&r.la, 4), _la & 0xffffff);
		a.mov(m_block.dspPtr(&r.lc, 4), _count);
		a.and_(m_block.dspPtr(&r.sr, 4), ~kSrFV);
		a.or_(m_block.dspPtr(&r.sr, 4), kSrLF);
		a.mov(m_block.dspPtr(&r.pc, 4), _next & 0xffffff);
		a.jmp(done);
		a.bind(slow);
		m_block.callOut(reinterpret_cast<const void*>(&jitDoCount), {_la, _next, _count});
		a.bind(done);
	}

	void JitOps::emitDo(const Instruction _inst)
	{
		m_writesPC = true;
		const uint32_t la = isDor(_inst) ? (m_pc + static_cast<uint32_t>(static_cast<int32_t>(m_opB << 8) >> 8)) & 0xffffff : m_opB & 0xffffff;
		const uint32_t next = m_pc + m_opSize;

		if(m_fastInterrupt)
		{
			if(_inst == DoForever || _inst == DorForever)
			{
				m_block.callOut(reinterpret_cast<const void*>(&jitDoInVector), {la, m_pc | kVectorDoForever, 0u});
				return;
			}
			if(_inst == Do_xxx || _inst == Dor_xxx)
			{
				m_block.callOut(reinterpret_cast<const void*>(&jitDoInVector), {la, m_pc, immediateCount(m_opA)});
				return;
			}
			RegGP count(m_block.temps());
			readLoopCount(_inst, count.r32());
			callWithValue(m_block, reinterpret_cast<const void*>(&jitDoInVector), la, m_pc, count.r32());
			return;
		}

		if(_inst == DoForever || _inst == DorForever)
		{
			m_block.callOut(reinterpret_cast<const void*>(&jitDoForever), {la, next});
			return;
		}
		if(_inst == Do_xxx || _inst == Dor_xxx)
		{
			const uint32_t count = immediateCount(m_opA);
			if(count)
				emitDoImmediate(la, next, count);
			else
				m_block.callOut(reinterpret_cast<const void*>(&jitDoCount), {la, next, count});
			return;
		}
		RegGP count(m_block.temps());
		readLoopCount(_inst, count.r32());
		callWithValue(m_block, reinterpret_cast<const void*>(&jitDoCount), la, next, count.r32());
	}

	bool JitOps::canRepeat() const
	{
		const uint32_t at = m_pc + 1;
		TWord opA, opB;
		m_block.dsp().memory().getOpcode(at, opA, opB);
		if(opA == 0)
			return true;	// NOP: only counted

		const JitOps rep(m_block, at, opA, opB);
		if(rep.m_first == Invalid || !rep.canTranslate())
			return false;
		// a repeated instruction changes no program flow and no loop register (calls, returns and loops are never
		// repeated: Opcodes::isRepeatable)
		if(Opcodes::getFlags(rep.m_first, rep.m_second) & OpcodeInfo::FlagProgramFlowChange)
			return false;
		// of the system words, those a repetition leaves as one execution does
		if(rep.m_alu == Invalid && rep.canTranslateSystem(rep.m_move))
		{
			switch(rep.m_move)
			{
			case Nop: case Andi: case Ori: case Pflushun: case Pfree: case Plock:
				break;
			default:
				return false;
			}
		}
		// P moves repeat too: each write reports the one before it, so every word a REP changes drops its code,
		// and the block ends after the REP (a write into the running block takes effect after it, as in the
		// interpreter, which repeats the word it fetched)
		RegisterMask w, r;
		Opcodes::getRegisters(w, r, opA, rep.m_first, rep.m_second);
		constexpr RegisterMask kLoopRegs = bit(Register::lc) | bit(Register::la) | bit(Register::ssh) | bit(Register::ssl) | bit(Register::sp);
		if(any(w & kLoopRegs))
			return false;
		// LC counts the passes down in memory, but not in the unrolled copies of a small immediate count
		const uint32_t n = m_first == Rep_xxx ? immediateCount(m_opA) : 0;
		const bool unrolled = n && n <= kRepUnrollMax;
		return !any(r & (kLoopRegs & ~bit(Register::lc))) && !(unrolled && any(r & bit(Register::lc)));
	}

	uint32_t JitOps::modifiedAddressRegister() const
	{
		RegisterMask w, r;
		if(!Opcodes::getRegisters(w, r, m_opA, m_first, m_second))
			return kNoAddressRegister;
		for(uint32_t n = 0; n < 8; ++n)
		{
			const auto m = bit(static_cast<Register>(static_cast<int32_t>(Register::m0) + static_cast<int32_t>(n)));
			if(any(w & r & m))
				return n;
		}
		return kNoAddressRegister;
	}

	void JitOps::emitRepeated(const uint32_t _position)
	{
		const JitBlock::RepeatedWord repeated(m_block);
		const uint32_t at = m_pc + 1;
		TWord opA, opB;
		m_block.dsp().memory().getOpcode(at, opA, opB);
		JitOps rep(m_block, at, opA, opB);
		// the first pass of a copy fills the operand cache anew
		if(_position == 1)
			m_repCacheCount = 0;
		rep.m_repPosition = _position;
		rep.m_repCached = &m_repCacheCount;
		// a pass after the first may find Rn in another mode than the block's
		if(const uint32_t rrr = rep.modifiedAddressRegister(); rrr != kNoAddressRegister)
			rep.emitInEachAddressingMode(rrr);
		else
			rep.emit();
	}

	void JitOps::emitInEachAddressingMode(const uint32_t _rrr)
	{
		// one copy of the word per mode, the run taking the one that Mn selects now, as the block's mode does;
		// every copy starts and ends with the registers and condition codes in the core
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		m_block.flushInstructionCount();
		m_block.materializeCcr();
		pool.releaseAll();
		m_block.setCcrDirtyKnown(false);
		const Label modes[4] = {a.newLabel(), a.newLabel(), a.newLabel(), a.newLabel()};
		const Label end = a.newLabel();
		{
			RegGP m(m_block.temps());
			a.movzx(m.r32(), m_block.dspPtr(&m_block.dsp().regs().m[_rrr], 2));
			a.cmp(m.r32(), 0xffff);
			a.je(modes[AddrLinear]);
			a.test(m.r32(), m.r32());
			a.jz(modes[AddrBitreverse]);
			a.test(m.r32(), 0x8000);
			a.jnz(modes[AddrMultiWrapModulo]);
		}
		for(const uint32_t mode : {AddrModulo, AddrMultiWrapModulo, AddrBitreverse, AddrLinear})
		{
			a.bind(modes[mode]);
			JitOps copy(m_block, m_pc, m_opA, m_opB);
			copy.m_fastInterrupt = m_fastInterrupt;
			copy.m_modeOverrideRegister = _rrr;
			copy.m_modeOverride = mode;
			copy.emit();
			m_block.flushInstructionCount();
			m_block.materializeCcr();
			pool.releaseAll();
			m_block.setCcrDirtyKnown(false);
			if(mode != AddrLinear)
				a.jmp(end);
		}
		a.bind(end);
	}

	bool JitOps::repeatedMayReachPeripherals(const TWord _opA) const
	{
		// a parallel word whose move half touches no memory cannot
		if(!Opcodes::isParallelOpcode(_opA))
			return true;
		Instruction first, second;
		m_block.dsp().getOpcodes().getInstructionTypes(_opA, first, second);
		switch(second != Invalid ? second : first)
		{
		case Move_Nop: case Move_xx: case Mover: case Move_ea:
			return false;
		default:
			return true;
		}
	}

	bool JitOps::emitRepPasses(const uint32_t _n, BaseNode* const _passStart, const std::function<void(BaseNode*)>& _countOwn,
		const std::function<void()>& _countPass)
	{
		// The first pass loads what the word uses; the loop of the other passes keeps those registers in the host
		// registers the first pass left them in, and the pending condition codes as a pass leaves them, brought
		// up to date only when a pass looks at them and on the way out. LC counts the passes down in a host
		// register too, from the count the record holds here: it drops before each pass, or after it where the
		// word neither reads LC nor calls out of the block; a call out finds it in the record as the interpreter
		// has it.
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();

		m_block.setCcrDirtyKnown(false);
		const uint32_t callsBefore = m_block.stack().getCallCount();

		const bool readsLc = repeatedReadsLc();
		{
			const DspRegLock lc(pool, DspLC, true, true);
			a.dec(lc.r32());
		}
		emitRepeated(1);
		bool perPass = m_block.stack().getCallCount() != callsBefore;
		BaseNode* const afterFirst = a.cursor();
		pool.addFoldedSteps();
		m_block.materializeCcr();
		// the memory views' base in a host register of its own for a word that may access memory, where one is
		// left: no load of it in each pass
		TWord opA, opB;
		m_block.dsp().memory().getOpcode(m_pc + 1, opA, opB);
		const auto heldCount = [&pool]
		{
			const auto held = pool.getAssignments();
			return std::count_if(held.begin(), held.end(), [](const uint8_t _h) { return _h != 0xff; });
		};
		// LC held for the loop, loaded again where the pass took its host register
		if(!pool.isInUse(DspLC) && heldCount() < static_cast<std::ptrdiff_t>(jitregs::g_dspPoolGps.size()))
			pool.get(DspLC, true, true);
		if(m_block.mem().hasViews() && !pool.isInUse(DspMemBase) && repeatedMayReachPeripherals(opA) &&
			heldCount() < static_cast<std::ptrdiff_t>(jitregs::g_dspPoolGps.size()))
			pool.get(DspMemBase, true, false);
		pool.markHeldWritten();
		const auto top = pool.getState();
		const auto carried = pool.getAssignments();
		const bool knownAfterFirst = m_block.ccrDirtyKnown();
		// LC where the loop finds it: its host register, or the record when the word keeps every host register
		const auto lcOperand = [&]() -> Operand
		{
			if(carried[DspLC] != 0xff)
				return jitregs::g_dspPoolGps[carried[DspLC]].r32();
			return m_block.dspPtr(&m_block.dsp().regs().lc, 4);
		};
		const auto testLc = [&]
		{
			const auto lc = lcOperand();
			if(lc.isReg())
				a.test(lc.as<x86::Gpd>(), lc.as<x86::Gpd>());
			else
				a.cmp(lc.as<x86::Mem>(), 0);
		};
		const auto decLc = [&]
		{
			const auto lc = lcOperand();
			if(lc.isReg())
				a.dec(lc.as<x86::Gpd>());
			else
				a.dec(lc.as<x86::Mem>());
		};

		const Label done = a.newLabel();
		if(!_n)
		{
			// a run-time count of one has no pass after the first
			testLc();
			a.je(done);
		}
		const Label loop = a.newLabel();
		const auto fast = emitUncheckedRepPasses(readsLc || perPass, carried, top, loop, done);
		a.bind(loop);
		const bool lookedAtBefore = m_block.ccrLookedAt();
		m_block.setCcrLookedAt(false);
		const uint32_t callsBeforeLoop = m_block.stack().getCallCount();
		BaseNode* const loopStart = a.cursor();
		emitRepeated(2);
		const bool loopCallsOut = m_block.stack().getCallCount() != callsBeforeLoop;
		const bool decAfter = !readsLc && !perPass && !loopCallsOut;
		if(!decAfter)
		{
			BaseNode* const end = a.cursor();
			a.setCursor(loopStart);
			decLc();
			a.setCursor(end);
		}
		if(perPass || loopCallsOut)
		{
			// a word that calls out finds the counters as the interpreter has them: each pass counts itself
			BaseNode* const end = a.cursor();
			a.setCursor(afterFirst);
			_countPass();
			a.setCursor(end);
			_countOwn(_passStart);
			_countPass();
			perPass = true;
		}
		pool.addFoldedSteps();
		if(m_block.ccrLookedAt())
			m_block.materializeCcr();
		m_block.setCcrLookedAt(lookedAtBefore || m_block.ccrLookedAt());
		const bool knownAfterLoop = m_block.ccrDirtyKnown();
		// the pass was translated with E, U and N known pending: it must leave them so
		if(knownAfterFirst && !knownAfterLoop)
			throw std::logic_error("repeated word leaves the pending flags unknown");
		if(!pool.restoreTo(carried))
		{
			// the pass moved a held register: every register back into the record, and loaded again as the
			// first pass left them
			pool.releaseAll();
			pool.reload(top);
		}
		// passes that count themselves or count LC down before they run take the checked copy only
		if(fast.first && (!decAfter || perPass))
		{
			BaseNode* const end = a.cursor();
			a.setCursor(fast.first);
			a.jmp(loop);
			a.setCursor(end);
		}
		if(decAfter)
			decLc();
		else
			testLc();
		a.jnz(loop);
		m_block.materializeCcr();
		a.bind(done);
		m_block.setCcrDirtyKnown(knownAfterFirst && knownAfterLoop);

		// the REP's end puts back LC from before it
		pool.discard(DspLC);
		pool.releaseAll();
		return perPass;
	}

	std::pair<BaseNode*, bool> JitOps::emitUncheckedRepPasses(const bool _skip, const std::array<uint8_t, DspCount>& _carried,
		const JitDspRegPool::State& _top, const Label& _checked, const Label& _done)
	{
		// The passes from the top on that wrap none of the modulo registers the word steps up: as many as the
		// closest of them lies below its buffer's last address, at most LC. They run a copy of the word whose steps
		// are plain increments and count them down in LC's host register, the passes after them kept in the core
		// meanwhile. The pass that wraps runs a checked copy, and the passes up to the next wrap are counted and
		// run unwrapped again; where no pass is left before a wrap, the checked loop runs the rest. Where the
		// checked loop turns out to count each pass or to count LC before it, the node returned jumps to it at
		// once.
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		auto& dsp = m_block.dsp();
		if(_skip || m_opA == 0 || _carried[DspLC] == 0xff)
			return {nullptr, false};
		uint32_t up = m_block.repeatedModuloUp(m_pc + 1);
		TWord opA, opB;
		dsp.memory().getOpcode(m_pc + 1, opA, opB);
		{
			const JitOps rep(m_block, m_pc + 1, opA, opB);
			if(rep.modifiedAddressRegister() != kNoAddressRegister)
				return {nullptr, false};
		}
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(((up >> n) & 1) && _carried[DspR0 + n] == 0xff)
				return {nullptr, false};
		}
		if(!up)
			return {nullptr, false};

		const x86::Gpd lc = jitregs::g_dspPoolGps[_carried[DspLC]].r32();
		const x86::Mem rest = m_block.dspPtr(&dsp.m_jitRepRest, 4);
		const bool knownAtTop = m_block.ccrDirtyKnown();
		BaseNode* const start = a.cursor();
		const Label recount = a.newLabel();
		a.bind(recount);
		{
			RegGP t(m_block.temps());
			RegGP passes(m_block.temps());
			bool first = true;
			for(uint32_t n = 0; n < 8; ++n)
			{
				if(!((up >> n) & 1))
					continue;
				// the buffer's last address (Rn AND NOT mask) + modulus - 1, less Rn: the passes before the one that
				// finds Rn there; negative for an Rn beyond it
				const auto rn = jitregs::g_dspPoolGps[_carried[DspR0 + n]].r32();
				a.mov(t.r32(), m_block.dspPtr(&dsp.regs().mMask[n], 4));
				a.not_(t.r32());
				a.and_(t.r32(), rn);
				a.add(t.r32(), m_block.dspPtr(&dsp.regs().mModulo[n], 4));
				a.dec(t.r32());
				a.sub(t.r32(), rn);
				if(first)
				{
					a.mov(passes.r32(), t.r32());
				}
				else
				{
					a.cmp(passes.r32(), t.r32());
					a.cmovg(passes.r32(), t.r32());
				}
				first = false;
			}
			a.cmp(passes.r32(), lc);
			a.cmovg(passes.r32(), lc);
			a.test(passes.r32(), passes.r32());
			a.jle(_checked);
			a.sub(lc, passes.r32());
			a.mov(rest, lc);
			a.mov(lc, passes.r32());
		}

		const Label top = a.newLabel();
		a.bind(top);
		const bool lookedAtBefore = m_block.ccrLookedAt();
		// one copy of the word, its steps plain increments where _unwrapped; false where it calls out, leaves E, U
		// and N unknown (the copies were translated with them known pending, as the checked one is) or moved a
		// held register
		const auto emitPass = [&](const uint32_t _unwrapped)
		{
			m_block.setCcrLookedAt(false);
			const uint32_t callsBefore = m_block.stack().getCallCount();
			m_block.setUnwrappedPass(_unwrapped);
			emitRepeated(2);
			m_block.setUnwrappedPass(0);
			bool fine = m_block.stack().getCallCount() == callsBefore;
			pool.addFoldedSteps();
			if(m_block.ccrLookedAt())
				m_block.materializeCcr();
			m_block.setCcrLookedAt(lookedAtBefore || m_block.ccrLookedAt());
			fine &= !knownAtTop || m_block.ccrDirtyKnown();
			if(!pool.restoreTo(_carried))
			{
				pool.releaseAll();
				pool.reload(_top);
				fine = false;
			}
			return fine;
		};
		bool usable = emitPass(up);
		a.dec(lc);
		a.jnz(top);
		a.add(lc, rest);
		const Label finished = a.newLabel();
		a.jz(finished);

		// the pass that finds a register at its buffer's last address, then the count to the next wrap
		usable &= emitPass(0);
		a.dec(lc);
		a.jnz(recount);

		a.bind(finished);
		m_block.materializeCcr();
		a.jmp(_done);
		m_block.setCcrDirtyKnown(knownAtTop);
		if(!usable)
		{
			BaseNode* const end = a.cursor();
			a.setCursor(start);
			a.jmp(_checked);
			a.setCursor(end);
		}
		return {start, usable};
	}

	bool JitOps::repeatedReadsLc() const
	{
		TWord opA, opB;
		m_block.dsp().memory().getOpcode(m_pc + 1, opA, opB);
		Instruction first, second;
		m_block.dsp().getOpcodes().getInstructionTypes(opA, first, second);
		RegisterMask written, read;
		// a word whose registers the table does not name may read any
		if(!Opcodes::getRegisters(written, read, opA, first, second))
			return true;
		return any(read & bit(Register::lc));
	}

	void JitOps::emitRep(const Instruction _inst)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		auto& dsp = m_block.dsp();
		const x86::Mem lc = m_block.dspPtr(&dsp.regs().lc, 4);
		const x86::Mem instructions = m_block.dspPtr(&dsp.m_instructions, 8);
		const x86::Mem cycles = m_block.dspPtr(&dsp.m_cycles, 8);

		const uint32_t at = m_pc + 1;
		TWord opA, opB;
		dsp.memory().getOpcode(at, opA, opB);
		const JitOps repeated(m_block, at, opA, opB);
		const uint32_t c = repeated.getCycleCount();
		const uint32_t ownCycles = calcCycles(m_first, m_second, m_pc, m_opA, 0, 0);
		const bool nop = opA == 0;

		// the interpreter's tick serves the peripherals before the REP, its REP runner at every peripheral access
		// of a repetition, as the repeated word's own accesses here do: a repeated word that may reach them finds
		// them served as of the REP, and so does the step after a REP that ends the block, which may take an
		// interrupt without a tick
		if(repeatedMayReachPeripherals(opA) || m_block.isLastWord())
		{
			m_block.flushBeforePeripheralCall();
			RegGP scratch(m_block.temps());
			m_block.mem().execPeripheralsWithinBlock(scratch.r64());
		}

		// A repeated word that calls out of the block (into the peripherals) finds the counters as the
		// interpreter has them: the REP counted before the first pass, each pass after it. Whether it calls is
		// known once its code is there; the REP's own count goes in front of the first pass then.
		const auto countOwn = [&](BaseNode* _before)
		{
			BaseNode* const end = a.cursor();
			a.setCursor(_before);
			a.add(instructions, 1);
			if(ownCycles)
				a.add(cycles, ownCycles);
			// nothing emitted since: the cursor stays behind the inserted code
			if(end != _before)
				a.setCursor(end);
			m_countsEmitted = true;
		};
		const auto countPass = [&]
		{
			a.add(instructions, 1);
			if(c)
				a.add(cycles, c);
		};

		uint32_t n = 0;
		if(_inst == Rep_xxx)
		{
			n = immediateCount(m_opA);
			if(!n)
				n = kCountOfZero;
			m_instructionCount = 1 + n;
			m_repCycles = c * n;
			if(nop)
				return;
			if(n <= kRepUnrollMax)
			{
				// the REP and each pass are counted as words of the block: a call into the peripherals in a pass,
				// inline or out of line, finds the REP and the passes before it pending
				m_block.addPendingInstructions(1);
				m_block.addPendingCycles(ownCycles);
				for(uint32_t i = 0; i < n; ++i)
				{
					emitRepeated(i == n - 1 ? 3 : i ? 2 : 1);
					m_block.addPendingInstructions(1);
					m_block.addPendingCycles(c);
				}
				m_countsEmitted = true;
				return;
			}
		}

		// the counts of the words before the REP reach the core here: the repeated word's code runs once per
		// pass, and a word that brings the counters up to date before a call into the peripherals would add
		// them once per pass
		m_block.flushInstructionCount();

		// LC counts the repetitions down; its value outside the REP is kept on the host stack
		{
			RegGP count(m_block.temps());
			if(n)
			{
				a.mov(count.r32(), n);
			}
			else
			{
				// a run-time count of 0 repeats 65536 times, as in the interpreter
				const Label nonZero = a.newLabel();
				readLoopCount(_inst, count.r32());
				a.and_(count.r32(), 0xffffff);
				a.jnz(nonZero);
				a.mov(count.r32(), kCountOfZero);
				a.bind(nonZero);
				if(nop)
				{
					RegGP t(m_block.temps());
					a.mov(t.r32(), count.r32());
					a.add(instructions, t.r64());
					if(c)
					{
						a.imul(t.r64(), t.r64(), c);
						a.add(cycles, t.r64());
					}
				}
			}
			m_block.materializeCcr();
			pool.releaseAll();
			if(!nop)
			{
				RegGP saved(m_block.temps());
				a.mov(saved.r32(), lc);
				m_block.stack().push(saved.r64());
				a.mov(lc, count.r32());
			}
		}
		if(nop)
		{
			m_block.setCcrDirtyKnown(false);
			return;
		}

		// Passes whose address registers the entry found inside plain memory for all of them run a copy of the
		// word without address checks; the checked copy runs them otherwise. Each copy counts itself.
		struct Copy
		{
			BaseNode* start = nullptr;
			bool perPass = false;
		};
		Copy copies[2];
		uint32_t copyCount = 0;
		const Label join = a.newLabel();
		const Label checked = a.newLabel();
		bool dirtyKnown = true;
		if(m_block.emitRepeatedConfinedTest(at, checked))
		{
			Copy& confined = copies[copyCount++];
			confined.start = a.cursor();
			m_block.confineRepeated(true);
			confined.perPass = emitRepPasses(n, confined.start, countOwn, countPass);
			m_block.confineRepeated(false);
			dirtyKnown = m_block.ccrDirtyKnown();
			a.jmp(join);
		}
		a.bind(checked);
		{
			Copy& plain = copies[copyCount++];
			plain.start = a.cursor();
			plain.perPass = emitRepPasses(n, plain.start, countOwn, countPass);
			dirtyKnown &= m_block.ccrDirtyKnown();
		}
		a.bind(join);
		m_block.setCcrDirtyKnown(dirtyKnown);
		{
			RegGP saved(m_block.temps());
			m_block.stack().pop(saved.r64());
			a.mov(lc, saved.r32());
		}

		// A copy that does not count each pass counts them all at its start, from LC, which holds the count
		// there: a run-time count's passes, and the REP itself and an immediate count's passes where the other
		// copy counts itself, so that the block does not count them.
		const bool anyPerPass = std::any_of(copies, copies + copyCount, [](const Copy& _c) { return _c.perPass; });
		for(uint32_t i = 0; i < copyCount; ++i)
		{
			const Copy& copy = copies[i];
			if(copy.perPass || (n && !anyPerPass))
				continue;
			BaseNode* const end = a.cursor();
			a.setCursor(copy.start);
			if(anyPerPass)
			{
				a.add(instructions, 1 + n);
				if(ownCycles + c * n)
					a.add(cycles, ownCycles + c * n);
			}
			if(!n)
			{
				RegGP t(m_block.temps());
				a.mov(t.r32(), lc);
				a.add(instructions, t.r64());
				if(c)
				{
					a.imul(t.r64(), t.r64(), c);
					a.add(cycles, t.r64());
				}
			}
			a.setCursor(end);
		}
	}
}
