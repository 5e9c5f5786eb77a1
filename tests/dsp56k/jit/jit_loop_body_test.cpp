// A whole DO loop body of translated words runs all its passes inside its block, its registers held in host
// registers and its counters added once. Entered while its own loop is not the one running (LF clear, or
// another loop's LA), it must still do what the interpreter does: run its words once and go on.

#include <array>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"
#include "jit_program_generator.h"
#include "../test_random.h"

#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jitblockchain.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kStart = 0x100;
		constexpr TWord kBody = 0x102;
		constexpr TWord kLast = 0x104;		// the body's last word (LA)
		constexpr TWord kEnd = 0x105;

		// DO #5 over a body of MACs with modulo XY moves and an ADD with an X move (or the given three words);
		// JMP to itself after it
		Program loopProgram(const std::array<TWord, 3>& _body = {0xf098d2, 0xf598fa, 0x565910})
		{
			Program p;
			p.address = kStart;
			p.words = {doImm(5), kLast, _body[0], _body[1], _body[2], jmp(kEnd)};
			p.end = kEnd;
			p.setup = [](Machine& _m)
			{
				_m.dsp->set_m(0, 15);
				_m.dsp->set_m(4, 15);
				_m.regs().r[0] = 0x100;
				_m.regs().r[4] = 0x200;
				_m.regs().r[1] = 0x400;
			};
			return p;
		}

		// Steps the JIT, lets the interpreter catch up to its instruction count and compares.
		std::string stepBoth(Pair& _p, const int _steps)
		{
			for(int i = 0; i < _steps; ++i)
			{
				_p.jit.dsp->exec();
				for(int n = 0; n < 1000 && _p.ref.dsp->getInstructionCounter() < _p.jit.dsp->getInstructionCounter(); ++n)
					_p.ref.dsp->stepInterpreted();
			}
			return _p.differences();
		}

		// Both machines from the program's start again, after _edit: the differences after the run, or why there
		// are none to compare.
		std::string runAgain(Pair& _p, const std::function<void(Machine&)>& _edit)
		{
			for(auto* m : {&_p.jit, &_p.ref})
			{
				_edit(*m);
				m->regs().pc = kStart;
			}
			if(!_p.run(kEnd))
				return "not both at the end";
			return _p.differences();
		}

		struct Entry
		{
			const char* name;
			std::function<void(DspRegs&)> edit;
		};
	}

	TEST(JitLoopBody, WholeLoopRunsInsideItsBlockAsTheInterpreterRunsIt)
	{
		const std::pair<const char*, std::array<TWord, 3>> bodies[] = {
			{"MACs and an ADD with moves", {0xf098d2, 0xf598fa, 0x565910}},
			// IFcc reads N of the ADD before it, made current by a call out of the body: each pass counts itself
			{"a conditional ADD", {0x200020, 0x202b20, 0x200020}},
			// CLR clears the pending E, U and N of each pass: the ADD after it marks them again in every pass
			{"CLR between ADDs", {0x200020, 0x20001b, 0x200030}},
		};
		for(const auto& [name, words] : bodies)
		{
			SCOPED_TRACE(name);
			Pair p;
			p.randomize(3);
			p.load(loopProgram(words));
			ASSERT_TRUE(p.run(kEnd));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(p.ref.dsp->getCycleCounter(), p.jit.dsp->getCycleCounter());

			const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
			ASSERT_NE(nullptr, body);
			EXPECT_EQ(JitBlockInfo::EndLoopEnd, body->info.endReason);
			EXPECT_EQ(0u, body->fallbackCount);
		}
	}

	// TNE R7,R5 at the top of a pass looks at Z of the MACR of the pass before (reduced from a random program):
	// With X1 zero every MACR leaves B non-zero and Z clear, which the loop's entry has set: the second pass
	// transfers.
	TEST(JitLoopBody, TopOfAPassSeesTheConditionCodesOfThePassBefore)
	{
		Program prog = loopProgram({0x022f35, 0x0100ff, 0x000000});
		const auto setup = prog.setup;
		prog.setup = [setup](Machine& _m)
		{
			setup(_m);
			_m.regs().b = 0x0012340000000000;
			_m.regs().x = 0;
			_m.regs().sr |= srMask(SRB_Z);
			_m.regs().r[5] = 0x456;
			_m.regs().r[7] = 0x123;
		};
		Pair p;
		p.randomize(3);
		p.load(prog);
		ASSERT_TRUE(p.run(kEnd));
		EXPECT_EQ("", p.differences());
		EXPECT_EQ(0x123u, p.ref.regs().r[5]);
		const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
		ASSERT_NE(nullptr, body);
		EXPECT_EQ(0u, body->fallbackCount);
	}

	// R0 and R4 step twice a pass through their modulo buffers: a pass that wraps neither runs without wrap tests,
	// the pass that wraps one runs the tested steps. From every kind of start (the buffer's start, its last two
	// words, past its last word inside the mask), over enough passes to wrap several times, and again with a
	// buffer shrunk under the loop's code, which wraps in every pass.
	TEST(JitLoopBody, ModuloStepsWrapInThePassesTheInterpreterWrapsThem)
	{
		struct Case
		{
			const char* name;
			TWord m0, r0, m4, r4;
			TWord rerunM0, rerunR0;		// a second run with this M0 and R0 (rerunM0 0: none)
		};
		const Case cases[] = {
			{"modulo 16 from the buffers' start", 15, 0x100, 15, 0x200, 0, 0},
			{"modulo 16 from the last two words", 15, 0x10e, 15, 0x20f, 0, 0},
			{"modulo 16 from odd and even words", 15, 0x105, 15, 0x20a, 0, 0},
			{"modulo 13 from past the last word", 12, 0x10e, 12, 0x20d, 0, 0},
			{"modulo 8 and 9", 7, 0x103, 8, 0x204, 0, 0},
			{"modulo 2 at address 0 beside modulo 16", 1, 0x000, 15, 0x203, 0, 0},
			{"modulo 16, then modulo 2 at address 0", 15, 0x107, 15, 0x200, 1, 0x001},
			{"modulo 16, then modulo 3", 15, 0x107, 15, 0x200, 2, 0x102},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			Program prog;
			prog.address = kStart;
			prog.words = {doImm(41), kLast, 0xf098d2, 0xf598fa, 0x565910, jmp(kEnd)};
			prog.end = kEnd;
			prog.setup = [c](Machine& _m)
			{
				_m.dsp->set_m(0, c.m0);
				_m.dsp->set_m(4, c.m4);
				_m.regs().r[0] = c.r0;
				_m.regs().r[4] = c.r4;
				_m.regs().r[1] = 0x300;
			};
			// host views: only there does the loop's entry find the buffers inside the memory
			Pair p(false, 0x1800);
			p.randomize(7);
			p.load(prog);
			ASSERT_TRUE(p.run(kEnd));
			EXPECT_EQ("", p.differences());
			if(c.rerunM0)
			{
				EXPECT_EQ("", runAgain(p, [&c](Machine& _m)
				{
					_m.dsp->set_m(0, c.rerunM0);
					_m.regs().r[0] = c.rerunR0;
				}));
			}
			EXPECT_EQ(p.ref.dsp->getCycleCounter(), p.jit.dsp->getCycleCounter());
			const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
			ASSERT_NE(nullptr, body);
			EXPECT_TRUE(body->carriedLoop);
		}
	}

	// Buffers of random sizes and starts (past the last word too) under bodies that step R0 and R4 up two or three
	// times a pass, some reading R0 as data too, over random pass counts: every pass, tested or not, steps as the
	// interpreter does.
	TEST(JitLoopBody, ModuloStepsOfRandomBuffersAsTheInterpreterTakesThem)
	{
		const std::pair<const char*, std::array<TWord, 3>> bodies[] = {
			{"MACs with XY moves, R0 and R4 twice", {0xf098d2, 0xf598fa, 0x565910}},
			{"three MOVE X:(R0)+,X0, R0 three times", {0x44d800, 0x44d800, 0x44d800}},
			// R0 read as data too: its value in the middle of the pass counts
			{"three MOVE R0,X:(R0)+", {0x605800, 0x605800, 0x605800}},
			{"MOVE R0,Y:(R4)+ between two MOVE X:(R0)+,X0", {0x44d800, 0x685c00, 0x44d800}},
		};
		test::TestRandom rng(0x6d6f64);
		for(uint32_t i = 0; i < 32; ++i)
		{
			const auto& [name, words] = bodies[i % std::size(bodies)];
			const auto buffer = [&](const TWord _area, TWord& _m, TWord& _r)
			{
				const uint32_t modulus = 2 + rng.below(63);
				uint32_t mask = 1;
				while(mask < modulus)
					mask <<= 1;
				_m = modulus - 1;
				_r = _area + rng.below(mask);
			};
			TWord m0, r0, m4, r4;
			buffer(0x100, m0, r0);
			buffer(0x200, m4, r4);
			const uint32_t passes = 1 + rng.below(80);
			SCOPED_TRACE(std::string(name) + ", M0 " + std::to_string(m0) + " R0 " + std::to_string(r0) + ", M4 " +
				std::to_string(m4) + " R4 " + std::to_string(r4) + ", passes " + std::to_string(passes));

			Program prog;
			prog.address = kStart;
			prog.words = {doImm(passes), kLast, words[0], words[1], words[2], jmp(kEnd)};
			prog.end = kEnd;
			prog.setup = [=](Machine& _m)
			{
				_m.dsp->set_m(0, m0);
				_m.dsp->set_m(4, m4);
				_m.regs().r[0] = r0;
				_m.regs().r[4] = r4;
				_m.regs().r[1] = 0x300;
			};
			Pair p(false, 0x1800);
			p.randomize(i);
			p.load(prog);
			ASSERT_TRUE(p.run(kEnd));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(p.ref.dsp->getCycleCounter(), p.jit.dsp->getCycleCounter());
		}
	}

	// Passes that wrap no buffer run two at a time where both stay below every buffer's last word and LC leaves two;
	// otherwise one, unchecked or checked. Odd and even pass counts (the last pass alone, or LC reaching 0 at the
	// end of a pair), registers one pass from a wrap (a pair would wrap, one pass does not), at other positions
	// in buffers of other sizes, stepped up by equal and unequal counts: all as the interpreter runs them.
	TEST(JitLoopBody, PassesRunInPairsWhereNoBufferWrapsAsTheInterpreterRunsThem)
	{
		const TWord moveYR4Y0 = enc(Movey_ea, {{'d', 6}, {'W', 1}, {'M', 3}, {'R', 4}});	// MOVE Y:(R4)+,Y0
		const std::pair<const char*, std::array<TWord, 3>> bodies[] = {
			{"MACs and an ADD, R0 and R4 twice", {0xf098d2, 0xf598fa, 0x565910}},
			{"R0 twice, R4 three times", {0xf098d2, 0xf598fa, moveYR4Y0}},
			{"R0 three times, R4 twice", {0x44d800, 0xf098d2, 0xf598fa}},
			// LC counts every pass: the pair's first pass must not see the count of the second
			{"two MOVE X:(R0)+,X0 and MOVEC LC,X:(R1)+", {0x44d800, 0x44d800, enc(Movec_ea, {{'W', 0}, {'M', 3}, {'R', 1}, {'S', 0}, {'D', 31}})}},
		};
		struct Buffers
		{
			const char* name;
			TWord m0, r0, m4, r4;
		};
		const Buffers buffers[] = {
			{"modulo 16 from the start", 15, 0x100, 15, 0x200},
			{"R0 three words from its end", 15, 0x10c, 15, 0x200},
			{"R4 three words from its end", 15, 0x100, 15, 0x20c},
			{"modulo 16 and 13 from odd words", 15, 0x105, 12, 0x203},
			{"modulo 32 and 12 near their ends", 31, 0x11b, 11, 0x207},
		};
		for(const auto& [bodyName, words] : bodies)
		{
			for(const auto& b : buffers)
			{
				// DO N7: one machine runs the loop with each count in turn, the block translated once
				Program prog;
				prog.address = kStart;
				prog.words = {0x06df00, kLast, words[0], words[1], words[2], jmp(kEnd)};
				prog.end = kEnd;
				prog.setup = [&b](Machine& _m)
				{
					_m.dsp->set_m(0, b.m0);
					_m.dsp->set_m(4, b.m4);
				};
				Pair p(false, 0x1800);
				p.randomize(b.r0 + b.r4);
				p.load(prog);
				for(const uint32_t passes : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 1000u})
				{
					SCOPED_TRACE(std::string(bodyName) + ", " + b.name + ", " + std::to_string(passes) + " passes");
					EXPECT_EQ("", runAgain(p, [&b, passes](Machine& _m)
					{
						_m.regs().r[0] = b.r0;
						_m.regs().r[4] = b.r4;
						_m.regs().r[1] = 0x300;
						_m.regs().n[7] = passes;
					}));
					EXPECT_EQ(p.ref.dsp->getCycleCounter(), p.jit.dsp->getCycleCounter());
				}
				const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
				ASSERT_NE(nullptr, body);
				EXPECT_TRUE(body->carriedLoop);
			}
		}
	}

	// TNE X0,B at the top of a pass looks at Z of the ADD that ended the pass before, also between the two passes
	// run in a row: the words under R0 make A 0 after every second pass, and B goes to Y:(R4)+ in every pass.
	TEST(JitLoopBody, TopOfEachPassOfAPairSeesTheConditionCodesOfThePassBefore)
	{
		const TWord tneX0B = enc(Tcc_S1D1, {{'C', 2}, {'J', 4}, {'d', 1}});
		const TWord addLoadStoreB = 0xb39840;	// ADD X0,A X:(R0)+,X0 B,Y:(R4)+
		const TWord addLoad = 0x44d840;			// ADD X0,A X:(R0)+,X0
		// odd words distinct, even words such that each pass adds 0x100000 and 0 alternately to A
		std::array<TWord, 16> words{};
		for(uint32_t k = 0; k < 8; ++k)
			words[2 * k + 1] = 0x010000 * (k + 1);
		for(uint32_t k = 0; k < 8; ++k)
		{
			const int32_t sum = (k & 1) ? -0x100000 : 0x100000;
			words[2 * k] = static_cast<TWord>(sum - static_cast<int32_t>(words[(2 * k + 15) % 16])) & 0xffffff;
		}
		for(const uint32_t passes : {2u, 7u, 20u})
		{
			SCOPED_TRACE(std::to_string(passes) + " passes");
			Program prog;
			prog.address = kStart;
			prog.words = {doImm(passes), kLast, tneX0B, addLoadStoreB, addLoad, jmp(kEnd)};
			prog.end = kEnd;
			prog.setup = [&words](Machine& _m)
			{
				_m.dsp->set_m(0, 15);
				_m.regs().r[0] = 0x100;
				_m.regs().r[4] = 0x200;
				EMemArea x = MemArea_X;
				for(TWord i = 0; i < 16; ++i)
					_m.memory.dspWrite(x, 0x100 + i, words[i]);
				_m.regs().a = 0;
				_m.regs().b = 0;
				_m.regs().x = words[15];
				_m.regs().sr &= ~srMask(SRB_Z);
			};
			Pair p(false, 0x1800);
			p.randomize(5);
			p.load(prog);
			ASSERT_TRUE(p.run(kEnd));
			EXPECT_EQ("", p.differences());
			// A is 0 after every second pass
			EXPECT_EQ((passes & 1) ? 0x0010000000000000ull : 0ull, static_cast<uint64_t>(p.ref.regs().a));
			const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
			ASSERT_NE(nullptr, body);
			EXPECT_TRUE(body->carriedLoop);
		}
	}

	// In a pass that wraps no buffer, an XY move loading X0 through (R0)+ and the next one loading X1 through
	// (R0)+ read both words in one load, made where the second loads (likewise Y0 and Y1 through R4). Bodies
	// where that is wrong must load each word where it stands: the second word's ALU operation reads X0 or Y0,
	// either move stores where the first loads (external X and Y words are the same memory), the loads
	// come in the other order, through other registers or steps down, or a word between reads R0. Every body
	// runs from each buffer start (at its first word, at an odd word, with the pair across the buffer's end),
	// with buffers at the X and Y space's end too, with and without BMI.
	TEST(JitLoopBody, PairedXyLoadsOfAPassMatchTheInterpreter)
	{
		// an XY move: X side load (else store) of register ee through Rn with mode mm (3: (Rn)+, 2: (Rn)-),
		// Y side likewise; the ALU operation's byte
		const auto xy = [](const TWord _alu, const bool _xLoad, const uint32_t _ee, const uint32_t _xMm, const uint32_t _xR,
			const bool _yLoad, const uint32_t _ff, const uint32_t _yMm, const uint32_t _yRr)
		{
			return 0x800000 | (TWord(_yLoad) << 22) | (_yMm << 20) | (_ee << 18) | (_ff << 16) | (TWord(_xLoad) << 15) |
				(_yRr << 13) | (_xMm << 11) | (_xR << 8) | _alu;
		};
		constexpr TWord kMacY0X0A = 0xd2, kMacY1X1B = 0xfa, kMacX1X0B = 0xaa, kMacY1Y0B = 0xba;
		const TWord loads0 = xy(kMacY0X0A, true, 0, 3, 0, true, 0, 3, 0);	// MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0
		const TWord loads1 = xy(kMacY1X1B, true, 1, 3, 0, true, 1, 3, 0);	// MAC Y1,X1,B X:(R0)+,X1 Y:(R4)+,Y1
		const TWord addStore = 0x565910;									// ADD B,A A,X:(R1)+

		struct Row
		{
			const char* name;
			std::array<TWord, 3> words;
			TWord x, y;		// the buffers' starts, modulo 16
		};
		const Row rows[] = {
			{"X0 then X1, Y0 then Y1", {loads0, loads1, addStore}, 0x100, 0x200},
			{"the second MAC reads X0", {loads0, xy(kMacX1X0B, true, 1, 3, 0, true, 1, 3, 0), addStore}, 0x100, 0x200},
			{"the second MAC reads Y0", {loads0, xy(kMacY1Y0B, true, 1, 3, 0, true, 1, 3, 0), addStore}, 0x100, 0x200},
			{"X1 then X0, Y1 then Y0", {xy(kMacY0X0A, true, 1, 3, 0, true, 1, 3, 0), xy(kMacY1X1B, true, 0, 3, 0, true, 0, 3, 0), addStore}, 0x100, 0x200},
			{"X0 through R0, X1 through R1", {loads0, xy(kMacY1X1B, true, 1, 3, 1, true, 1, 3, 0), addStore}, 0x100, 0x200},
			{"X0 then X1, Y0 then Y1 through (Rn)-", {xy(kMacY0X0A, true, 0, 2, 0, true, 0, 2, 0), xy(kMacY1X1B, true, 1, 2, 0, true, 1, 2, 0), addStore}, 0x100, 0x200},
			// A,X:(R0)+ stores over the word that Y:(R4)+,Y0 loaded: R0 one word below R4 in external memory
			{"the second move stores the first's Y word", {loads0, xy(kMacY1X1B, false, 2, 3, 0, true, 1, 3, 0), addStore}, 0x1900, 0x1901},
			// the first move's store lands on the word its other side loads: a move stores before it loads, so the
			// load held back to the second move must see the stored word too
			{"the first move stores Y0 over its X word", {xy(kMacY0X0A, true, 0, 3, 0, false, 0, 3, 0), loads1, addStore}, 0x1900, 0x1900},
			{"the first move stores X0 over its Y word", {xy(kMacY0X0A, false, 0, 3, 0, true, 0, 3, 0), loads1, addStore}, 0x1900, 0x1900},
			{"a MOVE R0,Y:(R4)+ between", {loads0, 0x685c00, loads1}, 0x100, 0x200},
			{"buffers at the memory's end", {loads0, loads1, addStore}, 0x1ff0, 0x1ff0},
		};
		for(const bool bmi : {true, false})
		{
			const SeamScope seams(memorySeams(false, bmi));
			for(const auto& row : rows)
			{
				for(const TWord offset : {0u, 5u, 14u, 15u})
				{
					SCOPED_TRACE(std::string(row.name) + (bmi ? "" : ", no BMI") + ", start +" + std::to_string(offset));
					Program prog;
					prog.address = kStart;
					prog.words = {doImm(23), kLast, row.words[0], row.words[1], row.words[2], jmp(kEnd)};
					prog.end = kEnd;
					prog.setup = [&row, offset](Machine& _m)
					{
						_m.dsp->set_m(0, 15);
						_m.dsp->set_m(4, 15);
						_m.regs().r[0] = row.x + ((row.x & 1) + offset) % 16 - (row.x & 1);
						_m.regs().r[4] = row.y + ((row.y & 1) + offset) % 16 - (row.y & 1);
						_m.regs().r[1] = 0x300;
					};
					Pair p(false, 0x1800);
					p.randomize(11);
					p.load(prog);
					ASSERT_TRUE(p.run(kEnd));
					EXPECT_EQ("", p.differences());
					const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
					ASSERT_NE(nullptr, body);
					EXPECT_TRUE(body->carriedLoop);
				}
			}
		}
	}

	// TNE R7,R5 at the top of the second pass looks at Z of the ADD X,A that ended the first, whose result the
	// pass kept in A's host register: two ADDs of -1.0 take A from 2.0 to 0, so R5 keeps its value; the record's
	// last result from before the loop is not zero.
	TEST(JitLoopBody, TopOfAPassSeesTheLastResultOfThePassBefore)
	{
		Program prog = loopProgram({0x022f35, 0x200020, 0x200020});
		prog.words[0] = doImm(2);
		const auto setup = prog.setup;
		prog.setup = [setup](Machine& _m)
		{
			setup(_m);
			_m.regs().a = 0x0100000000000000;
			_m.regs().x = 0x800000000000;
			_m.regs().sr |= srMask(SRB_Z);
			_m.regs().r[5] = 0x456;
			_m.regs().r[7] = 0x123;
			_m.dsp->m_ccrLastResult = 0x0000100000000000;
		};
		Pair p;
		p.randomize(3);
		p.load(prog);
		ASSERT_TRUE(p.run(kEnd));
		EXPECT_EQ("", p.differences());
		EXPECT_EQ(0x456u, p.ref.regs().r[5]);
		const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
		ASSERT_NE(nullptr, body);
		EXPECT_TRUE(body->carriedLoop);
	}

	// The ADD or SUB of the other accumulator that ends a pass leaves its C and V to the loop's exit when no word
	// of the body reads them: after the loop they must be the last pass's, and L must hold every pass's overflow.
	// The sums step A by 128.0 a pass from 0 and the pass count decides where the carry and the overflow fall:
	// ADD overflows in pass 2 and carries in pass 4, SUB borrows in pass 1 and overflows in pass 3. C and V are
	// set before the loop, which no pass but the last may leave. An ADC reading the carry of the pass before, and
	// a move writing the source, need the bits of every pass.
	TEST(JitLoopBody, CarryAndOverflowAfterTheLoopAreThoseOfItsLastPass)
	{
		const std::pair<const char*, std::array<TWord, 3>> bodies[] = {
			{"ADD B,A", {0x44d800, 0x000000, 0x200010}},
			{"SUB B,A", {0x44d800, 0x000000, 0x200014}},
			{"ADD A,B with a store of A", {0x44d800, 0x000000, 0x565918}},
			{"SUB A,B", {0x44d800, 0x44d800, 0x20001c}},
			{"MACs and an ADD with moves", {0xf098d2, 0xf598fa, 0x565910}},
			{"ADC X,A before the ADD", {0x200021, 0x000000, 0x200010}},
			{"ADD B,A X:(R0)+,B", {0x44d800, 0x000000, 0x57d810}},
		};
		for(const auto& [name, words] : bodies)
		{
			for(const uint32_t passes : {1u, 2u, 3u, 4u, 5u, 9u})
			{
				for(const bool views : {false, true})
				{
					SCOPED_TRACE(std::string(name) + ", " + std::to_string(passes) + " passes" + (views ? ", host views" : ""));
					Program prog = loopProgram(words);
					prog.words[0] = doImm(passes);
					const auto setup = prog.setup;
					prog.setup = [setup](Machine& _m)
					{
						setup(_m);
						_m.regs().a = 0;
						_m.regs().b = 0x4000000000000000;
						_m.regs().x = 0;
						_m.regs().sr = (_m.regs().sr & ~srMask(SRB_L)) | srMask(SRB_C) | srMask(SRB_V);
					};
					Pair p(false, views ? 0x1800 : 0);
					p.randomize(passes);
					p.load(prog);
					ASSERT_TRUE(p.run(kEnd));
					EXPECT_EQ("", p.differences());
					const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
					ASSERT_NE(nullptr, body);
					EXPECT_TRUE(body->carriedLoop);
				}
			}
		}
	}

	TEST(JitLoopBody, AnalysisListsTheCyclesOfEachInstruction)
	{
		Machine m;
		// MAC with XY moves, MOVE X:(R0+N0),X0 (an extra cycle for its address), REP #3 with its ADD, JMP
		const std::vector<TWord> words{0xf098d2, 0x44c800, repImm(3), 0x200020, jmp(0x200)};
		for(size_t i = 0; i < words.size(); ++i)
			m.dsp->memWriteP(0x200 + static_cast<TWord>(i), words[i]);

		const auto& ops = m.dsp->getOpcodes();
		std::vector<uint32_t> expected;
		for(const TWord a : {0x200u, 0x201u, 0x202u, 0x204u})
		{
			TWord opA, opB;
			m.memory.getOpcode(a, opA, opB);
			Instruction first, second;
			ops.getInstructionTypes(opA, first, second);
			expected.push_back(calcCycles(first, second, a, opA, 0, 0));
		}
		// the REP's entry holds the instruction it repeats too
		{
			Instruction first, second;
			ops.getInstructionTypes(0x200020, first, second);
			expected[2] += calcCycles(first, second, 0x203, 0x200020, 0, 0);
		}
		EXPECT_EQ(2u, expected[1]);

		JitBlockInfo info;
		std::vector<uint32_t> cycles{99};
		JitBlock::getInfo(info, *m.dsp, 0x200, m.dsp->getJit().getConfig(), nullptr, {}, {}, {}, &cycles);
		EXPECT_EQ(expected, cycles);
		EXPECT_EQ(5u, info.instructionCount);
		EXPECT_EQ(JitBlockInfo::EndBranch, info.endReason);
	}

	TEST(JitLoopBody, BodyEnteredOutsideItsLoopDoesWhatTheInterpreterDoes)
	{
		const Entry entries[] = {
			{"LF clear", [](DspRegs& _r) { _r.sr &= ~(1u << SRB_LF); }},
			{"another loop's LA", [](DspRegs& _r) { _r.sr |= 1u << SRB_LF; _r.la = 0x300; _r.lc = 3; }},
		};

		for(const auto& e : entries)
		{
			SCOPED_TRACE(e.name);
			Pair p;
			p.randomize(5);
			p.load(loopProgram());
			// the loop once as written, which compiles the body as a whole-loop block
			ASSERT_TRUE(p.run(kEnd));
			ASSERT_EQ("", p.differences());

			for(auto* m : {&p.jit, &p.ref})
			{
				e.edit(m->regs());
				m->regs().pc = kBody;
			}
			EXPECT_EQ("", stepBoth(p, 6));
			EXPECT_EQ(p.ref.dsp->getCycleCounter(), p.jit.dsp->getCycleCounter());
			EXPECT_NE(nullptr, p.jit.dsp->getJit().getCurrentChain()->getBlock(kBody));
		}
	}
}

namespace dsp56k::jittest
{
	namespace
	{
		// A program whose whole-loop body block is entered while its loop is not the running one, or whose entry
		// refuses the body's buffers: the body runs as host code all the same, as the interpreter runs it.
		struct OffLoopCase
		{
			const char* name;
			std::vector<TWord> words;		// at 0x100, before selfJumpProgram's closing jumps
			TWord body;						// the whole-loop body block
			std::function<void(Machine&)> setup;
			int64_t a = -1;					// A after the run (-1: not checked)
			std::function<void(Machine&)> rerun;	// a second run from 0x100 after this edit (none: no second run)
		};

		const TWord kIncA = enc(Inc, {{'d', 0}});
		const TWord kDecB = enc(Dec, {{'d', 1}});
		constexpr TWord kMoveXR0X0 = 0x44d800;		// MOVE X:(R0)+,X0
		constexpr TWord kAddX0A = 0x200040;
		constexpr TWord kDoN7 = 0x06df00;
		constexpr uint32_t kGT = 7, kLT = 9;

		void zeroAB(Machine& _m, const int64_t _b)
		{
			_m.regs().a = 0;
			_m.regs().b = _b << 8;
		}

		std::vector<OffLoopCase> offLoopCases()
		{
			return {
				// DO #3 over two INC A, then B counts two jumps back into the body: one more pass each, LF clear
				{"a jump back into the body after its loop ended", {doImm(3), 0x103, kIncA, kIncA, kDecB, jcc(kGT, 0x102)}, 0x102,
					[](Machine& _m) { zeroAB(_m, 2); }, 8 << 8, {}},
				{"LF clear with LA on the body's last word", {doImm(3), 0x103, kIncA, kIncA, kDecB, jcc(kGT, 0x102)}, 0x102,
					[](Machine& _m) { zeroAB(_m, 2); _m.regs().la = 0x103; _m.regs().lc = 7; }, 8 << 8, {}},
				// the outer loop's LA is the running one when its first pass jumps into the inner body
				{"a jump into the body while an outer loop runs", {doImm(2), 0x108, doImm(3), 0x105, kIncA, kIncA, kDecB, jcc(kGT, 0x104), 0}, 0x104,
					[](Machine& _m) { zeroAB(_m, 2); }, 14 << 8, {}},
				// a second DO ending on the body's last word runs its passes from the JMP into the body
				{"another loop's passes ending on the body's last word", {doImm(3), 0x103, kIncA, kIncA, kDecB, jcc(kLT, 0x10a), doImm(2), 0x103, jmp(0x102)}, 0x102,
					[](Machine& _m) { zeroAB(_m, 1); }, 10 << 8, {}},
				// a DO FOREVER ending on the body's last word, its passes from DEC B, BRKLT and the JMP into the body
				{"a DO FOREVER's passes ending on the body's last word", {doImm(3), 0x103, kIncA, kIncA, kDecB, jcc(kLT, 0x10c), enc(DoForever, {}), 0x103,
					kDecB, enc(BRKcc, {{'C', kLT}}), jmp(0x102)}, 0x102, [](Machine& _m) { zeroAB(_m, 3); }, 10 << 8, {}},
				// with host views the entry finds the buffer past the memory's end: every pass runs the plain body
				{"a modulo buffer past the memory's end", {doImm(5), 0x103, kMoveXR0X0, kAddX0A}, 0x102,
					[](Machine& _m) { _m.dsp->set_m(0, 15); _m.regs().r[0] = 0x2004; }, -1, {}},
				// compiled where R0's passes stay inside the memory, run again where the last ones leave it
				{"a linear register whose passes leave the memory", {kDoN7, 0x103, kMoveXR0X0, kAddX0A}, 0x102,
					[](Machine& _m) { _m.regs().r[0] = 0x1ff0; _m.regs().n[7] = 5; }, -1,
					[](Machine& _m) { _m.regs().r[0] = 0x1ffd; _m.regs().n[7] = 5; }},
			};
		}

		class JitLoopBodyOffLoop : public ::testing::TestWithParam<MemoryVariant> {};
	}

	TEST_P(JitLoopBodyOffLoop, BodyEnteredOffItsLoopRunsAsHostCode)
	{
		const SeamScope scope(memorySeams(GetParam().plainMemory, GetParam().bmi));
		LogCapture log;
		uint32_t seed = 0;
		for(const auto& c : offLoopCases())
		{
			SCOPED_TRACE(c.name);
			Pair p(false, GetParam().externalStart);
			p.randomize(++seed);
			const Program prog = selfJumpProgram(c.words, c.setup);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end, 1000));
			ASSERT_EQ("", p.differences());
			if(c.a >= 0)
			{
				EXPECT_EQ(c.a, p.ref.regs().a);
			}
			if(c.rerun)
			{
				for(auto* m : {&p.jit, &p.ref})
				{
					c.rerun(*m);
					m->regs().pc = prog.address;
				}
				ASSERT_TRUE(p.run(prog.end, 1000));
				ASSERT_EQ("", p.differences());
			}
			const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(c.body);
			ASSERT_NE(nullptr, body);
			EXPECT_TRUE(body->carriedLoop);
			EXPECT_EQ(0u, interpretedWords(p.jit, prog.address, prog.end + 1));
		}
	}

	INSTANTIATE_TEST_SUITE_P(EveryMemory, JitLoopBodyOffLoop, ::testing::ValuesIn(kEveryMemoryVariant), memoryVariantName);
}

namespace dsp56k::jittest
{
	// Random bodies of one to four plain words under DO #n, entered again by a jump after the loop (LF clear), by
	// a second loop ending on the body's last word, and by a jump while an outer loop runs, some over a buffer
	// that the body's entry refuses. The programs never end: both engines are compared wherever they have run as
	// many instructions, and no word of them may have run through the interpreter.
	TEST(JitLoopBody, RandomBodiesEnteredOffTheirLoopAsTheInterpreterRunsThem)
	{
		static const Opcodes opcodes;
		const SeamScope scope(memorySeams(false, true));
		LogCapture log;
		uint32_t carried = 0;
		constexpr uint32_t kPrograms = 45;
		for(uint64_t seed = 1; seed <= kPrograms; ++seed)
		{
			ProgramGenerator gen(opcodes, seed, GeneratorOptions{});
			test::TestRandom rng(seed);
			std::vector<TWord> body;
			for(uint32_t i = 1 + rng.below(4); i-- > 0;)
			{
				const auto w = gen.plainInstruction();
				body.insert(body.end(), w.begin(), w.end());
			}
			const uint32_t shape = seed % 3;
			// the outer loop's DO first in the third shape
			const TWord at = shape == 2 ? 0x104 : 0x102;
			const TWord last = at + static_cast<TWord>(body.size()) - 1;
			std::vector<TWord> words;
			if(shape == 2)
				words = {doImm(3), last + 2};
			words.push_back(doImm(1 + rng.below(5)));
			words.push_back(last);
			words.insert(words.end(), body.begin(), body.end());
			if(shape == 1)
				words.insert(words.end(), {doImm(2), last});
			words.push_back(jmp(at));
			SCOPED_TRACE("seed " + std::to_string(seed) + ", shape " + std::to_string(shape));

			// a pair of its own: the interpreter keeps the loops it left running
			Pair p(false, 0x1800);
			p.randomize(static_cast<uint32_t>(seed));
			Program prog;
			prog.words = words;
			// now and then R0's buffer lies past the memory's end, where the entry refuses it
			prog.setup = [refused = rng.below(4) == 0](Machine& _m)
			{
				_m.dsp->set_m(0, 15);
				_m.dsp->set_m(4, 7);
				if(refused)
					_m.regs().r[0] = 0x2004;
			};
			p.load(prog);
			// the engine behind steps next; where both have run as many instructions, they must agree
			uint32_t compared = 0;
			for(int step = 0; step < 80; ++step)
			{
				const uint64_t j = p.jit.dsp->getInstructionCounter();
				const uint64_t r = p.ref.dsp->getInstructionCounter();
				if(j <= r)
					p.jit.dsp->exec();
				else
					p.ref.dsp->stepInterpreted(j - r);
				if(p.jit.dsp->getInstructionCounter() != p.ref.dsp->getInstructionCounter())
					continue;
				++compared;
				ASSERT_EQ("", p.differences()) << "at instruction " << p.jit.dsp->getInstructionCounter();
			}
			EXPECT_LT(5u, compared);
			EXPECT_EQ(0u, interpretedWords(p.jit, prog.address, prog.address + static_cast<TWord>(words.size())));
			const auto* b = p.jit.dsp->getJit().getCurrentChain()->getBlock(at);
			carried += b && b->info.pc == at && b->carriedLoop;
		}
		// most bodies are held whole: the plain copies ran
		EXPECT_GT(carried, kPrograms / 2);
	}
}
