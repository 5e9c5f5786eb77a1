// Hardware loops: DO and DOR in their count forms and FOREVER, ENDDO, BRKcc, and REP with immediate, register
// and memory counts. A DO ends its block; its loop end test belongs to the block that ends at LA. REP runs the
// next instruction's own translation: unrolled for small immediate counts, else in a host loop counting down LC.

#include "dsp56k/jit/jitops.h"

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

		// A DO with its count: a count of 0 skips the body (a loop of 65536 passes with SR.SC set), as the
		// interpreter's DO does.
		void jitDoCount(DSP* _dsp, const uint32_t _la, const uint32_t _next, uint32_t _count)
		{
			auto& r = _dsp->regs();
			_count &= 0xffffff;
			if(!_count)
			{
				if(!(r.sr & kSrSC))
				{
					r.pc = (_la + 1) & 0xffffff;
					return;
				}
				_count = kCountOfZero;
			}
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

		// REP X:ea or Y:ea reads its count from plain memory, as the interpreter's REP does
		uint32_t jitRepCountFromMemory(DSP* _dsp, const uint32_t _area, uint32_t, const uint32_t _address)
		{
			return _dsp->memory().get(static_cast<EMemArea>(_area), _address);
		}

		void jitBreak(DSP* _dsp)
		{
			auto& r = _dsp->regs();
			r.pc = (r.la + 1) & 0xffffff;
			_dsp->leaveLoop();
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
			return canRepeat();
		case Rep_S: case Rep_aa: case Rep_ea:
			return canReadLoopCount(_inst) && canRepeat();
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
			{
				// any source register: X0-Y1, the accumulators' parts, A and B (scaled and limited as any move of
				// them, 16-bit in sixteen-bit arithmetic), Rn, Nn and the control registers (SSH pops its entry)
				const uint32_t d = (m_opA >> 8) & 0x3f;
				return (d >= 4 && d < 32) || (d >= 32 && canAccessControlRegister(d - 32, false));
			}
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
			readRegister(_dst, (m_opA >> 8) & 0x3f);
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
			emitRep(_inst);
		}
		else if(_inst == Enddo)
		{
			m_block.callOut(reinterpret_cast<const void*>(&jitDoEnd));
		}
		else
		{
			// BRKcc: PC := LA + 1 and the loop's state back from the stack when the condition holds
			m_writesPC = true;
			m_conditional = true;
			conditionalCall(m_opA & 0xf, reinterpret_cast<const void*>(&jitBreak), {}, m_pc + m_opSize);
		}
	}

	void JitOps::emitDo(const Instruction _inst)
	{
		m_writesPC = true;
		const uint32_t la = isDor(_inst) ? (m_pc + static_cast<uint32_t>(static_cast<int32_t>(m_opB << 8) >> 8)) & 0xffffff : m_opB & 0xffffff;
		const uint32_t next = m_pc + m_opSize;

		if(_inst == DoForever || _inst == DorForever)
		{
			m_block.callOut(reinterpret_cast<const void*>(&jitDoForever), {la, next});
			return;
		}
		if(_inst == Do_xxx || _inst == Dor_xxx)
		{
			m_block.callOut(reinterpret_cast<const void*>(&jitDoCount), {la, next, immediateCount(m_opA)});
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
		// a repeated instruction changes no program flow, no P memory and no loop register
		const uint32_t flags = Opcodes::getFlags(rep.m_first, rep.m_second);
		constexpr uint32_t kControl = OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagLoop | OpcodeInfo::FlagReturn |
			OpcodeInfo::FlagRepImmediate | OpcodeInfo::FlagRepDynamic | OpcodeInfo::FlagPushesToSystemStack;
		if(flags & kControl)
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
		(void)_position;
		const JitBlock::RepeatedWord repeated(m_block);
		const uint32_t at = m_pc + 1;
		TWord opA, opB;
		m_block.dsp().memory().getOpcode(at, opA, opB);
		JitOps rep(m_block, at, opA, opB);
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
		// without the option an Mn of multiple-wrap-around takes the modulo copy
		const bool multiWrap = m_block.config().aguSupportMultipleWrapModulo;
		const Label end = a.newLabel();
		{
			RegGP m(m_block.temps());
			a.movzx(m.r32(), m_block.dspPtr(&m_block.dsp().regs().m[_rrr], 2));
			a.cmp(m.r32(), 0xffff);
			a.je(modes[AddrLinear]);
			a.test(m.r32(), m.r32());
			a.jz(modes[AddrBitreverse]);
			if(multiWrap)
			{
				a.test(m.r32(), 0x8000);
				a.jnz(modes[AddrMultiWrapModulo]);
			}
		}
		for(const uint32_t mode : {AddrModulo, AddrMultiWrapModulo, AddrBitreverse, AddrLinear})
		{
			if(mode == AddrMultiWrapModulo && !multiWrap)
				continue;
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

		// the interpreter serves the peripherals before the REP and not between its repetitions: a repeated word
		// that may reach them finds them served as of the REP
		if(repeatedMayReachPeripherals(opA))
		{
			m_block.flushBeforePeripheralCall();
			RegGP scratch(m_block.temps());
			m_block.mem().execPeripheralsWithinBlock(scratch.r64());
		}

		// A repeated word that calls out of the block (into the peripherals) finds the counters as the
		// interpreter has them: the REP counted before the first pass, each pass after it. Whether it calls is
		// known once its code is there; the REP's own count goes in front of the first pass then.
		uint32_t callsBefore = m_block.stack().getCallCount();
		const auto callsOut = [&] { return m_block.stack().getCallCount() != callsBefore; };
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
		BaseNode* allPasses = nullptr;	// where a run-time count's passes are counted at once
		x86::Gpq runTimeCount, scratch;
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
				RegGP t(m_block.temps());
				allPasses = a.cursor();
				runTimeCount = count.r64();
				scratch = t.r64();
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

		BaseNode* const passStart = a.cursor();
		bool perPass = false;
		if(!nop)
		{
			m_block.setCcrDirtyKnown(false);
			callsBefore = m_block.stack().getCallCount();

			const Label loop = a.newLabel();
			a.bind(loop);
			a.dec(lc);
			emitRepeated(2);
			perPass = callsOut();
			if(perPass)
			{
				countOwn(passStart);
				countPass();
			}
			m_block.materializeCcr();
			pool.releaseAll();
			a.cmp(lc, 0);
			a.jg(loop);
			m_block.setCcrDirtyKnown(false);

			RegGP saved(m_block.temps());
			m_block.stack().pop(saved.r64());
			a.mov(lc, saved.r32());
		}

		if(allPasses && !perPass)
		{
			BaseNode* const end = a.cursor();
			a.setCursor(allPasses);
			a.mov(scratch.r32(), runTimeCount.r32());
			a.add(instructions, scratch);
			if(c)
			{
				a.imul(scratch, scratch, c);
				a.add(cycles, scratch);
			}
			if(end != allPasses)
				a.setCursor(end);
		}
	}
}
