/*
 * Runs short programs to check how the interpreter moves the PC and keeps the stack and loop state
 * through branches, calls, hardware loops, repeats and conditional operations. INC A and INC B
 * serve as tallies of how often a piece of code ran, and a NOP behind a loop shows where execution
 * resumes. Loop end words name the last address of the body, not the one after it. Registers and
 * program memory persist within a test, so steps that start over reset the PC and whatever they
 * count.
 */
#include "interpreter_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord kNop = 0x000000;
		constexpr TWord kIncA = 0x000008;
		constexpr TWord kIncB = 0x000009;
		constexpr TWord kDecB = 0x00000b;
		constexpr TWord kRts = 0x00000c;
		constexpr TWord kRti = 0x000004;
		constexpr TWord kEnddo = 0x00008c;
		constexpr uint32_t kLF = 1u << 15;
		constexpr uint32_t kFV = 1u << 16;
		constexpr uint32_t kSC = 1u << 13;

		// The 12-bit count is split: the low eight bits go to i and the rest to h, so $123 becomes
		// i = $23 and h = 1.
		TWord doImm(uint32_t _count) { return enc("00000110iiiiiiii1000hhhh", {{'i', _count & 0xff}, {'h', _count >> 8}}); }
		TWord dorImm(uint32_t _count) { return enc("00000110iiiiiiii1001hhhh", {{'i', _count & 0xff}, {'h', _count >> 8}}); }
		TWord repImm(uint32_t _count) { return enc("00000110iiiiiiii1o1ohhhh", {{'i', _count & 0xff}, {'h', _count >> 8}}); }
		TWord brk(uint32_t _cc) { return enc("00000000000000100001CCCC", {{'C', _cc}}); }
	}

	class ProgramTest : public InterpreterTest
	{
	protected:
		void runUntil(TWord _pc, int _limit = 1000)
		{
			while (regs().pc != _pc && _limit-- > 0)
				m_dsp.execInterpreted();
			ASSERT_GT(_limit, 0);
		}
		// INC adds one at accumulator bit 0, so the plain 56-bit value is the number of
		// increments.
		uint64_t units(int64_t _image) { return val56(_image); }
	};

	TEST_F(ProgramTest, ShortBranchDisplacementIsSigned)
	{
		// The nine displacement bits are split around a fixed 0 and sign-extended: $1FF is -1,
		// counted from the branch itself, so 5 becomes 4.
		prog(5, {enc("00000101CCCC01aaaa0aaaaa", {{'C', 0}, {'a', 0x1ff}})});	// BCC with -1
		regs().pc = 5;
		run();
		EXPECT_EQ(regs().pc, 4u);
	}

	TEST_F(ProgramTest, BranchesAndJumps)
	{
		struct Case { const char* name; std::vector<TWord> words; uint32_t sr; uint32_t expectPc; };
		// Condition 10 needs Z, 7 (GT) fails on Z, and 9 (LT) holds when N and V differ. A branch
		// not taken must still step over its extension word, hence PC 2 there but 1 for the
		// one-word Jcc.
		const Case cases[] = {
			{"BRA xxxx", {enc("000011010001000011000000"), 0x10}, 0, 0x10},
			{"Bcc xxxx taken", {enc("00001101000100000100CCCC", {{'C', 10}}), 0x20}, kSrZ, 0x20},
			{"Bcc xxxx not taken skips the word", {enc("00001101000100000100CCCC", {{'C', 10}}), 0x20}, 0, 2},
			{"JMP xxx", {enc("000011000000aaaaaaaaaaaa", {{'a', 0x123}})}, 0, 0x123},
			{"Jcc xxx GT false", {enc("00001110CCCCaaaaaaaaaaaa", {{'C', 7}, {'a', 0x123}})}, kSrZ, 1},
			{"Jcc xxx LT true", {enc("00001110CCCCaaaaaaaaaaaa", {{'C', 9}, {'a', 0x123}})}, kSrN, 0x123},
			{"JMP absolute ea", {enc("0000101011MMMRRR10000000", {{'M', 6}, {'R', 0}}), 0x345}, 0, 0x345},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			for (size_t i = 0; i < c.words.size(); ++i)
				m_dsp.memWriteP(static_cast<TWord>(i), c.words[i]);
			regs().pc = 0;
			regs().sr = c.sr;
			run();
			EXPECT_EQ(regs().pc, c.expectPc);
			EXPECT_EQ(regs().sp, 0u);
		}
	}

	TEST_F(ProgramTest, JccEaUpdatesTheRegisterEvenWhenNotTaken)
	{
		regs().r[0] = 0x40;
		// The carry is clear, so the jump falls through, yet the address calculation has already
		// incremented R0.
		exec({enc("0000101011MMMRRR1010CCCC", {{'M', 3}, {'R', 0}, {'C', 8}})});	// JCS (R0)+
		EXPECT_EQ(regs().pc, 1u);
		EXPECT_EQ(regs().r[0], 0x41u);
	}

	TEST_F(ProgramTest, SubroutineCallPushesDerivedSrAndReturns)
	{
		regs().a = acc(0x80000000000000);
		prog(0, {0x200003, enc("000011010001000010000000"), 4, kNop, kNop, kRts});	// TST A; BSR +4
		regs().pc = 0;
		run(2);
		EXPECT_EQ(regs().pc, 5u);
		EXPECT_EQ(regs().sp, 1u);
		EXPECT_EQ(regs().sc, 1u);
		// The pushed return address 3 lies behind the two-word BSR at 1. The flags of TST must be
		// worked out before SR is pushed: for $80:000000:000000 the extension is in use (E), bits
		// 47 and 46 are equal (U) and the sign is set (N).
		EXPECT_EQ(regs().ss[1], (uint64_t(3) << 24) | (kSrN | kSrE | kSrU));

		// RTS takes only the PC from the stack, so this SR value has to survive it.
		regs().sr = 0x300;
		run();
		EXPECT_EQ(regs().pc, 3u);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(regs().sc, 0u);
		EXPECT_EQ(regs().sr, 0x300u);
	}

	TEST_F(ProgramTest, JsrAndRtiRestoreSr)
	{
		exec({enc("000011010000aaaaaaaaaaaa", {{'a', 0x20}})}, 1);	// JSR $20
		EXPECT_EQ(regs().pc, 0x20u);
		EXPECT_EQ(regs().ss[1] >> 24, 1u);

		regs().ss[1] = (uint64_t(0x10) << 24) | 0x0305;
		prog(0x20, {kRti});
		regs().sr = 0;
		// Pretends that flags are still waiting to be derived. RTI must drop them, or they would
		// later overwrite the condition codes it restored.
		m_dsp.m_ccrDirty = 0x38;
		run();
		EXPECT_EQ(regs().pc, 0x10u);
		EXPECT_EQ(regs().sr, 0x305u);
		EXPECT_EQ(m_dsp.m_ccrDirty, 0u);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(m_dsp.getProcessingMode(), DSP::DefaultPreventInterrupt);
		EXPECT_EQ(m_dsp.getExecFunc(), &dspExecDefaultPreventInterrupt);
	}

	TEST_F(ProgramTest, BitTestBranches)
	{
		x(0x10, 0x000008);
		setX(0, 0x000004);
		struct Case { const char* name; std::vector<TWord> words; uint32_t expectPc; uint32_t expectSp; };
		const Case cases[] = {
			{"JSET #3,X:$10 taken", {enc("0000101000aaaaaa1S1bbbbb", {{'a', 0x10}, {'b', 3}}), 0x30}, 0x30, 0},
			{"JCLR #3,X:$10 not taken", {enc("0000101000aaaaaa1S0bbbbb", {{'a', 0x10}, {'b', 3}}), 0x30}, 2, 0},
			{"BRSET #2,X0 taken", {enc("0000110011DDDDDD101bbbbb", {{'D', 4}, {'b', 2}}), 0x40}, 0x40, 0},
			{"BRCLR #2,X0 not taken", {enc("0000110011DDDDDD100bbbbb", {{'D', 4}, {'b', 2}}), 0x40}, 2, 0},
			{"JSSET #3,X:$10 calls", {enc("0000101100aaaaaa1S1bbbbb", {{'a', 0x10}, {'b', 3}}), 0x50}, 0x50, 1},
			{"BSCLR #0,X:pp calls (empty peripheral reads 0)", {enc("0000110111pppppp0S0bbbbb", {{'p', 5}, {'b', 0}}), 0x60}, 0x60, 1},
			{"BSSET #2,X0 calls", {enc("0000110111DDDDDD101bbbbb", {{'D', 4}, {'b', 2}}), 0x70}, 0x70, 1},
			{"JSCLR #2,X:(R0) not taken", {enc("0000101101MMMRRR1S0bbbbb", {{'M', 4}, {'R', 0}, {'b', 3}}), 0x70}, 2, 0},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// Calls leave a frame behind, so the stack is reset for each case. With the
			// instruction at address 0, relative and absolute targets are the same number.
			regs().r[0] = 0x10;
			regs().sp = 0;
			regs().sc = 0;
			for (size_t i = 0; i < c.words.size(); ++i)
				m_dsp.memWriteP(static_cast<TWord>(i), c.words[i]);
			regs().pc = 0;
			run();
			EXPECT_EQ(regs().pc, c.expectPc);
			EXPECT_EQ(regs().sp, c.expectSp);
			if (c.expectSp)
			{
				EXPECT_EQ(regs().ss[1] >> 24, 2u);
			}
		}
	}

	TEST_F(ProgramTest, DoLoopRunsItsBodyAndRestoresLoopState)
	{
		regs().la = 0x55;
		regs().lc = 0x77;
		regs().sr = 0;
		// The body is addresses 2 and 3. Three passes of two instructions, plus the DO and the
		// NOP, make the 8 counted below; LA and LC must return to the values set above.
		exec({doImm(3), 3, kIncA, kIncB, kNop});
		EXPECT_EQ(units(regs().a), 3u);
		EXPECT_EQ(units(regs().b), 3u);
		EXPECT_EQ(regs().pc, 5u);
		EXPECT_EQ(regs().la, 0x55u);
		EXPECT_EQ(regs().lc, 0x77u);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(regs().sc, 0u);
		EXPECT_EQ(regs().sr & (kLF | kFV), 0u);
		EXPECT_EQ(m_dsp.getInstructionCounter(), 1u + 6u + 1u);
	}

	TEST_F(ProgramTest, DoWithCountOneRunsOnce)
	{
		exec({doImm(1), 2, kIncA, kNop});
		EXPECT_EQ(units(regs().a), 1u);
		EXPECT_EQ(regs().sp, 0u);
	}

	TEST_F(ProgramTest, DoZeroSkipsUnlessSixteenBitCompatibility)
	{
		exec({doImm(0), 2, kIncA, kNop});
		EXPECT_EQ(regs().a, 0);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(regs().pc, 4u);

		// In this mode a count of 0 means 65536. One run() covers the whole loop and stops before
		// the NOP, so the PC is 3.
		regs().sr = kSC;
		regs().pc = 0;
		run();
		EXPECT_EQ(units(regs().a), 0x10000u);
		EXPECT_EQ(regs().pc, 3u);
	}

	TEST_F(ProgramTest, NestedLoops)
	{
		exec({doImm(2), 5, doImm(3), 4, kIncA, kIncB, kNop});
		EXPECT_EQ(units(regs().a), 6u);
		EXPECT_EQ(units(regs().b), 2u);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(regs().sc, 0u);
		EXPECT_EQ(regs().pc, 7u);
		// DO, DO and INC A three times, INC B, twice; then NOP
		EXPECT_EQ(m_dsp.getInstructionCounter(), 1u + 2u * (1u + 3u + 1u) + 1u);
	}

	TEST_F(ProgramTest, EnddoContinuesBehindItself)
	{
		// ENDDO discards the loop state but does not jump, so INC B at the former loop end runs
		// once and nothing branches back.
		exec({doImm(5), 4, kIncA, kEnddo, kIncB, kNop});
		EXPECT_EQ(units(regs().a), 1u);
		EXPECT_EQ(units(regs().b), 1u);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(regs().sr & kLF, 0u);
	}

	TEST_F(ProgramTest, BreakLeavesAtTheLoopEnd)
	{
		// Condition 0 holds while C is clear, so the first pass leaves for address 5, past the INC
		// B.
		exec({doImm(5), 4, kIncA, brk(0), kIncB, kNop});
		EXPECT_EQ(units(regs().a), 1u);
		EXPECT_EQ(regs().b, 0);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(regs().pc, 6u);
	}

	TEST_F(ProgramTest, DoForeverUntilBreak)
	{
		regs().b = acc(0x3);
		// FV is set beforehand to show that leaving the loop restores the old value instead of
		// just clearing the bit.
		regs().sr = kFV;
		exec({enc("000000000000001000000011"), 3, kDecB, brk(10), kNop});
		EXPECT_EQ(regs().b, 0);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(regs().sr & (kLF | kFV), kFV);
		EXPECT_EQ(regs().pc, 5u);
	}

	TEST_F(ProgramTest, DorCountsFromItsOwnAddress)
	{
		// Counted from the DOR at 0, displacement 2 ends the loop at INC A; counted from the word
		// behind the instruction it would reach past the NOP.
		exec({dorImm(2), 2, kIncA, kNop});
		EXPECT_EQ(units(regs().a), 2u);
		EXPECT_EQ(regs().pc, 4u);
	}

	TEST_F(ProgramTest, DoCountFromRegisterAndMemory)
	{
		setX(0, 4);
		y(0x3, 2);
		exec({enc("0000011011DDDDDD00000000", {{'D', 4}}), 2, kIncA,
			  enc("0000011000aaaaaa0S000000", {{'a', 3}, {'S', 1}}), 5, kIncB, kNop});
		EXPECT_EQ(units(regs().a), 4u);
		EXPECT_EQ(units(regs().b), 2u);
	}

	TEST_F(ProgramTest, RepRepeatsTheNextInstruction)
	{
		regs().lc = 0x1234;
		exec({repImm(5), kIncA, kNop});
		EXPECT_EQ(units(regs().a), 5u);
		EXPECT_EQ(regs().lc, 0x1234u);
		EXPECT_EQ(regs().pc, 3u);

		regs().a = 0;
		regs().pc = 0;
		m_dsp.memWriteP(0, repImm(1));
		run();
		EXPECT_EQ(units(regs().a), 1u);

		regs().a = 0;
		regs().pc = 0;
		// For REP a count of 0 means 65536 even without the compatibility bit that DO needs.
		m_dsp.memWriteP(0, repImm(0));
		run();
		EXPECT_EQ(units(regs().a), 0x10000u);
	}

	TEST_F(ProgramTest, RepInsideDoLoop)
	{
		// The repeated INC A is also the last instruction of the loop. REP must give LC back
		// before the loop end is handled, or the DO would lose its own count.
		exec({doImm(3), 3, repImm(4), kIncA, kNop});
		EXPECT_EQ(units(regs().a), 12u);
		EXPECT_EQ(regs().sp, 0u);
	}

	TEST_F(ProgramTest, IfccKeepsOrUpdatesConditionCodes)
	{
		regs().a = acc(0x00100000000000);
		regs().b = acc(0x00100000000000);
		// IF CC SUB B,A (true: C clear) keeps CCR; IF CC.U SUB B,A updates it
		exec({enc("001000000010CCCC????????", {{'C', 0}}, 0x14)});
		EXPECT_EQ(regs().a, 0);
		EXPECT_EQ(ccr(), 0u);

		regs().a = acc(0x00100000000000);
		regs().pc = 0;
		m_dsp.memWriteP(0, enc("001000000011CCCC????????", {{'C', 0}}, 0x14));
		run();
		EXPECT_EQ(regs().a, 0);
		EXPECT_EQ(ccr(), kSrZ | kSrU);

		// false condition: nothing happens
		regs().a = acc(0x00100000000000);
		regs().pc = 0;
		m_dsp.memWriteP(0, enc("001000000010CCCC????????", {{'C', 8}}, 0x14));
		run();
		EXPECT_EQ(val56(regs().a), 0x00100000000000u);
	}

	TEST_F(ProgramTest, StopStaysAndTrapChangesNothing)
	{
		exec({0x000087}, 1);	// STOP
		EXPECT_EQ(regs().pc, 0u);

		regs().pc = 0;
		m_dsp.memWriteP(0, 0x000006);	// TRAP
		// A copy, not a reference, so it keeps the state from before the TRAP.
		const auto before = regs();
		run();
		EXPECT_EQ(regs().pc, 1u);
		EXPECT_EQ(regs().sp, before.sp);
		EXPECT_EQ(regs().sr, before.sr);
	}

	TEST_F(ProgramTest, UnimplementedInstructionIsReportedAndSkipped)
	{
		exec({0x000003, kIncA});	// PFLUSH
		EXPECT_EQ(regs().pc, 2u);
		EXPECT_EQ(units(regs().a), 1u);

		// PLOCKR is two words long
		regs().pc = 0;
		// The skip has to cover both words; otherwise $123 would be executed as an opcode.
		prog(0, {0x00000f, 0x123, kIncA});
		run();
		EXPECT_EQ(regs().pc, 2u);
	}

	TEST_F(ProgramTest, LoadUpdatedAddress)
	{
		regs().r[1] = 0x10;
		regs().n[1] = 0x5;
		// LUA writes only the destination, so R1 stays $10 for the second instruction. Its
		// seven-bit offset $7E is -2, giving $0E.
		exec({enc("00000100010MMRRR000ddddd", {{'M', 1}, {'R', 1}, {'d', 18}}),	// LUA (R1)+N1,R2
			  enc("0000010000aaaRRRaaaadddd", {{'a', 0x7e}, {'R', 1}, {'d', 11}})});	// LUA (R1-2),N3
		EXPECT_EQ(regs().r[2], 0x15u);
		EXPECT_EQ(regs().r[1], 0x10u);
		EXPECT_EQ(regs().n[3], 0x0eu);
	}
}
