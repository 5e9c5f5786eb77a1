#pragma once

// Counts what the calling thread does that a real-time thread must not: heap allocations (operator new, and with
// glibc malloc, calloc and realloc) and pthread mutex locks (std::mutex and most library locks). The counting
// replacements are in realtime_hooks.h, which exactly one source file of the executable includes.

#include <cstddef>
#include <cstdint>

namespace realtime
{
	inline thread_local bool t_counting = false;
	inline thread_local uint64_t t_heapCalls = 0;
	inline thread_local uint64_t t_locks = 0;

	// Counts this thread's heap allocations and locks for as long as it lives.
	class Counter
	{
	public:
		Counter() : m_heap(t_heapCalls), m_locks(t_locks), m_wasCounting(t_counting) { t_counting = true; }
		~Counter() { t_counting = m_wasCounting; }
		Counter(const Counter&) = delete;
		Counter& operator=(const Counter&) = delete;

		uint64_t heapCalls() const { return t_heapCalls - m_heap; }
		uint64_t locks() const { return t_locks - m_locks; }

	private:
		uint64_t m_heap;
		uint64_t m_locks;
		bool m_wasCounting;
	};
}
