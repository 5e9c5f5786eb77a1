// Forms that blocks used to hand to the interpreter's handler, now host code: LSL and LSR by a register count,
// DO and DOR with a count at an effective address, MOVE L:#xxxx (word B taken as the address, as the
// interpreter does), moves that read an accumulator under a scaling mode, LRA, the register codes 0-3 of LUA
// and the displacement moves, the class II moves with the immediate field, parallel words whose move writes
// the accumulator their ALU operation writes, and register fields that name reserved codes. Each runs through compiled blocks and through the
// interpreter from identical states, in every memory layout, over edge values; no word of the block may run
// through the interpreter's handler.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr uint32_t kSrS0 = 1u << SRB_S0, kSrS1 = 1u << SRB_S1;
		// register codes of the six-bit table
		enum : uint32_t { X0 = 4, X1, Y0, Y1, A0, B0, A2, B2, A1, B1, A, B };

		struct FormCase
		{
			std::string name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
		};

		// LSL/LSR S,D with S = X0 (sss 4) or the other accumulator's A1 (sss 2/3) holding the count
		void addShifts(std::vector<FormCase>& _c)
		{
			const uint64_t counts[] = {0, 1, 23, 24, 25, 40, 63, 64, 65, 88, 0xffffc1};
			const int64_t images[] = {0x00800001aa000000ll, static_cast<int64_t>(0xffffffffffffff00ull), 0x0000000100000000ll};
			for(const bool right : {false, true})
			{
				for(uint32_t d = 0; d < 2; ++d)
				{
					for(const auto count : counts)
					{
						for(const auto image : images)
						{
							const std::string n = std::string(right ? "LSR" : "LSL") + (d ? "B" : "A") + "ByX0Count" + std::to_string(count) + "Of" + std::to_string(image & 0xffffff000000ll);
							_c.push_back({n, {(right ? 0x0c1e30u : 0x0c1e10u) | (4u << 1) | d}, [=](Machine& _m)
							{
								_m.regs().x = (_m.regs().x & ~0xffffffull) | count;
								(d ? _m.regs().b : _m.regs().a) = image;
							}});
						}
						// the count in the other accumulator's A1
						const uint32_t sss = d ? 2 : 3;
						_c.push_back({std::string(right ? "LSR" : "LSL") + (d ? "ByA1" : "ByB1") + std::to_string(count), {(right ? 0x0c1e30u : 0x0c1e10u) | (sss << 1) | d}, [=](Machine& _m)
						{
							(d ? _m.regs().a : _m.regs().b) = static_cast<int64_t>(count << 32);
						}});
					}
				}
			}
		}

		// DO and DOR X/Y:ea over a one-word body adding X0 to A; the count from memory at R1 under each
		// register-addressed mode, 0 skipping the body
		void addLoops(std::vector<FormCase>& _c)
		{
			const uint32_t modes[] = {0, 1, 2, 3, 4, 5, 7};
			for(const bool dor : {false, true})
			{
				for(const uint32_t s : {0u, 1u})
				{
					for(const auto mmm : modes)
					{
						for(const TWord count : {3u, 1u, 0u, 0x1000001u})
						{
							const TWord op = enc(dor ? Dor_ea : Do_ea, {{'M', mmm}, {'R', 1}, {'S', s}});
							const std::string n = std::string(dor ? "DOR" : "DO") + (s ? "Y" : "X") + "Mode" + std::to_string(mmm) + "Count" + std::to_string(count);
							_c.push_back({n, {op, dor ? 2u : 0x102u, 0x200040 /* ADD X0,A */, 0x200048 /* ADD X0,B */}, [=](Machine& _m)
							{
								_m.regs().r[1] = 0x41;
								_m.regs().n[1] = 3;
								_m.dsp->set_m(1, mmm == 1 ? 7 : 0xffffff);
								// the count where any of the modes reads it: at R1, R1 + N1, R1 - 1
								for(const TWord a : {0x40u, 0x41u, 0x44u})
								{
									EMemArea area = s ? MemArea_Y : MemArea_X;
									_m.memory.dspWrite(area, a, count & 0xffffff);
								}
							}});
						}
					}
				}
			}
		}

		// MOVE L:#xxxx,D and S,L:#xxxx with every long register
		void addLongImmediate(std::vector<FormCase>& _c)
		{
			for(uint32_t lll = 0; lll < 8; ++lll)
			{
				for(const uint32_t w : {0u, 1u})
				{
					_c.push_back({"MoveL" + std::string(w ? "Read" : "Write") + "Lll" + std::to_string(lll),
						{enc(Movel_ea, {{'L', lll}, {'W', w}, {'M', 6}, {'R', 4}}), 0x000051}, {}});
				}
			}
			// beside an ALU half
			_c.push_back({"MoveLReadBesideAdd", {enc(Movel_ea, {{'L', 2}, {'W', 1}, {'M', 6}, {'R', 4}}) | 0x10 /* ADD B,A */, 0x000052}, {}});
		}

		// Every move that reads A or B onto the bus, in each scaling mode, over images that limit only when scaled
		void addScaledMoves(std::vector<FormCase>& _c)
		{
			const struct { const char* name; uint32_t sr; } modes[] = {{"Down", kSrS0}, {"Up", kSrS1}, {"Mode11", kSrS0 | kSrS1}};
			const uint64_t images[] = {
				0x003fffff80000000ull, 0x0040000000000000ull, 0x0100000000000000ull, 0x00fffffe00000000ull,
				0x0080000000000000ull, 0xff7fffff00000000ull, 0xffc0000000000000ull, 0xffbfffff00000000ull,
				0x8000000000000000ull, 0x7fffffffffffff00ull, 0x00123456789abc00ull, 0,
			};
			const std::pair<const char*, std::vector<TWord>> moves[] = {
				{"AToX", {enc(Movex_ea, {{'W', 0}, {'M', 3}, {'R', 0}, {'d', A}})}},
				{"BToYBesideAdd", {enc(Movey_ea, {{'W', 0}, {'M', 4}, {'R', 4}, {'d', B}}) | 0x10}},
				{"AToX0", {enc(Mover, {{'e', A}, {'d', X0}})}},
				{"BToR2", {enc(Mover, {{'e', B}, {'d', 18}})}},
				{"AToXBToY", {enc(Movexy, {{'w', 0}, {'m', 3}, {'e', 2}, {'f', 3}, {'W', 0}, {'r', 0}, {'M', 3}, {'R', 0}})}},
				{"AToXAndY0", {enc(Movexr_ea, {{'f', 2}, {'d', 0}, {'F', 0}, {'W', 0}, {'M', 3}, {'R', 0}})}},
				{"LongA", {enc(Movel_ea, {{'L', 4}, {'W', 0}, {'M', 3}, {'R', 0}})}},
				{"LongB", {enc(Movel_ea, {{'L', 5}, {'W', 0}, {'M', 3}, {'R', 0}})}},
				{"LongAB", {enc(Movel_ea, {{'L', 6}, {'W', 0}, {'M', 3}, {'R', 0}})}},
				{"LongBA", {enc(Movel_aa, {{'L', 7}, {'W', 0}, {'a', 0x13}})}},
				{"DoA", {enc(Do_S, {{'D', A}}), 0x102, 0x200040}},
			};
			for(const auto& m : modes)
			{
				for(const auto& mv : moves)
				{
					for(size_t i = 0; i < std::size(images); ++i)
					{
						const uint64_t a = images[i];
						const uint64_t b = images[(i + 5) % std::size(images)];
						const uint32_t sr = m.sr;
						// a DO by A ends only if the count stays small
						if(mv.second[0] == enc(Do_S, {{'D', A}}) && ((a >> 32) & 0xffffff) > 0x40 && ((a >> 32) & 0xffffff) < 0xffffc0)
							continue;
						_c.push_back({std::string("Scaled") + m.name + mv.first + "Image" + std::to_string(i), mv.second, [=](Machine& _m)
						{
							auto& r = _m.regs();
							r.sr = (r.sr & ~(kSrS0 | kSrS1 | 0xffu)) | sr;
							r.a = static_cast<int64_t>(a);
							r.b = static_cast<int64_t>(b);
							r.r[0] = 0x30;
							r.r[4] = 0x34;
							_m.dsp->set_m(0, 0xffffff);
							_m.dsp->set_m(4, 0xffffff);
						}});
					}
				}
			}
		}

		// LRA into every code of its field, LUA and the displacement moves with codes 0-3 (a store moves X0-Y1, code
		// + 4; a load or an address load writes nothing), and the class II moves with the immediate field (word B
		// as the address), plain and scaled up, over accumulators that limit
		void addAddressLoadsAndSpareCodes(std::vector<FormCase>& _c)
		{
			const struct { const char* name; uint32_t sr; } modes[] = {{"", 0}, {"Up", kSrS1}};
			std::vector<std::pair<std::string, std::vector<TWord>>> moves;
			for(uint32_t d = 0; d < 32; ++d)
			{
				moves.push_back({"LraRnTo" + std::to_string(d), {enc(Lra_Rn, {{'R', 2}, {'d', d}})}});
				moves.push_back({"LraTo" + std::to_string(d), {enc(Lra_xxxx, {{'d', d}}), 0x800000}});
			}
			// repeated: LRA R2,R2 adds the address of the LRA at every pass
			moves.push_back({"RepLraRnToItself", {repImm(3), enc(Lra_Rn, {{'R', 2}, {'d', 18}})}});
			moves.push_back({"RepLraToCode1", {repImm(2), enc(Lra_xxxx, {{'d', 1}}), 0x000010}});
			for(uint32_t d = 0; d < 4; ++d)
			{
				moves.push_back({"LuaTo" + std::to_string(d), {enc(Lua_ea, {{'M', 1}, {'R', 0}, {'d', d}})}});
				for(const uint32_t w : {0u, 1u})
				{
					moves.push_back({"XDisplacement" + std::string(w ? "Load" : "Store") + std::to_string(d), {enc(Movex_Rnxxxx, {{'D', d}, {'W', w}, {'R', 0}}), 3}});
					moves.push_back({"YDisplacement" + std::string(w ? "Load" : "Store") + std::to_string(d), {enc(Movey_Rnxxxx, {{'D', d}, {'W', w}, {'R', 4}}), 0xffffff}});
				}
			}
			for(uint32_t d = 0; d < 2; ++d)
			{
				for(const TWord at : {0x31u, 0x1900u, 0xffffc8u})
				{
					moves.push_back({"ClassIIXImmediate" + std::to_string(d) + "At" + std::to_string(at), {enc(Movexr_A, {{'d', d}, {'M', 6}, {'R', 4}}), at}});
					moves.push_back({"ClassIIYImmediate" + std::to_string(d) + "At" + std::to_string(at), {enc(Moveyr_A, {{'d', d}, {'M', 6}, {'R', 4}}), at}});
				}
			}
			const uint64_t images[][2] = {{0x0080000000000000ull, 0xff7fffff00000000ull}, {0x003fffff80000000ull, 0xffc0000000000000ull}};
			for(const auto& m : modes)
			{
				for(const auto& mv : moves)
				{
					for(size_t i = 0; i < std::size(images); ++i)
					{
						const uint32_t sr = m.sr;
						const uint64_t a = images[i][0], b = images[i][1];
						_c.push_back({std::string("Spare") + m.name + mv.first + "Image" + std::to_string(i), mv.second, [=](Machine& _m)
						{
							auto& r = _m.regs();
							r.sr = (r.sr & ~(kSrS0 | kSrS1 | 0xffu)) | sr;
							r.a = static_cast<int64_t>(a);
							r.b = static_cast<int64_t>(b);
							r.x = 0x800000ffffffull;
							r.y = 0x7fffff000001ull;
							r.r[0] = 0x30;
							r.r[2] = 0xfffff0;
							r.r[4] = 0x34;
							r.n[0] = 5;
							_m.dsp->set_m(0, 0xffffff);
							_m.dsp->set_m(4, 0xffffff);
						}});
					}
				}
			}
		}

		// A parallel word whose move writes the accumulator its ALU half writes: every move form that can, beside
		// ALU operations that change the accumulator and that leave it as it was (where the move's value stays)
		void addAluAndMoveIntoOneAccumulator(std::vector<FormCase>& _c)
		{
			const auto moveForms = [](const uint32_t _ab)
			{
				const uint32_t acc = A + _ab, other = A + (_ab ^ 1u);
				const std::pair<std::string, std::vector<TWord>> forms[] = {
					{"XToAcc", {enc(Movex_ea, {{'W', 1}, {'M', 3}, {'R', 0}, {'d', acc}})}},
					{"XToAcc0", {enc(Movex_ea, {{'W', 1}, {'M', 3}, {'R', 0}, {'d', A0 + _ab}})}},
					{"XToAcc1", {enc(Movex_ea, {{'W', 1}, {'M', 3}, {'R', 0}, {'d', A1 + _ab}})}},
					{"XToAcc2", {enc(Movex_ea, {{'W', 1}, {'M', 3}, {'R', 0}, {'d', A2 + _ab}})}},
					{"YToAcc", {enc(Movey_ea, {{'W', 1}, {'M', 3}, {'R', 4}, {'d', acc}})}},
					{"XAbsoluteToAcc", {enc(Movex_ea, {{'W', 1}, {'M', 6}, {'R', 0}, {'d', acc}}), 0x000033}},
					{"ImmediateToAcc", {enc(Movex_ea, {{'W', 1}, {'M', 6}, {'R', 4}, {'d', acc}}), 0x876543}},
					{"XShortToAcc", {enc(Movex_aa, {{'W', 1}, {'a', 0x12}, {'d', acc}})}},
					{"ShortImmediateToAcc", {enc(Move_xx, {{'d', acc}, {'i', 0x80}})}},
					{"ShortImmediateToAcc1", {enc(Move_xx, {{'d', A1 + _ab}, {'i', 0x7f}})}},
					{"OtherAccToAcc", {enc(Mover, {{'e', other}, {'d', acc}})}},
					{"X0ToAcc1", {enc(Mover, {{'e', X0}, {'d', A1 + _ab}})}},
					{"XToAccAccToY0", {enc(Movexr_ea, {{'W', 1}, {'f', 2 + _ab}, {'d', _ab}, {'F', 0}, {'M', 3}, {'R', 0}})}},
					{"XToAccOtherToY1", {enc(Movexr_ea, {{'W', 1}, {'f', 2 + _ab}, {'d', _ab ^ 1u}, {'F', 1}, {'M', 3}, {'R', 0}})}},
					{"AccToX0YToAcc", {enc(Moveyr_ea, {{'W', 1}, {'f', 2 + _ab}, {'d', _ab}, {'e', 0}, {'M', 3}, {'R', 4}})}},
					{"ClassIIX", {enc(Movexr_A, {{'d', _ab}, {'M', 3}, {'R', 0}})}},
					{"ClassIIY", {enc(Moveyr_A, {{'d', _ab}, {'M', 3}, {'R', 4}})}},
					{"LongAcc10", {enc(Movel_ea, {{'W', 1}, {'L', _ab}, {'M', 3}, {'R', 0}})}},
					{"LongAcc", {enc(Movel_ea, {{'W', 1}, {'L', 4 + _ab}, {'M', 3}, {'R', 0}})}},
					{"LongAB", {enc(Movel_ea, {{'W', 1}, {'L', 6}, {'M', 3}, {'R', 0}})}},
					{"LongBA", {enc(Movel_ea, {{'W', 1}, {'L', 7}, {'M', 3}, {'R', 0}})}},
					{"LongShortAcc", {enc(Movel_aa, {{'W', 1}, {'L', 4 + _ab}, {'a', 0x14}})}},
					{"XYXToAcc", {enc(Movexy, {{'W', 1}, {'w', 1}, {'e', 2 + _ab}, {'f', 0}, {'M', 3}, {'R', 0}, {'m', 3}, {'r', 0}})}},
					{"XYYToAcc", {enc(Movexy, {{'W', 1}, {'w', 1}, {'e', 0}, {'f', 2 + _ab}, {'M', 3}, {'R', 0}, {'m', 1}, {'r', 1}})}},
					{"XYBothToAcc", {enc(Movexy, {{'W', 1}, {'w', 1}, {'e', 2 + _ab}, {'f', 2 + _ab}, {'M', 3}, {'R', 0}, {'m', 2}, {'r', 0}})}},
					{"XYToAAndB", {enc(Movexy, {{'W', 1}, {'w', 1}, {'e', 2}, {'f', 3}, {'M', 1}, {'R', 1}, {'m', 3}, {'r', 2}})}},
					{"XYAccToXYToAcc", {enc(Movexy, {{'W', 0}, {'w', 1}, {'e', 2 + _ab}, {'f', 2 + _ab}, {'M', 3}, {'R', 0}, {'m', 3}, {'r', 0}})}},
					{"XYXToAccAccToY", {enc(Movexy, {{'W', 1}, {'w', 0}, {'e', 2 + _ab}, {'f', 2 + _ab}, {'M', 3}, {'R', 0}, {'m', 3}, {'r', 0}})}},
				};
				return std::vector<std::pair<std::string, std::vector<TWord>>>(std::begin(forms), std::end(forms));
			};

			// the ALU byte, its destination, and setups under which it changes the accumulator or keeps it
			using Setup = std::function<void(DspRegs&)>;
			const struct { const char* name; uint32_t alu; uint32_t ab; Setup changes; Setup keeps; } alus[] = {
				{"AddX0A", 0x40, 0, [](DspRegs& _r) { _r.x = (_r.x & ~0xffffffull) | 0x123456; }, [](DspRegs& _r) { _r.x &= ~0xffffffull; }},
				{"SubX0B", 0x4c, 1, [](DspRegs& _r) { _r.x = (_r.x & ~0xffffffull) | 0x800000; }, [](DspRegs& _r) { _r.x &= ~0xffffffull; }},
				{"ClrA", 0x13, 0, [](DspRegs& _r) { _r.a = 0x0012345678abcd00ll; }, [](DspRegs& _r) { _r.a = 0; }},
				{"TfrBA", 0x01, 0, [](DspRegs& _r) { _r.b = _r.a ^ 0x100; }, [](DspRegs& _r) { _r.b = _r.a; }},
				{"MacX0X0A", 0x82, 0, [](DspRegs& _r) { _r.x = (_r.x & ~0xffffffull) | 0x400000; }, [](DspRegs& _r) { _r.x &= ~0xffffffull; }},
				{"AslB", 0x3a, 1, [](DspRegs& _r) { _r.b = static_cast<int64_t>(0xffc0000000000100ull); }, [](DspRegs& _r) { _r.b = 0; }},
				{"RndA", 0x11, 0, [](DspRegs& _r) { _r.a = 0x0000001234c00000ll; }, [](DspRegs& _r) { _r.a = 0x0000001200000000ll; }},
				{"MaxAB", 0x1d, 1, [](DspRegs& _r) { _r.a = 0x0040000000000000ll; _r.b = 0x0010000000000000ll; },
					[](DspRegs& _r) { _r.a = 0x0010000000000000ll; _r.b = 0x0040000000000000ll; }},
			};
			for(const auto& alu : alus)
			{
				for(const auto& [moveName, words] : moveForms(alu.ab))
				{
					for(const bool changes : {true, false})
					{
						std::vector<TWord> w = words;
						w[0] |= alu.alu;
						const Setup setup = changes ? alu.changes : alu.keeps;
						_c.push_back({std::string("SameAccumulator") + alu.name + moveName + (changes ? "AluChanges" : "AluKeeps"), w, [=](Machine& _m)
						{
							auto& r = _m.regs();
							r.r[0] = 0x40;
							r.r[1] = 0x48;
							r.r[4] = 0x50;
							r.r[5] = 0x58;
							r.r[6] = 0x60;
							for(uint32_t i = 0; i < 8; ++i)
								_m.dsp->set_m(i, 0xffffff);
							setup(r);
						}});
					}
				}
			}
		}

		// Register fields that name reserved codes read 0xBADBAD and write nothing, as the interpreter's decoders
		// take them: the six-bit codes of the bit instructions on a register, DO S, DOR S, REP S (codes 0-3 too,
		// which read X0-Y1) and the displacement moves, and the three-bit codes 0 and 1 of the bit-field
		// instructions, plain and in sixteen-bit arithmetic
		void addReservedCodes(std::vector<FormCase>& _c)
		{
			constexpr TWord kEnd = 0x103;	// where a two-word program ends
			const auto xy = [](Machine& _m)
			{
				// X0 2, X1 3, Y0 4, Y1 1: the counts of DO, DOR and REP by codes 0-3
				_m.regs().x = (uint64_t(3) << 24) | 2;
				_m.regs().y = (uint64_t(1) << 24) | 4;
				_m.regs().r[0] = 0x40;
				_m.dsp->set_m(0, 0xffffff);
			};
			for(const uint32_t d : {40u, 41u, 43u, 47u, 50u, 55u})
			{
				for(const uint32_t b : {0u, 1u, 23u})
				{
					const std::string n = "Reserved" + std::to_string(d) + "Bit" + std::to_string(b);
					_c.push_back({"Bchg" + n, {enc(Bchg_D, {{'D', d}, {'b', b}})}, {}});
					_c.push_back({"Bclr" + n, {enc(Bclr_D, {{'D', d}, {'b', b}})}, {}});
					_c.push_back({"Bset" + n, {enc(Bset_D, {{'D', d}, {'b', b}})}, {}});
					_c.push_back({"Btst" + n, {enc(Btst_D, {{'D', d}, {'b', b}})}, {}});
					// 0xBADBAD has bit 0 set and bit 1 clear: each branch is taken for one of them
					_c.push_back({"Brclr" + n, {enc(Brclr_S, {{'D', d}, {'b', b}}), kEnd - 0x100}, {}});
					_c.push_back({"Brset" + n, {enc(Brset_S, {{'D', d}, {'b', b}}), kEnd - 0x100}, {}});
					_c.push_back({"Bsset" + n, {enc(Bsset_S, {{'D', d}, {'b', b}}), kEnd - 0x100}, {}});
					_c.push_back({"Jclr" + n, {enc(Jclr_S, {{'D', d}, {'b', b}}), kEnd}, {}});
					_c.push_back({"Jset" + n, {enc(Jset_S, {{'D', d}, {'b', b}}), kEnd}, {}});
					_c.push_back({"Jsclr" + n, {enc(Jsclr_S, {{'D', d}, {'b', b}}), kEnd}, {}});
				}
				for(const uint32_t w : {0u, 1u})
				{
					const std::string n = std::string(w ? "Load" : "Store") + "Reserved" + std::to_string(d);
					_c.push_back({"XDisplacement" + n, {enc(Movex_Rnxxxx, {{'D', d}, {'W', w}, {'R', 0}}), 3}, xy});
					_c.push_back({"YDisplacement" + n, {enc(Movey_Rnxxxx, {{'D', d}, {'W', w}, {'R', 0}}), 0xffffff}, xy});
				}
			}
			// a loop of 0xBADBAD passes left at once by ENDDO, a REP of as many NOPs; the counts of codes 0-3 are small
			for(const uint32_t d : {0u, 1u, 2u, 3u, 40u})
			{
				const std::string n = "Code" + std::to_string(d);
				const TWord body = d < 4 ? 0x200040 /* ADD X0,A */ : 0x00008c /* ENDDO */;
				_c.push_back({"DoS" + n, {enc(Do_S, {{'D', d}}), 0x102, body}, xy});
				_c.push_back({"DorS" + n, {enc(Dor_S, {{'D', d}}), 2, body}, xy});
				_c.push_back({"RepS" + n, {enc(Rep_S, {{'d', d}}), d < 4 ? 0x200040u : 0u}, xy});
			}
			for(const uint32_t sa : {0u, 1u << SRB_SA})
			{
				const std::string mode = sa ? "Sixteen" : "";
				const auto setup = [sa, xy](Machine& _m)
				{
					xy(_m);
					_m.regs().sr |= sa;
					_m.regs().a = 0x0012345678abcd00ll;
					_m.regs().b = static_cast<int64_t>(0xff87654321fedc00ull);
				};
				for(const uint32_t code : {0u, 1u})
				{
					const std::string n = mode + "Code" + std::to_string(code);
					_c.push_back({"ExtractBy" + n, {enc(Extract_S1S2, {{'S', code}, {'s', 1}, {'D', 0}})}, setup});
					_c.push_back({"ExtractuBy" + n, {enc(Extractu_S1S2, {{'S', code}, {'s', 0}, {'D', 1}})}, setup});
					_c.push_back({"InsertBy" + n, {enc(Insert_S1S2, {{'S', code}, {'q', 4}, {'D', 0}})}, setup});
					_c.push_back({"InsertFrom" + n, {enc(Insert_S1S2, {{'S', 4}, {'q', code}, {'D', 1}})}, setup});
					_c.push_back({"InsertImmediateFrom" + n, {enc(Insert_CoS2, {{'q', code}, {'D', 0}}), 0x00c008}, setup});
					_c.push_back({"MergeFrom" + n, {enc(Merge, {{'S', code}, {'D', 1}})}, setup});
					_c.push_back({"NormfBy" + n, {enc(Normf, {{'s', code}, {'D', 0}})}, setup});
				}
			}
		}

		const std::vector<FormCase>& formCases()
		{
			static const std::vector<FormCase> c = []
			{
				std::vector<FormCase> v;
				addShifts(v);
				addLoops(v);
				addLongImmediate(v);
				addScaledMoves(v);
				addAddressLoadsAndSpareCodes(v);
				addAluAndMoveIntoOneAccumulator(v);
				addReservedCodes(v);
				return v;
			}();
			return c;
		}

		class JitNativeForms : public ::testing::TestWithParam<MemoryVariant> {};

		TEST_P(JitNativeForms, MatchInterpreterAsHostCode)
		{
			expectCasesAsHostCode(GetParam(), formCases(), 200000);
		}

		INSTANTIATE_TEST_SUITE_P(EveryMemory, JitNativeForms, ::testing::ValuesIn(kEveryMemoryVariant), memoryVariantName);

		// The translator's own decision for each form's first word, in the mode its case sets, before anything
		// is emitted.
		TEST(JitNativeFormsTranslation, EveryFormIsTranslated)
		{
			LogCapture log;
			for(const auto& c : formCases())
			{
				Machine m;
				if(c.setup)
					c.setup(m);
				m.dsp->getJit().checkModeChange();
				const TranslatorProbe probe(m);
				EXPECT_TRUE(probe.translates(0x100, c.words[0], c.words.size() > 1 ? c.words[1] : 0)) << c.name;
			}
		}

		// The words that pair an ALU operation with a move into its accumulator decode as such pairs, so that the
		// table above holds what its names say.
		TEST(JitNativeFormsTranslation, SameAccumulatorWordsAreParallelPairs)
		{
			const Machine m;
			uint32_t n = 0;
			for(const auto& c : formCases())
			{
				if(c.name.rfind("SameAccumulator", 0) != 0)
					continue;
				++n;
				Instruction first, second;
				m.dsp->getOpcodes().getInstructionTypes(c.words[0], first, second);
				EXPECT_NE(Invalid, second) << c.name;
				EXPECT_NE(Invalid, first) << c.name;
			}
			EXPECT_GT(n, 0u);
		}

		// DO and DOR X/Y:ea with the absolute or immediate field: word B is the loop address, so the decoder takes
		// the word as ILLEGAL, as the DSP56300 family has no such form; both engines then run word B and the words
		// after it as instructions, the JIT as host code.
		TEST(JitNativeFormsTranslation, DoWithAbsoluteOrImmediateCountAddressIsIllegal)
		{
			LogCapture log;
			const Machine m;
			for(const bool dor : {false, true})
			{
				for(const uint32_t rrr : {0u, 4u})
				{
					const TWord op = enc(dor ? Dor_ea : Do_ea, {{'M', 6}, {'R', rrr}, {'S', 1}});
					const std::string n = std::string(dor ? "DOR" : "DO") + (rrr ? "Immediate" : "Absolute");
					Instruction first, second;
					m.dsp->getOpcodes().getInstructionTypes(op, first, second);
					EXPECT_EQ(Illegal, first) << n;
					const Program prog = selfJumpProgram({op, 0x000000 /* word B, a NOP */, 0x200040 /* ADD X0,A */});
					expectAlikeFromSeeds(n, prog, false, 0, 1000, [&prog](Pair& _p)
					{
						EXPECT_EQ(0u, chainFallbackWords(_p.jit, prog.address, prog.end + 1));
					});
				}
			}
		}
	}
}

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kAddX0A = 0x200040, kSubBA = 0x200014, kAddY1B = 0x200078;

		struct VectorCase
		{
			const char* name;
			std::vector<TWord> words;	// at the vector
			uint32_t native;			// its instructions run as host code (checked where the mode stays)
		};

		const VectorCase kVectorCases[] = {
			{"TwoAluWords", {kAddX0A, kSubBA}, 2},
			{"ParallelMoveThenAlu", {0x45d840 /* ADD X0,A X:(R0)+,X1 */, kAddY1B}, 2},
			{"TwoWordMove", {0x44f400 /* MOVE #>$123456,X0 */, 0x123456}, 1},
			{"ModifierWrite", {0x0500a1 /* MOVEC #$00,M1 */, kAddX0A}, 0},
		};

		void vectorSetup(Machine& _m, const VectorCase& _c)
		{
			_m.regs().sr &= ~0x300u;	// interrupts unmasked
			for(size_t i = 0; i < _c.words.size(); ++i)
				_m.dsp->memWriteP(0x24 + static_cast<TWord>(i), _c.words[i]);
			_m.regs().r[0] = 0x40;
			_m.dsp->set_m(0, 0xffffff);
		}
	}

	// Vector words that run alike in a fast interrupt and as plain code are host code; served as a fast
	// interrupt (PC back on the interrupted program) and jumped to as plain code, they end as in the
	// interpreter. A word that changes the mode leaves the block in the chain of the mode before, where this
	// test does not look for it (JitFastInterrupts has the words after mode changes).
	TEST(JitVectorCode, WordsAsHostCodeInInterruptsAndPlainCode)
	{
		LogCapture log;
		for(const auto& c : kVectorCases)
		{
			for(const uint64_t at : {2u, 5u})
			{
				SCOPED_TRACE(std::string(c.name) + " interrupt at " + std::to_string(at));
				const Program prog = selfJumpProgram({kAddX0A, kSubBA, kAddY1B, kAddX0A, kSubBA, kAddY1B, kAddX0A, kSubBA},
					[&](Machine& _m) { vectorSetup(_m, c); });
				Pair p;
				p.randomize(7);
				p.load(prog);
				ASSERT_TRUE(p.runRaisingInterrupt(prog.end, at, 0x24, {}, 200));
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				// a mode change leaves the block in the chain of the mode before
				if(c.native)
				{
					const auto* block = p.jit.dsp->getJit().getCurrentChain()->getBlock(0x24);
					ASSERT_NE(nullptr, block);
					EXPECT_EQ(c.native, block->nativeCount);
					EXPECT_EQ(0u, block->fallbackCount);
				}
			}

			// the same words reached by a jump, as plain code
			SCOPED_TRACE(std::string(c.name) + " as plain code");
			Program plain = selfJumpProgram({jmp(0x24)}, [&](Machine& _m)
			{
				vectorSetup(_m, c);
				_m.dsp->memWriteP(0x24 + static_cast<TWord>(c.words.size()), jmp(0x101));
			});
			Pair p;
			p.randomize(8);
			p.load(plain);
			ASSERT_TRUE(p.run(plain.end));
			EXPECT_EQ("", p.differences());
		}
	}
}
