// Data ALU arithmetic and logic: the same results and condition codes as the interpreter's handlers, including
// its pending E, U and N (the last result and the pending mask live in the core, shared with the interpreter).
// Accumulators are 64-bit images (the 56-bit value shifted left by 8), so host carry and overflow of a 64-bit
// add or subtract are the DSP's; the mode's S0, S1, SA, SM and RM are constants of the block.

#include "dsp56k/jit/jitops.h"

#include <optional>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		using namespace jitsr;
		constexpr uint64_t kAllButA1 = 0xff000000ffffffffull;

		int64_t imageFrom24(const uint32_t _v)
		{
			return static_cast<int64_t>(static_cast<int32_t>(_v << 8) >> 8) * (int64_t(1) << 32);
		}
	}

	bool JitOps::isDataAluInstruction(const Instruction _inst)
	{
		switch(_inst)
		{
		case Abs: case ADC: case Add_SD: case Add_xx: case Add_xxxx: case Addl: case Addr:
		case And_SD: case And_xx: case And_xxxx:
		case Asl_D: case Asl_ii: case Asl_S1S2D: case Asr_D: case Asr_ii: case Asr_S1S2D:
		case Clr: case Cmp_S1S2: case Cmp_xxS2: case Cmp_xxxxS2: case Cmpm_S1S2: case Cmpu_S1S2:
		case Dec: case Dmac: case Eor_SD: case Eor_xx: case Eor_xxxx: case Inc:
		case Lsl_D: case Lsl_ii: case Lsl_SD: case Lsr_D: case Lsr_ii: case Lsr_SD:
		case Mac_S1S2: case Mac_S: case Maci_xxxx: case Macsu: case Macr_S1S2: case Macr_S: case Macri_xxxx:
		case Max: case Maxm:
		case Mpy_S1S2D: case Mpy_SD: case Mpy_su: case Mpyi: case Mpyr_S1S2D: case Mpyr_SD: case Mpyri:
		case Neg: case Not: case Or_SD: case Or_xx: case Or_xxxx:
		case Rnd: case Rol: case Ror: case Sbc: case Sub_SD: case Sub_xx: case Sub_xxxx: case Subl: case Subr:
		case Tcc_S1D1: case Tcc_S1D1S2D2: case Tcc_S2D2: case Tfr: case Tst:
			return true;
		default:
			return false;
		}
	}

	bool JitOps::canTranslateAlu(const Instruction _inst) const
	{
		return isDataAluInstruction(_inst);
	}

	uint32_t JitOps::aluDestination() const
	{
		switch(m_alu)
		{
		case Asl_ii: case Asl_S1S2D: case Asr_ii: case Asr_S1S2D:
		case Lsl_ii: case Lsl_SD: case Lsr_ii: case Lsr_SD:
		case Dec: case Inc:
			return m_opA & 1;
		case Mpy_su: case Macsu: case Dmac:
			return (m_opA >> 5) & 1;
		case Max: case Maxm:
			return 1;
		case Invalid:
		case Cmp_S1S2: case Cmp_xxS2: case Cmp_xxxxS2: case Cmpm_S1S2: case Cmpu_S1S2:
		case Tst: case Tcc_S1D1: case Tcc_S1D1S2D2: case Tcc_S2D2:
			return kNoAccumulator;
		default:
			return (m_opA >> 3) & 1;
		}
	}

	bool JitOps::aluDerivesCcrFirst() const
	{
		switch(m_alu)
		{
		case Rol:
		case Ror:
		case Cmpu_S1S2:
			return true;
		default:
			return false;
		}
	}

	bool JitOps::emitAluStandalone(const Instruction _inst)
	{
		switch(_inst)
		{
		case Tcc_S1D1:
		case Tcc_S1D1S2D2:
		case Tcc_S2D2:
			emitTcc();
			return true;
		default:
			return false;
		}
	}

	void JitOps::emitAlu(const Instruction _inst, const x86::Gpq& _result)
	{
		const uint32_t op = m_opA;
		const uint64_t imm6 = uint64_t((op >> 8) & 0x3f) << 32;
		const auto immLong = static_cast<uint64_t>(imageFrom24(m_opB & 0xffffff));

		switch(_inst)
		{
		case Abs:			alu_absNeg(_result, false); break;
		case Neg:			alu_absNeg(_result, true); break;
		case ADC:			alu_adcSbc(_result, false); break;
		case Sbc:			alu_adcSbc(_result, true); break;
		case Add_SD:		alu_add(_result, false); break;
		case Sub_SD:		alu_add(_result, true); break;
		case Add_xx:		alu_addImmediate(_result, false, true, imm6); break;
		case Sub_xx:		alu_addImmediate(_result, true, true, imm6); break;
		case Cmp_xxS2:		alu_addImmediate(_result, true, false, imm6); break;
		case Add_xxxx:		alu_addImmediate(_result, false, true, immLong); break;
		case Sub_xxxx:		alu_addImmediate(_result, true, true, immLong); break;
		case Cmp_xxxxS2:	alu_addImmediate(_result, true, false, immLong); break;
		case Cmp_S1S2:
			{
				const uint32_t ab = (op >> 3) & 1;
				const uint32_t jjj = (op >> 4) & 7;
				readAccumulator(_result, ab);
				if(jjj < 2)
				{
					// the other accumulator straight from its host register
					const DspRegLock src(m_block.regs(), ab ? DspA : DspB, true, false);
					alu_addSub(_result, src.r64(), true, false);
				}
				else
				{
					RegGP src(m_block.temps());
					accumulatorForm(src.r64(), jjj, ab);
					alu_addSub(_result, src.r64(), true, false);
				}
			}
			break;
		case Addl:			alu_addl(_result); break;
		case Addr:			alu_addr(_result); break;
		case Subl:			alu_sublSubr(_result, false); break;
		case Subr:			alu_sublSubr(_result, true); break;
		case And_SD: case And_xx: case And_xxxx:
		case Or_SD: case Or_xx: case Or_xxxx:
		case Eor_SD: case Eor_xx: case Eor_xxxx:
		case Not:
			alu_logic(_result, _inst);
			break;
		case Inc:			alu_incDec(_result, false); break;
		case Dec:			alu_incDec(_result, true); break;
		case Clr:			alu_clr(_result); break;
		case Tfr:			alu_tfr(_result); break;
		case Tst:			alu_tst(_result); break;
		case Rnd:			alu_rndInstruction(_result); break;
		case Mpy_S1S2D: case Mpyr_S1S2D: case Mac_S1S2: case Macr_S1S2:
			alu_mulAdd(_result);
			break;
		case Mpy_SD:		alu_mpyPowerOfTwo(_result, false, false); break;
		case Mpyr_SD:		alu_mpyPowerOfTwo(_result, false, true); break;
		case Mac_S:			alu_mpyPowerOfTwo(_result, true, false); break;
		case Macr_S:		alu_mpyPowerOfTwo(_result, true, true); break;
		case Mpyi:			alu_mpyImmediate(_result, false, false); break;
		case Mpyri:			alu_mpyImmediate(_result, false, true); break;
		case Maci_xxxx:		alu_mpyImmediate(_result, true, false); break;
		case Macri_xxxx:	alu_mpyImmediate(_result, true, true); break;
		case Mpy_su:		alu_mpySu(_result, false); break;
		case Macsu:			alu_mpySu(_result, true); break;
		case Dmac:			alu_dmac(_result); break;
		case Asl_D:			alu_asl(_result, (op >> 3) & 1, 1); break;
		case Asl_ii:		alu_asl(_result, (op >> 7) & 1, static_cast<int>((op >> 1) & 0x3f)); break;
		case Asl_S1S2D:		alu_asl(_result, (op >> 4) & 1, -1); break;
		case Asr_D:			alu_asr(_result, (op >> 3) & 1, 1); break;
		case Asr_ii:		alu_asr(_result, (op >> 7) & 1, static_cast<int>((op >> 1) & 0x3f)); break;
		case Asr_S1S2D:		alu_asr(_result, (op >> 4) & 1, -1); break;
		case Lsl_D:			alu_lslLsr(_result, false, 1); break;
		case Lsl_ii:		alu_lslLsr(_result, false, static_cast<int>((op >> 1) & 0x1f)); break;
		case Lsl_SD:		alu_lslLsr(_result, false, -1); break;
		case Lsr_D:			alu_lslLsr(_result, true, 1); break;
		case Lsr_ii:		alu_lslLsr(_result, true, static_cast<int>((op >> 1) & 0x1f)); break;
		case Lsr_SD:		alu_lslLsr(_result, true, -1); break;
		case Rol:			alu_rolRor(_result, false); break;
		case Ror:			alu_rolRor(_result, true); break;
		case Cmpm_S1S2:		alu_cmpm(_result); break;
		case Cmpu_S1S2:		alu_cmpu(_result); break;
		case Max:			alu_max(_result, false); break;
		case Maxm:			alu_max(_result, true); break;
		default:			break;
		}
	}

	void JitOps::readAccumulator(const x86::Gpq& _dst, const uint32_t _ab)
	{
		const DspRegLock acc(m_block.regs(), _ab ? DspB : DspA, true, false);
		m_block.asm_().mov(_dst, acc.r64());
	}

	void JitOps::getXYHalf(const x86::Gpq& _dst, const uint32_t _sel, const uint32_t _shift)
	{
		// sel: 0 X0, 1 Y0, 2 X1, 3 Y1, sign-extended to 64 bits; a low half's shift rides on the sign
		// extension (a high half has the low one below it)
		auto& a = m_block.asm_();
		const DspRegLock xy(m_block.regs(), (_sel & 1) ? DspY : DspX, true, false);
		if(m_block.cpu().bmi2)
		{
			// the half rotated to the top: a high half leaves the low one at bits 16-39, under the shift; a low
			// half leaves the register's bits 48-63 at bits 24-39, clear in a 48-bit X or Y, so a shifted low
			// half gets zeros below it
			a.rorx(_dst, xy.r64(), (_sel & 2) ? 48 : 24);
			if(_sel & 2)
			{
				a.sar(_dst, 40);
				if(_shift)
					a.shl(_dst, _shift);
			}
			else
			{
				a.sar(_dst, 40 - _shift);
			}
			return;
		}
		a.mov(_dst, xy.r64());
		if(_sel & 2)
		{
			a.shl(_dst, 16);
			a.sar(_dst, 40);
			if(_shift)
				a.shl(_dst, _shift);
		}
		else
		{
			a.shl(_dst, 40);
			a.sar(_dst, 40 - _shift);
		}
	}

	void JitOps::getXYHalfUnsigned(const x86::Gpq& _dst, const uint32_t _sel)
	{
		auto& a = m_block.asm_();
		const DspRegLock xy(m_block.regs(), (_sel & 1) ? DspY : DspX, true, false);
		a.mov(_dst, xy.r64());
		if(_sel & 2)
			a.shr(_dst, 24);
		a.and_(_dst.r32(), 0xffffff);
	}

	void JitOps::accumulatorForm(const x86::Gpq& _dst, const uint32_t _jjj, const uint32_t _ab)
	{
		auto& a = m_block.asm_();
		const bool sa = m_block.mode().testSR(SRB_SA);
		switch(_jjj & 7)
		{
		case 0:
		case 1:
			readAccumulator(_dst, _ab ? 0 : 1);
			break;
		case 2:
		case 3:
			{
				const DspRegLock xy(m_block.regs(), (_jjj & 7) == 2 ? DspX : DspY, true, false);
				a.mov(_dst, xy.r64());
				if(sa)
				{
					// the 16-bit halves (register bits 23-8) side by side in accumulator bits 47-16
					RegGP lo(m_block.temps());
					a.mov(lo.r64(), _dst);
					a.shr(_dst, 32);
					a.shl(_dst, 48);
					a.and_(lo.r32(), 0xffff00);
					a.shl(lo.r64(), 24);
					a.or_(_dst, lo.r64());
				}
				else
				{
					a.shl(_dst, 16);
				}
				a.sar(_dst, 8);
			}
			break;
		default:
			{
				// 4 X0, 5 Y0, 6 X1, 7 Y1 in the A1 position (sixteen-bit: its upper 16 bits at accumulator bits 47-32)
				const uint32_t jjj = _jjj & 7;
				const bool high = jjj >= 6;
				const DspRegLock xy(m_block.regs(), (jjj & 1) ? DspY : DspX, true, false);
				a.mov(_dst, xy.r64());
				a.shl(_dst, high ? 16 : 40);
				if(sa)
				{
					a.sar(_dst, 48);
					a.shl(_dst, 40);
				}
				else if(high)
				{
					a.sar(_dst, 40);
					a.shl(_dst, 32);
				}
				else
				{
					a.sar(_dst, 8);
				}
			}
			break;
		}
	}

	uint32_t JitOps::ccrOverwrittenBits() const
	{
		// only words emit() translates as ALU half plus move half; a condition or a REP in front reads first
		if(m_alu == Invalid || isRep() || m_move == Ifcc || m_move == Ifcc_U || aluDerivesCcrFirst())
			return 0;
		switch(m_alu)
		{
		case Add_SD: case Sub_SD: case Add_xx: case Sub_xx: case Add_xxxx: case Sub_xxxx:
		case Cmp_S1S2: case Cmp_xxS2: case Cmp_xxxxS2: case Addl: case Inc: case Dec:
			return C | V | Z | kEUN;
		case Abs: case Neg: case Tst: case Rnd: case Clr:
		case Mpy_S1S2D: case Mpyr_S1S2D: case Mac_S1S2: case Macr_S1S2: case Mpy_SD: case Mpyr_SD: case Mac_S: case Macr_S:
		case Mpyi: case Mpyri: case Maci_xxxx: case Macri_xxxx: case Mpy_su: case Macsu: case Dmac:
			return V | Z | kEUN;
		default:
			return 0;
		}
	}

	void JitOps::setCcrOverwrittenLater(const uint32_t _bits)
	{
		// words of the ALU-plus-move path only; L only accumulates, it is never dead
		const bool ownPath = m_second != Invalid || !(canTranslateBitfield(m_first) || canTranslateBits(m_first));
		if(m_alu != Invalid && ownPath && !isRep() && m_move != Ifcc && m_move != Ifcc_U)
			m_ccrDead = _bits & ~L;
	}

	void JitOps::ccrClear(const x86::Gpd& _sr, const uint32_t _bits)
	{
		m_block.dropPendingClear(_bits);
		if(const uint32_t live = _bits & ~m_ccrDead)
			m_block.asm_().and_(_sr, ~live);
	}

	bool JitOps::moveReadsAccumulator(const uint32_t _ab) const
	{
		if(m_move == Invalid || m_move == Move_Nop)
			return false;
		RegisterMask written, read;
		Opcodes::getRegisters(written, read, m_opA, m_move, Invalid);
		return any(read & convert(_ab ? Register::B : Register::A));
	}

	bool JitOps::moveWritesAccumulator() const
	{
		if(m_move == Invalid || m_move == Move_Nop)
			return false;
		RegisterMask written, read;
		Opcodes::getRegisters(written, read, m_opA, m_move, Invalid);
		return any(written & (convert(Register::A) | convert(Register::B)));
	}

	bool JitOps::moveWritesAluInput() const
	{
		RegisterMask moveWritten, moveRead, aluWritten, aluRead;
		Opcodes::getRegisters(moveWritten, moveRead, m_opA, m_move, Invalid);
		Opcodes::getRegisters(aluWritten, aluRead, m_opA, m_alu, Invalid);
		return any(moveWritten & aluRead);
	}

	void JitOps::ccrResult(const x86::Gpq& _image, const bool _setZ)
	{
		auto& a = m_block.asm_();
		auto& dsp = m_block.dsp();
		// the next word sets Z, E, U and N from its own result
		if(_setZ && (m_ccrDead & (Z | kEUN)) == (Z | kEUN))
			return;
		const uint32_t ab = aluDestination();
		const PoolReg acc = ab ? DspB : DspA;
		if(m_block.mayHoldLastResult() && m_aluInPlace && ab != kNoAccumulator && m_block.regs().isHeldIn(acc, _image) && !moveWritesAccumulator())
			m_block.holdLastResult(acc);
		else
			a.mov(m_block.dspPtr(&dsp.m_ccrLastResult, 8), _image);
		if(_setZ)
			m_block.setPendingZ(true);
		if(!m_block.ccrDirtyKnown())
		{
			a.or_(m_block.dspPtr(&dsp.m_ccrDirty, 4), kEUN);
			m_block.noteDirtyMark(a.cursor());
			m_block.setCcrDirtyKnown(true);
		}
	}

	void JitOps::ccrSetBits(const x86::Gpq& _bits, const uint32_t _mask)
	{
		auto& a = m_block.asm_();
		m_block.dropPendingClear(_mask);
		if(_mask & Z)
			m_block.setPendingZ(false);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			a.and_(sr.r32(), ~_mask);
			a.or_(sr.r32(), _bits.r32());
		}
		if(_mask & kEUN)
		{
			// a bit set directly is no longer derived from the last result
			a.and_(m_block.dspPtr(&m_block.dsp().m_ccrDirty, 4), ~(_mask & kEUN));
			m_block.setCcrDirtyKnown(false);
		}
	}

	void JitOps::emitOverflow(const x86::Gpd& _sr, bool _carry)
	{
		// V and L on the rare overflow, out of line after the block; the common path costs the untaken jo
		auto& a = m_block.asm_();
		// a C the next word overwrites was not cleared either: the carry must not go in
		_carry = _carry && !(m_ccrDead & C);
		const Label overflow = a.newLabel();
		const Label join = a.newLabel();
		a.jo(overflow);
		if(_carry)
			a.adc(_sr, 0);
		a.bind(join);
		m_block.addDeferred([&a, overflow, join, sr = _sr, _carry]
		{
			a.bind(overflow);
			if(_carry)
				a.adc(sr, 0);
			a.or_(sr, V | L);
			a.jmp(join);
		});
	}

	void JitOps::alu_addSub(const x86::Gpq& _result, const x86::Gpq& _src, const bool _subtract, const bool, const bool _carryWaits)
	{
		auto& a = m_block.asm_();
		{
			// C from the host carry (the borrow of a subtraction), V and L from the host overflow; C and V not
			// here when they wait for the block's deferred carry
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			if(!_carryWaits)
				ccrClear(sr.r32(), C | V);
			if(_subtract)
				a.sub(_result, _src);
			else
				a.add(_result, _src);
			emitOverflow(sr.r32(), !_carryWaits);
		}
		ccrResult(_result, true);
	}

	void JitOps::alu_add(const x86::Gpq& _result, const bool _subtract)
	{
		// into the accumulator itself when the move half does not need its old value; the other accumulator
		// as the source straight from its host register
		const uint32_t ab = (m_opA >> 3) & 1;
		const uint32_t jjj = (m_opA >> 4) & 7;
		std::optional<DspRegLock> dest;
		if(m_aluInPlace)
			dest.emplace(m_block.regs(), ab ? DspB : DspA, true, true);
		else
			readAccumulator(_result, ab);
		const x86::Gpq d = dest ? dest->r64() : _result;
		if(jjj < 2)
		{
			const PoolReg source = ab ? DspA : DspB;
			const DspRegLock src(m_block.regs(), source, true, false);
			// C and V may wait in the result and the source, which the move leaves alone; L cannot wait
			const bool carryWaits = m_block.mayDeferCarry() && m_aluInPlace && !moveWritesAccumulator();
			if(carryWaits)
				m_block.deferCarry(ab ? DspB : DspA, source, _subtract);
			alu_addSub(d, src.r64(), _subtract, true, carryWaits);
		}
		else
		{
			RegGP src(m_block.temps());
			accumulatorForm(src.r64(), jjj, ab);
			alu_addSub(d, src.r64(), _subtract, true);
		}
		m_aluWroteDestination = m_aluInPlace;
	}

	void JitOps::alu_addImmediate(const x86::Gpq& _result, const bool _subtract, const bool _store, const uint64_t _image)
	{
		const uint32_t ab = (m_opA >> 3) & 1;
		const bool inPlace = _store && m_aluInPlace;
		std::optional<DspRegLock> dest;
		if(inPlace)
			dest.emplace(m_block.regs(), ab ? DspB : DspA, true, true);
		else
			readAccumulator(_result, ab);
		RegGP src(m_block.temps());
		m_block.asm_().mov(src.r64(), _image);
		alu_addSub(dest ? dest->r64() : _result, src.r64(), _subtract, _store);
		m_aluWroteDestination = inPlace;
	}

	void JitOps::alu_adcSbc(const x86::Gpq& _result, const bool _sbc)
	{
		auto& a = m_block.asm_();
		const uint32_t ab = (m_opA >> 3) & 1;
		readAccumulator(_result, ab);
		RegGP src(m_block.temps());
		accumulatorForm(src.r64(), (m_opA & 0x10) ? 3 : 2, ab);
		// a carry-in of 1 passes through the source's low byte 0xFF into the DSP's least significant bit
		if(!_sbc)
			a.or_(src.r64().r8(), 0xff);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			RegGP c(m_block.temps());
			a.mov(c.r32(), sr.r32());
			ccrClear(sr.r32(), C | V);
			a.bt(c.r32(), 0);
			if(_sbc)
				a.sbb(_result, src.r64());
			else
				a.adc(_result, src.r64());
			emitOverflow(sr.r32(), true);
		}
		a.and_(_result, kImageHighBits);
		ccrResult(_result, true);
	}

	void JitOps::alu_addl(const x86::Gpq& _result)
	{
		// 2D + S: V when the shift changes the sign or the addition overflows
		auto& a = m_block.asm_();
		const uint32_t ab = (m_opA >> 3) & 1;
		readAccumulator(_result, ab);
		RegGP src(m_block.temps());
		readAccumulator(src.r64(), ab ^ 1);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			ccrClear(sr.r32(), C | V);
			a.shl(_result, 1);
			emitOverflow(sr.r32(), false);
			a.add(_result, src.r64());
			emitOverflow(sr.r32(), true);
		}
		ccrResult(_result, true);
	}

	void JitOps::alu_addr(const x86::Gpq& _result)
	{
		// D/2 + S; the halved D's bit 7 cannot carry, as S's low byte is zero
		auto& a = m_block.asm_();
		const uint32_t ab = (m_opA >> 3) & 1;
		readAccumulator(_result, ab);
		RegGP src(m_block.temps());
		readAccumulator(src.r64(), ab ^ 1);
		a.sar(_result, 1);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			m_block.dropPendingClear(C);
			a.and_(sr.r32(), ~C);
			a.add(_result, src.r64());
			a.adc(sr.r32(), 0);
		}
		a.and_(_result, kImageHighBits);
		alu_vzFlags(_result);
	}

	void JitOps::alu_sublSubr(const x86::Gpq& _result, const bool _subr)
	{
		// 2D - S (C and V) or D/2 - S (C only): set when the result's sign differs from D's
		auto& a = m_block.asm_();
		const uint32_t ab = (m_opA >> 3) & 1;
		readAccumulator(_result, ab);
		RegGP d(m_block.temps());
		a.mov(d.r64(), _result);
		if(_subr)
			a.sar(_result, 1);
		else
			a.shl(_result, 1);
		{
			RegGP src(m_block.temps());
			readAccumulator(src.r64(), ab ^ 1);
			a.sub(_result, src.r64());
		}
		a.and_(_result, kImageHighBits);
		a.xor_(d.r64(), _result);
		a.shr(d.r64(), 63);
		if(!_subr)
			a.imul(d.r32(), d.r32(), C | V);
		ccrSetBits(d.r64(), _subr ? C : (C | V));
		ccrResult(_result, true);
	}

	void JitOps::alu_logic(const x86::Gpq& _result, const Instruction _inst)
	{
		// on A1 alone: N and Z of the new A1, V cleared, E and U left pending as they are
		auto& a = m_block.asm_();
		const uint32_t op = m_opA;
		const uint32_t ab = (op >> 3) & 1;
		readAccumulator(_result, ab);
		RegGP v(m_block.temps());
		a.mov(v.r64(), _result);
		a.shr(v.r64(), 32);
		a.and_(v.r32(), 0xffffff);

		const auto apply = [&](const auto& _operand)
		{
			switch(_inst)
			{
			case And_SD: case And_xx: case And_xxxx:	a.and_(v.r32(), _operand); break;
			case Or_SD: case Or_xx: case Or_xxxx:		a.or_(v.r32(), _operand); break;
			default:									a.xor_(v.r32(), _operand); break;
			}
		};

		switch(_inst)
		{
		case And_SD: case Or_SD: case Eor_SD:
			{
				RegGP s(m_block.temps());
				getXYHalfUnsigned(s.r64(), (op >> 4) & 3);
				apply(s.r32());
			}
			break;
		case And_xx: case Or_xx: case Eor_xx:
			apply(imm((op >> 8) & 0x3f));
			break;
		case And_xxxx: case Or_xxxx: case Eor_xxxx:
			apply(imm(m_opB & 0xffffff));
			break;
		default:	// NOT
			a.not_(v.r32());
			a.and_(v.r32(), 0xffffff);
			break;
		}

		{
			RegGP f(m_block.temps());
			flagsZN24(f.r64(), v.r64());
			ccrSetBits(f.r64(), Z | N | V);
		}
		setA1(_result, v.r64());
	}

	void JitOps::flagsZN24(const x86::Gpq& _flags, const x86::Gpq& _value)
	{
		// Z and N of a 24-bit value (upper bits zero): N to bit 0, then doubled with Z as the carry of value - 1
		auto& a = m_block.asm_();
		a.mov(_flags.r32(), _value.r32());
		a.shr(_flags.r32(), 23);
		a.cmp(_value.r32(), 1);
		a.adc(_flags.r32(), _flags.r32());
		a.shl(_flags.r32(), 2);
	}

	void JitOps::setA1(const x86::Gpq& _image, const x86::Gpq& _a1)
	{
		// A1 replaced by the 24-bit value; A2 and A0 stay. _a1 is clobbered
		auto& a = m_block.asm_();
		RegGP m(m_block.temps());
		a.mov(m.r64(), kAllButA1);
		a.and_(_image, m.r64());
		a.shl(_a1, 32);
		a.or_(_image, _a1);
	}

	void JitOps::alu_absNeg(const x86::Gpq& _result, const bool _neg)
	{
		// the most negative value stays as it is, with V and L
		auto& a = m_block.asm_();
		readAccumulator(_result, (m_opA >> 3) & 1);
		RegGP t(m_block.temps());
		a.mov(t.r64(), _result);
		const DspRegLock sr(m_block.regs(), DspSR, true, true);
		ccrClear(sr.r32(), V);
		a.neg(_result);
		if(!_neg)
			a.cmovl(_result, t.r64());
		emitOverflow(sr.r32(), false);
		ccrResult(_result, true);
	}

	void JitOps::alu_incDec(const x86::Gpq& _result, const bool _dec)
	{
		auto& a = m_block.asm_();
		readAccumulator(_result, m_opA & 1);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			ccrClear(sr.r32(), C | V);
			if(_dec)
				a.sub(_result, 0x100);
			else
				a.add(_result, 0x100);
			emitOverflow(sr.r32(), true);
		}
		ccrResult(_result, true);
	}

	void JitOps::alu_tst(const x86::Gpq&)
	{
		const DspRegLock acc(m_block.regs(), (m_opA >> 3) & 1 ? DspB : DspA, true, false);
		m_block.addPendingClear(V);
		ccrResult(acc.r64(), true);
	}

	void JitOps::alu_tfr(const x86::Gpq& _result)
	{
		// the source form never reads the destination: straight into it unless the move half reads it
		const uint32_t ab = aluDestination();
		if(!m_aluInPlace)
		{
			accumulatorForm(_result, (m_opA >> 4) & 7, ab);
			return;
		}
		const DspRegLock dest(m_block.regs(), ab ? DspB : DspA, false, true);
		accumulatorForm(dest.r64(), (m_opA >> 4) & 7, ab);
		m_aluWroteDestination = true;
	}

	void JitOps::alu_clr(const x86::Gpq& _result)
	{
		auto& a = m_block.asm_();
		a.xor_(_result.r32(), _result.r32());
		m_block.setPendingZ(false);
		m_block.dropPendingClear(E | N | V | U | Z);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			a.and_(sr.r32(), ~(E | N | V));
			a.or_(sr.r32(), U | Z);
		}
		// every pending bit was set directly
		a.mov(m_block.dspPtr(&m_block.dsp().m_ccrDirty, 4), 0);
		m_block.setCcrDirtyKnown(false);
	}
}
