// DIV (alone and repeated by REP), NORM, NORMF, CLB, EXTRACT, EXTRACTU, INSERT and MERGE: translated to host
// code and ending in the interpreter's state, for the edge values of each.

#include <gtest/gtest.h>

#include "jit_bits_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		// The word of ADD X,A. Cases put it before a tested instruction so that the tested code
		// starts with condition codes still pending from an addition, and some put it after as
		// well, so that the flags the tested code leaves are followed by another ALU result.
		constexpr TWord kAddXA = 0x200020;

		// Turns a 56-bit A2:A1:A0 value into the host form of an accumulator, which is
		// left-aligned in 64 bits: bit 55 lands on the host's sign bit and the low 8 bits are
		// zero. So image(1) is 0x100, and 56 set bits give 0xffffffffffffff00, not -1. Expected
		// values compared with regs().a or regs().b need the same form.
		int64_t image(const uint64_t _a2a1a0)
		{
			return static_cast<int64_t>(_a2a1a0 << 8);
		}

		// One program for runCases. The setup may be left empty, and then the program runs from
		// the seeded random state alone.
		struct Case
		{
			std::string name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
		};

		// no DSP memory access here: one memory layout suffices
		void runCases(const std::vector<Case>& _cases, std::initializer_list<uint32_t> _seeds = {1})
		{
			// The translation check is asked for address 0x100 alone, but the count of interpreted
			// words belongs to the block starting there, so instructions further along that block
			// are covered too.
			for(const auto& c : _cases)
			{
				SCOPED_TRACE(c.name);
				expectSameAndNative(programAt100(c.words, c.setup), false, {0x100}, _seeds, {}, false);
			}
		}

		// Field J picks the divisor and d the dividend's accumulator, 0 for A and 1 for B. The J
		// codes are 0 for X0, 1 for Y0, 2 for X1 and 3 for Y1; division() decodes them the same
		// way, and the two must stay in step or the divisor goes into a register the instruction
		// does not read.
		TWord div(const uint32_t _jj, const uint32_t _d)
		{
			return encode(Div, {{'J', _jj}, {'d', _d}});
		}

		// A dividend in A or B, a divisor in X0, Y0, X1 or Y1, and C
		std::function<void(Machine&)> division(const uint32_t _jj, const uint32_t _d, const uint64_t _dividend, const TWord _divisor, const bool _carry)
		{
			// Captured by value: the returned function is stored in a Case and runs long after
			// these parameters are gone.
			return [=](Machine& _m)
			{
				auto& r = _m.regs();
				(_d ? r.b : r.a) = image(_dividend);
				// Bit 0 of the code chooses Y over X and bit 1 the upper 24-bit half: code 2 gives
				// X with shift 24, which is X1.
				auto& xy = (_jj & 1) ? r.y : r.x;
				const uint32_t shift = (_jj & 2) ? 24 : 0;
				// Replaces one half of the 48-bit register pair; the other half keeps its seeded
				// value.
				xy = (xy & ~(uint64_t(0xffffff) << shift)) | (uint64_t(_divisor) << shift);
				// C is bit 0 of SR and goes into the first step as the bit shifted in at the
				// bottom. The remaining SR bits stay as seeded.
				r.sr = _carry ? (r.sr | 1) : (r.sr & ~1u);
			};
		}
	}

	TEST(JitDivide, DivisionStepsMatchInterpreter)
	{
		struct Operands { const char* name; uint64_t dividend; TWord divisor; bool carry; };
		// Dividends are 56-bit A2:A1:A0 values. In the sign changing case $40:000000:000000
		// doubles to $80:000000:000000, so bit 55 flips in the first step and V and L have to
		// follow.
		const Operands operands[] = {
			{"0 by $400000", 0, 0x400000, false},
			{"positive by larger positive", 0x00001234000000ull, 0x400000, true},
			{"positive by power of two", 0x00000123456789ull, 0x100000, false},
			{"negative by positive", 0xffffff00000000ull, 0x654321, false},
			{"positive by negative", 0x00123456000000ull, 0xc00000, true},
			{"negative by negative", 0xfff00000000001ull, 0x800000, false},
			{"sign changing shift", 0x40000000000000ull, 0x123456, false},
			{"by zero", 0x00123456abcdefull, 0, true},
		};
		std::vector<Case> cases;
		for(const auto& o : operands)
		{
			for(uint32_t jj = 0; jj < 4; ++jj)
			{
				// Ties X0 and X1 to A, and Y0 and Y1 to B: the four divisor registers and both
				// accumulators are reached with four programs per operand set instead of eight.
				const uint32_t d = jj & 1;
				cases.push_back({std::string(o.name) + " JJ " + std::to_string(jj) + " 24 steps", std::vector<TWord>(24, div(jj, d)), division(jj, d, o.dividend, o.divisor, o.carry)});
			}
		}
		runCases(cases, {1, 2});

		// the worked value: 0 by $400000 with C clear gives -S in A1 and C clear, V clear
		Pair p;
		// The signs agree, so the step doubles the dividend, adds C and subtracts the divisor: 0 *
		// 2 + 0 - $400000 leaves $FF:C00000:000000. Checking this constant as well catches an
		// error that both engines share, which a comparison between them cannot show.
		p.load(programAt100({div(0, 0)}, division(0, 0, 0, 0x400000, false)));
		// The stop address is 0x100 plus the number of words plus 1, the same sum programAt100
		// uses for its end. One word gives 0x102.
		ASSERT_TRUE(p.run(0x102));
		EXPECT_EQ("", p.differences());
		EXPECT_EQ(static_cast<int64_t>(0xffc0000000000000ull), p.jit.regs().a);
		// Bits 0 and 1 of SR are C and V.
		EXPECT_EQ(0u, p.jit.regs().sr & 3);
	}

	// REP #n over a DIV runs as one translated instruction: unrolled up to 24 steps, a host loop beyond, and
	// always the interpreter's n steps (V of the last, L of any, the instruction count).
	TEST(JitDivide, RepeatedDivisionMatchesInterpreter)
	{
		struct Operands { const char* name; uint32_t jj; uint64_t dividend; TWord divisor; bool carry; };
		// The edge cases sit one step from the divisor as it is aligned with A1: $400000 stands
		// for $00:400000:000000, so $00:3FFFFF:FFFF00 is just below it and $00:400000:000100 just
		// above.
		const Operands operands[] = {
			{"positive below a power of two", 0, 0x00000123000000ull, 0x400000, false},
			{"positive below another divisor", 2, 0x00000123000000ull, 0x456789, true},
			{"negative by positive", 1, 0xffff8000000000ull, 0x300001, false},
			{"by negative", 3, 0x00054321000000ull, 0xa00000, true},
			{"overflowing", 0, 0x7f000000000000ull, 0x000100, false},
			// a dividend no larger than the divisor takes the steps that cannot overflow, and below a power of two
			// the closed form; each one at and beyond the edges of those
			{"0 by a power of two", 0, 0, 0x400000, true},
			{"just below a power of two", 1, 0x003fffffffff00ull, 0x400000, true},
			{"equal to a power of two", 2, 0x00400000000000ull, 0x400000, false},
			{"just above a power of two", 3, 0x00400000000100ull, 0x400000, true},
			{"positive below the smallest power of two", 0, 0x00000000000080ull, 0x000001, true},
			{"positive below a negative power of two", 2, 0x00001000000000ull, 0xc00000, false},
			{"positive below the most negative divisor", 1, 0x007fffff000000ull, 0x800000, true},
			{"negative above minus a power of two", 0, 0xffff0000000000ull, 0x100000, true},
			{"minus the divisor", 3, 0xffc00000000000ull, 0x400000, false},
			{"equal to another divisor", 1, 0x00456789000000ull, 0x456789, true},
			{"0 by 0", 0, 0, 0, true},
		};
		std::vector<Case> cases;
		// 23, 24 and 25 straddle the unrolling limit, 48 goes well into the host loop, and the
		// small counts make a miscounted first or last step visible. For a count of 0 the
		// interpreter's result is the reference.
		for(const uint32_t n : {1u, 2u, 3u, 4u, 5u, 23u, 24u, 25u, 48u, 0u})
		{
			for(const auto& o : operands)
			{
				const uint32_t d = o.jj & 1;
				cases.push_back({"REP #" + std::to_string(n) + " " + o.name, {repImm(n), div(o.jj, d)}, division(o.jj, d, o.dividend, o.divisor, o.carry)});
			}
		}
		runCases(cases, {1});

		// the same as 24 single steps
		for(const auto& o : operands)
		{
			SCOPED_TRACE(o.name);
			const uint32_t d = o.jj & 1;
			Pair rep, single;
			// Neither pair is randomised, so both start from the same state plus the same setup.
			// Without that the comparison of the whole SR below would mean nothing.
			rep.load(programAt100({repImm(24), div(o.jj, d)}, division(o.jj, d, o.dividend, o.divisor, o.carry)));
			single.load(programAt100(std::vector<TWord>(24, div(o.jj, d)), division(o.jj, d, o.dividend, o.divisor, o.carry)));
			// Two words end at 0x103, twenty-four at 0x119.
			ASSERT_TRUE(rep.run(0x103));
			ASSERT_TRUE(single.run(0x119));
			EXPECT_EQ(single.jit.regs().a, rep.jit.regs().a);
			EXPECT_EQ(single.jit.regs().b, rep.jit.regs().b);
			// The full SR includes the sticky L, which the single steps gather one by one and the
			// repeated form must gather from its whole run.
			EXPECT_EQ(single.jit.regs().sr, rep.jit.regs().sr);
		}
	}

	TEST(JitNormalise, NormMatchesInterpreter)
	{
		const TWord normR0A = encode(Norm, {{'R', 0}, {'d', 0}});
		const TWord normR5B = encode(Norm, {{'R', 5}, {'d', 1}});
		// Loads both accumulators and both address registers alike, so one setup serves the R0,A
		// word and the R5,B word.
		const auto state = [](const uint64_t _a, const uint32_t _srBits, const uint32_t _rn)
		{
			return [=](Machine& _m)
			{
				_m.regs().a = image(_a);
				_m.regs().b = image(_a);
				// 0x34 covers E, U and Z, the three flags NORM decides by. They are set by hand
				// because no ALU instruction runs first; N and the others stay as seeded unless
				// _srBits adds them.
				_m.regs().sr = (_m.regs().sr & ~0x34u) | _srBits;
				_m.regs().r[0] = _rn;
				_m.regs().r[5] = _rn;
			};
		};
		const auto sc = [state](const uint64_t _a, const uint32_t _srBits, const uint32_t _rn)
		{
			// Sets the sixteen-bit address mode on top of the plain state. The two cases using it
			// start Rn at 0 for a decrement and at $FFFF for an increment, where the address
			// wraps.
			return [=](Machine& _m) { state(_a, _srBits, _rn)(_m); _m.regs().sr |= 1u << SRB_SC; };
		};
		constexpr uint32_t E = 0x20, U = 0x10, Z = 0x04;
		// NORM shifts right and increments Rn when E is set, shifts left and decrements Rn when U
		// is set with E and Z clear, and otherwise leaves both alone. In the loop case the top set
		// bit is bit 28, so twelve left shifts bring it to bit 40, still short of bit 46: every
		// NORM shifts, and R5 goes from $10 to 4.
		runCases({
			{"E: right", {normR0A}, state(0x01234500000000ull, E, 0x100)},
			{"U, not Z: left", {normR0A}, state(0x00123400000000ull, U, 0x100)},
			{"U and Z: nothing", {normR0A}, state(0, U | Z, 0x100)},
			{"U, Z and N: nothing, N kept", {normR0A}, state(0, U | Z | 0x08, 0x100)},
			{"neither E nor U: nothing", {normR5B}, state(0x00400000000000ull, 0, 0x100)},
			{"left into the sign", {normR0A}, state(0x00600000000000ull, U, 0)},
			{"sixteen-bit addresses, left from 0", {normR0A}, sc(0x00123400000000ull, U, 0)},
			{"sixteen-bit addresses, right from $FFFF", {normR0A}, sc(0x01234500000000ull, E, 0xffff)},
			{"a normalising loop", std::vector<TWord>(12, normR5B), state(0x00000012345678ull, U, 0x10)},
			// the flags NORM tests are pending from the ADD before it
			{"after ADD: pending flags", {kAddXA, normR0A, normR0A, normR0A}, {}},
		});
	}

	// The path that does not shift leaves the pending N set as the ADD before it owes it.
	TEST(JitNormalise, NormWithoutShiftKeepsPendingN)
	{
		Pair p;
		p.load(programAt100({kAddXA, encode(Norm, {{'R', 0}, {'d', 0}})}, [](Machine& _m)
		{
			// A must be 0 and the whole of X written, so that the sum is known: bits 55-47 are
			// alike, which clears E, and bits 47 and 46 differ, which clears U. NORM then takes
			// the path without a shift.
			_m.regs().a = 0;
			_m.regs().x = uint64_t(0x800000) << 24;	// A = $FF:800000:000000: normalised, negative
		}));
		ASSERT_TRUE(p.run(0x103));
		EXPECT_EQ("", p.differences());
		// Tested directly, because differences() would also be empty if both engines had lost N.
		EXPECT_NE(0u, p.jit.regs().sr & 0x08);
	}

	TEST(JitNormalise, NormfMatchesInterpreter)
	{
		std::vector<Case> cases;
		// Counts are 24-bit two's complement words, so -56 is $FFFFC8. They include 0, both shift
		// directions, and magnitudes at and beyond the 56 bits of an accumulator.
		const std::pair<const char*, TWord> counts[] = {{"-3", 0xfffffd}, {"3", 3}, {"0", 0}, {"-1", 0xffffff}, {"-56", 0xffffc8}, {"60", 60}, {"-64", 0xffffc0}, {"100", 100}};
		for(uint32_t sss = 2; sss < 8; ++sss)
		{
			for(const auto& [name, count] : counts)
			{
				// The destination is the accumulator of opposite parity, so sss 2 (A1) shifts B
				// and sss 3 (B1) shifts A. The count is thus not written into the value being
				// shifted, which keeps its seeded bits.
				const uint32_t d = sss & 1;
				// The init-capture is needed because C++17 does not let a lambda capture a
				// structured binding by its plain name.
				cases.push_back({std::string("count ") + name + " from sss " + std::to_string(sss), {encode(Normf, {{'s', sss}, {'D', d ^ 1}})}, [sss, count = count](Machine& _m)
				{
					auto& r = _m.regs();
					switch(sss)
					{
					// A1 lies in bits 55-32 of the host form; A2 and A0 around it are kept.
					case 2: r.a = static_cast<int64_t>((static_cast<uint64_t>(r.a) & ~(uint64_t(0xffffff) << 32)) | (uint64_t(count) << 32)); break;
					case 3: r.b = static_cast<int64_t>((static_cast<uint64_t>(r.b) & ~(uint64_t(0xffffff) << 32)) | (uint64_t(count) << 32)); break;
					case 4: r.x = (r.x & ~0xffffffull) | count; break;
					case 5: r.y = (r.y & ~0xffffffull) | count; break;
					case 6: r.x = (r.x & 0xffffffull) | (uint64_t(count) << 24); break;
					default: r.y = (r.y & 0xffffffull) | (uint64_t(count) << 24); break;
					}
				}});
			}
		}
		runCases(cases, {1});
	}

	TEST(JitBitCount, ClbMatchesInterpreter)
	{
		const std::pair<const char*, uint64_t> values[] = {
			{"0", 0}, {"$00:400000:000000", 0x00400000000000ull}, {"1", 1}, {"most negative", 0x80000000000000ull},
			{"-1", 0xffffffffffffffull}, {"$00:000000:800000", 0x800000}, {"$FF:7FFFFF:FFFFFF", 0xff7fffffffffffull},
		};
		std::vector<Case> cases;
		for(const auto& [name, v] : values)
		{
			for(uint32_t sd = 0; sd < 4; ++sd)
			{
				// The two bits of sd give the source and the destination, so the four programs
				// include both in-place forms and both crossings.
				cases.push_back({std::string(name) + " S/D " + std::to_string(sd), {encode(Clb, {{'S', sd >> 1}, {'D', sd & 1}})}, [v = v](Machine& _m)
				{
					_m.regs().a = image(v);
					// B differs from A in bits 47-32, so that reading the wrong source accumulator
					// would be noticed.
					_m.regs().b = image(v ^ 0x00ffff00000000ull);
				}});
			}
		}
		runCases(cases, {1});

		// CLB of 1: -46 in A1, A2 its sign
		Pair p;
		p.load(programAt100({encode(Clb, {{'S', 0}, {'D', 0}})}, [](Machine& _m) { _m.regs().a = image(1); }));
		ASSERT_TRUE(p.run(0x102));
		// 1 has 55 leading zeros in 56 bits, and CLB gives 9 - 55 = -46, which is $FFFFD2 in A1.
		// A2 is filled with the sign and A0 is cleared.
		EXPECT_EQ(static_cast<int64_t>(0xffffffd200000000ull), p.jit.regs().a);
	}

	TEST(JitBitFields, ExtractInsertAndMergeMatchInterpreter)
	{
		// width bits 17-12, offset bits 5-0
		const std::pair<const char*, TWord> controls[] = {
			{"width 8 offset 4", 0x008004}, {"width 0", 0x000004}, {"width 56", 0x038000}, {"width 60", 0x03c000},
			{"width 24 offset 40", 0x018028}, {"width 1 offset 55", 0x001037}, {"offset 60", 0x00803c}, {"width 63 offset 63", 0x03f03f},
			{"width 12 offset 50", 0x00c032},
		};
		// Puts one control word in both X0 and Y1, so the same setup serves the register forms
		// that name either; the #CO forms carry the word as their extension instead. Some controls
		// reach past bit 55, such as width 24 at offset 40, which ends at 64.
		const auto values = [](const TWord _control)
		{
			return [=](Machine& _m)
			{
				_m.regs().a = image(0xa5000000000ff0ull);
				_m.regs().b = image(0x5a123456789abcull);
				_m.regs().x = (_m.regs().x & ~0xffffffull) | _control;
				_m.regs().y = (_m.regs().y & 0xffffffull) | (uint64_t(_control) << 24);
			};
		};
		std::vector<Case> cases;
		for(const auto& [name, control] : controls)
		{
			const std::string n = name;
			for(uint32_t sd = 0; sd < 4; ++sd)
			{
				const uint32_t s2 = sd >> 1, d = sd & 1;
				cases.push_back({"EXTRACT #CO " + n, {encode(Extract_CoS2, {{'s', s2}, {'D', d}}), control}, values(control)});
				cases.push_back({"EXTRACTU #CO " + n, {encode(Extractu_CoS2, {{'s', s2}, {'D', d}}), control}, values(control)});
				// S code 4 names X0 and code 7 names Y1, the two registers values() fills.
				cases.push_back({"EXTRACT X0 " + n, {encode(Extract_S1S2, {{'s', s2}, {'S', 4}, {'D', d}})}, values(control)});
				cases.push_back({"EXTRACTU Y1 " + n, {encode(Extractu_S1S2, {{'s', s2}, {'S', 7}, {'D', d}})}, values(control)});
			}
			for(uint32_t qqq = 2; qqq < 8; ++qqq)
			{
				// The destination follows the parity of qqq here and is its opposite in the X0
				// form below, so both accumulators are paired with each source code across the two
				// forms.
				cases.push_back({"INSERT #CO from qqq " + std::to_string(qqq) + " " + n, {encode(Insert_CoS2, {{'q', qqq}, {'D', qqq & 1}}), control}, values(control)});
				cases.push_back({"INSERT X0 from qqq " + std::to_string(qqq) + " " + n, {encode(Insert_S1S2, {{'q', qqq}, {'S', 4}, {'D', (qqq & 1) ^ 1}})}, values(control)});
			}
		}
		for(uint32_t sss = 2; sss < 8; ++sss)
		{
			for(uint32_t d = 0; d < 2; ++d)
				cases.push_back({"MERGE sss " + std::to_string(sss) + " D " + std::to_string(d), {encode(Merge, {{'S', sss}, {'D', d}})}, values(0x123)});
		}
		// the fields' condition codes after an ALU result
		cases.push_back({"ADD then EXTRACTU then ADD", {kAddXA, encode(Extractu_CoS2, {{'s', 0}, {'D', 1}}), 0x008004, kAddXA}, values(0)});
		runCases(cases, {1});

		// EXTRACTU of width 8 at offset 4 from $00:000000:000FF0 gives $FF; EXTRACT of it -1
		for(const bool isSigned : {false, true})
		{
			Pair p;
			// Reads A and writes B, so the source cannot be mistaken for the result. ($FF0 >> 4) &
			// $FF is $FF; its top bit, bit 7, is set, so the signed form fills the upper bits with
			// ones.
			p.load(programAt100({encode(isSigned ? Extract_CoS2 : Extractu_CoS2, {{'s', 0}, {'D', 1}}), 0x008004}, [](Machine& _m) { _m.regs().a = image(0xff0); }));
			ASSERT_TRUE(p.run(0x103));
			EXPECT_EQ(isSigned ? image(0xffffffffffffffull) : image(0xff), p.jit.regs().b);
		}
	}
}

namespace dsp56k::jittest
{
	// In sixteen-bit arithmetic the control word packs width and offset differently (#CO: width bits 13-8;
	// register: width bits 21-16, offset bits 13-8) and the fields live in the 40-bit view of the accumulator;
	// EXTRACT, EXTRACTU and INSERT go through the core's routine, MERGE is host code of its own.
	TEST(JitBitFields, SixteenBitArithmeticMatchesInterpreter)
	{
		constexpr uint32_t kSrSA = 1u << SRB_SA;
		// Width and offset pairs around the 40-bit limit: {40, 0} is the full view, {1, 39} its
		// top bit, {24, 20} ends at 44 and {16, 40} starts just past the top.
		const std::pair<uint32_t, uint32_t> fields[] = {{8, 4}, {0, 4}, {16, 16}, {40, 0}, {24, 20}, {16, 40}, {1, 39}, {63, 63}, {20, 30}};
		const auto values = [=](const TWord _regControl)
		{
			return [=](Machine& _m)
			{
				// The mode comes from the setup and not from an instruction, so the tested word is
				// the first one executed and already runs in sixteen-bit arithmetic.
				_m.regs().sr |= kSrSA;
				_m.regs().a = image(0xa5000000000ff0ull);
				_m.regs().b = image(0x5a123456789abcull);
				_m.regs().x = (_m.regs().x & ~0xffffffull) | _regControl;
				_m.regs().y = (_m.regs().y & 0xffffffull) | (uint64_t(_regControl) << 24);
			};
		};
		std::vector<Case> cases;
		for(const auto& [w, o] : fields)
		{
			const std::string n = "width " + std::to_string(w) + " offset " + std::to_string(o);
			// Width 8 at offset 4 is $0804 as an extension word and $080400 in a register. The two
			// are not interchangeable: co goes into the program, reg into values().
			const TWord co = (w << 8) | o;
			const TWord reg = (w << 16) | (o << 8);
			for(uint32_t sd = 0; sd < 4; ++sd)
			{
				const uint32_t s2 = sd >> 1, d = sd & 1;
				cases.push_back({"EXTRACT #CO " + n, {encode(Extract_CoS2, {{'s', s2}, {'D', d}}), co}, values(reg)});
				cases.push_back({"EXTRACTU #CO " + n, {encode(Extractu_CoS2, {{'s', s2}, {'D', d}}), co}, values(reg)});
				cases.push_back({"EXTRACT X0 " + n, {encode(Extract_S1S2, {{'s', s2}, {'S', 4}, {'D', d}})}, values(reg)});
				cases.push_back({"EXTRACTU Y1 " + n, {encode(Extractu_S1S2, {{'s', s2}, {'S', 7}, {'D', d}})}, values(reg)});
			}
			for(uint32_t qqq = 2; qqq < 8; ++qqq)
			{
				cases.push_back({"INSERT #CO from qqq " + std::to_string(qqq) + " " + n, {encode(Insert_CoS2, {{'q', qqq}, {'D', qqq & 1}}), co}, values(reg)});
				cases.push_back({"INSERT X0 from qqq " + std::to_string(qqq) + " " + n, {encode(Insert_S1S2, {{'q', qqq}, {'S', 4}, {'D', (qqq & 1) ^ 1}})}, values(reg)});
			}
		}
		for(uint32_t sss = 2; sss < 8; ++sss)
		{
			for(uint32_t d = 0; d < 2; ++d)
			{
				cases.push_back({"MERGE sss " + std::to_string(sss) + " D " + std::to_string(d), {encode(Merge, {{'S', sss}, {'D', d}})}, values(0x12345)});
				// Sixteen-bit data occupies bits 23-8 of a register, so $0000FF counts as zero
				// although its low byte is set. The destination's middle word has the same
				// pattern, with A2 and A0 non-zero around it, so a Z flag taken from the wrong
				// bits would differ from the interpreter's.
				cases.push_back({"MERGE to zero sss " + std::to_string(sss) + " D " + std::to_string(d), {encode(Merge, {{'S', sss}, {'D', d}})}, [=](Machine& _m)
				{
					// Must run first, since it loads both accumulators and would overwrite the
					// destination set on the next line.
					values(0x0000ff)(_m);
					(d ? _m.regs().b : _m.regs().a) = image(0xff0000ff123456ull);
				}});
			}
		}
		// pending condition codes on both sides of the core's routine
		cases.push_back({"ADD then EXTRACTU then ADD", {kAddXA, encode(Extractu_CoS2, {{'s', 0}, {'D', 1}}), 0x0804, kAddXA}, values(0)});
		cases.push_back({"ADD then INSERT then ADD", {kAddXA, encode(Insert_S1S2, {{'q', 4}, {'S', 5}, {'D', 0}}), kAddXA}, values(0x081000)});
		runCases(cases, {1, 2});
	}
}
