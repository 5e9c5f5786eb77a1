// Programs reduced from mismatches of the long differential run, each showing the fault it found.

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dsp56k/jit/jithelpers.h"

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		// Runs _p in a pair whose interpreter takes steps of at most each budget in turn: the engines end alike,
		// and _check looks at the interpreter's registers.
		void expectAlikeInSteps(const Program& _p, const std::vector<uint64_t>& _budgets, const std::function<void(const DspRegs&)>& _check)
		{
			for(const uint64_t budget : _budgets)
			{
				SCOPED_TRACE("interpreter steps of at most " + std::to_string(budget) + " instructions");
				Pair pair;
				pair.randomize(1);
				pair.load(_p);
				ASSERT_TRUE(pair.run(_p.end, 1000, budget));
				EXPECT_EQ("", pair.differences());
				_check(pair.ref.regs());
			}
		}

		// A DO loop body kept in host registers brought Z up to date only on its way out; a Tcc at the top of
		// the body tested the Z of the pass before the last one (long-run seed 150036689).
		TEST(JitDifferentialFound, ConditionTestedAtTheTopOfACarriedLoopBody)
		{
			const auto p = selfJumpProgram({
				0x77f400, 5,			// MOVE #5,N7
				0x06df10, 3,			// DOR N7,*+3
				0x032167,				// TNE X1,A R1,R7
				0x6aa8c3,				// MACR X0,Y1,A Y:$28,R2 (LA)
			}, [](Machine& _m) { _m.regs().sr = 0x2d; });
			expectAlikeFromSeeds("Tcc in a carried loop", p, false, 0x1800);
		}

		// MOVEC from SR at the top of a carried loop body let go of SR's host register as if nothing had written
		// it yet; the next pass read back the SR stored before the loop, not the one the pass before left
		// (long-run seeds 150844613, 150878871, 150879557).
		TEST(JitDifferentialFound, SrReadAtTheTopOfACarriedLoopBody)
		{
			const auto p = selfJumpProgram({
				0x060290, 4,			// DOR #2,*+4
				0x050779,				// MOVEC SR,Y:$7
				0xfd0000,				// MOVE B,X:(R6)+N6 Y:(R0)+,Y1
				0x212533,				// LSL A B0,X1 (LA)
			}, [](Machine& _m) { _m.regs().sr = 0x200088; });
			expectAlikeFromSeeds("MOVEC SR in a carried loop", p, false, 0x1800);
		}

		// A DO at P:$40 reached as plain code while SP holds the stack error flag, its last word a repeated one: the
		// interpreter's handler once started the loop there and left it to the steps after, where the JIT's block of
		// the loop's last word had no loop end; the loop ran one pass and went on past its end (seeds 222 and 255 of
		// the runs with code in the vector area, where the fast vector's BSET on SC and SSH, or its ENDDO, had set
		// the flag).
		TEST(JitDifferentialFound, LoopInTheVectorAreaAfterAStackError)
		{
			const auto p = selfJumpProgram({jmp(0x40)}, [](Machine& _m)
			{
				const TWord code[] = {
					doImm(4), 0x43,			// DO #4,$44
					repImm(4),				// REP #4
					0x000008,				// INC A (LA)
					0x0af080, 0x101,		// JMP $101
				};
				for(size_t i = 0; i < std::size(code); ++i)
					_m.dsp->memWriteP(0x40 + static_cast<TWord>(i), code[i]);
				_m.regs().sp = kSpStackError;
			});
			expectAlikeFromSeeds("DO #4 ending on a repeated word at P:$40, SP with the stack error flag", p, false, 0);
		}

		// The interpreter's step dropped the rest of a REP when its budget ran out inside it, and a DO runner whose
		// last word was a REP's or an ended nested loop's stopped without its loop-end test. Nested loops of 65536
		// passes around a REP parted from the JIT just after the 2^32nd instruction, where the interpreter had left
		// its loops early (long-run seeds 150890585, 200098726, 200312752, 200573194, 200601411, 200619553,
		// 200762576, 200841340, 200961026); here the interpreter's steps end after a few instructions.
		TEST(JitDifferentialFound, InterpreterBudgetEndingInsideARep)
		{
			struct Case { const char* name; Program program; };
			const auto plainSr = [](Machine& _m) { _m.regs().sr = 0; };
			const Case cases[] = {
				{"REP in a DOR body ending on a jump", selfJumpProgram({
					0x060390, 7,			// DOR #3,*+7
					0x77f400, 5,			// MOVE #5,N7
					0x06df20,				// REP N7
					0x000008,				// INC A
					0x045e0d,				// LUA (R6)+,B1
					jcc(9, 0x108),			// JLT *+1 (LA)
				}, plainSr)},
				{"REP of an inner loop's last word", selfJumpProgram({
					doImm(2), 0x106,		// DO #2,$106
					doImm(3), 0x105,		// DO #3,$105
					repImm(4),				// REP #4
					0x000009,				// INC B (LA)
					0x000008,				// INC A (LA)
				}, plainSr)},
				{"REP by a register count of 0 in a loop", selfJumpProgram({
					doImm(2), 0x105,		// DO #2,$105
					0x77f400, 0,			// MOVE #0,N7
					0x06df20,				// REP N7
					0x000008,				// INC A (LA)
				}, plainSr)},
			};
			for(const auto& c : cases)
			{
				for(const uint64_t budget : {1u, 2u, 3u, 5u, 7u})
				{
					for(const uint32_t seed : {1u, 2u})
					{
						SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget) + ", seed " + std::to_string(seed));
						Pair p;
						p.randomize(seed);
						p.load(c.program);
						ASSERT_TRUE(p.run(c.program.end, 300000, budget));
						EXPECT_EQ("", p.differences());
					}
				}
			}
		}

		// A displacement load into codes 0-3 of its six-bit register field, which name no register: the JIT left
		// the read out, so the peripheral at the address never saw it (long-run seed 800703668, the word first in
		// a DO body that an ENDDO ends).
		TEST(JitDifferentialFound, DisplacementLoadIntoNoRegisterStillReads)
		{
			const auto p = selfJumpProgram({
				doImm(2), 0x105,		// DO #2,$106
				0x0a76c3, 0xffffb3,		// MOVE X:(R6-$4D),<code 3>
				0x00008c,				// ENDDO
				0x000000,				// NOP (LA)
			}, [](Machine& _m) { _m.regs().r[6] = 0x49; _m.regs().m[6] = 0xffffff; });
			Pair pair(true);
			pair.randomize(800703668);
			for(Machine* m : {&pair.jit, &pair.ref})
			{
				m->periph.recording = true;
				m->periph.pointerReads = false;
			}
			pair.load(p);
			ASSERT_TRUE(pair.run(p.end, 1000));
			EXPECT_EQ("", pair.differences());
			ASSERT_EQ(1u, pair.ref.periph.accesses.size());
			EXPECT_EQ(0xfffffcu, pair.ref.periph.accesses[0].address);
			EXPECT_EQ(pair.ref.periph.accesses, pair.jit.periph.accesses);
		}

		// A loop that no DO of the program started (a fast interrupt's write of SP laid bare the entries of a loop
		// left earlier, ending on the same word) is still running when the loops set up above it end: their last
		// word is the last of this one too, which makes its loop-end test there, as the loop around a nested one
		// does. The interpreter made that test only in a loop runner of its own, and this loop had none, also when
		// its steps ended inside the loops above and went on with them (long-run seeds 810002374, 810004790 of the
		// runs with code in the vector area).
		TEST(JitDifferentialFound, LoopEndTestOfALoopNoDoStarted)
		{
			constexpr uint32_t kLF = 1u << SRB_LF;
			const auto p = selfJumpProgram({
				doImm(2), 0x105,		// DO #2,$105
				doImm(2), 0x105,		// DO #2,$105
				0x000000,				// NOP
				0x000008,				// INC A (LA)
			}, [](Machine& _m)
			{
				// the laid-bare loop: one more pass from $104, then LF clear and LA, LC 0 again
				auto& r = _m.regs();
				r.ss[1] = 0;
				r.ss[2] = uint64_t(0x104) << 24;
				r.sp = 2;
				r.sc = 2;
				r.sr |= kLF;
				r.la = 0x105;
				r.lc = 2;
				r.a = 0;
			});
			expectAlikeInSteps(p, {DSP::kDefaultInterpretBudget, 1, 2, 3, 5}, [](const DspRegs& _r)
			{
				EXPECT_EQ(5 << 8, _r.a);	// four passes of the two DO loops, one of the laid-bare one
				EXPECT_EQ(0u, _r.sp);
				EXPECT_EQ(0u, _r.sr & kLF);
				EXPECT_EQ(0u, _r.la);
				EXPECT_EQ(0u, _r.lc);
			});
		}

		// After a stack error the stack pointer wraps round the sixteen entries: a DO then pushes its PC and SR into
		// entry 0. An LA write in its body moves the loop's end, which the JIT follows by the innermost stacked DO;
		// it looked at entries 1 and up only, kept the old end, and the loop ran one pass (long-run seeds 810020812,
		// 810009739, where a fast interrupt's ENDDO or bit change had run SP below the first entry).
		TEST(JitDifferentialFound, LoopEndMovedInALoopStackedInEntryZero)
		{
			const auto p = selfJumpProgram({
				doImm(3), 0x104,		// DO #3,$104
				0x05f43e, 0x105,		// MOVEC #$105,LA (the loop ends one word later)
				0x000008,				// INC A (old LA)
				0x000009,				// INC B (LA)
			}, [](Machine& _m)
			{
				_m.regs().sp = 14;
				_m.regs().sc = 14;
				_m.regs().a = 0;
				_m.regs().b = 0;
			});
			LogCapture log;
			expectAlikeFromSeeds("DO stacked in entry 0, its end moved", p, false, 0, 1000, [](Pair& _p)
			{
				// three passes, and the stack as before the DO
				EXPECT_EQ(3 << 8, _p.jit.regs().a);
				EXPECT_EQ(3 << 8, _p.jit.regs().b);
				EXPECT_EQ(14u, _p.jit.regs().sp);
				EXPECT_EQ(0u, _p.jit.regs().sr & (1u << SRB_LF));
			});
		}

		// A fast interrupt's ENDDO while a subroutine called at LA runs takes the call's entry for the loop's PC
		// and SR and the inner loop's PC entry for LA and LC; the RTS then pops the inner loop's LA entry, the
		// word after the new LA, where no call ends. The JIT took that return for one from a call at LA and
		// made the loop's end test; the interpreter made none (long-run seed 810036217 with code in the vector
		// area).
		TEST(JitDifferentialFound, ReturnAfterAnEnddoThatTookTheCallsEntry)
		{
			constexpr TWord kVector = 0x20;
			constexpr TWord kSub = 0x110;
			const auto p = selfJumpProgram({
				doImm(2), 0x105,		// DO #2,$105
				doImm(3), 0x105,		// DO #3,$105
				0x000000,				// NOP
				0x0d0000 | kSub,		// JSR $110 (LA)
			}, [](Machine& _m)
			{
				_m.dsp->memWriteP(kVector, 0x00008c);		// ENDDO
				_m.dsp->memWriteP(kVector + 1, 0x000000);	// NOP
				_m.dsp->memWriteP(kSub, 0x000000);			// NOP
				_m.dsp->memWriteP(kSub + 1, 0x00000c);		// RTS
				_m.regs().sr = 0;
			});
			Pair pair;
			pair.randomize(1);
			pair.load(p);
			// at the subroutine's first word: DO, DO, NOP and JSR have run
			ASSERT_TRUE(pair.runRaisingInterrupt(p.end, 4, kVector));
			// the interpreter up to the JIT's count: the outer loop is still running at the closing jump, where
			// its loop runner would spin on to the end of a longer step
			for(int i = 0; i < 1000 && pair.jit.regs().pc != p.end; ++i)
				pair.jit.dsp->exec();
			ASSERT_EQ(p.end, pair.jit.regs().pc);
			for(int i = 0; i < 1000 && pair.ref.dsp->getInstructionCounter() < pair.jit.dsp->getInstructionCounter(); ++i)
				pair.ref.dsp->stepInterpreted(pair.jit.dsp->getInstructionCounter() - pair.ref.dsp->getInstructionCounter());
			EXPECT_EQ("", pair.differences());
			// the return went to the JSR, whose second call came back to the word after it with no loop ending
			const auto& r = pair.ref.regs();
			EXPECT_EQ(0x104u, r.la);
			EXPECT_EQ(2u, r.sp);
			EXPECT_NE(0u, r.sr & (1u << SRB_LF));
		}

		// A DO in the fast vector's slot whose loop starts at the interrupted PC is known to the JIT as a DO two
		// words before it. Where the interrupted PC is the first word of a loop of the program's own, that is the
		// program's DO: the vector's loop, ending where another loop ends already, took over its entry, and its
		// end went from the loop-end set, so code compiled afterwards for the loop's last word left the loop
		// after one pass (long-run seed 810077578 with code in the vector area).
		TEST(JitDifferentialFound, VectorLoopStartingAtTheFirstWordOfAProgramLoop)
		{
			const auto p = selfJumpProgram({
				doImm(1), 0x107,		// DO #1,$107
				doImm(2), 0x105,		// DO #2,$105
				0x000000,				// NOP
				0x000008,				// INC A (LA)
				0x000009,				// INC B
				0x000000,				// NOP (LA of the first DO)
			}, [](Machine& _m) { _m.regs().sr = 0; });
			Pair pair;
			pair.randomize(1);
			pair.load(p);
			ASSERT_TRUE(pair.run(p.end, 1000));
			ASSERT_EQ("", pair.differences());
			auto& jit = pair.jit.dsp->getJit();
			ASSERT_EQ(0x106u, jit.getLoops().at(0x102));

			// the vector's DO #1,$107, taken at the second DO's first word: its loop ends where the first DO's does
			auto& r = pair.jit.regs();
			r.ss[1] = uint64_t(0x104) << 24;
			r.sp = 1;
			r.la = 0x107;
			jit.followVectorLoop();
			ASSERT_EQ(1u, jit.getLoops().count(0x102));
			EXPECT_EQ(0x106u, jit.getLoops().at(0x102));
			EXPECT_EQ(1u, jit.getLoopEnds().count(0x106));
			EXPECT_EQ(1u, jit.getLoopEnds().count(0x108));
		}

		// A running loop whose stacked PC a bit change on SSH moved away from its DO, and whose LA a bit change
		// moved next: the JIT follows an LA write by the DO under the loop's stacked PC, found none, and left the
		// old end's test in place, where the interpreter ran on to the new LA (long-run seed 810098553, where a
		// fast interrupt's vector made both changes).
		TEST(JitDifferentialFound, LoopEndMovedAfterItsStackedPcWasChanged)
		{
			const auto p = selfJumpProgram({
				doImm(2), 0x104,		// DO #2,$104
				0x0bfc40,				// BCHG #0,SSH (passes after the first start at $103)
				0x0bfe41,				// BCHG #1,LA ($104 <-> $106)
				0x000008,				// INC A (LA)
				0x000009,				// INC B
				0x000009,				// INC B (moved LA)
			}, [](Machine& _m)
			{
				_m.regs().a = 0;
				_m.regs().b = 0;
			});
			expectAlikeFromSeeds("SSH and LA changed in the body", p, false, 0, 1000, [](Pair& _p)
			{
				// the first pass runs to the moved LA, the second, its LA moved back, ends at the old one
				const auto& r = _p.ref.regs();
				EXPECT_EQ(2 << 8, r.a);
				EXPECT_EQ(4 << 8, r.b);
				EXPECT_EQ(0u, r.sr & (1u << SRB_LF));
			});
		}

		// A loop's end gives back a running loop whose end no DO set: its entries were ones a write of SP had
		// exposed, its body starting at P:0 and its LA 0. The interpreter tests at every word, so the NOP at P:0
		// runs the loop's three passes; the JIT ran it once and went on, never told of the end (long-run seeds
		// 810143865 and 810157543, where a fast interrupt's BSET on SP, or its MOVEC to LA, left the stack so).
		TEST(JitDifferentialFound, LoopGivenBackByALoopEndWithAnEndNoDoSet)
		{
			const auto p = selfJumpProgram({
				doImm(2), 0x102,		// DO #2,$102
				0x000008,				// INC A (LA)
				jmp(0x000),				// JMP $0: the loop given back, LA 0
			}, [](Machine& _m)
			{
				_m.dsp->memWriteP(0x000, 0x000000);		// NOP (LA)
				_m.dsp->memWriteP(0x001, jmp(0x105));	// JMP to the end
				auto& r = _m.regs();
				r.a = 0;
				r.sr &= ~(1u << SRB_LF);
				r.ss[1] = (TWord(0x50) << 24) | 0;			// LA $50 and LC 0 from before the loop
				r.ss[2] = (TWord(0x000) << 24) | r.sr;		// its body at P:0, LF clear before it
				r.sp = 2;
				r.la = 0;
				r.lc = 3;
				r.sr |= 1u << SRB_LF;
			});
			expectAlikeFromSeeds("a loop at P:0 given back", p, false, 0, 1000, [](Pair& _p)
			{
				for(const auto* r : {&_p.jit.regs(), &_p.ref.regs()})
				{
					EXPECT_EQ(2 << 8, r->a);
					EXPECT_EQ(0u, r->sp);
					EXPECT_EQ(0x50u, r->la);
					EXPECT_EQ(0u, r->sr & (1u << SRB_LF));
				}
			});

			// the end a loop end gave back last is kept as known only while a loop ends there
			Machine m;
			auto& jit = m.dsp->getJit();
			jit.addLoop(0x100, 0x110);
			EXPECT_TRUE(jit.knowsLoopEnd(0x110));
			EXPECT_TRUE(jit.knowsLoopEnd(0x110));
			jit.removeLoop(0x100);
			EXPECT_FALSE(jit.knowsLoopEnd(0x110));
		}

		// After a stack error the old entries gave back, again and again, a loop ending on the word just run with
		// its last pass due: each engine's end test left one such loop after another for ever (long-run seed
		// 810193722, where the JIT's step never returned). Both stop after the eight loops the stack holds.
		TEST(JitDifferentialFound, LoopsGivenBackRoundAndRoundStopAfterEight)
		{
			const auto setUp = [](Machine& _m)
			{
				auto& r = _m.regs();
				for(uint32_t i = 0; i < 16; ++i)
					r.ss[i] = i & 1 ? (uint64_t(0x100) << 24) | (1u << SRB_LF) : (uint64_t(0x101) << 24) | 1;	// SR with LF; LA $101, LC 1
				r.sp = 15;
				r.sc = 15;
				r.la = 0x101;
				r.lc = 1;
				r.pc = 0x102;
				r.sr |= 1u << SRB_LF;
			};
			Machine jit;
			setUp(jit);
			jitLoopEnd(jit.dsp.get());
			EXPECT_EQ(static_cast<uint32_t>(15 - 2 * (1 + kMaxStackedLoops)), jit.regs().sp);

			Machine ref;
			setUp(ref);
			ref.dsp->m_currentInstrAddress = 0x101;
			ref.dsp->m_instrLength = 1;
			ref.dsp->endTestOfUnrunLoops();
			EXPECT_EQ(static_cast<uint32_t>(15 - 2 * kMaxStackedLoops), ref.regs().sp);
		}

		// A call at LA ends its loop on the return to LA + 1. The subroutine here moves LA one word on, the return
		// comes back to the old LA + 1, and a jump lands on the new LA + 1 without the word at the new LA having
		// run: the interpreter still held "the last word ran" from the old LA and ended a pass there, the JIT did
		// not (long-run seed 810270573 with code in the vector area, where a fast interrupt wrote LA twice).
		TEST(JitDifferentialFound, CallAtLaCountsForTheLaItRanAt)
		{
			constexpr TWord kSub = 0x110;
			const auto p = selfJumpProgram({
				doImm(2), 0x102,		// DO #2,$103
				0x0d0000 | kSub,		// JSR $110 (LA)
				jmp(0x105),				// JMP $105, the word after the new LA
				0x000009,				// INC B (new LA, not run)
				0x00008c,				// ENDDO
				0x000000,				// NOP
			}, [](Machine& _m)
			{
				_m.dsp->memWriteP(kSub, 0x000008);			// INC A
				_m.dsp->memWriteP(kSub + 1, 0x05f43e);		// MOVEC #$104,LA
				_m.dsp->memWriteP(kSub + 2, 0x104);
				_m.dsp->memWriteP(kSub + 3, 0x00000c);		// RTS
				_m.regs().a = 0;
				_m.regs().b = 0;
			});
			expectAlikeFromSeeds("LA moved in a subroutine called at LA", p, false, 0, 1000, [](Pair& _p)
			{
				for(const auto* r : {&_p.jit.regs(), &_p.ref.regs()})
				{
					EXPECT_EQ(1 << 8, r->a);	// one pass: the ENDDO left the loop
					EXPECT_EQ(0, r->b);
					EXPECT_EQ(0u, r->sp);
					EXPECT_EQ(0u, r->sr & (1u << SRB_LF));
				}
			});
		}

		// The interpreter's loop runner takes its loop's entries for gone when the stack level falls below the one
		// its DO left, and SC stood for that level. Past 255 it wraps to 0: after pops below the first entry a DO
		// brought it to 255 and the call at its LA to 0 (long-run seed 810343728, where a fast interrupt's BSET on
		// SP had left the stack so). And a write of SC moves no entry (long-run seed 810516986, a fast interrupt's
		// BCHG on SC). Either way the runner let the loop's end on the call's return pass.
		TEST(JitDifferentialFound, CallAtLaWhileScMisleadsTheLoopRunner)
		{
			constexpr TWord kSub = 0x110;
			struct Case
			{
				const char* name;
				uint32_t passes;
				std::vector<TWord> sub;
				uint8_t sc;
				uint8_t scAfter;
			};
			const Case cases[] = {
				{"SC wrapping round", 3, {0x000008, 0x00000c}, 253, 253},					// INC A, RTS
				// each pass writes 1 with three entries on the stack
				{"SC written", 2, {0x000008, 0x0501b1, 0x00000c}, 0, static_cast<uint8_t>(-2)},	// INC A, MOVEC #1,SC, RTS
			};
			for(const auto& c : cases)
			{
				const auto p = selfJumpProgram({
					doImm(c.passes), 0x102,		// DO #n,$103
					0x0d0000 | kSub,			// JSR $110 (LA)
					0x000000,					// NOP
				}, [&c](Machine& _m)
				{
					for(size_t i = 0; i < c.sub.size(); ++i)
						_m.dsp->memWriteP(kSub + static_cast<TWord>(i), c.sub[i]);
					_m.regs().a = 0;
					_m.regs().sp = 0;
					_m.regs().sc = c.sc;
				});
				SCOPED_TRACE(c.name);
				expectAlikeInSteps(p, {DSP::kDefaultInterpretBudget, 1, 2, 3}, [&c](const DspRegs& _r)
				{
					EXPECT_EQ(static_cast<int64_t>(c.passes) << 8, _r.a);
					EXPECT_EQ(0u, _r.sp);
					EXPECT_EQ(c.scAfter, _r.sc);
					EXPECT_EQ(0u, _r.sr & (1u << SRB_LF));
				});
			}
		}

		// An RTI that takes the entry of a call at LA (the program ran on into an interrupt handler's RTI) returns
		// to LA + 1 as the RTS would: the interpreter ended the pass there, the JIT only after an RTS (long-run
		// seed 810320305 with code in the vector area).
		TEST(JitDifferentialFound, RtiTakingTheEntryOfACallAtLa)
		{
			constexpr TWord kSub = 0x110;
			const auto p = selfJumpProgram({
				doImm(2), 0x102,		// DO #2,$103
				0x0d0000 | kSub,		// JSR $110 (LA)
				0x000000,				// NOP
			}, [](Machine& _m)
			{
				_m.dsp->memWriteP(kSub, 0x000008);			// INC A
				_m.dsp->memWriteP(kSub + 1, 0x000004);		// RTI
				_m.regs().a = 0;
			});
			expectAlikeFromSeeds("RTI from a call at LA", p, false, 0, 1000, [](Pair& _p)
			{
				for(const auto* r : {&_p.jit.regs(), &_p.ref.regs()})
				{
					EXPECT_EQ(2 << 8, r->a);
					EXPECT_EQ(0u, r->sp);
					EXPECT_EQ(0u, r->sr & (1u << SRB_LF));
				}
			});
		}

		// A write of a running loop's DO keeps the loop's end. Whether it runs is told by its entries on the stack,
		// each loop found by its stacked PC; one at P:0, known under $FFFFFE, was skipped, so the entries below it
		// were read a pair out of step and the outer loop taken for one not running: its end went, and it would
		// have left after the pass.
		TEST(JitDifferentialFound, RunningLoopAroundALoopAtP0KeepsItsEndWhenItsDoIsWritten)
		{
			constexpr uint32_t kLF = 1u << SRB_LF;
			Machine m;
			auto& jit = m.dsp->getJit();
			jit.addLoop(0x100, 0x106);
			jit.addLoop(0xfffffe, 0x001);
			auto& r = m.regs();
			r.ss[1] = uint64_t(0x50) << 24;
			r.ss[2] = (uint64_t(0x102) << 24) | kLF;
			r.ss[3] = (uint64_t(0x105) << 24) | 2;		// the outer loop's LA under the inner loop's PC
			r.ss[4] = kLF;								// the inner loop's body at P:0
			r.sp = 4;
			r.la = 0;
			r.sr |= kLF;
			EXPECT_TRUE(jit.isRunningLoop(0x100));
			jit.notifyProgramMemWrite(0x101);
			EXPECT_EQ(1u, jit.getLoops().count(0x100));

			// with another LA under the inner loop's PC the entries are not the outer loop's: its end goes
			r.ss[3] = (uint64_t(0x120) << 24) | 2;
			EXPECT_FALSE(jit.isRunningLoop(0x100));
			jit.notifyProgramMemWrite(0x101);
			EXPECT_EQ(0u, jit.getLoops().count(0x100));
		}

		// Sixteen random words at P:$100 on the DSP56362 set, memory views from $1800, X, Y and registers random:
		// the last word, RND A X0,X:>addr, takes the closing jump as its address word, so the block runs on into
		// the range X and Y share with P, and the first step leaves it after the first word, MPY -Y0,Y0,B with an
		// XY move. The JIT owed there the N and U of that MPY, which the next word's MPY would have overwritten.
		TEST(JitDifferentialFound, ConditionCodesOwedWhereTheFirstStepLeavesABlock)
		{
			LogCapture log;
			Program p;
			p.words = {0xb5f39c, 0x191698, 0xf8b988, 0x36e527, 0x0c1951, 0xe57e69, 0xf042d6, 0xc6677b,
				0x015eb0, 0x0c1e26, 0x0126e0, 0x0103da, 0xfdc49e, 0x205eca, 0x040cde, 0x447011, jmp(0x110)};
			p.end = 0x110;
			Pair pair(true, 0x1800);
			pair.randomize(40001384);
			pair.load(p);
			pair.jit.dsp->exec();
			ASSERT_EQ(0x101u, pair.jit.regs().pc);
			pair.ref.dsp->stepInterpreted(1);
			EXPECT_EQ("", pair.differences());
			EXPECT_EQ(0xc00318u, pair.jit.regs().sr);
		}
	}
}
