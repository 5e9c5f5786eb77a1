// Program control through compiled blocks against the interpreter: branches and jumps of every form, calls and
// returns across blocks, DO and DOR in every count form, FOREVER, ENDDO and BRKcc, REP with immediate, register
// and memory counts, ANDI/ORI, IFcc, and the system stack's overflow. Both machines start from identical states
// and must end in identical ones; the words must run as host code, not through the interpreter's handlers.

#include <gtest/gtest.h>

#include "jit_fixture.h"

#include "dsp56k/jit/jitblockchain.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kNop = 0x000000;
		constexpr TWord kClrA = 0x200013;
		constexpr TWord kClrB = 0x20001b;
		constexpr TWord kAddXA = 0x200020;
		constexpr TWord kAddY1B = 0x200078;
		constexpr TWord kSubBA = 0x200014;
		constexpr TWord kRts = 0x00000c;
		constexpr TWord kRti = 0x000004;
		constexpr TWord kEnddo = 0x00008c;

		// register codes of the six-bit DDDDDD field
		constexpr uint32_t kX0 = 0x04, kY1 = 0x07, kA = 0x0e, kR2 = 0x12, kN3 = 0x1b;

		TWord jsr(const TWord _target) { return 0x0d0000 | (_target & 0xfff); }
		TWord jscc(const uint32_t _cccc, const TWord _target) { return 0x0f0000 | (_cccc << 12) | (_target & 0xfff); }
		// the 9-bit displacement of the short relative forms
		TWord shortDisp(const int32_t _d) { const uint32_t d = static_cast<uint32_t>(_d) & 0x1ff; return ((d >> 5) << 6) | (d & 0x1f); }
		TWord bra(const int32_t _d) { return 0x050c00 | shortDisp(_d); }
		TWord bsr(const int32_t _d) { return 0x050800 | shortDisp(_d); }
		TWord bscc(const uint32_t _cccc, const int32_t _d) { return 0x050000 | (_cccc << 12) | shortDisp(_d); }
		TWord bsrLong() { return 0x0d1080; }
		TWord bsccLong(const uint32_t _cccc) { return 0x0d1000 | _cccc; }
		TWord braRn(const uint32_t _r) { return 0x0d18c0 | (_r << 8); }
		TWord bccRn(const uint32_t _cccc, const uint32_t _r) { return 0x0d1840 | (_r << 8) | _cccc; }
		TWord bsrRn(const uint32_t _r) { return 0x0d1880 | (_r << 8); }
		TWord bsccRn(const uint32_t _cccc, const uint32_t _r) { return 0x0d1800 | (_r << 8) | _cccc; }
		// MMMRRR field of the ea forms
		TWord jmpEa(const uint32_t _mmmrrr) { return 0x0ac080 | (_mmmrrr << 8); }
		TWord jccEa(const uint32_t _cccc, const uint32_t _mmmrrr) { return 0x0ac0a0 | (_mmmrrr << 8) | _cccc; }
		TWord jsrEa(const uint32_t _mmmrrr) { return 0x0bc080 | (_mmmrrr << 8); }
		TWord jsccEa(const uint32_t _cccc, const uint32_t _mmmrrr) { return 0x0bc0a0 | (_mmmrrr << 8) | _cccc; }
		TWord count12(const uint32_t _n) { return ((_n & 0xff) << 8) | ((_n >> 8) & 0xf); }
		TWord dorImm(const uint32_t _n) { return 0x060090 | count12(_n); }
		TWord doReg(const uint32_t _d) { return 0x06c000 | (_d << 8); }
		TWord dorReg(const uint32_t _d) { return 0x06c010 | (_d << 8); }
		TWord doAa(const bool _y, const uint32_t _aa) { return 0x060000 | (_aa << 8) | (_y ? 0x40 : 0); }
		TWord dorAa(const bool _y, const uint32_t _aa) { return 0x060010 | (_aa << 8) | (_y ? 0x40 : 0); }
		TWord repReg(const uint32_t _d) { return 0x06c020 | (_d << 8); }
		TWord repAa(const bool _y, const uint32_t _aa) { return 0x060020 | (_aa << 8) | (_y ? 0x40 : 0); }
		TWord repEa(const bool _y, const uint32_t _mmmrrr) { return 0x064020 | (_mmmrrr << 8) | (_y ? 0x40 : 0); }
		TWord brk(const uint32_t _cccc) { return 0x000210 | _cccc; }
		TWord andi(const uint32_t _imm, const uint32_t _ee) { return 0x0000b8 | (_imm << 8) | _ee; }
		TWord ori(const uint32_t _imm, const uint32_t _ee) { return 0x0000f8 | (_imm << 8) | _ee; }
		TWord ifcc(const uint32_t _cccc, const uint32_t _alu) { return 0x202000 | (_cccc << 8) | _alu; }
		TWord ifccU(const uint32_t _cccc, const uint32_t _alu) { return 0x203000 | (_cccc << 8) | _alu; }
		constexpr TWord kDoForever = 0x000203;
		constexpr TWord kDorForever = 0x000202;

		struct Case
		{
			const char* name;
			Program program;
		};

		// The program at 0x100; its last word is a jump to itself, where both machines stop. Subroutines go to
		// 0x180 and above through _extra.
		Program program(std::vector<TWord> _words, std::function<void(Machine&)> _setup = {}, std::vector<std::pair<TWord, std::vector<TWord>>> _extra = {})
		{
			Program p = selfJumpProgram(std::move(_words));
			p.setup = [_setup, _extra](Machine& _m)
			{
				for(const auto& [at, words] : _extra)
				{
					for(size_t i = 0; i < words.size(); ++i)
						_m.dsp->memWriteP(at + static_cast<TWord>(i), words[i]);
				}
				if(_setup)
					_setup(_m);
			};
			return p;
		}

		void setWord(Machine& _m, EMemArea _area, const TWord _address, const TWord _value)
		{
			_m.memory.dspWrite(_area, _address, _value);
		}

		const std::vector<std::pair<TWord, std::vector<TWord>>> kSub = {{0x180, {kAddY1B, kRts}}};

		std::vector<Case> cases()
		{
			return {
				// branches and jumps
				{"BraAndBccRegisterRelative", program({
					braRn(2), kClrA, kClrA,				// R2 = 3: to 0x103
					kAddXA, bccRn(0, 3), kClrB,			// BCC R3 (R3 = 2)
					kAddXA, bccRn(8, 3), kClrB, kAddXA,	// BCS R3
				}, [](Machine& _m) { _m.regs().r[2] = 3; _m.regs().r[3] = 2; })},
				{"BranchBackwardsByRegister", program({
					kNop, bra(3), kAddXA, bra(3), kAddXA, braRn(1), kNop,	// BRA Rn with Rn = -3
				}, [](Machine& _m) { _m.regs().r[1] = 0xfffffd; })},
				{"JmpAndJccThroughAddressRegisters", program({
					jmpEa(0x18), kClrA,					// JMP (R0)+ to 0x102
					kAddXA, jccEa(0, 0x11), kNop,		// JCC (R1)-: R1 changes whether or not it jumps
					kAddXA, jccEa(8, 0x21), kNop,		// JCS (R1)
					kAddXA, jmpEa(0x30), 0x10b,			// JMP absolute
					kClrB,
				}, [](Machine& _m) { _m.regs().r[0] = 0x102; _m.regs().r[1] = 0x109; })},
				// subroutine calls and returns, across blocks
				{"JsrAndRtsEveryForm", program({
					jsr(0x180), kAddXA,
					jsrEa(0x30), 0x180,					// JSR absolute
					jsrEa(0x22), kAddXA,				// JSR (R2)
					bsr(0x80 - 6), kAddXA,				// BSR xxx to 0x180
					bsrLong(), 0x180 - 0x108,			// BSR xxxx
					bsrRn(3), kSubBA,					// BSR R3
				}, [](Machine& _m) { _m.regs().r[2] = 0x180; _m.regs().r[3] = 0x180 - 0x10a; }, kSub)},
				{"ConditionalCallsTakenAndNot", program({
					kAddXA, jscc(0, 0x180), jscc(8, 0x180),
					kAddXA, bscc(0, 0x80 - 4), bscc(8, 0x80 - 5),
					kAddXA, bsccLong(2), 0x180 - 0x107, bsccLong(10), 0x180 - 0x109,
					kAddXA, bsccRn(0, 3), bsccRn(8, 4),
					kAddXA, jsccEa(2, 0x1d), jsccEa(10, 0x25),	// JSNE (R5)+, JSEQ (R5)
				}, [](Machine& _m) { _m.regs().r[3] = 0x180 - 0x10c; _m.regs().r[4] = 0x180 - 0x10d; _m.regs().r[5] = 0x180; }, kSub)},
				{"NestedCallsAndReturnFromInterrupt", program({
					jsr(0x180), kAddXA, jsr(0x190), kClrB,
				}, {}, {{0x180, {jsr(0x188), kRts}}, {0x188, {kAddY1B, kRts}}, {0x190, {kAddXA, kRti}}})},
				// DO and DOR
				{"DoEveryCountSource", program({
					doReg(kX0), 0x102, kAddXA,
					doReg(kA), 0x105, kAddY1B,
					doAa(true, 5), 0x108, kAddXA,
					doReg(kN3), 0x10b, kSubBA,
					doAa(false, 6), 0x10e, kAddXA,
				}, [](Machine& _m)
				{
					_m.regs().x = 3;
					_m.regs().a = static_cast<int64_t>(0x0000000200000000ull);
					_m.regs().n[3] = 4;
					setWord(_m, MemArea_Y, 5, 2);
					setWord(_m, MemArea_X, 6, 0);	// a count of 0 skips the loop
				})},
				{"DoWithZeroCountsSkipTheBody", program({
					doImm(0), 0x102, kAddXA,
					doReg(kX0), 0x105, kAddXA,
					kClrB,
				}, [](Machine& _m) { _m.regs().x = 0; })},
				{"DoWithZeroCountRuns65536PassesWithSixteenBitCompatibility", program({
					doImm(0), 0x102, kAddXA,
					doReg(kX0), 0x105, kAddY1B,
				}, [](Machine& _m) { _m.regs().x = 0; _m.regs().sr |= 1u << SRB_SC; })},
				{"DorEveryCountSource", program({
					dorImm(3), 2, kAddXA,
					dorReg(kY1), 2, kAddY1B,
					dorAa(false, 7), 2, kAddXA,
				}, [](Machine& _m) { _m.regs().y = 0x000004000000ull; setWord(_m, MemArea_X, 7, 5); })},
				{"NestedDoAndDor", program({
					doImm(3), 0x107,
					dorImm(4), 3,
					kAddXA, kAddY1B,
					kSubBA,
					kNop,
				})},
				// loops ending on one word: when the inner one ends there, the one around it makes its loop end test
				// at once, and so on outwards
				{"TwoDoLoopsEndingOnOneWord", program({
					doImm(2), 0x105,
					kAddXA,
					doImm(3), 0x105,
					kAddY1B,			// LA of both
					kNop,
				})},
				{"TwoDorLoopsEndingOnOneWord", program({
					dorImm(3), 5,
					kAddXA,
					dorImm(2), 2,
					kAddY1B,			// LA of both
					kNop,
				})},
				{"ThreeLoopsEndingOnOneWord", program({
					doImm(2), 0x108,
					kAddXA,
					dorImm(3), 5,
					kSubBA,
					doImm(4), 0x108,
					kAddY1B,			// LA of all three
					kNop,
				})},
				{"LoopsEndingOnOneWordLeftByBrkccInTheInnerOne", program({
					doImm(3), 0x106,
					doImm(4), 0x106,
					kAddY1B, brk(13),	// BRKES in the second pass: on after LA, the outer loop still running
					kAddXA,				// LA of both
					kEnddo,				// leaves the outer loop
				}, [](Machine& _m) { _m.regs().b = 0; _m.regs().y = 0x400000000000ull; })},
				{"LoopsEndingOnOneWordWithEnddoInTheInnerOne", program({
					doImm(2), 0x105,
					doImm(3), 0x105,
					kEnddo,				// the word at LA runs as the outer loop's
					kAddY1B,			// LA of both
					kNop,
				})},
				{"LoopsEndingOnOneWordWithBrkccInTheOuterOne", program({
					doImm(4), 0x106,
					kAddXA, brk(8),		// BRKCS
					doImm(3), 0x106,
					kAddY1B,			// LA of both
					kNop,
				})},
				{"OuterLoopJumpingIntoTheInnerBodyAtItsEnd", program({
					doImm(6), 0x106,
					jcc(8, 0x106),		// JCS: the inner loop's body runs as the outer loop's last word
					kAddXA,
					doImm(2), 0x106,
					kAddY1B,			// LA of both
					kNop,
				})},
				{"LoopsEndingOnARepeatedWord", program({
					doImm(2), 0x105,
					doImm(3), 0x105,
					repImm(4),
					kAddY1B,			// LA of both
					kNop,
				})},
				{"LoopsEndingOnOneLongRep", program({
					doImm(2), 0x105,
					dorImm(3), 3,
					repImm(6),
					kAddXA,				// LA of both
					kNop,
				})},
				{"LoopsEndingOnOneJump", program({
					doImm(2), 0x104,
					doImm(3), 0x104,
					jcc(0, 0x105),		// LA of both
					kNop,
				})},
				{"LoopsEndingOnOneCall", program({
					doImm(2), 0x104,
					dorImm(3), 2,
					jsr(0x180),			// LA of both: the return ends the inner loop, the outer one tests at once
					kNop,
				}, {}, kSub)},
				{"DoForeverAroundALoopEndingOnItsWord", program({
					kDoForever, 0x106,
					kAddY1B, brk(13),	// BRKES: B needs its extension after the eighth pass
					doImm(3), 0x106,
					kAddXA,				// LA of both
					kNop,
				}, [](Machine& _m) { _m.regs().b = 0; _m.regs().y = 0x100000000000ull; })},
				{"DoForeverLeftByBrkcc", program({
					kClrB, kDoForever, 0x105,
					kAddY1B, brk(13), kSubBA,			// BRKES: leaves once B needs its extension
					kAddXA,
				}, [](Machine& _m) { _m.regs().y = 0x400000000000ull; })},
				{"DorForeverLeftByEnddo", program({
					kDorForever, 5,
					kAddXA, jcc(5, 0x105), kEnddo,		// ENDDO once A needs its extension, then on after the loop
					kAddY1B,
					kNop,
				}, [](Machine& _m) { _m.regs().a = 0; _m.regs().x = 0x400000000000ull; })},
				{"BrkccWithFalseConditionHasNoEffect", program({
					doImm(4), 0x103, brk(0), kAddXA,
				}, [](Machine& _m) { _m.regs().sr |= 1; })},
				{"CallsAsTheLastWordOfALoop", program({
					doImm(3), 0x102, jsr(0x180),		// returns to LA + 1, where the loop goes on
					doImm(2), 0x105, bsr(0x80 - 5),
					dorImm(4), 2, jscc(0, 0x180),
					doImm(2), 0x10d, kNop, jsrEa(0x30), 0x180,	// a two-word call ending at LA
					kClrB,
				}, {}, kSub)},
				{"BrkccAndEnddoAsTheLastWordOfALoop", program({
					doImm(3), 0x102, brk(0),
					doImm(3), 0x105, kEnddo,
					kClrB,
				})},
				{"LoopEndingOnABranch", program({
					doImm(5), 0x103, kAddXA, jcc(8, 0x104),
					kClrB,
				})},
				// REP
				{"RepImmediateCounts", program({
					repImm(1), kAddXA,
					repImm(4), kAddY1B,
					repImm(5), kAddXA,
					repImm(300), kSubBA,
					repImm(7), kNop,
				})},
				{"RepImmediateZeroRepeats65536Times", program({
					repImm(0), kAddXA,
					repImm(0), kNop,
				})},
				{"RepRegisterAndMemoryCounts", program({
					repReg(kX0), kAddXA,
					repReg(kR2), kAddY1B,
					repAa(true, 9), kSubBA,
					repReg(kN3), kAddXA,			// N3 = 0: 65536 repetitions
					repReg(kX0), kNop,
					repEa(false, 0x18), kAddY1B,	// REP X:(R0)+
					repEa(true, 0x24), kSubBA,		// REP Y:(R4)
				}, [](Machine& _m)
				{
					_m.regs().x = 6; _m.regs().r[2] = 1; _m.regs().n[3] = 0; setWord(_m, MemArea_Y, 9, 2);
					_m.regs().r[0] = 0x20; setWord(_m, MemArea_X, 0x20, 3);
					_m.regs().r[4] = 0x30; setWord(_m, MemArea_Y, 0x30, 7);
				})},
				{"RepOfParallelMoveAndInsideALoop", program({
					repImm(3), 0xf098d2,				// MAC with parallel moves
					doImm(3), 0x105,
					repImm(6), kAddXA,					// LC of the DO kept across the REP
					kNop,
				})},
				// status register and conditional execution
				{"AndiOriEveryRegister", program({
					kAddXA, ori(0x05, 1), andi(0xfe, 1), kAddXA, andi(0xf7, 1),
					ori(0x01, 2), ori(0x02, 3), andi(0xfd, 3), andi(0xff, 2),
					andi(0xfc, 0), ori(0x01, 0),
					kAddY1B,
				})},
				{"IfccAndIfccU", program({
					kAddXA, ifcc(0, 0x78), ifcc(8, 0x78), ifccU(2, 0x20), ifccU(10, 0x13),
					kSubBA, ifcc(3, 0x13), ifccU(11, 0x1b),
				})},
			};
		}

		using Variant = MemoryVariant;

		class JitProgram : public ::testing::TestWithParam<std::tuple<size_t, Variant>> {};

		TEST_P(JitProgram, MatchesInterpreterAsHostCode)
		{
			const auto [index, variant] = GetParam();
			const auto all = cases();
			const auto& c = all[index];

			SeamScope scope(memorySeams(variant.plainMemory, variant.bmi));

			expectAlikeFromSeeds(c.name, c.program, false, 0x1800, 400000, [](Pair& _p)
			{
				EXPECT_EQ(_p.ref.dsp->getCycleCounter(), _p.jit.dsp->getCycleCounter());
				EXPECT_EQ(0u, chainFallbackWords(_p.jit, 0x100, 0x200));
			});
		}

		std::string caseName(const ::testing::TestParamInfo<std::tuple<size_t, Variant>>& _info)
		{
			const auto [index, variant] = _info.param;
			return std::string(cases()[index].name) + memoryVariantSuffix(variant);
		}

		INSTANTIATE_TEST_SUITE_P(AllCases, JitProgram, ::testing::Combine(
			::testing::Range<size_t>(0, cases().size()),
			::testing::Values(Variant{false, true}, Variant{true, false})), caseName);

		// A DOR whose displacement is negative: LA lies before the DOR and the body reaches it by a jump back.
		TEST(JitLoops, DorWithNegativeDisplacementEndsItsLoopAtLA)
		{
			Program p;
			p.address = 0x100;
			p.words = {
				kAddXA,
				kAddY1B,				// 0x101: LA
				jmp(0x108),
				kNop,
				dorImm(3), 0xfffffd,	// 0x104: DOR #3 with LA = 0x101
				kClrA,
				jmp(0x100),
				jmp(0x108),				// end
			};
			p.end = 0x108;
			p.setup = [](Machine& _m) { _m.regs().pc = 0x103; };
			Pair pair;
			pair.randomize(4);
			pair.load(p);
			ASSERT_TRUE(pair.run(p.end));
			EXPECT_EQ("", pair.differences());
			EXPECT_EQ(pair.ref.dsp->getCycleCounter(), pair.jit.dsp->getCycleCounter());
			EXPECT_EQ(0u, pair.jit.regs().sp);
			EXPECT_EQ(0u, pair.jit.regs().sr & (1u << SRB_LF));
		}

		// Loops ending on one word run every pass of each: when the inner one ends there, the one around it makes
		// its loop end test at once. INC B at the shared LA counts the passes; each engine ends with the loops left,
		// their stack entries gone.
		TEST(JitLoops, LoopsEndingOnOneWordRunEveryPass)
		{
			constexpr TWord kIncB = 0x000009;
			const struct
			{
				const char* name;
				std::vector<TWord> words;
				uint32_t passes;
			} table[] = {
				{"DO 2, DO 3", {doImm(2), 0x104, doImm(3), 0x104, kIncB}, 6},
				{"DOR 3, DOR 2", {dorImm(3), 4, dorImm(2), 2, kIncB}, 6},
				{"DO 2, DOR 3, DO 4", {doImm(2), 0x106, dorImm(3), 4, doImm(4), 0x106, kIncB}, 24},
				{"DO 2, DO 3, REP 4", {doImm(2), 0x105, doImm(3), 0x105, repImm(4), kIncB}, 24},
				{"DO 2, DO 3, REP 6", {doImm(2), 0x105, doImm(3), 0x105, repImm(6), kIncB}, 36},
				{"DO 3, DO 1", {doImm(3), 0x104, doImm(1), 0x104, kIncB}, 3},
				{"DO 1, DO 1, DO 5", {doImm(1), 0x106, doImm(1), 0x106, doImm(5), 0x106, kIncB}, 5},
				{"DO 2, DO 3, JSR to INC B", {doImm(2), 0x104, doImm(3), 0x104, jsr(0x180)}, 6},
			};
			for(const auto& c : table)
			{
				SCOPED_TRACE(c.name);
				Pair p;
				p.randomize(7);
				p.load(program(c.words, [](Machine& _m) { _m.regs().b = 0; }, {{0x180, {kIncB, kRts}}}));
				ASSERT_TRUE(p.run(0x100 + static_cast<TWord>(c.words.size()) + 1));
				EXPECT_EQ("", p.differences());
				for(auto* m : {&p.jit, &p.ref})
				{
					EXPECT_EQ(static_cast<int64_t>(c.passes) << 8, m->regs().b);	// the record keeps B shifted left by 8
					EXPECT_EQ(0u, m->regs().sp);
					EXPECT_EQ(0u, m->regs().sr & (1u << SRB_LF));
				}
			}
		}

		// A DO counted by B1 (once run through the interpreter's handler, now host code) whose loop ends on the word
		// where the compiled loop around it ends: the outer loop makes its end test at once, as in the interpreter.
		TEST(JitLoops, InterpretedLoopEndingWhereACompiledLoopEnds)
		{
			constexpr uint32_t kB1 = 0x0d;
			for(const TWord outer : {doImm(2), dorImm(3)})
			{
				const bool dor = outer == dorImm(3);
				const Program prog = program({
					outer, dor ? 5u : 0x105u,
					kAddXA,
					doReg(kB1), 0x105,
					kAddXA,				// LA of both
					kNop,
				}, [](Machine& _m) { _m.regs().b = static_cast<int64_t>(0x0000000300000000ull); });	// B1 = 3
				expectAlikeFromSeeds(dor ? "DO B1 inside DOR #3" : "DO B1 inside DO #2", prog, false, 0x1800, 1000, [&](Pair& _p)
				{
					EXPECT_EQ(0u, _p.jit.regs().sp);
					EXPECT_EQ(0u, chainFallbackWords(_p.jit, 0x100, 0x106));
				});
			}
		}

		// Calls nested deeper than the sixteen entries: the stack error bit is set and one line logged, in both engines.
		TEST(JitStack, CallsNestedDeeperThanTheStackSetTheStackError)
		{
			std::vector<TWord> words;
			for(TWord i = 0; i < 18; ++i)
				words.push_back(jsr(0x101 + i));
			Program p;
			p.words = words;
			p.end = 0x100 + 18;
			p.words.push_back(jmp(p.end));

			LogCapture log;
			Pair pair;
			pair.randomize(5);
			pair.load(p);
			ASSERT_TRUE(pair.run(p.end));
			EXPECT_EQ("", pair.differences());
			EXPECT_NE(0u, pair.jit.regs().sp & kSpStackError);
			EXPECT_EQ(2u, log.count("System stack overflow"));	// one line per engine
		}

		// An interrupt raised inside a DO loop whose body returns to the dispatcher after every pass: its vector runs
		// between passes, and the loop goes on afterwards as in the interpreter.
		TEST(JitLoops, InterruptInTheMiddleOfALoop)
		{
			for(const uint64_t at : {5u, 9u, 14u, 30u})
			{
				SCOPED_TRACE("interrupt at instruction " + std::to_string(at));
				const Program prog = program({
					doImm(12), 0x104,
					kAddXA, jsr(0x180), kNop,
					kClrB,
				}, [](Machine& _m) { _m.regs().sr &= ~0x300u; _m.dsp->memWriteP(0x24, kAddY1B); _m.dsp->memWriteP(0x25, kSubBA); }, kSub);
				Pair p;
				p.randomize(6);
				p.load(prog);
				ASSERT_TRUE(p.runRaisingInterrupt(prog.end, at, 0x24, [&] { EXPECT_NE(0u, p.jit.regs().sr & (1u << SRB_LF)); }));
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				EXPECT_EQ(p.ref.dsp->getCycleCounter(), p.jit.dsp->getCycleCounter());
			}
		}

		// PFLUSH, PLOCKR, PUNLOCK, PUNLOCKR and VSL have no translation: each says so once, when its block is
		// translated, and runs as a no-operation of its own length, as in the interpreter.
		TEST(JitSystem, UntranslatedInstructionsRunAsNoOperationsWithANotice)
		{
			const Program prog = program({kAddXA, 0x000003, 0x00000f, 0x000123, 0x0ae081, 0x00000e, 0x000456, 0x0ae0c0, kAddY1B});
			Pair p;
			p.randomize(9);
			p.load(prog);
			testing::internal::CaptureStderr();
			ASSERT_TRUE(p.run(prog.end));
			const std::string err = testing::internal::GetCapturedStderr();
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x10a));
			for(const char* line : {"*** JIT errNotImplemented: opcode=$000003\n", "*** JIT errNotImplemented: opcode=$00000F\n",
				"*** JIT errNotImplemented: opcode=$0AE081\n", "*** JIT errNotImplemented: opcode=$00000E\n", "*** JIT errNotImplemented: opcode=$0AE0C0\n"})
				EXPECT_NE(std::string::npos, err.find(line)) << line;
		}

		// PLOCK through every register-addressed mode steps R2 as any effective address does and locks the
		// cache sector of the address it computed, in host code as in the interpreter.
		TEST(JitSystem, PlockWithARegisterAddressLocksTheSectorOfItsAddress)
		{
			// MMM, the address PLOCK locks (R2 = $1234, N2 = $100) and R2 after it
			const struct { uint32_t mmm; TWord locked; TWord r2; } modes[] = {
				{0, 0x1234, 0x1134}, {1, 0x1234, 0x1334}, {2, 0x1234, 0x1233}, {3, 0x1234, 0x1235},
				{4, 0x1234, 0x1234}, {5, 0x1334, 0x1234}, {7, 0x1233, 0x1233},
			};
			for(const auto& c : modes)
			{
				SCOPED_TRACE("MMM " + std::to_string(c.mmm));
				const TWord plock = 0x0bc081 | (c.mmm << 11) | (2u << 8);
				const Program prog = program({kAddXA, plock, kAddXA}, [](Machine& _m)
				{
					_m.regs().r[2] = 0x1234;
					_m.regs().n[2] = 0x100;
				});
				Pair p;
				p.randomize(3);
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x103));
				EXPECT_EQ(c.r2, p.jit.regs().r[2]);
				for(auto* m : {&p.jit, &p.ref})
				{
					const auto& cache = m->dsp->getInstructionCache();
					uint32_t locked = 0;
					for(uint32_t s = 0; s < InstructionCache::kSectorCount; ++s)
					{
						if(cache.isLocked(s))
						{
							++locked;
							EXPECT_EQ(c.locked & InstructionCache::kTagMask, cache.getTag(s));
						}
					}
					EXPECT_EQ(1u, locked);
				}
			}
		}

		// A word that matches no instruction runs as ILLEGAL, which does nothing for it: the block skips it as
		// host code and says so once, when it is translated; an IFcc without an ALU operation is a NOP.
		TEST(JitSystem, UndefinedWordsRunAsIllegalWithALogLine)
		{
			LogCapture log;
			const Program prog = program({kAddXA, 0x000000, 0x00000d, kAddXA, 0x202e04, 0x000005, kAddXA});
			Pair p;
			p.randomize(5);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x107));
			// ILLEGAL itself (0x000005) logs nothing
			EXPECT_EQ(1u, log.count("op_Illegal@"));
			EXPECT_EQ(1u, log.count("Undefined opcode 00000d at 000102 runs as ILLEGAL"));
		}

		// A REP holds several copies of its word (the first pass, the loop of the others, the unwrapped ones) and
		// a loop body held in a block may hold its words twice: the undefined word's line is still written once.
		TEST(JitSystem, UndefinedWordRepeatedOrInALoopIsLoggedOnce)
		{
			constexpr TWord kRepX0 = 0x06c420;	// REP X0
			const struct { const char* name; std::vector<TWord> words; const char* line; } cases[] = {
				{"REP #16", {kAddXA, repImm(16), 0x00000d, kAddXA}, "Undefined opcode 00000d at 000102 runs as ILLEGAL"},
				{"REP #3 (unrolled)", {kAddXA, repImm(3), 0x00000d, kAddXA}, "Undefined opcode 00000d at 000102 runs as ILLEGAL"},
				{"REP X0", {kAddXA, kRepX0, 0x00000d, kAddXA}, "Undefined opcode 00000d at 000102 runs as ILLEGAL"},
				{"DO #40 over it", {doImm(40), 0x103, kAddXA, 0x00000d, kAddXA}, "Undefined opcode 00000d at 000103 runs as ILLEGAL"},
			};
			for(const auto& c : cases)
			{
				SCOPED_TRACE(c.name);
				LogCapture log;
				const Program prog = program(c.words);
				Pair p;
				p.randomize(5);
				p.jit.regs().x = p.ref.regs().x = 7;	// X0: the REP's count
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				EXPECT_EQ(1u, log.count(c.line));
			}
		}

		// A constant address leaves generated code through a call in the peripheral range (which starts lower
		// in sixteen-bit compatibility) and in the configuration's external-bus range, end exclusive.
		TEST(JitSystem, CallHandledAddressesArePeripheralsAndTheExternalBus)
		{
			Machine m;
			for(const bool sc : {false, true})
			{
				SCOPED_TRACE(sc ? "SC" : "no SC");
				m.regs().sr = sc ? (m.regs().sr | (1u << SRB_SC)) : (m.regs().sr & ~(1u << SRB_SC));
				m.dsp->getJit().checkModeChange();
				JitConfig c;
				c.externalBusStart = 0x20000;
				c.externalBusEnd = 0x30000;
				asmjit::CodeHolder code;
				code.init(m.dsp->getJit().getRuntimes().runtime.environment());
				JitEmitter emitter(&code);
				JitBlock block(m.dsp->getJit(), *m.dsp->getJit().getCurrentChain(), emitter, std::move(c));
				const JitOps ops(block, 0x100, 0, 0);
				const struct { TWord address; bool handled; } cases[] = {
					// in sixteen-bit compatibility every address from $FF80 on is a peripheral's
					{0x1ffff, sc}, {0x20000, true}, {0x2ffff, true}, {0x30000, sc},
					{0xff7f, false}, {0xff80, sc}, {0xffff7f, sc}, {0xffff80, true},
				};
				for(const auto& k : cases)
					EXPECT_EQ(k.handled, ops.isCallHandledAddress(k.address)) << std::hex << k.address;
			}
		}

		// WAIT in block code: PC stays on the WAIT while the core waits, and both engines agree on where they wait.
		TEST(JitSystem, WaitInBlockCodeStaysOnTheWaitWhileWaiting)
		{
			Pair p;
			const Program prog = program({kAddXA, kAddXA, 0x000086, kAddXA});
			p.randomize(8);
			p.load(prog);
			for(int i = 0; i < 4; ++i)
			{
				p.jit.dsp->exec();
				while(p.ref.dsp->getInstructionCounter() < p.jit.dsp->getInstructionCounter())
					p.ref.dsp->stepInterpreted();
			}
			EXPECT_EQ(0x102u, p.jit.regs().pc);
			EXPECT_TRUE(p.jit.dsp->isWaiting());
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x104));
		}

		// STOP halts on itself in block code and says so once, however many steps it stays there.
		TEST(JitSystem, StopLogsOnceAndHalts)
		{
			LogCapture log;
			Machine m;
			const Program prog = program({kAddXA, 0x000087, kClrB});
			for(size_t i = 0; i < prog.words.size(); ++i)
				m.dsp->memWriteP(prog.address + static_cast<TWord>(i), prog.words[i]);
			m.regs().pc = prog.address;
			for(int i = 0; i < 10; ++i)
				m.dsp->exec();
			EXPECT_EQ(0x101u, m.regs().pc);
			EXPECT_EQ(1u, log.count("STOP instruction at PC 000101"));
			EXPECT_EQ(0u, chainFallbackWords(m, 0x100, 0x103));
		}
	}
}
