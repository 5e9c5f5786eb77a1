#include <string>
#include <vector>

#include "interpreter_fixture.h"

#include "tests/dsp56k/log_capture.h"

namespace dsp56k::test
{
	namespace
	{

		TWord moveEa(uint32_t _mmm, uint32_t _rrr)
		{
			// MOVE X:ea,X0
			return enc("01dd0dddW1MMMRRR????????", {{'d', 4}, {'W', 1}, {'M', _mmm}, {'R', _rrr}});
		}
		TWord updateEa(uint32_t _mm, uint32_t _rrr)
		{
			return enc("00100000010MMRRR????????", {{'M', _mm}, {'R', _rrr}});
		}
	}

	class AddressingTest : public InterpreterTest
	{
	protected:
		LogCapture m_log;

		// runs one address update of mode MM (0 -Nn, 1 +Nn, 2 -, 3 +) on R0
		uint32_t step(uint32_t _mm)
		{
			regs().pc = 0;
			m_dsp.memWriteP(0, updateEa(_mm, 0));
			run();
			return regs().r[0];
		}
	};

	TEST_F(AddressingTest, ModifierRegisterSelectsTheMode)
	{
		struct Case { uint32_t m; uint32_t mask; uint32_t modulo; };
		const Case cases[] = {
			{0xffffff, 0xffffff, 0},
			{0x000000, 0, 0x1234},		// bit-reverse keeps the modulo
			{0x000004, 7, 5},
			{0x0003ff, 0x3ff, 0x400},
			{0x008003, 3, 0xffffffff},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.m);
			regs().mModulo[0] = 0x1234;
			m_dsp.set_m(0, c.m);
			EXPECT_EQ(regs().m[0], c.m);
			EXPECT_EQ(regs().mMask[0], c.mask);
			EXPECT_EQ(regs().mModulo[0], c.modulo);
		}
		EXPECT_TRUE(m_log.lines().empty());

		// a multiple-wrap size that is no power of two is logged with its mask, and derived all the same
		m_dsp.set_m(1, 0x8005);
		EXPECT_EQ(regs().mMask[1], 5u);
		EXPECT_EQ(regs().mModulo[1], 0xffffffffu);
		ASSERT_EQ(m_log.lines().size(), 1u);
		EXPECT_EQ(m_log.lines()[0].substr(0, 6), "set_m@");
		EXPECT_NE(m_log.lines()[0].find(": Configured multiple-wrap-around mode with non power-of-two size!000005"), std::string::npos);
	}

	TEST_F(AddressingTest, ModuloWrapsAtTheBufferEnds)
	{
		m_dsp.set_m(0, 4);	// buffer of 5: 0-4
		regs().r[0] = 4;
		x(4, 0x444);
		exec({moveEa(3, 0)});
		EXPECT_EQ(x0(), 0x444u);
		EXPECT_EQ(regs().r[0], 0u);

		EXPECT_EQ(step(2), 4u);		// (R0)- from the lower bound
		regs().n[0] = 2;
		EXPECT_EQ(step(1), 1u);		// 4 + 2 wraps to 1
		EXPECT_EQ(step(0), 4u);		// 1 - 2 wraps to 4

		// an offset of a whole block moves linearly
		m_dsp.set_m(0, 7);
		regs().r[0] = 0x22;
		regs().n[0] = 8;
		EXPECT_EQ(step(1), 0x2au);

		// the buffer base follows the register's high bits
		m_dsp.set_m(0, 4);
		regs().r[0] = 0x104;
		EXPECT_EQ(step(3), 0x100u);
	}

	// A pointer above the last address of its block (Rn & mask > Mn) is brought back by one modulo after
	// (Rn)+ and (Rn)- alike; the step's fast path compares the offset in the block, not the bounds
	TEST_F(AddressingTest, ModuloPointerAboveItsBlockStepsBackByOneModulo)
	{
		m_dsp.set_m(0, 4);	// buffer of 5: 0-4, mask 7
		struct Case { uint32_t r; uint32_t mm; uint32_t expected; };
		const Case cases[] = {
			{6, 3, 2},		// 7 is above 4: 7 - 5
			{7, 2, 1},		// 6 is above 4: 6 - 5
			{5, 2, 4},		// 4 is the upper bound itself
			{0x15, 3, 0x11},	// the block at 0x10: 0x16 - 5
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.r);
			regs().r[0] = c.r;
			EXPECT_EQ(step(c.mm), c.expected);
		}
	}

	TEST_F(AddressingTest, MultipleWrapAroundKeepsTheHighBits)
	{
		m_dsp.set_m(0, 0x8003);
		regs().r[0] = 0x13;
		EXPECT_EQ(step(3), 0x10u);
		regs().n[0] = 6;
		EXPECT_EQ(step(1), 0x12u);
	}

	// Mn = $8000 and $C000 leave no bit inside the mask: multiple wrap-around of blocks of one word, so Rn
	// stays; they are not bit-reverse (Mn = 0), whose mask is 0 too.
	TEST_F(AddressingTest, MultipleWrapAroundOfOneWordIsNotBitReverse)
	{
		for (const uint32_t m : {0x8000u, 0xc000u})
		{
			SCOPED_TRACE(m);
			m_dsp.set_m(0, m);
			regs().r[0] = 0x12;
			EXPECT_EQ(step(3), 0x12u);
			regs().n[0] = 0x100;
			EXPECT_EQ(step(1), 0x12u);
		}

		// bit-reverse again after multiple wrap-around
		m_dsp.set_m(0, 0);
		regs().r[0] = 0;
		EXPECT_EQ(step(3), 1u);
	}

	TEST_F(AddressingTest, BitReverseCarry)
	{
		m_dsp.set_m(0, 0);
		regs().r[0] = 0;
		EXPECT_EQ(step(3), 1u);
		EXPECT_EQ(step(3), 0u);

		regs().n[0] = 0x100;
		EXPECT_EQ(step(1), 0x100u);
		EXPECT_EQ(step(1), 0x080u);
		EXPECT_EQ(step(1), 0x180u);
		EXPECT_EQ(step(0), 0x080u);
	}

	TEST_F(AddressingTest, LinearModesAndIndexedAddress)
	{
		regs().r[3] = 0x10;
		regs().n[3] = 0x5;
		x(0x15, 0x1515);
		x(0x0f, 0x0f0f);
		exec({moveEa(5, 3)});	// X:(R3+N3)
		EXPECT_EQ(x0(), 0x1515u);
		EXPECT_EQ(regs().r[3], 0x10u);

		regs().pc = 0;
		m_dsp.memWriteP(0, moveEa(7, 3));	// X:-(R3)
		run();
		EXPECT_EQ(x0(), 0x0f0fu);
		EXPECT_EQ(regs().r[3], 0x0fu);

		// linear wrap at 24 bits
		regs().r[3] = 0;
		regs().n[3] = 1;
		regs().pc = 0;
		m_dsp.memWriteP(0, enc("00100000010MMRRR????????", {{'M', 0}, {'R', 3}}));
		run();
		EXPECT_EQ(regs().r[3], 0xffffffu);
	}

	TEST_F(AddressingTest, DecoderEdgeCases)
	{
		// invalid MMM 6 combinations read as $BADBAD and change nothing
		EXPECT_EQ(m_dsp.decode_MMMRRR_read(6, 2), 0xbadbadu);
		EXPECT_EQ(m_dsp.decode_dddddd_read(0x28), 0xbadbadu);
		EXPECT_EQ(m_dsp.decode_ddddd_read(2), 0xbadbadu);
		EXPECT_FALSE(m_dsp.decode_ddddd_write(3u, 0x123u));

		// A = $00:800000:000000 reads as $7FFFFF and sets L; $FF:800000:000000 reads as $800000 without L
		regs().a = acc(0x00800000000000);
		regs().sr = 0;
		EXPECT_EQ(m_dsp.getA(), 0x7fffffu);
		EXPECT_EQ(regs().sr, static_cast<uint32_t>(kSrL));
		regs().a = acc(0xff800000000000);
		regs().sr = 0;
		EXPECT_EQ(m_dsp.getA(), 0x800000u);
		EXPECT_EQ(regs().sr, 0u);

		// sixteen-bit arithmetic reads of A: limited to $7FFF / $FF8000, otherwise bits 40-55 of the image
		regs().sr = interp::kSrSA;
		regs().a = acc(0x00123456000000);
		EXPECT_EQ(m_dsp.getA(), 0x001234u);
		regs().a = acc(0x01000000000000);
		EXPECT_EQ(m_dsp.getA(), 0x007fffu);

		// SSH read pops, SSL does not
		regs().sr = 0;
		regs().sp = 1;
		regs().sc = 1;
		regs().ss[1] = (uint64_t(0xabcdef) << 24) | 0x123456;
		EXPECT_EQ(m_dsp.decode_dddddd_read(61), 0x123456u);
		EXPECT_EQ(regs().sp, 1u);
		EXPECT_EQ(m_dsp.decode_dddddd_read(60), 0xabcdefu);
		EXPECT_EQ(regs().sp, 0u);
		EXPECT_EQ(regs().sc, 0u);
	}

	TEST_F(AddressingTest, RepExecCountsAndRestoresLc)
	{
		prog(0, {0x000008});	// INC A
		regs().pc = 0;
		regs().lc = 0x77;
		m_dsp.rep_exec(3);
		EXPECT_EQ(val56(regs().a), 3u);
		EXPECT_EQ(regs().lc, 0x77u);
		EXPECT_EQ(regs().pc, 1u);
		EXPECT_EQ(m_dsp.getInstructionCounter(), 4u);
	}
}
