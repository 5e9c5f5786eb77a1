#include "interpreter_fixture.h"
#include "tests/dsp56k/test_random.h"

// An accumulator moved to a 24-bit register, against a plain model: the 56-bit value is doubled
// (S1, which wins over S0) or halved (S0), then it must lie in -2^47 to 2^47 - 1 to pass as A1 (as the
// 16-bit A1 part in sixteen-bit arithmetic); anything else is limited to the largest value of its sign
// and sets L. The accumulator itself never changes.
namespace dsp56k::test
{
	namespace
	{
		constexpr uint64_t kMask56 = 0xffffffffffffffull;
		int64_t sx56(const uint64_t _v) { return static_cast<int64_t>(_v << 8) >> 8; }

		constexpr uint64_t kSpecial[] = {0x007fffffffffff, 0x00800000000000, 0xff800000000000, 0xff7fffffffffff,
										 0x003fffffffffff, 0x00400000000000, 0xffc00000000000, 0xffbfffffffffff,
										 0x00ffffffffffff, 0xff000000000000, 0x7fffffffffffff, 0x80000000000000, 0};

		constexpr uint32_t kS0 = interp::kSrS0, kS1 = interp::kSrS1, kSA = interp::kSrSA;
	}

	class LimitModelTest : public InterpreterTest {};

	TEST_F(LimitModelTest, AccumulatorToRegisterMatchesTheModel)
	{
		TestRandom rng{0x11e};
		// MOVE A,X0 and MOVE B,X0 without an ALU operation
		const TWord moveAX0 = 0x200000 | (14u << 13) | (4u << 8);
		const TWord moveBX0 = 0x200000 | (15u << 13) | (4u << 8);

		for (int i = 0; i < 20000; ++i)
		{
			const uint64_t v56 = (rng.next() & 1) ? kSpecial[rng.next() % 13] : rng.next64() & kMask56;
			const uint32_t scaling = (rng.next() & 3) << 10;
			const bool sa = (rng.next() & 3) == 0;
			const bool fromB = rng.next() & 1;
			const uint32_t ccrIn = rng.next() & 0xff;

			const __int128 v = sx56(v56);
			const __int128 scaled = (scaling & kS1) ? v * 2 : (scaling & kS0) ? (v >> 1) : v;
			const __int128 limit = static_cast<__int128>(1) << 47;
			const bool fits = scaled >= -limit && scaled < limit;
			uint32_t expectX0;
			if (!sa)
				expectX0 = fits ? static_cast<uint32_t>(static_cast<uint64_t>(scaled) >> 24) & 0xffffff : scaled < 0 ? 0x800000 : 0x7fffff;
			else
			{
				// the 16-bit value sits in bits 8-23 of X0
				const uint32_t v16 = fits ? static_cast<uint32_t>(static_cast<uint64_t>(scaled) >> 32) & 0xffff : scaled < 0 ? 0x8000 : 0x7fff;
				expectX0 = v16 << 8;
			}
			const uint32_t expectCcr = ccrIn | (fits ? 0 : kSrL);

			regs().pc = 0;
			(fromB ? regs().b : regs().a) = acc(v56);
			(fromB ? regs().a : regs().b) = acc(0x123456789abcde);
			regs().x = 0xabcdef000000;
			regs().sr = ccrIn | scaling | (sa ? kSA : 0);
			m_dsp.m_ccrDirty = 0;
			m_dsp.memWriteP(0, fromB ? moveBX0 : moveAX0);
			m_dsp.execInterpreted();

			SCOPED_TRACE(::testing::Message() << std::hex << "value $" << v56 << " sr $" << regs().sr << " from B " << fromB);
			ASSERT_EQ(x0(), expectX0);
			ASSERT_EQ(x1(), 0xabcdefu);
			ASSERT_EQ(val56(fromB ? regs().b : regs().a), v56);
			ASSERT_EQ(val56(fromB ? regs().a : regs().b), 0x123456789abcdeu);
			ASSERT_EQ(ccr(), expectCcr);
		}
	}
}
