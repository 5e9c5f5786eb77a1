#include <gtest/gtest.h>

#include <thread>

#include "dsp_testsupport.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr uint32_t kMasked = 0x300;	// SR I1:I0 = 3
		constexpr TWord kHandler = 0x400;

		DSP* g_dsp = nullptr;
		std::vector<std::pair<uint32_t, uint32_t>> g_runs;	// (P address run, PC in the record then)

		void runOneWord(DspRegs* _regs, const uint32_t _pc) noexcept
		{
			g_runs.emplace_back(_pc, _regs->pc);
			_regs->pc = _pc + 1;
			++g_dsp->m_instructions;
		}

		// Vector code of a fast interrupt: block code in the vector area does not touch PC.
		void runFastVector(DspRegs* _regs, const uint32_t _pc) noexcept
		{
			g_runs.emplace_back(_pc, _regs->pc);
			++g_dsp->m_instructions;
		}

		// Vector code that executes a JSR: block code turns the fast interrupt into a long one.
		void runLongVector(DspRegs* _regs, const uint32_t _pc) noexcept
		{
			g_runs.emplace_back(_pc, _regs->pc);
			g_dsp->m_processingMode = DSP::LongInterrupt;
			g_dsp->m_currentExecFunc = &dspExecNop;
			_regs->pc = kHandler;
		}

		struct SteppedCore : TestCore
		{
			SteppedCore()
			{
				g_dsp = dsp.get();
				g_runs.clear();
				table.assign(kPSize, &runOneWord);
				table[0x30] = &runFastVector;
				table[0x02] = &runFastVector;
				table[0x32] = &runLongVector;
				dsp->setRunFuncs(table.data(), static_cast<uint32_t>(table.size()));
				periphA.interval = 1000;
			}

			void setMask(const uint32_t _mask) { dsp->regs().sr = (dsp->regs().sr & ~kMasked) | _mask; }

			std::vector<JitRunFunc> table;
		};
	}

	TEST(DspInterruptQueue, MaskedMaskableInterruptsAreQueuedOnce)
	{
		struct Case { uint32_t mask; uint32_t vector; uint64_t queued; };
		const Case cases[] = {
			{kMasked, 0x30, 1},
			{0, 0x30, 2},
			{kMasked, 0x02, 2},		// non-maskable vectors are queued every time
			{0, 0x02, 2},
			{0x100, 0x30, 2},		// only I1:I0 = 3 masks
			{kMasked, 0x10, 1},		// the first maskable vector
			{kMasked, 0x0f, 2},
			{kMasked, 0x100, 2},	// a registered-function id is never folded
		};

		for(const auto& c : cases)
		{
			SteppedCore core;
			core.setMask(c.mask);
			EXPECT_TRUE(core.dsp->injectInterrupt(c.vector));
			EXPECT_TRUE(core.dsp->injectInterrupt(c.vector));
			EXPECT_EQ(c.queued, core.dsp->getPendingInterruptCount()) << std::hex << c.mask << " " << c.vector;
			EXPECT_EQ(&dspExecInterrupts, core.dsp->getExecFunc());
		}
	}

	TEST(DspInterruptQueue, FullQueueDropsTheNewEntryWithALogLine)
	{
		SteppedCore c;
		c.setMask(0);
		for(uint32_t i = 0; i < DSP::kPendingQueueSize; ++i)
			ASSERT_TRUE(c.dsp->injectInterrupt(0x20 + (i & 0x3f)));
		ASSERT_EQ(1024u, c.dsp->getPendingInterruptCount());

		LogCapture log;
		EXPECT_FALSE(c.dsp->injectInterrupt(0x7e));
		EXPECT_EQ(1024u, c.dsp->getPendingInterruptCount());
		ASSERT_EQ(1u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("00007e"));

		// nothing was overwritten: oldest and newest are the first and last accepted entries
		EXPECT_EQ(0x20u, c.dsp->getPendingInterrupt(0));
		EXPECT_EQ(0x20u + (1023 & 0x3f), c.dsp->getPendingInterrupt(1023));

		// serving one makes room again
		c.dsp->exec();
		EXPECT_EQ(1023u, c.dsp->getPendingInterruptCount());
		c.dsp->exec();	// the step after the interrupt takes none
		EXPECT_TRUE(c.dsp->injectInterrupt(0x7e));
		EXPECT_EQ(1024u, c.dsp->getPendingInterruptCount());
		EXPECT_EQ(0x7eu, c.dsp->getPendingInterrupt(1023));
	}

	TEST(DspInterrupts, MaskedInterruptWaitsThenRunsAsFastInterrupt)
	{
		SteppedCore c;
		c.periphA.interval = 0;	// serviced every time the tick runs
		c.dsp->regs().pc = 0x100;
		ASSERT_EQ(kMasked, c.dsp->regs().sr & kMasked);

		c.dsp->injectInterrupt(0x30);
		c.dsp->exec();
		EXPECT_EQ(1u, c.dsp->getPendingInterruptCount());
		EXPECT_EQ(1u, c.periphA.execCalls);	// the peripherals ticked
		EXPECT_EQ(&dspExecInterrupts, c.dsp->getExecFunc());
		ASSERT_EQ(1u, g_runs.size());
		EXPECT_EQ(0x100u, g_runs[0].first);

		c.setMask(0);
		c.dsp->injectInterrupt(0x30);	// pending behind the first one
		g_runs.clear();
		c.dsp->exec();
		// the vector ran with the interrupted PC in the record, then the instruction at PC
		ASSERT_EQ(2u, g_runs.size());
		EXPECT_EQ(std::make_pair(0x30u, 0x101u), g_runs[0]);
		EXPECT_EQ(0x101u, g_runs[1].first);
		EXPECT_EQ(0x30u, c.dsp->m_currentInstrAddress);
		EXPECT_EQ(DSP::DefaultPreventInterrupt, c.dsp->getProcessingMode());
		EXPECT_EQ(&dspExecDefaultPreventInterrupt, c.dsp->getExecFunc());
		EXPECT_EQ(1u, c.periphA.execCalls);
		EXPECT_EQ(1u, c.dsp->getPendingInterruptCount());

		// the following step takes no interrupt
		g_runs.clear();
		c.dsp->exec();
		EXPECT_EQ(DSP::Default, c.dsp->getProcessingMode());
		EXPECT_EQ(&dspExecInterrupts, c.dsp->getExecFunc());
		ASSERT_EQ(1u, g_runs.size());
		EXPECT_EQ(0x102u, g_runs[0].first);

		// and the one after it takes the second
		g_runs.clear();
		c.dsp->exec();
		ASSERT_EQ(2u, g_runs.size());
		EXPECT_EQ(0x30u, g_runs[0].first);
		EXPECT_FALSE(c.dsp->hasPendingInterrupts());

		c.dsp->exec();
		EXPECT_EQ(c.dsp->getDefaultExecFunc(), c.dsp->getExecFunc());
	}

	TEST(DspInterrupts, NonMaskableVectorRunsWhileMasked)
	{
		SteppedCore c;
		c.dsp->regs().pc = 0x200;
		c.dsp->injectInterrupt(0x02);
		c.dsp->exec();
		ASSERT_EQ(2u, g_runs.size());
		EXPECT_EQ(0x02u, g_runs[0].first);
		EXPECT_EQ(0x201u, c.dsp->regs().pc);
	}

	TEST(DspInterrupts, JsrInVectorCodeMakesALongInterrupt)
	{
		SteppedCore c;
		c.setMask(0);
		c.dsp->regs().pc = 0x100;
		c.dsp->injectInterrupt(0x32);
		const uint32_t ticks = c.periphA.execCalls;

		c.dsp->exec();
		EXPECT_EQ(DSP::LongInterrupt, c.dsp->getProcessingMode());
		EXPECT_EQ(&dspExecNop, c.dsp->getExecFunc());
		// PC stays where the jump left it, and the step ran the handler's first word
		ASSERT_EQ(2u, g_runs.size());
		EXPECT_EQ(kHandler, g_runs[1].first);
		EXPECT_EQ(kHandler + 1, c.dsp->regs().pc);

		// no tick and no interrupt while it runs
		c.dsp->injectInterrupt(0x30);
		c.periphA.setDelayCycles(0);
		for(int i = 0; i < 5; ++i)
			c.dsp->exec();
		EXPECT_EQ(ticks, c.periphA.execCalls);
		EXPECT_EQ(1u, c.dsp->getPendingInterruptCount());
	}

	TEST(DspInterrupts, RegisteredFunctionRunsEvenWhenMaskedWithoutATick)
	{
		SteppedCore c;
		c.periphA.interval = 0;
		uint32_t calls = 0;
		const uint32_t id = c.dsp->registerInterruptFunc([&] { ++calls; });
		const uint32_t id2 = c.dsp->registerInterruptFunc([&] { calls += 10; });
		EXPECT_EQ(256u, id);
		EXPECT_EQ(257u, id2);

		c.dsp->injectInterrupt(id);
		c.dsp->exec();
		EXPECT_EQ(1u, calls);
		EXPECT_EQ(0u, c.periphA.execCalls);
		EXPECT_EQ(DSP::Default, c.dsp->getProcessingMode());
		EXPECT_EQ(c.dsp->getDefaultExecFunc(), c.dsp->getExecFunc());
		EXPECT_EQ(1u, g_runs.size());	// the instruction at PC still ran

		c.dsp->injectInterrupt(id2);
		c.dsp->injectInterrupt(id);
		c.dsp->exec();
		EXPECT_EQ(11u, calls);
		EXPECT_EQ(&dspExecInterrupts, c.dsp->getExecFunc());
		c.dsp->exec();
		EXPECT_EQ(12u, calls);
		EXPECT_EQ(c.dsp->getDefaultExecFunc(), c.dsp->getExecFunc());
	}

	TEST(DspInterrupts, UnregisteredFunctionIdIsLoggedAndDropped)
	{
		SteppedCore c;
		c.dsp->injectInterrupt(0x180);
		LogCapture log;
		c.dsp->exec();
		EXPECT_FALSE(c.dsp->hasPendingInterrupts());
		EXPECT_EQ(1u, log.lines().size());
		EXPECT_EQ(1u, g_runs.size());
	}

	TEST(DspExternalInterrupts, WaitForThePeripheralServiceAndAtMost32Pending)
	{
		SteppedCore c;
		c.dsp->exec();	// first service at 0
		ASSERT_EQ(1000u, c.periphA.getNextServiceTime());

		c.dsp->injectExternalInterrupt(0x40);
		c.dsp->exec();
		EXPECT_TRUE(c.dsp->hasExternalInterrupts());
		EXPECT_FALSE(c.dsp->hasPendingInterrupts());

		c.dsp->m_instructions = 1000;
		c.dsp->exec();
		EXPECT_FALSE(c.dsp->hasExternalInterrupts());
		ASSERT_EQ(1u, c.dsp->getPendingInterruptCount());
		EXPECT_EQ(0x40u, c.dsp->getPendingInterrupt(0));
		EXPECT_EQ(&dspExecInterrupts, c.dsp->getExecFunc());

		// with 32 entries pending, nothing more moves over
		for(uint32_t v = 0x41; v < 0x41 + 31; ++v)
			c.dsp->injectInterrupt(v);
		ASSERT_EQ(32u, c.dsp->getPendingInterruptCount());
		c.dsp->injectExternalInterrupt(0x7f);
		c.dsp->transferExternalInterrupts();
		EXPECT_EQ(32u, c.dsp->getPendingInterruptCount());
		EXPECT_EQ(1u, c.dsp->externalInterruptCount());
	}

	TEST(DspExternalInterrupts, ArriveInOrderFromAnotherThread)
	{
		SteppedCore c;
		c.periphA.interval = 0;
		std::vector<uint32_t> received;
		std::vector<uint32_t> ids;
		for(uint32_t i = 0; i < 4; ++i)
			ids.push_back(c.dsp->registerInterruptFunc([&received, i] { received.push_back(i); }));

		constexpr uint32_t kCount = 500;
		std::thread producer([&]
		{
			for(uint32_t i = 0; i < kCount; ++i)
				c.dsp->injectExternalInterrupt(ids[i & 3]);
		});

		for(uint32_t steps = 0; received.size() < kCount && steps < 10000000; ++steps)
			c.dsp->exec();
		producer.join();

		ASSERT_EQ(kCount, received.size());
		for(uint32_t i = 0; i < kCount; ++i)
			ASSERT_EQ(i & 3, received[i]) << i;
	}

	TEST(DspWait, EachRoundJumpsToTheNextServiceAtLeast32Ahead)
	{
		SteppedCore c;
		c.periphA.setNextServiceTime(10);
		c.periphA.interval = 100;
		c.periphA.onExec = [&](uint32_t _call) { if(_call == 2) c.dsp->injectInterrupt(0x02); };

		c.dsp->op_Wait(0x86);

		// round 1: 10 ahead -> 32, the service as of 10 (it was due then) plans the next one at 110; round 2: 78
		// ahead -> 110, and its service raised the interrupt
		EXPECT_EQ(110u, c.dsp->getInstructionCounter());
		EXPECT_EQ(110u, c.dsp->getCycleCounter());
		EXPECT_EQ(2u, c.periphA.execCalls);
		EXPECT_EQ(&dspExecInterrupts, c.dsp->getExecFunc());
		EXPECT_FALSE(c.dsp->isWaiting());
	}

	TEST(DspWait, ReturnsAtOnceWhenAnInterruptIsPending)
	{
		SteppedCore c;
		c.dsp->injectInterrupt(0x02);
		c.dsp->op_Wait(0x86);
		EXPECT_EQ(0u, c.dsp->getInstructionCounter());
		EXPECT_EQ(0u, c.periphA.execCalls);
		EXPECT_EQ(&dspExecInterrupts, c.dsp->getExecFunc());
	}

	TEST(DspWait, GivesControlBackWhenNothingRaisesAnInterrupt)
	{
		Memory memory(validator(), 0x100, 0x100);
		PeripheralsNop a;
		PeripheralsNop b;
		DSP dsp(memory, &a, &b);
		const TExecFunc before = dsp.getExecFunc();

		dsp.op_Wait(0x86);

		EXPECT_TRUE(dsp.isWaiting());
		// round 1 jumps 32 (service due now), every later round the empty sets' 0x4000
		const uint64_t expected = 32 + uint64_t(DSP::kWaitRoundsMax - 1) * DSP::kNopServiceInterval;
		EXPECT_EQ(expected, dsp.getInstructionCounter());
		EXPECT_EQ(expected, dsp.getCycleCounter());
		EXPECT_EQ(before, dsp.getExecFunc());

		// a later interrupt ends the wait
		dsp.injectInterrupt(0x02);
		dsp.op_Wait(0x86);
		EXPECT_FALSE(dsp.isWaiting());
		EXPECT_EQ(expected, dsp.getInstructionCounter());
	}
}
