#pragma once

#include <array>
#include <cstdint>

#include "dsp56k/esxi.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	class Disassembler;
	class Dma;
	class DSP;
	class EsxiClock;
	class IPeripherals;

	// The DSP56362's enhanced serial audio interface: six transmitters and four receivers moving one word
	// each per time slot. The ESAI clock calls execTX and execRX once per slot; whole transmit frames go to
	// the frame queues and receive frames come from them.
	class Esai : public Esxi
	{
	public:
		enum SaisrBits : uint32_t
		{
			M_IF0 = 0, M_IF1 = 1, M_IF2 = 2,
			M_RFS = 6, M_ROE = 7, M_RDF = 8, M_REDF = 9, M_RODF = 10,
			M_TFS = 13, M_TUE = 14, M_TDE = 15, M_TEDE = 16, M_TODE = 17,
		};

		enum TcrBits : uint32_t
		{
			M_TEIE = 20, M_TEDIE = 21, M_TIE = 22, M_TLIE = 23,
		};

		enum RcrBits : uint32_t
		{
			M_RMOD0 = 8, M_RMOD1 = 9,
			M_REIE = 20, M_REDIE = 21, M_RIE = 22, M_RLIE = 23,
		};

		// Interrupt vectors, relative to the vector offset.
		enum Vector : uint32_t
		{
			kVecReceiveData = 0x30,
			kVecReceiveEvenData = 0x32,
			kVecReceiveDataException = 0x34,
			kVecReceiveLastSlot = 0x36,
			kVecTransmitData = 0x38,
			kVecTransmitEvenData = 0x3a,
			kVecTransmitDataException = 0x3c,
			kVecTransmitLastSlot = 0x3e,
		};

		static constexpr uint32_t kTransmitterCount = 6;
		static constexpr uint32_t kReceiverCount = 4;
		static constexpr TWord kTxEnableMask = 0x3f;		// TE0-TE5 in TCR
		static constexpr TWord kRxEnableMask = 0xf;		// RE0-RE3 in RCR
		static constexpr TWord kTxStatusMask = 0x3c000;	// TUE, TDE, TEDE, TODE
		static constexpr TWord kRxStatusMask = 0x780;		// ROE, RDF, REDF, RODF
		static constexpr TWord kSaicrMask = 0x1c7;
		static constexpr TWord kSlotMaskDefault = 0xffff;

		// DMA request sources of the area-X ESAI; an area-Y one uses these plus 10.
		static constexpr uint32_t kDmaRequestReceive = 11;
		static constexpr uint32_t kDmaRequestTransmit = 12;

		Esai(IPeripherals& _owner, EMemArea _area, Dma* _dma);

		void reset();
		void setDSP(DSP* _dsp);

		void writeTX(uint32_t _index, TWord _value);
		void writeTSR();
		TWord readRX(uint32_t _index);

		const TWord& readStatusRegister() const { return m_sr; }
		// The DSP's own write replaces the status bits the ESAI keeps.
		void writeStatusRegister(const TWord _value) { m_sr = _value; }
		TWord* getStatusRegisterPtr() { return &m_sr; }

		void writeControlRegister(TWord _value);
		void writeTransmitControlRegister(TWord _value);
		void writeReceiveControlRegister(TWord _value);
		void writeTransmitClockControlRegister(TWord _value);
		void writeReceiveClockControlRegister(TWord _value);
		void writeTSMA(const TWord _value) { m_tsma = _value; }
		void writeTSMB(const TWord _value) { m_tsmb = _value; }
		void writeRSMA(const TWord _value) { m_rsma = _value; }
		void writeRSMB(const TWord _value) { m_rsmb = _value; }

		TWord readControlRegister() const { return m_cr; }
		TWord readTransmitControlRegister() const { return m_tcr; }
		TWord readReceiveControlRegister() const { return m_rcr; }
		TWord readTransmitClockControlRegister() const { return m_tccr; }
		TWord readReceiveClockControlRegister() const { return m_rccr; }
		TWord readTSMA() const { return m_tsma; }
		TWord readTSMB() const { return m_tsmb; }
		TWord readRSMA() const { return m_rsma; }
		TWord readRSMB() const { return m_rsmb; }

		bool hasEnabledTransmitters() const override { return (m_tcr & kTxEnableMask) != 0; }
		bool hasEnabledReceivers() const override { return (m_rcr & kRxEnableMask) != 0; }
		bool hasPendingInterrupts() const override;

		void execTX() override;
		void execRX() override;

		static void setSymbols(Disassembler& _disasm, EMemArea _area);

		EMemArea getArea() const { return m_area; }
		uint32_t getVectorOffset() const { return m_vectorOffset; }
		uint32_t getTxSlot() const { return m_txSlot; }
		uint32_t getRxSlot() const { return m_rxSlot; }
		uint32_t getTxFrameCount() const { return m_txFrameCount; }
		uint32_t getRxFrameCount() const { return m_rxFrameCount; }
		TWord getWrittenMask() const { return m_writtenMask; }
		uint32_t getInterruptFuncId() const { return m_interruptFuncId; }

	private:
		void writeSlotToFrame(uint32_t _slot);
		void injectInterrupt(uint32_t _vector) const;
		// The X-side set's ESAI clock, null when the core has no DSP56362 set on that side.
		EsxiClock* findClock() const;
		void setBit(const uint32_t _bit, const bool _set) { if(_set) m_sr |= 1u << _bit; else m_sr &= ~(1u << _bit); }
		bool srBit(const uint32_t _bit) const { return (m_sr >> _bit) & 1; }

		static bool slotActive(uint32_t _slot, TWord _maskA, TWord _maskB);

		IPeripherals& m_owner;
		const EMemArea m_area;
		const uint32_t m_vectorOffset;
		Dma* const m_dma;

		TWord m_sr = 0;
		TWord m_cr = 0;
		TWord m_tcr = 0;
		TWord m_rcr = 0;
		TWord m_rccr = 0;
		TWord m_tccr = 0;

		std::array<TWord, kTransmitterCount> m_tx{};
		std::array<TWord, kReceiverCount> m_rx{};

		TxFrame m_txFrame;
		RxFrame m_rxFrame;

		TWord m_writtenMask = 0;
		bool m_tsrWritten = false;
		TWord m_unreadMask = 0;
		uint32_t m_txSlot = 0;
		uint32_t m_txFrameCount = 0;
		TWord m_underrunLogged = 0;
		uint32_t m_rxSlot = 0;
		uint32_t m_rxFrameCount = 0;

		TWord m_tsma = kSlotMaskDefault;
		TWord m_tsmb = kSlotMaskDefault;
		TWord m_rsma = kSlotMaskDefault;
		TWord m_rsmb = kSlotMaskDefault;

		uint32_t m_interruptFuncId = 0;
	};
}
