#pragma once

#include <array>
#include <cstdint>

#include "dsp56k/types.h"

namespace dsp56k
{
	class Disassembler;
	class DSP;
	class IPeripherals;

	// One timer's registers.
	struct Timer
	{
		enum TcsrBits : uint32_t
		{
			TCSR_TE = 0,	// enable
			TCSR_TOIE = 1,	// overflow interrupt enable
			TCSR_TCIE = 2,	// compare interrupt enable
			TCSR_TC0 = 4,	// mode, 4 bits
			TCSR_TRM = 9,	// reload
			TCSR_TDI = 12,	// input pin level, not writable by the DSP
			TCSR_PCE = 15,	// counts prescaler ticks
			TCSR_TOF = 20,	// overflow flag
			TCSR_TCF = 21,	// compare flag
		};

		TWord tlr = 0;		// load value
		TWord tcpr = 0;		// compare value
		TWord tcr = 0;		// count
		TWord tcsr = 0;		// control/status
	};

	// The DSP56362's three 24-bit timers and their shared prescaler. A tick is two instructions; the timers
	// are advanced in batches, by all ticks that passed, at every service.
	class Timers
	{
	public:
		static constexpr uint32_t kTimerCount = 3;
		static constexpr uint32_t kServicePeriod = 2048;	// instructions
		static constexpr uint32_t kVectorBase = 0x54;		// timer n: compare $54 + 4n, overflow $56 + 4n

		static constexpr TWord kTPCR = 0xffff82;
		static constexpr TWord kTPLR = 0xffff83;
		// timer n's TCR, TCPR, TLR and TCSR lie at this minus 4n, plus 0 to 3
		static constexpr TWord kTimer0Base = 0xffff8c;

		explicit Timers(IPeripherals& _periph);

		void setDSP(const DSP* _dsp);

		// Advances the timers by the ticks since the last service; instructions until the next one.
		uint32_t exec();

		void writeTCSR(uint32_t _index, TWord _value);
		void writeTLR(uint32_t _index, TWord _value);
		void writeTCR(uint32_t _index, TWord _value);
		void writeTCPR(uint32_t _index, TWord _value);
		void writeTPLR(TWord _value);
		void writeTPCR(TWord _value);

		// Reads are plain; the peripheral set hands out pointers to these.
		Timer& getTimer(const uint32_t _index) { return m_timers[_index]; }
		const Timer& getTimer(const uint32_t _index) const { return m_timers[_index]; }
		TWord& getTPLR() { return m_tplr; }
		TWord& getTPCR() { return m_tpcr; }
		uint32_t getPrescalerRemainder() const { return m_prescalerRemainder; }
		uint64_t getLastServiceTime() const { return m_lastServiceTime; }

		void setSymbols(Disassembler& _disasm) const;

	private:
		void advance(uint32_t _index, uint64_t _ticks);
		void injectInterrupt(uint32_t _vector) const;

		const uint64_t* m_timeSource = nullptr;
		uint32_t m_servicePeriod = kServicePeriod;
		IPeripherals& m_periph;
		uint32_t m_vectorBase = kVectorBase;
		TWord m_tplr = 0;
		TWord m_tpcr = 0;
		uint32_t m_prescalerRemainder = 0;
		uint64_t m_lastServiceTime = 0;
		std::array<Timer, kTimerCount> m_timers{};
	};
}
