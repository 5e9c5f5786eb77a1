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
			const uint32_t rr = (MM + ff) & 3;
			SCOPED_TRACE(testing::Message() << "W" << W << " w" << w << " ee" << ee << " ff" << ff << " MM" << MM << " mm" << mm << " R" << rrr << " rr" << rr);

			auto& r = regs();
			for (uint32_t i = 0; i < 8; ++i)
			{
				r.r[i] = 0x100 + 0x10 * i;
				r.n[i] = 3;
				x(r.r[i], 0x110000 + i);
				y(r.r[i], 0x220000 + i);
			}
			r.x = (uint64_t(0x0a0a0a) << 24) | 0x0b0b0b;
			r.y = (uint64_t(0x0c0c0c) << 24) | 0x0d0d0d;
			r.a = acc(0x00123456000000);
			r.b = acc(0xff987654000000);
			r.sr = 0;

			// model
			const uint32_t yReg = (rrr & 4) ? rr : rr + 4;
			const uint32_t xAddr = r.r[rrr];
			const uint32_t yAddr = r.r[yReg];
			const auto updated = [](uint32_t _r, uint32_t _mode) { return _mode == 1 ? _r + 3 : _mode == 2 ? _r - 1 : _mode == 3 ? _r + 1 : _r; };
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
				case 2: expA = static_cast<int64_t>(static_cast<int32_t>(_v << 8)) << 24; break;
				default: expB = static_cast<int64_t>(static_cast<int32_t>(_v << 8)) << 24; break;
				}
			};
			const uint32_t memX = W ? x(xAddr) : xRegs[ee];
			const uint32_t memY = w ? y(yAddr) : yRegs[ff];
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
}
