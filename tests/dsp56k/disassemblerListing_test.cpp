/*
 * Compares whole listings with their expected text, covering labels, caller lists, blank lines,
 * skipped zeros and the comment column. Blocks of words go through listing() to the disassembler
 * directly, while the later tests fill P memory, call saveAssembly() and read the file back. Both
 * ways give the same layout: a label or instruction, padded if a comment follows, and then
 * callers, bit names or instruction words. Since the full string is compared, a change to spacing
 * or order shows up in many tests at once.
 */
#include "disassembler_fixture.h"

#include "tests/dsp56k/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace dsp56k;
using namespace dsp56k::test;

namespace
{
	// The words go to column 70.
	std::string pad70(const std::string& _s)
	{
		// Text of 70 characters or more gets no padding; without the test the unsigned subtraction
		// would wrap to a huge count.
		return _s + std::string(_s.size() < 70 ? 70 - _s.size() : 0, ' ');
	}

	std::string listing(Disassembler& _d, const std::vector<uint32_t>& _block, TWord _start, bool _skipZero, bool _addresses, bool _words)
	{
		// The marker has to be gone afterwards, so the comparisons also show that the output is
		// replaced and not appended to.
		std::string out = "<untouched>";
		EXPECT_TRUE(_d.disassembleMemoryBlock(out, _block, _start, _skipZero, _addresses, _words));
		return out;
	}

	class TempDir
	{
	public:
		TempDir()
		{
			// mkdtemp writes the final name over the X characters in place, so it needs a
			// modifiable string and not a literal.
			std::string pattern = (std::filesystem::temp_directory_path() / "pelko_disasm_XXXXXX").string();
			m_path = mkdtemp(pattern.data());
		}
		~TempDir()
		{
			// With an error code the removal does not throw on a file error, which in a destructor
			// would end the program.
			std::error_code ec;
			std::filesystem::remove_all(m_path, ec);
		}
		std::string file(const std::string& _name) const { return (std::filesystem::path(m_path) / _name).string(); }

	private:
		std::string m_path;
	};

	std::string readFile(const std::string& _path)
	{
		std::ifstream f(_path);
		std::stringstream ss;
		ss << f.rdbuf();
		return ss.str();
	}
}

TEST(DisassemblerListing, EmptyBlockLeavesTheTextAlone)
{
	DisassemblerEnv env;
	std::string out = "previous";
	EXPECT_FALSE(env.disasm.disassembleMemoryBlock(out, {}, 0, true, true, true));
	EXPECT_EQ(out, "previous");
}

TEST(DisassemblerListing, JumpAtVectorZeroWithAddressesAndWords)
{
	DefaultMemoryValidator validator;
	Memory memory(validator, 0x1000, 0x1000);
	Opcodes opcodes;
	Disassembler disasm(opcodes);
	disasm.addSymbols(memory);

	// Address 0 is a vector slot and gets a label without any caller. The target lies outside the
	// block and is still named in the operand.
	const std::string expected =
		"\n"
		"int_000000:\n" +
		pad70("000000: jmp     func_000100") + "; 0c0100\n";

	EXPECT_EQ(listing(disasm, {0x0c0100}, 0, false, true, true), expected);
}

TEST(DisassemblerListing, VectorLabelsOnlyInTheVectorTable)
{
	DisassemblerEnv env;

	// above the vector table: no labels (a P name alone makes none), nothing skipped, one line per word
	EXPECT_EQ(listing(env.disasm, {0x000000, 0x00000c}, 0x100, false, false, false), "nop  \nrts  \n");

	EXPECT_EQ(listing(env.disasm, {0x000000, 0x00000c}, 0x300, false, false, false), "nop  \nrts  \n");

	// from an odd start the even slots from the one below it up to $fe are labels
	EXPECT_EQ(listing(env.disasm, {0x000000, 0x000000, 0x000000}, 0x41, true, false, false),
		"\n"
		"int_000042:\n"
		"nop  \n");

	// 0xfe is the last slot with a label. The zero at 0xff has none and is skipped.
	EXPECT_EQ(listing(env.disasm, {0x000000, 0x000000}, 0xfe, true, false, false),
		"\n"
		"int_0000fe:\n"
		"nop  \n");
}

TEST(DisassemblerListing, OddVectorWordGetsNoLabelAndNoCaller)
{
	DisassemblerEnv env;

	// $41 is named in the jump but gets no label line, being odd and inside the vector table. The
	// jump at $42 goes to itself, so it is listed as its own caller; 11 is the length of its
	// label.
	EXPECT_EQ(listing(env.disasm, {0x0c0041, 0x000000, 0x0c0042}, 0x40, false, false, false),
		"\n"
		"int_000040:\n"
		"jmp     int_000041\n"
		"\n"
		"nop  \n"
		"\n"
		"int_000042:" + std::string(70 - 11, ' ') + "; (callers: $000042)\n"
		"jmp     int_000042\n");
}

TEST(DisassemblerListing, TargetListsItsCallersInAddressOrder)
{
	DisassemblerEnv env;
	// A caller with a P name is listed by that name instead of its address, but the name alone
	// does not give $201 a label line.
	env.disasm.addSymbol(Disassembler::SymbolType::P, 0x201, "caller2");

	const std::vector<uint32_t> words =
	{
		0x0c0204,	// $200 jmp  $204
		0x0e0204,	// $201 jcc  $204
		0x0d0204,	// $202 jsr  $204
		0x000000,	// $203
		0x00000c,	// $204 rts
	};

	EXPECT_EQ(listing(env.disasm, words, 0x200, true, false, false),
		"jmp     func_000204\n"
		"\n"
		"jcc     func_000204\n"
		"jsr     func_000204\n"
		"\n" +
		pad70("func_000204:") + "; (callers: $000200 caller2 $000202)\n"
		"rts  \n");
}

TEST(DisassemblerListing, EmptyLineAfterEveryUnconditionalTransfer)
{
	DisassemblerEnv env;

	const std::vector<uint32_t> words =
	{
		0x0d1fc0,	// $300 bra r7
		0x0d10c0, 0x000010,	// $301 bra >*+$10
		0x050c45,	// $303 bra xxx
		0x0ae380,	// $304 jmp (r3)
		0x0c0abc,	// $305 jmp $abc
		0x000004,	// $306 rti
		0x00000c,	// $307 rts
		0x0d1980,	// $308 bsr r1: a call comes back
		0x0e8100,	// $309 jcs main
		0x000000,	// $30a
	};

	// Relative targets count from the branch itself: $301 + $10 = $311 and $303 + $25 = $328. The
	// bsr and the conditional jump can continue with the next word, so no blank line follows them.
	EXPECT_EQ(listing(env.disasm, words, 0x300, false, false, false),
		"bra     r7\n"
		"\n"
		"bra     func_000311\n"
		"\n"
		"bra     func_000328\n"
		"\n"
		"jmp     (r3)\n"
		"\n"
		"jmp     func_000abc\n"
		"\n"
		"rti  \n"
		"\n"
		"rts  \n"
		"\n"
		"bsr     r1\n"
		"jcs     main\n"
		"nop  \n");
}

TEST(DisassemblerListing, ZeroWordsAreSkippedButNotAtLabelsAndDataShowsAsDc)
{
	DisassemblerEnv env;

	const std::vector<uint32_t> words =
	{
		0x00000c,	// $400 rts
		0x000000,	// $401
		0x000000,	// $402
		0x000007,	// $403 no instruction
		0x0c0402,	// $404 jmp $402
	};

	// The zero at $401 vanishes while the one at $402 stays because $404 jumps there. Two blank
	// lines meet at the gap, one from the rts and one ahead of the label.
	EXPECT_EQ(listing(env.disasm, words, 0x400, true, true, true),
		pad70("000400: rts  ") + "; 00000c\n"
		"\n"
		"\n" +
		pad70("func_000402:") + "; (callers: $000404)\n" +
		pad70("000402: nop  ") + "; 000000\n" +
		pad70("000403: dc      $000007") + "; 000007\n" +
		pad70("000404: jmp     func_000402") + "; 0c0402\n");
}

TEST(DisassemblerListing, CommentsWithoutWordsAndTwoWordInstructions)
{
	DisassemblerEnv env;

	const std::vector<uint32_t> words = {0x08f4b6, 0x000003, 0x0140c0, 0x123456};

	// The value 3 sets bits 1 and 0, each with a name, and also fills the two-bit field M_BAT. Bit
	// names appear even with the words turned off; with words on, both share one comment.
	EXPECT_EQ(listing(env.disasm, words, 0x500, true, false, false),
		pad70("movep   #>$3,x:<<M_AAR3") + "; (bits: M_BAT1 M_BAT0 M_BAT=$3)\n"
		"add     #>$123456,a\n");

	EXPECT_EQ(listing(env.disasm, words, 0x500, true, true, true),
		pad70("000500: movep   #>$3,x:<<M_AAR3") + "; (bits: M_BAT1 M_BAT0 M_BAT=$3) 08f4b6 000003\n" +
		pad70("000502: add     #>$123456,a") + "; 0140c0 123456\n");
}

TEST(DisassemblerListing, LastWordReadsZeroAsItsExtension)
{
	DisassemblerEnv env;

	// a two-word instruction cut off by the end of the block still lists, with 0 as its second word
	EXPECT_EQ(listing(env.disasm, {0x0140c0}, 0x600, true, false, true),
		pad70("add     #>$0,a") + "; 0140c0 000000\n");
}

TEST(DisassemblerListing, SaveAssemblyWritesTheListingOfPMemory)
{
	TempDir dir;
	DefaultMemoryValidator validator;
	Memory memory(validator, 0x1000, 0x1000);
	memory.addSymbol('P', 4, "start");

	const TWord program[] = {0x0af080, 0x000004, 0x000000, 0x000000, 0x08f4b6, 0x000003, 0x00000c, 0x000000};
	for (TWord a = 0; a < 8; ++a)
	{
		EMemArea area = MemArea_P;
		memory.dspWrite(area, a, program[a]);
	}
	EMemArea area = MemArea_P;
	// This is a jump to 0. If it were read, int_000000 would show a caller.
	memory.dspWrite(area, 8, 0x0c0000);	// beyond the listed range

	SymbolPeripherals periphX;
	PeripheralsNop periphY;

	const std::string path = dir.file("p.asm");
	ASSERT_TRUE(memory.saveAssembly(path, 0, 8, true, false, &periphX, &periphY));

	// The zero at $2 stays because it is a vector slot, while $3 and $7 are skipped. At $4 the
	// symbol takes the place of int_000004.
	const std::string expected =
		"\n"
		"int_000000:\n" +
		pad70("000000: jmp     start") + "; 0af080 000004\n"
		"\n"
		"int_000002:\n" +
		pad70("000002: nop  ") + "; 000000\n"
		"\n" +
		pad70("start:") + "; (callers: $000000)\n" +
		pad70("000004: movep   #>$3,x:<<M_AAR3") + "; (bits: M_BAT1 M_BAT0 M_BAT=$3) 08f4b6 000003\n"
		"\n"
		"int_000006:\n" +
		pad70("000006: rts  ") + "; 00000c\n"
		"\n";

	EXPECT_EQ(readFile(path), expected);

	// words below the first address are listed as zeros; without peripheral sets the registers are numbers
	const std::string path2 = dir.file("p2.asm");
	// Starts at 4 for two words with zero skipping off, so $0 to $3 appear as well.
	ASSERT_TRUE(memory.saveAssembly(path2, 4, 2, false));

	// start has no caller here since the jump at 0 is outside the range and reads as zero. Bits
	// without names are shown by number, and no field value is given.
	const std::string expected2 =
		"\n"
		"int_000000:\n" +
		pad70("000000: nop  ") + "; 000000\n" +
		pad70("000001: nop  ") + "; 000000\n"
		"\n"
		"int_000002:\n" +
		pad70("000002: nop  ") + "; 000000\n" +
		pad70("000003: nop  ") + "; 000000\n"
		"\n"
		"start:\n" +
		pad70("000004: movep   #>$3,x:<<$fffff6") + "; (bits: $1 $0) 08f4b6 000003\n";

	EXPECT_EQ(readFile(path2), expected2);
}

TEST(DisassemblerListing, SaveAssemblyReportsAFileItCannotOpen)
{
	TempDir dir;
	DefaultMemoryValidator validator;
	Memory memory(validator, 0x100, 0x100);

	// The parent directory does not exist; the call has to fail without creating it.
	EXPECT_FALSE(memory.saveAssembly(dir.file("missing/p.asm"), 0, 4));
	EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(DisassemblerListing, SaveAssemblyStopsAtTheEndOfPMemory)
{
	TempDir dir;
	DefaultMemoryValidator validator;
	Memory memory(validator, 0x100, 0x100);

	EMemArea area = MemArea_P;
	// The last word of a P memory of 0x100 words.
	memory.dspWrite(area, 0xff, 0x00000c);

	test::LogCapture log;
	// The count reaches far past the end, so two words remain to be listed and the shortened range
	// is logged once.
	ASSERT_TRUE(memory.saveAssembly(dir.file("p.asm"), 0xfe, 0xffffff00));
	EXPECT_EQ(log.lines().size(), 1u);

	// $fe is a vector slot; everything before it is zero and skipped
	const std::string text = readFile(dir.file("p.asm"));
	const std::string tail =
		"\n"
		"int_0000fe:\n" +
		pad70("0000fe: nop  ") + "; 000000\n" +
		pad70("0000ff: rts  ") + "; 00000c\n";
	// Must hold before the next line: with a shorter text the unsigned difference would wrap and
	// substr would throw.
	ASSERT_GE(text.size(), tail.size());
	EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
	EXPECT_EQ(text.find("000100:"), std::string::npos);

	// a range that starts past the end lists nothing
	log.clear();
	// Still counts as success: the file is created empty and one line is logged.
	EXPECT_TRUE(memory.saveAssembly(dir.file("q.asm"), 0x200, 4));
	EXPECT_EQ(log.lines().size(), 1u);
	EXPECT_EQ(readFile(dir.file("q.asm")), "");
}
