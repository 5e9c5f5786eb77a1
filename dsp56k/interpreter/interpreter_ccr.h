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
	// E, U and N of an accumulator image whose integer part starts above bit _low of the accumulator value
	inline uint32_t eunOf(const uint64_t _image, const uint32_t _low)
	{
		using namespace interp;
		const uint64_t value = _image >> 8;
		const int64_t integer = static_cast<int64_t>(_image) >> (8 + _low);
		const uint32_t e = static_cast<uint64_t>(integer + 1) > 1 ? kSrE : 0;
		const uint32_t u = (((value >> _low) ^ (value >> (_low - 1))) & 1) ? 0 : kSrU;
		const uint32_t n = static_cast<uint32_t>((value >> 55) & 1) << SRB_N;
		return e | u | n;
	}

	// E, U and N of the last result under the scaling mode in force now
	inline void DSP::deriveDirtyCCR()
	{
		using namespace interp;

		const uint32_t dirty = m_ccrDirty & kSrEUN;
		m_ccrDirty = 0;

		auto& sr = m_regs.sr;

		// bit below the integer part by S1:S0: 47 unscaled, 48 scaling down, 46 scaling up, 47 with both set;
		// unscaled, the common case, with fixed shifts
		uint32_t eun;
		if (!(sr & (kSrS0 | kSrS1))) [[likely]]
		{
			eun = eunOf(m_ccrLastResult, 47);
		}
		else
		{
			constexpr uint8_t kLow[4] = {47, 48, 46, 47};
			eun = eunOf(m_ccrLastResult, kLow[(sr >> SRB_S0) & 3]);
		}

		sr = (sr & ~dirty) | (eun & dirty);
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

	// The sixteen conditions as the manual's condition table defines them, on the condition codes C, V, Z, N,
	// U, E and L (SR bits 0-6)
	constexpr bool conditionOf(const uint32_t _cccc, const uint32_t _ccr)
	{
		using namespace interp;

		const auto is = [_ccr](const uint32_t _bit) { return (_ccr & _bit) != 0; };
		const bool nXorV = is(kSrN) != is(kSrV);

		switch (_cccc)
		{
		case 0:		return !is(kSrC);										// CC
		case 1:		return !nXorV;											// GE
		case 2:		return !is(kSrZ);										// NE
		case 3:		return !is(kSrN);										// PL
		case 4:		return !is(kSrZ) && (_ccr & (kSrU | kSrE));				// NN
		case 5:		return !is(kSrE);										// EC
		case 6:		return !is(kSrL);										// LC
		case 7:		return !is(kSrZ) && !nXorV;								// GT
		case 8:		return is(kSrC);										// CS
		case 9:		return nXorV;											// LT
		case 10:	return is(kSrZ);										// EQ
		case 11:	return is(kSrN);										// MI
		case 12:	return is(kSrZ) || !(_ccr & (kSrU | kSrE));				// NR
		case 13:	return is(kSrE);										// ES
		case 14:	return is(kSrL);										// LS
		case 15:	return is(kSrZ) || nXorV;								// LE
		default:	return false;
		}
	}

	// Every condition's value for each of the 128 combinations of SR bits 0-6, one bit per combination: a
	// condition is one table look-up instead of a switch in every branch
	struct ConditionTable
	{
		uint64_t bits[16][2] = {};

		constexpr ConditionTable()
		{
			for (uint32_t cccc = 0; cccc < 16; ++cccc)
			{
				for (uint32_t ccr = 0; ccr < 128; ++ccr)
				{
					if (conditionOf(cccc, ccr))
						bits[cccc][ccr >> 6] |= uint64_t(1) << (ccr & 63);
				}
			}
		}
	};

	inline constexpr ConditionTable kConditionTable{};

	[[gnu::always_inline]] inline bool DSP::decode_cccc(const uint32_t _cccc)
	{
		using namespace interp;

		// only the conditions that read E, U or N derive the pending bits, as generated code does
		constexpr uint32_t kReadsEUN = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 9) |
			(1u << 11) | (1u << 12) | (1u << 13) | (1u << 15);
		if ((kReadsEUN >> (_cccc & 0xf)) & 1)
			updateDirtyCCR();

		if (_cccc > 15) [[unlikely]]
			return false;
		const uint32_t ccr = m_regs.sr & 0x7f;
		return (kConditionTable.bits[_cccc][ccr >> 6] >> (ccr & 63)) & 1;
	}
}
