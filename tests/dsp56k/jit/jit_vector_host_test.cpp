// Vector-area code as host code: loops reached there as plain code step as the same words elsewhere do, a REP in a
// fast interrupt's slot repeats the slot's second word in both engines, and the notices of words without a
// translation come once, at translation.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kIncA = 0x000008, kIncB = 0x000009, kNop = 0x000000;
		constexpr TWord kDoForever = 0x000203, kDorForever = 0x000202;

		// What one step leaves, with addresses taken relative to the program's start.
		struct StepState
		{
			uint64_t instructions;
			TWord pc;
			int64_t a;
			int64_t b;
			uint32_t lc;
			uint32_t la;
			uint32_t sp;
			uint32_t sr;

			bool operator==(const StepState&) const = default;
		};

		std::string describe(const StepState& _s)
		{
			std::stringstream ss;
			ss << std::hex << "instructions " << _s.instructions << " pc +" << _s.pc << " a " << _s.a << " b " << _s.b << " lc " << _s.lc << " la +" << _s.la
				<< " sp " << _s.sp << " sr " << _s.sr;
			return ss.str();
		}

		// The words made for their address (loop addresses are absolute), entered as plain code at _base and stepped
		// _steps times through the JIT.
		std::vector<StepState> stepAt(const TWord _base, const std::function<std::vector<TWord>(TWord)>& _words, const uint32_t _steps)
		{
			Machine m;
			// the blocks outside the vectors end where the two-word limit ends them there
			JitConfig config = m.dsp->getJit().getConfig();
			config.maxInstructionsPerBlock = 2;
			m.dsp->getJit().setConfig(config);
			const auto words = _words(_base);
			for(size_t i = 0; i < words.size(); ++i)
				m.dsp->memWriteP(_base + static_cast<TWord>(i), words[i]);
			m.regs().pc = _base;
			m.regs().a = 0;
			m.regs().b = 0;
			m.regs().lc = 0x77;
			m.regs().la = 0;
			m.dsp->getJit().checkModeChange();

			std::vector<StepState> states;
			for(uint32_t i = 0; i < _steps; ++i)
			{
				const uint64_t before = m.dsp->getInstructionCounter();
				m.dsp->exec();
				const auto& r = m.regs();
				states.push_back({m.dsp->getInstructionCounter() - before, r.pc - _base, r.a, r.b, r.lc, r.la ? r.la - _base : 0, r.sp, r.sr});
			}
			return states;
		}

		TEST(JitVectorAsPlainCode, LoopsStepAsTheSameWordsOutsideTheVectors)
		{
			const struct
			{
				const char* name;
				std::function<std::vector<TWord>(TWord)> words;
			} cases[] = {
				{"DO FOREVER", [](const TWord _b) { return std::vector<TWord>{kDoForever, _b + 3, kIncA, kIncB}; }},
				{"DOR FOREVER", [](const TWord) { return std::vector<TWord>{kDorForever, 3, kIncA, kIncB}; }},
				{"DO #n", [](const TWord _b) { return std::vector<TWord>{doImm(5), _b + 3, kIncA, kIncB, jmp(_b + 4)}; }},
				{"DO #n, a body of one word", [](const TWord _b) { return std::vector<TWord>{doImm(7), _b + 2, kIncA, kIncB, jmp(_b + 4)}; }},
				{"REP as a loop's body", [](const TWord _b) { return std::vector<TWord>{kDoForever, _b + 3, repImm(3), kIncA}; }},
				{"REP as a counted loop's body", [](const TWord _b) { return std::vector<TWord>{doImm(4), _b + 3, repImm(3), kIncA, jmp(_b + 4)}; }},
			};
			LogCapture log;
			for(const auto& c : cases)
			{
				SCOPED_TRACE(c.name);
				const auto vector = stepAt(0x40, c.words, 12);
				const auto plain = stepAt(0x140, c.words, 12);
				for(size_t i = 0; i < vector.size(); ++i)
					EXPECT_EQ(describe(plain[i]), describe(vector[i])) << "step " << i;
			}
		}

		// The program the interrupt breaks into, NOPs and a jump back to their start, and the vector's words.
		Program nopLoop(const std::vector<std::pair<TWord, TWord>>& _vector)
		{
			Program prog;
			prog.address = 0x100;
			prog.words = {kNop, kNop, jmp(0x100)};
			prog.setup = [_vector](Machine& _m)
			{
				for(const auto& [a, w] : _vector)
					_m.dsp->memWriteP(a, w);
				_m.regs().a = 0;
				_m.regs().b = 0;
				_m.regs().sr &= ~0x300u;
			};
			return prog;
		}

		// The interrupt at _vector raised _times in both engines, each time where both stand at the same word
		// and count, and served there.
		void raiseAndServe(Pair& _p, const TWord _vector, const uint32_t _times)
		{
			const auto step = [&]
			{
				_p.jit.dsp->exec();
				while(_p.ref.dsp->getInstructionCounter() < _p.jit.dsp->getInstructionCounter())
					_p.ref.dsp->stepInterpreted(_p.jit.dsp->getInstructionCounter() - _p.ref.dsp->getInstructionCounter());
			};
			step();
			for(uint32_t i = 0; i < _times; ++i)
			{
				ASSERT_EQ("", _p.differences()) << "before interrupt " << i;
				_p.jit.dsp->injectInterrupt(_vector);
				_p.ref.dsp->injectInterrupt(_vector);
				step();
				step();
			}
		}

		// REP #3 in the slot's first word repeats INC A, the slot's second word, as the same two words do as plain
		// code; as the slot's second word a REP repeats nothing: neither engine repeats a word of the interrupted
		// program.
		TEST(JitFastInterrupts, RepRepeatsTheSlotsSecondWord)
		{
			const struct
			{
				const char* name;
				std::vector<std::pair<TWord, TWord>> vector;
				int64_t a;
				int64_t b;
			} cases[] = {
				{"REP #3 ; INC A", {{0x30, repImm(3)}, {0x31, kIncA}}, 3, 0},
				{"INC B ; REP #3", {{0x30, kIncB}, {0x31, repImm(3)}, {0x32, kIncA}}, 0, 1},
			};
			LogCapture log;
			for(const auto& c : cases)
			{
				SCOPED_TRACE(c.name);
				Pair p;
				const Program prog = nopLoop(c.vector);
				p.load(prog);
				raiseAndServe(p, 0x30, 1);
				EXPECT_EQ("", p.differences());
				for(Machine* m : {&p.jit, &p.ref})
				{
					EXPECT_EQ(c.a << 8, m->regs().a);
					EXPECT_EQ(c.b << 8, m->regs().b);
				}
				EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x30, 0x32));
			}
		}

		// A DO or DOR in a fast interrupt's slot sets its loop up over the interrupted program and runs nothing
		// there: the program's words from the interrupted address to LA are the body, run by the steps after the
		// vector; a count of 0 sets nothing up and the program goes on once. Body: INC A ; DEC B ; BRKEQ ; NOP (LA).
		TEST(JitFastInterrupts, LoopInTheSlotRunsOverTheInterruptedProgram)
		{
			constexpr TWord kDecB = 0x00000b, kBrkEq = 0x00021a, kLa = 0x103;
			const auto dor = [](const uint32_t _count) { return 0x060090 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); };
			const struct
			{
				const char* name;
				std::vector<std::pair<TWord, TWord>> vector;
				int64_t b;		// DEC B reaching 0 breaks the loop
				int64_t a;		// the passes run
			} cases[] = {
				{"DO #3 in slot 1", {{0x30, doImm(3)}, {0x31, kLa}}, 10, 3},
				{"DO #3 in slot 2", {{0x30, kNop}, {0x31, doImm(3)}, {0x32, kLa}}, 10, 3},
				{"DOR #3 in slot 1", {{0x30, dor(3)}, {0x31, kLa - 0x30}}, 10, 3},
				{"DOR #3 in slot 2", {{0x30, kNop}, {0x31, dor(3)}, {0x32, kLa - 0x31}}, 10, 3},
				{"DO FOREVER and BRKEQ in slot 1", {{0x30, kDoForever}, {0x31, kLa}}, 4, 4},
				{"DOR FOREVER and BRKEQ in slot 2", {{0x30, kNop}, {0x31, kDorForever}, {0x32, kLa - 0x31}}, 2, 2},
				{"DO #0 in slot 1", {{0x30, doImm(0)}, {0x31, kLa}}, 10, 1},
				{"DO #0 in slot 2", {{0x30, kNop}, {0x31, doImm(0)}, {0x32, kLa}}, 10, 1},
			};
			LogCapture log;
			for(const auto& c : cases)
			{
				SCOPED_TRACE(c.name);
				Pair p;
				Program prog;
				prog.words = {kIncA, kDecB, kBrkEq, kNop, jmp(kLa + 1)};
				prog.setup = [&c](Machine& _m)
				{
					for(const auto& [a, w] : c.vector)
						_m.dsp->memWriteP(a, w);
					_m.regs().a = 0;
					_m.regs().b = c.b << 8;
					_m.regs().la = 0x345;
					_m.regs().lc = 0x77;
					_m.regs().sr &= ~0x300u;
				};
				p.load(prog);
				// the interrupt comes at the program's first word
				p.jit.dsp->injectInterrupt(0x30);
				p.ref.dsp->injectInterrupt(0x30);
				const auto step = [&]
				{
					p.jit.dsp->exec();
					while(p.ref.dsp->getInstructionCounter() < p.jit.dsp->getInstructionCounter())
						p.ref.dsp->stepInterpreted(p.jit.dsp->getInstructionCounter() - p.ref.dsp->getInstructionCounter());
				};
				for(uint32_t steps = 0; p.jit.regs().pc != kLa + 1 && steps < 100; ++steps)
					step();
				// on the jump to itself, where the step after the vector's has gone in both
				step();
				step();
				EXPECT_EQ(p.jit.dsp->getInstructionCounter(), p.ref.dsp->getInstructionCounter());
				EXPECT_EQ("", p.differences());
				for(Machine* m : {&p.jit, &p.ref})
				{
					EXPECT_EQ(kLa + 1, m->regs().pc);
					EXPECT_EQ(c.a << 8, m->regs().a);
					EXPECT_EQ(0u, m->regs().sp & 0xf);
					EXPECT_EQ(0u, m->regs().sr & (1u << SRB_LF));
					EXPECT_EQ(0x345u, m->regs().la);
					EXPECT_EQ(0x77u, m->regs().lc);
				}
				EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x30, 0x33));
				EXPECT_EQ(0u, interpretedWords(p.jit, 0x30, 0x33));
				EXPECT_EQ(0u, interpretedWords(p.jit, 0x100, 0x105));
			}
		}

		// The words without a translation say so once, when the vector's block is translated, however often the
		// interrupt comes; an undefined word logs that it runs as ILLEGAL.
		TEST(JitFastInterrupts, NoticesComeOnceAtTranslation)
		{
			const struct
			{
				TWord word;
				const char* stderrLine;
				const char* logLine;
				int64_t a;		// INC A as the slot's second word runs after a one-word one
			} cases[] = {
				{0x000003, "*** JIT errNotImplemented: opcode=$000003\n", nullptr, 3},	// PFLUSH
				{0x00000e, "*** JIT errNotImplemented: opcode=$00000E\n", nullptr, 0},	// PUNLOCKR, two words
				{0x00000f, "*** JIT errNotImplemented: opcode=$00000F\n", nullptr, 0},	// PLOCKR, two words
				{0x0ae0c0, "*** JIT errNotImplemented: opcode=$0AE0C0\n", nullptr, 3},	// VSL
				{0x00000d, nullptr, "Undefined opcode 00000d at 000030 runs as ILLEGAL", 3},
			};
			for(const auto& c : cases)
			{
				SCOPED_TRACE(std::to_string(c.word));
				LogCapture log;
				Pair p;
				const Program prog = nopLoop({{0x30, c.word}, {0x31, kIncA}});
				p.load(prog);
				testing::internal::CaptureStderr();
				raiseAndServe(p, 0x30, 3);
				const std::string err = testing::internal::GetCapturedStderr();
				EXPECT_EQ("", p.differences());
				EXPECT_EQ(c.a << 8, p.jit.regs().a);
				EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x30, 0x32));
				if(c.stderrLine)
				{
					const auto first = err.find(c.stderrLine);
					ASSERT_NE(std::string::npos, first);
					EXPECT_EQ(std::string::npos, err.find(c.stderrLine, first + 1));
				}
				if(c.logLine)
				{
					EXPECT_EQ(1u, log.count(c.logLine));
				}
			}
		}
	}
}

namespace dsp56k::jittest
{
	namespace
	{
		// Words across the whole 24-bit range as a vector's first word (before ADD X0,A) and as its second (after
		// it): the vector's block holds host code for both its paths. _stride 1 walks every word.
		void walkVectorWords(const TWord _stride)
		{
			constexpr TWord kVector = 0x20;
			constexpr TWord kAddX0A = 0x200040;
			LogCapture log;
			Machine m;
			auto& chain = *m.dsp->getJit().getCurrentChain();
			struct Wrong { uint32_t count = 0; TWord first = 0; };
			std::map<std::pair<Instruction, bool>, Wrong> wrong;
			testing::internal::CaptureStderr();
			for(TWord w = 0; w < 0x1000000; w += _stride)
			{
				Instruction first, second;
				m.dsp->getOpcodes().getInstructionTypes(w, first, second);
				for(const bool asSecond : {false, true})
				{
					m.dsp->memWriteP(kVector, asSecond ? kAddX0A : w);
					m.dsp->memWriteP(kVector + 1, asSecond ? w : kAddX0A);
					m.dsp->memWriteP(kVector + 2, 0x000010);
					chain.create(kVector, false);
					const auto* block = chain.getBlock(kVector);
					ASSERT_NE(nullptr, block);
					if(block->fallbackCount == 0)
						continue;
					auto& e = wrong[{first, asSecond}];
					if(!e.count++)
						e.first = w;
				}
			}
			testing::internal::GetCapturedStderr();
			for(const auto& [kind, e] : wrong)
			{
				ADD_FAILURE() << (kind.first == Invalid ? "-" : Opcodes::getOpcodeInfoAt(kind.first)->m_assembly) << (kind.second ? " as the second word" : " as the first word")
					<< ": " << e.count << " words, the first " << std::hex << e.first;
			}
		}

		TEST(JitVectorWords, SampledWordsAreHostCode)
		{
			walkVectorWords(1021);
		}

		// Every word: too long for the test command, run by hand.
		TEST(JitVectorWords, DISABLED_EveryWordIsHostCode)
		{
			walkVectorWords(1);
		}
	}
}
