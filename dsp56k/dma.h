#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp56k/types.h"

namespace dsp56k
{
	class Dma;
	class DSP;
	class IPeripherals;

	// One of the six DMA channels: moves words between X, Y, P and peripheral registers, a whole block when
	// the program starts it by setting DE, or a word, line or block per request of a device.
	class DmaChannel
	{
	public:
		// Request sources raised in this machine (DCR.DRS).
		enum RequestSource : uint32_t
		{
			// 4 + n: the end of channel n's block
			DmaChannel0 = 4, DmaChannel1, DmaChannel2, DmaChannel3, DmaChannel4, DmaChannel5,

			// DSP56362 set
			EsaiReceiveData = 11,
			EsaiTransmitData = 12,
			HostReceiveData = 16,
			HostTransmitData = 17,
			Esai1ReceiveData = 21,		// a DSP56367 companion's second ESAI
			Esai1TransmitData = 22,

			// DSP56303 set
			Essi0ReceiveData303 = 10,
			Essi0TransmitData303 = 11,
			Essi1ReceiveData303 = 12,
			Essi1TransmitData303 = 13,
			HostReceiveData303 = 19,
			HostTransmitData303 = 20,
		};

		// DCR.DTM
		enum TransferMode : uint32_t
		{
			BlockTriggerRequest = 0,
			WordTriggerRequest = 1,
			LineTriggerRequest = 2,
			BlockTriggerDE = 3,
			WordTriggerRequestKeepDE = 5,
		};

		// Address modes of DCR bits 4-6 (source) and 7-9 (destination); 0-3 step by DOR0-DOR3 at line ends.
		enum AddressMode : uint32_t
		{
			AddrTwoDimensionalDor0 = 0,
			AddrTwoDimensionalDor3 = 3,
			AddrNoUpdate = 4,
			AddrIncrement = 5,
		};

		enum DcrBits : uint32_t
		{
			DCR_DSS = 0,	// 2 bits
			DCR_DDS = 2,	// 2 bits
			DCR_DAM = 4,	// 6 bits
			DCR_D3D = 10,
			DCR_DRS = 11,	// 5 bits
			DCR_DTM = 19,	// 3 bits
			DCR_DIE = 22,
			DCR_DE = 23,
		};

		static constexpr uint32_t kVectorBase = 0x18;	// channel n's block end: $18 + 2n

		DmaChannel(Dma& _dma, IPeripherals& _periph, uint32_t _index);

		TWord& getDSR() { return m_dsr; }
		TWord& getDDR() { return m_ddr; }
		TWord& getDCO() { return m_dco; }
		TWord& getDCR() { return m_dcr; }

		void setDSR(TWord _value);
		void setDDR(TWord _value);
		void setDCO(TWord _value);
		void setDCR(TWord _value);

		// One request of the channel's source for this channel alone.
		void triggerByRequest();

		void arm();
		// True when the block is complete.
		bool execTransfer();
		void finishTransfer();

		// The channel's share of Dma::exec: instructions until it is due, 0x4000 when nothing runs.
		uint32_t exec();

		uint32_t getIndex() const { return m_index; }
		bool isArmed() const { return m_armed; }
		bool isEnabled() const { return (m_dcr >> DCR_DE) & 1; }
		uint32_t getRequestSource() const { return (m_dcr >> DCR_DRS) & 0x1f; }
		uint32_t getTransferMode() const { return (m_dcr >> DCR_DTM) & 7; }
		int32_t getRemainingDuration() const { return m_remainingDuration; }
		bool isBlockComplete() const { return m_blockComplete; }

		// Live counters and their reload values (high, middle, low).
		uint32_t getCounterHigh() const { return m_counterHigh; }
		uint32_t getCounterMid() const { return m_counterMid; }
		uint32_t getCounterLow() const { return m_counterLow; }

	private:
		bool dcrBit(const uint32_t _bit) const { return (m_dcr >> _bit) & 1; }
		uint32_t sourceMode() const { return (m_dcr >> 4) & 7; }
		uint32_t destMode() const { return (m_dcr >> 7) & 7; }
		bool readyToRun() const { return isEnabled() && m_dsrWritten && m_ddrWritten; }
		bool isRequestActive(uint32_t _source) const;
		uint64_t blockWordCount() const;
		// Most execTransfer calls a block requested whole can take.
		uint64_t blockCallLimit() const;
		uint64_t now() const;

		bool execTransferWords();
		// Starts a request or a program-started block: its words outside the memory are reported anew.
		void beginRequest();
		bool execTransfer3D(EMemArea _src, EMemArea _dst);
		bool execTransfer2D(EMemArea _src, EMemArea _dst);
		bool countDown();
		void transferWord(EMemArea _src, EMemArea _dst);

		// Word access: peripheral registers above the peripheral boundary, P and the external range with
		// code invalidation, memory otherwise. Words outside the memory read 0 and are not written; the
		// transfer notes it and logs once.
		bool isPeripheralAddress(EMemArea _area, TWord _address) const;
		IPeripherals* peripheralsOf(EMemArea _area) const;
		TWord memRead(EMemArea _area, TWord _address);
		void memWrite(EMemArea _area, TWord _address, TWord _value);

		// Block operations, with the result of moving word by word in ascending order.
		void memCopy(EMemArea _dstArea, TWord _dstAddr, EMemArea _srcArea, TWord _srcAddr, TWord _count);
		void memCopyToFixedDest(EMemArea _dstArea, TWord _dstAddr, EMemArea _srcArea, TWord _srcAddr, TWord _count);
		void memFill(EMemArea _dstArea, TWord _dstAddr, EMemArea _srcArea, TWord _srcAddr, TWord _count);

		// The host words of [_address, _address + _count) when the whole range is plain memory inside its
		// area's array (and, for a write, not P), null otherwise.
		TWord* directRange(EMemArea _area, TWord _address, TWord _count, bool _forWrite) const;
		// [_address, _end) meets the core's external-bus range
		static bool overlapsExternalBus(const DSP& _dsp, TWord _address, uint64_t _end);

		uint32_t m_index;
		Dma* m_dma;
		IPeripherals* m_periph;

		TWord m_dsr = 0;
		TWord m_ddr = 0;
		TWord m_dco = 0;
		TWord m_dcr = 0;

		uint32_t m_lastRequestSource = 0;

		bool m_dsrWritten = false;
		bool m_ddrWritten = false;
		bool m_armed = false;

		uint32_t m_counterHigh = 0;
		uint32_t m_counterMid = 0;
		uint32_t m_counterLow = 0;
		uint32_t m_counterHighInit = 0;
		uint32_t m_counterMidInit = 0;
		uint32_t m_counterLowInit = 0;

		int32_t m_remainingDuration = 0;	// instructions
		bool m_blockComplete = false;
		uint64_t m_startTime = 0;			// instruction count
		// The current request (or program-started block) touched words outside the memory; it is reported
		// once, however many of its words lie there.
		bool m_outside = false;
		bool m_outsideReported = false;
	};

	// The DSP56362's six-channel DMA controller.
	class Dma
	{
	public:
		static constexpr uint32_t kChannelCount = 6;
		static constexpr uint32_t kRequestSourceCount = 32;
		static constexpr uint32_t kIdle = 0x4000;	// exec() with nothing running, instructions

		enum DstrBits : uint32_t
		{
			DSTR_DTD0 = 0,	// DTD0-DTD5 in bits 0-5
			DSTR_DACT = 8,
			DSTR_DCH = 9,	// 3 bits
		};

		explicit Dma(IPeripherals& _periph);
		Dma(const Dma&) = delete;
		Dma& operator=(const Dma&) = delete;

		TWord getDOR(const uint32_t _index) const { return m_dor[_index & 3]; }
		void setDOR(const uint32_t _index, const TWord _value) { m_dor[_index & 3] = _value; }
		// DOR is a plain word: the peripheral set hands out its storage to translated code.
		TWord& dor(const uint32_t _index) { return m_dor[_index & 3]; }

		// The peripheral set hands out a pointer to it; DSP writes to DSTR's address do not reach it.
		TWord& getDSTR() { return m_dstr; }
		const TWord& getDSTR() const { return m_dstr; }

		DmaChannel& getChannel(const uint32_t _index) { return m_channels[_index]; }
		const DmaChannel& getChannel(const uint32_t _index) const { return m_channels[_index]; }

		// Registers the channel for the request source of its DCR.
		void addTriggerTarget(DmaChannel* _channel);
		void removeTriggerTarget(DmaChannel* _channel, uint32_t _source);

		// The source has at least one channel registered.
		bool hasTrigger(uint32_t _source) const;
		// A request of the source for every channel registered for it; false when none is.
		bool trigger(uint32_t _source) const;

		// Completes program-started blocks whose time has come; instructions until the next one is due.
		uint32_t exec();

		// DSTR after a channel finished: the first channel with a block still running becomes the active one.
		void updateActiveChannel();
		void setActiveChannel(uint32_t _index);

		const std::vector<DmaChannel*>& getTriggerTargets(const uint32_t _source) const { return m_triggerTargets[_source & 31]; }

	private:
		friend class DmaChannel;

		TWord m_dstr = 0x3f;
		std::array<DmaChannel, kChannelCount> m_channels;
		std::array<TWord, 4> m_dor{};
		std::array<std::vector<DmaChannel*>, kRequestSourceCount> m_triggerTargets;
		uint32_t m_nesting = 0;	// transfers started from inside other transfers
	};
}
