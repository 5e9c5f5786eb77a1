#pragma once

#include <cstdint>

#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	// Registers named by opcode fields. Ids 0-48 are single registers, the others composites and operand pairs.
	enum class Register : int32_t
	{
		Invalid = -1,

		a0, a1, a2, b0, b1, b2,
		x0, x1, y0, y1,
		r0, r1, r2, r3, r4, r5, r6, r7,
		n0, n1, n2, n3, n4, n5, n6, n7,
		m0, m1, m2, m3, m4, m5, m6, m7,
		pc, la, lc,
		ssh, ssl, sp,
		sc, ep, vba, sz,
		emr, mr, ccr,		// SR bits 16-23, 8-15, 0-7
		eom, com,			// OMR bits 8-15, 0-7

		A, B,
		A10, B10,
		AB, BA,
		X, Y,

		X0X0, X0X1, X1X0, X1X1,
		Y0Y0, Y0Y1, Y1Y0, Y1Y1,
		X0Y0, X0Y1, X1Y0, X1Y1,
		Y0X0, Y0X1, Y1X0, Y1X1,

		sr, omr,

		Count
	};

	// A set of DSP registers; bit n stands for the single register whose id is n.
	enum class RegisterMask : uint64_t
	{
		None = 0,
	};

	constexpr RegisterMask operator|(RegisterMask _a, RegisterMask _b) { return static_cast<RegisterMask>(static_cast<uint64_t>(_a) | static_cast<uint64_t>(_b)); }
	constexpr RegisterMask operator&(RegisterMask _a, RegisterMask _b) { return static_cast<RegisterMask>(static_cast<uint64_t>(_a) & static_cast<uint64_t>(_b)); }
	constexpr RegisterMask operator^(RegisterMask _a, RegisterMask _b) { return static_cast<RegisterMask>(static_cast<uint64_t>(_a) ^ static_cast<uint64_t>(_b)); }
	constexpr RegisterMask operator~(RegisterMask _a) { return static_cast<RegisterMask>(~static_cast<uint64_t>(_a)); }
	constexpr RegisterMask& operator|=(RegisterMask& _a, RegisterMask _b) { return _a = _a | _b; }
	constexpr RegisterMask& operator&=(RegisterMask& _a, RegisterMask _b) { return _a = _a & _b; }
	constexpr bool any(RegisterMask _m) { return _m != RegisterMask::None; }

	// The mask bits of a register; a composite gives the bits of its parts, Invalid gives none.
	constexpr RegisterMask convert(const Register _reg)
	{
		const auto bit = [](Register _r) { return static_cast<RegisterMask>(uint64_t(1) << static_cast<int32_t>(_r)); };

		const auto id = static_cast<int32_t>(_reg);
		if (id >= 0 && id <= static_cast<int32_t>(Register::com))
			return bit(_reg);

		switch (_reg)
		{
		case Register::A:		return bit(Register::a0) | bit(Register::a1) | bit(Register::a2);
		case Register::B:		return bit(Register::b0) | bit(Register::b1) | bit(Register::b2);
		case Register::A10:		return bit(Register::a0) | bit(Register::a1);
		case Register::B10:		return bit(Register::b0) | bit(Register::b1);
		case Register::AB:
		case Register::BA:		return convert(Register::A) | convert(Register::B);
		case Register::X:		return bit(Register::x0) | bit(Register::x1);
		case Register::Y:		return bit(Register::y0) | bit(Register::y1);
		case Register::X0X0:	return bit(Register::x0);
		case Register::X0X1:
		case Register::X1X0:	return bit(Register::x0) | bit(Register::x1);
		case Register::X1X1:	return bit(Register::x1);
		case Register::Y0Y0:	return bit(Register::y0);
		case Register::Y0Y1:
		case Register::Y1Y0:	return bit(Register::y0) | bit(Register::y1);
		case Register::Y1Y1:	return bit(Register::y1);
		case Register::X0Y0:
		case Register::Y0X0:	return bit(Register::x0) | bit(Register::y0);
		case Register::X0Y1:
		case Register::Y1X0:	return bit(Register::x0) | bit(Register::y1);
		case Register::X1Y0:
		case Register::Y0X1:	return bit(Register::x1) | bit(Register::y0);
		case Register::X1Y1:
		case Register::Y1X1:	return bit(Register::x1) | bit(Register::y1);
		case Register::sr:		return bit(Register::emr) | bit(Register::mr) | bit(Register::ccr);
		case Register::omr:		return bit(Register::eom) | bit(Register::com);
		default:				return RegisterMask::None;
		}
	}

	// Register of a 6-bit register code, Invalid for unassigned codes.
	Register getRegisterDDDDDD(uint32_t _dddddd);

	// Register of a 5-bit program-control register code, Invalid for unassigned codes.
	Register getRegister_ddddd_pcr(uint32_t _ddddd);

	// The register one field of one opcode names, Invalid when the instruction has no such field.
	Register getRegister(Instruction _inst, Field _field, TWord _op);

	// Registers one instruction form writes and reads for an opcode word. Both masks are cleared first.
	void getRegisters(RegisterMask& _written, RegisterMask& _read, Instruction _inst, TWord _op);
}
