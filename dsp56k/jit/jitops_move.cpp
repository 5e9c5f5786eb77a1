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
				return addressUpdateSupported((op >> 11) & 3, rrrX) && addressUpdateSupported((op >> 20) & 3, rrrY);
			}
		default:
			return false;
		}
	}

	bool JitOps::addressUpdateSupported(const uint32_t _mm, const uint32_t _rrr) const
	{
		const uint32_t mode = m_block.mode().getAddressingMode(_rrr);
		switch(_mm)
		{
		case 0:		return true;						// (Rn)
		case 1:		return mode == AddrLinear;			// (Rn)+Nn
		default:	return mode == AddrLinear || mode == AddrModulo;	// (Rn)-, (Rn)+
		}
	}

	void JitOps::xyEffectiveAddress(const x86::Gpd& _addr, const uint32_t _mm, const uint32_t _rrr)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock rn(pool, static_cast<PoolReg>(DspR0 + _rrr), true, _mm != 0);
		a.mov(_addr, rn.r32());
		if(_mm == 0)
			return;

		if(_mm == 1)
		{
			const DspRegLock nn(pool, static_cast<PoolReg>(DspN0 + _rrr), true, false);
			a.add(rn.r32(), nn.r32());
			a.and_(rn.r32(), 0xffffff);
			return;
		}

		const int32_t d = _mm == 3 ? 1 : -1;
		if(m_block.mode().getAddressingMode(_rrr) == AddrLinear)
		{
			a.add(rn.r32(), d);
			a.and_(rn.r32(), 0xffffff);
			return;
		}

		// modulo: wrap into [lower, lower + M] where lower is Rn with the modulus bits cleared
		const DspRegLock mask(pool, static_cast<PoolReg>(DspM0mask + _rrr), true, false);
		const DspRegLock modulo(pool, static_cast<PoolReg>(DspM0mod + _rrr), true, false);
		RegGP bound(m_block.temps());
		RegGP t(m_block.temps());

		a.add(rn.r32(), d);
		if(m_block.cpu().bmi1)
		{
			a.andn(bound.r32(), mask.r32(), _addr);
		}
		else
		{
			a.mov(bound.r32(), mask.r32());
			a.not_(bound.r32());
			a.and_(bound.r32(), _addr);
		}
		a.lea(t.r32(), x86::ptr(rn.r64(), modulo.r64()));
		a.cmp(rn.r32(), bound.r32());
		a.cmovl(rn.r32(), t.r32());
		{
			const DspRegLock m(pool, static_cast<PoolReg>(DspM0 + _rrr), true, false);
			a.movzx(t.r32(), m.r64().r16());
		}
		a.add(bound.r32(), t.r32());
		a.mov(t.r32(), rn.r32());
		a.sub(t.r32(), modulo.r32());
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

	void JitOps::writeXYMoveRegister(const uint32_t _field, const bool _y, const x86::Gpd& _value)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const x86::Gpq v = _value.r64();

		if(_field >= 2)
		{
			// sign-extended into A1, A0 cleared
			const DspRegLock acc(pool, _field == 3 ? DspB : DspA, false, true);
			a.mov(acc.r64(), v);
			a.shl(acc.r64(), 40);
			a.sar(acc.r64(), 8);
			return;
		}

		const DspRegLock xy(pool, _y ? DspY : DspX, true, true);
		a.and_(_value, 0xffffff);
		if(_field == 0)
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
		auto& a = m_block.asm_();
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
		xyEffectiveAddress(ax.r32(), (op >> 11) & 3, rrrX);
		xyEffectiveAddress(ay.r32(), (op >> 20) & 3, rrrY);

		const auto readSource = [&](const x86::Gpd& _dst, const uint32_t _field, const bool _y)
		{
			if(_field >= 2)
			{
				readAccumulator24(_dst, _field - 2);
				return;
			}
			const DspRegLock xy(m_block.regs(), _y ? DspY : DspX, true, false);
			a.mov(_dst.r64(), xy.r64());
			if(_field)
				a.shr(_dst.r64(), 24);
			a.and_(_dst, 0xffffff);
		};

		if(writeX)
		{
			RegGP v(m_block.temps());
			readSource(v.r32(), ee, false);
			mem.writeDspMemory(MemArea_X, ax.r32(), v.r32());
		}
		if(writeY)
		{
			RegGP v(m_block.temps());
			readSource(v.r32(), ff, true);
			mem.writeDspMemory(MemArea_Y, ay.r32(), v.r32());
		}
		if(!writeX)
		{
			RegGP v(m_block.temps());
			mem.readDspMemory(v.r32(), MemArea_X, ax.r32());
			writeXYMoveRegister(ee, false, v.r32());
		}
		if(!writeY)
		{
			RegGP v(m_block.temps());
			mem.readDspMemory(v.r32(), MemArea_Y, ay.r32());
			writeXYMoveRegister(ff, true, v.r32());
		}
	}
}
