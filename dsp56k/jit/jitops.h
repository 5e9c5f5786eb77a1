#pragma once

#include <cstdint>

#include <asmjit/x86.h>

#include "dsp56k/jit/jitregpool.h"
#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	class JitBlock;

	// Translation of one DSP instruction into host code. A word whose instruction (or parallel pair) has no
	// translation here, or whose translation needs a mode it does not cover, is reported as such before
	// anything is emitted; the block then runs that word through the interpreter's handler.
	class JitOps
	{
	public:
		JitOps(JitBlock& _block, uint32_t _pc, TWord _opA, TWord _opB);

		bool canTranslate() const;
		void emit();

		uint32_t getOpSize() const { return m_opSize; }
		// The instruction stored the next PC itself (branches, DO).
		bool writesPC() const { return m_writesPC; }
		// A conditional branch: PC holds the target or the fall-through address.
		bool isConditionalBranch() const { return m_conditional; }

		// DSP condition as host condition: emits a test of SR (pending condition bits made current first
		// when the condition reads them) and returns the host condition that holds when the DSP's does.
		asmjit::x86::CondCode decode_cccc(uint32_t _cccc);
		static asmjit::x86::CondCode reverseCC(const asmjit::x86::CondCode _cc) { return static_cast<asmjit::x86::CondCode>(static_cast<uint8_t>(_cc) ^ 1); }

		// The host condition of each DSP condition and the CCR bits it reads.
		struct ConditionInfo
		{
			uint32_t ccrBits;
			uint32_t testMask;				// for the single-bit and parity tests
			asmjit::x86::CondCode cc;
			uint8_t kind;					// 0 test, 1 NN/NR, 2 GT/LE
		};
		static const ConditionInfo& getConditionInfo(uint32_t _cccc);

	private:
		// families
		bool canTranslateAlu(Instruction _inst) const;
		bool canTranslateMove(Instruction _inst) const;
		bool canTranslateProgram(Instruction _inst) const;

		// data ALU: _result receives the new accumulator image; the pool accumulator is not written
		void emitAlu(Instruction _inst, const asmjit::x86::Gpq& _result);
		void alu_mulAdd(const asmjit::x86::Gpq& _result);
		void alu_add(const asmjit::x86::Gpq& _result, bool _subtract);
		void alu_tfr(const asmjit::x86::Gpq& _result);
		void alu_clr(const asmjit::x86::Gpq& _result);
		// the 24-bit register halves and accumulator forms
		void getXYHalf(const asmjit::x86::Gpq& _dst, uint32_t _sel);
		void accumulatorForm(const asmjit::x86::Gpq& _dst, uint32_t _jjj, uint32_t _ab);
		// Z and the pending E, U, N from a stored accumulator image
		void ccrResult(const asmjit::x86::Gpq& _image, bool _setZ);

		// moves
		void emitMovexy();
		void emitMoveEa();
		void emitMoveImmediate();
		void emitMoveRegister();
		uint32_t aluDestination() const;
		// the five-bit code of the register the move half writes, 0xff for none
		uint32_t moveDestination() const;
		// effective address (MMM 0 (Rn)-Nn, 1 (Rn)+Nn, 2 (Rn)-, 3 (Rn)+, 4 (Rn)) into _addr, with the
		// address register update
		void effectiveAddress(const asmjit::x86::Gpd& _addr, uint32_t _mmm, uint32_t _rrr);
		bool addressUpdateSupported(uint32_t _mmm, uint32_t _rrr) const;
		// the MMM of an XY move's two-bit mode
		static uint32_t xyMoveMMM(uint32_t _mm);
		// the five-bit register code of X:ea and Y:ea moves
		uint32_t moveEaRegister() const;
		// accumulator as one 24-bit word, limited, L set when limited
		void readAccumulator24(const asmjit::x86::Gpd& _dst, uint32_t _ab);
		// X0, X1, Y0, Y1 (codes 4-7), A, B (14, 15), R0-R7 (16-23), N0-N7 (24-31) as move source and destination
		void readMoveRegister(const asmjit::x86::Gpd& _dst, uint32_t _ddddd);
		void writeMoveRegister(uint32_t _ddddd, const asmjit::x86::Gpd& _value);

		// program control
		void emitBranch(Instruction _inst);
		void emitDo();

		// divide, normalise and bit fields (jitops_bitfield.cpp); a REP #n whose next word is a DIV is
		// translated as one two-word instruction by op_Rep_Div
		bool canTranslateBitfield(Instruction _inst) const;
		void emitBitfield(Instruction _inst);
		uint32_t repDivLength() const;
		// every pending condition-code bit into SR, the interpreter's pending E, U and N included
		void makeCcrCurrent();
		// A1, B1, X0, Y0, X1, Y1 by a three-bit sss code (2-7)
		void readSssOperand(const asmjit::x86::Gpd& _dst, uint32_t _sss);
		void op_Div(TWord _op);
		void op_Rep_Div(TWord _divOp, uint32_t _count);
		void op_Norm();
		void op_Normf();
		void op_Clb();
		void op_Merge();
		void alu_extract(uint32_t _control, bool _controlFromRegister, bool _signed);
		void alu_insert(uint32_t _control, bool _controlFromRegister);

		// bit manipulation, bit test and bit-test branches (jitops_bits.cpp)
		bool canTranslateBits(Instruction _inst) const;
		void emitBits(Instruction _inst);
		// the 24-bit operand of a bit instruction into _value (_addr: its address where it has one); returns
		// where it lies, for the write back
		uint32_t readBitOperand(Instruction _inst, const asmjit::x86::Gpd& _value, const asmjit::x86::Gpd& _addr);
		void writeBitOperand(uint32_t _place, const asmjit::x86::Gpd& _value, const asmjit::x86::Gpd& _addr);
		void emitBitOp(Instruction _inst);
		void emitBitTestBranch(Instruction _inst);

		JitBlock& m_block;
		const uint32_t m_pc;
		const TWord m_opA;
		const TWord m_opB;
		Instruction m_first = Invalid;
		Instruction m_second = Invalid;
		Instruction m_alu = Invalid;
		Instruction m_move = Invalid;
		uint32_t m_opSize = 1;
		bool m_writesPC = false;
		bool m_conditional = false;
	};
}
