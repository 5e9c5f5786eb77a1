/*
 * Exercises the core object around the instruction set: reset state, construction, the peripheral
 * tick, single steps, a few op_ routines and the register tables. The tick tests write
 * m_instructions directly to move time without executing code. The step tests swap the run table
 * for one filled with small fake functions, which report back through globals because a run
 * function receives only the registers and a PC. A step first calls the current exec function,
 * which is the peripheral tick unless interrupts or a mode have replaced it, and then the run
 * function at PC.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "dsp_testsupport.h"
#include "realtime_counter.h"
#include "dsp56k/jit/jit.h"

namespace dsp56k::test
{
	namespace
	{
		// A set type that has no tick function paired with PeripheralsNop, in either order, so a
		// DSP built on such a pair must be refused.
		class OtherPeripherals final : public IPeripherals
		{
		public:
			OtherPeripherals() : IPeripherals(KindNone) {}
			TWord read(TWord, Instruction) override { return 0; }
			TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
			void write(TWord, TWord) override {}
			void reset() override {}
			void setSymbols(Disassembler&) const override {}
			void terminate() override {}
		};

		// Set by the SteppedCore constructor, so the fake run functions act on the core built
		// last. Two of these cores must not be stepped alternately in one test.
		DSP* g_dsp = nullptr;
		int g_nestingSeen = -1;
		uint32_t g_runs = 0;
		uint32_t g_lastPcArg = 0;

		// One word executed: PC and the instruction counter advance.
		void runOneWord(DspRegs* _regs, const uint32_t _pc) noexcept
		{
			++g_runs;
			g_lastPcArg = _pc;
			// Sampled while the run function is still on the stack: a step from outside shows 1
			// here, and the count is back at 0 once exec() has returned.
			g_nestingSeen = g_dsp->getJit().getTrampoline().m_runNestingCount;
			_regs->pc = _pc + 1;
			++g_dsp->m_instructions;
		}

		// Block code that replaces a block while it runs: the code may only be retired.
		void runRetiringCode(DspRegs* _regs, const uint32_t _pc) noexcept
		{
			// The call comes from inside a step, so the trampoline has to hold the code back as
			// retired. The step test then checks that the retired list is empty after exec()
			// returns.
			g_dsp->getJit().getTrampoline().releaseCode(&runOneWord);
			g_nestingSeen = g_dsp->getJit().getTrampoline().hasRetiredCode() ? 1 : 0;
			_regs->pc = _pc + 1;
		}

		struct SteppedCore : TestCore
		{
			SteppedCore()
			{
				g_dsp = dsp.get();
				g_runs = 0;
				g_nestingSeen = -1;
				// The core gets a raw pointer to this storage together with its length. Replacing
				// an element later takes effect, as the retiring test does with table[0], but
				// growing the vector could move the storage and leave the core with a dangling
				// pointer.
				table.assign(kPSize, &runOneWord);
				dsp->setRunFuncs(table.data(), static_cast<uint32_t>(table.size()));
			}

			std::vector<JitRunFunc> table;
		};
	}

	TEST(DspReset, FreshCoreHasResetState)
	{
		TestCore c;
		const auto& r = c.dsp->regs();

		EXPECT_EQ(0u, r.pc);
		// CP1:CP0 in bits 23 and 22 give 0xc00000, and I1:I0 in bits 9 and 8 give 0x300. A fresh
		// core therefore starts with maskable interrupts held off.
		EXPECT_EQ(0xc00300u, r.sr);
		EXPECT_EQ(0xbadbadu, r.sz);
		EXPECT_EQ(0u, r.sp);
		EXPECT_EQ(0u, r.sc);
		EXPECT_EQ(0u, r.vba);
		EXPECT_EQ(0u, r.omr);
		for(int i = 0; i < 8; ++i)
		{
			EXPECT_EQ(0xffffffu, r.m[i]);
			EXPECT_EQ(0xffffffu, r.mMask[i]);
			EXPECT_EQ(0u, r.mModulo[i]);
			EXPECT_EQ(0u, r.r[i]);
			EXPECT_EQ(0u, r.n[i]);
		}
		EXPECT_EQ(0u, c.dsp->getInstructionCounter());
		EXPECT_EQ(0u, c.dsp->getCycleCounter());
		EXPECT_EQ(DSP::Default, c.dsp->getProcessingMode());
		EXPECT_EQ(c.dsp->getDefaultExecFunc(), c.dsp->getExecFunc());
		// The outer parentheses are needed: the preprocessor would otherwise split the macro
		// arguments at the comma between the template arguments.
		EXPECT_EQ((&dspExecPeripherals<TestPeripherals, PeripheralsNop>), c.dsp->getDefaultExecFunc());
		EXPECT_FALSE(c.dsp->hasPendingInterrupts());
		EXPECT_FALSE(c.dsp->hasExternalInterrupts());

		// IPRC, then IPRP, both cleared through the X-side set
		const std::vector<std::pair<TWord, TWord>> expectedWrites{{0xffffff, 0}, {0xfffffe, 0}};
		EXPECT_EQ(expectedWrites, c.periphA.writes);
		EXPECT_EQ(1u, c.periphA.resets);
		EXPECT_EQ(1u, c.periphA.setDspCalls);
		EXPECT_EQ(1u, c.periphA.symbolCalls);
		EXPECT_EQ(c.dsp.get(), c.periphA.getDSP());
		EXPECT_EQ(c.dsp.get(), c.periphB.getDSP());
		EXPECT_EQ(c.dsp.get(), c.memory.getDSP());

		// the JIT published a run function for every P word
		EXPECT_NE(nullptr, c.dsp->getRunFuncs());
		EXPECT_EQ(c.memory.size(MemArea_P), c.dsp->m_opcodeCache.size());
		EXPECT_EQ(&DSP::op_ResolveCache, c.dsp->m_opcodeCache[0].op);
		EXPECT_EQ(nullptr, c.dsp->m_opcodeCache[0].opMove);
		EXPECT_EQ(0xffffffu, c.dsp->m_currentInstrAddress);
	}

	TEST(DspReset, ResetKeepsTheSrBitsItMustKeepAndLeavesDataRegisters)
	{
		TestCore c;
		auto& r = c.dsp->regs();
		// With every bit set beforehand, each bit that reset clears shows up as a zero in the
		// result. The other registers get values that differ from their reset state for the same
		// reason.
		r.sr = 0xffffffff;
		r.a = 0x1234;
		r.x = 0x5678;
		r.la = 0x10;
		r.lc = 0x20;
		r.r[3] = 7;
		r.m[2] = 5;
		r.mModulo[2] = 6;
		r.sp = 3;
		r.pc = 0x100;
		c.dsp->m_instructions = 1000;
		c.dsp->m_cycles = 2000;
		c.dsp->m_ccrDirty = 0x38;
		c.dsp->getInstructionCache().plock(0x100);
		c.dsp->injectInterrupt(0x20);

		c.dsp->resetHW();

		// U, E, L, S and the reserved bits 12 and 18 survive; I1:I0 and CP1:CP0 are set
		EXPECT_EQ(0xffc413f0u, r.sr);
		EXPECT_EQ(0x1234, r.a);
		EXPECT_EQ(0x5678u, r.x);
		EXPECT_EQ(0x10u, r.la);
		EXPECT_EQ(0x20u, r.lc);
		EXPECT_EQ(0u, r.r[3]);
		EXPECT_EQ(0xffffffu, r.m[2]);
		EXPECT_EQ(0u, r.mModulo[2]);
		EXPECT_EQ(0u, r.sp);
		EXPECT_EQ(0u, r.pc);
		EXPECT_EQ(0u, c.dsp->getInstructionCounter());
		EXPECT_EQ(0u, c.dsp->getCycleCounter());
		EXPECT_EQ(0u, c.dsp->m_ccrDirty);
		EXPECT_FALSE(c.dsp->getInstructionCache().isLocked(0));
		EXPECT_EQ(1u, c.dsp->getPendingInterruptCount());	// the queues keep their entries
		// One reset came from the constructor and one from resetHW().
		EXPECT_EQ(2u, c.periphA.resets);
	}

	TEST(DspConstruction, RefusesPeripheralPairsWithoutTickFunction)
	{
		Memory memory(validator(), 0x100, 0x100);
		PeripheralsNop nop;
		OtherPeripherals other;

		// Braces do not protect commas from the preprocessor, so the whole construction is wrapped
		// in parentheses to stay one macro argument.
		EXPECT_THROW((DSP{memory, nullptr, &nop}), std::invalid_argument);
		EXPECT_THROW((DSP{memory, &nop, nullptr}), std::invalid_argument);
		{
			LogCapture log;
			// Both pointers are valid here, so the refusal comes from the failed lookup, and it
			// must leave exactly one log line besides the exception.
			EXPECT_THROW((DSP{memory, &other, &nop}), std::invalid_argument);
			ASSERT_EQ(1u, log.lines().size());
		}
		EXPECT_EQ(nullptr, findExecPeripheralsFunc(&other, &nop));
		EXPECT_EQ(nullptr, findExecPeripheralsFunc(&nop, &other));
		EXPECT_EQ((&dspExecPeripherals<PeripheralsNop, PeripheralsNop>), findExecPeripheralsFunc(&nop, &nop));
	}

	// Holders of a board are built on one thread while another may run a core: the lookup every construction
	// makes must not wait on the registration lock.
	TEST(DspConstruction, FindsItsTickFunctionWithoutALock)
	{
		PeripheralsNop nop;
		// Created after the peripheral set and directly before the lookup, so that setting up the
		// set does not disturb the counts.
		const realtime::Counter counted;
		EXPECT_EQ((&dspExecPeripherals<PeripheralsNop, PeripheralsNop>), findExecPeripheralsFunc(&nop, &nop));
		EXPECT_EQ(counted.locks(), 0u);
		EXPECT_EQ(counted.heapCalls(), 0u);
	}

	TEST(DspConstruction, ARegisteredPairCanBeRegisteredAgain)
	{
		OtherPeripherals other;
		PeripheralsNop nop;
		// Registration is process-wide and is not undone at the end of the test. Only the pair of
		// two OtherPeripherals is registered, which keeps the mixed pairs unknown for the test
		// that expects them to be refused.
		registerExecPeripheralsFunc(typeid(OtherPeripherals), typeid(OtherPeripherals), &dspExecNop);
		EXPECT_EQ(&dspExecNop, findExecPeripheralsFunc(&other, &other));
		// A second registration for the same pair replaces the first one; the lookup below must
		// return the new function.
		registerExecPeripheralsFunc(typeid(OtherPeripherals), typeid(OtherPeripherals), &dspExecPeripherals<OtherPeripherals, OtherPeripherals>);
		EXPECT_EQ((&dspExecPeripherals<OtherPeripherals, OtherPeripherals>), findExecPeripheralsFunc(&other, &other));
		EXPECT_EQ(nullptr, findExecPeripheralsFunc(&other, &nop)) << "a pair is matched in its order";
	}

	TEST(DspConstruction, OneEmptySetMayServeBothSides)
	{
		Memory memory(validator(), 0x100, 0x100);
		PeripheralsNop nop;
		DSP dsp(memory, &nop, &nop);
		EXPECT_EQ(&dsp, nop.getDSP());
		EXPECT_EQ(0xc00300u, dsp.regs().sr);
	}

	TEST(DspTick, ServicesTheSetOnlyWhenItsTimeHasCome)
	{
		TestCore c;
		c.periphA.interval = 50;
		const TExecFunc tick = c.dsp->getDefaultExecFunc();

		tick(*c.dsp);	// due at 0
		EXPECT_EQ(1u, c.periphA.execCalls);
		EXPECT_EQ(50u, c.periphA.getNextServiceTime());

		c.dsp->m_instructions = 49;
		tick(*c.dsp);
		EXPECT_EQ(1u, c.periphA.execCalls);

		c.dsp->m_instructions = 50;
		tick(*c.dsp);
		EXPECT_EQ(2u, c.periphA.execCalls);
		EXPECT_EQ(100u, c.periphA.getNextServiceTime());

		// a late tick serves as of the time it was due, and the next time counts from there
		c.dsp->m_instructions = 130;
		// The service due at 100 runs at 130, and the next is planned at 100 + 50 = 150, not at
		// 180. Lateness therefore does not accumulate.
		tick(*c.dsp);
		EXPECT_EQ(3u, c.periphA.execCalls);
		EXPECT_EQ(150u, c.periphA.getNextServiceTime());

		// three services were due: each as of its time, as a tick before every instruction would have run them
		std::vector<uint64_t> servedAs;
		c.periphA.onExec = [&](uint32_t) { servedAs.push_back(c.dsp->getInstructionCounter()); };
		c.dsp->m_instructions = 260;
		tick(*c.dsp);
		EXPECT_EQ((std::vector<uint64_t>{150, 200, 250}), servedAs);
		EXPECT_EQ(300u, c.periphA.getNextServiceTime());
		// During each service the counter showed the due time; the tick must put the real time
		// back afterwards, or the core would lose the 10 instructions since 250.
		EXPECT_EQ(260u, c.dsp->getInstructionCounter());

		// a service that raises an interrupt is the last one: the interrupt comes before the next
		servedAs.clear();
		c.periphA.onExec = [&](uint32_t) { servedAs.push_back(c.dsp->getInstructionCounter()); c.dsp->injectInterrupt(0x02); };
		c.dsp->m_instructions = 420;
		tick(*c.dsp);
		// At 420 the services due at 300, 350 and 400 are all late. The first one injects an
		// interrupt, so the tick stops there and leaves 350 as the next time although it has
		// already passed.
		EXPECT_EQ((std::vector<uint64_t>{300}), servedAs);
		EXPECT_EQ(350u, c.periphA.getNextServiceTime());
	}

	// However late a tick comes, every service that fell due runs as of its time: what the devices hold then does
	// not depend on where the engine ticked. A service asking for the next one at once (0) gets it as of the next
	// instruction, where the tick before that instruction would have come.
	TEST(DspTick, LateTickServesEveryDueTimeOneInstructionApartWhenAskedAtOnce)
	{
		TestCore c;
		c.periphA.interval = 50;
		const TExecFunc tick = c.dsp->getDefaultExecFunc();
		tick(*c.dsp);	// due at 0

		std::vector<uint64_t> servedAs;
		c.periphA.onExec = [&](uint32_t) { servedAs.push_back(c.dsp->getInstructionCounter()); };
		c.dsp->m_instructions = 50 * 200 + 10;
		tick(*c.dsp);
		std::vector<uint64_t> expected;
		for(uint64_t t = 50; t <= 50 * 200; t += 50)
			expected.push_back(t);
		EXPECT_EQ(expected, servedAs);
		EXPECT_EQ(50u * 201, c.periphA.getNextServiceTime());
		EXPECT_EQ(50u * 200 + 10, c.dsp->getInstructionCounter());

		// the first three services ask for the next at once
		servedAs.clear();
		c.periphA.onExec = [&](uint32_t)
		{
			servedAs.push_back(c.dsp->getInstructionCounter());
			// The callback runs before the set reads its interval, so the value chosen here
			// already plans the next service. Services 1 and 2 choose 0 and are followed one
			// instruction later, at 10051 and 10052; service 3 chooses 50, which gives 10102 and
			// then 10152, beyond the tick at 10150.
			c.periphA.interval = servedAs.size() < 3 ? 0 : 50;
		};
		c.dsp->m_instructions = 10150;
		tick(*c.dsp);
		EXPECT_EQ((std::vector<uint64_t>{10050, 10051, 10052, 10102}), servedAs);
		EXPECT_EQ(10152u, c.periphA.getNextServiceTime());
	}

	TEST(DspTick, EmptySetsMoveTheirTimeAheadWithoutService)
	{
		Memory memory(validator(), 0x100, 0x100);
		PeripheralsNop a;
		PeripheralsNop b;
		DSP dsp(memory, &a, &b);

		dsp.getDefaultExecFunc()(dsp);
		EXPECT_EQ(0x4000u, a.getNextServiceTime());
		// The tick leaves the time of the second empty set alone.
		EXPECT_EQ(0u, b.getNextServiceTime());

		dsp.m_instructions = 0x3fff;
		dsp.getDefaultExecFunc()(dsp);
		EXPECT_EQ(0x4000u, a.getNextServiceTime());

		dsp.m_instructions = 0x4001;
		dsp.getDefaultExecFunc()(dsp);
		// Empty sets count from the moment of the tick, not from the due time: 0x4001 + 0x4000 =
		// 0x8001. With nothing to serve, there are no missed services to catch up on.
		EXPECT_EQ(0x8001u, a.getNextServiceTime());
	}

	TEST(DspTick, DelayCyclesBringsTheServiceForwardButNeverPostponesIt)
	{
		SteppedCore c;
		c.periphA.interval = 50;
		c.dsp->exec();
		ASSERT_EQ(1u, c.periphA.execCalls);
		ASSERT_EQ(50u, c.periphA.getNextServiceTime());

		// One instruction has run, so a delay of 100 would mean 101. That is later than the
		// planned 50, and the earlier time wins.
		c.periphA.setDelayCycles(100);
		EXPECT_EQ(50u, c.periphA.getNextServiceTime());

		// A delay of 0 means now, which is earlier than 50, so the service moves forward and the
		// very next step performs it.
		c.periphA.setDelayCycles(0);
		EXPECT_EQ(c.dsp->getInstructionCounter(), c.periphA.getNextServiceTime());

		c.dsp->exec();
		EXPECT_EQ(2u, c.periphA.execCalls);
	}

	TEST(DspStep, RunsTheExecFunctionThenTheRunFunctionAtPc)
	{
		SteppedCore c;
		c.periphA.interval = 1000;
		c.dsp->regs().pc = 0x40;

		c.dsp->exec();
		EXPECT_EQ(1u, c.periphA.execCalls);
		EXPECT_EQ(1u, g_runs);
		EXPECT_EQ(0x40u, g_lastPcArg);
		EXPECT_EQ(0x41u, c.dsp->regs().pc);
		EXPECT_EQ(1, g_nestingSeen);
		EXPECT_EQ(0, c.dsp->getJit().getTrampoline().m_runNestingCount);

		// The first step served the set at 0 and planned 1000, so these ten steps tick without a
		// service while each still runs one word.
		for(int i = 0; i < 10; ++i)
			c.dsp->exec();
		EXPECT_EQ(1u, c.periphA.execCalls);
		EXPECT_EQ(11u, g_runs);
		EXPECT_EQ(11u, c.dsp->getInstructionCounter());
	}

	TEST(DspStep, ReleasesCodeRetiredDuringTheStepWhenItReturns)
	{
		SteppedCore c;
		c.table[0] = &runRetiringCode;
		c.dsp->exec();
		EXPECT_EQ(1, g_nestingSeen);	// retired while running
		EXPECT_FALSE(c.dsp->getJit().getTrampoline().hasRetiredCode());
	}

	TEST(DspStep, PcOutsideTheRunTableRunsNothing)
	{
		SteppedCore c;
		// The first address past the table. The step must compare PC with the table length before
		// it fetches a function pointer.
		c.dsp->regs().pc = TestCore::kPSize;
		c.dsp->exec();
		EXPECT_EQ(0u, g_runs);
		EXPECT_EQ(TestCore::kPSize, c.dsp->regs().pc);
	}

	TEST(DspStep, StepCompilesAndRunsTheCodeAtPc)
	{
		TestCore c;
		c.dsp->memWriteP(0x200, 0x0c0205);	// JMP $205
		c.dsp->memWriteP(0x205, 0x0c0205);	// JMP $205, where the linked block stops
		c.dsp->regs().pc = 0x200;
		c.dsp->exec();
		EXPECT_EQ(0x205u, c.dsp->regs().pc);
		// Compiling has to replace the placeholder entry for this address; otherwise each later
		// step would go through creation again.
		EXPECT_NE(&funcCreate, c.dsp->getRunFuncs()[0x200]);
	}

	TEST(DspRoutines, ResetInstructionResetsBothSetsOnceEach)
	{
		TestCore c;
		const uint32_t before = c.periphA.resets;
		const TWord sr = c.dsp->regs().sr;
		c.dsp->regs().pc = 0x123;
		// Unlike resetHW(), the instruction resets only the peripherals, so SR and PC must come
		// through unchanged.
		c.dsp->op_Reset(0x84);
		EXPECT_EQ(before + 1, c.periphA.resets);
		EXPECT_EQ(sr, c.dsp->regs().sr);
		EXPECT_EQ(0x123u, c.dsp->regs().pc);

		Memory memory(validator(), 0x100, 0x100);
		TestPeripherals shared;
		// Has to precede the construction below, because the constructor throws for a pair that
		// has no tick function.
		registerExecPeripheralsFunc<TestPeripherals, TestPeripherals>();
		DSP dsp(memory, &shared, &shared);
		EXPECT_EQ(1u, shared.resets);	// hardware reset: the same object once
		dsp.op_Reset(0x84);
		// Both sides are the same object, so one RESET must raise the count by one, not by two.
		EXPECT_EQ(2u, shared.resets);
	}

	TEST(DspRoutines, DebugLogsAndTellsTheDebugger)
	{
		struct Debugger : IDebugger
		{
			void onDebug(DSP& _dsp) override { seen = &_dsp; }
			DSP* seen = nullptr;
		};

		TestCore c;
		{
			LogCapture log;
			c.dsp->op_Debug(0x200);
			ASSERT_EQ(1u, log.lines().size());
			EXPECT_EQ(0u, log.lines()[0].find("op_Debug@"));
			EXPECT_NE(std::string::npos, log.lines()[0].find(": Entering DEBUG mode"));
		}

		Debugger d;
		c.dsp->setDebugger(&d);
		LogCapture log;
		c.dsp->op_Debug(0x200);
		EXPECT_EQ(c.dsp.get(), d.seen);
	}

	TEST(DspRoutines, CacheInstructionsReachTheCacheModel)
	{
		TestCore c;
		auto& cache = c.dsp->getInstructionCache();

		c.dsp->cachePlock(0x123);
		EXPECT_TRUE(cache.isLocked(0));
		// The tag is the sector's start address: 0x123 with its low bits cleared is 0x100.
		EXPECT_EQ(0x100u, cache.getTag(0));

		// This flush spares locked sectors, so both the lock and the tag remain. Freeing below
		// removes the lock only and keeps the tag, so the sector's contents still count as cached.
		c.dsp->op_Pflushun(0x3);
		EXPECT_TRUE(cache.isLocked(0));
		EXPECT_EQ(0x100u, cache.getTag(0));

		c.dsp->op_Pfree(0x2);
		EXPECT_FALSE(cache.isLocked(0));
		EXPECT_EQ(0x100u, cache.getTag(0));
	}

	TEST(DspRegisterIds, WidthTable)
	{
		struct Row { EReg reg; uint64_t bits; };
		const Row rows[] = {
			{Reg_X, 48}, {Reg_Y, 48}, {Reg_A, 56}, {Reg_B, 56}, {Reg_X0, 24}, {Reg_A2, 8}, {Reg_B2, 8},
			{Reg_PC, 24}, {Reg_SC, 5}, {Reg_VBA, 24}, {Reg_AAR3, 24}, {Reg_R0, 24}, {Reg_M7, 24},
			{Reg_ICTR, 24}, {Reg_CNT4, 24},
		};
		for(const auto& row : rows)
			EXPECT_EQ(row.bits, g_regBitCount[row.reg]) << row.reg;

		// The width table is indexed by the enum value, so a register inserted in the middle would
		// shift the rows behind it. These three values pin the numbering.
		EXPECT_EQ(34u, static_cast<uint32_t>(Reg_R0));
		EXPECT_EQ(58u, static_cast<uint32_t>(Reg_HIT));
		EXPECT_EQ(66u, static_cast<uint32_t>(Reg_CNT4));
	}
}
