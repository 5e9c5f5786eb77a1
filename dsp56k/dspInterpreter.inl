// Interpreter types and routines of dsp56k::DSP. This file is included inside the class declaration in
// dsp.h, which also holds the interpreter's data members in the core's member order; the definitions live
// in dsp56k/interpreter/.
//
// What the interpreter needs of the core (declared by dsp.h itself): regs() (DspRegs), the memory, the
// two peripheral sets, the decoder, the disassembler, the instruction cache, the instruction and cycle
// counters, the processing mode, the current exec function, the lazy condition-code record (last ALU
// result and pending mask), memWriteP, cachePlock, op_Debug, op_Wait, op_Reset, op_Pflushun and op_Pfree.

public:
	using TInterpreterFunc = void (DSP::*)(unsigned int);
	// A handler as a plain function (one per handler, built with the dispatch table): the step calls these,
	// which costs less than a call through a member-function pointer
	using TInterpreterCall = void (*)(DSP&, unsigned int);

	struct OpcodeCacheEntry
	{
		TInterpreterFunc op;
		TInterpreterFunc opMove;
		TInterpreterFunc opAlu;
		// op, opMove and opAlu as plain functions, kept with them
		TInterpreterCall call = &callResolveCache;
		TInterpreterCall callMove = nullptr;
		TInterpreterCall callAlu = nullptr;
		// clock cycles of the word, set when it is resolved: the step adds them to the cycle counter
		uint32_t cycles = 0;
		// a parallel word whose move half neither reads nor writes A or B: its halves run one after the other
		// without keeping the accumulators apart, with the same result
		bool moveSkipsAccumulators = false;
		// a parallel word whose move half only stores a register to memory: run before the ALU half, it sees the
		// accumulators as they were, and the ALU half reads nothing it writes
		bool moveOnlyStores = false;
		// whether a REP before the word repeats it (Opcodes::isRepeatable), worked out when a REP first needs it
		enum class Repeat : uint8_t { Unknown, Yes, No };
		Repeat repeat = Repeat::Unknown;
	};

	// One recorded register change of the diagnostics snapshot.
	struct SRegChange
	{
		int32_t reg;
		int32_t valOld;
		int32_t valNew;
		int32_t pc;
		int32_t ictr;
	};

	// The interpreter's entries for tests and diagnostics; the machine never uses them. stepInterpreted
	// calls the exec function (peripheral service, interrupts) and then executes the instruction at PC,
	// execInterpreted only executes it. Interrupts served meanwhile run their vectors through the
	// interpreter too. Both always return: the loop runners stop once _budget instructions have run (a REP
	// runs all its repetitions first) and leave their loop in the registers and on the stack, where the next
	// call goes on with it.
	static constexpr uint64_t kDefaultInterpretBudget = uint64_t(1) << 26;
	void stepInterpreted(uint64_t _budget = kDefaultInterpretBudget);
	void execInterpreted(uint64_t _budget = kDefaultInterpretBudget);

	// The one way the interpreter executes an instruction: the word at _address through the opcode cache,
	// counted unless a loop runner it started has counted what it ran. _advancePC false for vector code,
	// which runs while PC holds the interrupted program's address. False outside P memory. The loop runners
	// run the halves of a parallel word in place (ParallelInPlace); a single step calls op_Parallel, which
	// keeps its own frame small.
	template<bool ParallelInPlace = true> bool interpretAt(TWord _address, bool _advancePC);
	// The instruction at m_currentInstrAddress has run (a DO or REP, or a repetition): the instruction counter
	// grows by one and the cycle counter by the word's cycles; the step does the same inline
	inline void countExecuted();

	// Dispatch
	static void callResolveCache(DSP& _dsp, unsigned int op);
	void op_ResolveCache(unsigned int op);
	void op_Parallel(unsigned int op);
	inline void runParallel(const OpcodeCacheEntry& _entry, unsigned int op);
	static bool moveSkipsAccumulators(Instruction _move, TWord _word);
	static bool moveOnlyStores(Instruction _move, TWord _word);

	// Condition codes, address modifiers, conditions, loops
	inline void updateDirtyCCR();
	inline void deriveDirtyCCR();
	// Mn with its mask and modulo. A multiple-wrap-around size that is no power of two is logged unless
	// _quiet: compiled code, whose translation noticed an immediate's size once, would log on every run.
	void set_m(int which, uint32_t val, bool _quiet = false);
	// whether the low 16 bits of an M value select multiple wrap-around with a size that is no power of two
	static bool isIrregularWrap(uint32_t _m);
	inline bool decode_cccc(uint32_t cccc);
	bool do_start(const uint32_t* lc, uint32_t la);
	void do_loop(uint32_t _endReachedAt = kEndNotReached, int32_t _scStart = kScAtResume, bool _serveFirst = true);
	void runVectorLoop();
	void suspendLoop(uint32_t _innerSuspended, int32_t _scStart, uint32_t _endReachedAt);
	void endTestOfUnrunLoops();
	SuspendedLoop takeSuspendedLoop();
	inline bool loopEndTest(uint32_t& endReachedAt, int32_t scStart);
	// the stack level the loop runners go by: SC without what writes of it moved it by
	int32_t stackLevel() const { return static_cast<uint8_t>(m_regs.sc - m_scMoved); }
	bool rep_exec(uint32_t loopCount);
	// whether a REP before the word at the address repeats it; kept with the word's cache entry
	bool repeats(TWord address);

	// Operand decoders
	inline uint32_t decode_MMMRRR_read(uint32_t mmm, uint32_t rrr);
	inline uint32_t decode_RRR_read(uint32_t rrr, int32_t offset) const;
	inline uint32_t decode_XMove_MMRRR(uint32_t mm, uint32_t rrr);
	uint32_t decode_dddddd_read(uint32_t dddddd);
	void decode_dddddd_write(uint32_t dddddd, uint32_t val);
	uint32_t decode_ddddd_read(uint32_t ddddd);
	bool decode_ddddd_write(uint32_t ddddd, uint32_t val);
	bool decode_ddddd_write(uint32_t ddddd, uint8_t val);
	uint32_t decode_ee_read(uint32_t ee);
	uint32_t decode_ff_read(uint32_t ff);
	void decode_QQQQ_read(uint32_t& s1, uint32_t& s2, uint32_t qqqq) const;
	void decode_LLL_read(uint32_t lll, uint32_t& hi, uint32_t& lo);
	void decode_LLL_write(uint32_t lll, uint32_t hi, uint32_t lo);
	uint32_t getA();
	uint32_t getB();

	// Shared templates and routines
	template<Instruction Inst> bool bitTestMemory(unsigned int op);
	template<Instruction Inst> bool bitTestOperand(unsigned int op);
	template<Instruction Inst, BraMode Mode, ExpectedBitValue Expected> void braIfBitTestMem(unsigned int op);
	template<Instruction Inst, BraMode Mode, ExpectedBitValue Expected> void braIfBitTestDDDDDD(unsigned int op);
	template<Instruction Inst, JumpMode Mode, ExpectedBitValue Expected> void jumpIfBitTestMem(unsigned int op);
	bool alu_multiply(unsigned int op);
	template<Instruction Inst> void alu_mpyImmediate(unsigned int op, bool accumulate, bool round);
	template<Instruction Inst, EMemArea Area> void move_Rnxxxx(unsigned int op);
	template<Instruction Inst> void move_L(unsigned int op);
	template<Instruction Inst> void movem(unsigned int op);
	template<Instruction Inst, unsigned int MMM> uint32_t readMem(unsigned int op, EMemArea area);
	template<Instruction Inst, unsigned int MMM> void writeMem(unsigned int op, EMemArea area, uint32_t value);
	template<Instruction Inst, EMemArea Area, unsigned int W, unsigned int MMM> void move_ddddd_MMMRRR(unsigned int op);

	// Entries, interrupt vectors and the stack error
	template<bool Service> inline void interpretEntry(uint64_t _budget);
	void resumeSuspendedLoop();
	void stopInterpreting();
	void stopOutsidePMemory(TWord _address);
	bool isSubroutineCall(TWord _op) const;
	void runVectorInterpreted(TWord _vector);
	void raiseStackError();

	// Small helpers of the handlers
	inline uint32_t interpretedExtensionWord();
	inline uint32_t readAccumulator24(int ab);
	inline uint32_t readMoveRegister(uint32_t ddddd);
	inline void writeMoveRegister(uint32_t ddddd, uint32_t value);
	uint32_t readAccumulator24Scaled(int ab);
	void writeAccumulator24(int ab, uint32_t val);
	void setAccumulator(int ab, int64_t image);
	int64_t accumulatorForm(uint32_t jjj, int ab);
	inline void ccrResult(int64_t image);
	inline void ccrSet(uint32_t bits, bool set);
	inline void ccrUpdate(uint32_t affected, uint32_t bits);
	// the system stack: the out-of-line forms serve the JIT and the decoders, the handlers of calls,
	// returns and loops use the inline ones
	void pushPCSR();
	void pushSS(uint64_t entry);
	uint64_t popSS();
	inline void pushPCSRInline();
	inline void pushSSInline(uint64_t entry);
	inline uint64_t popSSInline();
	void leaveLoop();
	inline uint32_t memReadRouted(EMemArea area, uint32_t addr, Instruction inst);
	inline void memWriteRouted(EMemArea area, uint32_t addr, uint32_t value);
	inline void serveInRepetition();
	uint32_t peripheralRead(EMemArea area, uint32_t addr, Instruction inst);
	void peripheralWrite(EMemArea area, uint32_t addr, uint32_t value);
	inline uint32_t addressAdd(uint32_t n, uint32_t r, int32_t d) const;
	inline uint32_t addressStep(uint32_t n, uint32_t r, int32_t d) const;
	inline uint32_t addressAddN(uint32_t n, uint32_t r, bool subtract) const;
	uint32_t addressAddSpecial(uint32_t n, uint32_t r, int32_t d) const;
	uint32_t addressAddReverse(uint32_t n, uint32_t r, uint32_t nn, bool subtract) const;
	uint32_t readControlRegister(uint32_t ddddd);
	void writeControlRegister(uint32_t ddddd, uint32_t value);
	uint32_t readSss(uint32_t sss) const;
	bool alu_round(int ab);
	inline void mulFlags(int ab, bool overflow = false);
	void bitfieldResult(int ab, int64_t image);
	enum class BitOpForm { Ea, Aa, Pp, Qq, D };
	enum class BitOpChange { Toggle, Clear, Set, Test };
	template<BitOpForm Form, BitOpChange Change> void bitOp(unsigned int op);
	void alu_add(int ab, int64_t src);
	void alu_sub(int ab, int64_t src, bool store);
	enum class LogicOp { And, Or, Eor, Not };
	void alu_logic(int ab, uint32_t val, LogicOp logicOp);
	void alu_asl(int abSrc, int abDst, uint32_t count);
	void alu_asr(int abSrc, int abDst, uint32_t count);
	void alu_lsl(int ab, uint32_t count);
	void alu_lsr(int ab, uint32_t count);
	void alu_extract(unsigned int op, uint32_t control, bool fromRegister, bool isSigned);
	void alu_insert(unsigned int op, uint32_t control, bool fromRegister);
	void alu_mulAdd(int ab, int64_t product, bool accumulate, bool round);
	void doWithCount(uint32_t count, uint32_t lastAddress);
	void dorFrom(unsigned int op, uint32_t count);
	void jumpTo(uint32_t target, bool subroutine);
	void ifcc(unsigned int op, bool keepCcr);
	void errNotImplemented(const char* name);
	bool readReg(EReg reg, int32_t& value) const;
	void updatePreviousRegisterStates();
	void dumpRegisters(std::stringstream& ss) const;
	void coreDump(std::stringstream& ss);

	// Field-specialised handlers
	template<unsigned int D> void opCE_Abs(unsigned int op);
	template<unsigned int D, unsigned int JJ> void opCE_And_SD(unsigned int op);
	template<unsigned int W, unsigned int w, unsigned int ee, unsigned int ff> void opCE_Movexy(unsigned int op);
	template<unsigned int W, unsigned int w, unsigned int ee, unsigned int ff> [[gnu::noinline]] void movexyGeneral(unsigned int op);
	template<unsigned int ee, unsigned int ff> inline bool movexyLoadPostIncrement(unsigned int op);
	inline bool addressIncrementFast(uint32_t _n, uint32_t& _next) const;
	template<EMemArea Area, Instruction Inst, unsigned int W, unsigned int MMM> void move_ea(unsigned int op);
	template<unsigned int W, unsigned int MMM> void opCE_Movex_ea(unsigned int op);
	template<unsigned int W> void opCE_Movex_aa(unsigned int op);
	template<unsigned int W, unsigned int MMM> void opCE_Movey_ea(unsigned int op);
	template<unsigned int W> void opCE_Movey_aa(unsigned int op);

	// Generic handlers, by instruction id
	void op_Abs(unsigned int op);
	void op_ADC(unsigned int op);
	void op_Add_SD(unsigned int op);
	void op_Add_xx(unsigned int op);
	void op_Add_xxxx(unsigned int op);
	void op_Addl(unsigned int op);
	void op_Addr(unsigned int op);
	void op_And_SD(unsigned int op);
	void op_And_xx(unsigned int op);
	void op_And_xxxx(unsigned int op);
	void op_Andi(unsigned int op);
	void op_Asl_D(unsigned int op);
	void op_Asl_ii(unsigned int op);
	void op_Asl_S1S2D(unsigned int op);
	void op_Asr_D(unsigned int op);
	void op_Asr_ii(unsigned int op);
	void op_Asr_S1S2D(unsigned int op);
	void op_Bcc_xxxx(unsigned int op);
	void op_Bcc_xxx(unsigned int op);
	void op_Bcc_Rn(unsigned int op);
	void op_Bchg_ea(unsigned int op);
	void op_Bchg_aa(unsigned int op);
	void op_Bchg_pp(unsigned int op);
	void op_Bchg_qq(unsigned int op);
	void op_Bchg_D(unsigned int op);
	void op_Bclr_ea(unsigned int op);
	void op_Bclr_aa(unsigned int op);
	void op_Bclr_pp(unsigned int op);
	void op_Bclr_qq(unsigned int op);
	void op_Bclr_D(unsigned int op);
	void op_Bra_xxxx(unsigned int op);
	void op_Bra_xxx(unsigned int op);
	void op_Bra_Rn(unsigned int op);
	void op_Brclr_ea(unsigned int op);
	void op_Brclr_aa(unsigned int op);
	void op_Brclr_pp(unsigned int op);
	void op_Brclr_qq(unsigned int op);
	void op_Brclr_S(unsigned int op);
	void op_BRKcc(unsigned int op);
	void op_Brset_ea(unsigned int op);
	void op_Brset_aa(unsigned int op);
	void op_Brset_pp(unsigned int op);
	void op_Brset_qq(unsigned int op);
	void op_Brset_S(unsigned int op);
	void op_BScc_xxxx(unsigned int op);
	void op_BScc_xxx(unsigned int op);
	void op_BScc_Rn(unsigned int op);
	void op_Bsclr_ea(unsigned int op);
	void op_Bsclr_aa(unsigned int op);
	void op_Bsclr_pp(unsigned int op);
	void op_Bsclr_qq(unsigned int op);
	void op_Bsclr_S(unsigned int op);
	void op_Bset_ea(unsigned int op);
	void op_Bset_aa(unsigned int op);
	void op_Bset_pp(unsigned int op);
	void op_Bset_qq(unsigned int op);
	void op_Bset_D(unsigned int op);
	void op_Bsr_xxxx(unsigned int op);
	void op_Bsr_xxx(unsigned int op);
	void op_Bsr_Rn(unsigned int op);
	void op_Bsset_ea(unsigned int op);
	void op_Bsset_aa(unsigned int op);
	void op_Bsset_pp(unsigned int op);
	void op_Bsset_qq(unsigned int op);
	void op_Bsset_S(unsigned int op);
	void op_Btst_ea(unsigned int op);
	void op_Btst_aa(unsigned int op);
	void op_Btst_pp(unsigned int op);
	void op_Btst_qq(unsigned int op);
	void op_Btst_D(unsigned int op);
	void op_Clb(unsigned int op);
	void op_Clr(unsigned int op);
	void op_Cmp_S1S2(unsigned int op);
	void op_Cmp_xxS2(unsigned int op);
	void op_Cmp_xxxxS2(unsigned int op);
	void op_Cmpm_S1S2(unsigned int op);
	void op_Cmpu_S1S2(unsigned int op);
	void op_Debugcc(unsigned int op);
	void op_Dec(unsigned int op);
	void op_Div(unsigned int op);
	void op_Dmac(unsigned int op);
	void op_Do_ea(unsigned int op);
	void op_Do_aa(unsigned int op);
	void op_Do_xxx(unsigned int op);
	void op_Do_S(unsigned int op);
	void op_DoForever(unsigned int op);
	void op_Dor_ea(unsigned int op);
	void op_Dor_aa(unsigned int op);
	void op_Dor_xxx(unsigned int op);
	void op_Dor_S(unsigned int op);
	void op_DorForever(unsigned int op);
	void op_Enddo(unsigned int op);
	void op_Eor_SD(unsigned int op);
	void op_Eor_xx(unsigned int op);
	void op_Eor_xxxx(unsigned int op);
	void op_Extract_S1S2(unsigned int op);
	void op_Extract_CoS2(unsigned int op);
	void op_Extractu_S1S2(unsigned int op);
	void op_Extractu_CoS2(unsigned int op);
	void op_Ifcc(unsigned int op);
	void op_Ifcc_U(unsigned int op);
	void op_Illegal(unsigned int op);
	void op_Inc(unsigned int op);
	void op_Insert_S1S2(unsigned int op);
	void op_Insert_CoS2(unsigned int op);
	void op_Jcc_xxx(unsigned int op);
	void op_Jcc_ea(unsigned int op);
	void op_Jclr_ea(unsigned int op);
	void op_Jclr_aa(unsigned int op);
	void op_Jclr_pp(unsigned int op);
	void op_Jclr_qq(unsigned int op);
	void op_Jclr_S(unsigned int op);
	void op_Jmp_ea(unsigned int op);
	void op_Jmp_xxx(unsigned int op);
	void op_Jscc_xxx(unsigned int op);
	void op_Jscc_ea(unsigned int op);
	void op_Jsclr_ea(unsigned int op);
	void op_Jsclr_aa(unsigned int op);
	void op_Jsclr_pp(unsigned int op);
	void op_Jsclr_qq(unsigned int op);
	void op_Jsclr_S(unsigned int op);
	void op_Jset_ea(unsigned int op);
	void op_Jset_aa(unsigned int op);
	void op_Jset_pp(unsigned int op);
	void op_Jset_qq(unsigned int op);
	void op_Jset_S(unsigned int op);
	void op_Jsr_ea(unsigned int op);
	void op_Jsr_xxx(unsigned int op);
	void op_Jsset_ea(unsigned int op);
	void op_Jsset_aa(unsigned int op);
	void op_Jsset_pp(unsigned int op);
	void op_Jsset_qq(unsigned int op);
	void op_Jsset_S(unsigned int op);
	void op_Lra_Rn(unsigned int op);
	void op_Lra_xxxx(unsigned int op);
	void op_Lsl_D(unsigned int op);
	void op_Lsl_ii(unsigned int op);
	void op_Lsl_SD(unsigned int op);
	void op_Lsr_D(unsigned int op);
	void op_Lsr_ii(unsigned int op);
	void op_Lsr_SD(unsigned int op);
	void op_Lua_ea(unsigned int op);
	void op_Lua_Rn(unsigned int op);
	void op_Mac_S1S2(unsigned int op);
	void op_Mac_S(unsigned int op);
	void op_Maci_xxxx(unsigned int op);
	void op_Macsu(unsigned int op);
	void op_Macr_S1S2(unsigned int op);
	void op_Macr_S(unsigned int op);
	void op_Macri_xxxx(unsigned int op);
	void op_Max(unsigned int op);
	void op_Maxm(unsigned int op);
	void op_Merge(unsigned int op);
	void op_Move_Nop(unsigned int op);
	void op_Move_xx(unsigned int op);
	void op_Mover(unsigned int op);
	void op_Move_ea(unsigned int op);
	void op_Movex_Rnxxxx(unsigned int op);
	void op_Movex_Rnxxx(unsigned int op);
	void op_Movexr_ea(unsigned int op);
	void op_Movexr_A(unsigned int op);
	void op_Movey_Rnxxxx(unsigned int op);
	void op_Movey_Rnxxx(unsigned int op);
	void op_Moveyr_ea(unsigned int op);
	void op_Moveyr_A(unsigned int op);
	void op_Movel_ea(unsigned int op);
	void op_Movel_aa(unsigned int op);
	void op_Movexy(unsigned int op);
	void op_Movec_ea(unsigned int op);
	void op_Movec_aa(unsigned int op);
	void op_Movec_S1D2(unsigned int op);
	void op_Movec_xx(unsigned int op);
	void op_Movem_ea(unsigned int op);
	void op_Movem_aa(unsigned int op);
	void op_Movep_ppea(unsigned int op);
	void op_Movep_Xqqea(unsigned int op);
	void op_Movep_Yqqea(unsigned int op);
	void op_Movep_eapp(unsigned int op);
	void op_Movep_eaqq(unsigned int op);
	void op_Movep_Spp(unsigned int op);
	void op_Movep_SXqq(unsigned int op);
	void op_Movep_SYqq(unsigned int op);
	void op_Mpy_S1S2D(unsigned int op);
	void op_Mpy_SD(unsigned int op);
	void op_Mpy_su(unsigned int op);
	void op_Mpyi(unsigned int op);
	void op_Mpyr_S1S2D(unsigned int op);
	void op_Mpyr_SD(unsigned int op);
	void op_Mpyri(unsigned int op);
	void op_Neg(unsigned int op);
	void op_Nop(unsigned int op);
	void op_Norm(unsigned int op);
	void op_Normf(unsigned int op);
	void op_Not(unsigned int op);
	void op_Or_SD(unsigned int op);
	void op_Or_xx(unsigned int op);
	void op_Or_xxxx(unsigned int op);
	void op_Ori(unsigned int op);
	void op_Pflush(unsigned int op);
	void op_Plock(unsigned int op);
	void op_Plockr(unsigned int op);
	void op_Punlock(unsigned int op);
	void op_Punlockr(unsigned int op);
	void op_Rep_ea(unsigned int op);
	void op_Rep_aa(unsigned int op);
	void op_Rep_xxx(unsigned int op);
	void op_Rep_S(unsigned int op);
	void op_Rnd(unsigned int op);
	void op_Rol(unsigned int op);
	void op_Ror(unsigned int op);
	void op_Rti(unsigned int op);
	void op_Rts(unsigned int op);
	void op_Sbc(unsigned int op);
	void op_Stop(unsigned int op);
	void op_Sub_SD(unsigned int op);
	void op_Sub_xx(unsigned int op);
	void op_Sub_xxxx(unsigned int op);
	void op_Subl(unsigned int op);
	void op_Subr(unsigned int op);
	void op_Tcc_S1D1(unsigned int op);
	void op_Tcc_S1D1S2D2(unsigned int op);
	void op_Tcc_S2D2(unsigned int op);
	void op_Tfr(unsigned int op);
	void op_Trap(unsigned int op);
	void op_Trapcc(unsigned int op);
	void op_Tst(unsigned int op);
	void op_Vsl(unsigned int op);
