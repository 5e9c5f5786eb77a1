#include "interpreter_fixture.h"
#include "tests/dsp56k/test_random.h"

// ADD, SUB and CMP with every JJJ source against a plain 56-bit model: the source in accumulator form (also
// in sixteen-bit arithmetic), C the carry or borrow and V the signed overflow of the 56-bit operation, L
// set with V, Z from the result, E, U and N derived from it.
namespace dsp56k::test
{
	namespace
	{
		constexpr uint64_t kMask56 = 0xffffffffffffffull;
		int64_t sx(const uint64_t _v, const int _bits) { return static_cast<int64_t>(_v << (64 - _bits)) >> (64 - _bits); }

		constexpr uint64_t kSpecial[] = {0, 0x80000000000000, 0x7fffffffffffff, 0xffffffffffffff, 0x00800000000000, 0xff7fffffffffff};
	}

	class AddSubModelTest : public InterpreterTest {};

	TEST_F(AddSubModelTest, AddSubtractCompareMatchTheModel)
	{
		TestRandom rng{0xadd};
		int checked = 0;

		for (int i = 0; i < 20000; ++i)
		{
			const auto accValue = [&]() { return (rng.next() & 3) == 0 ? kSpecial[rng.next() % 6] : rng.next64() & kMask56; };
			const uint64_t a = accValue(), b = accValue();
			const uint64_t x = rng.next64() & 0xffffffffffffull, y = rng.next64() & 0xffffffffffffull;
			const uint32_t kind = rng.next() % 3;		// 0 ADD, 1 SUB, 2 CMP
			// CMP names the other accumulator with 0 and has no X or Y source; those codes are other instructions
			static constexpr uint32_t kCmpSources[] = {0, 4, 5, 6, 7};
			const uint32_t jjj = kind == 2 ? kCmpSources[rng.next() % 5] : 1 + rng.next() % 7;
			const bool d = rng.next() & 1;
			const bool sa = (rng.next() & 3) == 0;
			const uint32_t ccrIn = rng.next() & 0xff;

			// the source in accumulator form
			const auto half = [](const uint64_t _xy, const bool _high) { return static_cast<uint32_t>(_xy >> (_high ? 24 : 0)) & 0xffffff; };
			int64_t s;
			switch (jjj)
			{
			case 0:
			case 1:
				s = sx(d ? a : b, 56);
				break;
			case 2:
			case 3:
				{
					const uint64_t xy = jjj == 2 ? x : y;
					s = sa ? sx((((xy >> 32) & 0xffff) << 32) | (((xy >> 8) & 0xffff) << 16), 48) : sx(xy, 48);
					break;
				}
			default:
				{
					const uint32_t v = half(jjj == 4 || jjj == 6 ? x : y, jjj >= 6);
					s = sa ? static_cast<int64_t>(static_cast<int16_t>(v >> 8)) * (int64_t(1) << 32) : sx(v, 24) * (int64_t(1) << 24);
					break;
				}
			}

			const uint64_t dv = d ? b : a;
			const uint64_t sv = static_cast<uint64_t>(s) & kMask56;
			const __int128 exact = kind == 0 ? static_cast<__int128>(sx(dv, 56)) + s : static_cast<__int128>(sx(dv, 56)) - s;
			const uint64_t r = static_cast<uint64_t>(exact) & kMask56;
			const int64_t res = sx(r, 56);
			const bool c = kind == 0 ? (dv + sv) > kMask56 : dv < sv;
			const bool v = exact != res;

			uint32_t expectCcr = ccrIn & 0xc0;		// L and S kept
			if (c) expectCcr |= kSrC;
			if (v) expectCcr |= kSrV | kSrL;
			if (res == 0) expectCcr |= kSrZ;
			if (res < 0) expectCcr |= kSrN;
			if ((res >> 47) != 0 && (res >> 47) != -1) expectCcr |= kSrE;
			if (((res >> 47) & 1) == ((res >> 46) & 1)) expectCcr |= kSrU;

			static constexpr uint32_t kLow[] = {0x0, 0x4, 0x5};	// ADD, SUB, CMP
			const uint32_t byte = (jjj << 4) | (d ? 0x08 : 0) | kLow[kind];

			regs().pc = 0;
			regs().a = acc(a);
			regs().b = acc(b);
			regs().x = x;
			regs().y = y;
			regs().sr = ccrIn | (sa ? interp::kSrSA : 0);
			m_dsp.m_ccrDirty = 0;
			m_dsp.memWriteP(0, 0x200000 | byte);
			m_dsp.execInterpreted();

			SCOPED_TRACE(::testing::Message() << std::hex << "byte $" << byte << " a $" << a << " b $" << b << " x $" << x
												<< " y $" << y << " sa " << sa);
			const uint64_t expectD = kind == 2 ? dv : r;
			ASSERT_EQ(val56(d ? regs().b : regs().a), expectD);
			ASSERT_EQ(val56(d ? regs().a : regs().b), d ? a : b);
			ASSERT_EQ(ccr(), expectCcr);
			++checked;
		}
		EXPECT_EQ(checked, 20000);
	}
}
