/*
 * Runs parallel moves through templates whose direction, address mode and, for XY moves, registers
 * are fixed at compile time, leaving only register numbers and addresses to decode at run time.
 * X:ea and Y:ea share move_ea, which picks the address path by mode and passes data through the
 * inline register accessors. An XY double load first tries a call-free path that either completes
 * the move or leaves the state untouched, so the general path can then decode the same word from
 * the start. Handlers work directly on the DSP's registers, so the order of register reads,
 * address updates and register writes matters.
 */
#pragma once

// The field-specialised move handlers (X:ea, X:aa, Y:ea, Y:aa, XY) and their address-mode templates;
// included where the dispatch table instantiates them.

#include "dsp56k/interpreter/interpreter_decoders.h"

namespace dsp56k
{
	// Decoding the address may also step the address register, so it must happen exactly once per
	// access.
	template<Instruction Inst, unsigned int MMM> uint32_t DSP::readMem(unsigned int op, const EMemArea _area)
	{
		const uint32_t addr = decode_MMMRRR_read(MMM, (op >> 8) & 7);
		return memReadRouted(_area, addr, Inst);
	}

	// The caller reads the value beforehand, so the register update made here cannot change what
	// is stored.
	template<Instruction Inst, unsigned int MMM> void DSP::writeMem(unsigned int op, const EMemArea _area, const uint32_t _value)
	{
		const uint32_t addr = decode_MMMRRR_read(MMM, (op >> 8) & 7);
		memWriteRouted(_area, addr, _value);
	}

	// The five-bit register field as the decoder reads it, with the data ALU registers that moves use most inline
	[[gnu::always_inline]] inline uint32_t DSP::readMoveRegister(const uint32_t _ddddd)
	{
		// Relies on the codes of X0, X1, Y0 and Y1 being consecutive.
		if (_ddddd >= interp::kRegX0 && _ddddd <= interp::kRegY1)
			return interp::readXYHalf(m_regs, _ddddd);
		// The code of A is even and that of B odd, so the low bit is the accumulator index.
		if (_ddddd == interp::kRegA || _ddddd == interp::kRegB)
			return readAccumulator24(static_cast<int>(_ddddd & 1));
		return decode_ddddd_read(_ddddd);
	}

	[[gnu::always_inline]] inline void DSP::writeMoveRegister(const uint32_t _ddddd, const uint32_t _value)
	{
		if (_ddddd >= interp::kRegX0 && _ddddd <= interp::kRegY1)
			interp::writeXYHalf(m_regs, _ddddd, _value);
		else if (_ddddd == interp::kRegA || _ddddd == interp::kRegB)
			writeAccumulator24(static_cast<int>(_ddddd & 1), _value);
		else
			decode_ddddd_write(_ddddd, _value);
	}

	// #xxxxxx,D: the extension word is the value
	template<Instruction Inst, EMemArea Area, unsigned int W, unsigned int MMM> void DSP::move_ddddd_MMMRRR(unsigned int op)
	{
		// An immediate can only be a source, and it exists only in mode 6; other instantiations
		// are refused at compile time.
		static_assert(W == 1 && MMM == 6);
		const uint32_t ddddd = (((op >> 20) & 3) << 3) | ((op >> 16) & 7);
		decode_ddddd_write(ddddd, interpretedExtensionWord());
	}

	template<EMemArea Area, Instruction Inst, unsigned int W, unsigned int MMM> void DSP::move_ea(unsigned int op)
	{
		// The register code is split: bits 20-21 are its upper two bits, bits 16-18 its lower
		// three. 01 and 110 give 14, accumulator A.
		const uint32_t ddddd = (((op >> 20) & 3) << 3) | ((op >> 16) & 7);
		const uint32_t rrr = (op >> 8) & 7;

		if constexpr (W == 0)
		{
			// Read before the address is formed, so storing R0 through (R0)+ writes R0 as it was
			// before the increment.
			const uint32_t value = readMoveRegister(ddddd);
			// Mode 4 is plain (Rn): the register is the address and is not updated, so the decoder
			// can be skipped.
			if constexpr (MMM == 4)
				memWriteRouted(Area, regs().r[rrr], value);
			else if constexpr (MMM == 6)
				memWriteRouted(Area, interpretedExtensionWord(), value);
			else
				writeMem<Inst, MMM>(op, Area, value);
		}
		else
		{
			uint32_t value;
			if constexpr (MMM == 4)
			{
				value = memReadRouted(Area, regs().r[rrr], Inst);
			}
			else if constexpr (MMM == 6)
			{
				// Within mode 6, register field 4 marks an immediate; otherwise the extension word
				// is an absolute address.
				if (rrr == 4)
				{
					move_ddddd_MMMRRR<Inst, Area, 1, 6>(op);
					return;
				}
				value = memReadRouted(Area, interpretedExtensionWord(), Inst);
			}
			else
			{
				value = readMem<Inst, MMM>(op, Area);
			}
			// Comes after the address update, so a load into the address register itself leaves
			// the loaded word there, not the incremented address.
			writeMoveRegister(ddddd, value);
		}
	}

	// X:ea and Y:ea differ only in their memory area
	template<unsigned int W, unsigned int MMM> void DSP::opCE_Movex_ea(unsigned int op)
	{
		move_ea<MemArea_X, Movex_ea, W, MMM>(op);
	}

	template<unsigned int W, unsigned int MMM> void DSP::opCE_Movey_ea(unsigned int op)
	{
		move_ea<MemArea_Y, Movey_ea, W, MMM>(op);
	}

	template<unsigned int W> void DSP::opCE_Movex_aa(unsigned int op)
	{
		const uint32_t ddddd = (((op >> 20) & 3) << 3) | ((op >> 16) & 7);
		const uint32_t aa = (op >> 8) & 0x3f;
		EMemArea area = MemArea_X;
		if constexpr (W == 0)
			memory().dspWrite(area, aa, decode_ddddd_read(ddddd));
		else
			decode_ddddd_write(ddddd, memory().get(area, aa));
	}

	template<unsigned int W> void DSP::opCE_Movey_aa(unsigned int op)
	{
		const uint32_t ddddd = (((op >> 20) & 3) << 3) | ((op >> 16) & 7);
		// Six bits address words 0-63, so no address register is involved.
		const uint32_t aa = (op >> 8) & 0x3f;
		EMemArea area = MemArea_Y;
		if constexpr (W == 0)
			memory().dspWrite(area, aa, decode_ddddd_read(ddddd));
		else
			decode_ddddd_write(ddddd, memory().get(area, aa));
	}

	// Rn + 1 for (Rn)+ in linear or modulo addressing; false for the other modes
	[[gnu::always_inline]] inline bool DSP::addressIncrementFast(const uint32_t _n, uint32_t& _next) const
	{
		const auto& r = m_regs;
		const uint32_t rn = r.r[_n];
		const uint32_t m = r.m[_n] & 0xffff;
		// 0xffff in the low 16 bits of the modifier means linear addressing.
		if (m == 0xffff) [[likely]]
		{
			_next = (rn + 1) & 0xffffff;
			return true;
		}
		// Accepts modifiers 1 to 0x7fff. Zero wraps to the largest unsigned value and is refused
		// by the same comparison, as is 0x8000 and above.
		if (m - 1 >= 0x7fff)
			return false;
		// Steps by one and drops back by the modulus at the end of the buffer. With m = 4, mMask =
		// 7 and mModulo = 5, address 0x104 goes to 0x100 while 0x103 goes to 0x104. mMask and
		// mModulo must be kept in step with m.
		_next = (rn + 1 - ((rn & r.mMask[_n]) >= m ? r.mModulo[_n] : 0)) & 0xffffff;
		return true;
	}

	// The common form, X0/X1 and Y0/Y1 loaded through (Rn)+ on both sides, linear or modulo, inside both
	// memories and without sixteen-bit arithmetic: it makes no calls, so it needs no frame. False, having
	// changed nothing, for anything else.
	template<unsigned int ee, unsigned int ff> [[gnu::always_inline]] inline bool DSP::movexyLoadPostIncrement(const unsigned int op)
	{
		// Both two-bit mode fields must be 3, X in bits 11-12 and Y in bits 20-21.
		constexpr uint32_t kPostIncrementBoth = (3u << 11) | (3u << 20);
		auto& r = m_regs;
		if ((op & kPostIncrementBoth) != kPostIncrementBoth || (r.sr & interp::kSrSA))
			return false;

		const uint32_t rrrX = (op >> 8) & 7;
		const uint32_t rr = (op >> 13) & 3;
		// Y uses the bank of four that X does not, bit 10 being the top bit of the X register
		// number: X on R5 with rr = 2 pairs with R2, X on R1 with R6. The two updates can
		// therefore never hit the same register.
		const uint32_t rrrY = (op & 0x400) ? rr : rr + 4;

		uint32_t xNext, yNext;
		// The new addresses stay in locals, since a later test may still refuse the move.
		if (!addressIncrementFast(rrrX, xNext) || !addressIncrementFast(rrrY, yNext))
			return false;

		const uint32_t xAddr = r.r[rrrX];
		const uint32_t yAddr = r.r[rrrY];
		const Memory& mem = m_memory;
		if (xAddr >= mem.fastLimit(MemArea_X) || yAddr >= mem.fastLimit(MemArea_Y))
			return false;

		// Registers change from here on, so no path below may return false.
		r.r[rrrX] = xNext;
		r.r[rrrY] = yNext;

		constexpr uint32_t xShift = ee ? 24 : 0;
		constexpr uint32_t yShift = ff ? 24 : 0;
		const uint64_t xv = mem.getMemAreaPtr(MemArea_X)[xAddr] & 0xffffff;
		const uint64_t yv = mem.getMemAreaPtr(MemArea_Y)[yAddr] & 0xffffff;
		r.x = ((r.x & ~(uint64_t(0xffffff) << xShift)) | (xv << xShift)) & 0xffffffffffffull;
		r.y = ((r.y & ~(uint64_t(0xffffff) << yShift)) | (yv << yShift)) & 0xffffffffffffull;
		return true;
	}

	template<unsigned int W, unsigned int w, unsigned int ee, unsigned int ff> void DSP::opCE_Movexy(unsigned int op)
	{
		// Only double loads into X0/X1 and Y0/Y1 can qualify; other combinations skip the attempt
		// at compile time.
		if constexpr (W == 1 && w == 1 && ee < 2 && ff < 2)
		{
			if (movexyLoadPostIncrement<ee, ff>(op)) [[likely]]
				return;
		}
		movexyGeneral<W, w, ee, ff>(op);
	}

	template<unsigned int W, unsigned int w, unsigned int ee, unsigned int ff> void DSP::movexyGeneral(unsigned int op)
	{
		const uint32_t rrrX = (op >> 8) & 7;
		const uint32_t rr = (op >> 13) & 3;
		const uint32_t rrrY = (op & 0x400) ? rr : rr + 4;

		// Both addresses are formed, and both registers stepped, before data moves.
		const uint32_t xAddr = decode_XMove_MMRRR((op >> 11) & 3, rrrX);
		const uint32_t yAddr = decode_XMove_MMRRR((op >> 20) & 3, rrrY);

		EMemArea areaX = MemArea_X;
		EMemArea areaY = MemArea_Y;

		// ee: X0, X1, A, B; ff: Y0, Y1, A, B; the registers are known here, no decoder needed
		constexpr uint32_t xReg = interp::kRegX0 + ee;
		// These codes are used only when the field is 0 or 1. For 2 and 3, subtracting 2 gives the
		// accumulator index.
		constexpr uint32_t yReg = interp::kRegY0 + ff;

		// Stores come before loads, so A stored on one side and loaded on the other writes its old
		// value to memory.
		if constexpr (W == 0)
			memory().dspWrite(areaX, xAddr, ee < 2 ? interp::readXYHalf(m_regs, xReg) : readAccumulator24(ee - 2));
		if constexpr (w == 0)
			memory().dspWrite(areaY, yAddr, ff < 2 ? interp::readXYHalf(m_regs, yReg) : readAccumulator24(ff - 2));
		if constexpr (W == 1)
		{
			const uint32_t v = memory().get(areaX, xAddr);
			if constexpr (ee < 2)
				interp::writeXYHalf(m_regs, xReg, v);
			else
				writeAccumulator24(ee - 2, v);
		}
		if constexpr (w == 1)
		{
			const uint32_t v = memory().get(areaY, yAddr);
			if constexpr (ff < 2)
				interp::writeXYHalf(m_regs, yReg, v);
			else
				writeAccumulator24(ff - 2, v);
		}
	}
}
