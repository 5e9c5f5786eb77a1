// Data ALU and multiply: the same results and condition codes as the interpreter's handlers, including its
// pending E, U and N (the last result and the pending mask live in the core, shared with the interpreter).

#include "dsp56k/jit/jitops.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t C = 0x01, V = 0x02, Z = 0x04, N = 0x08, U = 0x10, E = 0x20, L = 0x40;
		constexpr uint32_t kEUN = E | U | N;
		constexpr int32_t kImageHighBits = -256;	// clears the image's low byte
	}

	bool JitOps::canTranslateAlu(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Clr:
		case Tfr:
		case Add_SD:
		case Sub_SD:
			return true;
		case Mpy_S1S2D:
		case Mac_S1S2:
			// saturation of multiply results is left to the interpreter
			return !m_block.mode().testSR(SRB_SM);
		default:
			return false;
		}
	}

	uint32_t JitOps::aluDestination() const
	{
		return (m_opA >> 3) & 1;
	}

	void JitOps::emitAlu(const Instruction _inst, const x86::Gpq& _result)
	{
		switch(_inst)
		{
		case Clr:		alu_clr(_result); break;
		case Tfr:		alu_tfr(_result); break;
		case Add_SD:	alu_add(_result, false); break;
		case Sub_SD:	alu_add(_result, true); break;
		default:		alu_mulAdd(_result); break;
		}
	}

	void JitOps::getXYHalf(const x86::Gpq& _dst, const uint32_t _sel)
	{
		// sel: 0 X0, 1 Y0, 2 X1, 3 Y1, sign-extended to 64 bits
		auto& a = m_block.asm_();
		const DspRegLock xy(m_block.regs(), (_sel & 1) ? DspY : DspX, true, false);
		a.mov(_dst, xy.r64());
		a.shl(_dst, (_sel & 2) ? 16 : 40);
		a.sar(_dst, 40);
	}

	void JitOps::accumulatorForm(const x86::Gpq& _dst, const uint32_t _jjj, const uint32_t _ab)
	{
		auto& a = m_block.asm_();
		switch(_jjj & 7)
		{
		case 0:
		case 1:
			{
				const DspRegLock other(m_block.regs(), _ab ? DspA : DspB, true, false);
				a.mov(_dst, other.r64());
			}
			break;
		case 2:
		case 3:
			{
				// 48 bits sign-extended in the A1:A0 position
				const DspRegLock xy(m_block.regs(), (_jjj & 7) == 2 ? DspX : DspY, true, false);
				a.mov(_dst, xy.r64());
				a.shl(_dst, 16);
				a.sar(_dst, 8);
			}
			break;
		default:
			{
				// 4 X0, 5 Y0, 6 X1, 7 Y1 in the A1 position
				const uint32_t sel = _jjj & 7;
				getXYHalf(_dst, (sel == 4 ? 0 : sel == 5 ? 1 : sel == 6 ? 2 : 3));
				a.shl(_dst, 32);
			}
			break;
		}
	}

	void JitOps::ccrResult(const x86::Gpq& _image, const bool _setZ)
	{
		auto& a = m_block.asm_();
		auto& dsp = m_block.dsp();
		a.mov(m_block.dspPtr(&dsp.m_ccrLastResult, 8), _image);
		if(_setZ)
			m_block.setPendingZ(true);
		if(!m_block.ccrDirtyKnown())
		{
			a.or_(m_block.dspPtr(&dsp.m_ccrDirty, 4), kEUN);
			m_block.setCcrDirtyKnown(true);
		}
	}

	void JitOps::alu_mulAdd(const x86::Gpq& _result)
	{
		auto& a = m_block.asm_();
		const uint32_t op = m_opA;
		const uint32_t ab = (op >> 3) & 1;

		// s1, s2 per QQQ: X0,X0 Y0,Y0 X1,X0 Y1,Y0 X0,Y1 Y0,X0 X1,Y0 Y1,X1 (0 X0, 1 Y0, 2 X1, 3 Y1)
		static constexpr uint8_t s1Sel[8] = {0, 1, 2, 3, 0, 1, 2, 3};
		static constexpr uint8_t s2Sel[8] = {0, 1, 0, 1, 3, 0, 1, 2};
		const uint32_t qqq = (op >> 4) & 7;

		{
			RegGP s2(m_block.temps());
			getXYHalf(_result, s1Sel[qqq]);
			getXYHalf(s2.r64(), s2Sel[qqq]);
			a.imul(_result, s2.r64());
		}
		a.shl(_result, 9);
		if(op & 4)
			a.neg(_result);
		if(op & 2)
		{
			const DspRegLock acc(m_block.regs(), ab ? DspB : DspA, true, false);
			a.add(_result, acc.r64());
		}
		a.and_(_result, kImageHighBits);

		// without saturation V is cleared; Z from the result, E U N pending
		m_block.addPendingClear(V);
		ccrResult(_result, true);
	}

	void JitOps::alu_add(const x86::Gpq& _result, const bool _subtract)
	{
		auto& a = m_block.asm_();
		const uint32_t ab = aluDestination();
		{
			RegGP src(m_block.temps());
			RegGP c(m_block.temps());
			RegGP o(m_block.temps());
			accumulatorForm(src.r64(), (m_opA >> 4) & 7, ab);
			{
				const DspRegLock acc(m_block.regs(), ab ? DspB : DspA, true, false);
				a.mov(_result, acc.r64());
			}
			a.xor_(c.r32(), c.r32());
			a.xor_(o.r32(), o.r32());
			// C is the carry of the addition, the borrow of the subtraction: the host's CF either way
			if(_subtract)
				a.sub(_result, src.r64());
			else
				a.add(_result, src.r64());
			a.setc(c.r64().r8());
			a.seto(o.r64().r8());
			a.and_(_result, kImageHighBits);

			// C, V, and L when V; a V still to be cleared by an earlier instruction is replaced
			m_block.dropPendingClear(C | V);
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			a.and_(sr.r32(), ~(C | V));
			a.or_(sr.r32(), c.r32());
			a.imul(o.r32(), o.r32(), V | L);
			a.or_(sr.r32(), o.r32());
		}
		ccrResult(_result, true);
	}

	void JitOps::alu_tfr(const x86::Gpq& _result)
	{
		accumulatorForm(_result, (m_opA >> 4) & 7, aluDestination());
		m_block.asm_().and_(_result, kImageHighBits);
	}

	void JitOps::alu_clr(const x86::Gpq& _result)
	{
		auto& a = m_block.asm_();
		a.xor_(_result.r32(), _result.r32());
		m_block.setPendingZ(false);
		m_block.dropPendingClear(E | N | V | U | Z);
		{
			const DspRegLock sr(m_block.regs(), DspSR, true, true);
			a.and_(sr.r32(), ~(E | N | V));
			a.or_(sr.r32(), U | Z);
		}
		// every pending bit was set directly
		a.mov(m_block.dspPtr(&m_block.dsp().m_ccrDirty, 4), 0);
		m_block.setCcrDirtyKnown(false);
	}
}
