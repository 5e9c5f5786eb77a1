#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "dsp56k/jitentry.h"

namespace dsp56k
{
	class JitBlockChain;
	class JitProfilingSupport;
	struct JitBlockInfo;
	struct JitBlockRuntimeData;
	struct JitRuntimes;

	// Options of the JIT; the board copies the record out, edits it and writes it back whole.
	struct JitConfig
	{
		bool aguSupportBitreverse = false;
		// the address updates whose kind of arithmetic is decided at run time include multiple-wrap-around
		// modulo; without it such an update changes nothing
		bool aguSupportMultipleWrapModulo = true;
		bool cacheSingleOpBlocks = true;
		bool linkBlocks = true;
		bool nopMarkers = false;
		bool dynamicPeripheralAddressing = false;	// register-addressed accesses test the peripheral range in line
		uint32_t maxInstructionsPerBlock = 0;	// 0: unlimited
		// Rn, Nn and addresses kept to 16 bits in a block compiled for sixteen-bit compatibility (SR.SC)
		bool sixteenBitModeMasking = false;
		bool memoryWritesThroughCall = false;	// every X, Y and P write through the core's memory (callDSPMemWrite)
		bool trackVolatilePMem = true;
		// asmjit validates every block's instructions; the trampolines are listed in the log
		bool asmjitDiagnostics = false;
		bool useOptimizer = true;
		bool debugDynamicPeripheralAddressing = false;	// a register-addressed access into the peripherals lists P and traps
		uint32_t externalBusStart = 0;
		uint32_t externalBusEnd = 0;			// exclusive
		// loops
		bool supportBranchAtLoopEnd = false;	// an unconditional branch at LA is marked as such (flag 0x10); every branch there gets the loop end test anyway
		uint32_t loopExitInterval = 0;			// a whole-loop block returns to the core when (LC & (value - 1)) is 0; 0: never
		bool loopExitOnInterrupt = false;		// ... and when an interrupt is pending
		// vector blocks (P:0-255) tell a fast interrupt from plain code at run time and hold host code for both,
		// with this option or without it
		bool dynamicFastInterrupts = false;
		std::function<std::optional<JitConfig>(uint32_t)> configOverride;
	};

	// The compile-time facts a block depends on: the addressing mode of every Rn (two bits each, from Mn)
	// and the SR bits S0, S1, SC, SA, SM and RM.
	struct JitDspMode
	{
		uint32_t key = 0;

		void initialize(const DSP& _dsp);
		// The addressing-mode half of the key, from M0-M7 alone.
		static uint32_t addressingKey(const std::array<uint32_t, 8>& _m);
		uint32_t getAddressingMode(const uint32_t _n) const { return (key >> (_n << 1)) & 3; }
		bool testSR(const uint32_t _srBit) const { return ((1u << _srBit) & (key >> 8) & 0xffff00) != 0; }
		bool operator==(const JitDspMode& _o) const { return key == _o.key; }
		bool operator!=(const JitDspMode& _o) const { return key != _o.key; }
	};

	// Addressing modes of JitDspMode
	enum AddressingMode : uint32_t
	{
		AddrModulo = 0,
		AddrMultiWrapModulo = 1,
		AddrBitreverse = 2,
		AddrLinear = 3,
	};

	// What generated code reports back: the P word it changed last (0xffffffff: none).
	struct JitRuntimeData
	{
		uint32_t pMemWriteAddress = 0xffffffff;
		uint32_t pMemWriteValue = 0;
	};

	// The entries from compiled host code into block code, and the deferred release of block code that
	// is replaced while block code is still on the stack.
	class JitTrampoline : public JitStepEntry
	{
	public:
		explicit JitTrampoline(DSP& _dsp);
		JitTrampoline(const JitTrampoline&) = delete;
		JitTrampoline& operator=(const JitTrampoline&) = delete;
		~JitTrampoline();

		// False, with a log line, when the code runtime refuses the entry; the step then runs every word
		// through the interpreter's handler instead of calling a null entry. With _listing the entry's code
		// goes to the log; a profiler is told about it.
		bool generateExecOneFunc(bool _listing = false, JitProfilingSupport* _profiling = nullptr);

		// Frees the code at once when no block runs, retires it otherwise.
		void releaseCode(JitRunFunc _func);
		void releaseRetiredCode();
		bool hasRetiredCode() const { return !m_retiredCode.empty(); }
		size_t getRetiredCodeCount() const { return m_retiredCode.size(); }

		DSP& getDSP() const { return m_dsp; }
		// True when block code can run: the generated single-step entry exists.
		bool isValid() const { return m_execOneGenerated; }

		// Where block code is released; set by the Jit once its block runtime exists.
		void setCodeReleaser(std::function<void(JitRunFunc)> _release) { m_release = std::move(_release); }

	private:
		DSP& m_dsp;
		std::unique_ptr<JitRuntimes> m_runtime;
		bool m_execOneGenerated = false;
		std::function<void(JitRunFunc)> m_release;
		std::vector<JitRunFunc> m_retiredCode;
	};

	// The core's translator of P memory into host code: one chain of compiled blocks per mode.
	class Jit
	{
	public:
		struct DspModeHash
		{
			size_t operator()(const JitDspMode& _m) const { return _m.key; }
		};

		explicit Jit(DSP& _dsp);
		Jit(const Jit&) = delete;
		Jit& operator=(const Jit&) = delete;
		~Jit();

		// Hardware reset hook of the core: selects the chain of the current mode and publishes its table.
		void resetHW();
		void checkModeChange();
		// What the current chain's mode was computed from: M0-M7 and SR's mode bits. While they are unchanged,
		// so is the chain; block code that may change the mode compares against them before it returns.
		struct ModeInputs
		{
			std::array<uint32_t, 8> m{};
			uint32_t sr = 0;
		};
		static constexpr uint32_t kModeSrBits = 0x322c00;	// S0, S1, SC, SA, SM, RM
		const ModeInputs& getModeInputs() const { return m_modeInputs; }
		// A block that may change the mode and writes no P memory tests for a mode change itself: its code
		// is its run function.
		static bool blockChecksMode(const JitBlockInfo& _info);
		// A P word changed (by the core's P-write services or by block code).
		void notifyProgramMemWrite(uint32_t _address);
		void checkPMemWrite();

		const JitConfig& getConfig() const { return m_config; }
		// An external-bus range without a handler in the core is refused (logged, range cleared): generated
		// calls into it would have no target.
		void setConfig(const JitConfig& _config);
		JitConfig getConfig(uint32_t _pc) const;

		JitTrampoline& getTrampoline() { return m_trampoline; }
		DSP& getDSP() const { return m_dsp; }
		JitRuntimeData& getRuntimeData() { return m_runtimeData; }
		JitRuntimes& getRuntimes() { return *m_runtimes; }
		JitBlockChain* getCurrentChain() const { return m_currentChain; }
		// Only under a profiler: null otherwise.
		JitProfilingSupport* getProfiling() const { return m_profiling.get(); }
		size_t getChainCount() const { return m_chains.size(); }
		// Instructions that ran through the interpreter's handlers inside JIT steps, the loops those ran included:
		// counted on that path only, never by host code
		uint64_t getInterpretedInstructions() const { return m_interpretedInstructions; }
		void countInterpreted(const uint64_t _instructions) { m_interpretedInstructions += _instructions; }

		const std::set<uint32_t>& getVolatileP() const { return m_volatileP; }
		const std::map<uint32_t, uint32_t>& getLoops() const { return m_loops; }
		const std::set<uint32_t>& getLoopEnds() const { return m_loopEnds; }
		// Whether code tests for a loop ending at _end (LA + 1). The last end found is kept: a nested loop's end
		// gives the same loop around it back on every run.
		bool knowsLoopEnd(const uint32_t _end)
		{
			if(_end == m_knownLoopEnd)
				return true;
			if(!m_loopEnds.count(_end))
				return false;
			m_knownLoopEnd = _end;
			return true;
		}
		// that last end, which generated code compares with before it calls out
		const uint32_t* knownLoopEndPtr() const { return &m_knownLoopEnd; }

		void addLoop(uint32_t _doAddress, uint32_t _loopEnd);
		void removeLoop(uint32_t _doAddress);
		// the loop of the DO at _doAddress runs now, to the end the table gives it: its entries are on the system
		// stack and the LA in force for it is that end's last word
		bool isRunningLoop(uint32_t _doAddress) const;
		// A loop whose LA a program wrote: the loop table, and the code compiled for the old end, follow it.
		void moveLoopEnd(uint32_t _doAddress, uint32_t _newEnd);
		// Runs the block at _pc, then moves the end of the innermost running loop the table knows to LA + 1.
		void runCheckLoopEnd(uint32_t _pc);
		// That move alone.
		void followLoopEnd();
		// the loop a fast interrupt's DO set up, its body the interrupted program's code from its stacked PC
		void followVectorLoop();
		void destroyToRecreate(uint32_t _pc);
		void onFuncsResized(const JitBlockChain& _chain);

		JitBlockRuntimeData* acquireBlockRuntimeData();
		void releaseBlockRuntimeData(JitBlockRuntimeData* _data);

		// The run function of a block's first word, from its analysis.
		static JitRunFunc updateRunFunc(const JitBlockRuntimeData& _block);

		void reportPCOutsideP(uint32_t _pc);

		// Words that failed to compile run through the interpreter's handler; each is logged once.
		bool reportCompileFailure(uint32_t _pc);
		// True the first time a notice about the word at _pc is asked for: a word compiled into several blocks
		// (chains of other modes, loop bodies) is noticed once.
		bool firstNotice(uint32_t _pc) { return m_noticedPCs.insert(_pc).second; }

		// Chains looked up without hashing: the few modes a program switches between. The map owns the chains.
		static constexpr size_t kModeTableSize = 16;

	private:
		void publish();
		void selectChain(uint32_t _key);

		DSP& m_dsp;
		JitTrampoline m_trampoline;
		std::unique_ptr<JitRuntimes> m_runtimes;
		std::unordered_map<JitDspMode, std::unique_ptr<JitBlockChain>, DspModeHash> m_chains;
		JitBlockChain* m_currentChain = nullptr;
		// impossible M values: the first check computes the addressing key
		ModeInputs m_modeInputs{{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}, 0};
		uint32_t m_addressingKey = 0;
		struct ModeTableEntry
		{
			uint32_t key = 0;
			JitBlockChain* chain = nullptr;
		};
		std::array<ModeTableEntry, kModeTableSize> m_modeTable{};
		size_t m_modeTableCount = 0;
		std::set<uint32_t> m_volatileP;
		std::map<uint32_t, uint32_t> m_loops;
		std::set<uint32_t> m_loopEnds;
		uint32_t m_knownLoopEnd = 0xffffffff;	// one of m_loopEnds, or none
		std::vector<std::unique_ptr<JitBlockRuntimeData>> m_runtimeDataStore;
		std::vector<JitBlockRuntimeData*> m_runtimeDataPool;
		JitConfig m_config;
		uint64_t m_highestWrittenP = 0;
		JitRuntimeData m_runtimeData;
		std::set<uint32_t> m_failedPCs;
		std::set<uint32_t> m_noticedPCs;
		bool m_outsidePLogged = false;
		uint64_t m_interpretedInstructions = 0;
		std::unique_ptr<JitProfilingSupport> m_profiling;	// only under a profiler, never in this program
	};

	// Run functions
	void funcCreate(DspRegs* _regs, uint32_t _pc) noexcept;
	void funcRecreate(DspRegs* _regs, uint32_t _pc) noexcept;
	void funcRun(DspRegs* _regs, uint32_t _pc) noexcept;
	void funcRunCheckPMemWrite(DspRegs* _regs, uint32_t _pc) noexcept;
	void funcRunCheckPMemWriteAndModeChange(DspRegs* _regs, uint32_t _pc) noexcept;
	void funcRunCheckLoopEnd(DspRegs* _regs, uint32_t _pc) noexcept;
	// The safe path of a word that could not be compiled: its interpreter handler.
	void funcInterpret(DspRegs* _regs, uint32_t _pc) noexcept;
}
