// Loop ends that move at run time, and the words at a loop's end: an LA written inside a loop body moves the
// end the compiled code tests, a BRKcc at LA whose condition is false leaves the loop running.

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kIncR0 = 0x205800;		// MOVE (R0)+
		constexpr TWord kAddXA = 0x200020;
		constexpr TWord kMovecImmLA = 0x05f43e;	// MOVEC #xxxx,LA (two words)
		TWord brk(const uint32_t _cccc) { return 0x000210 | _cccc; }

		// Both machines from the seed's state through the program to its end, alike.
		void runAlike(Pair& _pair, const Program& _p, const uint32_t _seed)
		{
			_pair.randomize(_seed);
			_pair.load(_p);
			ASSERT_TRUE(_pair.run(_p.end));
			EXPECT_EQ("", _pair.differences());
		}
	}

	TEST(JitLoopEnd, LaWrittenInTheBodyMovesTheLoopEnd)
	{
		// DO #3 ending at 0x105; the body's first word moves LA to 0x10a, so every pass runs to 0x10a
		const Program p = selfJumpProgram({
			doImm(3), 0x105,
			kMovecImmLA, 0x10a,
			kIncR0, kIncR0, kIncR0, kIncR0, kIncR0, kIncR0, kIncR0,
		}, [](Machine& _m) { _m.regs().r[0] = 0; });
		Pair pair;
		runAlike(pair, p, 1);
		EXPECT_EQ(21u, pair.jit.regs().r[0]);
		EXPECT_EQ(0u, pair.jit.regs().sr & (1u << SRB_LF));
	}

	TEST(JitLoopEnd, BrkccNotTakenAtLaLeavesTheLoopRunning)
	{
		// BRKCS at LA with C clear: no effect, the loop runs its four passes
		const Program p = selfJumpProgram({
			doImm(4), 0x103, kAddXA, brk(8),
		}, [](Machine& _m) { _m.regs().sr &= ~1u; _m.regs().x = 0; _m.regs().a = 0; _m.regs().r[0] = 0; });
		Pair pair;
		runAlike(pair, p, 1);
	}

	TEST(JitLoopEnd, LaMovedOntoAnotherLoopsEndIsLoggedAndIgnored)
	{
		// the inner loop's LA moves to the outer loop's last word
		constexpr TWord kMovecX0LA = 0x04c4be;	// MOVEC X0,LA
		Machine m;
		LogCapture log;
		const std::vector<TWord> words = {doImm(2), 0x107, doImm(2), 0x105, kMovecX0LA, 0, 0, 0, jmp(0x108)};
		for(size_t i = 0; i < words.size(); ++i)
			m.dsp->memWriteP(0x100 + static_cast<TWord>(i), words[i]);
		m.regs().pc = 0x100;
		m.regs().x = 0x107;
		for(int i = 0; i < 4; ++i)
			m.dsp->exec();
		std::vector<std::string> moves;
		for(const auto& l : log.lines())
		{
			if(l.rfind("moveLoopEnd@", 0) == 0)
				moves.push_back(test::textOf(l, "moveLoopEnd"));
		}
		ASSERT_FALSE(moves.empty());
		EXPECT_EQ("LA write moves the loop starting at 000102 to end at 000108, where another loop ends already, ignored", moves.front());
		EXPECT_EQ(0x106u, m.dsp->getJit().getLoops().at(0x102));
	}

	TEST(JitLoopEnd, LoopOfAnOverwrittenProgramLeavesNoEndBehind)
	{
		constexpr TWord kNop = 0x000000;
		constexpr TWord kEnddo = 0x00008c;
		const auto zeroR0 = [](Machine& _m) { _m.regs().r[0] = 0; };
		// the loop at 0x108 has its end moved to 0x10f, and the program ends without running its DO again: no
		// block holds that DO any more
		const Program first = selfJumpProgram({
			kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop,
			doImm(1), 0x10b,
			kMovecImmLA, 0x10e,
			kIncR0, kIncR0, kIncR0,
		}, zeroR0);
		// the next program on the same engine moves its outer loop's end onto 0x10f as well, and its own DO at
		// 0x108, ending at 0x10c, moves the end of 0x108 back there: the outer loop still ends at 0x10f
		const Program second = selfJumpProgram({
			kNop, kNop, kNop, kNop,
			doImm(2), 0x10d,
			kMovecImmLA, 0x10e,
			doImm(5), 0x10b,
			kEnddo,
			kNop,
			kIncR0, kIncR0, kIncR0,
		}, zeroR0);
		Pair pair;
		runAlike(pair, first, 1);
		ASSERT_EQ(0x10fu, pair.jit.dsp->getJit().getLoops().count(0x108) ? pair.jit.dsp->getJit().getLoops().at(0x108) : 0u) << "the first program no longer leaves its moved loop end";
		runAlike(pair, second, 2);
		EXPECT_EQ(6u, pair.jit.regs().r[0]);
		EXPECT_EQ(0u, pair.jit.regs().sr & (1u << SRB_LF));
	}

	TEST(JitLoopEnd, RunningLoopKeepsItsEndWhenItsDoIsOverwritten)
	{
		// DO #2 ending at 0x107; the body's store changes the DO's second word before the loop's last word was
		// ever compiled: the loop ends at the LA it runs with, every pass
		constexpr TWord kMoveImmX0 = 0x44f400;
		constexpr TWord kMoveImmR0 = 0x60f400;
		constexpr TWord kMovemX0ToP = 0x075884;	// MOVE(M) X0,P:(R0)+
		constexpr TWord kIncR1 = 0x205900;		// MOVE (R1)+
		const Program p = selfJumpProgram({
			doImm(2), 0x107,
			kMoveImmX0, 0x000200,
			kMoveImmR0, 0x000101,
			kMovemX0ToP,
			kIncR1,
		}, [](Machine& _m) { _m.regs().r[1] = 0; });
		Pair pair;
		runAlike(pair, p, 1);
		EXPECT_EQ(2u, pair.jit.regs().r[1]);
		EXPECT_EQ(0u, pair.jit.regs().sr & (1u << SRB_LF));
		EXPECT_EQ(0x200u, pair.jit.dsp->memory().get(MemArea_P, 0x101));
	}

	TEST(JitLoopEnd, WholeLoopReturnsToTheCoreWhereTheOptionsSay)
	{
		// DO #40 over one word at 0x102; the second step runs the body's block: r0 counts its passes
		struct Case
		{
			const char* name;
			uint32_t interval;
			bool onInterrupt;
			bool interruptWaits;
			uint32_t passes;		// in the body block's first run
		};
		const Case cases[] = {
			{"no exit", 0, false, false, 40},
			{"every 16 passes", 16, false, false, 8},		// LC 40 down to 32
			{"every 4 passes", 4, false, false, 4},
			{"on interrupt, none waiting", 0, true, false, 40},
			{"on interrupt, one waiting", 0, true, true, 1},
			{"interrupt waiting, option off", 0, false, true, 40},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			Machine m;
			JitConfig config = m.dsp->getJit().getConfig();
			config.loopExitInterval = c.interval;
			config.loopExitOnInterrupt = c.onInterrupt;
			m.dsp->getJit().setConfig(config);
			const std::vector<TWord> words = {doImm(40), 0x102, kIncR0, jmp(0x103)};
			for(size_t i = 0; i < words.size(); ++i)
				m.dsp->memWriteP(0x100 + static_cast<TWord>(i), words[i]);
			m.regs().pc = 0x100;
			m.regs().r[0] = 0;
			m.dsp->exec();
			if(c.interruptWaits)
			{
				// a maskable interrupt under the mask stays pending: the exec function stays the interrupt service
				m.regs().sr |= 0x300;
				m.dsp->injectInterrupt(0x20);
			}
			m.dsp->exec();
			EXPECT_EQ(c.passes, m.regs().r[0]);
			EXPECT_EQ(c.passes == 40 ? 0x103u : 0x102u, m.regs().pc);
			EXPECT_EQ(40 - c.passes, c.passes == 40 ? 0u : m.regs().lc);
		}
	}

	TEST(JitBlockLinks, ConditionalBranchLinksItsTargetAndTheWordAfterIt)
	{
		// a loop of R1 passes alternating between the taken and the not-taken side of a JCS, driven by C, which
		// the ADD of X to A flips from pass to pass; both sides come back to the branch through one jump
		const Program p = selfJumpProgram({
			doImm(12), 0x107,
			kAddXA, jcc(8, 0x106),	// JCS 0x106
			kIncR0, kIncR0, kIncR0,	// the word after it
			kIncR0,					// the target, LA
		}, [](Machine& _m)
		{
			_m.regs().r[0] = 0;
			_m.regs().a = 0;
			_m.regs().x = 0x800000000000ull;	// A + X carries every second pass
			_m.dsp->set_m(0, 0xffffff);
		});
		Pair pair;
		runAlike(pair, p, 7);

		const auto* branch = pair.jit.dsp->getJit().getCurrentChain()->getBlock(0x102);
		ASSERT_NE(nullptr, branch);
		EXPECT_EQ(0x106u, branch->firstLinkAddress);
		EXPECT_EQ(0x104u, branch->secondLinkAddress);
	}

	TEST(JitLoopEnd, UnconditionalBranchAtLaIsMarkedWhereTheOptionSays)
	{
		// JMP to LA + 1 as the loop's last word: the loop runs its passes with the option on and off
		for(const bool on : {false, true})
		{
			SCOPED_TRACE(on ? "on" : "off");
			const Program p = selfJumpProgram({doImm(3), 0x103, kAddXA, jmp(0x104)});
			Pair pair;
			JitConfig c = pair.jit.dsp->getJit().getConfig();
			c.supportBranchAtLoopEnd = on;
			pair.jit.dsp->getJit().setConfig(c);
			runAlike(pair, p, 2);
			const auto* body = pair.jit.dsp->getJit().getCurrentChain()->getBlock(0x102);
			ASSERT_NE(nullptr, body);
			EXPECT_EQ(uint32_t(JitBlockInfo::EndLoopEnd), body->info.endReason);
			EXPECT_EQ(on ? uint32_t(JitBlockInfo::FlagBranchAtLoopEnd) : 0u, body->info.flags & JitBlockInfo::FlagBranchAtLoopEnd);
		}
	}

	TEST(JitLoopEnd, ConditionalBranchAtLaRunsEveryPassWithAndWithoutTheOption)
	{
		// DO #6 over MOVE (R0)+, ADD X,A and a conditional jump at LA; the ADD carries every second pass, so the
		// jump goes both ways. The loop end test follows the jump in the compiled code, and a jump taken elsewhere
		// than LA + 1 skips it: the loop runs its passes as in the interpreter (not a single one), its body is
		// never one that runs all passes without looking at PC, and nothing is logged about it.
		struct Case
		{
			const char* name;
			uint32_t cccc;
			TWord target;
		};
		const Case cases[] = {
			{"JCS to LA + 1", 8, 0x105},
			{"JCC to LA + 1", 0, 0x105},
			{"JCS to the body's start", 8, 0x102},
			{"JCC to the body's start", 0, 0x102},
			{"JCC to the body's second word", 0, 0x103},
		};
		for(const bool on : {false, true})
		{
			for(const auto& c : cases)
			{
				SCOPED_TRACE(std::string(c.name) + (on ? ", option on" : ", option off"));
				LogCapture log;
				const Program p = selfJumpProgram({doImm(6), 0x104, kIncR0, kAddXA, jcc(c.cccc, c.target)}, [](Machine& _m)
				{
					_m.regs().r[0] = 0;
					_m.regs().a = 0;
					_m.regs().x = 0x800000000000ull;
					_m.regs().sr &= ~1u;
					_m.dsp->set_m(0, 0xffffff);
				});
				Pair pair;
				JitConfig config = pair.jit.dsp->getJit().getConfig();
				config.supportBranchAtLoopEnd = on;
				pair.jit.dsp->getJit().setConfig(config);
				runAlike(pair, p, 3);
				EXPECT_LT(1u, pair.jit.regs().r[0]);
				EXPECT_EQ(0u, log.count("Conditional branch at the end of a DO loop"));
			}
		}
	}
}
