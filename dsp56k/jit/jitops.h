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

		// data ALU, multiply, shifts, compares and transfers (jitops_alu.cpp, jitops_mul.cpp, jitops_shift.cpp)
		static constexpr uint32_t kNoAccumulator = 0xff;
		// words the instruction table leaves without its ALU flag (AND #xxxx, Tcc) count as data ALU too
		static bool isDataAluInstruction(Instruction _inst);
		// the instruction reads SR's condition bits as a whole: pending bits are made current before it
		bool aluDerivesCcrFirst() const;
		void emitDeriveCcr();
		// ALU instructions that are never half of a parallel word and write their registers themselves
		bool emitAluStandalone(Instruction _inst);
		// _result receives the new image of aluDestination(); the pool accumulator is written by emit()
		void emitAlu(Instruction _inst, const asmjit::x86::Gpq& _result);
		void readAccumulator(const asmjit::x86::Gpq& _dst, uint32_t _ab);
		// SR bits of _mask take their values from _bits (which may carry L as well: L only accumulates)
		void ccrSetBits(const asmjit::x86::Gpq& _bits, uint32_t _mask);
		// after a host operation: V and L when it overflowed, with _carry C from the host carry (SR's C clear)
		void emitOverflow(const asmjit::x86::Gpd& _sr, bool _carry);
		// Z and the pending E, U, N from a stored accumulator image
		void ccrResult(const asmjit::x86::Gpq& _image, bool _setZ);
		// Z and N of a 24-bit value as SR bits
		void flagsZN24(const asmjit::x86::Gpq& _flags, const asmjit::x86::Gpq& _value);
		void setA1(const asmjit::x86::Gpq& _image, const asmjit::x86::Gpq& _a1);
		// the 24-bit register halves (0 X0, 1 Y0, 2 X1, 3 Y1) and accumulator forms (sixteen-bit arithmetic
		// folded in from the mode)
		void getXYHalf(const asmjit::x86::Gpq& _dst, uint32_t _sel);
		void getXYHalfUnsigned(const asmjit::x86::Gpq& _dst, uint32_t _sel);
		void accumulatorForm(const asmjit::x86::Gpq& _dst, uint32_t _jjj, uint32_t _ab);
		void alu_addSub(const asmjit::x86::Gpq& _result, const asmjit::x86::Gpq& _src, bool _subtract, bool _store);
		void alu_add(const asmjit::x86::Gpq& _result, bool _subtract);
		void alu_addImmediate(const asmjit::x86::Gpq& _result, bool _subtract, bool _store, uint64_t _image);
		void alu_adcSbc(const asmjit::x86::Gpq& _result, bool _sbc);
		void alu_addl(const asmjit::x86::Gpq& _result);
		void alu_addr(const asmjit::x86::Gpq& _result);
		void alu_sublSubr(const asmjit::x86::Gpq& _result, bool _subr);
		void alu_logic(const asmjit::x86::Gpq& _result, Instruction _inst);
		void alu_absNeg(const asmjit::x86::Gpq& _result, bool _neg);
		void alu_incDec(const asmjit::x86::Gpq& _result, bool _dec);
		void alu_tst(const asmjit::x86::Gpq& _result);
		void alu_tfr(const asmjit::x86::Gpq& _result);
		void alu_clr(const asmjit::x86::Gpq& _result);
		// multiply
		void alu_mulAdd(const asmjit::x86::Gpq& _result);
		void alu_mpyPowerOfTwo(const asmjit::x86::Gpq& _result, bool _mac, bool _round);
		void alu_mpyImmediate(const asmjit::x86::Gpq& _result, bool _mac, bool _round);
		void alu_mpySu(const asmjit::x86::Gpq& _result, bool _mac);
		void alu_dmac(const asmjit::x86::Gpq& _result);
		void getQQQQ(const asmjit::x86::Gpq& _s1, const asmjit::x86::Gpq& _s2, uint32_t _qqqq, bool _s1Signed, bool _s2Signed);
		// the product in _result goes to accumulator _ab (plus D or _addend when accumulating), rounded, limited
		// in saturation mode; V, L, Z and the pending E, U, N follow
		void alu_mulFinish(const asmjit::x86::Gpq& _result, uint32_t _ab, bool _accumulate, bool _round, const asmjit::x86::Gpq* _addend);
		// rounding by the block's scaling and rounding modes; V and L when it overflows, given SR
		void alu_rnd(const asmjit::x86::Gpq& _image, const DspRegLock* _srForOverflow);
		void alu_saturate48(const asmjit::x86::Gpq& _image, const asmjit::x86::Gpd& _sr);
		void alu_vzFlags(const asmjit::x86::Gpq& _result);
		void alu_rndInstruction(const asmjit::x86::Gpq& _result);
		// shifts, compares, transfers; a count of -1 means the register count of the sss field
		void readSss(const asmjit::x86::Gpq& _dst, uint32_t _sss);
		void alu_asl(const asmjit::x86::Gpq& _result, uint32_t _src, int _count);
		void alu_asr(const asmjit::x86::Gpq& _result, uint32_t _src, int _count);
		void alu_lslLsr(const asmjit::x86::Gpq& _result, bool _right, int _count);
		void alu_rolRor(const asmjit::x86::Gpq& _result, bool _right);
		void alu_cmpm(const asmjit::x86::Gpq& _result);
		void alu_cmpu(const asmjit::x86::Gpq& _result);
		void alu_max(const asmjit::x86::Gpq& _result, bool _magnitude);
		void emitTcc();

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
