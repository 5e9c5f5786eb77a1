/*
 * Checks how an instruction word becomes the handler that runs it: the layout of the jump table,
 * the entry the opcode cache keeps for an address, and the order in which the two halves of a
 * parallel word act. Where a program is needed, exec writes it from P address 0 and runs it. An
 * entry is resolved by execution, so its handler can be compared only after the run.
 */
#include <algorithm>

#include "interpreter_fixture.h"

#include "dsp56k/interpreter/jumptable.h"

namespace dsp56k::test
{
	class DispatchTest : public InterpreterTest
	{
	protected:
		const DSP::OpcodeCacheEntry& entry(TWord _address) const { return m_dsp.m_opcodeCache[_address]; }
		TInterpreterFunc handler(size_t _index) const { return getJumptable().handlers()[_index]; }
	};

	TEST_F(DispatchTest, TableHoldsGenericThenSpecialisedHandlers)
	{
		const auto& jt = getJumptable();
		EXPECT_EQ(&jt, &g_jumptable);
		ASSERT_EQ(jt.handlers().size(), 348u);

		for (size_t i = 0; i < InstructionCount; ++i)
		{
			// These four have specialised handlers only, so their own slot is null and resolve has
			// to pick a permutation for them.
			const bool movesWithoutGeneric = i == Movex_ea || i == Movex_aa || i == Movey_ea || i == Movey_aa;
			EXPECT_EQ(jt.handlers()[i] == nullptr, movesWithoutGeneric) << "instruction " << i;
		}
		for (size_t i = InstructionCount; i < 348; ++i)
			EXPECT_NE(jt.handlers()[i], nullptr) << "handler " << i;

		EXPECT_EQ(jt.handlers()[Abs], &DSP::op_Abs);
		EXPECT_EQ(jt.handlers()[ResolveCache], &DSP::op_ResolveCache);
		EXPECT_EQ(jt.handlers()[Parallel], &DSP::op_Parallel);

		// permutation lists: sizes and first handler index per specialised instruction
		const std::pair<Instruction, std::pair<size_t, uint32_t>> lists[] = {
			{Abs, {2, 238}}, {And_SD, {8, 240}}, {Movexy, {64, 248}}, {Movex_ea, {16, 312}},
			{Movex_aa, {2, 328}}, {Movey_ea, {16, 330}}, {Movey_aa, {2, 346}}, {Asl_D, {0, 0}}, {Add_SD, {0, 0}}};
		for (const auto& [inst, expected] : lists)
		{
			// The seven filled lists hold 2 + 8 + 64 + 16 + 2 + 16 + 2 = 110 handlers, laid end to
			// end from 238, which reaches the table size of 348. Asl_D and Add_SD have empty
			// lists, so their index 0 is never compared.
			const auto& list = jt.permutations(inst);
			ASSERT_EQ(list.size(), expected.first) << inst;
			for (size_t k = 0; k < list.size(); ++k)
				EXPECT_EQ(list[k].handlerIndex, expected.second + k);
		}

		// mixed-radix order: first field least significant
		const auto& xy = jt.permutations(Movexy)[4 * 2 + 16 * 3 + 1];
		// Entry 57 is 1 + 2 * 0 + 4 * 2 + 16 * 3, so its digits read back as W = 1, w = 0, ee = 2
		// and ff = 3.
		ASSERT_EQ(xy.requiredValues.size(), 4u);
		EXPECT_EQ(xy.requiredValues[0], std::make_pair(Field_W, 1u));
		EXPECT_EQ(xy.requiredValues[1], std::make_pair(Field_w, 0u));
		EXPECT_EQ(xy.requiredValues[2], std::make_pair(Field_ee, 2u));
		EXPECT_EQ(xy.requiredValues[3], std::make_pair(Field_ff, 3u));
		EXPECT_EQ(g_permutationTypes[45].value, 7u);
	}

	TEST_F(DispatchTest, ZeroWordResolvesToNop)
	{
		exec({0x000000});
		EXPECT_EQ(entry(0).op, &DSP::op_Nop);
		EXPECT_EQ(regs().pc, 1u);
		EXPECT_EQ(m_dsp.getInstructionCounter(), 1u);
	}

	TEST_F(DispatchTest, AluOnlyWordStoresSpecialisedHandler)
	{
		regs().b = acc(0xfffffffffff000);
		exec({0x20002e});	// ABS B
		// ABS B takes the second ABS handler, 238 + 1: its ALU byte $2e has bit 3 set, which is
		// clear in the $26 of ABS A.
		EXPECT_EQ(entry(0).op, handler(239));
		EXPECT_EQ(val56(regs().b), 0x1000u);
	}

	TEST_F(DispatchTest, ParallelWordStoresBothHalves)
	{
		regs().a = acc(0xffffffff000000);
		regs().r[0] = 0x10;
		x(0x10, 0x123456);
		exec({0x44d826});	// ABS A X:(R0)+,X0
		EXPECT_EQ(entry(0).op, &DSP::op_Parallel);
		// 319 is 312 + 7: W = 1 counts 1 and MMM = 3 counts 2 * 3.
		EXPECT_EQ(entry(0).opMove, handler(319));
		EXPECT_EQ(entry(0).opAlu, handler(238));
		EXPECT_EQ(val56(regs().a), 0x1000000u);
		EXPECT_EQ(x0(), 0x123456u);
		EXPECT_EQ(regs().r[0], 0x11u);
	}

	TEST_F(DispatchTest, IfccAndMoveWithoutAluByteAreNops)
	{
		regs().a = acc(0x123);
		exec({0x202000, 0x200000});	// IFcc without ALU half, MOVE without ALU half
		EXPECT_EQ(entry(0).op, &DSP::op_Nop);
		EXPECT_EQ(entry(1).op, &DSP::op_Nop);
		EXPECT_EQ(regs().pc, 2u);
		EXPECT_EQ(val56(regs().a), 0x123u);
	}

	TEST_F(DispatchTest, UnknownWordIsOneWordIllegal)
	{
		exec({0x210013, 0x000000});
		EXPECT_EQ(entry(0).op, &DSP::op_Illegal);
		EXPECT_EQ(regs().pc, 2u);
	}

	TEST_F(DispatchTest, EveryMoveWordResolvesToASpecialisedHandler)
	{
		const auto& jt = getJumptable();
		const auto& h = jt.handlers();
		size_t checked = 0;
		for (TWord upper = 0x4000; upper <= 0xffff; ++upper)
		{
			const TWord word = upper << 8;
			const OpcodeInfo* alu = nullptr;
			const OpcodeInfo* move = m_dsp.getOpcodes().findParallelOpcodeInfo(word, alu);
			const Instruction inst = move->getInstruction();
			if (inst != Movexy && inst != Movex_ea && inst != Movex_aa && inst != Movey_ea && inst != Movey_aa)
				continue;
			const auto func = jt.resolve(inst, word);
			// The search starts behind the generic slots, so a generic handler counts as not
			// found, and so does null, which the specialised part never holds.
			const auto it = std::find(h.begin() + InstructionCount, h.end(), func);
			ASSERT_NE(it, h.end()) << std::hex << word;
			++checked;
		}
		EXPECT_GT(checked, 40000u);
	}

	TEST_F(DispatchTest, CacheEntryResolvesAgainOnlyWhenTheWordChanges)
	{
		exec({0x200013});	// CLR A
		EXPECT_EQ(entry(0).op, &DSP::op_Clr);

		// Writing the same word keeps the resolved handler; a different word puts op_ResolveCache
		// back, so that the next execution looks the word up again.
		m_dsp.memWriteP(0, 0x200013);
		EXPECT_EQ(entry(0).op, &DSP::op_Clr);

		m_dsp.memWriteP(0, 0x200003);	// TFR A,B... changes the word
		EXPECT_EQ(entry(0).op, &DSP::op_ResolveCache);
	}

	TEST_F(DispatchTest, ParallelMoveSeesAccumulatorsBeforeTheAluHalf)
	{
		// ADD B,A A,X:(R0)+: X receives A from before the add, A holds the sum
		regs().a = acc(0x00100000000000);
		regs().b = acc(0x00200000000000);
		regs().r[0] = 0x20;
		// d = $0e is 01110: its top two bits fill the first dd and the other three the later ddd,
		// giving the word $565810 with the ALU byte $10.
		exec({enc("01dd0dddW1MMMRRR????????", {{'d', 0x0e}, {'W', 0}, {'M', 3}, {'R', 0}}, 0x10)});
		EXPECT_EQ(x(0x20), 0x100000u);
		EXPECT_EQ(val56(regs().a), 0x00300000000000u);
		EXPECT_EQ(regs().r[0], 0x21u);
	}

	TEST_F(DispatchTest, MoveLoadWinsWhenTheAluHalfLeavesTheAccumulator)
	{
		// TST A X:(R0),A
		regs().a = acc(0x00100000000000);
		regs().r[0] = 0x20;
		x(0x20, 0x400000);
		exec({enc("01dd0dddW1MMMRRR????????", {{'d', 0x0e}, {'W', 1}, {'M', 4}, {'R', 0}}, 0x03)});
		EXPECT_EQ(val56(regs().a), 0x00400000000000u);
	}

	TEST_F(DispatchTest, ParallelStoreLimitsTheOldAccumulatorAndKeepsTheAluResult)
	{
		// ADD B,A A,X:(R0)+: A in its extension stores limited and sets L, which the add leaves set
		regs().a = acc(0x01000000000000);
		regs().b = acc(0x00000001000000);
		regs().r[0] = 0x20;
		exec({enc("01dd0dddW1MMMRRR????????", {{'d', 0x0e}, {'W', 0}, {'M', 3}, {'R', 0}}, 0x10)});
		EXPECT_EQ(x(0x20), 0x7fffffu);
		EXPECT_EQ(val56(regs().a), 0x01000001000000u);
		// The sum stays within 56 bits and V stays clear, so L can come only from the limiting of
		// the stored value.
		EXPECT_TRUE(sr() & kSrL);
		EXPECT_FALSE(sr() & kSrV);
	}

	TEST_F(DispatchTest, ParallelXyStoreSeesBothAccumulatorsBeforeTheAluHalf)
	{
		// ADD B,A A,X:(R0)+ B,Y:(R4)+
		regs().a = acc(0x00100000000000);
		regs().b = acc(0x00200000000000);
		regs().r[0] = 0x20;
		regs().r[4] = 0x30;
		exec({enc("1wmmeeffWrrMMRRR????????", {{'w', 0}, {'m', 3}, {'e', 2}, {'f', 3}, {'W', 0}, {'r', 0}, {'M', 3}, {'R', 0}}, 0x10)});
		EXPECT_EQ(x(0x20), 0x100000u);
		EXPECT_EQ(y(0x30), 0x200000u);
		EXPECT_EQ(val56(regs().a), 0x00300000000000u);
		EXPECT_EQ(val56(regs().b), 0x00200000000000u);
		EXPECT_EQ(regs().r[0], 0x21u);
		EXPECT_EQ(regs().r[4], 0x31u);
	}
}
