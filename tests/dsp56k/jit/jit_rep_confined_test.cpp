// REP over words that address memory through Rn itself: the REP's entry tests once whether all passes keep
// those registers inside plain memory, and runs them without address checks when they do; LC counts the passes
// in a host register; a pure move's source is read by the first pass only. Results, LC, SR and the address
// registers must be the interpreter's on both sides of every edge the entry decides: modulo buffers inside,
// at the top of and beyond the memory, linear pointers whose passes end at the memory's end or wrap below 0,
// pointers in the peripheral range, and counts of 1, 2, 16 and 65536, immediate and at run time.

#include <string>

#include <gtest/gtest.h>

#include "jit_bits_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kMoveImmN7 = 0x77f400;	// MOVE #xxxxxx,N7
		constexpr TWord kRepN7 = 0x06df20;		// REP N7
		constexpr uint32_t kX0 = 4, kA = 14, kB = 15;
		// an external part gives the memory its host views, where the entry's test applies
		constexpr TWord kExternal = 0x1800;

		struct Word
		{
			const char* name;
			TWord word;
			bool confinable = true;	// its accesses through Rn may go unchecked
		};

		const std::vector<Word>& words()
		{
			static const std::vector<Word> w = {
				{"MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0", 0xf098d2},
				{"MOVE X:(R0)+,X0 Y:(R4)-,Y0", 0xe09800},
				{"MOVE X:(R0)+,X0", encode(Movex_ea, {{'d', kX0}, {'W', 1}, {'M', 3}, {'R', 0}})},
				{"MOVE X:(R0)-,X0", encode(Movex_ea, {{'d', kX0}, {'W', 1}, {'M', 2}, {'R', 0}})},
				{"MOVE X:(R0),X0", encode(Movex_ea, {{'d', kX0}, {'W', 1}, {'M', 4}, {'R', 0}})},
				{"MOVE X0,Y:(R0)+", encode(Movey_ea, {{'d', kX0}, {'W', 0}, {'M', 3}, {'R', 0}})},
				{"MOVE A,X:(R0)+", encode(Movex_ea, {{'d', kA}, {'W', 0}, {'M', 3}, {'R', 0}})},
				{"MOVE B,L:(R0)-", encode(Movel_ea, {{'L', 5}, {'W', 0}, {'M', 2}, {'R', 0}}), false},
			};
			return w;
		}

		struct Pointer
		{
			const char* name;
			TWord m;	// M0 and M4
			TWord r;	// R0 and R4
		};

		// the memory has 0x2000 words; X and Y words from 0x1800 on are P words
		const Pointer kPointers[] = {
			{"modulo 16 at its buffer's start", 15, 0x200},
			{"modulo 16 at its buffer's last word", 15, 0x20f},
			{"modulo 10 beyond its buffer's end", 9, 0x20c},
			{"modulo 16 at the top of the memory", 15, 0x1ff7},
			{"modulo 16 just beyond the memory", 15, 0x2003},
			{"modulo 16 in the peripheral range", 15, 0xffffc3},
			{"linear in the middle", 0xffffff, 0x400},
			{"linear 17 below the memory's end", 0xffffff, 0x1fef},
			{"linear 16 below the memory's end", 0xffffff, 0x1ff0},
			{"linear at the memory's last word", 0xffffff, 0x1fff},
			{"linear at 1", 0xffffff, 0x1},
			{"linear at 16", 0xffffff, 0x10},
			{"linear below the peripheral range", 0xffffff, 0xffff7e},
			{"linear in the peripheral range", 0xffffff, 0xffffc0},
		};

		struct Count
		{
			const char* name;
			TWord word;
			TWord n7;
		};

		// the entry's test, where it passes, notes the last address of R0's modulo buffer for the unchecked steps:
		// what it left there, 0 where the passes ran checked
		TWord expectedBufferLast(const bool _views, const Count& _count, const Word& _word, const Pointer& _ptr)
		{
			const bool unrolled = _count.word == repImm(1) || _count.word == repImm(2);
			TWord mask = 1;
			while(mask < _ptr.m)
				mask = (mask << 1) | 1;
			const bool modulo = _ptr.m < 0x8000;
			if(!_views || unrolled || !_word.confinable || !modulo || (_ptr.r | mask) >= Machine::kXYSize)
				return 0;
			return (_ptr.r & ~mask) + _ptr.m;
		}

		const Count kCounts[] = {
			{"REP #1", repImm(1), 0},
			{"REP #2", repImm(2), 0},
			{"REP #5", repImm(5), 0},
			{"REP #16", repImm(16), 0},
			{"REP #0", repImm(0), 0},
			{"REP N7 = 1", kRepN7, 1},
			{"REP N7 = 2", kRepN7, 2},
			{"REP N7 = 17", kRepN7, 17},
			{"REP N7 = 0", kRepN7, 0},
		};

		Program repProgram(const Count& _count, const Word& _word, const Pointer& _ptr)
		{
			return programAt100({kMoveImmN7, _count.n7, _count.word, _word.word}, [_ptr](Machine& _m)
			{
				auto& r = _m.regs();
				_m.dsp->set_m(0, _ptr.m);
				_m.dsp->set_m(4, _ptr.m);
				r.r[0] = _ptr.r;
				r.r[4] = _ptr.r;
				r.lc = 0x123;
				// A limits to a 24-bit word, B fits 48 bits
				r.a = static_cast<int64_t>(0x0123456789abcdull << 8);
				r.b = static_cast<int64_t>(0xffedcba9876543ull << 8);
			});
		}
	}

	TEST(JitRepConfined, PassesAtEveryEdgeOfTheEntryTestEndAsInTheInterpreter)
	{
		LogCapture log;
		for(const auto& v : kVariants)
		{
			SeamScope scope(memorySeams(v.plainMemory, v.bmi));
			// building a pair costs more than the runs: one for all cases, from the same registers each time
			Pair p(false, kExternal);
			const DspRegs initial[2] = {p.jit.regs(), p.ref.regs()};
			uint32_t seed = 0;
			for(const auto& count : kCounts)
			{
				for(const auto& ptr : kPointers)
				{
					for(const auto& w : words())
					{
						SCOPED_TRACE(variantName(v) + ", " + count.name + ", " + ptr.name + ", " + w.name);
						const Program prog = repProgram(count, w, ptr);
						p.jit.regs() = initial[0];
						p.ref.regs() = initial[1];
						p.randomize(++seed);
						p.load(prog);
						p.jit.dsp->m_jitBufferLast.fill(0);
						ASSERT_TRUE(translates(p.jit, 0x102));
						const auto* chain = p.jit.dsp->getJit().getCurrentChain();
						ASSERT_TRUE(p.run(prog.end));
						EXPECT_EQ("", p.differences());
						EXPECT_EQ(0x123u, p.jit.regs().lc);
						EXPECT_EQ(expectedBufferLast(!v.plainMemory, count, w, ptr), p.jit.dsp->m_jitBufferLast[0]);
						EXPECT_EQ(0u, fallbackWords(p.jit, chain, 0x100));
					}
				}
			}
		}
	}

	// The first pass of a pure move keeps its source words, limited, for the later passes to store: MOVE A and
	// MOVE B,L with A beyond 24 bits (L set) and B within 48, in every count form; an immediate count of one keeps
	// nothing.
	TEST(JitRepConfined, PureMoveSourcesAreReadOnceForAllPasses)
	{
		const struct
		{
			const char* name;
			TWord word;
			std::vector<TWord> kept;
		} moves[] = {
			{"MOVE A,X:(R0)+", encode(Movex_ea, {{'d', kA}, {'W', 0}, {'M', 3}, {'R', 0}}), {0x7fffff}},
			{"MOVE A,X:$20", encode(Movex_aa, {{'d', kA}, {'W', 0}, {'a', 0x20}}), {0x7fffff}},
			{"MOVE B,L:(R0)-", encode(Movel_ea, {{'L', 5}, {'W', 0}, {'M', 2}, {'R', 0}}), {0xedcba9, 0x876543}},
		};
		LogCapture log;
		for(const auto& count : kCounts)
		{
			for(const auto& move : moves)
			{
				SCOPED_TRACE(std::string(count.name) + ", " + move.name);
				const Program prog = repProgram(count, {move.name, move.word}, {"linear", 0xffffff, 0x400});
				Pair p(false, kExternal);
				p.randomize(2);
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				// an immediate count of one translates its only pass as the last
				const bool once = count.word == repImm(1);
				for(size_t i = 0; i < move.kept.size(); ++i)
					EXPECT_EQ(once ? 0u : move.kept[i], p.jit.dsp->m_jitRepSources[i]) << "word " << i;
			}
		}
	}
}
