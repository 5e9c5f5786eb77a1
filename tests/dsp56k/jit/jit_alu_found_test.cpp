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
}
