/*
 * Runs one parallel move per combination of memory space, direction, address mode, Rn and data
 * register, and compares memory, registers and PC with a model. Registers and memory are filled
 * anew for each combination, since the run before it changed them. The expected values have to be
 * taken before the run, because the model reads the live registers.
 */
#include "interpreter_fixture.h"

namespace dsp56k::test
{
	class EaMoveSweepTest : public InterpreterTest {};

	// The X:ea and Y:ea moves for both directions, every register-mode address update and the data,
	// address and offset registers, against a plain model of the form.
	TEST_F(EaMoveSweepTest, EveryModeAndRegisterMatchesTheModel)
	{
		size_t runs = 0;
		for (const bool ySide : {false, true})
		for (uint32_t W = 0; W < 2; ++W)
		for (const uint32_t mmm : {0u, 1u, 2u, 3u, 4u, 5u, 7u})
		for (const uint32_t rrr : {0u, 3u, 7u})
		for (uint32_t reg = 4; reg < 32; ++reg)
		{
			if (reg >= 8 && reg < 14)
				continue;	// accumulator parts are covered by the decoder tests
			SCOPED_TRACE(testing::Message() << (ySide ? "Y" : "X") << " W" << W << " MMM" << mmm << " R" << rrr << " reg" << reg);

			auto& r = regs();
			for (uint32_t i = 0; i < 8; ++i)
			{
				r.r[i] = 0x200 + 0x20 * i;
				r.n[i] = 5 + i;
			}
			r.x = (uint64_t(0x0a0a0a) << 24) | 0x0b0b0b;
			r.y = (uint64_t(0x0c0c0c) << 24) | 0x0d0d0d;
			r.a = acc(0x00123456000000);
			// A2 and B2 are the sign extension of A1 and B1; otherwise a store would be limited
			// and not give the plain $987654.
			r.b = acc(0xff987654000000);
			r.sr = 0;
			for (TWord addr = 0x1f0; addr < 0x300; ++addr)
			{
				// Address and space both show in the value, so a read from the wrong place cannot
				// match.
				x(addr, 0x500000 + addr);
				y(addr, 0x600000 + addr);
			}

			// model: the effective address and the update of Rn
			const uint32_t rn = r.r[rrr];
			const uint32_t nn = r.n[rrr];
			uint32_t addr = rn, updated = rn;
			switch (mmm)
			{
			case 0: updated = rn - nn; break;
			case 1: updated = rn + nn; break;
			case 2: updated = rn - 1; break;
			case 3: updated = rn + 1; break;
			case 5: addr = rn + nn; break;
			case 7: addr = updated = rn - 1; break;
			default: break;
			}

			const auto readReg = [&](uint32_t _reg) -> uint32_t
			{
				switch (_reg)
				{
				case 4: return 0x0b0b0b;
				case 5: return 0x0a0a0a;
				case 6: return 0x0d0d0d;
				case 7: return 0x0c0c0c;
				case 14: return 0x123456;
				case 15: return 0x987654;
				default: return _reg < 24 ? r.r[_reg - 16] : r.n[_reg - 24];
				}
			};

			const uint32_t memBefore = ySide ? y(addr) : x(addr);
			// A store of Rn itself is expected to write the value from before the update: R3 =
			// $260 with MMM = 3 stores $260 and ends at $261.
			const uint32_t regBefore = readReg(reg);

			const char* pattern = ySide ? "01dd1dddW1MMMRRR????????" : "01dd0dddW1MMMRRR????????";
			m_dsp.memWriteP(0, enc(pattern, {{'d', reg}, {'W', W}, {'M', mmm}, {'R', rrr}}));
			r.pc = 0;
			run();

			if (W == 0)
			{
				EXPECT_EQ(ySide ? y(addr) : x(addr), regBefore);
				EXPECT_EQ(r.r[rrr], updated);
			}
			else
			{
				EXPECT_EQ(ySide ? y(addr) : x(addr), memBefore);
				uint32_t value;
				switch (reg)
				{
				case 4: value = r.x & 0xffffff; break;
				case 5: value = (r.x >> 24) & 0xffffff; break;
				case 6: value = r.y & 0xffffff; break;
				case 7: value = (r.y >> 24) & 0xffffff; break;
				case 14: value = static_cast<uint32_t>(static_cast<uint64_t>(r.a) >> 32) & 0xffffff; EXPECT_EQ(r.a & 0xffffffff, 0); break;
				case 15: value = static_cast<uint32_t>(static_cast<uint64_t>(r.b) >> 32) & 0xffffff; EXPECT_EQ(r.b & 0xffffffff, 0); break;
				default: value = reg < 24 ? r.r[reg - 16] : r.n[reg - 24]; break;
				}
				EXPECT_EQ(value, memBefore);
				// When Rn is also the destination, the loaded word replaces the address update, so
				// only the value check applies.
				if (reg != 16 + rrr)
				{
					EXPECT_EQ(r.r[rrr], updated);
				}
			}
			EXPECT_EQ(r.pc, 1u);
			++runs;
		}
		// Of the 28 register numbers 4 to 31 six are skipped, which leaves 22 and makes 1848 runs.
		EXPECT_EQ(runs, 2u * 2 * 7 * 3 * 22);
	}
}
