// Operand decoders, lazy condition codes, address arithmetic and loop runners of the interpreter.

#include "dsp56k/interpreter/interpreter_decoders.h"

#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace interp;

	void DSP::updateDirtyCCR()
	{
		if (!m_ccrDirty)
			return;

		const uint32_t dirty = m_ccrDirty;
		m_ccrDirty = 0;

		const int64_t value = static_cast<int64_t>(m_ccrLastResult) >> 8;
		auto& sr = regs().sr;

		const bool s0 = (sr & kSrS0) != 0;
		const bool s1 = (sr & kSrS1) != 0;

		// bit below the integer part: 47 unscaled, 48 scaling down, 46 scaling up; both bits set counts as unscaled
		uint32_t low = 47;
		if (s0 && !s1)
			low = 48;
		else if (s1 && !s0)
			low = 46;

		if (dirty & kSrE)
		{
			const int64_t integer = value >> low;
			const bool e = integer != 0 && integer != -1;
			sr = e ? (sr | kSrE) : (sr & ~kSrE);
		}
		if (dirty & kSrU)
		{
			const bool u = bit(static_cast<uint64_t>(value), low) == bit(static_cast<uint64_t>(value), low - 1);
			sr = u ? (sr | kSrU) : (sr & ~kSrU);
		}
		if (dirty & kSrN)
		{
			const bool n = bit(static_cast<uint64_t>(value), 55);
			sr = n ? (sr | kSrN) : (sr & ~kSrN);
		}
	}

	void DSP::ccrResult(const int64_t _image)
	{
		m_ccrLastResult = static_cast<uint64_t>(_image);
		m_ccrDirty |= kSrEUN;
	}

	void DSP::ccrSet(const uint32_t _bits, const bool _set)
	{
		auto& sr = regs().sr;
		sr = _set ? (sr | _bits) : (sr & ~_bits);
		// a bit set directly is no longer derived from the last result
		m_ccrDirty &= ~_bits;
	}

	void DSP::set_m(const int _which, const uint32_t _val)
	{
		auto& r = regs();
		r.m[_which] = _val & 0xffffff;

		const uint32_t m = _val & 0xffff;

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
			const uint32_t mask = m & 0x3fff;
			r.mMask[_which] = mask;
			r.mModulo[_which] = 0xffffffff;

			if ((mask & (mask + 1)) != 0)
				LOG("Configured multiple-wrap-around mode with non power-of-two size!" << HEX(mask));
		}
	}

	bool DSP::decode_cccc(const uint32_t _cccc)
	{
		updateDirtyCCR();

		const uint32_t sr = regs().sr;
		const bool c = sr & kSrC;
		const bool v = sr & kSrV;
		const bool z = sr & kSrZ;
		const bool n = sr & kSrN;
		const bool u = sr & kSrU;
		const bool e = sr & kSrE;
		const bool l = sr & kSrL;

		switch (_cccc)
		{
		case 0:		return !c;						// CC
		case 1:		return n == v;					// GE
		case 2:		return !z;						// NE
		case 3:		return !n;						// PL
		case 4:		return !z && (u || e);			// NN
		case 5:		return !e;						// EC
		case 6:		return !l;						// LC
		case 7:		return !z && n == v;			// GT
		case 8:		return c;						// CS
		case 9:		return n != v;					// LT
		case 10:	return z;						// EQ
		case 11:	return n;						// MI
		case 12:	return z || (!u && !e);			// NR
		case 13:	return e;						// ES
		case 14:	return l;						// LS
		case 15:	return z || n != v;				// LE
		default:	return false;
		}
	}

	// Rn plus d by the addressing mode of register _n; bit-reverse steps of one are handled by unitStep
	uint32_t DSP::addressAdd(const uint32_t _n, const uint32_t _r, const int32_t _d) const
	{
		const auto& r = regs();
		const uint32_t mask = r.mMask[_n];
		const uint32_t modulo = r.mModulo[_n];

		if (mask == 0xffffff && modulo == 0)
			return (_r + static_cast<uint32_t>(_d)) & 0xffffff;

		if (mask == 0)
		{
			// reverse carry; a step of one is handled by the caller
			const uint32_t mag = static_cast<uint32_t>(_d < 0 ? -_d : _d) & 0xffffff;
			const uint32_t rr = bitreverse24(_r & 0xffffff);
			const uint32_t rd = bitreverse24(mag);
			return bitreverse24((_d < 0 ? rr - rd : rr + rd) & 0xffffff);
		}

		if (modulo == 0xffffffff)
			return ((_r & ~mask) | ((_r + static_cast<uint32_t>(_d)) & mask)) & 0xffffff;

		const int32_t lower = static_cast<int32_t>(_r & ~mask);
		const int32_t upper = lower + static_cast<int32_t>(r.m[_n] & 0xffff);
		int32_t res = static_cast<int32_t>(_r) + _d;

		const uint32_t mag = static_cast<uint32_t>(_d < 0 ? -_d : _d);
		if (mag & mask)
		{
			if (res < lower)
				res += static_cast<int32_t>(modulo);
			if (res > upper)
				res -= static_cast<int32_t>(modulo);
		}
		return static_cast<uint32_t>(res) & 0xffffff;
	}

	namespace
	{
		uint32_t unitStep(const DspRegs& _r, const uint32_t _n, const uint32_t _rn, const int32_t _d, const DSP& _dsp)
		{
			if (_r.mMask[_n] == 0)
				return _rn ^ 1;
			return _dsp.addressAdd(_n, _rn, _d);
		}

		// Nn as a signed step, negated for the subtracting modes
		int32_t nStep(const uint32_t _nn, const bool _subtract)
		{
			const int32_t d = signextend24(_nn);
			return _subtract ? -d : d;
		}
	}

	uint32_t DSP::decode_MMMRRR_read(const uint32_t _mmm, const uint32_t _rrr)
	{
		auto& r = regs();
		const uint32_t rn = r.r[_rrr];

		switch (_mmm)
		{
		case 0:	r.r[_rrr] = r.mMask[_rrr] == 0 ? addressAddReverse(_rrr, rn, r.n[_rrr], true) : addressAdd(_rrr, rn, nStep(r.n[_rrr], true));	return rn;
		case 1:	r.r[_rrr] = r.mMask[_rrr] == 0 ? addressAddReverse(_rrr, rn, r.n[_rrr], false) : addressAdd(_rrr, rn, nStep(r.n[_rrr], false));	return rn;
		case 2:	r.r[_rrr] = unitStep(r, _rrr, rn, -1, *this);	return rn;
		case 3:	r.r[_rrr] = unitStep(r, _rrr, rn, 1, *this);	return rn;
		case 4:	return rn;
		case 5:	return r.mMask[_rrr] == 0 ? addressAddReverse(_rrr, rn, r.n[_rrr], false) : addressAdd(_rrr, rn, nStep(r.n[_rrr], false));
		case 6:
			if (_rrr == 0 || _rrr == 4)
				return interpretedExtensionWord();
			return kBadBad;
		case 7:
			r.r[_rrr] = unitStep(r, _rrr, rn, -1, *this);
			return r.r[_rrr];
		default:
			return kBadBad;
		}
	}

	// Rn plus or minus Nn with reversed carry
	uint32_t DSP::addressAddReverse(uint32_t, const uint32_t _r, const uint32_t _nn, const bool _subtract) const
	{
		const uint32_t rr = bitreverse24(_r & 0xffffff);
		const uint32_t rn = bitreverse24(_nn & 0xffffff);
		return bitreverse24((_subtract ? rr - rn : rr + rn) & 0xffffff);
	}

	uint32_t DSP::decode_RRR_read(const uint32_t _rrr, const int32_t _offset) const
	{
		return addressAdd(_rrr, regs().r[_rrr], _offset);
	}

	uint32_t DSP::decode_XMove_MMRRR(const uint32_t _mm, const uint32_t _rrr)
	{
		return decode_MMMRRR_read(_mm == 0 ? 4 : _mm, _rrr);
	}

	uint32_t DSP::interpretedExtensionWord()
	{
		++m_instrLength;
		if (m_processingMode != kProcessingModeFastInterrupt)
			++regs().pc;
		return m_extensionWord;
	}

	// Accumulator read as one 24-bit word: scaled, limited (L set), 16-bit right-aligned in sixteen-bit mode
	uint32_t DSP::readAccumulator24(const int _ab)
	{
		auto& r = regs();
		int64_t img = _ab ? r.b : r.a;

		if (r.sr & kSrS1)
		{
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
		const int64_t img = (r.sr & kSrSA) ? imageFrom16(_val) : imageFrom24(_val);
		(_ab ? r.b : r.a) = img;
	}

	void DSP::setAccumulator(const int _ab, const int64_t _image)
	{
		(_ab ? regs().b : regs().a) = _image & ~kImageLowByte;
	}

	uint32_t DSP::decode_dddddd_read(uint32_t _dddddd)
	{
		auto& r = regs();
		const bool sa = (r.sr & kSrSA) != 0;

		if (_dddddd < 4)
			_dddddd += 4;

		switch (_dddddd)
		{
		case 4: case 5: case 6: case 7:
			{
				const uint64_t xy = _dddddd < 6 ? r.x : r.y;
				const uint32_t v = static_cast<uint32_t>(xy >> ((_dddddd & 1) ? 24 : 0)) & 0xffffff;
				return sa ? (v >> 8) : v;
			}
		case 8: case 9:
			{
				const uint64_t img = static_cast<uint64_t>(_dddddd == 8 ? r.a : r.b);
				return sa ? static_cast<uint32_t>(img >> 16) & 0xffff : static_cast<uint32_t>(img >> 8) & 0xffffff;
			}
		case 10: case 11:
			{
				const int64_t img = _dddddd == 10 ? r.a : r.b;
				return static_cast<uint32_t>(img >> 56) & 0xffffff;
			}
		case 12: case 13:
			{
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
		case 49:	r.sc = static_cast<uint8_t>(val & 0x1f); break;
		case 56:	r.sz = val; break;
		case 57:	r.sr = val; m_ccrDirty = 0; break;
		case 58:	r.omr = val; break;
		case 59:	r.sp = val; break;
		case 60:	pushSS(uint64_t(val) << 24 | (r.ss[(r.sp + 1) & 15] & 0xffffff)); break;
		case 61:	r.ss[r.sp & 15] = (r.ss[r.sp & 15] & (uint64_t(0xffffff) << 24)) | val; break;
		case 62:	r.la = val; break;
		case 63:	r.lc = val; break;
		default:	break;
		}
	}

	uint32_t DSP::decode_ddddd_read(const uint32_t _ddddd)
	{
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
			{
				auto& xy = _ddddd < 6 ? r.x : r.y;
				const uint32_t shift = (_ddddd & 1) ? 24 : 0;
				const uint64_t v = sa ? ((val & 0xffff) << 8) : val;
				xy = ((xy & ~(uint64_t(0xffffff) << shift)) | (v << shift)) & 0xffffffffffffull;
				return true;
			}
		case 8: case 9:
			{
				auto& acc = _ddddd == 8 ? r.a : r.b;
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

	bool DSP::decode_ddddd_write(const uint32_t _ddddd, const uint8_t _val)
	{
		auto& r = regs();
		const uint32_t val = _val;

		switch (_ddddd)
		{
		case 4: case 5: case 6: case 7:
			{
				auto& xy = _ddddd < 6 ? r.x : r.y;
				const uint32_t shift = (_ddddd & 1) ? 24 : 0;
				xy = ((xy & ~(uint64_t(0xffffff) << shift)) | (uint64_t(val << 16) << shift)) & 0xffffffffffffull;
				return true;
			}
		case 8: case 9: case 10: case 11: case 12: case 13:
			return decode_ddddd_write(_ddddd, val);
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
		case 0:	return decode_dddddd_read(4);
		case 1:	return decode_dddddd_read(5);
		case 2:	return getA();
		case 3:	return getB();
		default: return kBadBad;
		}
	}

	uint32_t DSP::decode_ff_read(const uint32_t _ff)
	{
		switch (_ff)
		{
		case 0:	return decode_dddddd_read(6);
		case 1:	return decode_dddddd_read(7);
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
			_hi = decode_dddddd_read(_lll == 0 ? 12 : 13);
			_lo = decode_dddddd_read(_lll == 0 ? 8 : 9);
			return;
		case 2:
			_hi = decode_dddddd_read(5);
			_lo = decode_dddddd_read(4);
			return;
		case 3:
			_hi = decode_dddddd_read(7);
			_lo = decode_dddddd_read(6);
			return;
		case 4:
		case 5:
			{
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
						_hi = static_cast<uint32_t>(static_cast<int64_t>(static_cast<int16_t>(img >> 40))) & 0xffffff;
						_lo = static_cast<uint32_t>(img >> 24) & 0xffff;
					}
					return;
				}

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
			decode_ddddd_write(_lll == 0 ? 12u : 13u, hi);
			decode_ddddd_write(_lll == 0 ? 8u : 9u, lo);
			return;
		case 2:
		case 3:
			{
				auto& xy = _lll == 2 ? r.x : r.y;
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
			return _ab ? r.a : r.b;
		case 2:
		case 3:
			{
				const uint64_t xy = (_jjj & 7) == 2 ? r.x : r.y;
				if (sa)
				{
					const uint64_t hi16 = (xy >> 32) & 0xffff;
					const uint64_t lo16 = (xy >> 8) & 0xffff;
					return signextend((hi16 << 32) | (lo16 << 16), 48) * 256;
				}
				return signextend(xy & 0xffffffffffffull, 48) * 256;
			}
		default:
			{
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

	void DSP::pushSS(const uint64_t _entry)
	{
		auto& r = regs();
		++r.sp;
		++r.sc;
		r.ss[r.sp & 15] = _entry & 0xffffffffffffull;
	}

	uint64_t DSP::popSS()
	{
		auto& r = regs();
		const uint64_t entry = r.ss[r.sp & 15];
		--r.sp;
		--r.sc;
		return entry;
	}

	void DSP::pushPCSR()
	{
		updateDirtyCCR();
		pushSS((uint64_t(regs().pc & 0xffffff) << 24) | (regs().sr & 0xffffff));
	}

	void DSP::leaveLoop()
	{
		auto& r = regs();
		const uint64_t top = r.ss[r.sp & 15];
		const uint64_t below = r.ss[(r.sp - 1) & 15];

		r.sr = (r.sr & ~(kSrLF | kSrFV)) | (static_cast<uint32_t>(top) & (kSrLF | kSrFV));
		r.lc = static_cast<uint32_t>(below) & 0xffffff;
		r.la = static_cast<uint32_t>(below >> 24) & 0xffffff;
		r.sp -= 2;
		r.sc -= 2;
	}

	void DSP::do_end()
	{
		leaveLoop();
	}

	uint32_t DSP::peripheralRead(const EMemArea _area, const uint32_t _addr, const Instruction _inst)
	{
		return getPeriph(_area == MemArea_Y ? 1 : 0)->read(_addr | 0xff0000, _inst) & 0xffffff;
	}

	void DSP::peripheralWrite(const EMemArea _area, const uint32_t _addr, const uint32_t _value)
	{
		getPeriph(_area == MemArea_Y ? 1 : 0)->write(_addr | 0xff0000, _value & 0xffffff);
	}

	namespace
	{
		bool isPeripheralAddress(const uint32_t _addr, const uint32_t _sr)
		{
			return _addr > ((_sr & kSrSC) ? 0xff7fu : 0xffff7fu);
		}
	}

	uint32_t DSP::memReadRouted(const EMemArea _area, const uint32_t _addr, const Instruction _inst)
	{
		if (_area != MemArea_P && isPeripheralAddress(_addr, regs().sr))
			return peripheralRead(_area, _addr, _inst);
		return memory().get(_area, _addr);
	}

	void DSP::memWriteRouted(const EMemArea _area, const uint32_t _addr, const uint32_t _value)
	{
		if (_area != MemArea_P && isPeripheralAddress(_addr, regs().sr))
		{
			peripheralWrite(_area, _addr, _value);
			return;
		}
		EMemArea area = _area;
		memory().dspWrite(area, _addr, _value & 0xffffff);
	}

	void DSP::execInterpreted()
	{
		auto& r = regs();
		const uint32_t pc = r.pc;
		if (pc >= m_opcodeCache.size())
		{
			LOG("PC outside P memory: " << HEX(pc));
			return;
		}
		m_currentInstrAddress = pc;
		uint32_t op;
		memory().getOpcode(pc, op, m_extensionWord);
		++r.pc;
		m_instrLength = 1;
		(this->*m_opcodeCache[pc].op)(op);
		if (m_currentInstrAddress == pc)
			++m_instructions;
	}

	bool DSP::do_start(const uint32_t* _lc, const uint32_t _la)
	{
		auto& r = regs();

		pushSS((uint64_t(r.la & 0xffffff) << 24) | (r.lc & 0xffffff));

		r.la = _la & 0xffffff;
		bool forever = true;
		if (_lc)
		{
			r.lc = *_lc;
			forever = false;
		}

		pushPCSR();

		r.sr |= kSrLF;
		r.sr = forever ? (r.sr | kSrFV) : (r.sr & ~kSrFV);

		++m_instructions;

		const int32_t scStart = r.sc;
		bool endReached = false;

		while (true)
		{
			m_currentExecFunc(*this);

			const uint32_t pc = r.pc;
			if (pc >= m_opcodeCache.size())
			{
				// the loop cannot go on outside P memory; its stack entries stay
				LOG("PC outside P memory: " << HEX(pc));
				return true;
			}
			m_currentInstrAddress = pc;
			uint32_t op;
			memory().getOpcode(pc, op, m_extensionWord);
			++r.pc;
			m_instrLength = 1;
			(this->*m_opcodeCache[pc].op)(op);

			if (m_currentInstrAddress == pc)
				++m_instructions;

			if (m_currentInstrAddress + m_instrLength == r.la + 1)
				endReached = true;

			if (r.pc == r.la + 1 && endReached)
			{
				if (!(r.sr & kSrLF))
					return true;

				if ((r.sr & kSrFV) || static_cast<int32_t>(r.lc) > 1)
				{
					if (!(r.sr & kSrFV))
						--r.lc;
					r.pc = static_cast<uint32_t>(r.ss[r.sp & 15] >> 24) & 0xffffff;
					endReached = false;
					continue;
				}

				r.pc = r.la + 1;
				do_end();
				return true;
			}

			if (static_cast<int32_t>(r.sc) < scStart)
				return true;
		}
	}

	bool DSP::rep_exec(const uint32_t _loopCount)
	{
		auto& r = regs();

		const uint32_t savedLc = r.lc;
		r.lc = _loopCount ? _loopCount : 0x10000;
		++m_instructions;

		const uint32_t pc = r.pc;
		if (pc >= m_opcodeCache.size())
		{
			LOG("PC outside P memory: " << HEX(pc));
			r.lc = savedLc;
			return true;
		}
		m_currentInstrAddress = pc;
		uint32_t op;
		memory().getOpcode(pc, op, m_extensionWord);
		++r.pc;
		--r.lc;
		m_instrLength = 1;
		(this->*m_opcodeCache[pc].op)(op);
		if (m_currentInstrAddress == pc)
			++m_instructions;

		const uint32_t resume = r.pc;

		while (static_cast<int32_t>(r.lc) > 0)
		{
			--r.lc;
			(this->*m_opcodeCache[m_currentInstrAddress].op)(op);
			++m_instructions;
		}

		r.pc = resume;
		r.lc = savedLc;
		return true;
	}
}
