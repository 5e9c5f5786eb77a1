#include "disassembler_fixture.h"

#include <gtest/gtest.h>

using namespace dsp56k;
using namespace dsp56k::test;

namespace
{
	// Words the decoder accepts but the disassembler shows as data: a parallel word whose move half does nothing
	// or only sets a condition, or whose ALU byte names no operation.
	bool decoderWordIsData(const Opcodes& _opcodes, const TWord _word)
	{
		if (!Opcodes::isParallelOpcode(_word))
			return false;
		const OpcodeInfo* move = _opcodes.findParallelMoveOpcodeInfo(_word);
		if (!move)
			return true;
		if (_word & 0xff)
			return _opcodes.findParallelAluOpcodeInfo(_word) == nullptr;
		const Instruction m = move->getInstruction();
		return m == Move_Nop || m == Ifcc || m == Ifcc_U;
	}
}

// The decoder is written independently; the disassembler has to agree with it on what a word is and how long it is.
TEST(DisassemblerDecoder, AgreesWithTheDecoderOnRowsAndLengths)
{
	DisassemblerEnv env;
	Disassembler::Line line;

	uint32_t instructions = 0;
	uint32_t data = 0;

	for (TWord word = 0; word < 0x1000000; word += 251)
	{
		const TWord ext = (word * 2654435761u) & 0xffffff;
		const uint32_t len = env.disasm.disassemble(line, word, ext, 0, 0, 0x1000);

		Instruction first = Invalid;
		Instruction second = Invalid;
		env.opcodes.getInstructionTypes(word, first, second);

		const bool illegal = first == Illegal && word != 0x000005;

		if (illegal || decoderWordIsData(env.opcodes, word))
		{
			ASSERT_EQ(len, 0u) << std::hex << word;
			EXPECT_EQ(line.mnemonic, "dc");
			++data;
			continue;
		}

		ASSERT_NE(len, 0u) << std::hex << word << " " << Disassembler::formatLine(line, false);
		EXPECT_EQ(len, env.opcodes.getOpcodeLength(word)) << std::hex << word << " " << Disassembler::formatLine(line, false);
		EXPECT_EQ(line.instruction, first) << std::hex << word;
		EXPECT_EQ(line.instructionB, second == Invalid || second == Move_Nop ? ResolveCache : second) << std::hex << word;
		EXPECT_FALSE(line.mnemonic.empty()) << std::hex << word;
		++instructions;
	}

	// the sample holds both kinds in numbers
	EXPECT_GT(instructions, 30000u);
	EXPECT_GT(data, 1000u);
}
