// Fast-interrupt vector code. A device double raises the interrupt at chosen instruction counts while a plain
// program runs, in a machine stepped through the JIT and one stepped through the interpreter. The JIT's blocks
// outside the vectors are limited to one instruction, so both engines step one instruction at a time, the
// double raises at the same point in both, and the machines are compared after every step: the vector's words,
// the long interrupt that a subroutine call there starts, and its handler end alike. The vector block must hold
// host code only, but for the words a case names as left to the interpreter's handler.

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_bits_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kVector = 0x20;
		constexpr TWord kHandler = 0x100;	// in reach of a short BScc from the vector
		constexpr TWord kMain = 0x200;
		constexpr TWord kMainEnd = kMain + 8;	// a jump to itself after eight words
		constexpr TWord kJumpTarget = 0x150;
		constexpr TWord kPeriph = 0xffffc8;	// X:<<$FFFFC8, a register of the double
		constexpr uint32_t kSteps = 40;

		constexpr TWord kNop = 0x000000, kRts = 0x00000c, kRti = 0x000004;
		constexpr TWord kAddX0A = 0x200040, kSubBA = 0x200014, kAddY1B = 0x200078;
		constexpr TWord kMoveX0Y1 = 0x208700, kMoveN3R4 = 0x237400;	// moves that leave the condition codes alone
		constexpr uint32_t kCC = 0, kCS = 8;
		constexpr uint32_t kCodeX0 = 4;

		// A peripheral set of plain storage whose service, due at every instruction, raises the vector once the
		// instruction counter reaches the next of its scripted counts.
		class ScriptedPeripherals final : public IPeripherals
		{
		public:
			ScriptedPeripherals() : IPeripherals(KindNone) {}

			TWord read(const TWord _address, Instruction) override { return values[_address & 0x7f]; }
			TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
			void write(const TWord _address, const TWord _value) override { values[_address & 0x7f] = _value; }
			void reset() override {}
			void setSymbols(Disassembler&) const override {}
			void terminate() override {}

			uint64_t exec()
			{
				if(m_next < raiseAt.size() && getDSP()->getInstructionCounter() >= raiseAt[m_next])
				{
					++m_next;
					getDSP()->injectInterrupt(kVector);
				}
				return 1;
			}

			std::array<TWord, 0x80> values{};
			std::vector<uint64_t> raiseAt;

		private:
			size_t m_next = 0;
		};

		struct ScriptedMachine
		{
			ScriptedMachine() : memory(validator(), Machine::kPSize, Machine::kXYSize)
			{
				registerExecPeripheralsFunc<ScriptedPeripherals, PeripheralsNop>();
				dsp = std::make_unique<DSP>(memory, &periph, &nopY);
			}

			DspRegs& regs() { return dsp->regs(); }

			Memory memory;
			ScriptedPeripherals periph;
			PeripheralsNop nopY;
			std::unique_ptr<DSP> dsp;
		};

		TWord jsr(const TWord _target) { return 0x0d0000 | (_target & 0xfff); }
		TWord jscc(const uint32_t _cccc, const TWord _target) { return 0x0f0000 | (_cccc << 12) | (_target & 0xfff); }
		TWord bscc(const uint32_t _cccc, const TWord _target) { return encode(BScc_xxx, {{'C', _cccc}, {'a', (_target - kVector) & 0x1ff}}); }

		struct VectorCase
		{
			const char* name;
			std::vector<TWord> vector;
			std::function<void(ScriptedMachine&)> setup = {};
			uint32_t interpreted = 0;	// vector words left to the interpreter's handler
			std::vector<uint64_t> raiseAt = {2, 5, 30};
			bool plainToo = true;		// also run as plain code, jumped to (the code after it leads to the end)
		};

		void carrySet(ScriptedMachine& _m) { _m.regs().sr |= 1; }
		void periphBit3(ScriptedMachine& _m) { _m.periph.values[kPeriph & 0x7f] = 0x000008; }
		void x0Bit0(ScriptedMachine& _m) { _m.regs().x = (_m.regs().x & ~0xffffffull) | 0x000001; }
		// R0 in a buffer, N0 a step, R1 at M values of every kind: linear, modulo, multiple-wrap-around, bit-reversed
		void mBuffers(ScriptedMachine& _m)
		{
			auto& r = _m.regs();
			r.r[0] = 0x405;
			r.n[0] = 3;
			r.r[1] = 0x300;
			const TWord ms[] = {0x00000f, 0xffffff, 0x008007, 0x000000, 0x000004, 0x00ffff};
			for(TWord i = 0; i < 12; ++i)
			{
				EMemArea x = MemArea_X;
				_m.memory.dspWrite(x, 0x300 + i, ms[i % std::size(ms)]);
			}
			for(uint32_t n = 0; n < 8; ++n)
				_m.dsp->set_m(n, 0xffffff);
		}

		// One word of every kind that runs differently in a fast interrupt, or has no plain translation, as the
		// slot's first word and as its second, behind an ALU word.
		std::vector<VectorCase> kindCases()
		{
			constexpr uint32_t kSP = 0x1b, kSSH = 0x1c, kSSL = 0x1d, kLA = 0x1e, kLC = 0x1f, kSC = 0x11;	// control register codes
			const auto movecFromX0 = [](const uint32_t _d) { return encode(Movec_S1D2, {{'W', 1}, {'e', kCodeX0}, {'D', _d}}); };
			const auto movecToX0 = [](const uint32_t _d) { return encode(Movec_S1D2, {{'W', 0}, {'e', kCodeX0}, {'D', _d}}); };
			const struct { const char* name; std::vector<TWord> words; bool plain; } kinds[] = {
				{"DEBUG", {0x000200}, true},
				{"DEBUGcs", {0x000308}, true},
				{"TRAP", {0x000006}, true},
				{"TRAPcc", {0x000010}, true},
				{"RESET", {0x000084}, true},
				{"PFLUSHUN", {0x000001}, true},
				{"PFREE", {0x000002}, true},
				{"PLOCK (R2)+", {0x0bc081 | (3u << 11) | (2u << 8)}, true},
				{"PFLUSH", {0x000003}, true},
				{"PLOCKR", {0x00000f, 0x000010}, true},
				{"ILLEGAL", {0x000005}, true},
				{"an undefined word", {0x00000d}, true},
				{"STOP", {0x000087}, false},
				{"ENDDO", {0x00008c}, true},
				{"BRKcs", {0x000218}, false},	// as plain code it goes on at LA + 1, wherever that is
				{"LRA R1,X0", {encode(Lra_Rn, {{'R', 1}, {'d', kCodeX0}})}, true},
				{"LRA xxxx,X0", {encode(Lra_xxxx, {{'d', kCodeX0}}), 0x000010}, true},
				{"MOVEC X0,SP", {movecFromX0(kSP)}, true},
				{"MOVEC X0,SC", {movecFromX0(kSC)}, true},
				{"MOVEC SSH,X0", {movecToX0(kSSH)}, true},
				{"MOVEC X0,SSL", {movecFromX0(kSSL)}, true},
				{"MOVEC X0,LA", {movecFromX0(kLA)}, true},
				{"MOVEC LC,X0", {movecToX0(kLC)}, true},
				{"BSET #3,LC", {encode(Bset_D, {{'D', 0x3f}, {'b', 3}})}, true},
				{"BTST #0,SP", {encode(Btst_D, {{'D', 0x3b}, {'b', 0}})}, true},
				{"MOVE X:(R1+xxxx),LC", {encode(Movex_Rnxxxx, {{'R', 1}, {'W', 1}, {'D', 0x3f}}), 0x000010}, true},
				{"MOVEM X0,P:aa", {encode(Movem_aa, {{'W', 0}, {'a', 0x30}, {'d', kCodeX0}})}, true},
				{"MOVEM P:aa,X1", {encode(Movem_aa, {{'W', 1}, {'a', 0x30}, {'d', kCodeX0 + 1}})}, true},
			};
			static std::vector<std::string> names;
			names.reserve(std::size(kinds) * 2);
			std::vector<VectorCase> cases;
			for(const auto& k : kinds)
			{
				names.push_back(std::string(k.name) + " first");
				cases.push_back({names.back().c_str(), k.words});
				cases.back().plainToo = k.plain;
				// a two-word one as the first word leaves no second one
				if(k.words.size() == 1)
					cases.back().vector.push_back(kAddY1B);
				std::vector<TWord> second = {kAddX0A};
				second.insert(second.end(), k.words.begin(), k.words.end());
				names.push_back(std::string(k.name) + " second");
				cases.push_back({names.back().c_str(), second});
				cases.back().plainToo = k.plain;
			}
			return cases;
		}

		const std::vector<VectorCase>& vectorCases()
		{
			const TWord movepX0ToPeriph = encode(Movep_Spp, {{'s', 0}, {'W', 1}, {'d', kCodeX0}, {'p', 0x08}});
			const TWord movepPeriphToX1 = encode(Movep_Spp, {{'s', 0}, {'W', 0}, {'d', 5}, {'p', 0x08}});
			const TWord jssetPeriph = encode(Jsset_pp, {{'p', 0x08}, {'S', 0}, {'b', 3}});
			const TWord jsclrX0 = encode(Jsclr_S, {{'D', kCodeX0}, {'b', 0}});
			const TWord bsclrAa = encode(Bsclr_aa, {{'a', 0x10}, {'S', 0}, {'b', 5}});
			static const std::vector<VectorCase> cases = {
				{"two ALU words", {kAddX0A, kSubBA}},
				// words that use no register leave the words after them as host code
				{"a memory bit test before an ALU word", {encode(Btst_aa, {{'a', 0}, {'S', 0}, {'b', 0}}), kAddX0A}},
				{"a NOP before an ALU word", {kNop, kSubBA}},
				{"a parallel move and an ALU word", {0x45d840 /* ADD X0,A X:(R0)+,X1 */, kAddY1B}},
				{"a two-word move", {0x44f400 /* MOVE #>$123456,X0 */, 0x123456}},
				{"a move to a peripheral register", {movepX0ToPeriph, kAddX0A}},
				{"a move from a peripheral register", {movepPeriphToX1, kAddY1B}, periphBit3},
				{"JSR to a handler", {jsr(kHandler), kAddX0A}},
				{"JSR absolute", {0x0bf080, kHandler}},
				{"BSR long", {0x0d1080, kHandler - kVector}},
				{"JScc taken", {jscc(kCS, kHandler), kAddX0A}, carrySet},
				{"JScc not taken", {jscc(kCC, kHandler), kAddX0A}, carrySet},
				{"BScc taken", {bscc(kCS, kHandler), kSubBA}, carrySet},
				{"BScc not taken", {bscc(kCC, kHandler), kSubBA}, carrySet},
				{"JSSET on a peripheral bit, set", {jssetPeriph, kHandler}, periphBit3},
				{"JSSET on a peripheral bit, clear", {jssetPeriph, kHandler}},
				{"JSCLR on a register bit, clear", {jsclrX0, kHandler}, [](ScriptedMachine& _m) { _m.regs().x &= ~1ull; }},
				{"JSCLR on a register bit, set", {jsclrX0, kHandler}, x0Bit0},
				{"BSCLR on a memory bit", {bsclrAa, kHandler - kVector}},
				{"JMP", {jmp(kJumpTarget), kAddX0A}},
				{"Jcc not taken", {jcc(kCC, kJumpTarget), kAddX0A}, carrySet},
				{"Bcc taken", {bccLong(kCS), kJumpTarget - kVector}, carrySet},
				{"RTS", {kRts, kAddX0A}, {}, 0, {2, 5, 30}, false},
				{"RTI", {kRti, kAddX0A}, {}, 0, {2, 5, 30}, false},
				{"a push of SSH before a JSR", {0x04c4bc /* MOVEC X0,SSH */, jsr(kHandler)}},
				{"a JSR to the interrupted program's word", {jsr(kMainEnd), kAddX0A}, {}, 0, {20}, false},
				// the loop it sets up runs the interrupted program's words after it: one interrupt, taken before LA
				{"DO", {doImm(2), kMain + 5}, {}, 0, {2}, false},
				// a REP repeats the slot's second word
				{"REP", {repImm(3), kAddX0A}},
				// a REP before a word it does not repeat is a word of its own: the call after it makes the interrupt long
				{"REP before a JSR", {repImm(3), jsr(kHandler)}},
				{"REP before an RTS", {repImm(3), kRts}, {}, 0, {2, 5, 30}, false},
				// as the slot's second word a REP has no word of the vector to repeat
				{"REP as the second word", {kAddX0A, repImm(3), kAddY1B}},
				{"REP from a register as the second word", {kAddX0A, encode(Rep_S, {{'d', kCodeX0}}), kAddY1B}},
				// the word after a mode change is translated for the mode it leaves, known or chosen when it runs
				{"a mode change before an ALU word", {0x0004f8 /* ORI #$04,MR */, kAddX0A}},
				{"a BSET on SR before an ALU word", {encode(Bset_D, {{'D', 0x39}, {'b', SRB_SM}}), kAddX0A}},
				{"a move to SR before an ALU word", {encode(Movec_S1D2, {{'W', 1}, {'e', kCodeX0}, {'D', 0x19}}), kAddX0A},
					[](ScriptedMachine& _m) { _m.regs().x = (_m.regs().x & ~0xffffffull) | (1u << SRB_SM) | (1u << SRB_S1); }},
				// the word after an M register write finds Rn in the mode the write left
				{"an M write before an ALU word", {encode(Movec_S1D2, {{'W', 1}, {'e', kCodeX0}, {'D', 2}}), kAddX0A}},
				{"an M write before a move through its register", {encode(Movec_xx, {{'i', 7}, {'D', 0}}),
					encode(Movex_ea, {{'d', kCodeX0}, {'W', 1}, {'M', 3}, {'R', 0}})}, mBuffers},
				{"M writes from memory before moves through their register", {encode(Movec_ea, {{'W', 1}, {'M', 3}, {'R', 1}, {'S', 0}, {'D', 0}}),
					encode(Movex_ea, {{'d', kCodeX0 + 1}, {'W', 0}, {'M', 1}, {'R', 0}})}, mBuffers, 0, {2, 5, 9, 14, 20, 30}},
				{"an M write before a jump through its register", {encode(Movec_xx, {{'i', 7}, {'D', 0}}), encode(Jmp_ea, {{'M', 3}, {'R', 0}})},
					mBuffers, 0, {2, 5, 30}, false},
				{"an M write before a move of SSH through its register", {encode(Movec_xx, {{'i', 7}, {'D', 0}}),
					encode(Movec_ea, {{'W', 0}, {'M', 3}, {'R', 0}, {'S', 0}, {'D', 0x1c}})}, mBuffers},
				{"an M write before a move through another register", {encode(Movec_xx, {{'i', 3}, {'D', 5}}),
					encode(Movex_ea, {{'d', kCodeX0}, {'W', 1}, {'M', 2}, {'R', 0}})}, mBuffers},
			};
			static const std::vector<VectorCase> all = []
			{
				auto v = cases;
				for(auto& k : kindCases())
					v.push_back(std::move(k));
				return v;
			}();
			return all;
		}

		std::string stateDifferences(ScriptedMachine& _jit, ScriptedMachine& _ref)
		{
			std::string d = machineDifferences(_jit, _ref);
			if(_jit.dsp->getCycleCounter() != _ref.dsp->getCycleCounter())
				d += "cycles: jit " + std::to_string(_jit.dsp->getCycleCounter()) + " interpreter " + std::to_string(_ref.dsp->getCycleCounter()) + "\n";
			if(_jit.periph.values != _ref.periph.values)
				d += "peripheral registers differ\n";
			return d;
		}

		// Random registers and X/Y memory from the seed, the vector, a handler (ADD Y1,B and RTI) and the program:
		// eight words that leave the condition codes alone and a jump to itself. As plain code the program is a
		// jump to the vector, and the vector's words and the jump target lead to the program's end.
		void load(ScriptedMachine& _m, const VectorCase& _c, const uint32_t _seed, const bool _plain)
		{
			std::mt19937 rng(_seed);
			for(TWord a = 0; a < Machine::kXYSize; ++a)
			{
				EMemArea x = MemArea_X, y = MemArea_Y;
				_m.memory.dspWrite(x, a, rng() & 0xffffff);
				_m.memory.dspWrite(y, a, rng() & 0xffffff);
			}
			fillRandomRegisters(_m.regs(), rng);

			for(size_t i = 0; i < _c.vector.size(); ++i)
				_m.dsp->memWriteP(kVector + static_cast<TWord>(i), _c.vector[i]);
			_m.dsp->memWriteP(kHandler, kAddY1B);
			_m.dsp->memWriteP(kHandler + 1, kRti);
			const TWord main[] = {kMoveX0Y1, kNop, kMoveN3R4, kNop, kMoveX0Y1, kNop, kMoveN3R4, kNop};
			for(size_t i = 0; i < std::size(main); ++i)
				_m.dsp->memWriteP(kMain + static_cast<TWord>(i), _plain && i == 0 ? jmp(kVector) : main[i]);
			_m.dsp->memWriteP(kMainEnd, jmp(kMainEnd));
			if(_plain)
			{
				_m.dsp->memWriteP(kVector + static_cast<TWord>(_c.vector.size()), jmp(kMainEnd));
				_m.dsp->memWriteP(kJumpTarget, jmp(kMainEnd));
			}

			_m.regs().pc = kMain;
			_m.regs().sr &= ~0x300u;	// interrupts unmasked
			if(!_plain)
				_m.periph.raiseAt = _c.raiseAt;
			if(_c.setup)
				_c.setup(_m);
			_m.dsp->getJit().checkModeChange();
		}

		ScriptedMachine& withSingleInstructionBlocks(ScriptedMachine& _m, const bool _dynamicFastInterrupts)
		{
			JitConfig config = _m.dsp->getJit().getConfig();
			config.maxInstructionsPerBlock = 1;
			config.dynamicFastInterrupts = _dynamicFastInterrupts;
			config.aguSupportBitreverse = true;
			_m.dsp->getJit().setConfig(config);
			return _m;
		}

		class JitFastInterrupts : public ::testing::TestWithParam<size_t> {};
		class JitVectorAsPlainCode : public ::testing::TestWithParam<size_t> {};

		TEST_P(JitFastInterrupts, RaisedByADeviceRunsAsInTheInterpreter)
		{
			const auto& c = vectorCases()[GetParam()];
			LogCapture log;
			for(const uint32_t seed : {1u, 2u})
			{
				const bool dynamic = seed == 2;
				SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + (dynamic ? ", dynamic fast interrupts" : ""));
				ScriptedMachine jit, ref;
				load(withSingleInstructionBlocks(jit, dynamic), c, seed, false);
				load(ref, c, seed, false);

				uint32_t served = 0;
				for(uint32_t step = 0; step < kSteps; ++step)
				{
					const uint64_t pending = jit.dsp->getPendingInterruptCount();
					jit.dsp->exec();
					// a loop's runner stops where the JIT's step ended
					ref.dsp->stepInterpreted(std::max<uint64_t>(1, jit.dsp->getInstructionCounter() - ref.dsp->getInstructionCounter()));
					served += pending && !jit.dsp->getPendingInterruptCount() ? 1 : 0;
					const std::string d = stateDifferences(jit, ref);
					ASSERT_EQ("", d) << "after step " << step;
				}
				EXPECT_NE(0u, served);

				const auto* block = jit.dsp->getJit().getCurrentChain()->getBlock(kVector);
				ASSERT_NE(nullptr, block);
				EXPECT_EQ(kVector, block->info.pc);
				EXPECT_EQ(c.interpreted, block->fallbackCount);
			}
		}

		// The same words jumped to as plain code: a subroutine call pushes the address after it and returns there,
		// a branch not taken goes on with the next word.
		TEST_P(JitVectorAsPlainCode, RunsAsInTheInterpreter)
		{
			const auto& c = vectorCases()[GetParam()];
			LogCapture log;
			for(const uint32_t seed : {1u, 2u})
			{
				const bool dynamic = seed == 2;
				SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + (dynamic ? ", dynamic fast interrupts" : ""));
				ScriptedMachine jit, ref;
				load(withSingleInstructionBlocks(jit, dynamic), c, seed, true);
				load(ref, c, seed, true);
				// a return into the vector's second word recompiles from there, a mode change takes another chain:
				// the vector block is looked at in the chain of its step, while it exists
				int64_t fallback = -1;
				for(uint32_t i = 0; i < kSteps && jit.regs().pc != kMainEnd; ++i)
				{
					const auto* chain = jit.dsp->getJit().getCurrentChain();
					jit.dsp->exec();
					const auto* block = chain->getBlock(kVector);
					if(block && block->info.pc == kVector)
						fallback = block->fallbackCount;
				}
				for(uint32_t i = 0; i < kSteps && (ref.regs().pc != kMainEnd || ref.dsp->getInstructionCounter() < jit.dsp->getInstructionCounter()); ++i)
					ref.dsp->stepInterpreted();
				ASSERT_EQ(kMainEnd, jit.regs().pc);
				EXPECT_EQ("", stateDifferences(jit, ref));
				EXPECT_EQ(static_cast<int64_t>(c.interpreted), fallback);
			}
		}

		std::string caseName(const ::testing::TestParamInfo<size_t>& _info)
		{
			std::string n;
			for(const char ch : std::string(vectorCases()[_info.param].name))
				n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
			return n;
		}

		std::vector<size_t> allCases()
		{
			std::vector<size_t> v;
			for(size_t i = 0; i < vectorCases().size(); ++i)
				v.push_back(i);
			return v;
		}

		std::vector<size_t> plainCases()
		{
			std::vector<size_t> v;
			for(size_t i = 0; i < vectorCases().size(); ++i)
			{
				if(vectorCases()[i].plainToo)
					v.push_back(i);
			}
			return v;
		}

		INSTANTIATE_TEST_SUITE_P(Cases, JitFastInterrupts, ::testing::ValuesIn(allCases()), caseName);
		INSTANTIATE_TEST_SUITE_P(Cases, JitVectorAsPlainCode, ::testing::ValuesIn(plainCases()), caseName);
	}
}
