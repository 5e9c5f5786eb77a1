#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "dsp56k/dsp.h"
#include "realtime_counter.h"
#include "realtime_hooks.h"
#include "virusc/machine.h"

namespace
{
	using virusc::Machine;

	constexpr uint64_t kSeed = 0x0123456789abcdefull;	// the tests' own pair; the firmware's is never known here

	// Our own idle loop at P:$2C087-$2C0A7: two NOPs, then at the check point a wait on the ESAI's transmit
	// status; a frame writes R4+1 to TX0 and returns to the loop at _loopHead. Back at $2C087, the check point
	// lies inside the block the JIT makes of the loop; back at $2C089, a block starts there.
	std::vector<uint32_t> idleLoopWords(const uint32_t _loopHead = Machine::kIdleLoopFirst)
	{
		std::vector<uint32_t> w(Machine::kIdleLoopLast - Machine::kIdleLoopFirst + 1, 0);
		w[2] = 0x01b38f;	// jclr #15,x:$ffffb3,_loopHead
		w[3] = _loopHead;
		w[4] = 0x205c00;	// move (r4)+
		w[5] = 0x647000;	// move r4,x:>$ffffa0
		w[6] = 0xffffa0;
		w[7] = 0x0af080;	// jmp >_loopHead
		w[8] = _loopHead;
		return w;
	}

	// FNV-1a over the loop's words from a seed, written out here on its own.
	uint64_t digestOf(const std::vector<uint32_t>& _words, const uint64_t _seed)
	{
		uint64_t h = _seed;
		for(const uint32_t w : _words)
		{
			h ^= w;
			h *= 0x100000001b3ull;
		}
		return h;
	}

	struct IdleSkip : ::testing::Test
	{
		void SetUp() override
		{
			Machine::setIdleLoopKeyForTests(kSeed, digestOf(idleLoopWords(), kSeed));
			m = build();
		}

		void TearDown() override
		{
			Machine::clearIdleLoopKeyForTests();
			Machine::setDspInterpreted(false);
		}

		static void hostWord(Machine& _m, const uint32_t _w)
		{
			_m.hostWriteRegister(5, static_cast<uint8_t>(_w >> 16));
			_m.hostWriteRegister(6, static_cast<uint8_t>(_w >> 8));
			_m.hostWriteRegister(7, static_cast<uint8_t>(_w));
		}

		// Starts the DSP at P:$100: ESAI with one transmitter and two slots, then into the idle loop.
		static void startDsp(Machine& _m, const uint32_t _loopHead = Machine::kIdleLoopFirst)
		{
			const std::vector<uint32_t> init = {
				0x44f400, 0x000200, 0x447000, 0xffffb6,	// TCCR: two slots
				0x44f400, 0x000001, 0x447000, 0xffffb5,	// TCR: TE0
				0x0af080, 0x02c087,						// jmp >$2c087
			};
			hostWord(_m, static_cast<uint32_t>(init.size()));
			hostWord(_m, 0x100);
			for(const uint32_t w : init)
				hostWord(_m, w);
			const auto loop = idleLoopWords(_loopHead);
			for(uint32_t i = 0; i < loop.size(); ++i)
				_m.dsp->core->memWriteP(Machine::kIdleLoopFirst + i, loop[i]);
		}

		static std::unique_ptr<Machine> build()
		{
			std::vector<uint8_t> image(Machine::kFlashSize, 0);
			auto b = std::make_unique<Machine>();
			EXPECT_TRUE(b->setRom(image.data(), image.size()));
			b->powerOn();
			return b;
		}

		// Puts the DSP at the check point with the given counters, as a step would leave it.
		void at(const uint64_t _instructions, const uint64_t _cycles, const uint32_t _pc = Machine::kIdleLoopCheck)
		{
			auto& core = *m->dsp->core;
			core.regs().pc = _pc;
			core.m_instructions = _instructions;
			core.m_cycles = _cycles;
		}

		std::unique_ptr<Machine> m;
	};

	// The first arrival of a holder at the check point reads the key on the audio thread.
	TEST_F(IdleSkip, RecognisingTheLoopTakesNoLockAndAllocatesNothing)
	{
		startDsp(*m);
		at(1000, 2000);
		{
			const realtime::Counter counted;
			m->idleStep(10'000);
			EXPECT_EQ(counted.locks(), 0u);
			EXPECT_EQ(counted.heapCalls(), 0u);
		}
		EXPECT_EQ(m->dsp->signatureState, 1);
	}

	TEST_F(IdleSkip, JumpsWholePassesUpToTheLimit)
	{
		startDsp(*m);
		m->dsp->peripheralsX.setNextServiceTime(1'000'000);
		struct Case { uint64_t limit; };
		for(const Case c : {Case{10'000}, Case{10'005}, Case{1'033}})
		{
			SCOPED_TRACE(c.limit);
			m->dsp->idleValid = false;
			at(1000, 2000);
			m->idleStep(c.limit);
			at(1010, 2030);	// one pass: 10 instructions, 30 cycles
			m->idleStep(c.limit);
			const uint64_t i = m->dsp->core->getInstructionCounter();
			const uint64_t cycles = m->dsp->core->getCycleCounter();
			EXPECT_EQ((i - 1010) % 10, 0u);
			EXPECT_EQ((cycles - 2030) / 3, i - 1010);
			EXPECT_LT(i, c.limit + 10);			// never past the limit by a whole pass
			EXPECT_GE(i + 10, c.limit);			// but as close as whole passes go
			EXPECT_GT(i, 1010u);
		}
	}

	TEST_F(IdleSkip, StopsBeforeTheNextPeripheralService)
	{
		startDsp(*m);
		m->dsp->peripheralsX.setNextServiceTime(1500);
		at(1000, 1000);
		m->idleStep(100'000);
		at(1010, 1010);
		m->idleStep(100'000);
		const uint64_t i = m->dsp->core->getInstructionCounter();
		EXPECT_LT(i, 1500u + 10);
		EXPECT_GE(i + 10, 1500u);
	}

	TEST_F(IdleSkip, PassesThatMustRunInFull)
	{
		struct Case
		{
			const char* name;
			std::function<void(Machine&)> between;	// what happens between the two passes
		};
		const std::vector<Case> cases = {
			{"interrupt pending", [](Machine& _m) { _m.dsp->core->injectInterrupt(0x20); }},
			{"cross-thread interrupt queued", [](Machine& _m) { _m.dsp->core->injectExternalInterrupt(0x20); }},
			{"interrupt being served", [](Machine& _m) { _m.dsp->core->m_processingMode = dsp56k::DSP::FastInterrupt; }},
			{"R7 changed", [](Machine& _m) { _m.dsp->core->regs().r[7] = 5; }},
			{"Y:$2C082 changed", [](Machine& _m) { _m.dsp->core->memWrite(dsp56k::MemArea_Y, 0x2c082, 7); }},
			{"M7 changed", [](Machine& _m) { _m.dsp->core->regs().m[7] = 0x3f; }},
			{"left the loop", [](Machine& _m) { _m.dsp->core->regs().pc = 0x100; _m.idleStep(100'000); }},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			m = build();
			startDsp(*m);
			m->dsp->peripheralsX.setNextServiceTime(1'000'000);
			at(1000, 1000);
			m->idleStep(100'000);
			c.between(*m);
			at(1010, 1010);
			m->idleStep(100'000);
			EXPECT_EQ(m->dsp->core->getInstructionCounter(), 1010u);
			EXPECT_TRUE(m->dsp->idleValid);	// the new snapshot is stored
		}
	}

	TEST_F(IdleSkip, DigestMismatchIsKeptForTheHolderAndRecomputedAfterARebuild)
	{
		startDsp(*m);
		m->dsp->core->memWriteP(Machine::kIdleLoopFirst, 0x000001);	// not our loop any more
		m->dsp->peripheralsX.setNextServiceTime(1'000'000);
		at(1000, 1000);
		m->idleStep(100'000);
		EXPECT_EQ(m->dsp->signatureState, 0);
		m->dsp->core->memWriteP(Machine::kIdleLoopFirst, 0x000000);	// the loop again: this holder does not look again
		at(1010, 1010);
		m->idleStep(100'000);
		at(1020, 1020);
		m->idleStep(100'000);
		EXPECT_EQ(m->dsp->core->getInstructionCounter(), 1020u);

		m->dspToBootRom();
		startDsp(*m);
		m->dsp->peripheralsX.setNextServiceTime(1'000'000);
		at(1000, 1000);
		m->idleStep(100'000);
		EXPECT_EQ(m->dsp->signatureState, 1);
		at(1010, 1010);
		m->idleStep(100'000);
		EXPECT_GT(m->dsp->core->getInstructionCounter(), 1010u);
	}

	TEST_F(IdleSkip, NoKeyNoSkip)
	{
		Machine::clearIdleLoopKeyForTests();
		startDsp(*m);
		m->dsp->peripheralsX.setNextServiceTime(1'000'000);
		at(1000, 1000);
		m->idleStep(100'000);
		at(1010, 1010);
		m->idleStep(100'000);
		EXPECT_EQ(m->dsp->signatureState, 0);
		EXPECT_EQ(m->dsp->core->getInstructionCounter(), 1010u);
	}

	// The interpreter stops after every instruction and so at the check point itself; the JIT stops only
	// between blocks, which may start before the check point or at it.
	TEST_F(IdleSkip, SameOutputWithFewerStepsOverFrames)
	{
		struct Case { const char* name; bool interpreted; uint32_t loopHead; };
		const Case cases[] = {
			{"JIT, check point inside a block", false, Machine::kIdleLoopFirst},
			{"JIT, block starting at the check point", false, Machine::kIdleLoopCheck},
			{"interpreter", true, Machine::kIdleLoopFirst},
		};
		for(const Case& c : cases)
		{
			SCOPED_TRACE(c.name);
			Machine::setDspInterpreted(c.interpreted);
			Machine::setIdleLoopKeyForTests(kSeed, digestOf(idleLoopWords(c.loopHead), kSeed));

			auto runFrames = [&c](Machine& _m, std::vector<float>& _out, uint64_t& _steps)
			{
				_m.onDspStep = [&_steps](uint64_t) { ++_steps; };
				startDsp(_m, c.loopHead);
				for(int f = 0; f < 400; ++f)
				{
					_m.runFrame();
					_out.push_back(_m.outputs[0]);
				}
			};

			std::vector<float> skipped, full;
			uint64_t skippedSteps = 0, fullSteps = 0;
			const auto skipping = build();
			runFrames(*skipping, skipped, skippedSteps);
			const auto plain = build();
			plain->idleSkip = false;
			runFrames(*plain, full, fullSteps);

			EXPECT_EQ(skipping->dsp->signatureState, 1);
			EXPECT_EQ(skipped, full);
			EXPECT_GT(skipping->outputFrames, 300u);
			EXPECT_EQ(skipping->outputFrames, plain->outputFrames);
			// a JCLR polling the ESAI status on itself is skipped by block code already, so the board's skip has
			// nothing left to save there
			if(c.loopHead != Machine::kIdleLoopCheck || c.interpreted)
			{
				EXPECT_LT(skippedSteps * 10, fullSteps);
			}
		}
	}

	TEST_F(IdleSkip, EnvironmentTurnsItOff)
	{
		setenv("VIRUSC_NO_IDLE_SKIP", "", 1);
		const auto off = build();
		unsetenv("VIRUSC_NO_IDLE_SKIP");
		EXPECT_FALSE(off->idleSkip);
		EXPECT_TRUE(build()->idleSkip);

		uint64_t steps = 0;
		off->onDspStep = [&steps](uint64_t) { ++steps; };
		startDsp(*off);
		for(int f = 0; f < 50; ++f)
			off->runFrame();
		EXPECT_EQ(off->dsp->signatureState, -1);	// never looked at
		EXPECT_GT(steps, 50u * 100);
	}
}
