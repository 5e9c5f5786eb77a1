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
		constexpr TWord kMoveImmR6 = 0x66f400;	// MOVE #xxxxxx,R6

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
				{"Y:(R2+N2)", 0, {{'M', 5}, {'R', 2}, {'S', 1}}},
				{"X:-(R3)", 0, {{'M', 7}, {'R', 3}, {'S', 0}}},
				{"X:(R6+N6) modulo 5", 0, {{'M', 5}, {'R', 6}, {'S', 0}}, false, 0, [](Machine& _m) { _m.dsp->set_m(6, 4); _m.regs().r[6] = 0x144; _m.regs().n[6] = 3; }},
				{"Y:-(R6) modulo 5 at the buffer's start", 0, {{'M', 7}, {'R', 6}, {'S', 1}}, false, 0, [](Machine& _m) { _m.dsp->set_m(6, 4); _m.regs().r[6] = 0x140; }},
				{"X:(R5+N5) at a peripheral register", 0, {{'M', 5}, {'R', 5}, {'S', 0}}, false, 0, [](Machine& _m) { _m.regs().r[5] = kPeriphPP - 2; _m.regs().n[5] = 2; }},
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
				// codes 0-3 read X0-Y1 and write nothing
				{"code 0", 4, {{'D', 0}}}, {"code 3", 4, {{'D', 3}}},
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
					// registers need no second memory layout
					expectSameAndNative(programAt100(words, [setup](Machine& _m)
					{
						accumulatorValues(_m);
						if(setup)
							setup(_m);
					}), true, {0x100}, {1}, {}, op.form != 4);
				}
			}
		}
	}
}

namespace dsp56k::jittest
{
	namespace
	{
		// An operand of a bit-test branch and how a test puts a value into it.
		struct BranchOperand
		{
			const char* name;
			uint32_t form;
			std::vector<std::pair<char, uint32_t>> fields;
			std::function<void(Machine&, TWord)> set;
		};

		constexpr TWord kOperandAddress = 0x180;

		const std::vector<BranchOperand>& branchOperands()
		{
			static const std::vector<BranchOperand> operands = {
				{"X:(R0)+", 0, {{'M', 3}, {'R', 0}, {'S', 0}}, [](Machine& _m, TWord _v) { _m.regs().r[0] = kOperandAddress; _m.dsp->memWrite(MemArea_X, kOperandAddress, _v); }},
				{"Y:(R4)-N4", 0, {{'M', 0}, {'R', 4}, {'S', 1}}, [](Machine& _m, TWord _v) { _m.regs().r[4] = kOperandAddress; _m.dsp->memWrite(MemArea_Y, kOperandAddress, _v); }},
				{"X:(R2+N2)", 0, {{'M', 5}, {'R', 2}, {'S', 0}}, [](Machine& _m, TWord _v) { _m.regs().r[2] = kOperandAddress - 5; _m.regs().n[2] = 5; _m.dsp->memWrite(MemArea_X, kOperandAddress, _v); }},
				{"Y:-(R3)", 0, {{'M', 7}, {'R', 3}, {'S', 1}}, [](Machine& _m, TWord _v) { _m.regs().r[3] = kOperandAddress + 1; _m.dsp->memWrite(MemArea_Y, kOperandAddress, _v); }},
				{"X:(R1) at a peripheral register", 0, {{'M', 4}, {'R', 1}, {'S', 0}}, [](Machine& _m, TWord _v) { _m.regs().r[1] = kPeriphPP; _m.periph.write(kPeriphPP, _v); }},
				{"X:$05", 1, {{'a', 0x05}, {'S', 0}}, [](Machine& _m, TWord _v) { _m.dsp->memWrite(MemArea_X, 0x05, _v); }},
				{"Y:$3F", 1, {{'a', 0x3f}, {'S', 1}}, [](Machine& _m, TWord _v) { _m.dsp->memWrite(MemArea_Y, 0x3f, _v); }},
				{"X:$FFFFC8", 2, {{'p', 0x08}, {'S', 0}}, [](Machine& _m, TWord _v) { _m.periph.write(kPeriphPP, _v); }},
				{"X:$FFFFBF", 3, {{'q', 0x3f}, {'S', 0}}, [](Machine& _m, TWord _v) { _m.periph.write(kPeriphQQ, _v); }},
				{"X0", 4, {{'D', 4}}, [](Machine& _m, TWord _v) { _m.regs().x = (_m.regs().x & ~0xffffffull) | _v; }},
				{"code 1 (X1)", 4, {{'D', 1}}, [](Machine& _m, TWord _v) { _m.regs().x = (_m.regs().x & 0xffffffull) | (uint64_t(_v) << 24); }},
				{"A", 4, {{'D', 14}}, [](Machine& _m, TWord _v) { _m.regs().a = static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(_v << 8)) << 24)); }},
				{"A1", 4, {{'D', 12}}, [](Machine& _m, TWord _v) { _m.regs().a = static_cast<int64_t>(uint64_t(_v) << 32); }},
				{"R2", 4, {{'D', 18}}, [](Machine& _m, TWord _v) { _m.regs().r[2] = _v; }},
				{"SR", 4, {{'D', 57}}, [](Machine& _m, TWord _v) { _m.regs().sr = (_m.regs().sr & ~0x800001u) | (_v & 0x800001u); }},
				{"SSH", 4, {{'D', 60}}, [](Machine& _m, TWord _v) { _m.regs().sp = 1; _m.regs().sc = 1; _m.regs().ss[1] = uint64_t(_v) << 24; }},
				{"LC", 4, {{'D', 63}}, [](Machine& _m, TWord _v) { _m.regs().lc = _v; }},
			};
			return operands;
		}
	}

	// Taken and not taken, bits 0 and 23, every form: the taken path sets R6 and, for the calls, returns to the
	// word after the branch; both engines must agree, and R6 tells which way they went.
	TEST(JitBitTestBranches, EveryFormMatchesInterpreterTakenAndNotTaken)
	{
		struct Family { const char* name; Instruction first; bool expectSet; bool call; bool relative; };
		const Family families[] = {
			{"BRCLR", Brclr_ea, false, false, true}, {"BRSET", Brset_ea, true, false, true},
			{"BSCLR", Bsclr_ea, false, true, true}, {"BSSET", Bsset_ea, true, true, true},
			{"JCLR", Jclr_ea, false, false, false}, {"JSET", Jset_ea, true, false, false},
			{"JSCLR", Jsclr_ea, false, true, false}, {"JSSET", Jsset_ea, true, true, false},
		};
		// bit 0 of a value with it set, bit 23 of one with it clear
		const std::pair<uint32_t, TWord> bitValues[] = {{0, 0x5a5a5b}, {23, 0x5a5a5a}};
		constexpr TWord kTaken = 0x104;

		for(const auto& f : families)
		{
			for(const auto& op : branchOperands())
			{
				for(const auto& [n, value] : bitValues)
				{
					const bool taken = (((value >> n) & 1) != 0) == f.expectSet;
					SCOPED_TRACE(std::string(f.name) + " #" + std::to_string(n) + "," + op.name + (taken ? " taken" : " not taken"));
					auto fields = op.fields;
					fields.emplace_back('b', n);
					const TWord word = encode(static_cast<Instruction>(f.first + op.form), fields);
					const TWord ext = f.relative ? kTaken - 0x100 : kTaken;
					// 100 branch, 102 JMP end, 104 MOVE #$AA,R6, 106 RTS or JMP end, 108 end
					Program prog = programAt100({word, ext, jmp(0x108), kNop, kMoveImmR6, 0x0000aa, f.call ? kRts : jmp(0x108)});
					const auto set = op.set;
					const TWord v = value;
					prog.setup = [set, v](Machine& _m) { _m.regs().r[6] = 0; set(_m, v); };
					expectSameAndNative(prog, true, {0x100}, {1}, [taken](Pair& _p)
					{
						EXPECT_EQ(taken ? 0xaau : 0u, _p.jit.regs().r[6]);
						EXPECT_EQ(taken ? 0xaau : 0u, _p.ref.regs().r[6]);
					}, op.form != 4);
				}
			}
		}
	}
}

namespace dsp56k::jittest
{
	// JSCLR and JSSET whose target is their own address push PC and SR on every taken pass, as every subroutine
	// form does in the DSP56300 family's description, in both engines (no push-free self-call).
	TEST(JitDifferencesDecided, SubroutineBitTestCallingItselfPushesEveryPass)
	{
		const std::pair<const char*, TWord> words[] = {
			{"JSCLR #0,X:$05,*", encode(Jsclr_aa, {{'a', 0x05}, {'S', 0}, {'b', 0}})},
			{"JSSET #3,Y:(R0),*", encode(Jsset_ea, {{'M', 4}, {'R', 0}, {'S', 1}, {'b', 3}})},
			{"JSCLR #1,X:$FFFFC8,*", encode(Jsclr_pp, {{'p', 0x08}, {'S', 0}, {'b', 1}})},
		};
		for(const auto& [name, word] : words)
		{
			SCOPED_TRACE(name);
			Pair p(true);
			p.load(programAt100({word, 0x100}, [](Machine& _m)
			{
				_m.regs().r[0] = kOperandAddress;
				_m.dsp->memWrite(MemArea_X, 0x05, 0);
				_m.dsp->memWrite(MemArea_Y, kOperandAddress, 0x08);
				_m.periph.write(kPeriphPP, 0);
			}));
			for(uint32_t pass = 1; pass <= 3; ++pass)
			{
				p.jit.dsp->exec();
				p.ref.dsp->stepInterpreted();
				EXPECT_EQ("", p.differences());
				EXPECT_EQ(pass, p.jit.regs().sp);
				EXPECT_EQ(0x100u, p.jit.regs().pc);
				EXPECT_EQ(0x102u, static_cast<uint32_t>(p.jit.regs().ss[pass] >> 24));
			}
		}
	}

	// Bit numbers 24-31 name bits above the 24-bit word: the decoder takes such a word as ILLEGAL, so nothing
	// above bit 23 reaches X or Y memory, a peripheral or a register, in either engine (the translation masks
	// its stores to 24 bits as well).
	TEST(JitDifferencesDecided, BitNumbersAbove23AreIllegalAndLeaveTheWordUnchanged)
	{
		constexpr TWord kWord = 0xa5a5a5;
		struct Target { const char* name; Instruction first; std::vector<std::pair<char, uint32_t>> fields; bool ext; std::function<TWord(Machine&)> read; };
		const Target targets[] = {
			{"X:(R0)", Bset_ea, {{'M', 4}, {'R', 0}, {'S', 0}}, false, [](Machine& _m) { return _m.memory.get(MemArea_X, kOperandAddress); }},
			{"Y:$1234", Bset_ea, {{'M', 6}, {'R', 0}, {'S', 1}}, true, [](Machine& _m) { return _m.memory.get(MemArea_Y, 0x1234); }},
			{"X:$05", Bset_aa, {{'a', 0x05}, {'S', 0}}, false, [](Machine& _m) { return _m.memory.get(MemArea_X, 0x05); }},
			{"X:$FFFFC8", Bset_pp, {{'p', 0x08}, {'S', 0}}, false, [](Machine& _m) { return _m.periph.read(kPeriphPP, Nop); }},
			{"X0", Bset_D, {{'D', 4}}, false, [](Machine& _m) { return static_cast<TWord>(_m.regs().x & 0xffffff); }},
			{"R3", Bset_D, {{'D', 19}}, false, [](Machine& _m) { return _m.regs().r[3]; }},
		};
		const std::pair<const char*, int32_t> changes[] = {{"BSET", 0}, {"BCLR", Bclr_ea - Bset_ea}, {"BCHG", Bchg_ea - Bset_ea}};
		for(const auto& t : targets)
		{
			for(const auto& [changeName, delta] : changes)
			{
				for(const uint32_t n : {24u, 27u, 31u})
				{
					SCOPED_TRACE(std::string(changeName) + " #" + std::to_string(n) + "," + t.name);
					auto fields = t.fields;
					fields.emplace_back('b', n);
					std::vector<TWord> words{encode(static_cast<Instruction>(t.first + delta), fields)};
					if(t.ext)
						words.push_back(0x1234);
					Instruction first, second;
					Pair p(true);
					p.jit.dsp->getOpcodes().getInstructionTypes(words[0], first, second);
					EXPECT_EQ(Illegal, first);
					p.load(programAt100(words, [](Machine& _m)
					{
						_m.regs().r[0] = kOperandAddress;
						_m.regs().r[3] = kWord;
						_m.regs().x = kWord;
						_m.regs().sr |= 1;
						_m.dsp->memWrite(MemArea_X, kOperandAddress, kWord);
						_m.dsp->memWrite(MemArea_Y, 0x1234, kWord);
						_m.dsp->memWrite(MemArea_X, 0x05, kWord);
						_m.periph.write(kPeriphPP, kWord);
					}));
					const TWord before = t.read(p.ref);
					ASSERT_TRUE(p.run(0x100 + static_cast<TWord>(words.size()) + 1));
					EXPECT_EQ("", p.differences());
					for(auto* m : {&p.jit, &p.ref})
						EXPECT_EQ(before, t.read(*m));
				}
			}
		}
	}
}
