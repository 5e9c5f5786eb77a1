#include "interpreter_fixture.h"

// Less common data ALU forms at their edges: CMPU on 48 bits, MAXM of the most negative value, NORM's
// 16-bit register update, CLB of a small positive value, MERGE in sixteen-bit arithmetic, Tcc on address
// registers.
namespace dsp56k::test
{
	namespace
	{
		constexpr uint32_t kSA = interp::kSrSA;
		constexpr uint32_t kSC = interp::kSrSC;
	}

	class MiscEdgesTest : public InterpreterTest {};

	TEST_F(MiscEdgesTest, LessCommonFormsAtTheirEdges)
	{
		const TWord cmpuX0A = enc("00001100000111111111gggd", {{'g', 4}, {'d', 0}});
		const TWord normR0A = enc("0000000111011RRR0001d101", {{'R', 0}, {'d', 0}});
		const TWord clbBA = enc("0000110000011110000000SD", {{'S', 1}, {'D', 0}});
		const TWord mergeX0A = enc("00001100000110111000SSSD", {{'S', 4}, {'D', 0}});

		runAluCases({
			// the 16-bit X0 value lands at bits 32-47; A2 is not compared
			{"CMPU X0,A equal in SA", 0xff123400000000, 0, 0x123400, kSA, {cmpuX0A}, 0xff123400000000, 0, kSrZ},
			{"CMPU X0,A below", 0x00000000ffffff, 0, 0x000001, kSrE | kSrU, {cmpuX0A}, 0x00000000ffffff, 0, kSrC | kSrN | kSrE | kSrU},
			{"MAXM: most negative has the larger magnitude", 0x80000000000000, 0x7fffffffffffff, 0, kSrC, {0x200015}, 0x80000000000000, 0x80000000000000, 0},
			{"NORM with U set shifts left", 0x00000001000000, 0, 0, kSrU | kSC, {normR0A}, 0x00000002000000, 0, kSrU},
			{"NORM with Z set changes nothing", 0, 0, 0, kSrU | kSrZ | kSC, {normR0A}, 0, 0, kSrU | kSrZ},
			{"CLB of one", 0, 0x00000000000001, 0, kSrC, {clbBA}, 0xffffffd2000000, 0x00000000000001, kSrC | kSrN},
			{"CLB of a normalised negative value", 0, 0xffbfffffffffff, 0, 0, {clbBA}, 0, 0xffbfffffffffff, kSrZ},
			{"MERGE X0,A in SA", 0x00123456789abc, 0, 0x00ab00, kSrC | kSA, {mergeX0A}, 0x00ab3400789a00, 0, kSrC | kSrN},
		});
	}

	TEST_F(MiscEdgesTest, NormUpdatesItsRegisterLinearlyAndIn16BitsWithSc)
	{
		const TWord normR0A = enc("0000000111011RRR0001d101", {{'R', 0}, {'d', 0}});
		struct Case { uint32_t r0; uint32_t m0; uint32_t sr; uint64_t a; uint32_t expectR0; };
		const Case cases[] = {
			{0x000000, 0xffffff, kSrU | kSC, 0x00000001000000, 0x00ffff},	// left shift: minus one, 16 bits
			{0x000000, 0xffffff, kSrU, 0x00000001000000, 0xffffff},			// 24 bits
			{0x00ffff, 0xffffff, kSrE | kSC, 0x01000000000000, 0x000000},	// right shift: plus one wraps in 16 bits
			{0x000007, 0x000007, kSrE, 0x01000000000000, 0x000008},			// no modulo: the modifier is not used
		};
		for (const auto& c : cases)
		{
			regs().pc = 0;
			regs().r[0] = c.r0;
			m_dsp.set_m(0, c.m0);
			regs().a = acc(c.a);
			regs().sr = c.sr;
			m_dsp.m_ccrDirty = 0;
			m_dsp.memWriteP(0, normR0A);
			m_dsp.execInterpreted();
			EXPECT_EQ(regs().r[0], c.expectR0) << std::hex << "r0 $" << c.r0 << " sr $" << c.sr;
		}
	}

	TEST_F(MiscEdgesTest, TccMovesAddressRegistersOnlyWhenTheConditionHolds)
	{
		const TWord tccR1R5 = enc("00000010CCCC1ttt0ooooTTT", {{'C', 0}, {'t', 1}, {'T', 5}});	// TCC R1,R5
		for (const uint32_t sr : {0u, kSrC})
		{
			regs().pc = 0;
			regs().r[1] = 0x001234;
			regs().r[5] = 0x000055;
			regs().sr = sr | kSrZ;
			m_dsp.m_ccrDirty = 0;
			m_dsp.memWriteP(0, tccR1R5);
			m_dsp.execInterpreted();
			EXPECT_EQ(regs().r[5], sr ? 0x000055u : 0x001234u);
			EXPECT_EQ(regs().r[1], 0x001234u);
			EXPECT_EQ(ccr(), sr | kSrZ);
		}
	}

	TEST_F(MiscEdgesTest, LogicOpsLeaveEAndUPendingOnTheEarlierResult)
	{
		// TST A leaves E and U pending on $01:000000:000000 (E set, U set); OR X0,A then sets N and Z itself
		regs().a = acc(0x01000000000000);
		setX(0, 0x800000);
		regs().sr = 0;
		exec({0x200003, 0x200042});
		EXPECT_EQ(val56(regs().a), 0x01800000000000u);
		EXPECT_EQ(m_dsp.m_ccrDirty & (kSrE | kSrU | kSrN), kSrE | kSrU);
		// derived from the new A, U would be clear
		EXPECT_EQ(ccr(), kSrE | kSrU | kSrN);
	}
}
