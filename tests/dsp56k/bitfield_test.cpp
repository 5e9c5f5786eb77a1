/*
 * Calls saBitfield directly on a test core and checks the accumulator and status bits it leaves. A
 * table runs extracts and inserts in both arithmetic modes, a second test follows the status
 * register and the m_ccr fields across two calls, and a third uses selector values that name no
 * register. Inputs go straight into the register struct before the call, and results are read back
 * from that same struct.
 */
#include <gtest/gtest.h>

#include "dsp_testsupport.h"

namespace dsp56k::test
{
	namespace
	{
		// descriptor fields
		constexpr uint32_t kExtract = 0;
		constexpr uint32_t kExtractu = 1;
		// The operation sits in the two low bits. The value 3 inserts as well, which the table
		// case taking its control from X1 relies on.
		constexpr uint32_t kInsert = 2;
		constexpr uint32_t kFromRegister = 4;
		constexpr uint32_t kDestB = 8;
		constexpr uint32_t kSourceB = 0x10;
		// Selectors up to 7 keep clear of the neighbouring fields: insertFrom(7) is 0xe0, and
		// controlFrom(1) starts at 0x100.
		constexpr uint32_t insertFrom(const uint32_t _sel) { return _sel << 5; }
		constexpr uint32_t controlFrom(const uint32_t _sel) { return _sel << 8; }
		constexpr uint32_t kSelX0 = 4;
		constexpr uint32_t kSelY0 = 5;
		constexpr uint32_t kSelX1 = 6;
		constexpr uint32_t kSelY1 = 7;

		constexpr uint32_t kSrSA = 1u << SRB_SA;

		// Accumulator images hold the 56-bit value above eight zero bits, so a register value of
		// 0xff appears as 0xff00.
		int64_t image(const uint64_t _v) { return static_cast<int64_t>(_v); }

		struct Case
		{
			const char* name;
			bool sa;
			uint32_t control;
			uint32_t descriptor;
			uint64_t a;
			uint64_t b;
			uint64_t x;
			uint64_t y;
			uint64_t expected;	// image of the destination afterwards
		};
	}

	TEST(SaBitfield, FieldsInBothArithmeticModes)
	{
		// In the first case 0x8004 means width 8, offset 4: the image 0xff000 is the value 0xff0,
		// shifted right by 4 gives 0xff, stored as 0xff00. In sixteen-bit mode the width starts at
		// bit 8, and insert offsets count from 16: offset 20 puts 0xcd at bit 4 of 0x789a, giving
		// 0x7cda.
		const Case cases[] = {
			// normal arithmetic: width bits 12-17, offset bits 0-5 of the control word
			{"extractu w8 o4", false, 0x8004, kExtractu, 0xff000, 0, 0, 0, 0xff00},
			{"extract w8 o4 negative", false, 0x8004, kExtract, 0xff000, 0, 0, 0, 0xffffffffffffff00},
			{"extract w8 o4 positive", false, 0x8004, kExtract, 0x7f000, 0, 0, 0, 0x7f00},
			{"extractu w0", false, 0x0004, kExtractu, 0xff000, 0, 0, 0, 0},
			{"extractu from B into A", false, 0x8004, kExtractu | kSourceB, 0x123400, 0xff000, 0, 0, 0xff00},
			{"extractu top bits of a2", false, (8u << 12) | 48, kExtractu, 0x8100000000000000, 0, 0, 0, 0x8100},
			{"extractu beyond bit 55 reads 0", false, (8u << 12) | 52, kExtractu, 0xf000000000000000, 0, 0, 0, 0x0f00},
			{"extractu control from Y1", false, 0, kExtractu | kFromRegister | controlFrom(kSelY1), 0xff000, 0, 0, uint64_t(0x8004) << 24, 0xff00},
			{"insert X0 into B", false, (8u << 12) | 24, kInsert | kDestB | insertFrom(kSelX0), 0, 0xffffff0000000000, 0xab, 0,
				0xffffffab00000000},
			{"insert w0 changes nothing", false, 24, kInsert | insertFrom(kSelX0), 0x1234567800, 0, 0xab, 0, 0x1234567800},
			{"insert control from X1, source Y0", false, 0, 3 | kFromRegister | controlFrom(kSelX1) | insertFrom(kSelY0), 0,
				0, uint64_t((4u << 12) | 8) << 24, 0x5, 0x50000},

			// sixteen-bit arithmetic: 40-bit view a2 : upper 16 of a1 : upper 16 of a0
			{"sa insert below offset 16 only clears the low bytes", true, 0x0408, kInsert | insertFrom(kSelX0),
				0x01123456789abc00, 0, 0xcd00, 0, 0x01123400789a0000},
			{"sa insert offset 20 width 8", true, 0x0814, kInsert | insertFrom(kSelX0),
				0x01123456789abc00, 0, 0xcd00, 0, 0x011234007cda0000},
			{"sa insert width 32 is width 0", true, (32u << 8) | 20, kInsert | insertFrom(kSelX0),
				0x01123456789abc00, 0, 0xcd00, 0, 0x01123400789a0000},
			{"sa extractu o16 w8", true, 0x0810, kExtractu, 0x01123456789abc00, 0, 0, 0, 0x340000},
			{"sa extractu o4 w8", true, 0x0804, kExtractu, 0x01123456789abc00, 0, 0, 0, 0x890000},
			{"sa extract o4 w8 sign-extends", true, 0x0804, kExtract, 0x01123456789abc00, 0, 0, 0, 0xffffff00ff890000},
			{"sa extract offset above 39", true, 0x0828, kExtract, 0x01123456789abc00, 0, 0, 0, 0},
			{"sa extract width above 40 keeps 32 bits", true, 0, kExtract | kFromRegister | controlFrom(kSelX1),
				0x8000000000010000, 0, uint64_t(0x300000) << 24, 0, 0x10000},
		};

		for(const auto& c : cases)
		{
			// A new core per case keeps registers and flags of one case out of the next.
			TestCore core;
			auto& r = core.dsp->regs();
			r.sr = c.sa ? kSrSA : 0;
			r.a = image(c.a);
			r.b = image(c.b);
			r.x = c.x;
			r.y = c.y;

			core.dsp->saBitfield(c.control, c.descriptor);

			const int64_t dest = (c.descriptor & kDestB) ? r.b : r.a;
			EXPECT_EQ(image(c.expected), dest) << c.name;
			// Z must follow the whole destination, including the bits an insert left alone.
			EXPECT_EQ(dest == 0, (r.sr & (1u << SRB_Z)) != 0) << c.name;
		}
	}

	TEST(SaBitfield, ConditionCodesAndLazyRecord)
	{
		TestCore core;
		auto& dsp = *core.dsp;
		auto& r = dsp.regs();

		const uint32_t keep = (1u << SRB_N) | (1u << SRB_E) | (1u << SRB_L);
		r.sr = (1u << SRB_C) | (1u << SRB_V) | (1u << SRB_Z) | keep;
		r.b = 0xff000;
		// Bits 0-2 start set and bits 3-5 clear, so the expected 0x1f8 shows both groups changing
		// while bits 6-8 stay.
		dsp.m_ccrDirty = 0x1c7;

		dsp.saBitfield(0x8004, kExtractu | kSourceB | kDestB);

		EXPECT_EQ(0xff00, r.b);
		EXPECT_EQ(keep, r.sr);	// C, V and Z cleared, the rest untouched
		EXPECT_EQ(0x1f8u, dsp.m_ccrDirty);
		EXPECT_EQ(0xff00u, dsp.m_ccrLastResult);
		EXPECT_EQ(1u, dsp.m_ccrAb);

		// Width 0 extracts zero whatever the source holds, so Z is set. The destination is now A,
		// which turns m_ccrAb from 1 to 0.
		dsp.saBitfield(0x0004, kExtractu);	// width 0
		EXPECT_EQ(0, r.a);
		EXPECT_EQ(keep | (1u << SRB_Z), r.sr);
		EXPECT_EQ(0u, dsp.m_ccrAb);
	}

	TEST(SaBitfield, UndefinedRegisterSelectionsReadBadBad)
	{
		TestCore core;
		auto& r = core.dsp->regs();
		r.sr = 0;
		// insert source 0 gives 0xbadbad: its low 12 bits land at offset 0
		core.dsp->saBitfield((12u << 12), kInsert);
		// An insert keeps the bits outside its field, so this value also depends on A being zero
		// in a new core.
		EXPECT_EQ(image(uint64_t(0xbad) << 8), r.a);

		// control register 1 gives 0xbadbad: width 45, offset 45
		r.a = image(0xffffffffffffff00);
		core.dsp->saBitfield(0, kExtractu | kFromRegister | controlFrom(1));
		// Both six-bit fields of 0xbadbad are 0x2d, which is 45. Bits 45 to 55 are the eleven bits
		// left in the accumulator, hence 0x7ff.
		EXPECT_EQ(image(uint64_t(0x7ff) << 8), r.a);
	}
}
