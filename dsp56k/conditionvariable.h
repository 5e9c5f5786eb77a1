#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace dsp56k
{
	// A condition variable over one 32-bit wait word, built on Linux's futex.
	// A notify between reading the word and going to sleep changes the word, so the sleep returns at once;
	// a wake-up without a notify is possible, every caller re-tests its own condition.
	class ConditionVariable
	{
	public:
		void notify_one();
		void wait(std::unique_lock<std::mutex>& _lock);

	private:
		std::atomic<uint32_t> m_word{0};
	};
}
