#include "interpreter_fixture.h"
#include "tests/dsp56k/test_random.h"

// Every immediate count of ASL, ASR, LSL and LSR against a plain model: arithmetic shifts on the 56-bit
// value (C the last bit shifted out, a copy of the sign past the top; V when a bit reaching the sign,
// a zero shifted in included, differs from it), logical shifts on A1 alone (C the last bit out, nothing left from a count of 24 on).
namespace dsp56k::test
{
	namespace
	{
		constexpr uint64_t kMask56 = 0xffffffffffffffull;
		int64_t sx56(const uint64_t _v) { return static_cast<int64_t>(_v << 8) >> 8; }
		bool bitOf(const uint64_t _v, const int _b) { return ((_v >> _b) & 1) != 0; }

		uint32_t derivedEun(const int64_t _res)
		{
			uint32_t ccr = 0;
			if ((_res >> 47) != 0 && (_res >> 47) != -1) ccr |= 0x20;
			if (bitOf(static_cast<uint64_t>(_res), 47) == bitOf(static_cast<uint64_t>(_res), 46)) ccr |= 0x10;
			if (_res < 0) ccr |= 0x08;
			return ccr;
		}
	}

	class ShiftModelTest : public InterpreterTest {};

	TEST_F(ShiftModelTest, EveryCountMatchesTheModel)
	{
		TestRandom rng{0x5417};
		const uint64_t values[] = {0x80000000000000, 0x7fffffffffffff, 0x00000000000001, 0xffffffffffffff, 0x40000000000000,
								   0x00ffffff000000, 0xff000000ffffff};

		for (uint32_t kind = 0; kind < 4; ++kind)			// ASL, ASR, LSL, LSR
		{
			const uint32_t maxCount = kind < 2 ? 64 : 32;
			for (uint32_t n = 0; n < maxCount; ++n)
			{
				for (int k = 0; k < 12; ++k)
				{
					const uint64_t a = k < 7 ? values[k] : rng.next64() & kMask56;
					const uint32_t ccrIn = rng.next() & 0xff;

					uint64_t expectA;
					uint32_t expectCcr;
					TWord word;
					if (kind < 2)
					{
						const int64_t v = sx56(a);
						bool c, ovf = false;
						int64_t res;
						if (kind == 0)
						{
							res = sx56(n >= 56 ? 0 : (static_cast<uint64_t>(v) << n) & kMask56);
							c = n != 0 && n <= 56 && bitOf(static_cast<uint64_t>(v), static_cast<int>(56 - n));
							// every bit that reaches the sign, the zeros shifted in from the bottom too (counts of 56 on)
							for (int b = 54; n != 0 && b >= 55 - static_cast<int>(n); --b)
								ovf |= (b >= 0 && bitOf(static_cast<uint64_t>(v), b)) != bitOf(static_cast<uint64_t>(v), 55);
							word = enc("0000110000011101SiiiiiiD", {{'i', n}});
						}
						else
						{
							res = v >> n;
							c = n != 0 && bitOf(static_cast<uint64_t>(v), static_cast<int>(n - 1 < 55 ? n - 1 : 55));
							word = enc("0000110000011100SiiiiiiD", {{'i', n}});
						}
						expectA = static_cast<uint64_t>(res) & kMask56;
						expectCcr = (ccrIn & 0xc0) | derivedEun(res) | (c ? kSrC : 0) | (ovf ? kSrV | kSrL : 0) | (res == 0 ? kSrZ : 0);
					}
					else
					{
						const uint32_t a1 = static_cast<uint32_t>(a >> 24) & 0xffffff;
						uint32_t r1;
						bool c;
						if (kind == 2)
						{
							r1 = n >= 24 ? 0 : (a1 << n) & 0xffffff;
							c = n >= 1 && n <= 24 && bitOf(a1, static_cast<int>(24 - n));
							word = enc("000011000001111010iiiiiD", {{'i', n}});
						}
						else
						{
							r1 = n >= 24 ? 0 : a1 >> n;
							c = n >= 1 && n <= 24 && bitOf(a1, static_cast<int>(n - 1));
							word = enc("000011000001111011iiiiiD", {{'i', n}});
						}
						expectA = (a & ~(uint64_t(0xffffff) << 24)) | (uint64_t(r1) << 24);
						expectCcr = (ccrIn & (kSrE | kSrU | kSrL | 0x80)) | (c ? kSrC : 0) | (bitOf(r1, 23) ? kSrN : 0) | (r1 == 0 ? kSrZ : 0);
					}

					regs().pc = 0;
					regs().a = acc(a);
					regs().b = acc(0x123456789abcde);
					regs().sr = ccrIn;
					m_dsp.m_ccrDirty = 0;
					m_dsp.memWriteP(0, word);
					m_dsp.execInterpreted();

					SCOPED_TRACE(::testing::Message() << "kind " << kind << " count " << n << std::hex << " a $" << a << " ccr $" << ccrIn);
					ASSERT_EQ(val56(regs().a), expectA);
					ASSERT_EQ(val56(regs().b), 0x123456789abcdeu);
					ASSERT_EQ(ccr(), expectCcr);
				}
			}
		}
	}
}
