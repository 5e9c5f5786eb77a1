/*
 * Turns a DSP56k instruction word into entries of the opcode table and derives length, register
 * use, flags and cycle counts from them. The constructor sorts the table into three lists:
 * non-parallel instructions, parallel moves and parallel ALU operations. A lookup walks one list
 * and takes the first entry whose fixed bits match and whose field values are accepted. A parallel
 * word is looked up twice, once for each half, and the later queries merge what the two halves
 * report.
 */
#include "dsp56k/opcodes.h"

#include <algorithm>

#include "dsp56k/opcodefields.h"

namespace dsp56k
{
	namespace
	{
		bool isValid(const Instruction _inst)
		{
			// The unsigned cast makes one comparison enough, as a negative value would wrap to a
			// large number and fail too.
			return static_cast<uint32_t>(_inst) < static_cast<uint32_t>(InstructionCount);
		}

		// Codes below 4 are taken only by the address loads (LRA, LUA/LEA); 40-47 other than ep and 50-55
		// name no register.
		bool isRegisterCodeAccepted(const Instruction _inst, const uint32_t _code)
		{
			if (_code < 4 && _inst != Lra_Rn && _inst != Lra_xxxx && _inst != Lua_ea && _inst != Lua_Rn)
				return false;
			if (_code >= 50 && _code <= 55)
				return false;
			if (_code >= 40 && _code <= 47 && _code != 42)
				return false;
			return true;
		}

		bool isControlRegisterCodeAccepted(const uint32_t _code)
		{
			return _code <= 7 || _code == 10 || _code == 16 || _code == 17 || (_code >= 24 && _code <= 31);
		}

		// The field checks that follow a match of the fixed bits.
		bool acceptsFields(const OpcodeInfo& _oi, const TWord _word)
		{
			const Instruction inst = _oi.m_instruction;
			const auto& fields = g_runtimeFieldInfos[inst].fieldInfos;

			const auto has = [&](Field _f) { return fields[_f].width > 0; };
			const auto value = [&](Field _f) { return (_word >> fields[_f].shift) & fields[_f].mask; };

			// Five bits can encode up to 31, but a word has only bits 0 to 23.
			if (has(Field_bbbbb) && value(Field_bbbbb) > 23)
				return false;

			if (has(Field_JJJ))
			{
				const uint32_t jjj = value(Field_JJJ);
				// The meaning of JJJ depends on the kind of word. In a parallel word 0 is refused
				// only for Add_SD and Sub_SD, and 1 to 3 only for the compares and Tfr; in a
				// non-parallel word 1 to 3 are refused for every instruction.
				if (Opcodes::isParallelOpcode(_word))
				{
					if ((inst == Add_SD || inst == Sub_SD) && jjj == 0)
						return false;
					if ((inst == Cmp_S1S2 || inst == Cmpm_S1S2 || inst == Tfr) && jjj >= 1 && jjj <= 3)
						return false;
				}
				else if (jjj >= 1 && jjj <= 3)
				{
					return false;
				}
			}

			if (has(Field_DDDD) && value(Field_DDDD) < 4)
				return false;

			if (has(Field_dddddd) && !isRegisterCodeAccepted(inst, value(Field_dddddd)))
				return false;
			if (has(Field_ddddd) && !isRegisterCodeAccepted(inst, value(Field_ddddd)))
				return false;
			// The register code is split over two fields, with dd as the upper part: dd = 1 and
			// ddd = 2 give code 10.
			if (has(Field_dd) && has(Field_ddd) && !isRegisterCodeAccepted(inst, (value(Field_dd) << 3) | value(Field_ddd)))
				return false;
			if (has(Field_eeeee) && !isRegisterCodeAccepted(inst, value(Field_eeeee)))
				return false;
			if (has(Field_eeeeee) && !isRegisterCodeAccepted(inst, value(Field_eeeeee)))
				return false;

			if (has(Field_DDDDD) && !isControlRegisterCodeAccepted(value(Field_DDDDD)))
				return false;

			// Mode 6 takes its operand from the extension word, and RRR selects how: 0 is an
			// absolute address, 4 is immediate data, other values are refused. Each path in this
			// block returns, so a check that must hold for mode 6 as well has to stand above it.
			if (has(Field_MMM) && value(Field_MMM) == 6)
			{
				const uint32_t rrr = value(Field_RRR);
				if (rrr == 0)
					return (_oi.m_extensionWordType & OpcodeInfo::AllowsAbsoluteAddress) != 0;
				if (rrr == 4)
				{
					if (!(_oi.m_extensionWordType & OpcodeInfo::AllowsImmediateData))
						return false;
					// Immediate data can only be a source, so where a W bit exists it must be 1.
					return !has(Field_W) || value(Field_W) == 1;
				}
				return false;
			}

			return true;
		}
	}

	Opcodes::Opcodes()
	{
		m_opcodesNonParallel.reserve(InstructionCount);
		m_opcodesMove.reserve(InstructionCount);
		m_opcodesAlu.reserve(InstructionCount);

		// Table order is kept within each list, and it decides which entry wins when several
		// accept the same word.
		for (const auto& oi : g_opcodes)
		{
			// a pseudo-instruction that no word decodes to
			if (oi.m_instruction == ResolveCache)
				continue;

			const bool hasAluHalf = hasField(oi.m_instruction, Field_AluHalf);
			const bool hasMoveHalf = hasField(oi.m_instruction, Field_MoveHalf);

			// An entry that leaves the ALU half open as a field describes the move, and one that
			// leaves the move half open describes the ALU operation.
			if (hasAluHalf)
				m_opcodesMove.push_back(&oi);
			else if (hasMoveHalf)
				m_opcodesAlu.push_back(&oi);
			else
				m_opcodesNonParallel.push_back(&oi);
		}
	}

	const OpcodeInfo* Opcodes::findOpcodeInfo(const TWord _word, const OpcodeList& _list)
	{
		for (const OpcodeInfo* oi : _list)
		{
			if (oi->matchesFixedBits(_word) && acceptsFields(*oi, _word))
				return oi;
		}
		return nullptr;
	}

	// Never returns null, unlike the two parallel half lookups: an unmatched word yields the
	// Illegal entry.
	const OpcodeInfo* Opcodes::findNonParallelOpcodeInfo(const TWord _word) const
	{
		const OpcodeInfo* oi = findOpcodeInfo(_word, m_opcodesNonParallel);
		return oi ? oi : &g_opcodes[Illegal];
	}

	const OpcodeInfo* Opcodes::findParallelMoveOpcodeInfo(const TWord _word) const
	{
		return findOpcodeInfo(_word, m_opcodesMove);
	}

	const OpcodeInfo* Opcodes::findParallelAluOpcodeInfo(const TWord _word) const
	{
		return findOpcodeInfo(_word, m_opcodesAlu);
	}

	// The result is never null, but _alu stays null when no move matches, when the low byte is
	// zero, or when no ALU entry accepts the word.
	const OpcodeInfo* Opcodes::findParallelOpcodeInfo(const TWord _word, const OpcodeInfo*& _alu) const
	{
		_alu = nullptr;

		const OpcodeInfo* move = findParallelMoveOpcodeInfo(_word);
		if (!move)
			return &g_opcodes[Illegal];

		if (_word & 0xff)
			_alu = findParallelAluOpcodeInfo(_word);

		return move;
	}

	const OpcodeInfo* Opcodes::getOpcodeInfoAt(const uint32_t _index)
	{
		// A null result marks the end of the table, so a caller can count up from 0 until it
		// appears.
		return _index < g_opcodes.size() ? &g_opcodes[_index] : nullptr;
	}

	uint32_t Opcodes::getInstructionTypes(const TWord _word, Instruction& _first, Instruction& _second) const
	{
		// Set before any return, so a result of 1 always comes with _second as Invalid.
		_second = Invalid;

		if (_word == 0)
		{
			_first = Nop;
			return 1;
		}

		if (!isParallelOpcode(_word))
		{
			_first = findNonParallelOpcodeInfo(_word)->m_instruction;
			return 1;
		}

		const OpcodeInfo* move = findParallelMoveOpcodeInfo(_word);
		if (!move)
		{
			_first = Illegal;
			return 1;
		}

		if (_word & 0xff)
		{
			if (const OpcodeInfo* alu = findParallelAluOpcodeInfo(_word))
			{
				// With two instructions the ALU operation comes first and the move second.
				_first = alu->m_instruction;
				_second = move->m_instruction;
				return 2;
			}
		}

		_first = move->m_instruction;
		return 1;
	}

	uint32_t Opcodes::getOpcodeLength(const TWord _word) const
	{
		Instruction first, second;
		getInstructionTypes(_word, first, second);
		return getOpcodeLength(_word, first, second);
	}

	uint32_t Opcodes::getOpcodeLength(const TWord _word, const Instruction _first, const Instruction _second)
	{
		// Both halves sit in the same word, so lengths are not added: an ALU operation of 1 and a
		// move with an extension word of 2 give 2. An instruction that isValid rejects counts as
		// 0.
		return std::max(dsp56k::getOpcodeLength(_first, _word), dsp56k::getOpcodeLength(_second, _word));
	}

	// Gives the union over both instructions and returns false when neither reads or writes a
	// register.
	bool Opcodes::getRegisters(RegisterMask& _written, RegisterMask& _read, const TWord _word, const Instruction _first, const Instruction _second)
	{
		_written = _read = RegisterMask::None;

		for (const Instruction inst : {_first, _second})
		{
			if (!isValid(inst) || inst == Nop)
				continue;

			RegisterMask w, r;
			dsp56k::getRegisters(w, r, inst, _word);
			_written |= w;
			_read |= r;
		}

		return any(_written) || any(_read);
	}

	uint32_t Opcodes::getFlags(const Instruction _first, const Instruction _second)
	{
		uint32_t flags = 0;
		// The instruction value is used directly as the index, so the table must stay in the order
		// of the Instruction enum.
		if (isValid(_first))
			flags |= g_opcodes[_first].m_flags;
		if (isValid(_second))
			flags |= g_opcodes[_second].m_flags;
		return flags;
	}

	bool Opcodes::isRepeatable(const Instruction _first, const Instruction _second)
	{
		constexpr uint32_t kPcOrLoop = OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagReturn |
			OpcodeInfo::FlagRepImmediate | OpcodeInfo::FlagRepDynamic;
		// One of these flags in either half is enough to refuse the pair, because getFlags merges
		// both.
		return !(getFlags(_first, _second) & kPcOrLoop);
	}

	uint32_t getOpcodeLength(const Instruction _inst, const TWord _word)
	{
		if (!isValid(_inst))
			return 0;

		switch (g_opcodes[_inst].m_extensionWordType)
		{
		case OpcodeInfo::NoExtensionWord:
			return 1;
		case OpcodeInfo::AbsoluteAddress:
		case OpcodeInfo::PCRelativeAddressOffset:
			return 2;
		default:
			// The remaining types depend on the addressing mode. Without an MMM field the
			// extension word is always present; with one, only mode 6 adds it, so MMM = 6 gives 2
			// and MMM = 4 gives 1.
			if (!hasField(_inst, Field_MMM))
				return 2;
			return getFieldValue(_inst, Field_MMM, _word) == 6 ? 2 : 1;
		}
	}

	uint32_t calcCycles(const Instruction _inst, TWord, const TWord _word, TWord, uint32_t)
	{
		if (!isValid(_inst))
			return 0;

		// the W = 1 forms of the X:aa and Y:aa moves take one cycle
		if ((_inst == Movex_aa || _inst == Movey_aa) && getFieldValue(_inst, Field_W, _word))
			return 1;

		const auto& cycles = g_cycles[_inst];
		// A table count of zero is treated as one cycle.
		const uint32_t c = cycles.cycles ? cycles.cycles : 1;

		if (!cycles.extraEffectiveAddress && !cycles.extraAbsoluteA && !cycles.extraAbsoluteB)
			return c;

		uint32_t mode;
		if (hasField(_inst, Field_MM))
			mode = getFieldValue(_inst, Field_MM, _word);
		else if (hasField(_inst, Field_MMM))
			mode = getFieldValue(_inst, Field_MMM, _word);
		else
			return c;

		switch (mode)
		{
		case 0: case 1: case 5: case 7:
			return c + cycles.extraEffectiveAddress;
		case 6:
			return c + cycles.extraAbsoluteA + cycles.extraAbsoluteB;
		default:
			return c;
		}
	}

	uint32_t calcCycles(const Instruction _first, const Instruction _second, const TWord _pc, const TWord _word, const TWord _externalMemoryStart, const uint32_t _flag)
	{
		// The halves execute together, so the slower one sets the time: 1 and 2 cycles give 2, not
		// 3.
		return std::max(calcCycles(_first, _pc, _word, _externalMemoryStart, _flag),
		                calcCycles(_second, _pc, _word, _externalMemoryStart, _flag));
	}
}
