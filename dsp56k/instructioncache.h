#pragma once

#include <array>
#include <cstdint>

#include "dsp56k/types.h"

namespace dsp56k
{
	// Bookkeeping of the DSP56300 instruction cache (8 sectors of 128 words) so that PLOCK, PFREE and
	// PFLUSHUN act on tags, lock flags and the LRU order. Execution never reads words from it.
	class InstructionCache
	{
	public:
		static constexpr uint32_t kSectorCount = 8;
		static constexpr uint32_t kSectorSize = 128;	// words
		static constexpr uint32_t kNoSector = kSectorCount;
		static constexpr TWord kTagMask = 0xffff80;
		static constexpr TWord kTagReset = 0xffff80;
		static constexpr TWord kEmptyWord = 0xffabcabc;

		InstructionCache() { reset(); }

		void reset();

		// Sector that holds the address, allocated in LRU order when needed; kNoSector when every sector is locked.
		uint32_t createSectorForAddress(TWord _address);

		// False when all sectors are locked.
		bool plock(TWord _address);
		void pfree();
		void pflushun() {}

		TWord getTag(const uint32_t _sector) const { return m_tags[_sector]; }
		bool isLocked(const uint32_t _sector) const { return m_locked[_sector] != 0; }
		TWord getWord(const uint32_t _sector, const uint32_t _index) const { return m_words[_sector][_index]; }
		bool isValid(const uint32_t _sector, const uint32_t _index) const { return m_valid[_sector][_index] != 0; }
		// Most recently used first.
		const std::array<uint32_t, kSectorCount>& getLruOrder() const { return m_lru; }

	private:
		void moveToFront(uint32_t _position);

		std::array<std::array<TWord, kSectorSize>, kSectorCount> m_words{};
		std::array<std::array<uint8_t, kSectorSize>, kSectorCount> m_valid{};
		std::array<TWord, kSectorCount> m_tags{};
		std::array<uint8_t, kSectorCount> m_locked{};
		std::array<uint32_t, kSectorCount> m_lru{};
	};
}
