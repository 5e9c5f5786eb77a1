// Programs found while the data ALU translation made more of a program run as host code, whose difference lies
// outside the data ALU: they pin the interpreter's result for the families that translate them.

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kEnd = 0x180;
	}

	// With an external range from $1800, an XY move reading far above the memory (R4 after 65536 post-increments of
	// a REP with a count of 0) reads 0, as the interpreter does (it logs the bad read). Host code read another value
	// once the REP ran its move as host code.
	TEST(JitAluFound, MoveReadFarAboveTheMemoryUnderARepeatReadsZero)
	{
		Program p;
		p.words = {0x77f400, 0x000000, 0x06df20, 0x9cdc00, 0x000000, jmp(kEnd)};	// MOVE #0,N7  REP N7  MOVE X:(R4)+,B Y0,Y:(R2)+N2
		p.end = kEnd;
		p.setup = [](Machine& _m) { _m.dsp->memWriteP(kEnd, jmp(kEnd)); };
		Pair pair(false, 0x1800);
		pair.randomize(1);
		pair.load(p);
		ASSERT_TRUE(pair.run(kEnd));
		EXPECT_EQ("", pair.differences());
	}

	// ASL by 55-63 and NORMF by -55..-63 of -1 and of 0: from 56 on the zeros shifted in reach the sign, so V and
	// L are set for every value but 0 (the result shifted back differs from the source), in both engines.
	TEST(JitAluFound, ShiftLeftBy56AndMoreOfMinusOneSetsVAndL)
	{
		constexpr uint32_t kV = 0x02, kL = 0x40;
		for(const int64_t image : {static_cast<int64_t>(0xffffffffffffff00ull), int64_t(0)})
		{
			for(uint32_t n = 55; n < 64; ++n)
			{
				const TWord words[] = {0x0c1d00 | (n << 1), 0x0c1e40 | (4u << 1), 0x0c1e20 | (4u << 1)};	// ASL #n,A,A; ASL X0,A,A; NORMF X0,A
				for(size_t form = 0; form < 3; ++form)
				{
					SCOPED_TRACE(std::to_string(image) + " form " + std::to_string(form) + " by " + std::to_string(n));
					const Program prog = selfJumpProgram({words[form]}, [image, n, form](Machine& _m)
					{
						_m.regs().a = image;
						_m.regs().x = form == 2 ? (-static_cast<int32_t>(n)) & 0xffffff : n;
						_m.regs().sr &= ~(kV | kL);
					});
					Pair p;
					p.load(prog);
					ASSERT_TRUE(p.run(prog.end));
					EXPECT_EQ("", p.differences());
					const bool overflow = image != 0 && n >= 56;
					EXPECT_EQ(overflow ? kV | kL : 0u, p.jit.regs().sr & (kV | kL));
				}
			}
		}
	}

	// E and U left pending by ADD are those of the scaling mode the ADD ran in: ORI and ANDI on MR that change
	// S0 or S1 do not make them follow the new mode. A's bit 46 set alone is normalised without scaling (U
	// clear) but not when scaling down (bits 48 and 47 agree, U set); the reverse for scaling up.
	TEST(JitAluFound, PendingEAndUKeepTheScalingModeOfTheirInstruction)
	{
		constexpr uint32_t kU = 0x10, kE = 0x20, kS0 = 1u << SRB_S0, kS1 = 1u << SRB_S1;
		const struct { const char* name; TWord modeWord; uint32_t srBefore; uint32_t srAfter; uint32_t eu; } cases[] = {
			{"ORI #4,MR: scaling down after", 0x0004f8, 0, kS0, 0},
			{"ANDI #$FB,MR: scaling down before", 0x00fbb8, kS0, 0, kU},
			{"ORI #8,MR: scaling up after", 0x0008f8, 0, kS1, 0},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			const Program prog = selfJumpProgram({0x200020, c.modeWord}, [&c](Machine& _m)
			{
				_m.regs().a = 0x0040000000000000ll;
				_m.regs().x = 0;
				_m.regs().sr = (_m.regs().sr & ~(kS0 | kS1 | kU | kE)) | c.srBefore;
			});
			Pair p;
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(c.srAfter, p.ref.regs().sr & (kS0 | kS1));
			EXPECT_EQ(c.eu, p.ref.regs().sr & (kE | kU));
			EXPECT_EQ(c.eu, p.jit.regs().sr & (kE | kU));
		}
	}
}
