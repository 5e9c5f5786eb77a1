/*
 * Checks the parallel move that transfers one X and one Y word in a single instruction, by running
 * it in the interpreter and comparing registers and memory with expected values. The sweep seeds
 * its state afresh for each combination, works out the outcome from the encoded fields before the
 * run, then executes and compares. The parameterised test keeps one double load fixed and varies
 * address modifiers, start addresses and the status register, with the outcomes written out in its
 * table.
 */
#include "interpreter_fixture.h"

namespace dsp56k::test
{
	class XyMoveSweepTest : public InterpreterTest {};

	// Every direction, register pair and update mode of the XY move against a plain model of the form.
	TEST_F(XyMoveSweepTest, EveryFieldCombinationMatchesTheModel)
	{
		size_t runs = 0;
		for (uint32_t W = 0; W < 2; ++W)
		for (uint32_t w = 0; w < 2; ++w)
		for (uint32_t ee = 0; ee < 4; ++ee)
		for (uint32_t ff = 0; ff < 4; ++ff)
		for (uint32_t MM = 0; MM < 4; ++MM)
		for (uint32_t mm = 0; mm < 4; ++mm)
		for (const uint32_t rrr : {1u, 6u})
		{
			// Derived rather than swept, yet it takes all four values as MM and ff vary: MM 3 with
			// ff 2 gives 5 & 3 = 1, which is R1 beside R6 and R5 beside R1.
			const uint32_t rr = (MM + ff) & 3;
			SCOPED_TRACE(testing::Message() << "W" << W << " w" << w << " ee" << ee << " ff" << ff << " MM" << MM << " mm" << mm << " R" << rrr << " rr" << rr);

			auto& r = regs();
			for (uint32_t i = 0; i < 8; ++i)
			{
				// Pointers $10 apart keep a step of 3 or 1 off another register's cell, and each
				// cell's value names its space and register, so a wrong address shows in the data.
				r.r[i] = 0x100 + 0x10 * i;
				r.n[i] = 3;
				x(r.r[i], 0x110000 + i);
				y(r.r[i], 0x220000 + i);
			}
			r.x = (uint64_t(0x0a0a0a) << 24) | 0x0b0b0b;
			r.y = (uint64_t(0x0c0c0c) << 24) | 0x0d0d0d;
			// The extension bytes 00 and ff match the signs of $123456 and $987654, so a store of
			// either accumulator gives its middle word unlimited.
			r.a = acc(0x00123456000000);
			r.b = acc(0xff987654000000);
			r.sr = 0;

			// model
			const uint32_t yReg = (rrr & 4) ? rr : rr + 4;
			const uint32_t xAddr = r.r[rrr];
			const uint32_t yAddr = r.r[yReg];
			const auto updated = [](uint32_t _r, uint32_t _mode) { return _mode == 1 ? _r + 3 : _mode == 2 ? _r - 1 : _mode == 3 ? _r + 1 : _r; };
			// Stores take the values from before the instruction, so an X store of A writes the
			// old A even when the Y half loads A.
			const uint32_t xRegs[4] = {0x0b0b0b, 0x0a0a0a, 0x123456, 0x987654};
			const uint32_t yRegs[4] = {0x0d0d0d, 0x0c0c0c, 0x123456, 0x987654};

			uint64_t expX = r.x, expY = r.y;
			int64_t expA = r.a, expB = r.b;
			const auto store = [&](uint32_t _reg, bool _ySide, uint32_t _v)
			{
				switch (_reg)
				{
				case 0: if (_ySide) expY = (expY & ~uint64_t(0xffffff)) | _v; else expX = (expX & ~uint64_t(0xffffff)) | _v; break;
				case 1: if (_ySide) expY = (expY & 0xffffff) | (uint64_t(_v) << 24); else expX = (expX & 0xffffff) | (uint64_t(_v) << 24); break;
				// A load sign-extends the word and clears the low part: $220006 becomes
				// 0x0022000600000000, the 56-bit value sitting above eight zero bits.
				case 2: expA = static_cast<int64_t>(static_cast<int32_t>(_v << 8)) << 24; break;
				default: expB = static_cast<int64_t>(static_cast<int32_t>(_v << 8)) << 24; break;
				}
			};
			const uint32_t memX = W ? x(xAddr) : xRegs[ee];
			const uint32_t memY = w ? y(yAddr) : yRegs[ff];
			// The order matters when ee and ff name the same accumulator: the Y word is applied
			// last and is the one expected.
			if (W) store(ee, false, memX);
			if (w) store(ff, true, memY);

			m_dsp.memWriteP(0, enc("1wmmeeffWrrMMRRR????????", {{'w', w}, {'m', mm}, {'e', ee}, {'f', ff}, {'W', W}, {'r', rr}, {'M', MM}, {'R', rrr}}));
			r.pc = 0;
			run();

			EXPECT_EQ(r.r[rrr], updated(xAddr, MM));
			EXPECT_EQ(r.r[yReg], updated(yAddr, mm));
			EXPECT_EQ(x(xAddr), memX);
			EXPECT_EQ(y(yAddr), memY);
			EXPECT_EQ(r.x, expX);
			EXPECT_EQ(r.y, expY);
			EXPECT_EQ(r.a, expA);
			EXPECT_EQ(r.b, expB);
			++runs;
		}
		EXPECT_EQ(runs, 2u * 2 * 4 * 4 * 4 * 4 * 2);
	}

	// MOVE X:(R1)+,X1 Y:(R6)+,Y0 under the address modes, memory ends and arithmetic modes that take it off
	// its common path and back: the same results either way
	struct XyLoadCase
	{
		const char* name;
		uint32_t m1, r1, m6, r6, sr;
		uint32_t expR1, expR6, expX1, expY0;
	};

	// googletest finds this by argument-dependent lookup, so it has to stay in the struct's
	// namespace.
	inline void PrintTo(const XyLoadCase& _case, std::ostream* _os) { *_os << _case.name; }

	class XyLoadTest : public InterpreterTest, public testing::WithParamInterface<XyLoadCase> {};

	TEST_P(XyLoadTest, PostIncrementLoadMatchesTheAddressMode)
	{
		const auto& c = GetParam();
		auto& r = regs();
		for (uint32_t a = 0x100; a < 0x410; ++a)
		{
			// Each cell holds its own address under a tag for its space, so $40010f in X1 proves a
			// read of X:$10f.
			x(a, 0x400000 | a);
			y(a, 0x200000 | a);
		}
		m_dsp.set_m(1, c.m1);
		m_dsp.set_m(6, c.m6);
		r.r[1] = c.r1;
		r.r[6] = c.r6;
		setX(0x0a0a0a, 0x0b0b0b);
		setY(0x0c0c0c, 0x0d0d0d);
		r.sr = c.sr;

		// R is 1, in the lower bank, so the Y pointer is register 2 + 4 = R6.
		m_dsp.memWriteP(0, enc("1wmmeeffWrrMMRRR????????", {{'w', 1}, {'m', 3}, {'e', 1}, {'f', 0}, {'W', 1}, {'r', 2}, {'M', 3}, {'R', 1}}));
		r.pc = 0;
		run();

		EXPECT_EQ(r.r[1], c.expR1);
		EXPECT_EQ(r.r[6], c.expR6);
		EXPECT_EQ(x1(), c.expX1);
		EXPECT_EQ(x0(), 0x0b0b0bu);
		EXPECT_EQ(y0(), c.expY0);
		EXPECT_EQ(y1(), 0x0c0c0cu);
	}

	// Modifier 15 gives a block of 16, so $10f steps to $100. In sixteen-bit mode the low 16 bits
	// of $400100 move up a byte, giving $010000. The case names become test names, so they must
	// stay unique and alphanumeric.
	INSTANTIATE_TEST_SUITE_P(Modes, XyLoadTest, testing::Values(
		XyLoadCase{"linear", 0xffffff, 0x100, 0xffffff, 0x200, 0, 0x101, 0x201, 0x400100, 0x200200},
		XyLoadCase{"moduloWrapsAtTheTop", 15, 0x10f, 7, 0x207, 0, 0x100, 0x200, 0x40010f, 0x200207},
		XyLoadCase{"moduloInside", 15, 0x105, 0xffffff, 0x3ff, 0, 0x106, 0x400, 0x400105, 0x2003ff},
		XyLoadCase{"multipleWrapAround", 0x8007, 0x107, 0xffffff, 0x200, 0, 0x100, 0x201, 0x400107, 0x200200},
		XyLoadCase{"bitReverse", 0, 0x101, 0xffffff, 0x200, 0, 0x100, 0x201, 0x400101, 0x200200},
		XyLoadCase{"pastXMemory", 0xffffff, 0x4000, 0xffffff, 0x200, 0, 0x4001, 0x201, 0, 0x200200},
		XyLoadCase{"pastYMemory", 0xffffff, 0x100, 0xffffff, 0x4000, 0, 0x101, 0x4001, 0x400100, 0},
		XyLoadCase{"linearWrapsAtTheTopAddress", 0xffffff, 0xffffff, 0xffffff, 0x200, 0, 0, 0x201, 0, 0x200200},
		XyLoadCase{"sixteenBitArithmetic", 0xffffff, 0x100, 15, 0x20f, interp::kSrSA, 0x101, 0x200, 0x010000, 0x020f00}),
		[](const testing::TestParamInfo<XyLoadCase>& _info) { return std::string(_info.param.name); });
}
