// Multiply and multiply-accumulate, double-precision multiply-accumulate and the divide iteration.

#include "dsp56k/interpreter/interpreter_decoders.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		uint32_t qqOperand(const DspRegs& _r, const uint32_t _qq)
		{
			switch (_qq & 3)
			{
			case 0:		return xyHalf(_r, 3);	// Y1
			case 1:		return xyHalf(_r, 0);	// X0
			case 2:		return xyHalf(_r, 1);	// Y0
			default:	return xyHalf(_r, 2);	// X1
			}
		}

		int64_t fractionalProduct(const int64_t _s1, const int64_t _s2)
		{
			return static_cast<int64_t>(static_cast<uint64_t>(_s1 * _s2) << 9);
		}
	}

	// true when the rounding overflows the 56-bit accumulator
	bool DSP::alu_round(const int _ab)
	{
		auto& acc = _ab ? regs().b : regs().a;
		const uint32_t sr = regs().sr;

		uint64_t constant = uint64_t(1) << 31;
		if (sr & kSrS1)
			constant = uint64_t(1) << 30;
		else if (sr & kSrS0)
			constant = uint64_t(1) << 32;

		const uint64_t twice = constant << 1;
		const uint64_t below = twice - 1;

		uint64_t v = static_cast<uint64_t>(acc) + constant;
		const bool overflow = acc >= 0 && static_cast<int64_t>(v) < 0;
		if (!(sr & kSrRM) && (v & below) == 0)
			v &= ~twice;
		v &= ~below;
		acc = static_cast<int64_t>(v);
		return overflow;
	}

	// used in this file only: inline into every multiply
	inline void DSP::alu_mulAdd(const int _ab, int64_t _product, const bool _accumulate, const bool _round)
	{
		// an accumulation past 56 bits sets V and L, as the rounding's does
		auto& acc = _ab ? regs().b : regs().a;
		int64_t res = _product;
		const bool overflow = _accumulate && __builtin_add_overflow(acc, _product, &res);
		acc = res & ~kImageLowByte;
		const bool roundOverflow = _round && alu_round(_ab);
		mulFlags(_ab, overflow || roundOverflow);
	}

	namespace
	{
		// One operand of a QQQ pair: which of X and Y holds it and the left shift that puts its top bit at bit 63
		struct PairOperand
		{
			bool y;
			uint8_t shift;	// 40 for X0 and Y0, 16 for X1 and Y1
		};

		// QQQ: X0,X0 Y0,Y0 X1,X0 Y1,Y0 X0,Y1 Y0,X0 X1,Y0 Y1,X1
		constexpr PairOperand kX0{false, 40}, kY0{true, 40}, kX1{false, 16}, kY1{true, 16};
		constexpr PairOperand kPairs[8][2] = {{kX0, kX0}, {kY0, kY0}, {kX1, kX0}, {kY1, kY0}, {kX0, kY1}, {kY0, kX0}, {kX1, kY0}, {kY1, kX1}};

		// the operand sign-extended from 24 bits
		[[gnu::always_inline]] inline int64_t operandOf(const DspRegs& _r, const PairOperand& _o)
		{
			return static_cast<int64_t>((_o.y ? _r.y : _r.x) << _o.shift) >> 40;
		}

		// The register forms of MPY, MPYR, MAC and MACR. The instruction fixes the accumulate and round bits
		// (op bits 1 and 0), so each handler is its own copy without those tests.
		template<bool Accumulate, bool Round> [[gnu::always_inline]] inline void multiplyPair(DSP& _dsp, const unsigned int op)
		{
			auto& r = _dsp.regs();
			const auto& pair = kPairs[(op >> 4) & 7];

			uint64_t product = static_cast<uint64_t>(operandOf(r, pair[0]) * operandOf(r, pair[1])) << 9;
			if (op & 4)
				product = 0 - product;

			const int ab = static_cast<int>((op >> 3) & 1);
			auto& acc = ab ? r.b : r.a;
			// an accumulation or rounding past 56 bits sets V and L
			int64_t res = static_cast<int64_t>(product);
			const bool overflow = Accumulate && __builtin_add_overflow(acc, static_cast<int64_t>(product), &res);
			acc = res & ~kImageLowByte;
			const bool roundOverflow = Round && _dsp.alu_round(ab);
			_dsp.mulFlags(ab, overflow || roundOverflow);
		}
	}

	bool DSP::alu_multiply(unsigned int op)
	{
		switch (op & 3)
		{
		case 0:		multiplyPair<false, false>(*this, op);	break;
		case 1:		multiplyPair<false, true>(*this, op);	break;
		case 2:		multiplyPair<true, false>(*this, op);	break;
		default:	multiplyPair<true, true>(*this, op);	break;
		}
		return true;
	}

	template<Instruction Inst> void DSP::alu_mpyImmediate(unsigned int op, const bool _accumulate, const bool _round)
	{
		const uint32_t s1 = xyHalf(regs(), (op >> 4) & 3);
		const uint32_t s2 = interpretedExtensionWord();
		int64_t product = fractionalProduct(signextend24(s1), signextend24(s2));
		if (op & 4)
			product = static_cast<int64_t>(0 - static_cast<uint64_t>(product));
		alu_mulAdd(static_cast<int>((op >> 3) & 1), product, _accumulate, _round);
	}

	namespace
	{
		// Product of the S,#n forms: S times 2^-n; MPY(R) reads the factor of n = 0 as -1.0
		int64_t powerOfTwoProduct(const DspRegs& _r, const unsigned int _op, const bool _positiveFactor)
		{
			const uint32_t s = qqOperand(_r, (_op >> 4) & 3);
			const uint32_t n = (_op >> 8) & 0x1f;
			const uint32_t factor = 0x800000u >> n;
			const int64_t f = _positiveFactor ? static_cast<int64_t>(factor) : signextend24(factor);
			int64_t product = fractionalProduct(signextend24(s), f);
			if (_op & 4)
				product = static_cast<int64_t>(0 - static_cast<uint64_t>(product));
			return product;
		}

		// S2 is always unsigned, S1 signed unless the uu bit is set
		int64_t mixedProduct(const uint32_t _s1, const uint32_t _s2, const bool _s1Signed, const bool _s2Signed)
		{
			const int64_t a = _s1Signed ? signextend24(_s1) : static_cast<int64_t>(_s1 & 0xffffff);
			const int64_t b = _s2Signed ? signextend24(_s2) : static_cast<int64_t>(_s2 & 0xffffff);
			return static_cast<int64_t>(static_cast<uint64_t>(a * b) << 9);
		}
	}

	void DSP::op_Mpy_S1S2D(unsigned int op)		{ multiplyPair<false, false>(*this, op); }
	void DSP::op_Mpyr_S1S2D(unsigned int op)	{ multiplyPair<false, true>(*this, op); }
	void DSP::op_Mac_S1S2(unsigned int op)		{ multiplyPair<true, false>(*this, op); }
	void DSP::op_Macr_S1S2(unsigned int op)		{ multiplyPair<true, true>(*this, op); }

	void DSP::op_Mpyi(unsigned int op)			{ alu_mpyImmediate<Macri_xxxx>(op, false, false); }
	void DSP::op_Mpyri(unsigned int op)			{ alu_mpyImmediate<Macri_xxxx>(op, false, true); }
	void DSP::op_Maci_xxxx(unsigned int op)		{ alu_mpyImmediate<Macri_xxxx>(op, true, false); }
	void DSP::op_Macri_xxxx(unsigned int op)	{ alu_mpyImmediate<Macri_xxxx>(op, true, true); }

	void DSP::op_Mpy_SD(unsigned int op)
	{
		alu_mulAdd(static_cast<int>((op >> 3) & 1), powerOfTwoProduct(regs(), op, false), false, false);
	}

	void DSP::op_Mpyr_SD(unsigned int op)
	{
		alu_mulAdd(static_cast<int>((op >> 3) & 1), powerOfTwoProduct(regs(), op, false), false, true);
	}

	void DSP::op_Mac_S(unsigned int op)
	{
		alu_mulAdd(static_cast<int>((op >> 3) & 1), powerOfTwoProduct(regs(), op, true), true, false);
	}

	void DSP::op_Macr_S(unsigned int op)
	{
		alu_mulAdd(static_cast<int>((op >> 3) & 1), powerOfTwoProduct(regs(), op, true), true, true);
	}

	void DSP::op_Mpy_su(unsigned int op)
	{
		uint32_t s1, s2;
		decode_QQQQ_read(s1, s2, op & 0xf);
		int64_t product = mixedProduct(s1, s2, !(op & 0x40), false);
		if (op & 0x10)
			product = static_cast<int64_t>(0 - static_cast<uint64_t>(product));
		alu_mulAdd(static_cast<int>((op >> 5) & 1), product, false, false);
	}

	void DSP::op_Macsu(unsigned int op)
	{
		uint32_t s1, s2;
		decode_QQQQ_read(s1, s2, op & 0xf);
		int64_t product = mixedProduct(s1, s2, !(op & 0x40), false);
		if (op & 0x10)
			product = static_cast<int64_t>(0 - static_cast<uint64_t>(product));
		alu_mulAdd(static_cast<int>((op >> 5) & 1), product, true, false);
	}

	void DSP::op_Dmac(unsigned int op)
	{
		uint32_t s1, s2;
		decode_QQQQ_read(s1, s2, op & 0xf);

		int64_t product;
		if (op & 0x40)
			product = mixedProduct(s1, s2, false, false);
		else if (op & 0x100)
			product = mixedProduct(s1, s2, true, false);
		else
			product = mixedProduct(s1, s2, true, true);

		if (op & 0x10)
			product = static_cast<int64_t>(0 - static_cast<uint64_t>(product));

		const int ab = static_cast<int>((op >> 5) & 1);
		auto& acc = ab ? regs().b : regs().a;
		const int64_t shifted = (acc >> 24) & ~kImageLowByte;
		int64_t sum;
		const bool overflow = __builtin_add_overflow(shifted, product, &sum);
		acc = sum & ~kImageLowByte;
		mulFlags(ab, overflow);
	}

	void DSP::op_Div(unsigned int op)
	{
		auto& r = regs();
		const int ab = static_cast<int>((op >> 3) & 1);
		auto& acc = ab ? r.b : r.a;

		const int64_t s = imageFrom24(xyHalf(r, (op >> 4) & 3));
		const int64_t d = acc;
		const uint64_t twice = static_cast<uint64_t>(d) << 1;

		const uint64_t sum = ((s < 0) != (d < 0)) ? twice + static_cast<uint64_t>(s) : twice - static_cast<uint64_t>(s);

		constexpr uint64_t upper = ~((uint64_t(1) << 32) - 1);		// accumulator bits 24-55
		constexpr uint64_t middle = ((uint64_t(1) << 32) - 1) & ~uint64_t(0x1ff);	// accumulator bits 1-23
		const uint64_t oldC = (r.sr & kSrC) ? 0x100 : 0;

		acc = static_cast<int64_t>((sum & upper) | (twice & middle) | oldC);

		const bool v = (static_cast<int64_t>(twice) < 0) != (d < 0);
		ccrSet(kSrC, static_cast<int64_t>(sum) >= 0);
		ccrSet(kSrV, v);
		if (v)
			r.sr |= kSrL;
	}
}
