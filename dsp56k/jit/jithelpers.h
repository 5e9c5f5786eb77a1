#pragma once

// Plain functions that generated code calls (System V convention), and the safe path that runs one word
// through the interpreter's handler.

#include <cstdint>

#include "dsp56k/opcodetypes.h"

namespace dsp56k
{
	class DSP;

	// One word through the interpreter's handler, as the interpreter's own step runs it (PC advanced,
	// counted); a WAIT that gave up keeps PC on the WAIT. Returns 1 when PC went on to the next word. Called
	// while a fast interrupt runs (a vector without compiled code), it serves the vector as the interpreter
	// does and returns 0.
	uint32_t jitInterpretWord(DSP* _dsp, uint32_t _pc);
	// One word of a fast interrupt's vector code through its handler, PC left at the interrupted program's
	// address (m_jitVectorPC). Returns 1 when the interpreter's vector service goes on with the next word
	// (still a fast interrupt, PC unchanged, a one-word instruction), unless _last; otherwise, as that
	// service does after the last word it runs, a subroutine call that left the stack one entry above
	// m_jitVectorSP makes the interrupt long.
	uint32_t jitInterpretVectorWord(DSP* _dsp, uint32_t _pc, uint32_t _last);

	// After a fast interrupt's word that no block's run wrapper looks at: a P word it changed, the mode and the
	// end of a loop whose LA it wrote, as those wrappers check them.
	void jitAfterVectorWord(DSP* _dsp);

	// DO with a known count: pushes LA:LC and PC:SR, sets LA, LC and LF, clears FV.
	void jitDoStart(DSP* _dsp, uint32_t _loopAddress, uint32_t _count);
	// LA, LC, LF and FV come back from the system stack (ENDDO).
	void jitDoEnd(DSP* _dsp);
	// End of the last pass of the DO loop ending at PC - 1, PC at LA + 1: the loop is left as by jitDoEnd, and a
	// loop around it ending on the same word makes its loop end test at once (PC back at its body's first word
	// for another pass), as the interpreter's runner of that loop does; the same outwards while loops end there.
	void jitLoopEnd(DSP* _dsp);
	// After a loop was left, the loop around it as the stack gave it back: where it ends at an address no DO of the
	// program put an end (entries a write of SP exposed), the JIT follows that end, as after a write of LA, and the
	// result is 1; 0 when no loop runs or its end is known.
	uint32_t jitFollowGivenBackLoop(DSP* _dsp);
	// Turns the pending condition-code bits into SR bits (the interpreter's lazy flag update).
	void jitUpdateDirtyCCR(DSP* _dsp);
	// The image bits from 53 up of a last ALU result
	constexpr uint32_t kEunTableShift = 53;
	// E, U and N as the interpreter derives them from a last ALU result whose integer part starts above bit _low
	// (46, 47 or 48, by the scaling mode) of the accumulator, by the result's image bits from kEunTableShift up
	const uint8_t* jitEunTable(uint32_t _low);

	// Peripheral access of generated code; side 0 is the X side, 1 the Y side.
	uint32_t callDSPMemReadPeriph(DSP* _dsp, uint32_t _side, uint32_t _addr, Instruction _inst);
	void callDSPMemWritePeriph(DSP* _dsp, uint32_t _side, uint32_t _addr, uint32_t _value);
	// The core's external-bus handler (JitConfig::externalBusStart-externalBusEnd).
	uint32_t callDSPExternalBusRead(DSP* _dsp, uint32_t _addr);
	void callDSPExternalBusWrite(DSP* _dsp, uint32_t _addr, uint32_t _value);
	// A write of generated code through the core's memory (JitConfig::memoryWritesThroughCall).
	void callDSPMemWrite(DSP* _dsp, uint32_t _area, uint32_t _addr, uint32_t _value);
	// Services the peripherals when the core's exec function is its default one.
	void callDSPExecPeripheralsWithinBlock(DSP* _dsp);
	// The same as of the instruction before the counter's value: the tick before the last word a block ran.
	void jitServeAsOfLastWord(DSP* _dsp);

	// An X or Y store whose store-table byte is 0 inside the area's words (the translated area): the core's
	// memory stores it and drops the code of a changed P word.
	void jitWriteOverCode(DSP* _dsp, uint32_t _area, uint32_t _addr, uint32_t _value);
	// 1 when a word of Rn's modulo buffer, the addresses Rn AND NOT mask to Rn OR mask, is not a plain store
	// (code was made from it, or it lies beyond the views), else 0.
	uint32_t jitBufferHoldsCode(DSP* _dsp, uint32_t _rrr);
	// 1 when a word a linear Rn of _steps per pass takes over all max(LC, 1) passes, both ends included, is not
	// a plain store, else 0.
	uint32_t jitLinearHoldsCode(DSP* _dsp, uint32_t _rrr, uint32_t _steps);
}
