#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp56k/types.h"

namespace dsp56k
{
	class DSP;
	class Esxi;
	class IPeripherals;
	class Peripherals56362;

	// The time base of the serial audio interfaces: every cycles-per-sample instructions each registered
	// interface gets one frame-sync tick (a transmit and a receive slot, each through its divider).
	// All times are instruction-counter values; the clock never converts to cycles.
	class EsxiClock
	{
	public:
		static constexpr uint32_t kDefaultCyclesPerSample = 2133;	// instructions
		static constexpr uint32_t kDefaultExtalHz = 12000000;
		static constexpr uint32_t kDefaultSpeedPercent = 100;
		static constexpr uint32_t kDisabled = 0xffffffff;			// exec() of a stopped clock, instructions
		static constexpr size_t kMaxInterfaces = 2;					// an ESAI and a companion's second ESAI

		struct EsaiEntry
		{
			Esxi* esai = nullptr;
			uint32_t txDivider = 0;
			uint32_t txCounter = 0;
			uint32_t rxDivider = 0;
			uint32_t rxCounter = 0;
			uint64_t lastSyncTime = 0;	// instruction count
		};

		explicit EsxiClock(IPeripherals& _periph);
		EsxiClock(const EsxiClock&) = delete;
		EsxiClock& operator=(const EsxiClock&) = delete;

		void setDSP(const DSP* _dsp);

		// A divider d gives the interface one tick out of every d + 1 frame syncs.
		void setEsaiDivider(Esxi* _esai, uint32_t _txDivider, uint32_t _rxDivider);

		void setPCTL(TWord _value);
		TWord getPCTL() const { return m_pctl; }
		// what translated code reads for PCTL (no side effect)
		TWord& pctlStorage() { return m_pctl; }
		void updateCyclesPerSample();

		// The next tick comes one full sample period from now.
		void restartClock();

		// Instructions until the next tick is due.
		uint32_t exec();

		// How far a busy-wait on a status bit may jump: one instruction short of the next tick or of the
		// next peripheral service, whichever is sooner; 0 when one of them is due now.
		uint32_t getRemainingInstructionsForFrameSync() const;

		uint32_t getCyclesPerSample() const { return m_cyclesPerSample; }
		uint64_t getCpuClockHz() const { return m_cpuClockHz; }
		uint32_t getExtalHz() const { return m_extalHz; }
		uint64_t getLastClock() const { return m_lastClock; }
		bool isEnabled() const { return m_enabled; }
		const std::vector<EsaiEntry>& getEsais() const { return m_esais; }

		// Model parameters this machine leaves at their defaults; each recomputes cycles per sample.
		void setCyclesPerSample(uint32_t _fixedCyclesPerSample);
		void setSamplerate(uint32_t _predefinedSamplerateHz);
		void setSpeedPercent(uint32_t _percent);
		void setExternalClockHz(uint32_t _extalHz);
		void setEnabled(bool _enabled) { m_enabled = _enabled; }
		void setFrameTickCallback(std::function<void()> _callback) { m_callback = std::move(_callback); }

	private:
		uint64_t now() const { return *m_timeSource; }

		const uint64_t* m_timeSource;
		uint64_t m_lastClock = 0;
		uint32_t m_cyclesPerSample = kDefaultCyclesPerSample;
		IPeripherals& m_periph;
		uint32_t m_cyclesPerSampleFixed = 0;
		uint32_t m_predefinedSamplerateHz = 0;
		TWord m_pctl = 0;
		uint32_t m_extalHz = kDefaultExtalHz;
		uint64_t m_cpuClockHz = 0;
		uint32_t m_speedPercent = kDefaultSpeedPercent;
		bool m_enabled = true;
		std::vector<EsaiEntry> m_esais;
		std::function<void()> m_callback;
	};

	// The clock of a DSP56362 peripheral set.
	class EsaiClock : public EsxiClock
	{
	public:
		explicit EsaiClock(Peripherals56362& _periph);
	};
}
