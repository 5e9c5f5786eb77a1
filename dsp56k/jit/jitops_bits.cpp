// Bit manipulation and bit test (BCHG, BCLR, BSET, BTST) and the bit-test branches and jumps (BRCLR, BRSET,
// BSCLR, BSSET, JCLR, JSET, JSCLR, JSSET), every operand form: X or Y memory through an effective address or
// an absolute short address, peripheral registers (pp, qq) and registers. Results as the interpreter's.

#include "dsp56k/jit/jitops.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		using namespace jitsr;

		enum class Form : uint32_t { Ea, Aa, Pp, Qq, Reg };
		enum class Kind { Change, Clear, Set, Test, Branch };

		struct BitInst
		{
			Form form;
			Kind kind;
			bool expectSet;		// branches: taken when the bit is set
			bool subroutine;	// branches: a call
			bool relative;		// branches: word B is a displacement
		};

		// Each family has its five forms in the order ea, aa, pp, qq, register.
		bool describe(const Instruction _inst, BitInst& _b)
		{
			struct Family { Instruction first; Kind kind; bool set; bool sub; bool rel; };
			static constexpr Family families[] = {
				{Bchg_ea, Kind::Change, false, false, false},
				{Bclr_ea, Kind::Clear, false, false, false},
				{Bset_ea, Kind::Set, false, false, false},
				{Btst_ea, Kind::Test, false, false, false},
				{Brclr_ea, Kind::Branch, false, false, true},
				{Brset_ea, Kind::Branch, true, false, true},
				{Bsclr_ea, Kind::Branch, false, true, true},
				{Bsset_ea, Kind::Branch, true, true, true},
				{Jclr_ea, Kind::Branch, false, false, false},
				{Jset_ea, Kind::Branch, true, false, false},
				{Jsclr_ea, Kind::Branch, false, true, false},
				{Jsset_ea, Kind::Branch, true, true, false},
			};
			for(const auto& f : families)
			{
				const int32_t d = static_cast<int32_t>(_inst) - static_cast<int32_t>(f.first);
				if(d >= 0 && d < 5)
				{
					_b = {static_cast<Form>(d), f.kind, f.set, f.sub, f.rel};
					return true;
				}
			}
			return false;
		}

		// The register codes that name a register (the rest read as a bad value); codes 0-3 read X0-Y1 and
		// write nothing, as the interpreter's decoders take them
		bool isRegisterCode(const uint32_t _code)
		{
			return _code < 40 || _code == 42 || _code == 48 || _code == 49 || _code >= 56;
		}

		// Registers without a host translation of their read and write: the interpreter's decoders through a
		// call (the accumulator parts, M registers, the stack, loop and control registers).
		uint32_t jitBitsReadRegister(DSP* _dsp, const uint32_t _code)
		{
			return _dsp->decode_dddddd_read(_code);
		}

		void jitBitsWriteRegister(DSP* _dsp, const uint32_t _code, const uint32_t _value)
		{
			_dsp->decode_dddddd_write(_code, _value);
		}

		// The taken path of a subroutine bit-test branch: PC and SR pushed, as a JSR does.
		void jitBitsCall(DSP* _dsp, const uint32_t _return, const uint32_t _target)
		{
			auto& r = _dsp->regs();
			// the two-word branch, named in a stack-error notice
			_dsp->m_currentInstrAddress = _return - 2;
			r.pc = _return;
			_dsp->pushPCSR();
			r.pc = _target & 0xffffff;
		}

		// The same in a fast interrupt's vector code: the return address is the interrupted program's.
		void jitBitsVectorCall(DSP* _dsp, uint32_t, const uint32_t _target)
		{
			jitBitsCall(_dsp, _dsp->m_jitVectorPC, _target);
		}

		// A call with the register pool released; the temporaries that are held stay held: rcx, r10 and rax
		// are clobbered, r14 and r15 survive.
		void callHelper(JitBlock& _block, const void* _func, const uint32_t _arg1, const uint32_t _arg2, const x86::Gpd* _value = nullptr)
		{
			auto& a = _block.asm_();
			_block.materializeCcr();
			_block.regs().releaseAll();
			if(_value)
				a.mov(x86::edx, *_value);
			else
				a.mov(x86::edx, _arg2);
			a.mov(x86::esi, _arg1);
			_block.loadDspPointer(x86::rdi);
			_block.stack().call(_func);
			_block.setCcrDirtyKnown(false);
		}

		// Before a possible call into the peripherals: the counter current, as peripherals measure time on it
		void prepareCall(JitBlock& _block)
		{
			_block.flushInstructionCount();
		}

		// PlacePeriph: a peripheral register at a constant address, reached by its route; PlaceBus: a constant
		// address of the external bus
		enum Place : uint32_t { PlaceMemory, PlacePeriph, PlaceBus, PlaceDynamic, PlaceRegister, PlaceHelper, PlaceSR, PlaceReadOnly };
	}

	bool JitOps::isBitTestBranch(const Instruction _inst) const
	{
		BitInst b{};
		return describe(_inst, b) && b.kind == Kind::Branch;
	}

	bool JitOps::canTranslateBits(const Instruction _inst) const
	{
		BitInst b{};
		if(!describe(_inst, b))
			return false;
		const uint32_t field = (m_opA >> 8) & 0x3f;
		switch(b.form)
		{
		case Form::Ea:
			{
				const uint32_t mmm = field >> 3, rrr = field & 7;
				// absolute addresses with the extension word; the decoder takes no immediate operand here
				if(mmm == 6)
					return b.kind != Kind::Branch && rrr == 0;
				return canUpdateAddress(mmm, rrr);
			}
		default:
			return true;
		}
	}

	void JitOps::emitBits(const Instruction _inst)
	{
		BitInst b{};
		describe(_inst, b);
		if(b.kind == Kind::Branch)
			emitBitTestBranch(_inst);
		else
			emitBitOp(_inst);
	}

	uint32_t JitOps::readBitOperand(const Instruction _inst, const x86::Gpd& _value, const x86::Gpd& _addr)
	{
		auto& a = m_block.asm_();
		auto& mem = m_block.mem();
		BitInst b{};
		describe(_inst, b);
		const uint32_t field = (m_opA >> 8) & 0x3f;
		const EMemArea area = (m_opA & 0x40) ? MemArea_Y : MemArea_X;

		const auto readPeriphAt = [&](const uint32_t _address)
		{
			m_bitPeriphAddress = _address;
			mem.readPeriph(_value, area, _address, _inst);
			return PlacePeriph;
		};
		const auto readBusAt = [&](const uint32_t _address)
		{
			m_bitPeriphAddress = _address;
			mem.readExternalBus(_value, _address);
			return PlaceBus;
		};
		const auto readMemoryAt = [&](const uint32_t _address)
		{
			a.mov(_addr, _address);
			mem.readDspMemory(_value, area, _addr);
			return PlaceMemory;
		};

		switch(b.form)
		{
		case Form::Ea:
			{
				const uint32_t mmm = field >> 3;
				if(mmm == 6)
				{
					if(!isCallHandledAddress(m_opB))
						return readMemoryAt(m_opB);
					return isPeriphAddress(m_opB) ? readPeriphAt(m_opB) : readBusAt(m_opB);
				}
				// the address register is updated whatever the address turns out to be; an address in the
				// peripheral range reaches the peripherals at run time, one in the external-bus range the bus
				updateAddressRegister(_addr, mmm, field & 7);
				prepareCall(m_block);
				const Label periph = a.newLabel();
				const Label done = a.newLabel();
				a.cmp(_addr, getPeriphStartAddr());
				a.jae(periph);
				if(mem.hasExternalBus())
				{
					const Label plain = a.newLabel();
					mem.emitExternalBusTest(_addr, _value, plain);
					mem.readExternalBus(_value, _addr);
					a.jmp(done);
					a.bind(plain);
				}
				mem.readDspMemory(_value, area, _addr);
				a.jmp(done);
				a.bind(periph);
				mem.readPeriph(_value, area, _addr, _inst);
				a.bind(done);
				return PlaceDynamic;
			}
		case Form::Aa:
			return readMemoryAt(field);
		case Form::Pp:
			return readPeriphAt(0xffffc0 + field);
		case Form::Qq:
			return readPeriphAt(0xffff80 + field);
		default:
			break;
		}

		if(!isRegisterCode(field))
		{
			a.mov(_value, 0xbadbad);
			return PlaceReadOnly;
		}
		const auto& mode = m_block.mode();
		const bool plainAlu = !mode.testSR(SRB_SA) && !mode.testSR(SRB_S0) && !mode.testSR(SRB_S1);
		if(plainAlu && field < 4)
		{
			readRegister(_value, field + 4);
			return PlaceReadOnly;
		}
		if((field >= 16 && field < 32) || (plainAlu && ((field >= 4 && field < 8) || field == 14 || field == 15)))
		{
			readRegister(_value, field);
			return PlaceRegister;
		}
		if(field == 57)
		{
			updateDirtyCcr();
			const DspRegLock sr(m_block.regs(), DspSR, true, false);
			a.mov(_value, sr.r32());
			return PlaceSR;
		}
		callHelper(m_block, reinterpret_cast<const void*>(&jitBitsReadRegister), field, 0);
		a.mov(_value, x86::eax);
		return PlaceHelper;
	}

	void JitOps::writeBitOperand(const uint32_t _place, const x86::Gpd& _value, const x86::Gpd& _addr)
	{
		auto& a = m_block.asm_();
		auto& mem = m_block.mem();
		const uint32_t field = (m_opA >> 8) & 0x3f;
		const EMemArea area = (m_opA & 0x40) ? MemArea_Y : MemArea_X;

		// bit numbers 24-31 change nothing of the 24-bit word: the bits above it never reach memory
		switch(_place)
		{
		case PlaceMemory:
			a.and_(_value, 0xffffff);
			mem.writeDspMemory(area, _addr, _value);
			break;
		case PlacePeriph:
			mem.writePeriph(area, m_bitPeriphAddress, _value);
			break;
		case PlaceBus:
			mem.writeExternalBus(m_bitPeriphAddress, _value);
			break;
		case PlaceDynamic:
			{
				const Label periph = a.newLabel();
				const Label done = a.newLabel();
				a.and_(_value, 0xffffff);
				a.cmp(_addr, getPeriphStartAddr());
				a.jae(periph);
				if(mem.hasExternalBus())
				{
					const Label plain = a.newLabel();
					{
						RegGP t(m_block.temps());
						mem.emitExternalBusTest(_addr, t.r32(), plain);
					}
					mem.writeExternalBus(_addr, _value);
					a.jmp(done);
					a.bind(plain);
				}
				mem.writeDspMemory(area, _addr, _value);
				a.jmp(done);
				a.bind(periph);
				mem.writePeriph(area, _addr, _value);
				a.bind(done);
			}
			break;
		case PlaceRegister:
			writeRegister(field, _value);
			break;
		case PlaceSR:
			{
				// as a MOVE to SR: the written bits replace the pending ones
				const DspRegLock sr(m_block.regs(), DspSR, false, true);
				a.mov(sr.r32(), _value);
				a.and_(sr.r32(), 0xffffff);
				a.mov(m_block.dspPtr(&m_block.dsp().m_ccrDirty, 4), 0);
				m_block.setCcrDirtyKnown(false);
			}
			break;
		case PlaceHelper:
			// a write of SSH pushes: a stack-error notice names this word
			a.mov(m_block.dspPtr(&m_block.dsp().m_currentInstrAddress, 4), m_pc);
			callHelper(m_block, reinterpret_cast<const void*>(&jitBitsWriteRegister), field, 0, &_value);
			break;
		default:
			break;
		}
	}

	void JitOps::emitBitOp(const Instruction _inst)
	{
		// C := the bit as it was; the changing forms write the word back where they read it
		auto& a = m_block.asm_();
		BitInst b{};
		describe(_inst, b);
		const uint32_t n = m_opA & 0x1f;

		RegGP addr(m_block.temps());
		RegGP value(m_block.temps());
		RegGP c(m_block.temps());
		const uint32_t place = readBitOperand(_inst, value.r32(), addr.r32());

		a.xor_(c.r32(), c.r32());
		switch(b.kind)
		{
		case Kind::Change:	a.btc(value.r32(), n); break;
		case Kind::Clear:	a.btr(value.r32(), n); break;
		case Kind::Set:		a.bts(value.r32(), n); break;
		default:			a.bt(value.r32(), n); break;
		}
		a.setc(c.r64().r8());

		if(b.kind != Kind::Test)
		{
			writeBitOperand(place, value.r32(), addr.r32());
			// an SR written back holds its own C
			if(place == PlaceSR)
				return;
		}

		m_block.dropPendingClear(C);
		const DspRegLock sr(m_block.regs(), DspSR, true, true);
		a.and_(sr.r32(), ~C);
		a.or_(sr.r32(), c.r32());
	}

	void JitOps::emitBitTestBranch(const Instruction _inst)
	{
		// jumps or calls when the bit has the expected value; the operand is read (and an address register
		// updated) whether it does or not
		auto& a = m_block.asm_();
		BitInst b{};
		describe(_inst, b);
		const uint32_t n = m_opA & 0x1f;
		const uint32_t next = m_pc + m_opSize;
		const uint32_t target = (b.relative ? m_pc + static_cast<uint32_t>(static_cast<int32_t>(m_opB << 8) >> 8) : m_opB) & 0xffffff;
		const x86::Mem pc = m_block.dspPtr(&m_block.dsp().regs().pc, 4);
		m_writesPC = true;
		m_conditional = true;

		if(!b.subroutine)
		{
			RegGP addr(m_block.temps());
			RegGP value(m_block.temps());
			readBitOperand(_inst, value.r32(), addr.r32());
			// addr is free again: the next address (in a fast interrupt the interrupted program's), value: the
			// target
			if(m_fastInterrupt)
				a.mov(addr.r32(), m_block.dspPtr(&m_block.dsp().m_jitVectorPC, 4));
			else
				a.mov(addr.r32(), next);
			a.bt(value.r32(), n);
			a.mov(value.r32(), target);
			if(b.expectSet)
				a.cmovc(addr.r32(), value.r32());
			else
				a.cmovnc(addr.r32(), value.r32());
			a.mov(pc, addr.r32());
			return;
		}

		// a subroutine call pushes SR as it is due: nothing stays pending in the block, and both paths leave
		// the register pool empty
		const Label notTaken = a.newLabel();
		const Label done = a.newLabel();
		{
			RegGP addr(m_block.temps());
			RegGP value(m_block.temps());
			readBitOperand(_inst, value.r32(), addr.r32());
			m_block.materializeCcr();
			m_block.regs().releaseAll();
			a.bt(value.r32(), n);
		}
		if(b.expectSet)
			a.jnc(notTaken);
		else
			a.jc(notTaken);
		if(m_fastInterrupt)
		{
			// not taken, PC stays at the interrupted program's address
			callHelper(m_block, reinterpret_cast<const void*>(&jitBitsVectorCall), 0, target);
			a.bind(notTaken);
			return;
		}
		callHelper(m_block, reinterpret_cast<const void*>(&jitBitsCall), next, target);
		a.jmp(done);
		a.bind(notTaken);
		a.mov(pc, next);
		a.bind(done);
	}
}
