#include <string>
#include <vector>

#include "interpreter_fixture.h"

#include "tests/dsp56k/log_capture.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord kNop = 0x000000;
		constexpr TWord kIncA = 0x000008;
		constexpr TWord kDoForever = 0x000203;
		constexpr TWord kJsr = 0x0d0000;	// JSR xxx
		constexpr TWord kMoveImmN7 = 0x77f400;	// MOVE #xxxxxx,N7 (the value in the next word)
		constexpr TWord kRepN7 = 0x06df20;
		constexpr TWord kRts = 0x00000c;

		TWord doImm(uint32_t _count) { return enc("00000110iiiiiiii1000hhhh", {{'i', _count & 0xff}, {'h', _count >> 8}}); }
		TWord repImm(uint32_t _count) { return enc("00000110iiiiiiii1o1ohhhh", {{'i', _count & 0xff}, {'h', _count >> 8}}); }
		TWord jmp(uint32_t _target) { return enc("000011000000aaaaaaaaaaaa", {{'a', _target}}); }
		TWord movecImmLc(uint32_t _value) { return enc("00000101iiiiiiii101DDDDD", {{'i', _value}, {'D', 31}}); }

	}

	class LoopsTest : public InterpreterTest
	{
	protected:
		LogCapture m_log;
	};

	// A budget ends the interpreter's entry inside a loop that would never end; the loop is left in the
	// registers and on the stack, and the next call goes on with it.
	TEST_F(LoopsTest, BudgetEndsAnEndlessLoopAndSteppingGoesOn)
	{
		struct Case { const char* name; std::vector<TWord> program; };
		const Case cases[] = {
			{"DO FOREVER", {kDoForever, 2, kIncA, kNop}},
			{"DO whose body never reaches LA", {doImm(2), 3, kIncA, jmp(2), kNop}},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			regs().sp = regs().sc = 0;
			regs().sr = 0;
			regs().a = 0;
			for (TWord i = 0; i < c.program.size(); ++i)
				m_dsp.memWriteP(i, c.program[i]);
			regs().pc = 0;

			const uint64_t start = m_dsp.getInstructionCounter();
			m_dsp.execInterpreted(1000);
			EXPECT_GE(m_dsp.getInstructionCounter() - start, 1000u);
			EXPECT_LT(m_dsp.getInstructionCounter() - start, 1010u);
			EXPECT_TRUE(regs().sr & interp::kSrLF);
			EXPECT_EQ(regs().sp, 2u);
			const int64_t a = regs().a;
			EXPECT_GT(a, 0);

			m_dsp.execInterpreted(100);
			EXPECT_GT(regs().a, a);
			EXPECT_EQ(regs().sp, 2u);
		}
		EXPECT_TRUE(m_log.lines().empty());
	}

	// A repeated MOVEC #n,LC sets the count the next pass takes its decrement from: 0 ends the REP after that
	// pass, any other value does not make it run beyond its own count, whatever budget the entry has; LC is back
	// afterwards.
	TEST_F(LoopsTest, RepOverMovecToLcRunsAtMostItsOwnCount)
	{
		struct Case { TWord lc; uint64_t passes; };
		const Case cases[] = {{7, 5}, {0x80, 5}, {0, 1}, {1, 5}, {2, 5}, {5, 5}};
		for (const auto& c : cases)
		{
			for (const uint64_t budget : {1u, 3u, 500u})
			{
				SCOPED_TRACE("MOVEC #" + std::to_string(c.lc) + ",LC, budget " + std::to_string(budget));
				exec({repImm(5), movecImmLc(c.lc), kIncA}, 0);
				regs().pc = 0;
				regs().lc = 0x123;
				regs().a = 0;
				const uint64_t start = m_dsp.getInstructionCounter();
				m_dsp.execInterpreted(budget);
				EXPECT_EQ(regs().pc, 2u);
				EXPECT_EQ(regs().lc, 0x123u);
				EXPECT_EQ(m_dsp.getInstructionCounter() - start, 1 + c.passes);

				m_dsp.execInterpreted(budget);
				EXPECT_EQ(regs().a, int64_t(1) << 8);
			}
		}
	}

	// Loops and REPs compute the same however often the budget cuts in: a stopped loop goes on where it stopped,
	// a REP runs all its repetitions, a loop whose last word was a nested loop's or a REP's still ends there, and
	// one whose last word is a call ends on the return, also when the budget ran out inside the subroutine.
	TEST_F(LoopsTest, LoopsStoppedByTheBudgetResumeWhereTheyStopped)
	{
		struct Case { const char* name; std::vector<TWord> program; TWord end; int64_t a; uint64_t instructions; };
		const Case cases[] = {
			// DO #3: { DO #4: { INC A }, NOP }, then NOP
			{"DO inside a DO", {doImm(3), 5, doImm(4), 4, kIncA, kNop, kNop}, 6, 12, 1 + 3 * (1 + 4 + 1)},
			{"two DOs ending on one word", {doImm(3), 4, doImm(4), 4, kIncA, kNop}, 5, 12, 1 + 3 * (1 + 4)},
			{"REP inside a loop body", {doImm(3), 4, repImm(5), kIncA, kNop, kNop}, 5, 15, 1 + 3 * (1 + 5 + 1)},
			{"REP of a loop's last word", {doImm(3), 3, repImm(4), kIncA, kNop}, 4, 12, 1 + 3 * (1 + 4)},
			{"REP of the last word of two loops", {doImm(2), 5, doImm(3), 5, repImm(4), kIncA, kNop}, 6, 24, 1 + 2 * (1 + 3 * (1 + 4))},
			{"REP by a register count of 0", {kMoveImmN7, 0, kRepN7, kIncA, kNop}, 4, 0x10000, 2 + 0x10000},
			// DO #3: { JSR 4 } ; 4: INC A, INC A, RTS
			{"a call at a loop's last word", {doImm(3), 2, kJsr | 4, kNop, kIncA, kIncA, kRts}, 3, 6, 1 + 3 * (1 + 3)},
			// DO #2: { JSR 4 } ; 4: DO #3: { INC A }, RTS
			{"a loop inside a call at a loop's last word", {doImm(2), 2, kJsr | 4, kNop, doImm(3), 6, kIncA, kRts}, 3, 6, 1 + 2 * (1 + 1 + 3 + 1)},
		};
		for (const auto& c : cases)
		{
			for (const uint64_t budget : {1u, 2u, 3u, 5u, 7u, 1000u})
			{
				SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget));
				// a case that failed may have left a loop stopped
				m_dsp.resetHW();
				regs().sr = 0;
				regs().a = 0;
				regs().la = 0x456;
				regs().lc = 0x123;
				for (TWord i = 0; i < c.program.size(); ++i)
					m_dsp.memWriteP(i, c.program[i]);
				regs().pc = 0;

				const uint64_t start = m_dsp.getInstructionCounter();
				for (int i = 0; i < 1000 && regs().pc != c.end; ++i)
					m_dsp.execInterpreted(budget);
				EXPECT_EQ(regs().pc, c.end);
				EXPECT_EQ(regs().a, c.a << 8);
				EXPECT_EQ(m_dsp.getInstructionCounter() - start, c.instructions);
				EXPECT_EQ(regs().sp, 0u);
				EXPECT_FALSE(regs().sr & interp::kSrLF);
				EXPECT_EQ(regs().la, 0x456u);
				EXPECT_EQ(regs().lc, 0x123u);
			}
		}
	}

	// A step serves interrupts before a loop stopped by the budget goes on: the loop's runner goes on inside the
	// long interrupt's handler, whose return is no ENDDO of the loop, and the loop ends at its last word as it would
	// have without the budget and the interrupt, also where that word is a call whose return ends the loop.
	TEST_F(LoopsTest, LoopStoppedByTheBudgetGoesOnAfterALongInterruptServedFirst)
	{
		constexpr TWord kRti = 0x000004;
		struct Case { const char* name; std::vector<TWord> program; TWord end; };
		const Case cases[] = {
			// DO #3: { INC A, INC A } ; 4: NOP (end)
			{"a plain loop", {doImm(3), 3, kIncA, kIncA, kNop}, 4},
			// DO #3: { JSR 4 } ; 3: NOP (end) ; 4: INC A, INC A, RTS
			{"a call at the loop's last word", {doImm(3), 2, kJsr | 4, kNop, kIncA, kIncA, kRts}, 3},
		};
		for (const auto& c : cases)
		{
			for (const uint64_t budget : {1u, 2u, 3u})
			{
				SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget));
				m_dsp.resetHW();
				regs().sr = 0;	// interrupts of every level taken
				regs().a = 0;
				for (TWord i = 0; i < c.program.size(); ++i)
					m_dsp.memWriteP(i, c.program[i]);
				// the vector calls a handler that counts itself in A
				m_dsp.memWriteP(0x10, kJsr | 0x20);
				m_dsp.memWriteP(0x20, kIncA);
				m_dsp.memWriteP(0x21, kRti);
				regs().pc = 0;

				int interrupts = 0;
				for (int i = 0; i < 100 && regs().pc != c.end; ++i)
				{
					// one interrupt while the loop is stopped, served by the next step before the loop goes on
					if (i == 1 && (regs().sr & interp::kSrLF))
					{
						m_dsp.injectInterrupt(0x10);
						++interrupts;
					}
					m_dsp.stepInterpreted(budget);
				}
				ASSERT_EQ(1, interrupts);
				EXPECT_EQ(c.end, regs().pc);
				EXPECT_EQ(int64_t(3 * 2 + 1) << 8, regs().a);
				EXPECT_EQ(0u, regs().sp);
				EXPECT_FALSE(regs().sr & interp::kSrLF);
			}
		}
	}

	// A REP is not interruptible: a budget spent inside it ends the entry right after its last repetition, and a
	// loop runner has made its loop-end test for the repeated word by then.
	TEST_F(LoopsTest, BudgetSpentInsideARepEndsTheEntryAfterIt)
	{
		struct Case { const char* name; std::vector<TWord> program; uint64_t instructions; TWord pc; int64_t a; uint32_t sp; uint32_t lc; };
		const Case cases[] = {
			{"REP at the top level", {repImm(10), kIncA, kNop}, 11, 2, 10, 0, 0x123},
			{"REP inside a loop body", {doImm(2), 4, repImm(5), kIncA, kNop, kNop}, 7, 4, 5, 2, 2},
			{"REP of a loop's last word", {doImm(2), 3, repImm(5), kIncA, kNop}, 7, 2, 5, 2, 1},
			{"REP ending the loop", {doImm(1), 3, repImm(5), kIncA, kNop}, 7, 4, 5, 0, 0x123},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			m_dsp.resetHW();
			regs().sr = 0;
			regs().a = 0;
			regs().lc = 0x123;
			for (TWord i = 0; i < c.program.size(); ++i)
				m_dsp.memWriteP(i, c.program[i]);
			regs().pc = 0;

			const uint64_t start = m_dsp.getInstructionCounter();
			m_dsp.execInterpreted(3);
			EXPECT_EQ(m_dsp.getInstructionCounter() - start, c.instructions);
			EXPECT_EQ(regs().pc, c.pc);
			EXPECT_EQ(regs().a, c.a << 8);
			EXPECT_EQ(regs().sp, c.sp);
			EXPECT_EQ(regs().lc, c.lc);
		}
	}

	// DO #2,$2 / JMP $0 enters the loop again from its own body: once the stack is full the interpreter
	// raises the stack error and returns instead of nesting its runners without end.
	TEST_F(LoopsTest, DoReenteredFromItsBodyRaisesTheStackError)
	{
		exec({doImm(2), 2, jmp(0)}, 0);
		regs().pc = 0;
		m_dsp.execInterpreted();
		EXPECT_TRUE(regs().sp & kSpStackError);
		ASSERT_EQ(m_log.lines().size(), 1u);
		EXPECT_NE(m_log.lines()[0].find("System stack overflow"), std::string::npos);

		// stepping goes on from that state
		for (int i = 0; i < 4; ++i)
			m_dsp.execInterpreted(100);
		EXPECT_EQ(m_log.lines().size(), 1u);
	}

	TEST_F(LoopsTest, SixteenthPushSetsTheStackErrorOnce)
	{
		std::vector<TWord> program;
		for (TWord i = 0; i < 17; ++i)
			program.push_back(kJsr | (i + 1));
		exec({}, 0);
		for (TWord i = 0; i < program.size(); ++i)
			m_dsp.memWriteP(i, program[i]);
		regs().pc = 0;

		run(15);
		EXPECT_EQ(regs().sp, 15u);
		EXPECT_TRUE(m_log.lines().empty());

		run(2);
		EXPECT_EQ(regs().sp, 17u);
		EXPECT_TRUE(regs().sp & kSpStackError);
		EXPECT_EQ(m_log.lines().size(), 1u);
	}
}
