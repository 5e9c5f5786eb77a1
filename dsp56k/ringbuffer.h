#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

#include "conditionvariable.h"

namespace dsp56k
{
	// Copies one queue element; types that only use part of themselves (audio frames) overload it.
	template<typename T> void ringBufferCopy(T& _dst, const T& _src)
	{
		_dst = _src;
	}

	// Moves one queue element into or out of its place; what gains nothing by moving is copied as above.
	template<typename T> void ringBufferMove(T& _dst, T& _src)
	{
		if constexpr (std::is_trivially_copyable_v<T>)
			ringBufferCopy(_dst, static_cast<const T&>(_src));
		else
			_dst = std::move(_src);
	}

	namespace ringBufferDetail
	{
		// One counting semaphore: an atomic fast path, a mutex and a condition variable only when a side must sleep.
		// Valid for exactly one waiter at a time, which one producer and one consumer guarantee.
		class Semaphore
		{
		public:
			explicit Semaphore(const int32_t _count) : m_count(_count) {}

			void wait()
			{
				if(m_count.fetch_sub(1) > 0)
					return;
				std::unique_lock lock(m_mutex);
				while(m_wakeCount == 0)
					m_cv.wait(lock);
				--m_wakeCount;
			}

			void signal()
			{
				if(m_count.fetch_add(1) + 1 != 0)
					return;
				{
					std::unique_lock lock(m_mutex);
					++m_wakeCount;
				}
				m_cv.notify_one();
			}

		private:
			std::atomic<int32_t> m_count;
			std::mutex m_mutex;
			ConditionVariable m_cv;
			uint32_t m_wakeCount = 0;
		};

		template<typename T, size_t C, bool Inline> struct Storage;

		template<typename T, size_t C> struct Storage<T, C, true>
		{
			T& operator[](const size_t _i) { return m_data[_i]; }
			const T& operator[](const size_t _i) const { return m_data[_i]; }
			std::array<T, C> m_data{};
		};

		// One block allocated at construction. Plain-word elements (the audio frames) come zero-filled straight
		// from the system, which maps the pages on first use instead of writing megabytes up front: mapped, not
		// through the heap, which would hand a block this size back from a freed one and clear all of it. Other
		// element types are value-initialised on the heap.
		template<typename T, size_t C> struct Storage<T, C, false>
		{
			static constexpr bool kZeroFilled = std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
			static constexpr size_t kBytes = C * sizeof(T);

			struct Release
			{
				void operator()(T* _p) const
				{
					if constexpr (kZeroFilled)
						munmap(_p, kBytes);
					else
						delete[] _p;
				}
			};

			static T* allocate()
			{
				if constexpr (kZeroFilled)
				{
					void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
					if(p == MAP_FAILED)
						throw std::bad_alloc();
					return static_cast<T*>(p);
				}
				else
				{
					return new T[C]();
				}
			}

			T& operator[](const size_t _i) { return m_data[_i]; }
			const T& operator[](const size_t _i) const { return m_data[_i]; }
			std::unique_ptr<T[], Release> m_data{allocate()};
		};
	}

	// Fixed-capacity FIFO for one producer and one consumer. push_back waits while the queue is full and
	// pop_front while it is empty, so a caller that must never wait checks size() / full() / empty() first.
	template<typename T, size_t Capacity, bool B3, bool InlineStorage>
	class RingBuffer
	{
		static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
		static_assert(B3, "only the semaphore-counted form is implemented");

	public:
		RingBuffer() = default;
		RingBuffer(const RingBuffer&) = delete;
		RingBuffer& operator=(const RingBuffer&) = delete;

		static constexpr size_t capacity() { return Capacity; }

		void push_back(const T& _value)
		{
			push([&](T& _slot) { ringBufferCopy(_slot, _value); });
		}

		void push_back(T&& _value)
		{
			push([&](T& _slot) { ringBufferMove(_slot, _value); });
		}

		T pop_front()
		{
			T result{};
			pop_front(result);
			return result;
		}

		void pop_front(T& _out)
		{
			m_used.wait();
			ringBufferMove(_out, m_storage[m_readCount.load(std::memory_order_relaxed) & (Capacity - 1)]);
			m_readCount.fetch_add(1, std::memory_order_release);
			m_free.signal();
		}

		const T& front() const
		{
			return m_storage[m_readCount.load(std::memory_order_relaxed) & (Capacity - 1)];
		}

		// The oldest element in place; only for the consumer, or for a producer on the consumer's thread
		// (a single transmit register that a new word overwrites while the host has not taken the old one).
		T& front()
		{
			return m_storage[m_readCount.load(std::memory_order_relaxed) & (Capacity - 1)];
		}

		size_t size() const
		{
			return static_cast<size_t>(m_writeCount.load(std::memory_order_acquire) - m_readCount.load(std::memory_order_acquire));
		}

		bool empty() const { return size() == 0; }
		bool full() const { return size() >= Capacity; }

	private:
		template<typename Fill> void push(Fill&& _fill)
		{
			m_free.wait();
			_fill(m_storage[m_writeCount.load(std::memory_order_relaxed) & (Capacity - 1)]);
			m_writeCount.fetch_add(1, std::memory_order_release);
			m_used.signal();
		}

		ringBufferDetail::Storage<T, Capacity, InlineStorage> m_storage;
		std::atomic<uint64_t> m_writeCount{0};
		std::atomic<uint64_t> m_readCount{0};
		ringBufferDetail::Semaphore m_used{0};
		ringBufferDetail::Semaphore m_free{static_cast<int32_t>(Capacity)};
	};
}
