/*
 * Runs hand-encoded move instructions on the interpreter and checks the registers, memory words,
 * stack fields and status bits they leave behind. The MovesTest cases build opcodes with small
 * encoders, place them in program memory and often set the program counter back to 0 to run the
 * same word again on new register values, so pointers advanced by one run matter to the next.
 * PeripheralRoutingTest builds its own DSP around two peripheral sets that log their traffic,
 * which shows whether an access left ordinary memory, on which side, and under which instruction
 * name. Registers, memory and those logs carry state from step to step within a test.
 */
#include <map>
#include <vector>

#include "interpreter_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr uint32_t kSA = interp::kSrSA;
		constexpr uint32_t kSC = interp::kSrSC;

		// Encodes a move between a register and X memory. _w is 1 to load the register and 0 to
		// store it. As used here, _mmm 3 is (Rn)+, 4 is (Rn) and 6 takes the next word, as an
		// address with _rrr 0 or as immediate data with _rrr 4. _alu fills the low byte, and 0
		// there means no ALU operation.
		TWord moveX(uint32_t _reg, uint32_t _w, uint32_t _mmm, uint32_t _rrr, uint32_t _alu = 0)
		{
			return enc("01dd0dddW1MMMRRR????????", {{'d', _reg}, {'W', _w}, {'M', _mmm}, {'R', _rrr}}, _alu);
		}
		// Same fields as moveX; the fixed 1 in the fifth pattern position selects Y memory.
		TWord moveY(uint32_t _reg, uint32_t _w, uint32_t _mmm, uint32_t _rrr, uint32_t _alu = 0)
		{
			return enc("01dd1dddW1MMMRRR????????", {{'d', _reg}, {'W', _w}, {'M', _mmm}, {'R', _rrr}}, _alu);
		}
		// Encodes two parallel moves, with _W, _ee, _MM and _rrr for the X side and _w, _ff, _mm
		// and _rr for the Y side. _rr has two bits because the Y pointer comes from the half of
		// R0-R7 that _rrr does not use: _rrr 1 with _rr 1 pairs R1 with R5, while _rrr 5 with _rr
		// 1 pairs R5 with R1.
		TWord moveXY(uint32_t _W, uint32_t _ee, uint32_t _MM, uint32_t _rrr, uint32_t _w, uint32_t _ff, uint32_t _mm, uint32_t _rr)
		{
			return enc("1wmmeeffWrrMMRRR????????", {{'w', _w}, {'m', _mm}, {'e', _ee}, {'f', _ff}, {'W', _W}, {'r', _rr}, {'M', _MM}, {'R', _rrr}});
		}
		// Register codes as they go into the opcode fields; kR0 + n names Rn, so kR0 + 3 is R3.
		constexpr uint32_t kX0 = 4, kX1 = 5, kY0 = 6, kY1 = 7, kA = 14, kB = 15, kR0 = 16;
	}

	class MovesTest : public InterpreterTest {};

	TEST_F(MovesTest, AccumulatorStoreIsLimited)
	{
		// This is +2^47, one more than the largest value that fits, so the store writes $7FFFFF
		// and sets L while A keeps its full value.
		regs().a = acc(0x00800000000000);
		regs().r[0] = 0x10;
		exec({moveX(kA, 0, 3, 0)});
		EXPECT_EQ(x(0x10), 0x7fffffu);
		EXPECT_EQ(regs().sr & kSrL, static_cast<uint32_t>(kSrL));
		EXPECT_EQ(val56(regs().a), 0x00800000000000u);
		EXPECT_EQ(regs().r[0], 0x11u);

		// a value that fits is not limited
		regs().a = acc(0xff800000000000);
		// L is sticky: without this clear, the bit set by the first store would still be there and
		// hide whether the second one limits. The value now is -2^47, the lowest that fits, and R0
		// already points to $11.
		regs().sr = 0;
		regs().pc = 0;
		run();
		EXPECT_EQ(x(0x11), 0x800000u);
		EXPECT_EQ(regs().sr & kSrL, 0u);
	}

	TEST_F(MovesTest, LoadSignExtendsIntoTheAccumulator)
	{
		// The word goes to A1, its sign fills A2 and A0 is cleared, giving $FF:800000:000000.
		x(0x20, 0x800000);
		regs().r[2] = 0x20;
		exec({moveX(kA, 1, 4, 2)});
		EXPECT_EQ(val56(regs().a), 0xff800000000000u);
	}

	TEST_F(MovesTest, ScaledAccumulatorRead)
	{
		// scale up doubles before limiting
		regs().sr = interp::kSrS1;
		// 2^45 doubles to 2^46, which still fits and reads as $400000. The next value, 2^46,
		// doubles to 2^47 and is limited, although it would pass unscaled.
		regs().a = acc(0x00200000000000);
		exec({enc("001000eeeeeddddd????????", {{'e', kA}, {'d', kX0}})});
		EXPECT_EQ(x0(), 0x400000u);

		regs().a = acc(0x00400000000000);
		regs().pc = 0;
		run();
		EXPECT_EQ(x0(), 0x7fffffu);
		EXPECT_EQ(regs().sr & kSrL, static_cast<uint32_t>(kSrL));
	}

	TEST_F(MovesTest, SixteenBitArithmeticPlacesDataInBits8To23)
	{
		regs().sr = kSA;
		// The load keeps the low 16 bits, $3456, and places them in bits 8-23 of X0; the store
		// moves them back down, so the upper byte $12 is lost on the way.
		x(0x30, 0x123456);
		regs().r[0] = 0x30;
		regs().r[1] = 0x31;
		exec({moveX(kX0, 1, 4, 0), moveX(kX0, 0, 4, 1)});
		EXPECT_EQ(x0(), 0x345600u);
		EXPECT_EQ(x(0x31), 0x003456u);
	}

	TEST_F(MovesTest, RegisterIsReadBeforeItsUpdate)
	{
		// R0 is both the data and the pointer: the stored word must be the address before the
		// increment.
		regs().r[0] = 0x40;
		exec({moveX(kR0, 0, 3, 0)});
		EXPECT_EQ(x(0x40), 0x40u);
		EXPECT_EQ(regs().r[0], 0x41u);

		x(0x50, 0x777);
		regs().r[0] = 0x50;
		regs().pc = 0;
		// Here the load and the post-increment both target R0. The loaded $777 has to win over the
		// incremented $51, so the pointer update must not be written after the load.
		m_dsp.memWriteP(0, moveX(kR0, 1, 3, 0));
		run();
		EXPECT_EQ(regs().r[0], 0x777u);
	}

	TEST_F(MovesTest, ImmediateAndAbsoluteForms)
	{
		y(0x1234, 0xabcdef);
		// An 8-bit immediate lands in the top byte of X0 or A, so $12 becomes $120000 and $80
		// makes A negative, but it is right-aligned in an address register, so R3 gets $99. Two
		// two-word and three one-word instructions bring the program counter to 7.
		exec({moveX(kY1 - 0, 1, 6, 4), 0x112233, moveY(kB, 1, 6, 0), 0x1234,
			  enc("001dddddiiiiiiii????????", {{'d', kX0}, {'i', 0x12}}), enc("001dddddiiiiiiii????????", {{'d', kA}, {'i', 0x80}}),
			  enc("001dddddiiiiiiii????????", {{'d', kR0 + 3}, {'i', 0x99}})});
		EXPECT_EQ(y1(), 0x112233u);
		EXPECT_EQ(val56(regs().b), 0xffabcdef000000u);
		EXPECT_EQ(x0(), 0x120000u);
		EXPECT_EQ(val56(regs().a), 0xff800000000000u);
		EXPECT_EQ(regs().r[3], 0x99u);
		EXPECT_EQ(regs().pc, 7u);
	}

	// L:#xxxx puts word B into both halves; the class II and long stores into the immediate field store nothing
	TEST_F(MovesTest, ImmediateFieldsOfTheLongAndClassTwoMoves)
	{
		// Markers at $33, the number both stores carry in their immediate field: a handler that
		// treated it as an address would overwrite them.
		x(0x33, 0x111111);
		y(0x33, 0x222222);
		regs().a = acc(0x00123456000000);
		setY(0x000444, 0x000555);
		exec({enc("0100L0LLW1MMMRRR????????", {{'L', 2}, {'W', 1}, {'M', 6}, {'R', 4}}), 0x123456,
			  enc("0100L0LLW1MMMRRR????????", {{'L', 2}, {'W', 0}, {'M', 6}, {'R', 4}}), 0x33,
			  enc("0000100d10MMMRRR????????", {{'d', 0}, {'M', 6}, {'R', 4}}), 0x33});
		EXPECT_EQ(x1(), 0x123456u);
		EXPECT_EQ(x0(), 0x123456u);
		EXPECT_EQ(x(0x33), 0x111111u);
		EXPECT_EQ(y(0x33), 0x222222u);
		// Y0 into A all the same
		EXPECT_EQ(val56(regs().a), 0x00000555000000u);
		EXPECT_EQ(regs().pc, 6u);
	}

	TEST_F(MovesTest, ShortAbsoluteAddress)
	{
		setX(0x000111, 0);
		// $3F is the highest address the six-bit field can hold.
		y(0x3f, 0x444);
		exec({enc("01dd0dddW0aaaaaa????????", {{'d', kX1}, {'W', 0}, {'a', 0x3f}}), enc("01dd1dddW0aaaaaa????????", {{'d', kY0}, {'W', 1}, {'a', 0x3f}})});
		EXPECT_EQ(x(0x3f), 0x111u);
		EXPECT_EQ(y0(), 0x444u);
	}

	TEST_F(MovesTest, RegisterToRegisterPassesTheLimitedValue)
	{
		// A exceeds 48 bits, so B receives the limited word $7FFFFF with a cleared low part
		// instead of a copy of all 56 bits.
		regs().a = acc(0x01234567abcdef);
		exec({enc("001000eeeeeddddd????????", {{'e', kA}, {'d', kB}})});
		EXPECT_EQ(val56(regs().b), 0x007fffff000000u);
	}

	TEST_F(MovesTest, XyMoveLoadsBothSides)
	{
		x(0x10, 0x111111);
		y(0x20, 0x222222);
		regs().r[0] = 0x10;
		regs().r[4] = 0x20;
		// X:(R0)+,A Y:(R4)+,A: the Y word stays in A
		exec({moveXY(1, 2, 3, 0, 1, 2, 3, 0)});
		EXPECT_EQ(val56(regs().a), 0x00222222000000u);
		EXPECT_EQ(regs().r[0], 0x11u);
		EXPECT_EQ(regs().r[4], 0x21u);

		// A,X:(R0)+ Y:(R4)+,A: X gets the old A, limited
		regs().a = acc(0x01000000000000);
		// The first run left R4 at $21 and R0 at $11, so the second instruction loads from and
		// stores to these addresses.
		y(0x21, 0x333333);
		regs().pc = 0;
		m_dsp.memWriteP(0, moveXY(0, 2, 3, 0, 1, 2, 3, 0));
		run();
		EXPECT_EQ(x(0x11), 0x7fffffu);
		EXPECT_EQ(val56(regs().a), 0x00333333000000u);
	}

	TEST_F(MovesTest, XyMoveTakesTheYRegisterFromTheOtherBank)
	{
		regs().r[1] = 0x10;
		regs().r[5] = 0x30;
		setX(0, 0xaaaaaa);
		setY(0, 0xbbbbbb);
		// X0,X:(R1) Y0,Y:(R5) with rr = 1
		exec({moveXY(0, 0, 0, 1, 0, 0, 0, 1)});
		EXPECT_EQ(x(0x10), 0xaaaaaau);
		EXPECT_EQ(y(0x30), 0xbbbbbbu);

		// X register R5 (bit 10 set), rr = 1: Y uses R1
		regs().pc = 0;
		m_dsp.memWriteP(0, moveXY(0, 0, 0, 5, 0, 0, 0, 1));
		// New values, so that the checks can't be met by what the first run stored.
		setX(0, 0xcccccc);
		setY(0, 0xdddddd);
		run();
		EXPECT_EQ(x(0x30), 0xccccccu);
		EXPECT_EQ(y(0x10), 0xddddddu);
	}

	TEST_F(MovesTest, ClassOneMovesReadTheAccumulatorFirst)
	{
		// X:(R0),A A,Y0
		x(0x10, 0x654321);
		regs().r[0] = 0x10;
		regs().a = acc(0x00123456000000);
		// Both transfers involve A in one instruction. Y0 must get the old $123456; loading A
		// first would hand it $654321.
		exec({enc("0001ffdFW0MMMRRR????????", {{'f', 2}, {'d', 0}, {'F', 0}, {'W', 1}, {'M', 4}, {'R', 0}})});
		EXPECT_EQ(y0(), 0x123456u);
		EXPECT_EQ(val56(regs().a), 0x00654321000000u);

		// B,X1 Y:(R0)+,Y1 - class I on the Y side
		y(0x10, 0x999999);
		regs().b = acc(0x002bcdef000000);
		regs().pc = 0;
		m_dsp.memWriteP(0, enc("0001deffW1MMMRRR????????", {{'d', 1}, {'e', 1}, {'f', 1}, {'W', 1}, {'M', 3}, {'R', 0}}));
		run();
		EXPECT_EQ(x1(), 0x2bcdefu);
		EXPECT_EQ(y1(), 0x999999u);
		EXPECT_EQ(regs().r[0], 0x11u);
	}

	TEST_F(MovesTest, ClassTwoMoves)
	{
		// The accumulator goes to memory before the data register replaces it, so memory must show
		// $111111 and not the $800000 that A holds afterwards, sign-extended.
		regs().a = acc(0x00111111000000);
		setX(0, 0x800000);
		regs().r[0] = 0x10;
		exec({enc("0000100d00MMMRRR????????", {{'d', 0}, {'M', 4}, {'R', 0}})});	// A->X:(R0) X0->A
		EXPECT_EQ(x(0x10), 0x111111u);
		EXPECT_EQ(val56(regs().a), 0xff800000000000u);

		regs().b = acc(0x00222222000000);
		setY(0, 0x000001);
		regs().pc = 0;
		m_dsp.memWriteP(0, enc("0000100d10MMMRRR????????", {{'d', 1}, {'M', 4}, {'R', 0}}));	// Y0->B B->Y:(R0)
		run();
		EXPECT_EQ(y(0x10), 0x222222u);
		EXPECT_EQ(val56(regs().b), 0x00000001000000u);
	}

	TEST_F(MovesTest, LongMoves)
	{
		// A long move splits the accumulator: the upper 24 of its 48 bits go to X memory and the
		// lower 24 to Y memory at the same address.
		regs().a = acc(0x00123456789abc);
		regs().r[0] = 0x10;
		// A,L:(R0) then L:(R0),B10 and L:(R0),X
		exec({enc("0100L0LLW1MMMRRR????????", {{'L', 4}, {'W', 0}, {'M', 4}, {'R', 0}}),
			  enc("0100L0LLW1MMMRRR????????", {{'L', 1}, {'W', 1}, {'M', 4}, {'R', 0}}),
			  enc("0100L0LLW0aaaaaa????????", {{'L', 2}, {'W', 1}, {'a', 0x10}})});
		EXPECT_EQ(x(0x10), 0x123456u);
		EXPECT_EQ(y(0x10), 0x789abcu);
		// The comparison masks off B2, since B10 names the lower 48 bits of B.
		EXPECT_EQ(val56(regs().b) & 0xffffffffffff, 0x123456789abcu);
		EXPECT_EQ(regs().x, 0x123456789abcu);

		// an accumulator beyond 48 bits is limited
		regs().a = acc(0x01000000000000);
		regs().pc = 0;
		regs().sr = 0;
		run();
		// Limiting works on the whole 48-bit value, so the low word becomes $FFFFFF as well.
		EXPECT_EQ(x(0x10), 0x7fffffu);
		EXPECT_EQ(y(0x10), 0xffffffu);
		EXPECT_EQ(regs().sr & kSrL, static_cast<uint32_t>(kSrL));
	}

	TEST_F(MovesTest, DisplacementMoves)
	{
		// Displacements are signed: $FFFFF0 is -$10 and reads $F0, and $7E in the seven-bit short
		// form is -2 and writes $FE. R2 itself must stay as it is.
		regs().r[2] = 0x100;
		setX(0, 0x5a5a5a);
		y(0xf0, 0x0f0f0f);
		exec({enc("0000101001110RRR1WDDDDDD", {{'R', 2}, {'W', 0}, {'D', kX0}}), 0x000010,	// X0,X:(R2+$10)
			  enc("0000101101110RRR1WDDDDDD", {{'R', 2}, {'W', 1}, {'D', kY1 - 0}}), 0xfffff0,	// Y:(R2-$10),Y1
			  enc("0000001aaaaaaRRR1a0WDDDD", {{'a', 0x7e}, {'R', 2}, {'W', 0}, {'D', kX0}})});	// X0,X:(R2-2)
		EXPECT_EQ(x(0x110), 0x5a5a5au);
		EXPECT_EQ(y1(), 0x0f0f0fu);
		EXPECT_EQ(x(0xfe), 0x5a5a5au);
		EXPECT_EQ(regs().r[2], 0x100u);
	}

	TEST_F(MovesTest, LoadRelativeAddress)
	{
		// The displacement counts from the instruction's own address: $100 - $200 wraps in 24 bits
		// to $FFFF00. Counting from the following word would give a different result.
		prog(0x100, {enc("0000010001oooooo010ddddd", {{'d', kR0}}), 0xfffe00});
		regs().pc = 0x100;
		run();
		EXPECT_EQ(regs().r[0], 0xffff00u);
	}

	TEST_F(MovesTest, MovecSshPopsAndPushes)
	{
		regs().sp = 2;
		regs().sc = 2;
		// A stack entry packs SSH into the upper 24 bits and SSL into the lower 24.
		regs().ss[2] = (uint64_t(0x123456) << 24) | 0x654321;
		regs().r[1] = 0x10;
		// MOVEC SSH,X:(R1)
		exec({enc("00000101W1MMMRRR0S1DDDDD", {{'W', 0}, {'M', 4}, {'R', 1}, {'S', 0}, {'D', 28}})});
		// Reading SSH pops the entry, so SP and SC both drop by one.
		EXPECT_EQ(x(0x10), 0x123456u);
		EXPECT_EQ(regs().sp, 1u);
		EXPECT_EQ(regs().sc, 1u);

		// MOVEC X:(R1),SSH
		x(0x10, 0xabcdef);
		regs().pc = 0;
		m_dsp.memWriteP(0, enc("00000101W1MMMRRR0S1DDDDD", {{'W', 1}, {'M', 4}, {'R', 1}, {'S', 0}, {'D', 28}}));
		run();
		// Writing SSH pushes first and then fills the upper half of the new entry; the lower half
		// keeps the $654321 it held before.
		EXPECT_EQ(regs().sp, 2u);
		EXPECT_EQ(regs().sc, 2u);
		EXPECT_EQ(regs().ss[2], (uint64_t(0xabcdef) << 24) | 0x654321);
	}

	TEST_F(MovesTest, MovecControlRegisters)
	{
		regs().r[1] = 0x10;
		setX(0, 0x00000f);
		// the decoder never hands an undefined control-register code to MOVEC; the handler reads it as $BADBAD
		m_dsp.m_currentInstrAddress = 0;
		// The handler is called directly here, so the test sets the instruction's address and
		// length itself.
		m_dsp.m_instrLength = 1;
		m_dsp.op_Movec_ea(enc("00000101W1MMMRRR0S1DDDDD", {{'W', 0}, {'M', 4}, {'R', 1}, {'S', 1}, {'D', 8}}));
		exec({enc("00000101iiiiiiii101DDDDD", {{'i', 0xff}, {'D', 17}}),							// #$FF,SC
			  enc("00000100W1eeeeee1o1DDDDD", {{'W', 1}, {'e', kX0}, {'D', 2}}),					// X0,M2
			  enc("00000100W1eeeeee1o1DDDDD", {{'W', 0}, {'e', kR0 + 4}, {'D', 2}})});				// M2,R4
		EXPECT_EQ(y(0x10), 0xbadbadu);
		// SC keeps five bits, so $FF reads back as $1F.
		EXPECT_EQ(regs().sc, 0x1fu);
		EXPECT_EQ(regs().m[2], 0xfu);
		// A write to M2 must also refresh the values derived from it: modifier 15 describes a
		// buffer of 16 words, hence mask $F and modulo $10.
		EXPECT_EQ(regs().mMask[2], 0xfu);
		EXPECT_EQ(regs().mModulo[2], 0x10u);
		EXPECT_EQ(regs().r[4], 0xfu);
	}

	TEST_F(MovesTest, MovemWritesProgramMemoryAndResetsTheCache)
	{
		prog(0x200, {0x200013});
		// Running the word once resolves its cache entry to the CLR handler, which gives the later
		// stores something to keep or to drop.
		regs().pc = 0x200;
		run();
		EXPECT_EQ(m_dsp.m_opcodeCache[0x200].op, &DSP::op_Clr);

		regs().r[0] = 0x200;
		setX(0, 0x200013);
		regs().pc = 0;
		// X0,P:(R0): same value keeps the entry
		m_dsp.memWriteP(0, enc("00000111W1MMMRRR10dddddd", {{'W', 0}, {'M', 4}, {'R', 0}, {'d', kX0}}));
		run();
		EXPECT_EQ(m_dsp.m_opcodeCache[0x200].op, &DSP::op_Clr);

		// A different word must send the entry back to the resolver; otherwise the old CLR would
		// still run at $200 in place of the new instruction.
		setX(0, 0x000008);
		regs().pc = 0;
		run();
		EXPECT_EQ(m_mem.get(MemArea_P, 0x200), 0x000008u);
		EXPECT_EQ(m_dsp.m_opcodeCache[0x200].op, &DSP::op_ResolveCache);

		// P:$200,Y1 through the short form
		regs().pc = 0;
		m_dsp.memWriteP(0, enc("00000111W0aaaaaa00dddddd", {{'W', 1}, {'a', 0x3}, {'d', 7}}));
		// The short form carries address 3, so this is the word that Y1 receives.
		prog(3, {0x445566});
		run();
		EXPECT_EQ(y1(), 0x445566u);
	}

	// A peripheral set that records its traffic
	class RecordingPeripherals final : public IPeripherals
	{
	public:
		RecordingPeripherals() : IPeripherals(KindNone) {}
		TWord read(TWord _address, Instruction _inst) override
		{
			reads.emplace_back(_address, _inst);
			// Indexing the map creates a zero entry for an address not set before, so unset
			// registers read as 0.
			return values[_address];
		}
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		// The value is kept as well as logged, so a later read of the same address returns it.
		void write(TWord _address, TWord _value) override { values[_address] = _value; writes.emplace_back(_address, _value); }
		void reset() override {}
		void setSymbols(Disassembler&) const override {}
		void terminate() override {}

		std::map<TWord, TWord> values;
		std::vector<std::pair<TWord, Instruction>> reads;
		std::vector<std::pair<TWord, TWord>> writes;
	};

	class PeripheralRoutingTest : public ::testing::Test
	{
	protected:
		PeripheralRoutingTest()
		{
			registerExecPeripheralsFunc<RecordingPeripherals, RecordingPeripherals>();
			m_dsp = std::make_unique<DSP>(m_mem, &m_px, &m_py);
			m_dsp->regs().sr = 0;
		}

		// Loads the words from P:0 and runs until the program counter passes the last one,
		// extension words included. This suits straight-line programs; one that kept branching
		// back would never leave the loop. Registers and SR stay as the caller set them.
		void exec(std::initializer_list<TWord> _words)
		{
			TWord a = 0;
			for (const auto w : _words)
				m_dsp->memWriteP(a++, w);
			m_dsp->regs().pc = 0;
			while (m_dsp->regs().pc < _words.size())
				m_dsp->execInterpreted();
		}

		// The declaration order matters: the memory refers to the validator and the DSP to the
		// memory and both peripheral sets, so the DSP comes last and is destroyed first.
		DefaultMemoryValidator m_validator;
		Memory m_mem{m_validator, 0x1000, 0x10000};
		RecordingPeripherals m_px;
		RecordingPeripherals m_py;
		std::unique_ptr<DSP> m_dsp;
	};

	TEST_F(PeripheralRoutingTest, HighAddressesReachThePeripheralSet)
	{
		m_px.values[0xffff90] = 0x123;
		// X:$FFFF90,X0 (absolute), then X0,Y:$FFFFC5
		exec({moveX(kX0, 1, 6, 0), 0xffff90, moveY(kX0, 0, 6, 0), 0xffffc5});
		EXPECT_EQ(m_dsp->regs().x & 0xffffff, 0x123u);
		ASSERT_EQ(m_px.reads.size(), 1u);
		EXPECT_EQ(m_px.reads[0], std::make_pair(TWord(0xffff90), Movex_ea));
		ASSERT_EQ(m_py.writes.size(), 1u);
		EXPECT_EQ(m_py.writes[0], std::make_pair(TWord(0xffffc5), TWord(0x123)));
	}

	TEST_F(PeripheralRoutingTest, SixteenBitCompatibilityLowersTheBoundary)
	{
		// The value sits at the full 24-bit address although the instruction names $FF90: with SC
		// set, the access must be mapped up to $FFFF90.
		m_px.values[0xffff90] = 0x77;
		m_dsp->regs().sr = kSC;
		exec({moveX(kX0, 1, 6, 0), 0x00ff90});
		EXPECT_EQ(m_dsp->regs().x & 0xffffff, 0x77u);

		// Without SC the same instruction has to read ordinary X memory at $FF90.
		m_dsp->regs().sr = 0;
		EMemArea a = MemArea_X;
		m_mem.dspWrite(a, 0xff90, 0x55);
		m_dsp->regs().pc = 0;
		m_dsp->execInterpreted();
		EXPECT_EQ(m_dsp->regs().x & 0xffffff, 0x55u);
	}

	TEST_F(PeripheralRoutingTest, MovepCopiesBetweenPeripheralRegisters)
	{
		m_px.values[0xffffc5] = 0xabc;
		m_dsp->regs().r[3] = 0xffff90;
		// MOVEP X:$FFFFC5,X:(R3)
		exec({enc("0000100sW1MMMRRR1Spppppp", {{'s', 0}, {'W', 0}, {'M', 4}, {'R', 3}, {'S', 0}, {'p', 5}})});
		EXPECT_EQ(m_px.values[0xffff90], 0xabcu);
		ASSERT_EQ(m_px.reads.size(), 1u);
		EXPECT_EQ(m_px.reads[0].second, Movep_ppea);

		// MOVEP X0,Y:$FFFF85 and Y:$FFFF85,A
		m_dsp->regs().x = 0x000321;
		// This form counts from $FFFF80 instead, so the same 5 selects $FFFF85.
		exec({enc("00000100W1dddddd0q1qqqqq", {{'W', 1}, {'d', kX0}, {'q', 5}}), enc("00000100W1dddddd0q1qqqqq", {{'W', 0}, {'d', kA}, {'q', 5}})});
		EXPECT_EQ(m_py.values[0xffff85], 0x321u);
		// The 56-bit accumulator value sits eight bits up in its 64-bit field, so the shift brings
		// it down for the comparison.
		EXPECT_EQ(static_cast<uint64_t>(m_dsp->regs().a) >> 8, 0x00000321000000u);
	}

	TEST_F(PeripheralRoutingTest, BitOperationsOnPeripheralsNameTheirInstruction)
	{
		m_px.values[0xffffc0 + 3] = 0x10;
		// BTST #4,X:$FFFFC3 ; BSET #0,X:$FFFFC3 ; BCLR #4,X:(R0) with R0 = $FFFFC3
		m_dsp->regs().r[0] = 0xffffc3;
		// The register goes from $10 to $11 with BSET and to $01 with BCLR. Each bit instruction
		// puts the old bit into C, so BSET clears C and BCLR sets it again, which is the value
		// checked at the end.
		exec({enc("0000101110pppppp0S1bbbbb", {{'p', 3}, {'b', 4}}), enc("0000101010pppppp0S1bbbbb", {{'p', 3}, {'b', 0}}),
			  enc("0000101001MMMRRR0S0bbbbb", {{'M', 4}, {'R', 0}, {'b', 4}})});
		ASSERT_EQ(m_px.reads.size(), 3u);
		EXPECT_EQ(m_px.reads[0].second, Btst_pp);
		EXPECT_EQ(m_px.reads[1].second, Bset_pp);
		EXPECT_EQ(m_px.reads[2].second, Bclr_ea);
		EXPECT_EQ(m_px.values[0xffffc3], 0x01u);
		EXPECT_EQ(m_dsp->regs().sr & 1u, 1u);
	}

	TEST_F(PeripheralRoutingTest, MovepForms)
	{
		auto& r = m_dsp->regs();
		r.r[0] = 0x10;
		r.x = 0x000aaa;
		m_px.values[0xffff81] = 0x111;
		m_py.values[0xffffc2] = 0x222;
		EMemArea ya = MemArea_Y;
		m_mem.dspWrite(ya, 0x10, 0x333);
		m_dsp->memWriteP(0x20, 0x444);

		// The steps build on each other: the second copies $333 from Y:$10 to Y:$FFFF82, and the
		// last reads it back from there into P:$21. Offsets 1, 2 and $23 count from $FFFF80 in the
		// q forms, and 2 and 4 from $FFFFC0 in the p forms.
		exec({
			enc("00000111W1MMMRRR0Sqqqqqq", {{'W', 0}, {'M', 4}, {'R', 0}, {'S', 0}, {'q', 1}}),	// MOVEP X:$FFFF81,X:(R0)
			enc("00000111W0MMMRRR1Sqqqqqq", {{'W', 1}, {'M', 4}, {'R', 0}, {'S', 1}, {'q', 2}}),	// MOVEP Y:(R0),Y:$FFFF82
			enc("0000100sW1dddddd00pppppp", {{'s', 1}, {'W', 0}, {'d', 5}, {'p', 2}}),				// MOVEP Y:$FFFFC2,X1
			enc("00000100W1dddddd1q0qqqqq", {{'W', 1}, {'d', 4}, {'q', 0x23}}),						// MOVEP X0,X:$FFFFA3
			enc("0000100sW1MMMRRR01pppppp", {{'s', 0}, {'W', 1}, {'M', 6}, {'R', 0}, {'p', 4}}), 0x20,	// MOVEP P:$20,X:$FFFFC4
			enc("000000001WMMMRRR0Sqqqqqq", {{'W', 0}, {'M', 6}, {'R', 0}, {'S', 1}, {'q', 2}}), 0x21,	// MOVEP Y:$FFFF82,P:$21
		});
		EXPECT_EQ(m_mem.get(MemArea_X, 0x10), 0x111u);
		EXPECT_EQ(m_py.values[0xffff82], 0x333u);
		EXPECT_EQ((r.x >> 24) & 0xffffff, 0x222u);
		EXPECT_EQ(m_px.values[0xffffa3], 0xaaau);
		EXPECT_EQ(m_px.values[0xffffc4], 0x444u);
		EXPECT_EQ(m_mem.get(MemArea_P, 0x21), 0x333u);
		ASSERT_GE(m_px.reads.size(), 1u);
		EXPECT_EQ(m_px.reads[0], std::make_pair(TWord(0xffff81), Movep_Xqqea));
	}

	TEST_F(MovesTest, MovecShortAddressAndLraRegister)
	{
		y(0x21, 0x000123);
		regs().r[5] = 0x10;
		prog(0x40, {enc("00000101W0aaaaaa0S1DDDDD", {{'W', 1}, {'a', 0x21}, {'S', 1}, {'D', 30}}),	// MOVEC Y:$21,LA
					enc("00000101W0aaaaaa0S1DDDDD", {{'W', 0}, {'a', 0x22}, {'S', 0}, {'D', 30}}),	// MOVEC LA,X:$22
					enc("0000010011000RRR000ddddd", {{'R', 5}, {'d', 24 + 6}}),						// LRA R5,N6
					enc("0000001aaaaaaRRR1a1WDDDD", {{'a', 0x02}, {'R', 5}, {'W', 1}, {'D', 4}})});	// Y:(R5+2),X0
		y(0x12, 0x999);
		regs().pc = 0x40;
		run(4);
		EXPECT_EQ(regs().la, 0x123u);
		EXPECT_EQ(x(0x22), 0x123u);
		// LRA is the third one-word instruction, at $42, and adds R5 = $10 to that address.
		EXPECT_EQ(regs().n[6], 0x52u);
		EXPECT_EQ(x0(), 0x999u);
	}

	TEST_F(MovesTest, ExecutionOutsideProgramMemoryIsRefused)
	{
		// This address lies beyond the program memory: the call must return with neither the
		// program counter nor the instruction count moved.
		regs().pc = 0x4000;
		run();
		EXPECT_EQ(regs().pc, 0x4000u);
		EXPECT_EQ(m_dsp.getInstructionCounter(), 0u);
	}

	TEST_F(PeripheralRoutingTest, MovecBothWaysAndMovemAboveTheBoundary)
	{
		auto& r = m_dsp->regs();
		r.m[0] = 0x00abcd;
		r.r[1] = 0xffff90;
		m_px.values[0xffff91] = 0x000123;
		// The exact counts below would otherwise include these earlier writes.
		m_px.writes.clear();	// the reset's IPRC and IPRP
		m_px.reads.clear();

		// MOVEC M0,X:(R1)+ reaches the peripheral set like the read direction does; MOVEC X:(R1),M1
		exec({enc("00000101W1MMMRRR0S1DDDDD", {{'W', 0}, {'M', 3}, {'R', 1}, {'S', 0}, {'D', 0}}),
			  enc("00000101W1MMMRRR0S1DDDDD", {{'W', 1}, {'M', 4}, {'R', 1}, {'S', 0}, {'D', 1}})});
		ASSERT_EQ(m_px.writes.size(), 1u);
		EXPECT_EQ(m_px.writes[0], std::make_pair(TWord(0xffff90), TWord(0x00abcd)));
		ASSERT_EQ(m_px.reads.size(), 1u);
		EXPECT_EQ(m_px.reads[0], std::make_pair(TWord(0xffff91), Movec_ea));
		EXPECT_EQ(r.m[1], 0x000123u);

		// P has no peripheral set: MOVEM P:(R2),X0 at $FFFF80 reads program memory, which lies beyond
		// this memory and reads as 0
		r.r[2] = 0xffff80;
		// A nonzero start value, so that the final 0 proves the load took place.
		r.x = 0x000777;
		m_px.reads.clear();
		exec({enc("00000111W1MMMRRR10dddddd", {{'W', 1}, {'M', 4}, {'R', 2}, {'d', kX0}})});
		EXPECT_TRUE(m_px.reads.empty());
		EXPECT_TRUE(m_py.reads.empty());
		EXPECT_EQ(r.x & 0xffffff, 0u);
	}
}
