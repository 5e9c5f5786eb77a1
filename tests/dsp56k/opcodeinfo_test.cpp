/*
 * Checks the static instruction tables: patterns, masks, extension word kinds, field letters and
 * cycle counts. Rows of g_opcodes and g_cycles are looked up with the instruction id as index, so
 * both tables are also checked for id order. Masks are recomputed from the pattern of each row,
 * while other values are compared with selected rows written out by hand. getOpcodeLength and
 * calcCycles are checked with sample instruction words.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dsp56k/opcodefields.h"
#include "dsp56k/opcodeinfo.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	namespace
	{
		// Allowed characters are the fixed bits 0 and 1, the ? and the letters of the field table.
		// Adding an instruction changes the row count expected here.
		TEST(InstructionTable, rowsAreInIdOrderWithWellFormedPatterns)
		{
			std::set<char> allowed{'0', '1', '?'};
			for (const auto& c : g_fieldParseConfigs)
				allowed.insert(c.letter);

			ASSERT_EQ(238u, g_opcodes.size());
			for (size_t i = 0; i < g_opcodes.size(); ++i)
			{
				const auto& oi = g_opcodes[i];
				EXPECT_EQ(static_cast<Instruction>(i), oi.m_instruction);
				const std::string pattern(oi.m_opcode);
				// The mask test reads 24 characters by index, so a shorter pattern would be read
				// past its end.
				ASSERT_EQ(24u, pattern.size()) << i;
				for (const char ch : pattern)
					EXPECT_TRUE(allowed.count(ch)) << i << " " << pattern;
				EXPECT_FALSE(std::string(oi.m_assembly).empty()) << i;
			}
		}

		TEST(InstructionTable, masksFollowFromThePatterns)
		{
			for (const auto& oi : g_opcodes)
			{
				// Abs ends in 0010d110: zeros at bits 7, 6, 4 and 0 give mask0 0xd1, ones at 5, 2
				// and 1 give mask1 0x26. The letter d and the ? characters are in neither mask.
				uint32_t zero = 0, one = 0;
				for (int k = 0; k < 24; ++k)
				{
					if (oi.m_opcode[k] == '0')
						zero |= 1u << (23 - k);
					else if (oi.m_opcode[k] == '1')
						one |= 1u << (23 - k);
				}
				EXPECT_EQ(zero, oi.m_mask0) << oi.m_instruction;
				EXPECT_EQ(one, oi.m_mask1) << oi.m_instruction;
				EXPECT_EQ(0u, oi.m_mask0 & oi.m_mask1) << oi.m_instruction;
				EXPECT_EQ(0u, (oi.m_mask0 | oi.m_mask1) & ~0xFFFFFFu) << oi.m_instruction;
			}
		}

		struct RowCase
		{
			Instruction id;
			const char* pattern;
			const char* syntax;
			uint32_t ext;
			uint32_t mask0;
			uint32_t mask1;
			uint32_t flags;
		};

		TEST(InstructionTable, selectedRows)
		{
			// Movexy has a mask0 of 0 because its only fixed bit is the leading 1.
			const RowCase rows[] =
			{
				{Abs, "????????????????0010d110", "ABS D", 0, 0x0000d1, 0x000026, 0x100},
				{And_xxxx, "0000000101ooooo011ood110", "AND #xxxx,D", 2, 0xfe8101, 0x0140c6, 0},
				{Illegal, "000000000000000000000101", "ILLEGAL", 0, 0xfffffa, 0x000005, 0},
				{Movex_ea, "01dd0dddW1MMMRRR????????", "(...) X:ea,D / (...) S,X:ea / (...) #xxxxxx,D", 3, 0x880000, 0x404000, 0},
				{Movexy, "1wmmeeffWrrMMRRR????????", "(...) X:<eax>,D1 Y:<eay>,D2 / (...) X:<eax>,D1 S2,Y:<eay> / (...) S1,X:<eax> Y:<eay>,D2 / (...) S1,X:<eax> S2,Y:<eay>", 0, 0, 0x800000, 0},
				{Do_ea, "0000011001MMMRRR0S000000", "DO [X or Y]:ea, expr", 4, 0xf980bf, 0x064000, 0x482},
				{Rti, "000000000000000000000100", "RTI", 0, 0xfffffb, 0x000004, 0x210},
				{Rep_xxx, "00000110iiiiiiii1o1ohhhh", "REP #xxx", 0, 0xf90000, 0x0600a0, 0x22},
				{Ifcc_U, "001000000011CCCC????????", "IFcc.U", 0, 0xdfc000, 0x203000, 0x104},
				{Vsl, "0000101S11MMMRRR110i0000", "VSL S,i,L:ea", 0, 0xf4002f, 0x0ac0c0, 0x100},
				{ResolveCache, "000000000000000000000000", "ResolveCache", 0, 0xffffff, 0, 0},
				{Parallel, "000000000000000000000000", "Parallel", 0, 0xffffff, 0, 0},
			};
			for (const auto& r : rows)
			{
				const auto& oi = g_opcodes[r.id];
				EXPECT_STREQ(r.pattern, oi.m_opcode);
				EXPECT_STREQ(r.syntax, oi.m_assembly);
				EXPECT_EQ(r.ext, oi.m_extensionWordType) << r.id;
				EXPECT_EQ(r.mask0, oi.m_mask0) << r.id;
				EXPECT_EQ(r.mask1, oi.m_mask1) << r.id;
				EXPECT_EQ(r.flags, oi.m_flags) << r.id;
			}
		}

		TEST(InstructionTable, rowsWithFixedExtensionWordsAreAlwaysTwoWordsLong)
		{
			// These are plain row numbers, so an instruction inserted before one of them shifts
			// the ranges.
			std::set<int> kind8 = {17, 30, 135, 160, 166, 207, 209};
			for (int i = 33; i <= 37; ++i) kind8.insert(i);
			for (int i = 39; i <= 44; ++i) kind8.insert(i);
			for (int i = 47; i <= 51; ++i) kind8.insert(i);
			kind8.insert(57);
			for (int i = 60; i <= 64; ++i) kind8.insert(i);
			for (int i = 87; i <= 91; ++i) kind8.insert(i);

			std::set<int> kind4;
			for (int i = 82; i <= 86; ++i) kind4.insert(i);
			for (int i = 108; i <= 112; ++i) kind4.insert(i);
			for (int i = 117; i <= 126; ++i) kind4.insert(i);
			for (int i = 129; i <= 133; ++i) kind4.insert(i);

			for (const auto& oi : g_opcodes)
			{
				const int id = oi.m_instruction;
				// For an id in neither set the row is compared with itself and passes, and the
				// else branch below then requires a kind of at most 3. Together they make the sets
				// exact: a row of kind 4 or 8 missing from them fails.
				EXPECT_EQ(kind8.count(id) ? 8u : kind4.count(id) ? 4u : oi.m_extensionWordType, oi.m_extensionWordType) << id;
				if (kind8.count(id) || kind4.count(id))
				{
					// The length must be 2 whatever the instruction word holds, so all zeros, all
					// ones, a mix and the row's own fixed ones are tried.
					for (const TWord w : {0u, 0xFFFFFFu, 0x123456u, oi.m_mask1})
						EXPECT_EQ(2u, getOpcodeLength(oi.m_instruction, w)) << id;
				}
				else
				{
					EXPECT_TRUE(oi.m_extensionWordType <= 3) << id;
				}
			}
		}

		TEST(InstructionTable, fieldKinds)
		{
			ASSERT_EQ(70u, g_fieldParseConfigs.size());
			struct Case { Field f; char letter; uint32_t width; };
			const Case cases[] =
			{
				{Field_a, 'a', 1}, {Field_aaaaaaaaaaaa, 'a', 12}, {Field_bbbbb, 'b', 5}, {Field_CCCC, 'C', 4},
				{Field_dddddd, 'd', 6}, {Field_D, 'D', 1}, {Field_DDDDD, 'D', 5}, {Field_EE, 'E', 2},
				{Field_ggg, 'g', 3}, {Field_JJJ, 'J', 3}, {Field_l, 'l', 1}, {Field_MMM, 'M', 3}, {Field_mm, 'm', 2},
				{Field_QQQQ, 'Q', 4}, {Field_RRR, 'R', 3}, {Field_W, 'W', 1}, {Field_w, 'w', 1}, {Field_oooooo, 'o', 6},
				{Field_AluHalf, '?', 8}, {Field_MoveHalf, '?', 16},
			};
			for (const auto& c : cases)
			{
				// The field id is the index, so the table has to follow the order of Field.
				EXPECT_EQ(c.letter, g_fieldParseConfigs[c.f].letter) << c.f;
				EXPECT_EQ(c.width, g_fieldParseConfigs[c.f].width) << c.f;
			}
		}

		TEST(InstructionTable, cycleTable)
		{
			struct Case { Instruction id; uint32_t base, extra, absA, absB; };
			const Case cases[] =
			{
				{Abs, 0, 0, 0, 0}, {Add_xx, 1, 0, 0, 0}, {Andi, 3, 0, 0, 0}, {Bcc_xxxx, 5, 0, 0, 0}, {Bcc_xxx, 4, 0, 0, 0},
				{Bchg_ea, 2, 1, 1, 0}, {Brclr_ea, 5, 1, 0, 0}, {Do_ea, 5, 1, 0, 0}, {Movex_ea, 1, 1, 1, 1},
				{Movex_aa, 2, 0, 0, 0}, {Movel_ea, 1, 1, 1, 0}, {Movel_aa, 0, 0, 0, 0}, {Movem_ea, 6, 1, 1, 0},
				{Reset, 7, 0, 0, 0}, {Trap, 9, 0, 0, 0}, {Stop, 10, 0, 0, 0}, {Wait, 10, 0, 0, 0}, {Rep_ea, 5, 1, 0, 0},
				{Ifcc_U, 0, 0, 0, 0}, {Parallel, 0, 0, 0, 0},
			};
			for (size_t i = 0; i < g_cycles.size(); ++i)
				EXPECT_EQ(static_cast<Instruction>(i), g_cycles[i].instruction);
			for (const auto& c : cases)
			{
				const auto& row = g_cycles[c.id];
				EXPECT_EQ(c.base, row.cycles) << c.id;
				EXPECT_EQ(c.extra, row.extraEffectiveAddress) << c.id;
				EXPECT_EQ(c.absA, row.extraAbsoluteA) << c.id;
				EXPECT_EQ(c.absB, row.extraAbsoluteB) << c.id;
			}
		}

		TEST(CycleCount, byAddressingMode)
		{
			struct Case { Instruction id; TWord word; uint32_t cycles; };
			// Only bits 13 to 11, the mode, differ between the Movex_ea words. Its cycle row is 1,
			// 1, 1, 1: modes such as (R0)-N0 add extraEffectiveAddress, 1 + 1 = 2, while absolute
			// adds both absolute extras, 1 + 1 + 1 = 3. (R0)+ and (R0) stay at the base. Movex_aa
			// has base 2 but counts 1 when W, bit 15, is set.
			const Case cases[] =
			{
				{Invalid, 0, 0},
				{Abs, 0x200026, 1},						// base 0 counts as 1
				{Movex_aa, 0x448500, 1},				// W = 1
				{Movex_aa, 0x440500, 2},				// W = 0
				{Movex_ea, 0x44C000, 2},				// (R0)-N0
				{Movex_ea, 0x44C800, 2},				// (R0)+N0
				{Movex_ea, 0x44D800, 1},				// (R0)+
				{Movex_ea, 0x44E000, 1},				// (R0)
				{Movex_ea, 0x44E800, 2},				// (R0+N0)
				{Movex_ea, 0x44F000, 3},				// absolute
				{Movex_ea, 0x44F800, 2},				// -(R0)
				{Bchg_ea, 0x0B7000, 3},					// absolute: 2 + 1 + 0
				{Movexy, 0xF09800, 1},
				{Do_xxx, 0x060380, 5},
			};
			for (const auto& c : cases)
				EXPECT_EQ(c.cycles, calcCycles(c.id, 0x100, c.word, 0x200000, 1)) << c.id << " " << std::hex << c.word;

			// the larger of the two halves
			EXPECT_EQ(2u, calcCycles(Abs, Movex_ea, 0x100, 0x44C026, 0x200000, 1));
			// Both halves count 1 and the result is 1, so they are not added.
			EXPECT_EQ(1u, calcCycles(Abs, Movex_ea, 0x100, 0x44D826, 0x200000, 1));
			// With no instruction in either half the minimum of 1 does not apply.
			EXPECT_EQ(0u, calcCycles(Invalid, Invalid, 0, 0, 0, 1));
		}
	}
}
