#include "interpreter_fixture.h"
#include "tests/dsp56k/test_random.h"

// The register multiplies (MPY, MPYR, MAC, MACR) against a plain model of the fractional product: the
// 24-bit operands as signed integers, their product doubled lands at accumulator bit 0, rounding at bit
// 23 (22 scaling up, 24 scaling down), the 56-bit sum wraps; Z from the result, V (and L) only when the sum or
// the rounding overflowed 56 bits, C and L kept,
// E, U and N derived from the result, S (bit 7) untouched.
namespace dsp56k::test
{
	namespace
	{
		int64_t sx24(const uint32_t _v) { return static_cast<int64_t>(static_cast<int32_t>(_v << 8) >> 8); }
		int64_t sx56(const uint64_t _v) { return static_cast<int64_t>(_v << 8) >> 8; }

		constexpr uint32_t kSpecial[] = {0x000000, 0x000001, 0x7fffff, 0x800000, 0xffffff, 0x400000, 0xc00000, 0x800001};
	}

	class MulModelTest : public InterpreterTest {};

	TEST_F(MulModelTest, RegisterMultipliesMatchTheFractionalModel)
	{
		TestRandom rng{0x3ac};
		int checked = 0;

		for (int i = 0; i < 20000; ++i)
		{
			const auto operand = [&]() { return (rng.next() & 3) == 0 ? kSpecial[rng.next() % 8] : rng.next() & 0xffffff; };
			const uint32_t x0 = operand(), x1 = operand(), y0 = operand(), y1 = operand();
			const uint64_t a = rng.next() & 1 ? 0 : ((uint64_t(rng.next()) << 32) | rng.next()) & 0xffffffffffffffull;
			const uint32_t byte = 0x80 | (rng.next() & 0x7f);
			const uint32_t scaling = (rng.next() % 3) << 10;	// none, S0, S1
			const bool rm = (rng.next() & 3) == 0;
			const uint32_t ccrIn = rng.next() & 0xff;

			const uint32_t qqq = (byte >> 4) & 7;
			const bool d = (byte >> 3) & 1, k = (byte >> 2) & 1, accumulate = (byte >> 1) & 1, round = byte & 1;
			static constexpr int kS1[] = {0, 1, 2, 3, 0, 1, 2, 3};	// X0 Y0 X1 Y1 X0 Y0 X1 Y1
			static constexpr int kS2[] = {0, 1, 0, 1, 3, 0, 1, 2};	// X0 Y0 X0 Y0 Y1 X0 Y0 X1
			const uint32_t regsXY[] = {x0, y0, x1, y1};

			// the model
			__int128 v = static_cast<__int128>(sx24(regsXY[kS1[qqq]])) * sx24(regsXY[kS2[qqq]]) * 2;
			if (k)
				v = -v;
			if (accumulate)
				v += sx56(a);
			uint64_t r = static_cast<uint64_t>(v) & 0xffffffffffffffull;
			// a sum or a rounding past the 56-bit range sets V and L
			bool overflow = v != sx56(r);
			if (round)
			{
				const int bitPos = scaling == (1u << 11) ? 22 : scaling == (1u << 10) ? 24 : 23;
				const uint64_t constant = uint64_t(1) << bitPos;
				const uint64_t below = (constant << 1) - 1;
				overflow |= sx56(r) >= 0 && sx56((r + constant) & 0xffffffffffffffull) < 0;
				r = (r + constant) & 0xffffffffffffffull;
				if (!rm && (r & below) == 0)
					r &= ~(constant << 1);
				r &= ~below;
			}
			const int64_t res = sx56(r);
			const int low = scaling == (1u << 11) ? 46 : scaling == (1u << 10) ? 48 : 47;
			const int64_t integer = res >> low;
			uint32_t expectCcr = ccrIn & (kSrC | kSrL | 0x80);	// C, L and S are kept
			if (overflow)
				expectCcr |= kSrV | kSrL;
			if (integer != 0 && integer != -1)
				expectCcr |= kSrE;
			if (((res >> low) & 1) == ((res >> (low - 1)) & 1))
				expectCcr |= kSrU;
			if (res < 0)
				expectCcr |= kSrN;
			if (res == 0)
				expectCcr |= kSrZ;

			// the interpreter
			regs().pc = 0;
			setX(x1, x0);
			setY(y1, y0);
			regs().a = acc(d ? 0x123456789abcde : a);
			regs().b = acc(d ? a : 0x123456789abcde);
			regs().sr = ccrIn | scaling | (rm ? 1u << 21 : 0);
			m_dsp.m_ccrDirty = 0;
			m_dsp.memWriteP(0, 0x200000 | byte);
			m_dsp.execInterpreted();

			SCOPED_TRACE(::testing::Message() << std::hex << "byte $" << byte << " x $" << x1 << ":" << x0 << " y $" << y1 << ":" << y0
												<< " d $" << a << " sr $" << (ccrIn | scaling));
			ASSERT_EQ(val56(d ? regs().b : regs().a), r);
			ASSERT_EQ(val56(d ? regs().a : regs().b), 0x123456789abcdeu);
			ASSERT_EQ(ccr(), expectCcr);
			++checked;
		}
		EXPECT_EQ(checked, 20000);
	}
}
