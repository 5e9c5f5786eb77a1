/*
 * Turns P words into an assembly listing and writes it to a text file. It takes two passes: the
 * first decodes one instruction after another and collects branch targets with their callers, the
 * second prints the stored lines, since a jump further down can put a label on an earlier line.
 * saveAssembly copies P memory and must load the symbols before it starts the listing, because
 * label and caller names are looked up while it is built.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "dsp56k/disassembler.h"
#include "dsp56k/logging.h"
#include "dsp56k/memory.h"
#include "dsp56k/opcodes.h"
#include "dsp56k/peripherals.h"

namespace dsp56k
{
	namespace
	{
		constexpr size_t kCommentColumn = 70;
		constexpr TWord kVectorTableEnd = 0xff;	// P:0-P:FF, two words per interrupt vector

		std::string hex6(const TWord _value)
		{
			char buf[16];
			snprintf(buf, sizeof(buf), "%06x", _value);
			return buf;
		}

		void padTo(std::string& _s, const size_t _column)
		{
			if (_s.size() < _column)
				_s.append(_column - _s.size(), ' ');
		}

		// Execution cannot fall through these, so the listing puts a gap after them. Conditional
		// branches and subroutine calls are left out because the next instruction can still be
		// reached.
		bool isUnconditionalTransfer(const Instruction _inst)
		{
			switch (_inst)
			{
			case Bra_xxxx: case Bra_xxx: case Bra_Rn:
			case Jmp_ea: case Jmp_xxx:
			case Rti: case Rts:
				return true;
			default:
				return false;
			}
		}
	}

	bool Disassembler::disassembleMemoryBlock(std::string& _dst, const std::vector<uint32_t>& _words, const TWord _start, const bool _skipZeroWords, const bool _withAddresses, const bool _withWords)
	{
		if (_words.empty())
			return false;

		// what the second pass needs of each decoded Line, so that a whole P memory fits in a few megabytes
		struct ListedLine
		{
			std::string text;	// formatLine, aligned
			std::string comment;
			Instruction instruction;
			TWord pc;
			TWord length;
			TWord opcode;
			TWord extensionWord;
		};

		std::set<TWord> labels;
		std::map<TWord, std::set<TWord>> callers;
		std::vector<ListedLine> lines;
		lines.reserve(_words.size());

		// An odd start is rounded down to its vector slot: 0x33 gives 0x32. Every slot from there
		// on gets a label even when nothing jumps to it.
		const TWord firstVector = _start & 0xfffffe;
		if (firstVector <= kVectorTableEnd)
		{
			for (TWord a = firstVector; a < kVectorTableEnd; a += 2)
				labels.insert(a);
		}

		Line line;

		for (size_t i = 0; i < _words.size();)
		{
			const TWord op = _words[i];
			const TWord opB = i + 1 < _words.size() ? _words[i + 1] : 0;
			const TWord pc = _start + static_cast<TWord>(i);

			const uint32_t len = disassemble(line, op, opB, 0, 0, pc);

			if (len)
			{
				const TWord target = getBranchTarget(line.instruction, op, opB, pc);

				// the second word of a vector slot is never a jump target of its own
				const bool oddVectorWord = target <= kVectorTableEnd && (target & 1);

				if (target != kRuntimeTarget && target != kNoBranch && !oddVectorWord)
				{
					labels.insert(target);
					callers[target].insert(pc);
				}
			}

			// The Line is reused for the next instruction, so its texts are copied out here. A
			// word shown as dc has length 0 and must still move the index on by one, or the loop
			// would stay on it.
			lines.push_back({formatLine(line, true), line.comment.str(), line.instruction, line.pc, line.length, line.opcode, line.extensionWord});
			i += len ? len : 1;
		}

		std::string out;

		for (size_t k = 0; k < lines.size(); ++k)
		{
			const ListedLine& l = lines[k];
			const bool isLabel = labels.find(l.pc) != labels.end();

			std::string text;

			if (_withAddresses)
				text = hex6(l.pc) + ": ";

			if (isLabel)
			{
				out += '\n';

				std::string label;
				functionName(label, l.pc);
				label += ':';

				const auto it = callers.find(l.pc);
				if (it != callers.end() && !it->second.empty())
				{
					padTo(label, kCommentColumn);
					label += "; (callers:";
					for (const TWord caller : it->second)
					{
						std::string name;
						label += ' ';
						if (functionName(name, caller))
							label += name;
						else
							label += '$' + hex6(caller);
					}
					label += ')';
				}

				out += label;
				out += '\n';
			}
			else if (k > 0 && isUnconditionalTransfer(lines[k - 1].instruction))
			{
				out += '\n';
			}

			// A zero shown as dc has length 0 and stays in the listing, and so does a labelled
			// zero word, because callers refer to it.
			if (l.opcode == 0 && l.length == 1 && _skipZeroWords && !isLabel)
				continue;

			text += l.text;

			if (_withWords || !l.comment.empty())
			{
				padTo(text, kCommentColumn);
				text += "; ";
				text += l.comment;

				if (_withWords)
				{
					if (!l.comment.empty())
						text += ' ';
					text += hex6(l.opcode);
					if (l.length == 2)
						text += ' ' + hex6(l.extensionWord);
				}
			}

			out += text;
			out += '\n';
		}

		_dst = std::move(out);
		return true;
	}

	bool Memory::saveAssembly(const std::string& _path, const TWord _first, const TWord _count, const bool _skipZeroWords, bool, const IPeripherals* _peripheralsA, const IPeripherals* _peripheralsB) const
	{
		std::ofstream file(_path, std::ios::out | std::ios::trunc);
		if (!file.is_open())
			return false;

		Opcodes opcodes;
		Disassembler disasm(opcodes);

		disasm.addSymbols(*this);
		if (_peripheralsA)
			_peripheralsA->setSymbols(disasm);
		if (_peripheralsB)
			_peripheralsB->setSymbols(disasm);

		// a range past the end of P memory would only list words that do not exist
		const uint64_t pSize = size(MemArea_P);
		// Summed in 64 bits, so a large _first plus _count cannot wrap round and pass for a small
		// end.
		const uint64_t requestedEnd = static_cast<uint64_t>(_first) + _count;
		const uint64_t end = std::min(requestedEnd, pSize);

		if (requestedEnd > pSize)
			LOG("Listing range " << HEX(_first) << "-" << HEX(requestedEnd) << " ends beyond P memory, listing up to " << HEX(end));

		// The index must equal the address, so the words below _first exist and stay 0: _first
		// 0x100 and _count 0x10 give 0x110 words. With _first at or beyond the end the vector is
		// empty, and so is the file.
		std::vector<uint32_t> words(_first < end ? static_cast<size_t>(end) : 0, 0);
		for (uint64_t a = _first; a < end; ++a)
			words[a] = get(MemArea_P, static_cast<TWord>(a));

		std::string text;
		disasm.disassembleMemoryBlock(text, words, 0, _skipZeroWords, true, true);

		file << text;
		return true;
	}
}
