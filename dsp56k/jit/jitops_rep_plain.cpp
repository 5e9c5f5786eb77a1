// REP over the rare words its fast form leaves alone: words that write LC, LA or the stack, read LA, SSH, SSL,
// SP or LC, system words (WAIT, STOP, RESET, DEBUG, TRAP, ILLEGAL) and jumps. Each pass runs the word's own
// translation with every register in the record, so LC, SP and the stack are current in every pass; the passes
// end as the interpreter's end them: when LC drops to 0 or below, or after the count however the word changes LC.

#include "dsp56k/jit/jitops.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// a REP count of 0 stands for this many passes
		constexpr uint32_t kRepCountOfZero = 0x10000;
	}

	bool JitOps::canRepeatPlain() const
	{
		const uint32_t at = m_pc + 1;
		TWord opA, opB;
		m_block.dsp().memory().getOpcode(at, opA, opB);
		const JitOps rep(m_block, at, opA, opB);
		if(rep.m_first == Invalid)
			return false;
		return JitBlock::getInstructionLength(m_block.dsp(), at) == rep.getOpSize() && rep.canTranslate();
	}

	void JitOps::emitRepPlain(const Instruction _inst)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		auto& dsp = m_block.dsp();
		auto& stack = m_block.stack();
		const x86::Mem lc = m_block.dspPtr(&dsp.regs().lc, 4);
		const x86::Mem pc = m_block.dspPtr(&dsp.regs().pc, 4);
		const x86::Mem instructions = m_block.dspPtr(&dsp.m_instructions, 8);
		const x86::Mem cycles = m_block.dspPtr(&dsp.m_cycles, 8);

		const uint32_t at = m_pc + 1;
		TWord opA, opB;
		dsp.memory().getOpcode(at, opA, opB);
		bool writesPc = false;
		uint32_t c = 0;
		{
			JitOps repeated(m_block, at, opA, opB);
			c = repeated.getCycleCount();
			const uint32_t flags = Opcodes::getFlags(repeated.m_first, repeated.m_second);
			writesPc = (flags & OpcodeInfo::FlagProgramFlowChange) || repeated.m_first == Wait || repeated.m_first == Stop || repeated.m_first == BRKcc;
		}
		const uint32_t ownCycles = calcCycles(m_first, m_second, m_pc, m_opA, 0, 0);

		// the interpreter's tick serves the peripherals before the REP; in the passes the word's accesses serve them
		if(repeatedMayReachPeripherals(opA))
		{
			m_block.flushBeforePeripheralCall();
			RegGP scratch(m_block.temps());
			m_block.mem().execPeripheralsWithinBlock(scratch.r64());
		}
		// the counters reach the core before the first pass and grow pass by pass, as the interpreter's do
		m_block.flushInstructionCount();
		m_countsEmitted = true;

		// on the host stack: LC from before the REP, then the passes left after the first (their bound)
		{
			RegGP count(m_block.temps());
			if(_inst == Rep_xxx)
			{
				const uint32_t n = ((m_opA & 0xf) << 8) | ((m_opA >> 8) & 0xff);
				a.mov(count.r32(), n ? n : kRepCountOfZero);
			}
			else
			{
				const Label nonZero = a.newLabel();
				readLoopCount(_inst, count.r32());
				a.and_(count.r32(), 0xffffff);
				a.jnz(nonZero);
				a.mov(count.r32(), kRepCountOfZero);
				a.bind(nonZero);
			}
			m_block.materializeCcr();
			pool.releaseAll();
			RegGP t(m_block.temps());
			a.mov(t.r32(), lc);
			stack.push(t.r64());
			a.mov(lc, count.r32());
			a.lea(t.r32(), x86::ptr(count.r64(), -1));
			stack.push(t.r64());
		}
		a.add(instructions, 1);
		if(ownCycles)
			a.add(cycles, ownCycles);

		const auto pass = [&]
		{
			a.dec(lc);
			emitRepeated(0);
			a.add(instructions, 1);
			if(c)
				a.add(cycles, c);
			m_block.materializeCcr();
			pool.releaseAll();
			m_block.setCcrDirtyKnown(false);
			// a jump's store of its target belongs to this pass, not to the block's end
			m_block.notePcStore(nullptr, 0);
		};

		// a word that may leave PC alone finds it where the interpreter has it in the first pass
		if(writesPc)
			a.mov(pc, m_pc + m_opSize);
		pass();
		{
			// the last pass may start while the counter is below the first pass's plus the count
			RegGP t(m_block.temps());
			a.mov(t.r64(), instructions);
			a.add(x86::qword_ptr(x86::rsp), t.r64());
			// PC as the first pass left it is PC after the REP
			if(writesPc)
			{
				a.mov(t.r32(), pc);
				stack.push(t.r64());
			}
		}
		const x86::Mem last = x86::qword_ptr(x86::rsp, writesPc ? 8 : 0);
		const Label loop = a.newLabel();
		const Label done = a.newLabel();
		a.bind(loop);
		a.cmp(lc, 0);
		a.jle(done);
		{
			RegGP t(m_block.temps());
			a.mov(t.r64(), instructions);
			a.cmp(t.r64(), last);
			a.jae(done);
		}
		pass();
		a.jmp(loop);
		a.bind(done);
		{
			RegGP t(m_block.temps());
			if(writesPc)
			{
				stack.pop(t.r64());
				a.mov(pc, t.r32());
			}
			stack.pop(t.r64());
			stack.pop(t.r64());
			a.mov(lc, t.r32());
		}
		if(writesPc)
		{
			m_writesPC = true;
			m_block.leaveUnlessPc(m_pc + m_opSize);
		}
	}
}
