// Every move form and every addressing mode run through compiled blocks and through the interpreter from
// identical states, in both memory layouts and with and without BMI1/BMI2; the words must be host code,
// not the interpreter's handlers run from a block.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/opcodes.h"
#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		// register codes of the six-bit table
		enum : uint32_t { X0 = 4, X1, Y0, Y1, A0, B0, A2, B2, A1, B1, A, B, R0 = 16, N0 = 24 };
		// program-control registers (DDDDD)
		enum : uint32_t { M0c = 0, EPc = 10, VBAc = 16, SCc = 17, SZc = 24, SRc = 25, OMRc = 26, SPc = 27, SSHc = 28, SSLc = 29, LAc = 30, LCc = 31 };
		// effective-address fields MMMRRR
		constexpr uint32_t eaPostDecN(const uint32_t _r) { return 0x00 | _r; }
		constexpr uint32_t eaPostIncN(const uint32_t _r) { return 0x08 | _r; }
		constexpr uint32_t eaPostDec(const uint32_t _r) { return 0x10 | _r; }
		constexpr uint32_t eaPostInc(const uint32_t _r) { return 0x18 | _r; }
		constexpr uint32_t eaNoUpdate(const uint32_t _r) { return 0x20 | _r; }
		constexpr uint32_t eaIndexed(const uint32_t _r) { return 0x28 | _r; }
		constexpr uint32_t eaAbsolute = 0x30;
		constexpr uint32_t eaImmediate = 0x34;
		constexpr uint32_t eaPreDec(const uint32_t _r) { return 0x38 | _r; }

		TWord movex(const uint32_t _read, const uint32_t _ea, const uint32_t _reg) { return enc(Movex_ea, {{'W', _read}, {'M', _ea >> 3}, {'R', _ea & 7}, {'d', _reg}}); }
		TWord movey(const uint32_t _read, const uint32_t _ea, const uint32_t _reg) { return enc(Movey_ea, {{'W', _read}, {'M', _ea >> 3}, {'R', _ea & 7}, {'d', _reg}}); }

		struct MoveCase
		{
			const char* name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
			bool periph = false;		// a DSP56362 set on the X side
			bool native = true;			// every word host code
		};

		// R1 at a buffer in X/Y memory, R2 and N registers for the forms that need them
		void addresses(Machine& _m)
		{
			auto& r = _m.regs();
			r.r[0] = 0x200; r.r[1] = 0x210; r.r[2] = 0x220; r.r[3] = 0x230; r.r[4] = 0x300; r.r[5] = 0x310; r.r[6] = 0x320; r.r[7] = 0x330;
			for(uint32_t i = 0; i < 8; ++i)
				r.n[i] = 3 + i;
		}

		// accumulators near the limits, so that every accumulator read limits once
		void bigAccumulators(Machine& _m)
		{
			addresses(_m);
			_m.regs().a = static_cast<int64_t>(0x0123456789abcd00ull);
			_m.regs().b = static_cast<int64_t>(0xfe80000000000100ull);
		}

		std::vector<MoveCase> moveCases()
		{
			std::vector<MoveCase> c;

			// X:ea and Y:ea: every MMM both ways, registers of every kind
			{
				std::vector<TWord> w;
				const uint32_t eas[] = {eaPostDecN(1), eaPostIncN(2), eaPostDec(3), eaPostInc(0), eaNoUpdate(1), eaIndexed(2), eaPreDec(3)};
				const uint32_t regs[] = {X0, X1, Y0, Y1, A0, B0, A2, B2, A1, B1, A, B, R0 + 5, N0 + 6};
				uint32_t i = 0;
				for(const uint32_t ea : eas)
				{
					for(const uint32_t reg : {regs[i % 14], regs[(i + 5) % 14]})
					{
						w.push_back(movex(0, ea, reg));
						w.push_back(movey(1, ea, regs[(i + 3) % 14]));
						w.push_back(movey(0, ea, reg));
						w.push_back(movex(1, ea, regs[(i + 9) % 14]));
						++i;
					}
				}
				c.push_back({"XYEffectiveAddressEveryModeAndRegister", w, bigAccumulators});
			}
			c.push_back({"AbsoluteAndImmediate", {
				movex(1, eaAbsolute, A), 0x000234, movey(0, eaAbsolute, B), 0x000235, movex(1, eaImmediate, X1), 0x123456,
				movey(1, eaImmediate, A), 0x800000, movex(1, eaImmediate, R0 + 3), 0x00beef, movey(1, eaAbsolute, N0 + 2), 0x000236,
				movex(0, eaAbsolute, A2), 0x000237, movey(1, eaImmediate, B0), 0xabcdef,
			}, bigAccumulators});
			c.push_back({"AddressRegisterAsSourceAndDestination", {
				movex(0, eaPostInc(0), R0), movex(1, eaPostInc(1), R0 + 1), movey(0, eaPreDec(2), R0 + 2), movey(1, eaIndexed(3), R0 + 3),
				movex(0, eaPostIncN(4), N0 + 4), movex(1, eaPostIncN(5), N0 + 5),
			}, addresses});
			c.push_back({"ShortAbsolute", {
				enc(Movex_aa, {{'W', 0}, {'a', 0x05}, {'d', A}}), enc(Movey_aa, {{'W', 1}, {'a', 0x3f}, {'d', B1}}),
				enc(Movex_aa, {{'W', 1}, {'a', 0x05}, {'d', R0 + 7}}), enc(Movey_aa, {{'W', 0}, {'a', 0x00}, {'d', Y1}}),
			}, bigAccumulators});
			c.push_back({"DisplacementLongAndShort", {
				enc(Movex_Rnxxxx, {{'R', 1}, {'W', 1}, {'D', A}}), 0x000010,
				enc(Movey_Rnxxxx, {{'R', 2}, {'W', 0}, {'D', B}}), 0xfffff0,
				enc(Movex_Rnxxxx, {{'R', 3}, {'W', 0}, {'D', R0 + 3}}), 0x000001,
				enc(Movey_Rnxxxx, {{'R', 4}, {'W', 1}, {'D', 32 + M0c + 6}}), 0x000004,
				enc(Movex_Rnxxx, {{'R', 5}, {'W', 1}, {'a', 0x3f}, {'D', X1}}),
				enc(Movey_Rnxxx, {{'R', 6}, {'W', 0}, {'a', 0x40}, {'D', A1}}),
				enc(Movex_Rnxxx, {{'R', 7}, {'W', 0}, {'a', 0x7f}, {'D', B}}),
			}, [](Machine& _m) { bigAccumulators(_m); _m.dsp->set_m(2, 15); _m.dsp->set_m(4, 0x8007); _m.regs().r[2] = 0x221; }});
			// X:R class I: the X side names X0, X1, A, B and the register half goes to Y0/Y1; R:Y the mirror image
			{
				std::vector<TWord> w;
				for(uint32_t ff = 0; ff < 4; ++ff)
				{
					for(const uint32_t read : {0u, 1u})
					{
						w.push_back(enc(Movexr_ea, {{'f', ff}, {'d', ff & 1}, {'F', read}, {'W', read}, {'M', 3}, {'R', ff}}));
						w.push_back(enc(Moveyr_ea, {{'d', ff >> 1}, {'e', ff & 1}, {'f', ff}, {'W', read}, {'M', 1}, {'R', 4 + ff}}));
					}
				}
				w.push_back(enc(Movexr_ea, {{'f', 1}, {'d', 0}, {'F', 1}, {'W', 1}, {'M', 6}, {'R', 4}}));
				w.push_back(0x654321);
				w.push_back(enc(Moveyr_ea, {{'d', 1}, {'e', 0}, {'f', 3}, {'W', 0}, {'M', 6}, {'R', 0}}));
				w.push_back(0x000240);
				c.push_back({"RegisterHalvesClassI", w, bigAccumulators});
			}
			c.push_back({"RegisterHalvesClassII", {
				enc(Movexr_A, {{'d', 0}, {'M', 3}, {'R', 0}}), enc(Moveyr_A, {{'d', 1}, {'M', 7}, {'R', 5}}),
				enc(Movexr_A, {{'d', 1}, {'M', 6}, {'R', 0}}), 0x000250, enc(Moveyr_A, {{'d', 0}, {'M', 5}, {'R', 2}}),
			}, bigAccumulators});
			{
				std::vector<TWord> w;
				for(uint32_t lll = 0; lll < 8; ++lll)
				{
					w.push_back(enc(Movel_ea, {{'L', lll}, {'W', 0}, {'M', 3}, {'R', lll}}));
					w.push_back(enc(Movel_ea, {{'L', (lll + 3) & 7}, {'W', 1}, {'M', 2}, {'R', lll}}));
				}
				w.push_back(enc(Movel_aa, {{'L', 4}, {'W', 0}, {'a', 0x11}}));
				w.push_back(enc(Movel_aa, {{'L', 6}, {'W', 1}, {'a', 0x11}}));
				w.push_back(enc(Movel_ea, {{'L', 5}, {'W', 1}, {'M', 6}, {'R', 0}}));
				w.push_back(0x000260);
				w.push_back(enc(Movel_ea, {{'L', 1}, {'W', 0}, {'M', 6}, {'R', 0}}));
				w.push_back(0x000261);
				c.push_back({"LongMoves", w, bigAccumulators});
			}
			{
				// every direction pair, every two-bit mode, both banks of the Y side
				std::vector<TWord> w;
				for(uint32_t i = 0; i < 16; ++i)
					w.push_back(enc(Movexy, {{'w', i & 1}, {'m', i & 3}, {'e', (i >> 1) & 3}, {'f', (i >> 2) & 3}, {'W', (i >> 1) & 1}, {'r', (i >> 3) | ((i & 1) << 2)}, {'M', (i >> 2) & 3}, {'R', i & 7}}));
				c.push_back({"XYEveryDirectionAndMode", w, [](Machine& _m) { bigAccumulators(_m); _m.dsp->set_m(0, 5); _m.dsp->set_m(5, 0x8003); _m.dsp->set_m(6, 99); _m.regs().r[6] = 0x380; }});
			}
			c.push_back({"RegisterAndImmediateMoves", {
				enc(Move_xx, {{'d', A0}, {'i', 0x81}}), enc(Move_xx, {{'d', B2}, {'i', 0x7f}}), enc(Move_xx, {{'d', A1}, {'i', 0xf0}}),
				enc(Move_xx, {{'d', B}, {'i', 0x80}}), enc(Move_xx, {{'d', Y0}, {'i', 0x12}}), enc(Move_xx, {{'d', N0 + 2}, {'i', 0xff}}),
				enc(Mover, {{'e', A2}, {'d', X0}}), enc(Mover, {{'e', B}, {'d', A0}}), enc(Mover, {{'e', R0 + 1}, {'d', B2}}),
				enc(Mover, {{'e', A}, {'d', A1}}), enc(Mover, {{'e', B0}, {'d', N0 + 7}}), enc(Mover, {{'e', Y1}, {'d', B}}),
				enc(Move_ea, {{'M', 0}, {'R', 1}}), enc(Move_ea, {{'M', 1}, {'R', 2}}), enc(Move_ea, {{'M', 2}, {'R', 3}}), enc(Move_ea, {{'M', 3}, {'R', 4}}),
			}, bigAccumulators});
			c.push_back({"LraAndLua", {
				enc(Lra_Rn, {{'R', 3}, {'d', R0 + 6}}), enc(Lra_xxxx, {{'d', N0 + 1}}), 0xffffe0, enc(Lra_xxxx, {{'d', A}}), 0x000040,
				enc(Lua_ea, {{'M', 0}, {'R', 1}, {'d', R0 + 2}}), enc(Lua_ea, {{'M', 1}, {'R', 2}, {'d', N0 + 3}}),
				enc(Lua_ea, {{'M', 2}, {'R', 3}, {'d', R0 + 3}}), enc(Lua_ea, {{'M', 3}, {'R', 4}, {'d', X1}}),
				enc(Lua_Rn, {{'a', 0x7f}, {'R', 5}, {'d', 0x2}}), enc(Lua_Rn, {{'a', 0x21}, {'R', 6}, {'d', 0xb}}),
			}, [](Machine& _m) { addresses(_m); _m.dsp->set_m(2, 7); _m.dsp->set_m(5, 0x800f); }});
			// alongside data ALU operations: the move half reads what the ALU half has not changed yet
			c.push_back({"ParallelWithDataAlu", {
				movex(0, eaPostIncN(0), A) | 0x20 /* ADD X,A */, movey(1, eaPreDec(1), B) | 0x10 /* ADD B,A */,
				enc(Movexr_ea, {{'f', 2}, {'d', 0}, {'F', 0}, {'W', 0}, {'M', 1}, {'R', 2}}) | 0x18 /* ADD A,B */,
				enc(Moveyr_ea, {{'d', 1}, {'e', 1}, {'f', 1}, {'W', 1}, {'M', 5}, {'R', 3}}) | 0x13 /* CLR A */,
				enc(Movexr_A, {{'d', 0}, {'M', 2}, {'R', 4}}) | 0x1b /* CLR B */,
				enc(Mover, {{'e', B}, {'d', X0}}) | 0x10, enc(Move_xx, {{'d', Y1}, {'i', 0x42}}) | 0x1b,
				movex(1, eaAbsolute, X1) | 0x30 /* ADD Y,A */, 0x000270,
				enc(Movel_aa, {{'L', 0}, {'W', 1}, {'a', 0x12}}) | 0x3c /* SUB Y,B */,
				enc(Movel_ea, {{'L', 5}, {'W', 0}, {'M', 3}, {'R', 5}}) | 0x20 /* ADD X,A */,
			}, [](Machine& _m) { bigAccumulators(_m); _m.dsp->set_m(0, 9); _m.dsp->set_m(3, 0x8001); }});
			// MOVEC: every control register both ways that keeps the program running
			{
				std::vector<TWord> w;
				for(const uint32_t ctrl : {EPc, VBAc, SCc, SZc, OMRc, SPc, LAc, LCc})
				{
					w.push_back(enc(Movec_S1D2, {{'W', 0}, {'e', X0}, {'D', ctrl}}));
					w.push_back(enc(Movec_xx, {{'i', 0x80 + ctrl}, {'D', ctrl}}));
					w.push_back(enc(Movec_ea, {{'W', 0}, {'M', 3}, {'R', 0}, {'S', ctrl & 1}, {'D', ctrl}}));
					w.push_back(enc(Movec_ea, {{'W', 1}, {'M', 3}, {'R', 1}, {'S', 0}, {'D', ctrl}}));
					w.push_back(enc(Movec_aa, {{'W', 0}, {'a', ctrl}, {'S', 1}, {'D', ctrl}}));
					w.push_back(enc(Movec_S1D2, {{'W', 1}, {'e', X0}, {'D', ctrl}}));
				}
				w.push_back(enc(Movec_ea, {{'W', 1}, {'M', 6}, {'R', 4}, {'D', OMRc}}));
				w.push_back(0x000345);
				w.push_back(enc(Movec_S1D2, {{'W', 0}, {'e', B1}, {'D', SRc}}));
				w.push_back(enc(Movec_ea, {{'W', 0}, {'M', 6}, {'R', 0}, {'S', 1}, {'D', SRc}}));
				w.push_back(0x000280);
				c.push_back({"ControlRegisters", w, [](Machine& _m) { addresses(_m); _m.regs().x = 0x000003000009ull; _m.regs().sp = 3; }});
			}
			c.push_back({"ModifierWritesChangeTheMode", {
				enc(Movec_xx, {{'i', 7}, {'D', M0c + 0}}), movex(1, eaPostInc(0), X0), movex(1, eaPostInc(0), X1),
				enc(Movec_S1D2, {{'W', 1}, {'e', N0 + 1}, {'D', M0c + 1}}), movey(1, eaPostIncN(1), Y0),
				enc(Movec_ea, {{'W', 1}, {'M', 6}, {'R', 4}, {'D', M0c + 2}}), 0x008003, movey(0, eaPostInc(2), A),
				enc(Movec_S1D2, {{'W', 0}, {'e', R0 + 3}, {'D', M0c + 2}}),
			}, [](Machine& _m) { addresses(_m); _m.regs().r[0] = 0x106; _m.regs().n[1] = 0x20; }});
			c.push_back({"StatusRegisterWriteAndRead", {
				0x200020, enc(Movec_S1D2, {{'W', 0}, {'e', X1}, {'D', SRc}}), 0x200014,
				enc(Movec_xx, {{'i', 0x05}, {'D', SRc}}), enc(Movec_S1D2, {{'W', 0}, {'e', A1}, {'D', SRc}}),
				enc(Movec_S1D2, {{'W', 1}, {'e', B0}, {'D', SRc}}),
			}, [](Machine& _m) { _m.regs().sr = 0xc00300; _m.regs().b = 0x1234500; }, false, true});
			c.push_back({"SystemStack", {
				enc(Movec_S1D2, {{'W', 1}, {'e', X0}, {'D', SSHc}}), enc(Movec_S1D2, {{'W', 1}, {'e', X1}, {'D', SSLc}}),
				enc(Movec_S1D2, {{'W', 0}, {'e', Y0}, {'D', SSLc}}), enc(Movec_S1D2, {{'W', 0}, {'e', Y1}, {'D', SSHc}}),
				enc(Movec_S1D2, {{'W', 0}, {'e', A1}, {'D', SPc}}), enc(Movec_S1D2, {{'W', 0}, {'e', B0}, {'D', SCc}}),
			}, [](Machine& _m) { addresses(_m); _m.regs().x = 0x123456abcdefull; }});
			// MOVEM: P memory both ways; the writes change a word of this program that runs later
			c.push_back({"ProgramMemory", {
				enc(Movem_ea, {{'W', 1}, {'M', 3}, {'R', 0}, {'d', A}}), enc(Movem_ea, {{'W', 1}, {'M', 6}, {'R', 0}, {'d', R0 + 2}}), 0x000108,
				enc(Movem_aa, {{'W', 1}, {'a', 0x10}, {'d', Y1}}), enc(Movem_aa, {{'W', 0}, {'a', 0x11}, {'d', A1}}),
				enc(Movem_ea, {{'W', 0}, {'M', 6}, {'R', 0}, {'d', X0}}), 0x000107,
				0x200013,		// CLR A: replaced by the word above before it runs
				enc(Movem_ea, {{'W', 0}, {'M', 3}, {'R', 1}, {'d', R0 + 1}}),
			}, [](Machine& _m) { addresses(_m); _m.regs().r[0] = 0x100; _m.regs().r[1] = 0x500; _m.regs().x = 0x200020ull; }});
			// peripherals through the DSP56362 set: registers without timing behind them
			c.push_back({"PeripheralMovep", {
				enc(Movep_Spp, {{'s', 0}, {'W', 1}, {'d', X0}, {'p', 0x08}}), enc(Movep_Spp, {{'s', 0}, {'W', 0}, {'d', A}, {'p', 0x08}}),
				enc(Movep_SXqq, {{'W', 1}, {'d', X1}, {'q', 0x15}}), enc(Movep_SXqq, {{'W', 0}, {'d', B1}, {'q', 0x15}}),
				enc(Movep_SYqq, {{'W', 1}, {'d', Y1}, {'q', 0x01}}), enc(Movep_SYqq, {{'W', 0}, {'d', R0 + 3}, {'q', 0x01}}),
				enc(Movep_ppea, {{'s', 0}, {'W', 1}, {'M', 3}, {'R', 1}, {'S', 1}, {'p', 0x09}}),
				enc(Movep_ppea, {{'s', 0}, {'W', 0}, {'M', 0}, {'R', 2}, {'S', 0}, {'p', 0x09}}),
				enc(Movep_ppea, {{'s', 0}, {'W', 1}, {'M', 6}, {'R', 4}, {'p', 0x3a}}), 0x123456,
				enc(Movep_Xqqea, {{'W', 1}, {'M', 7}, {'R', 3}, {'S', 0}, {'q', 0x16}}),
				enc(Movep_Xqqea, {{'W', 0}, {'M', 4}, {'R', 4}, {'S', 1}, {'q', 0x16}}),
				enc(Movep_Yqqea, {{'W', 1}, {'M', 1}, {'R', 5}, {'S', 1}, {'q', 0x00}}),
				enc(Movep_Yqqea, {{'W', 0}, {'M', 6}, {'R', 0}, {'S', 0}, {'q', 0x00}}), 0x000290,
				enc(Movep_eapp, {{'s', 0}, {'W', 1}, {'M', 4}, {'R', 0}, {'p', 0x3b}}),
				enc(Movep_eaqq, {{'W', 1}, {'M', 5}, {'R', 0}, {'S', 0}, {'q', 0x1f}}),
				enc(Movep_eaqq, {{'W', 0}, {'M', 6}, {'R', 0}, {'S', 0}, {'q', 0x1f}}), 0x000120,
			}, [](Machine& _m) { bigAccumulators(_m); _m.regs().r[0] = 0x100; }, true});
			c.push_back({"PeripheralsByEffectiveAddress", {
				movex(0, eaNoUpdate(0), X0), movex(1, eaPostInc(0), A), movex(1, eaAbsolute, B), 0xffffc9, movex(0, eaAbsolute, A), 0xffffc9,
				enc(Movexr_ea, {{'f', 1}, {'d', 0}, {'F', 0}, {'W', 0}, {'M', 4}, {'R', 1}}),
				enc(Movec_ea, {{'W', 0}, {'M', 4}, {'R', 1}, {'S', 0}, {'D', OMRc}}), enc(Movec_ea, {{'W', 1}, {'M', 4}, {'R', 1}, {'S', 0}, {'D', LCc}}),
			}, [](Machine& _m) { bigAccumulators(_m); _m.regs().r[0] = 0xffffc8; _m.regs().r[1] = 0xfffffa; }, true});
			// sixteen-bit compatibility: the peripheral range begins at $FF80
			c.push_back({"PeripheralsInCompatibilityMode", {
				movex(0, eaAbsolute, X0), 0x00ffc8, movex(1, eaAbsolute, B), 0x00ffc8, movex(0, eaNoUpdate(0), X1), movex(1, eaNoUpdate(0), A),
			}, [](Machine& _m) { addresses(_m); _m.regs().sr |= 1u << 13; _m.regs().r[0] = 0x00ff95; }, true});
			// a repeated P write changes three words of a subroutine that ran (and was compiled) before: every one
			// of them must be thrown away, not only the last
			c.push_back({"RepeatedProgramWriteOverCompiledCode", {
				0x0d0110,					// JSR $110
				moveImmR(0), 0x000110,		// MOVE #$110,R0
				repImm(3), 0x075884,		// REP #3  MOVE(M) X0,P:(R0)+
				0x0d0110,					// JSR $110
			}, [](Machine& _m)
			{
				for(TWord a = 0x110; a < 0x113; ++a)
					_m.dsp->memWriteP(a, 0x200020);		// ADD X,A
				_m.dsp->memWriteP(0x113, 0x00000c);		// RTS
				_m.regs().x = 0x200038;					// X0: ADD Y,B
			}, false, false});
			// each repetition of a MOVEC into M5 addresses through R5 in the mode the one before left (reduced from
			// the differential run with native REP, seed 30100584)
			c.push_back({"RepeatedModifierWriteThroughItsOwnRegister", {
				repImm(7), enc(Movec_ea, {{'W', 1}, {'M', 1}, {'R', 5}, {'S', 0}, {'D', M0c + 5}}), movex(1, eaPostInc(5), X0),
			}, [](Machine& _m)
			{
				addresses(_m);
				const TWord ms[] = {0x000007, 0x008003, 0x000000, 0x00ffff, 0x000063, 0x00800f, 0x000004};
				for(TWord i = 0; i < 7; ++i)
				{
					EMemArea x = MemArea_X;
					_m.memory.dspWrite(x, 0x310 + 5 * i, ms[i]);
				}
				_m.regs().n[5] = 5;
			}, false, true});
			// the same with a jump to the written words after it in the same block
			c.push_back({"RepeatedProgramWriteBeforeAJumpToIt", {
				moveImmR(0), 0x000110, repImm(3), 0x075884, 0x0c0110,
			}, [](Machine& _m)
			{
				for(TWord a = 0x110; a < 0x113; ++a)
					_m.dsp->memWriteP(a, 0x200020);		// ADD X,A
				_m.dsp->memWriteP(0x113, 0x0c0105);		// JMP $105
				_m.regs().x = 0x200038;
			}, false, false});
			return c;
		}

		using Variant = MemoryVariant;

		class JitMoves : public ::testing::TestWithParam<std::tuple<size_t, Variant>> {};

		TEST_P(JitMoves, MatchInterpreterAsHostCode)
		{
			const auto [index, variant] = GetParam();
			const auto all = moveCases();
			const auto& c = all[index];

			SeamScope scope(memorySeams(variant.plainMemory, variant.bmi));

			const Program prog = selfJumpProgram(c.words, c.setup);

			expectAlikeFromSeeds(c.name, prog, c.periph, variant.externalStart, 100000, [&](Pair& _p)
			{
				if(c.native)
				{
					EXPECT_EQ(0u, chainFallbackWords(_p.jit, prog.address, prog.end + 1));
				}
			});
		}

		std::string caseName(const ::testing::TestParamInfo<std::tuple<size_t, Variant>>& _info)
		{
			const auto [index, variant] = _info.param;
			return std::string(moveCases()[index].name) + memoryVariantSuffix(variant);
		}

		INSTANTIATE_TEST_SUITE_P(EveryForm, JitMoves, ::testing::Combine(
			::testing::Range<size_t>(0, moveCases().size()),
			::testing::ValuesIn(kEveryMemoryVariant)), caseName);
	
		// Address-register updates in every ea form, displacements, LUA and XY moves on R0 and R4 under one
		// modifier, run twice.
		std::vector<TWord> aguProgram()
		{
			const std::vector<TWord> once = {
				movex(1, eaPostInc(0), X0), movex(1, eaPostDec(0), X1), movex(1, eaPostIncN(0), Y0), movex(1, eaPostDecN(0), Y1),
				movey(0, eaIndexed(0), A), movey(1, eaPreDec(0), B), movex(0, eaNoUpdate(0), X0),
				enc(Movex_Rnxxxx, {{'R', 0}, {'W', 1}, {'D', X1}}), 0x000005,
				enc(Movey_Rnxxxx, {{'R', 0}, {'W', 0}, {'D', Y0}}), 0xfffff9,
				enc(Movex_Rnxxx, {{'R', 0}, {'W', 1}, {'a', 0x41}, {'D', Y1}}),
				enc(Lua_ea, {{'M', 1}, {'R', 0}, {'d', R0 + 1}}), enc(Lua_ea, {{'M', 2}, {'R', 4}, {'d', N0 + 2}}),
				enc(Lua_Rn, {{'a', 0x0b}, {'R', 0}, {'d', 3}}), enc(Move_ea, {{'M', 1}, {'R', 4}}),
				enc(Movexy, {{'w', 1}, {'m', 2}, {'e', 0}, {'f', 1}, {'W', 1}, {'r', 0}, {'M', 1}, {'R', 0}}),	// X:(R0)+N0 Y:(R4)-
				enc(Movexy, {{'w', 0}, {'m', 1}, {'e', 1}, {'f', 0}, {'W', 0}, {'r', 0}, {'M', 3}, {'R', 0}}),	// X:(R0)+ Y:(R4)+N4
			};
			std::vector<TWord> w = once;
			w.insert(w.end(), once.begin(), once.end());
			return w;
		}

		struct AguCase
		{
			const char* name;
			TWord m;
			TWord r;
			TWord n;
		};

		std::vector<AguCase> aguCases()
		{
			return {
				{"LinearWrapsAt24Bits", 0xffffff, 0xfffffe, 0x000003},
				{"LinearNegativeStep", 0xffffff, 0x000040, 0xfffffc},
				{"Modulo8AtTheTop", 7, 0x107, 3},
				{"Modulo8AtTheBottom", 7, 0x100, 0xfffffd},
				{"Modulo8StepOfItsSize", 7, 0x106, 8},
				{"Modulo8StepOfTwiceItsSize", 7, 0x101, 16},
				{"Modulo8StepBeyondItsSize", 7, 0x106, 13},
				{"Modulo8NegativeStepBeyondItsSize", 7, 0x101, 0xfffff3},
				{"Modulo2", 1, 0x101, 1},
				{"Modulo3", 2, 0x102, 2},
				{"Modulo13", 12, 0x21c, 5},
				{"Modulo100AtTheTop", 99, 0x263, 1},
				{"Modulo100AtTheBottom", 99, 0x200, 0xffff9c},
				{"Modulo100StepAboveItsSize", 99, 0x250, 130},
				{"Modulo1024", 1023, 0x7ff, 0x3ff},
				{"ModuloRegisterAboveTheBuffer", 9, 0x10e, 4},
				{"MultipleWrap8", 0x8007, 0x106, 5},
				{"MultipleWrap256Negative", 0x80ff, 0x1f0, 0xfffe00},
				{"MultipleWrapOfOne", 0x8000, 0x123, 7},
				{"MultipleWrapNotAPowerOfTwo", 0x96a9, 0x533, 0x41},
				{"MultipleWrapHighBits", 0xc00f, 0x44e, 3},
				{"BitReverse", 0, 0x100, 0x10},
				{"BitReverseLargeStep", 0, 0x5a5, 0x400},
			};
		}

		class JitAddressGeneration : public ::testing::TestWithParam<std::tuple<size_t, Variant>> {};

		TEST_P(JitAddressGeneration, MatchesInterpreterAsHostCode)
		{
			const auto [index, variant] = GetParam();
			const auto c = aguCases()[index];

			SeamScope scope(memorySeams(variant.plainMemory, variant.bmi));

			const Program prog = selfJumpProgram(aguProgram(), [c](Machine& _m)
			{
				for(const uint32_t i : {0u, 4u})
				{
					_m.dsp->set_m(static_cast<int>(i), c.m);
					_m.regs().r[i] = c.r;
					_m.regs().n[i] = c.n;
				}
			});

			Pair p(false, variant.externalStart);
			p.randomize(5);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(0u, chainFallbackWords(p.jit, prog.address, prog.end + 1));
		}

		std::string aguCaseName(const ::testing::TestParamInfo<std::tuple<size_t, Variant>>& _info)
		{
			const auto [index, variant] = _info.param;
			return std::string(aguCases()[index].name) + memoryVariantSuffix(variant);
		}

		INSTANTIATE_TEST_SUITE_P(EveryMode, JitAddressGeneration, ::testing::Combine(
			::testing::Range<size_t>(0, aguCases().size()),
			::testing::Values(Variant{false, true, 0x1800}, Variant{false, false, 0x1800}, Variant{true, false, 0})), aguCaseName);

		// Steps of one in modulo arithmetic, which wrap out of line: runs of (Rn)+ and (Rn)- in ea and XY moves
		// over both ends of the buffer, from inside it, from its ends and from above it.
		std::vector<TWord> moduloStepProgram()
		{
			std::vector<TWord> w;
			for(int i = 0; i < 11; ++i)
				w.push_back(i & 1 ? movex(1, eaPostInc(0), X0) : movey(0, eaPostInc(4), A));
			for(int i = 0; i < 6; ++i)
				w.push_back(enc(Movexy, {{'w', 1}, {'m', 3}, {'e', 0}, {'f', 1}, {'W', 0}, {'r', 0}, {'M', 3}, {'R', 0}}));	// X:(R0)+ Y:(R4)+
			for(int i = 0; i < 23; ++i)
				w.push_back(i & 1 ? movex(1, eaPostDec(0), X1) : movey(0, eaPostDec(4), B));
			for(int i = 0; i < 6; ++i)
				w.push_back(enc(Movexy, {{'w', 0}, {'m', 2}, {'e', 1}, {'f', 0}, {'W', 1}, {'r', 0}, {'M', 2}, {'R', 0}}));	// X:(R0)- Y:(R4)-
			return w;
		}

		struct StepCase
		{
			const char* name;
			TWord m;
			TWord r;
		};

		const StepCase kStepCases[] = {
			{"Modulo8Inside", 7, 0x103},
			{"Modulo8AtTheTop", 7, 0x107},
			{"Modulo8AtTheBottom", 7, 0x100},
			{"Modulo2", 1, 0x101},
			{"Modulo10AboveTheBuffer", 9, 0x10e},
			{"Modulo10AtTheTopOfTheMask", 9, 0x10f},
			{"Modulo10JustAboveTheBuffer", 9, 0x10a},
			{"Modulo32768", 0x7fff, 0x7ffe},
			{"ModuloAtTheTopOfTheAddressSpace", 7, 0xffffff},
			{"ModuloAtAddressZero", 7, 0x000000},
			{"ModuloWithHighBitsInM", 0xff0007, 0x105},
		};

		class JitModuloStep : public ::testing::TestWithParam<std::tuple<size_t, Variant>> {};

		TEST_P(JitModuloStep, MatchesInterpreterAsHostCode)
		{
			const auto [index, variant] = GetParam();
			const auto c = kStepCases[index];

			SeamScope scope(memorySeams(variant.plainMemory, variant.bmi));

			const Program prog = selfJumpProgram(moduloStepProgram(), [c](Machine& _m)
			{
				for(const uint32_t i : {0u, 4u})
				{
					_m.dsp->set_m(static_cast<int>(i), c.m);
					_m.regs().r[i] = i ? (c.r & ~0xfu) | ((c.r + 3) & 0xf) : c.r;
				}
			});

			Pair p(false, variant.externalStart);
			p.randomize(7);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(0u, chainFallbackWords(p.jit, prog.address, prog.end + 1));
		}

		std::string stepCaseName(const ::testing::TestParamInfo<std::tuple<size_t, Variant>>& _info)
		{
			const auto [index, variant] = _info.param;
			return std::string(kStepCases[index].name) + memoryVariantSuffix(variant);
		}

		INSTANTIATE_TEST_SUITE_P(EveryEdge, JitModuloStep, ::testing::Combine(
			::testing::Range<size_t>(0, std::size(kStepCases)),
			::testing::Values(Variant{false, true, 0x1800}, Variant{true, false, 0})), stepCaseName);

		// A DO loop body held in host registers reaches the buffers of its modulo XY moves without address checks
		// once its entry found them inside the memory; a buffer across the memory's end or beyond it takes the
		// checked way. X and Y beyond the memory alias the same host scratch words: an unchecked store to X there
		// would show in the load from Y at the same address.
		TEST(JitLoopBodyBuffers, ModuloBuffersAnywhereMatchTheInterpreter)
		{
			struct Row { const char* name; TWord m; TWord r; };
			const Row rows[] = {
				{"inside the memory", 15, 0x100},
				{"inside the memory, wrapping", 3, 0x101},
				{"inside the memory, modulo 10 near its end", 9, 0x107},
				{"inside the memory, above a modulo 10 buffer", 9, 0x10e},
				{"inside the memory, Mn with high bits", 0xff0004, 0x122},
				{"up to the memory's end", 15, 0x1ff4},
				{"across the memory's end", 0x3fff, 0x1ffe},
				{"beyond the memory", 15, 0x2403},
				{"in the peripheral range", 15, 0xffffc3},
			};
			const TWord xWriteYRead0 = enc(Movexy, {{'W', 0}, {'M', 3}, {'R', 0}, {'e', 0}, {'w', 1}, {'m', 3}, {'r', 0}, {'f', 0}});	// X0,X:(R0)+ Y:(R4)+,Y0
			const TWord xWriteYRead1 = enc(Movexy, {{'W', 0}, {'M', 3}, {'R', 0}, {'e', 1}, {'w', 1}, {'m', 3}, {'r', 0}, {'f', 1}});	// X1,X:(R0)+ Y:(R4)+,Y1
			for(const auto& row : rows)
			{
				SCOPED_TRACE(row.name);
				Program prog;
				prog.address = 0x100;
				prog.words = {doImm(5), 0x104, xWriteYRead0, xWriteYRead1, 0x000000, jmp(0x105)};
				prog.end = 0x105;
				prog.setup = [row](Machine& _m)
				{
					_m.dsp->set_m(0, row.m);
					_m.dsp->set_m(4, row.m);
					_m.regs().r[0] = row.r;
					_m.regs().r[4] = row.r;
				};
				Pair p(false, 0x1800);
				p.randomize(9);
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(0x102);
				ASSERT_NE(nullptr, body);
				EXPECT_EQ(0u, body->fallbackCount);
			}
		}

		// Linear address registers stepped in one direction through a DO loop body held in host registers: the
		// body's entry finds where all passes take them, reaching memory without address checks when that is
		// inside the memory and stepping without the wrap at 24 bits when it is inside 24 bits. The body runs from
		// each row's addresses and from addresses inside the memory, compiled with either; both runs must match
		// the interpreter. Body: X0,X:(R0)+ Y:(R4)-,Y0; ADD B,A A,X:(R1)+;
		// X1,Y:-(R5); X:(R0),X1 Y:(R4),Y1 (mode 0: R0 and R4 as they stand).
		TEST(JitLoopBodyBuffers, LinearAddressesOfAllPassesMatchTheInterpreter)
		{
			struct Row { const char* name; TWord r0, r4, r1, r5; TWord count; };
			const Row rows[] = {
				{"inside the memory", 0x100, 0x200, 0x300, 0x400, 5},
				{"R0 up to the memory's end", 0x1ffb, 0x200, 0x300, 0x400, 5},
				{"R0 across the memory's end", 0x1ffe, 0x200, 0x300, 0x400, 5},
				{"R0 beyond the memory", 0x2403, 0x200, 0x300, 0x400, 5},
				{"R4 down to address zero", 0x100, 5, 0x300, 0x400, 5},
				{"R4 down past address zero", 0x100, 4, 0x300, 0x400, 5},
				{"R5 decremented before the access down past zero", 0x100, 0x200, 0x300, 2, 5},
				{"R1 up past the top of the address space", 0x100, 0x200, 0xfffffd, 0x400, 5},
				{"R1 in the peripheral range", 0x100, 0x200, 0xffffc0, 0x400, 5},
				{"R1 running past the memory's end in a long loop", 0x100, 0x200, 0x1f00, 0x400, 0x200},
				{"a single pass", 0x1fff, 1, 0x1fff, 1, 1},
			};
			const TWord xWriteYReadDown = enc(Movexy, {{'W', 0}, {'M', 3}, {'R', 0}, {'e', 0}, {'w', 1}, {'m', 2}, {'r', 0}, {'f', 0}});
			const TWord xyReadInPlace = enc(Movexy, {{'W', 1}, {'M', 0}, {'R', 0}, {'e', 1}, {'w', 1}, {'m', 0}, {'r', 0}, {'f', 1}});
			const TWord addWithStore = 0x565910;
			for(const auto& row : rows)
			{
				SCOPED_TRACE(row.name);
				Program prog;
				prog.address = 0x100;
				prog.words = {doImm(row.count), 0x105, xWriteYReadDown, addWithStore, movey(0, eaPreDec(5), X1), xyReadInPlace, jmp(0x106)};
				prog.end = 0x106;
				const auto at = [](const TWord _r0, const TWord _r4, const TWord _r1, const TWord _r5)
				{
					return [=](Machine& _m)
					{
						_m.regs().r[0] = _r0;
						_m.regs().r[4] = _r4;
						_m.regs().r[1] = _r1;
						_m.regs().r[5] = _r5;
					};
				};
				for(const bool rowFirst : {false, true})
				{
					SCOPED_TRACE(rowFirst ? "compiled with the row's addresses" : "compiled with addresses inside the memory");
					Pair p(false, 0x1800);
					p.randomize(11);
					for(const bool rowRun : {rowFirst, !rowFirst})
					{
						prog.setup = rowRun ? at(row.r0, row.r4, row.r1, row.r5) : at(0x180, 0x280, 0x380, 0x480);
						p.load(prog);
						ASSERT_TRUE(p.run(prog.end));
						ASSERT_EQ("", p.differences());
					}
					const auto* body = p.jit.dsp->getJit().getCurrentChain()->getBlock(0x102);
					ASSERT_NE(nullptr, body);
					EXPECT_EQ(0u, body->fallbackCount);
				}
			}
		}

		// One word from one state through the JIT alone: R0 and R1 afterwards.
		std::pair<TWord, TWord> runOne(const TWord _word, const TWord _m, const TWord _r, const TWord _n, const bool _bitreverse = true)
		{
			Machine m;
			JitConfig cfg = m.dsp->getJit().getConfig();
			cfg.aguSupportBitreverse = _bitreverse;
			m.dsp->getJit().setConfig(cfg);
			m.dsp->memWriteP(0x100, _word);
			m.dsp->memWriteP(0x101, jmp(0x101));
			m.dsp->set_m(0, _m);
			m.regs().r[0] = _r;
			m.regs().n[0] = _n;
			m.regs().pc = 0x100;
			m.dsp->getJit().checkModeChange();
			for(int i = 0; i < 4 && m.regs().pc != 0x101; ++i)
				m.dsp->exec();
			return {m.regs().r[0], m.regs().r[1]};
		}

		TEST(JitAddressGenerationValues, TheModifiersEdgesGiveTheDocumentedAddresses)
		{
			const TWord postInc = movex(1, eaPostInc(0), X0);
			const TWord postDec = movex(1, eaPostDec(0), X0);
			const TWord postIncN = movex(1, eaPostIncN(0), X0);
			const TWord luaIncN = enc(Lua_ea, {{'M', 1}, {'R', 0}, {'d', R0 + 1}});
			struct Row { const char* name; TWord word; TWord m, r, n; TWord r0, r1; };
			const Row rows[] = {
				{"linear (R0)+ at the top", postInc, 0xffffff, 0xffffff, 0, 0x000000, 0},
				{"modulo 8 (R0)+ at the top", postInc, 7, 0x107, 0, 0x100, 0},
				{"modulo 8 (R0)- at the bottom", postDec, 7, 0x100, 0, 0x107, 0},
				{"modulo 8 (R0)+N0 3", postIncN, 7, 0x106, 3, 0x101, 0},
				{"modulo 8 (R0)+N0 -3", postIncN, 7, 0x101, 0xfffffd, 0x106, 0},
				{"modulo 8 (R0)+N0 8 moves linearly", postIncN, 7, 0x106, 8, 0x10e, 0},
				{"modulo 100 (R0)+ at the top", postInc, 99, 0x263, 0, 0x200, 0},
				{"modulo 10 (R0)+ above the buffer", postInc, 9, 0x10e, 0, 0x105, 0},
				{"modulo 10 (R0)- above the buffer", postDec, 9, 0x10f, 0, 0x104, 0},
				{"modulo 10 (R0)- just above the buffer", postDec, 9, 0x10a, 0, 0x109, 0},
				{"modulo 8 (R0)- at address 0", postDec, 7, 0x000000, 0, 0x000007, 0},
				{"modulo 8 (R0)+ at the top of the address space", postInc, 7, 0xffffff, 0, 0xfffff8, 0},
				{"multiple wrap 8 (R0)+N0 5", postIncN, 0x8007, 0x106, 5, 0x103, 0},
				{"bit reverse (R0)+ flips bit 0", postInc, 0, 0x100, 0, 0x101, 0},
				{"LUA (R0)+N0,R1 modulo 8", luaIncN, 7, 0x106, 3, 0x106, 0x101},
			};
			for(const auto& row : rows)
			{
				SCOPED_TRACE(row.name);
				const auto [r0, r1] = runOne(row.word, row.m, row.r, row.n);
				EXPECT_EQ(row.r0, r0);
				if(row.word == luaIncN)
				{
					EXPECT_EQ(row.r1, r1);
				}
			}
		}

		TEST(JitAddressGenerationValues, BitReverseWithTheOptionOffKeepsRnAndLogsOncePerBlock)
		{
			LogCapture log;
			Machine m;
			const TWord words[] = {movex(1, eaPostInc(0), X0), movex(1, eaPostIncN(0), X1), movey(1, eaPreDec(0), Y0), jmp(0x103)};
			for(TWord i = 0; i < 4; ++i)
				m.dsp->memWriteP(0x100 + i, words[i]);
			m.dsp->set_m(0, 0);
			m.regs().r[0] = 0x123;
			m.regs().n[0] = 0x40;
			m.regs().pc = 0x100;
			m.dsp->getJit().checkModeChange();
			for(int i = 0; i < 4; ++i)
				m.dsp->exec();
			EXPECT_EQ(0x103u, m.regs().pc);
			EXPECT_EQ(0x123u, m.regs().r[0]);
			EXPECT_EQ(1u, log.count("Bit-reversed addressing of R0 is off"));
		}

		TEST(JitProgramWrites, UnchangedWordKeepsCompiledCodeAndAChangedOneIsRecompiled)
		{
			constexpr TWord kAddXA = 0x200020, kClrA = 0x200013;
			Machine m;
			m.dsp->memWriteP(0x180, kAddXA);
			m.dsp->memWriteP(0x181, jmp(0x181));
			m.dsp->memWriteP(0x100, enc(Movem_ea, {{'W', 0}, {'M', 6}, {'R', 0}, {'d', X0}}));
			m.dsp->memWriteP(0x101, 0x000180);
			m.dsp->memWriteP(0x102, jmp(0x102));
			const auto runFrom = [&](const TWord _pc, const TWord _end)
			{
				m.regs().pc = _pc;
				for(int i = 0; i < 4 && m.regs().pc != _end; ++i)
					m.dsp->exec();
				ASSERT_EQ(_end, m.regs().pc);
			};

			runFrom(0x180, 0x181);
			auto* chain = m.dsp->getJit().getCurrentChain();
			const auto* compiled = chain->getBlock(0x180);
			ASSERT_NE(nullptr, compiled);
			const JitRunFunc code = compiled->code;

			// the same word: nothing written, the block stays
			m.regs().x = kAddXA;
			runFrom(0x100, 0x102);
			ASSERT_NE(nullptr, chain->getBlock(0x180));
			EXPECT_EQ(code, chain->getBlock(0x180)->code);
			EXPECT_EQ(0u, chain->getBlock(0x100)->fallbackCount);

			// another word: the block over it goes before it runs again
			m.regs().x = kClrA;
			runFrom(0x100, 0x102);
			EXPECT_EQ(kClrA, m.memory.get(MemArea_P, 0x180));
			EXPECT_TRUE(chain->getBlock(0x180) == nullptr || chain->getBlock(0x180)->code != code);
			m.regs().a = 0x12345600;
			runFrom(0x180, 0x181);
			EXPECT_EQ(0, m.regs().a);
		}
	
		// Decided between the engines: an address held in a register reaches the peripheral set at and above the
		// peripheral base in the effective-address forms, as on the DSP, in both engines.
		TEST(JitMoveDecisions, RegisterAddressedPeripheralAccessReachesThePeripheralSet)
		{
			constexpr TWord kValue = 0x00a5a5;
			const TWord words[] = {movex(0, eaNoUpdate(0), X0), movex(1, eaPostInc(0), A), jmp(0x102)};
			Pair p(true);
			Program prog;
			prog.words.assign(std::begin(words), std::end(words));
			prog.end = 0x102;
			prog.setup = [](Machine& _m) { _m.regs().r[0] = 0xffffc8; _m.regs().x = kValue; };
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			for(auto* m : {&p.jit, &p.ref})
			{
				EXPECT_EQ(kValue, m->periph.read(0xffffc8, Nop));
				EXPECT_EQ(static_cast<int64_t>(kValue) << 32, m->regs().a);
			}
			EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x103));
		}
	
		// An X or Y store into the external range, which X, Y and P share, changes a program word: both engines
		// run the new word (the JIT had kept the compiled code and the interpreter its cached handler). Found by
		// the differential run (seeds 30013204 and 150021167, a REP of a register-addressed store walking into
		// the external range). The store forms: jit_shared_store_test.cpp.
		TEST(JitMoveDecisions, StoreIntoTheSharedExternalRangeReplacesCode)
		{
			Program p;
			p.words = {0x0d1080, 0x001e00 - 0x100, movey(0, eaNoUpdate(0), X0), 0x0d1080, 0x001e00 - 0x103, jmp(0x105)};	// BSR, MOVE X0,Y:(R0), BSR
			p.end = 0x105;
			p.setup = [](Machine& _m)
			{
				_m.dsp->memWriteP(0x1e00, 0x200020);	// ADD X,A
				_m.dsp->memWriteP(0x1e01, 0x00000c);	// RTS
				_m.regs().r[0] = 0x1e00;
				_m.regs().x = 0x200013;					// X0: CLR A
			};
			Pair pair(false, 0x1800);
			pair.randomize(1);
			pair.load(p);
			ASSERT_TRUE(pair.run(p.end));
			EXPECT_EQ("", pair.differences());
			EXPECT_EQ(0, pair.ref.regs().a);
			EXPECT_EQ(0, pair.jit.regs().a);
		}
	}
}
