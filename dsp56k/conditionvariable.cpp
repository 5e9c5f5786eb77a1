#include "conditionvariable.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dsp56k
{
	namespace
	{
		void futexWait(std::atomic<uint32_t>& _word, const uint32_t _expected)
		{
			// EINTR and EAGAIN (the word changed) both return: the caller re-tests its condition
			syscall(SYS_futex, reinterpret_cast<uint32_t*>(&_word), FUTEX_WAIT_PRIVATE, _expected, nullptr, nullptr, 0);
		}

		void futexWakeOne(std::atomic<uint32_t>& _word)
		{
			syscall(SYS_futex, reinterpret_cast<uint32_t*>(&_word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
		}

		static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "futex needs a plain 32-bit word");
	}

	void ConditionVariable::notify_one()
	{
		m_word.fetch_add(1);
		futexWakeOne(m_word);
	}

	void ConditionVariable::wait(std::unique_lock<std::mutex>& _lock)
	{
		const uint32_t value = m_word.load();
		_lock.unlock();	// throws std::system_error when the lock does not own its mutex
		futexWait(m_word, value);
		_lock.lock();
	}
}
