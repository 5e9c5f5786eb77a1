#include "virusc/machine.h"

#include "dsp56k/dsp.h"
#include "dsp56k/dspboot.h"

namespace virusc
{
	namespace
	{
		constexpr uint8_t kIcrRREQ = 0x01;
		constexpr uint8_t kIcrTREQ = 0x02;
		constexpr uint8_t kIcrHostFlags = 0x18;	// HF0, HF1
		constexpr uint8_t kIcrHLEND = 0x20;

		constexpr uint32_t kServerOpenFirst = 0x100000;	// a zero-length header at these addresses opens the side channel
		constexpr uint32_t kServerOpenLast = 0x1000ff;
		constexpr uint32_t kServerStoreFirst = 0x100000;
		constexpr uint32_t kServerStoreLast = 0x10ffff;
		constexpr uint32_t kServerClose = 0x606060;
		constexpr uint8_t kServerReadRequest = 0x20;	// low byte of a word asking for the next stored byte
		constexpr uint32_t kServerExhausted = 0xff00ff;
	}

	bool Machine::rxQueueHasRoom()
	{
		return !dsp->running || dsp->hdi08().rxQueueSize() < 2;
	}

	void Machine::takeDspWord()
	{
		if(rxWordValid || !dsp->hdi08().hasTX())
			return;
		rxWord = dsp->hdi08().readTX() & 0xffffff;
		rxWordValid = true;
	}

	void Machine::refreshHostPort()
	{
		if(!dsp->running)
			return;
		takeDspWord();
		hostRequest = ((ICR & kIcrRREQ) && rxWordValid) || ((ICR & kIcrTREQ) && rxQueueHasRoom());
		mcu.setInt0(!hostRequest);
	}

	uint8_t Machine::hostReadRegister(const int _r)
	{
		++hostAccesses;
		if(dsp->running)
			takeDspWord();

		const bool hlend = (ICR & kIcrHLEND) != 0;
		uint8_t value = 0xff;
		switch(_r)
		{
		case 0:	value = ICR; break;
		case 1:	value = CVR; break;
		case 2:
			{
				const bool txde = rxQueueHasRoom();
				const bool trdy = !dsp->running || dsp->hdi08().rxQueueSize() == 0;
				const auto hcr = dsp->hdi08().readControlRegister();
				const bool hreq = ((ICR & kIcrRREQ) && rxWordValid) || ((ICR & kIcrTREQ) && txde);
				value = static_cast<uint8_t>((rxWordValid ? 0x01 : 0) | (txde ? 0x02 : 0) | (trdy ? 0x04 : 0) |
					(((hcr >> dsp56k::HDI08::HCR_HF2) & 3) << 3) | (hreq ? 0x80 : 0));
				break;
			}
		case 3:	value = IVR; break;
		case 5:	value = static_cast<uint8_t>(rxWord >> (hlend ? 0 : 16)); break;
		case 6:	value = static_cast<uint8_t>(rxWord >> 8); break;
		case 7:
			value = static_cast<uint8_t>(rxWord >> (hlend ? 16 : 0));
			rxWordValid = false;
			break;
		default:
			break;
		}
		refreshHostPort();
		return value;
	}

	void Machine::hostWriteRegister(const int _r, const uint8_t _v)
	{
		++hostAccesses;
		const bool hlend = (ICR & kIcrHLEND) != 0;
		switch(_r)
		{
		case 0:
			if((ICR ^ _v) & kIcrHostFlags)
				dsp->hdi08().setHostFlags((_v >> 3) & 1, (_v >> 4) & 1);
			ICR = _v & 0x7f;
			break;
		case 1:	CVR = _v; break;
		case 3:	IVR = _v; break;
		case 5:	txBytes[hlend ? 2 : 0] = _v; break;
		case 6:	txBytes[1] = _v; break;
		case 7:
			{
				txBytes[hlend ? 0 : 2] = _v;
				const uint32_t w = (static_cast<uint32_t>(txBytes[0]) << 16) | (static_cast<uint32_t>(txBytes[1]) << 8) | txBytes[2];
				if(serverMode)
					serverWord(w, _v);
				else if(dsp->running)
				{
					const dsp56k::TWord word = w;
					dsp->hdi08().writeRX(&word, 1);
				}
				else
					bootWord(w);
				break;
			}
		default:
			break;
		}
		refreshHostPort();
	}

	void Machine::bootWord(const uint32_t _w)
	{
		Dsp& d = *dsp;
		if(d.bootHeaderSent || d.bootWords.size() > 1)
		{
			if(d.boot->hdiWriteTX(_w))
			{
				d.core->regs().pc = d.boot->getInitialPC();
				d.running = true;
			}
			return;
		}

		d.bootWords.push_back(_w);
		while(d.bootWords.size() >= 2)
		{
			const uint32_t n = d.bootWords[0];
			const uint32_t a = d.bootWords[1];

			if(n == 0 && a >= kServerOpenFirst && a <= kServerOpenLast)
			{
				d.bootWords.clear();
				serverMode = true;
				serverBytes.assign(1, static_cast<uint8_t>(a & 0xff));
				serverCursor = 0;
				return;
			}
			if(a >= kPMemorySize || n > kPMemorySize - a)
			{
				// not a header: slide on by one word
				d.bootWords.erase(d.bootWords.begin());
				continue;
			}
			d.bootWords.clear();
			if(n > 0)
			{
				d.boot->hdiWriteTX(n);
				d.boot->hdiWriteTX(a);
				d.bootHeaderSent = true;
			}
			else
			{
				d.core->regs().pc = a;
				d.running = true;
			}
			return;
		}
	}

	void Machine::serverWord(const uint32_t _w, const uint8_t _lastByte)
	{
		if(_w == 0)
		{
			serverCursor = 0;
			return;
		}
		if(_w == kServerClose)
		{
			serverMode = false;
			serverBytes.clear();
			dsp->bootWords.clear();
			ICR = 0x00;
			CVR = 0x32;
			IVR = 0x0f;
			rxWordValid = false;
			return;
		}
		if(_lastByte == kServerReadRequest)
		{
			if(serverCursor < serverBytes.size())
				rxWord = static_cast<uint32_t>(serverBytes[serverCursor++]) * 0x10001u;
			else
				rxWord = kServerExhausted;
			rxWordValid = true;
			return;
		}
		if(_w >= kServerStoreFirst && _w <= kServerStoreLast && serverBytes.size() < kServerBytesMax)
			serverBytes.push_back(static_cast<uint8_t>(_w & 0xff));
	}
}
