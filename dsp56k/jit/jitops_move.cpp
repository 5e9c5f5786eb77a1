// Data moves: register and immediate moves, X and Y memory at an effective address, a short address and
// Rn plus a displacement, X:R and R:Y, long and XY moves, LRA and LUA. Memory is reached in the
// interpreter's way per form: effective-address, displacement and class II operands go to the peripheral set
// above its base, a long move's absolute address too; a long move through a register, short addresses and the
// XY forms reach plain memory.

#include "dsp56k/jit/jitops.h"

#include <cstdio>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/opcodes.h"
#include "dsp56k/registers.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t L = 0x40;
		constexpr uint32_t kImmediateEa = 0x34;		// MMMRRR 110100

		// JitConfig::debugDynamicPeripheralAddressing: P memory listed where a register-addressed access reached the
		// peripherals; a listing that cannot be written is left out, the trap follows all the same
		void dumpMemory(DSP* _dsp, const uint32_t _pc)
		{
			char name[64];
			std::snprintf(name, sizeof(name), "dsp_dynamicPeripheralAccess_%06x.asm", _pc & 0xffffff);
			const auto& mem = _dsp->memory();
			mem.saveAssembly(name, 0, mem.size(MemArea_P), true, false, _dsp->getPeriph(0), _dsp->getPeriph(1));
		}

		// accumulator bits (bit 0 A, bit 1 B) of a register code of the six-bit table
		uint32_t accumulatorOf(const uint32_t _code)
		{
			return _code >= 8 && _code < 16 ? 1u << (_code & 1) : 0u;
		}

		int32_t shortDisplacement(const TWord _op)
		{
			const uint32_t raw = (((_op >> 11) & 0x3f) << 1) | ((_op >> 6) & 1);
			return static_cast<int32_t>(raw << 25) >> 25;
		}

		int32_t signextend24(const TWord _v)
		{
			return static_cast<int32_t>(_v << 8) >> 8;
		}
	}

	bool JitOps::canTranslateMove(const Instruction _inst) const
	{
		const uint32_t op = m_opA;
		const bool read = (op & 0x8000) != 0;
		switch(_inst)
		{
		case Nop:
		case Move_Nop:
		case Move_ea:
		case Movexy:
			return true;
		case Move_xx:
			return isDataRegister((op >> 16) & 0x1f);
		case Mover:
			return isDataRegister((op >> 13) & 0x1f) && isDataRegister((op >> 8) & 0x1f);
		case Movex_ea:
		case Movey_ea:
			return isDataRegister(moveEaRegister()) && canAccessEa((op >> 8) & 0x3f, !read);
		case Movex_aa:
		case Movey_aa:
			return isDataRegister(moveEaRegister());
		case Movex_Rnxxxx:
		case Movey_Rnxxxx:
			return (op & 0x3f) < 4 || canAccessRegister(op & 0x3f, (op & 0x40) != 0);
		case Movex_Rnxxx:
		case Movey_Rnxxx:
			return isDataRegister(op & 0xf);
		case Movexr_ea:
		case Moveyr_ea:
			return canAccessEa((op >> 8) & 0x3f, !read);
		case Movexr_A:
		case Moveyr_A:
			// a store into the immediate field stores nothing
			return ((op >> 8) & 0x3f) == kImmediateEa || canAccessEa((op >> 8) & 0x3f, true);
		case Movel_ea:
			// L:#xxxx, which the assemblers refuse, puts word B into both halves; stored to, it stores nothing
			return ((op >> 8) & 0x3f) == kImmediateEa || canAccessEa((op >> 8) & 0x3f, !read);
		case Movel_aa:
			return true;
		case Lra_Rn:
		case Lra_xxxx:
		case Lua_ea:
		case Lua_Rn:
			return true;
		default:
			return canTranslateMoveControl(_inst);
		}
	}

	void JitOps::emitMove()
	{
		switch(m_move)
		{
		case Movexy:		emitMovexy(); break;
		case Movex_ea:
		case Movey_ea:		emitMoveEa(); break;
		case Movex_aa:
		case Movey_aa:		emitMoveAa(); break;
		case Move_xx:		writeRegisterShortImmediate((m_opA >> 16) & 0x1f, (m_opA >> 8) & 0xff); break;
		case Mover:
			{
				RegGP v(m_block.temps());
				readRegister(v.r32(), (m_opA >> 13) & 0x1f);
				writeRegister((m_opA >> 8) & 0x1f, v.r32());
			}
			break;
		case Move_ea:
			{
				RegGP addr(m_block.temps());
				updateAddressRegister(addr.r32(), (m_opA >> 11) & 3, (m_opA >> 8) & 7);
			}
			break;
		case Movex_Rnxxxx:
		case Movey_Rnxxxx:
		case Movex_Rnxxx:
		case Movey_Rnxxx:	emitMoveDisplacement(); break;
		case Movexr_ea:
		case Moveyr_ea:		emitMoveRegisterHalf(); break;
		case Movexr_A:
		case Moveyr_A:		emitMoveClassII(); break;
		case Movel_ea:
		case Movel_aa:		emitMoveLong(); break;
		case Lra_Rn:
		case Lra_xxxx:		emitLra(); break;
		case Lua_ea:
		case Lua_Rn:		emitLua(); break;
		case Nop:
		case Move_Nop:		break;
		default:			emitMoveControl(m_move); break;
		}
	}

	uint32_t JitOps::moveWrittenAccumulators() const
	{
		const uint32_t op = m_opA;
		const bool read = (op & 0x8000) != 0;
		switch(m_move)
		{
		case Movex_ea:
		case Movey_ea:
		case Movex_aa:
		case Movey_aa:	return read ? accumulatorOf(moveEaRegister()) : 0;
		case Move_xx:	return accumulatorOf((op >> 16) & 0x1f);
		case Mover:		return accumulatorOf((op >> 8) & 0x1f);
		case Movexr_ea:
			{
				const uint32_t ee = (op >> 18) & 3;
				return read && ee >= 2 ? 1u << (ee - 2) : 0;
			}
		case Moveyr_ea:
			{
				const uint32_t ff = (op >> 16) & 3;
				return read && ff >= 2 ? 1u << (ff - 2) : 0;
			}
		case Movexr_A:
		case Moveyr_A:	return 1u << ((op >> 16) & 1);
		case Movel_ea:
		case Movel_aa:
			{
				static constexpr uint8_t kLLL[8] = {1, 2, 0, 0, 1, 2, 3, 3};
				return read ? kLLL[(((op >> 19) & 1) << 2) | ((op >> 16) & 3)] : 0;
			}
		case Movexy:
			{
				uint32_t m = 0;
				const uint32_t ee = (op >> 18) & 3, ff = (op >> 16) & 3;
				if((op & 0x8000) && ee >= 2)
					m |= 1u << (ee - 2);
				if((op & 0x400000) && ff >= 2)
					m |= 1u << (ff - 2);
				return m;
			}
		default:
			return 0;
		}
	}

	bool JitOps::moveStoresMemory() const
	{
		const bool write = !(m_opA & 0x8000);
		switch(m_move)
		{
		case Movex_ea: case Movey_ea: case Movex_aa: case Movey_aa:
		case Movexr_ea: case Moveyr_ea: case Movel_ea: case Movel_aa:
			return write;
		case Movexr_A: case Moveyr_A:
			return true;
		case Movexy:
			return write || !(m_opA & 0x400000);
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

	uint32_t JitOps::getPeriphStartAddr() const
	{
		return m_block.mode().testSR(SRB_SC) ? 0xff80 : 0xffff80;
	}

	bool JitOps::isCallHandledAddress(const uint32_t _addr) const
	{
		return isPeriphOrBusAddress(_addr);
	}

	// registers

	bool JitOps::canAccessRegister(const uint32_t _code, const bool _write) const
	{
		if(isDataRegister(_code))
			return true;
		return _code >= 32 && _code < 64 && canAccessControlRegister(_code - 32, _write);
	}

	void JitOps::readAccumulator24(const x86::Gpd& _dst, const uint32_t _ab)
	{
		if(movesSixteen())
			return readAccumulator24Sixteen(_dst, _ab);
		if(movesScaled())
			return readAccumulator24Scaled(_dst, _ab);
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock acc(pool, _ab ? DspB : DspA, true, false);
		const DspRegLock sr(pool, DspSR, true, true);
		const Label limit = a.newLabel();
		const Label done = a.newLabel();

		// A2:A1 as one 32-bit value fits 24 bits (DSP bits 55-47 all equal) when it is within 2^23 of zero:
		// A1 as it stands; else the limit of the sign with L, out of line
		if(m_block.cpu().bmi2)
		{
			a.rorx(_dst.r64(), acc.r64(), 32);
		}
		else
		{
			a.mov(_dst.r64(), acc.r64());
			a.shr(_dst.r64(), 32);
		}
		a.add(_dst, 0x800000);
		a.cmp(_dst, 0xffffff);
		a.ja(limit);
		a.xor_(_dst, 0x800000);
		a.bind(done);
		m_block.addDeferred([&a, limit, done, dst = _dst, image = acc.r64(), srReg = sr.r32()]
		{
			a.bind(limit);
			a.or_(srReg, L);
			a.mov(dst, 0x7fffff);
			a.test(image, image);
			a.jns(done);
			a.mov(dst, 0x800000);
			a.jmp(done);
		});
	}

	void JitOps::readRegister(const x86::Gpd& _dst, const uint32_t _code)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const x86::Gpq dst = _dst.r64();

		if(movesSixteen() && readRegisterSixteen(_dst, _code))
			return;
		if(_code >= 32)
		{
			readControlRegister(_dst, _code - 32);
			return;
		}
		if(_code >= 16)
		{
			const DspRegLock rn(pool, static_cast<PoolReg>(_code < 24 ? DspR0 + _code - 16 : DspN0 + _code - 24), true, false);
			a.mov(_dst, rn.r32());
			return;
		}
		if(_code >= 14)
		{
			readAccumulator24(_dst, _code - 14);
			return;
		}
		if(_code >= 8)
		{
			// A0/B0, A2/B2 (sign-extended to 24 bits), A1/B1 as they stand
			const DspRegLock acc(pool, (_code & 1) ? DspB : DspA, true, false);
			a.mov(dst, acc.r64());
			if(_code < 10)
				a.shr(dst, 8);
			else if(_code < 12)
				a.sar(dst, 56);
			else
				a.shr(dst, 32);
			a.and_(_dst, 0xffffff);
			return;
		}
		const DspRegLock xy(pool, _code >= 6 ? DspY : DspX, true, false);
		a.mov(dst, xy.r64());
		if(_code & 1)
			a.shr(dst, 24);
		a.and_(_dst, 0xffffff);
	}

	void JitOps::writeRegister(const uint32_t _code, const x86::Gpd& _value)
	{
		// _value may be changed
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const x86::Gpq v = _value.r64();

		if(movesSixteen())
			alignSixteenBitWrite(_code, _value);

		if(_code >= 32)
		{
			writeControlRegister(_code - 32, _value);
			return;
		}
		if(_code >= 16)
		{
			const DspRegLock rn(pool, static_cast<PoolReg>(_code < 24 ? DspR0 + _code - 16 : DspN0 + _code - 24), false, true);
			a.mov(rn.r32(), _value);
			a.and_(rn.r32(), masksSixteen() ? 0xffff : 0xffffff);
			return;
		}
		if(_code >= 14)
		{
			// sign-extended into A1, A0 cleared
			const DspRegLock acc(pool, _code == 15 ? DspB : DspA, false, true);
			a.mov(acc.r64(), v);
			a.shl(acc.r64(), 40);
			a.sar(acc.r64(), 8);
			return;
		}
		if(_code >= 8)
		{
			// one part of the accumulator image: A0 bits 8-31, A2 bits 56-63, A1 bits 32-55
			static constexpr uint32_t kShift[3] = {8, 56, 32};
			static constexpr uint32_t kWidth[3] = {0xffffff, 0xff, 0xffffff};
			const uint32_t part = (_code - 8) >> 1;
			const DspRegLock acc(pool, (_code & 1) ? DspB : DspA, true, true);
			RegGP keep(m_block.temps());
			a.mov(keep.r64(), ~(uint64_t(kWidth[part]) << kShift[part]));
			a.and_(acc.r64(), keep.r64());
			a.and_(_value, kWidth[part]);
			a.shl(v, kShift[part]);
			a.or_(acc.r64(), v);
			return;
		}

		// the value's low 24 bits go in through a double shift, which leaves its upper bits behind
		const DspRegLock xy(pool, _code >= 6 ? DspY : DspX, true, true);
		if(!(_code & 1))
		{
			// X1 down to bits 0-23 and the value in at the top, then rotated back: X1 above the value
			a.shrd(xy.r64(), v, 24);
			a.ror(xy.r64(), 40);
			return;
		}
		// X0 to the top, the value in above it, both down to bits 0-47
		a.shl(xy.r64(), 40);
		a.shrd(xy.r64(), v, 24);
		a.shr(xy.r64(), 16);
	}

	void JitOps::writeRegisterShortImmediate(const uint32_t _code, const uint32_t _byte)
	{
		auto& a = m_block.asm_();
		if(_code == 14 || _code == 15)
		{
			const DspRegLock acc(m_block.regs(), _code == 15 ? DspB : DspA, false, true);
			a.mov(acc.r64(), static_cast<int64_t>(static_cast<int8_t>(_byte)) * (int64_t(1) << 48));
			return;
		}
		RegGP v(m_block.temps());
		if(_code >= 4 && _code < 8)
		{
			// the byte at the top of X0-Y1 in sixteen-bit arithmetic too
			a.mov(v.r32(), _byte << 16);
			writeRegisterAsStored(_code, v.r32());
			return;
		}
		a.mov(v.r32(), _byte);
		writeRegister(_code, v.r32());
	}

	// memory operands

	bool JitOps::canAccessEa(const uint32_t _ea, const bool _write) const
	{
		const uint32_t mmm = _ea >> 3;
		if(mmm == 6 && _write && (_ea & 7) != 0)
			return false;
		return canUpdateAddress(mmm, _ea & 7);
	}

	bool JitOps::outOfLinePeripherals(const EMemArea _area) const
	{
		// out-of-line code runs with the host stack of the block's end: a word that pushed (a REP's host loop)
		// keeps its calls inline
		// JitConfig::dynamicPeripheralAddressing: the peripheral range is tested in line, ahead of the memory access
		const auto& mem = m_block.mem();
		// and so is a store's external-bus range
		const auto& c = m_block.config();
		return !c.dynamicPeripheralAddressing && c.externalBusEnd <= c.externalBusStart && mem.hasViews() && mem.getViewLimit(_area) <= getPeriphStartAddr() &&
			m_block.stack().getStackOffset() == 0;
	}

	bool JitOps::isPeriphOrBusAddress(const uint32_t _addr) const
	{
		return isPeriphAddress(_addr) || m_block.mem().isExternalBusAddress(_addr);
	}

	void JitOps::debugDynamicPeripheralAddressing(const x86::Gpd& _addr)
	{
		if(!m_block.config().debugDynamicPeripheralAddressing)
			return;
		auto& a = m_block.asm_();
		const Label skip = a.newLabel();
		a.cmp(_addr, getPeriphStartAddr());
		a.jl(skip);
		m_block.mem().callPreserving(reinterpret_cast<const void*>(&dumpMemory), {m_pc}, true);
		a.int3();
		// the program counter in a listing of the generated code
		a.nop(x86::dword_ptr(x86::rax, static_cast<int32_t>(m_pc)));
		a.bind(skip);
	}

	void JitOps::readMemOrPeriph(const x86::Gpd& _dst, const EMemArea _area, const x86::Gpd& _addr, const Instruction _inst)
	{
		// the peripheral range by the address the register holds, as the DSP decodes it
		auto& a = m_block.asm_();
		auto& mem = m_block.mem();
		const TWord periph = getPeriphStartAddr();
		debugDynamicPeripheralAddressing(_addr);
		if(outOfLinePeripherals(_area))
		{
			// one compare for memory; above the views, out of line, the peripherals or a read of 0
			mem.readDspMemory(_dst, _area, _addr, [&a, &mem, dst = _dst, area = _area, addr = _addr, inst = _inst, periph]
			{
				const Label beyond = a.newLabel();
				const Label done = a.newLabel();
				a.cmp(addr, periph);
				a.jb(beyond);
				mem.readPeriph(dst, area, addr, inst);
				a.jmp(done);
				a.bind(beyond);
				a.xor_(dst, dst);
				a.bind(done);
			});
			return;
		}
		const Label memory = a.newLabel();
		const Label done = a.newLabel();
		a.cmp(_addr, periph);
		a.jb(memory);
		mem.readPeriph(_dst, _area, _addr, _inst);
		a.jmp(done);
		a.bind(memory);
		if(mem.hasExternalBus())
		{
			const Label plain = a.newLabel();
			{
				RegGP t(m_block.temps());
				mem.emitExternalBusTest(_addr, t.r32(), plain);
			}
			mem.readExternalBus(_dst, _addr);
			a.jmp(done);
			a.bind(plain);
		}
		mem.readDspMemory(_dst, _area, _addr);
		a.bind(done);
	}

	void JitOps::writeMemOrPeriph(const EMemArea _area, const x86::Gpd& _addr, const x86::Gpd& _value)
	{
		auto& a = m_block.asm_();
		auto& mem = m_block.mem();
		const TWord periph = getPeriphStartAddr();
		debugDynamicPeripheralAddressing(_addr);
		if(outOfLinePeripherals(_area))
		{
			// one compare for memory; above the views, out of line, the peripherals or a dropped write
			mem.writeDspMemory(_area, _addr, _value, [&a, &mem, area = _area, addr = _addr, value = _value, periph]
			{
				const Label beyond = a.newLabel();
				a.cmp(addr, periph);
				a.jb(beyond);
				mem.writePeriph(area, addr, value);
				a.bind(beyond);
			});
			return;
		}
		const Label memory = a.newLabel();
		const Label done = a.newLabel();
		a.cmp(_addr, periph);
		a.jb(memory);
		mem.writePeriph(_area, _addr, _value);
		a.jmp(done);
		a.bind(memory);
		writeMemOrBus(_area, _addr, _value);
		a.bind(done);
	}

	void JitOps::writeMemOrBus(const EMemArea _area, const x86::Gpd& _addr, const x86::Gpd& _value)
	{
		auto& mem = m_block.mem();
		if(!mem.hasExternalBus())
		{
			mem.writeDspMemory(_area, _addr, _value);
			return;
		}
		auto& a = m_block.asm_();
		const Label memory = a.newLabel();
		const Label done = a.newLabel();
		{
			RegGP t(m_block.temps());
			mem.emitExternalBusTest(_addr, t.r32(), memory);
		}
		mem.writeExternalBus(_addr, _value);
		a.jmp(done);
		a.bind(memory);
		mem.writeDspMemory(_area, _addr, _value);
		a.bind(done);
	}

	void JitOps::readAbsolute(const x86::Gpd& _dst, const EMemArea _area, const TWord _addr, const Instruction _inst)
	{
		auto& mem = m_block.mem();
		if(!isCallHandledAddress(_addr))
			mem.readDspMemory(_dst, _area, _addr);
		else if(isPeriphAddress(_addr))
			mem.readPeriph(_dst, _area, _addr, _inst);
		else
			mem.readExternalBus(_dst, _addr);
	}

	void JitOps::writeAbsolute(const EMemArea _area, const TWord _addr, const x86::Gpd& _value)
	{
		auto& mem = m_block.mem();
		if(!isCallHandledAddress(_addr))
			mem.writeDspMemory(_area, _addr, _value);
		else if(isPeriphAddress(_addr))
			mem.writePeriph(_area, _addr, _value);
		else
			mem.writeExternalBus(_addr, _value);
	}

	void JitOps::readMemEa(const x86::Gpd& _dst, const EMemArea _area, const uint32_t _ea, const Instruction _inst)
	{
		if(_ea == kImmediateEa)
		{
			m_block.asm_().mov(_dst, m_opB & 0xffffff);
			return;
		}
		if((_ea >> 3) == 6)
		{
			readAbsolute(_dst, _area, m_opB, _inst);
			return;
		}
		const uint32_t mmm = _ea >> 3;
		if(mmm <= 4)
		{
			// the access through Rn itself, the update after it
			{
				const DspRegLock r(m_block.regs(), static_cast<PoolReg>(DspR0 + (_ea & 7)), true, false);
				if(m_block.isConfined(_ea & 7))
					m_block.mem().readDspMemoryInside(_dst, _area, r.r32(), m_block.regs().foldedSteps(_ea & 7));
				else
					readMemOrPeriph(_dst, _area, r.r32(), _inst);
			}
			stepAddressRegister(mmm, _ea & 7);
			return;
		}
		RegGP addr(m_block.temps());
		updateAddressRegister(addr.r32(), mmm, _ea & 7);
		readMemOrPeriph(_dst, _area, addr.r32(), _inst);
	}

	void JitOps::writeMemEa(const EMemArea _area, const uint32_t _ea, const x86::Gpd& _value)
	{
		if((_ea >> 3) == 6)
		{
			writeAbsolute(_area, m_opB, _value);
			return;
		}
		const uint32_t mmm = _ea >> 3;
		if(mmm <= 4)
		{
			{
				const DspRegLock r(m_block.regs(), static_cast<PoolReg>(DspR0 + (_ea & 7)), true, false);
				if(m_block.isConfined(_ea & 7))
					m_block.mem().writeDspMemoryInside(_area, r.r32(), _value, m_block.regs().foldedSteps(_ea & 7));
				else
					writeMemOrPeriph(_area, r.r32(), _value);
			}
			stepAddressRegister(mmm, _ea & 7);
			return;
		}
		RegGP addr(m_block.temps());
		updateAddressRegister(addr.r32(), mmm, _ea & 7);
		writeMemOrPeriph(_area, addr.r32(), _value);
	}

	// forms

	void JitOps::emitMoveEa()
	{
		// X:ea or Y:ea; a source is read before the address register is updated (MOVE R0,X:(R0)+ stores the
		// old R0), a destination written after the load (MOVE X:(R0)+,R0 keeps the loaded word)
		const EMemArea area = m_move == Movey_ea ? MemArea_Y : MemArea_X;
		const uint32_t ddddd = moveEaRegister();
		const uint32_t ea = (m_opA >> 8) & 0x3f;
		RegGP v(m_block.temps());
		if(m_opA & 0x8000)
		{
			readMemEa(v.r32(), area, ea, m_move);
			writeRegister(ddddd, v.r32());
		}
		else
		{
			if(!repeatsSource(ddddd) || !takeRepeatedSource(v.r32()))
			{
				readRegister(v.r32(), ddddd);
				if(repeatsSource(ddddd))
					keepRepeatedSource(v.r32());
			}
			writeMemEa(area, ea, v.r32());
		}
	}

	bool JitOps::repeatsSource(const uint32_t _code) const
	{
		// X0-Y1 and the accumulators and their parts: a pure move changes none of them
		return m_repCached && m_alu == Invalid && _code >= 4 && _code < 16;
	}

	bool JitOps::takeRepeatedSource(const x86::Gpd& _dst)
	{
		if(m_repPosition < 2 || m_repTaken >= *m_repCached)
			return false;
		m_block.asm_().mov(_dst, m_block.dspPtr(&m_block.dsp().m_jitRepSources[m_repTaken++], 4));
		return true;
	}

	void JitOps::keepRepeatedSource(const x86::Gpd& _src)
	{
		auto& sources = m_block.dsp().m_jitRepSources;
		if(m_repPosition != 1 || *m_repCached >= sources.size())
			return;
		m_block.asm_().mov(m_block.dspPtr(&sources[(*m_repCached)++], 4), _src);
	}

	void JitOps::emitMoveAa()
	{
		auto& mem = m_block.mem();
		const EMemArea area = m_move == Movey_aa ? MemArea_Y : MemArea_X;
		const uint32_t ddddd = moveEaRegister();
		const TWord aa = (m_opA >> 8) & 0x3f;
		RegGP v(m_block.temps());
		if(m_opA & 0x8000)
		{
			mem.readDspMemory(v.r32(), area, aa);
			writeRegister(ddddd, v.r32());
		}
		else
		{
			if(!repeatsSource(ddddd) || !takeRepeatedSource(v.r32()))
			{
				readRegister(v.r32(), ddddd);
				if(repeatsSource(ddddd))
					keepRepeatedSource(v.r32());
			}
			mem.writeDspMemory(area, aa, v.r32());
		}
	}

	void JitOps::emitMoveDisplacement()
	{
		const bool longForm = m_move == Movex_Rnxxxx || m_move == Movey_Rnxxxx;
		const EMemArea area = m_move == Movey_Rnxxxx || m_move == Movey_Rnxxx ? MemArea_Y : MemArea_X;
		const uint32_t reg = longForm ? m_opA & 0x3f : m_opA & 0xf;
		const bool read = longForm ? (m_opA & 0x40) != 0 : (m_opA & 0x10) != 0;
		const int32_t d = longForm ? signextend24(m_opB) : shortDisplacement(m_opA);

		// codes 0-3 of the six-bit field: a load still reads (a peripheral sees the access) but writes no
		// register, a store reads X0-Y1 (code + 4)
		RegGP addr(m_block.temps());
		addressWithDisplacement(addr.r32(), (m_opA >> 8) & 7, d);
		RegGP v(m_block.temps());
		if(read)
		{
			readMemOrPeriph(v.r32(), area, addr.r32(), m_move);
			if(reg >= 4)
				writeRegister(reg, v.r32());
		}
		else
		{
			readRegister(v.r32(), reg < 4 ? reg + 4 : reg);
			writeMemOrPeriph(area, addr.r32(), v.r32());
		}
	}

	void JitOps::emitMoveRegisterHalf()
	{
		// X:R: memory half X with X0, X1, A, B; register half S2 (A/B, bit 17) to Y0 or Y1 (bit 16).
		// R:Y: register half S1 (A/B, bit 19) to X0 or X1 (bit 18); memory half Y with Y0, Y1, A, B.
		const bool xr = m_move == Movexr_ea;
		const EMemArea area = xr ? MemArea_X : MemArea_Y;
		const uint32_t op = m_opA;
		const uint32_t field = xr ? (op >> 18) & 3 : (op >> 16) & 3;
		const uint32_t memReg = field < 2 ? (xr ? 4 : 6) + field : 12 + field;
		const uint32_t accHalf = xr ? (op >> 17) & 1 : (op >> 19) & 1;
		const uint32_t regDst = xr ? 6 + ((op >> 16) & 1) : 4 + ((op >> 18) & 1);
		const uint32_t ea = (op >> 8) & 0x3f;

		// the memory half's source and the register half's accumulator are read before anything is written;
		// none of them is an address register, so the address update may come first
		if(op & 0x8000)
		{
			RegGP m(m_block.temps());
			readMemEa(m.r32(), area, ea, m_move);
			{
				RegGP s(m_block.temps());
				readAccumulator24(s.r32(), accHalf);
				writeRegisterAsStored(regDst, s.r32());
			}
			writeRegister(memReg, m.r32());
			return;
		}

		RegGP addr(m_block.temps());
		const bool absolute = (ea >> 3) == 6;
		if(!absolute)
			updateAddressRegister(addr.r32(), ea >> 3, ea & 7);
		RegGP s(m_block.temps());
		readAccumulator24(s.r32(), accHalf);
		{
			RegGP v(m_block.temps());
			if(memReg == 14 + accHalf)
				m_block.asm_().mov(v.r32(), s.r32());
			else
				readRegister(v.r32(), memReg);
			if(absolute)
				writeMemEa(area, ea, v.r32());
			else
				writeMemOrPeriph(area, addr.r32(), v.r32());
		}
		writeRegisterAsStored(regDst, s.r32());
	}

	void JitOps::emitMoveClassII()
	{
		// A,X:ea X0,A and Y0,A A,Y:ea: the accumulator is stored, then X0 or Y0 moves into it; into the immediate
		// field it is limited all the same and stored nowhere
		const bool x = m_move == Movexr_A;
		const EMemArea area = x ? MemArea_X : MemArea_Y;
		const uint32_t ab = (m_opA >> 16) & 1;
		const uint32_t ea = (m_opA >> 8) & 0x3f;
		{
			RegGP v(m_block.temps());
			readAccumulator24(v.r32(), ab);
			if(ea != kImmediateEa)
				writeMemEa(area, ea, v.r32());
		}
		RegGP v(m_block.temps());
		readRegisterAsStored(v.r32(), x ? 4 : 6);
		writeRegister(14 + ab, v.r32());
	}

	void JitOps::readLongSource(const uint32_t _lll, const x86::Gpd& _hi, const x86::Gpd& _lo)
	{
		// the high and the low word of a long move's source register
		switch(_lll)
		{
		case 0:
		case 1:
			readRegister(_hi, 12 + _lll);
			readRegister(_lo, 8 + _lll);
			break;
		case 2:
		case 3:
			readRegister(_hi, _lll == 2 ? 5 : 7);
			readRegister(_lo, _lll == 2 ? 4 : 6);
			break;
		case 4:
		case 5:
			readAccumulator48(_hi, _lo, _lll == 5 ? 1 : 0);
			break;
		default:
			readAccumulator24(_hi, _lll == 6 ? 0 : 1);
			readAccumulator24(_lo, _lll == 6 ? 1 : 0);
			break;
		}
	}

	void JitOps::readAccumulator48(const x86::Gpd& _hi, const x86::Gpd& _lo, const uint32_t _ab)
	{
		// the value limited to two words as one, the limit of the sign in both words, with L: 24-bit words, or in
		// sixteen-bit arithmetic A1's upper 16 bits sign-extended and A0's upper 16 bits; scaled by the mode
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const bool sixteen = movesSixteen();
		const bool scaled = movesScaled();
		const auto shift = [&](const uint32_t _unscaled) { return scaled ? scaledShift(_unscaled) : _unscaled; };
		const uint32_t loMask = sixteen ? 0xffff : 0xffffff;
		const uint32_t maxHi = sixteen ? 0x7fff : 0x7fffff;
		const uint32_t minHi = sixteen ? 0xff8000 : 0x800000;

		const DspRegLock acc(pool, _ab ? DspB : DspA, true, false);
		const DspRegLock sr(pool, DspSR, true, true);
		const Label limit = a.newLabel();
		const Label done = a.newLabel();
		a.mov(_hi.r64(), acc.r64());
		a.sar(_hi.r64(), shift(55));
		a.inc(_hi);
		a.cmp(_hi, 1);
		a.ja(limit);
		a.mov(_hi.r64(), acc.r64());
		// arithmetic: scaled down, a sixteen-bit high word takes the sign from bit 63
		a.sar(_hi.r64(), shift(sixteen ? 40 : 32));
		a.and_(_hi, 0xffffff);
		a.mov(_lo.r64(), acc.r64());
		a.shr(_lo.r64(), shift(sixteen ? 24 : 8));
		a.and_(_lo, loMask);
		a.jmp(done);
		a.bind(limit);
		a.or_(sr.r32(), L);
		a.mov(_hi, maxHi);
		a.mov(_lo, loMask);
		a.test(acc.r64(), acc.r64());
		a.jns(done);
		a.mov(_hi, minHi);
		a.xor_(_lo, _lo);
		a.bind(done);
	}

	void JitOps::emitMoveLong()
	{
		auto& a = m_block.asm_();
		auto& mem = m_block.mem();
		auto& pool = m_block.regs();
		const uint32_t op = m_opA;
		const uint32_t lll = (((op >> 19) & 1) << 2) | ((op >> 16) & 3);
		const bool read = (op & 0x8000) != 0;
		const uint32_t ea = (op >> 8) & 0x3f;
		const bool shortForm = m_move == Movel_aa;
		const bool immediate = !shortForm && ea == kImmediateEa;
		const bool constant = shortForm || (ea >> 3) == 6;
		const TWord constAddr = shortForm ? (ea & 0x3f) : m_opB;
		// an absolute address reaches the peripherals and the external bus, X:address and Y:address; a short one
		// and one in a register reach plain memory
		const auto readConstant = [&](const x86::Gpd& _dst, const EMemArea _area)
		{
			if(shortForm)
				mem.readDspMemory(_dst, _area, constAddr);
			else
				readAbsolute(_dst, _area, constAddr, m_move);
		};
		const auto writeConstant = [&](const EMemArea _area, const x86::Gpd& _value)
		{
			if(shortForm)
				mem.writeDspMemory(_area, constAddr, _value);
			else
				writeAbsolute(_area, constAddr, _value);
		};

		RegGP addr(m_block.temps());
		if(!constant)
			updateAddressRegister(addr.r32(), ea >> 3, ea & 7);
		RegGP hi(m_block.temps());
		RegGP lo(m_block.temps());

		if(read)
		{
			if(immediate)
			{
				// L:#xxxx: word B in both halves
				a.mov(hi.r32(), m_opB & 0xffffff);
				a.mov(lo.r32(), hi.r32());
			}
			else if(constant)
			{
				readConstant(hi.r32(), MemArea_X);
				readConstant(lo.r32(), MemArea_Y);
			}
			else
			{
				mem.readDspMemory(hi.r32(), MemArea_X, addr.r32());
				mem.readDspMemory(lo.r32(), MemArea_Y, addr.r32());
			}
			if(movesSixteen() && lll >= 2 && lll < 6)
				return writeLongSixteen(lll, hi.r32(), lo.r32());
			switch(lll)
			{
			case 0:
			case 1:
				writeRegister(12 + lll, hi.r32());
				writeRegister(8 + lll, lo.r32());
				break;
			case 2:
			case 3:
				{
					const DspRegLock xy(pool, lll == 2 ? DspX : DspY, false, true);
					a.shl(hi.r64(), 24);
					a.or_(hi.r64(), lo.r64());
					a.mov(xy.r64(), hi.r64());
				}
				break;
			case 4:
			case 5:
				{
					// 48 bits sign-extended into A2, A0 its low half
					const DspRegLock acc(pool, lll == 5 ? DspB : DspA, false, true);
					a.shl(hi.r64(), 24);
					a.or_(hi.r64(), lo.r64());
					a.shl(hi.r64(), 16);
					a.sar(hi.r64(), 8);
					a.mov(acc.r64(), hi.r64());
				}
				break;
			default:
				writeRegister(lll == 6 ? 14 : 15, hi.r32());
				writeRegister(lll == 6 ? 15 : 14, lo.r32());
				break;
			}
			return;
		}

		if(!repeatsSource(4) || !takeRepeatedSource(hi.r32()) || !takeRepeatedSource(lo.r32()))
		{
			readLongSource(lll, hi.r32(), lo.r32());
			if(repeatsSource(4))
			{
				keepRepeatedSource(hi.r32());
				keepRepeatedSource(lo.r32());
			}
		}
		if(immediate)
			return;
		if(constant)
		{
			// Y first: an external word that X and Y share keeps the X half
			writeConstant(MemArea_Y, lo.r32());
			writeConstant(MemArea_X, hi.r32());
		}
		else
		{
			mem.writeDspMemory(MemArea_Y, addr.r32(), lo.r32());
			mem.writeDspMemory(MemArea_X, addr.r32(), hi.r32());
		}
	}

	void JitOps::readXyMemory(const x86::Gpd& _dst, const EMemArea _area, const uint32_t _rrr, const x86::Gpd& _addr)
	{
		if(m_block.isConfined(_rrr))
			m_block.mem().readDspMemoryInside(_dst, _area, _addr, m_block.regs().foldedSteps(_rrr));
		else
			m_block.mem().readDspMemory(_dst, _area, _addr);
	}

	void JitOps::readXyPair(const EMemArea _area, const uint32_t _rrr, const x86::Gpd& _addr)
	{
		// the word of the move before (one address down) and this move's word in one load, then each one's low
		// 24 bits into its half of X or Y
		auto& a = m_block.asm_();
		RegGP v(m_block.temps());
		m_block.mem().readDspMemoryPairInside(v.r64(), _area, _addr, m_block.regs().foldedSteps(_rrr));
		const DspRegLock xy(m_block.regs(), _area == MemArea_X ? DspX : DspY, false, true);
		if(m_block.cpu().bmi2)
		{
			a.pext(xy.r64(), v.r64(), m_block.dspPtr(&m_block.dsp().m_jitPairMask, 8));
			return;
		}
		a.mov(xy.r32(), v.r32());
		a.and_(xy.r32(), 0xffffff);
		a.shr(v.r64(), 32);
		a.and_(v.r32(), 0xffffff);
		a.shl(v.r64(), 24);
		a.or_(xy.r64(), v.r64());
	}

	void JitOps::writeXyMemory(const EMemArea _area, const uint32_t _rrr, const x86::Gpd& _addr, const x86::Gpd& _value)
	{
		if(m_block.isConfined(_rrr))
			m_block.mem().writeDspMemoryInside(_area, _addr, _value, m_block.regs().foldedSteps(_rrr));
		else
			m_block.mem().writeDspMemory(_area, _addr, _value);
	}

	void JitOps::emitMovexy()
	{
		const uint32_t op = m_opA;

		const uint32_t writeX = !((op >> 15) & 1);
		const uint32_t writeY = !((op >> 22) & 1);
		const uint32_t ee = (op >> 18) & 3;
		const uint32_t ff = (op >> 16) & 3;
		const uint32_t rrrX = (op >> 8) & 7;
		const uint32_t rr = (op >> 13) & 3;
		const uint32_t rrrY = (op & 0x400) ? rr : rr + 4;
		const uint32_t mmmX = xyMoveMMM((op >> 11) & 3);
		const uint32_t mmmY = xyMoveMMM((op >> 20) & 3);

		// X0, X1, A, B and Y0, Y1, A, B as register codes
		const uint32_t eeReg = ee < 2 ? 4 + ee : 12 + ee;
		const uint32_t ffReg = ff < 2 ? 6 + ff : 12 + ff;

		{
			// every mode is a post-update one and the two sides use different banks of address registers: the
			// accesses go through Rn itself, the updates follow; stores come before loads, as the interpreter
			// orders them
			auto& pool = m_block.regs();
			const DspRegLock ax(pool, static_cast<PoolReg>(DspR0 + rrrX), true, false);
			const DspRegLock ay(pool, static_cast<PoolReg>(DspR0 + rrrY), true, false);
			if(writeX)
			{
				RegGP v(m_block.temps());
				readRegister(v.r32(), eeReg);
				writeXyMemory(MemArea_X, rrrX, ax.r32(), v.r32());
			}
			if(writeY)
			{
				RegGP v(m_block.temps());
				readRegister(v.r32(), ffReg);
				writeXyMemory(MemArea_Y, rrrY, ay.r32(), v.r32());
			}
			const uint32_t pairs = m_block.pairedLoads();
			if(pairs & JitBlock::PairLoadX)
			{
				readXyPair(MemArea_X, rrrX, ax.r32());
			}
			else if(!writeX && !(pairs & JitBlock::PairDeferX))
			{
				RegGP v(m_block.temps());
				readXyMemory(v.r32(), MemArea_X, rrrX, ax.r32());
				writeRegister(eeReg, v.r32());
			}
			if(pairs & JitBlock::PairLoadY)
			{
				readXyPair(MemArea_Y, rrrY, ay.r32());
			}
			else if(!writeY && !(pairs & JitBlock::PairDeferY))
			{
				RegGP v(m_block.temps());
				readXyMemory(v.r32(), MemArea_Y, rrrY, ay.r32());
				writeRegister(ffReg, v.r32());
			}
		}
		stepAddressRegister(mmmX, rrrX);
		stepAddressRegister(mmmY, rrrY);
	}

	void JitOps::emitLra()
	{
		// codes 0-3 name no register: nothing is written
		if((m_opA & 0x1f) < 4)
			return;
		RegGP v(m_block.temps());
		auto& a = m_block.asm_();
		if(m_move == Lra_Rn)
		{
			const DspRegLock rn(m_block.regs(), static_cast<PoolReg>(DspR0 + ((m_opA >> 8) & 7)), true, false);
			a.mov(v.r32(), rn.r32());
			a.add(v.r32(), m_pc);
		}
		else
		{
			a.mov(v.r32(), (m_pc + static_cast<uint32_t>(signextend24(m_opB))) & 0xffffff);
		}
		a.and_(v.r32(), 0xffffff);
		writeRegister(m_opA & 0x1f, v.r32());
	}

	void JitOps::emitLua()
	{
		// the updated address into the destination, the address register unchanged
		RegGP v(m_block.temps());
		const uint32_t rrr = (m_opA >> 8) & 7;
		if(m_move == Lua_ea)
		{
			// codes 0-3 name no register, and the address register keeps its value
			if((m_opA & 0x1f) < 4)
				return;
			updateAddressRegister(v.r32(), (m_opA >> 11) & 3, rrr, false, true);
			writeRegister(m_opA & 0x1f, v.r32());
			return;
		}
		const uint32_t raw = (((m_opA >> 11) & 7) << 4) | ((m_opA >> 4) & 0xf);
		addressWithDisplacement(v.r32(), rrr, static_cast<int32_t>(raw << 25) >> 25);
		writeRegister(16 + (m_opA & 7) + ((m_opA & 8) ? 8 : 0), v.r32());
	}
}
