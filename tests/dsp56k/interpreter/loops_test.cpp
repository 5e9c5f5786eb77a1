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

	TEST_F(LoopsTest, BudgetEndsARepOverMovecToLc)
	{
		exec({repImm(5), movecImmLc(7), kIncA}, 0);
		regs().pc = 0;
		regs().lc = 0x123;
		m_dsp.execInterpreted(500);
		EXPECT_EQ(regs().pc, 2u);
		EXPECT_EQ(regs().lc, 0x123u);

		m_dsp.execInterpreted(500);
		EXPECT_EQ(regs().a, int64_t(1) << 8);
	}

	TEST_F(LoopsTest, NestedLoopStoppedByTheBudgetResumesWhereItStopped)
	{
		// DO #3: { DO #4: { INC A }, NOP }, then NOP: 12 increments in all, however often the budget cuts in
		exec({doImm(3), 5, doImm(4), 4, kIncA, kNop, kNop}, 0);
		regs().pc = 0;
		for (int i = 0; i < 100 && regs().pc != 6; ++i)
			m_dsp.execInterpreted(3);
		EXPECT_EQ(regs().pc, 6u);
		EXPECT_EQ(regs().a, int64_t(12) << 8);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_FALSE(regs().sr & interp::kSrLF);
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
