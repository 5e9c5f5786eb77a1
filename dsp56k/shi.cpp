/*
 * Serves the DSP's accesses to the serial host interface from stored values and turns control
 * writes into interrupts. m_hcsr mixes the control bits the program writes with status bits, two
 * of which updateFifoBits() derives from the FIFO count. Interrupt conditions are tested only in
 * writeControl(), so reading HRX or writing HTX changes status but raises nothing.
 */
#include "dsp56k/shi.h"

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/peripherals.h"

namespace dsp56k
{
	SHI::SHI(IPeripherals& _periph) : m_periph(_periph)
	{
	}

	void SHI::reset()
	{
		m_hckr = 0;
		m_hcsr = kHcsrInitial;
		m_hsar = 0;
		m_htx = 0;
		m_fifo.fill(0);
		m_fifoCount = 0;
	}

	TWord SHI::read(const TWord _address)
	{
		switch(_address)
		{
		case kHCKR:	return m_hckr;
		case kHCSR:	return m_hcsr;
		case kHSAR:	return m_hsar;
		case kHTX:	return 0;
		case kHRX:
			{
				// An empty FIFO reads as 0 and leaves the overrun bit alone. Otherwise the count
				// must drop before updateFifoBits() runs, which derives the status from it.
				if(!m_fifoCount)
					return 0;
				const TWord word = m_fifo[0];
				for(uint32_t i = 1; i < m_fifoCount; ++i)
					m_fifo[i - 1] = m_fifo[i];
				--m_fifoCount;
				m_fifo[m_fifoCount] = 0;
				m_hcsr &= ~(1u << HCSR_HROE);
				updateFifoBits();
				return word;
			}
		default:
			return 0;
		}
	}

	void SHI::write(const TWord _address, const TWord _value)
	{
		switch(_address)
		{
		case kHCKR:	m_hckr = _value; break;
		case kHCSR:	writeControl(_value); break;
		case kHSAR:	m_hsar = _value; break;
		case kHTX:
			// a word now waits for transmission
			m_htx = _value;
			// HTDE stays clear until reset() or a write that disables the interface.
			m_hcsr &= ~((1u << HCSR_HTUE) | (1u << HCSR_HTDE));
			break;
		default:
			break;	// HRX is read-only
		}
	}

	void SHI::writeControl(const TWord _value)
	{
		TWord hcsr = (_value & kHcsrControlMask) | (m_hcsr & ~kHcsrControlMask);

		const bool disabling = !(_value & (1u << HCSR_HEN)) && (m_hcsr & (1u << HCSR_HEN));
		if(disabling)
		{
			// disabling the interface flushes it and clears its error state
			m_fifoCount = 0;
			m_htx = 0;
			// The mask drops HTUE, HTDE, HROE and HBER (bits 14, 15, 20, 21); HTDE returns because
			// no word is waiting any more.
			hcsr = (hcsr & 0xffcf3ffe) | (1u << HCSR_HTDE);
		}

		m_hcsr = hcsr;
		updateFifoBits();

		// Tested on the refreshed bits, so a flush or a changed HFIFO counts at once. These are
		// levels, not edges: writing the same value again injects again.
		const uint32_t receiveMode = (m_hcsr >> HCSR_HRIE0) & 3;
		if(receiveMode == 2 && (m_hcsr & (1u << HCSR_HRFF)))
			injectInterrupt(kVecReceiveFifoFull);
		else if((receiveMode == 1 || receiveMode == 3) && (m_hcsr & (1u << HCSR_HRNE)))
			injectInterrupt(kVecReceiveFifoNotEmpty);

		constexpr TWord txReady = (1u << HCSR_HEN) | (1u << HCSR_HTIE) | (1u << HCSR_HTDE);
		if((m_hcsr & txReady) == txReady && !(m_hcsr & (1u << HCSR_HTUE)))
			injectInterrupt(kVecTransmitData);
	}

	void SHI::updateFifoBits()
	{
		// One word sets both bits in single-word mode; with HFIFO set, it sets HRNE alone.
		const uint32_t full = (m_hcsr & (1u << HCSR_HFIFO)) ? kFifoSize : 1;
		m_hcsr &= ~((1u << HCSR_HRNE) | (1u << HCSR_HRFF));
		if(m_fifoCount)
			m_hcsr |= 1u << HCSR_HRNE;
		if(m_fifoCount >= full)
			m_hcsr |= 1u << HCSR_HRFF;
	}

	void SHI::injectInterrupt(const uint32_t _vector) const
	{
		if(auto* dsp = m_periph.getDSP())
			dsp->injectInterrupt(_vector);
	}

	void SHI::setSymbols(Disassembler& _disasm)
	{
		using T = Disassembler::SymbolType;
		_disasm.addSymbol(T::X, kHCKR, "M_HCKR");
		_disasm.addSymbol(T::X, kHCSR, "M_HCSR");
		_disasm.addSymbol(T::X, kHSAR, "M_HSAR");
		_disasm.addSymbol(T::X, kHTX, "M_HTX");
		_disasm.addSymbol(T::X, kHRX, "M_HRX");

		_disasm.addSymbol(T::P, kVecTransmitData, "int_shi_transmitData");
		_disasm.addSymbol(T::P, kVecTransmitUnderrun, "int_shi_transmitUnderrun");
		_disasm.addSymbol(T::P, kVecReceiveFifoNotEmpty, "int_shi_receiveFifoNotEmpty");
		_disasm.addSymbol(T::P, kVecReceiveFifoFull, "int_shi_receiveFifoFull");
		_disasm.addSymbol(T::P, kVecReceiveOverrun, "int_shi_receiveOverrun");
		_disasm.addSymbol(T::P, kVecBusError, "int_shi_busError");
	}
}
