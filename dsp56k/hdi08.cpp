/*
 * Passes words between host and DSP through two queues and turns their state into status bits,
 * interrupts and DMA triggers. The host fills the receive queue and drains the transmit queue, the
 * DSP works the other ends through its registers, and exec raises the requests. m_rxRequestPending
 * ties exec to readRX: no further receive request goes out until the DSP has read.
 * m_pendingTxReports counts the transmit-empty reports still owed to the DSP in queued mode.
 */
#include "dsp56k/hdi08.h"

#include "dsp56k/disassembler.h"
#include "dsp56k/dma.h"
#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"
#include "dsp56k/peripherals.h"

namespace dsp56k
{
	namespace
	{
		bool isBitTest(const Instruction _inst)
		{
			// Relies on the bit test instructions being contiguous in the enum, from Btst_ea to
			// Btst_D.
			return _inst >= Btst_ea && _inst <= Btst_D;
		}
	}

	HDI08::HDI08(IPeripherals& _owner, Dma* _dma, const uint32_t _dmaRequestReceive, const uint32_t _dmaRequestTransmit)
		: m_owner(_owner)
		, m_dmaRequestReceive(_dmaRequestReceive)
		, m_dmaRequestTransmit(_dmaRequestTransmit)
		, m_dma(_dma)
	{
	}

	void HDI08::writeRX(const TWord* _words, const size_t _count)
	{
		for(size_t i = 0; i < _count; ++i)
		{
			// the host runs on the DSP's thread: waiting for room would never end
			if(m_rxQueue.full())
			{
				if(!m_rxFullLogged)
					LOG("HDI08 receive queue full, dropping host word " << HEX(_words[i] & 0xffffff));
				m_rxFullLogged = true;
				continue;
			}
			m_rxFullLogged = false;
			m_rxQueue.push_back(_words[i] & 0xffffff);
		}
		m_owner.setDelayCycles(0);
	}

	TWord HDI08::readTX()
	{
		// With a single register, the host's read is what empties it, and exec has to report that.
		// In queued mode the reports do not depend on host reads.
		if(!m_transmitQueued)
			m_owner.setDelayCycles(0);

		if(m_txQueue.empty())
		{
			if(!m_txEmptyLogged)
				LOG("HDI08 transmit queue empty, host reads 0");
			m_txEmptyLogged = true;
			return 0;
		}
		m_txEmptyLogged = false;
		return m_txQueue.pop_front();
	}

	void HDI08::setHostFlags(const uint8_t _hf0, const uint8_t _hf1)
	{
		// Both flags are cleared first, then set from bit 0 of each argument; the other status
		// bits stay.
		m_hsr &= ~((1u << HSR_HF0) | (1u << HSR_HF1));
		m_hsr |= static_cast<TWord>(_hf0 & 1) << HSR_HF0;
		m_hsr |= static_cast<TWord>(_hf1 & 1) << HSR_HF1;
	}

	void HDI08::injectHostCommand(const uint32_t _vector)
	{
		DSP* dsp = m_owner.getDSP();
		if(!dsp)
			return;

		// the core would yield until there is room, which the DSP's own thread can never make
		if(hostCommandsFull())
		{
			if(!m_hostCommandsFullLogged)
				LOG("HDI08 host command queue full, dropping vector " << HEX(_vector));
			m_hostCommandsFullLogged = true;
			return;
		}
		m_hostCommandsFullLogged = false;
		dsp->injectExternalInterrupt(_vector);
	}

	bool HDI08::hostCommandsFull() const
	{
		const DSP* dsp = m_owner.getDSP();
		return dsp && dsp->externalInterruptCount() >= kMaxHostCommands;
	}

	TWord HDI08::readStatusRegister()
	{
		// HRDF is worked out on each read, because queue changes do not touch m_hsr.
		if(m_rxQueue.empty())
			m_hsr &= ~(1u << HSR_HRDF);
		else
			m_hsr |= 1u << HSR_HRDF;
		return m_hsr;
	}

	void HDI08::writeControlRegister(const TWord _value)
	{
		const TWord old = m_hcr;
		m_hcr = _value;
		m_callbackHostStateChanged();

		// enabling the transmit interrupt while the register is already empty must still raise it once
		if(!bit(old, HCR_HTIE) && bit(_value, HCR_HTIE) && bit(m_hsr, HSR_HTDE))
		{
			// Queued mode owes the DSP one more report. Single-register mode clears HTDE instead,
			// so that the next exec sees the register go from full to empty and injects the
			// interrupt.
			if(m_transmitQueued)
				++m_pendingTxReports;
			else
				m_hsr &= ~(1u << HSR_HTDE);
		}

		m_owner.setDelayCycles(0);
	}

	void HDI08::writePortControlRegister(const TWord _value)
	{
		LOG("Write HDI08 HPCR " << HEX(_value));
		m_hpcr = _value;
		m_owner.setDelayCycles(0);
	}

	TWord HDI08::readRX(const Instruction _inst)
	{
		m_owner.setDelayCycles(0);

		if(m_rxQueue.empty())
		{
			const DSP* dsp = m_owner.getDSP();
			LOG("Empty read, PC=" << HEX(dsp ? dsp->regs().pc : 0) << ", processingMode=" << (dsp ? dsp->getProcessingMode() : 0));
			// An empty read also ends the outstanding request; left set, it would keep exec from
			// announcing later words.
			m_rxRequestPending = false;
			return 0;
		}

		// a bit test looks without taking the word
		if(isBitTest(_inst))
			return m_rxQueue.front();

		// The word is gone and the request closed before the callback runs, so the callback sees
		// the queue as the next request will.
		const TWord word = m_rxQueue.pop_front();
		m_rxRequestPending = false;
		m_callbackRx();
		return word;
	}

	void HDI08::writeTX(const TWord _value)
	{
		// The overwrite returns without running the transmit callback or touching HTDE, since the
		// host still has one word to fetch.
		if(!m_transmitQueued && !m_txQueue.empty())
		{
			// the host has not taken the previous word: the single register is overwritten
			TWord& old = m_txQueue.front();
			if(old != _value)
				LOG("Write HDI08 HOTX: Discarding " << HEX(old) << ", HOTX is full, replacing with " << HEX(_value));
			old = _value;
			return;
		}

		if(m_txQueue.full())
		{
			if(!m_txFullLogged)
				LOG("HDI08 transmit queue full, dropping DSP word " << HEX(_value));
			m_txFullLogged = true;
			return;
		}
		m_txFullLogged = false;

		m_txQueue.push_back(_value);
		m_hsr &= ~(1u << HSR_HTDE);

		// Three words written in a row owe three reports, and exec settles at most one per call.
		if(m_transmitQueued)
			++m_pendingTxReports;

		if(m_callbackTx)
			m_callbackTx();

		m_owner.setDelayCycles(0);
	}

	void HDI08::writeHDR(const TWord _value)
	{
		m_hdr = _value;
		if(m_callbackHdr)
			m_callbackHdr(_value);
	}

	TWord HDI08::readHDDR() const
	{
		LOG("Read HDDR: " << HEX(m_hddr));
		return m_hddr;
	}

	void HDI08::writeHDDR(const TWord _value)
	{
		LOG("Write HDDR: " << HEX(_value));
		m_hddr = _value;
	}

	uint32_t HDI08::exec()
	{
		if(!bit(m_hpcr, HPCR_HEN))
			return kIdle;

		// One receive request per word, and never two closer than kRxRequestDistance: the request stays
		// outstanding until the DSP reads the receive register.
		if(!m_rxRequestPending && !m_rxQueue.empty() &&
			(bit(m_hcr, HCR_HRIE) || (m_dma && m_dma->hasTrigger(m_dmaRequestReceive))))
		{
			const uint64_t now = instructionCounter();
			const uint64_t sinceLast = now - m_lastRxRequestTime;
			// A last request at 1000 and a count of 1150 leave 50 instructions to wait.
			if(sinceLast < kRxRequestDistance)
				return static_cast<uint32_t>(kRxRequestDistance - sinceLast);

			if(bit(m_hcr, HCR_HRIE))
				injectInterrupt(kVecReceiveDataFull);

			m_lastRxRequestTime = now;
			m_rxRequestPending = true;
			triggerDma(m_dmaRequestReceive);
			// The transmit side was skipped in this pass, so 0 asks for another call at once.
			return 0;
		}

		if(m_transmitQueued)
		{
			if(m_pendingTxReports > 0)
			{
				const bool dmaWaits = triggerDma(m_dmaRequestTransmit);
				// A report is used up only when someone takes it: the interrupt is enabled or the
				// DMA trigger returned true. Otherwise it stays counted for a later call.
				if(bit(m_hcr, HCR_HTIE) || dmaWaits)
				{
					--m_pendingTxReports;
					// Set before the interrupt goes in, so the handler finds the register empty.
					m_hsr |= 1u << HSR_HTDE;
					if(bit(m_hcr, HCR_HTIE))
						injectInterrupt(kVecTransmitDataEmpty);
				}
			}
			return kIdle;
		}

		// single transmit register: empty once the host took the word
		if(!m_txQueue.empty())
			return kIdle;

		// Only the change from full to empty raises the interrupt and the DMA trigger; repeated
		// calls with an empty register raise nothing.
		const bool wasEmpty = bit(m_hsr, HSR_HTDE);
		m_hsr |= 1u << HSR_HTDE;

		if(!wasEmpty)
		{
			if(bit(m_hcr, HCR_HTIE))
				injectInterrupt(kVecTransmitDataEmpty);
			triggerDma(m_dmaRequestTransmit);
		}
		return kIdle;
	}

	void HDI08::reset()
	{
		m_hcr = 0;
		m_hpcr = 0;
		// HTDE starts set, so enabling HTIE after a reset raises the transmit interrupt. Queued
		// words, HDR and the pending receive request are left as they are.
		m_hsr = 1u << HSR_HTDE;
		m_hddr = 0;
	}

	uint64_t HDI08::instructionCounter() const
	{
		const DSP* dsp = m_owner.getDSP();
		return dsp ? dsp->getInstructionCounter() : 0;
	}

	void HDI08::injectInterrupt(const uint32_t _vector) const
	{
		if(DSP* dsp = m_owner.getDSP())
			dsp->injectInterrupt(_vector);
	}

	bool HDI08::triggerDma(const uint32_t _source) const
	{
		return m_dma && m_dma->trigger(_source);
	}

	void HDI08::setSymbols(Disassembler& _disasm)
	{
		using ST = Disassembler::SymbolType;

		const char* names[] = {"M_HCR", "M_HSR", "M_HPCR", "M_HBAR", "M_HORX", "M_HOTX", "M_HDDR", "M_HDR"};
		// The names stand in address order, from M_HCR at 0xffffc2 to M_HDR at 0xffffc9.
		for(TWord i = 0; i < 8; ++i)
			_disasm.addSymbol(ST::X, 0xffffc2 + i, names[i]);

		constexpr TWord hcr = 0xffffc2;
		constexpr TWord hsr = 0xffffc3;
		constexpr TWord hpcr = 0xffffc4;

		const std::pair<TWord, const char*> hsrBits[] =
		{
			{HSR_HRDF, "HSR_HRDF"}, {HSR_HTDE, "HSR_HTDE"}, {HSR_HCP, "HSR_HCP"},
			{HSR_HF0, "HSR_HF0"}, {HSR_HF1, "HSR_HF1"}, {HSR_DMA, "HSR_DMA"},
		};
		for(const auto& [b, name] : hsrBits)
			_disasm.addBitSymbol(ST::X, hsr, b, name);

		_disasm.addBitSymbol(ST::X, hpcr, HPCR_HEN, "HPCR_HEN");

		const std::pair<TWord, const char*> hcrBits[] =
		{
			{HCR_HRIE, "HCR_HRIE"}, {HCR_HTIE, "HCR_HTIE"}, {HCR_HCIE, "HCR_HCIE"}, {HCR_HF2, "HCR_HF2"},
			{HCR_HF3, "HCR_HF3"}, {HCR_HDM0, "HCR_HDM0"}, {HCR_HDM1, "HCR_HDM1"}, {HCR_HDM2, "HCR_HDM2"},
		};
		for(const auto& [b, name] : hcrBits)
			_disasm.addBitSymbol(ST::X, hcr, b, name);

		_disasm.addSymbol(ST::P, kVecReceiveDataFull, "int_hdi08_receiveDataFull");
		_disasm.addSymbol(ST::P, kVecTransmitDataEmpty, "int_hdi08_transmitDataEmpty");
		_disasm.addSymbol(ST::P, kVecHostCommand, "int_hdi08_hostCommand");
	}
}
