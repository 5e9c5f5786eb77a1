// The engine's memory over long runs: code that is compiled and thrown away again, round after round, must
// not pile up (blocks, parked one-instruction blocks, their records and the code runtime's memory).

#include <cstring>

#include <gtest/gtest.h>

#include "jit_fixture.h"

#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/jit/jitruntime.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kJmpSelf = 0x0c0101;	// JMP $101

		// MOVE #n,X0 .. MOVE #n,Y1: 1024 different translated words
		TWord moveImmediate(const uint32_t _n)
		{
			return 0x200000 | ((4 + ((_n >> 8) & 3)) << 16) | ((_n & 0xff) << 8);
		}

		size_t codeBytes(Jit& _jit)
		{
			return _jit.getRuntimes().runtime.allocator()->statistics().usedSize();
		}

		// Rounds of: a new one-instruction block at $100 (in front of a compiled jump at $101), run, then its
		// word rewritten by the core, which throws the block away.
		void rewriteRounds(Machine& _m, const uint32_t _first, const uint32_t _count)
		{
			for(uint32_t i = _first; i < _first + _count; ++i)
			{
				_m.dsp->memWriteP(0x100, moveImmediate(i));
				_m.regs().pc = 0x100;
				_m.dsp->exec();
				ASSERT_EQ(0x101u, _m.regs().pc);
			}
		}
	}

	TEST(JitMemory, RewrittenOneInstructionBlocksDoNotPileUp)
	{
		Machine m;
		m.dsp->memWriteP(0x101, kJmpSelf);
		m.regs().pc = 0x101;
		m.dsp->exec();

		auto& jit = m.dsp->getJit();
		rewriteRounds(m, 0, 256);
		const size_t parked = jit.getCurrentChain()->getParkedCount();
		const size_t bytes = codeBytes(jit);

		// the same 256 words again and 768 new ones: nothing more is kept (the allocator's granularity aside)
		rewriteRounds(m, 0, 1024);
		EXPECT_LE(jit.getCurrentChain()->getParkedCount(), parked);
		EXPECT_LE(jit.getCurrentChain()->getParkedCount(), JitBlockChain::kMaxParkedPerAddress);
		EXPECT_LE(codeBytes(jit), 2 * bytes);
	}

	TEST(JitMemory, ParkedBlockIsStillRevivedForItsWords)
	{
		Machine m;
		m.dsp->memWriteP(0x101, kJmpSelf);
		m.regs().pc = 0x101;
		m.dsp->exec();

		auto& jit = m.dsp->getJit();
		rewriteRounds(m, 7, 1);
		rewriteRounds(m, 8, 1);
		const size_t bytes = codeBytes(jit);
		// the first word again: its parked block comes back, nothing is compiled
		rewriteRounds(m, 7, 1);
		EXPECT_EQ(bytes, codeBytes(jit));
	}

	TEST(JitMemory, ManyProgramsThroughOneJitKeepTheCodeMemoryBounded)
	{
		// the differential harness's pattern: programs of several words written over the same place, run,
		// then overwritten with zeros
		Machine m;
		auto& jit = m.dsp->getJit();
		size_t bytesAfterWarmUp = 0;
		for(uint32_t round = 0; round < 600; ++round)
		{
			for(TWord a = 0; a < 8; ++a)
				m.dsp->memWriteP(0x100 + a, moveImmediate(round * 8 + a));
			m.dsp->memWriteP(0x108, 0x0c0108);	// JMP $108
			m.regs().pc = 0x100;
			for(int s = 0; s < 4 && m.regs().pc != 0x108; ++s)
				m.dsp->exec();
			ASSERT_EQ(0x108u, m.regs().pc);
			for(TWord a = 0; a <= 8; ++a)
				m.dsp->memWriteP(0x100 + a, 0);
			if(round == 99)
				bytesAfterWarmUp = codeBytes(jit);
		}
		EXPECT_LE(codeBytes(jit), bytesAfterWarmUp);
	}

	// MOVE X,L: at an external word that X and Y share: the word keeps the X half, in both engines, at a
	// constant address and through R0, in every memory layout.
	TEST(JitSharedExternalWord, LongWriteKeepsTheXHalf)
	{
		const TWord toAbsolute = enc(Movel_ea, {{'L', 2}, {'W', 0}, {'M', 6}, {'R', 0}});
		const TWord toR0 = enc(Movel_ea, {{'L', 2}, {'W', 0}, {'M', 4}, {'R', 0}});
		for(const auto& v : kEveryMemoryVariant)
		{
			if(!v.externalStart)
				continue;
			SeamScope scope(memorySeams(v.plainMemory, v.bmi));
			for(const bool viaR0 : {false, true})
			{
				SCOPED_TRACE(memoryVariantSuffix(v) + (viaR0 ? " (R0)" : " absolute"));
				const TWord address = v.externalStart + 0x100;
				std::vector<TWord> words{viaR0 ? toR0 : toAbsolute};
				if(!viaR0)
					words.push_back(address);
				const Program prog = selfJumpProgram(words, [address](Machine& _m)
				{
					_m.regs().x = 0x111111222222ull;
					_m.regs().r[0] = address;
				});
				Pair p(false, v.externalStart);
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				EXPECT_EQ(0x111111u, p.jit.memory.get(MemArea_X, address));
				EXPECT_EQ(0x111111u, p.ref.memory.get(MemArea_Y, address));
			}
		}
	}

	namespace
	{
		// How often the 8 bytes of a host address stand in a block's code: each is a base register loaded with it.
		uint32_t addressLoads(const JitBlockRuntimeData& _block, const void* _p)
		{
			const auto* code = reinterpret_cast<const uint8_t*>(_block.code);
			const uint64_t v = reinterpret_cast<uint64_t>(_p);
			uint32_t n = 0;
			for(size_t i = 0; i + sizeof(v) <= _block.codeSize; ++i)
				n += std::memcmp(code + i, &v, sizeof(v)) == 0 ? 1 : 0;
			return n;
		}
	}

	// An access at a constant address is one instruction off the register record where the word lies within
	// reach of it (plain memory, where the allocator puts it near); with memory views, or plain memory out of
	// reach, a base register is loaded once and serves a long move's two halves. Both engines end alike.
	TEST(JitConstantAddress, OneInstructionPerAccessAndOneBaseForNeighbouringWords)
	{
		struct Case { const char* name; TWord word; };
		const Case cases[] = {
			{"MOVE X:$10,X0", enc(Movex_aa, {{'d', 4}, {'W', 1}, {'a', 0x10}})},
			{"MOVE X0,X:$10", enc(Movex_aa, {{'d', 4}, {'W', 0}, {'a', 0x10}})},
			{"MOVE L:$10,X", enc(Movel_aa, {{'L', 2}, {'W', 1}, {'a', 0x10}})},
			{"MOVE X,L:$10", enc(Movel_aa, {{'L', 2}, {'W', 0}, {'a', 0x10}})},
		};
		for(const TWord external : {TWord(0), TWord(0x1800)})
		{
			for(const auto& c : cases)
			{
				SCOPED_TRACE(std::string(c.name) + (external ? ", memory views" : ", plain memory"));
				Pair p(false, external);
				ASSERT_EQ(external != 0, p.jit.memory.hasMmuBuffer());
				p.randomize(11);
				const Program prog = selfJumpProgram({c.word});
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				const auto* block = p.jit.dsp->getJit().getCurrentChain()->getBlock(0x100);
				ASSERT_NE(nullptr, block);
				const auto& mem = p.jit.memory;
				const uint32_t loads = addressLoads(*block, mem.getMemAreaPtr(MemArea_X) + 0x10) + addressLoads(*block, mem.getMemAreaPtr(MemArea_Y) + 0x10);
				const auto reach = [&](const void* _p)
				{
					const int64_t d = reinterpret_cast<const uint8_t*>(_p) - reinterpret_cast<const uint8_t*>(&p.jit.dsp->regs());
					return d >= INT32_MIN && d <= INT32_MAX;
				};
				const bool inReach = reach(mem.getMemAreaPtr(MemArea_X) + 0x10) && reach(mem.getMemAreaPtr(MemArea_Y) + 0x10);
				EXPECT_EQ(external || !inReach ? 1u : 0u, loads);
			}
		}
	}
}
