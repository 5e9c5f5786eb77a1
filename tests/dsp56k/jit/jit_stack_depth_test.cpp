// The system stack's sixteen entries filled and overrun: DO loops nested up to and past its depth, loops left by
// BRKcc and ENDDO from deep inside, subroutine calls nested deeper than the stack inside loops, and returns from
// an empty stack. Each program runs through the JIT and through the interpreter from the same state; both must
// end alike, the stack error in SP and the stack's entries included, and log the same notices.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kAddX0A = 0x200040;		// ADD X0,A
		constexpr TWord kAddY0B = 0x200058;		// ADD Y0,B
		constexpr TWord kIncB = 0x000009;		// INC B
		constexpr TWord kEnddo = 0x00008c;
		constexpr TWord kRts = 0x00000c;
		constexpr uint32_t kCarrySet = 0x8;		// CS
		constexpr uint32_t kCarryClear = 0x0;	// CC
		constexpr TWord kNotes = 0x1000;		// X: the stack pointers noted, one a word

		TWord jsr(const TWord _target) { return 0x0d0000 | (_target & 0xfff); }
		// MOVEC SP,X:(R6)+
		TWord noteSp() { return enc(Movec_ea, {{'W', 0}, {'M', 3}, {'R', 6}, {'S', 0}, {'D', 0x1b}}); }

		// R6 at the notes' first word, the setup of the program before
		Program notingSp(Program _p)
		{
			_p.setup = [setup = std::move(_p.setup)](Machine& _m)
			{
				if(setup)
					setup(_m);
				_m.regs().r[6] = kNotes;
			};
			return _p;
		}
		TWord brk(const uint32_t _cccc) { return 0x000210 | _cccc; }

		constexpr TWord kStart = 0x100;

		// _depth DO #_count loops nested at kStart, the innermost one over _inner, each outer one ending on an
		// ADD Y0,B right after the loop inside it; then a jump to itself. The innermost body starts by noting SP.
		Program nestedLoops(const uint32_t _depth, const uint32_t _count, const std::vector<TWord>& _inner)
		{
			std::vector<TWord> words;
			const TWord innerEnd = kStart + 2 * _depth + static_cast<TWord>(_inner.size());
			for(uint32_t k = 0; k < _depth; ++k)
			{
				words.push_back(doImm(_count));
				words.push_back(innerEnd + (_depth - 1 - k));
			}
			words.push_back(noteSp());
			words.insert(words.end(), _inner.begin(), _inner.end());
			for(uint32_t k = 1; k < _depth; ++k)
				words.push_back(kAddY0B);
			return notingSp(selfJumpProgram(words));
		}

		// DO #_count over a body that calls a chain of _depth subroutines at 0x180, each calling the next and
		// returning; the last one notes SP
		Program callsInLoop(const uint32_t _count, const uint32_t _depth)
		{
			Program p = selfJumpProgram({doImm(_count), kStart + 3, jsr(0x180), kAddX0A});
			const auto setup = [_depth](Machine& _m)
			{
				for(TWord i = 0; i < _depth; ++i)
				{
					_m.dsp->memWriteP(0x180 + 2 * i, i + 1 < _depth ? jsr(0x180 + 2 * (i + 1)) : noteSp());
					_m.dsp->memWriteP(0x181 + 2 * i, kRts);
				}
			};
			p.setup = setup;
			return notingSp(p);
		}

		// SP bits 4 and 5: SE, and UF, which the interpreter's counter shows after a pop from an empty stack
		constexpr uint32_t kSpUnderflow = 0x20;

		struct StackCase
		{
			std::string name;
			Program program;
			uint32_t spFlags;		// SE and UF in SP where the stack is deepest, the first note
			TWord overflowAt;		// the word named in the stack-error notices; 0: no notice
			bool ends = true;		// false: the overwritten entries send it round for ever, its stack running below 0
		};

		std::string hex6(const TWord _v)
		{
			char s[8];
			snprintf(s, sizeof(s), "%06x", _v);
			return s;
		}

		std::vector<StackCase> stackCases()
		{
			std::vector<StackCase> cases;
			// a DO pushes two entries: seven loops hold fourteen, the eighth loop's second push is the sixteenth
			// (at the eighth DO, kStart + 14), a ninth and a tenth overwrite the first loops' entries
			for(const uint32_t depth : {7u, 8u, 9u, 10u})
			{
				const TWord overflow = depth >= 8 ? kStart + 14 : 0;
				const uint32_t flags = depth >= 8 ? kSpStackError : 0;
				const std::string d = std::to_string(depth);
				cases.push_back({d + " nested DO loops", nestedLoops(depth, 2, {kAddX0A}), flags, overflow});
				cases.push_back({"BRKCS out of the innermost of " + d + " loops", nestedLoops(depth, 3, {kAddX0A, brk(kCarrySet), kIncB}), flags, overflow});
				cases.push_back({"BRKCC out of the innermost of " + d + " loops", nestedLoops(depth, 3, {kAddX0A, brk(kCarryClear), kIncB}), flags, overflow});
				cases.push_back({"ENDDO in the innermost of " + d + " loops", nestedLoops(depth, 3, {kAddX0A, kEnddo, kIncB}), flags, overflow, depth < 9});
			}
			// with the loop's two entries and the call in its body, the chain's twelfth call (at 0x198) is the
			// sixteenth push
			for(const uint32_t depth : {13u, 14u, 15u, 18u})
				cases.push_back({"calls " + std::to_string(depth) + " deep in a DO loop", callsInLoop(3, depth), depth >= 14 ? kSpStackError : 0, depth >= 14 ? 0x198u : 0u, depth < 18});
			// pops from an empty stack: SP counts down to $FFFFFFFF; the RTS reads entry 0, which returns to the
			// word after it
			{
				Program p = selfJumpProgram({kRts, noteSp()});
				p.setup = [](Machine& _m) { _m.regs().ss[0] = uint64_t(kStart + 1) << 24; };
				cases.push_back({"RTS from an empty stack", notingSp(p), kSpStackError | kSpUnderflow, 0});
			}
			cases.push_back({"ENDDO with an empty stack", notingSp(selfJumpProgram({kEnddo, noteSp()})), kSpStackError | kSpUnderflow, 0});
			return cases;
		}

		// The interpreter up to the JIT's instruction count: a loop runner that the program left without ending
		// its loop (a stack entry overwritten) would run on in one step until its budget is spent.
		void catchUp(Pair& _p)
		{
			for(uint32_t i = 0; i < 100000 && _p.ref.dsp->getInstructionCounter() < _p.jit.dsp->getInstructionCounter(); ++i)
				_p.ref.dsp->stepInterpreted(_p.jit.dsp->getInstructionCounter() - _p.ref.dsp->getInstructionCounter());
		}
	}

	TEST(JitStackDepth, LoopsAndCallsBeyondTheStackEndAsInTheInterpreter)
	{
		for(const auto& c : stackCases())
		{
			for(const uint32_t seed : {1u, 2u, 3u})
			{
				SCOPED_TRACE(c.name + ", seed " + std::to_string(seed));
				LogCapture log;
				Pair p;
				p.randomize(seed);
				p.load(c.program);

				// the JIT to the end or for a fixed number of steps, the interpreter to the same count
				log.clear();
				for(uint32_t i = 0; i < 20000 && p.jit.regs().pc != c.program.end; ++i)
					p.jit.dsp->exec();
				// the JIT's own notice of a loop end it cannot move (an overwritten entry names another loop's end)
				auto jitLines = log.lines();
				std::erase_if(jitLines, [](const std::string& _l) { return _l.rfind("moveLoopEnd@", 0) == 0; });
				log.clear();
				catchUp(p);
				const auto& refLines = log.lines();

				EXPECT_EQ(c.ends, p.jit.regs().pc == c.program.end);
				EXPECT_EQ("", p.differences());
				EXPECT_EQ(c.spFlags, p.ref.memory.get(MemArea_X, kNotes) & (kSpStackError | kSpUnderflow));
				EXPECT_EQ(refLines, jitLines);
				EXPECT_EQ(c.overflowAt != 0, !refLines.empty());
				for(const auto& line : refLines)
					EXPECT_NE(std::string::npos, line.find("System stack overflow at PC " + hex6(c.overflowAt))) << line;
			}
		}
	}
}
