// Moves in sixteen-bit arithmetic (SR's SA): X0-Y1, A1 and A0 carry their 16-bit value in bits 23-8, an
// accumulator goes onto the bus as its 16-bit A1 part limited and sign-extended, and a word moved into A or B
// lands in A1's upper 16 bits with the rest of A1 and A0 cleared. The register-half of X:R and R:Y and the X0/Y0
// of the class II moves are taken as they stand, as the interpreter takes them. Everything else a move does is
// the same as in 24-bit arithmetic.

#include "dsp56k/jit/jitops.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		using namespace jitsr;

		// X0-Y1, A0/B0 and A1/B1: the registers whose moves convert in sixteen-bit arithmetic
		bool convertsInSixteenBit(const uint32_t _code)
		{
			return _code >= 4 && _code < 16 && _code != 10 && _code != 11;
		}
	}

	bool JitOps::movesSixteen() const
	{
		return m_block.mode().testSR(SRB_SA);
	}

	void JitOps::readAccumulator24Sixteen(const x86::Gpd& _dst, const uint32_t _ab)
	{
		// the scaled value's A2 and A1 upper 16 bits as one number, which fits 16 bits when DSP bits 55-47 are
		// all equal: then it stands sign-extended to 24 bits; else the 16-bit limit of the sign with L, out of line
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock acc(pool, _ab ? DspB : DspA, true, false);
		const DspRegLock sr(pool, DspSR, true, true);
		const Label limit = a.newLabel();
		const Label done = a.newLabel();

		// at most 25 bits after the shift: 32-bit arithmetic from here
		a.mov(_dst.r64(), acc.r64());
		a.sar(_dst.r64(), movesScaled() ? scaledShift(40) : 40);
		a.add(_dst, 0x8000);
		a.cmp(_dst, 0xffff);
		a.ja(limit);
		a.sub(_dst, 0x8000);
		a.and_(_dst, 0xffffff);
		a.bind(done);
		m_block.addDeferred([&a, limit, done, dst = _dst, image = acc.r64(), srReg = sr.r32()]
		{
			a.bind(limit);
			a.or_(srReg, L);
			a.mov(dst, 0x7fff);
			a.test(image, image);
			a.jns(done);
			a.mov(dst, 0xff8000);
			a.jmp(done);
		});
	}

	bool JitOps::readRegisterSixteen(const x86::Gpd& _dst, const uint32_t _code)
	{
		// the accumulators as a whole go through readAccumulator24
		if(!convertsInSixteenBit(_code) || _code >= 14)
			return false;
		auto& a = m_block.asm_();
		const bool xy = _code < 8;
		const PoolReg reg = xy ? (_code >= 6 ? DspY : DspX) : ((_code & 1) ? DspB : DspA);
		// bits 23-8 of X0 or X1; A0 lies at image bits 8-31, A1 at 32-55
		const uint32_t shift = xy ? ((_code & 1) ? 32 : 8) : (_code >= 12 ? 40 : 16);
		const DspRegLock r(m_block.regs(), reg, true, false);
		a.mov(_dst.r64(), r.r64());
		a.shr(_dst.r64(), shift);
		a.movzx(_dst, _dst.r16());
		return true;
	}

	void JitOps::alignSixteenBitWrite(const uint32_t _code, const x86::Gpd& _value)
	{
		// the 16-bit value into bits 23-8 of a 24-bit word; as A or B that word is sign-extended from bit 23,
		// which leaves A1's low byte and A0 cleared
		if(!convertsInSixteenBit(_code))
			return;
		auto& a = m_block.asm_();
		a.movzx(_value, _value.r16());
		a.shl(_value, 8);
	}

	void JitOps::readRegisterAsStored(const x86::Gpd& _dst, const uint32_t _code)
	{
		if(!movesSixteen() || _code < 4 || _code >= 8)
			return readRegister(_dst, _code);
		auto& a = m_block.asm_();
		const DspRegLock xy(m_block.regs(), _code >= 6 ? DspY : DspX, true, false);
		a.mov(_dst.r64(), xy.r64());
		if(_code & 1)
			a.shr(_dst.r64(), 24);
		a.and_(_dst, 0xffffff);
	}

	void JitOps::writeRegisterAsStored(const uint32_t _code, const x86::Gpd& _value)
	{
		if(!movesSixteen() || _code < 4 || _code >= 8)
			return writeRegister(_code, _value);
		auto& a = m_block.asm_();
		const DspRegLock xy(m_block.regs(), _code >= 6 ? DspY : DspX, true, true);
		a.and_(_value, 0xffffff);
		if(!(_code & 1))
		{
			a.and_(xy.r64(), -0x1000000);
			a.or_(xy.r64(), _value.r64());
			return;
		}
		a.shl(_value.r64(), 24);
		a.and_(xy.r32(), 0xffffff);
		a.or_(xy.r64(), _value.r64());
	}

	void JitOps::writeLongSixteen(const uint32_t _lll, const x86::Gpd& _hi, const x86::Gpd& _lo)
	{
		if(_lll == 2 || _lll == 3)
		{
			// X1:X0 or Y1:Y0, each half converted as a register write
			writeRegister(_lll == 2 ? 5 : 7, _hi);
			writeRegister(_lll == 2 ? 4 : 6, _lo);
			return;
		}
		// A or B: the high word's 16 bits sign-extended into A2:A1, the low word's into A0's upper bits
		auto& a = m_block.asm_();
		const DspRegLock acc(m_block.regs(), _lll == 5 ? DspB : DspA, false, true);
		a.movsx(_hi.r64(), _hi.r16());
		a.shl(_hi.r64(), 40);
		a.movzx(_lo, _lo.r16());
		a.shl(_lo.r64(), 24);
		a.or_(_hi.r64(), _lo.r64());
		a.mov(acc.r64(), _hi.r64());
	}
}
