#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

#include <asmjit/x86.h>

#include "dsp56k/jit/jitregpool.h"
#include "dsp56k/opcodes.h"
#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	// SR's condition-code bits and the mask that clears an accumulator image's low byte, as the translation
	// files use them
	namespace jitsr
	{
		constexpr uint32_t C = 0x01, V = 0x02, Z = 0x04, N = 0x08, U = 0x10, E = 0x20, L = 0x40;
		constexpr uint32_t kEUN = E | U | N;
		constexpr int32_t kImageHighBits = -256;
	}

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
		// A poll of a serial status bit that loops on itself: the call that skips the passes that cannot end it,
		// emitted in front of the poll whether the poll itself runs as host code or not (jitops_busywait.cpp).
		void emitBusyWaitSkip();

		uint32_t getOpSize() const { return m_opSize; }
		// Instructions and machine cycles the word accounts for when it runs (a REP: itself and its repetitions
		// known at translation time; counts known only at run time, or kept current pass by pass, are added by
		// its code).
		uint32_t getInstructionCount() const { return m_countsEmitted ? 0 : m_instructionCount; }
		uint32_t getCycleCount() const;
		// The instruction stored the next PC itself (branches, DO).
		bool writesPC() const { return m_writesPC; }
		// A conditional branch: PC holds the target or the fall-through address.
		bool isConditionalBranch() const { return m_conditional; }
		// The word does the same in a fast interrupt's vector code as in plain code: no program flow, no stack,
		// no loop register or P memory, no system instruction but ANDI and ORI (a mode register's write is
		// alike; what it means for the words after it is the block's business).
		bool runsAlikeInVectorCode() const;
		// Translate for a fast interrupt's vector code: PC holds the interrupted program's address, kept in the
		// core's m_jitVectorPC since the vector's entry; a branch not taken leaves PC there and a subroutine call
		// pushes it as its return address. Whether the call makes the interrupt long is the block's decision,
		// after the vector's last word.
		void setFastInterrupt() { m_fastInterrupt = true; }
		// A REP as a fast interrupt's second word: the word after it lies outside the vector, the REP stands alone.
		void setRepAlone() { m_opSize = std::max<uint32_t>(1, Opcodes::getOpcodeLength(m_opA, m_first, m_second)); }
		// A REP together with the instruction it repeats.
		bool isRep() const { return m_opSize > std::max<uint32_t>(1, Opcodes::getOpcodeLength(m_opA, m_first, m_second)); }
		static constexpr uint32_t kNoAddressRegister = 8;
		// The word in each of Rn's four kinds of arithmetic, the one that Mn selects when it runs taken: for a
		// word whose Mn changed since the block's mode was fixed (a repeated word that writes it, a vector word
		// after one that did).
		void emitInEachAddressingMode(uint32_t _rrr);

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

		// The peripheral range starts at $FFFF80, at $FF80 in a block compiled for sixteen-bit compatibility.
		uint32_t getPeriphStartAddr() const;
		bool isPeriphAddress(uint32_t _addr) const { return _addr >= getPeriphStartAddr(); }
		// An access to this constant address leaves generated code through a call: a peripheral register, or
		// a word of the block configuration's external-bus range.
		bool isCallHandledAddress(uint32_t _addr) const;

		// Condition-code bits the word's data ALU half sets without looking at them first, when the word is
		// translated as a plain ALU word; 0 otherwise.
		uint32_t ccrOverwrittenBits() const;
		// The next word of the block overwrites these bits before anything can look at them: this word need
		// not produce them.
		void setCcrOverwrittenLater(uint32_t _bits);
		// the move half stores to X or Y memory
		bool moveStoresMemory() const;

	private:
		bool isIfccWithoutAlu() const { return m_second == Invalid && (m_first == Ifcc || m_first == Ifcc_U); }
		// ILLEGAL, and every word that matches no row of the instruction table: the debug break for ILLEGAL
		// itself, nothing but one log line for the others
		void op_Illegal();
		// families
		bool canTranslateAlu(Instruction _inst) const;
		bool canTranslateMove(Instruction _inst) const;
		bool canTranslateProgram(Instruction _inst) const;
		// branches, jumps, subroutine calls and returns (jitops_program.cpp), bit-test branches (jitops_bits.cpp)
		bool isBranchOrReturn(Instruction _inst) const;
		bool isBitTestBranch(Instruction _inst) const;

		// data ALU, multiply, shifts, compares and transfers (jitops_alu.cpp, jitops_mul.cpp, jitops_shift.cpp)
		static constexpr uint32_t kNoAccumulator = 0xff;
		// words the instruction table leaves without its ALU flag (AND #xxxx, Tcc) count as data ALU too
		static bool isDataAluInstruction(Instruction _inst);
		// the instruction reads SR's condition bits as a whole: pending bits are made current before it
		bool aluDerivesCcrFirst() const;
		// ALU instructions that are never half of a parallel word and write their registers themselves
		bool emitAluStandalone(Instruction _inst);
		// a parallel word whose move writes the accumulator _ab its ALU half writes
		void emitAluAndMoveIntoOneAccumulator(uint32_t _ab);
		// _result receives the new image of aluDestination(); the pool accumulator is written by emit()
		void emitAlu(Instruction _inst, const asmjit::x86::Gpq& _result);
		void readAccumulator(const asmjit::x86::Gpq& _dst, uint32_t _ab);
		// SR bits of _mask take their values from _bits (which may carry L as well: L only accumulates)
		void ccrSetBits(const asmjit::x86::Gpq& _bits, uint32_t _mask);
		// SR bits of _bits cleared, except those the next word overwrites anyway
		void ccrClear(const asmjit::x86::Gpd& _sr, uint32_t _bits);
		// the move half reads accumulator _ab (0 A, 1 B)
		bool moveReadsAccumulator(uint32_t _ab) const;
		// the move half writes a register the ALU half reads
		bool moveWritesAluInput() const;
		bool moveWritesAccumulator() const;
		// after a host operation: V and L when it overflowed, with _carry C from the host carry (SR's C clear)
		void emitOverflow(const asmjit::x86::Gpd& _sr, bool _carry);
		// Z and the pending E, U, N from a stored accumulator image
		void ccrResult(const asmjit::x86::Gpq& _image, bool _setZ);
		// Z and N of a 24-bit value as SR bits
		void flagsZN24(const asmjit::x86::Gpq& _flags, const asmjit::x86::Gpq& _value);
		void setA1(const asmjit::x86::Gpq& _image, const asmjit::x86::Gpq& _a1);
		// the 24-bit register halves (0 X0, 1 Y0, 2 X1, 3 Y1; signed ones shifted left by _shift) and accumulator
		// forms (sixteen-bit arithmetic folded in from the mode)
		void getXYHalf(const asmjit::x86::Gpq& _dst, uint32_t _sel, uint32_t _shift = 0);
		void getXYHalfUnsigned(const asmjit::x86::Gpq& _dst, uint32_t _sel);
		void accumulatorForm(const asmjit::x86::Gpq& _dst, uint32_t _jjj, uint32_t _ab);
		void alu_addSub(const asmjit::x86::Gpq& _result, const asmjit::x86::Gpq& _src, bool _subtract, bool _store, bool _carryWaits = false);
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
		void alu_lslLsrImmediate(const asmjit::x86::Gpq& _result, bool _right, uint32_t _count);
		void alu_rolRor(const asmjit::x86::Gpq& _result, bool _right);
		// REP #n over a one-bit LSL, LSR or ASR without a move: the shift by n, whose result and condition codes
		// are the last repetition's (jitops_shift.cpp); 0 when the REP is no such pair
		uint32_t repShiftCount() const;
		void op_Rep_Shift(uint32_t _count);
		// this one-bit shift word shifted by _count at once, into its accumulator
		void emitShiftBy(uint32_t _count);
		void alu_cmpm(const asmjit::x86::Gpq& _result);
		void alu_cmpu(const asmjit::x86::Gpq& _result);
		void alu_max(const asmjit::x86::Gpq& _result, bool _magnitude);
		void emitTcc();

		// moves (jitops_move.cpp): data moves, the register table and memory or peripheral operands
		void emitMove();
		uint32_t aluDestination() const;
		// the accumulators the move half writes: bit 0 A, bit 1 B
		uint32_t moveWrittenAccumulators() const;
		// the MMM of an XY move's two-bit mode
		static uint32_t xyMoveMMM(uint32_t _mm);
		// the five-bit register code of X:ea and Y:ea moves
		uint32_t moveEaRegister() const;
		// accumulator as one 24-bit word, limited, L set when limited
		void readAccumulator24(const asmjit::x86::Gpd& _dst, uint32_t _ab);
		// the same under a scaling mode (jitops_move_scaled.cpp)
		bool movesScaled() const;
		// a right shift of the unscaled image by the scaling mode, for one that takes the scaled value
		uint32_t scaledShift(uint32_t _unscaled) const;
		void readAccumulator24Scaled(const asmjit::x86::Gpd& _dst, uint32_t _ab);
		// A or B as a long move's two words, in every arithmetic and scaling mode
		void readAccumulator48(const asmjit::x86::Gpd& _hi, const asmjit::x86::Gpd& _lo, uint32_t _ab);
		// the same in sixteen-bit arithmetic, where moves carry 16-bit values (jitops_move_sixteen.cpp)
		bool movesSixteen() const;
		void readAccumulator24Sixteen(const asmjit::x86::Gpd& _dst, uint32_t _ab);
		// X0-Y1, A0, B0, A1 and B1 read as their upper 16 bits; false for a register read alike in both modes
		bool readRegisterSixteen(const asmjit::x86::Gpd& _dst, uint32_t _code);
		// a 16-bit value moved to where 24-bit arithmetic keeps the register's word, for writeRegister
		void alignSixteenBitWrite(uint32_t _code, const asmjit::x86::Gpd& _value);
		// X0-Y1 as 24-bit words in every mode, for the forms that move them unconverted
		void readRegisterAsStored(const asmjit::x86::Gpd& _dst, uint32_t _code);
		void writeRegisterAsStored(uint32_t _code, const asmjit::x86::Gpd& _value);
		// MOVE L:ea,X/Y/A/B (LLL 2-5) in sixteen-bit arithmetic
		void writeLongSixteen(uint32_t _lll, const asmjit::x86::Gpd& _hi, const asmjit::x86::Gpd& _lo);
		// The six-bit register table: X0-Y1, A0-B1, A, B, Rn, Nn (codes 4-31), and with the control part
		// (jitops_move_control.cpp) the M registers and the program-control registers (32-63).
		static bool isDataRegister(uint32_t _code) { return _code >= 4 && _code < 32; }
		bool canAccessRegister(uint32_t _code, bool _write) const;
		void readRegister(const asmjit::x86::Gpd& _dst, uint32_t _code);
		void writeRegister(uint32_t _code, const asmjit::x86::Gpd& _value);
		// MOVE #xx: eight bits at the top of X0-Y1 and A1 (sign into A2), right-aligned elsewhere
		void writeRegisterShortImmediate(uint32_t _code, uint32_t _byte);
		// X or Y memory at an effective address (immediate data for a read of MMMRRR 110100); register
		// addresses go to the peripheral set above its base and to the external bus in its range, as absolute
		// ones do
		bool canAccessEa(uint32_t _ea, bool _write) const;
		// a constant X or Y address: a peripheral register, the external bus or memory, in that order
		void readAbsolute(const asmjit::x86::Gpd& _dst, EMemArea _area, TWord _addr, Instruction _inst);
		void writeAbsolute(EMemArea _area, TWord _addr, const asmjit::x86::Gpd& _value);
		void readMemEa(const asmjit::x86::Gpd& _dst, EMemArea _area, uint32_t _ea, Instruction _inst);
		void writeMemEa(EMemArea _area, uint32_t _ea, const asmjit::x86::Gpd& _value);
		void readMemOrPeriph(const asmjit::x86::Gpd& _dst, EMemArea _area, const asmjit::x86::Gpd& _addr, Instruction _inst);
		void writeMemOrPeriph(EMemArea _area, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value);
		// whether a register-addressed access checks the memory's end only, the peripherals out of line
		bool outOfLinePeripherals(EMemArea _area) const;
		// JitConfig::debugDynamicPeripheralAddressing: where the register's address reaches the peripherals, P memory
		// is listed to "dsp_dynamicPeripheralAccess_" + PC + ".asm" and the host's breakpoint trap follows
		void debugDynamicPeripheralAddressing(const asmjit::x86::Gpd& _addr);
		// a register-addressed store below the peripherals: into the external-bus range the core's handler takes it
		void writeMemOrBus(EMemArea _area, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value);
		// the peripheral range or the external-bus range of the block's configuration
		bool isPeriphOrBusAddress(uint32_t _addr) const;
		// the forms
		void emitMovexy();
		// an XY move's access through Rn, unchecked where the block found Rn's buffer inside the memory
		void readXyPair(EMemArea _area, uint32_t _rrr, const asmjit::x86::Gpd& _addr);
		void readXyMemory(const asmjit::x86::Gpd& _dst, EMemArea _area, uint32_t _rrr, const asmjit::x86::Gpd& _addr);
		void writeXyMemory(EMemArea _area, uint32_t _rrr, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value);
		void emitMoveEa();
		void emitMoveAa();
		void emitMoveDisplacement();
		void emitMoveRegisterHalf();
		void emitMoveClassII();
		void emitMoveLong();
		void readLongSource(uint32_t _lll, const asmjit::x86::Gpd& _hi, const asmjit::x86::Gpd& _lo);
		// The source words of a pure move's stores under a REP (X:ea, Y:ea, X:aa, Y:aa and L: moves from a data ALU
		// register, which nothing in the word changes): the first pass keeps them in the core, the later ones take
		// them from there instead of reading, and limiting, the register again. A count of one caches nothing.
		bool repeatsSource(uint32_t _code) const;
		bool takeRepeatedSource(const asmjit::x86::Gpd& _dst);
		void keepRepeatedSource(const asmjit::x86::Gpd& _src);
		void emitLra();
		void emitLua();

		// address generation (jitops_agu.cpp)
		enum class AddressOffset { SubN, AddN, Constant };
		bool canUpdateAddress(uint32_t _mmm, uint32_t _rrr) const;
		// the address of MMM (0 (Rn)-Nn, 1 (Rn)+Nn, 2 (Rn)-, 3 (Rn)+, 4 (Rn), 5 (Rn+Nn), 6 word B, 7 -(Rn)) into
		// _addr; with _writeR Rn is updated, with _returnUpdated the address is Rn after the update
		void updateAddressRegister(const asmjit::x86::Gpd& _addr, uint32_t _mmm, uint32_t _rrr, bool _writeR = true, bool _returnUpdated = false);
		// Rn plus a displacement in Rn's arithmetic, Rn unchanged
		void addressWithDisplacement(const asmjit::x86::Gpd& _addr, uint32_t _rrr, int32_t _d);
		// _r := _r -/+ Nn or + _d in the arithmetic of Mn, masked to 24 bits
		void addressArithmetic(const asmjit::x86::Gpd& _r, uint32_t _rrr, AddressOffset _kind, int32_t _d);
		// _r := _r +/- 1 in modulo arithmetic
		void moduloStep(const asmjit::x86::Gpd& _r, uint32_t _rrr, int32_t _d);
		// Rn updated in place by a post-update mode (MMM 0-3); nothing for the others
		void stepAddressRegister(uint32_t _mmm, uint32_t _rrr);
		// Rn +/- 1 without the wrap at 24 bits, for a linear Rn the carried loop body confines; false otherwise
		bool confinedLinearStep(const asmjit::x86::Gpd& _r, uint32_t _rrr, int32_t _d);
		void noteBitreverse(uint32_t _rrr);
		// Rn, Nn and addresses to 16 bits: the configuration asks for it and the block's mode has SR.SC
		bool masksSixteen() const;
		void maskSixteen(const asmjit::x86::Gpd& _r);

		// control, program and peripheral moves (jitops_move_control.cpp)
		bool canTranslateMoveControl(Instruction _inst) const;
		void emitMoveControl(Instruction _inst);
		bool canAccessControlRegister(uint32_t _code, bool _write) const;
		void readControlRegister(const asmjit::x86::Gpd& _dst, uint32_t _code);
		void writeControlRegister(uint32_t _code, const asmjit::x86::Gpd& _value);
		// P memory: the word is written only when it changes, and the change recorded for the JIT
		void writePmem(const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value);
		void emitMovec();
		void emitMovem();
		void emitMovepEa();
		void emitMovepP();
		void emitMovepRegister();

		// program control: branches, jumps, calls and returns (jitops_program.cpp)
		void emitProgram(Instruction _inst);
		void emitBranch(Instruction _inst);
		void emitBranchRegister(Instruction _inst);
		void emitJumpEa(Instruction _inst);
		void emitSubroutine(Instruction _inst);
		void emitReturn(Instruction _inst);
		// the return address and SR onto the system stack, the core's push where it meets the stack error
		void emitPushReturn(uint32_t _returnPc);
		// the jump or call target into PC; false when it is not known at translation time and _dst got it
		bool branchTarget(Instruction _inst, uint32_t& _target);
		void computedTarget(Instruction _inst, const asmjit::x86::Gpd& _dst);
		// a call of _func(core, _args...) taken only when the DSP condition holds; PC is _next otherwise
		void conditionalCall(uint32_t _cccc, const void* _func, std::initializer_list<uint32_t> _args, uint32_t _next);
		// _taken's code runs when the condition holds; PC := _next otherwise (unless _next is 0xffffffff)
		void conditionalPath(uint32_t _cccc, const std::function<void()>& _taken, uint32_t _next);
		// every pending condition-code bit into SR, the interpreter's pending E, U and N included; keeps the
		// callee-saved temporaries (r14, r15), so callers may hold those
		void updateDirtyCcr();
		// system instructions
		bool canTranslateSystem(Instruction _inst) const;
		void emitSystem(Instruction _inst);
		void emitAndOri(bool _or);
		bool canTranslateIfcc() const;
		void emitIfcc();

		// loops: DO, DOR, ENDDO, BRKcc and REP (jitops_loops.cpp)
		bool canTranslateLoop(Instruction _inst) const;
		void emitLoop(Instruction _inst);
		void emitDo(Instruction _inst);
		void emitRep(Instruction _inst);
		// the count of a DO, DOR or REP read at run time into _dst; false for a source left to the interpreter
		bool canReadLoopCount(Instruction _inst) const;
		void readLoopCount(Instruction _inst, const asmjit::x86::Gpd& _dst);
		// the instruction a REP repeats, when REP's loop can run it natively
		bool canRepeat() const;
		// REP over any other word it repeats and can translate, pass by pass with every register in the record
		// (jitops_rep_plain.cpp)
		bool canRepeatPlain() const;
		// REP before a word it does not repeat: a word of its own
		void emitRepAlone(Instruction _inst);
		void emitRepPlain(Instruction _inst);
		void emitRepeated(uint32_t _position);
		// the passes of a REP counted in LC (_n its immediate count, 0 for a run-time one); true when each pass
		// counts itself, the REP's own count inserted at _passStart
		bool emitRepPasses(uint32_t _n, asmjit::BaseNode* _passStart, const std::function<void(asmjit::BaseNode*)>& _countOwn,
			const std::function<void()>& _countPass);
		// Before the checked loop of a REP's passes after the first: the passes that cannot wrap a modulo register
		// the word steps up run with plain steps (not emitted when _skip). Returns the node in front of it, where a
		// jump to the checked loop disables it, and whether it is usable.
		std::pair<asmjit::BaseNode*, bool> emitUncheckedRepPasses(bool _skip, const std::array<uint8_t, DspCount>& _carried,
			const JitDspRegPool::State& _top, const asmjit::Label& _checked, const asmjit::Label& _done);
		bool repeatedReadsLc() const;
		void emitLeaveLoop();
		// after emitLeaveLoop in plain code: the step ends when the loop given back ends where the JIT's blocks do
		// not test (jitFollowGivenBackLoop); _pc goes into PC then, unless it is JitBlock::kPcInRecord
		void leaveForGivenBackLoopEnd(uint32_t _pc);
		void emitDoImmediate(uint32_t _la, uint32_t _next, uint32_t _count);
		bool repeatedMayReachPeripherals(TWord _opA) const;
		// the address register whose M register the word writes while it steps or offsets it in that M's
		// arithmetic; none otherwise
		uint32_t modifiedAddressRegister() const;
		// Rn's arithmetic: the block's mode, or the one a run of the word chose at run time
		uint32_t addressingMode(uint32_t _rrr) const;

		// divide, normalise and bit fields (jitops_bitfield.cpp); a REP #n whose next word is a DIV is
		// translated as one two-word instruction by op_Rep_Div
		bool canTranslateBitfield(Instruction _inst) const;
		void emitBitfield(Instruction _inst);
		uint32_t repDivLength() const;
		// A1, B1, X0, Y0, X1, Y1 by a three-bit sss code (2-7)
		void readSssOperand(const asmjit::x86::Gpd& _dst, uint32_t _sss);
		void op_Div(TWord _op);
		void op_Rep_Div(TWord _divOp, uint32_t _count);
		void op_Norm();
		void op_Normf();
		void op_Clb();
		void op_Merge();
		// EXTRACT (0), EXTRACTU (1) and INSERT (2) in sixteen-bit arithmetic, through the core
		void saBitfield(uint32_t _control, uint32_t _operation, bool _controlFromRegister);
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
		uint32_t m_instructionCount = 1;
		uint32_t m_repCycles = 0;			// cycles of the repetitions a REP knows at translation time
		bool m_countsEmitted = false;		// a REP whose counts are added already: by its code pass by pass, or to the block's pending counts
		bool m_writesPC = false;
		bool m_fastInterrupt = false;
		bool m_conditional = false;
		uint32_t m_ccrDead = 0;				// bits the next word overwrites
		bool m_aluInPlace = false;			// the ALU half may write its accumulator directly: the move half does not read it
		bool m_aluWroteDestination = false;	// ... and did
		uint32_t m_modeOverrideRegister = kNoAddressRegister;	// Rn translated in m_modeOverride, not the block's mode
		uint32_t m_modeOverride = 0;
		TWord m_bitPeriphAddress = 0;		// the peripheral register a bit instruction reads at a constant address
		// a repeated word's pass: 0 no REP, 1 the first, 2 a middle one, 3 the last
		uint32_t m_repPosition = 0;
		// a repeated word's REP's count of move sources its first pass kept (the REP operand cache), and the next
		// one this pass takes
		uint32_t* m_repCached = nullptr;
		uint32_t m_repTaken = 0;
		// of a REP: the move sources the first pass of the copy being translated kept
		uint32_t m_repCacheCount = 0;
	};
}
