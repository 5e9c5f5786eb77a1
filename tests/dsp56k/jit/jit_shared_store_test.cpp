// X and Y stores into the range that X, Y and P share (from $1800 here) over words that code was made from:
// every store form, under REP and in loop bodies, in a block that calls the changed subroutine again, in a
// block that changes itself and in a loop body that changes its own words. Both engines must run the new word
// and end alike, in every memory variant with a shared range.

#include <array>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "jit_fixture.h"

#include "dsp56k/jit/jitblockchain.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kExternal = 0x1800;
		constexpr TWord kSub = 0x1e00;					// the subroutine whose first word is replaced
		constexpr TWord kClrA = 0x200013;
		constexpr TWord kClrB = 0x20001b;
		constexpr TWord kRts = 0x00000c;
		constexpr TWord kJsr = 0x0bf080;				// JSR $xxxxxx
		constexpr uint32_t kX0 = 4, kX1 = 5, kY0 = 6;	// six-bit register codes
		constexpr uint32_t kLa = 30;					// DDDDD of LA

		constexpr uint32_t eaPostInc(const uint32_t _r) { return 0x18 | _r; }
		constexpr uint32_t eaNoUpdate(const uint32_t _r) { return 0x20 | _r; }
		constexpr uint32_t eaIndexed(const uint32_t _r) { return 0x28 | _r; }
		constexpr uint32_t eaPreDec(const uint32_t _r) { return 0x38 | _r; }
		constexpr uint32_t eaAbsolute = 0x30;

		TWord movex(const uint32_t _ea, const uint32_t _reg) { return enc(Movex_ea, {{'W', 0}, {'M', _ea >> 3}, {'R', _ea & 7}, {'d', _reg}}); }
		TWord movey(const uint32_t _ea, const uint32_t _reg) { return enc(Movey_ea, {{'W', 0}, {'M', _ea >> 3}, {'R', _ea & 7}, {'d', _reg}}); }
		// S1,X:(R0)+ S2,Y:(R4)+: ee and ff 0 and 1 for X0/X1 and Y0/Y1
		TWord movexy(const uint32_t _ee, const uint32_t _ff) { return enc(Movexy, {{'w', 0}, {'m', 3}, {'e', _ee}, {'f', _ff}, {'W', 0}, {'r', 0}, {'M', 3}, {'R', 0}}); }
		TWord bit(const Instruction _inst, const uint32_t _y, const uint32_t _ea, const uint32_t _bit) { return enc(_inst, {{'M', _ea >> 3}, {'R', _ea & 7}, {'S', _y}, {'b', _bit}}); }

		struct StoreCase
		{
			const char* name;
			TWord address;				// of the program
			std::vector<TWord> words;	// a jump to itself follows
			std::function<void(Machine&)> setup;
			bool clearsA = true;		// the new word is CLR A (else CLR B)
			bool periph = false;
		};

		// the subroutine at kSub is called, the store replaces its first word, the subroutine is called again
		StoreCase callStoreCall(const char* _name, const std::vector<TWord>& _store, std::function<void(Machine&)> _setup, const bool _clearsA = true, const bool _periph = false)
		{
			std::vector<TWord> w = {kJsr, kSub};
			w.insert(w.end(), _store.begin(), _store.end());
			w.push_back(kJsr);
			w.push_back(kSub);
			return {_name, 0x100, w, [_setup, _clearsA](Machine& _m)
			{
				_m.dsp->memWriteP(kSub, _clearsA ? kClrB : kClrA);
				_m.dsp->memWriteP(kSub + 1, kRts);
				auto& r = _m.regs();
				r.r[0] = kSub;
				r.r[4] = 0x300;
				r.x = (uint64_t(0x123456) << 24) | kClrA;	// X1 a word that is no CLR, X0 CLR A
				if(_setup)
					_setup(_m);
			}, _clearsA, _periph};
		}

		std::vector<StoreCase> storeCases()
		{
			std::vector<StoreCase> c;
			c.push_back(callStoreCall("MoveXThroughRegister", {movex(eaNoUpdate(0), kX0)}, {}));
			c.push_back(callStoreCall("MoveYPostIncrement", {movey(eaPostInc(0), kX0)}, {}));
			c.push_back(callStoreCall("MoveXPreDecrement", {movex(eaPreDec(0), kX0)}, [](Machine& _m) { _m.regs().r[0] = kSub + 1; }));
			c.push_back(callStoreCall("MoveYIndexed", {movey(eaIndexed(0), kX0)}, [](Machine& _m) { _m.regs().r[0] = kSub - 5; _m.regs().n[0] = 5; }));
			c.push_back(callStoreCall("MoveXAbsolute", {movex(eaAbsolute, kX0), kSub}, {}));
			c.push_back(callStoreCall("XyMoveXHalf", {movexy(0, 0)}, {}));
			c.push_back(callStoreCall("XyMoveYHalf", {movexy(1, 0)}, [](Machine& _m)
			{
				_m.regs().r[0] = 0x300;
				_m.regs().r[4] = kSub;
				_m.regs().y = kClrA;	// Y1 0, Y0 CLR A
			}));
			// L: writes X0 to Y and X1 to X: the same word, which keeps X1; X1 holds the new word too
			const auto newWordInX1 = [](Machine& _m) { _m.regs().x = (_m.regs().x & 0xffffffull) * 0x1000001ull; };
			c.push_back(callStoreCall("LongMove", {enc(Movel_ea, {{'L', 2}, {'W', 0}, {'M', 4}, {'R', 0}})}, newWordInX1));
			c.push_back(callStoreCall("LongMoveAbsolute", {enc(Movel_ea, {{'L', 2}, {'W', 0}, {'M', 6}, {'R', 0}}), kSub}, newWordInX1));
			// X0 into DMA offset register 0, which holds 24 bits, then from there into Y memory
			c.push_back(callStoreCall("MovepFromPeripheral", {enc(Movep_Spp, {{'s', 0}, {'W', 1}, {'d', kX0}, {'p', 0x33}}),
				enc(Movep_ppea, {{'s', 0}, {'W', 0}, {'M', 4}, {'R', 0}, {'S', 1}, {'p', 0x33}})}, {}, true, true));
			c.push_back(callStoreCall("MovecFromLoopAddress", {enc(Movec_ea, {{'W', 0}, {'M', 4}, {'R', 0}, {'S', 0}, {'D', kLa}})},
				[](Machine& _m) { _m.regs().la = kClrA; }));
			// CLR B and CLR A differ in bit 3
			c.push_back(callStoreCall("BitClearX", {bit(Bclr_ea, 0, eaNoUpdate(0), 3)}, {}));
			c.push_back(callStoreCall("BitChangeY", {bit(Bchg_ea, 1, eaNoUpdate(0), 3)}, {}));
			c.push_back(callStoreCall("BitSetAbsolute", {bit(Bset_ea, 0, eaAbsolute, 3), kSub}, {}, false));
			// four words up to the subroutine's first
			c.push_back(callStoreCall("RepeatedStoreWalkingIntoCode", {repImm(4), movey(eaPostInc(0), kX0)}, [](Machine& _m) { _m.regs().r[0] = kSub - 3; }));
			// a DO body of one store, three passes up to the subroutine's first word
			c.push_back(callStoreCall("LoopBodyStoreWalkingIntoCode", {doImm(3), 0x104, movey(eaPostInc(0), kX0)}, [](Machine& _m) { _m.regs().r[0] = kSub - 2; }));
			// the same through a modulo register whose buffer holds the subroutine: kSub + 2, + 3, then kSub
			c.push_back(callStoreCall("ModuloLoopBodyOverCode", {doImm(3), 0x104, movey(eaPostInc(0), kX0)}, [](Machine& _m)
			{
				_m.dsp->set_m(0, 3);
				_m.regs().r[0] = kSub + 2;
			}));
			// a block in the shared range that changes its next word
			c.push_back({"BlockChangesItsNextWord", 0x1c00, {movey(eaNoUpdate(0), kX0), kClrB}, [](Machine& _m)
			{
				_m.regs().r[0] = 0x1c01;
				_m.regs().x = kClrA;
			}});
			// a loop body in the shared range that changes its first word in its first pass
			c.push_back({"LoopBodyChangesItsOwnWord", 0x1c00, {doImm(2), 0x1c03, kClrB, movey(eaNoUpdate(0), kX0)}, [](Machine& _m)
			{
				_m.regs().r[0] = 0x1c02;
				_m.regs().x = kClrA;
			}});
			return c;
		}

		class JitSharedStores : public ::testing::TestWithParam<std::tuple<size_t, MemoryVariant>> {};

		TEST_P(JitSharedStores, RunTheNewWordInBothEngines)
		{
			const auto [index, variant] = GetParam();
			const auto all = storeCases();
			const auto& c = all[index];
			SeamScope scope(memorySeams(variant.plainMemory, variant.bmi));

			Program p;
			p.address = c.address;
			p.words = c.words;
			p.end = c.address + static_cast<TWord>(c.words.size());
			// JMP $end, long: the short form reaches only twelve bits
			p.words.push_back(0x0af080);
			p.words.push_back(p.end);
			p.setup = c.setup;

			for(const uint32_t seed : {1u, 2u})
			{
				SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
				Pair pair(c.periph, kExternal);
				pair.randomize(seed);
				pair.load(p);
				ASSERT_TRUE(pair.run(p.end));
				EXPECT_EQ("", pair.differences());
				// the accumulator starts random: only the new word clears it
				for(auto* m : {&pair.jit, &pair.ref})
					EXPECT_EQ(0, c.clearsA ? m->regs().a : m->regs().b);
			}
		}

		// the variants with a shared range
		constexpr MemoryVariant kSharedVariants[] = {kEveryMemoryVariant[0], kEveryMemoryVariant[1], kEveryMemoryVariant[2]};

		// A store over a later word of its block leaves the block right after the storing word. The condition codes
		// of that word's ALU half are owed there, where an interrupt may push SR, although the next word would
		// overwrite them: MPY -Y0,Y0,B with a store, then MPY Y0,Y0,B. The JIT left N and U of the first MPY unset.
		TEST(JitSharedStores, ConditionCodesOfTheStoringWordAreSetWhereTheBlockIsLeft)
		{
			constexpr TWord kAt = 0x1c00;
			const TWord mpyNegStore = movey(eaNoUpdate(0), kX0) | 0x9c;	// MPY -Y0,Y0,B  X0,Y:(R0)
			constexpr TWord kMpy = 0x200098;								// MPY Y0,Y0,B
			Program p;
			p.address = kAt;
			// a long jump to itself ends it
			p.words = {mpyNegStore, kMpy, kClrB, 0x0af080, kAt + 3};
			p.end = kAt + 3;
			p.setup = [](Machine& _m)
			{
				auto& r = _m.regs();
				r.r[0] = kAt + 2;
				r.x = kClrA;
				r.y = 0x400000;
				r.sr &= ~0xffu;
			};
			for(const auto& variant : kSharedVariants)
			{
				SCOPED_TRACE(memoryVariantSuffix(variant));
				SeamScope scope(memorySeams(variant.plainMemory, variant.bmi));
				Pair pair(false, kExternal);
				pair.load(p);
				pair.jit.dsp->exec();
				ASSERT_EQ(kAt + 1, pair.jit.regs().pc);
				pair.ref.dsp->stepInterpreted(1);
				EXPECT_EQ("", pair.differences());
				EXPECT_NE(0u, pair.jit.regs().sr & (1u << SRB_N));
				ASSERT_TRUE(pair.run(p.end));
				EXPECT_EQ("", pair.differences());
			}
		}

		// A DO body in the shared range keeps its registers in host registers across its passes, like one below it.
		// A pass that drops code leaves the body after the storing word or, when that is the body's last, after the
		// pass, and the dispatcher goes on with what P holds now. A long jump to the DO comes first; the body at
		// kBody runs four passes. CLR B becomes CLR A where a store writes X0.
		constexpr TWord kLoop = 0x1c00;
		constexpr TWord kBody = kLoop + 4;
		constexpr TWord kLoopEnd = kLoop + 7;
		constexpr TWord kMacr = 0x2000d3;	// MACR X0,X0,A: runs in every pass, so A ends non-zero

		struct CarriedCase
		{
			const char* name;
			std::array<TWord, 3> body;
			TWord r0;					// where MOVE X0,Y:(R0) or MOVE X1,Y:(R0) writes
			bool clearsA;				// the store turns a word of the body run after it into CLR A
			bool keepsBody;				// the body's block stays whole: the last pass still runs the carried one
		};

		const CarriedCase kCarriedCases[] = {
			{"NoStoreOverCode", {kMacr, kClrB, movey(eaNoUpdate(0), kX0)}, 0x1b00, false, true},
			// no change in P: the same word written again
			{"StoreOfTheSameWord", {kMacr, kMacr, movey(eaNoUpdate(0), kX1)}, kBody + 1, false, true},
			// the jump's target, run before the loop, from the body's last word: the pass ends and the body runs on
			{"StoreOverCodeBeforeTheLoop", {kMacr, kClrB, movey(eaNoUpdate(0), kX0)}, kLoop + 1, false, true},
			// the same from its middle word: the pass runs on to its back edge
			{"StoreOverCodeBeforeTheLoopMidPass", {kMacr, movey(eaNoUpdate(0), kX0), kClrB}, kLoop + 1, false, true},
			// the last word replaces the second, seen from the second pass on
			{"LastWordChangesAnEarlierOne", {kMacr, kClrB, movey(eaNoUpdate(0), kX0)}, kBody + 1, true, false},
			// the first word replaces the last in the same pass, as the interpreter runs it
			{"FirstWordChangesALaterOne", {movey(eaNoUpdate(0), kX0), kMacr, kClrB}, kBody + 2, true, false},
		};

		class JitSharedCarriedLoop : public ::testing::TestWithParam<std::tuple<size_t, MemoryVariant>> {};

		TEST_P(JitSharedCarriedLoop, KeepsItsRegistersAndRunsAsTheInterpreter)
		{
			const auto [index, variant] = GetParam();
			const auto& c = kCarriedCases[index];
			SeamScope scope(memorySeams(variant.plainMemory, variant.bmi));

			Program p;
			p.address = kLoop;
			p.words = {0x0af080, kLoop + 2, doImm(4), kBody + 2, c.body[0], c.body[1], c.body[2], 0x0af080, kLoopEnd};
			p.end = kLoopEnd;
			p.setup = [&c](Machine& _m)
			{
				auto& r = _m.regs();
				r.r[0] = c.r0;
				r.x = (uint64_t(kMacr) << 24) | kClrA;	// X1 MACR, X0 CLR A
			};

			for(const uint32_t seed : {1u, 2u})
			{
				SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
				Pair pair(false, kExternal);
				pair.randomize(seed);
				pair.load(p);
				ASSERT_TRUE(pair.run(p.end));
				EXPECT_EQ("", pair.differences());
				EXPECT_EQ(pair.ref.dsp->getCycleCounter(), pair.jit.dsp->getCycleCounter());
				// MACR runs in every pass: A is zero only when CLR A ran after it
				EXPECT_EQ(c.clearsA, pair.ref.regs().a == 0);

				// a body whose code was dropped, or left in the middle of a pass, is built anew in pieces
				if(!c.keepsBody)
					continue;
				const auto* body = pair.jit.dsp->getJit().getCurrentChain()->getBlock(kBody);
				ASSERT_NE(nullptr, body);
				EXPECT_TRUE(body->carriedLoop);
			}
		}

		std::string carriedCaseName(const ::testing::TestParamInfo<std::tuple<size_t, MemoryVariant>>& _info)
		{
			const auto [index, variant] = _info.param;
			return std::string(kCarriedCases[index].name) + memoryVariantSuffix(variant);
		}

		std::string caseName(const ::testing::TestParamInfo<std::tuple<size_t, MemoryVariant>>& _info)
		{
			const auto [index, variant] = _info.param;
			return std::string(storeCases()[index].name) + memoryVariantSuffix(variant);
		}

		INSTANTIATE_TEST_SUITE_P(EveryForm, JitSharedStores, ::testing::Combine(
			::testing::Range<size_t>(0, storeCases().size()),
			::testing::ValuesIn(kSharedVariants)), caseName);

		INSTANTIATE_TEST_SUITE_P(EveryForm, JitSharedCarriedLoop, ::testing::Combine(
			::testing::Range<size_t>(0, std::size(kCarriedCases)),
			::testing::ValuesIn(kSharedVariants)), carriedCaseName);
	}
}
