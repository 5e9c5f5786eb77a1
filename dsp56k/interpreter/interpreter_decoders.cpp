// Operand decoders, lazy condition codes, address arithmetic and loop runners of the interpreter.

#include "dsp56k/interpreter/interpreter_decoders.h"

#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace interp;

	// The low 16 bits of Mn select the addressing mode of Rn: $FFFF linear; $0000 bit-reverse (reverse
	// carry); $0001-$7FFF modulo Mn + 1; $8000-$FFFE multiple wrap-around in blocks of (Mn & $3FFF) + 1.
	bool DSP::isIrregularWrap(const uint32_t _m)
	{
		const uint32_t m = _m & 0xffff;
		const uint32_t mask = m & 0x3fff;
		// A mask of the form 2^k - 1 has no bit in common with mask + 1: $8003 gives 3 & 4 = 0 and
		// is regular, $8004 gives 4 & 5 = 4 and is irregular. $FFFF has bit 15 set too but means
		// linear.
		return m >= 0x8000 && m != 0xffff && (mask & (mask + 1)) != 0;
	}

	// addressAdd and addressStep take the mask and modulo cached here, so a value stored straight
	// into r.m would leave them working with the previous mode's numbers. All 24 bits of Mn are
	// kept, though only the low 16 choose the mode.
	void DSP::set_m(const int _which, const uint32_t _val, const bool _quiet)
	{
		auto& r = regs();
		r.m[_which] = _val & 0xffffff;

		const uint32_t m = _val & 0xffff;

		// mModulo keeps its old value here because the address functions test for Mn = 0 before
		// they would use it.
		if (m == 0)
		{
			r.mMask[_which] = 0;
		}
		else if (m == 0xffff)
		{
			r.mMask[_which] = 0xffffff;
			r.mModulo[_which] = 0;
		}
		else if (m <= 0x7fff)
		{
			// Smearing the top set bit downward gives the smallest 2^k - 1 that covers Mn. Mn = 5
			// yields mask 7 and modulo 6: blocks start at multiples of 8, and $1005 + 1 wraps to
			// $1000.
			uint32_t mask = m;
			mask |= mask >> 1;
			mask |= mask >> 2;
			mask |= mask >> 4;
			mask |= mask >> 8;
			r.mMask[_which] = mask;
			r.mModulo[_which] = m + 1;
		}
		else
		{
			// The mask is used as it stands, not smeared, and the modulo is a filler that this
			// mode does not read.
			const uint32_t mask = m & 0x3fff;
			r.mMask[_which] = mask;
			r.mModulo[_which] = 0xffffffff;
			if (!_quiet && isIrregularWrap(m))
				LOG("Configured multiple-wrap-around mode with non power-of-two size!" << HEX(mask));
		}
	}

	// The modes that are not linear or modulo: reverse carry and multiple wrap-around
	uint32_t DSP::addressAddSpecial(const uint32_t _n, const uint32_t _r, const int32_t _d) const
	{
		const auto& r = regs();
		if (isBitReverse(r, _n))
		{
			// a step of one is handled by the caller
			const uint32_t mag = static_cast<uint32_t>(_d < 0 ? -_d : _d) & 0xffffff;
			// Mirroring both operands, adding and mirroring back makes the carry run from high
			// bits to low. With a step of 4, Rn goes 0, 4, 2, 6.
			const uint32_t rr = bitreverse24(_r & 0xffffff);
			const uint32_t rd = bitreverse24(mag);
			return bitreverse24((_d < 0 ? rr - rd : rr + rd) & 0xffffff);
		}

		// Bits outside the mask hold the block and the sum replaces only those inside, so any
		// number of wraps costs one AND. With Mn = $8007, $1006 + 3 gives $1001.
		const uint32_t mask = r.mMask[_n];
		return ((_r & ~mask) | ((_r + static_cast<uint32_t>(_d)) & mask)) & 0xffffff;
	}

	// Rn plus or minus Nn with reversed carry
	uint32_t DSP::addressAddReverse(uint32_t, const uint32_t _r, const uint32_t _nn, const bool _subtract) const
	{
		// Nn is mirrored as a plain 24-bit pattern, without the sign and magnitude split of
		// addressAddSpecial; the direction comes from _subtract alone.
		const uint32_t rr = bitreverse24(_r & 0xffffff);
		const uint32_t rn = bitreverse24(_nn & 0xffffff);
		return bitreverse24((_subtract ? rr - rn : rr + rn) & 0xffffff);
	}

	// Accumulator read as one 24-bit word: scaled, limited (L set), 16-bit right-aligned in sixteen-bit mode
	uint32_t DSP::readAccumulator24Scaled(const int _ab)
	{
		auto& r = regs();
		// Scaling and limiting work on a copy: the accumulator keeps its value, and L is the only
		// state a read can change.
		int64_t img = _ab ? r.b : r.a;

		if (r.sr & kSrS1)
		{
			// Doubling can push the sign out of bit 63. A changed sign reveals this, and the value
			// is pinned to the extreme of its original sign so that the limiter below still
			// saturates the right way.
			const int64_t shifted = static_cast<int64_t>(static_cast<uint64_t>(img) << 1);
			if ((shifted < 0) != (img < 0))
				img = img < 0 ? INT64_MIN : INT64_MAX;
			else
				img = shifted;
		}
		else if (r.sr & kSrS0)
		{
			img >>= 1;
		}

		if (r.sr & kSrSA)
		{
			// The accumulator value sits in image bits 8-63, so 2^55 is the first positive image
			// that no longer fits a signed 16-bit word at bits 40-55. Negative results come back
			// sign-extended to 24 bits, hence $FF8000.
			constexpr int64_t limit = int64_t(1) << 55;
			if (img < -limit)
			{
				r.sr |= kSrL;
				return 0xff8000;
			}
			if (img >= limit)
			{
				r.sr |= kSrL;
				return 0x7fff;
			}
			return static_cast<uint32_t>(img >> 40) & 0xffffff;
		}

		// Bits 55-63 are all equal exactly when A2 merely extends the sign of A1. A2 = $00 with A1
		// = $800000 gives top = 1, so the read returns $7FFFFF and sets L.
		const int64_t top = img >> 55;
		if (top != 0 && top != -1)
		{
			r.sr |= kSrL;
			return img < 0 ? 0x800000 : 0x7fffff;
		}
		return a1Of(img);
	}

	uint32_t DSP::getA()
	{
		return readAccumulator24(0);
	}

	uint32_t DSP::getB()
	{
		return readAccumulator24(1);
	}

	void DSP::writeAccumulator24(const int _ab, const uint32_t _val)
	{
		auto& r = regs();
		// The whole accumulator is replaced: the sign fills A2 and A0 becomes zero. $800000, or
		// $8000 in sixteen-bit mode, gives the image $FF80000000000000 either way.
		const int64_t img = (r.sr & kSrSA) ? imageFrom16(_val) : imageFrom24(_val);
		(_ab ? r.b : r.a) = img;
	}

	// The low byte of an image lies below the 56-bit value and has to stay zero, since mulFlags
	// compares the whole image with zero to form Z.
	void DSP::setAccumulator(const int _ab, const int64_t _image)
	{
		(_ab ? regs().b : regs().a) = _image & ~kImageLowByte;
	}

	// Reading is not free of side effects: codes 14 and 15 may set L, 57 settles the pending
	// condition codes and 60 pops the stack.
	uint32_t DSP::decode_dddddd_read(uint32_t _dddddd)
	{
		auto& r = regs();
		const bool sa = (r.sr & kSrSA) != 0;

		if (_dddddd < 4)
			_dddddd += 4;

		switch (_dddddd)
		{
		case 4: case 5: case 6: case 7:
			return readXYHalf(r, _dddddd);
		case 8: case 9:
			{
				// In sixteen-bit mode the low word is the upper 16 bits of A0, image bits 16-31.
				const uint64_t img = static_cast<uint64_t>(_dddddd == 8 ? r.a : r.b);
				return sa ? static_cast<uint32_t>(img >> 16) & 0xffff : static_cast<uint32_t>(img >> 8) & 0xffffff;
			}
		case 10: case 11:
			{
				const int64_t img = _dddddd == 10 ? r.a : r.b;
				// The arithmetic shift extends the 8-bit A2 to 24 bits: $80 reads as $FFFF80.
				return static_cast<uint32_t>(img >> 56) & 0xffffff;
			}
		case 12: case 13:
			{
				// A1 is read raw, with neither the scaling nor the limiting of codes 14 and 15.
				const uint32_t v = a1Of(_dddddd == 12 ? r.a : r.b);
				return sa ? (v >> 8) : v;
			}
		case 14:	return getA();
		case 15:	return getB();
		default:
			break;
		}

		if (_dddddd >= 16 && _dddddd < 24)	return r.r[_dddddd - 16];
		if (_dddddd >= 24 && _dddddd < 32)	return r.n[_dddddd - 24];
		if (_dddddd >= 32 && _dddddd < 40)	return r.m[_dddddd - 32];

		switch (_dddddd)
		{
		case 42:	return r.ep;
		case 48:	return r.vba;
		case 49:	return r.sc;
		case 56:	return r.sz;
		// E, U and N may still be pending from the last ALU result and must be in SR before it is
		// handed out.
		case 57:	updateDirtyCCR(); return r.sr;
		case 58:	return r.omr;
		case 59:	return r.sp;
		case 60:	return static_cast<uint32_t>(popSS() >> 24) & 0xffffff;
		case 61:	return static_cast<uint32_t>(r.ss[r.sp & 15]) & 0xffffff;
		case 62:	return r.la;
		case 63:	return r.lc;
		default:	return kBadBad;
		}
	}

	void DSP::decode_dddddd_write(const uint32_t _dddddd, const uint32_t _val)
	{
		auto& r = regs();
		const uint32_t val = _val & 0xffffff;

		// codes 0-3 name no register and write nothing
		if (_dddddd < 32)
		{
			decode_ddddd_write(_dddddd, val);
			return;
		}
		if (_dddddd < 40)
		{
			set_m(static_cast<int>(_dddddd - 32), val);
			return;
		}

		switch (_dddddd)
		{
		case 42:	r.ep = val; break;
		case 48:	r.vba = val; break;
		case 49:
			{
				// m_scMoved sums the changes of SC modulo 256, so the difference is taken before
				// SC is overwritten: 2 to 5 adds 3, 5 to 2 adds $FD.
				const auto sc = static_cast<uint8_t>(val & 0x1f);
				m_scMoved = static_cast<uint8_t>(m_scMoved + sc - r.sc);
				r.sc = sc;
			}
			break;
		case 56:	r.sz = val; break;
		// Pending bits are dropped, or the next derivation would overwrite the E, U and N just
		// written.
		case 57:	r.sr = val; m_ccrDirty = 0; break;
		case 58:	r.omr = val; break;
		case 59:	r.sp = val; break;
		// The push carries along the low half already in the slot above SP, so only the high half
		// changes. Code 61 replaces the low half of the current entry without moving SP.
		case 60:	pushSS(uint64_t(val) << 24 | (r.ss[(r.sp + 1) & 15] & 0xffffff)); break;
		case 61:	r.ss[r.sp & 15] = (r.ss[r.sp & 15] & (uint64_t(0xffffff) << 24)) | val; break;
		case 62:	r.la = val; break;
		case 63:	r.lc = val; break;
		default:	break;
		}
	}

	uint32_t DSP::decode_ddddd_read(const uint32_t _ddddd)
	{
		// Rejected here because decode_dddddd_read would map codes 0-3 onto 4-7.
		if (_ddddd < 4)
			return kBadBad;
		return decode_dddddd_read(_ddddd & 0x1f);
	}

	bool DSP::decode_ddddd_write(const uint32_t _ddddd, const uint32_t _val)
	{
		auto& r = regs();
		const bool sa = (r.sr & kSrSA) != 0;
		const uint32_t val = _val & 0xffffff;

		switch (_ddddd)
		{
		case 4: case 5: case 6: case 7:
			writeXYHalf(r, _ddddd, val);
			return true;
		case 8: case 9:
			{
				auto& acc = _ddddd == 8 ? r.a : r.b;
				// Only the A0 field is replaced. A 16-bit value goes to its upper bits, $1234
				// becoming $123400, which mirrors the read.
				const uint64_t v = sa ? ((val << 8) & 0xffffff) : val;
				acc = static_cast<int64_t>((static_cast<uint64_t>(acc) & ~(uint64_t(0xffffff) << 8)) | (v << 8));
				return true;
			}
		case 10: case 11:
			{
				auto& acc = _ddddd == 10 ? r.a : r.b;
				acc = static_cast<int64_t>((static_cast<uint64_t>(acc) & ~(uint64_t(0xff) << 56)) | (uint64_t(val & 0xff) << 56));
				return true;
			}
		case 12: case 13:
			{
				auto& acc = _ddddd == 12 ? r.a : r.b;
				// A2 and A0 stay as they are, unlike a write to codes 14 and 15, which sets all
				// three parts.
				acc = withA1(acc, sa ? ((val << 8) & 0xffffff) : val);
				return true;
			}
		case 14: case 15:
			writeAccumulator24(_ddddd == 15 ? 1 : 0, val);
			return true;
		default:
			break;
		}

		if (_ddddd >= 16 && _ddddd < 24)
		{
			r.r[_ddddd - 16] = val;
			return true;
		}
		if (_ddddd >= 24 && _ddddd < 32)
		{
			r.n[_ddddd - 24] = val;
			return true;
		}
		return false;
	}

	// The argument's type picks this overload: a byte is an immediate whose placement depends on
	// the destination, so a wider variable holding the same number would land elsewhere.
	bool DSP::decode_ddddd_write(const uint32_t _ddddd, const uint8_t _val)
	{
		auto& r = regs();
		const uint32_t val = _val;

		switch (_ddddd)
		{
		case 4: case 5: case 6: case 7:
			{
				// The byte is a fraction in the top 8 bits of the half register, in either
				// arithmetic mode: $80 becomes $800000.
				auto& xy = _ddddd < 6 ? r.x : r.y;
				const uint32_t shift = (_ddddd & 1) ? 24 : 0;
				xy = ((xy & ~(uint64_t(0xffffff) << shift)) | (uint64_t(val << 16) << shift)) & 0xffffffffffffull;
				return true;
			}
		// For the accumulator parts the byte is an unsigned integer; val is 32 bits wide, so the
		// call reaches the other overload.
		case 8: case 9: case 10: case 11: case 12: case 13:
			return decode_ddddd_write(_ddddd, val);
		// A whole accumulator takes the byte as a signed fraction: $80 gives A2 = $FF, A1 =
		// $800000 and A0 = 0.
		case 14: case 15:
			(_ddddd == 15 ? r.b : r.a) = static_cast<int64_t>(static_cast<int8_t>(_val)) * (int64_t(1) << 48);
			return true;
		default:
			break;
		}
		if (_ddddd >= 16 && _ddddd < 32)
			return decode_ddddd_write(_ddddd, val);
		return false;
	}

	uint32_t DSP::decode_ee_read(const uint32_t _ee)
	{
		switch (_ee)
		{
		case 0:	return decode_dddddd_read(kRegX0);
		case 1:	return decode_dddddd_read(kRegX1);
		case 2:	return getA();
		case 3:	return getB();
		default: return kBadBad;
		}
	}

	uint32_t DSP::decode_ff_read(const uint32_t _ff)
	{
		switch (_ff)
		{
		case 0:	return decode_dddddd_read(kRegY0);
		case 1:	return decode_dddddd_read(kRegY1);
		case 2:	return getA();
		case 3:	return getB();
		default: return kBadBad;
		}
	}

	void DSP::decode_QQQQ_read(uint32_t& _s1, uint32_t& _s2, const uint32_t _qqqq) const
	{
		const auto& r = regs();
		const uint32_t x0 = static_cast<uint32_t>(r.x) & 0xffffff;
		const uint32_t x1 = static_cast<uint32_t>(r.x >> 24) & 0xffffff;
		const uint32_t y0 = static_cast<uint32_t>(r.y) & 0xffffff;
		const uint32_t y1 = static_cast<uint32_t>(r.y >> 24) & 0xffffff;

		// Codes 10-15 are the pairs of 2-7 with the operands swapped, which matters to a caller
		// that treats _s1 and _s2 differently. The values are full 24-bit halves even in
		// sixteen-bit mode.
		switch (_qqqq & 0xf)
		{
		case 0:		_s1 = x0; _s2 = x0; break;
		case 1:		_s1 = y0; _s2 = y0; break;
		case 2:		_s1 = x1; _s2 = x0; break;
		case 3:		_s1 = y1; _s2 = y0; break;
		case 4:		_s1 = x0; _s2 = y1; break;
		case 5:		_s1 = y0; _s2 = x0; break;
		case 6:		_s1 = x1; _s2 = y0; break;
		case 7:		_s1 = y1; _s2 = x1; break;
		case 8:		_s1 = x1; _s2 = x1; break;
		case 9:		_s1 = y1; _s2 = y1; break;
		case 10:	_s1 = x0; _s2 = x1; break;
		case 11:	_s1 = y0; _s2 = y1; break;
		case 12:	_s1 = y1; _s2 = x0; break;
		case 13:	_s1 = x0; _s2 = y0; break;
		case 14:	_s1 = y0; _s2 = x1; break;
		default:	_s1 = x1; _s2 = y1; break;
		}
	}

	void DSP::decode_LLL_read(const uint32_t _lll, uint32_t& _hi, uint32_t& _lo)
	{
		auto& r = regs();
		const bool sa = (r.sr & kSrSA) != 0;

		switch (_lll)
		{
		case 0:
		case 1:
			_hi = decode_dddddd_read(_lll == 0 ? kRegA1 : kRegB1);
			_lo = decode_dddddd_read(_lll == 0 ? kRegA0 : kRegB0);
			return;
		case 2:
			_hi = decode_dddddd_read(kRegX1);
			_lo = decode_dddddd_read(kRegX0);
			return;
		case 3:
			_hi = decode_dddddd_read(kRegY1);
			_lo = decode_dddddd_read(kRegY0);
			return;
		case 4:
		case 5:
			{
				// Both words come from one scaled and limited copy, with the same overflow guard
				// on doubling as in readAccumulator24Scaled.
				int64_t img = _lll == 4 ? r.a : r.b;
				if (r.sr & kSrS1)
				{
					const int64_t shifted = static_cast<int64_t>(static_cast<uint64_t>(img) << 1);
					img = ((shifted < 0) != (img < 0)) ? (img < 0 ? INT64_MIN : INT64_MAX) : shifted;
				}
				else if (r.sr & kSrS0)
				{
					img >>= 1;
				}

				if (sa)
				{
					constexpr int64_t limit = int64_t(1) << 55;
					if (img < -limit)
					{
						r.sr |= kSrL;
						_hi = 0xff8000;
						_lo = 0;
					}
					else if (img >= limit)
					{
						r.sr |= kSrL;
						_hi = 0x7fff;
						_lo = 0xffff;
					}
					else
					{
						// The high word is sign-extended to 24 bits, while the low word, image
						// bits 24-39, is zero-extended.
						_hi = static_cast<uint32_t>(static_cast<int64_t>(static_cast<int16_t>(img >> 40))) & 0xffffff;
						_lo = static_cast<uint32_t>(img >> 24) & 0xffff;
					}
					return;
				}

				// The pair is limited as one 48-bit number: $00:800000:000000 becomes $7FFFFF and
				// $FFFFFF with L set.
				int64_t value = img >> 8;
				constexpr int64_t maxPos = 0x7fffffffffff;
				constexpr int64_t maxNeg = -0x800000000000;
				if (value > maxPos)
				{
					value = maxPos;
					r.sr |= kSrL;
				}
				else if (value < maxNeg)
				{
					value = maxNeg;
					r.sr |= kSrL;
				}
				_hi = static_cast<uint32_t>(value >> 24) & 0xffffff;
				_lo = static_cast<uint32_t>(value) & 0xffffff;
				return;
			}
		case 6:
			_hi = getA();
			_lo = getB();
			return;
		default:
			_hi = getB();
			_lo = getA();
			return;
		}
	}

	void DSP::decode_LLL_write(const uint32_t _lll, const uint32_t _hi, const uint32_t _lo)
	{
		auto& r = regs();
		const bool sa = (r.sr & kSrSA) != 0;
		const uint32_t hi = _hi & 0xffffff;
		const uint32_t lo = _lo & 0xffffff;

		switch (_lll)
		{
		case 0:
		case 1:
			// A2 or B2 is left alone; codes 4 and 5 are the ones that extend the sign into it.
			decode_ddddd_write(_lll == 0 ? 12u : 13u, hi);
			decode_ddddd_write(_lll == 0 ? 8u : 9u, lo);
			return;
		case 2:
		case 3:
			{
				auto& xy = _lll == 2 ? r.x : r.y;
				// Each 16-bit word goes to bits 8-23 of its half: $1234 and $5678 make
				// $123400567800.
				const uint64_t h = sa ? ((hi & 0xffff) << 8) : hi;
				const uint64_t l = sa ? ((lo & 0xffff) << 8) : lo;
				xy = (h << 24) | l;
				return;
			}
		case 4:
		case 5:
			{
				auto& acc = _lll == 4 ? r.a : r.b;
				if (sa)
				{
					// imageFrom16 leaves bits 0-39 zero, so the low word can be ORed in: $8000 and
					// $0001 give $FF80000001000000.
					const uint64_t img = (static_cast<uint64_t>(imageFrom16(hi))) | (uint64_t(lo & 0xffff) << 24);
					acc = static_cast<int64_t>(img);
				}
				else
				{
					const uint64_t v48 = (uint64_t(hi) << 24) | lo;
					acc = signextend(v48, 48) * 256;
				}
				return;
			}
		case 6:
		case 7:
			{
				auto& first = _lll == 6 ? r.a : r.b;
				auto& second = _lll == 6 ? r.b : r.a;
				if (sa)
				{
					first = imageFrom16(hi);
					second = imageFrom16(lo);
				}
				else
				{
					first = imageFrom24(hi);
					second = imageFrom24(lo);
				}
				return;
			}
		default:
			return;
		}
	}

	// Source of the JJJ field in accumulator form; 0 and 1 name the other accumulator
	int64_t DSP::accumulatorForm(const uint32_t _jjj, const int _ab)
	{
		const auto& r = regs();
		const bool sa = (r.sr & kSrSA) != 0;

		switch (_jjj & 7)
		{
		case 0:
		case 1:
			// The other accumulator is passed on as it is, unscaled and unlimited.
			return _ab ? r.a : r.b;
		case 2:
		case 3:
			{
				const uint64_t xy = (_jjj & 7) == 2 ? r.x : r.y;
				if (sa)
				{
					// The two 16-bit values are packed together, closing the gap between the
					// halves: $123400567800 becomes the 48-bit value $123456780000, the same
					// placement decode_LLL_write uses for a long accumulator load.
					const uint64_t hi16 = (xy >> 32) & 0xffff;
					const uint64_t lo16 = (xy >> 8) & 0xffff;
					return signextend((hi16 << 32) | (lo16 << 16), 48) * 256;
				}
				return signextend(xy & 0xffffffffffffull, 48) * 256;
			}
		default:
			{
				// 4 is X0, 5 is Y0, 6 is X1 and 7 is Y1.
				const uint32_t sel = _jjj & 7;
				const uint64_t xy = (sel == 4 || sel == 6) ? r.x : r.y;
				const uint32_t v = static_cast<uint32_t>(xy >> (sel >= 6 ? 24 : 0)) & 0xffffff;
				return sa ? imageFrom16(v >> 8) : imageFrom24(v);
			}
		}
	}

	uint32_t DSP::readSss(const uint32_t _sss) const
	{
		const auto& r = regs();
		// Raw 24-bit fields without limiting or a sixteen-bit shift; 0 and 1 select nothing and
		// yield kBadBad.
		switch (_sss & 7)
		{
		case 2:	return a1Of(r.a);
		case 3:	return a1Of(r.b);
		case 4:	return static_cast<uint32_t>(r.x) & 0xffffff;
		case 5:	return static_cast<uint32_t>(r.y) & 0xffffff;
		case 6:	return static_cast<uint32_t>(r.x >> 24) & 0xffffff;
		case 7:	return static_cast<uint32_t>(r.y >> 24) & 0xffffff;
		default: return kBadBad;
		}
	}

	// Between a REP's repetitions no tick runs: a repetition's access serves the devices first when they are due,
	// as of the count the repetition runs at
	void DSP::serveInRepetition()
	{
		// The due time of m_periph[0] decides for Y accesses as well.
		if (m_repServes && m_periph[0]->getNextServiceTime() <= m_instructions && m_currentExecFunc != &dspExecNop) [[unlikely]]
			serveWithinStep();
	}

	uint32_t DSP::peripheralRead(const EMemArea _area, const uint32_t _addr, const Instruction _inst)
	{
		serveInRepetition();
		// In sixteen-bit compatibility mode an address such as $FFC0 arrives without its upper
		// byte; the OR turns it into $FFFFC0 and leaves a full 24-bit peripheral address
		// unchanged.
		return getPeriph(_area == MemArea_Y ? 1 : 0)->read(_addr | 0xff0000, _inst) & 0xffffff;
	}

	void DSP::peripheralWrite(const EMemArea _area, const uint32_t _addr, const uint32_t _value)
	{
		// Serving comes before the store, so work already due does not see the new value.
		serveInRepetition();
		getPeriph(_area == MemArea_Y ? 1 : 0)->write(_addr | 0xff0000, _value & 0xffffff);
	}



}
