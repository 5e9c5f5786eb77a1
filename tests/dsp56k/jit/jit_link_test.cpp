// Blocks that jump straight into their compiled children leave to them what every child does first: the
// condition-code bits all of them set before reading any, and the store of PC when all of them store it first.
// Every path that reaches no child (a branch not taken towards a word without a linkable block, the core's
// dispatcher, an interrupt taken there) still gets that work done, and a child that reads the bits first gets
// them. Each program runs in both engines, which must end alike.

#include <gtest/gtest.h>

#include "jit_fixture.h"

#include "bench/jit_kernels.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kEnd = 0x140;	// a jump to itself
		constexpr TWord kAddX0A = 0x200040;
		constexpr TWord kTstB = 0x20000b;
		constexpr TWord kIncR3 = 0x205b00;		// MOVE (R3)+
		constexpr TWord kMoveX0PR1 = 0x076184;	// MOVE X0,P:(R1)
		constexpr TWord kMoveX1PR1 = 0x076185;	// MOVE X1,P:(R1)
		constexpr TWord kRti = 0x000004;
		constexpr uint32_t kZ = 1u << SRB_Z;

		TWord jclrX(const uint32_t _bit, const TWord _address) { return enc(Jclr_aa, {{'a', _address}, {'b', _bit}}); }
		TWord jsr(const TWord _target) { return 0x0d0000 | (_target & 0xfff); }
		TWord movecSrToX0() { return enc(Movec_S1D2, {{'W', 0}, {'e', 4}, {'D', 0x19}}); }
		constexpr TWord kRts = 0x00000c;
		constexpr TWord kNop = 0x000000;
		constexpr TWord kBrkes = 0x00021d;
		constexpr TWord kOriMr0 = 0x0000f8;		// ORI #0,MR: a mode register write that changes nothing
		// DO #_count,_la as its two words
		std::vector<TWord> doImmediate(const TWord _count, const TWord _la) { return {0x060080 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf), _la}; }
		std::vector<TWord> cat(std::initializer_list<std::vector<TWord>> _parts)
		{
			std::vector<TWord> all;
			for(const auto& p : _parts)
				all.insert(all.end(), p.begin(), p.end());
			return all;
		}

		// Words at their addresses, the end's jump to itself, and the state both machines start from: A + X0 is 0
		// (Z set by the ADD), B is not 0 (Z clear by the TST), Z clear in SR, X:$10 = _flag, R1 on a P word no
		// code uses.
		Program program(const TWord _start, const std::vector<std::pair<TWord, std::vector<TWord>>>& _words, const TWord _flag)
		{
			Program p;
			p.address = kEnd;
			p.words = {jmp(kEnd)};
			p.end = kEnd;
			p.setup = [_start, _words, _flag](Machine& _m)
			{
				for(const auto& [address, words] : _words)
				{
					for(size_t i = 0; i < words.size(); ++i)
						_m.dsp->memWriteP(address + static_cast<TWord>(i), words[i]);
				}
				EMemArea x = MemArea_X;
				_m.memory.dspWrite(x, 0x10, _flag);
				auto& r = _m.regs();
				r.a = 0;
				r.x = 0;
				r.b = 0x0000123400000000ll;
				r.sr &= ~(kZ | 0x300u);
				r.r[1] = 0x1f00;
				r.r[3] = 0;
				r.pc = _start;
				for(uint32_t n = 0; n < 8; ++n)
					_m.dsp->set_m(n, 0xffffff);
			};
			return p;
		}

		const JitBlockRuntimeData* blockAt(Pair& _pair, const TWord _pc)
		{
			const auto* b = _pair.jit.dsp->getJit().getCurrentChain()->getBlock(_pc);
			return b && b->info.pc == _pc ? b : nullptr;
		}
	}

	TEST(JitLinkedChildren, WorkLeftToTheChildrenIsDoneWhereNoChildRuns)
	{
		struct Case
		{
			const char* name;
			std::vector<std::pair<TWord, std::vector<TWord>>> words;
			TWord flag;					// X:$10, the JCLR's bit 0
			TWord firstLink;			// the block at $100: the child it jumps into, and its other one
			TWord secondLink;
			uint32_t childCcr;			// what the child at firstLink sets first (Z or nothing)
			bool childStoresPc;
		};
		const Case cases[] = {
			// ADD leaves Z pending; the JCLR reads no condition code. Its target sets Z first, the word after it
			// writes P (its block checks that after each run and is never jumped into): not taken, the block returns
			// with Z worked out, which the P write's block and the end leave in SR
			{"branch not taken towards a word without a linkable block", {
				{0x100, {kAddX0A, jclrX(0, 0x10), 0x110, kMoveX0PR1, jmp(kEnd)}},
				{0x110, {kTstB, jmp(kEnd)}},
			}, 1, 0x110, 0xffffffff, kZ, true},
			{"branch taken into a child that sets Z", {
				{0x100, {kAddX0A, jclrX(0, 0x10), 0x110, kMoveX0PR1, jmp(kEnd)}},
				{0x110, {kTstB, jmp(kEnd)}},
			}, 0, 0x110, 0xffffffff, kZ, true},
			// the child reads Z first: the block works it out before jumping
			{"branch taken into a child that reads Z", {
				{0x100, {kAddX0A, jclrX(0, 0x10), 0x110, kMoveX0PR1, jmp(kEnd)}},
				{0x110, {jcc(10, 0x118), jmp(kEnd)}},
				{0x118, {kIncR3, jmp(kEnd)}},
			}, 0, 0x110, 0xffffffff, 0, true},
			{"both ways into children that set Z", {
				{0x100, {kAddX0A, jclrX(0, 0x10), 0x110, kTstB, jmp(kEnd)}},
				{0x110, {kTstB, jmp(kEnd)}},
			}, 1, 0x110, 0x103, kZ, true},
			// one child reads Z: neither path leaves it
			{"the word after the branch reads Z", {
				{0x100, {kAddX0A, jclrX(0, 0x10), 0x110, jcc(10, 0x118), jmp(kEnd)}},
				{0x110, {kTstB, jmp(kEnd)}},
				{0x118, {kIncR3, jmp(kEnd)}},
			}, 1, 0x110, 0x103, kZ, true},
			// a jump whose child stores PC and sets Z: the jump's own PC store and Z go
			{"jump into a child that sets Z and stores PC", {
				{0x100, {kAddX0A, jmp(0x110)}},
				{0x110, {kTstB, jmp(kEnd)}},
			}, 0, 0x110, 0xffffffff, kZ, true},
			// the child's condition reads N, which the child works out in its own code, no call: PC and Z go
			{"jump into a child whose condition reads N", {
				{0x100, {kAddX0A, jmp(0x110)}},
				{0x110, {kTstB, jcc(11, kEnd), jmp(kEnd)}},
			}, 0, 0x110, 0xffffffff, kZ, true},
			// the child calls out (MOVEC from SR works the pending bits out through the core): PC is stored
			{"jump into a child that reads SR", {
				{0x100, {kAddX0A, jmp(0x110)}},
				{0x110, {movecSrToX0(), jmp(kEnd)}},
			}, 0, 0x110, 0xffffffff, 0, false},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			Pair pair;
			pair.randomize(7);
			const Program p = program(0x100, c.words, c.flag);
			pair.load(p);
			ASSERT_TRUE(pair.run(p.end));
			EXPECT_EQ("", pair.differences());

			const auto* parent = blockAt(pair, 0x100);
			const auto* child = blockAt(pair, c.firstLink);
			ASSERT_NE(nullptr, parent);
			ASSERT_NE(nullptr, child);
			EXPECT_EQ(c.firstLink, parent->firstLinkAddress);
			EXPECT_EQ(c.secondLink, parent->secondLinkAddress);
			EXPECT_EQ(c.childCcr, child->ccrSetAtEntry & kZ);
			EXPECT_EQ(c.childStoresPc, child->pcSetAtEntry);
		}
	}

	// A block that ends where a compiled block begins jumps into it, leaving it Z and PC.
	TEST(JitLinkedChildren, RunOfWordsIntoACompiledBlockLeavesItZAndPc)
	{
		Pair pair;
		pair.randomize(8);
		const Program p = program(0x108, {{0x106, {kAddX0A, kAddX0A, kTstB, jmp(kEnd)}}}, 0);
		pair.load(p);
		ASSERT_TRUE(pair.run(p.end));
		EXPECT_EQ("", pair.differences());
		// from the word before: its block ends at the compiled one
		for(auto* m : {&pair.jit, &pair.ref})
		{
			m->regs().pc = 0x106;
			m->regs().a = 0;
			m->regs().sr &= ~kZ;
		}
		ASSERT_TRUE(pair.run(p.end));
		EXPECT_EQ("", pair.differences());
		const auto* parent = blockAt(pair, 0x106);
		ASSERT_NE(nullptr, parent);
		EXPECT_EQ(0x108u, parent->firstLinkAddress);
		EXPECT_TRUE(blockAt(pair, 0x108)->pcSetAtEntry);
	}

	// The interrupt comes where the block returned, its branch not taken towards a word without a linkable
	// block: the long interrupt's call pushes SR with the Z the block left to its child and worked out on the way
	// out.
	TEST(JitLinkedChildren, InterruptWhereTheBlockReturnedSeesTheBitsLeftToTheChild)
	{
		constexpr TWord kVector = 0x20;
		Pair pair;
		pair.randomize(9);
		const Program p = program(0x100, {
			{0x100, {kAddX0A, jclrX(0, 0x10), 0x110, kMoveX0PR1, jmp(kEnd)}},
			{0x110, {kTstB, jmp(kEnd)}},
			{kVector, {jsr(0x180), 0}},
			{0x180, {kRti}},
		}, 1);
		pair.load(p);
		ASSERT_TRUE(pair.runRaisingInterrupt(p.end, 2, kVector));
		ASSERT_TRUE(pair.run(p.end));
		EXPECT_EQ("", pair.differences());
		// the interrupt ran after the block's two words, its call's push holding Z
		EXPECT_EQ(kZ, pair.ref.regs().ss[1] & kZ);
		EXPECT_EQ(0x110u, blockAt(pair, 0x100)->firstLinkAddress);
	}

	// The child's first word is changed by DSP code after the jump into it was compiled: the change drops the
	// child and the block that jumps into it, which is compiled anew and works Z out for the new word, a JEQ.
	TEST(JitLinkedChildren, ChildChangedByAPWriteTakesItsParentAlong)
	{
		Pair pair;
		pair.randomize(10);
		const Program p = program(0x100, {
			{0x100, {kAddX0A, jmp(0x110)}},
			{0x110, {kTstB, jmp(0x120)}},
			{0x118, {kIncR3, jmp(kEnd)}},
			{0x120, {kMoveX1PR1, jmp(0x100)}},
		}, 0);
		const auto setup = p.setup;
		Program q = p;
		q.setup = [setup](Machine& _m)
		{
			setup(_m);
			_m.regs().r[1] = 0x110;
			_m.regs().x = static_cast<uint64_t>(jcc(10, 0x118)) << 24;	// X1: JEQ $118
		};
		pair.load(q);
		ASSERT_TRUE(pair.run(q.end));
		EXPECT_EQ("", pair.differences());
		EXPECT_EQ(1u, pair.jit.regs().r[3]);
	}

	// The child's words are words X and Y share with P, and the block's own store replaces the first one before
	// the jump: the jump finds the child's code dropped, goes to the core instead, and stores the PC and works out
	// the Z it left to the child first, which the new word reads (MOVEC SR,X1).
	TEST(JitLinkedChildren, ChildDroppedByAStoreBeforeTheJumpGetsThePcAndBitsFromTheCore)
	{
		constexpr TWord kShared = 0x1800;
		constexpr TWord kChild = 0x1e00;
		const TWord movecSrToX1 = enc(Movec_S1D2, {{'W', 0}, {'e', 5}, {'D', 0x19}});
		const TWord storeX0 = enc(Movex_ea, {{'W', 0}, {'M', 4}, {'R', 0}, {'d', 4}});	// MOVE X0,X:(R0)
		Pair pair(false, kShared);
		pair.randomize(12);
		Program p = program(0x100, {
			{0x100, {kAddX0A, storeX0, 0x0af080, kChild}},	// JMP $1E00
			{kChild, {kTstB, jmp(kEnd)}},
		}, 0);
		const auto setup = p.setup;
		p.setup = [setup, movecSrToX1](Machine& _m)
		{
			setup(_m);
			auto& r = _m.regs();
			r.r[0] = kChild;
			r.x = movecSrToX1;	// X0: the new word, A + X0 not 0
			r.sr |= kZ;
		};
		pair.load(p);
		ASSERT_TRUE(pair.run(p.end));
		EXPECT_EQ("", pair.differences());
		EXPECT_EQ(0u, pair.ref.regs().x >> 24 & kZ);
	}

	// Control words whose next PC the compiler can foresee jump straight into the block there when PC is what was
	// foreseen: a return into the word after the call that compiled the subroutine, a DO into its loop's body, a
	// BRKcc into the word after its loop's end or the word after itself, a loop end whose body spans blocks into
	// the loop's start. Where PC is elsewhere (a second caller, a BRKcc not taken) the core finds the block.
	TEST(JitLinkedChildren, ControlWordsJumpIntoTheBlockAtTheirForeseenPc)
	{
		struct Case
		{
			const char* name;
			std::vector<std::pair<TWord, std::vector<TWord>>> words;
			TWord block;				// whose links are looked at
			TWord firstLink;
			TWord secondLink;
		};
		const Case cases[] = {
			{"a return into the word after the call", {
				{0x100, {jsr(0x120), kAddX0A, jmp(kEnd)}},
				{0x120, {kTstB, kRts}},
			}, 0x120, 0x101, 0xffffffff},
			// the second call returns elsewhere: its return goes through the core
			{"a return of a subroutine with two callers", {
				{0x100, {jsr(0x120), jsr(0x120), kAddX0A, jmp(kEnd)}},
				{0x120, {kAddX0A, kRts}},
			}, 0x120, 0x101, 0xffffffff},
			{"a DO into its body", {
				{0x100, cat({doImmediate(3, 0x103), {jsr(0x120), kAddX0A, jmp(kEnd)}})},
				{0x120, {kTstB, kRts}},
			}, 0x100, 0x102, 0xffffffff},
			// the body's block holds all its passes, from the LC and address registers its DO leaves: it is compiled
			// when it first runs, after the DO
			{"a DO whose body is one block", {
				{0x100, cat({doImmediate(3, 0x102), {kAddX0A, jmp(kEnd)}})},
			}, 0x100, 0xffffffff, 0xffffffff},
			// X0 is a half: the second pass sets E and leaves the loop
			{"a BRKcc into its loop's end and the word after it", {
				{0x100, cat({doImmediate(5, 0x104), {kAddX0A, kBrkes, kNop, jmp(kEnd)}})},
			}, 0x102, 0x105, 0x104},
			// the body's block ends at the mode register write and links to nothing; the loop end's block is
			// compiled after it
			{"a loop end into its loop's start", {
				{0x100, cat({doImmediate(4, 0x103), {kOriMr0, kAddX0A, jmp(kEnd)}})},
			}, 0x103, 0x102, 0xffffffff},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			Pair pair;
			pair.randomize(13);
			Program p = program(0x100, c.words, 0);
			const auto setup = p.setup;
			p.setup = [setup](Machine& _m)
			{
				setup(_m);
				_m.regs().x = 0x400000;	// X0 = 0.5
			};
			pair.load(p);
			ASSERT_TRUE(pair.run(p.end));
			EXPECT_EQ("", pair.differences());

			const auto* block = blockAt(pair, c.block);
			ASSERT_NE(nullptr, block);
			EXPECT_EQ(c.firstLink, block->firstLinkAddress);
			EXPECT_EQ(c.secondLink, block->secondLinkAddress);
		}
	}

	// The benchmark's program control kernel: a pass of its outer loop (a call, a REP, an inner loop left by BRKcc,
	// the loop end) runs from the core's dispatch of the loop's first word through to the loop end as one step.
	TEST(JitLinkedChildren, PassOfALoopAroundCallsAndAnInnerLoopIsOneStep)
	{
		constexpr uint32_t kOuterPasses = 1023;
		const auto& k = jitkernels::kernels()[4];
		ASSERT_STREQ("Program", k.name);
		Pair pair(k.periph56362, 0x1800);
		pair.randomize(14);
		for(auto* m : {&pair.jit, &pair.ref})
		{
			k.load(*m->dsp);
			k.startPass(*m->dsp);
			m->regs().pc = k.origin;
		}
		uint32_t steps = 0;
		while(pair.jit.regs().pc != k.end && steps < 10 * kOuterPasses)
		{
			pair.jit.dsp->exec();
			++steps;
		}
		ASSERT_EQ(k.end, pair.jit.regs().pc);
		// the DO, one step a pass, the loop's last pass and its exit
		EXPECT_LE(steps, kOuterPasses + 4);
		ASSERT_TRUE(pair.run(k.end));
		EXPECT_EQ("", pair.differences());
	}
}
