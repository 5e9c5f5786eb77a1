// XY parallel moves: address generation, memory access and register transfers, in the interpreter's
// order (both addresses, then the stores, then the loads).

#include "dsp56k/jit/jitops.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t L = 0x40;
	}

	bool JitOps::canTranslateMove(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Nop:
		case Move_Nop:
			return true;
		case Movexy:
			{
				const uint32_t op = m_opA;
				const uint32_t rrrX = (op >> 8) & 7;
				const uint32_t rr = (op >> 13) & 3;
				const uint32_t rrrY = (op & 0x400) ? rr : rr + 4;
				return addressUpdateSupported(xyMoveMMM((op >> 11) & 3), rrrX) && addressUpdateSupported(xyMoveMMM((op >> 20) & 3), rrrY);
			}
		case Move_xx:
			{
				const uint32_t d = (m_opA >> 16) & 0x1f;
				return (d >= 4 && d <= 7) || d >= 14;
			}
		case Mover:
			{
				// X0-Y1, A, B, Rn and Nn both ways
				const auto plain = [](const uint32_t _r) { return (_r >= 4 && _r <= 7) || _r >= 14; };
				return plain((m_opA >> 13) & 0x1f) && plain((m_opA >> 8) & 0x1f);
			}
		case Movex_ea:
		case Movey_ea:
			{
				// register-addressed forms with a register of the data ALU
				const uint32_t mmm = (m_opA >> 11) & 7;
				if(mmm > 4 || !addressUpdateSupported(mmm, (m_opA >> 8) & 7))
					return false;
				const uint32_t d = moveEaRegister();
				return (d >= 4 && d <= 7) || d == 14 || d == 15;
			}
		default:
			return false;
		}
	}

	uint32_t JitOps::xyMoveMMM(const uint32_t _mm)
	{
		return _mm == 0 ? 4 : _mm;
	}

	uint32_t JitOps::moveEaRegister() const
	{
		return (((m_opA >> 20) & 3) << 3) | ((m_opA >> 16) & 7);
	}

	bool JitOps::addressUpdateSupported(const uint32_t _mmm, const uint32_t _rrr) const
	{
		const uint32_t mode = m_block.mode().getAddressingMode(_rrr);
		switch(_mmm)
		{
		case 4:		return true;						// (Rn)
		case 0:
		case 1:		return mode == AddrLinear;			// (Rn)-Nn, (Rn)+Nn
		case 2:
		case 3:		return mode == AddrLinear || mode == AddrModulo;	// (Rn)-, (Rn)+
		default:	return false;
		}
	}

	void JitOps::effectiveAddress(const x86::Gpd& _addr, const uint32_t _mmm, const uint32_t _rrr)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock rn(pool, static_cast<PoolReg>(DspR0 + _rrr), true, _mmm != 4);
		a.mov(_addr, rn.r32());
		if(_mmm == 4)
			return;

		if(_mmm <= 1)
		{
			const DspRegLock nn(pool, static_cast<PoolReg>(DspN0 + _rrr), true, false);
			if(_mmm)
				a.add(rn.r32(), nn.r32());
			else
				a.sub(rn.r32(), nn.r32());
			a.and_(rn.r32(), 0xffffff);
			return;
		}

		const int32_t d = _mmm == 3 ? 1 : -1;
		if(m_block.mode().getAddressingMode(_rrr) == AddrLinear)
		{
			a.add(rn.r32(), d);
			a.and_(rn.r32(), 0xffffff);
			return;
		}

		// modulo: wrap into [lower, lower + M] where lower is Rn with the modulus bits cleared; M, its mask and
		// modulus are read from the register record, they stay fixed within a block
		auto& r = m_block.dsp().regs();
		const x86::Mem mask = m_block.dspPtr(&r.mMask[_rrr], 4);
		const x86::Mem modulo = m_block.dspPtr(&r.mModulo[_rrr], 4);
		x86::Mem m = m_block.dspPtr(&r.m[_rrr], 2);
		RegGP bound(m_block.temps());
		RegGP t(m_block.temps());

		a.add(rn.r32(), d);
		a.mov(bound.r32(), mask);
		if(m_block.cpu().bmi1)
		{
			a.andn(bound.r32(), bound.r32(), _addr);
		}
		else
		{
			a.not_(bound.r32());
			a.and_(bound.r32(), _addr);
		}
		// Rn is never below lower, so a step up never wraps upward
		if(d < 0)
		{
			a.mov(t.r32(), rn.r32());
			a.add(t.r32(), modulo);
			a.cmp(rn.r32(), bound.r32());
			a.cmovl(rn.r32(), t.r32());
		}
		a.movzx(t.r32(), m);
		a.add(bound.r32(), t.r32());
		a.mov(t.r32(), rn.r32());
		a.sub(t.r32(), modulo);
		a.cmp(rn.r32(), bound.r32());
		a.cmovg(rn.r32(), t.r32());
		a.and_(rn.r32(), 0xffffff);
	}

	void JitOps::readAccumulator24(const x86::Gpd& _dst, const uint32_t _ab)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock acc(pool, _ab ? DspB : DspA, true, false);
		const DspRegLock sr(pool, DspSR, true, true);
		const Label limit = a.newLabel();
		const Label done = a.newLabel();
		const x86::Gpq dst = _dst.r64();

		// DSP bits 55-47 all equal: A1 as it stands, else the limit of the sign, with L
		a.mov(dst, acc.r64());
		a.sar(dst, 55);
		a.inc(_dst);
		a.cmp(_dst, 1);
		a.ja(limit);
		a.mov(dst, acc.r64());
		a.shr(dst, 32);
		a.and_(_dst, 0xffffff);
		a.jmp(done);
		a.bind(limit);
		a.or_(sr.r32(), L);
		a.mov(_dst, 0x7fffff);
		a.test(acc.r64(), acc.r64());
		a.jns(done);
		a.mov(_dst, 0x800000);
		a.bind(done);
	}

	void JitOps::writeMoveRegister(const uint32_t _ddddd, const x86::Gpd& _value)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const x86::Gpq v = _value.r64();

		if(_ddddd >= 16)
		{
			const DspRegLock rn(pool, static_cast<PoolReg>((_ddddd < 24 ? DspR0 + _ddddd - 16 : DspN0 + _ddddd - 24)), false, true);
			a.mov(rn.r32(), _value);
			a.and_(rn.r32(), 0xffffff);
			return;
		}

		if(_ddddd >= 14)
		{
			// sign-extended into A1, A0 cleared
			const DspRegLock acc(pool, _ddddd == 15 ? DspB : DspA, false, true);
			a.mov(acc.r64(), v);
			a.shl(acc.r64(), 40);
			a.sar(acc.r64(), 8);
			return;
		}

		const DspRegLock xy(pool, _ddddd >= 6 ? DspY : DspX, true, true);
		a.and_(_value, 0xffffff);
		if(!(_ddddd & 1))
		{
			a.and_(xy.r64(), -0x1000000);
			a.or_(xy.r64(), v);
			return;
		}
		RegGP low(m_block.temps());
		a.mov(low.r32(), xy.r32());
		a.and_(low.r32(), 0xffffff);
		a.shl(v, 24);
		a.or_(v, low.r64());
		a.mov(xy.r64(), v);
	}

	void JitOps::emitMovexy()
	{
		auto& mem = m_block.mem();
		const uint32_t op = m_opA;

		const uint32_t writeX = !((op >> 15) & 1);
		const uint32_t writeY = !((op >> 22) & 1);
		const uint32_t ee = (op >> 18) & 3;
		const uint32_t ff = (op >> 16) & 3;
		const uint32_t rrrX = (op >> 8) & 7;
		const uint32_t rr = (op >> 13) & 3;
		const uint32_t rrrY = (op & 0x400) ? rr : rr + 4;

		RegGP ax(m_block.temps());
		RegGP ay(m_block.temps());
		effectiveAddress(ax.r32(), xyMoveMMM((op >> 11) & 3), rrrX);
		effectiveAddress(ay.r32(), xyMoveMMM((op >> 20) & 3), rrrY);

		// X0, X1, A, B and Y0, Y1, A, B as five-bit register codes
		const uint32_t eeReg = ee < 2 ? 4 + ee : 12 + ee;
		const uint32_t ffReg = ff < 2 ? 6 + ff : 12 + ff;

		if(writeX)
		{
			RegGP v(m_block.temps());
			readMoveRegister(v.r32(), eeReg);
			mem.writeDspMemory(MemArea_X, ax.r32(), v.r32());
		}
		if(writeY)
		{
			RegGP v(m_block.temps());
			readMoveRegister(v.r32(), ffReg);
			mem.writeDspMemory(MemArea_Y, ay.r32(), v.r32());
		}
		if(!writeX)
		{
			RegGP v(m_block.temps());
			mem.readDspMemory(v.r32(), MemArea_X, ax.r32());
			writeMoveRegister(eeReg, v.r32());
		}
		if(!writeY)
		{
			RegGP v(m_block.temps());
			mem.readDspMemory(v.r32(), MemArea_Y, ay.r32());
			writeMoveRegister(ffReg, v.r32());
		}
	}

	void JitOps::readMoveRegister(const x86::Gpd& _dst, const uint32_t _ddddd)
	{
		auto& a = m_block.asm_();
		if(_ddddd >= 16)
		{
			const DspRegLock rn(m_block.regs(), static_cast<PoolReg>((_ddddd < 24 ? DspR0 + _ddddd - 16 : DspN0 + _ddddd - 24)), true, false);
			a.mov(_dst, rn.r32());
			return;
		}
		if(_ddddd >= 14)
		{
			readAccumulator24(_dst, _ddddd - 14);
			return;
		}
		const DspRegLock xy(m_block.regs(), _ddddd >= 6 ? DspY : DspX, true, false);
		a.mov(_dst.r64(), xy.r64());
		if(_ddddd & 1)
			a.shr(_dst.r64(), 24);
		a.and_(_dst, 0xffffff);
	}

	void JitOps::emitMoveImmediate()
	{
		// eight bits of immediate data: at the top of X0-Y1 and of A1 (sign into A2), right-aligned in Rn and Nn
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const uint32_t d = (m_opA >> 16) & 0x1f;
		const uint32_t imm = (m_opA >> 8) & 0xff;
		if(d >= 16)
		{
			RegGP v(m_block.temps());
			a.mov(v.r32(), imm);
			writeMoveRegister(d, v.r32());
			return;
		}
		if(d >= 14)
		{
			const DspRegLock acc(pool, d == 15 ? DspB : DspA, false, true);
			a.mov(acc.r64(), static_cast<int64_t>(static_cast<int8_t>(imm)) * (int64_t(1) << 48));
			return;
		}
		RegGP v(m_block.temps());
		a.mov(v.r32(), imm << 16);
		writeMoveRegister(d, v.r32());
	}

	void JitOps::emitMoveRegister()
	{
		RegGP v(m_block.temps());
		readMoveRegister(v.r32(), (m_opA >> 13) & 0x1f);
		writeMoveRegister((m_opA >> 8) & 0x1f, v.r32());
	}

	void JitOps::emitMoveEa()
	{
		// X:ea or Y:ea with a register of the data ALU; the address register updated after the access
		auto& mem = m_block.mem();
		const EMemArea area = m_move == Movey_ea ? MemArea_Y : MemArea_X;
		const uint32_t ddddd = moveEaRegister();
		RegGP addr(m_block.temps());
		effectiveAddress(addr.r32(), (m_opA >> 11) & 7, (m_opA >> 8) & 7);
		RegGP v(m_block.temps());
		if(m_opA & 0x8000)
		{
			mem.readDspMemory(v.r32(), area, addr.r32());
			writeMoveRegister(ddddd, v.r32());
		}
		else
		{
			readMoveRegister(v.r32(), ddddd);
			mem.writeDspMemory(area, addr.r32(), v.r32());
		}
	}
}
