#include "interpreter_fixture.h"

// Hardware loops at their edges: nested loops that share their last address, a two-word last instruction,
// ENDDO and BRKcc in an inner loop; the loop registers, the stack and the instruction count afterwards.
namespace dsp56k::test
{
	namespace
	{
		constexpr TWord kIncA = 0x000008;
		constexpr TWord kIncB = 0x000009;
		constexpr TWord kEnddo = 0x00008c;
		constexpr uint32_t kLF = 1u << 15;
		constexpr uint32_t kFV = 1u << 16;

		TWord doImm(uint32_t _count) { return enc("00000110iiiiiiii1000hhhh", {{'i', _count & 0xff}, {'h', _count >> 8}}); }
		TWord brk(uint32_t _cc) { return enc("00000000000000100001CCCC", {{'C', _cc}}); }
		const TWord kAddImmA = enc("0000000101ooooo011ood000");		// ADD #xxxx,A
	}

	class LoopEdgesTest : public InterpreterTest {};

	TEST_F(LoopEdgesTest, LoopsEndWhereTheHardwareEndsThem)
	{
		struct Case
		{
			const char* name;
			std::vector<TWord> words;
			uint64_t expectA;		// 56-bit values
			uint64_t expectB;
			TWord expectPc;
			uint64_t expectInstructions;
		};

		const Case cases[] = {
			// inner and outer loop end on the same word: the inner end falls through to the outer end check
			{"shared last address", {doImm(2), 4, doImm(3), 4, kIncA}, 6, 0, 5, 1 + 2 * (1 + 3)},
			// the body ends with a two-word instruction whose extension word sits at LA
			{"two-word last instruction", {doImm(2), 4, kIncB, kAddImmA, 1}, 0x000002000000, 2, 5, 1 + 2 * 2},
			// ENDDO on the shared last word: the outer loop still counts its iterations
			{"ENDDO at the shared last word", {doImm(2), 5, doImm(3), 5, kIncA, kEnddo}, 2, 0, 6, 1 + 2 * (1 + 1 + 1)},
			// BRKcc leaves the inner loop only; the outer one goes on behind it
			{"BRKcc in the inner loop", {doImm(2), 6, doImm(3), 5, kIncA, brk(0), kIncB}, 2, 2, 7, 1 + 2 * (1 + 1 + 1 + 1)},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			InterpreterTest::SetUp();
			auto& r = regs();
			r.a = 0;
			r.b = 0;
			r.la = 0x000111;
			r.lc = 0x000022;
			r.sp = 0;
			r.sc = 0;
			r.sr = kFV;		// LF clear, FV set before: both come back as they were
			for (size_t i = 0; i < c.words.size(); ++i)
				m_dsp.memWriteP(static_cast<TWord>(i), c.words[i]);
			r.pc = 0;
			const uint64_t before = m_dsp.getInstructionCounter();

			m_dsp.execInterpreted();

			EXPECT_EQ(val56(r.a), c.expectA);
			EXPECT_EQ(val56(r.b), c.expectB);
			EXPECT_EQ(r.pc, c.expectPc);
			EXPECT_EQ(m_dsp.getInstructionCounter() - before, c.expectInstructions);
			EXPECT_EQ(r.la, 0x000111u);
			EXPECT_EQ(r.lc, 0x000022u);
			EXPECT_EQ(r.sp, 0u);
			EXPECT_EQ(r.sc, 0u);
			EXPECT_EQ(r.sr & (kLF | kFV), kFV);
		}
	}
}
