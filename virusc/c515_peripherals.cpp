#include "virusc/c515.h"

#include "virusc/c515_bits.h"

#include <array>

namespace virusc
{
using namespace c515_bits;

namespace
{
struct Source
{
	uint8_t pair;
	uint8_t vector;
};

// Interrupt sources in polling order; the index is the bit in every twelve-bit mask.
constexpr Source kSources[12] = {
	{0, 0x03}, {0, 0x43}, {1, 0x0B}, {1, 0x4B}, {2, 0x13}, {2, 0x53},
	{3, 0x1B}, {3, 0x5B}, {4, 0x23}, {4, 0x63}, {5, 0x2B}, {5, 0x6B},
};
// Bit g of the index moved to bit 2g, to interleave the IEN0 and IEN1 enable bits.
constexpr std::array<uint32_t, 64> kSpreadBits = [] {
	std::array<uint32_t, 64> t{};
	for (uint32_t v = 0; v < 64; ++v)
		for (uint32_t g = 0; g < 6; ++g)
			t[v] |= ((v >> g) & 1u) << (2 * g);
	return t;
}();
// TCON's four request flags IE0, TF0, IE1, TF1 (bits 1, 5, 3, 7) as sources 0, 2, 4, 6.
constexpr std::array<uint16_t, 256> kTconSources = [] {
	std::array<uint16_t, 256> t{};
	for (uint32_t v = 0; v < 256; ++v)
		t[v] = static_cast<uint16_t>(((v >> 1) & 1u) | (((v >> 5) & 1u) << 2) | (((v >> 3) & 1u) << 4) | (((v >> 7) & 1u) << 6));
	return t;
}();
}  // namespace

uint8_t C515::sfrR(uint8_t address)
{
	const uint8_t value = sfrRead(address);
	if (sfr_trace)
		sfr_trace->sfrAccess(false, address, value);
	return value;
}

uint8_t C515::sfrRead(uint8_t address)
{
	switch (address)
	{
	case 0x80: return portRead(0, P0);
	case 0x90: return portRead(1, P1);
	case 0xA0: return portRead(2, P2);
	case 0xB0: return portRead(3, P3);
	case 0xE8: return portRead(4, P4);
	case 0xF8: return portRead(5, P5);
	case 0x81: return SP;
	case 0x82: return static_cast<uint8_t>(DPTR);
	case 0x83: return static_cast<uint8_t>(DPTR >> 8);
	case 0x87: return PCON;
	case 0x88: return TCON;
	case 0x89: return TMOD;
	case 0x8A: catch_up(); return TL0;
	case 0x8B: catch_up(); return TL1;
	case 0x8C: catch_up(); return TH0;
	case 0x8D: catch_up(); return TH1;
	case 0x98: return SCON;
	case 0x99: return rx_buffer;
	case 0xA8: return IEN0;
	case 0xA9: return IP0;
	case 0xB8: return IEN1;
	case 0xB9: return IP1;
	case 0xC0: return IRCON;
	case 0xC8: return T2CON;
	case 0xCA: return CRCL;
	case 0xCB: return CRCH;
	case 0xCC: catch_up(); return TL2;
	case 0xCD: catch_up(); return TH2;
	case 0xD0: return PSW;
	case 0xD8: return ADCON0;
	case 0xD9: return ADDAT;
	case 0xDA: return DAPR;
	case 0xE0: return ACC;
	case 0xF0: return B;
	default: return sfr_store[address & 0x7F];
	}
}

void C515::sfrW(uint8_t address, uint8_t value)
{
	if (sfr_trace)
		sfr_trace->sfrAccess(true, address, value);
	switch (address)
	{
	case 0x80: portWrite(0, P0, value); return;
	case 0x90: portWrite(1, P1, value); return;
	case 0xA0: portWrite(2, P2, value); return;
	case 0xB0: portWrite(3, P3, value); return;
	case 0xE8: portWrite(4, P4, value); return;
	case 0xF8: portWrite(5, P5, value); return;
	case 0x81: SP = value; return;
	case 0x82: DPTR = static_cast<uint16_t>((DPTR & 0xFF00) | value); return;
	case 0x83: DPTR = static_cast<uint16_t>((DPTR & 0x00FF) | (value << 8)); return;
	case 0xA8: IEN0 = value; irq_skip = kAllSources; irq_watch(); return;
	case 0xA9: IP0 = value; irq_skip = kAllSources; restop(); return;
	case 0xB8: IEN1 = value; irq_skip = kAllSources; irq_watch(); return;
	case 0xB9: IP1 = value; irq_skip = kAllSources; restop(); return;
	case 0xD0: PSW = static_cast<uint8_t>((value & ~kP) | (PSW & kP)); return;
	case 0xE0: setAcc(value); return;
	case 0xF0: B = value; return;
	case 0x87: case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x98: case 0x99:
	case 0xC0: case 0xC8: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xD8: case 0xDA:
	{
		// Timer, serial and A/D registers: bring the counters up to the write, then plan from the new value.
		// A write that changes only request flags, or bits looked at when an event is stepped, needs neither.
		const bool timing = lazy && changesTiming(address, value);
		if (timing)
			catch_up();
		timedWrite(address, value);
		if (timing)
			plan();
		irq_watch();
		return;
	}
	default: sfr_store[address & 0x7F] = value; return;  // ADDAT (0xD9) writes land here too
	}
}

bool C515::changesTiming(uint8_t address, uint8_t value) const
{
	switch (address)
	{
	case 0x87: return ((PCON ^ value) & kSMOD) != 0;
	case 0x88: return ((TCON ^ value) & (kTR0 | kTF0 | kTR1 | kTF1)) != 0;
	case 0x98: return ((SCON ^ value) & (kSM0 | kSM1 | kREN)) != 0;
	case 0xC0: return ((IRCON ^ value) & kTF2) != 0;
	case 0xD8: return false;  // channel and ADM are read when the conversion ends
	default: return true;
	}
}

void C515::timedWrite(uint8_t address, uint8_t value)
{
	switch (address)
	{
	case 0x87: PCON = value; break;
	case 0x88: TCON = value; break;
	case 0x89: TMOD = value; break;
	case 0x8A: TL0 = value; break;
	case 0x8B: TL1 = value; break;
	case 0x8C: TH0 = value; break;
	case 0x8D: TH1 = value; break;
	case 0x98:
		if ((value & kREN) && !(SCON & kREN))
			rx_state = 0;
		SCON = value;
		break;
	case 0x99:
		tx_data = value;
		tx_state = 2;
		break;
	case 0xC0: IRCON = value; break;
	case 0xC8: T2CON = value; break;
	case 0xCA: CRCL = value; break;
	case 0xCB: CRCH = value; break;
	case 0xCC: TL2 = value; break;
	case 0xCD: TH2 = value; break;
	case 0xD8: ADCON0 = static_cast<uint8_t>((value & ~kBSY) | (ADCON0 & kBSY)); break;
	default:  // 0xDA, DAPR
		DAPR = value;
		ad_countdown = kConversionCycles;
		ADCON0 |= kBSY;
		break;
	}
}

void C515::setInt0(bool level)
{
	if (!(TCON & kIT0))
		TCON = static_cast<uint8_t>(level ? (TCON & ~kIE0) : (TCON | kIE0));
	else if (!level && int0_level)
		TCON |= kIE0;
	int0_level = level;
	irq_watch();
}

uint32_t C515::irq_requests(uint32_t tcon, uint32_t ircon, uint32_t scon)
{
	// IRCON bits 0-5 (IADC, IEX2-IEX6) are the odd sources 1-11
	return kTconSources[tcon & 0xFF] | (kSpreadBits[ircon & 0x3F] << 1)
		| (static_cast<uint32_t>((scon & (kRI | kTI)) != 0) << 8)
		| (static_cast<uint32_t>((ircon & 0xC0) != 0) << 10);
}

uint32_t C515::irq_enabled() const
{
	if (!(IEN0 & 0x80))
		return 0;
	// Source 2g is enabled by IEN0 bit g, source 2g+1 by IEN1 bit g.
	return kSpreadBits[IEN0 & 0x3F] | (kSpreadBits[IEN1 & 0x3F] << 1);
}

void C515::check_irqs()
{
	const uint32_t enabled = irq_enabled();
	const uint32_t candidates = enabled & ~irq_skip;
	irq_skip = 0;
	if (!candidates)
		return;
	const uint32_t pending = irq_requests(TCON, IRCON, SCON) & candidates;
	if (!pending)
		return;

	int winner = -1;
	int winnerLevel = -1;
	for (int s = 0; s < 12; ++s)
	{
		if (!(pending & (1u << s)))
			continue;
		const int g = kSources[s].pair;
		const int level = ((IP1 >> g) & 1) * 2 + ((IP0 >> g) & 1);
		if (level > winnerLevel)
		{
			winner = s;
			winnerLevel = level;
		}
	}
	if (irq_active && winnerLevel <= irq_level)
		return;

	callTo(kSources[winner].vector);
	irq_level = winnerLevel;
	irq_active |= static_cast<uint8_t>(1u << winnerLevel);
	switch (winner)
	{
	case 0: if (TCON & kIT0) TCON &= static_cast<uint8_t>(~kIE0); break;
	case 2: TCON &= static_cast<uint8_t>(~kTF0); break;
	case 3: IRCON &= static_cast<uint8_t>(~0x02); break;
	case 4: if (TCON & kIT1) TCON &= static_cast<uint8_t>(~kIE1); break;
	case 5: IRCON &= static_cast<uint8_t>(~0x04); break;
	case 6: TCON &= static_cast<uint8_t>(~kTF1); break;
	case 7: IRCON &= static_cast<uint8_t>(~0x08); break;
	case 9: IRCON &= static_cast<uint8_t>(~0x10); break;
	case 11: IRCON &= static_cast<uint8_t>(~0x20); break;
	default: break;  // ADC, serial and timer 2 flags are the handler's to clear
	}
	pending_cycles += 2;
	// A cleared timer flag makes the timer's next overflow an event again.
	replan();
	irq_watch();
}

void C515::reti(uint8_t)
{
	const uint8_t high = popByte();
	const uint8_t low = popByte();
	pc = static_cast<uint16_t>((high << 8) | low);
	if (irq_level >= 0)
		irq_active &= static_cast<uint8_t>(~(1u << irq_level));
	irq_level = -1;
	for (int level = 3; level >= 0; --level)
	{
		if (irq_active & (1u << level))
		{
			irq_level = level;
			break;
		}
	}
	irq_skip = kAllSources;
	restop();
}

void C515::step_instruction(int n)
{
	if (!lazy)
	{
		step_cycles(n);
		return;
	}
	// Inside run() only an instruction in whose cycles something happens is stepped cycle by cycle.
	advance(total_cycles - static_cast<uint64_t>(n));
	step_cycles(n);
	synced = total_cycles;
	plan();
	irq_watch();
}

void C515::step_cycles(int n)
{
	for (int i = 1; i < n; ++i)
		update_peripherals();
	// A request raised in the instruction's last machine cycle is polled one instruction later.
	const uint8_t tcon = TCON, ircon = IRCON, scon = SCON;
	update_peripherals();
	if (TCON != tcon || IRCON != ircon || SCON != scon)
		irq_skip |= irq_requests(TCON, IRCON, SCON) & ~irq_requests(tcon, ircon, scon);
}

void C515::update_peripherals()
{
	update_timer_t0(1);
	update_timer_t1(1);
	update_timer_t2();
	update_adc();
	transmit_receive(0);
}

void C515::update_timer_t0(int cycles)
{
	const int mode = TMOD & 3;
	if (TCON & kTR0)
	{
		const int count = (TMOD & kCT0) ? 0 : cycles;
		switch (mode)
		{
		case 0:
		{
			const int value = TH0 * 32 + (TL0 & 0x1F) + count;
			if (value > 0x1FFF)
				TCON |= kTF0;
			TH0 = static_cast<uint8_t>((value >> 5) & 0xFF);
			TL0 = static_cast<uint8_t>(value & 0x1F);
			break;
		}
		case 1:
		{
			const int value = ((TH0 << 8) | TL0) + count;
			if (value > 0xFFFF)
				TCON |= kTF0;
			TH0 = static_cast<uint8_t>(value >> 8);
			TL0 = static_cast<uint8_t>(value);
			break;
		}
		case 2:
		{
			const int value = TL0 + count;
			if (value > 0xFF)
			{
				TCON |= kTF0;
				TL0 = static_cast<uint8_t>(value + TH0);
			}
			else
				TL0 = static_cast<uint8_t>(value);
			break;
		}
		default:
		{
			const int value = TL0 + count;
			if (value > 0xFF)
				TCON |= kTF0;
			TL0 = static_cast<uint8_t>(value);
			break;
		}
		}
	}
	// In mode 3, TH0 is a second 8-bit timer run by TR1 that owns TF1.
	if (mode == 3 && (TCON & kTR1))
	{
		const int value = TH0 + cycles;
		if (value > 0xFF)
			TCON |= kTF1;
		TH0 = static_cast<uint8_t>(value);
	}
}

void C515::update_timer_t1(int cycles)
{
	const bool t0Split = (TMOD & 3) == 3;
	int count = cycles;
	if (!t0Split)
	{
		if (!(TCON & kTR1))
			return;
		if (TMOD & kCT1)
			count = 0;
	}
	bool overflow = false;
	switch ((TMOD >> 4) & 3)
	{
	case 0:
	{
		const int value = TH1 * 32 + (TL1 & 0x1F) + count;
		overflow = value > 0x1FFF;
		TH1 = static_cast<uint8_t>((value >> 5) & 0xFF);
		TL1 = static_cast<uint8_t>(value & 0x1F);
		break;
	}
	case 1:
	{
		const int value = ((TH1 << 8) | TL1) + count;
		overflow = value > 0xFFFF;
		TH1 = static_cast<uint8_t>(value >> 8);
		TL1 = static_cast<uint8_t>(value);
		break;
	}
	case 2:
	{
		const int value = TL1 + count;
		overflow = value > 0xFF;
		TL1 = static_cast<uint8_t>(overflow ? value + TH1 : value);
		break;
	}
	default:
		return;
	}
	if (!overflow)
		return;
	if (!t0Split)
		TCON |= kTF1;
	transmit_receive(1);
}

void C515::update_timer_t2()
{
	if (!timer2Counts(T2CON))
		return;
	if (T2CON & kT2PS)
	{
		t2_phase = !t2_phase;
		if (t2_phase)
			return;
	}
	if (++TL2 != 0)
		return;
	if (++TH2 != 0)
		return;
	IRCON |= kTF2;
	if (timer2Reloads(T2CON))
	{
		TL2 = CRCL;
		TH2 = CRCH;
	}
}

void C515::update_adc()
{
	if (ad_countdown <= 0 || --ad_countdown > 0)
		return;
	ADDAT = bus->analogIn(ADCON0 & 7);
	IRCON |= kIADC;
	if (ADCON0 & kADM)
		ad_countdown = kConversionCycles;
	else
		ADCON0 &= static_cast<uint8_t>(~(kBSY | kADM));
}

void C515::transmit_receive(int source)
{
	if (source == 1)
		smod_phase = (PCON & kSMOD) ? 0 : (smod_phase ^ 1);

	const int mode = serialMode(SCON);
	if (mode == 0)
		return;
	if (mode == 2)
	{
		// The oscillator clocks mode 2; a timer-1 overflow adds no ticks but still steps the receiver, which
		// samples at every step while it waits for a start bit.
		if (source == 0)
		{
			const int ticks = (PCON & kSMOD) ? 6 : 3;
			tx_ticks += ticks;
			rx_ticks += ticks;
		}
	}
	else if (source == 1 && smod_phase == 0)
	{
		++tx_ticks;
		++rx_ticks;
	}

	if (tx_ticks >= 16)
	{
		tx_ticks -= 16;
		switch (tx_state)
		{
		case 0:
		case 1:
			break;
		case 10:
			tx_state = mode == 1 ? 12 : 11;
			break;
		case 12:
			bus->txByte(tx_data);
			SCON |= kTI;
			tx_state = 0;
			break;
		default:
			++tx_state;
			break;
		}
	}

	receive();
}

void C515::receive()
{
	// Nothing below changes state with the receiver off; keep its tick count from growing without bound.
	if (!(SCON & kREN))
	{
		rx_ticks &= 15;
		return;
	}
	if (rx_state == 1 && bus->rxIdle())
	{
		rx_ticks &= 15;
		return;
	}
	if (rx_state > 1 && rx_ticks <= 15)
		return;

	rx_ticks &= 15;
	const bool level = bus->rxd();
	const int mode = serialMode(SCON);
	switch (rx_state)
	{
	case 0:
		if (level)
			rx_state = 1;
		break;
	case 1:
		if (!level)
		{
			rx_state = 2;
			rx_ticks = 8;
		}
		break;
	case 2:
		if (level)
			rx_state = 1;
		else
		{
			rx_shift = 0;
			rx_state = 3;
		}
		break;
	case 11:
		rx_bit9 = level ? 1 : 0;
		rx_state = 12;
		break;
	case 12:
		if (!(SCON & kRI))
		{
			rx_buffer = rx_shift;
			if (mode == 1)
			{
				// With SM2 set only RI changes, and only for a valid stop bit.
				if (!(SCON & kSM2))
					SCON = static_cast<uint8_t>((level ? (SCON | kRB8) : (SCON & ~kRB8)) | kRI);
				else if (level)
					SCON |= kRI;
			}
			else
			{
				SCON = static_cast<uint8_t>(rx_bit9 ? (SCON | kRB8) : (SCON & ~kRB8));
				if (!(SCON & kSM2) || rx_bit9)
					SCON |= kRI;
			}
		}
		rx_state = level ? 1 : 0;
		break;
	default:  // data bits 0-7, least significant first
		if (level)
			rx_shift |= static_cast<uint8_t>(1u << (rx_state - 3));
		rx_state = (rx_state == 10 && mode == 1) ? 12 : rx_state + 1;
		break;
	}
}
}  // namespace virusc
