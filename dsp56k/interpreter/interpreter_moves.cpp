// Data moves: register and immediate moves, class I and II moves, long moves, displacement moves,
// MOVEC, MOVEM, MOVEP and LRA. Effective-address, displacement and class II operands reach the peripherals
// above their boundary and the external bus in its range, a long move's absolute address too; a long move
// through a register, short addresses and the XY forms reach plain memory.

#include "dsp56k/interpreter/interpreter_moves.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		// Mode 6 with register field 4. Handlers compare it with op bits 8-13: on a match the
		// extension word is the operand itself, while mode 6 with another register field takes it
		// as an absolute address.
		constexpr uint32_t kImmediateEa = 0x34;	// MMMRRR 110100

		// The bit that picks the memory side moves with the encoding, so callers pass it: bit 6
		// for MOVEC and for the memory side of MOVEP, bit 16 for the peripheral side of the pp
		// forms.
		EMemArea sideOf(const unsigned int _op, const uint32_t _bit)
		{
			return ((_op >> _bit) & 1) ? MemArea_Y : MemArea_X;
		}
	}

	void DSP::op_Move_Nop(unsigned int)
	{
	}

	void DSP::op_Move_xx(unsigned int op)
	{
		decode_ddddd_write((op >> 16) & 0x1f, static_cast<uint8_t>((op >> 8) & 0xff));
	}

	void DSP::op_Mover(unsigned int op)
	{
		// The source code sits in bits 13-17 and the destination in bits 8-12. The value is
		// complete before the write starts, so naming the same register twice is harmless.
		const uint32_t value = decode_ddddd_read((op >> 13) & 0x1f);
		decode_ddddd_write((op >> 8) & 0x1f, value);
	}

	void DSP::op_Move_ea(unsigned int op)
	{
		// The address is dropped on purpose: the call is made for the address register update it
		// performs. Only two mode bits are passed, so the modes stay within 0-3.
		decode_MMMRRR_read((op >> 11) & 3, (op >> 8) & 7);
	}

	void DSP::op_Movexy(unsigned int)
	{
		// every word of this form runs its field-specialised handler
	}

	template<Instruction Inst, EMemArea Area> void DSP::move_Rnxxxx(unsigned int op)
	{
		// The extension word is a signed 24-bit displacement: 0xfffffe reads as -2.
		const int32_t disp = signextend24(interpretedExtensionWord());
		const uint32_t addr = decode_RRR_read((op >> 8) & 7, disp);
		// Bit 6 set loads the register from memory, clear stores it. Both directions use the full
		// six-bit register code.
		if (op & 0x40)
			decode_dddddd_write(op & 0x3f, memReadRouted(Area, addr, Inst));
		else
			memWriteRouted(Area, addr, decode_dddddd_read(op & 0x3f));
	}

	void DSP::op_Movex_Rnxxxx(unsigned int op)	{ move_Rnxxxx<Movex_Rnxxxx, MemArea_X>(op); }
	void DSP::op_Movey_Rnxxxx(unsigned int op)	{ move_Rnxxxx<Movey_Rnxxxx, MemArea_Y>(op); }

	namespace
	{
		// Joins the split seven-bit displacement: bits 11-16 of the word are its upper six bits
		// and bit 6 is its lowest. The range is -64 to 63. With the upper field 111111 and bit 6
		// clear, raw is 0x7e, which sign-extends to -2.
		int32_t shortDisplacement(const unsigned int _op)
		{
			const uint32_t raw = (((_op >> 11) & 0x3f) << 1) | ((_op >> 6) & 1);
			return static_cast<int32_t>(signextend(raw, 7));
		}
	}

	void DSP::op_Movex_Rnxxx(unsigned int op)
	{
		// The register field has just four bits here, so this form reaches codes 0-15 of the
		// five-bit set and nothing above.
		const uint32_t addr = decode_RRR_read((op >> 8) & 7, shortDisplacement(op));
		if (op & 0x10)
			decode_ddddd_write(op & 0xf, memReadRouted(MemArea_X, addr, Movex_Rnxxx));
		else
			memWriteRouted(MemArea_X, addr, decode_ddddd_read(op & 0xf));
	}

	void DSP::op_Movey_Rnxxx(unsigned int op)
	{
		const uint32_t addr = decode_RRR_read((op >> 8) & 7, shortDisplacement(op));
		if (op & 0x10)
			decode_ddddd_write(op & 0xf, memReadRouted(MemArea_Y, addr, Movey_Rnxxx));
		else
			memWriteRouted(MemArea_Y, addr, decode_ddddd_read(op & 0xf));
	}

	// Two moves in one word: an accumulator goes to Y0 or Y1, and X0, X1, A or B is exchanged with
	// X memory. The accumulator is read before the memory side runs, so loading A while A is also
	// the source of the Y half still passes on the old A.
	void DSP::op_Movexr_ea(unsigned int op)
	{
		auto& r = regs();
		const uint32_t ff = (op >> 18) & 3;

		// S2 -> D2, right-aligned in every mode
		const uint32_t s2 = readAccumulator24(static_cast<int>((op >> 17) & 1));
		// Each 48-bit register keeps its low half in bits 0-23 and its high half in bits 24-47.
		// Shift 24 therefore targets Y1 and shift 0 targets Y0; the mask preserves the half that
		// is not written.
		const uint32_t shift = (op & 0x10000) ? 24 : 0;
		r.y = (r.y & ~(uint64_t(0xffffff) << shift)) | (uint64_t(s2) << shift);

		const uint32_t mmm = (op >> 11) & 7;
		const uint32_t rrr = (op >> 8) & 7;
		// Maps the two-bit field to five-bit register codes: 0 and 1 give 4 and 5 (X0, X1), 2 and
		// 3 give 14 and 15 (A, B).
		const uint32_t eeReg = ff < 2 ? 4 + ff : 12 + ff;

		if (!(op & 0x8000))
		{
			const uint32_t addr = decode_MMMRRR_read(mmm, rrr);
			memWriteRouted(MemArea_X, addr, decode_ee_read(ff));
			return;
		}

		uint32_t value;
		// Just one branch runs, so the extension word is consumed once, either as the value or
		// inside the address decoder.
		if (((op >> 8) & 0x3f) == kImmediateEa)
			value = interpretedExtensionWord();
		else
			value = memReadRouted(MemArea_X, decode_MMMRRR_read(mmm, rrr), Movexr_ea);
		decode_ddddd_write(eeReg, value);
	}

	// The mirror of op_Movexr_ea with its fields in other places: the accumulator comes from bit
	// 19, the X half from bit 18 and the memory-side register from bits 16-17.
	void DSP::op_Moveyr_ea(unsigned int op)
	{
		auto& r = regs();
		const uint32_t ff = (op >> 16) & 3;

		const uint32_t s1 = readAccumulator24(static_cast<int>((op >> 19) & 1));
		const uint32_t shift = (op & 0x40000) ? 24 : 0;
		r.x = (r.x & ~(uint64_t(0xffffff) << shift)) | (uint64_t(s1) << shift);

		const uint32_t mmm = (op >> 11) & 7;
		const uint32_t rrr = (op >> 8) & 7;
		// Fields 0 and 1 give codes 6 and 7 (Y0, Y1); 2 and 3 give 14 and 15 (A, B), as on the X
		// side.
		const uint32_t ffReg = ff < 2 ? 6 + ff : 12 + ff;

		if (!(op & 0x8000))
		{
			const uint32_t value = decode_ff_read(ff);
			const uint32_t addr = decode_MMMRRR_read(mmm, rrr);
			memWriteRouted(MemArea_Y, addr, value);
			return;
		}

		uint32_t value;
		if (((op >> 8) & 0x3f) == kImmediateEa)
			value = interpretedExtensionWord();
		else
			value = memReadRouted(MemArea_Y, decode_MMMRRR_read(mmm, rrr), Moveyr_ea);
		decode_ddddd_write(ffReg, value);
	}

	namespace
	{
		// Builds the value for the whole accumulator from one register half, so the caller
		// replaces the extension and low parts too. In sixteen-bit arithmetic mode just the low 16
		// bits of the half take part.
		int64_t classTwoImage(const uint32_t _reg, const bool _sa)
		{
			return _sa ? imageFrom16(_reg & 0xffff) : imageFrom24(_reg);
		}
	}

	void DSP::op_Movexr_A(unsigned int op)
	{
		const int ab = static_cast<int>((op >> 16) & 1);
		// Decoded even for the immediate field, so the extension word is taken there as well and
		// the address register update is not lost in the other modes.
		const uint32_t addr = decode_MMMRRR_read((op >> 11) & 7, (op >> 8) & 7);
		// into the immediate field the accumulator is limited all the same and stored nowhere
		const uint32_t value = readAccumulator24(ab);
		if (((op >> 8) & 0x3f) != kImmediateEa)
			memWriteRouted(MemArea_X, addr, value);
		// X0 goes into the accumulator last. The old accumulator was captured above, so memory
		// receives the value from before this instruction.
		const uint32_t x0 = static_cast<uint32_t>(regs().x) & 0xffffff;
		(ab ? regs().b : regs().a) = classTwoImage(x0, (regs().sr & kSrSA) != 0);
	}

	void DSP::op_Moveyr_A(unsigned int op)
	{
		const int ab = static_cast<int>((op >> 16) & 1);
		const uint32_t addr = decode_MMMRRR_read((op >> 11) & 7, (op >> 8) & 7);
		// into the immediate field the accumulator is limited all the same and stored nowhere
		const uint32_t value = readAccumulator24(ab);
		if (((op >> 8) & 0x3f) != kImmediateEa)
			memWriteRouted(MemArea_Y, addr, value);
		// Same order as in op_Movexr_A: the old accumulator is already captured and stored when Y0
		// replaces it.
		const uint32_t y0 = static_cast<uint32_t>(regs().y) & 0xffffff;
		(ab ? regs().b : regs().a) = classTwoImage(y0, (regs().sr & kSrSA) != 0);
	}

	template<Instruction Inst> void DSP::move_L(unsigned int op)
	{
		// The three-bit register selector is split: bit 19 is its top bit, bits 16-17 the lower
		// two. Bit 19 set with 01 below gives 5.
		const uint32_t lll = (((op >> 19) & 1) << 2) | ((op >> 16) & 3);
		const uint32_t ea = (op >> 8) & 0x3f;
		uint32_t addr;
		if constexpr (Inst == Movel_ea)
			addr = decode_MMMRRR_read(ea >> 3, ea & 7);
		else
			addr = ea;

		// #xxxx: word B in both halves, and a store into it stores nothing; an absolute address reaches the
		// peripherals and the external bus, X:address and Y:address; a short one and one in a register plain memory
		const bool immediate = Inst == Movel_ea && ea == kImmediateEa;
		// Also true for the immediate field, whose mode is 6 too. That is why read tests immediate
		// first and the store path returns before calling write.
		const bool absolute = Inst == Movel_ea && (ea >> 3) == 6;
		const auto read = [&](const EMemArea _area)
		{
			EMemArea area = _area;
			if (immediate)
				return addr;
			return absolute ? memReadRouted(_area, addr, Inst) : memory().get(area, addr);
		};
		const auto write = [&](const EMemArea _area, const uint32_t _value)
		{
			EMemArea area = _area;
			if (absolute)
				memWriteRouted(_area, addr, _value);
			else
				memory().dspWrite(area, addr, _value);
		};

		if (op & 0x8000)
		{
			// Both words are fetched before a register changes, X supplying the high half and Y
			// the low half.
			const uint32_t hi = read(MemArea_X);
			const uint32_t lo = read(MemArea_Y);
			decode_LLL_write(lll, hi, lo);
		}
		else
		{
			uint32_t hi, lo;
			// Runs ahead of the immediate test, so any limiting done while reading the registers
			// happens even when nothing is stored.
			decode_LLL_read(lll, hi, lo);
			if (immediate)
				return;
			// Y first: an external word that X and Y share keeps the X half
			write(MemArea_Y, lo);
			write(MemArea_X, hi);
		}
	}

	void DSP::op_Movel_ea(unsigned int op)	{ move_L<Movel_ea>(op); }
	void DSP::op_Movel_aa(unsigned int op)	{ move_L<Movel_aa>(op); }

	void DSP::op_Lra_Rn(unsigned int op)
	{
		// The base is the address of this instruction, not of the next one. The sum wraps at 24
		// bits: at 0x000100 with Rn = 0xfffff0 the result is 0x0000f0.
		decode_ddddd_write(op & 0x1f, (regs().r[(op >> 8) & 7] + m_currentInstrAddress) & 0xffffff);
	}

	void DSP::op_Lra_xxxx(unsigned int op)
	{
		// A signed displacement allows targets below the instruction: at 0x000010, the word
		// 0xfffff0 (-16) yields 0.
		const int32_t disp = signextend24(interpretedExtensionWord());
		decode_ddddd_write(op & 0x1f, (m_currentInstrAddress + static_cast<uint32_t>(disp)) & 0xffffff);
	}

	// Control registers DDDDD are the six-bit register codes 32-63
	uint32_t DSP::readControlRegister(const uint32_t _ddddd)
	{
		// The mask keeps the sum within 32-63 even if a caller passes more than five bits: field
		// 0x19 becomes code 57.
		return decode_dddddd_read((_ddddd & 0x1f) + 32);
	}

	void DSP::writeControlRegister(const uint32_t _ddddd, const uint32_t _value)
	{
		decode_dddddd_write((_ddddd & 0x1f) + 32, _value);
	}

	void DSP::op_Movec_ea(unsigned int op)
	{
		const EMemArea area = sideOf(op, 6);
		const uint32_t ea = (op >> 8) & 0x3f;

		if (op & 0x8000)
		{
			uint32_t value;
			if (ea == kImmediateEa)
			{
				value = interpretedExtensionWord();
				// an immediate for an M register in sixteen-bit compatibility has 16 bits
				if ((op & 0x1f) < 8 && (regs().sr & kSrSC))
					value &= 0xffff;
			}
			else
				value = memReadRouted(area, decode_MMMRRR_read(ea >> 3, ea & 7), Movec_ea);
			// Written after the operand is fetched, so a load into an M register still forms its
			// address with the old modifier.
			writeControlRegister(op & 0x1f, value);
			return;
		}

		const uint32_t addr = decode_MMMRRR_read(ea >> 3, ea & 7);
		memWriteRouted(area, addr, readControlRegister(op & 0x1f));
	}

	void DSP::op_Movec_aa(unsigned int op)
	{
		EMemArea area = sideOf(op, 6);
		// The short address is the six-bit field itself, covering words 0-63 of the chosen side.
		const uint32_t aa = (op >> 8) & 0x3f;
		if (op & 0x8000)
			writeControlRegister(op & 0x1f, memory().get(area, aa));
		else
			memory().dspWrite(area, aa, readControlRegister(op & 0x1f));
	}

	void DSP::op_Movec_S1D2(unsigned int op)
	{
		// The other register has a full six-bit code. Bit 15 set writes the control register from
		// it, clear copies the control register out.
		const uint32_t reg = (op >> 8) & 0x3f;
		if (op & 0x8000)
			writeControlRegister(op & 0x1f, decode_dddddd_read(reg));
		else
			decode_dddddd_write(reg, readControlRegister(op & 0x1f));
	}

	void DSP::op_Movec_xx(unsigned int op)
	{
		// The eight-bit immediate is zero-extended, so the register receives 0-255.
		writeControlRegister(op & 0x1f, (op >> 8) & 0xff);
	}

	template<Instruction Inst> void DSP::movem(unsigned int op)
	{
		const uint32_t ea = (op >> 8) & 0x3f;
		if (!(op & 0x8000))
		{
			// Read before the address is decoded: storing the same address register that the mode
			// steps writes its old value.
			const uint32_t value = decode_dddddd_read(op & 0x3f);
			const uint32_t addr = decode_MMMRRR_read(ea >> 3, ea & 7);
			memWriteP(addr, value);
			return;
		}

		uint32_t value;
		if (ea == kImmediateEa)
			value = interpretedExtensionWord();
		else
			value = memory().get(MemArea_P, decode_MMMRRR_read(ea >> 3, ea & 7));
		decode_dddddd_write(op & 0x3f, value);
	}

	void DSP::op_Movem_ea(unsigned int op)
	{
		movem<Movem_ea>(op);
	}

	void DSP::op_Movem_aa(unsigned int op)
	{
		// Words 0-63 of program memory. As in the other handlers here, stores to P go through
		// memWriteP while loads read memory directly.
		const uint32_t aa = (op >> 8) & 0x3f;
		if (op & 0x8000)
			decode_dddddd_write(op & 0x3f, memory().get(MemArea_P, aa));
		else
			memWriteP(aa, decode_dddddd_read(op & 0x3f));
	}

	void DSP::op_Movep_ppea(unsigned int op)
	{
		const EMemArea periph = sideOf(op, 16);
		const EMemArea side = sideOf(op, 6);
		// The six-bit field counts up from 0xffffc0, so pp spans 0xffffc0-0xffffff; field 5 is
		// 0xffffc5.
		const uint32_t pp = 0xffffc0 + (op & 0x3f);
		const uint32_t ea = (op >> 8) & 0x3f;
		// For the immediate field the decoder returns the extension word itself, which is why addr
		// serves as the value below. Fetching the word again there would consume a second one.
		const uint32_t addr = decode_MMMRRR_read(ea >> 3, ea & 7);

		if (op & 0x8000)
		{
			const uint32_t value = ea == kImmediateEa ? addr : memReadRouted(side, addr, Movep_ppea);
			peripheralWrite(periph, pp, value);
		}
		else
		{
			memWriteRouted(side, addr, peripheralRead(periph, pp, Movep_ppea));
		}
	}

	void DSP::op_Movep_Xqqea(unsigned int op)
	{
		const EMemArea side = sideOf(op, 6);
		// The qq window is 0xffff80-0xffffbf, directly below the pp one.
		const uint32_t qq = 0xffff80 + (op & 0x3f);
		const uint32_t ea = (op >> 8) & 0x3f;

		if (op & 0x8000)
		{
			// Here the address is decoded only when it is needed, so the immediate case must fetch
			// the extension word itself.
			const uint32_t value = ea == kImmediateEa ? interpretedExtensionWord() : memReadRouted(side, decode_MMMRRR_read(ea >> 3, ea & 7), Movep_Xqqea);
			peripheralWrite(MemArea_X, qq, value);
		}
		else
		{
			const uint32_t value = peripheralRead(MemArea_X, qq, Movep_Xqqea);
			memWriteRouted(side, decode_MMMRRR_read(ea >> 3, ea & 7), value);
		}
	}

	// Differs from op_Movep_Xqqea in the peripheral side alone; the memory side still comes from
	// bit 6.
	void DSP::op_Movep_Yqqea(unsigned int op)
	{
		const EMemArea side = sideOf(op, 6);
		const uint32_t qq = 0xffff80 + (op & 0x3f);
		const uint32_t ea = (op >> 8) & 0x3f;

		if (op & 0x8000)
		{
			const uint32_t value = ea == kImmediateEa ? interpretedExtensionWord() : memReadRouted(side, decode_MMMRRR_read(ea >> 3, ea & 7), Movep_Yqqea);
			peripheralWrite(MemArea_Y, qq, value);
		}
		else
		{
			const uint32_t value = peripheralRead(MemArea_Y, qq, Movep_Yqqea);
			memWriteRouted(side, decode_MMMRRR_read(ea >> 3, ea & 7), value);
		}
	}

	void DSP::op_Movep_eapp(unsigned int op)
	{
		const EMemArea periph = sideOf(op, 16);
		const uint32_t pp = 0xffffc0 + (op & 0x3f);
		const uint32_t ea = (op >> 8) & 0x3f;
		// The effective address lies in program memory, so no bit selects its side; bit 16 chooses
		// the peripheral side.
		const uint32_t addr = decode_MMMRRR_read(ea >> 3, ea & 7);

		// P:#xxxx: the extension word is the word
		if (op & 0x8000)
			peripheralWrite(periph, pp, ea == kImmediateEa ? addr : memory().get(MemArea_P, addr));
		else
			memWriteP(addr, peripheralRead(periph, pp, Movep_eapp));
	}

	void DSP::op_Movep_eaqq(unsigned int op)
	{
		const EMemArea periph = sideOf(op, 6);
		const uint32_t qq = 0xffff80 + (op & 0x3f);
		const uint32_t ea = (op >> 8) & 0x3f;
		const uint32_t addr = decode_MMMRRR_read(ea >> 3, ea & 7);

		// This form has its direction in bit 14, not bit 15 as in the other MOVEP handlers, and
		// its peripheral side in bit 6.
		if (op & 0x4000)
			peripheralWrite(periph, qq, ea == kImmediateEa ? addr : memory().get(MemArea_P, addr));
		else
			memWriteP(addr, peripheralRead(periph, qq, Movep_eaqq));
	}

	void DSP::op_Movep_Spp(unsigned int op)
	{
		const EMemArea periph = sideOf(op, 16);
		const uint32_t pp = 0xffffc0 + (op & 0x3f);
		// Codes 0-3 fold onto 4-7 through the "| 4" below, so 1 and 5 both read X1. Codes from 8
		// up take the decoder.
		const uint32_t reg = (op >> 8) & 0x3f;

		// X0, X1, Y0 and Y1 (codes 0-7) are what a peripheral move mostly writes: no decoder call for them
		if (op & 0x8000)
			peripheralWrite(periph, pp, reg < 8 ? readXYHalf(regs(), reg | 4) : decode_dddddd_read(reg));
		else
			decode_dddddd_write(reg, peripheralRead(periph, pp, Movep_Spp));
	}

	void DSP::op_Movep_SXqq(unsigned int op)
	{
		// The six-bit offset is split: bit 6 of the word carries weight 32 and bits 0-4 the rest.
		// Bit 6 set with 3 below gives 0xffffa3.
		const uint32_t qq = 0xffff80 + (((op >> 6) & 1) << 5) + (op & 0x1f);
		const uint32_t reg = (op >> 8) & 0x3f;

		if (op & 0x8000)
			peripheralWrite(MemArea_X, qq, reg < 8 ? readXYHalf(regs(), reg | 4) : decode_dddddd_read(reg));
		else
			decode_dddddd_write(reg, peripheralRead(MemArea_X, qq, Movep_SXqq));
	}

	void DSP::op_Movep_SYqq(unsigned int op)
	{
		// Offset split as in op_Movep_SXqq, applied to the Y peripherals.
		const uint32_t qq = 0xffff80 + (((op >> 6) & 1) << 5) + (op & 0x1f);
		const uint32_t reg = (op >> 8) & 0x3f;

		if (op & 0x8000)
			peripheralWrite(MemArea_Y, qq, reg < 8 ? readXYHalf(regs(), reg | 4) : decode_dddddd_read(reg));
		else
			decode_dddddd_write(reg, peripheralRead(MemArea_Y, qq, Movep_SYqq));
	}
}
