// An outside reference for the decoder and the disassembler: Debian's a56, a DSP56001 assembler, assembles
// instructions of the 56000 subset that the DSP56300 shares. The words it makes must decode to the expected
// rows with the length a56 gave them, and the disassembler's text of those words must assemble back to the
// same words. Peripheral addresses (pp/qq forms) are left out: the two chips place their peripherals apart.

#include "dsp56k/disassembler.h"
#include "dsp56k/opcodes.h"

#include "external_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace dsp56k;

namespace
{
	struct A56Case
	{
		const char* source;  // as a56 takes it
		Instruction first;   // the ALU half of a parallel word, or the instruction
		Instruction second;  // the move half (Move_Nop: none), Invalid for a non-parallel word
	};

	void PrintTo(const A56Case& _c, std::ostream* _os)
	{
		*_os << "\"" << _c.source << "\"";
	}

	constexpr Instruction N = Invalid;

	// a56 refuses some instructions right after a REP, whatever their address: a REP row is followed by an
	// instruction that may be repeated.
	const A56Case g_cases[] =
	{
		// data ALU, alone and with each kind of parallel move
		{"abs a", Abs, Move_Nop},
		{"adc y,b", ADC, Move_Nop},
		{"add x0,a", Add_SD, Move_Nop},
		{"add y1,b x:(r0)+,x0", Add_SD, Movex_ea},
		{"addl b,a", Addl, Move_Nop},
		{"addr a,b", Addr, Move_Nop},
		{"and x1,a", And_SD, Move_Nop},
		{"asl b", Asl_D, Move_Nop},
		{"asr a", Asr_D, Move_Nop},
		{"clr a #$12,r3", Clr, Move_xx},
		{"cmp y0,b", Cmp_S1S2, Move_Nop},
		{"cmpm a,b", Cmpm_S1S2, Move_Nop},
		{"eor y1,b", Eor_SD, Move_Nop},
		{"lsl a", Lsl_D, Move_Nop},
		{"lsr b", Lsr_D, Move_Nop},
		{"mac -x1,x0,a", Mac_S1S2, Move_Nop},
		{"mac y0,y0,a x:(r4)+n4,y0", Mac_S1S2, Movex_ea},
		{"macr y1,x1,b", Macr_S1S2, Move_Nop},
		{"mpy x0,y0,a x:(r0)+,x1 y:(r4)+,y0", Mpy_S1S2D, Movexy},
		{"mpyr -y1,y0,b", Mpyr_S1S2D, Move_Nop},
		{"neg a", Neg, Move_Nop},
		{"not b", Not, Move_Nop},
		{"or x0,a", Or_SD, Move_Nop},
		{"rnd a", Rnd, Move_Nop},
		{"rol b", Rol, Move_Nop},
		{"ror a", Ror, Move_Nop},
		{"sbc x,b", Sbc, Move_Nop},
		{"sub x1,a", Sub_SD, Move_Nop},
		{"subl a,b", Subl, Move_Nop},
		{"subr b,a", Subr, Move_Nop},
		{"tfr a,b y:(r7+n7),y1", Tfr, Movey_ea},
		{"tst a", Tst, Move_Nop},
		{"clr b a,x:(r2)+n2 x0,a", Clr, Movexr_A},
		{"add x0,b a,x:(r2)+n2 b,y1", Add_SD, Movexr_ea},
		{"sub y0,a y:(r5),x0", Sub_SD, Movey_ea},

		// parallel moves without an ALU operation
		{"move x0,a", Mover, N},
		{"move r1,n2", Mover, N},
		{"move (r5)+n5", Move_ea, N},
		{"move #$12,x0", Move_xx, N},
		{"move #$123456,a", Movex_ea, N},
		{"move x0,x:$1234", Movex_ea, N},
		{"move x:(r0)+,x0", Movex_ea, N},
		{"move x:-(r3),a", Movex_ea, N},
		{"move x:$10,b", Movex_ea, N},
		{"move y:$21,x1", Movey_ea, N},
		{"move y:(r1+n1),b", Movey_ea, N},
		{"move a,x:(r1)+ b,y0", Movexr_ea, N},
		{"move b,x:(r6) x0,b", Movexr_A, N},
		{"move y0,a a,y:(r2)-", Moveyr_A, N},
		{"move a,x0 b,y:(r3)+n3", Moveyr_ea, N},
		{"move l:$12,ab", Movel_ea, N},
		{"move x,l:(r3)+n3", Movel_ea, N},
		{"move x:(r0)+n0,x0 y:(r5)-,y1", Movexy, N},

		// bit manipulation and bit-test jumps
		{"bchg #3,x:(r0)", Bchg_ea, N},
		{"bclr #5,y:$12", Bclr_ea, N},
		{"bset #23,x:$20", Bset_ea, N},
		{"bset #7,a1", Bset_D, N},
		{"btst #0,r4", Btst_D, N},
		{"jclr #2,x:(r1)+,$300", Jclr_ea, N},
		{"jset #4,y:$10,$400", Jset_aa, N},
		{"jsclr #1,x:$3f,$500", Jsclr_aa, N},
		{"jsset #6,b,$600", Jsset_S, N},
		{"jclr #0,sr,$700", Jclr_S, N},

		// program control
		{"jmp $123", Jmp_ea, N},
		{"jmp (r2)", Jmp_ea, N},
		{"jsr $42", Jsr_ea, N},
		{"jsr (r6)+n6", Jsr_ea, N},
		{"jcs $100", Jcc_ea, N},
		{"jeq (r1)", Jcc_ea, N},
		{"jsne $200", Jscc_ea, N},
		{"jsgt (r3)", Jscc_ea, N},
		{"do #5,$50", Do_xxx, N},
		{"do x0,$60", Do_S, N},
		{"do x:(r2),$70", Do_ea, N},
		{"do y:$12,$80", Do_aa, N},
		{"rep #12", Rep_xxx, N},
		{"nop", Nop, N},
		{"rep a1", Rep_S, N},
		{"abs b", Abs, Move_Nop},
		{"rep x:(r0)", Rep_ea, N},
		{"asl a", Asl_D, Move_Nop},
		{"enddo", Enddo, N},
		{"rti", Rti, N},
		{"rts", Rts, N},
		{"stop", Stop, N},
		{"wait", Wait, N},
		{"reset", Reset, N},
		{"illegal", Illegal, N},

		// address, control-register and program-memory moves, and the rest
		{"lua (r0)+n0,r1", Lua_ea, N},
		{"movec #$12,m0", Movec_xx, N},
		{"movec x0,sr", Movec_S1D2, N},
		{"movec ssh,a", Movec_S1D2, N},
		{"movec x:$10,omr", Movec_ea, N},
		{"movec y:(r3)+,la", Movec_ea, N},
		{"movem p:(r1)+,x0", Movem_ea, N},
		{"movem a1,p:$20", Movem_ea, N},
		{"andi #$fe,ccr", Andi, N},
		{"ori #$03,mr", Ori, N},
		{"norm r3,a", Norm, N},
		{"div x0,a", Div, N},
		{"tgt x0,a", Tcc_S1D1, N},
		{"tle b,a r0,r1", Tcc_S1D1S2D2, N},
	};

	// Each case gets two words of its own at address 2 * index, so the words a56 wrote there are the case's.
	constexpr TWord kSlot = 2;

	struct Assembled
	{
		std::map<TWord, TWord> words;  // P address -> word
		std::string errors;            // a56's messages; empty when it accepted everything
	};

	// Assembles one line per case, each at its own slot.
	Assembled assemble(const std::vector<std::string>& _lines)
	{
		Assembled result;
		char pattern[] = "/tmp/a56_ref_XXXXXX";
		if (!mkdtemp(pattern))
		{
			result.errors = "no temporary folder";
			return result;
		}
		const std::filesystem::path dir(pattern);
		{
			std::ofstream src(dir / "cases.a56");
			for (size_t i = 0; i < _lines.size(); ++i)
			{
				char org[32];
				std::snprintf(org, sizeof(org), "\torg\tp:$%zx\n", i * kSlot);
				src << org << "\t" << _lines[i] << "\n";
			}
		}
		const std::string command = "cd '" + dir.string() + "' && a56 -o cases.lod cases.a56 >cases.lst 2>errors.txt";
		const int rc = std::system(command.c_str());
		{
			std::ifstream err(dir / "errors.txt");
			std::stringstream s;
			s << err.rdbuf();
			result.errors = s.str();
			if (rc != 0 && result.errors.empty())
				result.errors = "a56 failed";
		}
		// The load file has one word a line: "P 0012 44D800".
		std::ifstream lod(dir / "cases.lod");
		std::string space;
		std::string address;
		std::string word;
		while (lod >> space >> address >> word)
			if (space == "P")
				result.words[static_cast<TWord>(std::stoul(address, nullptr, 16))] = static_cast<TWord>(std::stoul(word, nullptr, 16));
		std::filesystem::remove_all(dir);
		return result;
	}

	// The words of case _i: one or two, as a56 wrote them.
	std::vector<TWord> wordsOf(const Assembled& _a, size_t _i)
	{
		std::vector<TWord> w;
		for (TWord a = static_cast<TWord>(_i) * kSlot; a < (static_cast<TWord>(_i) + 1) * kSlot; ++a)
		{
			const auto it = _a.words.find(a);
			if (it == _a.words.end())
				break;
			w.push_back(it->second);
		}
		return w;
	}

	// The disassembler writes DSP56300 syntax; a56 reads the 56001's. Only the notation changes here: the
	// size marks < and > go (a56 picks the form from the value), the names the disassembler makes up for
	// branch targets become their addresses, and a DO's end address loses its p: space.
	std::string toA56Syntax(const std::string& _line)
	{
		std::string out;
		for (size_t i = 0; i < _line.size(); ++i)
		{
			const char c = _line[i];
			if (c == '<' || c == '>')
				continue;
			for (const char* label : {"func_", "int_"})
			{
				const size_t n = std::strlen(label);
				if (_line.compare(i, n, label) == 0)
				{
					out += '$';
					i += n;
					break;
				}
			}
			out += _line[i];
		}
		if (out.rfind("do ", 0) == 0 || out.rfind("dor ", 0) == 0)
		{
			const size_t p = out.find(",p:");
			if (p != std::string::npos)
				out.erase(p + 1, 2);
		}
		return out;
	}

	bool a56Installed()
	{
		return pelko_test::toolsInstalled({"/usr/bin/a56"});
	}

	class A56Reference : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			if (!a56Installed())
				return;
			std::vector<std::string> lines;
			for (const auto& c : g_cases)
				lines.emplace_back(c.source);
			s_assembled = new Assembled(assemble(lines));
		}
		static void TearDownTestSuite()
		{
			delete s_assembled;
			s_assembled = nullptr;
		}

		static Assembled* s_assembled;
	};

	Assembled* A56Reference::s_assembled = nullptr;
}

TEST_F(A56Reference, WordsDecodeToTheirRowsWithA56sLength)
{
	PELKO_REQUIRE_TOOL(a56Installed(), "a56");
	ASSERT_EQ(s_assembled->errors, "") << "a56 refused a case";

	const Opcodes opcodes;
	for (size_t i = 0; i < std::size(g_cases); ++i)
	{
		const A56Case& c = g_cases[i];
		SCOPED_TRACE(testing::PrintToString(c));
		const std::vector<TWord> words = wordsOf(*s_assembled, i);
		ASSERT_FALSE(words.empty());

		Instruction first = ResolveCache;
		Instruction second = ResolveCache;
		opcodes.getInstructionTypes(words[0], first, second);
		EXPECT_EQ(first, c.first) << std::hex << "word $" << words[0];
		EXPECT_EQ(second, c.second) << std::hex << "word $" << words[0];
		EXPECT_EQ(opcodes.getOpcodeLength(words[0]), words.size()) << std::hex << "word $" << words[0];
	}
}

TEST_F(A56Reference, DisassemblyAssemblesBackToTheSameWords)
{
	PELKO_REQUIRE_TOOL(a56Installed(), "a56");
	ASSERT_EQ(s_assembled->errors, "") << "a56 refused a case";

	const Opcodes opcodes;
	Disassembler disasm(opcodes);
	std::vector<std::string> texts;
	for (size_t i = 0; i < std::size(g_cases); ++i)
	{
		const std::vector<TWord> words = wordsOf(*s_assembled, i);
		ASSERT_FALSE(words.empty()) << g_cases[i].source;
		Disassembler::Line line;
		const uint32_t len = disasm.disassemble(line, words[0], words.size() > 1 ? words[1] : 0, 0, 0, static_cast<TWord>(i) * kSlot);
		EXPECT_EQ(len, words.size()) << g_cases[i].source;
		texts.push_back(toA56Syntax(Disassembler::formatLine(line, false)));
	}

	const Assembled again = assemble(texts);
	EXPECT_EQ(again.errors, "") << "a56 refused a disassembled line";
	for (size_t i = 0; i < std::size(g_cases); ++i)
		EXPECT_EQ(wordsOf(*s_assembled, i), wordsOf(again, i)) << "\"" << g_cases[i].source << "\" disassembled as \"" << texts[i] << "\"";
}
