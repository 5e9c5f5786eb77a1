// Program control: branches, jumps, subroutine calls and returns, conditional execution of the data ALU and the
// system instructions. Loops and REP are in jitops_loops.cpp; the loop end test of a DO body is the block's.
//
// Every branch, jump, call and return ends its block (block analysis; in the vector area the vector's second
// word may follow, see jitblockvector.cpp), so a call that pushes through the core costs little more than the
// block's exit: the pushes share the core's system stack code, with its stack error.

#include "dsp56k/jit/jitops.h"

#include <cstdio>

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t kNoPC = 0xffffffff;
		constexpr uint32_t kSrLF = 1u << SRB_LF;
		constexpr uint32_t kSrFV = 1u << SRB_FV;

		// PC holds the call's target: the return address and SR are pushed, then PC is the target. _pc, the
		// call's own address, names it in a stack-error notice.
		void jitCall(DSP* _dsp, const uint32_t _returnPc, const uint32_t _pc)
		{
			auto& r = _dsp->regs();
			_dsp->m_currentInstrAddress = _pc;
			const uint32_t target = r.pc;
			r.pc = _returnPc;
			_dsp->pushPCSR();
			r.pc = target & 0xffffff;
		}

		// The same in a fast interrupt's vector code: the return address is the interrupted program's.
		void jitVectorCall(DSP* _dsp, const uint32_t _pc)
		{
			jitCall(_dsp, _dsp->m_jitVectorPC, _pc);
		}

		// Whether the instruction that ends at _la is a subroutine call.
		bool callEndsAt(const DSP& _dsp, const TWord _la)
		{
			for(const TWord length : {1u, 2u})
			{
				const TWord at = _la + 1 - length;
				if(_la + 1 < length || at >= _dsp.memory().size(MemArea_P))
					continue;
				if(_dsp.isSubroutineCall(_dsp.memory().get(MemArea_P, at)) && JitBlock::getInstructionLength(_dsp, at) == length)
					return true;
			}
			return false;
		}

		// A return to LA + 1 while a loop runs comes from a call that ended at LA: the loop end test the call
		// passed by takes place now, as the interpreter's loop runner does it. PC holds the return address.
		// Unless no call ends at LA: the return address then came from an entry that was no call's (a fast
		// interrupt's ENDDO in the subroutine took the call's own entry for the loop's).
		void jitRtsLoopEnd(DSP* _dsp)
		{
			auto& r = _dsp->regs();
			if(!(r.sr & kSrLF) || r.pc != ((r.la + 1) & 0xffffff))
				return;
			if(!callEndsAt(*_dsp, r.la))
				return;
			if((r.sr & kSrFV) || static_cast<int32_t>(r.lc) > 1)
			{
				if(!(r.sr & kSrFV))
					--r.lc;
				r.pc = static_cast<uint32_t>(r.ss[r.sp & 15] >> 24) & 0xffffff;
				return;
			}
			jitLoopEnd(_dsp);
		}

		void jitRti(DSP* _dsp)
		{
			auto& r = _dsp->regs();
			const uint64_t entry = _dsp->popSS();
			r.sr = static_cast<uint32_t>(entry) & 0xffffff;
			_dsp->m_ccrDirty = 0;
			r.pc = static_cast<uint32_t>(entry >> 24) & 0xffffff;
			_dsp->m_processingMode = DSP::DefaultPreventInterrupt;
			_dsp->setExecFunc(&dspExecDefaultPreventInterrupt);
			// an RTI that takes a call's entry (the program ran into a handler) ends a loop as the RTS would
			jitRtsLoopEnd(_dsp);
			// the restored SR may select another block cache
			jitCheckModeChange(_dsp->getJit());
		}

		// PC stays on a WAIT while the core is still waiting after its bounded service rounds
		void jitWait(DSP* _dsp, const uint32_t _pc, const uint32_t _op)
		{
			_dsp->op_Wait(_op);
			_dsp->regs().pc = _dsp->isWaiting() ? _pc : _pc + 1;
		}

		// in a fast interrupt PC stays at the interrupted program's address, waiting or not
		void jitVectorWait(DSP* _dsp, const uint32_t _op)
		{
			_dsp->op_Wait(_op);
		}

		// STOP halts on itself, as in the interpreter; the line is written when the DSP arrives at it, not at every
		// step it stays there
		void jitStop(DSP* _dsp, const uint32_t _pc)
		{
			if(_dsp->m_currentInstrAddress != _pc)
				LOG("STOP instruction at PC " << HEX(_pc));
			_dsp->m_currentInstrAddress = _pc;
			_dsp->regs().pc = _pc;
		}

		void jitReset(DSP* _dsp, const uint32_t _op)		{ _dsp->op_Reset(_op); }
		void jitDebug(DSP* _dsp, const uint32_t _op)		{ _dsp->op_Debug(_op); }
		void jitDebugcc(DSP* _dsp, const uint32_t _op)
		{
			LOG("Entering DEBUG mode because condition is met");
			_dsp->op_Debug(_op);
		}
		void jitDebugBreak(DSP*, uint32_t)					{ nativeDebugBreak(); }
		void jitPflushun(DSP* _dsp, const uint32_t _op)		{ _dsp->op_Pflushun(_op); }
		void jitPfree(DSP* _dsp, const uint32_t _op)		{ _dsp->op_Pfree(_op); }
		void jitPlock(DSP* _dsp, const uint32_t _address)	{ _dsp->cachePlock(_address); }

		bool isRegisterRelative(const Instruction _inst)
		{
			return _inst == Bcc_Rn || _inst == Bra_Rn || _inst == BScc_Rn || _inst == Bsr_Rn;
		}

		bool isEffectiveAddress(const Instruction _inst)
		{
			return _inst == Jcc_ea || _inst == Jmp_ea || _inst == Jscc_ea || _inst == Jsr_ea;
		}

		bool isSubroutine(const Instruction _inst)
		{
			switch(_inst)
			{
			case Bsr_xxx: case Bsr_xxxx: case Bsr_Rn: case BScc_xxx: case BScc_xxxx: case BScc_Rn:
			case Jsr_xxx: case Jsr_ea: case Jscc_xxx: case Jscc_ea:
				return true;
			default:
				return false;
			}
		}

		// the condition field, or 0xff for the unconditional forms
		uint32_t conditionOf(const Instruction _inst, const TWord _op)
		{
			switch(_inst)
			{
			case Bcc_xxxx: case Bcc_Rn: case BScc_xxxx: case BScc_Rn: case Jcc_ea: case Jscc_ea:
				return _op & 0xf;
			case Bcc_xxx: case BScc_xxx: case Jcc_xxx: case Jscc_xxx:
				return (_op >> 12) & 0xf;
			default:
				return 0xff;
			}
		}
	}

	bool JitOps::isBranchOrReturn(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Bra_xxx: case Bra_xxxx: case Bra_Rn:
		case Bcc_xxx: case Bcc_xxxx: case Bcc_Rn:
		case Bsr_xxx: case Bsr_xxxx: case Bsr_Rn:
		case BScc_xxx: case BScc_xxxx: case BScc_Rn:
		case Jmp_xxx: case Jmp_ea: case Jcc_xxx: case Jcc_ea:
		case Jsr_xxx: case Jsr_ea: case Jscc_xxx: case Jscc_ea:
		case Rts: case Rti:
			return true;
		default:
			return false;
		}
	}

	bool JitOps::canTranslateProgram(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Bra_xxx: case Bra_xxxx: case Bra_Rn:
		case Bcc_xxx: case Bcc_xxxx: case Bcc_Rn:
		case Bsr_xxx: case Bsr_xxxx: case Bsr_Rn:
		case BScc_xxx: case BScc_xxxx: case BScc_Rn:
		case Jmp_xxx: case Jcc_xxx: case Jsr_xxx: case Jscc_xxx:
		case Rts: case Rti:
			return true;
		case Jmp_ea:
		case Jcc_ea:
		case Jsr_ea:
		case Jscc_ea:
			{
				// an absolute target, or a register mode the address generation translates
				const uint32_t mmm = (m_opA >> 11) & 7;
				return mmm == 6 || canUpdateAddress(mmm, (m_opA >> 8) & 7);
			}
		default:
			return canTranslateLoop(_inst) || canTranslateSystem(_inst);
		}
	}

	void JitOps::emitProgram(const Instruction _inst)
	{
		if(canTranslateLoop(_inst))
			emitLoop(_inst);
		else if(canTranslateSystem(_inst))
			emitSystem(_inst);
		else if(_inst == Rts || _inst == Rti)
			emitReturn(_inst);
		else if(isSubroutine(_inst))
			emitSubroutine(_inst);
		else
			emitBranch(_inst);
	}

	bool JitOps::branchTarget(const Instruction _inst, uint32_t& _target)
	{
		if(isRegisterRelative(_inst) || (isEffectiveAddress(_inst) && ((m_opA >> 11) & 7) != 6))
			return false;
		_target = getBranchTarget(_inst, m_opA, m_opB, m_pc) & 0xffffff;
		return true;
	}

	void JitOps::computedTarget(const Instruction _inst, const x86::Gpd& _dst)
	{
		auto& a = m_block.asm_();
		if(isRegisterRelative(_inst))
		{
			// pc plus Rn as a signed 24-bit displacement, Rn unchanged
			const DspRegLock rn(m_block.regs(), static_cast<PoolReg>(DspR0 + ((m_opA >> 8) & 7)), true, false);
			a.mov(_dst, rn.r32());
			a.shl(_dst, 8);
			a.sar(_dst, 8);
			a.add(_dst, m_pc);
			a.and_(_dst, 0xffffff);
			return;
		}
		// the address register's update takes place whether or not a conditional jump is taken
		updateAddressRegister(_dst, (m_opA >> 11) & 7, (m_opA >> 8) & 7);
	}

	void JitOps::emitBranch(const Instruction _inst)
	{
		auto& a = m_block.asm_();
		const x86::Mem pc = m_block.dspPtr(&m_block.dsp().regs().pc, 4);
		m_writesPC = true;

		uint32_t target = 0;
		const bool known = branchTarget(_inst, target);
		if(!known)
		{
			RegGP t(m_block.temps());
			computedTarget(_inst, t.r32());
			a.mov(pc, t.r32());
		}

		const uint32_t cccc = conditionOf(_inst, m_opA);
		if(cccc == 0xff)
		{
			if(known)
			{
				a.mov(pc, target);
				m_block.notePcStore(a.cursor(), target);
			}
			return;
		}

		// branch-free: PC := condition ? target : the address after the branch
		m_conditional = true;
		const x86::CondCode cc = decode_cccc(cccc);
		RegGP next(m_block.temps());
		RegGP taken(m_block.temps());
		// in a fast interrupt PC stays at the interrupted program's address
		if(m_fastInterrupt)
			a.mov(next.r32(), m_block.dspPtr(&m_block.dsp().m_jitVectorPC, 4));
		else
			a.mov(next.r32(), m_pc + m_opSize);
		if(known)
			a.mov(taken.r32(), target);
		else
			a.mov(taken.r32(), pc);
		a.cmov(cc, next.r32(), taken.r32());
		a.mov(pc, next.r32());
	}

	void JitOps::emitSubroutine(const Instruction _inst)
	{
		auto& a = m_block.asm_();
		const x86::Mem pc = m_block.dspPtr(&m_block.dsp().regs().pc, 4);
		m_writesPC = true;

		// the target goes into PC first, the call swaps it for the return address
		uint32_t target = 0;
		if(branchTarget(_inst, target))
		{
			a.mov(pc, target);
		}
		else
		{
			RegGP t(m_block.temps());
			computedTarget(_inst, t.r32());
			a.mov(pc, t.r32());
		}

		const uint32_t returnPc = m_pc + m_opSize;
		const uint32_t cccc = conditionOf(_inst, m_opA);
		if(cccc == 0xff)
		{
			emitPushReturn(returnPc);
			return;
		}
		m_conditional = true;
		conditionalPath(cccc, [this, returnPc] { emitPushReturn(returnPc); }, returnPc);
	}

	void JitOps::conditionalCall(const uint32_t _cccc, const void* _func, const std::initializer_list<uint32_t> _args, const uint32_t _next)
	{
		conditionalPath(_cccc, [this, _func, _args] { m_block.callOut(_func, _args); }, _next);
	}

	void JitOps::conditionalPath(const uint32_t _cccc, const std::function<void()>& _taken, const uint32_t _next)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();

		// both paths start and end with every register in the record and no condition code pending
		m_block.materializeCcr();
		pool.releaseAll();
		const x86::CondCode cc = decode_cccc(_cccc);
		pool.releaseAll();	// SR was only read: no code, the host flags survive

		const Label skip = a.newLabel();
		const Label done = a.newLabel();
		a.j(reverseCC(cc), skip);
		_taken();
		if(_next != kNoPC)
			a.jmp(done);
		a.bind(skip);
		if(_next != kNoPC)
		{
			const x86::Mem pc = m_block.dspPtr(&m_block.dsp().regs().pc, 4);
			if(m_fastInterrupt)
			{
				RegGP t(m_block.temps());
				a.mov(t.r32(), m_block.dspPtr(&m_block.dsp().m_jitVectorPC, 4));
				a.mov(pc, t.r32());
			}
			else
			{
				a.mov(pc, _next);
			}
			a.bind(done);
		}
		m_block.setCcrDirtyKnown(false);
	}

	void JitOps::emitPushReturn(const uint32_t _returnPc)
	{
		auto& a = m_block.asm_();
		auto& r = m_block.dsp().regs();
		const Label slow = a.newLabel();
		const Label done = a.newLabel();

		// SR with every pending condition code goes on the stack
		updateDirtyCcr();
		{
			RegGP sp(m_block.temps());
			RegGP t(m_block.temps());
			RegGP entry(m_block.temps());
			// a push from the sixteenth entry is the stack error: the core's push raises it
			a.mov(sp.r32(), m_block.dspPtr(&r.sp, 4));
			a.mov(t.r32(), sp.r32());
			a.and_(t.r32(), 15);
			a.cmp(t.r32(), 15);
			a.je(slow);
			a.inc(sp.r32());
			a.mov(m_block.dspPtr(&r.sp, 4), sp.r32());
			a.inc(m_block.dspPtr(&r.sc, 1));
			a.and_(sp.r32(), 15);
			a.mov(t.r32(), m_block.dspPtr(&r.sr, 4));
			a.and_(t.r32(), 0xffffff);
			if(m_fastInterrupt)
			{
				a.mov(entry.r32(), m_block.dspPtr(&m_block.dsp().m_jitVectorPC, 4));
				a.shl(entry.r64(), 24);
			}
			else
			{
				a.mov(entry.r64(), static_cast<uint64_t>(_returnPc & 0xffffff) << 24);
			}
			a.or_(entry.r64(), t.r64());
			a.mov(m_block.stackEntryPtr(sp.r64(), 8), entry.r64());
			a.jmp(done);
		}
		a.bind(slow);
		if(m_fastInterrupt)
			m_block.callOut(reinterpret_cast<const void*>(&jitVectorCall), {m_pc});
		else
			m_block.callOut(reinterpret_cast<const void*>(&jitCall), {_returnPc, m_pc});
		a.bind(done);
	}

	void JitOps::emitReturn(const Instruction _inst)
	{
		m_writesPC = true;
		if(_inst == Rti)
		{
			m_block.callOut(reinterpret_cast<const void*>(&jitRti));
			return;
		}

		auto& a = m_block.asm_();
		auto& r = m_block.dsp().regs();
		const Label done = a.newLabel();
		m_block.materializeCcr();
		m_block.regs().releaseAll();
		{
			// PC := SSH of the top entry; SP and SC count down
			RegGP sp(m_block.temps());
			RegGP pc(m_block.temps());
			a.mov(sp.r32(), m_block.dspPtr(&r.sp, 4));
			a.mov(pc.r32(), sp.r32());
			a.and_(pc.r32(), 15);
			a.mov(pc.r64(), m_block.stackEntryPtr(pc.r64(), 8));
			a.dec(sp.r32());
			a.mov(m_block.dspPtr(&r.sp, 4), sp.r32());
			a.dec(m_block.dspPtr(&r.sc, 1));
			a.shr(pc.r64(), 24);
			a.and_(pc.r32(), 0xffffff);
			a.mov(m_block.dspPtr(&r.pc, 4), pc.r32());
			// a return to LA + 1 inside a loop completes that loop's end test; vector code runs outside the
			// interrupted program's loop
			if(m_fastInterrupt)
				return;
			a.test(m_block.dspPtr(&r.sr, 4), kSrLF);
			a.jz(done);
			a.mov(sp.r32(), m_block.dspPtr(&r.la, 4));
			a.inc(sp.r32());
			a.and_(sp.r32(), 0xffffff);
			a.cmp(pc.r32(), sp.r32());
			a.jne(done);
		}
		m_block.callOut(reinterpret_cast<const void*>(&jitRtsLoopEnd));
		a.bind(done);
	}

	// System instructions

	bool JitOps::canTranslateSystem(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Nop:
		case Andi: case Ori:
		case Wait: case Stop: case Reset:
		case Debug: case Debugcc: case Trap: case Trapcc: case Illegal:
		case Pflushun: case Pfree: case Plock:
		case Pflush: case Plockr: case Punlock: case Punlockr: case Vsl:
			return true;
		default:
			return false;
		}
	}

	void JitOps::emitSystem(const Instruction _inst)
	{
		const auto call = [this](void (*_f)(DSP*, uint32_t), const uint32_t _arg)
		{
			m_block.callOut(reinterpret_cast<const void*>(_f), {_arg});
		};

		switch(_inst)
		{
		case Nop:
			break;
		case Andi:
		case Ori:
			emitAndOri(_inst == Ori);
			break;
		case Wait:
			m_writesPC = true;
			if(m_fastInterrupt)
				call(&jitVectorWait, m_opA);
			else
				m_block.callOut(reinterpret_cast<const void*>(&jitWait), {m_pc, m_opA});
			break;
		case Stop:
			m_writesPC = true;
			call(&jitStop, m_pc);
			break;
		case Reset:		call(&jitReset, m_opA); break;
		case Debug:		call(&jitDebug, m_opA); break;
		case Trap:		call(&jitDebugBreak, m_opA); break;
		case Illegal:	op_Illegal(); break;
		case Debugcc:	conditionalCall(m_opA & 0xf, reinterpret_cast<const void*>(&jitDebugcc), {m_opA}, kNoPC); break;
		case Trapcc:	conditionalCall(m_opA & 0xf, reinterpret_cast<const void*>(&jitDebugBreak), {m_opA}, kNoPC); break;
		case Pflushun:	call(&jitPflushun, m_opA); break;
		case Pfree:		call(&jitPfree, m_opA); break;
		case Plock:
			if(((m_opA >> 11) & 7) == 6)
			{
				call(&jitPlock, m_opB);
				break;
			}
			{
				// the address register steps as any effective address does; the cache takes the address
				RegGP addr(m_block.temps());
				updateAddressRegister(addr.r32(), (m_opA >> 11) & 7, (m_opA >> 8) & 7);
				m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitPlock), {Jitmem::CallArg(addr.r32())}, true);
			}
			break;
		default:
			// PFLUSH, PLOCKR, PUNLOCK, PUNLOCKR and VSL have no translation: they run as no-operations
			if(m_block.firstNotice(m_pc))
			{
				fprintf(stderr, "*** JIT errNotImplemented: opcode=$%06X\n", m_opA);
				fflush(stderr);
			}
			break;
		}
	}

	void JitOps::op_Illegal()
	{
		if(Opcodes::getOpcodeInfoAt(Illegal)->matchesFixedBits(m_opA))
		{
			m_block.callOut(reinterpret_cast<const void*>(&jitDebugBreak), {m_opA});
			return;
		}
		// the interpreter's ILLEGAL handler does nothing for a word that is not ILLEGAL itself
		if(m_block.firstNotice(m_pc))
			LOG("Undefined opcode " << HEX(m_opA) << " at " << HEX(m_pc) << " runs as ILLEGAL");
	}

	void JitOps::emitAndOri(const bool _or)
	{
		auto& a = m_block.asm_();
		auto& r = m_block.dsp().regs();
		const uint32_t imm = (m_opA >> 8) & 0xff;
		const auto apply = [&](const auto& _dst, const uint32_t _shift)
		{
			if(_or)
				a.or_(_dst, imm << _shift);
			else
				a.and_(_dst, ~((~imm & 0xff) << _shift));
		};

		switch(m_opA & 3)
		{
		case 0:	// MR; pending E and U belong to the scaling mode of the instruction that left them
			{
				if((_or ? imm : ~imm) & 0x0c)
					updateDirtyCcr();
				const DspRegLock sr(m_block.regs(), DspSR, true, true);
				apply(sr.r32(), 8);
			}
			break;
		case 1:	// CCR: every condition code current first, none pending after
			{
				updateDirtyCcr();
				const DspRegLock sr(m_block.regs(), DspSR, true, true);
				apply(sr.r32(), 0);
				a.mov(m_block.dspPtr(&m_block.dsp().m_ccrDirty, 4), 0);
				m_block.setCcrDirtyKnown(false);
			}
			break;
		case 2:	// COM
			apply(m_block.dspPtr(&r.omr, 4), 0);
			break;
		default:	// EOM
			apply(m_block.dspPtr(&r.omr, 4), 8);
			break;
		}
	}

	// Conditional execution of the data ALU half

	bool JitOps::canTranslateIfcc() const
	{
		return (m_move == Ifcc || m_move == Ifcc_U) && m_alu != Invalid && canTranslateAlu(m_alu);
	}

	void JitOps::emitIfcc()
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const bool keepCcr = m_move == Ifcc;
		const x86::Mem sr = m_block.dspPtr(&m_block.dsp().regs().sr, 4);

		// SR complete in the register record; both paths leave every register there
		updateDirtyCcr();
		const x86::CondCode cc = decode_cccc((m_opA >> 8) & 0xf);
		pool.releaseAll();

		const Label skip = a.newLabel();
		a.j(reverseCC(cc), skip);
		if(keepCcr)
		{
			RegGP t(m_block.temps());
			a.mov(t.r32(), sr);
			m_block.stack().push(t.r64());
		}
		{
			RegGP result(m_block.temps());
			emitAlu(m_alu, result.r64());
			// CMP, TST and their kind write no accumulator
			if(const uint32_t ab = aluDestination(); ab != kNoAccumulator)
			{
				const DspRegLock d(pool, ab ? DspB : DspA, false, true);
				a.mov(d.r64(), result.r64());
			}
		}
		if(keepCcr)
		{
			// the operation's condition codes are dropped: SR as before, nothing pending
			m_block.setPendingZ(false);
			m_block.dropPendingClear(0xffffffff);
			pool.releaseAll();
			RegGP t(m_block.temps());
			m_block.stack().pop(t.r64());
			a.mov(sr, t.r32());
			a.mov(m_block.dspPtr(&m_block.dsp().m_ccrDirty, 4), 0);
		}
		else
		{
			m_block.materializeCcr();
			pool.releaseAll();
		}
		a.bind(skip);
		m_block.setCcrDirtyKnown(false);
	}
}
