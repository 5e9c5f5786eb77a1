#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dsp56k/jitentry.h"

namespace dsp56k
{

	// Options of the JIT; the board copies the record out, edits it and writes it back whole.
	struct JitConfig
	{
		bool aguSupportBitreverse = false;
		bool aguSupportMultipleWrapModulo = true;
		bool cacheSingleOpBlocks = true;
		bool linkBlocks = true;
		bool nopMarkers = false;
		bool dynamicPeripheralAddressing = false;
		uint32_t maxInstructionsPerBlock = 0;	// 0: unlimited
		bool memoryWritesThroughCall = false;
		bool sixteenBitModeMasking = false;
		bool supportBranchAtLoopEnd = false;
		uint32_t loopExitInterval = 0;			// 0: never
		bool loopExitOnInterrupt = false;
		bool dynamicFastInterrupts = false;
		bool trackVolatilePMem = true;
		bool asmjitDiagnostics = false;
		bool useOptimizer = true;
		bool debugDynamicPeripheralAddressing = false;
		uint32_t externalBusStart = 0;
		uint32_t externalBusEnd = 0;			// exclusive
		std::function<std::optional<JitConfig>(uint32_t)> configOverride;
	};

	// The entries from compiled host code into block code, and the deferred release of block code that
	// is replaced while block code is still on the stack.
	class JitTrampoline
	{
	public:
		// (register record, PC, run function to call)
		using ExecOneFunc = void (*)(DspRegs*, uint32_t, JitRunFunc);

		explicit JitTrampoline(DSP& _dsp);
		JitTrampoline(const JitTrampoline&) = delete;
		JitTrampoline& operator=(const JitTrampoline&) = delete;

		// Frees the code at once when no block runs, retires it otherwise.
		void releaseCode(JitRunFunc _func);
		void releaseRetiredCode();
		bool hasRetiredCode() const { return !m_retiredCode.empty(); }

		DSP& getDSP() const { return m_dsp; }

		// The single-step entry and the run nesting count, read and changed directly by the core's step.
		ExecOneFunc m_execOne = nullptr;
		int m_runNestingCount = 0;

	private:
		DSP& m_dsp;
		std::vector<JitRunFunc> m_retiredCode;
	};

	// The core's translator of P memory into host code. This build carries no translator yet: every P
	// address runs funcCreate, which reports that it has no code and leaves the PC where it is.
	class Jit
	{
	public:
		explicit Jit(DSP& _dsp);
		Jit(const Jit&) = delete;
		Jit& operator=(const Jit&) = delete;
		~Jit();

		// Hardware reset hook of the core: selects the table of the current mode and publishes it.
		void resetHW();
		void checkModeChange();
		// A P word changed (by the core's P-write services or by block code).
		void notifyProgramMemWrite(uint32_t _address);

		const JitConfig& getConfig() const { return m_config; }
		void setConfig(const JitConfig& _config) { m_config = _config; }

		JitTrampoline& getTrampoline() { return m_trampoline; }
		DSP& getDSP() const { return m_dsp; }

	private:
		DSP& m_dsp;
		JitTrampoline m_trampoline;
		JitConfig m_config;
		std::vector<JitRunFunc> m_runFuncs;	// one per P address
		bool m_published = false;
	};

	void funcCreate(DspRegs* _regs, uint32_t _pc) noexcept;
}
