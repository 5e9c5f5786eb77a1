// A whole DO loop body of translated words runs all its passes inside its block, its registers held in host
// registers and its counters added once. Entered while its own loop is not the one running (LF clear, or
// another loop's LA), it must still do what the interpreter does: run its words once and go on.

#include <gtest/gtest.h>

#include "jit_fixture.h"

#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jitblockchain.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kStart = 0x100;
		constexpr TWord kBody = 0x102;
		constexpr TWord kLast = 0x104;		// the body's last word (LA)
		constexpr TWord kEnd = 0x105;

		// DO #5 over a body of MACs with modulo XY moves and an ADD with an X move; JMP to itself after it
		Program loopProgram()
		{
			Program p;
			p.address = kStart;
			p.words = {doImm(5), kLast, 0xf098d2, 0xf598fa, 0x565910, jmp(kEnd)};
			p.end = kEnd;
			p.setup = [](Machine& _m)
			{
				_m.dsp->set_m(0, 15);
				_m.dsp->set_m(4, 15);
				_m.regs().r[0] = 0x100;
				_m.regs().r[4] = 0x200;
				_m.regs().r[1] = 0x400;
			};
			return p;
		}

		// Steps the JIT, lets the interpreter catch up to its instruction count and compares.
		std::string stepBoth(Pair& _p, const int _steps)
		{
			for(int i = 0; i < _steps; ++i)
			{
				_p.jit.dsp->exec();
				for(int n = 0; n < 1000 && _p.ref.dsp->getInstructionCounter() < _p.jit.dsp->getInstructionCounter(); ++n)
					_p.ref.dsp->stepInterpreted();
			}
			return _p.differences();
		}

		struct Entry
		{
			const char* name;
			std::function<void(DspRegs&)> edit;
		};
	}

	TEST(JitLoopBody, WholeLoopRunsInsideItsBlockAsTheInterpreterRunsIt)
	{
		Pair p;
		p.randomize(3);
		p.load(loopProgram());
		ASSERT_TRUE(p.run(kEnd));
		EXPECT_EQ("", p.differences());

		const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
		ASSERT_NE(nullptr, body);
		EXPECT_EQ(JitBlockInfo::EndLoopEnd, body->info.endReason);
		EXPECT_EQ(0u, body->fallbackCount);
	}

	TEST(JitLoopBody, BodyEnteredOutsideItsLoopDoesWhatTheInterpreterDoes)
	{
		const Entry entries[] = {
			{"LF clear", [](DspRegs& _r) { _r.sr &= ~(1u << SRB_LF); }},
			{"another loop's LA", [](DspRegs& _r) { _r.sr |= 1u << SRB_LF; _r.la = 0x300; _r.lc = 3; }},
		};

		for(const auto& e : entries)
		{
			SCOPED_TRACE(e.name);
			Pair p;
			p.randomize(5);
			p.load(loopProgram());
			// the loop once as written, which compiles the body as a whole-loop block
			ASSERT_TRUE(p.run(kEnd));
			ASSERT_EQ("", p.differences());

			for(auto* m : {&p.jit, &p.ref})
			{
				e.edit(m->regs());
				m->regs().pc = kBody;
			}
			EXPECT_EQ("", stepBoth(p, 6));
			EXPECT_NE(nullptr, p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody));
		}
	}
}
