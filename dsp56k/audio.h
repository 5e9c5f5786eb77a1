#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "ringbuffer.h"

namespace dsp56k
{
	// The audio end of a serial audio interface: frames for the DSP's receivers and frames its transmitters produced.
	class Audio
	{
	public:
		static constexpr uint32_t kMaxSlots = 32;
		static constexpr size_t kQueueCapacity = 32768;	// frames
		static constexpr size_t kTerminateFill = 16384;	// frames

		template<size_t N>
		struct Frame
		{
			using Entry = std::array<uint32_t, N>;

			std::array<Entry, kMaxSlots> slots{};
			uint32_t count = 0;

			uint32_t usedSlots() const { return count < kMaxSlots ? count : kMaxSlots; }
		};

		using RxFrame = Frame<4>;
		using TxFrame = Frame<6>;

		using RxQueue = RingBuffer<RxFrame, kQueueCapacity, true, false>;
		using TxQueue = RingBuffer<TxFrame, kQueueCapacity, true, false>;

		using AudioCallback = std::function<void(Audio*)>;
		using RxCallback = std::function<void(uint64_t&, RxFrame&)>;
		using TxCallback = std::function<void(uint64_t&, const TxFrame&)>;

		explicit Audio(bool _useRingBuffers);
		virtual ~Audio() = default;

		Audio(const Audio&) = delete;
		Audio& operator=(const Audio&) = delete;

		void setCallback(AudioCallback _callback);
		void setRxCallback(RxCallback _callback);
		void setTxCallback(TxCallback _callback);

		void readRXimpl(RxFrame& _frame);
		void writeTXimpl(const TxFrame& _frame);

		void terminate();
		bool isTerminated() const { return m_terminated.load(); }

		RxQueue& getAudioInputs() { return m_audioInputs; }
		TxQueue& getAudioOutputs() { return m_audioOutputs; }

		uint64_t getRxFrameCounter() const { return m_rxFrameCounter; }
		uint64_t getTxFrameCounter() const { return m_txFrameCounter; }

	private:
		// The default receive and transmit callbacks.
		void popInputFrame(uint64_t& _counter, RxFrame& _frame);
		void pushOutputFrame(uint64_t& _counter, const TxFrame& _frame);

		template<typename F>
		static void publish(std::atomic<F*>& _pointer, std::list<std::unique_ptr<F>>& _list, F _callback)
		{
			_list.push_back(std::make_unique<F>(std::move(_callback)));
			_pointer.store(_list.back().get());
		}

		std::atomic<AudioCallback*> m_callback{nullptr};
		std::list<std::unique_ptr<AudioCallback>> m_callbacks;
		const bool m_useRingBuffers;
		RxQueue m_audioInputs;
		TxQueue m_audioOutputs;
		std::atomic<bool> m_terminated{false};
		std::atomic<RxCallback*> m_rxCallback{nullptr};
		std::atomic<TxCallback*> m_txCallback{nullptr};
		std::list<std::unique_ptr<RxCallback>> m_rxCallbacks;
		std::list<std::unique_ptr<TxCallback>> m_txCallbacks;
		uint64_t m_rxFrameCounter = 0;
		uint64_t m_txFrameCounter = 0;

		// one log line per episode of an empty input or full output queue
		bool m_rxStarved = false;
		bool m_txOverflow = false;
	};

	// Only the slot count and the used entries travel through a queue; the rest of the destination keeps its contents.
	template<size_t N> void ringBufferCopy(Audio::Frame<N>& _dst, const Audio::Frame<N>& _src)
	{
		const uint32_t used = _src.usedSlots();
		_dst.count = _src.count;
		for(uint32_t i = 0; i < used; ++i)
			_dst.slots[i] = _src.slots[i];
	}
}
