#include "memory.h"

#include <algorithm>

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

			if(!_mirrors.empty())
				LOG("Memory mirrors are not available without the host MMU, they are ignored");

			const size_t d = pSideSize;
			const size_t e = xyInternalSize;

			TWord* words = _words;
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
		m_opcodeFastLimit = _pSize ? _pSize - 1 : 0;
		m_fastLimit = m_size;
		if(c && !m_mmuBuffer)
		{
			m_fastLimit[MemArea_X] = std::min(m_size[MemArea_X], c);
			m_fastLimit[MemArea_Y] = std::min(m_size[MemArea_Y], c);
		}
	}

	Memory::~Memory() = default;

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
		_extensionWord = pSize && _address < pSize - 1 ? p[_address + 1] : 0;
	}

	void Memory::addSymbol(const char _area, const TWord _address, const std::string& _name)
	{
		m_symbols[_area][_address].names.insert(_name);
	}
}
