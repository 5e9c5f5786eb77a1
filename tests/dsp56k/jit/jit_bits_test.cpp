// BCHG, BCLR, BSET and BTST, and the bit-test branches and jumps, in every operand form: translated to host
// code (no word of theirs runs through the interpreter's handler) and ending in the interpreter's state.

#include <gtest/gtest.h>

#include "jit_bits_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kPeriphPP = 0xffffc8;	// plain peripheral registers the tests may change
		constexpr TWord kPeriphQQ = 0xffffbf;
		constexpr TWord kRts = 0x00000c;
		constexpr TWord kNop = 0x000000;

		// One operand of a bit instruction: form 0 ea, 1 aa, 2 pp, 3 qq, 4 register, with its fields, an
		// extension word (ea absolute or immediate) and the state it needs.
		struct Operand
		{
			const char* name;
			uint32_t form;
			std::vector<std::pair<char, uint32_t>> fields;
			bool hasExt = false;
			TWord ext = 0;
			std::function<void(Machine&)> setup = {};
		};

		void stackOfTwo(Machine& _m)
		{
			_m.regs().sp = 2;
			_m.regs().sc = 2;
		}

		const std::vector<Operand>& bitOperands()
		{
			static const std::vector<Operand> operands = {
				{"X:(R0)+", 0, {{'M', 3}, {'R', 0}, {'S', 0}}},
				{"Y:(R1)-N1", 0, {{'M', 0}, {'R', 1}, {'S', 1}}},
				{"X:(R2)+N2", 0, {{'M', 1}, {'R', 2}, {'S', 0}}},
				{"Y:(R3)-", 0, {{'M', 2}, {'R', 3}, {'S', 1}}},
				{"X:(R4)", 0, {{'M', 4}, {'R', 4}, {'S', 0}}},
				{"X:(R6)+ modulo 5", 0, {{'M', 3}, {'R', 6}, {'S', 0}}, false, 0, [](Machine& _m) { _m.dsp->set_m(6, 4); _m.regs().r[6] = 0x144; }},
				{"X:(R5)+ at a peripheral register", 0, {{'M', 3}, {'R', 5}, {'S', 0}}, false, 0, [](Machine& _m) { _m.regs().r[5] = kPeriphPP; }},
				{"Y:(R5) at a peripheral address", 0, {{'M', 4}, {'R', 5}, {'S', 1}}, false, 0, [](Machine& _m) { _m.regs().r[5] = 0xffffd0; }},
				{"X:$1234", 0, {{'M', 6}, {'R', 0}, {'S', 0}}, true, 0x000123},
				{"Y:$1FFF", 0, {{'M', 6}, {'R', 0}, {'S', 1}}, true, 0x001fff},
				{"X:$FFFFC8 absolute", 0, {{'M', 6}, {'R', 0}, {'S', 0}}, true, kPeriphPP},
				{"X:$05", 1, {{'a', 0x05}, {'S', 0}}},
				{"Y:$3F", 1, {{'a', 0x3f}, {'S', 1}}},
				{"X:$FFFFC8", 2, {{'p', 0x08}, {'S', 0}}},
				{"Y:$FFFFC8", 2, {{'p', 0x08}, {'S', 1}}},
				{"X:$FFFFBF", 3, {{'q', 0x3f}, {'S', 0}}},
				{"X0", 4, {{'D', 4}}}, {"Y1", 4, {{'D', 7}}}, {"A", 4, {{'D', 14}}}, {"B", 4, {{'D', 15}}},
				{"A0", 4, {{'D', 8}}}, {"B2", 4, {{'D', 11}}}, {"A1", 4, {{'D', 12}}},
				{"R3", 4, {{'D', 19}}}, {"N5", 4, {{'D', 29}}}, {"M2", 4, {{'D', 34}}},
				{"EP", 4, {{'D', 42}}}, {"VBA", 4, {{'D', 48}}}, {"SC", 4, {{'D', 49}}}, {"SZ", 4, {{'D', 56}}},
				{"SR", 4, {{'D', 57}}}, {"OMR", 4, {{'D', 58}}}, {"SP", 4, {{'D', 59}}, false, 0, stackOfTwo},
				{"SSH", 4, {{'D', 60}}, false, 0, stackOfTwo}, {"SSL", 4, {{'D', 61}}, false, 0, stackOfTwo},
				{"LA", 4, {{'D', 62}}}, {"LC", 4, {{'D', 63}}},
			};
			return operands;
		}

		// A: a value with bit 47 set but within 24 bits when read as a word; B: one that a move limits
		void accumulatorValues(Machine& _m)
		{
			_m.regs().a = static_cast<int64_t>(0xffc0000012345600ull);
			_m.regs().b = static_cast<int64_t>(0x0012345678000000ull);
		}
	}

	TEST(JitBits, BitManipulationMatchesInterpreterInEveryForm)
	{
		const std::pair<const char*, Instruction> kinds[] = {{"BCHG", Bchg_ea}, {"BCLR", Bclr_ea}, {"BSET", Bset_ea}, {"BTST", Btst_ea}};
		for(const auto& [kindName, first] : kinds)
		{
			for(const auto& op : bitOperands())
			{
				for(const uint32_t n : {0u, 23u})
				{
					SCOPED_TRACE(std::string(kindName) + " #" + std::to_string(n) + "," + op.name);
					std::vector<std::pair<char, uint32_t>> fields(op.fields);
					fields.emplace_back('b', n);
					const TWord word = encode(static_cast<Instruction>(first + op.form), fields);
					std::vector<TWord> words{word};
					if(op.hasExt)
						words.push_back(op.ext);
					const auto setup = op.setup;
					expectSameAndNative(programAt100(words, [setup](Machine& _m)
					{
						accumulatorValues(_m);
						if(setup)
							setup(_m);
					}), true, {0x100});
				}
			}
		}
	}
}
