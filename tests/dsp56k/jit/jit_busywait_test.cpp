// Polls of the ESAI status register that loop on themselves: the JIT skips the passes that cannot see the bit
// change, and the loop still ends in the same state, at the same instruction and cycle counts, as the interpreter's
// loop that runs every pass.

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kBtstTdeQq = 0x01732f;	// BTST #15,X:$FFFFB3 (TDE)
		constexpr TWord kBtstTdeEa = 0x0b702f;	// BTST #15,X:$FFFFB3 as an absolute ea (two words)
		constexpr TWord kBrclrTde = 0x04b30f;	// BRCLR #15,X:$FFFFB3,xxxx
		constexpr TWord kJclrTde = 0x01b38f;	// JCLR #15,X:$FFFFB3,xxxx
		constexpr TWord kMoveAToTx0 = 0x567000;	// MOVE A,X:$FFFFA0 (two words)

		TWord bccShort(const uint32_t _cccc, const int32_t _d)
		{
			const uint32_t d = static_cast<uint32_t>(_d) & 0x1ff;
			return 0x050400 | (_cccc << 12) | ((d >> 5) << 6) | (d & 0x1f);
		}

		struct PollCase
		{
			const char* name;
			std::vector<TWord> poll;	// at 0x102, inside DO #3 whose body ends with a write of TX0
			bool skips;
		};

		// DO #3 { poll until TDE is set; write TX0, which clears it }
		Program program(const std::vector<TWord>& _poll)
		{
			Program p;
			p.address = 0x100;
			const TWord la = 0x102 + static_cast<TWord>(_poll.size()) + 1;
			p.words = {doImm(3), la};
			p.words.insert(p.words.end(), _poll.begin(), _poll.end());
			p.words.push_back(kMoveAToTx0);
			p.words.push_back(0xffffa0);
			p.end = 0x100 + static_cast<TWord>(p.words.size());
			p.words.push_back(jmp(p.end));
			p.setup = [](Machine& _m)
			{
				// the transmitter on: its first slot goes out at once and sets TDE; the program's TX0 write clears it
				_m.periph.write(0xffffb5, 0x1);
				_m.dsp->getDefaultExecFunc()(*_m.dsp);
				_m.periph.write(0xffffa0, 0x123);
			};
			return p;
		}

		// Runs the JIT a step at a time and the interpreter a word at a time to the program's end; both must reach
		// it in the same state and cycle count. Returns the JIT's steps and the interpreter's words.
		struct Steps
		{
			uint32_t jit;
			uint32_t ref;
		};
		Steps runBothToTheEnd(Pair& _p, const Program& _prog)
		{
			uint32_t steps = 0;
			while(_p.jit.regs().pc != _prog.end && steps < 100000)
			{
				_p.jit.dsp->exec();
				++steps;
			}
			uint32_t refSteps = 0;
			while(_p.ref.regs().pc != _prog.end && refSteps++ < 100000)
				_p.ref.dsp->stepInterpreted(1);
			EXPECT_EQ(_prog.end, _p.jit.regs().pc);
			EXPECT_EQ(_prog.end, _p.ref.regs().pc);
			EXPECT_EQ("", _p.differences());
			EXPECT_EQ(_p.ref.dsp->getCycleCounter(), _p.jit.dsp->getCycleCounter());
			return {steps, refSteps};
		}

		const PollCase kCases[] = {
			{"BtstAndBccBack", {kBtstTdeQq, bccShort(0, -1)}, true},
			{"BtstAbsoluteAndJccBack", {kBtstTdeEa, 0xffffb3, jcc(0, 0x102)}, true},
			{"BtstAndLongBccBack", {kBtstTdeQq, bccLong(0), 0xffffff}, true},
			{"BrclrToItself", {kBrclrTde, 0x000000}, true},
			{"JclrToItself", {kJclrTde, 0x000102}, true},
			{"BranchToAnotherAddressIsNoPoll", {0x000000, kBtstTdeQq, bccShort(0, -2)}, false},
		};
	}

	TEST(JitBusyWait, SkippedPollEndsLikeTheFullLoop)
	{
		for(const auto& c : kCases)
		{
			SCOPED_TRACE(c.name);
			const Program prog = program(c.poll);
			Pair p(true);
			p.randomize(12);
			p.load(prog);

			const uint32_t steps = runBothToTheEnd(p, prog).jit;
			// three frames of some 2133 instructions: the full loop takes a step per pass
			if(c.skips)
				EXPECT_LT(steps, 60u);
			else
				EXPECT_GT(steps, 1000u);
		}
	}

	// The same poll in the vector area, run as plain code (a program jumps to P:$20): skipped as well.
	TEST(JitBusyWait, PollInTheVectorAreaIsSkippedAsPlainCode)
	{
		Program prog = program({});
		prog.words = {jmp(0x20)};
		prog.end = 0x30;
		const auto setup = prog.setup;
		prog.setup = [setup](Machine& _m)
		{
			const TWord vector[] = {kBtstTdeQq, bccShort(0, -1), kMoveAToTx0, 0xffffa0, jmp(0x30)};
			for(TWord i = 0; i < 5; ++i)
				_m.dsp->memWriteP(0x20 + i, vector[i]);
			_m.dsp->memWriteP(0x30, jmp(0x30));
			setup(_m);
		};
		Pair p(true);
		p.randomize(13);
		p.load(prog);
		const auto steps = runBothToTheEnd(p, prog);
		// one frame of some 2133 instructions: a step per pass without the skip
		EXPECT_LT(steps.jit, 30u);
		EXPECT_GT(steps.ref, 1000u);
	}
}
