// Programs on which the JIT and the interpreter once ended in different states, reduced from the differential run
// and kept so that they agree from now on; a difference not yet mended stays disabled here, with the reason.
// Behaviours the DSP56300 family documents loosely, on which the engines already agree, are pinned here too.

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		void expectSameEnd(const Program& _p)
		{
			for(const uint32_t seed : {1u, 2u, 3u})
			{
				SCOPED_TRACE("seed " + std::to_string(seed));
				Pair p;
				p.randomize(seed);
				p.load(_p);
				ASSERT_TRUE(p.run(_p.end));
				EXPECT_EQ("", p.differences());
			}
		}

		constexpr TWord kAddXA = 0x200020;
	}

	// A loop whose last instruction is a jump: the loop end test follows it and passes when the jump went to the
	// address after the loop or was not taken (the JIT left after the first pass with the loop still active: LF
	// set, LA, LC and two stack entries left). Found by the differential run (seed 10 with loop ends on branches).
	TEST(JitKnownDifferences, LoopEndingOnAJump)
	{
		const std::pair<const char*, TWord> lastWords[] = {
			{"JMP LA+1", jmp(0x104)}, {"JCC LA+1", jcc(0, 0x104)}, {"JCS LA+1", jcc(8, 0x104)},
		};
		for(const auto& [name, word] : lastWords)
		{
			SCOPED_TRACE(name);
			expectSameEnd(selfJumpProgram({
				doImm(3), 0x000103,
				kAddXA,
				word,		// LA
			}));
		}
	}

	// A fast interrupt whose first vector word changes the mode (an M register, a mode bit of SR): the JIT ran
	// the vector words only up to the mode change, the interpreter runs both. Found by the differential run
	// (seed 322; seeds 65-79 in one pair).
	TEST(JitKnownDifferences, FastInterruptVectorChangingTheMode)
	{
		const std::pair<const char*, TWord> firstWords[] = {{"BCLR #4,M6", 0x0ae644}, {"ORI #$04,MR", 0x0004f8}};
		for(const auto& [name, word] : firstWords)
		{
			SCOPED_TRACE(name);
			expectSameEnd(selfJumpProgram({0, 0, 0, 0}, [word = word](Machine& _m)
			{
				_m.regs().sr &= ~0x300u;
				_m.dsp->memWriteP(0x20, word);
				_m.dsp->memWriteP(0x21, kAddXA);	// ADD X,A
				_m.dsp->injectInterrupt(0x20);
			}));
		}
	}

	// Bit numbers 24-31 of the bit instructions name bits beyond the 24-bit word; whatever the two engines make of
	// them, they must make the same (the differential run keeps bit numbers below 24).
	TEST(JitDifferencesDecided, BitNumbersAbove23AgreeBetweenEngines)
	{
		const std::pair<const char*, TWord> cases[] = {
			{"BSET #24,A", 0x0ace78}, {"BSET #31,X0", 0x0ac47f}, {"BSET #25,R0", 0x0ad079}, {"BCLR #26,M2", 0x0ae25a},
			{"BCHG #27,Y1", 0x0bc75b}, {"BTST #24,X0", 0x0bc478}, {"BTST #30,R1", 0x0bd17e},
			{"BSET #24,X:(R0)", 0x0a6038}, {"BCLR #28,X:(R0)", 0x0a601c}, {"BCHG #29,X:(R0)", 0x0b601d}, {"BTST #25,X:(R0)", 0x0b6039},
		};
		for(const auto& [name, word] : cases)
		{
			SCOPED_TRACE(name);
			expectSameEnd(selfJumpProgram({word}));
		}
	}


	// An M register written by MOVEC inside a DOR loop, then (R0)+ after the loop: the JIT interprets the DOR, whose
	// loop runner runs the whole loop, and must compile what follows in the new mode (it updated R0 as if M0 were
	// still linear). Reduced from the differential run (seed 1003654, Plain).
	TEST(JitKnownDifferences, ModifierWrittenInsideALoop)
	{
		expectSameEnd(selfJumpProgram({
			0x060290, 0x000003,		// DOR #2,*+3
			0x04c8e0,				// MOVEC A0,M0
			0x200000,				// (LA) NOP
			0x44d800, 0x44d800, 0x44d800,	// MOVE X:(R0)+,X0
		}, [](Machine& _m)
		{
			_m.regs().a = static_cast<int64_t>(0xdd96a9ull);
			_m.regs().r[0] = 0x533;
		}));
	}

	// ENDDO and a BRKcc that breaks give back the loop around as a loop's end does. Where its end is one no DO
	// set (entries a write of SP exposed, here its body at P:0 and LA 0), the interpreter's runner tests there at
	// every word. The JIT ran the NOP at P:0 once: it left the loop in generated code and went on into blocks
	// compiled, and linked, without that end. Now it follows the end and leaves the step there. Found while mending
	// the loop end that gives back such a loop, not by the run.
	TEST(JitKnownDifferences, LoopGivenBackByEnddoOrBrkWithAnEndNoDoSet)
	{
		constexpr uint32_t kLF = 1u << SRB_LF;
		for(const TWord leave : {TWord(0x00008c), TWord(0x000210)})	// ENDDO, BRKCC (C clear below)
		{
			const auto p = selfJumpProgram({
				doImm(2), 0x103,		// DO #2,$104
				leave,					// left at once
				0x000008,				// INC A
				jmp(0x000),				// JMP $0 (LA)
			}, [](Machine& _m)
			{
				_m.dsp->memWriteP(0x000, 0x000000);		// NOP (LA of the loop given back)
				_m.dsp->memWriteP(0x001, jmp(0x106));	// JMP to the end
				auto& r = _m.regs();
				r.a = 0;
				r.sr &= ~(kLF | 1u);
				r.ss[1] = (TWord(0x50) << 24) | 0;		// LA $50 and LC 0 from before the loop
				r.ss[2] = (TWord(0x000) << 24) | r.sr;	// its body at P:0, LF clear before it
				r.sp = 2;
				r.sc = 2;
				r.la = 0;
				r.lc = 3;
				r.sr |= kLF;
			});
			const bool enddo = leave == 0x8c;
			expectAlikeFromSeeds(enddo ? "ENDDO" : "BRKCC", p, false, 0, 1000, [enddo](Pair& _p)
			{
				for(const auto* r : {&_p.jit.regs(), &_p.ref.regs()})
				{
					EXPECT_EQ(0u, r->sp);
					EXPECT_EQ(0x50u, r->la);
					EXPECT_EQ(0u, r->sr & (1u << SRB_LF));
				}
				// DO, the leaving word, INC A (BRKcc jumps over it), JMP, three passes of the NOP and the JMP to the
				// end, before the closing jump
				EXPECT_EQ(enddo ? 8u : 7u, _p.ref.dsp->getInstructionCounter() - 1);
			});
		}
	}
}
