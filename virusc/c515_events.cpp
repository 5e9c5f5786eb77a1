// Event-driven peripheral time inside C515::run. Between events the timers, the serial bit clocks and the
// A/D countdown only count, which is worked out in one step for any number of machine cycles; the machine
// cycles in which a flag rises, the bus is called or the receiver samples are stepped one by one by the
// per-cycle peripherals, so both ways give the same fields, flags and bus calls at the same cycles.

#include "virusc/c515.h"

#include "virusc/c515_bits.h"

#include <algorithm>
#include <limits>

namespace virusc
{
using namespace c515_bits;

namespace
{
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr int32_t kTicksPerBit = 16;

// Counts `count` steps on a counter that overflows when it passes top - 1 and then goes on from `reload`.
// Returns the number of overflows.
[[gnu::always_inline]] inline uint64_t countUp(uint32_t& value, uint64_t count, uint32_t top, uint32_t reload)
{
	const uint64_t first = top - value;
	if (count < first)
	{
		value += static_cast<uint32_t>(count);
		return 0;
	}
	count -= first;
	const uint64_t period = top - reload;
	value = reload + static_cast<uint32_t>(count % period);
	return 1 + count / period;
}

// Timer 0 or 1 counting `count` machine cycles in `mode` (3: the 8-bit TL0 of the split timer 0); returns
// the overflows. Mode 0 keeps only the low five bits of TL even when nothing is counted.
[[gnu::always_inline]] inline uint64_t countTimer(int mode, uint8_t& tl, uint8_t& th, uint64_t count)
{
	uint32_t value;
	uint64_t overflows;
	switch (mode)
	{
	case 0:
		value = th * 32u + (tl & 0x1Fu);
		overflows = countUp(value, count, 0x2000, 0);
		th = static_cast<uint8_t>(value >> 5);
		tl = static_cast<uint8_t>(value & 0x1F);
		return overflows;
	case 1:
		value = (static_cast<uint32_t>(th) << 8) | tl;
		overflows = countUp(value, count, 0x10000, 0);
		th = static_cast<uint8_t>(value >> 8);
		tl = static_cast<uint8_t>(value);
		return overflows;
	default:
		value = tl;
		overflows = countUp(value, count, 0x100, mode == 2 ? th : 0);
		tl = static_cast<uint8_t>(value);
		return overflows;
	}
}

// Machine cycles until timer 0 or 1 overflows next, and between overflows after that.
[[gnu::always_inline]] inline uint64_t timerToOverflow(int mode, uint8_t tl, uint8_t th)
{
	switch (mode)
	{
	case 0: return 0x2000u - (th * 32u + (tl & 0x1Fu));
	case 1: return 0x10000u - ((static_cast<uint32_t>(th) << 8) | tl);
	default: return 0x100u - tl;
	}
}

[[gnu::always_inline]] inline uint64_t timerPeriod(int mode, uint8_t th)
{
	switch (mode)
	{
	case 0: return 0x2000;
	case 1: return 0x10000;
	case 2: return 0x100u - th;
	default: return 0x100;
	}
}

// Bit boundaries from transmit state `state` up to and including the one that hands the byte to the bus.
[[gnu::always_inline]] inline int32_t boundariesToSend(uint8_t state, int mode)
{
	if (state == 12)
		return 1;
	if (state == 11)
		return 2;
	return (10 - state) + (mode == 1 ? 2 : 3);
}
}  // namespace

void C515::advance_timer2(uint64_t k)
{
	uint64_t counts = k;
	if (T2CON & kT2PS)
	{
		// counts whenever the phase flips back to 0
		counts = (k + (t2_phase ? 1 : 0)) / 2;
		t2_phase = t2_phase != ((k & 1) != 0);
	}
	uint32_t value = (static_cast<uint32_t>(TH2) << 8) | TL2;
	const uint32_t reload = timer2Reloads(T2CON) ? ((static_cast<uint32_t>(CRCH) << 8) | CRCL) : 0;
	countUp(value, counts, 0x10000, reload);
	TH2 = static_cast<uint8_t>(value >> 8);
	TL2 = static_cast<uint8_t>(value);
}

void C515::advance(uint64_t to)
{
	const uint64_t k = to - synced;
	synced = to;
	if (k == 0)
		return;

	const int t0mode = TMOD & 3;
	if (TCON & kTR0)
		countTimer(t0mode, TL0, TH0, (TMOD & kCT0) ? 0 : k);
	if (t0mode == 3 && (TCON & kTR1))
		TH0 = static_cast<uint8_t>(TH0 + k);

	// Timer 1 overflows that happened here left TF1 as it was (set, or owned by the split timer 0).
	uint64_t overflows = 0;
	const int t1mode = (TMOD >> 4) & 3;
	if ((t0mode == 3 || (TCON & kTR1)) && t1mode != 3)
		overflows = countTimer(t1mode, TL1, TH1, (t0mode != 3 && (TMOD & kCT1)) ? 0 : k);

	if (timer2Counts(T2CON))
		advance_timer2(k);

	if (ad_countdown > 0)
		ad_countdown -= static_cast<int32_t>(k);

	const bool smod = (PCON & kSMOD) != 0;
	const int mode = serialMode(SCON);
	uint64_t ticks = 0;
	if (mode == 2)
		ticks = k * (smod ? 6 : 3);
	else if (mode != 0)
		ticks = smod ? overflows : (smod_phase == 1 ? (overflows + 1) / 2 : overflows / 2);
	if (overflows)
		smod_phase = smod ? 0 : (smod_phase ^ static_cast<int32_t>(overflows & 1));
	if (mode == 0)
		return;

	// Free-running bit clocks; the transmitter steps through its states without reaching the last one.
	const uint64_t txTotal = static_cast<uint64_t>(tx_ticks) + ticks;
	tx_ticks = static_cast<int32_t>(txTotal % kTicksPerBit);
	for (uint64_t b = txTotal / kTicksPerBit; b && tx_state >= 2; --b)
		tx_state = tx_state == 10 ? (mode == 1 ? 12 : 11) : static_cast<uint8_t>(tx_state + 1);

	const uint64_t rxTotal = static_cast<uint64_t>(rx_ticks) + ticks;
	if (!(SCON & kREN) || rx_state == 1)
		rx_ticks = static_cast<int32_t>(rxTotal & 15);
	else
		rx_ticks = static_cast<int32_t>(rxTotal);
}

void C515::plan()
{
	uint64_t soonest = kNever;  // machine cycles after `synced`
	const auto at = [&soonest](uint64_t cycles) { soonest = std::min(soonest, cycles); };

	const int t0mode = TMOD & 3;
	if ((TCON & kTR0) && !(TMOD & kCT0) && !(TCON & kTF0))
		at(timerToOverflow(t0mode, TL0, TH0));
	if (t0mode == 3 && (TCON & kTR1) && !(TCON & kTF1))
		at(0x100u - TH0);

	const int t1mode = (TMOD >> 4) & 3;
	const bool t1counts = t1mode != 3 && (t0mode == 3 || ((TCON & kTR1) && !(TMOD & kCT1)));
	const uint64_t t1first = t1counts ? timerToOverflow(t1mode, TL1, TH1) : 0;
	const uint64_t t1period = timerPeriod(t1mode, TH1);
	if (t1counts && t0mode != 3 && !(TCON & kTF1))
		at(t1first);

	if (timer2Counts(T2CON) && !(IRCON & kTF2))
	{
		const uint64_t counts = 0x10000u - ((static_cast<uint32_t>(TH2) << 8) | TL2);
		at((T2CON & kT2PS) ? 2 * counts - (t2_phase ? 1 : 0) : counts);
	}

	if (ad_countdown > 0)
		at(static_cast<uint64_t>(ad_countdown));

	const int mode = serialMode(SCON);
	if (mode != 0)
	{
		const bool smod = (PCON & kSMOD) != 0;
		// The machine cycle that brings the `ticks`-th tick of the bit clocks.
		const auto tickAt = [&](uint64_t ticks) -> uint64_t {
			if (mode == 2)
			{
				const uint64_t perCycle = smod ? 6 : 3;
				return (ticks + perCycle - 1) / perCycle;
			}
			if (!t1counts)
				return kNever;
			const uint64_t overflows = smod ? ticks : 2 * ticks - static_cast<uint64_t>(smod_phase);
			return t1first + (overflows - 1) * t1period;
		};
		const bool odd = smod_phase < 0 || smod_phase > 1 || tx_ticks < 0 || tx_ticks >= kTicksPerBit || rx_ticks < 0
			|| rx_ticks >= kTicksPerBit || tx_state > 12 || rx_state > 12;
		if (odd)
			at(1);  // states only set from outside: step them the plain way
		else
		{
			if (tx_state >= 2)
				at(tickAt(static_cast<uint64_t>(kTicksPerBit * boundariesToSend(tx_state, mode) - tx_ticks)));
			if (SCON & kREN)
			{
				// Waiting for the line to go high, or for a start bit on a line in use: it samples at every step.
				if (rx_state == 0 || (rx_state == 1 && !bus->rxIdle()))
					at(1);
				else if (rx_state > 1)
					at(tickAt(static_cast<uint64_t>(kTicksPerBit - rx_ticks)));
			}
		}
	}
	next_event = soonest == kNever ? kNever : synced + soonest;
	restop();
}
}  // namespace virusc
