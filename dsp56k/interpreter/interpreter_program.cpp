// Program control: branches, jumps, bit-test branches, returns, DO/DOR/REP loops, IFcc and system instructions.

#include "dsp56k/interpreter/interpreter_decoders.h"

#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		int32_t displacement9(const unsigned int _op)
		{
			const uint32_t raw = (((_op >> 6) & 0xf) << 5) | (_op & 0x1f);
			return static_cast<int32_t>(signextend(raw, 9));
		}

		bool isPeripheral(const uint32_t _addr, const uint32_t _sr)
		{
			return _addr > ((_sr & kSrSC) ? 0xff7fu : 0xffff7fu);
		}

		constexpr uint32_t kImmediateEa = 0x34;
	}

	void DSP::jumpTo(const uint32_t _target, const bool _subroutine)
	{
		if (_subroutine)
			pushPCSR();
		regs().pc = _target & 0xffffff;
	}

	// Relative branches

	void DSP::op_Bcc_xxxx(unsigned int op)
	{
		const int32_t disp = signextend24(interpretedExtensionWord());
		if (decode_cccc(op & 0xf))
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(disp), false);
	}

	void DSP::op_Bcc_xxx(unsigned int op)
	{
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
			value = interpretedExtensionWord();
		}
		else
		{
			const uint32_t addr = decode_MMMRRR_read(ea >> 3, ea & 7);
			value = isPeripheral(addr, regs().sr) ? peripheralRead(area, addr, Inst) : memory().get(area, addr);
		}
		return bit(value, op & 0x1f);
	}

	// Reads the tested bit of the aa, pp, qq and register forms
	template<Instruction Inst, bool ExpectedBitValue> void DSP::braIfBitTestMem(unsigned int op)
	{
		const int32_t disp = signextend24(interpretedExtensionWord());
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		const uint32_t field = (op >> 8) & 0x3f;

		uint32_t value;
		if constexpr (Inst == Bsclr_aa || Inst == Bsset_aa)
			value = memory().get(area, field);
		else if constexpr (Inst == Bsclr_pp || Inst == Bsset_pp)
			value = peripheralRead(area, 0xffffc0 + field, Inst);
		else
			value = peripheralRead(area, 0xffff80 + field, Inst);

		if (bit(value, op & 0x1f) == ExpectedBitValue)
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(disp), true);
	}

	template<Instruction Inst, bool ExpectedBitValue> void DSP::braIfBitTestDDDDDD(unsigned int op)
	{
		const int32_t disp = signextend24(interpretedExtensionWord());
		const uint32_t value = decode_dddddd_read((op >> 8) & 0x3f);
		if (bit(value, op & 0x1f) == ExpectedBitValue)
			jumpTo(m_currentInstrAddress + static_cast<uint32_t>(disp), true);
	}

	template<Instruction Inst, bool ExpectedBitValue> void DSP::jumpIfBitTestMem(unsigned int op)
	{
		const uint32_t target = interpretedExtensionWord();
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		const uint32_t value = memory().get(area, (op >> 8) & 0x3f);
		if (bit(value, op & 0x1f) == ExpectedBitValue)
			jumpTo(target, true);
	}

	// Forms of the bit-test branches: 0 ea, 1 aa, 2 pp, 3 qq, 4 register
	bool DSP::bitTestForm(unsigned int op, const uint32_t _form, const Instruction _inst)
	{
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		const uint32_t field = (op >> 8) & 0x3f;
		uint32_t value;
		switch (_form)
		{
		case 1:		value = memory().get(area, field); break;
		case 2:		value = peripheralRead(area, 0xffffc0 + field, _inst); break;
		case 3:		value = peripheralRead(area, 0xffff80 + field, _inst); break;
		default:	value = decode_dddddd_read(field); break;
		}
		return bit(value, op & 0x1f);
	}

	void DSP::bitBranch(unsigned int op, const uint32_t _form, const Instruction _inst, const bool _expected, const bool _relative, const bool _subroutine)
	{
		const uint32_t ext = interpretedExtensionWord();
		const uint32_t target = _relative ? m_currentInstrAddress + static_cast<uint32_t>(signextend24(ext)) : ext;

		bool value;
		if (_form == 0)
		{
			switch (_inst)
			{
			case Brclr_ea:	value = bitTestMemory<Brclr_ea>(op); break;
			case Brset_ea:	value = bitTestMemory<Brset_ea>(op); break;
			case Bsclr_ea:	value = bitTestMemory<Bsclr_ea>(op); break;
			case Bsset_ea:	value = bitTestMemory<Bsset_ea>(op); break;
			case Jclr_ea:	value = bitTestMemory<Jclr_ea>(op); break;
			case Jsclr_ea:	value = bitTestMemory<Jsclr_ea>(op); break;
			case Jset_ea:	value = bitTestMemory<Jset_ea>(op); break;
			default:		value = bitTestMemory<Jsset_ea>(op); break;
			}
		}
		else
		{
			value = bitTestForm(op, _form, _inst);
		}

		if (value == _expected)
			jumpTo(target, _subroutine);
	}

	void DSP::op_Brclr_ea(unsigned int op)	{ bitBranch(op, 0, Brclr_ea, false, true, false); }
	void DSP::op_Brclr_aa(unsigned int op)	{ bitBranch(op, 1, Brclr_aa, false, true, false); }
	void DSP::op_Brclr_pp(unsigned int op)	{ bitBranch(op, 2, Brclr_pp, false, true, false); }
	void DSP::op_Brclr_qq(unsigned int op)	{ bitBranch(op, 3, Brclr_qq, false, true, false); }
	void DSP::op_Brclr_S(unsigned int op)	{ bitBranch(op, 4, Brclr_S, false, true, false); }

	void DSP::op_Brset_ea(unsigned int op)	{ bitBranch(op, 0, Brset_ea, true, true, false); }
	void DSP::op_Brset_aa(unsigned int op)	{ bitBranch(op, 1, Brset_aa, true, true, false); }
	void DSP::op_Brset_pp(unsigned int op)	{ bitBranch(op, 2, Brset_pp, true, true, false); }
	void DSP::op_Brset_qq(unsigned int op)	{ bitBranch(op, 3, Brset_qq, true, true, false); }
	void DSP::op_Brset_S(unsigned int op)	{ bitBranch(op, 4, Brset_S, true, true, false); }

	void DSP::op_Bsclr_ea(unsigned int op)	{ bitBranch(op, 0, Bsclr_ea, false, true, true); }
	void DSP::op_Bsclr_aa(unsigned int op)	{ braIfBitTestMem<Bsclr_aa, false>(op); }
	void DSP::op_Bsclr_pp(unsigned int op)	{ braIfBitTestMem<Bsclr_pp, false>(op); }
	void DSP::op_Bsclr_qq(unsigned int op)	{ braIfBitTestMem<Bsclr_qq, false>(op); }
	void DSP::op_Bsclr_S(unsigned int op)	{ braIfBitTestDDDDDD<Bsclr_S, false>(op); }

	void DSP::op_Bsset_ea(unsigned int op)	{ bitBranch(op, 0, Bsset_ea, true, true, true); }
	void DSP::op_Bsset_aa(unsigned int op)	{ braIfBitTestMem<Bsset_aa, true>(op); }
	void DSP::op_Bsset_pp(unsigned int op)	{ braIfBitTestMem<Bsset_pp, true>(op); }
	void DSP::op_Bsset_qq(unsigned int op)	{ braIfBitTestMem<Bsset_qq, true>(op); }
	void DSP::op_Bsset_S(unsigned int op)	{ braIfBitTestDDDDDD<Bsset_S, true>(op); }

	void DSP::op_Jclr_ea(unsigned int op)	{ bitBranch(op, 0, Jclr_ea, false, false, false); }
	void DSP::op_Jclr_aa(unsigned int op)	{ bitBranch(op, 1, Jclr_aa, false, false, false); }
	void DSP::op_Jclr_pp(unsigned int op)	{ bitBranch(op, 2, Jclr_pp, false, false, false); }
	void DSP::op_Jclr_qq(unsigned int op)	{ bitBranch(op, 3, Jclr_qq, false, false, false); }
	void DSP::op_Jclr_S(unsigned int op)	{ bitBranch(op, 4, Jclr_S, false, false, false); }

	void DSP::op_Jset_ea(unsigned int op)	{ bitBranch(op, 0, Jset_ea, true, false, false); }
	void DSP::op_Jset_aa(unsigned int op)	{ bitBranch(op, 1, Jset_aa, true, false, false); }
	void DSP::op_Jset_pp(unsigned int op)	{ bitBranch(op, 2, Jset_pp, true, false, false); }
	void DSP::op_Jset_qq(unsigned int op)	{ bitBranch(op, 3, Jset_qq, true, false, false); }
	void DSP::op_Jset_S(unsigned int op)	{ bitBranch(op, 4, Jset_S, true, false, false); }

	void DSP::op_Jsclr_ea(unsigned int op)	{ bitBranch(op, 0, Jsclr_ea, false, false, true); }
	void DSP::op_Jsclr_aa(unsigned int op)	{ jumpIfBitTestMem<Jsclr_aa, false>(op); }
	void DSP::op_Jsclr_pp(unsigned int op)	{ bitBranch(op, 2, Jsclr_pp, false, false, true); }
	void DSP::op_Jsclr_qq(unsigned int op)	{ bitBranch(op, 3, Jsclr_qq, false, false, true); }
	void DSP::op_Jsclr_S(unsigned int op)	{ bitBranch(op, 4, Jsclr_S, false, false, true); }

	void DSP::op_Jsset_ea(unsigned int op)	{ bitBranch(op, 0, Jsset_ea, true, false, true); }
	void DSP::op_Jsset_aa(unsigned int op)	{ jumpIfBitTestMem<Jsset_aa, true>(op); }
	void DSP::op_Jsset_pp(unsigned int op)	{ bitBranch(op, 2, Jsset_pp, true, false, true); }
	void DSP::op_Jsset_qq(unsigned int op)	{ bitBranch(op, 3, Jsset_qq, true, false, true); }
	void DSP::op_Jsset_S(unsigned int op)	{ bitBranch(op, 4, Jsset_S, true, false, true); }

	// Returns

	void DSP::op_Rts(unsigned int)
	{
		regs().pc = static_cast<uint32_t>(popSS() >> 24) & 0xffffff;
	}

	void DSP::op_Rti(unsigned int)
	{
		const uint64_t entry = popSS();
		regs().sr = static_cast<uint32_t>(entry) & 0xffffff;
		m_ccrDirty = 0;
		regs().pc = static_cast<uint32_t>(entry >> 24) & 0xffffff;
		m_processingMode = 1;
		m_currentExecFunc = &dspExecDefaultPreventInterrupt;
	}

	// Hardware loops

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

	namespace
	{
		uint32_t immediateCount(const unsigned int _op)
		{
			return ((_op & 0xf) << 8) | ((_op >> 8) & 0xff);
		}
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

	// Conditional execution of the ALU half

	void DSP::ifcc(unsigned int op, const bool _keepCcr)
	{
		if (!decode_cccc((op >> 8) & 0xf))
			return;

		const auto alu = m_opcodeCache[m_currentInstrAddress].opAlu;
		if (!_keepCcr)
		{
			(this->*alu)(op);
			return;
		}

		updateDirtyCCR();
		const uint32_t ccr = regs().sr & 0xff;
		(this->*alu)(op);
		regs().sr = (regs().sr & 0xffff00) | ccr;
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
		regs().pc = m_currentInstrAddress;
	}

	void DSP::op_Illegal(unsigned int op)
	{
		const OpcodeInfo* info = Opcodes::getOpcodeInfoAt(Illegal);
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
		const uint32_t saved = r.r[rrr];
		decode_MMMRRR_read((op >> 11) & 3, rrr);
		const uint32_t updated = r.r[rrr];
		r.r[rrr] = saved;
		decode_ddddd_write(op & 0x1f, updated);
	}

	void DSP::op_Lua_Rn(unsigned int op)
	{
		const uint32_t raw = (((op >> 11) & 7) << 4) | ((op >> 4) & 0xf);
		const int32_t offset = static_cast<int32_t>(signextend(raw, 7));
		const uint32_t value = decode_RRR_read((op >> 8) & 7, offset);
		if (op & 8)
			regs().n[op & 7] = value;
		else
			regs().r[op & 7] = value;
	}

	// Instruction cache

	void DSP::op_Plock(unsigned int op)
	{
		const uint32_t addr = decode_MMMRRR_read((op >> 11) & 7, (op >> 8) & 7);
		cachePlock(addr);
	}

	void DSP::op_Pflush(unsigned int)		{ errNotImplemented("PFLUSH"); }
	void DSP::op_Plockr(unsigned int)		{ errNotImplemented("PLOCKR"); }
	void DSP::op_Punlock(unsigned int)		{ errNotImplemented("PUNLOCK"); }
	void DSP::op_Punlockr(unsigned int)		{ errNotImplemented("PUNLOCKR"); }
	void DSP::op_Vsl(unsigned int)			{ errNotImplemented("VSL"); }
}
