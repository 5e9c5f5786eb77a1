/*
 * Builds the DSP's X, Y and P memories as three host address windows that share physical pages.
 * One address range is reserved, one shared-memory object is created, and pieces of that object
 * are then mapped at fixed places in the range, so two windows share a word when both map the same
 * store offset. The constructor checks its sizes, maps, then proves the sharing with a self test;
 * only after that does the buffer count as valid. The mapping helper records its regions and
 * undoes them on destruction, so a setup that stops halfway needs no cleanup of its own.
 */
#include "memorybuffer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "logging.h"

namespace dsp56k
{
	namespace
	{
		// Part of the object name, so that one helper creating several stores in turn never asks
		// for the same name twice.
		std::atomic<uint32_t> g_backingStoreCounter{0};

		constexpr size_t kWordBytes = sizeof(TWord);

		const char* const kTestTexts[] =
		{
			"m_x[internalEnd-1] == 0x111111 ? = ",
			"m_y[internalEnd-1] == 0x222222 ? = ",
			"m_p[internalEnd-1] == 0x333333 ? = ",
			"m_x[_externalMemAddress+0] == 0x444444 ? = ",
			"m_y[_externalMemAddress+0] == 0x444444 ? = ",
			"m_p[_externalMemAddress+0] == 0x444444 ? = ",
			"m_x[_externalMemAddress+1] == 0x555555 ? = ",
			"m_y[_externalMemAddress+1] == 0x555555 ? = ",
			"m_p[_externalMemAddress+1] == 0x555555 ? = ",
			"m_x[_externalMemAddress+2] == 0x666666 ? = ",
			"m_y[_externalMemAddress+2] == 0x666666 ? = ",
			"m_p[_externalMemAddress+2] == 0x666666 ? = ",
		};
	}

	// MmuHelper

	MmuHelper::~MmuHelper()
	{
		releaseAll();
	}

	void* MmuHelper::reserveAddressRange(const size_t _bytes)
	{
		// MAP_NORESERVE matters because the range is far larger than what gets touched; fixed
		// mappings replace its pages later.
		void* p = mmap(nullptr, _bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

		if(p == MAP_FAILED)
		{
			LOG("MmuHelper: mmap failed to reserve address range");
			return nullptr;
		}

		m_reservedBase = p;
		m_reservedSize = _bytes;
		return p;
	}

	bool MmuHelper::createBackingStore(const size_t _bytes)
	{
		// Closing the old descriptor does not disturb existing mappings, which keep their own
		// reference to the object.
		closeBackingStore();

		std::stringstream name;
		name << "dsp_" << std::hex << getpid() << '_' << reinterpret_cast<uintptr_t>(this) << '_' << g_backingStoreCounter.fetch_add(1);

		const int fd = shm_open(name.str().c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);

		if(fd < 0)
		{
			LOG("MmuHelper: shm_open failed, err " << errno);
			return false;
		}

		// the object lives on through the descriptor, nothing is left behind in /dev/shm
		shm_unlink(name.str().c_str());

		// A new object has size zero, and touching a mapped page beyond its end raises SIGBUS, so
		// it is sized before anything is mapped.
		if(ftruncate(fd, static_cast<off_t>(_bytes)) != 0)
		{
			LOG("MmuHelper: Failed to ftruncate to size of " << _bytes);
			close(fd);
			return false;
		}

		m_fd = fd;
		return true;
	}

	void* MmuHelper::mapRegion(const size_t _fileOffset, const size_t _bytes, void* _hostAddress)
	{
		errno = 0;

		// a fixed mapping replaces whatever is there, so it must stay inside our own reservation
		const auto host = reinterpret_cast<uintptr_t>(_hostAddress);
		const auto base = reinterpret_cast<uintptr_t>(m_reservedBase);
		// The size comparison comes before the subtraction, which would wrap for a request larger
		// than the reservation. A failed check skips mmap and reports MAP_FAILED, so both kinds of
		// failure share the path below.
		const bool inside = m_reservedBase && host >= base && _bytes <= m_reservedSize && host - base <= m_reservedSize - _bytes;

		void* p = inside ? mmap(_hostAddress, _bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m_fd, static_cast<off_t>(_fileOffset)) : MAP_FAILED;

		if(p != _hostAddress)
		{
			LOG("MmuHelper: Failed to create memory mapping, err " << errno << ", ptr=" << HEX(p) << " but requested " << HEX(_hostAddress));
			return nullptr;
		}

		// Locking is a wish, not a need: an unprivileged process may lock only a few MB.
		mlock(p, _bytes);

		m_regions.emplace(p, _bytes);
		return p;
	}

	void* MmuHelper::mapPrivateRegion(const size_t _bytes, void* _hostAddress)
	{
		errno = 0;

		const auto host = reinterpret_cast<uintptr_t>(_hostAddress);
		const auto base = reinterpret_cast<uintptr_t>(m_reservedBase);
		const bool inside = m_reservedBase && host >= base && _bytes <= m_reservedSize && host - base <= m_reservedSize - _bytes;

		void* p = inside ? mmap(_hostAddress, _bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0) : MAP_FAILED;

		if(p != _hostAddress)
		{
			LOG("MmuHelper: Failed to create private mapping, err " << errno << ", ptr=" << HEX(p) << " but requested " << HEX(_hostAddress));
			return nullptr;
		}

		m_regions.emplace(p, _bytes);
		return p;
	}

	bool MmuHelper::unmapRegion(void* _hostAddress)
	{
		const auto it = m_regions.find(_hostAddress);

		if(it == m_regions.end())
		{
			LOG("MmuHelper: Failed to unmap memory, pointer not found");
			return false;
		}

		const size_t bytes = it->second;

		munlock(_hostAddress, bytes);

		// an inaccessible placeholder keeps the hole in the reservation filled
		errno = 0;
		void* p = mmap(_hostAddress, bytes, PROT_NONE, MAP_ANONYMOUS | MAP_PRIVATE | MAP_FIXED | MAP_NORESERVE, -1, 0);

		m_regions.erase(it);

		if(p != _hostAddress)
		{
			LOG("MmuHelper: Failed to unmap memory, err " << errno);
			return false;
		}
		return true;
	}

	void MmuHelper::closeBackingStore()
	{
		if(m_fd < 0)
			return;

		if(close(m_fd) != 0)
			LOG("MmuHelper: Failed to close file descriptor " << m_fd);

		m_fd = -1;
	}

	void MmuHelper::releaseAll()
	{
		// This ends even if a host call fails, because unmapRegion erases the entry in either
		// case.
		while(!m_regions.empty())
			unmapRegion(m_regions.begin()->first);

		if(m_reservedBase)
		{
			munmap(m_reservedBase, m_reservedSize);
			m_reservedBase = nullptr;
			m_reservedSize = 0;
		}

		closeBackingStore();
	}

	// MemoryBuffer

	MemoryBuffer::MemoryBuffer(const TWord _pSideSize, const TWord _xyInternalSize, const TWord _externalStart, const std::vector<MemoryMirror>& _mirrors)
	{
		const TWord s = std::max(_pSideSize, _xyInternalSize);
		const TWord c = _externalStart;

		// External memory must start above zero and below the side size; otherwise the object is
		// left with isValid() false.
		if(c == 0 || c >= s)
			return;

		if(!validateMirrors(c, s, _mirrors))
			return;

		if(!setup(s, c, _mirrors))
			return;

		if(!selfTest(c, _mirrors))
			return;

		LOG("MMU based DSP memory setup successful");
		m_success = true;
	}

	size_t MemoryBuffer::backingStoreBytes(const TWord _pSideSize, const TWord _xyInternalSize, const TWord _externalStart)
	{
		const size_t s = std::max(_pSideSize, _xyInternalSize);
		const size_t c = _externalStart;
		// Equals three internal parts plus one external part, in four-byte words: (3c + (s - c)) *
		// 4. With c = 0x100000 and s = 0x400000 that is 0x1800000 bytes, and the scratch area adds
		// 0x400000.
		return s * 4 + c * 8 + kScratchWords * kWordBytes;
	}

	bool MemoryBuffer::validateMirrors(const TWord _externalStart, const TWord _sideSize, const std::vector<MemoryMirror>& _mirrors)
	{
		// 64-bit sums so that huge counts cannot wrap around the checks
		uint64_t previousEnd = 1;

		for(const auto& m : _mirrors)
		{
			const uint64_t end = uint64_t(m.first) + m.count;

			// Mirrors must be sorted, non-empty and free of overlap, since setup walks them in a
			// single pass. Starting at 1 keeps word 0 unmirrored, which gives selfTest an internal
			// word below the first mirror.
			if(m.count == 0 || m.first < previousEnd || end > _externalStart)
				return false;
			if(m.target < _externalStart || uint64_t(m.target) + m.count > _sideSize)
				return false;

			previousEnd = end;
		}
		return true;
	}

	bool MemoryBuffer::mapWords(TWord* _window, const TWord _firstWord, const TWord _wordCount, const size_t _storeWord)
	{
		// Empty pieces occur when two mirrors touch or one ends at the external start; mmap
		// rejects a zero length.
		if(_wordCount == 0)
			return true;

		return mapRegion(_storeWord * kWordBytes, size_t(_wordCount) * kWordBytes, _window + _firstWord) != nullptr;
	}

	bool MemoryBuffer::setup(const TWord _sideSize, const TWord _externalStart, const std::vector<MemoryMirror>& _mirrors)
	{
		auto* base = static_cast<uint8_t*>(reserveAddressRange(kReservedBytes));
		if(!base)
			return false;

		if(!createBackingStore(backingStoreBytes(_sideSize, _sideSize, _externalStart)))
			return false;

		// Store order in words: internal X, Y, P, then the external part once, then scratch.
		const size_t externalStore = size_t(_externalStart) * 3;
		const size_t scratchStore = externalStore + (_sideSize - _externalStart);

		TWord* windows[3] =
		{
			reinterpret_cast<TWord*>(base),
			reinterpret_cast<TWord*>(base + kWindowBytes),
			reinterpret_cast<TWord*>(base + kWindowBytes * 2)
		};

		// internal words of X, Y and P, with mirrored pieces taken from the external store
		for(size_t w = 0; w < 3; ++w)
		{
			const size_t internalStore = size_t(_externalStart) * w;
			TWord pos = 0;

			for(const auto& m : _mirrors)
			{
				// Example for Y with external start 0x100000 and a mirror of 0x10000 words from
				// 0x80000 to 0x200000: words 0 to 0x7ffff use store word 0x100000 onwards, the
				// mirror uses 0x300000 + 0x100000 = 0x400000, and the rest resumes at 0x190000.
				if(!mapWords(windows[w], pos, m.first - pos, internalStore + pos))
					return false;
				if(!mapWords(windows[w], m.first, m.count, externalStore + (m.target - _externalStart)))
					return false;
				pos = m.first + m.count;
			}

			if(!mapWords(windows[w], pos, _externalStart - pos, internalStore + pos))
				return false;
		}

		m_bufferX = windows[0];
		m_bufferY = windows[1];
		m_bufferP = windows[2];

		for(auto* window : windows)
		{
			if(!mapWords(window, _externalStart, _sideSize - _externalStart, externalStore))
				return false;
		}

		// everything above the memory size aliases one small scratch area
		if(_sideSize <= 0xFFFFFF)
		{
			for(auto* window : windows)
			{
				for(TWord a = _sideSize; a < kWindowWords; a += kScratchWords)
				{
					// The last piece may be short: from 0xf80000 only 0x80000 words remain in the
					// window.
					const TWord count = std::min(kScratchWords, kWindowWords - a);
					if(!mapWords(window, a, count, scratchStore))
						return false;
				}
			}
		}

		// Lies directly behind the three windows, at offset 0xc000000, and takes nothing from the
		// store.
		m_storeTable = static_cast<uint8_t*>(mapPrivateRegion(kStoreTableBytes, base + kWindowBytes * 3));
		return m_storeTable != nullptr;
	}

	bool MemoryBuffer::selfTest(const TWord _externalStart, const std::vector<MemoryMirror>& _mirrors)
	{
		TWord* x = m_bufferX;
		TWord* y = m_bufferY;
		TWord* p = m_bufferP;

		// The probe word must not be mirrored, or the three windows would overwrite each other's
		// value there.
		const TWord i = _mirrors.empty() ? _externalStart - 1 : _mirrors.front().first - 1;

		x[i] = 0x111111;
		y[i] = 0x222222;
		p[i] = 0x333333;

		// Decoys go in through two windows first and the real value through the third. If a window
		// has pages of its own, its read still returns 0xabcdef and the comparison fails.
		y[_externalStart] = p[_externalStart] = 0xabcdef;
		x[_externalStart + 1] = p[_externalStart + 1] = 0xabcdef;
		x[_externalStart + 2] = y[_externalStart + 2] = 0xabcdef;

		x[_externalStart] = 0x444444;
		y[_externalStart + 1] = 0x555555;
		p[_externalStart + 2] = 0x666666;

		const TWord values[] =
		{
			x[i], y[i], p[i],
			x[_externalStart], y[_externalStart], p[_externalStart],
			x[_externalStart + 1], y[_externalStart + 1], p[_externalStart + 1],
			x[_externalStart + 2], y[_externalStart + 2], p[_externalStart + 2],
		};

		const TWord expected[] =
		{
			0x111111, 0x222222, 0x333333,
			0x444444, 0x444444, 0x444444,
			0x555555, 0x555555, 0x555555,
			0x666666, 0x666666, 0x666666,
		};

		bool ok = true;
		for(size_t k = 0; k < std::size(values); ++k)
			ok &= values[k] == expected[k];

		if(ok)
		{
			// a fresh memory reads zero everywhere, as in the fallback layout
			x[i] = y[i] = p[i] = 0;
			// Clearing through X is enough, as the test has just shown that Y and P see the same
			// words.
			x[_externalStart] = x[_externalStart + 1] = x[_externalStart + 2] = 0;
			return true;
		}

		LOG("MMU based DSP memory setup FAILED, test has failed:");

		for(size_t k = 0; k < std::size(values); ++k)
			LOG(kTestTexts[k] << HEX(values[k]));

		uintptr_t previous = 0;
		for(const auto& [address, length] : m_regions)
		{
			const auto a = reinterpret_cast<uintptr_t>(address);
			LOG("Mapped: at " << HEX(a) << ", size " << HEX(length) << ", ptrDiff " << HEX(a - previous));
			previous = a;
		}

		return false;
	}
}
