#include "interpreter_fixture.h"
#include "tests/dsp56k/test_random.h"

#include "tests/dsp56k/log_capture.h"

// Any word at any register state executes without a crash: every handler keeps its shifts, indices and
// stack positions inside their ranges (the sanitizer build checks this on every run).
namespace dsp56k::test
{
	namespace
	{
		// Loops run their body from the following words and may never end on random data; they have
		// their own tests
		bool isLoop(const Instruction _i)
		{
			switch (_i)
			{
			case Do_ea: case Do_aa: case Do_xxx: case Do_S: case DoForever:
			case Dor_ea: case Dor_aa: case Dor_xxx: case Dor_S: case DorForever:
			case Rep_ea: case Rep_aa: case Rep_xxx: case Rep_S:
				return true;
			default:
				return false;
			}
		}
	}

	class RandomWordTest : public InterpreterTest
	{
	protected:
		LogCapture m_log;	// keeps the words' log lines off the console
	};

	TEST_F(RandomWordTest, EveryWordExecutesWithinItsRanges)
	{
		TestRandom rng{0xd5b};
		int executed = 0;

		// every word below $100000 (the non-parallel space), then a sample of the parallel ones
		constexpr int kNonParallel = 0x100000;
		for (int i = 0; i < kNonParallel + 100000; ++i)
		{
			const TWord word = i < kNonParallel ? static_cast<TWord>(i) : 0x100000 + rng.next() % 0xf00000;
			const TWord ext = rng.next() & 0xffffff;

			const OpcodeInfo* alu = nullptr;
			const bool parallel = Opcodes::isParallelOpcode(word);
			const OpcodeInfo* info = parallel ? m_dsp.getOpcodes().findParallelOpcodeInfo(word, alu)
											  : m_dsp.getOpcodes().findNonParallelOpcodeInfo(word);
			if (info && isLoop(info->getInstruction()))
				continue;

			auto& r = regs();
			r.x = rng.next64() & 0xffffffffffffull;
			r.y = rng.next64() & 0xffffffffffffull;
			r.a = static_cast<int64_t>(rng.next64() & ~uint64_t(0xff));
			r.b = static_cast<int64_t>(rng.next64() & ~uint64_t(0xff));
			for (int n = 0; n < 8; ++n)
			{
				// addresses mostly inside the memory, sometimes anywhere
				const uint32_t mask = (rng.next() & 7) ? 0x3fff : 0xffffff;
				r.r[n] = rng.next() & mask;
				r.n[n] = rng.next() & 0xffffff;
				m_dsp.set_m(n, (rng.next() & 3) ? 0xffffff : rng.next() & 0xffffff);
			}
			// no SM here: its saturation is a separate rule; everything else random
			r.sr = rng.next() & 0xefffff;
			r.omr = rng.next() & 0xffffff;
			r.sp = rng.next() & 0xff;
			r.sc = static_cast<uint8_t>(rng.next() & 0x1f);
			r.la = rng.next() & 0x3fff;
			r.lc = rng.next() & 0xffff;
			m_dsp.m_ccrDirty = rng.next() & 0x38;
			m_dsp.m_ccrLastResult = rng.next64() & ~uint64_t(0xff);

			constexpr TWord at = 0x200;
			m_dsp.memWriteP(at, word);
			m_dsp.memWriteP(at + 1, ext);
			r.pc = at;
			m_dsp.execInterpreted();
			m_log.clear();

			// what the run loop relies on after any instruction
			EXPECT_LE(r.pc, 0xffffffu);
			EXPECT_EQ(r.x >> 48, 0u);
			EXPECT_EQ(r.y >> 48, 0u);
			EXPECT_LE(r.sr, 0xffffffu);
			EXPECT_GE(m_dsp.m_instrLength, 1u);
			EXPECT_LE(m_dsp.m_instrLength, 3u);
			if (::testing::Test::HasFailure())
			{
				ADD_FAILURE() << "word $" << std::hex << word << " ext $" << ext;
				return;
			}
			++executed;
		}
		EXPECT_GT(executed, 900000);
	}
}
