/*
 * Lays out the X, Y and P word memories and tracks which shared words code was made from. The
 * constructor takes host views when they are valid and one flat array otherwise, then derives the
 * limits that let the inline accessors skip translation and table lookups. Stores to shared X and
 * Y words consult a byte table; a marked word goes through writeOverCode, which clears the mark
 * and, when a core is set, has it clear its opcode cache for that address.
 */
#include "memory.h"

#include <algorithm>

#include "dsp.h"
#include "logging.h"

namespace dsp56k
{
	Memory::Memory(const IMemoryValidator& _validator, const TWord _pSize, const TWord _xySize, const TWord _externalStart,
		TWord* _words, const std::vector<MemoryMirror>& _mirrors)
		: m_validator(_validator)
		, m_size{_pSize, _xySize, _xySize}
		, m_externalMemAddress(_externalStart)
	{
		const TWord c = _externalStart;
		// External X and Y words live on the P side, so it must be large enough for whichever area
		// reaches further.
		const TWord pSideSize = c ? std::max(_pSize, _xySize) : _pSize;
		const TWord xyInternalSize = c ? c : _xySize;

		auto buffer = std::make_unique<MemoryBuffer>(pSideSize, xyInternalSize, c, _mirrors);

		if(buffer->isValid())
		{
			m_mmuBuffer = std::move(buffer);
			m_mem[MemArea_P] = m_mmuBuffer->getP();
			m_mem[MemArea_X] = m_mmuBuffer->getX();
			m_mem[MemArea_Y] = m_mmuBuffer->getY();
			m_mirrors = _mirrors;
		}
		else
		{
			buffer.reset();

			// m_mirrors stays empty on this path, so the mirror loops further down find nothing
			// and only the external range counts as shared.
			if(!_mirrors.empty())
				LOG("Memory mirrors are not available without the host MMU, they are ignored");

			const size_t d = pSideSize;
			const size_t e = xyInternalSize;

			TWord* words = _words;
			// A caller's array is used as it is and must hold d + 2 * e words; only the array made
			// here is zeroed.
			if(!words)
			{
				m_ownWords.assign(d + 2 * e, 0);
				words = m_ownWords.data();
			}

			if(e < d)
			{
				m_mem[MemArea_X] = words;
				m_mem[MemArea_Y] = words + e;
				m_mem[MemArea_P] = words + 2 * e;
			}
			else
			{
				m_mem[MemArea_P] = words;
				m_mem[MemArea_X] = words + d;
				m_mem[MemArea_Y] = words + d + e;
			}
		}

		m_memXYP = {m_mem[MemArea_X], m_mem[MemArea_Y], m_mem[MemArea_P]};
		// The quick opcode read takes two words, so the last P address is excluded; an empty P
		// gives 0 instead of wrapping round.
		m_opcodeFastLimit = _pSize ? _pSize - 1 : 0;
		m_fastLimit = m_size;
		if(c && !m_mmuBuffer)
		{
			m_fastLimit[MemArea_X] = std::min(m_size[MemArea_X], c);
			m_fastLimit[MemArea_Y] = std::min(m_size[MemArea_Y], c);
		}

		m_writeFastLimit = m_fastLimit;
		if(c)
		{
			// A mirror may begin below the external start, and stores there must also leave the
			// quick path to reach the table.
			m_sharedStart = c;
			for(const auto& m : m_mirrors)
				m_sharedStart = std::min(m_sharedStart, m.first);
			m_writeFastLimit[MemArea_X] = std::min(m_fastLimit[MemArea_X], m_sharedStart);
			m_writeFastLimit[MemArea_Y] = std::min(m_fastLimit[MemArea_Y], m_sharedStart);

			// with the views, what block code stores directly: below the views' end; otherwise the external words
			// behind X and Y, which are P words
			if(m_mmuBuffer)
			{
				m_storeTable = m_mmuBuffer->getStoreTable();
				m_storeTableLimit = std::max(m_size[MemArea_P], std::min(c, m_size[MemArea_X]));
			}
			else
			{
				m_ownStoreTable.assign(std::max(m_size[MemArea_P], m_size[MemArea_X]), kStorePlain);
				m_storeTable = m_ownStoreTable.data();
				m_storeTableLimit = static_cast<TWord>(m_ownStoreTable.size());
			}
			std::fill_n(m_storeTable, m_storeTableLimit, kStorePlain);

			// the views show the shared words in X and Y up to the area's size; the plain layout has them in P
			if(!m_mmuBuffer)
				m_sharedArea = {MemArea_P, MemArea_P, MemArea_P};
			// Without views, a start of 0x4000 and a P size of 0x6000 give 0x2000 X and Y
			// addresses whose stores land in P.
			const TWord sharedEnd = m_mmuBuffer ? m_size[MemArea_X] : m_size[MemArea_P];
			if(sharedEnd > m_sharedStart)
				m_sharedCount[MemArea_X] = m_sharedCount[MemArea_Y] = sharedEnd - m_sharedStart;
		}
	}

	bool Memory::isSharedWithP(const TWord _address) const
	{
		if(m_externalMemAddress && _address >= m_externalMemAddress)
			return true;
		for(const auto& m : m_mirrors)
		{
			if(_address >= m.first && _address - m.first < m.count)
				return true;
		}
		return false;
	}

	void Memory::setCodeMark(const TWord _pAddress, const uint8_t _value)
	{
		if(!m_storeTable)
			return;
		const auto set = [&](const TWord _a)
		{
			if(_a < m_storeTableLimit && isSharedWithP(_a))
				m_storeTable[_a] = _value;
		};
		set(_pAddress);

		// the external word behind an internal alias, and every internal alias of it
		TWord external = _pAddress;
		for(const auto& m : m_mirrors)
		{
			if(_pAddress >= m.first && _pAddress - m.first < m.count)
			{
				// With first 0x100, target 0x4000 and count 0x10, P address 0x105 maps to external
				// 0x4005; the next loop then reaches the other aliases of that word.
				external = _pAddress - m.first + m.target;
				set(external);
				break;
			}
		}
		for(const auto& m : m_mirrors)
		{
			if(external >= m.target && external - m.target < m.count)
				set(external - m.target + m.first);
		}
	}

	void Memory::writeOverCode(const EMemArea _area, const TWord _address, const TWord _value)
	{
		TWord& word = m_mem[_area][_address];
		const TWord old = word;
		word = _value & 0xffffff;
		// Rewriting the same value leaves the code valid, so its mark and cache entry stay.
		if(old == word)
			return;
		// nothing is made from the word any more once its code is dropped
		setCodeMark(_address, kStorePlain);
		if(m_dsp)
			m_dsp->clearOpcodeCache(_address);
	}

	Memory::~Memory() = default;

	void Memory::clear()
	{
		// the views alias the shared words between the areas: each is cleared through every area that shows it
		for(const auto area : {MemArea_P, MemArea_X, MemArea_Y})
			std::fill_n(m_mem[area], m_fastLimit[area], TWord{0});
		if(m_storeTable)
			std::fill_n(m_storeTable, m_storeTableLimit, kStorePlain);
	}

	TWord Memory::get(EMemArea, const TWord _address, OutOfRange) const
	{
		LOG("DSP 56300 ERROR: " << "Memory Read: " << HEX(_address));
		return 0;
	}

	void Memory::getOpcodeAtEnd(const TWord _address, TWord& _opcode, TWord& _extensionWord) const
	{
		const TWord pSize = m_size[MemArea_P];
		const TWord* p = m_memXYP[2];

		_opcode = _address < pSize ? p[_address] : 0;
		// Testing pSize first keeps pSize - 1 from wrapping when P is empty.
		_extensionWord = pSize && _address < pSize - 1 ? p[_address + 1] : 0;
	}

	void Memory::addSymbol(const char _area, const TWord _address, const std::string& _name)
	{
		m_symbols[_area][_address].names.insert(_name);
	}
}
