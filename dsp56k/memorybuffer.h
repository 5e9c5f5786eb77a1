#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "types.h"

namespace dsp56k
{
	// Internal addresses [first, first + count) are the same words as external [target, target + count), in X, Y and P.
	struct MemoryMirror
	{
		uint32_t first = 0;
		uint32_t count = 0;
		uint32_t target = 0;
	};

	// Thin layer over the host's virtual memory: one shared-memory backing store, one reserved
	// address range, and fixed mappings of the store into that range.
	class MmuHelper
	{
	public:
		MmuHelper() = default;
		MmuHelper(const MmuHelper&) = delete;
		MmuHelper& operator=(const MmuHelper&) = delete;
		~MmuHelper();

		void* reserveAddressRange(size_t _bytes);
		bool createBackingStore(size_t _bytes);
		void* mapRegion(size_t _fileOffset, size_t _bytes, void* _hostAddress);
		// Private zero-filled memory of this process inside the reservation, pages taken on first write.
		void* mapPrivateRegion(size_t _bytes, void* _hostAddress);
		bool unmapRegion(void* _hostAddress);
		void closeBackingStore();
		void releaseAll();

		void* getReservedBase() const { return m_reservedBase; }
		size_t getReservedSize() const { return m_reservedSize; }
		const std::map<void*, size_t>& getMappedRegions() const { return m_regions; }

	protected:
		int m_fd = -1;
		void* m_reservedBase = nullptr;
		size_t m_reservedSize = 0;
		std::map<void*, size_t> m_regions;
	};

	// The X, Y and P windows of 16M words each, mapped so that the external range and mirrored
	// ranges are the same physical pages in every window and every 24-bit address is backed; behind them
	// one byte for every 24-bit address, within a 32-bit displacement of every window (see Memory's store
	// table).
	class MemoryBuffer : public MmuHelper
	{
	public:
		static constexpr size_t kWindowBytes = 0x4000000;
		static constexpr size_t kStoreTableBytes = 0x1000000;
		static constexpr size_t kReservedBytes = kWindowBytes * 3 + kStoreTableBytes;
		static constexpr TWord kWindowWords = 0x1000000;
		static constexpr TWord kScratchWords = 0x100000;

		MemoryBuffer(TWord _pSideSize, TWord _xyInternalSize, TWord _externalStart, const std::vector<MemoryMirror>& _mirrors);

		bool isValid() const { return m_success; }

		TWord* getX() const { return m_bufferX; }
		TWord* getY() const { return m_bufferY; }
		TWord* getP() const { return m_bufferP; }
		uint8_t* getStoreTable() const { return m_storeTable; }

		// Size in bytes of the shared-memory object for the given sizes in words.
		static size_t backingStoreBytes(TWord _pSideSize, TWord _xyInternalSize, TWord _externalStart);

		static bool validateMirrors(TWord _externalStart, TWord _sideSize, const std::vector<MemoryMirror>& _mirrors);

	private:
		// Maps the three windows over a backing store for sides of _sideSize words whose external memory starts at
		// _externalStart.
		bool setup(TWord _sideSize, TWord _externalStart, const std::vector<MemoryMirror>& _mirrors);
		bool mapWords(TWord* _window, TWord _firstWord, TWord _wordCount, size_t _storeWord);
		bool selfTest(TWord _externalStart, const std::vector<MemoryMirror>& _mirrors);

		TWord* m_bufferX = nullptr;
		TWord* m_bufferY = nullptr;
		TWord* m_bufferP = nullptr;
		uint8_t* m_storeTable = nullptr;
		bool m_success = false;
	};
}
