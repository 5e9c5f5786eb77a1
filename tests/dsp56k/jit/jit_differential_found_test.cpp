// Programs reduced from mismatches of the long differential run, each showing the fault it found.

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		// A DO loop body kept in host registers brought Z up to date only on its way out; a Tcc at the top of
		// the body tested the Z of the pass before the last one (long-run seed 150036689).
		TEST(JitDifferentialFound, ConditionTestedAtTheTopOfACarriedLoopBody)
		{
			const auto p = selfJumpProgram({
				0x77f400, 5,			// MOVE #5,N7
				0x06df10, 3,			// DOR N7,*+3
				0x032167,				// TNE X1,A R1,R7
				0x6aa8c3,				// MACR X0,Y1,A Y:$28,R2 (LA)
			}, [](Machine& _m) { _m.regs().sr = 0x2d; });
			expectAlikeFromSeeds("Tcc in a carried loop", p, false, 0x1800);
		}

		// MOVEC from SR at the top of a carried loop body let go of SR's host register as if nothing had written
		// it yet; the next pass read back the SR stored before the loop, not the one the pass before left
		// (long-run seeds 150844613, 150878871, 150879557).
		TEST(JitDifferentialFound, SrReadAtTheTopOfACarriedLoopBody)
		{
			const auto p = selfJumpProgram({
				0x060290, 4,			// DOR #2,*+4
				0x050779,				// MOVEC SR,Y:$7
				0xfd0000,				// MOVE B,X:(R6)+N6 Y:(R0)+,Y1
				0x212533,				// LSL A B0,X1 (LA)
			}, [](Machine& _m) { _m.regs().sr = 0x200088; });
			expectAlikeFromSeeds("MOVEC SR in a carried loop", p, false, 0x1800);
		}
	}
}
