// Moves in sixteen-bit arithmetic (SR's SA), alone and under a scaling mode: every move form over every register
// class, run as host code and through the interpreter from identical states, in every memory layout. The states
// hold accumulators that fit 16 bits, that limit (each sign), that limit only when scaled, and X/Y words whose
// low byte and upper 16 bits differ. No word of a case may run through the interpreter's handler.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr uint32_t kSrS0 = 1u << SRB_S0, kSrS1 = 1u << SRB_S1, kSrSA = 1u << SRB_SA;
		// register codes of the six-bit table
		enum : uint32_t { X0 = 4, X1, Y0, Y1, A0, B0, A2, B2, A1, B1, A, B, R2 = 18, N3 = 27 };
		constexpr uint32_t kDataRegisters[] = {X0, X1, Y0, Y1, A0, B0, A2, B2, A1, B1, A, B, R2, N3};
		// ALU bytes beside a move
		constexpr TWord kAddX0A = 0x40, kAddY1B = 0x78;
		constexpr TWord kLc = 31;			// the control register code of LC

		struct MoveCase
		{
			std::string name;
			std::vector<TWord> words;
		};

		struct RegisterState
		{
			uint64_t a, b, x, y;
		};

		const RegisterState kStates[] = {
			// fit 16 bits; X/Y with low bytes set
			{0x00123456789abc00ull, 0xffedcba987654300ull, 0x7fff8000ff80ull, 0x800001ffffffull},
			// A limits positive, B negative
			{0x0080000000000000ull, 0xff7fffff00000000ull, 0x123456800000ull, 0x00007f7fffffull},
			// the largest values that fit, which scaling up limits
			{0x007fffffffffff00ull, 0xff80000000000000ull, 0x0000ff7fff00ull, 0xff8000000080ull},
			// far beyond 16 bits
			{0x7fffffffffffff00ull, 0x8000000000000000ull, 0x800000000001ull, 0x0100ff00ff01ull},
			// the 16-bit bounds: A at $7FFF, B one below $8000; X1 $8000 and X0 $7FFF in their upper 16 bits, the
			// class II words (low 16 bits) $FF00 and $8000
			{0x007fff0000000000ull, 0xff7fff0000000000ull, 0x8000007fff00ull, 0x7fffff008000ull},
			// A at -$8000; the class II words $7FFF and $8000 below upper bits that are not their sign
			{0xff80000000000000ull, 0x0000ffff00000000ull, 0x007fff017fffull, 0xff8000fe8000ull},
		};

		std::vector<MoveCase> moveCases()
		{
			std::vector<MoveCase> c;
			const auto add = [&c](std::string _name, std::vector<TWord> _words) { c.push_back({std::move(_name), std::move(_words)}); };

			for(const uint32_t d : kDataRegisters)
			{
				const std::string r = "Reg" + std::to_string(d);
				for(const uint32_t byte : {0x80u, 0x7fu})
					add("Short" + std::to_string(byte) + "To" + r, {enc(Move_xx, {{'d', d}, {'i', byte}})});
				for(const uint32_t w : {0u, 1u})
				{
					const std::string dir = w ? "Load" : "Store";
					add("X" + dir + r, {enc(Movex_ea, {{'d', d}, {'W', w}, {'M', 3}, {'R', 0}})});
					add("Y" + dir + r, {enc(Movey_ea, {{'d', d}, {'W', w}, {'M', 4}, {'R', 4}})});
					add("XAbsolute" + dir + r, {enc(Movex_ea, {{'d', d}, {'W', w}, {'M', 6}, {'R', 0}}), 0x32});
					add("YShort" + dir + r, {enc(Movey_aa, {{'d', d}, {'W', w}, {'a', 0x33}})});
					add("XDisplacement" + dir + r, {enc(Movex_Rnxxxx, {{'D', d}, {'W', w}, {'R', 0}}), 2});
					add("MovemP" + dir + r, {enc(Movem_ea, {{'d', d}, {'W', w}, {'M', 3}, {'R', 0}})});
					add("Movec" + std::string(w ? "To" : "From") + "Lc" + r, {enc(Movec_S1D2, {{'e', d}, {'W', w}, {'D', kLc}})});
					add("Movep" + std::string(w ? "To" : "From") + "Pp" + r, {enc(Movep_Spp, {{'s', 0}, {'W', w}, {'d', d}, {'p', 0x08}})});
					add("Movep" + std::string(w ? "To" : "From") + "Qq" + r, {enc(Movep_SYqq, {{'W', w}, {'d', d}, {'q', 0x3f}})});
				}
				add("Immediate800080To" + r, {enc(Movex_ea, {{'d', d}, {'W', 1}, {'M', 6}, {'R', 4}}), 0x800080});
				add("Immediate00ff7fTo" + r, {enc(Movey_ea, {{'d', d}, {'W', 1}, {'M', 6}, {'R', 4}}), 0x00ff7f});
				add("LuaTo" + r, {enc(Lua_ea, {{'M', 3}, {'R', 0}, {'d', d}})});
				for(const uint32_t s : {X0, Y1, A, B, A0, B1, A2, R2})
				{
					if(s != d)
						add("Reg" + std::to_string(s) + "To" + r, {enc(Mover, {{'e', s}, {'d', d}})});
				}
			}
			// codes 0-3, which only these forms take: a store moves X0-Y1 (code + 4), a load and an address load
			// write nothing
			for(uint32_t d = 0; d < 4; ++d)
			{
				for(const uint32_t w : {0u, 1u})
				{
					const std::string dir = w ? "Load" : "Store";
					add("XDisplacement" + dir + "Code" + std::to_string(d), {enc(Movex_Rnxxxx, {{'D', d}, {'W', w}, {'R', 0}}), 2});
					add("YDisplacement" + dir + "Code" + std::to_string(d), {enc(Movey_Rnxxxx, {{'D', d}, {'W', w}, {'R', 4}}), 0xfffffe});
				}
			}
			// the address loads into every code of their five-bit field
			for(uint32_t d = 0; d < 32; ++d)
			{
				const std::string n = "Code" + std::to_string(d);
				add("LraRnTo" + n, {enc(Lra_Rn, {{'R', 4}, {'d', d}})});
				add("LraTo" + n, {enc(Lra_xxxx, {{'d', d}}), 0xff7f00});
				add("LuaMinusTo" + n, {enc(Lua_ea, {{'M', 2}, {'R', 0}, {'d', d}})});
				// the displacement form's four-bit field: R0-R7, N0-N7
				if(d < 16)
					add("LuaDisplacementToRn" + std::to_string(d), {enc(Lua_Rn, {{'R', 4}, {'a', 0x7e}, {'d', d}})});
			}
			for(const uint32_t d : {X0, X1, Y0, Y1, A0, B0, A2, B2, A1, B1, A, B})
			{
				for(const uint32_t w : {0u, 1u})
					add("YShortDisplacement" + std::string(w ? "Load" : "Store") + std::to_string(d), {enc(Movey_Rnxxx, {{'D', d}, {'W', w}, {'R', 4}, {'a', 0x7f}})});
			}

			// X:R and R:Y, class I and II
			for(uint32_t f = 0; f < 4; ++f)
			{
				for(uint32_t d = 0; d < 2; ++d)
				{
					for(uint32_t to = 0; to < 2; ++to)
					{
						const std::string n = std::to_string(f) + std::to_string(d) + std::to_string(to);
						for(const uint32_t w : {0u, 1u})
						{
							add("XR" + std::string(w ? "Load" : "Store") + n, {enc(Movexr_ea, {{'f', f}, {'d', d}, {'F', to}, {'W', w}, {'M', 3}, {'R', 0}})});
							add("RY" + std::string(w ? "Load" : "Store") + n, {enc(Moveyr_ea, {{'d', d}, {'e', to}, {'f', f}, {'W', w}, {'M', 2}, {'R', 4}})});
						}
						add("XRImmediate" + n, {enc(Movexr_ea, {{'f', f}, {'d', d}, {'F', to}, {'W', 1}, {'M', 6}, {'R', 4}}), 0xff8001});
					}
				}
			}
			for(uint32_t d = 0; d < 2; ++d)
			{
				add("ClassIIX" + std::to_string(d), {enc(Movexr_A, {{'d', d}, {'M', 3}, {'R', 0}})});
				add("ClassIIY" + std::to_string(d), {enc(Moveyr_A, {{'d', d}, {'M', 4}, {'R', 4}})});
				// the immediate field is word B as the address, in memory, in the external range, beyond the memory
				// and in the peripheral range (a plain-memory write drops it)
				for(const TWord at : {0x32u, 0x1900u, 0x3000u, 0xffffc8u})
				{
					const std::string n = std::to_string(d) + "At" + std::to_string(at);
					add("ClassIIXImmediate" + n, {enc(Movexr_A, {{'d', d}, {'M', 6}, {'R', 4}}), at});
					add("ClassIIYImmediate" + n, {enc(Moveyr_A, {{'d', d}, {'M', 6}, {'R', 4}}), at});
				}
				add("ClassIIXAbsolute" + std::to_string(d), {enc(Movexr_A, {{'d', d}, {'M', 6}, {'R', 0}}), 0x33});
			}

			// long moves, every LLL both ways
			for(uint32_t lll = 0; lll < 8; ++lll)
			{
				for(const uint32_t w : {0u, 1u})
				{
					const std::string n = std::to_string(lll) + (w ? "Load" : "Store");
					add("Long" + n, {enc(Movel_ea, {{'L', lll}, {'W', w}, {'M', 3}, {'R', 0}})});
					add("LongShort" + n, {enc(Movel_aa, {{'L', lll}, {'W', w}, {'a', 0x31}})});
				}
			}

			// XY moves, every register pair and direction
			for(uint32_t e = 0; e < 4; ++e)
			{
				for(uint32_t f = 0; f < 4; ++f)
				{
					for(uint32_t dirs = 0; dirs < 4; ++dirs)
					{
						add("XY" + std::to_string(e) + std::to_string(f) + "Dir" + std::to_string(dirs),
							{enc(Movexy, {{'e', e}, {'f', f}, {'W', dirs & 1}, {'w', dirs >> 1}, {'M', 3}, {'R', 0}, {'m', 3}, {'r', 0}})});
					}
				}
			}

			// beside an ALU half: the move reads or writes the other accumulator, or reads the one the ALU writes
			add("AddBesideLoadB", {enc(Movex_ea, {{'d', B}, {'W', 1}, {'M', 3}, {'R', 0}}) | kAddX0A});
			add("AddBesideStoreA", {enc(Movex_ea, {{'d', A}, {'W', 0}, {'M', 3}, {'R', 0}}) | kAddX0A});
			add("AddBesideXYLoadX0StoreB", {enc(Movexy, {{'e', 0}, {'f', 3}, {'W', 1}, {'w', 0}, {'M', 3}, {'R', 0}, {'m', 3}, {'r', 0}}) | kAddY1B});
			add("AddBesideLongStoreB", {enc(Movel_ea, {{'L', 5}, {'W', 0}, {'M', 3}, {'R', 0}}) | kAddY1B});
			return c;
		}

		struct SixteenCase
		{
			std::string name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
		};

		const std::vector<SixteenCase>& sixteenCases()
		{
			static const std::vector<SixteenCase> cases = []
			{
				std::vector<SixteenCase> v;
				const struct { const char* name; uint32_t sr; } modes[] = {{"", kSrSA}, {"Down", kSrSA | kSrS0}, {"Up", kSrSA | kSrS1}};
				for(const auto& mode : modes)
				{
					for(const auto& mv : moveCases())
					{
						for(size_t s = 0; s < std::size(kStates); ++s)
						{
							const uint32_t sr = mode.sr;
							const RegisterState state = kStates[s];
							v.push_back({std::string("Sixteen") + mode.name + mv.name + "State" + std::to_string(s), mv.words, [sr, state](Machine& _m)
							{
								auto& r = _m.regs();
								r.sr = (r.sr & ~(kSrS0 | kSrS1 | kSrSA | 0xffu)) | sr;
								r.a = static_cast<int64_t>(state.a);
								r.b = static_cast<int64_t>(state.b);
								r.x = state.x;
								r.y = state.y;
								r.r[0] = 0x30;
								r.r[4] = 0x34;
								r.n[4] = 1;
								_m.dsp->set_m(0, 0xffffff);
								_m.dsp->set_m(4, 0xffffff);
								// memory words whose upper 16 bits and low byte differ, each sign
								const TWord words[] = {0x00ff80, 0xff8001, 0x7fffff, 0x800000, 0x123456};
								for(TWord i = 0; i < 8; ++i)
								{
									for(const auto area : {MemArea_X, MemArea_Y, MemArea_P})
									{
										EMemArea ar = area;
										_m.memory.dspWrite(ar, 0x30 + i, words[(i + area) % std::size(words)]);
									}
								}
							}});
						}
					}
				}

				// loop counts read from a register in sixteen-bit arithmetic: X0's and A's upper 16 bits
				const auto countSetup = [](Machine& _m)
				{
					auto& r = _m.regs();
					r.sr = (r.sr & ~(kSrS0 | kSrS1 | 0xffu)) | kSrSA;
					r.x = (r.x & ~0xffffffull) | 0x0003ff;
					r.a = 0x0000020000000000ll;
				};
				v.push_back({"SixteenDoByX0", {enc(Do_S, {{'D', X0}}), 0x102, 0x200048 /* ADD X0,B */}, countSetup});
				v.push_back({"SixteenDorByA", {enc(Dor_S, {{'D', A}}), 2, 0x200048}, countSetup});
				v.push_back({"SixteenRepByX0", {enc(Rep_S, {{'d', X0}}), 0x200048}, countSetup});
				return v;
			}();
			return cases;
		}

		class JitMovesSixteen : public ::testing::TestWithParam<MemoryVariant> {};

		TEST_P(JitMovesSixteen, MatchInterpreterAsHostCode)
		{
			expectCasesAsHostCode(GetParam(), sixteenCases(), 1000);
		}

		INSTANTIATE_TEST_SUITE_P(EveryMemory, JitMovesSixteen, ::testing::ValuesIn(kEveryMemoryVariant), memoryVariantName);

		// The translator's own decision for each case's first word in sixteen-bit arithmetic, before anything is
		// emitted.
		TEST(JitMovesSixteenTranslation, EveryFormIsTranslated)
		{
			LogCapture log;
			Machine m;
			for(const auto& c : sixteenCases())
			{
				c.setup(m);
				m.dsp->getJit().checkModeChange();
				ASSERT_TRUE(m.dsp->getJit().getCurrentChain()->getMode().testSR(SRB_SA)) << c.name;
				const TranslatorProbe probe(m);
				EXPECT_TRUE(probe.translates(0x100, c.words[0], c.words.size() > 1 ? c.words[1] : 0)) << c.name;
			}
		}

		// The conversions themselves, on values worked out by hand: what the sixteen-bit forms leave in the
		// registers and in memory, so that the JIT and the interpreter cannot agree on a wrong value unseen.
		TEST(JitMovesSixteenTranslation, ConvertsAsSixteenBitArithmeticDoes)
		{
			LogCapture log;
			const Program prog = selfJumpProgram({
				enc(Movex_ea, {{'d', X0}, {'W', 1}, {'M', 6}, {'R', 4}}), 0x12ab34,	// MOVE #$12AB34,X0: X0 = $AB3400
				enc(Mover, {{'e', X0}, {'d', A}}),									// A = $FF:AB3400:000000
				enc(Movex_ea, {{'d', B}, {'W', 0}, {'M', 3}, {'R', 0}}),			// B limits: X:$30 = $7FFF, L
				enc(Mover, {{'e', X0}, {'d', A1}}),									// A1 = $AB3400
			}, [](Machine& _m)
			{
				auto& r = _m.regs();
				r.sr = (r.sr & ~0xffu) | kSrSA;
				r.b = 0x0080000000000000ll;
				r.r[0] = 0x30;
				_m.dsp->set_m(0, 0xffffff);
			});
			Pair p;
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			const auto& r = p.jit.regs();
			EXPECT_EQ(0xab3400u, r.x & 0xffffff);
			EXPECT_EQ(0xffab340000000000ull, static_cast<uint64_t>(r.a) & 0xffffffff00000000ull) << std::hex << r.a;
			EXPECT_EQ(0x7fffu, p.jit.memory.get(MemArea_X, 0x30));
			EXPECT_NE(0u, r.sr & (1u << SRB_L));
			EXPECT_EQ(0u, chainFallbackWords(p.jit, prog.address, prog.end + 1));
		}

		// Codes 0-3 and the class II immediate field on values worked out by hand: a displacement store of code 0
		// moves X0's 16 bits, a displacement load and the address loads into codes 0-3 change nothing, and
		// A,X:#xxxx X0,A limits A to 16 bits (L) but stores it nowhere, and takes X0's low 16 bits into A.
		TEST(JitMovesSixteenTranslation, SpareCodesAndClassIIImmediateAsTheInterpreterTakesThem)
		{
			LogCapture log;
			const Program prog = selfJumpProgram({
				enc(Movex_Rnxxxx, {{'D', 1}, {'W', 1}, {'R', 0}}), 2,		// MOVE X:(R0+2),code 1: nothing
				enc(Movex_Rnxxxx, {{'D', 0}, {'W', 0}, {'R', 0}}), 2,		// MOVE code 0,X:(R0+2): X:$32 = $7FFF
				enc(Lra_Rn, {{'R', 0}, {'d', 3}}),							// LRA R0,code 3: nothing
				enc(Lua_ea, {{'M', 2}, {'R', 0}, {'d', 2}}),				// LUA (R0)-,code 2: nothing
				enc(Movexr_A, {{'d', 0}, {'M', 6}, {'R', 4}}), 0x33,		// A,X:#$33 X0,A: A limited (L), stored nowhere
			}, [](Machine& _m)
			{
				auto& r = _m.regs();
				r.sr = (r.sr & ~0xffu) | kSrSA;
				r.x = 0x8000007fff00ull;
				r.y = 0x123456654321ull;
				r.a = 0x0080000000000000ll;
				r.b = 0;
				r.r[0] = 0x30;
				_m.dsp->set_m(0, 0xffffff);
				for(const TWord at : {0x32u, 0x33u})
				{
					EMemArea area = MemArea_X;
					_m.memory.dspWrite(area, at, 0x111111);
				}
			});
			Pair p;
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			const auto& r = p.jit.regs();
			EXPECT_EQ(0x8000007fff00ull, r.x);
			EXPECT_EQ(0x123456654321ull, r.y);
			EXPECT_EQ(0u, static_cast<uint64_t>(r.b));
			EXPECT_EQ(0x30u, r.r[0]);
			EXPECT_EQ(0x007fffu, p.jit.memory.get(MemArea_X, 0x32));
			EXPECT_EQ(0x111111u, p.jit.memory.get(MemArea_X, 0x33));
			// X0's low 16 bits, $FF00, sign-extended from A1's bit 23
			EXPECT_EQ(0xffff000000000000ull, static_cast<uint64_t>(r.a));
			EXPECT_NE(0u, r.sr & (1u << SRB_L));
			EXPECT_EQ(0u, chainFallbackWords(p.jit, prog.address, prog.end + 1));
		}
	}
}
