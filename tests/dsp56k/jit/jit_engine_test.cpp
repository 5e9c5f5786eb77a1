// The engine around the translated code: entries, block chains per mode, invalidation, retirement, the
// single-instruction cache and the faults the engine must survive.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "jit_fixture.h"
#include "../test_random.h"

#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/jit/jitops.h"
#include "dsp56k/jit/jitprofiling.h"
#include "dsp56k/jit/jitruntime.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kNop = 0x000000;
		constexpr TWord kClrB = 0x20001b;
		// ADD X,A changes A on each run as long as X isn't zero, so a word run twice, skipped or
		// left stale shows in the result. CLR B gives the same B however often it runs.
		constexpr TWord kAddXA = 0x200020;

		// Copies the bytes into a vector so that a mismatch prints both byte lists. The caller
		// must make sure that _count bytes can be read at _code.
		std::vector<uint8_t> bytesOf(const void* _code, const size_t _count)
		{
			std::vector<uint8_t> b(_count);
			std::memcpy(b.data(), _code, _count);
			return b;
		}

		TEST(JitTrampolineCode, SingleStepEntrySavesCalleeSavedRegistersAndCallsTheBlock)
		{
			Machine m;
			const auto entry = m.dsp->getJit().getTrampoline().m_execOne;
			// Stops the test before the bytes are read through an entry that doesn't exist.
			ASSERT_TRUE(m.dsp->getJit().getTrampoline().isValid());
			// The order keeps the stack aligned. On entry rsp is 8 past a 16-byte boundary because
			// of the return address; six pushes add 48 bytes and leave it at 8, and the extra 8
			// bring it to a multiple of 16 at the call. rdi, the register struct, moves to rbx
			// because a called function must preserve rbx. rdx is the third argument, the block's
			// function.
			const std::vector<uint8_t> expected{
				0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57,	// push rbx, rbp, r12-r15
				0x48, 0x89, 0xfb,				// mov rbx, rdi
				0x48, 0x83, 0xec, 0x08,			// sub rsp, 8
				0xff, 0xd2,						// call rdx
				0x48, 0x83, 0xc4, 0x08,			// add rsp, 8
				0x41, 0x5f, 0x41, 0x5e, 0x41, 0x5d, 0x41, 0x5c, 0x5d, 0x5b,	// pop r15-r12, rbp, rbx
				0xc3};
			EXPECT_EQ(expected, bytesOf(reinterpret_cast<const void*>(entry), expected.size()));
		}

		TEST(JitTrampolineCode, RefusedEntryIsReportedAndWordsRunThroughTheInterpreter)
		{
			LogCapture log;
			JitTestSeams seams;
			seams.failTrampoline = true;
			// Has to be in force before the Pair is built: the entry's validity is tested right
			// after construction, with no step in between.
			SeamScope scope(seams);

			Pair p;
			EXPECT_FALSE(p.jit.dsp->getJit().getTrampoline().isValid());
			EXPECT_GE(log.count("JIT failed"), 1u);

			Program prog;
			// Loaded at P:$100, so the jump at P:$102 targets itself and the program parks at
			// prog.end, where both sides can be compared at rest.
			prog.words = {kAddXA, kClrB, jmp(0x102)};
			prog.end = 0x102;
			p.randomize(3);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
		}

		TEST(JitStackHelperCode, CallAlignsTheStackAndCallsThroughRax)
		{
			Machine m;
			asmjit::CodeHolder code;
			code.init(m.dsp->getJit().getRuntimes().runtime.environment());
			JitEmitter a(&code);
			JitBlock block(m.dsp->getJit(), *m.dsp->getJit().getCurrentChain(), a, JitConfig());
			// The target address is made up and the code isn't run. Its eight bytes all differ, so
			// the expected list also proves that the full 64-bit immediate is stored, low byte
			// first.
			block.stack().call(reinterpret_cast<const void*>(uintptr_t(0x1122334455667788ull)));

			ASSERT_EQ(asmjit::kErrorOk, a.finalize());
			const auto& buf = code.textSection()->buffer();
			// A block is entered by a call, which leaves rsp 8 off a 16-byte boundary. The helper
			// therefore moves rsp by 8 around its own call and undoes it afterwards.
			const std::vector<uint8_t> expected{
				0x48, 0x83, 0xec, 0x08,									// sub rsp, 8
				0x48, 0xb8, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,	// mov rax, imm64
				0xff, 0xd0,												// call rax
				0x48, 0x83, 0xc4, 0x08};								// add rsp, 8
			EXPECT_EQ(expected, std::vector<uint8_t>(buf.data(), buf.data() + buf.size()));
		}

		TEST(JitRegisterPool, WrittenRegisterStillLockedIsStoredWhenThePoolIsCleared)
		{
			Machine m;
			auto& jit = m.dsp->getJit();
			asmjit::CodeHolder code;
			code.init(jit.getRuntimes().runtime.environment());
			JitEmitter a(&code);
			{
				JitBlock block(jit, *jit.getCurrentChain(), a, JitConfig());
				auto& pool = block.regs();
				const auto r3 = pool.get(static_cast<PoolReg>(DspR0 + 3), false, true);
				// The lock is deliberately left in place: releaseAll must write the register back
				// even though nobody has unlocked it, otherwise the new value would be lost with
				// the host register.
				pool.lock(static_cast<PoolReg>(DspR0 + 3));
				a.mov(r3.r32(), 0x123456);
				pool.releaseAll();
				EXPECT_FALSE(pool.isInUse(static_cast<PoolReg>(DspR0 + 3)));
				a.ret();
			}
			JitRunFunc f = nullptr;
			ASSERT_EQ(asmjit::kErrorOk, a.finalize());
			ASSERT_EQ(asmjit::kErrorOk, jit.getRuntimes().runtime.add(&f, &code));
			// Cleared first, so that 0x123456 can only come from the store that releaseAll
			// emitted.
			m.regs().r[3] = 0;
			// The code goes through the entry rather than a plain call, because it finds the
			// register struct in rbx and may overwrite callee-saved registers, which the entry
			// saves and restores.
			jit.getTrampoline().m_execOne(&m.regs(), 0, f);
			EXPECT_EQ(0x123456u, m.regs().r[3]);
			// This code was added to the runtime by hand and belongs to no chain, so the test has
			// to release it itself.
			jit.getRuntimes().runtime.release(f);
		}

		TEST(JitRegisterPool, TenRegistersInNineHostRegistersKeepTheirValues)
		{
			Machine m;
			auto& jit = m.dsp->getJit();
			asmjit::CodeHolder code;
			code.init(jit.getRuntimes().runtime.environment());
			JitEmitter a(&code);
			{
				JitBlock block(jit, *jit.getCurrentChain(), a, JitConfig());
				auto& pool = block.regs();
				// Eight R and two N registers make ten, one more than the host registers
				// available, so at least one has to be stored and its host register reused. Each
				// lock ends with its loop pass; holding them all would leave nothing to evict.
				for(uint32_t i = 0; i < 8; ++i)
				{
					const DspRegLock r(pool, static_cast<PoolReg>(DspR0 + i), true, true);
					a.add(r.r32(), i + 1);
				}
				for(uint32_t i = 0; i < 2; ++i)
				{
					const DspRegLock n(pool, static_cast<PoolReg>(DspN0 + i), true, true);
					a.add(n.r32(), 0x10);
				}
				pool.releaseAll();
				a.ret();
			}
			JitRunFunc f = nullptr;
			ASSERT_EQ(asmjit::kErrorOk, a.finalize());
			ASSERT_EQ(asmjit::kErrorOk, jit.getRuntimes().runtime.add(&f, &code));
			// Each register starts with a value of its own and gets its own sum, so a spill to the
			// wrong slot shows up. For example R3 goes from 0x300 to 0x304, and N1 from 2 to 0x12.
			for(uint32_t i = 0; i < 8; ++i)
				m.regs().r[i] = 0x100 * i;
			m.regs().n[0] = 1;
			m.regs().n[1] = 2;
			jit.getTrampoline().m_execOne(&m.regs(), 0, f);
			for(uint32_t i = 0; i < 8; ++i)
				EXPECT_EQ(0x100 * i + i + 1, m.regs().r[i]) << "r" << i;
			EXPECT_EQ(0x11u, m.regs().n[0]);
			EXPECT_EQ(0x12u, m.regs().n[1]);
			jit.getRuntimes().runtime.release(f);
		}

		TEST(JitCompileFailure, FailedBlockIsLoggedOnceAndItsWordsRunThroughTheInterpreter)
		{
			LogCapture log;
			JitTestSeams seams;
			seams.failCompilation = true;
			SeamScope scope(seams);

			Pair p;
			Program prog;
			prog.words = {kAddXA, kClrB, kAddXA, jcc(0, 0x100)};	// a loop: every word is stepped more than once
			prog.words.push_back(jmp(0x104));
			prog.end = 0x104;
			p.randomize(5);
			p.load(prog);
			// Stepping both sides in lockstep works because no block compiles here: each exec runs
			// a single instruction, just as stepInterpreted does. A translated block would run
			// several words in one exec.
			for(int i = 0; i < 40; ++i)
			{
				p.jit.dsp->exec();
				p.ref.dsp->stepInterpreted();
			}
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(1u, log.count("JIT failed: compilation refused by test seam, PC 000100"));
			// The slot holds the interpreter function instead of funcCreate, so coming back to
			// P:$100 doesn't try to compile again. That is why the failure is logged once although
			// the loop may return there.
			EXPECT_EQ(&funcInterpret, p.jit.dsp->getRunFuncs()[0x100]);
		}

		// An error asmjit reports while a block's code is encoded: one line with the block's place, size and words;
		// the block then fails as a whole.
		TEST(JitCompileFailure, AnAsmjitErrorIsLoggedWithTheBlock)
		{
			LogCapture log;
			JitTestSeams seams;
			seams.asmjitError = true;
			SeamScope scope(seams);
			Machine m;
			m.dsp->memWriteP(0x100, kAddXA);
			m.dsp->memWriteP(0x101, jmp(0x101));
			m.regs().pc = 0x100;
			m.dsp->exec();
			EXPECT_EQ(1u, log.count("handleError@"));
			// The block covers two words, the ADD at P:$100 and the jump to itself at P:$101,
			// hence the size of 2 and the two disassembled instructions.
			EXPECT_EQ(1u, log.count(": Error: 26 - InvalidInstruction: mov eax, rcx, block at PC 000100, P mem size 2, disasm = add     x,a; jmp     func_000101"));
			EXPECT_EQ(1u, log.count("JIT failed: "));
		}

		// The host temporaries: one more than there are, and a particular one taken twice, throw their texts.
		TEST(JitTemps, RunningOutAndTakingOneTwiceThrowTheirTexts)
		{
			// Turns a throw into a comparable string. If nothing is thrown, the fixed text fails
			// the comparison; an exception that isn't a runtime_error escapes and fails the test.
			const auto message = [](const std::function<void()>& _f)
			{
				try
				{
					_f();
				}
				catch(const std::runtime_error& e)
				{
					return std::string(e.what());
				}
				return std::string("nothing thrown");
			};
			JitTemps temps;
			// Takes all five temporaries, so the sixth request is the one that must throw.
			for(int i = 0; i < 5; ++i)
				temps.acquire();
			EXPECT_EQ("DSP JIT: no more temporary registers left", message([&] { temps.acquire(); }));
			// A fresh set is needed, because the first one is exhausted and would fail for that
			// reason rather than for rcx being taken.
			JitTemps other;
			other.acquire(asmjit::x86::rcx);
			EXPECT_EQ("DSP JIT: unable to spill a temporary register", message([&] { other.acquire(asmjit::x86::rcx); }));
		}

		// The JIT counts the instructions that its steps ran through the interpreter's handlers, a loop such a
		// handler ran whole included; translated code counts none.
		TEST(JitInterpretedCount, CountsOnlyWhatTheInterpreterRan)
		{
			struct Case { const char* name; bool failCompilation; std::vector<TWord> words; };
			// The word after doImm is the address of the loop's last word. In the first case DO
			// sits at P:$102-$103 and its body is the single ADD at P:$104. Each list ends in a
			// jump to itself, so extra steps stay there.
			const Case cases[] = {
				{"translated", false, {kAddXA, kClrB, doImm(3), 0x104, kAddXA, jmp(0x105)}},
				{"interpreted", true, {kAddXA, kClrB, kAddXA, jmp(0x103)}},
				{"a loop the interpreter ran", true, {kAddXA, doImm(3), 0x104, kClrB, kAddXA, jmp(0x105)}},
			};
			for(const auto& c : cases)
			{
				SCOPED_TRACE(c.name);
				LogCapture log;
				JitTestSeams seams;
				seams.failCompilation = c.failCompilation;
				SeamScope scope(seams);
				Machine m;
				for(size_t i = 0; i < c.words.size(); ++i)
					m.dsp->memWriteP(0x100 + static_cast<TWord>(i), c.words[i]);
				m.regs().pc = 0x100;
				for(int i = 0; i < 20; ++i)
					m.dsp->exec();
				// The last word is the jump to itself, so the program must be parked on it: six
				// words give 0x105, four give 0x103.
				ASSERT_EQ(0x100 + c.words.size() - 1, m.regs().pc);
				// Makes sure that enough instructions ran; with a counter near zero the comparison
				// below would prove little.
				EXPECT_GT(m.dsp->getInstructionCounter(), 10u);
				// With compilation refused, both counters must agree exactly, including the passes
				// of a loop that one handler ran whole. With translated code the interpreted count
				// stays at zero.
				EXPECT_EQ(c.failCompilation ? m.dsp->getInstructionCounter() : 0u, m.dsp->getJit().getInterpretedInstructions());
			}
		}

		TEST(JitInvalidation, PWriteFromTheCoreReplacesCompiledCode)
		{
			Machine m;
			m.dsp->memWriteP(0x100, kAddXA);
			m.dsp->memWriteP(0x101, jmp(0x101));
			m.regs().pc = 0x100;
			m.regs().x = 1;
			m.regs().a = 0;
			m.dsp->exec();
			// Accumulators are kept shifted left by 8 bits in the host variable, so adding X = 1
			// gives 0x100.
			EXPECT_EQ(0x100, m.regs().a);
			EXPECT_NE(&funcCreate, m.dsp->getRunFuncs()[0x100]);

			// The write must put funcCreate back into the slot, so that the next step compiles the
			// new word instead of running the old code.
			m.dsp->memWriteP(0x100, kClrB);
			EXPECT_EQ(&funcCreate, m.dsp->getRunFuncs()[0x100]);
			// The first step left the PC on the jump at P:$101, so it has to be set back to reach
			// the changed word.
			m.regs().pc = 0x100;
			m.regs().b = 5 << 8;
			m.dsp->exec();
			EXPECT_EQ(0, m.regs().b);
			// A stale ADD would have made this 0x200.
			EXPECT_EQ(0x100, m.regs().a);
		}

		TEST(JitInvalidation, BlockDestroyedWhileRunningIsRetiredAndFreedAfterTheStep)
		{
			Machine m;
			auto& t = m.dsp->getJit().getTrampoline();
			m.dsp->memWriteP(0x100, kClrB);
			m.dsp->memWriteP(0x101, 0x07588e);	// MOVE(M) A,P:(R0)+
			m.dsp->memWriteP(0x102, jmp(0x102));
			// R0 points at the block's own first word, so the MOVE(M) overwrites the CLR B with
			// the zero in A. The stored word differs from the old one, which makes the running
			// block out of date.
			m.regs().r[0] = 0x100;
			m.regs().a = 0;
			m.regs().pc = 0x100;

			// the block's own MOVE(M) destroys it while it runs; its code is released after the step
			m.dsp->exec();
			EXPECT_EQ(0u, m.memory.get(MemArea_P, 0x100));
			EXPECT_EQ(0x102u, m.regs().pc);
			// Freeing the code during the step would remove the instructions the host still has to
			// return through. It is therefore set aside, and by the time exec returns the list is
			// empty and the nesting count is back at zero.
			EXPECT_FALSE(t.hasRetiredCode());
			EXPECT_EQ(0, t.m_runNestingCount);
			EXPECT_EQ(&funcCreate, m.dsp->getRunFuncs()[0x100]);
		}

		TEST(JitInvalidation, RetiredCodeWaitsUntilTheNestingCountIsZero)
		{
			Machine m;
			auto& t = m.dsp->getJit().getTrampoline();
			m.dsp->memWriteP(0x100, jmp(0x100));
			m.regs().pc = 0x100;
			m.dsp->exec();
			auto* chain = m.dsp->getJit().getCurrentChain();
			ASSERT_NE(nullptr, chain->getBlock(0x100));

			// Set by hand to imitate a step in progress, so that code dropped now has to be
			// retired instead of freed.
			t.m_runNestingCount = 1;
			m.dsp->memWriteP(0x100, jmp(0x101));
			// The jump is a one-instruction block, and the write parks such a block in the cache
			// for reuse. Its code is given up, and so retired, when the cache entry is released.
			m.dsp->getJit().getCurrentChain()->releaseSingleOpCache(0x100);
			EXPECT_TRUE(t.hasRetiredCode());
			// The count has to reach zero before the release call, since retired code is kept
			// while a step is running.
			t.m_runNestingCount = 0;
			t.releaseRetiredCode();
			EXPECT_FALSE(t.hasRetiredCode());
		}

		TEST(JitTranslation, DataAluMovesBranchesAndDoRunAsHostCode)
		{
			Machine m;
			const std::vector<TWord> words{
				doImm(4), 0x000104,
				0xf098d2, 0x5650f2, 0x57e140,	// MAC with XY moves, MAC with an X move, ADD with an X move
				0x0c0105,						// JMP $105 (after the loop)
				0x0c0105};
			for(size_t i = 0; i < words.size(); ++i)
				m.dsp->memWriteP(0x100 + static_cast<TWord>(i), words[i]);
			m.regs().pc = 0x100;
			for(int i = 0; i < 8 && m.regs().pc != 0x106; ++i)
				m.dsp->exec();
			auto* chain = m.dsp->getJit().getCurrentChain();
			// The program splits into three blocks: the DO at P:$100-$101, the loop body at
			// P:$102-$104 and the jump at P:$105. None of them may contain an instruction left to
			// the interpreter.
			for(const TWord start : {0x100u, 0x102u, 0x105u})
			{
				const auto* b = chain->getBlock(start);
				ASSERT_NE(nullptr, b) << start;
				EXPECT_EQ(0u, b->fallbackCount) << std::hex << start;
				EXPECT_GT(b->nativeCount, 0u) << std::hex << start;
			}
			// The body ends because P:$104 is the loop's last address, not because of a branch.
			EXPECT_EQ(JitBlockInfo::EndLoopEnd, chain->getBlock(0x102)->info.endReason);
		}

		TEST(JitTranslation, EveryTranslatedFormIsTranslatedAndOthersAreNot)
		{
			Machine m;
			const TranslatorProbe probe(m);

			const std::pair<TWord, bool> words[] = {
				{0x000000, true},	// NOP
				{0xf098d2, true},	// MAC with XY moves
				{0xd590f8, true},	// MPY with X:(R0)-,X1 Y:(R4)+N4,Y1
				{0x5650f2, true},	// MAC with A,X:(R0)-
				{0x57ca00, true},	// MOVE X:(R2)+N2,B
				{0x241200, true},	// MOVE #$12,X0
				{0x224f00, true},	// MOVE R2,B
				{0x200014, true},	// SUB B,A
				{0x200013, true},	// CLR A
				{0x0c0123, true},	// JMP $123
				{0x0e2123, true},	// JNE $123
				{0x06ff8f, true},	// DO #$FFF
				{0x0d1040, true},	// BCC long
				{0x60f400, true},	// MOVE #xxxx,R0 (immediate data)
				{0x56f000, true},	// MOVE X:$xxxx,A
				{0x0600a3, true},	// REP #3
				{0x000086, true},	// WAIT
				{0x000087, true},	// STOP
				{0x0d0000, true},	// JSR
				{0x00000c, true},	// RTS
				{0x2e1240, true},	// ADD X0,A #$12,A: a move into the accumulator the ALU writes
			};
			// The last argument is the word that follows, which the two-word forms such as DO or
			// the long BCC take as their extension; the one-word forms have no use for it.
			for(const auto& [word, translated] : words)
				EXPECT_EQ(translated, probe.translates(0x100, word, 0x000001)) << std::hex << word;
		}

		TEST(JitSingleOpCache, DestroyedOneInstructionBlockIsRevivedForTheSameWords)
		{
			Machine m;
			auto& jit = m.dsp->getJit();
			m.dsp->memWriteP(0x100, jmp(0x100));
			m.regs().pc = 0x100;
			m.dsp->exec();
			auto* chain = jit.getCurrentChain();
			const auto* first = chain->getBlock(0x100);
			ASSERT_NE(nullptr, first);
			// Copied out before the memory write, because that write destroys the block that first
			// points to.
			const JitRunFunc code = first->code;

			m.dsp->memWriteP(0x100, jmp(0x101));
			EXPECT_EQ(1u, chain->getParkedCount());
			// Restoring the old word doesn't revive the block yet. The slot still holds
			// funcCreate, and the parked code is picked up when the next step asks for a block at
			// this address.
			m.dsp->memWriteP(0x100, jmp(0x100));
			EXPECT_EQ(&funcCreate, m.dsp->getRunFuncs()[0x100]);

			m.regs().pc = 0x100;
			m.dsp->exec();
			ASSERT_NE(nullptr, chain->getBlock(0x100));
			// The same code address shows that the parked code was reused and not translated
			// again.
			EXPECT_EQ(code, chain->getBlock(0x100)->code);
		}

		TEST(JitModes, ModeChangeSwitchesChainsAndSwitchingBackKeepsTheBlocks)
		{
			Machine m;
			auto& jit = m.dsp->getJit();
			m.dsp->memWriteP(0x100, jmp(0x100));
			m.regs().pc = 0x100;
			m.dsp->exec();
			auto* linear = jit.getCurrentChain();
			const auto* block = linear->getBlock(0x100);
			ASSERT_NE(nullptr, block);

			m.dsp->set_m(0, 15);
			// Called by hand because no block runs between the register write and the checks.
			jit.checkModeChange();
			EXPECT_NE(linear, jit.getCurrentChain());
			EXPECT_EQ(2u, jit.getChainCount());
			// The DSP dispatches through this table, so it has to change together with the chain;
			// otherwise it would run blocks translated for the old mode.
			EXPECT_EQ(jit.getCurrentChain()->getRunFuncs(), m.dsp->getRunFuncs());

			m.dsp->set_m(0, 0xffffff);
			jit.checkModeChange();
			EXPECT_EQ(linear, jit.getCurrentChain());
			// The same block pointer shows that leaving a mode and coming back keeps its
			// translations.
			EXPECT_EQ(block, linear->getBlock(0x100));
			EXPECT_EQ(2u, jit.getChainCount());
		}

		// The current chain is the one of the key computed from the registers afresh, however the mode got
		// there: M changes that keep or change the addressing mode, SR changes alone, and more modes than the
		// lookup table holds; a mode met again gets its chain back.
		TEST(JitModes, ChainFollowsTheModeKeyOverManyModesAndChanges)
		{
			Machine m;
			auto& jit = m.dsp->getJit();
			test::TestRandom rng(0x5eed);
			const TWord mValues[] = {0xffffff, 0x00ffff, 0x000000, 15, 31, 511, 0x8000, 0x8003};
			const TWord srModeBits[] = {1u << SRB_S0, 1u << SRB_S1, 1u << SRB_SC, 1u << SRB_SA, 1u << SRB_SM, 1u << SRB_RM};
			// Starts with the chain that already exists, so the map's size can be compared with
			// the engine's chain count at the end.
			std::map<uint32_t, const JitBlockChain*> chainOfKey{{jit.getCurrentChain()->getMode().key, jit.getCurrentChain()}};
			for(int step = 0; step < 100; ++step)
			{
				if(rng.below(2))
				{
					m.dsp->set_m(static_cast<int>(rng.below(8)), mValues[rng.below(std::size(mValues))]);
				}
				else
				{
					// SR is changed directly, without a setter that could take note of it, so
					// checkModeChange has to find the difference by itself.
					m.regs().sr ^= srModeBits[rng.below(std::size(srModeBits))];
				}
				jit.checkModeChange();

				// Computed from the registers on each step, independently of any key the engine
				// has stored.
				JitDspMode fresh;
				fresh.initialize(*m.dsp);
				ASSERT_EQ(fresh.key, jit.getCurrentChain()->getMode().key) << "step " << step;
				ASSERT_EQ(jit.getCurrentChain()->getRunFuncs(), m.dsp->getRunFuncs()) << "step " << step;
				// emplace leaves an existing entry alone. For a key met before, it->second is the
				// chain seen the first time, and the current chain must be that same one.
				const auto [it, inserted] = chainOfKey.emplace(fresh.key, jit.getCurrentChain());
				ASSERT_EQ(it->second, jit.getCurrentChain()) << "step " << step;
			}
			// Confirms that the run really went past the lookup table's size; the next check then
			// shows that no key was given a second chain.
			EXPECT_GT(chainOfKey.size(), Jit::kModeTableSize);
			EXPECT_EQ(chainOfKey.size(), jit.getChainCount());
		}

		TEST(JitModes, MWriteInABlockRunsTheModeChangeCheck)
		{
			Pair p;
			Program prog;
			prog.words = {0x05f420, 0x00000f, 0xf098d2, 0xf098d2, jmp(0x104)};	// MOVE #15,M0 then modulo moves
			prog.end = 0x104;
			p.randomize(9);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			// Checks the value itself, because differences() would also be empty if both sides had
			// missed the write.
			EXPECT_EQ(0x00000fu, p.jit.regs().m[0]);
		}

		// A block that may change the mode tests M0-M7 and SR's mode bits itself before it returns, so it runs
		// as its own code and a jump from another block links to it; the next block runs in the new mode.
		TEST(JitModes, BlockThatMayChangeTheModeChecksItselfAndTakesLinks)
		{
			struct Case
			{
				const char* name;
				std::vector<TWord> modeWords;	// at P:$110, before the jump to P:$120
				std::vector<TWord> after;		// at P:$120, in the new mode
			};
			const Case cases[] = {
				{"MOVE #15,M0 then modulo moves", {0x05f420, 0x00000f}, {0xf098d2, 0xf098d2}},
				{"ORI #4,MR (scaling down) then a scaled store", {0x0004f8}, {0x565910, 0x565910}},
				{"BSET #11,SR (scaling up) then a scaled store", {0x0af96b}, {0x565910}},
			};
			for(const auto& c : cases)
			{
				SCOPED_TRACE(c.name);
				Program prog;
				// Index i is P:$100 + i. P:$100 jumps to the mode words at P:$110, which end in a
				// jump to P:$120, and the code there ends in a jump to itself. In the first case
				// that puts the jumps at P:$112 and P:$122. The separate addresses force separate
				// blocks.
				prog.words.assign(0x30, kNop);
				prog.words[0] = jmp(0x110);
				std::copy(c.modeWords.begin(), c.modeWords.end(), prog.words.begin() + 0x10);
				prog.words[0x10 + c.modeWords.size()] = jmp(0x120);
				std::copy(c.after.begin(), c.after.end(), prog.words.begin() + 0x20);
				prog.end = 0x120 + static_cast<TWord>(c.after.size());
				prog.words[0x20 + c.after.size()] = jmp(prog.end);

				Pair p;
				p.randomize(21);
				p.load(prog);
				auto& jit = p.jit.dsp->getJit();
				// Taken before the run, because the mode change makes another chain current while
				// the first two blocks stay in this one.
				const auto* first = jit.getCurrentChain();
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());

				EXPECT_NE(first, jit.getCurrentChain());
				const auto* modeBlock = first->getBlock(0x110);
				ASSERT_NE(nullptr, modeBlock);
				// The slot holds the block's own code and no wrapper that would check the mode for
				// it. That is what lets the jump at P:$100 link straight to it.
				EXPECT_EQ(modeBlock->code, first->getRunFuncs()[0x110]);
				const auto* jump = first->getBlock(0x100);
				ASSERT_NE(nullptr, jump);
				EXPECT_EQ(0x110u, jump->firstLinkAddress);
			}
		}

		TEST(JitFaults, ExternalBusRangeWithoutHandlerIsRefused)
		{
			LogCapture log;
			Machine m;
			JitConfig c = m.dsp->getJit().getConfig();
			c.externalBusStart = 0x1000;
			c.externalBusEnd = 0x2000;
			m.dsp->getJit().setConfig(c);
			EXPECT_EQ(0u, m.dsp->getJit().getConfig().externalBusStart);
			EXPECT_EQ(0u, m.dsp->getJit().getConfig().externalBusEnd);
			EXPECT_EQ(1u, log.count("External bus range 001000-002000 refused"));
		}

		TEST(JitFaults, PCOutsidePMemoryStaysWhereItIsAndIsLoggedOnce)
		{
			LogCapture log;
			Machine m;
			// The first address just past P memory, 0x2000, and one a little further on. The
			// message comes once for the engine and not once per address, so the second PC must
			// leave no line.
			for(const TWord pc : {Machine::kPSize, Machine::kPSize + 5})
			{
				m.regs().pc = pc;
				m.dsp->exec();
				m.dsp->exec();
				EXPECT_EQ(pc, m.regs().pc);
			}
			EXPECT_EQ(1u, log.count("PC 002000 is outside P memory"));
			EXPECT_EQ(0u, log.count("PC 002005"));
		}

		TEST(JitFaults, StopHaltsOnTheStopLikeTheInterpreter)
		{
			LogCapture log;
			Pair p;
			Program prog;
			prog.words = {kAddXA, 0x000087, kClrB};	// ADD X,A  STOP  CLR B
			p.randomize(2);
			p.load(prog);
			// A block may run both ADD and STOP in one exec while the interpreter needs two steps.
			// Four rounds are enough for both, and since each then stays on the STOP, the unequal
			// pace doesn't matter. B must keep its value, as the CLR B behind the STOP isn't
			// reached.
			for(int i = 0; i < 4; ++i)
			{
				p.jit.dsp->exec();
				p.ref.dsp->stepInterpreted();
			}
			EXPECT_EQ(0x101u, p.jit.regs().pc);
			EXPECT_EQ(p.ref.regs().pc, p.jit.regs().pc);
			EXPECT_EQ(p.ref.regs().b, p.jit.regs().b);
			EXPECT_GE(log.count("STOP instruction at PC 000101"), 1u);
		}

		TEST(JitProfiling, ListingFolderIsNeverTheFileSystemRoot)
		{
			EXPECT_FALSE(JitProfilingSupport::isBeingProfiled());
			EXPECT_EQ("", JitProfilingSupport::listingFolder("/"));
			// This path leads to the root only once the \"..\" is resolved, so comparing the text
			// with \"/\" wouldn't catch it.
			EXPECT_EQ("", JitProfilingSupport::listingFolder("/tmp/.."));
			EXPECT_EQ("", JitProfilingSupport::listingFolder(""));
			EXPECT_EQ("/tmp", JitProfilingSupport::listingFolder("/tmp"));
		}

		TEST(JitProfiling, WriterListsEachBlockInAFileOfItsOwn)
		{
			Machine m;
			// The process id keeps test runs at the same time out of each other's folder.
			const auto dir = std::filesystem::temp_directory_path() / ("jit_listing_" + std::to_string(::getpid()));
			std::filesystem::create_directories(dir);

			JitBlockInfo info;
			info.pc = 0x100;
			info.size = 2;
			info.endReason = JitBlockInfo::EndLoopEnd;
			{
				JitProfilingSupport p(*m.dsp, dir.string());
				p.addJitBlock(info, {JitProfilingSupport::InstructionInfo::instruction(0x100, 0x000000, 0, 1, 1), JitProfilingSupport::InstructionInfo::marker("loop")});
				p.addJitBlock(info, {});
			}
			// The name is built from the first and last address, the running number and a letter
			// for the end reason: 0x100 with 2 words ends at 0x101, and L stands for the loop end.
			EXPECT_EQ("000100-000101_1_L", JitProfilingSupport::listingStem(0x100, 2, 1, JitBlockInfo::EndLoopEnd));
			std::ifstream first(dir / "000100-000101_1_L.asm");
			std::stringstream text;
			text << first.rdbuf();
			EXPECT_NE(std::string::npos, text.str().find("<prolog>\n"));
			EXPECT_NE(std::string::npos, text.str().find("nop"));
			EXPECT_NE(std::string::npos, text.str().find("<loop>\n<epilog>\n"));
			EXPECT_TRUE(std::filesystem::exists(dir / "000100-000101_2_L.asm"));
			std::filesystem::remove_all(dir);
		}

		TEST(JitProfiling, WithoutAFolderNothingIsWritten)
		{
			LogCapture log;
			Machine m;
			JitBlockInfo info;
			info.pc = 0x7777;
			info.size = 1;
			{
				// The root is turned down as a folder, so the writer has nowhere to write. Two
				// blocks are added to show that the notice is still logged once.
				JitProfilingSupport p(*m.dsp, "/");
				p.addJitBlock(info, {});
				p.addJitBlock(info, {});
			}
			// The path a listing would have had if the root were accepted: with one word the first
			// and last address are equal.
			EXPECT_FALSE(std::filesystem::exists("/007777-007777_1.asm"));
			EXPECT_EQ(1u, log.count("No folder for JIT listings"));
		}
	}
}
