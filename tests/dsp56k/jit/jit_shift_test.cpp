// REP #n over a one-bit LSL, LSR or ASR without a move runs as the shift by n: the interpreter's n repetitions
// (result, C of the last bit out, V clear, pending Z, N, E and U, the instruction count), in code no longer
// than the immediate-count shift's.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_bits_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		struct OneBitShift
		{
			const char* name;
			TWord word;			// the one-bit form, without a move
			TWord byCount;		// the immediate-count form of the same accumulator, count 0
			uint32_t countShift;	// where the immediate form's count goes
		};

		const OneBitShift kShifts[] = {
			{"LSL A", 0x200033, 0x0c1e80, 1},
			{"LSL B", 0x20003b, 0x0c1e81, 1},
			{"LSR A", 0x200023, 0x0c1ec0, 1},
			{"LSR B", 0x20002b, 0x0c1ec1, 1},
			{"ASR A", 0x200022, 0x0c1c00, 1},
			{"ASR B", 0x20002a, 0x0c1c81, 1},
		};

		// edges of A1 and of the sign, and a value whose bits differ along the accumulator
		const int64_t kImages[] = {
			0x0080000100000000ll,
			static_cast<int64_t>(0xffffffffffffff00ull),
			0x007fffffffffff00ll,
			0x0012345678abcd00ll,
			0,
		};

		uint32_t codeSize(Pair& _p, const TWord _pc)
		{
			const auto* chain = _p.jit.dsp->getJit().getCurrentChain();
			const auto* b = chain ? chain->getBlock(_pc) : nullptr;
			EXPECT_NE(nullptr, b);
			return b ? static_cast<uint32_t>(b->codeSize) : 0;
		}
	}

	TEST(JitShift, RepeatedOneBitShiftsMatchInterpreter)
	{
		// the folded counts and those beyond them, which repeat in a host loop
		const uint32_t counts[] = {2, 5, 7, 16, 23, 24, 25, 31, 32, 56, 57, 63, 64};
		for(const auto& s : kShifts)
		{
			for(const uint32_t n : counts)
			{
				for(const int64_t image : kImages)
				{
					SCOPED_TRACE(std::string("REP #") + std::to_string(n) + " " + s.name + " of " + std::to_string(image));
					const bool b = (s.word & 8) != 0;
					expectSameAndNative(programAt100({repImm(n), s.word}, [=](Machine& _m)
					{
						(b ? _m.regs().b : _m.regs().a) = image;
					}), false, {0x100}, {1}, {}, false);
				}
			}
		}
	}

	TEST(JitShift, RepeatedOneBitShiftIsTheShiftByItsCount)
	{
		// the same shift repeated past the folded counts runs in a host loop; the folded ones are one shift, and the
		// service a REP ending a block makes before itself is in both
		for(const auto& s : kShifts)
		{
			for(const uint32_t n : {5u, 16u, 31u})
			{
				SCOPED_TRACE(std::string("REP #") + std::to_string(n) + " " + s.name);
				Pair rep, once;
				rep.randomize(1);
				once.randomize(1);
				const Program repeated = programAt100({repImm(n), s.word});
				const Program shifted = programAt100({s.byCount | (n << s.countShift)});
				rep.load(repeated);
				once.load(shifted);
				ASSERT_TRUE(rep.run(repeated.end));
				ASSERT_TRUE(once.run(shifted.end));
				EXPECT_EQ(once.jit.regs().a, rep.jit.regs().a);
				EXPECT_EQ(once.jit.regs().b, rep.jit.regs().b);
				rep.jit.dsp->updateDirtyCCR();
				once.jit.dsp->updateDirtyCCR();
				EXPECT_EQ(once.jit.regs().sr, rep.jit.regs().sr);
				Pair looped;
				looped.randomize(1);
				const Program loop = programAt100({repImm(64), s.word});
				looped.load(loop);
				ASSERT_TRUE(looped.run(loop.end));
				EXPECT_LT(codeSize(rep, 0x100), codeSize(looped, 0x100));
			}
		}
	}
}
