// Single-bit test and change handlers: BCHG, BCLR, BSET, BTST.

#include "dsp56k/interpreter/interpreter_decoders.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		// First instruction of each group, indexed by BitOpChange. The form is added to it, so the
		// Instruction values of a group must be consecutive and in the order of BitOpForm.
		constexpr Instruction kFirstForm[] = {Bchg_ea, Bclr_ea, Bset_ea, Btst_ea};
	}

	// The form (ea, aa, pp, qq, register) and the change are template arguments: no run-time switch on them
	template<DSP::BitOpForm Form, DSP::BitOpChange Change> void DSP::bitOp(unsigned int op)
	{
		constexpr auto inst = static_cast<Instruction>(kFirstForm[static_cast<int>(Change)] + static_cast<int32_t>(Form));
		const uint32_t n = op & 0x1f;
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		const uint32_t field = (op >> 8) & 0x3f;

		enum class Target { Memory, Peripheral, Bus, Register, Immediate } target;
		uint32_t addr = 0;
		uint32_t value;

		switch (Form)
		{
		case BitOpForm::Ea:
			// For BTST this mode names an immediate: the extension word is itself the tested value
			// and there is no address.
			if (Change == BitOpChange::Test && field == 0x34)
			{
				target = Target::Immediate;
				value = interpretedExtensionWord();
				break;
			}
			// The address is worked out once and reused for the write, so the read and the write
			// hit the same place.
			addr = decode_MMMRRR_read((field >> 3) & 7, field & 7);
			// Peripheral space is checked first, then the external bus; everything else is memory.
			// The choice is kept so that the write goes back the same way.
			target = isPeripheralAddress(addr, regs().sr) ? Target::Peripheral : isExternalBusAddress(addr) ? Target::Bus : Target::Memory;
			value = target == Target::Peripheral ? peripheralRead(area, addr, inst) : target == Target::Bus ? externalBusRead(addr) : memory().get(area, addr);
			break;
		case BitOpForm::Aa:
			// The short absolute form reaches addresses 0 to 63 and goes straight to memory
			// without the checks above.
			addr = field;
			target = Target::Memory;
			value = memory().get(area, addr);
			break;
		case BitOpForm::Pp:
		case BitOpForm::Qq:
			// The two short peripheral forms cover 64 addresses each: field 5 is 0xffffc5 for pp
			// and 0xffff85 for qq.
			addr = (Form == BitOpForm::Pp ? 0xffffc0 : 0xffff80) + field;
			target = Target::Peripheral;
			value = peripheralRead(area, addr, inst);
			break;
		default:
			target = Target::Register;
			value = decode_dddddd_read(field);
			break;
		}

		// C receives the bit as it was before the change: toggling bit 3 of 0x000008 sets C and
		// writes 0.
		const bool old = bit(value, n);
		ccrSet(kSrC, old);

		// BTST ends here and never writes to its operand.
		if constexpr (Change == BitOpChange::Test)
			return;

		switch (Change)
		{
		case BitOpChange::Toggle:	value ^= 1u << n; break;
		case BitOpChange::Clear:	value &= ~(1u << n); break;
		// Stands for Set; Test has already returned.
		default:					value |= 1u << n; break;
		}

		switch (target)
		{
		case Target::Memory:
			{
				EMemArea a = area;
				// Memory words have 24 bits, so a change to bit 24 or above is dropped.
				memory().dspWrite(a, addr, value & 0xffffff);
			}
			break;
		case Target::Peripheral:
			peripheralWrite(area, addr, value);
			break;
		case Target::Bus:
			externalBusWrite(addr, value);
			break;
		case Target::Register:
			decode_dddddd_write(field, value);
			break;
		// Immediate is only chosen by BTST, which does not get this far.
		default:
			break;
		}
	}

	void DSP::op_Bchg_ea(unsigned int op)	{ bitOp<BitOpForm::Ea, BitOpChange::Toggle>(op); }
	void DSP::op_Bchg_aa(unsigned int op)	{ bitOp<BitOpForm::Aa, BitOpChange::Toggle>(op); }
	void DSP::op_Bchg_pp(unsigned int op)	{ bitOp<BitOpForm::Pp, BitOpChange::Toggle>(op); }
	void DSP::op_Bchg_qq(unsigned int op)	{ bitOp<BitOpForm::Qq, BitOpChange::Toggle>(op); }
	void DSP::op_Bchg_D(unsigned int op)	{ bitOp<BitOpForm::D, BitOpChange::Toggle>(op); }

	void DSP::op_Bclr_ea(unsigned int op)	{ bitOp<BitOpForm::Ea, BitOpChange::Clear>(op); }
	void DSP::op_Bclr_aa(unsigned int op)	{ bitOp<BitOpForm::Aa, BitOpChange::Clear>(op); }
	void DSP::op_Bclr_pp(unsigned int op)	{ bitOp<BitOpForm::Pp, BitOpChange::Clear>(op); }
	void DSP::op_Bclr_qq(unsigned int op)	{ bitOp<BitOpForm::Qq, BitOpChange::Clear>(op); }
	void DSP::op_Bclr_D(unsigned int op)	{ bitOp<BitOpForm::D, BitOpChange::Clear>(op); }

	void DSP::op_Bset_ea(unsigned int op)	{ bitOp<BitOpForm::Ea, BitOpChange::Set>(op); }
	void DSP::op_Bset_aa(unsigned int op)	{ bitOp<BitOpForm::Aa, BitOpChange::Set>(op); }
	void DSP::op_Bset_pp(unsigned int op)	{ bitOp<BitOpForm::Pp, BitOpChange::Set>(op); }
	void DSP::op_Bset_qq(unsigned int op)	{ bitOp<BitOpForm::Qq, BitOpChange::Set>(op); }
	void DSP::op_Bset_D(unsigned int op)	{ bitOp<BitOpForm::D, BitOpChange::Set>(op); }

	void DSP::op_Btst_ea(unsigned int op)	{ bitOp<BitOpForm::Ea, BitOpChange::Test>(op); }
	void DSP::op_Btst_aa(unsigned int op)	{ bitOp<BitOpForm::Aa, BitOpChange::Test>(op); }
	void DSP::op_Btst_pp(unsigned int op)	{ bitOp<BitOpForm::Pp, BitOpChange::Test>(op); }
	void DSP::op_Btst_qq(unsigned int op)	{ bitOp<BitOpForm::Qq, BitOpChange::Test>(op); }
	void DSP::op_Btst_D(unsigned int op)	{ bitOp<BitOpForm::D, BitOpChange::Test>(op); }
}
