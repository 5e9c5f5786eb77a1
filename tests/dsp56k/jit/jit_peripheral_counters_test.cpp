// Devices measure time on the core's instruction and cycle counters, so every call from generated code into the
// peripherals must find them as the interpreter has them at that word, although a block adds its words' counts
// only at its end and a loop body held in host registers counts its passes apart from its words. And a block
// serves the devices before every peripheral access when their service is due, as the interpreter's tick before
// every instruction does, so every read gives what the interpreter's gives. Every kind of peripheral access, in a
// plain block after a few words, repeated by REP and inside a DO loop body, in both memory layouts (the views reach
// register-addressed peripherals out of line).

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "jit_bits_fixture.h"
#include "jit_counting_peripherals.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kAt = 0x100;
		constexpr TWord kAddX0A = 0x200040;		// ADD X0,A
		constexpr TWord kAslB = 0x20003a;		// ASL B
		constexpr TWord kMoveImmN7 = 0x77f400;	// MOVE #xxxxxx,N7
		constexpr TWord kRepN7 = 0x06df20;		// REP N7
		constexpr uint32_t X0 = 4;
		constexpr TWord kPeriph = 0xffffc8;		// where R5 points

		struct AccessKind
		{
			const char* name;
			// the words of the access placed at _at; a branch goes to the word after it
			std::function<std::vector<TWord>(TWord _at)> words;
			bool repeatable = true;
		};

		std::function<std::vector<TWord>(TWord)> one(const TWord _word)
		{
			return [_word](TWord) { return std::vector<TWord>{_word}; };
		}

		const std::vector<AccessKind>& accessKinds()
		{
			static const std::vector<AccessKind> kinds = {
				{"MOVE X:(R5),X0", one(encode(Movex_ea, {{'d', X0}, {'W', 1}, {'M', 4}, {'R', 5}}))},
				{"MOVE X0,X:(R5)", one(encode(Movex_ea, {{'d', X0}, {'W', 0}, {'M', 4}, {'R', 5}}))},
				{"MOVE X:$FFFFC8,X0", [](TWord) { return std::vector<TWord>{encode(Movex_ea, {{'d', X0}, {'W', 1}, {'M', 6}, {'R', 0}}), kPeriph}; }, false},
				{"MOVE X0,X:$FFFFC8", [](TWord) { return std::vector<TWord>{encode(Movex_ea, {{'d', X0}, {'W', 0}, {'M', 6}, {'R', 0}}), kPeriph}; }, false},
				{"BTST #1,X:<<$FFFFC8", one(encode(Btst_pp, {{'p', 0x08}, {'S', 0}, {'b', 1}}))},
				{"BTST #2,X:<<$FFFFBF", one(encode(Btst_qq, {{'q', 0x3f}, {'S', 0}, {'b', 2}}))},
				{"BCHG #4,X:<<$FFFFC8", one(encode(Bchg_pp, {{'p', 0x08}, {'S', 0}, {'b', 4}}))},
				{"BSET #3,X:<<$FFFFBF", one(encode(Bset_qq, {{'q', 0x3f}, {'S', 0}, {'b', 3}}))},
				{"BCLR #2,X:(R5)", one(encode(Bclr_ea, {{'M', 4}, {'R', 5}, {'S', 0}, {'b', 2}}))},
				{"JCLR #1,X:<<$FFFFC8,next", [](const TWord _at) { return std::vector<TWord>{encode(Jclr_pp, {{'p', 0x08}, {'S', 0}, {'b', 1}}), _at + 2}; }, false},
				{"JSET #1,X:(R5),next", [](const TWord _at) { return std::vector<TWord>{encode(Jset_ea, {{'M', 4}, {'R', 5}, {'S', 0}, {'b', 1}}), _at + 2}; }, false},
				{"BRSET #1,X:<<$FFFFC8,next", [](TWord) { return std::vector<TWord>{encode(Brset_pp, {{'p', 0x08}, {'S', 0}, {'b', 1}}), 2}; }, false},
				{"JSSET #1,X:<<$FFFFC8,next (not taken)", [](const TWord _at) { return std::vector<TWord>{encode(Jsset_pp, {{'p', 0x08}, {'S', 0}, {'b', 1}}), _at + 2}; }, false},
				{"MOVEP X0,X:<<$FFFFC8", one(encode(Movep_Spp, {{'s', 0}, {'W', 1}, {'d', X0}, {'p', 0x08}}))},
				{"MOVEP X:<<$FFFFC8,X0", one(encode(Movep_Spp, {{'s', 0}, {'W', 0}, {'d', X0}, {'p', 0x08}}))},
				{"MOVEP X:<<$FFFF90,X0 (a register read through a host pointer)", one(encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x10}}))},
				{"MOVE X:$FFFF90,X0 (a register read through a host pointer)", [](TWord) { return std::vector<TWord>{encode(Movex_ea, {{'d', X0}, {'W', 1}, {'M', 6}, {'R', 0}}), 0xffff90}; }, false},
				{"BTST #3,X:<<$FFFF90 (a register read through a host pointer)", one(encode(Btst_qq, {{'q', 0x10}, {'S', 0}, {'b', 3}}))},
				{"MOVEP X0,X:<<$FFFFBF", one(encode(Movep_SXqq, {{'W', 1}, {'d', X0}, {'q', 0x3f}}))},
				{"MOVEP X:<<$FFFFBF,X0", one(encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x3f}}))},
				{"MOVEP X:(R1)+,X:<<$FFFFC8", one(encode(Movep_ppea, {{'s', 0}, {'W', 1}, {'M', 3}, {'R', 1}, {'S', 0}, {'p', 0x08}}))},
				{"MOVEP X:<<$FFFFC8,X:(R1)+", one(encode(Movep_ppea, {{'s', 0}, {'W', 0}, {'M', 3}, {'R', 1}, {'S', 0}, {'p', 0x08}}))},
				{"MOVEP X:(R5),X:<<$FFFFC9 (peripheral to peripheral)", one(encode(Movep_ppea, {{'s', 0}, {'W', 1}, {'M', 4}, {'R', 5}, {'S', 0}, {'p', 0x09}}))},
				{"MOVEP X:(R1)+,X:<<$FFFFBF", one(encode(Movep_Xqqea, {{'W', 1}, {'M', 3}, {'R', 1}, {'S', 0}, {'q', 0x3f}}))},
				{"MOVE X:$FFFF98,X0 (a routed storage read)", [](TWord) { return std::vector<TWord>{encode(Movex_ea, {{'d', X0}, {'W', 1}, {'M', 6}, {'R', 0}}), 0xffff98}; }, false},
				{"MOVE X0,X:$FFFF98 (a routed storage write)", [](TWord) { return std::vector<TWord>{encode(Movex_ea, {{'d', X0}, {'W', 0}, {'M', 6}, {'R', 0}}), 0xffff98}; }, false},
				{"MOVEP X0,X:<<$FFFF98 (a routed storage write)", one(encode(Movep_SXqq, {{'W', 1}, {'d', X0}, {'q', 0x18}}))},
				{"MOVEP X:(R1)+,X:<<$FFFF98 (a routed storage write from memory)", one(encode(Movep_Xqqea, {{'W', 1}, {'M', 3}, {'R', 1}, {'S', 0}, {'q', 0x18}}))},
				{"BSET #3,X:<<$FFFF98 (a routed storage read and write)", one(encode(Bset_qq, {{'q', 0x18}, {'S', 0}, {'b', 3}}))},
				{"MOVEP X:<<$FFFF99,X0 (a routed function read)", one(encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x19}}))},
				{"MOVEP X0,X:<<$FFFF99 (a routed function write)", one(encode(Movep_SXqq, {{'W', 1}, {'d', X0}, {'q', 0x19}}))},
				{"MOVEP X:<<$FFFF99,X:(R1)+ (a routed function read to memory)", one(encode(Movep_Xqqea, {{'W', 0}, {'M', 3}, {'R', 1}, {'S', 0}, {'q', 0x19}}))},
				{"BCHG #4,X:<<$FFFF99 (a routed function read and write)", one(encode(Bchg_qq, {{'q', 0x19}, {'S', 0}, {'b', 4}}))},
				{"MOVEP P:(R2)+,X:<<$FFFFC8", one(encode(Movep_eapp, {{'s', 0}, {'W', 1}, {'M', 3}, {'R', 2}, {'p', 0x08}}))},
				{"MOVEP X:<<$FFFFC8,P:(R2)+", one(encode(Movep_eapp, {{'s', 0}, {'W', 0}, {'M', 3}, {'R', 2}, {'p', 0x08}}))},
			};
			return kinds;
		}

		// The words before the access: a one-word ALU word, a two-word move and another ALU word.
		std::vector<TWord> wordsBefore(const uint32_t _count)
		{
			const std::vector<std::vector<TWord>> all = {{kAddX0A}, {kMoveImmN7, 7}, {kAslB}};
			std::vector<TWord> w;
			for(uint32_t i = 0; i < _count; ++i)
				w.insert(w.end(), all[i].begin(), all[i].end());
			return w;
		}

		struct Context
		{
			std::string name;
			bool repeats;
			// the program at kAt with the access of _kind; its end is the word after it
			std::function<std::vector<TWord>(const AccessKind& _kind)> program;
		};

		void append(std::vector<TWord>& _words, const std::vector<TWord>& _more) { _words.insert(_words.end(), _more.begin(), _more.end()); }
		void appendAccess(std::vector<TWord>& _words, const AccessKind& _kind) { append(_words, _kind.words(kAt + static_cast<TWord>(_words.size()))); }

		// DO #_passes over _words words before the access and an ADD at LA
		std::vector<TWord> loopOverAccess(const uint32_t _passes, const uint32_t _words, const AccessKind& _kind)
		{
			std::vector<TWord> w = {doImm(_passes), 0};
			append(w, wordsBefore(_words));
			appendAccess(w, _kind);
			w.push_back(kAddX0A);
			w[1] = kAt + static_cast<TWord>(w.size()) - 1;
			return w;
		}

		std::vector<Context> contexts()
		{
			std::vector<Context> c;
			for(const uint32_t n : {0u, 1u, 3u})
			{
				const std::string after = " after " + std::to_string(n) + " words";
				// twice: the second access sees what the first one left of the block's pending counts
				c.push_back({"plain block" + after, false, [n](const AccessKind& _kind)
				{
					auto w = wordsBefore(n);
					appendAccess(w, _kind);
					w.push_back(kAddX0A);
					appendAccess(w, _kind);
					return w;
				}});
				c.push_back({"REP #3" + after, true, [n](const AccessKind& _kind)
				{
					auto w = wordsBefore(n);
					w.push_back(repImm(3));
					appendAccess(w, _kind);
					w.push_back(kAddX0A);
					return w;
				}});
				c.push_back({"REP N7 (host loop)" + after, true, [n](const AccessKind& _kind)
				{
					auto w = wordsBefore(n);
					w.push_back(kRepN7);
					appendAccess(w, _kind);
					return w;
				}});
				// a body of translated words only is held in host registers across its passes
				c.push_back({"DO #4 body" + after, false, [n](const AccessKind& _kind) { return loopOverAccess(4, n, _kind); }});
				// after the loop, BCHG and JSET on a Y word run the body once more, while its loop does not run: a
				// plain copy of the held body counts as a plain block does
				c.push_back({"DO #2 body, then the body once more after its loop" + after, false, [n](const AccessKind& _kind)
				{
					auto w = loopOverAccess(2, n, _kind);
					constexpr uint32_t kY = 1;
					w.push_back(encode(Bchg_aa, {{'a', 0x10}, {'S', kY}, {'b', 0}}));
					append(w, {encode(Jset_aa, {{'a', 0x10}, {'S', kY}, {'b', 0}}), kAt + 2});
					return w;
				}});
			}
			return c;
		}
	}

	template<typename Core> void expectInterpretersAccesses()
	{
		LogCapture log;
		uint32_t routedInRef = 0;
		for(const bool plain : {true, false})
		{
			SeamScope seams(memorySeams(plain, true));
			for(const auto& kind : accessKinds())
			{
				// one pair of cores for every context (building one costs more than running its program); the
				// program's words replace the last one's
				Core jit({}, plain ? 0 : 0x1800), ref({}, plain ? 0 : 0x1800);
				for(const auto& context : contexts())
				{
					if(context.repeats && !kind.repeatable)
						continue;
					SCOPED_TRACE(std::string(plain ? "plain memory, " : "memory views, ") + context.name + ", " + kind.name);
					auto words = context.program(kind);
					const TWord end = kAt + static_cast<TWord>(words.size());
					words.push_back(jmp(end));

					runCounting(jit, ref, kAt, words, end, [](DSP& _dsp)
					{
						auto& r = _dsp.regs();
						r.r[1] = 0x300;
						r.r[2] = 0x1000;
						r.r[5] = kPeriph;
						r.n[7] = 5;
						r.x = 0x654321123456;
					});
					ASSERT_EQ(end, jit.dsp->regs().pc);
					ASSERT_EQ(end, ref.dsp->regs().pc);
					if constexpr (std::is_same_v<Core, CountingCore>)
					{
						EXPECT_FALSE(ref.periphA.accesses.empty());
					}
					EXPECT_EQ(ref.periphA.accesses, jit.periphA.accesses);
					if constexpr (std::is_same_v<Core, RoutedCore>)
					{
						// the JIT went the routes; the storage words hold what the interpreter's writes left
						EXPECT_EQ(0u, jit.periphA.notRouted);
						EXPECT_EQ(ref.periphA.values(), jit.periphA.values());
						routedInRef += ref.periphA.notRouted;
						jit.periphA.notRouted = 0;
						ref.periphA.notRouted = 0;
					}
					EXPECT_EQ(ref.dsp->getInstructionCounter(), jit.dsp->getInstructionCounter());
					EXPECT_EQ(ref.dsp->getCycleCounter(), jit.dsp->getCycleCounter());
					// what a read through a host pointer gave went on into A and SR
					EXPECT_EQ("", machineDifferences(jit, ref));
				}
			}
		}
		if constexpr (std::is_same_v<Core, RoutedCore>)
		{
			EXPECT_GT(routedInRef, 0u);
		}
	}

	TEST(JitPeripheralCounters, DevicesSeeTheInterpretersCountersAtEveryAccess)
	{
		expectInterpretersAccesses<CountingCore>();
	}

	// The device's registers hold the count of its last service: a block that did not serve it before an access
	// would read an older count, or write to it as of an older count.
	TEST(JitPeripheralService, EveryAccessFindsTheDeviceServedAsTheInterpreterHasIt)
	{
		expectInterpretersAccesses<ServicedCore>();
	}

	// Registers that the set routes past its read and write, as plain storage or through functions of their own:
	// the JIT reaches them only that way, and the accesses through the functions come at the interpreter's counts.
	TEST(JitPeripheralRoutes, RoutedRegistersAreReachedOnlyThroughTheirRoutes)
	{
		expectInterpretersAccesses<RoutedCore>();
	}

	// Timer 0 counts every two instructions and its count register is read through a host pointer: a DO loop of
	// 3000 passes, one block, stores the count of every pass. The interpreter's tick serves the timers every 2048
	// instructions, so the stored counts step by $400; a block that did not serve them inside stored $000 throughout.
	namespace
	{
		// The distinct words a program stored from X:$400 on, _count of them, with timer 0 counting from the start;
		// both engines run it and must end alike.
		// _vectorArea: words placed at P:$40, for a program that calls them.
		std::set<TWord> storedTimerCounts(const std::vector<TWord>& _words, const TWord _external, const uint32_t _count,
			const std::vector<TWord>& _vectorArea = {})
		{
			const Program p = selfJumpProgram(_words, [&](Machine& _m)
			{
				_m.regs().r[0] = 0x400;
				_m.periph.write(0xffff8f, 1);	// TCSR0: enabled, mode 0
				for(size_t i = 0; i < _vectorArea.size(); ++i)
					_m.dsp->memWriteP(0x40 + static_cast<TWord>(i), _vectorArea[i]);
			});
			Pair pair(true, _external);
			pair.load(p);
			EXPECT_TRUE(pair.run(p.end, 100000));
			EXPECT_EQ("", pair.differences());
			std::set<TWord> counts;
			for(TWord a = 0x400; a < 0x400 + _count; ++a)
				counts.insert(pair.ref.memory.get(MemArea_X, a));
			return counts;
		}
	}

	TEST(JitPeripheralService, TimerCountReadInEveryPassOfALongLoop)
	{
		LogCapture log;
		for(const TWord external : {TWord(0), TWord(0x1800)})
		{
			SCOPED_TRACE(external ? "memory views" : "plain memory");
			const auto counts = storedTimerCounts({
				doImm(3000), 0x103,
				encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x0c}}),			// MOVEP X:<<$FFFF8C,X0 (TCR0)
				encode(Movex_ea, {{'d', X0}, {'W', 0}, {'M', 3}, {'R', 0}}),		// (LA) MOVE X0,X:(R0)+
			}, external, 3000);
			EXPECT_GE(counts.size(), 3u);
			EXPECT_EQ(1u, counts.count(0x400));
			EXPECT_EQ(1u, counts.count(0x800));
		}
	}

	// The same loop in the interrupt vector area, called as plain code: a vector block's plain code is ordinary
	// code, which the interpreter ticks before every word, so it serves the devices at its peripheral accesses as
	// a block at P:$100 does. Without that the JIT stored $000 throughout where the interpreter's counts rose.
	TEST(JitPeripheralService, TimerCountReadInEveryPassOfALongLoopInTheVectorArea)
	{
		LogCapture log;
		const auto counts = storedTimerCounts({0x0d0040}, 0x1800, 3000, {	// JSR $40
			doImm(3000), 0x43,
			encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x0c}}),			// MOVEP X:<<$FFFF8C,X0 (TCR0)
			encode(Movex_ea, {{'d', X0}, {'W', 0}, {'M', 3}, {'R', 0}}),		// (LA) MOVE X0,X:(R0)+
			0x00000c,														// RTS
		});
		EXPECT_GE(counts.size(), 3u);
		EXPECT_EQ(1u, counts.count(0x400));
		EXPECT_EQ(1u, counts.count(0x800));
		// and a REP there serves at its repetitions' accesses in both engines
		const auto repeated = storedTimerCounts({0x0d0040}, 0x1800, 4000, {	// JSR $40
			repImm(4000),
			encode(Movep_Xqqea, {{'W', 0}, {'M', 3}, {'R', 0}, {'S', 0}, {'q', 0x0c}}),	// MOVEP X:<<$FFFF8C,X:(R0)+
			0x00000c,																	// RTS
		});
		EXPECT_EQ(2u, repeated.size());
		EXPECT_EQ(1u, repeated.count(0x400));
	}

	// The same timer read by every repetition of a REP: no tick runs between the repetitions, but each peripheral
	// access of one serves the devices when they are due, in both engines, so the stored counts rise by $400 as in
	// the loop above. Without that both engines stored the count of the service before the REP every time.
	TEST(JitPeripheralService, TimerCountReadInEveryRepetitionOfARep)
	{
		const TWord tcr0ToMemory = encode(Movep_Xqqea, {{'W', 0}, {'M', 3}, {'R', 0}, {'S', 0}, {'q', 0x0c}});	// MOVEP X:<<$FFFF8C,X:(R0)+
		const struct { const char* name; std::vector<TWord> words; uint32_t passes; } cases[] = {
			{"REP #4000", {repImm(4000), tcr0ToMemory}, 4000},
			{"REP N7 (6000)", {kMoveImmN7, 6000, kRepN7, tcr0ToMemory}, 6000},
		};
		LogCapture log;
		for(const auto& [name, words, passes] : cases)
		{
			for(const TWord external : {TWord(0), TWord(0x1800)})
			{
				SCOPED_TRACE(std::string(name) + (external ? ", memory views" : ", plain memory"));
				const auto counts = storedTimerCounts(words, external, passes);
				EXPECT_EQ(1u, counts.count(0x400));
				EXPECT_EQ(passes > 4096 ? 3u : 2u, counts.size());
			}
		}
	}

	// A long REP over a word that reaches no peripheral runs with no service between its repetitions, in both
	// engines, so the service after it is late by many periods; a DO loop held in one block is late by all of its
	// passes in the JIT, where the interpreter's loop runner ticks before every word. A late service serves the timers as of every time they fell due, however
	// many, so the count read afterwards is the one of the last of them (a multiple of $400) wherever the engine
	// served them. Caught up only in part, the rest served as of the time of the read, the JIT read $18001.
	TEST(JitPeripheralService, TimerCountReadAfterManyServicePeriodsWithoutService)
	{
		const TWord readTcr0 = encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x0c}});	// MOVEP X:<<$FFFF8C,X0
		// read at instruction 196,611 or 196,615: the count of the 96th service, at 196,608
		constexpr TWord kCount = 0x18000;
		const std::pair<const char*, std::vector<TWord>> cases[] = {
			{"three REP #0 in one block", {repImm(0), kAslB, repImm(0), kAslB, repImm(0), kAslB, readTcr0}},
			{"DO #3 over a REP #0", {doImm(3), 0x104, repImm(0), kAslB, kAddX0A, readTcr0}},
		};
		LogCapture log;
		for(const auto& [name, words] : cases)
		{
			SCOPED_TRACE(name);
			const Program p = selfJumpProgram(words, [](Machine& _m)
			{
				_m.periph.write(0xffff8f, 1);	// TCSR0: enabled, mode 0
			});
			Pair pair(true, 0x1800);
			pair.load(p);
			ASSERT_TRUE(pair.run(p.end, 100000));
			EXPECT_EQ("", pair.differences());
			EXPECT_EQ(kCount, pair.ref.regs().x & 0xffffff);
			EXPECT_EQ(kCount, pair.jit.regs().x & 0xffffff);
		}
	}
}

namespace dsp56k::jittest
{
	// A timer switched on after a long REP, with a fast interrupt taken nearby. The step that takes a fast
	// interrupt and the one after it go without a tick, so the first two words after the vector find the devices
	// as the ticks before left them; from the third word on (by count, also when the first was a REP) they are
	// served again, as of every time they fell due, in both engines. The timer's count then starts from the
	// switch, read at once it is still 0. The JIT did not serve them anywhere in the block after the vector and
	// read $8000, the whole REP, where the interpreter read 0; after a REP as the first word there the
	// interpreter's step without a tick let the timer start unserved and it read $8000.
	TEST(JitPeripheralService, TimerSwitchedOnNearAFastInterruptCountsFromTheSwitch)
	{
		constexpr TWord kVector = 0x20;
		const TWord timerOn = encode(Movep_SXqq, {{'W', 1}, {'d', X0}, {'q', 0x0f}});	// MOVEP X0,X:<<$FFFF8F (TCSR0)
		const TWord readTcr0 = encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x0c}});	// MOVEP X:<<$FFFF8C,X0
		struct Case
		{
			const char* name;
			std::vector<TWord> words;		// at $100, each case's last word jumps to the word after it
			bool afterFirstBlock;			// the interrupt comes after the first block, else before the first word
		};
		const Case cases[] = {
			{"a REP as the third word after the vector, the timer switched on after it",
				{kAslB, kMoveImmN7, 0, kRepN7, kAslB, timerOn, jmp(0x107), readTcr0}, false},
			{"a REP as the first word after the vector, the timer switched on right after it",
				{repImm(0), kAslB, timerOn, jmp(0x104), readTcr0}, false},
			{"the vector taken right after a REP, the timer switched on by the first word after it",
				{repImm(0), kAslB, jmp(0x103), timerOn, kAslB, kAslB, jmp(0x107), readTcr0}, true},
		};
		LogCapture log;
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			const Program p = selfJumpProgram(c.words, [](Machine& _m)
			{
				_m.regs().x = 1;				// X0: TCSR0 enabled, mode 0
				_m.regs().sr &= ~0x300u;		// maskable interrupts taken
				_m.dsp->memWriteP(kVector, 0);	// NOP
				_m.dsp->memWriteP(kVector + 1, 0);
			});
			Pair pair(true, 0x1800);
			pair.load(p);
			if(c.afterFirstBlock)
			{
				ASSERT_TRUE(pair.runRaisingInterrupt(p.end, 1, kVector));
			}
			else
			{
				pair.jit.dsp->injectInterrupt(kVector);
				pair.ref.dsp->injectInterrupt(kVector);
			}
			ASSERT_TRUE(pair.run(p.end, 100000));
			EXPECT_EQ("", pair.differences());
			EXPECT_EQ(0u, pair.ref.regs().x & 0xffffff);
			EXPECT_EQ(0u, pair.jit.regs().x & 0xffffff);
		}
	}
}

namespace dsp56k::jittest
{
	// A loop held in one block of the JIT runs its passes without a tick, where the interpreter's loop runner
	// ticks before every word; an interrupt taken right after it goes without a tick in both engines, and so
	// do the first two words after its vector. A timer switched on by the first of them, its count read a few
	// words on, must count from the switch: the block serves at its end as of its last word, as the tick before
	// that word does. Without that the JIT owed the services of the whole loop when the timer came on, served
	// them as of their times before the read and read $400 (or $800) where the interpreter read 0. A REP that
	// ends a block is served before, as the interpreter's tick before it; its passes are owed in both engines.
	TEST(JitPeripheralService, TimerSwitchedOnRightAfterALoopHeldInOneBlock)
	{
		constexpr TWord kVector = 0x20;
		const TWord timerOn = encode(Movep_SXqq, {{'W', 1}, {'d', X0}, {'q', 0x0f}});	// MOVEP X0,X:<<$FFFF8F (TCSR0)
		const TWord readTcr0 = encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x0c}});	// MOVEP X:<<$FFFF8C,X0
		// after the loop: the timer on, two words, a jump and the read
		const auto tail = [&](std::vector<TWord> _words)
		{
			const TWord at = 0x100 + static_cast<TWord>(_words.size());
			_words.insert(_words.end(), {timerOn, kAslB, kAslB, jmp(at + 4), readTcr0});
			return _words;
		};
		const TWord movemX0ToP = 0x075884;	// MOVEM X0,P:(R0)+ (the block ends after a P store)
		const struct { const char* name; std::vector<TWord> words; TWord count; } cases[] = {
			// the body's registers held in host registers across the passes
			{"DO #3000 over one word", tail({doImm(3000), 0x102, kAslB}), 0},
			// a REP in the body: its passes go through the plain loop end
			{"DO #1000 over a REP #2 and a word", tail({doImm(1000), 0x104, repImm(2), kAslB, kAddX0A}), 0},
			// A long REP as the body's last word, served before it; the timer switched on by the second word after
			// the vector, which a step of its own runs, with the default exec function but no tick. The service
			// of the third word credits it the REP, 65536 instructions, in both engines; the JIT served before the
			// switch there and read 0.
			{"DO #1 over a REP #0, the timer switched on by a step of its own",
				{doImm(1), 0x103, repImm(0), kAslB, movemX0ToP, timerOn, kAslB, kAslB, jmp(0x109), readTcr0}, 0x8000},
		};
		LogCapture log;
		for(const auto& [name, words, count] : cases)
		{
			SCOPED_TRACE(name);
			const Program p = selfJumpProgram(words, [](Machine& _m)
			{
				_m.regs().x = 1;				// X0: TCSR0 enabled, mode 0
				_m.regs().r[0] = 0x500;			// where MOVEM stores
				_m.regs().sr &= ~0x300u;		// maskable interrupts taken
				_m.dsp->memWriteP(kVector, 0);	// NOP
				_m.dsp->memWriteP(kVector + 1, 0);
			});
			Pair pair(true, 0x1800);
			pair.load(p);
			// after the DO's step, at the loop's end
			ASSERT_TRUE(pair.runRaisingInterrupt(p.end, 2, kVector));
			ASSERT_TRUE(pair.run(p.end, 100000));
			EXPECT_EQ("", pair.differences());
			EXPECT_EQ(count, pair.ref.regs().x & 0xffffff);
			EXPECT_EQ(count, pair.jit.regs().x & 0xffffff);
		}
	}
}

namespace dsp56k::jittest
{
	// A plain block whose words pass the time a service falls due, with an interrupt raised right after it. The
	// interpreter ticks before every word and serves the timer inside the block's span; the interrupt step goes
	// without a tick in both engines, and a long interrupt takes none until its RTI. The core serves the devices
	// before the vector as the interpreter's tick before the block's last word did, so a timer count read in the
	// vector or in the long interrupt's handler is the interpreter's. Without that the JIT read 0 where the
	// interpreter read $400.
	TEST(JitPeripheralService, TimerReadInAnInterruptRightAfterABlockThatPassedAService)
	{
		constexpr TWord kVector = 0x20;
		constexpr TWord kHandler = 0x180;
		constexpr TWord kRti = 0x000004;
		const TWord readTcr0 = encode(Movep_SXqq, {{'W', 0}, {'d', X0}, {'q', 0x0c}});	// MOVEP X:<<$FFFF8C,X0
		const struct { const char* name; TWord vectorFirst; } cases[] = {
			{"fast interrupt reading the count", readTcr0},
			{"long interrupt whose handler reads the count", 0x0d0000 | kHandler},	// JSR $180
		};
		// a REP brings the count near the timer's first service at instruction 2048; the block after it passes that
		std::vector<TWord> words = {repImm(2040), kAslB, jmp(0x103)};
		words.insert(words.end(), 10, kAslB);
		LogCapture log;
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			const Program p = selfJumpProgram(words, [&](Machine& _m)
			{
				_m.periph.write(0xffff8f, 1);	// TCSR0: enabled, mode 0
				_m.regs().x = 0;
				_m.regs().sr &= ~0x300u;		// maskable interrupts taken
				_m.dsp->memWriteP(kVector, c.vectorFirst);
				_m.dsp->memWriteP(kVector + 1, 0);
				_m.dsp->memWriteP(kHandler, readTcr0);
				_m.dsp->memWriteP(kHandler + 1, kRti);
			});
			Pair pair(true, 0x1800);
			pair.load(p);
			ASSERT_TRUE(pair.runRaisingInterrupt(p.end, 2050, kVector));
			// a few steps more serve the interrupt and come back to the closing jump, the interpreter following
			for(int i = 0; i < 8; ++i)
			{
				pair.jit.dsp->exec();
				while(pair.ref.dsp->getInstructionCounter() < pair.jit.dsp->getInstructionCounter())
					pair.ref.dsp->stepInterpreted(pair.jit.dsp->getInstructionCounter() - pair.ref.dsp->getInstructionCounter());
			}
			ASSERT_EQ(p.end, pair.jit.regs().pc);
			EXPECT_EQ("", pair.differences());
			EXPECT_EQ(0x400u, pair.ref.regs().x & 0xffffff);
			EXPECT_EQ(0x400u, pair.jit.regs().x & 0xffffff);
		}
	}
}

namespace dsp56k::jittest
{
	// A block whose last words are a REP and its word, the repetitions passing the time a service falls due,
	// with an interrupt raised right after it. The interpreter ticks before the REP, not between its
	// repetitions, so the vector reads the timer as served before the REP, 0; serving the devices as of the
	// block's last word before the vector would credit the timer $400 in the JIT alone.
	TEST(JitPeripheralService, TimerReadInAnInterruptRightAfterABlockEndingInARep)
	{
		constexpr TWord kVector = 0x20;
		constexpr TWord kEnd = 0x110;
		const TWord readTcr0ToY0 = encode(Movep_SXqq, {{'W', 0}, {'d', 6}, {'q', 0x0c}});	// MOVEP X:<<$FFFF8C,Y0
		// the first pass through $100 jumps ahead, so that $104 is a block of its own when the REP's block is
		// compiled, which then ends with the REP and its word; the second pass clears X0's bit 0 and ends
		Program p;
		p.address = 0x100;
		p.words = {
			encode(Jset_S, {{'D', X0}, {'b', 0}}), 0x104,	// $100: JSET #0,X0,$104
			repImm(2100), kAslB,							// $102: REP #2100 ; ASL B
			encode(Jclr_S, {{'D', X0}, {'b', 0}}), kEnd,	// $104: JCLR #0,X0,end
			encode(Bclr_D, {{'D', X0}, {'b', 0}}),			// $106: BCLR #0,X0
			jmp(0x100),										// $107: JMP $100
		};
		p.end = kEnd;
		p.setup = [&](Machine& _m)
		{
			_m.periph.write(0xffff8f, 1);	// TCSR0: enabled, mode 0
			_m.regs().x = 1;				// X0 bit 0 set
			_m.regs().y = 0xabcdef;			// Y0: what the read replaces
			_m.regs().sr &= ~0x300u;		// maskable interrupts taken
			_m.dsp->memWriteP(kVector, readTcr0ToY0);
			_m.dsp->memWriteP(kVector + 1, 0);
			_m.dsp->memWriteP(kEnd, jmp(kEnd));
		};
		LogCapture log;
		Pair pair(true, 0x1800);
		JitConfig c = pair.jit.dsp->getJit().getConfig();
		c.linkBlocks = false;	// every block a step of its own
		pair.jit.dsp->getJit().setConfig(c);
		pair.load(p);
		// after the REP's block, the first step past instruction 2000
		ASSERT_TRUE(pair.runRaisingInterrupt(kEnd, 2000, kVector));
		ASSERT_TRUE(pair.run(kEnd, 100000));
		EXPECT_EQ("", pair.differences());
		EXPECT_EQ(0u, pair.ref.regs().y & 0xffffff);
		EXPECT_EQ(0u, pair.jit.regs().y & 0xffffff);
		// the shape the case needs: the REP and its word are the block's last words
		const auto* rep = pair.jit.dsp->getJit().getCurrentChain()->getBlock(0x102);
		ASSERT_NE(nullptr, rep);
		EXPECT_EQ(0x102u, rep->info.pc);
		EXPECT_EQ(2u, rep->info.size);
	}
}
