#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "dsp56k/dsp.h"
#include "dsp56k/opcodetypes.h"

namespace dsp56k
{
	using TInterpreterFunc = DSP::TInterpreterFunc;
	using TInterpreterCall = DSP::TInterpreterCall;

	template<TInterpreterFunc Func> void callHandler(DSP& _dsp, const unsigned int _op)
	{
		(_dsp.*Func)(_op);
	}

	// The plain function of a handler; null for no handler. Chosen by specialisation: a member pointer
	// compared with null is no constant expression under the sanitizers.
	template<TInterpreterFunc Func> struct CallOf { static constexpr TInterpreterCall value = &callHandler<Func>; };
	template<> struct CallOf<nullptr> { static constexpr TInterpreterCall value = nullptr; };

	template<TInterpreterFunc Func> constexpr TInterpreterCall callOf()
	{
		return CallOf<Func>::value;
	}

	// One row of the specialisation table: this field of this instruction gets a handler of its own for this value
	struct PermutationType
	{
		Instruction instruction;
		Field field;
		uint32_t value;
	};

	inline constexpr std::array<PermutationType, 46> kPermutationTypes =
	{{
		{Abs, Field_d, 0},
		{Abs, Field_d, 1},
		{Asl_D, Field_d, 0},
		{Asl_D, Field_d, 1},
		{And_SD, Field_d, 0},
		{And_SD, Field_d, 1},
		{And_SD, Field_JJ, 0},
		{And_SD, Field_JJ, 1},
		{And_SD, Field_JJ, 2},
		{And_SD, Field_JJ, 3},
		{Movexy, Field_W, 0},
		{Movexy, Field_W, 1},
		{Movexy, Field_w, 0},
		{Movexy, Field_w, 1},
		{Movexy, Field_ee, 0},
		{Movexy, Field_ee, 1},
		{Movexy, Field_ee, 2},
		{Movexy, Field_ee, 3},
		{Movexy, Field_ff, 0},
		{Movexy, Field_ff, 1},
		{Movexy, Field_ff, 2},
		{Movexy, Field_ff, 3},
		{Movex_ea, Field_W, 0},
		{Movex_ea, Field_W, 1},
		{Movex_ea, Field_MMM, 0},
		{Movex_ea, Field_MMM, 1},
		{Movex_ea, Field_MMM, 2},
		{Movex_ea, Field_MMM, 3},
		{Movex_ea, Field_MMM, 4},
		{Movex_ea, Field_MMM, 5},
		{Movex_ea, Field_MMM, 6},
		{Movex_ea, Field_MMM, 7},
		{Movex_aa, Field_W, 0},
		{Movex_aa, Field_W, 1},
		{Movey_ea, Field_W, 0},
		{Movey_ea, Field_W, 1},
		{Movey_aa, Field_W, 0},
		{Movey_aa, Field_W, 1},
		{Movey_ea, Field_MMM, 0},
		{Movey_ea, Field_MMM, 1},
		{Movey_ea, Field_MMM, 2},
		{Movey_ea, Field_MMM, 3},
		{Movey_ea, Field_MMM, 4},
		{Movey_ea, Field_MMM, 5},
		{Movey_ea, Field_MMM, 6},
		{Movey_ea, Field_MMM, 7},
	}};

	// The same rows as a table of the dispatch
	extern const std::array<PermutationType, 46> g_permutationTypes;

	// The generic handlers by instruction id; null for the four moves that only have specialised handlers
	extern const std::array<TInterpreterFunc, InstructionCount> g_opcodeFuncs;

	// The dispatch table: 238 generic handlers by instruction id, then the field-specialised ones
	class Jumptable
	{
	public:
		struct PermutationInfo
		{
			uint32_t handlerIndex;
			std::vector<std::pair<Field, unsigned int>> requiredValues;
		};
		using PermutationList = std::vector<PermutationInfo>;

		Jumptable();

		TInterpreterFunc resolve(Instruction _inst, TWord _op) const;
		// the handler index resolve chooses
		uint32_t resolveIndex(Instruction _inst, TWord _op) const;

		const std::vector<TInterpreterFunc>& handlers() const { return m_jumpTable; }
		// the handlers as plain functions, by the same index
		const std::vector<TInterpreterCall>& calls() const { return m_calls; }
		const PermutationList& permutations(const Instruction _inst) const { return m_permutationInfos[_inst]; }

		template<typename Perm, size_t N> void addPermutations(Instruction _inst, const std::array<Perm, N>& _permutations)
		{
			auto& list = m_permutationInfos[_inst];
			list.clear();
			for (const auto& p : _permutations)
			{
				PermutationInfo info;
				info.handlerIndex = static_cast<uint32_t>(m_jumpTable.size());
				info.requiredValues.assign(p.values.begin(), p.values.end());
				m_jumpTable.push_back(p.func);
				m_calls.push_back(p.call);
				list.push_back(std::move(info));
			}
		}

	private:
		std::vector<TInterpreterFunc> m_jumpTable;
		std::vector<TInterpreterCall> m_calls;
		std::array<PermutationList, InstructionCount> m_permutationInfos;
	};

	// Built on first use, so no file's static initialisation depends on another's
	const Jumptable& getJumptable();

	// The one dispatch table of the process (the same object getJumptable returns)
	extern const Jumptable& g_jumptable;
}
