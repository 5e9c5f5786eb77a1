// Every data ALU, multiply, shift, compare and transfer form, hand-encoded, run through compiled blocks and through
// the interpreter from identical states in every arithmetic mode (scaling down and up, sixteen-bit arithmetic,
// saturation, two's-complement rounding) over edge values (limits, the most negative value, carries, values that
// set E and U); both must end alike. The forms must be translated, not run through the interpreter's handler.

#include <gtest/gtest.h>

#include <asmjit/x86.h>

#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/jit/jitops.h"
#include "dsp56k/jit/jitruntime.h"
#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr uint32_t kSrS0 = 1u << SRB_S0, kSrS1 = 1u << SRB_S1, kSrSA = 1u << SRB_SA, kSrSM = 1u << SRB_SM, kSrRM = 1u << SRB_RM;

		struct Mode
		{
			const char* name;
			uint32_t sr;
		};

		const Mode kModes[] = {
			{"plain", 0}, {"scale down", kSrS0}, {"scale up", kSrS1}, {"scale 11", kSrS0 | kSrS1},
			{"sixteen-bit", kSrSA}, {"saturation", kSrSM}, {"two's-complement rounding", kSrRM},
			{"sixteen-bit saturating scale up", kSrSA | kSrSM | kSrS1},
		};

		struct AluCase
		{
			const char* name;
			std::vector<TWord> words;
			bool withMove = false;	// a move half beside the ALU: translated in the plain mode only
		};

		// parallel words with no move: the ALU byte in 0x2000xx
		constexpr TWord par(const uint32_t _alu) { return 0x200000 | _alu; }

		std::vector<AluCase> cases()
		{
			std::vector<AluCase> c;
			const auto add = [&](const char* _name, std::vector<TWord> _words) { c.push_back({_name, std::move(_words)}); };
			for(uint32_t d = 0; d < 2; ++d)
			{
				const uint32_t dd = d << 3;
				add("ABS", {par(0x26 | dd)});
				add("ADC X", {par(0x21 | dd)});
				add("ADC Y", {par(0x31 | dd)});
				for(uint32_t jjj = 1; jjj < 8; ++jjj)
				{
					add("ADD S,D", {par((jjj << 4) | dd)});
					add("SUB S,D", {par(0x04 | (jjj << 4) | dd)});
				}
				for(const uint32_t jjj : {0u, 4u, 5u, 6u, 7u})
				{
					add("CMP S1,S2", {par(0x05 | (jjj << 4) | dd)});
					add("CMPM S1,S2", {par(0x07 | (jjj << 4) | dd)});
					add("TFR S,D", {par(0x01 | (jjj << 4) | dd)});
				}
				add("ADDL", {par(0x12 | dd)});
				add("ADDR", {par(0x02 | dd)});
				add("SUBL", {par(0x16 | dd)});
				add("SUBR", {par(0x06 | dd)});
				add("SBC X", {par(0x25 | dd)});
				add("SBC Y", {par(0x35 | dd)});
				for(uint32_t jj = 0; jj < 4; ++jj)
				{
					add("AND S,D", {par(0x46 | (jj << 4) | dd)});
					add("OR S,D", {par(0x42 | (jj << 4) | dd)});
					add("EOR S,D", {par(0x43 | (jj << 4) | dd)});
				}
				add("ASL D", {par(0x32 | dd)});
				add("ASR D", {par(0x22 | dd)});
				add("LSL D", {par(0x33 | dd)});
				add("LSR D", {par(0x23 | dd)});
				add("ROL D", {par(0x37 | dd)});
				add("ROR D", {par(0x27 | dd)});
				add("CLR", {par(0x13 | dd)});
				add("NEG", {par(0x36 | dd)});
				add("NOT", {par(0x17 | dd)});
				add("RND", {par(0x11 | dd)});
				add("TST", {par(0x03 | dd)});
				for(uint32_t qqq = 0; qqq < 8; ++qqq)
				{
					for(uint32_t kr = 0; kr < 4; ++kr)
					{
						// k (negate) and round in bits 2 and 0; bit 1 accumulates
						const uint32_t k = (kr & 1) << 2, r = kr >> 1;
						add("MPY(R) S1,S2,D", {par(0x80 | (qqq << 4) | dd | k | r)});
						add("MAC(R) S1,S2,D", {par(0x82 | (qqq << 4) | dd | k | r)});
					}
				}
				for(const uint32_t ii : {0u, 1u, 5u, 23u, 24u, 31u})
				{
					add("ADD #xx,D", {0x014080 | (ii << 8) | dd});
					add("SUB #xx,D", {0x014084 | (ii << 8) | dd});
					add("CMP #xx,S2", {0x014085 | (ii << 8) | dd});
					add("AND #xx,D", {0x014086 | (ii << 8) | dd});
					add("OR #xx,D", {0x014082 | (ii << 8) | dd});
					add("EOR #xx,D", {0x014083 | (ii << 8) | dd});
				}
				for(const TWord w : {0x000001u, 0x7fffffu, 0x800000u, 0xffffffu, 0x123456u})
				{
					add("ADD #xxxx,D", {0x0140c0 | dd, w});
					add("SUB #xxxx,D", {0x0140c4 | dd, w});
					add("CMP #xxxx,S2", {0x0140c5 | dd, w});
					add("AND #xxxx,D", {0x0140c6 | dd, w});
					add("OR #xxxx,D", {0x0140c2 | dd, w});
					add("EOR #xxxx,D", {0x0140c3 | dd, w});
					for(uint32_t qq = 0; qq < 4; ++qq)
					{
						const uint32_t f = (qq << 4) | dd | ((w & 1) << 2);
						add("MPYI", {0x0141c0 | f, w});
						add("MPYRI", {0x0141c1 | f, w});
						add("MACI", {0x0141c2 | f, w});
						add("MACRI", {0x0141c3 | f, w});
					}
				}
				for(const uint32_t n : {0u, 1u, 7u, 23u, 24u, 31u})
				{
					for(uint32_t qq = 0; qq < 4; ++qq)
					{
						const uint32_t f = (n << 8) | (qq << 4) | dd | ((n & 1) << 2);
						add("MPY S,#n,D", {0x0100c0 | f});
						add("MPYR S,#n,D", {0x0100c1 | f});
						add("MAC S,#n,D", {0x0100c2 | f});
						add("MACR S,#n,D", {0x0100c3 | f});
					}
				}
			}
			for(uint32_t d = 0; d < 2; ++d)
			{
				add("INC", {0x000008 | d});
				add("DEC", {0x00000a | d});
				for(uint32_t s = 0; s < 2; ++s)
				{
					for(const uint32_t ii : {0u, 1u, 7u, 8u, 23u, 24u, 40u, 54u, 55u, 56u, 57u, 63u})
					{
						add("ASL #ii,S2,D", {0x0c1d00 | (s << 7) | (ii << 1) | d});
						add("ASR #ii,S2,D", {0x0c1c00 | (s << 7) | (ii << 1) | d});
					}
					for(uint32_t sss = 0; sss < 8; ++sss)
					{
						add("ASL S1,S2,D", {0x0c1e40 | (s << 4) | (sss << 1) | d});
						add("ASR S1,S2,D", {0x0c1e60 | (s << 4) | (sss << 1) | d});
					}
				}
				for(const uint32_t ii : {0u, 1u, 8u, 23u, 24u, 25u, 31u})
				{
					add("LSL #ii,D", {0x0c1e80 | (ii << 1) | d});
					add("LSR #ii,D", {0x0c1ec0 | (ii << 1) | d});
				}
				for(uint32_t sss = 0; sss < 8; ++sss)
				{
					add("LSL S,D", {0x0c1e10 | (sss << 1) | d});
					add("LSR S,D", {0x0c1e30 | (sss << 1) | d});
				}
				for(uint32_t ggg = 0; ggg < 8; ++ggg)
					add("CMPU", {0x0c1ff0 | (ggg << 1) | d});
				for(uint32_t q = 0; q < 16; ++q)
				{
					for(uint32_t sk = 0; sk < 4; ++sk)
					{
						const uint32_t f = ((sk & 1) << 6) | (d << 5) | ((sk >> 1) << 4) | q;
						add("MPYsu/uu", {0x012780 | f});
						add("MACsu/uu", {0x012680 | f});
						add("DMACss/uu", {0x012480 | f});
						add("DMACsu", {0x012580 | f});
					}
				}
			}
			add("MAX", {par(0x1d)});
			add("MAXM", {par(0x15)});
			for(uint32_t cccc = 0; cccc < 16; ++cccc)
			{
				for(const uint32_t jjj : {0u, 4u, 7u})
				{
					add("Tcc S1,D1", {0x020000 | (cccc << 12) | (jjj << 4) | ((cccc & 1) << 3)});
					add("Tcc S1,D1 S2,D2", {0x030000 | (cccc << 12) | ((cccc & 7) << 8) | (jjj << 4) | ((cccc & 1) << 3) | 5});
				}
				add("Tcc S2,D2", {0x020800 | (cccc << 12) | (3 << 8) | 6});
				add("Tcc S2,D2 same", {0x020800 | (cccc << 12) | (3 << 8) | 3});
			}
			// runs that keep condition bits pending across instructions and parallel moves beside the ALU half
			add("ADD then ROL reads C", {par(0x10), par(0x37)});
			add("MAC run", {par(0x82), par(0x92), par(0xa2), par(0x8a)});
			add("logic after arithmetic keeps E and U pending", {par(0x10), par(0x46)});
			add("CMP then Tcc", {par(0x05), 0x027000 | (4 << 4), 0x02c000 | (4 << 4) | 8});
			c.push_back({"ASL with moves", {0x44d832, 0x5e5522}, true});	// ASL A X:(R0)+,X0; ASR B A,Y:(R5)-
			c.push_back({"MPYR with an XY move", {0xf098d3}, true});
			// a word leaves the condition codes the next word overwrites unread; anything that reads them between
			// the two (a condition, a transfer of SR, the stack, a loop end, a repetition) must see them made
			add("MAC then ADD", {par(0x82), par(0x10)});
			add("ADD then MAC keeps the ADD's C", {par(0x10), par(0x82)});
			add("MAC then ADC, which reads C", {par(0x82), par(0x21)});
			add("ADD then ADC reads the ADD's C", {par(0x10), par(0x21)});
			add("ABS, CLR, TST", {par(0x26), par(0x13), par(0x03)});
			add("MAC then AND: E and U stay the MAC's", {par(0x82), par(0x46)});
			c.push_back({"MAC, MOVEC SR,X0, MAC", {par(0x82), 0x0444b9, par(0x8a)}, true});
			add("MAC, TEQ, MAC", {par(0x82), 0x02a040, par(0x8a)});
			add("MAC, ADD IFEQ, MAC", {par(0x82), 0x202a10, par(0x8a)});
			add("MAC, ADD IFEQ.U, MAC", {par(0x82), 0x203a10, par(0x8a)});
			for(const uint32_t cccc : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 9u, 10u, 11u, 12u, 13u, 15u})
				add("MAC, Jcc over INC, MAC", {par(0x82), jcc(cccc, 0x103), 0x000009, par(0x8a)});
			add("MAC, JSR pushes its SR", {par(0x82), 0x0d0180});	// to the end of the program
			add("MAC, REP MAC, MAC", {par(0x82), repImm(2), par(0x8a), par(0x82)});
			add("DO loop ending in a MAC, a MAC after it", {doImm(2), 0x103, par(0x92), par(0x82), par(0x8a)});
			// the ALU half writes its accumulator directly only where the move half does not read it
			// a move half that reads the ALU's destination goes first unless it writes what the ALU half reads
			c.push_back({"ALU and move halves in either order", {0xb298d2, 0xb398d2, 0x565910, 0x129810, 0x4fd810, 0x57d810}, true});
			c.push_back({"MAC, ADD and TFR beside a move of an accumulator", {0x5659d2, 0x5659da, 0x565918, 0x565920, 0x565910, 0x565909, 0x565901}, true});
			return c;
		}

		// accumulator images: zero, the limits, one LSB, values needing E or flipping U, and mixed bits
		constexpr uint64_t kImages[] = {
			0, 0x8000000000000000ull, 0x7fffffffffffff00ull, 0x100, 0xffffffffffffff00ull,
			0x0080000000000000ull, 0x007fffff00000000ull, 0x0040000000000000ull, 0xffc0000000000000ull,
			0x0000000080000000ull, 0x0000000180000000ull, 0x00123456ff800000ull, 0xff80000000000000ull,
			0x3f00000000000000ull, 0x00007fff00000000ull, 0xc000000000000000ull,
		};
		constexpr uint64_t kHalves[] = {0, 0x800000, 0x7fffff, 0xffffff, 0x400000, 0x000001, 0x00003f, 0x000018, 0x123456, 0x000040};

		constexpr TWord kEnd = 0x180;

		Program program(const std::vector<TWord>& _words, const uint32_t _sr, const uint32_t _setup)
		{
			Program p;
			p.address = 0x100;
			p.words = _words;
			// the words end in a jump to a place of their own, so that their block stays whole
			p.end = kEnd;
			p.words.push_back(jmp(kEnd));
			p.setup = [_sr, _setup](Machine& _m)
			{
				_m.dsp->memWriteP(kEnd, jmp(kEnd));
				auto& r = _m.regs();
				// the CCR bits vary with the setup, the mode bits come from the case
				r.sr = (r.sr & ~0xff00ffu) | _sr | ((_setup * 0x35u) & 0xff);
				if(_setup < 3)
					return;	// random registers
				const uint32_t i = _setup - 3;
				constexpr size_t ni = std::size(kImages), nh = std::size(kHalves);
				r.a = static_cast<int64_t>(kImages[i % ni]);
				r.b = static_cast<int64_t>(kImages[(i * 7 + 3) % ni]);
				r.x = (kHalves[(i * 3) % nh] << 24) | kHalves[(i + 1) % nh];
				r.y = (kHalves[(i * 5 + 2) % nh] << 24) | kHalves[(i * 7 + 4) % nh];
			};
			return p;
		}

		constexpr uint32_t kSetups = 3 + 16;

		class JitAlu : public ::testing::TestWithParam<size_t> {};

		TEST_P(JitAlu, MatchesInterpreterInEveryMode)
		{
			const auto& m = kModes[GetParam()];
			LogCapture log;
			// one pair for every case, back in its first state before each
			Pair p;
			const DspRegs initial[2] = {p.jit.regs(), p.ref.regs()};
			for(const auto& c : cases())
			{
				for(uint32_t setup = 0; setup < kSetups; ++setup)
				{
					std::stringstream name;
					name << c.name << " " << std::hex;
					for(const auto w : c.words)
						name << " " << w;
					name << " setup " << std::dec << setup;
					SCOPED_TRACE(name.str());
					p.jit.regs() = initial[0];
					p.ref.regs() = initial[1];
					// random memory once; registers per setup
					if(setup == 0)
						p.randomize(1);
					p.randomizeRegisters(setup + 1);
					p.load(program(c.words, m.sr, setup));
					auto* chain = p.jit.dsp->getJit().getCurrentChain();
					ASSERT_TRUE(p.run(kEnd));
					const auto d = p.differences();
					ASSERT_EQ("", d);
					if(setup == 0 && (!c.withMove || !m.sr))
					{
						// translated: no word of the block ran through the interpreter's handler
						const auto* block = chain->getBlock(0x100);
												ASSERT_NE(nullptr, block);
						EXPECT_EQ(0u, block->fallbackCount);
					}
				}
			}
			EXPECT_EQ(0u, log.count("JIT failed"));
		}

		INSTANTIATE_TEST_SUITE_P(Modes, JitAlu, ::testing::Range<size_t>(0, std::size(kModes)),
			[](const ::testing::TestParamInfo<size_t>& _info)
			{
				std::string n = kModes[_info.param].name;
				for(auto& ch : n)
					ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
				return n;
			});

		// The translator's own decision, per word and mode, before anything is emitted.
		TEST(JitAluTranslation, EveryFormIsTranslatedInEveryMode)
		{
			for(const auto& mode : kModes)
			{
				Machine m;
				m.regs().sr = (m.regs().sr & ~0xff00ffu) | mode.sr;
				m.dsp->getJit().checkModeChange();
				const TranslatorProbe probe(m);
				for(const auto& c : cases())
				{
					if(c.withMove && mode.sr)
						continue;
					EXPECT_TRUE(probe.translates(0x100, c.words[0], c.words.size() > 1 ? c.words[1] : 0)) << mode.name << " " << c.name << " " << std::hex << c.words[0];
				}
			}
		}
	}
}
