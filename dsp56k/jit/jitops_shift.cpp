// Data ALU shifts and rotates, compares, maximum and the conditional transfers.

#include "dsp56k/jit/jitops.h"

#include <memory>
#include <optional>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		using namespace jitsr;
	}

	void JitOps::readSss(const x86::Gpq& _dst, const uint32_t _sss)
	{
		// a shift count register: A1, B1, X0, Y0, X1, Y1; 0 and 1 name none and read as $BADBAD
		auto& a = m_block.asm_();
		switch(_sss & 7)
		{
		case 2:
		case 3:
			readAccumulator(_dst, _sss & 1);
			a.shr(_dst, 32);
			a.and_(_dst.r32(), 0xffffff);
			break;
		case 4: getXYHalfUnsigned(_dst, 0); break;
		case 5: getXYHalfUnsigned(_dst, 1); break;
		case 6: getXYHalfUnsigned(_dst, 2); break;
		case 7: getXYHalfUnsigned(_dst, 3); break;
		default: a.mov(_dst.r32(), 0xbadbad); break;
		}
	}

	void JitOps::alu_asl(const x86::Gpq& _result, const uint32_t _src, const int _count)
	{
		// C is the last bit out of bit 55; V (and L) when the result shifted back differs from the source: the sign
		// changed at some step
		auto& a = m_block.asm_();
		if(_count >= 0)
		{
			const uint32_t n = static_cast<uint32_t>(_count);
			readAccumulator(_result, _src);
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			m_block.dropPendingClear(C | V);
			a.and_(sr.r32(), ~(C | V));
			if(n)
			{
				{
					RegGP t(m_block.temps());
					const Label agree = a.newLabel();
					a.mov(t.r64(), _result);
					a.shl(t.r64(), n);
					a.sar(t.r64(), n);
					a.cmp(t.r64(), _result);
					a.je(agree);
					a.or_(sr.r32(), V | L);
					a.bind(agree);
				}
				a.bt(_result, 64 - n);
				a.adc(sr.r32(), 0);
				a.shl(_result, n);
			}
			ccrResult(_result, true);
			return;
		}

		// register count: its low six bits
		RegGP cnt(m_block.temps(), x86::rcx);
		readSss(cnt.r64(), (m_opA >> 1) & 7);
		a.and_(cnt.r32(), 63);
		readAccumulator(_result, _src);
		RegGP t(m_block.temps());
		RegGP v(m_block.temps());
		// the image shifted left and back differs from itself when the sign changed at some step
		a.mov(t.r64(), _result);
		a.shl(t.r64(), x86::cl);
		a.sar(t.r64(), x86::cl);
		a.xor_(v.r32(), v.r32());
		a.cmp(t.r64(), _result);
		a.setne(v.r64().r8());
		a.imul(v.r32(), v.r32(), V | L);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			m_block.dropPendingClear(C | V);
			a.and_(sr.r32(), ~(C | V));
			a.or_(sr.r32(), v.r32());
			// a count of 0 leaves the host carry as the or left it: clear
			a.mov(t.r64(), _result);
			a.shl(t.r64(), x86::cl);
			a.adc(sr.r32(), 0);
		}
		a.shl(_result, x86::cl);
		ccrResult(_result, true);
	}

	void JitOps::alu_asr(const x86::Gpq& _result, const uint32_t _src, const int _count)
	{
		// C is the bit shifted out of bit 0 last: bit 7 of the shifted image (the sign beyond 56 bits), 0 for
		// a count of 0 as the image's low byte is zero
		auto& a = m_block.asm_();
		std::unique_ptr<RegGP> cnt;
		if(_count < 0)
		{
			cnt = std::make_unique<RegGP>(m_block.temps(), x86::rcx);
			readSss(cnt->r64(), (m_opA >> 1) & 7);
			a.and_(cnt->r32(), 63);
		}
		readAccumulator(_result, _src);
		if(_count < 0)
			a.sar(_result, x86::cl);
		else if(_count > 0)
			a.sar(_result, _count);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			m_block.dropPendingClear(C | V);
			a.and_(sr.r32(), ~(C | V));
			a.bt(_result, 7);
			a.adc(sr.r32(), 0);
		}
		a.and_(_result, kImageHighBits);
		ccrResult(_result, true);
	}

	void JitOps::alu_lslLsr(const x86::Gpq& _result, const bool _right, const int _count)
	{
		// on A1 alone; counts of 24 and more leave zero, a register count uses its low six bits
		if(_count >= 0)
			return alu_lslLsrImmediate(_result, _right, static_cast<uint32_t>(_count));
		auto& a = m_block.asm_();
		const uint32_t ab = aluDestination();
		std::unique_ptr<RegGP> cnt;
		if(_count < 0)
		{
			cnt = std::make_unique<RegGP>(m_block.temps(), x86::rcx);
			readSss(cnt->r64(), (m_opA >> 1) & 7);
			a.and_(cnt->r32(), 63);
		}
		readAccumulator(_result, ab);
		RegGP v(m_block.temps());
		RegGP f(m_block.temps());
		a.mov(v.r64(), _result);
		a.shr(v.r64(), 32);
		a.and_(v.r32(), 0xffffff);

		const auto shift = [&](const x86::Gpq& _r, const bool _toRight)
		{
			if(_count < 0)
			{
				if(_toRight)
					a.shr(_r, x86::cl);
				else
					a.shl(_r, x86::cl);
			}
			else if(_count > 0)
			{
				if(_toRight)
					a.shr(_r, _count);
				else
					a.shl(_r, _count);
			}
		};

		if(_right)
		{
			// C: bit n - 1 of A1, i.e. bit 0 of (A1 * 2) >> n, which is 0 for a count of 0
			a.lea(f.r64(), x86::ptr(v.r64(), v.r64()));
			shift(f.r64(), true);
			shift(v.r64(), true);
		}
		else
		{
			// C: bit 24 of A1 << n
			shift(v.r64(), false);
			a.mov(f.r64(), v.r64());
			a.shr(f.r64(), 24);
			a.and_(v.r32(), 0xffffff);
		}
		a.and_(f.r32(), C);
		{
			RegGP zn(m_block.temps());
			flagsZN24(zn.r64(), v.r64());
			a.or_(f.r32(), zn.r32());
		}
		ccrSetBits(f.r64(), C | V | Z | N);
		setA1(_result, v.r64());
	}

	void JitOps::alu_rolRor(const x86::Gpq& _result, const bool _right)
	{
		// A1 rotated through C
		auto& a = m_block.asm_();
		readAccumulator(_result, (m_opA >> 3) & 1);
		RegGP v(m_block.temps());
		RegGP f(m_block.temps());
		a.mov(v.r64(), _result);
		a.shr(v.r64(), 32);
		a.and_(v.r32(), 0xffffff);
		{
			RegGP c(m_block.temps());
			{
				const DspRegLock sr(m_block.regs(), DspSR, true, false);
				a.mov(c.r32(), sr.r32());
				a.and_(c.r32(), C);
			}
			a.mov(f.r32(), v.r32());
			if(_right)
			{
				a.and_(f.r32(), C);
				a.shr(v.r32(), 1);
				a.shl(c.r32(), 23);
				a.or_(v.r32(), c.r32());
			}
			else
			{
				a.shr(f.r32(), 23);
				a.shl(v.r32(), 1);
				a.or_(v.r32(), c.r32());
				a.and_(v.r32(), 0xffffff);
			}
		}
		{
			RegGP zn(m_block.temps());
			flagsZN24(zn.r64(), v.r64());
			a.or_(f.r32(), zn.r32());
		}
		ccrSetBits(f.r64(), C | V | Z | N);
		setA1(_result, v.r64());
		a.and_(_result, kImageHighBits);
	}

	void JitOps::alu_cmpm(const x86::Gpq& _result)
	{
		// |S2| - |S1| as unsigned magnitudes (the most negative value is the largest): C the borrow, V cleared
		auto& a = m_block.asm_();
		const uint32_t ab = (m_opA >> 3) & 1;
		RegGP s(m_block.temps());
		readAccumulator(_result, ab);
		accumulatorForm(s.r64(), (m_opA >> 4) & 7, ab);
		{
			RegGP t(m_block.temps());
			for(const auto* r : {&_result, &s.r64()})
			{
				a.mov(t.r64(), *r);
				a.neg(t.r64());
				a.cmovns(*r, t.r64());
			}
		}
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			m_block.dropPendingClear(C | V);
			a.and_(sr.r32(), ~(C | V));
			a.sub(_result, s.r64());
			a.adc(sr.r32(), 0);
		}
		a.and_(_result, kImageHighBits);
		ccrResult(_result, true);
	}

	void JitOps::alu_cmpu(const x86::Gpq& _result)
	{
		// accumulator bits 47-0 compared unsigned, both moved to the host register's top: Z, C and N = C
		auto& a = m_block.asm_();
		const uint32_t ab = m_opA & 1;
		const uint32_t ggg = (m_opA >> 1) & 7;
		const bool sa = m_block.mode().testSR(SRB_SA);
		readAccumulator(_result, ab);
		a.shl(_result, 8);
		RegGP s(m_block.temps());
		if(ggg <= 1)
		{
			readAccumulator(s.r64(), ab ^ 1);
			a.shl(s.r64(), 8);
		}
		else if(ggg <= 3)
		{
			accumulatorForm(s.r64(), ggg, ab);
			a.shl(s.r64(), 8);
		}
		else
		{
			getXYHalfUnsigned(s.r64(), (ggg == 4 || ggg == 6 ? 0 : 1) | (ggg >= 6 ? 2 : 0));
			if(sa)
			{
				a.shr(s.r64(), 8);
				a.shl(s.r64(), 48);
			}
			else
			{
				a.shl(s.r64(), 40);
			}
		}
		RegGP f(m_block.temps());
		RegGP z(m_block.temps());
		a.xor_(f.r32(), f.r32());
		a.xor_(z.r32(), z.r32());
		a.cmp(_result, s.r64());
		a.setb(f.r64().r8());
		a.sete(z.r64().r8());
		a.imul(f.r32(), f.r32(), C | N);
		a.shl(z.r32(), 2);
		a.or_(f.r32(), z.r32());
		ccrSetBits(f.r64(), C | V | Z | N);
	}

	void JitOps::alu_max(const x86::Gpq& _result, const bool _magnitude)
	{
		// B := A unless A < B (signed, or by magnitude); C set when nothing moved
		auto& a = m_block.asm_();
		readAccumulator(_result, 1);
		RegGP va(m_block.temps());
		readAccumulator(va.r64(), 0);
		if(!_magnitude)
		{
			RegGP c(m_block.temps());
			a.xor_(c.r32(), c.r32());
			a.cmp(va.r64(), _result);
			a.setl(c.r64().r8());
			a.cmovge(_result, va.r64());
			ccrSetBits(c.r64(), C);
			return;
		}

		RegGP ma(m_block.temps());
		RegGP mb(m_block.temps());
		{
			RegGP t(m_block.temps());
			a.mov(ma.r64(), va.r64());
			a.mov(mb.r64(), _result);
			for(const auto* r : {&ma.r64(), &mb.r64()})
			{
				a.mov(t.r64(), *r);
				a.neg(t.r64());
				a.cmovns(*r, t.r64());
			}
		}
		const DspRegLock sr(m_block.regs(), DspSR, true, true);
		a.and_(sr.r32(), ~C);
		a.cmp(ma.r64(), mb.r64());
		a.cmovae(_result, va.r64());
		a.adc(sr.r32(), 0);
	}

	void JitOps::emitTcc()
	{
		// the condition first, as its test may call out; its outcome survives the source conversion in a byte
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const uint32_t op = m_opA;
		const bool withAcc = m_alu != Tcc_S2D2;
		const bool withR = m_alu != Tcc_S1D1;
		const uint32_t ttt = (op >> 8) & 7;
		const uint32_t TTT = op & 7;
		if(!withAcc && ttt == TTT)
			return;

		const auto cc = decode_cccc((op >> 12) & 0xf);
		RegGP taken(m_block.temps());
		a.set(cc, taken.r64().r8());

		if(withAcc)
		{
			const uint32_t ab = (op >> 3) & 1;
			RegGP src(m_block.temps());
			accumulatorForm(src.r64(), (op >> 4) & 7, ab);
			const DspRegLock d(pool, ab ? DspB : DspA, true, true);
			a.test(taken.r64().r8(), taken.r64().r8());
			a.cmovnz(d.r64(), src.r64());
		}
		if(withR && ttt != TTT)
		{
			const DspRegLock rs(pool, static_cast<PoolReg>(DspR0 + ttt), true, false);
			const DspRegLock rd(pool, static_cast<PoolReg>(DspR0 + TTT), true, true);
			a.test(taken.r64().r8(), taken.r64().r8());
			a.cmovnz(rd.r32(), rs.r32());
		}
	}
	void JitOps::alu_lslLsrImmediate(const x86::Gpq& _result, const bool _right, const uint32_t _count)
	{
		// A1 in a 32-bit register, at its top for a left shift (or no shift), at its bottom for a right one:
		// the host shift's carry, zero and sign flags are then C, Z and N as the DSP sets them
		auto& a = m_block.asm_();
		const uint32_t ab = aluDestination();
		const bool top = !_right || _count == 0;
		std::optional<DspRegLock> dest;
		if(m_aluInPlace)
			dest.emplace(m_block.regs(), ab ? DspB : DspA, true, true);
		else
			readAccumulator(_result, ab);
		const x86::Gpq image = dest ? dest->r64() : _result;

		RegGP v(m_block.temps());
		if(m_block.cpu().bmi2)
		{
			a.rorx(v.r64(), image, top ? 24 : 32);
		}
		else
		{
			a.mov(v.r64(), image);
			a.shr(v.r64(), top ? 24 : 32);
		}
		a.and_(v.r32(), top ? -256 : 0xffffff);

		RegGP f(m_block.temps());
		RegGP n(m_block.temps());
		a.xor_(f.r32(), f.r32());
		a.xor_(n.r32(), n.r32());
		if(_count == 0)
			a.test(v.r32(), v.r32());
		else if(_right)
			a.shr(v.r32(), _count);
		else
			a.shl(v.r32(), _count);
		// f := C | Z << 2 | N << 3, the carry kept through setcc and lea
		a.setz(f.r64().r8());
		a.sets(n.r64().r8());
		a.lea(f.r32(), x86::ptr(f.r64(), n.r64(), 1));
		a.lea(f.r32(), x86::ptr(0, f.r64(), 1));
		a.adc(f.r32(), f.r32());
		ccrSetBits(f.r64(), C | V | Z | N);

		// A1 replaced, A2 and A0 kept
		a.mov(n.r64(), uint64_t(0xff000000ffffffffull));
		a.and_(image, n.r64());
		a.shl(v.r64(), top ? 24 : 32);
		a.or_(image, v.r64());
		m_aluWroteDestination = m_aluInPlace;
	}

	uint32_t JitOps::repShiftCount() const
	{
		// a one-bit shift repeated n times leaves what the shift by n leaves: the result, C as the last bit out,
		// V clear; ASL is not among them, as its V is the last repetition's alone while L collects every one's
		if(m_first != Rep_xxx || m_second != Invalid || m_pc + 1 >= m_block.dsp().memory().size(MemArea_P))
			return 0;
		const uint32_t n = ((m_opA & 0xf) << 8) | ((m_opA >> 8) & 0xff);
		TWord opA, opB;
		m_block.dsp().memory().getOpcode(m_pc + 1, opA, opB);
		const JitOps rep(m_block, m_pc + 1, opA, opB);
		if(rep.m_move != Invalid && rep.m_move != Move_Nop)
			return 0;
		switch(rep.m_alu)
		{
		case Lsl_D:
		case Lsr_D:
			return n > 1 && n < 32 ? n : 0;	// the host shifts A1 in a 32-bit register
		case Asr_D:
			return n > 1 && n < 64 ? n : 0;
		default:
			return 0;
		}
	}

	void JitOps::op_Rep_Shift(const uint32_t _count)
	{
		TWord opA, opB;
		m_block.dsp().memory().getOpcode(m_pc + 1, opA, opB);
		JitOps rep(m_block, m_pc + 1, opA, opB);
		rep.emitShiftBy(_count);
		// the REP word and each repetition count as one instruction
		m_instructionCount = 1 + _count;
		m_repCycles = _count * rep.getCycleCount();
	}

	void JitOps::emitShiftBy(const uint32_t _count)
	{
		// no move half reads the accumulator: the shift may work on its host register
		m_aluInPlace = true;
		const uint32_t ab = aluDestination();
		RegGP result(m_block.temps());
		switch(m_alu)
		{
		case Lsl_D:	alu_lslLsrImmediate(result.r64(), false, _count); break;
		case Lsr_D:	alu_lslLsrImmediate(result.r64(), true, _count); break;
		default:	alu_asr(result.r64(), ab, static_cast<int>(_count)); break;
		}
		if(m_aluWroteDestination)
			return;
		m_block.storeHeldLastResult();
		const DspRegLock d(m_block.regs(), ab ? DspB : DspA, false, true);
		m_block.asm_().mov(d.r64(), result.r64());
	}
}
