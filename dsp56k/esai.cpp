/*
 * Runs the serial audio port slot by slot: a call to execTX or execRX handles one time slot of a
 * frame. Words written by the program collect in m_tx, are copied into m_txFrame and leave through
 * writeTXimpl after the frame's last slot. On the way in, readRXimpl fills m_rxFrame at slot 0 and
 * m_rx is loaded from it. m_writtenMask and m_unreadMask record which registers were served since
 * the last active slot, and so decide underrun and overrun.
 */
#include "dsp56k/esai.h"

#include <algorithm>
#include <string>

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"
#include "dsp56k/peripherals56362.h"

namespace dsp56k
{
	// The Y instance has its interrupt vectors 0x40 above the X ones. _dma may be null; slots then
	// run without triggering transfers.
	Esai::Esai(IPeripherals& _owner, const EMemArea _area, Dma* _dma)
		: m_owner(_owner)
		, m_area(_area)
		, m_vectorOffset(_area == MemArea_Y ? 0x40 : 0)
		, m_dma(_dma)
	{
	}

	void Esai::reset()
	{
		m_txFrame.count = 0;
		m_sr = 0;
		m_cr = 0;
		m_tcr = 0;
		m_rcr = 0;
		m_rccr = 0;
		m_tccr = 0;
		m_tx.fill(0);
		m_rx.fill(0);
		m_rxFrame.count = 0;
		m_writtenMask = 0;
		m_tsrWritten = false;
		m_unreadMask = 0;
		m_txSlot = 0;
		m_rxSlot = 0;
		m_txFrameCount = 0;
		m_rxFrameCount = 0;
		m_underrunLogged = 0;
		m_tsma = m_tsmb = m_rsma = m_rsmb = kSlotMaskDefault;
	}

	void Esai::setDSP(DSP* _dsp)
	{
		if(_dsp)
			m_interruptFuncId = _dsp->registerInterruptFunc([] {});
	}

	void Esai::writeTX(const uint32_t _index, const TWord _value)
	{
		if(_index >= kTransmitterCount)
			return;
		m_tx[_index] = _value;
		m_writtenMask |= 1u << _index;
		// With transmitters 0 and 1 enabled (0x3), writing TX0 gives 0x1 and the status stays;
		// writing TX1 gives 0x3 and clears it.
		if(m_writtenMask == (m_tcr & kTxEnableMask))
			m_sr &= ~kTxStatusMask;
	}

	// Counts as a write to all enabled transmitters, so the next active slot sends zeros without
	// an underrun. m_tx keeps its words.
	void Esai::writeTSR()
	{
		m_tsrWritten = true;
		m_writtenMask = m_tcr & kTxEnableMask;
		m_sr &= ~kTxStatusMask;
	}

	TWord Esai::readRX(const uint32_t _index)
	{
		if(_index >= kReceiverCount || !((m_rcr >> _index) & 1))
			return 0;
		m_unreadMask &= ~(1u << _index);
		// The status holds until the last unread receiver is read, so a program using several must
		// read them all.
		if(!m_unreadMask)
			m_sr &= ~kRxStatusMask;
		return m_rx[_index];
	}

	void Esai::writeControlRegister(const TWord _value)
	{
		LOG("Write ESAI CR " << HEX(_value));
		m_cr = _value & kSaicrMask;
	}

	void Esai::writeTransmitControlRegister(const TWord _value)
	{
		LOG("Write ESAI TCR " << HEX(_value));

		const TWord enabledBefore = m_tcr & kTxEnableMask;
		m_tcr = _value;

		// Changes to other bits, such as the interrupt enables, must not disturb the clock or the
		// slot position.
		if((_value & kTxEnableMask) == enabledBefore)
			return;

		// Only a start from nothing enabled begins a new frame; adding a transmitter to a running
		// port keeps the current slot.
		if(!enabledBefore)
		{
			m_txSlot = 0;
			m_txFrame.count = 0;
			m_underrunLogged = 0;
		}

		EsxiClock* clock = findClock();
		if(clock)
			clock->restartClock();

		// the first slot goes out at once so that the program sees its transmit interrupt right away
		if(!enabledBefore && (!clock || clock->isEnabled()))
			execTX();
	}

	void Esai::writeReceiveControlRegister(const TWord _value)
	{
		LOG("Write ESAI RCR " << HEX(_value));

		const TWord enabledBefore = m_rcr & kRxEnableMask;
		m_rcr = _value;

		if((_value & kRxEnableMask) == enabledBefore)
			return;

		if(!enabledBefore)
		{
			m_rxSlot = 0;
			m_rxFrame.count = 0;
		}

		if(EsxiClock* clock = findClock())
			clock->restartClock();
	}

	void Esai::writeTransmitClockControlRegister(const TWord _value)
	{
		LOG("Write ESAI TCCR " << HEX(_value));
		// Bits 9 to 13 hold the slot count minus one, so 0x200 means two slots. A new count
		// restarts at slot 0, as the old position may lie beyond the new end.
		if((m_tccr ^ _value) & (0x1f << 9))
			m_txSlot = 0;
		m_tccr = _value;
	}

	void Esai::writeReceiveClockControlRegister(const TWord _value)
	{
		LOG("Write ESAI RCCR " << HEX(_value));
		if((m_rccr ^ _value) & (0x1f << 9))
			m_rxSlot = 0;
		m_rccr = _value;
	}

	bool Esai::hasPendingInterrupts() const
	{
		const DSP* dsp = m_owner.getDSP();
		if(!dsp)
			return false;

		const uint64_t count = std::min<uint64_t>(dsp->getPendingInterruptCount(), DSP::kPendingQueueSize);
		const uint32_t first = m_vectorOffset + kVecReceiveData;
		const uint32_t last = m_vectorOffset + kVecTransmitLastSlot;

		for(uint64_t i = 0; i < count; ++i)
		{
			const uint32_t v = dsp->getPendingInterrupt(i);
			if(v >= first && v <= last)
				return true;
		}
		return false;
	}

	bool Esai::slotActive(const uint32_t _slot, const TWord _maskA, const TWord _maskB)
	{
		// Mask A covers slots 0 to 15 and mask B the rest: slot 18 tests bit 2 of mask B.
		return _slot < 16 ? ((_maskA >> _slot) & 1) : ((_maskB >> ((_slot - 16) & 31)) & 1);
	}

	void Esai::execTX()
	{
		if(!(m_tcr & kTxEnableMask))
			return;

		uint32_t s = m_txSlot;
		const bool active = slotActive(s, m_tsma, m_tsmb);

		if(active)
			writeSlotToFrame(s);

		setBit(M_TFS, s == 0);

		const uint32_t tdc = (m_tccr >> 9) & 0x1f;

		// With tdc 1, slot 0 moves s to 1 and the frame goes on; slot 1 moves it to 2, past tdc,
		// and a frame of 2 slots goes out. Masked-off slots count towards the length too.
		if(++s > tdc)
		{
			m_txFrame.count = tdc + 1;
			writeTXimpl(m_txFrame);
			m_txFrame.count = 0;
			s = 0;
			++m_txFrameCount;

			if((m_tcr >> M_TLIE) & 1)
				injectInterrupt(kVecTransmitLastSlot);
		}

		m_txSlot = s;

		if(!active)
			return;

		// At most one data interrupt is raised per slot, the exception first. With the exception
		// interrupt disabled the underrun flag stays set here and the other two are tried.
		if(srBit(M_TUE) && ((m_tcr >> M_TEIE) & 1))
		{
			injectInterrupt(kVecTransmitDataException);
			setBit(M_TUE, false);
		}
		else if(srBit(M_TEDE) && ((m_tcr >> M_TEDIE) & 1))
		{
			injectInterrupt(kVecTransmitEvenData);
		}
		else if((m_tcr >> M_TIE) & 1)
		{
			injectInterrupt(kVecTransmitData);
		}
	}

	void Esai::writeSlotToFrame(const uint32_t _slot)
	{
		const TWord enabled = m_tcr & kTxEnableMask;
		if(!enabled)
			return;

		auto& entry = m_txFrame.slots[_slot & (kMaxSlots - 1)];

		// A register not rewritten since the last active slot sends its old word again.
		if(m_tsrWritten)
			entry.fill(0);
		else
			entry = m_tx;

		m_tsrWritten = false;

		const TWord b = 1u << (_slot & 31);

		if((m_writtenMask & enabled) != enabled)
		{
			// One bit per slot remembers a logged underrun, so a lasting one gives a line at its
			// start and one at its end.
			if(!(m_underrunLogged & b))
			{
				LOG("ESAI transmit underrun in slot " << _slot << " from frame " << m_txFrameCount
					<< ", written is " << HEX(m_writtenMask) << ", enabled is " << HEX(enabled));
				m_underrunLogged |= b;
			}
			setBit(M_TUE, true);
		}
		else if(m_underrunLogged & b)
		{
			LOG("ESAI transmit underrun in slot " << _slot << " ended in frame " << m_txFrameCount);
			m_underrunLogged &= ~b;
		}

		setBit(M_TDE, true);
		const bool even = (_slot & 1) == 0;
		setBit(M_TEDE, even);
		setBit(M_TODE, !even);

		// Must come before the DMA trigger, or words written in response would be wiped from the
		// mask and the next slot would count as an underrun.
		m_writtenMask = 0;

		// a channel waiting for the transmit registers to empty refills them before the next slot
		if(m_dma)
			m_dma->trigger(m_area == MemArea_Y ? kDmaRequestTransmit + 10 : kDmaRequestTransmit);
	}

	void Esai::execRX()
	{
		const TWord enabled = m_rcr & kRxEnableMask;
		if(!enabled)
			return;

		uint32_t s = m_rxSlot;
		const bool active = slotActive(s, m_rsma, m_rsmb);

		if(active)
		{
			if(m_unreadMask)
				setBit(M_ROE, true);

			if(s == 0)
				readRXimpl(m_rxFrame);

			// When the input frame is shorter than the programmed one, the remaining slots repeat
			// what m_rx last held.
			if(s < m_rxFrame.count && s < kMaxSlots)
				m_rx = m_rxFrame.slots[s];

			// Set even when no new words came, so flags, DMA requests and interrupts keep their
			// pace.
			m_unreadMask = enabled;

			setBit(M_RDF, true);
			const bool even = (s & 1) == 0;
			setBit(M_REDF, even);
			setBit(M_RODF, !even);

			if(m_dma)
				m_dma->trigger(m_area == MemArea_Y ? kDmaRequestReceive + 10 : kDmaRequestReceive);
		}

		setBit(M_RFS, s == 0);

		if(active)
		{
			if(srBit(M_ROE) && ((m_rcr >> M_REIE) & 1))
			{
				injectInterrupt(kVecReceiveDataException);
				setBit(M_ROE, false);
			}
			else if(srBit(M_REDF) && ((m_rcr >> M_REDIE) & 1))
			{
				injectInterrupt(kVecReceiveEvenData);
			}
			else if((m_rcr >> M_RIE) & 1)
			{
				injectInterrupt(kVecReceiveData);
			}
		}

		const uint32_t rdc = (m_rccr >> 9) & 0x1f;

		if(++s > rdc)
		{
			s = 0;
			++m_rxFrameCount;

			// a single-slot frame or normal mode has no last slot to report
			const uint32_t rmod = (m_rcr >> M_RMOD0) & 3;
			if(rdc && ((m_rcr >> M_RLIE) & 1) && rmod)
				injectInterrupt(kVecReceiveLastSlot);
		}

		m_rxSlot = s;
	}

	// Callers pass the vector without the area offset, which is added here. With no DSP attached
	// the request is dropped.
	void Esai::injectInterrupt(const uint32_t _vector) const
	{
		if(DSP* dsp = m_owner.getDSP())
			dsp->injectInterrupt(m_vectorOffset + _vector);
	}

	// Asks peripheral 0 whatever the area. The result is null without a DSP or with another
	// peripheral type, and callers must allow for that.
	EsxiClock* Esai::findClock() const
	{
		const DSP* dsp = m_owner.getDSP();
		if(!dsp)
			return nullptr;
		auto* p = dynamic_cast<Peripherals56362*>(dsp->getPeriph(0));
		return p ? &p->getEsaiClock() : nullptr;
	}

	void Esai::setSymbols(Disassembler& _disasm, const EMemArea _area)
	{
		using ST = Disassembler::SymbolType;
		const bool y = _area == MemArea_Y;
		const ST type = y ? ST::Y : ST::X;
		const TWord base = y ? 0xffff80 : 0xffffa0;
		const std::string suffix = y ? "_1" : "";

		// The suffix keeps the areas' names apart: offset 0 gives M_TX0 at 0xffffa0 in X and
		// M_TX0_1 at 0xffff80 in Y.
		auto reg = [&](const TWord _offset, const std::string& _name)
		{
			_disasm.addSymbol(type, base + _offset, _name + suffix);
		};

		for(uint32_t i = 0; i < kTransmitterCount; ++i)
			reg(i, "M_TX" + std::to_string(i));
		reg(0x06, "M_TSR");
		for(uint32_t i = 0; i < kReceiverCount; ++i)
			reg(0x08 + i, "M_RX" + std::to_string(i));
		reg(0x13, "M_SAISR");
		reg(0x14, "M_SAICR");
		reg(0x15, "M_TCR");
		reg(0x16, "M_TCCR");
		reg(0x17, "M_RCR");
		reg(0x18, "M_RCCR");
		reg(0x19, "M_TSMA");
		reg(0x1a, "M_TSMB");
		reg(0x1b, "M_RSMA");
		reg(0x1c, "M_RSMB");

		// These names already differ between the areas, so the Y ones go in without the suffix.
		if(y)
		{
			_disasm.addSymbol(type, base + 0x1d, "M_PDRE");
			_disasm.addSymbol(type, base + 0x1e, "M_PRRE");
			_disasm.addSymbol(type, base + 0x1f, "M_PCRE");
		}
		else
		{
			reg(0x1d, "M_PDRC");
			reg(0x1e, "M_PRRC");
			reg(0x1f, "M_PCRC");
		}

		auto bits = [&](const TWord _offset, const std::initializer_list<std::pair<TWord, const char*>> _names)
		{
			for(const auto& [mask, name] : _names)
				_disasm.addBitMaskSymbol(type, base + _offset, mask, name);
		};

		// clock control: the same 27 fields for the receiver and the transmitter
		auto clockBits = [&](const TWord _offset, const std::string& _x)
		{
			// Whole fields are listed along with their single bits: for the transmitter 0x3e00
			// becomes M_TDC and 0x200 M_TDC0.
			const std::pair<TWord, std::string> names[] =
			{
				{0x800000, "HCKD"}, {0x400000, "FSD"}, {0x200000, "CKD"}, {0x100000, "HCKP"}, {0x80000, "FSP"}, {0x40000, "CKP"},
				{0x3c000, "FP"}, {0x20000, "FP3"}, {0x10000, "FP2"}, {0x8000, "FP1"}, {0x4000, "FP0"},
				{0x3e00, "DC"}, {0x2000, "DC4"}, {0x1000, "DC3"}, {0x800, "DC2"}, {0x400, "DC1"}, {0x200, "DC0"},
				{0x100, "PSR"}, {0xff, "PM"},
				{0x80, "PM7"}, {0x40, "PM6"}, {0x20, "PM5"}, {0x10, "PM4"}, {0x8, "PM3"}, {0x4, "PM2"}, {0x2, "PM1"}, {0x1, "PM0"},
			};
			for(const auto& [mask, name] : names)
				_disasm.addBitMaskSymbol(type, base + _offset, mask, "M_" + _x + name);
		};

		clockBits(0x18, "R");
		clockBits(0x16, "T");

		bits(0x17,
		{
			{0x800000, "M_RLIE"}, {0x400000, "M_RIE"}, {0x200000, "M_REDIE"}, {0x100000, "M_REIE"}, {0x80000, "M_RPR"},
			{0x10000, "M_RFSR"}, {0x8000, "M_RFSL"},
			{0x7c00, "M_RSWS"}, {0x4000, "M_RSWS4"}, {0x2000, "M_RSWS3"}, {0x1000, "M_RSWS2"}, {0x800, "M_RSWS1"}, {0x400, "M_RSWS0"},
			{0x300, "M_RMOD"}, {0x200, "M_RMOD1"}, {0x100, "M_RMOD0"}, {0x80, "M_RWA"}, {0x40, "M_RSHFD"},
			{0xf, "M_REM"}, {0x8, "M_RE3"}, {0x4, "M_RE2"}, {0x2, "M_RE1"}, {0x1, "M_RE0"},
		});

		bits(0x15,
		{
			{0x800000, "M_TLIE"}, {0x400000, "M_TIE"}, {0x200000, "M_TEDIE"}, {0x100000, "M_TEIE"}, {0x80000, "M_TPR"},
			{0x20000, "M_PADC"}, {0x10000, "M_TFSR"}, {0x8000, "M_TFSL"},
			{0x7c00, "M_TSWS"}, {0x4000, "M_TSWS4"}, {0x2000, "M_TSWS3"}, {0x1000, "M_TSWS2"}, {0x800, "M_TSWS1"}, {0x400, "M_TSWS0"},
			{0x300, "M_TMOD"}, {0x200, "M_TMOD1"}, {0x100, "M_TMOD0"}, {0x80, "M_TWA"}, {0x40, "M_TSHFD"},
			{0x3f, "M_TEM"}, {0x20, "M_TE5"}, {0x10, "M_TE4"}, {0x8, "M_TE3"}, {0x4, "M_TE2"}, {0x2, "M_TE1"}, {0x1, "M_TE0"},
		});

		bits(0x13,
		{
			{0x20000, "M_TODE"}, {0x10000, "M_TEDE"}, {0x8000, "M_TDE"}, {0x4000, "M_TUE"}, {0x2000, "M_TFS"},
			{0x400, "M_RODF"}, {0x200, "M_REDF"}, {0x100, "M_RDF"}, {0x80, "M_ROE"}, {0x40, "M_RFS"},
			{0x4, "M_IF2"}, {0x2, "M_IF1"}, {0x1, "M_IF0"},
		});

		const char* vectorNames[] =
		{
			"ReceiveData", "ReceiveEvenData", "ReceiveDataException", "ReceiveLastSlot",
			"TransmitData", "TransmitEvenData", "TransmitDataException", "TransmitLastSlot",
		};
		const std::string prefix = y ? "int_ESAI1_" : "int_ESAI_";
		const TWord vectorBase = (y ? 0x40 : 0) + kVecReceiveData;
		// Vectors lie two words apart, so the names must stay in vector order: entry 4,
		// TransmitData, lands 8 above ReceiveData.
		for(uint32_t i = 0; i < 8; ++i)
			_disasm.addSymbol(ST::P, vectorBase + i * 2, prefix + vectorNames[i]);
	}
}
