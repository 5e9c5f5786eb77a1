#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "dsp56k/opcodetypes.h"
#include "dsp56k/ringbuffer.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	class Disassembler;
	class Dma;
	class IPeripherals;

	// The DSP56362's 8-bit host interface: a word queue from the host to the DSP, one from the DSP to the
	// host, and the DSP-side registers that control them.
	//
	// In this machine the host (the board's microcontroller) runs on the DSP's own thread, so none of the
	// queue operations here ever waits: a full queue drops the word, an empty one reads 0, each with one log
	// line per episode.
	class HDI08
	{
	public:
		enum HsrBits : uint32_t
		{
			HSR_HRDF = 0, HSR_HTDE = 1, HSR_HCP = 2, HSR_HF0 = 3, HSR_HF1 = 4, HSR_DMA = 7,
		};

		enum HcrBits : uint32_t
		{
			HCR_HRIE = 0, HCR_HTIE = 1, HCR_HCIE = 2, HCR_HF2 = 3, HCR_HF3 = 4,
			HCR_HDM0 = 5, HCR_HDM1 = 6, HCR_HDM2 = 7,
		};

		enum HpcrBits : uint32_t
		{
			HPCR_HEN = 6,
		};

		static constexpr uint32_t kVecReceiveDataFull = 0x60;
		static constexpr uint32_t kVecTransmitDataEmpty = 0x62;
		static constexpr uint32_t kVecHostCommand = 0x64;

		static constexpr size_t kQueueCapacity = 8192;			// words
		static constexpr uint32_t kRxRequestDistance = 200;		// instructions between two receive requests
		static constexpr uint32_t kIdle = 0x4000;				// exec() with nothing due, instructions
		static constexpr uint32_t kMaxHostCommands = 32;		// the core's cross-thread queue

		// DMA request sources of a DSP56362 host interface
		static constexpr uint32_t kDmaRequestReceive = 16;
		static constexpr uint32_t kDmaRequestTransmit = 17;

		using WordQueue = RingBuffer<TWord, kQueueCapacity, true, true>;

		explicit HDI08(IPeripherals& _owner, Dma* _dma = nullptr,
			uint32_t _dmaRequestReceive = kDmaRequestReceive, uint32_t _dmaRequestTransmit = kDmaRequestTransmit);
		HDI08(const HDI08&) = delete;
		HDI08& operator=(const HDI08&) = delete;

		// Host side

		void writeRX(const TWord* _words, size_t _count);
		TWord readTX();
		void setHostFlags(uint8_t _hf0, uint8_t _hf1);
		void injectHostCommand(uint32_t _vector);
		bool hostCommandsFull() const;

		// DSP side

		TWord readStatusRegister();
		void writeStatusRegister(TWord) {}
		TWord readControlRegister() const { return m_hcr; }
		void writeControlRegister(TWord _value);
		TWord readPortControlRegister() const { return m_hpcr; }
		void writePortControlRegister(TWord _value);
		TWord readRX(Instruction _inst);
		void writeTX(TWord _value);
		TWord readHDR() const { return m_hdr; }
		void writeHDR(TWord _value);
		TWord readHDDR() const;
		void writeHDDR(TWord _value);

		// Service: instructions until the next one is due.
		uint32_t exec();
		void reset();

		static void setSymbols(Disassembler& _disasm);

		// What the board reads directly
		size_t rxQueueSize() const { return m_rxQueue.size(); }
		bool hasTX() const { return !m_txQueue.empty(); }
		size_t txQueueSize() const { return m_txQueue.size(); }

		// True (the default) queues every word the DSP writes; false models the single transmit register.
		void setTransmitQueued(const bool _queued) { m_transmitQueued = _queued; }
		bool isTransmitQueued() const { return m_transmitQueued; }

		void setTransmitCallback(std::function<void()> _callback) { m_callbackTx = std::move(_callback); }
		void setHdrCallback(std::function<void(TWord)> _callback) { m_callbackHdr = std::move(_callback); }

		bool isRxRequestPending() const { return m_rxRequestPending; }
		uint64_t getLastRxRequestTime() const { return m_lastRxRequestTime; }

		// Called after each word the DSP takes from the receive queue, and after each DSP write of HCR.
		std::function<void()> m_callbackRx = [] {};
		std::function<void()> m_callbackHostStateChanged = [] {};

	private:
		bool bit(const TWord _reg, const uint32_t _bit) const { return (_reg >> _bit) & 1; }
		uint64_t instructionCounter() const;
		void injectInterrupt(uint32_t _vector) const;
		bool triggerDma(uint32_t _source) const;

		TWord m_hsr = 0;
		TWord m_hcr = 0;
		TWord m_hpcr = 0;
		WordQueue m_rxQueue;
		WordQueue m_txQueue;
		IPeripherals& m_owner;
		std::atomic<int32_t> m_pendingTxReports{0};
		uint64_t m_lastRxRequestTime = 0;
		TWord m_hdr = 0;
		TWord m_hddr = 0;
		bool m_transmitQueued = true;
		std::function<void()> m_callbackTx;
		std::function<void(TWord)> m_callbackHdr;
		bool m_rxRequestPending = false;
		const uint32_t m_dmaRequestReceive;
		const uint32_t m_dmaRequestTransmit;
		Dma* const m_dma;

		// one log line per episode of a queue the board let run full or empty
		bool m_rxFullLogged = false;
		bool m_txFullLogged = false;
		bool m_txEmptyLogged = false;
		bool m_hostCommandsFullLogged = false;
	};
}
