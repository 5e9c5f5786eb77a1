/*
 * Decodes a word by walking g_opcodes and testing each row's pattern and field limits, with no
 * state of its own. decode sorts the word into zero, non-parallel or parallel, scan finds the
 * first accepting row of the wanted kind, and length works out the word count from that row.
 * Because the first match wins, the order of the table is part of the result.
 */
#pragma once

// A plain decoder written straight from the matching rules, working on the pattern texts only.
// The decoder tests and bench/bench_decoder.cpp compare dsp56k::Opcodes against it.

#include <cstdint>
#include <string_view>

#include "dsp56k/opcodeinfo.h"

namespace dsp56k::reference
{
	// With two halves, first is the ALU instruction and second the move. With one, second stays
	// Invalid and count is 1, also for Illegal.
	struct Decoded
	{
		Instruction first = Invalid;
		Instruction second = Invalid;
		uint32_t count = 0;
		uint32_t length = 0;
	};

	enum class RowKind { NonParallel, Move, Alu, None };

	inline RowKind rowKind(const OpcodeInfo& _oi)
	{
		// This row sits in the table but must not match any word, so it gets a kind that decode
		// does not scan for.
		if (_oi.m_instruction == ResolveCache)
			return RowKind::None;
		const std::string_view p(_oi.m_opcode);
		if (p.substr(16) == "????????")
			return RowKind::Move;
		if (p.substr(0, 16) == "????????????????")
			return RowKind::Alu;
		return RowKind::NonParallel;
	}

	struct RefField
	{
		// Keeps a field that is not in the pattern apart from a field whose value is 0.
		bool present = false;
		uint32_t value = 0;
	};

	// The first run of exactly _width characters _letter in the pattern, read from the word.
	inline RefField field(const OpcodeInfo& _oi, const TWord _word, const char _letter, const uint32_t _width)
	{
		const std::string_view p(_oi.m_opcode);
		size_t i = 0;
		while (i < p.size())
		{
			if (p[i] != _letter) { ++i; continue; }
			size_t end = i;
			while (end < p.size() && p[end] == _letter)
				++end;
			// A run of another length is skipped whole, so asking for three letters does not match
			// part of a run of five.
			if (end - i == _width)
			{
				RefField f{true, 0};
				for (size_t k = i; k < end; ++k)
					f.value = (f.value << 1) | ((_word >> (23 - k)) & 1);
				return f;
			}
			i = end;
		}
		return {};
	}

	inline bool isParallelWord(const TWord _w)
	{
		// Below 0x100000, words starting 0x08 or 0x09 are parallel while bit 14 is clear: 0x098000
		// is, 0x08CE3C is not.
		return _w >= 0x100000 || (_w & 0xFE4000) == 0x080000;
	}

	inline bool registerCodeRejected(const Instruction _inst, const uint32_t _v)
	{
		const bool addressLoad = _inst == Lra_Rn || _inst == Lra_xxxx || _inst == Lua_ea || _inst == Lua_Rn;
		// Codes 50-55 and 40-47 except 42 are refused for every instruction; codes below 4 pass
		// for the four address loads alone. Five-bit fields end at 31, so just the low limit
		// affects them.
		return (_v < 4 && !addressLoad) || (_v >= 50 && _v <= 55) || (_v >= 40 && _v <= 47 && _v != 42);
	}

	inline bool accepts(const OpcodeInfo& _oi, const TWord _word)
	{
		const std::string_view p(_oi.m_opcode);
		for (size_t k = 0; k < 24; ++k)
		{
			const uint32_t bit = (_word >> (23 - k)) & 1;
			if ((p[k] == '0' && bit) || (p[k] == '1' && !bit))
				return false;
		}

		const Instruction inst = _oi.m_instruction;

		if (const auto b = field(_oi, _word, 'b', 5); b.present && b.value > 23)
			return false;

		if (const auto j = field(_oi, _word, 'J', 3); j.present)
		{
			const bool small = j.value >= 1 && j.value <= 3;
			if (isParallelWord(_word))
			{
				// A refusal here does not make the byte illegal, since scan goes on and a later
				// row may accept it.
				if ((inst == Add_SD || inst == Sub_SD) && j.value == 0)
					return false;
				if ((inst == Cmp_S1S2 || inst == Cmpm_S1S2 || inst == Tfr) && small)
					return false;
			}
			else if (small)
				return false;
		}

		if (const auto d = field(_oi, _word, 'D', 4); d.present && d.value < 4)
			return false;

		const auto d6 = field(_oi, _word, 'd', 6);
		const auto d5 = field(_oi, _word, 'd', 5);
		const auto d2 = field(_oi, _word, 'd', 2);
		const auto d3 = field(_oi, _word, 'd', 3);
		const auto e5 = field(_oi, _word, 'e', 5);
		const auto e6 = field(_oi, _word, 'e', 6);
		if (d6.present && registerCodeRejected(inst, d6.value)) return false;
		if (d5.present && registerCodeRejected(inst, d5.value)) return false;
		// Here the code is split over two runs, the two-bit part on top: 1 and 2 combine to 10.
		if (d2.present && d3.present && registerCodeRejected(inst, (d2.value << 3) | d3.value)) return false;
		if (e5.present && registerCodeRejected(inst, e5.value)) return false;
		if (e6.present && registerCodeRejected(inst, e6.value)) return false;

		if (const auto c = field(_oi, _word, 'D', 5); c.present)
		{
			const uint32_t v = c.value;
			if (!(v <= 7 || v == 10 || v == 16 || v == 17 || (v >= 24 && v <= 31)))
				return false;
		}

		// Mode 6 needs an extension word: register value 0 is an absolute address, 4 an immediate.
		// Bits 0 and 1 of the extension type say which of them the row allows, and an immediate is
		// refused as a write destination (W = 0).
		if (const auto mmm = field(_oi, _word, 'M', 3); mmm.present && mmm.value == 6)
		{
			const auto rrr = field(_oi, _word, 'R', 3);
			const auto w = field(_oi, _word, 'W', 1);
			if (rrr.value == 0)
				return (_oi.m_extensionWordType & 1) != 0;
			if (rrr.value == 4)
				return (_oi.m_extensionWordType & 2) != 0 && (!w.present || w.value == 1);
			return false;
		}
		return true;
	}

	inline const OpcodeInfo* scan(const TWord _word, const RowKind _kind)
	{
		for (const auto& oi : g_opcodes)
		{
			// Returns the address of the table row itself, so callers can compare rows by pointer.
			if (rowKind(oi) == _kind && accepts(oi, _word))
				return &oi;
		}
		return nullptr;
	}

	inline uint32_t length(const Instruction _inst, const TWord _word)
	{
		if (_inst == Invalid)
			return 0;
		// Indexing by instruction requires each row to stand at the position of its own id.
		const auto& oi = g_opcodes[_inst];
		switch (oi.m_extensionWordType)
		{
		case 0: return 1;
		case 4: case 8: return 2;
		default:
			{
				const auto mmm = field(oi, _word, 'M', 3);
				if (!mmm.present)
					return 2;
				// For the remaining types the extension word depends on the addressing mode, and
				// mode 6 is the one that has it.
				return mmm.value == 6 ? 2 : 1;
			}
		}
	}

	inline Decoded decode(const TWord _word)
	{
		Decoded d;
		d.count = 1;
		if (_word == 0)
		{
			d.first = Nop;
		}
		else if (!isParallelWord(_word))
		{
			const auto* oi = scan(_word, RowKind::NonParallel);
			d.first = oi ? oi->m_instruction : Illegal;
		}
		else if (const auto* move = scan(_word, RowKind::Move); !move)
		{
			d.first = Illegal;
		}
		else
		{
			// A low byte of 0 means no ALU half. A nonzero byte that no row accepts also leaves
			// the move standing alone.
			const auto* alu = (_word & 0xff) ? scan(_word, RowKind::Alu) : nullptr;
			if (alu)
			{
				d.first = alu->m_instruction;
				d.second = move->m_instruction;
				d.count = 2;
			}
			else
			{
				d.first = move->m_instruction;
			}
		}
		const uint32_t a = length(d.first, _word);
		const uint32_t b = length(d.second, _word);
		// The halves share one extension word, so the longer one counts, not the sum. For 0x44F400
		// the move needs 2 and Invalid 0, giving 2.
		d.length = a > b ? a : b;
		return d;
	}
}
