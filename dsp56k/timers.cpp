/*
 * Runs the timers in batches instead of per instruction. exec() turns the instructions executed
 * since the last service into ticks, passes them through the shared prescaler where a timer
 * selects it, and lets advance() move each count in one step, working out whether it crossed the
 * compare value or the overflow on the way. Counts and flags therefore move only when a service is
 * due, and register writes in between act on the state the last service left.
 */
#include "dsp56k/timers.h"

#include <algorithm>
#include <string>

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"
#include "dsp56k/peripherals.h"

namespace dsp56k
{
	namespace
	{
		// Held in 64 bits so that count plus ticks can pass 2^24 and show the overflow before it
		// is masked off.
		constexpr uint64_t kCounterRange = 1ull << 24;
		constexpr uint64_t kCounterMask = kCounterRange - 1;
		constexpr uint32_t kInstructionsPerTick = 2;
		constexpr TWord kFlagsMask = (1u << Timer::TCSR_TOF) | (1u << Timer::TCSR_TCF);

		uint32_t mode(const TWord _tcsr) { return (_tcsr >> Timer::TCSR_TC0) & 0xf; }
		bool bit(const TWord _reg, const uint32_t _bit) { return (_reg >> _bit) & 1; }

		// Modes 4-6 capture and measure; they never compare.
		bool modeCompares(const uint32_t _mode) { return _mode < 4 || _mode > 6; }

		// Modes whose start loads the count from TLR.
		bool modeLoadsOnStart(const uint32_t _mode)
		{
			return _mode <= 3 || _mode == 9 || _mode == 10;
		}
	}

	Timers::Timers(IPeripherals& _periph) : m_periph(_periph)
	{
	}

	void Timers::setDSP(const DSP* _dsp)
	{
		// Keeps the address of the running instruction counter, so the DSP must outlive its use
		// here or be detached with null first.
		m_timeSource = _dsp ? &_dsp->m_instructions : nullptr;
	}

	// Returns the number of instructions until the next call is wanted. A late service shortens
	// that wait: with a period of 100 and 130 instructions elapsed it returns 70, and from 200 on
	// it returns 0.
	uint32_t Timers::exec()
	{
		const uint64_t now = m_timeSource ? *m_timeSource : 0;
		const uint64_t d = now - m_lastServiceTime;
		if(d < m_servicePeriod)
			return static_cast<uint32_t>(m_servicePeriod - d);

		// an odd instruction is half a tick: leave it for the next service
		m_lastServiceTime = now - (d & 1);
		const uint64_t ticks = d / kInstructionsPerTick;

		// With no enabled timer on the prescaler it stands still and keeps its remainder.
		const bool prescalerUsed = std::any_of(m_timers.begin(), m_timers.end(), [](const Timer& _t)
		{
			return bit(_t.tcsr, Timer::TCSR_TE) && bit(_t.tcsr, Timer::TCSR_PCE);
		});

		uint64_t prescaledTicks = 0;
		if(prescalerUsed)
		{
			const uint64_t load = m_tplr & 0x1fffff;
			// The remainder carries partial prescaler periods across services. With a load of 3, a
			// remainder of 2 and 7 ticks, h is 9: two prescaled ticks, remainder 1, and TPCR shows
			// 2.
			const uint64_t h = m_prescalerRemainder + ticks;
			m_prescalerRemainder = static_cast<uint32_t>(h % (load + 1));
			m_tpcr = static_cast<TWord>(load - m_prescalerRemainder);
			prescaledTicks = h / (load + 1);
		}

		for(uint32_t i = 0; i < kTimerCount; ++i)
			advance(i, bit(m_timers[i].tcsr, Timer::TCSR_PCE) ? prescaledTicks : ticks);

		return d <= 2 * m_servicePeriod ? static_cast<uint32_t>(2 * m_servicePeriod - d) : 0;
	}

	// Several crossings within one call merge into one event of each kind. A compare value of 0
	// raises no compare event.
	void Timers::advance(const uint32_t _index, uint64_t _ticks)
	{
		Timer& t = m_timers[_index];

		if(!bit(t.tcsr, Timer::TCSR_TE) || !_ticks)
			return;

		const uint32_t m = mode(t.tcsr);
		const bool compares = modeCompares(m);

		const uint64_t load = t.tlr & kCounterMask;
		const uint64_t cmp = t.tcpr & kCounterMask;
		const uint64_t count = t.tcr & kCounterMask;

		bool overflow = false;
		bool compare = false;

		if(bit(t.tcsr, Timer::TCSR_TRM) && compares)
		{
			// periodic: the count runs from TLR to TCPR (to the overflow in mode 7) and reloads
			const uint64_t period = m == 7 ? kCounterRange + 1 - load : ((cmp - load) & kCounterMask) + 1;
			// Distance of the count from TLR, modulo 2^24. With TLR 10 and TCPR 14 the period is 5
			// and the positions 0-4 stand for 10-14; a TCPR below TLR makes the period run through
			// the overflow.
			uint64_t pos = (count - load) & kCounterMask;
			bool settled = false;

			if(pos >= period)
			{
				// the count lies outside the period (the DSP wrote TCR): run to the compare value first
				const uint64_t dist = ((m == 7 ? 0 : cmp) - count) & kCounterMask;
				const uint64_t end = count + std::min(_ticks, dist);
				overflow = end >= kCounterRange;
				// The start must lie strictly below the compare value, or the count must wrap and
				// reach it again, so a count resting on it does not fire twice.
				compare = cmp != 0 && ((count < cmp && end >= cmp) || (count >= cmp && end >= kCounterRange && (end & kCounterMask) >= cmp));

				if(_ticks < dist)
				{
					t.tcr = static_cast<TWord>(end & kCounterMask);
					settled = true;
				}
				else
				{
					// The last position is the compare value itself (0 in mode 7), already
					// accounted for above; the remaining ticks go on from there.
					pos = period - 1;
					_ticks -= dist;
				}
			}

			if(!settled)
			{
				// Position at which the count wraps to 0. If the start is already at or past it,
				// the next wrap is a full period later; the compare test below follows the same
				// rule.
				const uint64_t toOverflow = kCounterRange - load;
				if(toOverflow < period)
					overflow |= pos < toOverflow ? pos + _ticks >= toOverflow : pos + _ticks >= toOverflow + period;

				const uint64_t toCompare = (cmp - load) & kCounterMask;
				if(cmp != 0 && toCompare < period)
					compare |= pos < toCompare ? pos + _ticks >= toCompare : pos + _ticks >= toCompare + period;

				// With TLR 10, TCPR 14, count 12 and 6 ticks: (2 + 6) % 5 = 3, so the count ends
				// at 13 after one reload.
				t.tcr = static_cast<TWord>((load + (pos + _ticks) % period) & kCounterMask);
			}
		}
		else
		{
			// Free running, without reload. From 0xfffffe, 10 ticks end at 8 after the wrap, which
			// with a TCPR of 5 gives both an overflow and a compare.
			const uint64_t end = count + _ticks;
			t.tcr = static_cast<TWord>(end & kCounterMask);
			overflow = end >= kCounterRange;
			if(compares)
				compare = (count < cmp && end >= cmp) || (count >= cmp && cmp != 0 && end >= kCounterRange && (end & kCounterMask) >= cmp);
		}

		if(overflow)
		{
			if(bit(t.tcsr, Timer::TCSR_TOIE))
				injectInterrupt(m_vectorBase + 2 + 4 * _index);
			else
				t.tcsr |= 1u << Timer::TCSR_TOF;
		}

		if(compare)
		{
			// Each timer owns four vector addresses, compare at the first and overflow two above
			// it. TCF is set whether or not the interrupt goes out.
			if(bit(t.tcsr, Timer::TCSR_TCIE))
				injectInterrupt(m_vectorBase + 4 * _index);
			t.tcsr |= 1u << Timer::TCSR_TCF;
		}
	}

	void Timers::writeTCSR(const uint32_t _index, const TWord _value)
	{
		Timer& t = m_timers[_index];
		const TWord old = t.tcsr;

		const bool starts = !bit(old, Timer::TCSR_TE) && bit(_value, Timer::TCSR_TE);
		const bool stops = bit(old, Timer::TCSR_TE) && !bit(_value, Timer::TCSR_TE);

		if(starts && modeLoadsOnStart(mode(old)))
			t.tcr = t.tlr;

		constexpr TWord inputBit = 1u << Timer::TCSR_TDI;

		// the flags are write-one-to-clear; the input pin level is not the DSP's to write
		TWord tcsr = (_value & ~(inputBit | kFlagsMask)) | (old & inputBit);
		// A flag survives if it was set and the write has 0 in its place; writing 1 cannot set
		// one. Stopping the timer drops both.
		tcsr |= old & kFlagsMask & ~_value;
		if(stops)
			tcsr &= ~kFlagsMask;

		t.tcsr = tcsr;
	}

	void Timers::writeTLR(const uint32_t _index, const TWord _value)
	{
		// A running count is not reloaded here, but advance() derives the period afresh from the
		// registers, so the new value counts from the next service.
		m_timers[_index].tlr = _value;
		LOG("Write Timer " << _index << " TLR: " << HEX(_value));
	}

	void Timers::writeTCR(const uint32_t _index, const TWord _value)
	{
		m_timers[_index].tcr = _value;
		LOG("Write Timer " << _index << " TCR: " << HEX(_value));
	}

	void Timers::writeTCPR(const uint32_t _index, const TWord _value)
	{
		m_timers[_index].tcpr = _value;
	}

	void Timers::writeTPLR(const TWord _value)
	{
		m_tplr = _value;
		LOG("Write Timer TPLR " << ": " << HEX(_value));
	}

	void Timers::writeTPCR(const TWord _value)
	{
		// TPCR is read-only; the write is only worth a note
		LOG("Write Timer TPCR " << ": " << HEX(_value));
	}

	void Timers::injectInterrupt(const uint32_t _vector) const
	{
		if(auto* dsp = m_periph.getDSP())
			dsp->injectInterrupt(_vector);
	}

	void Timers::setSymbols(Disassembler& _disasm) const
	{
		using T = Disassembler::SymbolType;

		for(uint32_t i = 0; i < kTimerCount; ++i)
		{
			// The register blocks descend: each timer sits four addresses below the one before.
			const TWord base = kTimer0Base - 4 * i;
			const std::string n = std::to_string(i);
			_disasm.addSymbol(T::X, base + 3, "M_TCSR" + n);
			_disasm.addSymbol(T::X, base + 2, "M_TLR" + n);
			_disasm.addSymbol(T::X, base + 1, "M_TCPR" + n);
			_disasm.addSymbol(T::X, base, "M_TCR" + n);
		}
		_disasm.addSymbol(T::X, kTPLR, "M_TPLR");
		_disasm.addSymbol(T::X, kTPCR, "M_TPCR");

		// The vectors depend on this instance's base, so the names match the interrupts advance()
		// injects.
		for(uint32_t i = 0; i < kTimerCount; ++i)
		{
			const std::string n = std::to_string(i);
			_disasm.addSymbol(T::P, m_vectorBase + 4 * i, "int_timer" + n + "_compare");
			_disasm.addSymbol(T::P, m_vectorBase + 2 + 4 * i, "int_timer" + n + "_overflow");
		}
	}
}
