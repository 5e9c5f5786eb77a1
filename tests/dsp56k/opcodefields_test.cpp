/*
 * Checks where getFieldInfo finds an operand field in the 24-character bit pattern of an
 * instruction, and the value, presence and compile-time queries that go with it. A field is a run
 * of one letter with exactly the given width, and its shift counts from bit 0, the last character.
 * An absent field has width 0. Positions are first compared with a hand-written list, then with
 * the patterns in g_opcodes.
 */
#include <gtest/gtest.h>

#include "dsp56k/opcodefields.h"

namespace dsp56k
{
	namespace
	{
		// Read during dynamic initialisation, as the interpreter's dispatch table does in another file.
		const FieldInfo g_fieldReadDuringStaticInit = getFieldInfo(Movex_ea, Field_MMM);

		// The global above is filled before main, possibly before the globals of other files. The
		// field table has to be ready by then, or these values would be 0.
		TEST(FieldInfo, availableDuringStaticInitialisation)
		{
			EXPECT_EQ(11u, g_fieldReadDuringStaticInit.shift);
			EXPECT_EQ(3u, g_fieldReadDuringStaticInit.width);
			EXPECT_EQ(7u, g_fieldReadDuringStaticInit.mask);
		}

		struct FieldCase
		{
			Instruction inst;
			Field field;
			uint32_t shift;
			uint32_t width;
		};

		TEST(FieldInfo, positionsFromPatterns)
		{
			const FieldCase cases[] =
			{
				{Add_xx, Field_iiiiii, 8, 6},
				{Add_xx, Field_oo, 4, 2},
				{Add_xx, Field_o, 0, 0},				// no run of exactly one 'o'
				{Add_xx, Field_d, 3, 1},
				{Div, Field_oooooo, 8, 6},
				{Div, Field_ooo, 0, 3},
				{Enddo, Field_o, 6, 1},					// first of two single runs
				{Movex_Rnxxx, Field_aaaaaa, 11, 6},
				{Movex_Rnxxx, Field_a, 6, 1},
				{Movex_Rnxxx, Field_DDDD, 0, 4},
				{Lua_Rn, Field_aaa, 11, 3},
				{Lua_Rn, Field_aaaa, 4, 4},
				{Movex_ea, Field_dd, 20, 2},			// the split register code
				{Movex_ea, Field_ddd, 16, 3},
				{Movex_ea, Field_W, 15, 1},
				{Movex_ea, Field_MMM, 11, 3},
				{Movex_ea, Field_RRR, 8, 3},
				{Movex_ea, Field_AluHalf, 0, 8},
				{Movexy, Field_MM, 11, 2},
				{Movexy, Field_mm, 20, 2},
				{Movexy, Field_rr, 13, 2},
				{Abs, Field_MoveHalf, 8, 16},
				{Abs, Field_d, 3, 1},
				{Jcc_xxx, Field_aaaaaaaaaaaa, 0, 12},
				{Jcc_xxx, Field_CCCC, 12, 4},
				{Movel_ea, Field_L, 19, 1},
				{Movel_ea, Field_LL, 16, 2},
				{Nop, Field_d, 0, 0},
				{Parallel, Field_AluHalf, 0, 0},
			};
			for (const auto& c : cases)
			{
				const auto& fi = getFieldInfo(c.inst, c.field);
				EXPECT_EQ(c.shift, fi.shift) << c.inst << "/" << c.field;
				EXPECT_EQ(c.width, fi.width) << c.inst << "/" << c.field;
				EXPECT_EQ(c.width ? (1u << c.width) - 1 : 0u, fi.mask) << c.inst << "/" << c.field;
				EXPECT_EQ(c.width > 0, hasField(c.inst, c.field));
			}
		}

		TEST(FieldInfo, eachFieldCoversExactlyItsLetters)
		{
			// every field present in a row lies on characters of its letter, bounded by other characters
			for (const auto& oi : g_opcodes)
			{
				for (uint32_t f = 0; f < Field_COUNT; ++f)
				{
					const auto& fi = getFieldInfo(oi.m_instruction, static_cast<Field>(f));
					if (!fi.width)
						continue;
					const char letter = g_fieldParseConfigs[f].letter;
					// Turns bits back into characters: shift 11 and width 3 give 23 - 13 = 10 for
					// the first and 23 - 11 = 12 for the last.
					const int first = 23 - static_cast<int>(fi.shift + fi.width - 1);
					const int last = 23 - static_cast<int>(fi.shift);
					for (int k = first; k <= last; ++k)
						EXPECT_EQ(letter, oi.m_opcode[k]) << oi.m_instruction << "/" << f;
					if (first > 0)
					{
						EXPECT_NE(letter, oi.m_opcode[first - 1]);
					}
					if (last < 23)
					{
						EXPECT_NE(letter, oi.m_opcode[last + 1]);
					}
				}
			}
		}

		TEST(FieldInfo, valuesAndOutOfRangeQueries)
		{
			// Bits 13 to 11 of 0x44D826 are 011. A missing field gives 0 even when all bits of the
			// word are set.
			EXPECT_EQ(3u, getFieldValue(Movex_ea, Field_MMM, 0x44D826));
			EXPECT_EQ(0x26u, getFieldValue(Movex_ea, Field_AluHalf, 0x44D826));
			EXPECT_EQ(0u, getFieldValue(Nop, Field_MMM, 0xFFFFFF));

			EXPECT_EQ(0u, getFieldInfo(Invalid, Field_d).width);
			EXPECT_EQ(0u, getFieldInfo(InstructionCount, Field_d).width);
			EXPECT_EQ(0u, getFieldInfo(Abs, Field_COUNT).width);
		}

		TEST(FieldInfo, compileTimeFormsAgreeWithTheTable)
		{
			constexpr auto ce = getFieldInfoCE<Movexy, Field_ee>();
			// Movexy starts with 1wmmee, so ee is characters 4 and 5, bits 19 and 18. A mismatch
			// here stops the build.
			static_assert(ce.shift == 18 && ce.width == 2 && ce.mask == 3);
			static_assert(!hasFieldCE<Movexy, Field_MMM>());
			static_assert(getFieldValue<Movex_ea, Field_W>(0x44D826) == 1);

			const auto& rt = getFieldInfo(Movexy, Field_ee);
			EXPECT_EQ(ce.shift, rt.shift);
			EXPECT_EQ(ce.width, rt.width);
			EXPECT_EQ(ce.mask, rt.mask);
		}
	}
}
