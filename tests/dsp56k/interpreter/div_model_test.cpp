#include "interpreter_fixture.h"
#include "tests/dsp56k/test_random.h"

// One DIV step against a plain model on the 56-bit value: 2D plus S when their signs differ, minus S
// otherwise (S at the A1 position); the sum's bits 24-55, 2D's bits 1-23 and the old C in bit 0 form
// the new D; C is the sum's sign inverted, V (and L) the sign change of the doubling; Z, N, E, U stay.
namespace dsp56k::test
{
	namespace
	{
		constexpr uint64_t kMask56 = 0xffffffffffffffull;
		bool bitOf(const uint64_t _v, const int _b) { return ((_v >> _b) & 1) != 0; }
		constexpr uint64_t kSpecial[] = {0, 0x80000000000000, 0x7fffffffffffff, 0xffffffffffffff, 0x40000000000000, 0xc0000000000000};
		constexpr uint32_t kSpecialS[] = {0x000000, 0x800000, 0x7fffff, 0xffffff, 0x000001};
	}

	class DivModelTest : public InterpreterTest {};

	TEST_F(DivModelTest, StepMatchesTheModel)
	{
		TestRandom rng{0xd17};

		for (int i = 0; i < 20000; ++i)
		{
			const uint64_t d56 = (rng.next() & 3) == 0 ? kSpecial[rng.next() % 6] : rng.next64() & kMask56;
			const uint32_t jj = rng.next() & 3;
			const bool toB = rng.next() & 1;
			const uint32_t ccrIn = rng.next() & 0xff;
			const uint32_t halves[4] = {
				(rng.next() & 3) == 0 ? kSpecialS[rng.next() % 5] : rng.next() & 0xffffff,
				rng.next() & 0xffffff, rng.next() & 0xffffff, rng.next() & 0xffffff};	// X0 Y0 X1 Y1

			const uint32_t s24 = halves[jj];
			const uint64_t s56 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(s24 << 8) >> 8) * (int64_t(1) << 24)) & kMask56;
			const uint64_t twice = (d56 << 1) & kMask56;
			const bool signsDiffer = bitOf(s56, 55) != bitOf(d56, 55);
			const uint64_t sum = (signsDiffer ? twice + s56 : twice - s56) & kMask56;
			const uint64_t expectD = (sum & ~uint64_t(0xffffff)) | (twice & 0xfffffe) | (ccrIn & kSrC);
			const bool v = bitOf(d56, 55) != bitOf(d56, 54);
			const uint32_t expectCcr = (ccrIn & ~(kSrC | kSrV)) | (bitOf(sum, 55) ? 0 : kSrC) | (v ? kSrV | kSrL : 0);

			regs().pc = 0;
			(toB ? regs().b : regs().a) = acc(d56);
			(toB ? regs().a : regs().b) = acc(0x123456789abcde);
			setX(halves[2], halves[0]);
			setY(halves[3], halves[1]);
			regs().sr = ccrIn;
			m_dsp.m_ccrDirty = 0;
			m_dsp.memWriteP(0, enc("0000000110oooooo01JJdooo", {{'J', jj}, {'d', toB}}));
			m_dsp.execInterpreted();

			SCOPED_TRACE(::testing::Message() << std::hex << "d $" << d56 << " s $" << s24 << " ccr $" << ccrIn);
			ASSERT_EQ(val56(toB ? regs().b : regs().a), expectD);
			ASSERT_EQ(val56(toB ? regs().a : regs().b), 0x123456789abcdeu);
			ASSERT_EQ(ccr(), expectCcr);
		}
	}
}
