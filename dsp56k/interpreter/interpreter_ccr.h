#pragma once

#include <cstdint>

#include "dsp56k/dsp.h"

// SR masks of the interpreter's handlers, from the core's SR bit positions, and its condition-code helpers.
namespace dsp56k::interp
{
	constexpr uint32_t kSrC = srMask(SRB_C);
	constexpr uint32_t kSrV = srMask(SRB_V);
	constexpr uint32_t kSrZ = srMask(SRB_Z);
	constexpr uint32_t kSrN = srMask(SRB_N);
	constexpr uint32_t kSrU = srMask(SRB_U);
	constexpr uint32_t kSrE = srMask(SRB_E);
	constexpr uint32_t kSrL = srMask(SRB_L);
	// the bits derived lazily from the last ALU result
	constexpr uint32_t kSrEUN = kSrE | kSrU | kSrN;

	constexpr uint32_t kSrS0 = srMask(SRB_S0);
	constexpr uint32_t kSrS1 = srMask(SRB_S1);
	constexpr uint32_t kSrSC = srMask(SRB_SC);
	constexpr uint32_t kSrLF = srMask(SRB_LF);
	constexpr uint32_t kSrFV = srMask(SRB_FV);
	constexpr uint32_t kSrSA = srMask(SRB_SA);
	constexpr uint32_t kSrSM = srMask(SRB_SM);
	constexpr uint32_t kSrRM = srMask(SRB_RM);
}

namespace dsp56k
{
	// E, U and N of the last result under the scaling mode in force now
	inline void DSP::deriveDirtyCCR()
	{
		using namespace interp;

		const uint32_t dirty = m_ccrDirty;
		m_ccrDirty = 0;

		const int64_t value = static_cast<int64_t>(m_ccrLastResult) >> 8;
		auto& sr = m_regs.sr;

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
			const uint64_t bits = static_cast<uint64_t>(value);
			const bool u = ((bits >> low) & 1) == ((bits >> (low - 1)) & 1);
			sr = u ? (sr | kSrU) : (sr & ~kSrU);
		}
		if (dirty & kSrN)
		{
			const bool n = ((static_cast<uint64_t>(value) >> 55) & 1) != 0;
			sr = n ? (sr | kSrN) : (sr & ~kSrN);
		}
	}

	inline void DSP::updateDirtyCCR()
	{
		if (m_ccrDirty) [[unlikely]]
			deriveDirtyCCR();
	}

	// The result of a data ALU operation: E, U and N are derived from it when SR is next read
	inline void DSP::ccrResult(const int64_t _image)
	{
		m_ccrLastResult = static_cast<uint64_t>(_image);
		m_ccrDirty |= interp::kSrEUN;
	}

	// Several condition codes at once: the _affected bits of SR take their values from _bits
	inline void DSP::ccrUpdate(const uint32_t _affected, const uint32_t _bits)
	{
		m_regs.sr = (m_regs.sr & ~_affected) | (_bits & _affected);
		m_ccrDirty &= ~_affected;
	}

	inline void DSP::ccrSet(const uint32_t _bits, const bool _set)
	{
		auto& sr = m_regs.sr;
		sr = _set ? (sr | _bits) : (sr & ~_bits);
		// a bit set directly is no longer derived from the last result
		m_ccrDirty &= ~_bits;
	}

	inline bool DSP::decode_cccc(const uint32_t _cccc)
	{
		using namespace interp;
		updateDirtyCCR();

		// each case reads only its own bits
		const uint32_t sr = m_regs.sr;
		const auto is = [sr](const uint32_t _bit) { return (sr & _bit) != 0; };
		const auto nXorV = [&]() { return is(kSrN) != is(kSrV); };

		switch (_cccc)
		{
		case 0:		return !is(kSrC);										// CC
		case 1:		return !nXorV();										// GE
		case 2:		return !is(kSrZ);										// NE
		case 3:		return !is(kSrN);										// PL
		case 4:		return !is(kSrZ) && (sr & (kSrU | kSrE));				// NN
		case 5:		return !is(kSrE);										// EC
		case 6:		return !is(kSrL);										// LC
		case 7:		return !is(kSrZ) && !nXorV();							// GT
		case 8:		return is(kSrC);										// CS
		case 9:		return nXorV();											// LT
		case 10:	return is(kSrZ);										// EQ
		case 11:	return is(kSrN);										// MI
		case 12:	return is(kSrZ) || !(sr & (kSrU | kSrE));				// NR
		case 13:	return is(kSrE);										// ES
		case 14:	return is(kSrL);										// LS
		case 15:	return is(kSrZ) || nXorV();								// LE
		default:	return false;
		}
	}
}
