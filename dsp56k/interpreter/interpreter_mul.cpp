// Multiply and multiply-accumulate, divide iteration, normalisation and bit-field handlers.

#include "dsp56k/interpreter/interpreter_decoders.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		constexpr uint64_t kMask40 = 0xffffffffffull;

		// Operand of the 2-bit multiplier fields: QQ of the S,#n forms and qq of the immediate forms differ in order
		uint32_t xyHalf(const DspRegs& _r, const uint32_t _sel)
		{
			switch (_sel & 3)
			{
			case 0:		return static_cast<uint32_t>(_r.x) & 0xffffff;			// X0
			case 1:		return static_cast<uint32_t>(_r.y) & 0xffffff;			// Y0
			case 2:		return static_cast<uint32_t>(_r.x >> 24) & 0xffffff;	// X1
			default:	return static_cast<uint32_t>(_r.y >> 24) & 0xffffff;	// Y1
			}
		}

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

		// The 40-bit view of an accumulator in sixteen-bit arithmetic: A2, upper 16 bits of A1, upper 16 bits of A0
		int64_t saView(const int64_t _image)
		{
			const uint64_t u = static_cast<uint64_t>(_image);
			const uint64_t w = ((u >> 56) << 32) | (((u >> 40) & 0xffff) << 16) | ((u >> 16) & 0xffff);
			return signextend(w, 40);
		}

		int64_t saImage(const uint64_t _w)
		{
			const uint64_t img = (((_w >> 32) & 0xff) << 56) | (((_w >> 16) & 0xffff) << 40) | ((_w & 0xffff) << 16);
			return static_cast<int64_t>(img);
		}

		// Width and offset of a bit-field control word: the layout depends on the arithmetic mode and, in
		// sixteen-bit mode, on whether the word came from a register or from the immediate
		void bitfieldControl(const uint32_t _control, const bool _sa, const bool _fromRegister, uint32_t& _width, uint32_t& _offset)
		{
			if (!_sa)
			{
				_width = (_control >> 12) & 0x3f;
				_offset = _control & 0x3f;
			}
			else if (_fromRegister)
			{
				_width = (_control >> 16) & 0x3f;
				_offset = (_control >> 8) & 0x3f;
			}
			else
			{
				_width = (_control >> 8) & 0x3f;
				_offset = _control & 0x3f;
			}
		}
	}

	void DSP::alu_round(const int _ab)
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
		if (!(sr & kSrRM) && (v & below) == 0)
			v &= ~twice;
		v &= ~below;
		acc = static_cast<int64_t>(v);
	}

	// Flags of every multiply: Z, V (saturation mode: V and L when the result needs more than 48 bits,
	// and the result saturates), E U N pending
	void DSP::mulFlags(const int _ab)
	{
		auto& acc = _ab ? regs().b : regs().a;
		acc &= ~kImageLowByte;

		bool v = false;
		if (regs().sr & kSrSM)
		{
			const int64_t top = acc >> 55;
			if (top != 0 && top != -1)
			{
				v = true;
				acc = acc < 0 ? static_cast<int64_t>(0xff80000000000000ull) : static_cast<int64_t>(0x007fffffffffff00ull);
			}
		}
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	void DSP::alu_mulAdd(const int _ab, int64_t _product, const bool _accumulate, const bool _round)
	{
		auto& acc = _ab ? regs().b : regs().a;
		const int64_t res = _accumulate ? static_cast<int64_t>(static_cast<uint64_t>(acc) + static_cast<uint64_t>(_product)) : _product;
		acc = res & ~kImageLowByte;
		if (_round)
			alu_round(_ab);
		mulFlags(_ab);
	}

	bool DSP::alu_multiply(unsigned int op)
	{
		const auto& r = regs();
		uint32_t s1, s2;
		switch ((op >> 4) & 7)
		{
		case 0:		s1 = xyHalf(r, 0); s2 = xyHalf(r, 0); break;	// X0,X0
		case 1:		s1 = xyHalf(r, 1); s2 = xyHalf(r, 1); break;	// Y0,Y0
		case 2:		s1 = xyHalf(r, 2); s2 = xyHalf(r, 0); break;	// X1,X0
		case 3:		s1 = xyHalf(r, 3); s2 = xyHalf(r, 1); break;	// Y1,Y0
		case 4:		s1 = xyHalf(r, 0); s2 = xyHalf(r, 3); break;	// X0,Y1
		case 5:		s1 = xyHalf(r, 1); s2 = xyHalf(r, 0); break;	// Y0,X0
		case 6:		s1 = xyHalf(r, 2); s2 = xyHalf(r, 1); break;	// X1,Y0
		default:	s1 = xyHalf(r, 3); s2 = xyHalf(r, 2); break;	// Y1,X1
		}

		int64_t product = fractionalProduct(signextend24(s1), signextend24(s2));
		if (op & 4)
			product = static_cast<int64_t>(0 - static_cast<uint64_t>(product));

		alu_mulAdd(static_cast<int>((op >> 3) & 1), product, (op & 2) != 0, (op & 1) != 0);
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

	void DSP::op_Mpy_S1S2D(unsigned int op)		{ alu_multiply(op); }
	void DSP::op_Mpyr_S1S2D(unsigned int op)	{ alu_multiply(op); }
	void DSP::op_Mac_S1S2(unsigned int op)		{ alu_multiply(op); }
	void DSP::op_Macr_S1S2(unsigned int op)		{ alu_multiply(op); }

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
		acc = static_cast<int64_t>(static_cast<uint64_t>(shifted) + static_cast<uint64_t>(product)) & ~kImageLowByte;
		mulFlags(ab);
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

	void DSP::op_Norm(unsigned int op)
	{
		updateDirtyCCR();
		auto& r = regs();
		const uint32_t rrr = (op >> 8) & 7;
		const int ab = static_cast<int>((op >> 3) & 1);
		auto& acc = ab ? r.b : r.a;
		const uint32_t addrMask = (r.sr & kSrSC) ? 0xffff : 0xffffff;

		if (r.sr & kSrE)
		{
			acc = (acc >> 1) & ~kImageLowByte;
			r.r[rrr] = (r.r[rrr] + 1) & addrMask;
			ccrSet(kSrV, false);
		}
		else if ((r.sr & kSrU) && !(r.sr & kSrZ))
		{
			const int64_t d = acc;
			acc = static_cast<int64_t>(static_cast<uint64_t>(d) << 1);
			r.r[rrr] = (r.r[rrr] - 1) & addrMask;
			const bool v = (acc < 0) != (d < 0);
			ccrSet(kSrV, v);
			if (v)
				r.sr |= kSrL;
		}
		else
		{
			return;
		}

		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	void DSP::op_Normf(unsigned int op)
	{
		updateDirtyCCR();
		const int32_t s = signextend24(readSss((op >> 1) & 7));
		const int ab = static_cast<int>(op & 1);
		const bool c = (regs().sr & kSrC) != 0;

		if (s < 0)
			alu_asl(ab, ab, static_cast<uint32_t>(-s) & 63);
		else
			alu_asr(ab, ab, static_cast<uint32_t>(s) & 63);

		ccrSet(kSrC, c);
	}

	void DSP::op_Clb(unsigned int op)
	{
		const int64_t s = (op & 2) ? regs().b : regs().a;
		const int64_t value = s >> 8;

		int32_t result = 0;
		if (value != 0)
		{
			const bool sign = bit(static_cast<uint64_t>(value), 55);
			int32_t leading = 0;
			for (int b = 55; b >= 0 && bit(static_cast<uint64_t>(value), static_cast<uint32_t>(b)) == sign; --b)
				++leading;
			result = 9 - leading;
		}

		(op & 1 ? regs().b : regs().a) = imageFrom24(static_cast<uint32_t>(result) & 0xffffff);
		ccrSet(kSrN, result < 0);
		ccrSet(kSrZ, result == 0);
		ccrSet(kSrV, false);
	}

	void DSP::bitfieldResult(const int _ab, const int64_t _image)
	{
		auto& acc = _ab ? regs().b : regs().a;
		acc = _image & ~kImageLowByte;
		ccrSet(kSrC | kSrV, false);
		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	void DSP::alu_extract(unsigned int op, const uint32_t _control, const bool _fromRegister, const bool _signed)
	{
		const bool sa = (regs().sr & kSrSA) != 0;
		const int64_t src = (op & 0x10) ? regs().b : regs().a;
		const int dst = static_cast<int>(op & 1);

		uint32_t w, o;
		bitfieldControl(_control, sa, _fromRegister, w, o);

		if (!sa)
		{
			int64_t result = 0;
			if (w != 0 && w <= 56)
			{
				const uint64_t value = (static_cast<uint64_t>(src) >> 8) & 0xffffffffffffffull;
				const uint64_t field = (o >= 56 ? 0 : (value >> o)) & ((uint64_t(1) << w) - 1);
				result = _signed ? signextend(field, static_cast<int>(w)) : static_cast<int64_t>(field);
			}
			bitfieldResult(dst, static_cast<int64_t>(static_cast<uint64_t>(result) << 8));
			return;
		}

		uint64_t result = 0;
		if (w != 0 && o <= 39)
		{
			const int64_t shifted = saView(src) >> o;
			const uint64_t low = w >= 64 ? ~uint64_t(0) : (uint64_t(1) << w) - 1;
			uint64_t field = static_cast<uint64_t>(shifted) & low;
			if (_signed && bit(field, w - 1))
				field |= ~low;
			result = field & (w <= 40 ? kMask40 : 0xffffffffull);
		}
		bitfieldResult(dst, saImage(result));
	}

	void DSP::alu_insert(unsigned int op, const uint32_t _control, const bool _fromRegister)
	{
		auto& r = regs();
		const bool sa = (r.sr & kSrSA) != 0;
		const int dst = static_cast<int>(op & 1);
		const int64_t d = dst ? r.b : r.a;

		uint32_t source;
		switch ((op >> 4) & 7)
		{
		case 2:		source = static_cast<uint32_t>(static_cast<uint64_t>(r.a) >> 8) & 0xffffff; break;
		case 3:		source = static_cast<uint32_t>(static_cast<uint64_t>(r.b) >> 8) & 0xffffff; break;
		case 4:		source = xyHalf(r, 0); break;
		case 5:		source = xyHalf(r, 1); break;
		case 6:		source = xyHalf(r, 2); break;
		case 7:		source = xyHalf(r, 3); break;
		default:	source = kBadBad; break;
		}

		uint32_t w, o;
		bitfieldControl(_control, sa, _fromRegister, w, o);

		if (!sa)
		{
			uint64_t value = static_cast<uint64_t>(d) >> 8;
			if (w != 0 && o < 56)
			{
				const uint64_t mask = (w >= 64 ? ~uint64_t(0) : (uint64_t(1) << w) - 1) << o;
				value = (value & ~mask) | ((static_cast<uint64_t>(source) << o) & mask);
			}
			bitfieldResult(dst, static_cast<int64_t>(value << 8));
			return;
		}

		uint64_t value = static_cast<uint64_t>(saView(d)) & kMask40;
		const uint32_t wm = w & 31;
		if (wm != 0 && o >= 16)
		{
			const uint32_t k = wm < 16 ? wm : 16;
			const uint32_t pos = o - 16;
			const uint64_t mask = ((uint64_t(1) << k) - 1);
			value = (value & ~(mask << pos)) | ((static_cast<uint64_t>((source >> 8) & mask)) << pos);
			value &= kMask40;
		}
		bitfieldResult(dst, saImage(value));
	}

	void DSP::op_Extract_S1S2(unsigned int op)		{ alu_extract(op, readSss((op >> 1) & 7), true, true); }
	void DSP::op_Extract_CoS2(unsigned int op)		{ alu_extract(op, interpretedExtensionWord(), false, true); }
	void DSP::op_Extractu_S1S2(unsigned int op)		{ alu_extract(op, readSss((op >> 1) & 7), true, false); }
	void DSP::op_Extractu_CoS2(unsigned int op)		{ alu_extract(op, interpretedExtensionWord(), false, false); }
	void DSP::op_Insert_S1S2(unsigned int op)		{ alu_insert(op, readSss((op >> 1) & 7), true); }
	void DSP::op_Insert_CoS2(unsigned int op)		{ alu_insert(op, interpretedExtensionWord(), false); }

	void DSP::op_Merge(unsigned int op)
	{
		updateDirtyCCR();
		auto& r = regs();
		const uint32_t s = readSss((op >> 1) & 7);
		auto& acc = (op & 1) ? r.b : r.a;
		const uint32_t a1 = a1Of(acc);

		uint32_t res;
		if (r.sr & kSrSA)
		{
			// the 16-bit A1 part sits in A1 bits 8-23: S bits 8-15 replace its bits 8-15
			const uint32_t part = (a1 >> 8) & 0xffff;
			const uint32_t merged = ((s & 0xff00)) | (part & 0xff);
			res = (merged << 8) & 0xffffff;
			acc = static_cast<int64_t>(static_cast<uint64_t>(withA1(acc, res)) & ~uint64_t(0xff00));
		}
		else
		{
			res = ((s & 0xfff) << 12) | (a1 & 0xfff);
			acc = withA1(acc, res);
		}

		ccrSet(kSrN, bit(static_cast<uint64_t>(acc), 55));
		ccrSet(kSrZ, res == 0);
		ccrSet(kSrV, false);
	}
}
