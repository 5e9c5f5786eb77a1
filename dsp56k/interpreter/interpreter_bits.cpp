// Single-bit test and change handlers: BCHG, BCLR, BSET, BTST.

#include "dsp56k/interpreter/interpreter_decoders.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		enum BitOpKind : uint32_t { KindEa, KindAa, KindPp, KindQq, KindD };
		enum BitOpWhich : int { Change, Clear, Set, Test };

		constexpr Instruction kFirstForm[] = {Bchg_ea, Bclr_ea, Bset_ea, Btst_ea};

		bool isPeripheral(const uint32_t _addr, const uint32_t _sr)
		{
			return _addr > ((_sr & kSrSC) ? 0xff7fu : 0xffff7fu);
		}
	}

	void DSP::bitOp(unsigned int op, const uint32_t _kind, const int _which)
	{
		const auto inst = static_cast<Instruction>(kFirstForm[_which] + static_cast<int32_t>(_kind));
		const uint32_t n = op & 0x1f;
		const EMemArea area = (op & 0x40) ? MemArea_Y : MemArea_X;
		const uint32_t field = (op >> 8) & 0x3f;

		enum class Target { Memory, Peripheral, Register, Immediate } target;
		uint32_t addr = 0;
		uint32_t value;

		switch (_kind)
		{
		case KindEa:
			if (_which == Test && field == 0x34)
			{
				target = Target::Immediate;
				value = interpretedExtensionWord();
				break;
			}
			addr = decode_MMMRRR_read((field >> 3) & 7, field & 7);
			target = isPeripheral(addr, regs().sr) ? Target::Peripheral : Target::Memory;
			value = target == Target::Peripheral ? peripheralRead(area, addr, inst) : memory().get(area, addr);
			break;
		case KindAa:
			addr = field;
			target = Target::Memory;
			value = memory().get(area, addr);
			break;
		case KindPp:
		case KindQq:
			addr = (_kind == KindPp ? 0xffffc0 : 0xffff80) + field;
			target = Target::Peripheral;
			value = peripheralRead(area, addr, inst);
			break;
		default:
			target = Target::Register;
			value = decode_dddddd_read(field);
			break;
		}

		const bool old = bit(value, n);
		ccrSet(kSrC, old);

		if (_which == Test)
			return;

		switch (_which)
		{
		case Change:	value ^= 1u << n; break;
		case Clear:		value &= ~(1u << n); break;
		default:		value |= 1u << n; break;
		}

		switch (target)
		{
		case Target::Memory:
			{
				EMemArea a = area;
				memory().dspWrite(a, addr, value & 0xffffff);
			}
			break;
		case Target::Peripheral:
			peripheralWrite(area, addr, value);
			break;
		case Target::Register:
			decode_dddddd_write(field, value);
			break;
		default:
			break;
		}
	}

	void DSP::op_Bchg_ea(unsigned int op)	{ bitOp(op, KindEa, Change); }
	void DSP::op_Bchg_aa(unsigned int op)	{ bitOp(op, KindAa, Change); }
	void DSP::op_Bchg_pp(unsigned int op)	{ bitOp(op, KindPp, Change); }
	void DSP::op_Bchg_qq(unsigned int op)	{ bitOp(op, KindQq, Change); }
	void DSP::op_Bchg_D(unsigned int op)	{ bitOp(op, KindD, Change); }

	void DSP::op_Bclr_ea(unsigned int op)	{ bitOp(op, KindEa, Clear); }
	void DSP::op_Bclr_aa(unsigned int op)	{ bitOp(op, KindAa, Clear); }
	void DSP::op_Bclr_pp(unsigned int op)	{ bitOp(op, KindPp, Clear); }
	void DSP::op_Bclr_qq(unsigned int op)	{ bitOp(op, KindQq, Clear); }
	void DSP::op_Bclr_D(unsigned int op)	{ bitOp(op, KindD, Clear); }

	void DSP::op_Bset_ea(unsigned int op)	{ bitOp(op, KindEa, Set); }
	void DSP::op_Bset_aa(unsigned int op)	{ bitOp(op, KindAa, Set); }
	void DSP::op_Bset_pp(unsigned int op)	{ bitOp(op, KindPp, Set); }
	void DSP::op_Bset_qq(unsigned int op)	{ bitOp(op, KindQq, Set); }
	void DSP::op_Bset_D(unsigned int op)	{ bitOp(op, KindD, Set); }

	void DSP::op_Btst_ea(unsigned int op)	{ bitOp(op, KindEa, Test); }
	void DSP::op_Btst_aa(unsigned int op)	{ bitOp(op, KindAa, Test); }
	void DSP::op_Btst_pp(unsigned int op)	{ bitOp(op, KindPp, Test); }
	void DSP::op_Btst_qq(unsigned int op)	{ bitOp(op, KindQq, Test); }
	void DSP::op_Btst_D(unsigned int op)	{ bitOp(op, KindD, Test); }
}
