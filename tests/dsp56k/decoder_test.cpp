#include <gtest/gtest.h>

#include "dsp56k/opcodes.h"
#include "tests/dsp56k/decoder_reference.h"
#include "tests/dsp56k/test_random.h"

namespace dsp56k
{
	namespace
	{
		struct DecodeCase
		{
			TWord word;
			Instruction first;
			Instruction second;
			uint32_t count;
			uint32_t length;
		};

		void PrintTo(const DecodeCase& _c, std::ostream* _os)
		{
			*_os << std::hex << "$" << _c.word;
		}

		class DecodeExamples : public testing::TestWithParam<DecodeCase> {};

		TEST_P(DecodeExamples, instructionTypesAndLength)
		{
			const Opcodes opcodes;
			const auto& c = GetParam();

			Instruction first = ResolveCache, second = ResolveCache;
			EXPECT_EQ(c.count, opcodes.getInstructionTypes(c.word, first, second));
			EXPECT_EQ(c.first, first);
			EXPECT_EQ(c.second, second);
			EXPECT_EQ(c.length, opcodes.getOpcodeLength(c.word));
			EXPECT_EQ(c.length, Opcodes::getOpcodeLength(c.word, first, second));
		}

		INSTANTIATE_TEST_SUITE_P(Decoder, DecodeExamples, testing::Values(
			DecodeCase{0x000000, Nop, Invalid, 1, 1},
			DecodeCase{0x000005, Illegal, Invalid, 1, 1},
			// no data move: the ALU byte decides
			DecodeCase{0x200013, Clr, Move_Nop, 2, 1},
			DecodeCase{0x200008, Move_Nop, Invalid, 1, 1},		// ADD with JJJ = 0 is no parallel ALU operation
			DecodeCase{0x200001, Tfr, Move_Nop, 2, 1},
			DecodeCase{0x200011, Rnd, Move_Nop, 2, 1},			// TFR rejects JJJ = 1
			DecodeCase{0x20002E, Abs, Move_Nop, 2, 1},
			DecodeCase{0x210013, Illegal, Invalid, 1, 1},		// every move half names a register code below 4
			DecodeCase{0x44F400, Movex_ea, Invalid, 1, 2},		// X:#xxxxxx immediate
			DecodeCase{0x447400, Illegal, Invalid, 1, 1},		// immediate as a destination
			DecodeCase{0x44D826, Abs, Movex_ea, 2, 1},
			DecodeCase{0x0AF0A0, Jcc_ea, Invalid, 1, 2},		// absolute address
			DecodeCase{0x0AD0A0, Jcc_ea, Invalid, 1, 1},		// (Rn)
			DecodeCase{0x0A70C0, Movex_Rnxxxx, Invalid, 1, 2},
			DecodeCase{0x020040, Tcc_S1D1, Invalid, 1, 1},
			DecodeCase{0x020010, Illegal, Invalid, 1, 1},		// J = 1 outside a parallel word
			DecodeCase{0x0A1897, Jclr_aa, Invalid, 1, 2},		// bit 23
			DecodeCase{0x0A1898, Illegal, Invalid, 1, 1},		// bit 24
			DecodeCase{0x0C1C00, Asr_ii, Invalid, 1, 1},
			DecodeCase{0x064000, Do_ea, Invalid, 1, 2},		// DO X:(R0)-N0 always has its loop end word
			DecodeCase{0x0D1040, Bcc_xxxx, Invalid, 1, 2},
			DecodeCase{0x000203, DoForever, Invalid, 1, 2},
			DecodeCase{0x00000C, Rts, Invalid, 1, 1},
			DecodeCase{0x08CE3C, Movep_Spp, Invalid, 1, 1},
			DecodeCase{0x08F4BC, Movep_ppea, Invalid, 1, 2},	// MOVEP #xxxxxx,X:pp
			DecodeCase{0x0140C0, Add_xxxx, Invalid, 1, 2}
		));

		TEST(Decoder, listsHoldTheRowsOfEachKindInIdOrder)
		{
			const Opcodes opcodes;
			EXPECT_EQ(188u, opcodes.getNonParallelOpcodes().size());
			EXPECT_EQ(17u, opcodes.getParallelMoveOpcodes().size());
			EXPECT_EQ(32u, opcodes.getParallelAluOpcodes().size());

			for (const auto* list : {&opcodes.getNonParallelOpcodes(), &opcodes.getParallelMoveOpcodes(), &opcodes.getParallelAluOpcodes()})
			{
				for (size_t i = 0; i < list->size(); ++i)
				{
					EXPECT_NE(ResolveCache, (*list)[i]->m_instruction);
					if (i)
					{
						EXPECT_LT((*list)[i - 1]->m_instruction, (*list)[i]->m_instruction);
					}
				}
			}
			EXPECT_EQ(Ifcc, opcodes.getParallelMoveOpcodes().front()->m_instruction);
			EXPECT_EQ(Parallel, opcodes.getNonParallelOpcodes().back()->m_instruction);
		}

		TEST(Decoder, parallelLookupGivesMoveAndAluHalves)
		{
			const Opcodes opcodes;
			const OpcodeInfo* alu = nullptr;

			EXPECT_EQ(Movex_ea, opcodes.findParallelOpcodeInfo(0x44D826, alu)->m_instruction);
			ASSERT_NE(nullptr, alu);
			EXPECT_EQ(Abs, alu->m_instruction);

			// low byte 0: no ALU half is looked for
			EXPECT_EQ(Movex_ea, opcodes.findParallelOpcodeInfo(0x44D800, alu)->m_instruction);
			EXPECT_EQ(nullptr, alu);

			// no move half: ILLEGAL and no ALU half, even with a valid ALU byte
			alu = &g_opcodes[Abs];
			EXPECT_EQ(Illegal, opcodes.findParallelOpcodeInfo(0x210026, alu)->m_instruction);
			EXPECT_EQ(nullptr, alu);

			// an ALU byte that no row accepts leaves the move half alone
			EXPECT_EQ(Move_Nop, opcodes.findParallelOpcodeInfo(0x200008, alu)->m_instruction);
			EXPECT_EQ(nullptr, alu);

			EXPECT_EQ(nullptr, opcodes.findParallelMoveOpcodeInfo(0x210013));
			EXPECT_EQ(nullptr, opcodes.findParallelAluOpcodeInfo(0x200008));
			EXPECT_EQ(Ifcc, opcodes.findParallelMoveOpcodeInfo(0x202026)->m_instruction);
			EXPECT_EQ(Ifcc_U, opcodes.findParallelMoveOpcodeInfo(0x203026)->m_instruction);
		}

		TEST(Decoder, nonParallelLookupNeverGivesNone)
		{
			const Opcodes opcodes;
			EXPECT_EQ(Illegal, opcodes.findNonParallelOpcodeInfo(0x0A1898)->m_instruction);
			EXPECT_EQ(Nop, opcodes.findNonParallelOpcodeInfo(0)->m_instruction);
			EXPECT_EQ(Nop, Opcodes::findOpcodeInfo(0, opcodes.getNonParallelOpcodes())->m_instruction);
			EXPECT_EQ(nullptr, Opcodes::findOpcodeInfo(0x0A1898, opcodes.getNonParallelOpcodes()));
		}

		TEST(Decoder, matchingRulesRejectFieldValues)
		{
			const Opcodes opcodes;
			struct Case { TWord word; Instruction expected; };
			const Case cases[] =
			{
				// MOVE(C) #xx,D1: control register codes
				{0x0500A7, Movec_xx},			// m7
				{0x0500A8, Illegal},			// 8 is no control register
				{0x0500AA, Movec_xx},			// ep
				{0x0500B1, Movec_xx},			// sc
				{0x0500B2, Illegal},
				// MOVE X:(Rn + xxx): DDDD below 4 rejected
				{0x020084, Movex_Rnxxx},
				{0x020083, Illegal},
				// REP S: register codes 40-47 (but ep) and 50-55 rejected
				{0x06EA20, Rep_S},				// ep
				{0x06E820, Illegal},			// 40
				{0x06F220, Illegal},			// 50
				{0x06F820, Rep_S},				// sz
				// LRA Rn,D may name codes below 4
				{0x04C000, Lra_Rn},
				// Jcc ea: absolute allowed, immediate not
				{0x0AF0A0, Jcc_ea},
				{0x0AF4A0, Illegal},
				// REP X:ea has no extension word at all
				{0x067020, Illegal},
				{0x065820, Rep_ea},
				// Tcc: J = 0 and 4-7 allowed, 1-3 not
				{0x020000, Tcc_S1D1},
				{0x020030, Illegal},
			};
			for (const auto& c : cases)
				EXPECT_EQ(c.expected, opcodes.findNonParallelOpcodeInfo(c.word)->m_instruction) << std::hex << c.word;
		}

		TEST(Decoder, parallelJJJRules)
		{
			const Opcodes opcodes;
			struct Case { TWord word; Instruction expected; };
			const Case cases[] =
			{
				{0x200010, Add_SD},			// ADD B,A
				{0x200018, Add_SD},			// ADD B,A
				{0x200020, Add_SD},			// ADD X,A
				{0x20000C, Illegal},		// SUB with JJJ = 0
				{0x20001C, Sub_SD},
				{0x200005, Cmp_S1S2},
				{0x200015, Maxm},			// CMP rejects JJJ = 1, a later row takes the byte
				{0x200025, Sbc},
				{0x200045, Cmp_S1S2},
				{0x200007, Cmpm_S1S2},
				{0x200009, Tfr},
				{0x200029, ADC},
			};
			for (const auto& c : cases)
			{
				const auto* alu = opcodes.findParallelAluOpcodeInfo(c.word);
				EXPECT_EQ(c.expected, alu ? alu->m_instruction : Illegal) << std::hex << c.word;
			}
		}

		TEST(Decoder, opcodeInfoAtIndex)
		{
			EXPECT_EQ(&g_opcodes[Illegal], Opcodes::getOpcodeInfoAt(Illegal));
			EXPECT_EQ(0x000005u, Opcodes::getOpcodeInfoAt(102)->m_mask1);
			EXPECT_EQ(0xFFFFFAu, Opcodes::getOpcodeInfoAt(102)->m_mask0);
			EXPECT_EQ(nullptr, Opcodes::getOpcodeInfoAt(238));
		}

		TEST(Decoder, flagsOfBothHalves)
		{
			EXPECT_EQ(0x100u, Opcodes::getFlags(Abs, Movex_ea));
			EXPECT_EQ(0x104u, Opcodes::getFlags(Abs, Ifcc));
			EXPECT_EQ(0x482u, Opcodes::getFlags(Do_ea, Invalid));
			EXPECT_EQ(0u, Opcodes::getFlags(Invalid, Invalid));
			EXPECT_EQ(0u, Opcodes::getOpcodeLength(0, Invalid, Invalid));
		}

		void expectSameAsReference(const Opcodes& _opcodes, const TWord _word)
		{
			const auto ref = reference::decode(_word);

			Instruction first, second;
			const uint32_t count = _opcodes.getInstructionTypes(_word, first, second);
			ASSERT_EQ(ref.count, count) << std::hex << _word;
			ASSERT_EQ(ref.first, first) << std::hex << _word;
			ASSERT_EQ(ref.second, second) << std::hex << _word;
			ASSERT_EQ(ref.length, _opcodes.getOpcodeLength(_word)) << std::hex << _word;

			if (Opcodes::isParallelOpcode(_word))
			{
				const OpcodeInfo* alu = nullptr;
				const OpcodeInfo* move = _opcodes.findParallelOpcodeInfo(_word, alu);
				const auto* refMove = reference::scan(_word, reference::RowKind::Move);
				const auto* refAlu = refMove && (_word & 0xff) ? reference::scan(_word, reference::RowKind::Alu) : nullptr;
				ASSERT_EQ(refMove ? refMove : &g_opcodes[Illegal], move) << std::hex << _word;
				ASSERT_EQ(refAlu, alu) << std::hex << _word;
			}
			else
			{
				const auto* refRow = reference::scan(_word, reference::RowKind::NonParallel);
				ASSERT_EQ(refRow ? refRow : &g_opcodes[Illegal], _opcodes.findNonParallelOpcodeInfo(_word)) << std::hex << _word;
			}
		}

		TEST(Decoder, randomWordsDecodeAsThePlainTableScan)
		{
			const Opcodes opcodes;
			test::TestRandom rng(0x56362);

			for (int i = 0; i < 150000; ++i)
				expectSameAsReference(opcodes, rng.next() & 0xFFFFFF);

			// the non-parallel range is sparse in random words; give it its own share
			for (int i = 0; i < 150000; ++i)
				expectSameAsReference(opcodes, rng.next() & 0x0FFFFF);
		}

		TEST(Decoder, wordsAboveTwentyFourBitsDoNotCrash)
		{
			const Opcodes opcodes;
			for (const TWord w : {0x1000000u, 0xFFFFFFFFu, 0x80000000u})
			{
				Instruction first, second;
				opcodes.getInstructionTypes(w, first, second);
				EXPECT_GE(first, Abs);
				EXPECT_LE(opcodes.getOpcodeLength(w), 2u);
			}
		}
	}
}
