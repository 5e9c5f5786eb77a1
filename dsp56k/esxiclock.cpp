/*
 * Turns the core's instruction count into frame-sync ticks for the registered serial audio
 * interfaces. exec compares the count with m_lastClock and, once a sample period has passed, moves
 * that mark on, steps the dividers of the enabled interfaces and runs the due transmit slots, then
 * the due receive slots. The setters feed updateCyclesPerSample, which derives the period from a
 * fixed value or from PCTL and starts it afresh.
 */
#include "dsp56k/esxiclock.h"

#include <algorithm>

#include "dsp56k/dsp.h"
#include "dsp56k/esxi.h"
#include "dsp56k/logging.h"
#include "dsp56k/peripherals.h"

namespace dsp56k
{
	namespace
	{
		// the time source of a clock that has no core yet
		constexpr uint64_t g_noTime = 0;
	}

	EsxiClock::EsxiClock(IPeripherals& _periph) : m_timeSource(&g_noTime), m_periph(_periph)
	{
	}

	void EsxiClock::setDSP(const DSP* _dsp)
	{
		// The pointer follows the live counter, so the DSP must outlive this clock or be detached
		// with null first.
		m_timeSource = _dsp ? &_dsp->m_instructions : &g_noTime;
	}

	void EsxiClock::setEsaiDivider(Esxi* _esai, const uint32_t _txDivider, const uint32_t _rxDivider)
	{
		auto it = std::find_if(m_esais.begin(), m_esais.end(), [&](const EsaiEntry& _e) { return _e.esai == _esai; });

		if(it != m_esais.end())
		{
			if(it->txDivider == _txDivider && it->rxDivider == _rxDivider)
				return;
			// The counters keep their values; one already at or above its new divider fires at the
			// next tick.
			it->txDivider = _txDivider;
			it->rxDivider = _rxDivider;
		}
		else if(m_esais.size() >= kMaxInterfaces)
		{
			// exec's fixed lists hold kMaxInterfaces entries and are filled without a bounds
			// check.
			LOG("ESAI clock serves at most " << kMaxInterfaces << " interfaces, another one is ignored");
			return;
		}
		else
		{
			m_esais.push_back({_esai, _txDivider, 0, _rxDivider, 0, 0});
		}

		if(m_periph.getDSP())
			m_periph.setDelayCycles(0);
	}

	void EsxiClock::setPCTL(const TWord _value)
	{
		// Rewriting the same value must not restart the running sample period.
		if(_value == m_pctl)
			return;
		m_pctl = _value;
		updateCyclesPerSample();
	}

	void EsxiClock::updateCyclesPerSample()
	{
		uint32_t cyclesPerSample;

		if(m_cyclesPerSampleFixed)
		{
			cyclesPerSample = m_cyclesPerSampleFixed * m_speedPercent / 100;
		}
		else
		{
			if(!m_pctl)
				return;

			const uint32_t mf = (m_pctl & 0xfff) + 1;			// multiplication factor
			const uint32_t e = (m_pctl >> 12) & 7;
			const uint32_t df = 1u << e;						// division factor
			const uint32_t pd = ((m_pctl >> 20) & 0xf) + 1;	// predivider

			// With EXTAL 12000000 and PCTL 0x00000b, mf is 12 and pd and df are 1: the clock is
			// 144 MHz and the period 12 * 128 = 1536 instructions. A predefined 48000 Hz gives
			// 144000000 / 48000 / 2 = 1500 instead.
			m_cpuClockHz = static_cast<uint64_t>(m_extalHz) * mf / (static_cast<uint64_t>(pd) << e);

			const uint64_t perSample = m_predefinedSamplerateHz
				? (m_cpuClockHz / m_predefinedSamplerateHz) / 2
				: (static_cast<uint64_t>(mf) * 128) / pd;

			cyclesPerSample = static_cast<uint32_t>(m_speedPercent * perSample / 100);

			const double mhz = static_cast<double>(m_speedPercent) * (static_cast<double>(m_cpuClockHz) / 1000000.0) / 100.0;

			LOG("Clock speed changed to: " << mhz << " Mhz, EXTAL=" << m_extalHz << " Hz, PCTL=" << HEX(m_pctl)
				<< ", mf=" << HEX(mf) << ", pd=" << HEX(pd) << ", df=" << HEX(df)
				<< " => cycles per sample=" << cyclesPerSample << ", predefined samplerate=" << m_predefinedSamplerateHz);
		}

		m_cyclesPerSample = cyclesPerSample;
		m_lastClock = now();
		m_periph.setDelayCycles(0);
	}

	void EsxiClock::restartClock()
	{
		m_lastClock = now();
		m_periph.setDelayCycles(0);
	}

	uint32_t EsxiClock::exec()
	{
		if(!m_enabled)
			return kDisabled;

		const uint64_t t = now();

		// the counter started again (hardware reset)
		if(t < m_lastClock)
			m_lastClock = t;

		const uint64_t elapsed = t - m_lastClock;

		if(elapsed < m_cyclesPerSample)
			return static_cast<uint32_t>(m_cyclesPerSample - elapsed);

		// A tick is due. While the DSP still has the interface's interrupt of the previous tick to take, the
		// tick waits for it, but for no more than one sample period after the interface's last sync.
		const DSP* dsp = m_periph.getDSP();
		const bool busy = dsp && (dsp->getProcessingMode() != DSP::Default || dsp->hasExternalInterrupts() || dsp->hasPendingInterrupts());

		std::array<bool, kMaxInterfaces> pendingBefore{};

		if(busy)
		{
			for(size_t i = 0; i < m_esais.size(); ++i)
			{
				const auto& e = m_esais[i];
				pendingBefore[i] = e.esai->hasPendingInterrupts();
				// Returning before m_lastClock moves keeps the tick due. With a period of 2133, a
				// tick for 10000 that ran at 10500 makes the next one due at 12133, but it may
				// wait until 12633.
				if(pendingBefore[i] && t - e.lastSyncTime < m_cyclesPerSample)
					return 0;
			}
		}

		// stay on the nominal grid however late this service is
		m_lastClock += m_cyclesPerSample;

		std::array<Esxi*, kMaxInterfaces> txList{};
		std::array<Esxi*, kMaxInterfaces> rxList{};
		size_t txCount = 0;
		size_t rxCount = 0;

		for(auto& e : m_esais)
		{
			if(e.esai->hasEnabledTransmitters())
			{
				// A divider of 2 lets the counter go 0, 1, 2, and the third tick fires.
				if(e.txCounter >= e.txDivider)
				{
					e.txCounter = 0;
					txList[txCount++] = e.esai;
				}
				else
				{
					++e.txCounter;
				}
			}

			if(e.esai->hasEnabledReceivers())
			{
				if(e.rxCounter >= e.rxDivider)
				{
					e.rxCounter = 0;
					rxList[rxCount++] = e.esai;
				}
				else
				{
					++e.rxCounter;
				}
			}
		}

		for(size_t i = 0; i < txCount; ++i)
			txList[i]->execTX();
		for(size_t i = 0; i < rxCount; ++i)
			rxList[i]->execRX();

		const uint64_t syncTime = now();

		for(size_t i = 0; i < m_esais.size(); ++i)
		{
			auto& e = m_esais[i];
			// An interface whose interrupt was already pending before the tick keeps its old sync
			// time, so an interrupt the DSP does not take cannot earn a fresh wait each period.
			if(!busy || (!pendingBefore[i] && e.esai->hasPendingInterrupts()))
				e.lastSyncTime = syncTime;
		}

		if(m_callback)
			m_callback();

		// elapsed was measured before the mark moved: with a period of 2133 and 2140 elapsed, the
		// next tick is 4266 - 2140 = 2126 away.
		const uint64_t period2 = 2ull * m_cyclesPerSample;
		if(elapsed >= period2)
			return 0;	// behind: tick again at the next step
		return static_cast<uint32_t>(period2 - elapsed);
	}

	uint32_t EsxiClock::getRemainingInstructionsForFrameSync() const
	{
		const uint64_t t = now();
		const uint64_t d = t - m_lastClock;

		// A mark ahead of the counter wraps d to a huge value, which also yields 0.
		if(d >= static_cast<uint32_t>(m_cyclesPerSample - 1))
			return 0;

		const DSP* dsp = m_periph.getDSP();
		if(!dsp)
			return 0;

		const uint64_t next = dsp->getPeriph(0)->getNextServiceTime();
		if(next <= t || static_cast<uint32_t>(next - t) == 0)
			return 0;

		const uint32_t toService = static_cast<uint32_t>(next - t - 1);
		const uint32_t toTick = static_cast<uint32_t>(m_cyclesPerSample - 1 - d);
		return std::min(toService, toTick);
	}

	void EsxiClock::setCyclesPerSample(const uint32_t _fixedCyclesPerSample)
	{
		// Zero returns to the PCTL formula; while PCTL is zero too, the old period stays.
		m_cyclesPerSampleFixed = _fixedCyclesPerSample;
		updateCyclesPerSample();
	}

	void EsxiClock::setSamplerate(const uint32_t _predefinedSamplerateHz)
	{
		m_predefinedSamplerateHz = _predefinedSamplerateHz;
		updateCyclesPerSample();
	}

	void EsxiClock::setSpeedPercent(const uint32_t _percent)
	{
		m_speedPercent = _percent;
		updateCyclesPerSample();
	}

	void EsxiClock::setExternalClockHz(const uint32_t _extalHz)
	{
		m_extalHz = _extalHz;
		updateCyclesPerSample();
	}
}
