/*
 * Runs hand-encoded programs through the interpreter and checks registers, mode, exec function and
 * instruction count after each step. stepInterpreted() calls the current exec function, which
 * ticks the peripherals or takes an interrupt, and then runs the instruction at PC;
 * execInterpreted() goes straight to the instruction. Programs must be written through put(),
 * since that write also discards the cached decoding of the word. Interrupt tests inject a vector
 * first and step afterwards, so one step covers the vector code and the next program instruction.
 */
#include <gtest/gtest.h>

#include "dsp_testsupport.h"

namespace dsp56k::test
{
	namespace
	{
		// hand-encoded instructions
		constexpr TWord kNop = 0x000000;
		constexpr TWord kIncA = 0x000008;
		constexpr TWord kIncB = 0x000009;
		constexpr TWord kRti = 0x000004;
		constexpr TWord kWait = 0x000086;
		constexpr TWord jsr(const TWord _target) { return 0x0d0000 | (_target & 0xfff); }
		constexpr TWord jmp(const TWord _target) { return 0x0c0000 | (_target & 0xfff); }
		constexpr TWord jccCarryClear(const TWord _target) { return 0x0e0000 | (_target & 0xfff); }
		// The 9-bit displacement is split: its upper four bits go to bits 6 to 9 and its lower
		// five to bits 0 to 4. For 0x20 the upper part is 1, which gives 0x050c40.
		constexpr TWord braShort(const int _displacement)
		{
			const auto d = static_cast<TWord>(_displacement) & 0x1ff;
			return 0x050c00 | ((d >> 5) << 6) | (d & 0x1f);
		}
		// The low eight bits of the count go to bits 8 to 15 and the upper four to bits 0 to 3, so
		// 3 becomes 0x060380. The count must fit in 12 bits, because the upper part is not masked.
		// The word after it holds the loop's last address.
		constexpr TWord doImm(const TWord _count) { return 0x060080 | ((_count & 0xff) << 8) | (_count >> 8); }

		// The 56-bit accumulator sits in the upper bits of a 64-bit integer, which leaves 64 - 56
		// = 8 unused bits below it.
		constexpr int64_t kOne = int64_t(1) << 8;	// 1 in the accumulator's lowest bit
		constexpr uint32_t kMasked = 0x300;

		struct InterpretedCore : TestCore
		{
			InterpretedCore()
			{
				periphA.interval = 1000;
				// Reset leaves I1:I0 at 3. Without this, the maskable vectors used below, such as
				// 0x30, would stay pending instead of running.
				dsp->regs().sr &= ~kMasked;
			}

			void put(const TWord _address, const TWord _word) { dsp->memWriteP(_address, _word); }
		};
	}

	TEST(DspInterpretedStep, RunsTheExecFunctionThenTheInstructionAtPc)
	{
		InterpretedCore c;
		c.put(0, kIncA);
		c.put(1, kIncA);

		c.dsp->stepInterpreted();
		EXPECT_EQ(1u, c.periphA.execCalls);
		EXPECT_EQ(kOne, c.dsp->regs().a);
		EXPECT_EQ(1u, c.dsp->regs().pc);
		EXPECT_EQ(1u, c.dsp->getInstructionCounter());
		// The first run replaces the resolver in the cache entry with the decoded handler, so the
		// second pass over this word needs no decoding.
		EXPECT_NE(&DSP::op_ResolveCache, c.dsp->m_opcodeCache[0].op);

		c.dsp->stepInterpreted();
		EXPECT_EQ(2 * kOne, c.dsp->regs().a);
		EXPECT_EQ(2u, c.dsp->regs().pc);
		EXPECT_EQ(1u, c.periphA.execCalls);
	}

	TEST(DspInterpretedStep, ChangedProgramWordIsDecodedAgain)
	{
		InterpretedCore c;
		c.put(0, kIncA);
		c.dsp->stepInterpreted();
		ASSERT_EQ(kOne, c.dsp->regs().a);

		c.put(0, kIncB);
		EXPECT_EQ(&DSP::op_ResolveCache, c.dsp->m_opcodeCache[0].op);
		c.dsp->regs().pc = 0;
		c.dsp->stepInterpreted();
		EXPECT_EQ(kOne, c.dsp->regs().a);
		EXPECT_EQ(kOne, c.dsp->regs().b);

		// the plain memory write leaves the decoding in place
		c.dsp->memWrite(MemArea_P, 0, kWait);
		EXPECT_NE(&DSP::op_ResolveCache, c.dsp->m_opcodeCache[0].op);
	}

	TEST(DspInterpretedStep, FastInterruptRunsBothVectorWordsAndResumes)
	{
		InterpretedCore c;
		c.put(0x30, kIncB);
		c.put(0x31, kIncB);
		c.put(0x100, kIncA);
		c.dsp->regs().pc = 0x100;

		c.dsp->injectInterrupt(0x30);
		c.dsp->stepInterpreted();

		EXPECT_EQ(2 * kOne, c.dsp->regs().b);
		EXPECT_EQ(kOne, c.dsp->regs().a);
		EXPECT_EQ(0x101u, c.dsp->regs().pc);
		// Two vector words plus the instruction at 0x100 make three. The step does not stop after
		// the interrupt.
		EXPECT_EQ(3u, c.dsp->getInstructionCounter());
		EXPECT_EQ(DSP::DefaultPreventInterrupt, c.dsp->getProcessingMode());
		EXPECT_EQ(&dspExecDefaultPreventInterrupt, c.dsp->getExecFunc());
		EXPECT_EQ(0u, c.dsp->regs().sp);
		// The injected interrupt had replaced the tick as exec function, so the service due at 0
		// has not run yet.
		EXPECT_EQ(0u, c.periphA.execCalls);
	}

	TEST(DspInterpretedStep, JsrInTheVectorMakesALongInterruptUntilRti)
	{
		InterpretedCore c;
		c.put(0x32, jsr(0x400));
		c.put(0x400, kIncA);
		c.put(0x401, kRti);
		c.put(0x100, kNop);
		c.put(0x101, kNop);
		c.dsp->regs().pc = 0x100;
		// S0 and SA are set on purpose: only then can the test see that interrupt entry clears
		// them and that RTI brings them back from the stack.
		const uint32_t srBefore = c.dsp->regs().sr | (1u << SRB_SA) | (1u << SRB_S0);
		c.dsp->regs().sr = srBefore;

		c.dsp->injectInterrupt(0x32);
		c.dsp->stepInterpreted();

		EXPECT_EQ(DSP::LongInterrupt, c.dsp->getProcessingMode());
		EXPECT_EQ(&dspExecNop, c.dsp->getExecFunc());
		EXPECT_EQ(kOne, c.dsp->regs().a);			// the handler's first instruction ran in the same step
		EXPECT_EQ(0x401u, c.dsp->regs().pc);
		EXPECT_EQ(1u, c.dsp->regs().sp);
		// the interrupted PC and SR were pushed; S0 and SA are cleared while the handler runs
		EXPECT_EQ((uint64_t(0x100) << 24) | srBefore, c.dsp->regs().ss[1]);
		EXPECT_EQ(0u, c.dsp->regs().sr & ((1u << SRB_SA) | (1u << SRB_S0)));

		c.dsp->stepInterpreted();	// RTI
		EXPECT_EQ(0x100u, c.dsp->regs().pc);
		EXPECT_EQ(srBefore, c.dsp->regs().sr);
		// RTI leads to the same mode as the end of a fast interrupt, so one program instruction
		// runs before another interrupt can be taken.
		EXPECT_EQ(DSP::DefaultPreventInterrupt, c.dsp->getProcessingMode());
		EXPECT_EQ(0u, c.periphA.execCalls);

		c.dsp->stepInterpreted();
		EXPECT_EQ(DSP::Default, c.dsp->getProcessingMode());
		EXPECT_EQ(c.dsp->getDefaultExecFunc(), c.dsp->getExecFunc());
		EXPECT_EQ(0x101u, c.dsp->regs().pc);
	}

	TEST(DspInterpretedStep, WaitStaysOnTheWaitUntilAnInterruptArrives)
	{
		InterpretedCore c;
		c.put(0, kWait);
		c.put(1, kIncA);
		c.put(2, kIncB);	// vector 2
		c.put(3, kNop);
		c.periphA.interval = 100;

		c.dsp->stepInterpreted();
		EXPECT_TRUE(c.dsp->isWaiting());
		EXPECT_EQ(0u, c.dsp->regs().pc);
		const uint64_t afterFirst = c.dsp->getInstructionCounter();
		// With no interrupt coming, WAIT gives up after a limited number of rounds, each of which
		// advances the counter by at least 32. PC stays on the WAIT, so the next step continues
		// waiting.
		EXPECT_GT(afterFirst, uint64_t(DSP::kWaitRoundsMax) * 32);

		// the third service from now raises the interrupt
		const uint32_t calls = c.periphA.execCalls;
		// The callback receives the running total of services, so the count reached during the
		// first step has to be added.
		c.periphA.onExec = [&](const uint32_t _call) { if(_call == calls + 3) c.dsp->injectInterrupt(0x02); };
		c.dsp->stepInterpreted();
		EXPECT_FALSE(c.dsp->isWaiting());
		EXPECT_EQ(1u, c.dsp->regs().pc);
		EXPECT_EQ(&dspExecInterrupts, c.dsp->getExecFunc());
		EXPECT_EQ(0, c.dsp->regs().a);

		c.dsp->stepInterpreted();	// the interrupt, then the instruction after the WAIT
		EXPECT_EQ(kOne, c.dsp->regs().b);
		EXPECT_EQ(kOne, c.dsp->regs().a);
		EXPECT_EQ(2u, c.dsp->regs().pc);
	}

	TEST(DspInterpretedStep, PcOutsidePMemoryIsReportedNotExecuted)
	{
		InterpretedCore c;
		c.dsp->regs().pc = TestCore::kPSize + 3;
		LogCapture log;
		c.dsp->stepInterpreted();
		EXPECT_EQ(TestCore::kPSize + 3, c.dsp->regs().pc);
		EXPECT_EQ(0u, c.dsp->getInstructionCounter());
		ASSERT_EQ(1u, log.lines().size());
		// The log gives the address as six hex digits: kPSize + 3 is 0x2003.
		EXPECT_NE(std::string::npos, log.lines()[0].find("002003"));
	}

	// A jump at the vector is no subroutine call: the interrupt stays fast and the core returns to the
	// interrupted program, as it does for block code.
	TEST(DspInterpretedStep, JumpInTheVectorEndsAFastInterrupt)
	{
		struct Case { const char* name; TWord word; };
		const Case cases[] = {
			{"JMP", jmp(0x400)},
			{"Jcc taken", jccCarryClear(0x400)},
			{"BRA", braShort(0x20)},
		};
		for (const auto& k : cases)
		{
			SCOPED_TRACE(k.name);
			InterpretedCore c;
			c.put(0x30, k.word);
			c.put(0x100, kIncA);
			c.dsp->regs().pc = 0x100;
			const uint32_t sr = c.dsp->regs().sr;

			c.dsp->injectInterrupt(0x30);
			c.dsp->stepInterpreted();

			EXPECT_EQ(DSP::DefaultPreventInterrupt, c.dsp->getProcessingMode());
			// The jump's target is dropped: the core resumes at 0x100, runs INC A there and ends
			// at 0x101 with nothing pushed.
			EXPECT_EQ(0x101u, c.dsp->regs().pc);
			EXPECT_EQ(kOne, c.dsp->regs().a);
			EXPECT_EQ(0u, c.dsp->regs().sp);
			EXPECT_EQ(sr, c.dsp->regs().sr);
		}
	}

	TEST(DspInterpretedStep, InterruptInsideALoopRunsItsVectorThroughTheInterpreter)
	{
		InterpretedCore c;
		c.put(0x30, kIncB);
		c.put(0x31, kNop);
		c.put(0, doImm(3));
		// The loop ends at address 2, so its body is the single INC A there, run three times.
		c.put(1, 2);
		c.put(2, kIncA);
		c.put(3, kNop);
		c.periphA.onExec = [&](const uint32_t _call) { if(_call == 1) c.dsp->injectInterrupt(0x30); };
		c.periphA.interval = 1;

		LogCapture log;
		// One call carries out the DO and all its passes. The first service raises the interrupt
		// in the middle of it, so B must be incremented once without disturbing the loop count,
		// and the stack must be empty again at the end.
		c.dsp->execInterpreted();
		EXPECT_TRUE(log.lines().empty());
		EXPECT_EQ(3 * kOne, c.dsp->regs().a);
		EXPECT_EQ(kOne, c.dsp->regs().b);
		EXPECT_EQ(3u, c.dsp->regs().pc);
		EXPECT_EQ(0u, c.dsp->regs().sp);
	}

	TEST(DspInterpretedStep, WaitStaysOnTheWaitWithoutTheExecFunctionToo)
	{
		InterpretedCore c;
		c.put(0, kWait);
		c.put(1, kIncA);
		c.dsp->execInterpreted();
		EXPECT_TRUE(c.dsp->isWaiting());
		// PC must not move to the INC A at 1, or the wait would be over without an interrupt.
		EXPECT_EQ(0u, c.dsp->regs().pc);
		EXPECT_EQ(0, c.dsp->regs().a);
	}
}
