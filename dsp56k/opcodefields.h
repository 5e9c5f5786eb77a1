#pragma once

#include <array>
#include <cstdint>

#include "dsp56k/opcodeinfo.h"
#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	// Position of one operand field in a word: (word >> shift) & mask. Width 0 means the instruction has no such field.
	struct FieldInfo
	{
		uint32_t shift = 0;
		uint32_t width = 0;
		uint32_t mask = 0;
	};

	// A field is the first run of exactly its width of its letter, scanning the pattern from bit 23 down.
	constexpr FieldInfo computeFieldInfo(const char* _pattern, const Field _field)
	{
		const auto& config = g_fieldParseConfigs[_field];
		const uint32_t w = config.width;

		uint32_t i = 0;
		while (i < 24)
		{
			if (_pattern[i] != config.letter)
			{
				++i;
				continue;
			}

			uint32_t run = 0;
			while (i + run < 24 && _pattern[i + run] == config.letter)
				++run;

			if (run == w)
				return FieldInfo{24 - w - i, w, (1u << w) - 1};

			i += run;
		}
		return FieldInfo{};
	}

	// The field records of one instruction, indexed by Field.
	struct RuntimeFieldInfo
	{
		std::array<FieldInfo, Field_COUNT> fieldInfos{};

		constexpr RuntimeFieldInfo() = default;

		constexpr explicit RuntimeFieldInfo(const char* _pattern)
		{
			for (uint32_t f = 0; f < Field_COUNT; ++f)
				fieldInfos[f] = computeFieldInfo(_pattern, static_cast<Field>(f));
		}
	};

	// Built at compile time from the instruction patterns, so it is usable during static initialisation of any file.
	extern const std::array<RuntimeFieldInfo, InstructionCount> g_runtimeFieldInfos;

	inline const FieldInfo& getFieldInfo(const Instruction _inst, const Field _field)
	{
		static constexpr FieldInfo kNoField{};
		if (static_cast<uint32_t>(_inst) >= static_cast<uint32_t>(InstructionCount) || _field >= Field_COUNT)
			return kNoField;
		return g_runtimeFieldInfos[_inst].fieldInfos[_field];
	}

	inline bool hasField(const Instruction _inst, const Field _field)
	{
		return getFieldInfo(_inst, _field).width > 0;
	}

	inline TWord getFieldValue(const Instruction _inst, const Field _field, const TWord _word)
	{
		const auto& fi = getFieldInfo(_inst, _field);
		return (_word >> fi.shift) & fi.mask;
	}

	// Compile-time forms for handlers templated on the instruction id.
	template<Instruction I, Field F> constexpr FieldInfo getFieldInfoCE()
	{
		static_assert(I >= 0 && I < InstructionCount && F < Field_COUNT);
		return computeFieldInfo(g_opcodes[I].m_opcode, F);
	}

	template<Instruction I, Field F> constexpr bool hasFieldCE()
	{
		return getFieldInfoCE<I, F>().width > 0;
	}

	template<Instruction I, Field F> constexpr TWord getFieldValue(const TWord _word)
	{
		constexpr FieldInfo fi = getFieldInfoCE<I, F>();
		static_assert(fi.width > 0, "instruction has no such field");
		return (_word >> fi.shift) & fi.mask;
	}
}
