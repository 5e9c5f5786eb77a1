// Data ALU behaviours the two engines were once specified differently for, each decided once and pinned here
// with its value: both engines must produce it.

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr uint32_t kV = 0x02, kL = 0x40, kC = 0x01;
		constexpr TWord kEnd = 0x180;

		struct Decision
		{
			const char* name;
			std::vector<TWord> words;
			std::function<void(DspRegs&)> setup;
			std::function<void(const DspRegs&)> expect;
		};

		void run(const Decision& _d)
		{
			SCOPED_TRACE(_d.name);
			Program p;
			p.words = _d.words;
			p.words.push_back(jmp(kEnd));
			p.end = kEnd;
			p.setup = [&_d](Machine& _m)
			{
				_m.dsp->memWriteP(kEnd, jmp(kEnd));
				auto& r = _m.regs();
				r.sr &= ~0xff00ffu;
				_d.setup(r);
			};
			Pair pair;
			pair.randomize(1);
			pair.load(p);
			ASSERT_TRUE(pair.run(kEnd));
			EXPECT_EQ("", pair.differences());
			pair.ref.dsp->updateDirtyCCR();
			_d.expect(pair.ref.regs());
			pair.jit.dsp->updateDirtyCCR();
			_d.expect(pair.jit.regs());
		}

		void setXY(DspRegs& _r, const uint32_t _x1, const uint32_t _x0, const uint32_t _y1 = 0, const uint32_t _y0 = 0)
		{
			_r.x = (uint64_t(_x1) << 24) | _x0;
			_r.y = (uint64_t(_y1) << 24) | _y0;
		}
	}

	// A multiply-accumulate whose sum (or rounding) leaves the 56-bit range sets V and L, as the DSP56300 family
	// documents for MAC; the sum wraps. A plain multiply never overflows 56 bits and leaves V clear.
	TEST(JitAluDecisions, MultiplyAccumulateOverflowSetsVAndL)
	{
		run({"MAC X0,X0,A past the largest value", {0x200082}, [](DspRegs& _r)
		{
			setXY(_r, 0, 0x400000);
			_r.a = static_cast<int64_t>(0x7fffffffffffff00ull);
		}, [](const DspRegs& _r)
		{
			EXPECT_EQ(0x801fffffffffff00ull, static_cast<uint64_t>(_r.a));
			EXPECT_EQ(kV | kL, _r.sr & (kV | kL));
		}});
		run({"MACR rounding past the largest value", {0x200083}, [](DspRegs& _r)
		{
			setXY(_r, 0, 0);
			_r.a = static_cast<int64_t>(0x7fffffffffffff00ull);
		}, [](const DspRegs& _r)
		{
			EXPECT_EQ(0x8000000000000000ull, static_cast<uint64_t>(_r.a));
			EXPECT_EQ(kV | kL, _r.sr & (kV | kL));
		}});
		run({"MPY -1.0 times -1.0", {0x200080}, [](DspRegs& _r)
		{
			setXY(_r, 0, 0x800000);
			_r.sr |= kV;
		}, [](const DspRegs& _r)
		{
			EXPECT_EQ(0x0080000000000000ull, static_cast<uint64_t>(_r.a));
			EXPECT_EQ(0u, _r.sr & (kV | kL));
		}});
	}

	// In arithmetic saturation mode (SM) a multiply result beyond 48 bits is limited to the largest 48-bit value of
	// its sign, with V and L; the translation follows the interpreter rather than leaving the result unlimited.
	TEST(JitAluDecisions, SaturationModeLimitsMultiplyResultsTo48Bits)
	{
		run({"MPY -1.0 times -1.0 in SM", {0x200080}, [](DspRegs& _r)
		{
			setXY(_r, 0, 0x800000);
			_r.sr |= 1u << SRB_SM;
		}, [](const DspRegs& _r)
		{
			EXPECT_EQ(0x007fffffffffff00ull, static_cast<uint64_t>(_r.a));
			EXPECT_EQ(kV | kL, _r.sr & (kV | kL));
		}});
		run({"MAC into a negative overflow in SM", {0x200086}, [](DspRegs& _r)
		{
			setXY(_r, 0, 0x400000);
			_r.a = static_cast<int64_t>(0xff80000000000000ull);
			_r.sr |= 1u << SRB_SM;
		}, [](const DspRegs& _r)
		{
			EXPECT_EQ(0xff80000000000000ull, static_cast<uint64_t>(_r.a));
			EXPECT_EQ(kV | kL, _r.sr & (kV | kL));
		}});
	}

	// LSL and LSR with a register count use its low six bits: 64 shifts by 0, 65 by 1; counts from 24 to 63 leave
	// A1 zero, and C is the last bit out for counts up to 24 and clear beyond.
	TEST(JitAluDecisions, LogicalShiftRegisterCountsUseTheLowSixBits)
	{
		struct Count { uint32_t count; uint32_t lsl; uint32_t lslC; uint32_t lsr; uint32_t lsrC; };
		const Count counts[] = {
			{64, 0x800001, 0, 0x800001, 0}, {65, 0x000002, 1, 0x400000, 1}, {24, 0, 1, 0, 1},
			{25, 0, 0, 0, 0}, {40, 0, 0, 0, 0}, {127, 0, 0, 0, 0},
		};
		for(const auto& c : counts)
		{
			for(const bool right : {false, true})
			{
				run({right ? "LSR X0,A" : "LSL X0,A", {right ? 0x0c1e38u : 0x0c1e18u}, [&c](DspRegs& _r)
				{
					setXY(_r, 0, c.count);
					_r.a = static_cast<int64_t>(0x12800001abcdef00ull);
					_r.sr |= kC;
				}, [&c, right](const DspRegs& _r)
				{
					SCOPED_TRACE(c.count);
					EXPECT_EQ((0x12800001abcdef00ull & 0xff000000ffffffffull) | (uint64_t(right ? c.lsr : c.lsl) << 32), static_cast<uint64_t>(_r.a));
					EXPECT_EQ(right ? c.lsrC : c.lslC, _r.sr & kC);
				}});
			}
		}
	}

	// Scaling mode 11 (S1 and S0 both set) rounds at bit 22 as scaling up does, and MAXM counts the most negative
	// value as the largest magnitude.
	TEST(JitAluDecisions, ScalingMode11RoundsAsScalingUpAndMaxmTakesTheMostNegative)
	{
		run({"RND A in scaling mode 11", {0x200011}, [](DspRegs& _r)
		{
			_r.a = static_cast<int64_t>(0x0000000060000000ull);
			_r.sr |= (1u << SRB_S0) | (1u << SRB_S1);
		}, [](const DspRegs& _r)
		{
			EXPECT_EQ(0x0000000080000000ull, static_cast<uint64_t>(_r.a));
		}});
		run({"MAXM with A the most negative", {0x200015}, [](DspRegs& _r)
		{
			_r.a = static_cast<int64_t>(0x8000000000000000ull);
			_r.b = static_cast<int64_t>(0x7fffffffffffff00ull);
		}, [](const DspRegs& _r)
		{
			EXPECT_EQ(0x8000000000000000ull, static_cast<uint64_t>(_r.b));
			EXPECT_EQ(0u, _r.sr & kC);
		}});
	}
}
