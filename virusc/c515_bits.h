#pragma once

// Bits of the C515's peripheral registers, shared by the per-cycle peripherals and the event planning.

#include <cstdint>

namespace virusc::c515_bits
{
// TCON
constexpr uint8_t kIT0 = 0x01, kIE0 = 0x02, kIT1 = 0x04, kIE1 = 0x08, kTR0 = 0x10, kTF0 = 0x20, kTR1 = 0x40, kTF1 = 0x80;
// TMOD: counter (not timer) selection of timers 0 and 1
constexpr uint8_t kCT0 = 0x04, kCT1 = 0x40;
// SCON
constexpr uint8_t kSM0 = 0x80, kSM1 = 0x40, kSM2 = 0x20, kREN = 0x10, kRB8 = 0x04, kTI = 0x02, kRI = 0x01;
// PCON
constexpr uint8_t kSMOD = 0x80;
// IRCON
constexpr uint8_t kIADC = 0x01, kTF2 = 0x40;
// T2CON
constexpr uint8_t kT2PS = 0x80;
// ADCON0
constexpr uint8_t kADM = 0x08, kBSY = 0x10;

constexpr int32_t kConversionCycles = 13;  // machine cycles from DAPR write to ADDAT

// Serial mode 0-3 from SM0 and SM1.
constexpr int serialMode(uint8_t scon) { return ((scon & kSM0) ? 2 : 0) + ((scon & kSM1) ? 1 : 0); }
// Timer 2 counts machine cycles only with input selection 01.
constexpr bool timer2Counts(uint8_t t2con) { return (t2con & 3) == 1; }
// Timer 2 reload mode 10 loads CRCH:CRCL on overflow.
constexpr bool timer2Reloads(uint8_t t2con) { return ((t2con >> 3) & 3) == 2; }
}  // namespace virusc::c515_bits
