#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <sstream>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "dsp56k/disassembler.h"
#include "dsp56k/instructioncache.h"
#include "dsp56k/jitentry.h"
#include "dsp56k/memory.h"
#include "dsp56k/opcodes.h"
#include "dsp56k/opcodetypes.h"
#include "dsp56k/peripherals.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	// Register ids of read-out and dumps.
	enum EReg : uint32_t
	{
		Reg_X, Reg_Y, Reg_A, Reg_B,
		Reg_X0, Reg_X1, Reg_Y0, Reg_Y1,
		Reg_A0, Reg_A1, Reg_A2, Reg_B0, Reg_B1, Reg_B2,
		Reg_PC, Reg_SR, Reg_OMR, Reg_LA, Reg_LC,
		Reg_SSH, Reg_SSL, Reg_SP, Reg_EP, Reg_SZ, Reg_SC, Reg_VBA,
		Reg_IPRC, Reg_IPRP, Reg_BCR, Reg_DCR,
		Reg_AAR0, Reg_AAR1, Reg_AAR2, Reg_AAR3,
		Reg_R0, Reg_R1, Reg_R2, Reg_R3, Reg_R4, Reg_R5, Reg_R6, Reg_R7,
		Reg_N0, Reg_N1, Reg_N2, Reg_N3, Reg_N4, Reg_N5, Reg_N6, Reg_N7,
		Reg_M0, Reg_M1, Reg_M2, Reg_M3, Reg_M4, Reg_M5, Reg_M6, Reg_M7,
		Reg_HIT, Reg_MISS, Reg_REPLACE, Reg_CYC, Reg_ICTR,
		Reg_CNT1, Reg_CNT2, Reg_CNT3, Reg_CNT4,

		Reg_COUNT
	};
	static_assert(Reg_COUNT == 67);

	// Width in bits of each EReg.
	extern const std::array<uint64_t, Reg_COUNT> g_regBitCount;

	// Status register bit positions.
	enum SRBit : uint32_t
	{
		SRB_C = 0, SRB_V = 1, SRB_Z = 2, SRB_N = 3, SRB_U = 4, SRB_E = 5, SRB_L = 6, SRB_S = 7,
		SRB_I0 = 8, SRB_I1 = 9,
		SRB_S0 = 10, SRB_S1 = 11,
		SRB_SC = 13, SRB_DM = 14, SRB_LF = 15, SRB_FV = 16, SRB_SA = 17,
		SRB_CE = 19, SRB_SM = 20, SRB_RM = 21, SRB_CP0 = 22, SRB_CP1 = 23,
	};

	constexpr uint32_t srMask(const SRBit _bit) { return 1u << _bit; }

	// The register record that block code works on, relative to its address. Field order and widths are
	// shared with generated code.
	struct DspRegs
	{
		uint64_t x = 0;		// x0 in bits 0-23, x1 in bits 24-47
		uint64_t y = 0;
		int64_t a = 0;		// 56-bit accumulator shifted left by 8
		int64_t b = 0;
		std::array<uint32_t, 8> r{};
		std::array<uint32_t, 8> n{};
		std::array<uint32_t, 8> m{};
		std::array<uint32_t, 8> mMask{};	// address mask derived from Mn
		std::array<uint32_t, 8> mModulo{};	// modulus derived from Mn
		uint32_t sr = 0;
		uint32_t omr = 0;
		uint32_t pc = 0;
		uint32_t la = 0;
		uint32_t lc = 0;
		uint32_t sp = 0;
		uint8_t sc = 0;						// 5 bits
		std::array<uint64_t, 16> ss{};		// SSH in bits 24-47, SSL in bits 0-23; top entry at sp & 15
		uint32_t sz = 0;
		uint32_t vba = 0;
		uint32_t ep = 0;
	};
	static_assert(std::is_standard_layout_v<DspRegs>);

	// SP bit 4 (SE), the stack error: set by a push beyond the sixteen entries of the system stack
	constexpr uint32_t kSpStackError = 0x10;
	// loops whose two entries each the sixteen entries of the system stack hold
	constexpr uint32_t kMaxStackedLoops = 8;

	// The hook of an external bus range (JitConfig::externalBusStart-externalBusEnd); the Virus C installs none.
	class IExternalBus
	{
	public:
		virtual ~IExternalBus() = default;
		virtual TWord read(TWord _address) = 0;
		virtual void write(TWord _address, TWord _value) = 0;
	};

	// Told when a DEBUG instruction runs.
	class IDebugger
	{
	public:
		virtual ~IDebugger() = default;
		virtual void onDebug(DSP& _dsp) = 0;
	};

	// Called at the start of every step: peripheral service, interrupt dispatch or nothing.
	using TExecFunc = void (*)(DSP&);

	// The DSP56300-family core of the DSP56362.
	//
	// Construction refuses a pair of peripheral sets that has no tick function (either set missing, or a
	// pair of types no tick function is registered for) with std::invalid_argument: such a core could
	// never service its peripherals.
	class DSP
	{
	public:
		enum ProcessingMode : uint32_t
		{
			Default = 0,
			DefaultPreventInterrupt = 1,	// the step after a fast interrupt takes no interrupt
			FastInterrupt = 2,
			LongInterrupt = 3,				// no tick and no interrupt until its RTI
		};

		static constexpr uint32_t kPendingQueueSize = 1024;
		static constexpr uint32_t kExternalQueueSize = 32;
		static constexpr uint32_t kFirstInterruptFuncId = 256;
		// vectors at and above this are maskable
		static constexpr uint32_t kFirstMaskableVector = 16;
		// a subroutine call in vector code makes the interrupt long: S0, S1, LF, FV and SA are cleared
		static constexpr uint32_t kSrLongInterruptKeep = 0xfffc73ff;
		// a WAIT hands control back to the step loop after this many service rounds without an interrupt
		static constexpr uint32_t kWaitRoundsMax = 256;
		// service interval of a pair of empty peripheral sets, in instructions
		static constexpr uint64_t kNopServiceInterval = 0x4000;

		DSP(Memory& _memory, IPeripherals* _pA, IPeripherals* _pB);
		DSP(const DSP&) = delete;
		DSP& operator=(const DSP&) = delete;
		~DSP();

		// One step: the current exec function, then the JIT's code for PC.
		void exec()
		{
			runExecFunc();
			const TWord pc = m_regs.pc;
			if(pc >= m_runFuncCount) [[unlikely]]
			{
				jitReportPCOutsideP(*m_jit, pc);	// outside P memory; whoever steps the core rebuilds it
				return;
			}
			runJit(pc);
		}

		void resetHW();

		// Same-thread request of an interrupt vector (0-255) or registered function id. False, with a log
		// line, only when the pending queue is full and the request was dropped.
		bool injectInterrupt(uint32_t _vector);
		// Request from one other thread; waits (yielding) while the cross-thread queue is full.
		void injectExternalInterrupt(uint32_t _vector);
		// A callback run on the DSP thread between instructions when its id is raised; returns the id.
		uint32_t registerInterruptFunc(std::function<void()> _func);

		bool memWrite(EMemArea _area, TWord _address, TWord _value);
		bool memWriteP(TWord _address, TWord _value);
		// Drops the interpreter's and the JIT's code made from the P word at _address.
		void clearOpcodeCache(TWord _address);
		void notifyProgramMemWrite(TWord _address);

		// Routines that the JIT calls for instructions it does not translate inline.
		void op_Debug(unsigned int _op);
		void op_Wait(unsigned int _op);
		void op_Reset(unsigned int _op);
		void op_Pfree(unsigned int _op);
		void op_Pflushun(unsigned int _op);
		void cachePlock(TWord _address);
		void saBitfield(uint32_t _controlWord, uint32_t _descriptor);

		// The WAIT loop: service rounds until an interrupt is pending or kWaitRoundsMax rounds passed.
		// True when an interrupt is pending.
		bool waitForInterrupt();
		// True while a WAIT gave up without an interrupt: the DSP is still waiting and its next step
		// must execute the WAIT again.
		bool isWaiting() const { return m_waiting; }

		// The current exec function; the default tick would return at once when nothing is due, so its call
		// is skipped then.
		void runExecFunc()
		{
			if(m_currentExecFunc != m_defaultExecFunc || m_periph[0]->getNextServiceTime() <= m_instructions)
				m_currentExecFunc(*this);
		}

		// Interrupt service behind dspExecInterrupts.
		void execInterrupts();
		// Moves requests from the cross-thread queue into the pending queue (the tick's last step).
		void transferExternalInterrupts();

		// Access
		DspRegs& regs() { return m_regs; }
		const DspRegs& regs() const { return m_regs; }
		Memory& memory() { return m_memory; }
		const Memory& memory() const { return m_memory; }
		IPeripherals* getPeriph(const size_t _index) const { return m_periph[_index]; }
		Jit& getJit() { return *m_jit; }
		const Opcodes& getOpcodes() const { return m_opcodes; }
		Disassembler& getDisassembler() { return m_disasm; }
		InstructionCache& getInstructionCache() { return m_cache; }
		const InstructionCache& getInstructionCache() const { return m_cache; }
		IExternalBus* getExternalBus() const { return m_externalBus; }
		// The JIT refuses an external-bus range without a handler; set the handler first, then the range.
		void setExternalBus(IExternalBus* _bus);
		// The range both engines route to the handler, [start, start + size); size 0 without a handler. The
		// JIT's configuration sets it (JitConfig::externalBusStart, externalBusEnd).
		void setExternalBusRange(TWord _start, TWord _end);
		bool isExternalBusAddress(const TWord _address) const { return _address - m_busStart < m_busSize; }
		TWord getExternalBusStart() const { return m_busStart; }
		TWord getExternalBusSize() const { return m_busSize; }
		// The handler's read and write, the word kept to 24 bits; without a handler a read gives 0 and a write
		// is dropped, with one log line.
		TWord externalBusRead(TWord _address);
		void externalBusWrite(TWord _address, TWord _value);
		IDebugger* getDebugger() const { return m_debugger; }
		void setDebugger(IDebugger* _debugger) { m_debugger = _debugger; }

		uint64_t getInstructionCounter() const { return m_instructions; }
		uint64_t getCycleCounter() const { return m_cycles; }
		uint32_t getProcessingMode() const { return m_processingMode; }
		TExecFunc getExecFunc() const { return m_currentExecFunc; }
		TExecFunc getDefaultExecFunc() const { return m_defaultExecFunc; }
		void setExecFunc(const TExecFunc _func) { m_currentExecFunc = _func; }
		// After a fast interrupt the step that took it runs the first word after the vector and the next step
		// (dspExecDefaultPreventInterrupt) the second, both without a tick: a service inside the block after the
		// vector is due only from the third word on, where a step per word ticks again.
		bool mayServeWithinBlock() const;
		// The service inside a step, where no exec function runs (a block's peripheral access, one of a REP's
		// repetition): the default exec function where the step may serve; while the first waiting interrupt is
		// masked a tick all the same, as execInterrupts gives it. An interrupt waits for the step's end.
		void serveWithinStep();

		bool hasPendingInterrupts() const { return m_pendingWrite != m_pendingRead; }
		// the oldest pending request is a maskable vector that SR's interrupt mask holds back
		bool isFirstPendingInterruptMasked() const;
		uint64_t getPendingInterruptCount() const { return m_pendingWrite - m_pendingRead; }
		// requests queued since construction, served or not
		uint64_t getQueuedInterruptCount() const { return m_pendingWrite; }
		// i = 0 is the oldest pending entry
		uint32_t getPendingInterrupt(const uint64_t _i) const { return m_pendingInterrupts[(m_pendingRead + _i) & (kPendingQueueSize - 1)]; }
		bool hasExternalInterrupts() const { return externalInterruptCount() != 0; }
		uint64_t externalInterruptCount() const
		{
			return m_externalWrite.load(std::memory_order_acquire) - m_externalRead.load(std::memory_order_acquire);
		}

		// The run-function table of the JIT's current mode, indexed by P address.
		void setRunFuncs(const JitRunFunc* _funcs, const uint32_t _count) { m_runFuncs = _funcs; m_runFuncCount = _count; }
		const JitRunFunc* getRunFuncs() const { return m_runFuncs; }

		// What a stopped loop's runner needs to go on: the stack level its loop's entries sit on (an interrupt served
		// before it goes on is above it) and whether its last word had run (a call there ends the loop on its return).
		// The last word counts for the LA it ran at: the loop ends at LA + 1 of that LA only, not of one written
		// since.
		struct SuspendedLoop
		{
			int32_t scStart;
			uint32_t endReachedAt;	// LA + 1 when the word at LA ran, kEndNotReached before
		};
		static constexpr int32_t kScAtResume = INT32_MIN;
		static constexpr uint32_t kEndNotReached = UINT32_MAX;

		// The interpreter's members; it defines them in dsp56k/interpreter/.
#include "dspInterpreter.inl"

		// Members in the order the core's users rely on: generated code addresses the register record and
		// the members behind it relative to the record's address (held in rbx), see the offset checks in
		// dsp.cpp.
		Memory& m_memory;
		std::array<IPeripherals*, 2> m_periph;
		IExternalBus* m_externalBus = nullptr;
		TWord m_busStart = 0;
		TWord m_busSize = 0;
		bool m_busMissingLogged = false;

		// Per-instruction context of the interpreter
		uint32_t m_currentInstrAddress = 0xffffff;	// the vector while an interrupt is served
		uint32_t m_extensionWord = 0;
		uint32_t m_instrLength = 0;					// words consumed so far

		TExecFunc m_defaultExecFunc;
		JitPtr m_jit;
		JitStepEntry* m_jitStep;
		DspRegs m_regs;
		uint64_t m_instructions = 0;
		uint64_t m_cycles = 0;
		uint32_t m_processingMode = Default;
		TExecFunc m_currentExecFunc;
		const JitRunFunc* m_runFuncs = nullptr;

		// Lazy condition codes of the interpreter: accumulator last changed (0 A, 1 B), last ALU result
		// image, CCR bits still to be derived
		uint8_t m_ccrAb = 0;
		uint64_t m_ccrLastResult = 0;
		uint32_t m_ccrDirty = 0;

		// Scratch of generated code: the last address of Rn's modulo buffer while a loop body steps through it
		std::array<uint32_t, 8> m_jitBufferLast{};
		// and the highest Rn from which a whole pass of its steps up stays below that last address (signed: below
		// the buffer's start when a pass steps past its whole length)
		std::array<int32_t, 8> m_jitBufferPassLast{};
		// likewise for two passes in a row
		std::array<int32_t, 8> m_jitBufferTwoPassLast{};
		// the passes of a REP to run after those with plain steps up of its modulo registers
		uint32_t m_jitRepRest = 0;
		// the source words of a REP'd move, kept by its first pass for the others
		std::array<uint32_t, 2> m_jitRepSources{};
		// the low 24 bits of both words of a 64-bit load of two, for PEXT's mask operand
		const uint64_t m_jitPairMask = 0x00ffffff00ffffffull;
		// Set when code was dropped because its P word changed: block code that may run dropped code (a link
		// into the range X and Y share with P, a block in that range) returns to the dispatcher instead and
		// clears it
		uint8_t m_jitCodeDropped = 0;
		// the first and last P word dropped since: a carried loop body leaves a pass early only for its own
		uint32_t m_jitDroppedFirst = 0;
		uint32_t m_jitDroppedLast = 0;
		// Scratch of generated code: PC and SP as a fast interrupt's vector code found them (the interrupted
		// program's address, and the stack a subroutine call there makes the interrupt long from)
		uint32_t m_jitVectorPC = 0;
		uint32_t m_jitVectorSP = 0;
		// The interpreter runs a fast interrupt's second word: a REP there has no word of the vector to repeat
		bool m_vectorLastWord = false;
		// A DO of a fast interrupt's vector set its loop up: the step runs the interrupted program in its runner
		bool m_vectorLoop = false;
		// The instruction count of the third word after the last fast interrupt's vector: the step that took it
		// and the next one go without a tick; none after a long one's RTI
		uint64_t m_serviceAfterVector = 0;
		// The instruction count at the end of the last JIT block whose last word was a REP with its repetitions:
		// they go without a tick in the interpreter too (serveBeforeVector)
		uint64_t m_repEndedAt = UINT64_MAX;

	private:
		// The interpreter ticks before every word, a JIT step at its start and at peripheral accesses, and the
		// step that takes an interrupt goes without a tick in both. An interrupt raised after the last step ended
		// (not by that step's own services or accesses) finds the devices first served as the interpreter's tick
		// before the last word left them, so that the vector, a long interrupt's handler and the words after its
		// RTI see them as the interpreter does. The JIT's blocks do it themselves where a REP ran before their last
		// word or they held a loop; this serves the rest, at no cost to a block's way out.
		void serveBeforeVector();
		uint64_t m_firstPendingAt = UINT64_MAX;	// the instruction count when the pending queue last became non-empty

		// One run of the code for PC through the JIT's single-step entry, counted in its run nesting; code
		// retired meanwhile is released when no other run is in progress.
		void runJit(const TWord _pc)
		{
			auto& e = *m_jitStep;
			++e.m_runNestingCount;
			e.m_execOne(&m_regs, _pc, m_runFuncs[_pc]);
			if(--e.m_runNestingCount == 0 && e.m_codeRetired) [[unlikely]]
				jitReleaseRetiredCode(*m_jit);
		}

		void pushPendingInterrupt(uint32_t _vector);
		void resetOpcodeCacheEntry(TWord _address);
		void resetOpcodeCacheEntries(TWord _address);
		void runVector(TWord _vector);

		std::array<uint32_t, kPendingQueueSize> m_pendingInterrupts{};
		uint64_t m_pendingWrite = 0;
		uint64_t m_pendingRead = 0;

		std::array<uint32_t, kExternalQueueSize> m_externalInterrupts{};
		std::atomic<uint64_t> m_externalWrite{0};
		std::atomic<uint64_t> m_externalRead{0};

		std::vector<std::function<void()>> m_interruptFuncs;

		Opcodes m_opcodes;

	public:
		// One entry per P word; filled with op_ResolveCache by the constructor
		std::vector<OpcodeCacheEntry> m_opcodeCache;

	private:
		InstructionCache m_cache;

	public:
		// Diagnostics: changes seen by updatePreviousRegisterStates and the last snapshot
		std::vector<SRegChange> m_regChanges;
		std::array<uint64_t, Reg_COUNT> m_prevRegStates{};

	private:
		Disassembler m_disasm;
		IDebugger* m_debugger = nullptr;

		uint32_t m_runFuncCount = 0;
		bool m_interpreting = false;	// inside an interpreter entry: vectors run through the interpreter
		uint64_t m_interpretEnd = UINT64_MAX;	// loop runners stop when the instruction counter reaches it
		uint32_t m_loopNesting = 0;		// DO runners active
		uint32_t m_suspendedLoops = 0;	// DO loops whose runners stopped before the loop ended
		// what writes of SC moved it by: the runners find their loop's entries by the stack's pushes and pops alone
		uint8_t m_scMoved = 0;
		// stopped loops, innermost first; loops beyond the last kept go on as new runners do
		std::array<SuspendedLoop, 16> m_suspended{};
		bool m_waiting = false;
		bool m_repServes = false;		// a REP's repetitions run: their peripheral accesses serve the devices when due
	};

	// Exec functions
	void dspExecInterrupts(DSP& _dsp);
	void dspExecDefaultPreventInterrupt(DSP& _dsp);
	void dspExecNop(DSP& _dsp);

	// Native debugger break; empty here.
	void nativeDebugBreak();

	// The tick function of a pair of peripheral set types: services the first set when its time has come
	// (sets without exec() just move their time kNopServiceInterval ahead), then takes requests over
	// from the cross-thread queue. The second set is never serviced.
	// A tick that comes late (a step of compiled code, a peripheral access inside a block, the end of a REP)
	// serves the set as of every time it was due in turn, however many, as a tick before every instruction would:
	// devices measure time on the instruction counter, so what they hold does not depend on where the engine ticks
	// (a catch-up left unfinished would serve the rest as of that place). A service that asks for the next one at
	// once gets it one instruction later, where that tick would have come, so the catch-up always moves on and
	// costs no more services than those ticks. It stops at an interrupt a service raised, which the engine takes
	// before the next service.
	template<typename PA, typename PB> void dspExecPeripherals(DSP& _dsp)
	{
		auto* pa = static_cast<PA*>(_dsp.getPeriph(0));
		const uint64_t now = _dsp.getInstructionCounter();
		if(pa->getNextServiceTime() > now)
			return;

		if constexpr (requires { pa->exec(); })
		{
			const uint64_t queued = _dsp.getQueuedInterruptCount();
			while(pa->getNextServiceTime() < now && _dsp.getQueuedInterruptCount() == queued)
			{
				const uint64_t due = pa->getNextServiceTime();
				_dsp.m_instructions = due;
				pa->setNextServiceTime(due + std::max<uint64_t>(pa->exec(), 1));
				_dsp.m_instructions = now;
			}
			if(pa->getNextServiceTime() <= now && _dsp.getQueuedInterruptCount() == queued)
				pa->setNextServiceTime(now + pa->exec());
		}
		else
		{
			pa->setNextServiceTime(now + DSP::kNopServiceInterval);
		}

		_dsp.transferExternalInterrupts();
	}

	// Tick functions are chosen by the exact dynamic types of the two sets; the PeripheralsNop pair is
	// known from the start, other pairs are added by the code that defines their types.
	TExecFunc findExecPeripheralsFunc(const IPeripherals* _pA, const IPeripherals* _pB);
	void registerExecPeripheralsFunc(const std::type_info& _typeA, const std::type_info& _typeB, TExecFunc _func);

	template<typename PA, typename PB> void registerExecPeripheralsFunc()
	{
		registerExecPeripheralsFunc(typeid(PA), typeid(PB), &dspExecPeripherals<PA, PB>);
	}
}
