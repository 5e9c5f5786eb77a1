// Hand-encoded programs run through the core's real step (compiled blocks) and through the interpreter from
// identical states; both must end in identical states. Every case runs in both memory layouts and with and
// without BMI1/BMI2.

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kNop = 0x000000;
		constexpr TWord kClrA = 0x200013;
		constexpr TWord kClrB = 0x20001b;
		constexpr TWord kAddXA = 0x200020;
		constexpr TWord kAddY1B = 0x200078;
		constexpr TWord kTfrX0B = 0x200049;

		struct Case
		{
			const char* name;
			Program program;
		};

		void unmaskInterrupts(Machine& _m)
		{
			_m.regs().sr &= ~0x300u;
		}

		std::vector<Case> cases()
		{
			return {
				{"DataAluAndXYMoves", selfJumpProgram({
					0xf098d2,	// MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0
					0xd590f8,	// MPY X1,Y1,B X:(R0)-,X1 Y:(R4)+N4,Y1
					0xbb3910,	// ADD B,A A,X:(R1)+ B,Y:(R5)+
					kTfrX0B, kClrA, kAddXA, kAddY1B, kNop,
					0xf098d2, 0xf098d2, 0xbb3910,
					0x200014, 0x200054, 0x20003c, 0x20006c,	// SUB B,A  SUB Y0,A  SUB Y,B  SUB X1,B
				})},
				{"SubtractionsAtTheLimits", selfJumpProgram({
					0x200014, 0x200014, 0x20001c, 0x200024, 0x200014,	// SUB B,A  SUB B,A  SUB A,B  SUB X,A  SUB B,A
				}, [](Machine& _m) { _m.regs().a = static_cast<int64_t>(0x8000000000000000ull); _m.regs().b = static_cast<int64_t>(0x7fffffffffffff00ull); })},
				{"AccumulatorLimitingInMoves", selfJumpProgram({
					0x200020,	// ADD X,A
					0x200020,
					0xbb3910,	// ADD B,A A,X:(R1)+ B,Y:(R5)+
					0xbb3910,
				}, [](Machine& _m) { _m.regs().a = static_cast<int64_t>(0x007fffff12345600ull); _m.regs().b = static_cast<int64_t>(0xff80000000000000ull); })},
				{"ModuloBuffers", selfJumpProgram({
					0xf098d2, 0xd590f8, 0xf098d2, 0xd590f8, 0xf098d2, 0xd590f8, 0xf098d2, 0xd590f8,
					0xf098d2, 0xd590f8, 0xf098d2, 0xd590f8, 0xf098d2, 0xd590f8, 0xf098d2, 0xd590f8,
				}, [](Machine& _m) { _m.dsp->set_m(0, 4); _m.dsp->set_m(4, 2); _m.regs().r[0] = 0x102; _m.regs().r[4] = 0x200; })},
				{"DoLoopWithMacBody", selfJumpProgram({
					doImm(5), 0x000102,
					0x44d8d2,	// MAC X0,Y0,A X:(R0)+,X0
					kNop,		// after the loop
				})},
				{"DoLoopOfThreeInstructions", selfJumpProgram({
					doImm(40), 0x000104,
					0xf098d2, 0xf598fa, 0x565910,	// MAC, MAC, ADD B,A A,X:(R1)+
					kClrB,
				}, [](Machine& _m) { _m.dsp->set_m(0, 15); _m.dsp->set_m(4, 15); _m.regs().r[0] = 0x100; _m.regs().r[4] = 0x200; })},
				{"NestedDoLoops", selfJumpProgram({
					doImm(3), 0x000106,
					doImm(4), 0x000105,
					0x44d8d2, kAddXA,
					kNop,
				})},
				{"JumpsAndBranches", selfJumpProgram({
					jmp(0x103), kClrA, kClrB,
					0x0d10c0, 0x000002,		// BRA +2
					kClrA,
					0x0af080, 0x000108,		// JMP $108 (absolute extension word)
					kClrB,
				})},
				{"InterpretedWords", selfJumpProgram({
					moveImmR(0), 0x001800,	// MOVE #$1800,R0
					0x221800,				// MOVE R0,N0
					repImm(3), 0x200032,	// REP #3  ASL A
					kAddXA,
					0x07588e,				// MOVE(M) A,P:(R0)+
					kTfrX0B,
				})},
				{"InterruptVectorRunsCompiledThenInterpreted", selfJumpProgram({
					kAddXA, kNop, kNop, kAddY1B,
				}, [](Machine& _m)
				{
					unmaskInterrupts(_m);
					_m.dsp->memWriteP(0x20, kClrB);
					_m.dsp->memWriteP(0x21, kAddXA);
					_m.dsp->injectInterrupt(0x20);
				})},
				{"LongInterruptThroughJsr", selfJumpProgram({
					kAddXA, kNop, kNop,
				}, [](Machine& _m)
				{
					unmaskInterrupts(_m);
					_m.dsp->memWriteP(0x22, 0x0d0000 | 0x180);	// JSR $180
					_m.dsp->memWriteP(0x23, kNop);
					_m.dsp->memWriteP(0x180, kClrB);
					_m.dsp->memWriteP(0x181, 0x000004);		// RTI
					_m.dsp->injectInterrupt(0x22);
				})},
				{"SingleMemoryMoves", selfJumpProgram({
					0x44d800,	// MOVE X:(R0)+,X0
					0x5e5500,	// MOVE A,Y:(R5)-
					0x57ca00,	// MOVE X:(R2)+N2,B
					0x4fc300,	// MOVE Y:(R3)-N3,Y1
					0x57e140,	// ADD X0,A X:(R1),B
					0x575e51,	// TFR Y0,A B,X:(R6)+
					0x5edf88,	// MPY X0,X0,B Y:(R7)+,A
					0x5650f2,	// MAC X1,Y1,A A,X:(R0)-
					0x4f5c00,	// MOVE Y1,Y:(R4)+
				})},
				{"AddressesBeyondTheMemory", selfJumpProgram({
					0x44d800,	// MOVE X:(R0)+,X0 beyond X memory: reads 0, R0 not wrapped
					0x4fc300,	// MOVE Y:(R3)-N3,Y1
					0x5e5500,	// MOVE A,Y:(R5)- beyond Y memory: dropped
				}, [](Machine& _m) { _m.regs().r[0] = 0x2005; _m.regs().r[3] = 0x3000; _m.regs().r[5] = 0x2fff; })},
				{"ImmediateAndRegisterMoves", selfJumpProgram({
					0x241200, 0x2ef300, 0x324500, 0x3b0700, 0x278100,	// MOVE #$12,X0 #$F3,A #$45,R2 #$07,N3 #$81,Y1
					0x208700, 0x21c500, 0x224f00, 0x237400, 0x21fd00,	// MOVE X0,Y1 A,X1 R2,B N3,R4 B,N5
					0x2f1240, 0x20ae78, 0x21c4d2, 0x2f8000,			// ADD X0,A #$12,B  ADD Y1,B X1,A  MAC X0,Y0,A A,X0  MOVE #$80,B
					0x5edc00,											// MOVE Y:(R4)+,A with R4 written by a move above
				})},
				{"PWriteIntoTheRunningBlock", selfJumpProgram({
					kClrB,
					0x07588e,				// MOVE(M) A,P:(R0)+ replaces the CLR B above with A1 = NOP
					kAddXA,
				}, [](Machine& _m) { _m.regs().a = 0; _m.regs().r[0] = 0x100; })},
			};
		}

		using Variant = MemoryVariant;

		class JitExecution : public ::testing::TestWithParam<std::tuple<size_t, Variant>> {};

		TEST_P(JitExecution, MatchesInterpreter)
		{
			const auto [index, variant] = GetParam();
			const auto all = cases();
			const auto& c = all[index];

			SeamScope scope(memorySeams(variant.plainMemory, variant.bmi));

			expectAlikeFromSeeds(c.name, c.program, false, variant.externalStart, 100000, [&](Pair& _p)
			{
				ASSERT_TRUE(variant.plainMemory || _p.jit.memory.hasMmuBuffer());
			});
		}

		std::string caseName(const ::testing::TestParamInfo<std::tuple<size_t, Variant>>& _info)
		{
			const auto [index, variant] = _info.param;
			return std::string(cases()[index].name) + memoryVariantSuffix(variant);
		}

		INSTANTIATE_TEST_SUITE_P(AllCases, JitExecution, ::testing::Combine(
			::testing::Range<size_t>(0, 15),
			::testing::ValuesIn(kEveryMemoryVariant)), caseName);

		// Every condition code after an addition of random operands, as conditional jump and as long branch.
		TEST(JitConditions, EveryConditionCodeMatchesInterpreter)
		{
			for(uint32_t cccc = 0; cccc < 16; ++cccc)
			{
				for(const bool longBranch : {false, true})
				{
					for(uint32_t seed = 1; seed <= 12; ++seed)
					{
						SCOPED_TRACE("cccc " + std::to_string(cccc) + (longBranch ? " Bcc" : " Jcc") + " seed " + std::to_string(seed));
						std::vector<TWord> w{kAddXA};
						if(longBranch)
						{
							w.push_back(bccLong(cccc));
							w.push_back(4);			// to 0x105
						}
						else
						{
							w.push_back(jcc(cccc, 0x105));
							w.push_back(kNop);
						}
						w.push_back(kClrA);
						w.push_back(jmp(0x106));
						w.push_back(kClrB);			// 0x105
						Program prog;
						prog.words = w;
						prog.words.push_back(jmp(0x106));
						prog.end = 0x106;

						Pair p;
						p.randomize(seed);
						// small and extreme values make Z, E, U and the limits show up
						const int64_t extremes[] = {0, static_cast<int64_t>(0xff80000000000000ull), static_cast<int64_t>(0x0080000000000000ull), static_cast<int64_t>(0x0000400000000000ull)};
						if(seed <= 4)
						{
							for(auto* m : {&p.jit, &p.ref})
							{
								m->regs().a = extremes[seed - 1];
								m->regs().x = 0;
							}
						}
						p.load(prog);
						ASSERT_TRUE(p.run(prog.end));
						EXPECT_EQ("", p.differences());
					}
				}
			}
		}

		TEST(JitPeripherals, ReadsAndWritesReachThePeripheralSet)
		{
			// MOVE X:$FFFFB3,A (ESAI status), MOVE A,X:$FFFFB4 (ESAI control), MOVEP X:$FFFFB3,A
			const Program prog = selfJumpProgram({0x56f000, 0xffffb3, kAddXA, 0x567000, 0xffffb4, 0x084e33, kNop});
			Pair p(true);
			p.randomize(7);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(p.jit.periph.read(0xffffb4, Nop), p.ref.periph.read(0xffffb4, Nop));
		}

		TEST(JitInterrupts, InterruptRaisedBetweenBlocksRunsItsVectorThroughTheJitAndReturns)
		{
			// two blocks; the interrupt is raised when both machines reach the second one
			const Program prog = selfJumpProgram({kAddXA, kAddXA, jmp(0x103), kAddXA, 0x44d8d2, kNop});
			Pair p;
			p.randomize(11);
			p.load(prog);
			for(auto* m : {&p.jit, &p.ref})
			{
				unmaskInterrupts(*m);
				m->dsp->memWriteP(0x24, kClrB);
				m->dsp->memWriteP(0x25, kAddY1B);
			}
			// unlinked, so that the first step ends at the second block
			JitConfig c = p.jit.dsp->getJit().getConfig();
			c.linkBlocks = false;
			p.jit.dsp->getJit().setConfig(c);
			for(auto* m : {&p.jit, &p.ref})
			{
				const bool isJit = m == &p.jit;
				for(int i = 0; i < 10 && m->regs().pc != 0x103; ++i)
					isJit ? m->dsp->exec() : m->dsp->stepInterpreted();
				ASSERT_EQ(0x103u, m->regs().pc);
				m->dsp->injectInterrupt(0x24);
			}
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(DSP::Default, p.jit.dsp->getProcessingMode());
		}

		TEST(JitWait, WaitWithoutInterruptKeepsPCOnTheWait)
		{
			Pair p;
			const Program prog = selfJumpProgram({kNop, 0x000086, kAddXA});	// NOP WAIT ADD X,A
			p.load(prog);
			for(int i = 0; i < 3; ++i)
			{
				p.jit.dsp->exec();
				p.ref.dsp->stepInterpreted();
			}
			EXPECT_EQ(0x101u, p.jit.regs().pc);
			EXPECT_TRUE(p.jit.dsp->isWaiting());
			EXPECT_EQ(p.ref.regs().pc, p.jit.regs().pc);
			EXPECT_TRUE(p.ref.dsp->isWaiting());
		}
	}
}
