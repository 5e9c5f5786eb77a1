#pragma once

#include <cstdint>
#include <vector>

#include "dsp56k/opcodeinfo.h"
#include "dsp56k/opcodetypes.h"
#include "dsp56k/registers.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	// Decodes 24-bit program words into rows of the instruction table. Read-only after construction.
	class Opcodes
	{
	public:
		using OpcodeList = std::vector<const OpcodeInfo*>;

		Opcodes();

		// First row of the list that accepts the word, or nullptr.
		static const OpcodeInfo* findOpcodeInfo(TWord _word, const OpcodeList& _list);

		// The ILLEGAL row when no row accepts the word.
		const OpcodeInfo* findNonParallelOpcodeInfo(TWord _word) const;

		// nullptr when no row accepts the word.
		const OpcodeInfo* findParallelMoveOpcodeInfo(TWord _word) const;
		const OpcodeInfo* findParallelAluOpcodeInfo(TWord _word) const;

		// The move half (the ILLEGAL row when none accepts the word); _alu receives the ALU half, or nullptr
		// when the move half did not match or the word's low byte is 0.
		const OpcodeInfo* findParallelOpcodeInfo(TWord _word, const OpcodeInfo*& _alu) const;

		// nullptr for an index outside the table.
		static const OpcodeInfo* getOpcodeInfoAt(uint32_t _index);

		// Number of instructions in the word (1 or 2). For a parallel word with both halves, first is the ALU half
		// and second the move half; otherwise second is Invalid.
		uint32_t getInstructionTypes(TWord _word, Instruction& _first, Instruction& _second) const;

		// Length in words of the instruction(s) in the word.
		uint32_t getOpcodeLength(TWord _word) const;
		static uint32_t getOpcodeLength(TWord _word, Instruction _first, Instruction _second);

		// Registers both halves write and read; true when either mask is not empty.
		static bool getRegisters(RegisterMask& _written, RegisterMask& _read, TWord _word, Instruction _first, Instruction _second);

		// Property flags of both halves ORed.
		static uint32_t getFlags(Instruction _first, Instruction _second);

		// Whether a REP before the word repeats it. A word that pushes or pops PC or loops itself (the subroutine
		// calls, RTS, RTI, DO, DOR, REP) is not: the DSP56300 does not allow it after a REP, and both engines run
		// it once, as if no REP were there; the REP then counts as one instruction that changes nothing but what
		// reading its count does.
		static bool isRepeatable(Instruction _first, Instruction _second);

		static bool isParallelOpcode(TWord _word)
		{
			return (_word & 0xFE4000) == 0x080000 || _word >= 0x100000;
		}

		const OpcodeList& getNonParallelOpcodes() const { return m_opcodesNonParallel; }
		const OpcodeList& getParallelMoveOpcodes() const { return m_opcodesMove; }
		const OpcodeList& getParallelAluOpcodes() const { return m_opcodesAlu; }

	private:
		OpcodeList m_opcodesNonParallel;
		OpcodeList m_opcodesMove;		// rows with an ALU byte of the other half
		OpcodeList m_opcodesAlu;		// rows with move bits of the other half
	};

	// Length in words of one row for a word; 0 for Invalid.
	uint32_t getOpcodeLength(Instruction _inst, TWord _word);

	// Cycle count of one instruction; only the id and the word are used.
	uint32_t calcCycles(Instruction _inst, TWord _pc, TWord _word, TWord _externalMemoryStart, uint32_t _flag);

	// The larger count of the two halves of a word.
	uint32_t calcCycles(Instruction _first, Instruction _second, TWord _pc, TWord _word, TWord _externalMemoryStart, uint32_t _flag);
}
