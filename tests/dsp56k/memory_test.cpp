/*
 * Checks the emulated DSP memory in two layouts: large mapped windows, where X, Y and P show the
 * shared external words directly, and a flat word array, where external X/Y accesses are
 * redirected to P. MemoryLayoutTest runs the same checks on both with the board's sizes, while
 * MemoryTest builds a Memory with whatever sizes, caller words or mirrors a case needs. Values go
 * in through dspWrite or an area pointer and come back through get or getOpcode. Log output
 * collects in the shared g_lines, which has to be empty before the step whose messages are
 * counted.
 */
#include "dsp56k/logging.h"
#include "dsp56k/memory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/dsp56k/log_capture.h"

using namespace dsp56k;

namespace
{
	// The board's memory: P and X/Y of 0x40000 words, external memory from 0x20000.
	constexpr TWord kSize = 0x40000;
	constexpr TWord kExternal = 0x20000;
	// Words of the flat layout: X and Y hold 0x20000 internal words each and P holds 0x40000,
	// since the external range is stored once, as part of P.
	constexpr TWord kWords = 0x80000;
	constexpr TWord kSentinel = 0xdead00;

	using namespace testlog;

	enum class Layout { Windows, Fallback };

	std::string layoutName(const testing::TestParamInfo<Layout>& _info)
	{
		return _info.param == Layout::Windows ? "Windows" : "Fallback";
	}

	class MemoryLayoutTest : public testing::TestWithParam<Layout>
	{
	protected:
		// Also called by the boundary test inside its loop. The new Memory is built before the old
		// one in m_mem is destroyed, so for a moment both exist with the same m_words.
		void SetUp() override
		{
			g_lines.clear();
			Logging::setLogFunc(&captureLine);

			// one word more than the memory needs, to see whether anything reads past it
			m_words.assign(kWords + 1, 0);
			m_words[kWords] = kSentinel;

			// A mirror starting at 0 cannot be mapped, which leaves the board's sizes in the fallback layout.
			std::vector<MemoryMirror> mirrors;
			if(GetParam() == Layout::Fallback)
				mirrors.push_back({0, 0x400, kExternal});

			m_mem = std::make_unique<Memory>(m_validator, kSize, kSize, kExternal, m_words.data(), mirrors);

			// Without this check a host that refuses the mapping would run the Windows cases on
			// the flat array and test one layout twice.
			ASSERT_EQ(m_mem->hasMmuBuffer(), GetParam() == Layout::Windows);
			// Drops the line that construction logs in either layout, so the tests can expect an
			// empty log.
			g_lines.clear();
		}

		void TearDown() override
		{
			m_mem.reset();
			Logging::setLogFunc(nullptr);
			g_lines.clear();
		}

		// dspWrite may change the area it is given by reference. The by-value parameter takes that
		// change, so callers can pass constants and table entries.
		bool write(EMemArea _area, TWord _address, TWord _value)
		{
			return m_mem->dspWrite(_area, _address, _value);
		}

		DefaultMemoryValidator m_validator;
		std::vector<TWord> m_words;
		std::unique_ptr<Memory> m_mem;
	};

	struct Access
	{
		EMemArea area;
		TWord address;
		TWord expected;
	};

	struct BoundaryCase
	{
		const char* name;
		EMemArea area;
		TWord address;
		TWord value;
		std::vector<Access> reads;
	};

	const EMemArea X = MemArea_X;
	const EMemArea Y = MemArea_Y;
	const EMemArea P = MemArea_P;

	// Addresses below 0x20000 are private to their area, those above are shared by all three. Some
	// reads of 0 aim at the place a missing translation would hit: in the flat layout Y starts at
	// word 0x20000 and P at 0x40000, so an untranslated Y:$30000 would be word 0x50000, which is
	// P:$10000. The last two rows drop the bits above 24: 0xff876543 is stored as 0x876543.
	const std::vector<BoundaryCase> kBoundaryCases =
	{
		{"X internal start",         X, 0x00000, 0x123456, {{X, 0x00000, 0x123456}, {Y, 0x00000, 0}, {P, 0x00000, 0}}},
		{"Y internal start",         Y, 0x00000, 0x234567, {{Y, 0x00000, 0x234567}, {X, 0x00000, 0}, {P, 0x00000, 0}}},
		{"P internal start",         P, 0x00000, 0x345678, {{P, 0x00000, 0x345678}, {X, 0x00000, 0}, {Y, 0x00000, 0}}},
		{"X last internal",          X, 0x1ffff, 0x111111, {{X, 0x1ffff, 0x111111}, {Y, 0x1ffff, 0}, {P, 0x1ffff, 0}, {X, 0x20000, 0}}},
		{"Y last internal",          Y, 0x1ffff, 0x222222, {{Y, 0x1ffff, 0x222222}, {X, 0x1ffff, 0}, {P, 0x1ffff, 0}, {Y, 0x1fffe, 0}}},
		{"P last internal",          P, 0x1ffff, 0x333333, {{P, 0x1ffff, 0x333333}, {X, 0x1ffff, 0}, {Y, 0x1ffff, 0}, {P, 0x20000, 0}}},
		{"X external start",         X, 0x20000, 0x444444, {{X, 0x20000, 0x444444}, {Y, 0x20000, 0x444444}, {P, 0x20000, 0x444444}, {X, 0x1ffff, 0}}},
		{"Y external middle",        Y, 0x30000, 0x555555, {{P, 0x30000, 0x555555}, {X, 0x30000, 0x555555}, {Y, 0x30000, 0x555555}, {P, 0x10000, 0}}},
		{"P external last",          P, 0x3ffff, 0x666666, {{X, 0x3ffff, 0x666666}, {Y, 0x3ffff, 0x666666}, {P, 0x3ffff, 0x666666}}},
		{"write masks to 24 bits",   X, 0x00010, 0xff876543, {{X, 0x00010, 0x876543}}},
		{"external write masked",    P, 0x20001, 0x1abcdef0, {{Y, 0x20001, 0xbcdef0}}},
	};
}

TEST_P(MemoryLayoutTest, AreasAndSharedExternalRangeAtTheirBoundaries)
{
	for(const auto& c : kBoundaryCases)
	{
		SCOPED_TRACE(c.name);
		// Gives each case zeroed memory. Otherwise the 0x123456 left at X:0 by the first row would
		// fail the second row, which expects 0 there.
		SetUp();

		EXPECT_TRUE(write(c.area, c.address, c.value));

		for(const auto& r : c.reads)
			EXPECT_EQ(m_mem->get(r.area, r.address), r.expected) << "area " << int(r.area) << " address " << std::hex << r.address;

		EXPECT_TRUE(g_lines.empty());
	}
}

// A write out of range still returns true and logs nothing. Only the read reports the address, as
// six lower-case hex digits, and yields 0.
TEST_P(MemoryLayoutTest, OutOfRangeWritesAreIgnoredAndReadsLogExactly)
{
	struct Case { EMemArea area; TWord address; const char* digits; };
	const Case cases[] =
	{
		{X, 0x40000, "040000"},
		{Y, 0x40000, "040000"},
		{P, 0x40000, "040000"},
		{P, 0x7ffff, "07ffff"},
		{X, 0xffffff, "ffffff"},
		{Y, 0x123456, "123456"},
	};

	for(const auto& c : cases)
	{
		g_lines.clear();
		EXPECT_TRUE(write(c.area, c.address, 0x777777));
		EXPECT_TRUE(g_lines.empty());

		EXPECT_EQ(m_mem->get(c.area, c.address), 0u);

		ASSERT_EQ(g_lines.size(), 1u);
		EXPECT_EQ(textOf(g_lines[0], "get"), std::string("DSP 56300 ERROR: Memory Read: ") + c.digits);
	}

	// nothing of the ignored writes landed in the words the memory owns
	for(TWord a = 0; a < kSize; a += 0x1000)
	{
		EXPECT_EQ(m_mem->get(P, a), 0u);
		EXPECT_EQ(m_mem->get(X, a), 0u);
		EXPECT_EQ(m_mem->get(Y, a), 0u);
	}
	// In the flat layout P starts at word 0x40000, so an unchecked write to P:$40000 would land
	// exactly on this word, 0x80000.
	EXPECT_EQ(m_words[kWords], kSentinel);
}

// dspWrite hands back the area it really used. The flat layout stores external words only in P, so
// X and Y from $20000 up become P, even at $50000 beyond the memory size. The windows need no such
// change.
TEST_P(MemoryLayoutTest, DspWriteReportsTheTranslatedArea)
{
	struct Case { EMemArea area; TWord address; EMemArea windows; EMemArea fallback; };
	const Case cases[] =
	{
		{X, 0x1ffff, X, X},
		{Y, 0x00000, Y, Y},
		{P, 0x20000, P, P},
		{X, 0x20000, X, P},
		{Y, 0x3ffff, Y, P},
		{Y, 0x50000, Y, P},
	};

	for(const auto& c : cases)
	{
		EMemArea area = c.area;
		TWord address = c.address;
		EXPECT_TRUE(m_mem->dspWrite(area, address, 1));
		EXPECT_EQ(area, GetParam() == Layout::Windows ? c.windows : c.fallback) << std::hex << c.address;
		EXPECT_EQ(address, c.address);

		EMemArea translated = c.area;
		m_mem->memTranslateAddress(translated, c.address);
		EXPECT_EQ(translated, area);
	}
}

// getOpcode fetches the word at an address and the one after it. Words outside P come back as 0
// without a log line, unlike with get.
TEST_P(MemoryLayoutTest, OpcodeReadsTwoWordsAndNeverPastPMemory)
{
	auto writeP = [&](TWord _a, TWord _v) { EMemArea area = P; m_mem->dspWrite(area, _a, _v); };

	writeP(0x00000, 0x0c0100);
	writeP(0x00001, 0x123456);
	writeP(0x1ffff, 0x0a0a0a);
	writeP(0x20000, 0x0b0b0b);
	writeP(0x3fffe, 0x0affff);
	writeP(0x3ffff, 0x0c1234);

	// P:$3FFFF is followed by the sentinel in the flat layout, so its extension would read
	// 0xdead00 without the limit. For 0xffffffff the next address wraps to 0, where 0x0c0100 is
	// stored, so a check of the second address alone would let it through.
	struct Case { TWord address; TWord opcode; TWord extension; };
	const Case cases[] =
	{
		{0x00000, 0x0c0100, 0x123456},
		{0x00001, 0x123456, 0},
		{0x1ffff, 0x0a0a0a, 0x0b0b0b},	// the internal/external seam
		{0x3fffe, 0x0affff, 0x0c1234},
		{0x3ffff, 0x0c1234, 0},			// last P word: the word after it is outside P memory
		{0x40000, 0, 0},
		{0xffffff, 0, 0},
		{0xffffffff, 0, 0},
	};

	for(const auto& c : cases)
	{
		// Start values that match no row, so expected zeros must have been written by getOpcode.
		TWord opcode = 0xbad, extension = 0xbad;
		m_mem->getOpcode(c.address, opcode, extension);
		EXPECT_EQ(opcode, c.opcode) << std::hex << c.address;
		EXPECT_EQ(extension, c.extension) << std::hex << c.address;
	}

	EXPECT_TRUE(g_lines.empty());
}

// A DSP holder made new again keeps its memory: clearing leaves every word of every area 0, no word marked as code,
// and nothing outside the memory touched.
TEST_P(MemoryLayoutTest, ClearZeroesEveryWordAndUnmarksCode)
{
	for(const auto& c : kBoundaryCases)
		write(c.area, c.address, c.value);
	const TWord marked[] = {0x00100, 0x20000, 0x3ffff};
	for(const TWord a : marked)
		m_mem->markCode(a);
	// Taken before clear and read after it, so clear has to reset the table in place.
	const uint8_t* table = m_mem->getStoreTable();
	ASSERT_NE(table, nullptr);
	// Shows that marking took effect. Without it the kStorePlain checks below could pass on a
	// table that was never marked.
	ASSERT_EQ(table[0x20000], Memory::kStoreOverCode);

	m_mem->clear();

	for(const auto area : {P, X, Y})
	{
		size_t nonZero = 0;
		for(TWord a = 0; a < kSize; ++a)
			nonZero += m_mem->get(area, a) != 0;
		EXPECT_EQ(nonZero, 0u) << "area " << int(area);
	}
	for(const TWord a : marked)
		EXPECT_EQ(table[a], Memory::kStorePlain) << std::hex << a;
	EXPECT_EQ(m_words[kWords], kSentinel);
	EXPECT_TRUE(g_lines.empty());
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, MemoryLayoutTest, testing::Values(Layout::Windows, Layout::Fallback), layoutName);

namespace
{
	class MemoryTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			g_lines.clear();
			Logging::setLogFunc(&captureLine);
		}

		void TearDown() override
		{
			Logging::setLogFunc(nullptr);
			g_lines.clear();
		}

		DefaultMemoryValidator m_validator;
	};
}

TEST_F(MemoryTest, BoardParametersGetTheWindowLayout)
{
	std::vector<TWord> words(kWords, 0);
	Memory mem(m_validator, kSize, kSize, kExternal, words.data());

	ASSERT_TRUE(mem.hasMmuBuffer());
	ASSERT_EQ(g_lines.size(), 1u);
	EXPECT_EQ(textOf(g_lines[0], "MemoryBuffer"), "MMU based DSP memory setup successful");

	EXPECT_EQ(mem.size(P), kSize);
	EXPECT_EQ(mem.size(X), kSize);
	EXPECT_EQ(mem.size(Y), kSize);
	EXPECT_EQ(mem.getExternalMemAddress(), kExternal);
	EXPECT_TRUE(mem.getMirrors().empty());

	// the windows lie 16M words apart in the order X, Y, P
	const auto* x = mem.getMemAreaPtr(X);
	// Differences count words: 0x1000000 is the full 24-bit address range, so no address in one
	// window reaches the next.
	EXPECT_EQ(mem.getMemAreaPtr(Y) - x, 0x1000000);
	EXPECT_EQ(mem.getMemAreaPtr(P) - x, 0x2000000);
	EXPECT_EQ(mem.getMemAreaPtrsXYP()[0], mem.getMemAreaPtr(X));
	EXPECT_EQ(mem.getMemAreaPtrsXYP()[1], mem.getMemAreaPtr(Y));
	EXPECT_EQ(mem.getMemAreaPtrsXYP()[2], mem.getMemAreaPtr(P));

	// the caller's words are not used, and the self-test leaves nothing behind
	const TWord* p = mem.getMemAreaPtr(P);
	EXPECT_TRUE(p < words.data() || p >= words.data() + words.size());
	for(TWord a : {0x1fffeu, 0x1ffffu, 0x20000u, 0x20001u, 0x20002u})
	{
		EXPECT_EQ(mem.get(X, a), 0u) << std::hex << a;
		EXPECT_EQ(mem.get(Y, a), 0u) << std::hex << a;
		EXPECT_EQ(mem.get(P, a), 0u) << std::hex << a;
	}
}

TEST_F(MemoryTest, WindowsBackEveryAddressAndAliasTheScratchAboveTheMemorySize)
{
	Memory mem(m_validator, kSize, kSize, kExternal);
	ASSERT_TRUE(mem.hasMmuBuffer());

	TWord* x = mem.getMemAreaPtr(X);
	TWord* y = mem.getMemAreaPtr(Y);
	TWord* p = mem.getMemAreaPtr(P);

	// every 24-bit address of every window can be touched
	for(TWord* w : {x, y, p})
	{
		w[0xffffff] = 0x010203;
		EXPECT_EQ(w[0xffffff], 0x010203u);
	}

	// words from the memory size up share one scratch area, in chunks of 0x100000 words
	x[kSize + 5] = 0xabcdef;
	// The indexes here are 0x140005, 0xe40005 and 0x40005. They differ from the written 0x40005 by
	// multiples of 0x100000, or not at all, and so name the same scratch word.
	EXPECT_EQ(x[kSize + 0x100005], 0xabcdefu);
	EXPECT_EQ(y[kSize + 0xe00005], 0xabcdefu);
	EXPECT_EQ(p[kSize + 5], 0xabcdefu);

	// yet get still checks the area size
	g_lines.clear();
	EXPECT_EQ(mem.get(X, kSize + 5), 0u);
	EXPECT_EQ(g_lines.size(), 1u);

	// host views: X and Y show the external words themselves, no translation needed
	EMemArea area = X;
	mem.dspWrite(area, 0x20010, 0x424242);
	EXPECT_EQ(area, X);
	EXPECT_EQ(x[0x20010], 0x424242u);
	EXPECT_EQ(y[0x20010], 0x424242u);
	EXPECT_EQ(p[0x20010], 0x424242u);
}

TEST_F(MemoryTest, FallbackArrayLayout)
{
	// Offsets and total are in words, and external 0 means no external memory. X and Y take only
	// their internal part, so the total is pSize plus twice that part: 0x40000 + 2 * 0x20000 =
	// 0x80000 for the board.
	struct Case
	{
		TWord pSize, xySize, external;
		size_t xOffset, yOffset, pOffset, total;
	};

	const Case cases[] =
	{
		// board: X at 0, Y at 0x20000, P at 0x40000 in 0x80000 words
		{0x40000, 0x40000, 0x20000, 0x00000, 0x20000, 0x40000, 0x80000},
		// no external memory, X/Y smaller than P
		{0x1000, 0x800, 0, 0x0000, 0x0800, 0x1000, 0x2000},
		// no external memory, X/Y at least as large as P: P first
		{0x1000, 0x2000, 0, 0x1000, 0x3000, 0x0000, 0x5000},
		{0x1000, 0x1000, 0, 0x1000, 0x2000, 0x0000, 0x3000},
	};

	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.pSize << "/" << c.xySize << "/" << c.external);

		std::vector<TWord> words(c.total + 1, 0);
		words[c.total] = kSentinel;

		// for the board's sizes an unmappable mirror keeps the windows away
		std::vector<MemoryMirror> mirrors;
		if(c.external)
			mirrors.push_back({0, 0x400, c.external});

		g_lines.clear();
		Memory mem(m_validator, c.pSize, c.xySize, c.external, words.data(), mirrors);
		ASSERT_FALSE(mem.hasMmuBuffer());

		EXPECT_EQ(mem.getMemAreaPtr(X), words.data() + c.xOffset);
		EXPECT_EQ(mem.getMemAreaPtr(Y), words.data() + c.yOffset);
		EXPECT_EQ(mem.getMemAreaPtr(P), words.data() + c.pOffset);
		EXPECT_TRUE(mem.getMirrors().empty());

		// fill each area through dspWrite and see that the areas stay apart
		const TWord xyInternal = c.external ? c.external : c.xySize;
		// The top digit names the area and the low bits the address, which stays below 0x100000,
		// so a misplaced word shows where it came from. X and Y are filled only in their private
		// part, because the P loop covers the external range later and would overwrite it.
		for(TWord a = 0; a < xyInternal; ++a)
		{
			EMemArea ax = X, ay = Y;
			mem.dspWrite(ax, a, 0x100000 | a);
			mem.dspWrite(ay, a, 0x200000 | a);
		}
		for(TWord a = 0; a < c.pSize; ++a)
		{
			EMemArea ap = P;
			mem.dspWrite(ap, a, 0x300000 | a);
		}
		for(TWord a = 0; a < xyInternal; ++a)
		{
			ASSERT_EQ(mem.get(X, a), 0x100000 | a);
			ASSERT_EQ(mem.get(Y, a), 0x200000 | a);
		}
		for(TWord a = 0; a < c.pSize; ++a)
			ASSERT_EQ(mem.get(P, a), 0x300000 | a);

		EXPECT_EQ(words[c.total], kSentinel);

		// Behind the last P word lies the sentinel, or X:0 with 0x100000 where P comes first.
		// Extension 0 shows that neither was read.
		TWord opcode = 0, extension = 1;
		mem.getOpcode(c.pSize - 1, opcode, extension);
		EXPECT_EQ(opcode, 0x300000 | (c.pSize - 1));
		EXPECT_EQ(extension, 0u);
	}
}

TEST_F(MemoryTest, FallbackWithoutCallerWordsOwnsZeroedWords)
{
	Memory mem(m_validator, 0x1000, 0x800, 0);
	ASSERT_FALSE(mem.hasMmuBuffer());
	EXPECT_TRUE(g_lines.empty());

	for(TWord a = 0; a < 0x1000; ++a)
		ASSERT_EQ(mem.get(P, a), 0u);
	for(TWord a = 0; a < 0x800; ++a)
	{
		ASSERT_EQ(mem.get(X, a), 0u);
		ASSERT_EQ(mem.get(Y, a), 0u);
	}

	// without external memory nothing is translated: X:$900 is simply out of range
	EMemArea area = X;
	// X starts at word 0 and Y at 0x800, so an unchecked write would land in Y:$100. The single
	// log line expected below comes from the X read, as P:$900 is inside P.
	mem.dspWrite(area, 0x900, 5);
	EXPECT_EQ(area, X);
	EXPECT_EQ(mem.get(X, 0x900), 0u);
	EXPECT_EQ(mem.get(P, 0x900), 0u);
	EXPECT_EQ(g_lines.size(), 1u);
}

TEST_F(MemoryTest, MirrorsShareWordsWithTheExternalRangeInAllAreas)
{
	// one page-aligned mirror: X/Y/P:$1000-$13FF are the external words $30000-$303FF
	const std::vector<MemoryMirror> mirrors = {{0x1000, 0x400, 0x30000}, {0x2000, 0x800, 0x38000}};
	Memory mem(m_validator, kSize, kSize, kExternal, nullptr, mirrors);

	ASSERT_TRUE(mem.hasMmuBuffer());
	ASSERT_EQ(mem.getMirrors().size(), 2u);
	EXPECT_EQ(mem.getMirrors()[1].target, 0x38000u);

	// A mirror maps offset for offset: Y:$27FF is $2000 + $7FF and shares the word at $38000 +
	// $7FF = $387FF. The last three rows write just before or behind a mirror and must stay
	// private. The memory is not reset between rows, so a row expecting 0 needs addresses that
	// earlier rows did not write.
	struct Case { EMemArea area; TWord address; TWord value; std::vector<Access> reads; };
	const Case cases[] =
	{
		{X, 0x1000, 0x100001, {{Y, 0x1000, 0x100001}, {P, 0x1000, 0x100001}, {X, 0x30000, 0x100001}, {P, 0x30000, 0x100001}}},
		{P, 0x30000 + 0x3ff, 0x100002, {{X, 0x13ff, 0x100002}, {Y, 0x13ff, 0x100002}}},
		{Y, 0x27ff, 0x100003, {{X, 0x387ff, 0x100003}, {P, 0x27ff, 0x100003}}},
		{X, 0x0fff, 0x100004, {{Y, 0x0fff, 0}, {P, 0x0fff, 0}, {X, 0x0fff, 0x100004}}},
		{X, 0x1400, 0x100005, {{Y, 0x1400, 0}, {X, 0x30400, 0}}},
		{Y, 0x2800, 0x100006, {{X, 0x2800, 0}, {Y, 0x38800, 0}}},
	};

	for(const auto& c : cases)
	{
		EMemArea area = c.area;
		mem.dspWrite(area, c.address, c.value);
		for(const auto& r : c.reads)
			EXPECT_EQ(mem.get(r.area, r.address), r.expected) << std::hex << c.address << " -> " << r.address;
	}
}

TEST_F(MemoryTest, InvalidMirrorsFallBackAndAreIgnored)
{
	// The sums behind three of the rows: $1F000 + $1400 ends at $20400, above the external start;
	// $3FC01 + $400 ends at $40001, one past the memory; $1000 + $800 ends at $1800, behind the
	// next start $1400.
	struct Case { const char* name; std::vector<MemoryMirror> mirrors; };
	const Case cases[] =
	{
		{"first at 0",               {{0, 0x400, 0x30000}}},
		{"reaches past external",    {{0x1f000, 0x1400, 0x30000}}},
		{"target below external",    {{0x1000, 0x400, 0x1f000}}},
		{"target past memory",       {{0x1000, 0x400, 0x3fc01}}},
		{"empty",                    {{0x1000, 0, 0x30000}}},
		{"out of order",             {{0x2000, 0x400, 0x30000}, {0x1000, 0x400, 0x31000}}},
		{"overlapping",              {{0x1000, 0x800, 0x30000}, {0x1400, 0x400, 0x31000}}},
	};

	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_FALSE(MemoryBuffer::validateMirrors(kExternal, kSize, c.mirrors));

		g_lines.clear();
		Memory mem(m_validator, kSize, kSize, kExternal, nullptr, c.mirrors);
		EXPECT_FALSE(mem.hasMmuBuffer());
		EXPECT_TRUE(mem.getMirrors().empty());

		ASSERT_EQ(g_lines.size(), 1u);
		EXPECT_EQ(textOf(g_lines[0], "Memory"), "Memory mirrors are not available without the host MMU, they are ignored");

		// the mirror has no effect: internal and external words stay apart
		EMemArea area = X;
		mem.dspWrite(area, 0x1000, 0x121212);
		EXPECT_EQ(mem.get(X, 0x30000), 0u);
		EXPECT_EQ(mem.get(Y, 0x1000), 0u);
	}

	// The limits that still pass: the first mirror starts at 1 and ends at 2, where the second
	// begins, and the second ends exactly at $20000 with its target ending at $40000. Page
	// alignment is not part of this check.
	EXPECT_TRUE(MemoryBuffer::validateMirrors(kExternal, kSize, {{1, 1, kExternal}, {2, 0x1fffe, kSize - 0x1fffe}}));
	EXPECT_TRUE(MemoryBuffer::validateMirrors(kExternal, kSize, {}));
}

TEST_F(MemoryTest, SymbolMapCollectsNamesPerAreaAndAddress)
{
	Memory mem(m_validator, 0x1000, 0x1000, 0);
	EXPECT_TRUE(mem.getSymbols().empty());

	mem.addSymbol('P', 0x100, "main");
	mem.addSymbol('P', 0x100, "start");
	mem.addSymbol('P', 0x100, "main");
	mem.addSymbol('X', 0x10, "table");

	const auto& symbols = mem.getSymbols();
	// Counts the area letters P and X, not the four calls. A name added twice to one address is
	// kept once.
	ASSERT_EQ(symbols.size(), 2u);
	EXPECT_EQ(symbols.at('P').at(0x100).names, (std::set<std::string>{"main", "start"}));
	EXPECT_EQ(symbols.at('X').at(0x10).names, (std::set<std::string>{"table"}));
}

TEST_F(MemoryTest, KeepsValidatorAndCore)
{
	Memory mem(m_validator, 0x100, 0x100, 0);
	EXPECT_EQ(&mem.getValidator(), &m_validator);
	EXPECT_TRUE(mem.getValidator().memValidateAccess(X, 0xffffff, true));
	EXPECT_EQ(mem.getDSP(), nullptr);

	// Not a real core: the pointer is only stored and compared, and must not be followed.
	auto* fakeCore = reinterpret_cast<DSP*>(&mem);
	mem.setDSP(fakeCore);
	EXPECT_EQ(mem.getDSP(), fakeCore);
}
