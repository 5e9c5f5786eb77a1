// REP over the words its fast form leaves alone: moves that write LC, LA, SP or the stack or read LA, LC, SSH,
// SSL or SP, ENDDO and BRKcc, jumps and branches, DEBUG, TRAP, ILLEGAL, RESET and undefined words, and STOP and
// WAIT. Every count form (small and large immediates, a register, memory) runs through compiled blocks and
// through the interpreter from identical states; both end alike and no word runs through the interpreter's
// handler.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		enum : uint32_t { X0 = 4, X1 = 5 };
		// the control registers as MOVEC's five-bit field names them
		enum : uint32_t { kSP = 27, kSSH = 28, kSSL = 29, kLA = 30, kLC = 31 };
		constexpr uint32_t kSrC = 1u << SRB_C;
		constexpr uint32_t kSrLF = 1u << SRB_LF;
		constexpr TWord kCountAddress = 0x50;

		struct RepCase
		{
			std::string name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
		};

		struct RepForm
		{
			const char* name;
			TWord word;
			uint32_t count;		// in X1 or at X:(R3) for the run-time forms
		};

		const RepForm kForms[] = {
			{"Rep1", repImm(1), 0}, {"Rep3", repImm(3), 0}, {"Rep4", repImm(4), 0}, {"Rep6", repImm(6), 0},
			{"RepX1Is3", enc(Rep_S, {{'d', X1}}), 3}, {"RepX1Is1", enc(Rep_S, {{'d', X1}}), 1},
			{"RepXAtR3Is5", enc(Rep_ea, {{'M', 4}, {'R', 3}, {'S', 0}}), 5},
		};

		TWord controlFrom(const uint32_t _ctrl, const uint32_t _reg) { return enc(Movec_S1D2, {{'W', 0}, {'e', _reg}, {'D', _ctrl}}); }
		TWord controlTo(const uint32_t _ctrl, const uint32_t _reg) { return enc(Movec_S1D2, {{'W', 1}, {'e', _reg}, {'D', _ctrl}}); }

		// a stack five entries deep with distinct entries, a loop's LA and LC, and X0, X1, R2, R3 for the words
		void loopState(Machine& _m, const uint32_t _x0, const uint32_t _count, const uint32_t _sr, const TWord _la)
		{
			auto& r = _m.regs();
			r.sp = 5;
			r.sc = 5;
			for(uint32_t i = 0; i < 16; ++i)
				r.ss[i] = (uint64_t((0x123456 * (i + 1)) & 0xffffff) << 24) | ((0x654321 * (i + 3)) & 0xffffff);
			r.la = _la;
			r.lc = 0x77;
			r.sr = (r.sr & ~(kSrC | kSrLF)) | _sr;
			r.x = (uint64_t(_count) << 24) | _x0;
			r.r[3] = kCountAddress;
			EMemArea x = MemArea_X;
			_m.memory.dspWrite(x, kCountAddress, _count);
		}

		struct Repeated
		{
			std::string name;
			TWord word;
			std::vector<uint32_t> x0s;	// X0 before the REP, one case each
			uint32_t sr = 0;
			bool loopEndIsProgramEnd = false;	// LA + 1 is where the program ends (BRKcc)
			bool r2AtProgramEnd = false;		// JMP (R2)+
		};

		std::vector<RepCase> repCases()
		{
			std::vector<RepCase> cases;
			// the program is {REP, word}, then two jumps to the second of them: it ends at 0x103
			constexpr TWord kEnd = 0x103;
			const std::vector<Repeated> words = {
				{"MoveX0ToLc", controlTo(kLC, X0), {0, 1, 2, 0x800000}},
				{"MoveLcToX0", controlFrom(kLC, X0), {0}},
				{"MoveLcToXAtR0", enc(Movec_ea, {{'W', 0}, {'M', 3}, {'R', 0}, {'S', 0}, {'D', kLC}}), {0}},
				{"MoveX0ToLa", controlTo(kLA, X0), {0x345}},
				{"MoveLaToX0", controlFrom(kLA, X0), {0}},
				{"MoveSshToX0", controlFrom(kSSH, X0), {0}},
				{"MoveX0ToSsh", controlTo(kSSH, X0), {0x456}},
				{"MoveSslToX0", controlFrom(kSSL, X0), {0}},
				{"MoveX0ToSsl", controlTo(kSSL, X0), {0x567}},
				{"MoveSpToX0", controlFrom(kSP, X0), {0}},
				{"MoveX0ToSp", controlTo(kSP, X0), {3, 9}},
				{"Enddo", 0x00008c, {0}, kSrLF},
				{"BrkccTaken", 0x000210 /* BRKCC */, {0}, kSrLF, true},
				{"BrkccNotTaken", 0x000210, {0}, kSrLF | kSrC, true},
				{"JmpToEnd", jmp(kEnd), {0}},
				{"JccTaken", jcc(0, kEnd), {0}},
				{"JccNotTaken", jcc(0, kEnd), {0}, kSrC},
				{"JmpR2PostIncrement", enc(Jmp_ea, {{'M', 3}, {'R', 2}}), {0}, 0, false, true},
				{"BraToEnd", enc(Bra_xxx, {{'a', kEnd - 0x101}}), {0}},
				{"Debug", 0x000200, {0}},
				{"Trap", 0x000006, {0}},
				{"Illegal", 0x000005, {0}},
				{"Undefined", 0x00000d, {0}},
				{"Reset", 0x000084, {0}},
			};
			for(const auto& form : kForms)
			{
				for(const auto& w : words)
				{
					for(const uint32_t x0 : w.x0s)
					{
						const uint32_t count = form.count, sr = w.sr;
						const TWord la = w.loopEndIsProgramEnd ? kEnd - 1 : 0x1234;
						const bool r2 = w.r2AtProgramEnd;
						cases.push_back({std::string(form.name) + w.name + "X0Is" + std::to_string(x0), {form.word, w.word}, [=](Machine& _m)
						{
							loopState(_m, x0, count, sr, la);
							_m.regs().r[0] = 0x40;
							_m.dsp->set_m(0, 0xffffff);
							_m.dsp->set_m(2, 0xffffff);
							if(r2)
								_m.regs().r[2] = kEnd;
						}});
					}
				}
			}
			return cases;
		}

		class JitRepPlain : public ::testing::TestWithParam<MemoryVariant> {};

		TEST_P(JitRepPlain, MatchesInterpreterAsHostCode)
		{
			expectCasesAsHostCode(GetParam(), repCases(), 200000);
		}

		INSTANTIATE_TEST_SUITE_P(EveryMemory, JitRepPlain, ::testing::ValuesIn(kEveryMemoryVariant), memoryVariantName);

		// REP over STOP and WAIT stays on the word: one step of each engine runs the REP with all its passes.
		TEST(JitRepPlainHalts, StopAndWaitEndTheStepAsTheInterpreter)
		{
			LogCapture log;
			for(const auto& form : kForms)
			{
				for(const auto& [name, word] : {std::pair<const char*, TWord>{"Stop", 0x000087}, {"Wait", 0x000086}})
				{
					SCOPED_TRACE(std::string(form.name) + name);
					const uint32_t count = form.count;
					const Program prog = selfJumpProgram({form.word, word}, [count](Machine& _m) { loopState(_m, 0, count, 0, 0x1234); });
					Pair p;
					p.randomize(3);
					p.load(prog);
					p.jit.dsp->exec();
					p.ref.dsp->stepInterpreted();
					EXPECT_EQ(0x101u, p.ref.regs().pc);
					EXPECT_EQ("", p.differences());
					EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x101));
				}
			}
		}
	}
}
