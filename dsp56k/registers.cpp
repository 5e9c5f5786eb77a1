/*
 * Works out which registers an instruction reads and writes, as two bit masks, from its id and its
 * program word. getRegister turns one operand field into a register through small code tables;
 * getRegisters first adds what the instruction's flags and addressing mode imply, then the
 * operands of the particular instruction. A field the instruction lacks, or a code without a
 * register, gives Invalid, which adds nothing to a mask. Nothing is kept between calls, and the
 * instruction table is only read.
 */
#include "dsp56k/registers.h"

#include "dsp56k/opcodefields.h"
#include "dsp56k/opcodeinfo.h"

namespace dsp56k
{
	namespace
	{
		// Needs the eight registers of a bank to follow each other in the enum. The mask lets
		// callers pass a whole register code: regR(19) gives r3, because 19 & 7 is 3.
		Register offset(const Register _first, const uint32_t _n)
		{
			return static_cast<Register>(static_cast<int32_t>(_first) + static_cast<int32_t>(_n & 7));
		}

		Register regR(const uint32_t _n) { return offset(Register::r0, _n); }
		Register regN(const uint32_t _n) { return offset(Register::n0, _n); }
		Register regM(const uint32_t _n) { return offset(Register::m0, _n); }

		Register otherAccumulator(const Instruction _inst, const TWord _op, const Field _accField)
		{
			return getFieldValue(_inst, _accField, _op) ? Register::A : Register::B;
		}

		// Collects the registers of one instruction; adding Invalid adds nothing.
		struct Usage
		{
			RegisterMask written = RegisterMask::None;
			RegisterMask read = RegisterMask::None;

			void r(const Register _reg) { read |= convert(_reg); }
			void w(const Register _reg) { written |= convert(_reg); }
			void rw(const Register _reg) { r(_reg); w(_reg); }

			// direction bit set: the field's register is written, else read
			void byDirection(const bool _write, const Register _reg)
			{
				if (_write)
					w(_reg);
				else
					r(_reg);
			}
		};

		// The registers an effective-address mode touches; absolute addresses and immediates touch none.
		void addEffectiveAddress(Usage& _u, const uint32_t _mode, const uint32_t _rrr)
		{
			if (_mode == 6 && (_rrr == 0 || _rrr == 4))
				return;

			_u.r(regR(_rrr));

			// Modes 0 and 1 step Rn by Nn after the access, and mode 5 adds Nn for the address
			// only.
			if (_mode == 0 || _mode == 1 || _mode == 5)
				_u.r(regN(_rrr));
			// Rn + Nn is formed under the modifier Mn even though Rn keeps its value.
			if (_mode == 5)
				_u.r(regM(_rrr));
			// The remaining modes change Rn, and the update depends on Mn. Mode 3 with register 2
			// thus reads r2 and m2 and writes r2, while mode 4 only reads r2.
			if (_mode != 4 && _mode != 5)
			{
				_u.w(regR(_rrr));
				_u.r(regM(_rrr));
			}
		}
	}

	Register getRegisterDDDDDD(const uint32_t _dddddd)
	{
		constexpr Register lowCodes[16] =
		{
			Register::x0, Register::x1, Register::y0, Register::y1,
			Register::x0, Register::x1, Register::y0, Register::y1,
			Register::a0, Register::b0, Register::a2, Register::b2,
			Register::a1, Register::b1, Register::A, Register::B
		};

		if (_dddddd < 16)
			return lowCodes[_dddddd];
		// From here on the low three bits pick the register and the upper bits the bank: 19 is r3,
		// 27 is n3, 35 is m3.
		if (_dddddd < 24)
			return regR(_dddddd);
		if (_dddddd < 32)
			return regN(_dddddd);
		if (_dddddd < 40)
			return regM(_dddddd);

		// Codes 40 to 63 are thinly filled; a gap such as 43 gives Invalid, and so does a value
		// above 63.
		switch (_dddddd)
		{
		case 42:	return Register::ep;
		case 48:	return Register::vba;
		case 49:	return Register::sc;
		case 56:	return Register::sz;
		case 57:	return Register::sr;
		case 58:	return Register::omr;
		case 59:	return Register::sp;
		case 60:	return Register::ssh;
		case 61:	return Register::ssl;
		case 62:	return Register::la;
		case 63:	return Register::lc;
		default:	return Register::Invalid;
		}
	}

	// Gives the same register as getRegisterDDDDDD does for the code plus 32: ep is 10 here and 42
	// there, la is 30 here and 62 there. The two switches have to stay in step.
	Register getRegister_ddddd_pcr(const uint32_t _ddddd)
	{
		if (_ddddd < 32 && (_ddddd & 0x18) == 0)
			return regM(_ddddd);

		switch (_ddddd)
		{
		case 10:	return Register::ep;
		case 16:	return Register::vba;
		case 17:	return Register::sc;
		case 24:	return Register::sz;
		case 25:	return Register::sr;
		case 26:	return Register::omr;
		case 27:	return Register::sp;
		case 28:	return Register::ssh;
		case 29:	return Register::ssl;
		case 30:	return Register::la;
		case 31:	return Register::lc;
		default:	return Register::Invalid;
		}
	}

	// The meaning of a field can depend on the instruction, so both are needed. An absent field is
	// turned away before its value is asked for.
	Register getRegister(const Instruction _inst, const Field _field, const TWord _op)
	{
		if (!hasField(_inst, _field))
			return Register::Invalid;

		const uint32_t v = getFieldValue(_inst, _field, _op);

		switch (_field)
		{
		case Field_CCCC:
			return Register::ccr;
		case Field_dd:
		case Field_ddd:
			// The register code is split over two fields, dd on top: dd = 1 and ddd = 6 make 14,
			// which is A. Either field may be asked for, with the same result.
			if (!hasField(_inst, Field_dd) || !hasField(_inst, Field_ddd))
				return Register::Invalid;
			return getRegisterDDDDDD((getFieldValue(_inst, Field_dd, _op) << 3) | getFieldValue(_inst, Field_ddd, _op));
		case Field_dddd:
			return v < 8 ? regR(v) : regN(v);
		case Field_ddddd:
		case Field_dddddd:
		case Field_DDDD:
		case Field_DDDDDD:
		case Field_eeeee:
		case Field_eeeeee:
			return getRegisterDDDDDD(v);
		case Field_DDDDD:
			return getRegister_ddddd_pcr(v);
		case Field_e:
			return v ? Register::x1 : Register::x0;
		case Field_ee:
			{
				constexpr Register regs[4] = {Register::x0, Register::x1, Register::A, Register::B};
				return regs[v];
			}
		case Field_EE:
			{
				constexpr Register regs[4] = {Register::mr, Register::ccr, Register::com, Register::eom};
				return regs[v];
			}
		case Field_ff:
			// The same two bits mean X-side registers in one move and Y-side registers in the
			// others, so the instruction decides.
			if (_inst == Movexr_ea)
			{
				constexpr Register regs[4] = {Register::x0, Register::x1, Register::A, Register::B};
				return regs[v];
			}
			if (_inst == Moveyr_ea || _inst == Movexy)
			{
				constexpr Register regs[4] = {Register::y0, Register::y1, Register::A, Register::B};
				return regs[v];
			}
			return Register::Invalid;
		case Field_F:
			return v ? Register::y1 : Register::y0;
		case Field_ggg:
			{
				constexpr Register regs[8] = {Register::Invalid, Register::Invalid, Register::Invalid, Register::Invalid, Register::x0, Register::y0, Register::x1, Register::y1};
				// Code 0 stands for the accumulator that d does not name: with B as the
				// destination the source is A. Codes 1 to 3 name no register.
				if (v == 0)
					return otherAccumulator(_inst, _op, Field_d);
				return regs[v];
			}
		case Field_J:
			return v ? Register::Y : Register::X;
		case Field_JJ:
		case Field_qq:
			{
				constexpr Register regs[4] = {Register::x0, Register::y0, Register::x1, Register::y1};
				return regs[v];
			}
		case Field_JJJ:
			{
				constexpr Register regs[8] = {Register::Invalid, Register::Invalid, Register::X, Register::Y, Register::x0, Register::y0, Register::x1, Register::y1};
				if (v < 2)
					return otherAccumulator(_inst, _op, Field_d);
				return regs[v];
			}
		case Field_L:
		case Field_LL:
			{
				if (!hasField(_inst, Field_L) || !hasField(_inst, Field_LL))
					return Register::Invalid;
				// L is the top bit of a three-bit code: L = 1 and LL = 2 make 6, which is AB.
				constexpr Register regs[8] = {Register::A10, Register::B10, Register::X, Register::Y, Register::A, Register::B, Register::AB, Register::BA};
				return regs[(getFieldValue(_inst, Field_L, _op) << 2) | getFieldValue(_inst, Field_LL, _op)];
			}
		case Field_qqq:
			{
				// Codes 2 and 3 mean the low words a0 and b0 here, but a1 and b1 in the sss table
				// below, so the two cannot share one.
				constexpr Register regs[8] = {Register::Invalid, Register::Invalid, Register::a0, Register::b0, Register::x0, Register::y0, Register::x1, Register::y1};
				return regs[v];
			}
		case Field_sss:
		case Field_SSS:
			{
				constexpr Register regs[8] = {Register::Invalid, Register::Invalid, Register::a1, Register::b1, Register::x0, Register::y0, Register::x1, Register::y1};
				return regs[v];
			}
		case Field_QQ:
			{
				constexpr Register regs[4] = {Register::y1, Register::x0, Register::y0, Register::x1};
				return regs[v];
			}
		case Field_QQQ:
		case Field_QQQQ:
			{
				// QQQ reaches only the first eight entries; QQQQ uses all sixteen. Each entry is a
				// pair of factors.
				constexpr Register regs[16] =
				{
					Register::X0X0, Register::Y0Y0, Register::X1X0, Register::Y1Y0,
					Register::X0Y1, Register::Y0X0, Register::X1Y0, Register::Y1X1,
					Register::X1X1, Register::Y1Y1, Register::X0X1, Register::Y0Y1,
					Register::Y1X0, Register::X0Y0, Register::Y0X1, Register::X1Y1
				};
				return regs[v];
			}
		case Field_rr:
			// The second address register of an X:Y move comes from the bank of four that the
			// first does not use: RRR = 1 and rr = 2 give r6, RRR = 5 and rr = 2 give r2.
			return getFieldValue(_inst, Field_RRR, _op) < 4 ? regR(v + 4) : regR(v);
		case Field_RRR:
		case Field_ttt:
		case Field_TTT:
			return regR(v);
		case Field_s:
			// The range test relies on the Extract and Extractu ids standing together in the enum.
			if (_inst >= Extract_S1S2 && _inst <= Extractu_CoS2)
				return v ? Register::B : Register::A;
			return Register::Invalid;
		case Field_d:
		case Field_D:
			return v ? Register::B : Register::A;
		case Field_S:
			switch (_inst)
			{
			case Asl_ii: case Asl_S1S2D: case Asr_ii: case Asr_S1S2D: case Clb: case Vsl:
				return v ? Register::B : Register::A;
			default:
				return Register::Invalid;
			}
		default:
			return Register::Invalid;
		}
	}

	// Some registers are added by flag and others by instruction; the masks are ORed, so adding
	// one twice does no harm. An instruction with no case in the switch still gets the flag and
	// address part.
	void getRegisters(RegisterMask& _written, RegisterMask& _read, const Instruction _inst, const TWord _op)
	{
		_written = _read = RegisterMask::None;

		// Has to come before the g_opcodes access. The cast turns a negative id into a large
		// number, so one test covers both ends.
		if (static_cast<uint32_t>(_inst) >= static_cast<uint32_t>(InstructionCount))
			return;

		Usage u;

		const auto reg = [&](Field _f) { return getRegister(_inst, _f, _op); };
		const auto value = [&](Field _f) { return getFieldValue(_inst, _f, _op); };

		const uint32_t flags = g_opcodes[_inst].m_flags;

		if ((flags & OpcodeInfo::FlagConditional) && hasField(_inst, Field_CCCC))
			u.r(Register::ccr);

		if (flags & OpcodeInfo::FlagProgramFlowChange)
			u.w(Register::pc);

		if (flags & OpcodeInfo::FlagPushesToSystemStack)
		{
			u.w(Register::ssh);
			u.w(Register::ssl);
		}

		bool isRep = false;
		// Both take PC back from the stack; RTI restores SR as well.
		if (_inst == Rti || _inst == Rts)
		{
			u.w(Register::pc);
			u.r(Register::ssh);
			if (_inst == Rti)
				u.w(Register::sr);
		}
		else if (_inst >= Rep_ea && _inst <= Rep_S)
		{
			u.rw(Register::lc);
			isRep = true;
		}

		// REP counts in LC and leaves LA alone, so it is kept out even if its row carries the loop
		// flag.
		if (!isRep && (flags & OpcodeInfo::FlagLoop))
		{
			u.rw(Register::la);
			u.rw(Register::lc);
		}

		if (flags & OpcodeInfo::FlagAluOperation)
			u.w(Register::ccr);

		const bool hasMM = hasField(_inst, Field_MM);
		if (hasMM || hasField(_inst, Field_MMM))
		{
			// an X:Y move's mode 0 is (Rn), not (Rn)-Nn
			const auto xyMode = [&](const uint32_t _mm) { return _inst == Movexy && _mm == 0 ? 4u : _mm; };
			const uint32_t rrr = value(Field_RRR);
			addEffectiveAddress(u, xyMode(value(hasMM ? Field_MM : Field_MMM)), rrr);

			// second address of an X:Y move
			if (hasField(_inst, Field_mm))
				addEffectiveAddress(u, xyMode(value(Field_mm)), (value(Field_rr) + (rrr < 4 ? 4 : 0)) & 7);
		}

		// For the memory moves, set when the register is the destination; the MOVEP cases turn it
		// round.
		const bool write = value(Field_W) != 0;

		switch (_inst)
		{
		case Abs: case Asl_D: case Asr_D: case Dec: case Inc: case Neg: case Not:
			u.rw(reg(Field_d));
			break;
		case ADC: case Sbc:
			u.r(reg(Field_J));
			u.rw(reg(Field_d));
			break;
		case Add_SD: case Sub_SD:
			u.r(reg(Field_JJJ));
			u.rw(reg(Field_d));
			break;
		case Add_xx: case Add_xxxx: case And_xx: case And_xxxx: case Eor_xx: case Eor_xxxx:
		case Or_xx: case Or_xxxx: case Sub_xx: case Sub_xxxx: case Rnd: case Rol: case Ror:
			u.rw(reg(Field_d));
			break;
		case Addl: case Addr: case Subl: case Subr:
			u.rw(reg(Field_d));
			// The opcode has only the d bit, so the source is implied: the other accumulator.
			u.r(otherAccumulator(_inst, _op, Field_d));
			break;
		case And_SD: case Eor_SD: case Or_SD:
			u.r(reg(Field_JJ));
			u.rw(reg(Field_d));
			break;
		case Andi: case Ori:
			u.rw(reg(Field_EE));
			break;
		case Asl_ii: case Asr_ii:
			// D is overwritten completely, so its old value is not read unless S names the same
			// accumulator.
			u.r(reg(Field_S));
			u.w(reg(Field_D));
			break;
		case Asl_S1S2D: case Asr_S1S2D:
			// the shift amount comes from register S1
			u.r(reg(Field_sss));
			u.r(reg(Field_S));
			u.w(reg(Field_D));
			break;
		case Bcc_xxxx: case Bcc_xxx: case Bra_xxxx: case Bra_xxx: case BScc_xxxx: case BScc_xxx: case Bsr_xxxx: case Bsr_xxx:
			// The target is relative to PC, which is why PC is read; its write is left to the flag
			// test above.
			u.r(Register::pc);
			break;
		case Bcc_Rn: case Bra_Rn: case BScc_Rn: case Bsr_Rn:
			u.r(Register::pc);
			u.r(reg(Field_RRR));
			break;
		case Bchg_D: case Bclr_D: case Bset_D: case Brclr_S: case Brset_S: case Bsclr_S: case Bsset_S:
			u.rw(reg(Field_DDDDDD));
			break;
		case BRKcc:
			// Leaving a loop early jumps past its end and takes the saved loop state back from the
			// stack.
			u.w(Register::pc); u.w(Register::sr); u.w(Register::la); u.w(Register::lc); u.w(Register::sp);
			u.r(Register::sr); u.r(Register::sp); u.r(Register::ssh); u.r(Register::ssl);
			break;
		case Btst_D: case Do_S: case Dor_S: case Jclr_S: case Jsclr_S: case Jset_S: case Jsset_S:
			u.r(reg(Field_DDDDDD));
			break;
		case Clb:
			u.rw(reg(Field_D));
			u.r(otherAccumulator(_inst, _op, Field_D));
			break;
		case Clr:
			u.w(reg(Field_d));
			break;
		case Cmp_S1S2: case Cmpm_S1S2:
			u.r(reg(Field_d));
			u.r(reg(Field_JJJ));
			break;
		case Cmp_xxS2: case Cmp_xxxxS2: case Tst:
			u.r(reg(Field_d));
			break;
		case Cmpu_S1S2:
			u.r(reg(Field_ggg));
			u.r(reg(Field_d));
			break;
		case Div:
			u.r(reg(Field_JJ));
			u.rw(reg(Field_d));
			break;
		case Dmac: case Macsu:
			u.rw(reg(Field_d));
			u.r(reg(Field_QQQQ));
			break;
		case Enddo:
			u.w(Register::la); u.w(Register::lc); u.w(Register::sp);
			u.r(Register::sp); u.r(Register::ssh); u.r(Register::ssl);
			break;
		case Extract_S1S2: case Extractu_S1S2:
			// S1 holds the field width and offset
			u.r(reg(Field_SSS));
			u.w(reg(Field_D));
			u.r(reg(Field_s));
			break;
		case Extract_CoS2: case Extractu_CoS2:
			u.w(reg(Field_D));
			u.r(reg(Field_s));
			break;
		case Insert_S1S2:
			// S1 holds the field width and offset; the bits outside the field stay in D
			u.r(reg(Field_SSS));
			u.rw(reg(Field_D));
			u.r(reg(Field_qqq));
			break;
		case Insert_CoS2:
			u.rw(reg(Field_D));
			u.r(reg(Field_qqq));
			break;
		case Lra_Rn:
			u.r(Register::pc);
			u.r(reg(Field_RRR));
			u.w(reg(Field_ddddd));
			break;
		case Lra_xxxx:
			u.r(Register::pc);
			u.w(reg(Field_ddddd));
			break;
		case Lsl_D: case Lsl_ii: case Lsr_D: case Lsr_ii:
			u.rw(reg(Field_D));
			break;
		case Lsl_SD: case Lsr_SD:
			u.r(reg(Field_sss));
			u.rw(reg(Field_D));
			break;
		case Lua_ea: case Move_xx:
			u.w(reg(Field_ddddd));
			break;
		case Lua_Rn:
			u.r(reg(Field_RRR));
			// The sum is formed under Mn, whose number is bits 8 to 10 of the word: 0x000500 gives
			// 5, hence m5.
			u.r(regM((_op >> 8) & 7));
			u.w(reg(Field_dddd));
			break;
		case Mac_S1S2: case Macr_S1S2:
			// The product is combined with the old D, so D is read too; the MPY cases below only
			// write it.
			u.r(reg(Field_QQQ));
			u.rw(reg(Field_d));
			break;
		case Mac_S: case Macr_S:
			u.r(reg(Field_QQ));
			u.rw(reg(Field_d));
			break;
		case Maci_xxxx: case Macri_xxxx:
			u.r(reg(Field_qq));
			u.rw(reg(Field_d));
			break;
		case Max: case Maxm:
			// B is counted as written although the transfer from A is conditional.
			u.r(Register::A);
			u.r(Register::B);
			u.w(Register::B);
			break;
		case Merge:
			// the low half of D is kept
			u.r(reg(Field_SSS));
			u.rw(reg(Field_D));
			break;
		case Mover:
			u.r(reg(Field_eeeee));
			u.w(reg(Field_ddddd));
			break;
		case Movex_ea: case Movex_aa: case Movey_ea: case Movey_aa:
			u.byDirection(write, reg(Field_dd));
			break;
		case Movex_Rnxxxx: case Movey_Rnxxxx:
			// The displacement is in the instruction, so Nn plays no part, and Rn is not changed.
			u.r(reg(Field_RRR));
			u.r(regM(value(Field_RRR)));
			u.byDirection(write, reg(Field_DDDDDD));
			break;
		case Movex_Rnxxx: case Movey_Rnxxx:
			u.r(reg(Field_RRR));
			u.r(regM(value(Field_RRR)));
			u.byDirection(write, reg(Field_DDDD));
			break;
		case Movexr_ea:
			u.r(reg(Field_d));
			u.w(reg(Field_F));
			u.byDirection(write, reg(Field_ff));
			break;
		case Moveyr_ea:
			u.r(reg(Field_d));
			u.w(reg(Field_e));
			u.byDirection(write, reg(Field_ff));
			break;
		case Movexr_A:
			// The accumulator goes to memory and is reloaded from x0, so its old value is needed.
			u.rw(reg(Field_d));
			u.r(Register::x0);
			break;
		case Moveyr_A:
			u.rw(reg(Field_d));
			u.r(Register::y0);
			break;
		case Movel_ea: case Movel_aa:
			u.byDirection(write, reg(Field_LL));
			break;
		case Movexy:
			// W steers the X half and w the Y half, so one may load a register while the other
			// stores one.
			u.byDirection(write, reg(Field_ee));
			u.byDirection(value(Field_w) != 0, reg(Field_ff));
			break;
		case Movec_ea: case Movec_aa:
			u.byDirection(write, reg(Field_DDDDD));
			break;
		case Movec_S1D2:
			if (write)
			{
				u.w(reg(Field_DDDDD));
				u.r(reg(Field_eeeeee));
			}
			else
			{
				u.w(reg(Field_eeeeee));
				u.r(reg(Field_DDDDD));
			}
			break;
		case Movec_xx:
			u.w(reg(Field_DDDDD));
			break;
		case Movem_ea: case Movem_aa:
			u.byDirection(write, reg(Field_dddddd));
			break;
		case Movep_Spp: case Movep_SXqq: case Movep_SYqq:
			// W set moves the register to the peripheral
			u.byDirection(!write, reg(Field_dddddd));
			break;
		case Mpy_S1S2D: case Mpyr_S1S2D:
			u.w(reg(Field_d));
			u.r(reg(Field_QQQ));
			break;
		case Mpy_SD: case Mpyr_SD:
			u.w(reg(Field_d));
			u.r(reg(Field_QQ));
			break;
		case Mpy_su:
			u.w(reg(Field_d));
			u.r(reg(Field_QQQQ));
			break;
		case Mpyi: case Mpyri:
			u.w(reg(Field_d));
			u.r(reg(Field_qq));
			break;
		case Norm:
			// Rn counts the normalising shifts
			u.rw(reg(Field_d));
			u.rw(reg(Field_RRR));
			break;
		case Normf:
			u.r(reg(Field_sss));
			u.rw(reg(Field_D));
			break;
		case Rep_S:
			u.r(reg(Field_dddddd));
			break;
		case Tcc_S1D1: case Tfr:
			u.r(reg(Field_JJJ));
			u.w(reg(Field_d));
			break;
		case Tcc_S1D1S2D2:
			u.r(reg(Field_ttt));
			u.w(reg(Field_TTT));
			u.r(reg(Field_JJJ));
			u.w(reg(Field_d));
			break;
		case Tcc_S2D2:
			u.r(reg(Field_ttt));
			u.w(reg(Field_TTT));
			break;
		case Vsl:
			u.r(reg(Field_S));
			break;
		default:
			break;
		}

		_written = u.written;
		_read = u.read;
	}
}
