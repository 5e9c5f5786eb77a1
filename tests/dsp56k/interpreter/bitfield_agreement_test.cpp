#include "interpreter_fixture.h"
#include "tests/dsp56k/test_random.h"

// Block code hands EXTRACT, EXTRACTU and INSERT in sixteen-bit arithmetic to the core's bit-field routine;
// the interpreter has its own handlers. Both must give the same accumulators and condition codes.
namespace dsp56k::test
{
	namespace
	{
		constexpr uint32_t kSrSA = 1u << 17;

		// A small deterministic generator so that a failure names a reproducible case
		enum Op : uint32_t { Extract = 0, Extractu = 1, Insert = 2 };
	}

	class BitfieldAgreementTest : public InterpreterTest
	{
	protected:
		struct State
		{
			int64_t a, b;
			uint64_t x, y;
			uint32_t sr;
			uint64_t lastResult;
			uint32_t pendingEun;
		};

		State capture()
		{
			return {regs().a, regs().b, regs().x, regs().y, regs().sr, m_dsp.m_ccrLastResult, m_dsp.m_ccrDirty & 0x38};
		}

		void restore(const State& _s)
		{
			regs().a = _s.a;
			regs().b = _s.b;
			regs().x = _s.x;
			regs().y = _s.y;
			regs().sr = _s.sr;
			m_dsp.m_ccrLastResult = 0;
			m_dsp.m_ccrDirty = 0;
		}
	};

	TEST_F(BitfieldAgreementTest, InterpreterMatchesTheCoreRoutineInBothModes)
	{
		TestRandom rng{0x5eed};
		int compared = 0;

		for (int i = 0; i < 6000; ++i)
		{
			const bool sa = (i & 1) != 0;
			const auto op = static_cast<Op>(rng.next() % 3);
			const bool fromRegister = (rng.next() & 1) != 0;
			const uint32_t dst = rng.next() & 1;
			const uint32_t src = rng.next() & 1;
			const uint32_t qqq = 2 + rng.next() % 6;
			const uint32_t sss = 2 + rng.next() % 6;

			State in{};
			in.a = static_cast<int64_t>(rng.next64() & ~uint64_t(0xff));
			in.b = static_cast<int64_t>(rng.next64() & ~uint64_t(0xff));
			in.x = rng.next64() & 0xffffffffffffull;
			in.y = rng.next64() & 0xffffffffffffull;
			in.sr = (rng.next() & 0xff) | (sa ? kSrSA : 0);

			// without sixteen-bit arithmetic, widths above 56 and offsets above 55 are left open: stay inside
			uint32_t control = rng.next() & 0xffffff;
			if (!sa)
				control = (control & ~0x03f03fu) | ((rng.next() % 57) << 12) | (rng.next() % 56);

			// the control register of the register forms is X0
			const uint32_t controlSel = fromRegister ? 4 : sss;
			if (fromRegister)
				in.x = (in.x & ~uint64_t(0xffffff)) | control;

			TWord word;
			switch (op)
			{
			case Extract:
				word = fromRegister ? enc("0000110000011010000sSSSD", {{'s', src}, {'S', controlSel}, {'D', dst}})
									: enc("0000110000011000000s000D", {{'s', src}, {'D', dst}});
				break;
			case Extractu:
				word = fromRegister ? enc("0000110000011010100sSSSD", {{'s', src}, {'S', controlSel}, {'D', dst}})
									: enc("0000110000011000100s000D", {{'s', src}, {'D', dst}});
				break;
			default:
				word = fromRegister ? enc("00001100000110110qqqSSSD", {{'q', qqq}, {'S', controlSel}, {'D', dst}})
									: enc("00001100000110010qqq000D", {{'q', qqq}, {'D', dst}});
				break;
			}

			// the interpreter
			restore(in);
			regs().pc = 0;
			m_dsp.memWriteP(0, word);
			m_dsp.memWriteP(1, control);
			m_dsp.execInterpreted();
			ASSERT_EQ(regs().pc, fromRegister ? 1u : 2u);
			const State interpreted = capture();

			// the core routine with the descriptor block code would pass
			restore(in);
			const uint32_t descriptor = static_cast<uint32_t>(op) | (fromRegister ? 4u : 0u) | (dst << 3) | (src << 4) |
										(qqq << 5) | (controlSel << 8);
			m_dsp.saBitfield(fromRegister ? 0 : control, descriptor);
			const State routine = capture();

			SCOPED_TRACE(::testing::Message() << "case " << i << " op " << op << " sa " << sa << " register " << fromRegister
												<< " control $" << std::hex << control << " a $" << in.a << " b $" << in.b
												<< " x $" << in.x);
			ASSERT_EQ(interpreted.a, routine.a);
			ASSERT_EQ(interpreted.b, routine.b);
			ASSERT_EQ(interpreted.sr, routine.sr);
			ASSERT_EQ(interpreted.lastResult, routine.lastResult);
			ASSERT_EQ(interpreted.pendingEun, 0x38u);
			ASSERT_EQ(routine.pendingEun, 0x38u);
			++compared;
		}
		EXPECT_EQ(compared, 6000);
	}

	// Widths above 56 and offsets above 55 without sixteen-bit arithmetic are left open; both
	// implementations must still stay inside the accumulator and leave the other one alone
	TEST_F(BitfieldAgreementTest, OpenWidthsAndOffsetsStayInsideTheDestination)
	{
		for (uint32_t op = 0; op < 3; ++op)
		{
			for (uint32_t w = 0; w < 64; ++w)
			{
				for (uint32_t o = 0; o < 64; ++o)
				{
					const uint32_t control = (w << 12) | o;
					const TWord word = op == Extract ? enc("0000110000011000000s000D", {{'s', 1}, {'D', 0}})
									 : op == Extractu ? enc("0000110000011000100s000D", {{'s', 1}, {'D', 0}})
													  : enc("00001100000110010qqq000D", {{'q', 4}, {'D', 0}});
					const State in{static_cast<int64_t>(0x8123456789abcd00ull), static_cast<int64_t>(0x7edcba9876543200ull),
								   0x00ffffff, 0, 0, 0, 0};

					restore(in);
					regs().pc = 0;
					m_dsp.memWriteP(0, word);
					m_dsp.memWriteP(1, control);
					m_dsp.execInterpreted();
					SCOPED_TRACE(::testing::Message() << "op " << op << " w " << w << " o " << o);
					ASSERT_EQ(regs().a & 0xff, 0);
					ASSERT_EQ(regs().b, in.b);
					ASSERT_EQ(regs().pc, 2u);

					restore(in);
					m_dsp.saBitfield(control, op | (1u << 4) | (4u << 5));
					ASSERT_EQ(regs().a & 0xff, 0);
					ASSERT_EQ(regs().b, in.b);
				}
			}
		}
	}
}
