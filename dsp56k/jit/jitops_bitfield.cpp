// Divide, normalise and bit fields: DIV (alone and repeated by REP #n), NORM, NORMF, CLB, EXTRACT, EXTRACTU,
// INSERT and MERGE, with the interpreter's results and condition codes. The bit-field instructions in
// sixteen-bit arithmetic are left to the interpreter.

#include "dsp56k/jit/jitops.h"

#include <cassert>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		using namespace jitsr;
		constexpr uint32_t kDivStepsUnrolled = 24;

		PoolReg accumulator(const uint32_t _ab)
		{
			return _ab ? DspB : DspA;
		}

		void callDSPSaBitfield(DSP* _dsp, const uint32_t _control, const uint32_t _packed)
		{
			_dsp->saBitfield(_control, _packed);
		}

		uint32_t repImmediateCount(const TWord _op)
		{
			const uint32_t n = ((_op & 0xf) << 8) | ((_op >> 8) & 0xff);
			return n ? n : 0x10000;
		}

		// MERGE's flags: N from DSP bit 47 (host bit 55) of the result, Z from the merged A1 bits in _merged,
		// V cleared; _t is scratch
		void setMergeFlags(JitEmitter& _a, const x86::Gpd& _sr, const x86::Gpq& _d, const x86::Gpd& _merged, const x86::Gpq& _t)
		{
			_a.and_(_sr, ~(N | Z | V));
			_a.xor_(_t.r32(), _t.r32());
			_a.test(_merged, _merged);
			_a.setz(_t.r8());
			_a.shl(_t.r32(), 2);
			_a.or_(_sr, _t.r32());
			_a.xor_(_t.r32(), _t.r32());
			_a.bt(_d, 55);
			_a.setc(_t.r8());
			_a.shl(_t.r32(), 3);
			_a.or_(_sr, _t.r32());
		}

		// Z of a result image into SR (Z cleared by the caller), with _t as scratch
		void setZFrom(JitEmitter& _a, const x86::Gpd& _sr, const x86::Gpq& _image, const x86::Gpq& _t)
		{
			_a.xor_(_t.r32(), _t.r32());
			_a.test(_image, _image);
			_a.setz(_t.r8());
			_a.shl(_t.r32(), 2);
			_a.or_(_sr, _t.r32());
		}

		// DIV's C (the result is not negative) into SR with V cleared, for the caller to set, and _t as scratch
		void setDivCarry(JitBlock& _block, const x86::Gpd& _sr, const x86::Gpq& _d, const x86::Gpq& _t)
		{
			auto& a = _block.asm_();
			_block.dropPendingClear(C | V);
			a.and_(_sr, ~(C | V));
			a.xor_(_t.r32(), _t.r32());
			a.test(_d, _d);
			a.setns(_t.r8());
			a.or_(_sr, _t.r32());
		}

		// the accumulator image is the last ALU result: E, U and N pending from it, on a path of its own
		void storeLastResult(JitBlock& _block, const x86::Gpq& _image)
		{
			auto& a = _block.asm_();
			a.mov(_block.dspPtr(&_block.dsp().m_ccrLastResult, 8), _image);
			a.or_(_block.dspPtr(&_block.dsp().m_ccrDirty, 4), kEUN);
		}
	}

	bool JitOps::canTranslateBitfield(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Div:
		case Norm:
		case Clb:
		case Normf:
		case Merge:
		case Extract_S1S2:
		case Extractu_S1S2:
		case Extract_CoS2:
		case Extractu_CoS2:
		case Insert_S1S2:
		case Insert_CoS2:
			return true;
		case Rep_xxx:
			return repDivLength() == 1;
		default:
			return false;
		}
	}

	void JitOps::emitBitfield(const Instruction _inst)
	{
		if(m_block.mode().testSR(SRB_SA))
		{
			switch(_inst)
			{
			case Extract_S1S2:	return saBitfield(0, 0, true);
			case Extractu_S1S2:	return saBitfield(0, 1, true);
			case Extract_CoS2:	return saBitfield(m_opB, 0, false);
			case Extractu_CoS2:	return saBitfield(m_opB, 1, false);
			case Insert_S1S2:	return saBitfield(0, 2, true);
			case Insert_CoS2:	return saBitfield(m_opB, 2, false);
			default: break;
			}
		}
		switch(_inst)
		{
		case Div:			op_Div(m_opA); break;
		case Rep_xxx:		op_Rep_Div(m_opB, repImmediateCount(m_opA)); break;
		case Norm:			op_Norm(); break;
		case Normf:			op_Normf(); break;
		case Clb:			op_Clb(); break;
		case Merge:			op_Merge(); break;
		case Extract_S1S2:	alu_extract(0, true, true); break;
		case Extractu_S1S2:	alu_extract(0, true, false); break;
		case Extract_CoS2:	alu_extract(m_opB, false, true); break;
		case Extractu_CoS2:	alu_extract(m_opB, false, false); break;
		case Insert_S1S2:	alu_insert(0, true); break;
		case Insert_CoS2:	alu_insert(m_opB, false); break;
		default: break;
		}
	}

	uint32_t JitOps::repDivLength() const
	{
		// REP #n and the DIV after it are one instruction to the translator
		if(m_pc + 1 >= m_block.dsp().memory().size(MemArea_P))
			return 0;
		const TWord next = m_block.dsp().memory().get(MemArea_P, m_pc + 1);
		Instruction first, second;
		m_block.dsp().getOpcodes().getInstructionTypes(next, first, second);
		return first == Div && second == Invalid ? 1 : 0;
	}

	void JitOps::readSssOperand(const x86::Gpd& _dst, const uint32_t _sss)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		switch(_sss & 7)
		{
		case 0:
		case 1:
			// codes 0 and 1 name no register: the interpreter reads a bad value
			a.mov(_dst, 0xbadbad);
			break;
		case 2:
		case 3:
			{
				const DspRegLock acc(pool, accumulator((_sss & 7) - 2), true, false);
				a.mov(_dst.r64(), acc.r64());
				a.shr(_dst.r64(), 32);
				a.and_(_dst, 0xffffff);
			}
			break;
		default:
			{
				// 4 X0, 5 Y0, 6 X1, 7 Y1
				const DspRegLock xy(pool, (_sss & 1) ? DspY : DspX, true, false);
				a.mov(_dst.r64(), xy.r64());
				if(_sss & 2)
					a.shr(_dst.r64(), 24);
				a.and_(_dst, 0xffffff);
			}
			break;
		}
	}

	void JitOps::op_Div(const TWord _op)
	{
		// D = 2D + C - S when the signs of D and S agree, 2D + C + S otherwise; C = the result is not negative,
		// V = the shift changed the sign, L with V
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock d(pool, accumulator((_op >> 3) & 1), true, true);
		const DspRegLock sr(pool, DspSR, true, true);
		RegGP s(m_block.temps());
		RegGP u(m_block.temps());
		RegGP k(m_block.temps());
		RegGP v(m_block.temps());

		getXYHalf(s.r64(), (_op >> 4) & 3);
		a.shl(s.r64(), 32);

		a.lea(v.r64(), x86::ptr(d.r64(), d.r64()));
		a.xor_(v.r64(), d.r64());

		a.mov(u.r64(), s.r64());
		a.neg(u.r64());
		a.mov(k.r64(), s.r64());
		a.xor_(k.r64(), d.r64());
		a.cmovns(s.r64(), u.r64());

		a.mov(k.r32(), sr.r32());
		a.and_(k.r32(), C);
		a.shl(k.r32(), 8);
		a.lea(d.r64(), x86::ptr(k.r64(), d.r64(), 1));
		a.add(d.r64(), s.r64());

		setDivCarry(m_block, sr.r32(), d.r64(), k.r64());
		a.shr(v.r64(), 63);
		a.imul(v.r32(), v.r32(), V | L);
		a.or_(sr.r32(), v.r32());
	}

	void JitOps::op_Rep_Div(const TWord _divOp, const uint32_t _count)
	{
		// n steps with |S| and -|S|: a step adds -|S| when D is not negative and |S| when it is, which is DIV's
		// rule for either sign of S. From the second step on the carry is folded into -|S|: the carry of a step
		// is set exactly when the next step subtracts. V is the last step's, L collects every step's V; a dividend
		// no larger than the divisor takes steps that cannot overflow, of four host instructions each.
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock d(pool, accumulator((_divOp >> 3) & 1), true, true);
		const DspRegLock sr(pool, DspSR, true, true);
		RegGP ps(m_block.temps());
		RegGP ns(m_block.temps());
		RegGP k(m_block.temps());
		RegGP t(m_block.temps(), x86::rcx);	// the shift count of the closed form
		RegGP vl(m_block.temps());

		getXYHalf(ps.r64(), (_divOp >> 4) & 3);
		a.shl(ps.r64(), 32);
		a.mov(ns.r64(), ps.r64());
		a.neg(ns.r64());
		a.cmovns(k.r64(), ns.r64());
		a.cmovns(ns.r64(), ps.r64());
		a.cmovns(ps.r64(), k.r64());

		a.mov(t.r32(), sr.r32());
		a.and_(t.r32(), C);
		a.shl(t.r32(), 8);

		const Label general = a.newLabel();
		const Label end = a.newLabel();
		if(_count > 1 && _count <= kDivStepsUnrolled)
		{
			// |D| <= |S|: D stays within |S| plus an excess that at most doubles and gains a carry per step, far
			// from the top two bits, so no step overflows: V ends clear, L stays, and a step needs only D's sign
			a.mov(k.r64(), d.r64());
			a.neg(k.r64());
			a.cmovs(k.r64(), d.r64());
			a.cmp(k.r64(), ps.r64());
			a.ja(general);
			const Label steps = a.newLabel();
			if(_count >= 4)
			{
				// |S| a power of two above 0 <= D: the steps shift D up through the remainder bits and the quotient
				// bits in below, which is a closed form
				a.lea(k.r64(), x86::ptr(ps.r64(), -1));
				a.test(k.r64(), ps.r64());
				a.jnz(steps);
				a.cmp(d.r64(), ps.r64());
				a.jae(steps);
				const x86::Gpq cl = t.r64();
				a.bsf(cl, ps.r64());
				a.sub(cl.r32(), _count - 1);
				a.mov(vl.r64(), d.r64());
				a.shr(vl.r64(), cl.r8());
				a.shl(vl.r64(), 8);
				a.shl(d.r64(), _count);
				a.lea(k.r64(), x86::ptr(ps.r64(), ps.r64(), 0, -1));
				a.and_(d.r64(), k.r64());
				a.sub(d.r64(), ps.r64());
				a.add(d.r64(), vl.r64());
				a.mov(cl.r32(), sr.r32());
				a.and_(cl.r32(), C);
				a.shl(cl.r64(), 8 + _count - 1);
				a.add(d.r64(), cl.r64());
				a.jmp(end);
			}
			a.bind(steps);
			a.mov(k.r64(), ps.r64());
			a.test(d.r64(), d.r64());
			a.cmovns(k.r64(), ns.r64());
			a.lea(d.r64(), x86::ptr(t.r64(), d.r64(), 1));
			a.add(d.r64(), k.r64());
			a.lea(vl.r64(), x86::ptr(ns.r64(), 0x100));
			for(uint32_t i = 1; i < _count; ++i)
			{
				a.mov(k.r64(), ps.r64());
				a.cmovns(k.r64(), vl.r64());
				a.add(d.r64(), d.r64());
				a.add(d.r64(), k.r64());
			}
			a.jmp(end);
		}
		a.bind(general);

		// first step, with the carry from SR
		a.lea(vl.r64(), x86::ptr(d.r64(), d.r64()));
		a.xor_(vl.r64(), d.r64());
		a.mov(k.r64(), ps.r64());
		a.test(d.r64(), d.r64());
		a.cmovns(k.r64(), ns.r64());
		a.lea(d.r64(), x86::ptr(t.r64(), d.r64(), 1));
		a.add(d.r64(), k.r64());
		a.mov(t.r64(), vl.r64());

		const auto step = [&]
		{
			a.lea(t.r64(), x86::ptr(d.r64(), d.r64()));
			a.xor_(t.r64(), d.r64());
			a.or_(vl.r64(), t.r64());
			a.mov(k.r64(), ps.r64());
			a.test(d.r64(), d.r64());
			a.cmovns(k.r64(), ns.r64());
			a.add(d.r64(), d.r64());
			a.add(d.r64(), k.r64());
		};

		if(_count > 1)
		{
			a.add(ns.r64(), 0x100);
			if(_count <= kDivStepsUnrolled)
			{
				for(uint32_t i = 1; i < _count; ++i)
					step();
			}
			else
			{
				const DspRegLock counter(pool, TempA, false, true);
				a.mov(counter.r32(), _count - 1);
				const Label loop = a.newLabel();
				a.bind(loop);
				step();
				a.dec(counter.r32());
				a.jnz(loop);
			}
		}

		setDivCarry(m_block, sr.r32(), d.r64(), k.r64());
		a.shr(t.r64(), 63);
		a.shl(t.r32(), 1);
		a.or_(sr.r32(), t.r32());
		a.shr(vl.r64(), 63);
		a.shl(vl.r32(), 6);
		a.or_(sr.r32(), vl.r32());
		if(_count > 1 && _count <= kDivStepsUnrolled)
		{
			const Label done = a.newLabel();
			a.jmp(done);
			a.bind(end);
			setDivCarry(m_block, sr.r32(), d.r64(), k.r64());
			a.bind(done);
		}

		// the REP word and each repetition count as one instruction; the REP's own cycles are the block's
		m_instructionCount = 1 + _count;
		m_repCycles = _count * calcCycles(Div, Invalid, m_pc + 1, _divOp, 0, 0);
	}

	void JitOps::op_Norm()
	{
		// every pending bit first: the path that does not shift must leave N (and the others) as they are due
		updateDirtyCcr();

		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const uint32_t rrr = (m_opA >> 8) & 7;
		const uint32_t addrMask = m_block.mode().testSR(SRB_SC) ? 0xffff : 0xffffff;
		const DspRegLock sr(pool, DspSR, true, true);
		const DspRegLock d(pool, accumulator((m_opA >> 3) & 1), true, true);
		const DspRegLock rn(pool, static_cast<PoolReg>(DspR0 + rrr), true, true);
		RegGP t(m_block.temps());

		const Label right = a.newLabel();
		const Label result = a.newLabel();
		const Label end = a.newLabel();

		a.test(sr.r32(), E);
		a.jnz(right);
		a.test(sr.r32(), U);
		a.jz(end);
		a.test(sr.r32(), Z);
		a.jnz(end);

		// E = 0, U = 1, Z = 0: left, V and L when the sign changed
		a.xor_(t.r32(), t.r32());
		a.add(d.r64(), d.r64());
		a.seto(t.r64().r8());
		a.dec(rn.r32());
		a.and_(rn.r32(), addrMask);
		a.and_(sr.r32(), ~(V | Z));
		a.imul(t.r32(), t.r32(), V | L);
		a.or_(sr.r32(), t.r32());
		a.jmp(result);

		// E = 1: right, V cleared
		a.bind(right);
		a.sar(d.r64(), 1);
		a.and_(d.r64(), kImageHighBits);
		a.inc(rn.r32());
		a.and_(rn.r32(), addrMask);
		a.and_(sr.r32(), ~(V | Z));

		a.bind(result);
		setZFrom(a, sr.r32(), d.r64(), t.r64());
		storeLastResult(m_block, d.r64());
		a.bind(end);
	}

	void JitOps::op_Normf()
	{
		// D shifted arithmetically by S: left by -S when S is negative, right by S otherwise (counts modulo 64);
		// C as before
		updateDirtyCcr();

		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock sr(pool, DspSR, true, true);
		const DspRegLock d(pool, accumulator(m_opA & 1), true, true);
		RegGP t(m_block.temps());
		RegGP u(m_block.temps());
		RegGP cnt(m_block.temps(), x86::rcx);
		assert(cnt.r64() == x86::rcx && "variable shifts count in cl");
		const x86::Gpd ecx = cnt.r32();

		readSssOperand(ecx, (m_opA >> 1) & 7);

		const Label right = a.newLabel();
		const Label result = a.newLabel();
		a.and_(sr.r32(), ~(V | Z));
		a.test(ecx, 0x800000);
		a.jz(right);

		// left by n = -S: V when the image shifted left and back differs from itself (the sign changed at some
		// step; from 56 on every value but 0)
		a.shl(ecx, 8);
		a.neg(ecx);
		a.shr(ecx, 8);
		a.and_(ecx, 63);
		a.mov(t.r64(), d.r64());
		a.shl(t.r64(), x86::cl);
		a.sar(t.r64(), x86::cl);
		a.xor_(u.r32(), u.r32());
		a.cmp(t.r64(), d.r64());
		a.setne(u.r64().r8());
		a.imul(u.r32(), u.r32(), V | L);
		a.or_(sr.r32(), u.r32());
		a.shl(d.r64(), x86::cl);
		a.jmp(result);

		a.bind(right);
		a.and_(ecx, 63);
		a.sar(d.r64(), x86::cl);
		a.and_(d.r64(), kImageHighBits);

		a.bind(result);
		setZFrom(a, sr.r32(), d.r64(), t.r64());
		storeLastResult(m_block, d.r64());
	}

	void JitOps::op_Clb()
	{
		// D = 9 - the number of leading sign bits of S, 0 for S = 0; N, Z, V cleared set directly, E and U stay
		// as they are pending
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		RegGP t(m_block.temps());
		RegGP u(m_block.temps());
		{
			const DspRegLock s(pool, accumulator((m_opA >> 1) & 1), true, false);
			a.mov(t.r64(), s.r64());
		}
		a.mov(u.r64(), t.r64());
		a.not_(u.r64());
		a.test(t.r64(), t.r64());
		a.cmovns(u.r64(), t.r64());
		a.or_(u.r64(), 0xff);
		a.bsr(u.r64(), u.r64());
		a.sub(u.r32(), 54);
		a.test(t.r64(), t.r64());
		a.cmovz(u.r64(), t.r64());
		a.movsxd(u.r64(), u.r32());
		a.shl(u.r64(), 32);
		{
			const DspRegLock d(pool, accumulator(m_opA & 1), false, true);
			a.mov(d.r64(), u.r64());
		}

		m_block.setPendingZ(false);
		m_block.dropPendingClear(N | Z | V);
		const DspRegLock sr(pool, DspSR, true, true);
		a.and_(sr.r32(), ~(N | Z | V));
		a.xor_(t.r32(), t.r32());
		a.test(u.r64(), u.r64());
		a.sets(t.r64().r8());
		a.shl(t.r32(), 3);
		a.or_(sr.r32(), t.r32());
		setZFrom(a, sr.r32(), u.r64(), t.r64());
		a.and_(m_block.dspPtr(&m_block.dsp().m_ccrDirty, 4), ~N);
		m_block.setCcrDirtyKnown(false);
	}

	void JitOps::op_Merge()
	{
		// A1 := S bits 11-0 followed by A1 bits 11-0; with sixteen-bit data (A1 bits 23-8) S bits 15-8 followed by
		// A1 bits 15-8, A1 bits 7-0 and A0 bits 7-0 cleared. N from bit 47, Z from A1, V cleared
		updateDirtyCcr();

		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const bool sixteen = m_block.mode().testSR(SRB_SA);
		RegGP t(m_block.temps());
		RegGP u(m_block.temps());
		readSssOperand(t.r32(), (m_opA >> 1) & 7);
		const DspRegLock sr(pool, DspSR, true, true);
		const DspRegLock d(pool, accumulator(m_opA & 1), true, true);

		a.mov(u.r64(), d.r64());
		if(sixteen)
		{
			a.and_(t.r32(), 0xff00);
			a.shr(u.r64(), 40);
			a.and_(u.r32(), 0xff);
			a.or_(t.r32(), u.r32());
			a.shl(t.r32(), 8);
		}
		else
		{
			a.and_(t.r32(), 0xfff);
			a.shl(t.r32(), 12);
			a.shr(u.r64(), 32);
			a.and_(u.r32(), 0xfff);
			a.or_(t.r32(), u.r32());
		}

		a.mov(u.r64(), sixteen ? 0xff000000ffff00ffull : 0xff000000ffffffffull);
		a.and_(d.r64(), u.r64());
		a.mov(u.r32(), t.r32());
		a.shl(u.r64(), 32);
		a.or_(d.r64(), u.r64());

		setMergeFlags(a, sr.r32(), d.r64(), t.r32(), u.r64());
	}

	void JitOps::saBitfield(const uint32_t _control, const uint32_t _operation, const bool _controlFromRegister)
	{
		// sixteen-bit arithmetic: the core's bit-field routine, with the fields of the word packed as it reads
		// them (operation, control from a register, D, S2, INSERT's source, the control register)
		const uint32_t op = m_opA;
		const uint32_t insertSource = _operation == 2 ? (op >> 4) & 7 : 0;
		const uint32_t packed = _operation | (_controlFromRegister ? 4u : 0u) | ((op & 1) << 3) |
			(_operation != 2 ? ((op >> 4) & 1) << 4 : 0u) | (insertSource << 5) | (_controlFromRegister ? ((op >> 1) & 7) << 8 : 0u);
		m_block.callOut(reinterpret_cast<const void*>(&callDSPSaBitfield), {_control & 0xffffff, packed});
	}

	void JitOps::alu_extract(const uint32_t _control, const bool _controlFromRegister, const bool _signed)
	{
		// the field of S2 (width bits 17-12, offset bits 5-0 of the control word) right-aligned in D, sign-
		// extended from its top bit or zero-extended; widths of 0 and above 56 give 0. C and V cleared.
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		RegGP r(m_block.temps());
		RegGP w(m_block.temps());
		RegGP m(m_block.temps());
		RegGP cnt(m_block.temps());
		assert(cnt.r64() == x86::rcx && "variable shifts count in cl");
		const x86::Gpd ecx = cnt.r32();
		{
			const DspRegLock s2(pool, accumulator((m_opA >> 4) & 1), true, false);
			a.mov(r.r64(), s2.r64());
		}
		a.shr(r.r64(), 8);

		if(!_controlFromRegister)
		{
			const uint32_t width = (_control >> 12) & 0x3f;
			const uint32_t offset = _control & 0x3f;
			if(width == 0 || width > 56)
			{
				a.xor_(r.r32(), r.r32());
			}
			else
			{
				a.shr(r.r64(), offset);
				if(_signed)
				{
					a.shl(r.r64(), 64 - width);
					a.sar(r.r64(), 64 - width);
				}
				else
				{
					a.mov(m.r64(), (uint64_t(1) << width) - 1);
					a.and_(r.r64(), m.r64());
				}
			}
		}
		else
		{
			readSssOperand(ecx, (m_opA >> 1) & 7);
			a.mov(w.r32(), ecx);
			a.shr(w.r32(), 12);
			a.and_(w.r32(), 0x3f);
			a.and_(ecx, 0x3f);
			a.shr(r.r64(), x86::cl);

			const Label zero = a.newLabel();
			const Label done = a.newLabel();
			a.lea(ecx, x86::ptr(w.r64(), -1));
			a.cmp(ecx, 56);
			a.jae(zero);
			a.mov(ecx, w.r32());
			if(_signed)
			{
				a.neg(ecx);
				a.shl(r.r64(), x86::cl);
				a.sar(r.r64(), x86::cl);
			}
			else
			{
				a.mov(m.r32(), 1);
				a.shl(m.r64(), x86::cl);
				a.dec(m.r64());
				a.and_(r.r64(), m.r64());
			}
			a.jmp(done);
			a.bind(zero);
			a.xor_(r.r32(), r.r32());
			a.bind(done);
		}
		a.shl(r.r64(), 8);

		{
			const DspRegLock d(pool, accumulator(m_opA & 1), false, true);
			a.mov(d.r64(), r.r64());
		}
		m_block.dropPendingClear(C | V);
		{
			const DspRegLock sr(pool, DspSR, true, true);
			a.and_(sr.r32(), ~(C | V));
		}
		ccrResult(r.r64(), true);
	}

	void JitOps::alu_insert(const uint32_t _control, const bool _controlFromRegister)
	{
		// the low width bits of the source (A0, B0, X0, Y0, X1, Y1) replace D's field at the offset; a width of
		// 0 or an offset of 56 and more leave D as it is. C and V cleared.
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		RegGP q(m_block.temps());
		RegGP m(m_block.temps());
		RegGP o(m_block.temps());
		RegGP cnt(m_block.temps());
		assert(cnt.r64() == x86::rcx && "variable shifts count in cl");
		const x86::Gpd ecx = cnt.r32();

		const uint32_t qqq = (m_opA >> 4) & 7;
		if(qqq < 2)
		{
			a.mov(q.r32(), 0xbadbad);
		}
		else if(qqq < 4)
		{
			const DspRegLock acc(pool, accumulator(qqq - 2), true, false);
			a.mov(q.r64(), acc.r64());
			a.shr(q.r64(), 8);
			a.and_(q.r32(), 0xffffff);
		}
		else
		{
			readSssOperand(q.r32(), qqq);
		}

		const DspRegLock d(pool, accumulator(m_opA & 1), true, true);
		if(!_controlFromRegister)
		{
			const uint32_t width = (_control >> 12) & 0x3f;
			const uint32_t offset = _control & 0x3f;
			if(width != 0 && offset < 56)
			{
				const uint64_t field = ((uint64_t(1) << width) - 1) << (offset + 8);
				a.shl(q.r64(), offset + 8);
				a.mov(m.r64(), field);
				a.and_(q.r64(), m.r64());
				a.not_(m.r64());
				a.and_(d.r64(), m.r64());
				a.or_(d.r64(), q.r64());
			}
		}
		else
		{
			const Label skip = a.newLabel();
			readSssOperand(ecx, (m_opA >> 1) & 7);
			a.mov(o.r32(), ecx);
			a.and_(o.r32(), 0x3f);
			a.shr(ecx, 12);
			a.and_(ecx, 0x3f);
			a.mov(m.r32(), 1);
			a.shl(m.r64(), x86::cl);
			a.dec(m.r64());
			a.and_(q.r64(), m.r64());
			a.cmp(o.r32(), 56);
			a.jae(skip);
			a.lea(ecx, x86::ptr(o.r64(), 8));
			a.shl(q.r64(), x86::cl);
			a.shl(m.r64(), x86::cl);
			a.not_(m.r64());
			a.and_(d.r64(), m.r64());
			a.or_(d.r64(), q.r64());
			a.bind(skip);
		}

		m_block.dropPendingClear(C | V);
		{
			const DspRegLock sr(pool, DspSR, true, true);
			a.and_(sr.r32(), ~(C | V));
		}
		ccrResult(d.r64(), true);
	}
}
