#pragma once

#include <cstdint>

#include "dsp56k/dsp.h"
#include "dsp56k/interpreter/interpreter_ccr.h"

// Value helpers shared by the interpreter's handler files.
namespace dsp56k::interp
{
	constexpr uint32_t kBadBad = 0xbadbad;

	// Codes of the six-bit register field (decode_dddddd_read, decode_dddddd_write) for the data ALU registers
	enum RegisterCode : uint32_t
	{
		kRegX0 = 4, kRegX1 = 5, kRegY0 = 6, kRegY1 = 7,
		kRegA0 = 8, kRegB0 = 9, kRegA2 = 10, kRegB2 = 11, kRegA1 = 12, kRegB1 = 13, kRegA = 14, kRegB = 15,
	};

	constexpr int64_t kImageLowByte = 0xff;
	constexpr int64_t kImageMostNegative = INT64_MIN;
	constexpr int64_t kImageMostPositive = INT64_MAX & ~kImageLowByte;

	constexpr int32_t signextend24(const uint32_t _v)
	{
		return static_cast<int32_t>(_v << 8) >> 8;
	}

	constexpr int64_t signextend(const uint64_t _v, const int _bits)
	{
		return static_cast<int64_t>(_v << (64 - _bits)) >> (64 - _bits);
	}

	// A 24-bit word as accumulator image: sign-extended into A2:A1, A0 zero
	constexpr int64_t imageFrom24(const uint32_t _v)
	{
		return static_cast<int64_t>(signextend24(_v)) * (int64_t(1) << 32);
	}

	// A 16-bit value (sixteen-bit arithmetic) at accumulator bits 32-47, sign-extended upward
	constexpr int64_t imageFrom16(const uint32_t _v)
	{
		return static_cast<int64_t>(static_cast<int16_t>(_v & 0xffff)) * (int64_t(1) << 40);
	}

	constexpr uint32_t a1Of(const int64_t _image)
	{
		return static_cast<uint32_t>(static_cast<uint64_t>(_image) >> 32) & 0xffffff;
	}

	constexpr int64_t withA1(const int64_t _image, const uint32_t _a1)
	{
		const uint64_t cleared = static_cast<uint64_t>(_image) & ~(uint64_t(0xffffff) << 32);
		return static_cast<int64_t>(cleared | (uint64_t(_a1 & 0xffffff) << 32));
	}

	constexpr bool bit(const uint64_t _v, const uint32_t _bit)
	{
		return ((_v >> _bit) & 1) != 0;
	}

	constexpr uint32_t bitreverse24(uint32_t _v)
	{
		uint32_t r = 0;
		for (int i = 0; i < 24; ++i)
		{
			r = (r << 1) | (_v & 1);
			_v >>= 1;
		}
		return r;
	}

	constexpr uint64_t magnitude(const int64_t _image)
	{
		return _image < 0 ? (~static_cast<uint64_t>(_image) + 1) : static_cast<uint64_t>(_image);
	}

	// X0 (0), Y0 (1), X1 (2) or Y1 (3) by a 2-bit selector (the order of the qq fields; QQ of the S,#n forms
	// differs): bit 0 picks Y, bit 1 the high half
	inline uint32_t xyHalf(const DspRegs& _r, const uint32_t _sel)
	{
		const uint64_t xy = (_sel & 1) ? _r.y : _r.x;
		return static_cast<uint32_t>(xy >> ((_sel & 2) * 12)) & 0xffffff;
	}

	// Above the peripheral boundary: $FFFF7F, or $FF7F in sixteen-bit compatibility mode
	inline bool isPeripheralAddress(const uint32_t _addr, const uint32_t _sr)
	{
		return _addr > ((_sr & kSrSC) ? 0xff7fu : 0xffff7fu);
	}

	// X0, X1, Y0 or Y1 (register codes 4-7) as a move reads it: right-aligned in sixteen-bit arithmetic
	inline uint32_t readXYHalf(const DspRegs& _r, const uint32_t _code)
	{
		const uint64_t xy = _code < kRegY0 ? _r.x : _r.y;
		const uint32_t v = static_cast<uint32_t>(xy >> ((_code & 1) ? 24 : 0)) & 0xffffff;
		return (_r.sr & kSrSA) ? (v >> 8) : v;
	}

	// X0, X1, Y0 or Y1 as a move writes it: a 16-bit value goes to bits 8-23 in sixteen-bit arithmetic
	inline void writeXYHalf(DspRegs& _r, const uint32_t _code, const uint32_t _value)
	{
		auto& xy = _code < kRegY0 ? _r.x : _r.y;
		const uint32_t shift = (_code & 1) ? 24 : 0;
		const uint64_t v = (_r.sr & kSrSA) ? ((_value & 0xffff) << 8) : (_value & 0xffffff);
		xy = ((xy & ~(uint64_t(0xffffff) << shift)) | (v << shift)) & 0xffffffffffffull;
	}

	// by Mn itself: the mask is 0 in multiple wrap-around of size 1 (Mn = $8000, $C000) too
	inline bool isBitReverse(const DspRegs& _r, const uint32_t _n)
	{
		return (_r.m[_n] & 0xffff) == 0;
	}

	// Nn as a signed step, negated for the subtracting modes
	inline int32_t nStep(const uint32_t _nn, const bool _subtract)
	{
		const int32_t d = signextend24(_nn);
		return _subtract ? -d : d;
	}
}

// Address generation, inline for the effective-address templates of the move and bit handlers.
namespace dsp56k
{
	// Rn plus d by the addressing mode of register _n, which Mn's low 16 bits select (see set_m); bit-reverse
	// steps of one are handled by the caller
	inline uint32_t DSP::addressAdd(const uint32_t _n, const uint32_t _r, const int32_t _d) const
	{
		const auto& r = m_regs;
		const uint32_t m = r.m[_n] & 0xffff;

		if (m == 0xffff) [[likely]]
			return (_r + static_cast<uint32_t>(_d)) & 0xffffff;

		if (m == 0 || (m & 0x8000)) [[unlikely]]
			return addressAddSpecial(_n, _r, _d);

		// modulo Mn + 1: only an offset with a bit inside the mask wraps, so a whole block moves linearly
		const uint32_t mask = r.mMask[_n];
		const uint32_t modulo = r.mModulo[_n];
		const int32_t lower = static_cast<int32_t>(_r & ~mask);
		const int32_t upper = lower + static_cast<int32_t>(m);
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

	// Rn plus or minus one, the step of (Rn)+, (Rn)- and -(Rn): the same arithmetic as addressAdd with the
	// offset's magnitude 1, which always has a bit inside a modulo mask; the mode comes from Mn's low 16 bits
	[[gnu::always_inline]] inline uint32_t DSP::addressStep(const uint32_t _n, const uint32_t _r, const int32_t _d) const
	{
		const auto& r = m_regs;
		const uint32_t m = r.m[_n] & 0xffff;
		if (m == 0xffff) [[likely]]
			return (_r + static_cast<uint32_t>(_d)) & 0xffffff;

		const uint32_t mask = r.mMask[_n];
		if (m - 1 < 0x7fff) [[likely]]
		{
			// modulo Mn + 1 within the block [lower, lower + Mn], lower = Rn with the mask bits cleared
			const uint32_t offset = _r & mask;
			const int32_t modulo = static_cast<int32_t>(r.mModulo[_n]);
			int32_t res = static_cast<int32_t>(_r) + _d;
			if (_d > 0)
			{
				// Rn + 1 above the upper bound
				if (offset >= m)
					res -= modulo;
			}
			else
			{
				// Rn - 1 below the lower bound, then above the upper one
				if (offset == 0)
					res += modulo;
				if (res > static_cast<int32_t>(_r - offset + m))
					res -= modulo;
			}
			return static_cast<uint32_t>(res) & 0xffffff;
		}

		if (m == 0) [[unlikely]]
			return _r ^ 1;	// reverse carry
		// multiple wrap-around
		return ((_r & ~mask) | ((_r + static_cast<uint32_t>(_d)) & mask)) & 0xffffff;
	}

	// Rn plus or minus Nn
	inline uint32_t DSP::addressAddN(const uint32_t _n, const uint32_t _r, const bool _subtract) const
	{
		if (interp::isBitReverse(m_regs, _n)) [[unlikely]]
			return addressAddReverse(_n, _r, m_regs.n[_n], _subtract);
		return addressAdd(_n, _r, interp::nStep(m_regs.n[_n], _subtract));
	}

	[[gnu::always_inline]] inline uint32_t DSP::decode_MMMRRR_read(const uint32_t _mmm, const uint32_t _rrr)
	{
		auto& r = m_regs;
		const uint32_t rn = r.r[_rrr];

		switch (_mmm)
		{
		case 0:	r.r[_rrr] = addressAddN(_rrr, rn, true);	return rn;	// (Rn)-Nn
		case 1:	r.r[_rrr] = addressAddN(_rrr, rn, false);	return rn;	// (Rn)+Nn
		case 2:	r.r[_rrr] = addressStep(_rrr, rn, -1);		return rn;	// (Rn)-
		case 3:	r.r[_rrr] = addressStep(_rrr, rn, 1);		return rn;	// (Rn)+
		case 4:	return rn;												// (Rn)
		case 5:	return addressAddN(_rrr, rn, false);					// (Rn+Nn)
		case 6:																// absolute address or immediate
			if (_rrr == 0 || _rrr == 4)
				return interpretedExtensionWord();
			return interp::kBadBad;
		case 7:																// -(Rn)
			r.r[_rrr] = addressStep(_rrr, rn, -1);
			return r.r[_rrr];
		default:
			return interp::kBadBad;
		}
	}

	inline uint32_t DSP::decode_RRR_read(const uint32_t _rrr, const int32_t _offset) const
	{
		return addressAdd(_rrr, m_regs.r[_rrr], _offset);
	}

	// MM 0 (Rn), 1 (Rn)+Nn, 2 (Rn)-, 3 (Rn)+ as decode_MMMRRR_read forms them; (Rn)+, the step of most
	// XY moves, is tested first
	[[gnu::always_inline]] inline uint32_t DSP::decode_XMove_MMRRR(const uint32_t _mm, const uint32_t _rrr)
	{
		auto& r = m_regs;
		const uint32_t rn = r.r[_rrr];
		if (_mm == 3) [[likely]]
			r.r[_rrr] = addressStep(_rrr, rn, 1);
		else if (_mm == 2)
			r.r[_rrr] = addressStep(_rrr, rn, -1);
		else if (_mm == 1)
			r.r[_rrr] = addressAddN(_rrr, rn, false);
		return rn;
	}

	// X and Y: the peripherals above the boundary, the external bus in its range (the peripherals decode
	// first where both claim an address); P is plain memory
	inline uint32_t DSP::memReadRouted(const EMemArea _area, const uint32_t _addr, const Instruction _inst)
	{
		if (_area != MemArea_P) [[likely]]
		{
			if (interp::isPeripheralAddress(_addr, m_regs.sr)) [[unlikely]]
				return peripheralRead(_area, _addr, _inst);
			if (isExternalBusAddress(_addr)) [[unlikely]]
				return externalBusRead(_addr);
		}
		return m_memory.get(_area, _addr);
	}

	inline void DSP::memWriteRouted(const EMemArea _area, const uint32_t _addr, const uint32_t _value)
	{
		if (_area != MemArea_P) [[likely]]
		{
			if (interp::isPeripheralAddress(_addr, m_regs.sr)) [[unlikely]]
			{
				peripheralWrite(_area, _addr, _value);
				return;
			}
			if (isExternalBusAddress(_addr)) [[unlikely]]
			{
				externalBusWrite(_addr, _value);
				return;
			}
		}
		EMemArea area = _area;
		m_memory.dspWrite(area, _addr, _value & 0xffffff);
	}

	// The common case inline: no scaling, no sixteen-bit arithmetic
	[[gnu::always_inline]] inline uint32_t DSP::readAccumulator24(const int _ab)
	{
		using namespace interp;
		if (m_regs.sr & (kSrS0 | kSrS1 | kSrSA)) [[unlikely]]
			return readAccumulator24Scaled(_ab);

		const int64_t img = _ab ? m_regs.b : m_regs.a;
		const int64_t top = img >> 55;
		if (top != 0 && top != -1) [[unlikely]]
		{
			m_regs.sr |= kSrL;
			return img < 0 ? 0x800000 : 0x7fffff;
		}
		return a1Of(img);
	}

	// Flags of every multiply: Z, V (and L) when the accumulation or rounding overflowed 56 bits (saturation
	// mode: also when the result needs more than 48 bits, and the result saturates), E U N pending
	inline void DSP::mulFlags(const int _ab, const bool _overflow)
	{
		auto& acc = _ab ? m_regs.b : m_regs.a;
		acc &= ~interp::kImageLowByte;

		uint32_t v = _overflow ? (interp::kSrV | interp::kSrL) : 0;
		if (m_regs.sr & interp::kSrSM) [[unlikely]]
		{
			const int64_t top = acc >> 55;
			if (top != 0 && top != -1)
			{
				v = interp::kSrV | interp::kSrL;
				acc = acc < 0 ? static_cast<int64_t>(0xff80000000000000ull) : static_cast<int64_t>(0x007fffffffffff00ull);
			}
		}
		// L is sticky: set with V, never cleared here
		ccrUpdate(interp::kSrV | interp::kSrZ, v | (acc == 0 ? interp::kSrZ : 0));
		m_regs.sr |= v & interp::kSrL;
		ccrResult(acc);
	}

	// The two halves of a parallel instruction; the move sees the accumulators as they were before the ALU
	// operation, and an accumulator the ALU operation changed keeps the ALU's value
	inline void DSP::runParallel(const OpcodeCacheEntry& _entry, const unsigned int op)
	{
		auto& r = m_regs;

		if (_entry.moveSkipsAccumulators)
		{
			_entry.callAlu(*this, op);
			_entry.callMove(*this, op);
			return;
		}

		if (_entry.moveOnlyStores)
		{
			_entry.callMove(*this, op);
			_entry.callAlu(*this, op);
			return;
		}

		const int64_t a = r.a;
		const int64_t b = r.b;

		_entry.callAlu(*this, op);

		const int64_t aluA = r.a;
		const int64_t aluB = r.b;
		r.a = a;
		r.b = b;

		_entry.callMove(*this, op);

		if (aluA != a)
			r.a = aluA;
		if (aluB != b)
			r.b = aluB;
	}

	// The extension word; it moves PC on except while a fast interrupt runs its vector
	inline uint32_t DSP::interpretedExtensionWord()
	{
		++m_instrLength;
		if (m_processingMode != FastInterrupt)
			++m_regs.pc;
		return m_extensionWord;
	}
}
