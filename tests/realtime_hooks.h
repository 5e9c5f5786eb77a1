#pragma once

// The replacements behind realtime::Counter: include this in exactly one source file of an executable.
// With glibc, malloc, calloc and realloc are counted as well (JUCE allocates through them); under the address
// sanitizer, whose allocator they would bypass, only operator new is.

#include <cstdlib>
#include <new>

#include <pthread.h>

#include "realtime_counter.h"

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define REALTIME_COUNTS_MALLOC 1

extern "C"
{
	void* __libc_malloc(std::size_t _size);
	void* __libc_calloc(std::size_t _count, std::size_t _size);
	void* __libc_realloc(void* _p, std::size_t _size);

	void* malloc(const std::size_t _size) noexcept
	{
		if(realtime::t_counting)
			++realtime::t_heapCalls;
		return __libc_malloc(_size);
	}

	void* calloc(const std::size_t _count, const std::size_t _size) noexcept
	{
		if(realtime::t_counting)
			++realtime::t_heapCalls;
		return __libc_calloc(_count, _size);
	}

	void* realloc(void* _p, const std::size_t _size) noexcept
	{
		if(realtime::t_counting)
			++realtime::t_heapCalls;
		return __libc_realloc(_p, _size);
	}
}
#else
#define REALTIME_COUNTS_MALLOC 0
#endif

void* operator new(const std::size_t _size)
{
	if(!REALTIME_COUNTS_MALLOC && realtime::t_counting)
		++realtime::t_heapCalls;
	if(void* p = std::malloc(_size ? _size : 1))
		return p;
	throw std::bad_alloc();
}

void* operator new[](const std::size_t _size) { return ::operator new(_size); }

// What this operator new returns, these free; a sanitizer's own delete would call it a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* _p) noexcept { std::free(_p); }
void operator delete(void* _p, std::size_t) noexcept { std::free(_p); }
void operator delete[](void* _p) noexcept { std::free(_p); }
void operator delete[](void* _p, std::size_t) noexcept { std::free(_p); }
#pragma GCC diagnostic pop

#if defined(__GLIBC__)
#include <dlfcn.h>

namespace realtime
{
	// The C library's own lock (glibc's dlsym takes its locks without the replacement), looked up when the
	// program starts so that the lookup's allocations are never counted.
	inline int (*realMutexLock())(pthread_mutex_t*)
	{
		static const auto real = reinterpret_cast<int (*)(pthread_mutex_t*)>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
		return real;
	}
	const auto g_mutexLockAtStart = realMutexLock();
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* _mutex) noexcept
{
	if(realtime::t_counting)
		++realtime::t_locks;
	return realtime::realMutexLock()(_mutex);
}
#endif
