/*
 * Handlers with the accumulator and source fields fixed as template arguments, so the opcode goes
 * unread: ABS works in place and sets its own flags, while AND hands its source to alu_logic.
 */
#pragma once

// Field-specialised data ALU handlers; included where the dispatch table instantiates them.

#include "dsp56k/interpreter/interpreter_decoders.h"

namespace dsp56k
{
	template<unsigned int D> void DSP::opCE_Abs(unsigned int)
	{
		using namespace interp;
		auto& acc = D ? regs().b : regs().a;
		// The most negative value cannot be negated, so it stays unchanged and sets V and L.
		const bool overflow = acc == kImageMostNegative;
		if (!overflow)
			acc = acc < 0 ? -acc : acc;
		ccrSet(kSrV, overflow);
		if (overflow)
			regs().sr |= kSrL;
		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	template<unsigned int D, unsigned int JJ> void DSP::opCE_And_SD(unsigned int)
	{
		constexpr uint32_t shift = (JJ & 2) ? 24 : 0;
		const uint64_t xy = (JJ & 1) ? regs().y : regs().x;
		alu_logic(static_cast<int>(D), static_cast<uint32_t>(xy >> shift) & 0xffffff, LogicOp::And);
	}
}
