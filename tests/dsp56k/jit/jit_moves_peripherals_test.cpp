// Long, displacement and class II moves at peripheral addresses reach the peripheral set in both engines, as the
// chip decodes them: an absolute long address X:address and Y:address, a displacement or class II address by
// the register's value. And the immediate forms: L:#xxxx puts word B into both halves, MOVEP P:#xxxx,pp moves
// word B, and a store into the immediate field of a class II or long move stores nothing.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_counting_peripherals.h"
#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kAt = 0x100;
		// The MOVEP case encodes this address by its low six bits alone: 0xffffc4 & 0x3f = 4 goes
		// into field p.
		constexpr TWord kPeriph = 0xffffc4;
		constexpr uint32_t X0 = 4, X1 = 5;

		// One program with its start state and expected outcome. An empty accesses list is an
		// expectation too: the X side must then see no access at all.
		struct Case
		{
			const char* name;
			std::vector<TWord> words;
			std::function<void(DSP&)> setup;
			// the X side's accesses: address and value
			std::vector<std::pair<TWord, TWord>> accesses;
			// Runs on each engine's core after the program. Cases that leave it out get an empty
			// function, which the test skips.
			std::function<void(DSP&)> check = {};
		};

		TWord xWord(DSP& _dsp, const TWord _addr) { return _dsp.memory().get(MemArea_X, _addr); }
		TWord yWord(DSP& _dsp, const TWord _addr) { return _dsp.memory().get(MemArea_Y, _addr); }

		// Gives the load cases a value to find that differs from zero, so a read that misses the
		// peripheral shows up in the register.
		void seedPeripheral(DSP& _dsp) { _dsp.getPeriph(0)->write(kPeriph, 0x654321); }

		// Fills X:$33 and Y:$33 with a value that the long store's operands don't hold (0x222222
		// and 0x333333), so a store of either half that wrongly goes through would change it.
		void seedMemory(DSP& _dsp)
		{
			for(const EMemArea area : {MemArea_X, MemArea_Y})
			{
				// The loop variable is const, so dspWrite gets a modifiable copy.
				EMemArea a = area;
				_dsp.memory().dspWrite(a, 0x33, 0x111111);
			}
		}

		std::vector<Case> cases()
		{
			// With M = 6, R = 0 makes the second word an absolute address and R = 4 makes it an
			// immediate. Accumulator values stand 8 bits up in the record: 0x0012345600000000 is
			// A1 = 0x123456. The short displacement is seven bits in two's complement, so 0x7e is
			// -2 and R0 = kPeriph + 2 reaches kPeriph. In the class II cases the old A1 is stored
			// although X0 moves into A in the same instruction.
			return {
				{"MOVE A10,L:$FFFFC4", {enc(Movel_ea, {{'L', 0}, {'W', 0}, {'M', 6}, {'R', 0}}), kPeriph},
					[](DSP& _d) { _d.regs().a = 0x0011111122222200ll; }, {{kPeriph, 0x111111}}},
				{"MOVE L:$FFFFC4,X", {enc(Movel_ea, {{'L', 2}, {'W', 1}, {'M', 6}, {'R', 0}}), kPeriph}, seedPeripheral,
					{{kPeriph, 0x654321}}, [](DSP& _d) { EXPECT_EQ(0x654321000000ull, _d.regs().x); }},
				{"A,X:$FFFFC4 X0,A", {enc(Movexr_A, {{'d', 0}, {'M', 6}, {'R', 0}}), kPeriph},
					[](DSP& _d) { _d.regs().a = 0x0012345600000000ll; _d.regs().x = 0x5; }, {{kPeriph, 0x123456}},
					[](DSP& _d) { EXPECT_EQ(0x0000000500000000ll, _d.regs().a); }},
				{"A,X:(R0) X0,A", {enc(Movexr_A, {{'d', 0}, {'M', 4}, {'R', 0}})},
					[](DSP& _d) { _d.regs().a = 0x0012345600000000ll; _d.regs().r[0] = kPeriph; }, {{kPeriph, 0x123456}}},
				{"MOVE X0,X:(R0+4)", {enc(Movex_Rnxxxx, {{'R', 0}, {'W', 0}, {'D', X0}}), 4},
					[](DSP& _d) { _d.regs().r[0] = kPeriph - 4; _d.regs().x = 0x777777; }, {{kPeriph, 0x777777}}},
				{"MOVE X:(R0+4),X1", {enc(Movex_Rnxxxx, {{'R', 0}, {'W', 1}, {'D', X1}}), 4},
					[](DSP& _d) { seedPeripheral(_d); _d.regs().r[0] = kPeriph - 4; }, {{kPeriph, 0x654321}},
					[](DSP& _d) { EXPECT_EQ(0x654321u, static_cast<TWord>(_d.regs().x >> 24)); }},
				{"MOVE X:(R0+4) into code 3, no register", {enc(Movex_Rnxxxx, {{'R', 0}, {'W', 1}, {'D', 3}}), 4},
					[](DSP& _d) { seedPeripheral(_d); _d.regs().r[0] = kPeriph - 4; _d.regs().y = 0x111111222222ull; },
					{{kPeriph, 0x654321}}, [](DSP& _d) { EXPECT_EQ(0x111111222222ull, _d.regs().y); }},
				{"MOVE X0,X:(R0-2)", {enc(Movex_Rnxxx, {{'a', 0x7e}, {'R', 0}, {'W', 0}, {'D', X0}})},
					[](DSP& _d) { _d.regs().r[0] = kPeriph + 2; _d.regs().x = 0x777777; }, {{kPeriph, 0x777777}}},
				{"MOVE L:#$123456,X", {enc(Movel_ea, {{'L', 2}, {'W', 1}, {'M', 6}, {'R', 4}}), 0x123456}, {}, {},
					[](DSP& _d) { EXPECT_EQ(0x123456123456ull, _d.regs().x); }},
				{"MOVE X,L:#$33", {enc(Movel_ea, {{'L', 2}, {'W', 0}, {'M', 6}, {'R', 4}}), 0x33},
					[](DSP& _d) { seedMemory(_d); _d.regs().x = 0x222222333333ull; }, {},
					[](DSP& _d) { EXPECT_EQ(0x111111u, xWord(_d, 0x33)); EXPECT_EQ(0x111111u, yWord(_d, 0x33)); }},
				{"A,X:#$33 X0,A", {enc(Movexr_A, {{'d', 0}, {'M', 6}, {'R', 4}}), 0x33}, seedMemory, {},
					[](DSP& _d) { EXPECT_EQ(0x111111u, xWord(_d, 0x33)); }},
				{"MOVEP P:#$345678,X:<<$FFFFC4", {enc(Movep_eapp, {{'s', 0}, {'W', 1}, {'M', 6}, {'R', 4}, {'p', kPeriph & 0x3f}}), 0x345678}, {},
					{{kPeriph, 0x345678}}},
			};
		}
	}

	TEST(JitMovesPeripherals, LongDisplacementClassIIAndImmediateFormsInBothEngines)
	{
		LogCapture log;
		for(const auto& c : cases())
		{
			SCOPED_TRACE(c.name);
			// New cores for each case, so no register, memory or access record carries over.
			CountingCore jit, ref;
			auto words = c.words;
			// The jump appended at this address targets itself, so both engines come to rest
			// there: a two-word case starts at 0x100 and ends at 0x102.
			const TWord end = kAt + static_cast<TWord>(words.size());
			words.push_back(jmp(end));
			runCounting(jit, ref, kAt, words, end, c.setup);
			ASSERT_EQ(end, jit.dsp->regs().pc);
			ASSERT_EQ(end, ref.dsp->regs().pc);
			// Compares the complete records, so a doubled, missing or reordered access fails. The
			// list below is then built from the interpreter's side only.
			EXPECT_EQ(ref.periphA.accesses, jit.periphA.accesses);
			std::vector<std::pair<TWord, TWord>> seen;
			for(const auto& a : ref.periphA.accesses)
				seen.emplace_back(a.address, a.value);
			EXPECT_EQ(c.accesses, seen);
			EXPECT_EQ("", machineDifferences(jit, ref));
			if(c.check)
			{
				c.check(*jit.dsp);
				c.check(*ref.dsp);
			}
		}
	}
}
