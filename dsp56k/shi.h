#pragma once

#include <array>
#include <cstdint>

#include "dsp56k/types.h"

namespace dsp56k
{
	class Disassembler;
	class IPeripherals;

	// The register side of the DSP56362's serial host interface. Nothing outside the DSP talks to it in this
	// machine, so the program sees an idle interface that answers consistently.
	class SHI
	{
	public:
		static constexpr TWord kHCKR = 0xffff90;
		static constexpr TWord kHCSR = 0xffff91;
		static constexpr TWord kHSAR = 0xffff92;
		static constexpr TWord kHTX = 0xffff93;
		static constexpr TWord kHRX = 0xffff94;

		enum HcsrBits : uint32_t
		{
			HCSR_HEN = 0,		// interface enable
			HCSR_HFIFO = 5,		// FIFO mode: full at 10 words instead of 1
			HCSR_HTIE = 11,		// transmit interrupt enable
			HCSR_HRIE0 = 12,	// receive interrupt mode, 2 bits
			HCSR_HTUE = 14,		// transmit underrun
			HCSR_HTDE = 15,		// transmit data empty
			HCSR_HRNE = 17,		// receive FIFO not empty
			HCSR_HRFF = 19,		// receive FIFO full
			HCSR_HROE = 20,		// receive overrun
			HCSR_HBER = 21,		// bus error
		};

		static constexpr TWord kHcsrInitial = 0x8000;
		static constexpr TWord kHcsrControlMask = 0x3fff;	// bits the DSP writes; the rest is status
		static constexpr uint32_t kFifoSize = 10;

		static constexpr uint32_t kVecTransmitData = 0x40;
		static constexpr uint32_t kVecTransmitUnderrun = 0x42;
		static constexpr uint32_t kVecReceiveFifoNotEmpty = 0x44;
		static constexpr uint32_t kVecReceiveFifoFull = 0x48;
		static constexpr uint32_t kVecReceiveOverrun = 0x4a;
		static constexpr uint32_t kVecBusError = 0x4c;

		explicit SHI(IPeripherals& _periph);

		void reset();

		TWord read(TWord _address);
		void write(TWord _address, TWord _value);

		static void setSymbols(Disassembler& _disasm);

		TWord getHCKR() const { return m_hckr; }
		TWord getHCSR() const { return m_hcsr; }
		TWord getHSAR() const { return m_hsar; }
		TWord getHTX() const { return m_htx; }
		uint32_t getFifoCount() const { return m_fifoCount; }

	private:
		void writeControl(TWord _value);
		void updateFifoBits();
		void injectInterrupt(uint32_t _vector) const;

		IPeripherals& m_periph;
		TWord m_hckr = 0;
		TWord m_hcsr = kHcsrInitial;
		TWord m_hsar = 0;
		TWord m_htx = 0;
		std::array<TWord, kFifoSize> m_fifo{};	// oldest first
		uint32_t m_fifoCount = 0;
	};
}
