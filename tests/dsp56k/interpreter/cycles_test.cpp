// The cycle counter of the interpreter: every executed word adds its cycles from the instruction table (a
// parallel word the longer of its two halves), REP its own cycles once and the repeated word's per repetition,
// a DO its own once and its body's per pass; WAIT adds them on top of the time it skips.

#include "interpreter_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord kNop = 0x000000;
		constexpr TWord kIncA = 0x000008;
		constexpr TWord kIncB = 0x000009;
		constexpr TWord kRts = 0x00000c;
		constexpr TWord kWait = 0x000086;
		constexpr TWord jmp(const TWord _target) { return 0x0c0000 | _target; }
		constexpr TWord jsr(const TWord _target) { return 0x0d0000 | _target; }
		constexpr TWord rep(const TWord _count) { return 0x0600a0 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
		constexpr TWord doImm(const TWord _count) { return 0x060080 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }

		struct CycleCase
		{
			const char* name;
			std::vector<TWord> words;
			int steps;	// top-level steps; -1: until PC leaves the program
			uint64_t cycles;
			uint64_t instructions;
		};

		void PrintTo(const CycleCase& _case, std::ostream* _os)
		{
			*_os << _case.name;
		}

		// cycle counts of the instruction table: NOP, INC, MOVE 1; MOVE with (Rn)+Nn 1 + 1, with an absolute address
		// 1 + 1 + 1; ABS 0, counted as 1; JMP, JSR, RTS 3; DO, REP 5
		const std::vector<CycleCase> g_cases =
		{
			{"nop", {kNop}, -1, 1, 1},
			{"two incs", {kIncA, kIncB}, -1, 2, 2},
			{"move x:(r0)+,x0", {0x44d800}, -1, 1, 1},
			{"move x:(r0)+n0,x0 pays the extra effective-address cycle", {0x44c800}, -1, 2, 1},
			{"move x:$1234,x0 pays both absolute-address cycles", {0x44f000, 0x001234}, -1, 3, 1},
			{"abs a x:(r0)+n0,x0: the longer half", {0x44c826}, -1, 2, 1},
			{"mac with an xy move", {0xf098d2}, -1, 1, 1},
			{"jmp over a word", {jmp(2), 0xffffff, kNop}, -1, 4, 2},
			{"jsr, rts, nop", {jsr(3), kNop, kNop, kRts}, 3, 7, 3},
			{"rep #3 inc a", {rep(3), kIncA}, -1, 5 + 3, 4},
			{"rep #0 repeats 65536 times", {rep(0), kIncA}, -1, 5 + 65536, 1 + 65536},
			{"do #2 over two incs", {doImm(2), 3, kIncA, kIncB}, -1, 5 + 2 * 2, 1 + 2 * 2},
			{"do #2 over rep #3 inc a", {doImm(2), 3, rep(3), kIncA}, -1, 5 + 2 * (5 + 3), 1 + 2 * (1 + 3)},
			{"do #2 over do #3 over inc, nop", {doImm(2), 5, doImm(3), 4, kIncA, kNop}, -1, 5 + 2 * (5 + 3 + 1), 1 + 2 * (1 + 3 + 1)},
		};

		class CycleCounterTest : public InterpreterTest, public ::testing::WithParamInterface<CycleCase>
		{
		};
	}

	TEST_P(CycleCounterTest, AddsTheTableCyclesOfEveryExecutedWord)
	{
		const auto& c = GetParam();
		for (size_t i = 0; i < c.words.size(); ++i)
			m_dsp.memWriteP(static_cast<TWord>(i), c.words[i]);
		regs().pc = 0;

		if (c.steps < 0)
		{
			for (int i = 0; i < 100 && regs().pc < c.words.size(); ++i)
				m_dsp.execInterpreted();
			EXPECT_EQ(c.words.size(), regs().pc);
		}
		else
		{
			run(c.steps);
		}

		EXPECT_EQ(c.cycles, m_dsp.getCycleCounter());
		EXPECT_EQ(c.instructions, m_dsp.getInstructionCounter());
	}

	INSTANTIATE_TEST_SUITE_P(Programs, CycleCounterTest, ::testing::ValuesIn(g_cases));

	TEST_F(InterpreterTest, ChangedWordIsCountedWithItsNewCycles)
	{
		prog(0, {jmp(0)});
		run(2);
		EXPECT_EQ(2u * 3u, m_dsp.getCycleCounter());

		prog(0, {kNop});
		run(1);
		EXPECT_EQ(2u * 3u + 1u, m_dsp.getCycleCounter());
	}

	TEST_F(InterpreterTest, WaitAddsItsCyclesOnTopOfTheSkippedTime)
	{
		// an interrupt already pending: no time skipped
		prog(0, {kWait});
		m_dsp.injectInterrupt(0x02);
		run(1);
		EXPECT_EQ(10u, m_dsp.getCycleCounter());
		EXPECT_EQ(1u, m_dsp.getInstructionCounter());
	}

	TEST_F(InterpreterTest, WaitThatGivesUpCountsItselfAgainOnTheNextStep)
	{
		prog(0, {kWait});
		run(1);
		ASSERT_TRUE(m_dsp.isWaiting());
		// both counters skipped the same time; the WAIT itself added its 10 cycles and 1 instruction
		EXPECT_EQ(m_dsp.getInstructionCounter() - 1 + 10, m_dsp.getCycleCounter());
		EXPECT_EQ(0u, regs().pc);

		const uint64_t cyclesBefore = m_dsp.getCycleCounter();
		const uint64_t instructionsBefore = m_dsp.getInstructionCounter();
		m_dsp.injectInterrupt(0x02);
		run(1);
		EXPECT_EQ(cyclesBefore + 10, m_dsp.getCycleCounter());
		EXPECT_EQ(instructionsBefore + 1, m_dsp.getInstructionCounter());
	}
}
