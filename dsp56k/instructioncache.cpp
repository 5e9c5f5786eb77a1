/*
 * Tracks which address tag each cache sector holds, how recently it was used and whether it is
 * locked. createSectorForAddress finds or replaces a sector, plock locks the result and pfree
 * releases all locks.
 */
#include "dsp56k/instructioncache.h"

namespace dsp56k
{
	void InstructionCache::reset()
	{
		for(uint32_t s = 0; s < kSectorCount; ++s)
		{
			m_words[s].fill(kEmptyWord);
			m_valid[s].fill(0);
			m_tags[s] = kTagReset;
			m_locked[s] = 0;
			// Position 0 is the most recently used, so sector 0, placed last, is replaced first.
			m_lru[s] = kSectorCount - 1 - s;
		}
	}

	void InstructionCache::moveToFront(const uint32_t _position)
	{
		const uint32_t sector = m_lru[_position];
		for(uint32_t i = _position; i > 0; --i)
			m_lru[i] = m_lru[i - 1];
		// Moving position 2 of 7, 6, 5 gives 5, 7, 6.
		m_lru[0] = sector;
	}

	uint32_t InstructionCache::createSectorForAddress(const TWord _address)
	{
		const TWord tag = _address & kTagMask;

		for(uint32_t s = 0; s < kSectorCount; ++s)
		{
			if(m_tags[s] != tag)
				continue;
			for(uint32_t p = 0; p < kSectorCount; ++p)
			{
				if(m_lru[p] == s)
				{
					moveToFront(p);
					break;
				}
			}
			return s;
		}

		// the victim is the least recently used sector that is not locked
		for(uint32_t p = kSectorCount; p-- > 0;)
		{
			const uint32_t s = m_lru[p];
			if(m_locked[s])
				continue;
			moveToFront(p);
			m_tags[s] = tag;
			m_valid[s].fill(0);
			m_words[s].fill(kEmptyWord);
			return s;
		}
		return kNoSector;
	}

	bool InstructionCache::plock(const TWord _address)
	{
		const uint32_t s = createSectorForAddress(_address);
		// Reached when the tag is absent and all sectors are locked.
		if(s == kNoSector)
			return false;
		m_locked[s] = 1;
		return true;
	}

	void InstructionCache::pfree()
	{
		m_locked.fill(0);
	}
}
