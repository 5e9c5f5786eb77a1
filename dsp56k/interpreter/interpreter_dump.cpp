// Register read-out, register-change snapshot, register and core dumps, and the not-implemented report.

#include <cstdio>
#include <iomanip>
#include <string>

#include "dsp56k/interpreter/interpreter_decoders.h"

#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace interp;

	// Reads the DSP's registers by number and turns them, with the system stack, into text for
	// diagnostics. readReg serves the registers of up to 24 bits and returns false, leaving _value
	// alone, for those it does not handle; snapshotValue adds the wider and narrower ones.
	// updatePreviousRegisterStates records what differs from the last snapshot and renews it,
	// while dumpRegisters puts such differences in braces, so a caller that wants changes marked
	// has to dump before updating. errNotImplemented logs a core dump and then steps over the
	// instruction.
	bool DSP::readReg(const EReg _reg, int32_t& _value) const
	{
		const auto& r = regs();

		// For x = 0x123456789abc the high half is 0x123456 (X1) and the low half 0x789abc (X0).
		const auto half = [](const uint64_t _xy, const bool _high)
		{
			return static_cast<int32_t>((_xy >> (_high ? 24 : 0)) & 0xffffff);
		};
		const auto peripheral = [this](const TWord _addr)
		{
			return static_cast<int32_t>(getPeriph(0)->read(_addr, Nop) & 0xffffff);
		};

		// Relies on the eight registers of each bank having consecutive enum values.
		if (_reg >= Reg_R0 && _reg <= Reg_R7)	{ _value = static_cast<int32_t>(r.r[_reg - Reg_R0]); return true; }
		if (_reg >= Reg_N0 && _reg <= Reg_N7)	{ _value = static_cast<int32_t>(r.n[_reg - Reg_N0]); return true; }
		if (_reg >= Reg_M0 && _reg <= Reg_M7)	{ _value = static_cast<int32_t>(r.m[_reg - Reg_M0]); return true; }

		switch (_reg)
		{
		case Reg_X0:	_value = half(r.x, false); return true;
		case Reg_X1:	_value = half(r.x, true); return true;
		case Reg_Y0:	_value = half(r.y, false); return true;
		case Reg_Y1:	_value = half(r.y, true); return true;
		// An accumulator's 56 bits sit in the upper part of a 64-bit word: A0 in bits 8 to 31, A1
		// in 32 to 55, A2 in 56 to 63.
		case Reg_A0:	_value = static_cast<int32_t>((static_cast<uint64_t>(r.a) >> 8) & 0xffffff); return true;
		case Reg_A1:	_value = static_cast<int32_t>(a1Of(r.a)); return true;
		case Reg_B0:	_value = static_cast<int32_t>((static_cast<uint64_t>(r.b) >> 8) & 0xffffff); return true;
		case Reg_B1:	_value = static_cast<int32_t>(a1Of(r.b)); return true;
		case Reg_PC:	_value = static_cast<int32_t>(r.pc); return true;
		case Reg_SR:
			// reading SR as a whole derives the pending condition bits first
			const_cast<DSP*>(this)->updateDirtyCCR();
			_value = static_cast<int32_t>(r.sr);
			return true;
		case Reg_OMR:	_value = static_cast<int32_t>(r.omr); return true;
		case Reg_LA:	_value = static_cast<int32_t>(r.la); return true;
		case Reg_LC:	_value = static_cast<int32_t>(r.lc); return true;
		// A look at the top entry that leaves SP alone. SP can carry an error flag besides the
		// stack position, so it is masked before it indexes the sixteen entries.
		case Reg_SSH:	_value = static_cast<int32_t>((r.ss[r.sp & 15] >> 24) & 0xffffff); return true;
		case Reg_SSL:	_value = static_cast<int32_t>(r.ss[r.sp & 15] & 0xffffff); return true;
		case Reg_SP:	_value = static_cast<int32_t>(r.sp); return true;
		case Reg_EP:	_value = static_cast<int32_t>(r.ep); return true;
		case Reg_SZ:	_value = static_cast<int32_t>(r.sz); return true;
		case Reg_VBA:	_value = static_cast<int32_t>(r.vba); return true;
		case Reg_IPRC:	_value = peripheral(0xffffff); return true;
		case Reg_IPRP:	_value = peripheral(0xfffffe); return true;
		case Reg_BCR:	_value = peripheral(0xfffffb); return true;
		case Reg_DCR:	_value = peripheral(0xfffffa); return true;
		case Reg_AAR0:	_value = peripheral(0xfffff9); return true;
		case Reg_AAR1:	_value = peripheral(0xfffff8); return true;
		case Reg_AAR2:	_value = peripheral(0xfffff7); return true;
		case Reg_AAR3:	_value = peripheral(0xfffff6); return true;
		case Reg_HIT:
		case Reg_MISS:
		case Reg_REPLACE:
		case Reg_CYC:
		case Reg_CNT1:
		case Reg_CNT2:
		case Reg_CNT3:
		case Reg_CNT4:	_value = 0; return true;
		case Reg_ICTR:	_value = static_cast<int32_t>(m_instructions & 0xffffff); return true;
		default:		return false;
		}
	}

	namespace
	{
		// The value of a register as the snapshot and the dump compare it; false when it cannot be read
		bool snapshotValue(const DSP& _dsp, const EReg _reg, uint64_t& _value)
		{
			const auto& r = _dsp.regs();
			// The width picks the source, so within a width only the named registers are told
			// apart: a 48-bit register other than X is taken as Y.
			switch (g_regBitCount[_reg])
			{
			case 48:
				_value = _reg == Reg_X ? r.x : r.y;
				return true;
			case 56:
				_value = static_cast<uint64_t>(_reg == Reg_A ? r.a : r.b) >> 8;
				return true;
			case 8:
				_value = static_cast<uint64_t>(_reg == Reg_A2 ? r.a : r.b) >> 56;
				return true;
			case 5:
				_value = r.sc;
				return true;
			case 24:
				{
					int32_t v;
					if (!_dsp.readReg(_reg, v))
						return false;
					// Goes through uint32_t so that the widening to 64 bits does not extend a
					// sign.
					_value = static_cast<uint32_t>(v);
					return true;
				}
			default:
				return false;
			}
		}
	}

	// Overlapping registers are compared one by one: a write that changes A1 is recorded for A as
	// well as for A1.
	void DSP::updatePreviousRegisterStates()
	{
		for (uint32_t i = 0; i < Reg_COUNT; ++i)
		{
			const auto reg = static_cast<EReg>(i);
			uint64_t value;
			// An unreadable register keeps its old snapshot and gives no record.
			if (!snapshotValue(*this, reg, value))
				continue;
			if (value == m_prevRegStates[i])
				continue;

			SRegChange change;
			change.reg = static_cast<int32_t>(i);
			change.valOld = static_cast<int32_t>(m_prevRegStates[i]);
			change.valNew = static_cast<int32_t>(value);
			change.pc = static_cast<int32_t>(m_currentInstrAddress);
			change.ictr = static_cast<int32_t>(m_instructions & 0xffffff);
			m_regChanges.push_back(change);

			m_prevRegStates[i] = value;
		}
	}

	void DSP::dumpRegisters(std::stringstream& _ss) const
	{
		const auto field = [&](const char* _label, const EReg _reg, const int _width = 6, const bool _decimal = false)
		{
			// An unreadable register prints as 0 in braces. _width is a minimum number of digits,
			// with zeros filled in on the left; it does not cut a longer value.
			uint64_t value = 0;
			const bool readable = snapshotValue(*this, _reg, value);
			const bool changed = !readable || value != m_prevRegStates[_reg];

			_ss << _label;
			if (changed)
				_ss << '{';
			if (_decimal)
				_ss << std::dec << std::setfill('0') << std::setw(6) << value;
			else
				_ss << '$' << std::hex << std::nouppercase << std::setfill('0') << std::setw(_width) << value;
			if (changed)
				_ss << '}';
		};

		// Four bits to a digit: 12 digits hold the 48 bits of X, 14 the 56 bits of A.
		field("   x=       ", Reg_X, 12);		field("    y=       ", Reg_Y, 12);		_ss << '\n';
		field("   a=     ", Reg_A, 14);			field("    b=     ", Reg_B, 14);		_ss << '\n';
		field("               x1=", Reg_X1);	field("   x0=", Reg_X0);	field("   r7=", Reg_R7);	field(" n7=", Reg_N7);	field(" m7=", Reg_M7);	_ss << '\n';
		field("               y1=", Reg_Y1);	field("   y0=", Reg_Y0);	field("   r6=", Reg_R6);	field(" n6=", Reg_N6);	field(" m6=", Reg_M6);	_ss << '\n';
		field("  a2=    ", Reg_A2, 2);	field("   a1=", Reg_A1);	field("   a0=", Reg_A0);	field("   r5=", Reg_R5);	field(" n5=", Reg_N5);	field(" m5=", Reg_M5);	_ss << '\n';
		field("  b2=    ", Reg_B2, 2);	field("   b1=", Reg_B1);	field("   b0=", Reg_B0);	field("   r4=", Reg_R4);	field(" n4=", Reg_N4);	field(" m4=", Reg_M4);	_ss << '\n';
		field("                                         r3=", Reg_R3);	field(" n3=", Reg_N3);	field(" m3=", Reg_M3);	_ss << '\n';
		field("  pc=", Reg_PC);		field("   sr=", Reg_SR);	field("  omr=", Reg_OMR);	field("   r2=", Reg_R2);	field(" n2=", Reg_N2);	field(" m2=", Reg_M2);	_ss << '\n';
		field("  la=", Reg_LA);		field("   lc=", Reg_LC);	field("                r1=", Reg_R1);	field(" n1=", Reg_N1);	field(" m1=", Reg_M1);	_ss << '\n';
		field(" ssh=", Reg_SSH);	field("  ssl=", Reg_SSL);	field("   sp=", Reg_SP);	field("   r0=", Reg_R0);	field(" n0=", Reg_N0);	field(" m0=", Reg_M0);	_ss << '\n';
		field("  ep=", Reg_EP);		field("   sz=", Reg_SZ);	field("   sc=", Reg_SC);	field("  vba=", Reg_VBA);	_ss << '\n';
		field("iprc=", Reg_IPRC);	field(" iprp=", Reg_IPRP);	field("  bcr=", Reg_BCR);	field("  dcr=", Reg_DCR);	_ss << '\n';
		field("aar0=", Reg_AAR0);	field(" aar1=", Reg_AAR1);	field(" aar2=", Reg_AAR2);	field(" aar3=", Reg_AAR3);	_ss << '\n';
		field("  hit=   ", Reg_HIT, 6, true);	field("   miss=   ", Reg_MISS, 6, true);	field(" replace=", Reg_REPLACE, 6, true);	_ss << '\n';
		field("  cyc=   ", Reg_CYC, 6, true);	field("   ictr=   ", Reg_ICTR, 6, true);	_ss << '\n';
		field(" cnt1=   ", Reg_CNT1, 6, true);	field("   cnt2=   ", Reg_CNT2, 6, true);	field(" cnt3=   ", Reg_CNT3, 6, true);	field("  cnt4=   ", Reg_CNT4, 6, true);	_ss << '\n';

		_ss << std::dec;
	}

	void DSP::coreDump(std::stringstream& _ss)
	{
		uint32_t op, ext;
		memory().getOpcode(m_currentInstrAddress, op, ext);

		std::string text;
		m_disasm.disassemble(text, op, ext, 0, 0, m_currentInstrAddress);

		_ss << "Current Instruction: " << text << '\n';
		_ss << "Current Opcode: $" << Logging::hex(op) << " ($" << std::hex << ext << std::dec << ")\n\n";
		_ss << "Stack:\n";

		const auto& r = regs();
		// From the top entry down to entry 0; i is signed so that the loop can end below zero.
		for (int i = static_cast<int>(r.sp & 15); i >= 0; --i)
		{
			const uint64_t entry = r.ss[static_cast<size_t>(i)];
			const uint32_t ssh = static_cast<uint32_t>(entry >> 24) & 0xffffff;
			const uint32_t ssl = static_cast<uint32_t>(entry) & 0xffffff;

			_ss << '$' << Logging::hex(i, 2) << ": ";

			const auto line = [&](const uint32_t _pc, const std::string& _text)
			{
				_ss << '$' << Logging::hex(ssh) << ":$" << Logging::hex(ssl) << " - pc:$" << Logging::hex(_pc) << " - " << _text << '\n';
			};

			bool matched = false;
			if (ssh >= 2)
			{
				// A return address points behind the call, which took one or two words. For ssh =
				// $105 a one-word instruction at $104 and a two-word one at $103 both count, and
				// both are printed if both fit.
				for (uint32_t k = 1; k <= 2; ++k)
				{
					uint32_t o, e;
					memory().getOpcode(ssh - k, o, e);
					std::string t;
					if (m_disasm.disassemble(t, o, e, 0, 0, ssh - k) == k)
					{
						line(ssh - k, t);
						matched = true;
					}
				}
			}
			if (!matched)
			{
				// Nothing fits before ssh, or ssh is below 2: show the word at ssh itself.
				uint32_t o, e;
				memory().getOpcode(ssh, o, e);
				std::string t;
				m_disasm.disassemble(t, o, e, 0, 0, ssh);
				line(ssh, t);
			}
		}

		_ss << "\nRegisters:\n";
		// The snapshot is brought up to date first, so the dump that follows does not brace
		// registers for having changed since an earlier snapshot.
		updatePreviousRegisterStates();
		dumpRegisters(_ss);
	}

	void DSP::errNotImplemented(const char* _name)
	{
		std::stringstream ss;
		ss << "\nNot Implemented: " << _name << '\n';
		coreDump(ss);

		LOG(ss.str());

		fprintf(stderr, "*** DSP errNotImplemented: %s at PC $%06X\n", _name, m_currentInstrAddress);
		// Flushed at once so that the line is out even if the process ends abnormally afterwards.
		fflush(stderr);

		// a no-operation of its length; in a fast interrupt PC stays at the interrupted program's address, and
		// the vector's second word runs after a one-word one
		uint32_t op, ext;
		memory().getOpcode(m_currentInstrAddress, op, ext);
		// Set before the fast-interrupt return because runVectorInterpreted reads it to decide
		// whether the vector's second word runs.
		m_instrLength = m_opcodes.getOpcodeLength(op);
		if (m_processingMode == FastInterrupt)
			return;
		// The mask keeps PC within 24 bits: one word after $FFFFFF is 0.
		regs().pc = (m_currentInstrAddress + m_instrLength) & 0xffffff;
	}
}
