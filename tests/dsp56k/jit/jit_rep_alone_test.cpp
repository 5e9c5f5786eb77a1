// A REP before a word it does not repeat: a subroutine call, RTS, RTI, DO, DOR or another REP. The DSP56300
// does not allow these after a REP; both engines run the word once, as if the REP were not there, and count
// the REP as one instruction of its own that reads its count (with what that reading does) and changes nothing
// else. Every count form runs through compiled blocks and through the interpreter from identical states: both
// end alike, where the case says, and no word runs through the interpreter's handler.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		enum : uint32_t { X0 = 4, X1 = 5 };
		constexpr uint32_t kSrC = 1u << SRB_C;
		constexpr uint32_t kSrLF = 1u << SRB_LF;
		constexpr TWord kCountAddress = 0x50;
		constexpr TWord kLa = 0x1234;
		constexpr uint32_t kLc = 0x77;
		constexpr uint32_t kSp = 5;
		constexpr TWord kAslA = 0x200032;
		constexpr TWord kIncA = 0x000008;

		struct Form
		{
			const char* name;
			TWord word;
			uint32_t count;		// in X1 or at X:(R3)
			bool stepsR3 = false;
		};

		const Form kForms[] = {
			{"Rep3", repImm(3), 0}, {"Rep0", repImm(0), 0}, {"RepX1Is3", enc(Rep_S, {{'d', X1}}), 3},
			{"RepX1Is0", enc(Rep_S, {{'d', X1}}), 0}, {"RepXAtR3PostIncrementIs5", enc(Rep_ea, {{'M', 3}, {'R', 3}, {'S', 0}}), 5, true},
		};

		// what the program's words are, given the address its self-jump ends on, and what both machines hold there
		struct Word
		{
			const char* name;
			std::function<std::vector<TWord>(TWord)> words;
			std::function<void(Machine&, TWord)> check;
			uint32_t sr = 0;
			std::function<void(Machine&, TWord)> setup = {};
		};

		uint64_t top(Machine& _m) { return _m.regs().ss[_m.regs().sp & 15]; }

		// a call pushed the word after it and went to the end
		std::function<void(Machine&, TWord)> called(const TWord _return)
		{
			return [_return](Machine& _m, TWord)
			{
				EXPECT_EQ(kSp + 1, _m.regs().sp);
				EXPECT_EQ(_return, (top(_m) >> 24) & 0xffffff);
			};
		}

		void notCalled(Machine& _m, TWord) { EXPECT_EQ(kSp, _m.regs().sp); }

		// the entry on top returns to the end, with SR 0x000301 (the interrupt masks) for an RTI
		void returnsToEnd(Machine& _m, const TWord _end) { _m.regs().ss[kSp] = (uint64_t(_end) << 24) | 0x000301; }

		// A's value as a 56-bit number (the record keeps it shifted left by 8)
		void aIs(Machine& _m, const int64_t _a) { _m.regs().a = _a * 256; }
		int64_t aOf(Machine& _m) { return _m.regs().a / 256; }

		const std::vector<Word>& words()
		{
			static const std::vector<Word> w = {
				{"Jsr", [](TWord _end) { return std::vector<TWord>{enc(Jsr_xxx, {{'a', _end}})}; }, called(0x102)},
				{"Bsr", [](TWord _end) { return std::vector<TWord>{enc(Bsr_xxxx, {}), _end - 0x101}; }, called(0x103)},
				{"JsccTaken", [](TWord _end) { return std::vector<TWord>{enc(Jscc_xxx, {{'C', 0}, {'a', _end}})}; }, called(0x102)},
				{"JsccNotTaken", [](TWord _end) { return std::vector<TWord>{enc(Jscc_xxx, {{'C', 0}, {'a', _end}})}; }, notCalled, kSrC},
				{"JsclrX0Taken", [](TWord _end) { return std::vector<TWord>{enc(Jsclr_S, {{'D', X0}, {'b', 0}}), _end}; }, called(0x103)},
				{"Rts", [](TWord) { return std::vector<TWord>{0x00000c}; }, [](Machine& _m, TWord) { EXPECT_EQ(kSp - 1, _m.regs().sp); }, 0, returnsToEnd},
				{"Rti", [](TWord) { return std::vector<TWord>{0x000004}; }, [](Machine& _m, TWord)
				{
					EXPECT_EQ(kSp - 1, _m.regs().sp);
					EXPECT_EQ(0x000301u, _m.regs().sr & 0xffffff);
				}, 0, returnsToEnd},
				// two passes of two INC A, the loop's entries gone again
				{"Do", [](TWord) { return std::vector<TWord>{doImm(2), 0x104, kIncA, kIncA}; }, [](Machine& _m, TWord)
				{
					EXPECT_EQ(4, aOf(_m));
					EXPECT_EQ(kSp, _m.regs().sp);
					EXPECT_EQ(kLa, _m.regs().la);
					EXPECT_EQ(0u, _m.regs().sr & kSrLF);
				}, 0, [](Machine& _m, TWord) { aIs(_m, 0); }},
				{"Dor", [](TWord) { return std::vector<TWord>{0x060090 | (2u << 8), 3, kIncA, kIncA}; }, [](Machine& _m, TWord)
				{
					EXPECT_EQ(4, aOf(_m));
					EXPECT_EQ(kSp, _m.regs().sp);
				}, 0, [](Machine& _m, TWord) { aIs(_m, 0); }},
				// the REP after it repeats its word three times: A = 1 << 3
				{"RepAsl", [](TWord) { return std::vector<TWord>{repImm(3), kAslA}; }, [](Machine& _m, TWord)
				{
					EXPECT_EQ(8, aOf(_m));
				}, 0, [](Machine& _m, TWord) { aIs(_m, 1); }},
			};
			return w;
		}

		struct Case
		{
			std::string name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
			std::function<void(Machine&)> check;
		};

		std::vector<Case> cases()
		{
			std::vector<Case> c;
			for(const auto& form : kForms)
			{
				for(const auto& w : words())
				{
					std::vector<TWord> program{form.word};
					// the words do not depend on where the self-jump is: work it out from their count
					const auto probe = w.words(0);
					const TWord end = 0x100 + 1 + static_cast<TWord>(probe.size()) + 1;
					const auto mine = w.words(end);
					program.insert(program.end(), mine.begin(), mine.end());
					const Form f = form;
					const Word word = w;
					c.push_back({std::string(form.name) + w.name, program, [f, word, end](Machine& _m)
					{
						auto& r = _m.regs();
						r.sp = kSp;
						r.sc = kSp;
						r.la = kLa;
						r.lc = kLc;
						r.sr = word.sr;
						r.x = uint64_t(f.count) << 24;
						r.r[3] = kCountAddress;
						_m.dsp->set_m(3, 0xffffff);
						EMemArea x = MemArea_X;
						_m.memory.dspWrite(x, kCountAddress, f.count);
						if(word.setup)
							word.setup(_m, end);
					}, [f, word, end](Machine& _m)
					{
						EXPECT_EQ(end, _m.regs().pc);
						EXPECT_EQ(kLc, _m.regs().lc);
						EXPECT_EQ(f.stepsR3 ? kCountAddress + 1 : kCountAddress, _m.regs().r[3]);
						word.check(_m, end);
					}});
				}
			}
			// in a loop: a REP alone as the loop's last word, and before a call at LA whose return ends the pass
			const auto loopState = [](Machine& _m)
			{
				auto& r = _m.regs();
				r.sp = kSp;
				r.sc = kSp;
				r.la = kLa;
				r.lc = kLc;
				r.sr = 0;
				aIs(_m, 0);
			};
			// _calls: entries left by a call after the loop
			const auto twoPasses = [](Machine& _m, const uint32_t _calls)
			{
				EXPECT_EQ(2, aOf(_m));
				EXPECT_EQ(kSp + _calls, _m.regs().sp);
				EXPECT_EQ(kLa, _m.regs().la);
				EXPECT_EQ(kLc, _m.regs().lc);
			};
			c.push_back({"RepAloneAtLa", {doImm(2), 0x103, kIncA, repImm(3), enc(Jsr_xxx, {{'a', 0x106}}), jmp(0x106)}, loopState,
				[twoPasses](Machine& _m)
				{
					twoPasses(_m, 1);
					EXPECT_EQ(0x105u, (top(_m) >> 24) & 0xffffff);
				}});
			// REP SSH reads its count by popping the stack, then the call pushes where the popped entry was
			c.push_back({"RepSshBeforeACall", {enc(Rep_S, {{'d', 0x3c}}), enc(Jsr_xxx, {{'a', 0x103}})}, loopState, [](Machine& _m)
				{
					EXPECT_EQ(kSp, _m.regs().sp);
					EXPECT_EQ(0x102u, (top(_m) >> 24) & 0xffffff);
				}});
			c.push_back({"RepBeforeACallAtLa", {doImm(2), 0x104, kIncA, repImm(3), enc(Jsr_xxx, {{'a', 0x106}}), jmp(0x108), 0x00000c},
				loopState, [twoPasses](Machine& _m) { twoPasses(_m, 0); }});
			return c;
		}

		class JitRepAlone : public ::testing::TestWithParam<MemoryVariant> {};

		TEST_P(JitRepAlone, WordRunsOnceInBothEnginesAsHostCode)
		{
			expectCasesAsHostCode(GetParam(), cases(), 1000);
		}

		INSTANTIATE_TEST_SUITE_P(EveryMemory, JitRepAlone, ::testing::ValuesIn(kEveryMemoryVariant), memoryVariantName);

		// The REP is an instruction of its own: the interpreter's step runs it alone, counted once, and the word is
		// the next step's (the JIT's count is the interpreter's, above).
		TEST(JitRepAloneCounts, TheRepIsOneInstructionAndTheWordAnother)
		{
			LogCapture log;
			for(const auto& form : kForms)
			{
				SCOPED_TRACE(form.name);
				Machine m;
				const Case c = cases()[static_cast<size_t>(&form - kForms) * words().size()];
				const Program prog = selfJumpProgram(c.words, c.setup);
				for(size_t i = 0; i < prog.words.size(); ++i)
					m.dsp->memWriteP(prog.address + static_cast<TWord>(i), prog.words[i]);
				m.regs().pc = prog.address;
				prog.setup(m);
				const uint64_t before = m.dsp->getInstructionCounter();
				m.dsp->stepInterpreted(1);
				EXPECT_EQ(before + 1, m.dsp->getInstructionCounter());
				EXPECT_EQ(0x101u, m.regs().pc);
				EXPECT_EQ(kLc, m.regs().lc);
				EXPECT_EQ(kSp, m.regs().sp);
				m.dsp->stepInterpreted(1);
				EXPECT_EQ(before + 2, m.dsp->getInstructionCounter());
				EXPECT_EQ(prog.end, m.regs().pc);
				EXPECT_EQ(kSp + 1, m.regs().sp);
			}
		}
	}
}
