// Program control: branches, jumps, bit-test branches, returns, DO/DOR/REP loops, IFcc and system instructions.

#include "dsp56k/interpreter/interpreter_decoders.h"

#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		// Joins a split field: bits 9-6 give the upper four bits, bits 4-0 the lower five, and bit
		// 5 is skipped. With $F above and $1E below, raw is $1FE, which sign-extends to -2; the
		// range is -256 to 255.
		int32_t displacement9(const unsigned int _op)
		{
			const uint32_t raw = (((_op >> 6) & 0xf) << 5) | (_op & 0x1f);
			return static_cast<int32_t>(signextend(raw, 9));
		}

		// Mode 6 with register 4 in the six-bit ea field: the operand is the extension word
		// itself, not an address.
		constexpr uint32_t kImmediateEa = 0x34;
	}

	// the push without a stack error inline; the sixteenth entry's push goes through pushSS
	inline void DSP::pushSSInline(const uint64_t _entry)
	{
		auto& r = regs();
		const uint32_t sp = r.sp;
		// Only the low four bits index the stack and the pointer carries a flag above them, so the
		// test masks first. It must stay the same as the one in pushSS.
		if ((sp & 15) == 15) [[unlikely]]
		{
			pushSS(_entry);
			return;
		}
		// The low four bits are at most 14 here, so the increment cannot carry into the bits above
		// them.
		r.sp = sp + 1;
		++r.sc;
		// An entry is 48 bits wide, PC in the upper 24 and SR in the lower 24.
		r.ss[(sp + 1) & 15] = _entry & 0xffffffffffffull;
	}

	inline uint64_t DSP::popSSInline()
	{
		auto& r = regs();
		// The pointer names the top entry, not the next free one, so the read comes before the
		// decrement.
		const uint64_t entry = r.ss[r.sp & 15];
		--r.sp;
		--r.sc;
		return entry;
	}

	inline void DSP::pushPCSRInline()
	{
		// Condition bits may still be pending outside SR; without this the saved SR would hold
		// stale ones. PC $000102 with SR $000300 gives the entry $000102000300.
		updateDirtyCCR();
		pushSSInline((uint64_t(regs().pc & 0xffffff) << 24) | (regs().sr & 0xffffff));
	}

	// used in this file only: inline into every branch and jump
	inline void DSP::jumpTo(const uint32_t _target, const bool _subroutine)
	{
		// The push has to come first: it saves pc as the return address, and the next line
		// overwrites it.
		if (_subroutine)
			pushPCSRInline();
		// The mask also makes backward branches work in unsigned arithmetic: $000100 plus -2 stays
		// $0000FE, and a sum past $FFFFFF wraps to the start.
		regs().pc = _target & 0xffffff;
	}

	// Relative branches

	void DSP::op_Bcc_xxxx(unsigned int op)
	{
		// The extension word is taken whether or not the condition holds. The displacement counts
		// from the branch's own address, not from pc.
		const int32_t disp = signextend24(interpretedExtensionWord());
		if (decode_cccc(op & 0xf))
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(disp), false);
	}

	void DSP::op_Bcc_xxx(unsigned int op)
	{
		// The short forms hold the condition in bits 15-12, because the low bits belong to the
		// displacement; the long and register forms hold it in bits 3-0.
		if (decode_cccc((op >> 12) & 0xf))
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(displacement9(op)), false);
	}

	void DSP::op_Bcc_Rn(unsigned int op)
	{
		if (decode_cccc(op & 0xf))
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(signextend24(regs().r[(op >> 8) & 7])), false);
	}

	void DSP::op_Bra_xxxx(unsigned int)
	{
		const int32_t disp = signextend24(interpretedExtensionWord());
		jumpTo(m_currentInstrAddress + static_cast<uint32_t>(disp), false);
	}

	void DSP::op_Bra_xxx(unsigned int op)
	{
		jumpTo(m_currentInstrAddress + static_cast<uint32_t>(displacement9(op)), false);
	}

	void DSP::op_Bra_Rn(unsigned int op)
	{
		jumpTo(m_currentInstrAddress + static_cast<uint32_t>(signextend24(regs().r[(op >> 8) & 7])), false);
	}

	void DSP::op_BScc_xxxx(unsigned int op)
	{
		// A failed condition pushes nothing, so the stack changes only when the subroutine is
		// entered.
		const int32_t disp = signextend24(interpretedExtensionWord());
		if (decode_cccc(op & 0xf))
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(disp), true);
	}

	void DSP::op_BScc_xxx(unsigned int op)
	{
		if (decode_cccc((op >> 12) & 0xf))
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(displacement9(op)), true);
	}

	void DSP::op_BScc_Rn(unsigned int op)
	{
		if (decode_cccc(op & 0xf))
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(signextend24(regs().r[(op >> 8) & 7])), true);
	}

	void DSP::op_Bsr_xxxx(unsigned int)
	{
		// Read before jumpTo, which pushes pc as it stands at that moment.
		const int32_t disp = signextend24(interpretedExtensionWord());
		jumpTo(m_currentInstrAddress + static_cast<uint32_t>(disp), true);
	}

	void DSP::op_Bsr_xxx(unsigned int op)
	{
		jumpTo(m_currentInstrAddress + static_cast<uint32_t>(displacement9(op)), true);
	}

	void DSP::op_Bsr_Rn(unsigned int op)
	{
		jumpTo(m_currentInstrAddress + static_cast<uint32_t>(signextend24(regs().r[(op >> 8) & 7])), true);
	}

	// Absolute jumps; the effective address and its register update come before the condition

	void DSP::op_Jcc_xxx(unsigned int op)
	{
		// The target is a 12-bit absolute address, so this form reaches P:0 to P:$FFF only.
		if (decode_cccc((op >> 12) & 0xf))
			jumpTo(op & 0xfff, false);
	}

	void DSP::op_Jcc_ea(unsigned int op)
	{
		const uint32_t target = decode_MMMRRR_read((op >> 11) & 7, (op >> 8) & 7);
		if (decode_cccc(op & 0xf))
			jumpTo(target, false);
	}

	void DSP::op_Jmp_ea(unsigned int op)
	{
		jumpTo(decode_MMMRRR_read((op >> 11) & 7, (op >> 8) & 7), false);
	}

	void DSP::op_Jmp_xxx(unsigned int op)
	{
		jumpTo(op & 0xfff, false);
	}

	void DSP::op_Jscc_xxx(unsigned int op)
	{
		if (decode_cccc((op >> 12) & 0xf))
			jumpTo(op & 0xfff, true);
	}

	void DSP::op_Jscc_ea(unsigned int op)
	{
		const uint32_t target = decode_MMMRRR_read((op >> 11) & 7, (op >> 8) & 7);
		if (decode_cccc(op & 0xf))
			jumpTo(target, true);
	}

	void DSP::op_Jsr_ea(unsigned int op)
	{
		// The address is worked out as an argument, so its register update is done before the
		// return entry is pushed.
		jumpTo(decode_MMMRRR_read((op >> 11) & 7, (op >> 8) & 7), true);
	}

	void DSP::op_Jsr_xxx(unsigned int op)
	{
		jumpTo(op & 0xfff, true);
	}

	// Bit tests that branch or jump

	template<Instruction Inst> bool DSP::bitTestMemory(unsigned int op)
	{
		const uint32_t ea = (op >> 8) & 0x3f;
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		uint32_t value;
		if (ea == kImmediateEa)
		{
			// The word is tested directly: no memory is read, and the X/Y choice of bit 6 has no
			// effect.
			value = interpretedExtensionWord();
		}
		else
		{
			const uint32_t addr = decode_MMMRRR_read(ea >> 3, ea & 7);
			value = memReadRouted(area, addr, Inst);
		}
		return bit(value, op & 0x1f);
	}

	// The tested bit of every form: ea (and #xxxx), aa, pp, qq and a register
	template<Instruction Inst> bool DSP::bitTestOperand(unsigned int op)
	{
		// The operand form is settled at compile time from the instruction, so an instantiation
		// keeps a single way of reading. An instruction in none of the four lists is read as a
		// register, so a new memory form has to be added here.
		constexpr bool ea = Inst == Brclr_ea || Inst == Brset_ea || Inst == Bsclr_ea || Inst == Bsset_ea
			|| Inst == Jclr_ea || Inst == Jset_ea || Inst == Jsclr_ea || Inst == Jsset_ea;
		constexpr bool aa = Inst == Brclr_aa || Inst == Brset_aa || Inst == Bsclr_aa || Inst == Bsset_aa
			|| Inst == Jclr_aa || Inst == Jset_aa || Inst == Jsclr_aa || Inst == Jsset_aa;
		constexpr bool pp = Inst == Brclr_pp || Inst == Brset_pp || Inst == Bsclr_pp || Inst == Bsset_pp
			|| Inst == Jclr_pp || Inst == Jset_pp || Inst == Jsclr_pp || Inst == Jsset_pp;
		constexpr bool qq = Inst == Brclr_qq || Inst == Brset_qq || Inst == Bsclr_qq || Inst == Bsset_qq
			|| Inst == Jclr_qq || Inst == Jset_qq || Inst == Jsclr_qq || Inst == Jsset_qq;

		if constexpr (ea)
			return bitTestMemory<Inst>(op);

		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		// Six bits, read according to the form: a field of 5 is address $000005 for aa, $FFFFC5
		// for pp and $FFFF85 for qq, or register code 5 otherwise.
		const uint32_t field = (op >> 8) & 0x3f;
		uint32_t value;
		if constexpr (aa)
			value = memory().get(area, field);
		else if constexpr (pp)
			value = peripheralRead(area, 0xffffc0 + field, Inst);
		else if constexpr (qq)
			value = peripheralRead(area, 0xffff80 + field, Inst);
		else
			value = decode_dddddd_read(field);
		return bit(value, op & 0x1f);
	}

	// Bit-test branches: the extension word is the displacement, taken before the bit is read
	template<Instruction Inst, BraMode Mode, ExpectedBitValue Expected> void DSP::braIfBitTestMem(unsigned int op)
	{
		const int32_t disp = signextend24(interpretedExtensionWord());
		// The clear forms compare with false, so a zero bit takes the branch; the set forms
		// compare with true.
		if (bitTestOperand<Inst>(op) == (Expected == ExpectedBitValue::One))
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(disp), Mode == BraMode::Bsr);
	}

	template<Instruction Inst, BraMode Mode, ExpectedBitValue Expected> void DSP::braIfBitTestDDDDDD(unsigned int op)
	{
		// The register forms need no body of their own, since bitTestOperand picks the register
		// read from Inst.
		braIfBitTestMem<Inst, Mode, Expected>(op);
	}

	// Bit-test jumps: the extension word is the target
	template<Instruction Inst, JumpMode Mode, ExpectedBitValue Expected> void DSP::jumpIfBitTestMem(unsigned int op)
	{
		// An absolute address, so it is neither sign-extended nor added to the instruction's
		// address.
		const uint32_t target = interpretedExtensionWord();
		if (bitTestOperand<Inst>(op) == (Expected == ExpectedBitValue::One))
			jumpTo(target, Mode == JumpMode::Jsr);
	}

	namespace
	{
		constexpr auto kBra = BraMode::Bra;
		constexpr auto kBsr = BraMode::Bsr;
		constexpr auto kJmp = JumpMode::Jmp;
		constexpr auto kJsr = JumpMode::Jsr;
		constexpr auto kClr = ExpectedBitValue::Zero;
		constexpr auto kSet = ExpectedBitValue::One;
	}

	// In the handlers below Inst has to match the handler's own instruction: it alone selects the
	// operand form, and a wrong one would still compile. The other two arguments choose whether a
	// return entry is pushed and which bit value takes the branch.
	void DSP::op_Brclr_ea(unsigned int op)	{ braIfBitTestMem<Brclr_ea, kBra, kClr>(op); }
	void DSP::op_Brclr_aa(unsigned int op)	{ braIfBitTestMem<Brclr_aa, kBra, kClr>(op); }
	void DSP::op_Brclr_pp(unsigned int op)	{ braIfBitTestMem<Brclr_pp, kBra, kClr>(op); }
	void DSP::op_Brclr_qq(unsigned int op)	{ braIfBitTestMem<Brclr_qq, kBra, kClr>(op); }
	void DSP::op_Brclr_S(unsigned int op)	{ braIfBitTestDDDDDD<Brclr_S, kBra, kClr>(op); }

	void DSP::op_Brset_ea(unsigned int op)	{ braIfBitTestMem<Brset_ea, kBra, kSet>(op); }
	void DSP::op_Brset_aa(unsigned int op)	{ braIfBitTestMem<Brset_aa, kBra, kSet>(op); }
	void DSP::op_Brset_pp(unsigned int op)	{ braIfBitTestMem<Brset_pp, kBra, kSet>(op); }
	void DSP::op_Brset_qq(unsigned int op)	{ braIfBitTestMem<Brset_qq, kBra, kSet>(op); }
	void DSP::op_Brset_S(unsigned int op)	{ braIfBitTestDDDDDD<Brset_S, kBra, kSet>(op); }

	void DSP::op_Bsclr_ea(unsigned int op)	{ braIfBitTestMem<Bsclr_ea, kBsr, kClr>(op); }
	void DSP::op_Bsclr_aa(unsigned int op)	{ braIfBitTestMem<Bsclr_aa, kBsr, kClr>(op); }
	void DSP::op_Bsclr_pp(unsigned int op)	{ braIfBitTestMem<Bsclr_pp, kBsr, kClr>(op); }
	void DSP::op_Bsclr_qq(unsigned int op)	{ braIfBitTestMem<Bsclr_qq, kBsr, kClr>(op); }
	void DSP::op_Bsclr_S(unsigned int op)	{ braIfBitTestDDDDDD<Bsclr_S, kBsr, kClr>(op); }

	void DSP::op_Bsset_ea(unsigned int op)	{ braIfBitTestMem<Bsset_ea, kBsr, kSet>(op); }
	void DSP::op_Bsset_aa(unsigned int op)	{ braIfBitTestMem<Bsset_aa, kBsr, kSet>(op); }
	void DSP::op_Bsset_pp(unsigned int op)	{ braIfBitTestMem<Bsset_pp, kBsr, kSet>(op); }
	void DSP::op_Bsset_qq(unsigned int op)	{ braIfBitTestMem<Bsset_qq, kBsr, kSet>(op); }
	void DSP::op_Bsset_S(unsigned int op)	{ braIfBitTestDDDDDD<Bsset_S, kBsr, kSet>(op); }

	void DSP::op_Jclr_ea(unsigned int op)	{ jumpIfBitTestMem<Jclr_ea, kJmp, kClr>(op); }
	void DSP::op_Jclr_aa(unsigned int op)	{ jumpIfBitTestMem<Jclr_aa, kJmp, kClr>(op); }
	void DSP::op_Jclr_pp(unsigned int op)	{ jumpIfBitTestMem<Jclr_pp, kJmp, kClr>(op); }
	void DSP::op_Jclr_qq(unsigned int op)	{ jumpIfBitTestMem<Jclr_qq, kJmp, kClr>(op); }
	void DSP::op_Jclr_S(unsigned int op)	{ jumpIfBitTestMem<Jclr_S, kJmp, kClr>(op); }

	void DSP::op_Jset_ea(unsigned int op)	{ jumpIfBitTestMem<Jset_ea, kJmp, kSet>(op); }
	void DSP::op_Jset_aa(unsigned int op)	{ jumpIfBitTestMem<Jset_aa, kJmp, kSet>(op); }
	void DSP::op_Jset_pp(unsigned int op)	{ jumpIfBitTestMem<Jset_pp, kJmp, kSet>(op); }
	void DSP::op_Jset_qq(unsigned int op)	{ jumpIfBitTestMem<Jset_qq, kJmp, kSet>(op); }
	void DSP::op_Jset_S(unsigned int op)	{ jumpIfBitTestMem<Jset_S, kJmp, kSet>(op); }

	void DSP::op_Jsclr_ea(unsigned int op)	{ jumpIfBitTestMem<Jsclr_ea, kJsr, kClr>(op); }
	void DSP::op_Jsclr_aa(unsigned int op)	{ jumpIfBitTestMem<Jsclr_aa, kJsr, kClr>(op); }
	void DSP::op_Jsclr_pp(unsigned int op)	{ jumpIfBitTestMem<Jsclr_pp, kJsr, kClr>(op); }
	void DSP::op_Jsclr_qq(unsigned int op)	{ jumpIfBitTestMem<Jsclr_qq, kJsr, kClr>(op); }
	void DSP::op_Jsclr_S(unsigned int op)	{ jumpIfBitTestMem<Jsclr_S, kJsr, kClr>(op); }

	void DSP::op_Jsset_ea(unsigned int op)	{ jumpIfBitTestMem<Jsset_ea, kJsr, kSet>(op); }
	void DSP::op_Jsset_aa(unsigned int op)	{ jumpIfBitTestMem<Jsset_aa, kJsr, kSet>(op); }
	void DSP::op_Jsset_pp(unsigned int op)	{ jumpIfBitTestMem<Jsset_pp, kJsr, kSet>(op); }
	void DSP::op_Jsset_qq(unsigned int op)	{ jumpIfBitTestMem<Jsset_qq, kJsr, kSet>(op); }
	void DSP::op_Jsset_S(unsigned int op)	{ jumpIfBitTestMem<Jsset_S, kJsr, kSet>(op); }

	// System stack

	void DSP::pushSS(const uint64_t _entry)
	{
		auto& r = regs();
		// a push from the sixteenth entry wraps the pointer: the hardware's stack error
		const uint32_t sp = r.sp;
		if ((sp & 15) == 15)
		{
			raiseStackError();
			// With the low bits at 15 the sum carries out of them, so the entry lands in slot 0.
			// The flag is set by OR, whatever the carry did to the bits above.
			r.sp = (sp + 1) | kSpStackError;
		}
		else
		{
			r.sp = sp + 1;
		}
		++r.sc;
		r.ss[r.sp & 15] = _entry & 0xffffffffffffull;
	}

	uint64_t DSP::popSS()
	{
		return popSSInline();
	}

	void DSP::pushPCSR()
	{
		pushPCSRInline();
	}

	void DSP::leaveLoop()
	{
		auto& r = regs();
		// A loop holds two entries: PC and SR on top, the enclosing loop's LA and LC below. Both
		// are read before the pointer moves.
		const uint64_t top = r.ss[r.sp & 15];
		const uint64_t below = r.ss[(r.sp - 1) & 15];

		// Only the two loop flags come back from the saved SR; the condition bits and modes the
		// loop body left stay in force. The saved PC is not used, so execution goes on from the
		// current pc.
		r.sr = (r.sr & ~(kSrLF | kSrFV)) | (static_cast<uint32_t>(top) & (kSrLF | kSrFV));
		r.lc = static_cast<uint32_t>(below) & 0xffffff;
		r.la = static_cast<uint32_t>(below >> 24) & 0xffffff;
		r.sp -= 2;
		r.sc -= 2;
	}

	// Returns

	void DSP::op_Rts(unsigned int)
	{
		// The SR half of the entry is dropped, so the caller sees the condition codes the
		// subroutine left.
		regs().pc = static_cast<uint32_t>(popSSInline() >> 24) & 0xffffff;
	}

	void DSP::op_Rti(unsigned int)
	{
		// Popped once and kept, as both SR and PC come from the same entry.
		const uint64_t entry = popSSInline();
		regs().sr = static_cast<uint32_t>(entry) & 0xffffff;
		// Pending condition bits belong to the code being left; kept, they would later overwrite
		// the SR just restored.
		m_ccrDirty = 0;
		regs().pc = static_cast<uint32_t>(entry >> 24) & 0xffffff;
		// The mode and the function that executes it are held separately and have to change
		// together.
		m_processingMode = DefaultPreventInterrupt;
		m_currentExecFunc = &dspExecDefaultPreventInterrupt;
	}

	// Conditional execution of the ALU half

	void DSP::ifcc(unsigned int op, const bool _keepCcr)
	{
		// On a false condition the ALU half does not run at all, so neither its result nor its
		// flags change.
		if (!decode_cccc((op >> 8) & 0xf))
			return;

		// The ALU handler comes from the cache entry of this instruction's address, which has to
		// be filled by now.
		const auto alu = m_opcodeCache[m_currentInstrAddress].opAlu;
		if (!_keepCcr)
		{
			(this->*alu)(op);
			return;
		}

		// Pending bits must be settled before the copy is taken; the reset at the end would
		// otherwise lose those of earlier instructions.
		updateDirtyCCR();
		const uint32_t ccr = regs().sr & 0xff;
		(this->*alu)(op);
		// Just the low eight bits go back: SR $000301 before and $000304 after the ALU half ends
		// as $000301.
		regs().sr = (regs().sr & 0xffff00) | ccr;
		// Drops what the ALU half left pending, or the next update would undo the restore.
		m_ccrDirty = 0;
	}

	void DSP::op_Ifcc(unsigned int op)		{ ifcc(op, true); }
	void DSP::op_Ifcc_U(unsigned int op)	{ ifcc(op, false); }

	// System instructions

	void DSP::op_Debugcc(unsigned int op)
	{
		if (!decode_cccc(op & 0xf))
			return;
		LOG("Entering DEBUG mode because condition is met");
		op_Debug(op);
	}

	void DSP::op_Trap(unsigned int)
	{
		nativeDebugBreak();
	}

	void DSP::op_Trapcc(unsigned int op)
	{
		if (decode_cccc(op & 0xf))
			nativeDebugBreak();
	}

	void DSP::op_Stop(unsigned int)
	{
		LOG("STOP instruction at PC " << HEX(m_currentInstrAddress));
		// Points pc back at this instruction, so it runs again, and logs again, until something
		// else moves pc.
		regs().pc = m_currentInstrAddress;
	}

	void DSP::op_Illegal(unsigned int op)
	{
		const OpcodeInfo* info = Opcodes::getOpcodeInfoAt(Illegal);
		// Breaks only for a word that has the fixed bits of ILLEGAL; another word arriving here
		// passes without effect.
		if (info && info->matchesFixedBits(op))
			nativeDebugBreak();
	}

	void DSP::op_Nop(unsigned int)
	{
	}

	// Address calculation

	void DSP::op_Lua_ea(unsigned int op)
	{
		const uint32_t rrr = (op >> 8) & 7;
		auto& r = regs();
		// The result is the updated register, not the address the decoder returns. The update is
		// let happen, copied and undone: R2 at $100 with a post-increment by one gives $101 to the
		// destination and leaves R2 at $100.
		const uint32_t saved = r.r[rrr];
		decode_MMMRRR_read((op >> 11) & 3, rrr);
		const uint32_t updated = r.r[rrr];
		// Restored before the write, so that a destination equal to the source register keeps the
		// new value.
		r.r[rrr] = saved;
		decode_ddddd_write(op & 0x1f, updated);
	}

	void DSP::op_Lua_Rn(unsigned int op)
	{
		// Bits 13-11 lie above bits 7-4 in a seven-bit signed offset, -64 to 63: 7 above and $D
		// below make $7D, which is -3.
		const uint32_t raw = (((op >> 11) & 7) << 4) | ((op >> 4) & 0xf);
		const int32_t offset = static_cast<int32_t>(signextend(raw, 7));
		const uint32_t value = decode_RRR_read((op >> 8) & 7, offset);
		// Bit 3 selects the destination bank, N when set and R when clear; bits 2-0 number the
		// register.
		if (op & 8)
			regs().n[op & 7] = value;
		else
			regs().r[op & 7] = value;
	}

	// Instruction cache

	void DSP::op_Plock(unsigned int op)
	{
		// The effective address itself is what gets locked; an addressing mode that updates its
		// register still does so.
		const uint32_t addr = decode_MMMRRR_read((op >> 11) & 7, (op >> 8) & 7);
		cachePlock(addr);
	}

	void DSP::op_Pflush(unsigned int)		{ errNotImplemented("PFLUSH"); }
	void DSP::op_Plockr(unsigned int)		{ errNotImplemented("PLOCKR"); }
	void DSP::op_Punlock(unsigned int)		{ errNotImplemented("PUNLOCK"); }
	void DSP::op_Punlockr(unsigned int)		{ errNotImplemented("PUNLOCKR"); }
	void DSP::op_Vsl(unsigned int)			{ errNotImplemented("VSL"); }
}
