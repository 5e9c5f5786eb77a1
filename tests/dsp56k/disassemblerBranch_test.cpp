/*
 * Checks the branch target worked out from an instruction's words and PC against a table of
 * expected values, and checks that the table is complete. The first test runs the table, the
 * second holds the branch flag in g_opcodes against a separate list of row ids, and the third uses
 * that flag to demand a table row for each branch instruction. A new branch instruction therefore
 * needs the flag, its id in the list and a row in the table. The last test covers joining two bit
 * fields of a word into one value.
 */
#include "dsp56k/disassembler.h"
#include "dsp56k/opcodeinfo.h"

#include <gtest/gtest.h>

#include <set>

using namespace dsp56k;

namespace
{
	struct Target
	{
		Instruction inst;
		TWord opA;
		// The extension word. Rows of one-word instructions put 0 or a stray value here, and the
		// stray one must not change the result.
		TWord opB;
		// Address of the instruction's first word. Displacements count from here and not from the
		// following instruction: 0x200 with 0x000010 gives 0x210.
		TWord pc;
		TWord expected;
	};

	// Expected for a branch whose target sits in a register. The lowest relative sum from a PC of
	// 0 is -0x800000, or 0xff800000, so no 24-bit displacement can produce this value by chance.
	constexpr TWord kRuntime = 0xff000000;
	// Expected for an instruction that does not branch at all, which callers can tell from a
	// branch with an unknown target.
	constexpr TWord kNone = 0xffffffff;

	// Worked row: 0x05a7de has 1111 in bits 9-6 and 11110 in bits 4-0, joined 0x1fe, which as a
	// signed 9-bit number is -2, so from PC 0x200 the target is 0x1fe. In an extension word
	// 0xffff00 is -0x100 and leads from 0x200 to 0x100.
	const Target g_targets[] =
	{
		// PC-relative extension word: pc + word B sign-extended from 24 bits
		{Bcc_xxxx, 0x0d1042, 0xffff00, 0x200, 0x100},
		{Bcc_xxxx, 0x0d1042, 0x000010, 0x200, 0x210},
		{BScc_xxxx, 0x0d100f, 0x001000, 0x200, 0x1200},
		{Bra_xxxx, 0x0d10c0, 0xfffe60, 0x200, 0x060},
		{Bra_xxxx, 0x0d10c0, 0x7fffff, 0x000001, 0x800000},
		{Bsr_xxxx, 0x0d1080, 0xffffff, 0x200, 0x1ff},
		{Brclr_ea, 0x0ca007, 0x000010, 0x200, 0x210},	// the ea names the tested word, not the target
		{Brclr_aa, 0x0c9080, 0xfffff0, 0x200, 0x1f0},
		{Brclr_pp, 0x0cc301, 0x000000, 0x200, 0x200},
		{Brclr_qq, 0x04a002, 0x000002, 0x200, 0x202},
		{Brclr_S, 0x0cff8a, 0x000100, 0x200, 0x300},
		{Brset_ea, 0x0cb963, 0xffff00, 0x200, 0x100},
		{Brset_aa, 0x0ca0e1, 0x000004, 0x200, 0x204},
		{Brset_pp, 0x0cc225, 0x000010, 0x200, 0x210},
		{Brset_qq, 0x04b520, 0x000020, 0x200, 0x220},
		{Brset_S, 0x0cc4b7, 0x000000, 0x300, 0x300},
		{Bsclr_ea, 0x0daa0c, 0x000003, 0x200, 0x203},
		{Bsclr_aa, 0x0dbfc6, 0xffffff, 0x200, 0x1ff},
		{Bsclr_pp, 0x0dff00, 0x000100, 0x200, 0x300},
		{Bsclr_qq, 0x0480c1, 0x000010, 0x200, 0x210},
		{Bsclr_S, 0x0dd080, 0x000000, 0x200, 0x200},
		{Bsset_ea, 0x0d8c74, 0x000008, 0x200, 0x208},
		{Bsset_aa, 0x0d90af, 0x000000, 0x200, 0x200},
		{Bsset_pp, 0x0df620, 0x000001, 0x200, 0x201},
		{Bsset_qq, 0x04a0a3, 0x000040, 0x200, 0x240},
		{Bsset_S, 0x0ddfa2, 0x000000, 0x200, 0x200},

		// sums are not reduced to 24 bits
		{Bra_xxxx, 0x0d10c0, 0xffff00, 0x10, 0xffffff10},
		{Brclr_pp, 0x0cc301, 0xfffff0, 0x08, 0xfffffff8},

		// 9-bit displacement in the word: bits 9-6 above bits 4-0
		{Bcc_xxx, 0x05a7de, 0, 0x200, 0x1fe},
		{BScc_xxx, 0x0531df, 0, 0x200, 0x2ff},
		{Bra_xxx, 0x050c45, 0, 0x200, 0x225},
		{Bsr_xxx, 0x050a00, 0, 0x200, 0x100},
		{Bsr_xxx, 0x050a00, 0, 0x10, 0xffffff10},
		{Bra_xxx, 0x050c00, 0x123456, 0x200, 0x200},	// the word B plays no part

		// target in a register
		{Bcc_Rn, 0x0d1d40, 0x000100, 0x200, kRuntime},
		{BScc_Rn, 0x0d1804, 0x000100, 0x200, kRuntime},
		{Bra_Rn, 0x0d1fc0, 0x000100, 0x200, kRuntime},
		{Bsr_Rn, 0x0d1980, 0x000100, 0x200, kRuntime},

		// 12-bit absolute address in the word
		{Jcc_xxx, 0x0e8100, 0x777777, 0x200, 0x100},
		{Jscc_xxx, 0x0f5060, 0, 0x200, 0x060},
		{Jmp_xxx, 0x0c0abc, 0, 0x200, 0xabc},
		{Jmp_xxx, 0x0c0fff, 0, 0x200, 0xfff},
		{Jsr_xxx, 0x0d00ff, 0, 0x200, 0x0ff},

		// effective address: absolute or immediate in word B, every other mode at run time
		{Jcc_ea, 0x0af0a1, 0x000040, 0x200, 0x040},
		{Jcc_ea, 0x0ae3a1, 0x000040, 0x200, kRuntime},
		{Jmp_ea, 0x0af080, 0x001234, 0x200, 0x1234},
		{Jmp_ea, 0x0af480, 0x000055, 0x200, 0x055},
		{Jmp_ea, 0x0ae380, 0x001234, 0x200, kRuntime},
		{Jmp_ea, 0x0ac080, 0x001234, 0x200, kRuntime},	// (r0)-n0
		{Jmp_ea, 0x0ae880, 0x001234, 0x200, kRuntime},	// (r0+n0)
		{Jmp_ea, 0x0af880, 0x001234, 0x200, kRuntime},	// -(r0)
		{Jscc_ea, 0x0be8ab, 0, 0x200, kRuntime},
		{Jscc_ea, 0x0bf0ab, 0x000abc, 0x200, 0xabc},
		{Jsr_ea, 0x0bf080, 0x000100, 0x200, 0x100},
		{Jsr_ea, 0x0bd880, 0x000100, 0x200, kRuntime},

		// absolute extension word of the bit-test jumps, whatever their ea
		{Jclr_ea, 0x0a6584, 0x000400, 0x200, 0x400},
		{Jclr_aa, 0x0a20c1, 0x000100, 0x200, 0x100},
		{Jclr_pp, 0x0a8380, 0x000060, 0x200, 0x060},
		{Jclr_qq, 0x01b382, 0x000123, 0x200, 0x123},
		{Jclr_S, 0x0afc05, 0x000200, 0x300, 0x200},
		{Jsclr_ea, 0x0b5fc3, 0x000100, 0x200, 0x100},
		{Jsclr_aa, 0x0b1089, 0x000345, 0x200, 0x345},
		{Jsclr_pp, 0x0b8287, 0x000010, 0x200, 0x010},
		{Jsclr_qq, 0x01c0c0, 0x000500, 0x200, 0x500},
		{Jsclr_S, 0x0bc901, 0x000000, 0x200, 0x000},
		{Jset_ea, 0x0a40b7, 0x00ffff, 0x200, 0xffff},
		{Jset_aa, 0x0a3fa0, 0x000100, 0x200, 0x100},
		{Jset_pp, 0x0ab6a1, 0x000102, 0x200, 0x102},
		{Jset_qq, 0x01b5b6, 0x000020, 0x200, 0x020},
		{Jset_S, 0x0acf37, 0xffffff, 0x200, 0xffffff},
		{Jsset_ea, 0x0b7aa1, 0x002000, 0x200, 0x2000},
		{Jsset_aa, 0x0b05e2, 0x000100, 0x200, 0x100},
		{Jsset_pp, 0x0bbfe0, 0x000300, 0x200, 0x300},
		{Jsset_qq, 0x01e0a4, 0x000060, 0x200, 0x060},
		{Jsset_S, 0x0bf929, 0x000400, 0x200, 0x400},

		// no branch: returns, loops (their extension word is a loop end), PC-relative data, plain operations
		{Rts, 0x00000c, 0x000100, 0x200, kNone},
		{Rti, 0x000004, 0x000100, 0x200, kNone},
		{Do_ea, 0x064140, 0x000210, 0x200, kNone},
		{Do_xxx, 0x062381, 0x000300, 0x200, kNone},
		{DoForever, 0x000203, 0x000260, 0x200, kNone},
		{Dor_xxx, 0x060590, 0x000010, 0x200, kNone},
		{DorForever, 0x000202, 0x000005, 0x200, kNone},
		{Lra_xxxx, 0x044050, 0x000020, 0x200, kNone},
		{Plockr, 0x00000f, 0x000020, 0x200, kNone},
		{Movex_Rnxxxx, 0x0a72c5, 0x000020, 0x200, kNone},
		{Bset_ea, 0x0a7028, 0x000010, 0x200, kNone},
		{Movex_ea, 0x44f000, 0x000010, 0x200, kNone},
		{Ifcc, 0x202240, 0, 0x200, kNone},
		{Trapcc, 0x00001e, 0, 0x200, kNone},
		{BRKcc, 0x000219, 0, 0x200, kNone},
		{Debugcc, 0x000302, 0, 0x200, kNone},
		{Nop, 0x000000, 0, 0x200, kNone},
		{Invalid, 0x0c0100, 0x000100, 0x200, kNone},
		{InstructionCount, 0x0c0100, 0x000100, 0x200, kNone},
	};
}

TEST(DisassemblerBranchTarget, GivesTheStaticTargetOfEveryBranchKind)
{
	// EXPECT does not stop the loop, so one run reports all rows that fail.
	for (const auto& t : g_targets)
	{
		EXPECT_EQ(getBranchTarget(t.inst, t.opA, t.opB, t.pc), t.expected)
			<< "row " << t.inst << " word " << std::hex << t.opA << " ext " << t.opB << " pc " << t.pc;
	}
}

TEST(DisassemblerBranchTarget, RowsThatDoNotChangeTheProgramFlowAreNoBranch)
{
	// the rows that branch, jump or call, by id
	std::set<int> flow;
	// Ids are enum values and also indexes into g_opcodes, so inserting an instruction ahead of
	// them shifts the numbers and these lists have to follow.
	for (int i : {17, 18, 19, 30, 31, 32, 106, 107, 113, 114, 115, 116, 127, 128})
		flow.insert(i);
	// Each number starts a run of five neighbouring rows, 33 standing for 33 to 37. With the
	// single ids above and below this makes 14 + 40 + 6 = 60 branch rows.
	for (int first : {33, 39, 47, 60, 108, 117, 122, 129})
	{
		for (int i = first; i < first + 5; ++i)
			flow.insert(i);
	}
	for (int i : {44, 45, 46, 57, 58, 59})
		flow.insert(i);

	for (int i = 0; i < InstructionCount; ++i)
	{
		const auto inst = static_cast<Instruction>(i);
		const bool branches = flow.count(i) != 0;
		// Bit 0 of m_flags is the one that marks a branch; the other bits do not matter here.
		EXPECT_EQ((g_opcodes[i].m_flags & 1) != 0, branches) << "row " << i;

		// The target of a branch row depends on its word, so those rows are left to the table.
		if (branches)
			continue;

		// The instruction alone has to decide: 0x0af080 is a valid jump word and gives a target
		// under Jmp_ea, yet must give none under these rows.
		for (const TWord word : {0x000000u, 0xffffffu, 0x0af080u})
		{
			EXPECT_EQ(getBranchTarget(inst, word, 0x000123, 0x200), kNone) << "row " << i;
		}
	}
}

TEST(DisassemblerBranchTarget, ExpectationsNameEveryBranchRow)
{
	std::set<int> named;
	for (const auto& t : g_targets)
	{
		// The range check comes first because the table also holds InstructionCount, which lies
		// one past the last row of g_opcodes.
		if (t.inst >= 0 && t.inst < InstructionCount && (g_opcodes[t.inst].m_flags & 1))
			named.insert(t.inst);
	}

	for (int i = 0; i < InstructionCount; ++i)
	{
		if (g_opcodes[i].m_flags & 1)
		{
			EXPECT_TRUE(named.count(i)) << "branch row " << i << " has no expected target";
		}
	}
}

// The first field is moved up by the width of the second, wherever the two lie in the word. For
// DO, hhhh is 1 from bits 3-0 and iiiiiiii is 0x23 from bits 15-8, so the result is 1 * 256 + 0x23
// = 0x123.
TEST(DisassemblerBranchTarget, JoinsTwoFieldsHighFirst)
{
	// Bcc xxx: aaaa = bits 9-6, aaaaa = bits 4-0
	EXPECT_EQ(getFieldValue(Bcc_xxx, Field_aaaa, Field_aaaaa, 0x05a7de), 0x1feu);
	// Bits 9-6 are 0001 and bits 4-0 are 00101; bit 5 between them is left out, giving 0x025.
	EXPECT_EQ(getFieldValue(Bra_xxx, Field_aaaa, Field_aaaaa, 0x050c45), 0x025u);
	// DO #xxx: hhhh above iiiiiiii
	EXPECT_EQ(getFieldValue(Do_xxx, Field_hhhh, Field_iiiiiiii, 0x062381), 0x123u);
	// LUA (Rn + aa): aaa above aaaa
	EXPECT_EQ(getFieldValue(Lua_Rn, Field_aaa, Field_aaaa, 0x043ad9), 0x7du);
	// MMM above RRR
	EXPECT_EQ(getFieldValue(Jmp_ea, Field_MMM, Field_RRR, 0x0af480), 0x34u);
	// a field the row lacks reads as 0 and has no width
	EXPECT_EQ(getFieldValue(Nop, Field_MMM, Field_RRR, 0xffffff), 0u);
}
