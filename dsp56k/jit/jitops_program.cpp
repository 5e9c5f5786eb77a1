// Program control: branches and jumps with a static target, and DO with an immediate count. The loop end
// test of a DO body is emitted by the block builder.

#include "dsp56k/jit/jitops.h"

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		uint32_t doImmediateCount(const TWord _op)
		{
			return ((_op & 0xf) << 8) | ((_op >> 8) & 0xff);
		}
	}

	bool JitOps::canTranslateProgram(const Instruction _inst) const
	{
		switch(_inst)
		{
		case Bra_xxx:
		case Bra_xxxx:
		case Jmp_xxx:
		case Bcc_xxx:
		case Bcc_xxxx:
		case Jcc_xxx:
			return true;
		case Jmp_ea:
		case Jcc_ea:
			// absolute addresses only; a register-held target is left to the interpreter
			return getBranchTarget(_inst, m_opA, m_opB, m_pc) < 0xff000000;
		case Do_xxx:
			// a zero count skips the loop (or counts 65536 in sixteen-bit mode): left to the interpreter
			return doImmediateCount(m_opA) != 0;
		default:
			return false;
		}
	}

	void JitOps::emitBranch(const Instruction _inst)
	{
		auto& a = m_block.asm_();
		const uint32_t target = getBranchTarget(_inst, m_opA, m_opB, m_pc) & 0xffffff;
		const x86::Mem pc = m_block.dspPtr(&m_block.dsp().regs().pc, 4);
		m_writesPC = true;

		uint32_t cccc;
		switch(_inst)
		{
		case Bcc_xxxx:
		case Jcc_ea:	cccc = m_opA & 0xf; break;
		case Bcc_xxx:
		case Jcc_xxx:	cccc = (m_opA >> 12) & 0xf; break;
		default:
			a.mov(pc, target);
			return;
		}

		m_conditional = true;
		const x86::CondCode cc = decode_cccc(cccc);
		RegGP next(m_block.temps());
		RegGP taken(m_block.temps());
		a.mov(next.r32(), m_pc + m_opSize);
		a.mov(taken.r32(), target);
		a.cmov(cc, next.r32(), taken.r32());
		a.mov(pc, next.r32());
	}

	void JitOps::emitDo()
	{
		auto& a = m_block.asm_();
		m_writesPC = true;
		// the DO itself stacks the address after it
		m_block.regs().releaseAll();
		a.mov(m_block.dspPtr(&m_block.dsp().regs().pc, 4), m_pc + m_opSize);
		m_block.callOut(reinterpret_cast<const void*>(&jitDoStart), {m_opB, doImmediateCount(m_opA)});
	}
}
