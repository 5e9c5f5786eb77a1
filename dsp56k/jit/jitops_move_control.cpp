// Control, program and peripheral moves: MOVEC, MOVEM and MOVEP, the program-control part of the register
// table, and P-memory writes that the JIT learns of.

#include "dsp56k/jit/jitops.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t kImmediateEa = 0x34;		// MMMRRR 110100

		// control register numbers, the six-bit codes 32-63 minus 32
		enum ControlRegister : uint32_t
		{
			kCtrlM0 = 0, kCtrlEP = 10, kCtrlVBA = 16, kCtrlSC = 17, kCtrlSZ = 24, kCtrlSR = 25, kCtrlOMR = 26,
			kCtrlSP = 27, kCtrlSSH = 28, kCtrlSSL = 29, kCtrlLA = 30, kCtrlLC = 31,
		};

		// The translation of an immediate M write: a multiple-wrap-around size that is no power of two is
		// noticed once here, not at every run
		void setM(const uint32_t _value)
		{
			if(DSP::isIrregularWrap(_value))
				LOG("Configured multiple-wrap-around mode with non power-of-two size!" << HEX(_value & 0x3fff));
		}

		void jitSetM(DSP* _dsp, const uint32_t _n, const uint32_t _value)
		{
			_dsp->set_m(static_cast<int>(_n), _value & 0xffffff, true);
		}

		// SSH reads pop the system stack and writes push it; SSL is the low word of the top entry
		uint32_t jitReadSSH(DSP* _dsp)
		{
			return static_cast<uint32_t>(_dsp->popSS() >> 24) & 0xffffff;
		}

		// a push; _pc names the word in a stack-error notice
		void jitWriteSSH(DSP* _dsp, const uint32_t _value, const uint32_t _pc)
		{
			auto& r = _dsp->regs();
			_dsp->m_currentInstrAddress = _pc;
			_dsp->pushSS(uint64_t(_value & 0xffffff) << 24 | (r.ss[(r.sp + 1) & 15] & 0xffffff));
		}

		uint32_t jitReadSSL(DSP* _dsp)
		{
			const auto& r = _dsp->regs();
			return static_cast<uint32_t>(r.ss[r.sp & 15]) & 0xffffff;
		}

		void jitWriteSSL(DSP* _dsp, const uint32_t _value)
		{
			auto& r = _dsp->regs();
			r.ss[r.sp & 15] = (r.ss[r.sp & 15] & (uint64_t(0xffffff) << 24)) | (_value & 0xffffff);
		}

		// A P word that block code changed before the one it changes now: the record holds one address, so
		// the earlier one is reported at once (a repeated or looped P write changes several words).
		void jitReportPWrite(DSP* _dsp, const uint32_t _address)
		{
			_dsp->getJit().notifyProgramMemWrite(_address);
			_dsp->notifyProgramMemWrite(_address);
		}

		EMemArea areaOf(const TWord _op, const uint32_t _bit)
		{
			return ((_op >> _bit) & 1) ? MemArea_Y : MemArea_X;
		}
	}

	bool JitOps::canTranslateMoveControl(const Instruction _inst) const
	{
		const uint32_t op = m_opA;
		const bool w15 = (op & 0x8000) != 0;
		const uint32_t ea = (op >> 8) & 0x3f;
		switch(_inst)
		{
		case Movec_ea:
			return canAccessControlRegister(op & 0x1f, w15) && canAccessEa(ea, !w15);
		case Movec_aa:
		case Movec_xx:
			return canAccessControlRegister(op & 0x1f, _inst == Movec_xx || w15);
		case Movec_S1D2:
			return canAccessControlRegister(op & 0x1f, w15) && canAccessRegister(ea, !w15);
		case Movem_ea:
			return canAccessRegister(op & 0x3f, w15) && canAccessEa(ea, !w15);
		case Movem_aa:
			return canAccessRegister(op & 0x3f, w15);
		case Movep_ppea:
		case Movep_Xqqea:
		case Movep_Yqqea:
			return canAccessEa(ea, !w15);
		case Movep_eapp:
		case Movep_eaqq:
			return canUpdateAddress(ea >> 3, ea & 7);
		case Movep_Spp:
		case Movep_SXqq:
		case Movep_SYqq:
			return canAccessRegister(ea, !w15);
		default:
			return false;
		}
	}

	void JitOps::emitMoveControl(const Instruction _inst)
	{
		switch(_inst)
		{
		case Movec_ea:
		case Movec_aa:
		case Movec_S1D2:
		case Movec_xx:		emitMovec(); break;
		case Movem_ea:
		case Movem_aa:		emitMovem(); break;
		case Movep_ppea:
		case Movep_Xqqea:
		case Movep_Yqqea:	emitMovepEa(); break;
		case Movep_eapp:
		case Movep_eaqq:	emitMovepP(); break;
		case Movep_Spp:
		case Movep_SXqq:
		case Movep_SYqq:	emitMovepRegister(); break;
		default:			break;
		}
	}

	bool JitOps::canAccessControlRegister(const uint32_t _code, const bool) const
	{
		// the reserved codes read as 0xBADBAD and write nothing, as the interpreter's decoders take them
		return _code < 32;
	}

	void JitOps::readControlRegister(const x86::Gpd& _dst, const uint32_t _code)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		auto& dsp = m_block.dsp();
		auto& r = dsp.regs();

		if(_code < 8)
		{
			const DspRegLock m(pool, static_cast<PoolReg>(DspM0 + _code), true, false);
			a.mov(_dst, m.r32());
			return;
		}
		switch(_code)
		{
		case kCtrlEP:	a.mov(_dst, m_block.dspPtr(&r.ep, 4)); return;
		case kCtrlVBA:	a.mov(_dst, m_block.dspPtr(&r.vba, 4)); return;
		case kCtrlSC:	a.movzx(_dst, m_block.dspPtr(&r.sc, 1)); return;
		case kCtrlSZ:	a.mov(_dst, m_block.dspPtr(&r.sz, 4)); return;
		case kCtrlOMR:	a.mov(_dst, m_block.dspPtr(&r.omr, 4)); return;
		case kCtrlSP:
			// the counter runs below 0 after a pop from an empty stack: a move takes its 24 bits
			a.mov(_dst, m_block.dspPtr(&r.sp, 4));
			a.and_(_dst, 0xffffff);
			return;
		case kCtrlLA:
		case kCtrlLC:
			{
				const DspRegLock l(pool, _code == kCtrlLA ? DspLA : DspLC, true, false);
				a.mov(_dst, l.r32());
			}
			return;
		case kCtrlSR:
			{
				// the interpreter's pending E, U and N become SR bits first, in the record
				m_block.materializeCcr();
				pool.release(DspSR);
				const Label skip = a.newLabel();
				a.cmp(m_block.dspPtr(&dsp.m_ccrDirty, 4), 0);
				a.je(skip);
				m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitUpdateDirtyCCR), {}, true);
				a.bind(skip);
				m_block.setCcrDirtyKnown(false);
				const DspRegLock sr(pool, DspSR, true, false);
				a.mov(_dst, sr.r32());
			}
			return;
		case kCtrlSSH:
			m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitReadSSH), {}, _dst, true);
			return;
		case kCtrlSSL:
			m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitReadSSL), {}, _dst, true);
			return;
		default:
			a.mov(_dst, 0xbadbad);
			return;
		}
	}

	void JitOps::writeControlRegister(const uint32_t _code, const x86::Gpd& _value)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		auto& dsp = m_block.dsp();
		auto& r = dsp.regs();

		a.and_(_value, 0xffffff);
		if(_code < 8)
		{
			// the modulus and the mask follow Mn; the pool must not hold stale copies of them
			pool.release(static_cast<PoolReg>(DspM0 + _code));
			pool.release(static_cast<PoolReg>(DspM0mod + _code));
			pool.release(static_cast<PoolReg>(DspM0mask + _code));
			m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitSetM), {_code, _value}, true);
			return;
		}
		switch(_code)
		{
		case kCtrlEP:	a.mov(m_block.dspPtr(&r.ep, 4), _value); return;
		case kCtrlVBA:	a.mov(m_block.dspPtr(&r.vba, 4), _value); return;
		case kCtrlSC:
			a.and_(_value, 0x1f);
			a.mov(m_block.dspPtr(&r.sc, 1), _value.r8());
			return;
		case kCtrlSZ:	a.mov(m_block.dspPtr(&r.sz, 4), _value); return;
		case kCtrlOMR:	a.mov(m_block.dspPtr(&r.omr, 4), _value); return;
		case kCtrlSP:	a.mov(m_block.dspPtr(&r.sp, 4), _value); return;
		case kCtrlLA:
		case kCtrlLC:
			{
				const DspRegLock l(pool, _code == kCtrlLA ? DspLA : DspLC, false, true);
				a.mov(l.r32(), _value);
			}
			return;
		case kCtrlSR:
			{
				// the whole CCR comes from the word: nothing pending from earlier instructions survives
				m_block.setPendingZ(false);
				m_block.dropPendingClear(0xffffffff);
				a.mov(m_block.dspPtr(&dsp.m_ccrDirty, 4), 0);
				m_block.setCcrDirtyKnown(false);
				const DspRegLock sr(pool, DspSR, false, true);
				a.mov(sr.r32(), _value);
			}
			return;
		case kCtrlSSH:
			pool.release(DspSR);
			m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitWriteSSH), {_value, m_pc}, true);
			return;
		case kCtrlSSL:
			m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitWriteSSL), {_value}, true);
			return;
		default:
			return;
		}
	}

	void JitOps::writePmem(const x86::Gpd& _addr, const x86::Gpd& _value)
	{
		auto& a = m_block.asm_();
		auto& mem = m_block.mem();
		auto& record = m_block.jit().getRuntimeData();
		const Label done = a.newLabel();
		const Label store = a.newLabel();

		// an unchanged word costs a load and a compare and invalidates nothing
		RegGP old(m_block.temps());
		mem.readDspMemory(old.r32(), MemArea_P, _addr);
		a.cmp(old.r32(), _value);
		a.je(done);
		mem.writeDspMemory(MemArea_P, _addr, _value);

		// only words with a run function have code to throw away
		a.cmp(_addr, m_block.dsp().memory().size(MemArea_P));
		a.jae(done);
		RegGP base(m_block.temps());
		a.mov(base.r64(), imm(reinterpret_cast<uint64_t>(&record)));
		a.mov(old.r32(), x86::dword_ptr(base.r64(), offsetof(JitRuntimeData, pMemWriteAddress)));
		a.cmp(old.r32(), 0xffffffff);
		a.je(store);
		mem.callPreserving(reinterpret_cast<const void*>(&jitReportPWrite), {old.r32()}, true);
		a.bind(store);
		a.mov(x86::dword_ptr(base.r64(), offsetof(JitRuntimeData, pMemWriteAddress)), _addr);
		a.mov(x86::dword_ptr(base.r64(), offsetof(JitRuntimeData, pMemWriteValue)), _value);
		a.bind(done);
	}

	void JitOps::emitMovec()
	{
		auto& mem = m_block.mem();
		const uint32_t op = m_opA;
		const uint32_t ctrl = op & 0x1f;
		const bool toControl = (op & 0x8000) != 0;
		RegGP v(m_block.temps());

		switch(m_move)
		{
		case Movec_ea:
			if(toControl && ((op >> 8) & 0x3f) == kImmediateEa && ctrl < 8)
			{
				// an immediate for an M register in sixteen-bit compatibility has 16 bits
				const uint32_t value = (m_opB & 0xffffff) & (m_block.mode().testSR(SRB_SC) ? 0xffff : 0xffffff);
				if(m_block.jit().firstNotice(m_pc))
					setM(value);
				m_block.asm_().mov(v.r32(), value);
				writeControlRegister(ctrl, v.r32());
				return;
			}
			if(toControl)
			{
				readMemEa(v.r32(), areaOf(op, 6), (op >> 8) & 0x3f, Movec_ea);
				writeControlRegister(ctrl, v.r32());
			}
			else
			{
				readControlRegister(v.r32(), ctrl);
				writeMemEa(areaOf(op, 6), (op >> 8) & 0x3f, v.r32());
			}
			return;
		case Movec_aa:
			if(toControl)
			{
				mem.readDspMemory(v.r32(), areaOf(op, 6), (op >> 8) & 0x3f);
				writeControlRegister(ctrl, v.r32());
			}
			else
			{
				readControlRegister(v.r32(), ctrl);
				mem.writeDspMemory(areaOf(op, 6), (op >> 8) & 0x3f, v.r32());
			}
			return;
		case Movec_S1D2:
			if(toControl)
			{
				readRegister(v.r32(), (op >> 8) & 0x3f);
				writeControlRegister(ctrl, v.r32());
			}
			else
			{
				readControlRegister(v.r32(), ctrl);
				writeRegister((op >> 8) & 0x3f, v.r32());
			}
			return;
		default:
			m_block.asm_().mov(v.r32(), (op >> 8) & 0xff);
			writeControlRegister(ctrl, v.r32());
			return;
		}
	}

	void JitOps::emitMovem()
	{
		// P memory and a register; the register is read before the address register update (MOVEM R0,P:(R0)+
		// stores the old R0)
		auto& a = m_block.asm_();
		auto& mem = m_block.mem();
		const uint32_t op = m_opA;
		const uint32_t reg = op & 0x3f;
		const uint32_t ea = (op >> 8) & 0x3f;
		const bool shortForm = m_move == Movem_aa;
		RegGP v(m_block.temps());
		RegGP addr(m_block.temps());

		if(op & 0x8000)
		{
			if(!shortForm && ea == kImmediateEa)
			{
				a.mov(v.r32(), m_opB & 0xffffff);
			}
			else
			{
				if(shortForm)
					a.mov(addr.r32(), ea);
				else
					updateAddressRegister(addr.r32(), ea >> 3, ea & 7);
				mem.readDspMemory(v.r32(), MemArea_P, addr.r32());
			}
			writeRegister(reg, v.r32());
			return;
		}

		readRegister(v.r32(), reg);
		if(shortForm)
			a.mov(addr.r32(), ea);
		else
			updateAddressRegister(addr.r32(), ea >> 3, ea & 7);
		writePmem(addr.r32(), v.r32());
	}

	void JitOps::emitMovepEa()
	{
		// a peripheral register (pp or qq, a constant address) and X or Y memory at an effective address
		auto& mem = m_block.mem();
		const uint32_t op = m_opA;
		const uint32_t ea = (op >> 8) & 0x3f;
		const EMemArea side = areaOf(op, 6);
		EMemArea periph;
		TWord address;
		if(m_move == Movep_ppea)
		{
			periph = areaOf(op, 16);
			address = 0xffffc0 + (op & 0x3f);
		}
		else
		{
			periph = m_move == Movep_Yqqea ? MemArea_Y : MemArea_X;
			address = 0xffff80 + (op & 0x3f);
		}

		RegGP v(m_block.temps());
		if(op & 0x8000)
		{
			readMemEa(v.r32(), side, ea, m_move);
			mem.writePeriph(periph, address, v.r32());
		}
		else
		{
			mem.readPeriph(v.r32(), periph, address, m_move);
			writeMemEa(side, ea, v.r32());
		}
	}

	void JitOps::emitMovepP()
	{
		// a peripheral register and P memory; the address is formed first, absolute for MMM 110 in either RRR
		auto& a = m_block.asm_();
		auto& mem = m_block.mem();
		const uint32_t op = m_opA;
		const uint32_t ea = (op >> 8) & 0x3f;
		const bool pp = m_move == Movep_eapp;
		const EMemArea periph = areaOf(op, pp ? 16 : 6);
		const TWord address = pp ? 0xffffc0 + (op & 0x3f) : 0xffff80 + (op & 0x3f);
		const bool toPeriph = pp ? (op & 0x8000) != 0 : (op & 0x4000) != 0;

		RegGP addr(m_block.temps());
		if((ea >> 3) == 6)
			a.mov(addr.r32(), m_opB);
		else
			updateAddressRegister(addr.r32(), ea >> 3, ea & 7);
		RegGP v(m_block.temps());
		if(toPeriph)
		{
			// P:#xxxx: word B is the word
			if(ea == kImmediateEa)
				a.mov(v.r32(), m_opB & 0xffffff);
			else
				mem.readDspMemory(v.r32(), MemArea_P, addr.r32());
			mem.writePeriph(periph, address, v.r32());
		}
		else
		{
			mem.readPeriph(v.r32(), periph, address, m_move);
			writePmem(addr.r32(), v.r32());
		}
	}

	void JitOps::emitMovepRegister()
	{
		auto& mem = m_block.mem();
		const uint32_t op = m_opA;
		const uint32_t reg = (op >> 8) & 0x3f;
		EMemArea periph;
		TWord address;
		if(m_move == Movep_Spp)
		{
			periph = areaOf(op, 16);
			address = 0xffffc0 + (op & 0x3f);
		}
		else
		{
			periph = m_move == Movep_SYqq ? MemArea_Y : MemArea_X;
			address = 0xffff80 + (((op >> 6) & 1) << 5) + (op & 0x1f);
		}

		RegGP v(m_block.temps());
		if(op & 0x8000)
		{
			readRegister(v.r32(), reg);
			mem.writePeriph(periph, address, v.r32());
		}
		else
		{
			mem.readPeriph(v.r32(), periph, address, m_move);
			writeRegister(reg, v.r32());
		}
	}
}
