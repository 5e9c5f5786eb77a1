/*
 * Checks the pieces of text that a disassembled line is put together from: symbols, addresses,
 * immediates, bit names, effective addresses and register names. Most tests call one formatter
 * with raw field values and compare the exact string, so spacing and marks such as < and > count.
 * The formatters share the symbol tables of their Disassembler, and the relative ones also its
 * current PC, so names have to be added and an instruction decoded before the calls that depend on
 * them.
 */
#include "disassembler_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dsp56k/log_capture.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace
{
	using T = Disassembler::SymbolType;

	// The tables a formatter reaches through the area argument.
	constexpr EMemArea kAreaBeyondL = static_cast<EMemArea>(4);

	// Besides returning the line, this leaves _pc behind in the disassembler as the base for
	// relative addresses. RelativeAddresses calls it for that effect and drops the result.
	Disassembler::Line lineOf(Disassembler& _d, TWord _op, TWord _ext, TWord _pc)
	{
		Disassembler::Line line;
		_d.disassemble(line, _op, _ext, 0, 0, _pc);
		return line;
	}
}

TEST(DisassemblerSymbols, FirstNameOfAnAddressStays)
{
	Opcodes opcodes;
	Disassembler d(opcodes);

	// The result tells whether the name was taken; a second name for the same address is refused
	// and changes nothing.
	EXPECT_TRUE(d.addSymbol(T::P, 0x100, "first"));
	EXPECT_FALSE(d.addSymbol(T::P, 0x100, "second"));
	EXPECT_EQ(d.getSymbols(T::P).at(0x100), "first");

	// the tables are separate per space
	EXPECT_TRUE(d.addSymbol(T::X, 0x100, "xname"));
	EXPECT_EQ(d.absAddr(MemArea_P, 0x100, false, true), "p:first");
	EXPECT_EQ(d.absAddr(MemArea_X, 0x100, false, true), "x:xname");
	EXPECT_EQ(d.absAddr(MemArea_Y, 0x100, false, true), "y:$100");
}

TEST(DisassemblerSymbols, BitMaskNamesAreReplaced)
{
	Opcodes opcodes;
	Disassembler d(opcodes);

	EXPECT_TRUE(d.addBitMaskSymbol(T::X, 0xfffff6, 0x3, "OLD"));
	// Unlike address names, a later name for the same mask wins over the earlier one.
	EXPECT_TRUE(d.addBitMaskSymbol(T::X, 0xfffff6, 0x3, "M_BAT"));
	// Bit 1 is stored as mask 0x2, beside the two-bit mask 0x3 and not in place of it.
	EXPECT_TRUE(d.addBitSymbol(T::X, 0xfffff6, 1, "M_BAT1"));

	const auto& bits = d.getBitSymbols(T::X).at(0xfffff6);
	EXPECT_EQ(bits.size(), 2u);
	EXPECT_EQ(bits.at(0x3), "M_BAT");
	EXPECT_EQ(bits.at(0x2), "M_BAT1");

	// a bit beyond the word names nothing and says so once
	{
		test::LogCapture log;
		EXPECT_TRUE(d.addBitSymbol(T::X, 0xfffff6, 32, "M_NONE"));
		EXPECT_EQ(log.lines().size(), 1u);
	}
	EXPECT_EQ(bits.size(), 2u);
}

TEST(DisassemblerSymbols, MemorySymbolsGoToTheTableOfTheirLetter)
{
	DefaultMemoryValidator validator;
	Memory memory(validator, 0x100, 0x100);
	// The case of the letter makes no difference. Q belongs to no table and is passed over.
	memory.addSymbol('X', 1, "x1");
	memory.addSymbol('y', 2, "y2");
	memory.addSymbol('p', 3, "p3");
	memory.addSymbol('l', 4, "l4");
	memory.addSymbol('n', 5, "n5");
	memory.addSymbol('Q', 6, "skipped");
	memory.addSymbol('P', 7, "twice");
	memory.addSymbol('P', 7, "named");

	Opcodes opcodes;
	Disassembler d(opcodes);
	// Named ahead of the import, so x1 from memory must not displace it.
	d.addSymbol(T::X, 1, "kept");
	// True as long as at least one name was new; the repeated call finds none and gives false.
	EXPECT_TRUE(d.addSymbols(memory));
	EXPECT_FALSE(d.addSymbols(memory));	// everything is named already

	EXPECT_EQ(d.getSymbols(T::X).at(1), "kept");
	EXPECT_EQ(d.getSymbols(T::Y).at(2), "y2");
	EXPECT_EQ(d.getSymbols(T::P).at(3), "p3");
	EXPECT_EQ(d.getSymbols(T::L).at(4), "l4");
	EXPECT_EQ(d.getSymbols(T::N).at(5), "n5");
	// Two names for one address leave no clear choice, so neither is taken.
	EXPECT_EQ(d.getSymbols(T::P).count(7), 0u);

	size_t total = 0;
	for (auto t : {T::X, T::Y, T::P, T::L, T::N})
		total += d.getSymbols(t).size();
	// kept, y2, p3, l4 and n5.
	EXPECT_EQ(total, 5u);
}

TEST(DisassemblerFormatters, FunctionNames)
{
	Opcodes opcodes;
	Disassembler d(opcodes);
	std::string name;

	// False means that the name was made up from the address: int_ below 0x100, func_ from there
	// on, with six hex digits.
	EXPECT_FALSE(d.functionName(name, 0xff));
	EXPECT_EQ(name, "int_0000ff");
	EXPECT_FALSE(d.functionName(name, 0x100));
	EXPECT_EQ(name, "func_000100");
	EXPECT_FALSE(d.functionName(name, 0xa3f0));
	EXPECT_EQ(name, "func_00a3f0");

	d.addSymbol(T::P, 0x100, "main");
	d.addSymbol(T::X, 0x10, "xvar");
	EXPECT_TRUE(d.functionName(name, 0x100));
	EXPECT_EQ(name, "main");
	EXPECT_FALSE(d.functionName(name, 0x10));	// only P names are functions
	EXPECT_EQ(name, "int_000010");

	EXPECT_EQ(d.funcAbs(0x100), "main");
	EXPECT_EQ(d.funcAbs(0x10), "int_000010");
}

TEST(DisassemblerFormatters, AddressForms)
{
	Opcodes opcodes;
	Disassembler d(opcodes);
	d.addSymbol(T::Y, 0x20, "ycoef");
	d.addSymbol(T::L, 0x30, "lpair");
	d.addSymbol(T::N, 0x30, "THIRTY");

	// The third argument adds the > mark and the fourth the area prefix. A symbol replaces the
	// number but keeps both.
	EXPECT_EQ(d.absAddr(MemArea_X, 0x1234, true, true), "x:>$1234");
	EXPECT_EQ(d.absAddr(MemArea_P, 0x40, false, true), "p:$40");
	EXPECT_EQ(d.absAddr(MemArea_Y, 0x20, false, true), "y:ycoef");
	EXPECT_EQ(d.absAddr(MemArea_Y, 0x20, true, false), ">ycoef");
	// L has a symbol table but no prefix letter, hence the question mark; an area past L has
	// neither and falls back to the number.
	EXPECT_EQ(d.absAddr(MemArea_L, 0x30, false, true), "?:lpair");
	EXPECT_EQ(d.absAddr(kAreaBeyondL, 0x30, false, true), "?:$30");

	EXPECT_EQ(d.absShortAddr(MemArea_X, 0x12), "<$12");
	EXPECT_EQ(d.absShortAddr(MemArea_L, 0x30), "<lpair");

	// The offset is added to the base before the lookup: 0x37 + 0xffff80 = 0xffffb7.
	EXPECT_EQ(d.peripheral(MemArea_X, 0x37, 0xffff80), "x:<<$ffffb7");
	EXPECT_EQ(d.peripheral(MemArea_Y, 0x20, 0), "y:<<ycoef");
	EXPECT_EQ(d.peripheral(MemArea_Y, 0x21, 0), "y:<<$21");

	EXPECT_EQ(d.immediate("#", 26), "#$1a");
	// Immediates take their names from the N table, so lpair, the L name for the same number, is
	// not used.
	EXPECT_EQ(d.immediate("#>", 0x30), "#>THIRTY");
	EXPECT_EQ(d.immediate("#<", 0), "#<$0");
}

TEST(DisassemblerFormatters, BitNamesNeedAKnownRegister)
{
	DisassemblerEnv env;
	Disassembler& d = env.disasm;

	// The name of the register's bit comes first, then a name for the bit number itself, then
	// plain hex.
	EXPECT_EQ(d.bit(1, MemArea_X, 0xffffc3), "#HSR_HTDE");
	EXPECT_EQ(d.bit(2, MemArea_X, 0xfffff6), "#$2");		// AAR3 names no single bit 2
	EXPECT_EQ(d.bit(1, MemArea_Y, 0xffffc3), "#$1");		// the names are X names
	EXPECT_EQ(d.bit(1, MemArea_X, 0xffffffff), "#$1");	// address unknown
	EXPECT_EQ(d.bit(1, MemArea_L, 0xffffc3), "#$1");
	EXPECT_EQ(d.bit(7, MemArea_X, 0x10), "#SEVEN");		// falls back to the number's name
}

TEST(DisassemblerFormatters, RelativeAddresses)
{
	DisassemblerEnv env;
	Disassembler& d = env.disasm;

	// the PC is the one of the last instruction decoded
	lineOf(d, 0x000000, 0, 0x200);

	EXPECT_EQ(d.relativeAddr(MemArea_P, 0, true), "<*");
	EXPECT_EQ(d.relativeAddr(MemArea_P, 0, false), ">*");
	EXPECT_EQ(d.relativeAddr(MemArea_P, -3, false), ">*-$3");
	// Displacements are sign-extended from 24 bits, so 0xfffffd means the same as -3; the next two
	// lines are the ends of that range.
	EXPECT_EQ(d.relativeAddr(MemArea_P, 0xfffffd, true), "<*-$3");
	EXPECT_EQ(d.relativeAddr(MemArea_P, 0x7fffff, false), ">*+$7fffff");
	EXPECT_EQ(d.relativeAddr(MemArea_P, 0x800000, false), ">*-$800000");
	// 0x200 - 0x100 is 0x100, which has a P name. The name replaces the whole text, including the
	// mark; X is looked up in its own table at 0x200 - 0x1f0 = 0x10.
	EXPECT_EQ(d.relativeAddr(MemArea_P, -0x100, false), "main");
	EXPECT_EQ(d.relativeAddr(MemArea_X, -0x1f0, false), "xvar");

	EXPECT_EQ(d.funcRel(0xffff00), "main");
	EXPECT_EQ(d.funcRel(0x000010), "func_000210");
	// 0xfffe60 is -0x1a0, so the address is 0x60, a vector that has a name of its own.
	EXPECT_EQ(d.funcRel(0xfffe60), "int_hdi08_receiveDataFull");
}

TEST(DisassemblerFormatters, EffectiveAddressModes)
{
	DisassemblerEnv env;
	Disassembler& d = env.disasm;

	// The modes are octal: the first digit is MMM and the second RRR, so 050 + 3 is mode 5 with
	// r3. Under MMM 6 the second digit picks absolute (0) or immediate (4) instead of a register.
	struct Ea { TWord mode; EMemArea area; bool withArea; const char* text; };
	const Ea cases[] =
	{
		{000 + 3, MemArea_X, true, "x:(r3)-n3"},
		{010 + 3, MemArea_X, true, "x:(r3)+n3"},
		{020 + 3, MemArea_X, true, "x:(r3)-"},
		{030 + 3, MemArea_X, true, "x:(r3)+"},
		{040 + 3, MemArea_Y, true, "y:(r3)"},
		{050 + 3, MemArea_P, true, "p:(r3+n3)"},
		{070 + 3, MemArea_X, true, "x:-(r3)"},
		{070 + 7, MemArea_L, true, "?:-(r7)"},
		{040 + 0, MemArea_X, false, "(r0)"},
		{064, MemArea_X, true, "#>$abcdef"},		// immediate data: no area
		{061, MemArea_X, true, ""},				// 110001 is no mode
		{067, MemArea_Y, true, ""},
		{060, MemArea_X, true, "x:>$abcdef"},
	};

	for (const auto& c : cases)
		EXPECT_EQ(d.mmmrrr(c.mode, c.area, 0xabcdef, c.withArea, true, false), c.text) << c.mode;

	// absolute addresses: the top 128 words are peripherals, L takes no prefix, P can name a function
	EXPECT_EQ(d.mmmrrr(060, MemArea_X, 0xffff7f, true, false, false), "x:$ffff7f");
	// 0xffff80 is the first peripheral address, so 0xffff7f above still prints as memory. The <<
	// mark takes the place of >, even with the long flag set.
	EXPECT_EQ(d.mmmrrr(060, MemArea_X, 0xffffc3, true, true, false), "x:<<M_HSR");
	EXPECT_EQ(d.mmmrrr(060, MemArea_Y, 0xffff80, false, true, false), "y:<<M_TX0_1");
	EXPECT_EQ(d.mmmrrr(060, MemArea_L, 0x30, false, true, false), ">lpair");
	EXPECT_EQ(d.mmmrrr(060, MemArea_L, 0xffffc3, false, false, false), "$ffffc3");
	// The last flag asks for a function name, which drops the area prefix; it has an effect on P
	// and none on X below.
	EXPECT_EQ(d.mmmrrr(060, MemArea_P, 0x100, false, false, true), "main");
	EXPECT_EQ(d.mmmrrr(060, MemArea_P, 0x100, false, false, false), "p:main");
	EXPECT_EQ(d.mmmrrr(060, MemArea_X, 0x10, false, false, true), "x:xvar");
}

TEST(DisassemblerFormatters, RegisterNames)
{
	EXPECT_EQ(decode_dddddd(4), "x0");
	EXPECT_EQ(decode_dddddd(10), "a2");
	EXPECT_EQ(decode_dddddd(14), "a");
	EXPECT_EQ(decode_dddddd(23), "r7");
	EXPECT_EQ(decode_dddddd(32), "m0");
	EXPECT_EQ(decode_dddddd(42), "ep");
	EXPECT_EQ(decode_dddddd(48), "vba");
	EXPECT_EQ(decode_dddddd(49), "sc");
	EXPECT_EQ(decode_dddddd(56), "sz");
	EXPECT_EQ(decode_dddddd(59), "sp");
	EXPECT_EQ(decode_dddddd(63), "lc");
	// Bits above the low six are ignored, so 0x7d reads as 61.
	EXPECT_EQ(decode_dddddd(0x40 | 61), "ssl");
	for (TWord v : {40u, 41u, 43u, 47u, 50u, 55u})
		EXPECT_EQ(decode_dddddd(v), "?") << v;

	EXPECT_EQ(decode_DDDDDD(9), "b0");
	EXPECT_EQ(decode_DDDDDD(16), "r0");
	EXPECT_EQ(decode_DDDDDD(23), "r7");
	EXPECT_EQ(decode_DDDDDD(24), "n0");
	EXPECT_EQ(decode_DDDDDD(31), "n7");
	// This decoder gives an empty string where the one above gives a question mark. It also reads
	// high codes differently: 58 is n2 here, while 56 to 63 are control registers there.
	EXPECT_EQ(decode_DDDDDD(40), "");
	EXPECT_EQ(decode_DDDDDD(50), "r2");
	EXPECT_EQ(decode_DDDDDD(58), "n2");

	// These five-bit codes are the six-bit ones less 32: 10 is ep as 42 is above, and 31 is lc as
	// 63 is.
	EXPECT_EQ(decode_ddddd_pcr(7), "m7");
	EXPECT_EQ(decode_ddddd_pcr(10), "ep");
	EXPECT_EQ(decode_ddddd_pcr(16), "vba");
	EXPECT_EQ(decode_ddddd_pcr(17), "sc");
	EXPECT_EQ(decode_ddddd_pcr(24), "sz");
	EXPECT_EQ(decode_ddddd_pcr(31), "lc");
	EXPECT_EQ(decode_ddddd_pcr(8), "?");
	EXPECT_EQ(decode_ddddd_pcr(18), "?");

	EXPECT_EQ(decode_QQQQ(0), "x0,x0");
	EXPECT_EQ(decode_QQQQ(13), "x0,y0");
	EXPECT_EQ(decode_QQQQ(15), "x1,y1");
	EXPECT_EQ(decode_QQQQ(16), "?,?");

	EXPECT_EQ(decode_RRR(5), "r5");
	EXPECT_EQ(decode_TTT(2), "r2");
	EXPECT_EQ(decode_RRR(3, 0x10), "(r3+$10)");
	// The displacement is signed in 24 bits, and a zero one is still printed.
	EXPECT_EQ(decode_RRR(3, 0xfffffd), "(r3-$3)");
	EXPECT_EQ(decode_RRR(0, 0), "(r0+$0)");

	// Bits 4-3 are the mode and bits 2-0 the register: 0x0a is 01 010, r2 with its n2 added
	// afterwards.
	EXPECT_EQ(mmrrr(0x02), "(r2)");
	EXPECT_EQ(mmrrr(0x0a), "(r2)+n2");
	EXPECT_EQ(mmrrr(0x12), "(r2)-");
	EXPECT_EQ(mmrrr(0x1a), "(r2)+");

	EXPECT_EQ(hex(26), "$1a");
	EXPECT_EQ(hex(0), "$0");
	EXPECT_EQ(hex(0xffffffff), "$ffffffff");
}

TEST(DisassemblerFormatters, MnemonicTables)
{
	EXPECT_STREQ(g_opNames[Ifcc], "");
	EXPECT_STREQ(g_opNames[Ifcc_U], "");
	// The comma belongs to the name because the loop end follows as the next operand.
	EXPECT_STREQ(g_opNames[DoForever], "do forever,");
	EXPECT_STREQ(g_opNames[DorForever], "dor forever,");
	EXPECT_STREQ(g_opNames[Movep_SYqq], "movep");
	EXPECT_STREQ(g_opNames[Wait], "wait");

	// Indexed by the four-bit condition code. Bit 3 turns a condition into its opposite: 0 is cc
	// and 8 is cs, 7 is gt and 15 is le.
	const char* expected[16] = {"cc", "ge", "ne", "pl", "nn", "ec", "lc", "gt", "cs", "lt", "eq", "mi", "nr", "es", "ls", "le"};
	for (int i = 0; i < 16; ++i)
		EXPECT_STREQ(g_conditionCodes[i], expected[i]);

	// every name is lower case
	for (int i = 0; i < InstructionCount; ++i)
	{
		for (const char* c = g_opNames[i]; *c; ++c)
			EXPECT_FALSE(*c >= 'A' && *c <= 'Z') << i;
	}
}
