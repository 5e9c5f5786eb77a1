/*
 * Derives the operand-field positions of each instruction from its bit pattern once, at compile
 * time, for lookups by run-time instruction id.
 */
#include "dsp56k/opcodefields.h"

namespace dsp56k
{
	namespace
	{
		constexpr std::array<RuntimeFieldInfo, InstructionCount> buildRuntimeFieldInfos()
		{
			std::array<RuntimeFieldInfo, InstructionCount> infos{};
			for (uint32_t i = 0; i < InstructionCount; ++i)
				infos[i] = RuntimeFieldInfo(g_opcodes[i].m_opcode);
			return infos;
		}
	}

	constinit const std::array<RuntimeFieldInfo, InstructionCount> g_runtimeFieldInfos = buildRuntimeFieldInfos();
}
