// Normalisation (NORM, NORMF), leading-bit count (CLB) and the bit-field instructions (EXTRACT, EXTRACTU,
// INSERT, MERGE).

#include "dsp56k/interpreter/interpreter_decoders.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		constexpr uint64_t kMask40 = 0xffffffffffull;

		// The 40-bit view of an accumulator in sixteen-bit arithmetic: A2, upper 16 bits of A1, upper 16 bits of A0
		int64_t saView(const int64_t _image)
		{
			// Packs A2 into bits 32-39, A1 bits 8-23 into bits 16-31 and A0 bits 8-23 into bits
			// 0-15. The low bytes of A1 and A0 are dropped.
			const uint64_t u = static_cast<uint64_t>(_image);
			const uint64_t w = ((u >> 56) << 32) | (((u >> 40) & 0xffff) << 16) | ((u >> 16) & 0xffff);
			return signextend(w, 40);
		}

		int64_t saImage(const uint64_t _w)
		{
			// Inverse of saView: the three parts go back to their places and the low bytes of A1
			// and A0 become zero.
			const uint64_t img = (((_w >> 32) & 0xff) << 56) | (((_w >> 16) & 0xffff) << 40) | ((_w & 0xffff) << 16);
			return static_cast<int64_t>(img);
		}

		// Width and offset of a bit-field control word: the layout depends on the arithmetic mode and, in
		// sixteen-bit mode, on whether the word came from a register or from the immediate
		void bitfieldControl(const uint32_t _control, const bool _sa, const bool _fromRegister, uint32_t& _width, uint32_t& _offset)
		{
			// The same field, width 8 at offset 16, is written as 0x008010 in normal mode,
			// 0x081000 from a register in sixteen-bit mode and 0x000810 as an immediate in that
			// mode. Both numbers are cut to six bits, 0 to 63.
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

	void DSP::op_Norm(unsigned int op)
	{
		// E, U and Z decide what happens below, so pending flags have to be in SR first.
		updateDirtyCCR();
		auto& r = regs();
		const uint32_t rrr = (op >> 8) & 7;
		const int ab = static_cast<int>((op >> 3) & 1);
		auto& acc = ab ? r.b : r.a;
		const uint32_t addrMask = (r.sr & kSrSC) ? 0xffff : 0xffffff;

		// One call moves the value by at most one bit and keeps count in the address register:
		// right and plus one while E is set, left and minus one while the value is unnormalised
		// and not zero. Code repeats it until nothing changes.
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
			// Already normalised or zero: accumulator, address register and flags all stay as they
			// are.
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
		// The shift helpers overwrite C, so it is saved here and put back at the end.
		const bool c = (regs().sr & kSrC) != 0;

		// A negative count shifts left and a positive one right, which matches the result of CLB:
		// its count can be used here directly.
		if (s < 0)
			alu_asl(ab, ab, static_cast<uint32_t>(-s) & 63);
		else
			alu_asr(ab, ab, static_cast<uint32_t>(s) & 63);

		ccrSet(kSrC, c);
	}

	void DSP::op_Clb(unsigned int op)
	{
		const int64_t s = (op & 2) ? regs().b : regs().a;
		// The arithmetic shift moves the 56-bit value down, so that bit 55 is its sign.
		const int64_t value = s >> 8;

		int32_t result = 0;
		if (value != 0)
		{
			const bool sign = bit(static_cast<uint64_t>(value), 55);
			int32_t leading = 0;
			for (int b = 55; b >= 0 && bit(static_cast<uint64_t>(value), static_cast<uint32_t>(b)) == sign; --b)
				++leading;
			// A normalised value has nine equal leading bits and gives 0. The value 1 has 55
			// leading zeros and gives -46, a left shift by 46. The range is 8 to -47, and an
			// all-zero accumulator gives 0.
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
				// Width 8 at offset 16 takes 0x78 from 0x00123456789abc. An offset of 56 or more
				// yields an empty field, and the test also avoids a needless far shift; widths of
				// 0 or above 56 never get here and give 0.
				const uint64_t field = (o >= 56 ? 0 : (value >> o)) & ((uint64_t(1) << w) - 1);
				result = _signed ? signextend(field, static_cast<int>(w)) : static_cast<int64_t>(field);
			}
			bitfieldResult(dst, static_cast<int64_t>(static_cast<uint64_t>(result) << 8));
			return;
		}

		uint64_t result = 0;
		if (w != 0 && o <= 39)
		{
			// The view is sign-extended, so a field that reaches past bit 39 is filled with copies
			// of the sign.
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
		// Codes 2 and 3 take the lowest 24 bits of the accumulator, A0 or B0; 4 to 7 take a half
		// of x or y.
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
				// Only the bits under the mask change. The source has 24 bits, so a wider field
				// gets zeros above them, and what passes bit 55 is lost in the shift back to the
				// image.
				value = (value & ~mask) | ((static_cast<uint64_t>(source) << o) & mask);
			}
			bitfieldResult(dst, static_cast<int64_t>(value << 8));
			return;
		}

		uint64_t value = static_cast<uint64_t>(saView(d)) & kMask40;
		// Sixteen-bit mode uses five bits of the width, at most 16 of them count, and the offset
		// carries a bias of 16: offset 20 writes from bit 4 of the view. Smaller offsets leave the
		// value as it was.
		const uint32_t wm = w & 31;
		if (wm != 0 && o >= 16)
		{
			const uint32_t k = wm < 16 ? wm : 16;
			const uint32_t pos = o - 16;
			const uint64_t mask = ((uint64_t(1) << k) - 1);
			// A sixteen-bit operand sits in bits 8-23 of its register, hence the shift by 8.
			value = (value & ~(mask << pos)) | ((static_cast<uint64_t>((source >> 8) & mask)) << pos);
			value &= kMask40;
		}
		bitfieldResult(dst, saImage(value));
	}

	// The register forms take the control word from the register named by bits 1-3, the others
	// from the extension word. The first flag tells bitfieldControl which layout applies.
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
			// With S = 0x00ab00 and A1 = 0x123400 the parts join to 0xab34, and A1 becomes
			// 0xab3400.
			const uint32_t merged = ((s & 0xff00)) | (part & 0xff);
			res = (merged << 8) & 0xffffff;
			// Also clears the low byte of A0, which saView does not use.
			acc = static_cast<int64_t>(static_cast<uint64_t>(withA1(acc, res)) & ~uint64_t(0xff00));
		}
		else
		{
			// The low 12 bits of S become the upper half of A1 and its lower half stays: 0x000abc
			// and 0x123456 give 0xabc456.
			res = ((s & 0xfff) << 12) | (a1 & 0xfff);
			acc = withA1(acc, res);
		}

		ccrSet(kSrN, bit(static_cast<uint64_t>(acc), 55));
		ccrSet(kSrZ, res == 0);
		ccrSet(kSrV, false);
	}
}
