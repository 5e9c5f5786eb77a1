#pragma once

// Plain functions that generated code calls (System V convention), and the safe path that runs one word
// through the interpreter's handler.

#include <cstdint>

#include "dsp56k/opcodetypes.h"

namespace dsp56k
{
	class DSP;

	// One word through the interpreter's handler, as the interpreter's own step runs it (PC advanced,
	// counted); a WAIT that gave up keeps PC on the WAIT. Vector code of a fast interrupt runs with PC
	// left at the interrupted program's address, and turns into a long interrupt when it jumps, as the
	// core's vector service does for interpreted vectors. Returns 1 when the next word of a vector block
	// runs too (no jump and a one-word instruction), else 0.
	uint32_t jitInterpretWord(DSP* _dsp, uint32_t _pc);

	// DO with a known count: pushes LA:LC and PC:SR, sets LA, LC and LF, clears FV.
	void jitDoStart(DSP* _dsp, uint32_t _loopAddress, uint32_t _count);
	// End of the last pass of a DO loop: LA, LC, LF and FV come back from the system stack.
	void jitDoEnd(DSP* _dsp);
	// Turns the pending condition-code bits into SR bits (the interpreter's lazy flag update).
	void jitUpdateDirtyCCR(DSP* _dsp);

	// Peripheral access of generated code; side 0 is the X side, 1 the Y side.
	uint32_t callDSPMemReadPeriph(DSP* _dsp, uint32_t _side, uint32_t _addr, Instruction _inst);
	void callDSPMemWritePeriph(DSP* _dsp, uint32_t _side, uint32_t _addr, uint32_t _value);
	// Services the peripherals when the core's exec function is its default one.
	void callDSPExecPeripheralsWithinBlock(DSP* _dsp);

	// An X or Y store whose store-table byte is 0 inside the area's words (the translated area): the core's
	// memory stores it and drops the code of a changed P word.
	void jitWriteOverCode(DSP* _dsp, uint32_t _area, uint32_t _addr, uint32_t _value);
	// 1 when a word of Rn's modulo buffer, the addresses Rn AND NOT mask to Rn OR mask, is not a plain store
	// (code was made from it, or it lies beyond the views), else 0.
	uint32_t jitBufferHoldsCode(DSP* _dsp, uint32_t _rrr);
}
