// Multiply and multiply-accumulate, rounding and saturation. A product of two sign-extended 24-bit operands
// shifted left by 9 is already the accumulator image of the fractional product; the shift rides on the
// sign extension of the first operand.

#include "dsp56k/jit/jitops.h"

#include <optional>
#include <utility>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t V = 0x02, L = 0x40;

		// QQQQ operand pairs as getXYHalf selectors (0 X0, 1 Y0, 2 X1, 3 Y1); QQQ is the first half
		constexpr uint8_t g_qqqqS1[16] = {0, 1, 2, 3, 0, 1, 2, 3, 2, 3, 0, 1, 3, 0, 1, 2};
		constexpr uint8_t g_qqqqS2[16] = {0, 1, 0, 1, 3, 0, 1, 2, 2, 3, 2, 3, 0, 1, 2, 3};
		// QQ of the S,#n forms: Y1, X0, Y0, X1
		constexpr uint8_t g_qqPowerOfTwo[4] = {3, 0, 1, 2};

		int32_t signextend24(const uint32_t _v)
		{
			return static_cast<int32_t>(_v << 8) >> 8;
		}
	}

	void JitOps::alu_mulAdd(const x86::Gpq& _result)
	{
		// MPY, MPYR, MAC, MACR S1,S2,D
		auto& a = m_block.asm_();
		const uint32_t op = m_opA;
		const uint32_t qqq = (op >> 4) & 7;
		{
			// the product is the same either way round: the shift goes on a low half where there is one
			uint32_t s1 = g_qqqqS1[qqq];
			uint32_t s2sel = g_qqqqS2[qqq];
			if((s1 & 2) && !(s2sel & 2))
				std::swap(s1, s2sel);
			RegGP s2(m_block.temps());
			getXYHalf(_result, s1, 9);
			getXYHalf(s2.r64(), s2sel);
			a.imul(_result, s2.r64());
		}
		if(op & 4)
			a.neg(_result);
		alu_mulFinish(_result, (op >> 3) & 1, (op & 2) != 0, (op & 1) != 0, nullptr);
	}

	void JitOps::alu_mpyPowerOfTwo(const x86::Gpq& _result, const bool _mac, const bool _round)
	{
		// S times 2^-n; MPY and MPYR read the factor of n = 0 as -1.0, MAC and MACR as +1.0
		auto& a = m_block.asm_();
		const uint32_t op = m_opA;
		const uint32_t factor = 0x800000u >> ((op >> 8) & 0x1f);
		const int32_t f = _mac ? static_cast<int32_t>(factor) : signextend24(factor);
		if(f == 0)
		{
			a.xor_(_result.r32(), _result.r32());
		}
		else
		{
			getXYHalf(_result, g_qqPowerOfTwo[(op >> 4) & 3], 9);
			a.imul(_result, _result, f);
			if(op & 4)
				a.neg(_result);
		}
		alu_mulFinish(_result, (op >> 3) & 1, _mac, _round, nullptr);
	}

	void JitOps::alu_mpyImmediate(const x86::Gpq& _result, const bool _mac, const bool _round)
	{
		// MPYI, MPYRI, MACI, MACRI: the register (X0, Y0, X1, Y1) times the extension word
		auto& a = m_block.asm_();
		const uint32_t op = m_opA;
		getXYHalf(_result, (op >> 4) & 3, 9);
		a.imul(_result, _result, signextend24(m_opB & 0xffffff));
		if(op & 4)
			a.neg(_result);
		alu_mulFinish(_result, (op >> 3) & 1, _mac, _round, nullptr);
	}

	void JitOps::getQQQQ(const x86::Gpq& _s1, const x86::Gpq& _s2, const uint32_t _qqqq, const bool _s1Signed, const bool _s2Signed)
	{
		const uint32_t q = _qqqq & 0xf;
		if(_s1Signed)
			getXYHalf(_s1, g_qqqqS1[q]);
		else
			getXYHalfUnsigned(_s1, g_qqqqS1[q]);
		if(_s2Signed)
			getXYHalf(_s2, g_qqqqS2[q]);
		else
			getXYHalfUnsigned(_s2, g_qqqqS2[q]);
	}

	void JitOps::alu_mpySu(const x86::Gpq& _result, const bool _mac)
	{
		// MPYsu/uu, MACsu/uu: S2 unsigned, S1 signed unless the uu bit is set
		auto& a = m_block.asm_();
		const uint32_t op = m_opA;
		{
			RegGP s2(m_block.temps());
			getQQQQ(_result, s2.r64(), op, !(op & 0x40), false);
			a.imul(_result, s2.r64());
		}
		a.shl(_result, 9);
		if(op & 0x10)
			a.neg(_result);
		alu_mulFinish(_result, (op >> 5) & 1, _mac, false, nullptr);
	}

	void JitOps::alu_dmac(const x86::Gpq& _result)
	{
		// D shifted right by 24 plus the product (ss, su or uu)
		auto& a = m_block.asm_();
		const uint32_t op = m_opA;
		const bool uu = (op & 0x40) != 0;
		const bool su = !uu && (op & 0x100);
		{
			RegGP s2(m_block.temps());
			getQQQQ(_result, s2.r64(), op, !uu, !uu && !su);
			a.imul(_result, s2.r64());
		}
		a.shl(_result, 9);
		if(op & 0x10)
			a.neg(_result);
		const uint32_t ab = (op >> 5) & 1;
		RegGP shifted(m_block.temps());
		readAccumulator(shifted.r64(), ab);
		a.sar(shifted.r64(), 24);
		a.and_(shifted.r64(), -256);
		alu_mulFinish(_result, ab, true, false, &shifted.r64());
	}

	void JitOps::alu_mulFinish(const x86::Gpq& _result, const uint32_t _ab, const bool _accumulate, const bool _round, const x86::Gpq* _addend)
	{
		// V and L when the accumulation or the rounding overflows 56 bits or the saturation mode limits to 48 bits
		auto& a = m_block.asm_();
		const bool sm = m_block.mode().testSR(SRB_SM);
		if(!_accumulate && !_round && !sm)
		{
			// no overflow is possible: V cleared where SR is looked at
			m_block.addPendingClear(V);
			ccrResult(_result, true);
			return;
		}

		// accumulated in the accumulator itself when the move half does not need its old value
		const bool inPlace = _accumulate && !_addend && m_aluInPlace;
		std::optional<DspRegLock> dest;
		if(inPlace)
			dest.emplace(m_block.regs(), _ab ? DspB : DspA, true, true);
		const x86::Gpq image = inPlace ? dest->r64() : _result;
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			ccrClear(sr.r32(), V);
			if(_accumulate)
			{
				if(_addend)
				{
					a.add(_result, *_addend);
				}
				else if(inPlace)
				{
					a.add(image, _result);
				}
				else
				{
					const DspRegLock acc(m_block.regs(), _ab ? DspB : DspA, true, false);
					a.add(_result, acc.r64());
				}
				emitOverflow(sr.r32(), false);
			}
			if(_round)
				alu_rnd(image, &sr);
			if(sm)
				alu_saturate48(image, sr.r32());
		}
		ccrResult(image, true);
		m_aluWroteDestination = inPlace;
	}

	void JitOps::alu_rnd(const x86::Gpq& _image, const DspRegLock* _srForOverflow)
	{
		// rounding position by the scaling mode (S1 before S0), convergent unless RM: an exact half rounds to
		// even, out of line (it is rare); constants that fit a sign-extended immediate need no register
		auto& a = m_block.asm_();
		const auto& mode = m_block.mode();
		const uint32_t bit = mode.testSR(SRB_S1) ? 30 : mode.testSR(SRB_S0) ? 32 : 31;
		const uint64_t k = uint64_t(1) << bit;
		const uint64_t below = (k << 1) - 1;
		const auto fitsImm32 = [](const uint64_t _v) { return static_cast<int64_t>(_v) == static_cast<int32_t>(_v); };

		if(fitsImm32(k))
		{
			a.add(_image, static_cast<int32_t>(k));
		}
		else if(fitsImm32(~k + 1))
		{
			// the same sum and overflow as adding k
			a.sub(_image, static_cast<int32_t>(~k + 1));
		}
		else
		{
			RegGP t(m_block.temps());
			a.mov(t.r64(), k);
			a.add(_image, t.r64());
		}
		if(_srForOverflow)
			emitOverflow(_srForOverflow->r32(), false);

		if(!mode.testSR(SRB_RM))
		{
			if(below == 0xffffffffull)
			{
				a.test(_image.r32(), _image.r32());
			}
			else if(fitsImm32(below))
			{
				a.test(_image, static_cast<int32_t>(below));
			}
			else
			{
				RegGP t(m_block.temps());
				a.mov(t.r64(), below);
				a.test(_image, t.r64());
			}
			const Label half = a.newLabel();
			const Label join = a.newLabel();
			a.jz(half);
			a.bind(join);
			m_block.addDeferred([&a, half, join, image = _image, bit]
			{
				a.bind(half);
				a.btr(image, bit + 1);
				a.jmp(join);
			});
		}

		if(fitsImm32(~below))
		{
			a.and_(_image, static_cast<int32_t>(~below));
		}
		else
		{
			a.shr(_image, bit + 1);
			a.shl(_image, bit + 1);
		}
	}

	void JitOps::alu_saturate48(const x86::Gpq& _image, const x86::Gpd& _sr)
	{
		// a value beyond 48 bits becomes the largest 48-bit value of its sign, with V and L
		auto& a = m_block.asm_();
		const Label fits = a.newLabel();
		RegGP t(m_block.temps());
		a.mov(t.r64(), _image);
		a.sar(t.r64(), 55);
		a.add(t.r64(), 1);
		a.cmp(t.r64(), 1);
		a.jbe(fits);
		{
			RegGP u(m_block.temps());
			a.mov(t.r64(), uint64_t(0x007fffffffffff00ull));
			a.mov(u.r64(), uint64_t(0xff80000000000000ull));
			a.test(_image, _image);
			a.cmovs(t.r64(), u.r64());
			a.mov(_image, t.r64());
			a.or_(_sr, V | L);
		}
		a.bind(fits);
	}

	void JitOps::alu_vzFlags(const x86::Gpq& _result)
	{
		// V cleared, or limited in saturation mode; Z and the pending E, U, N of the result
		if(m_block.mode().testSR(SRB_SM))
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			ccrClear(sr.r32(), V);
			alu_saturate48(_result, sr.r32());
		}
		else
		{
			m_block.addPendingClear(V);
		}
		ccrResult(_result, true);
	}

	void JitOps::alu_rndInstruction(const x86::Gpq& _result)
	{
		readAccumulator(_result, (m_opA >> 3) & 1);
		alu_rnd(_result, nullptr);
		alu_vzFlags(_result);
	}
}
