/*
 * Connects the microcontroller core to the rest of its board. The core calls back through the bus
 * methods for external memory, ports, analog inputs and the serial lines; port writes set the
 * banks, selects and latches that later memory and port reads depend on. Flash writes run through
 * a command state machine that records which sectors changed, and just those sectors can be
 * exported and restored. LED brightness and MIDI bit timing are both derived from
 * mcu.total_cycles. Until setRom has succeeded, the flash array holds nothing and reads as 0xff.
 */
#include "virusc/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dsp56k/dsp.h"
#include "dsp56k/dspboot.h"

namespace virusc
{
	namespace
	{
		constexpr uint16_t kHostPortFirst = 0x0400;
		constexpr uint16_t kHostPortLast = 0x0407;
		constexpr uint8_t kP3HostSelect = 0x08;	// active low
		constexpr uint64_t kLedColumnSettleCycles = 4000;	// machine cycles, 4 ms
		constexpr uint64_t kMidiBitCycles = 32;		// machine cycles per bit at 31,250 bit/s
		constexpr uint64_t kMidiByteCycles = 320;	// start, eight data bits, stop

		// The ROM's blocks that the instrument's loader copies into RAM banks 1-3 at start.
		constexpr size_t kRamBankImageOffsets[3] = {0x48000, 0x50000, 0x58000};
	}

	// mcu receives this while lcd and dsp, declared after it, are not yet constructed.
	Machine::Machine() : mcu(this), dsp(std::make_unique<Dsp>())
	{
		ram.assign(kRamSize, 0);
		std::fill(std::begin(knobs), std::end(knobs), uint8_t{64});
		knobs[2] = 127;
		// The presence of the variable turns idle skipping off, whatever its value.
		idleSkip = std::getenv("VIRUSC_NO_IDLE_SKIP") == nullptr;
		m_dspInterpreted = isDspInterpreted();
		midiOut.reserve(1024);
		serverBytes.reserve(64);
	}

	Machine::~Machine()
	{
		delete m_spareDsp.exchange(nullptr);
		delete m_spentDsp.exchange(nullptr);
	}

	// Replaces the whole image and forgets which sectors changed, so saved changes must be applied
	// with setFlashChanges after this call, not before.
	bool Machine::setRom(const uint8_t* _data, const size_t _size)
	{
		if(!_data || _size != kFlashSize)
			return false;

		flash.assign(_data, _data + _size);
		std::fill(std::begin(sectorDirty), std::end(sectorDirty), false);
		std::fill(ram.begin(), ram.end(), uint8_t{0});
		for(size_t bank = 0; bank < 3; ++bank)
			std::memcpy(&ram[0x10000 + bank * 0x8000], &flash[kRamBankImageOffsets[bank]], 0x8000);
		return true;
	}

	// External data bus

	uint8_t Machine::xread(const uint16_t _address)
	{
		if(_address >= kHostPortFirst && _address <= kHostPortLast && !(p3 & kP3HostSelect))
			return hostReadRegister(_address & 7);

		if(flashMapped)
		{
			// The lower half is always flash bank 0 and the upper half is the selected bank:
			// 0x9234 with bank 3 gives 0x1234 + 0x18000 = 0x19234.
			const uint32_t linear = _address < 0x8000 ? _address : (_address & 0x7fffu) + static_cast<uint32_t>(flashBank) * 0x8000u;
			return flashRead(linear);
		}

		if(_address < 0x8000)
			return ram[_address];
		// ramBank is at most 3, so the highest index is 0x27fff, the last byte of ram.
		return ram[0x8000 + static_cast<size_t>(ramBank) * 0x8000 + (_address & 0x7fff)];
	}

	void Machine::xwrite(const uint16_t _address, const uint8_t _value)
	{
		if(_address >= kHostPortFirst && _address <= kHostPortLast && !(p3 & kP3HostSelect))
		{
			hostWriteRegister(_address & 7, _value);
			return;
		}

		if(flashMapped)
		{
			const uint32_t linear = _address < 0x8000 ? _address : (_address & 0x7fffu) + static_cast<uint32_t>(flashBank) * 0x8000u;
			flashWrite(linear, _value);
			return;
		}

		if(_address < 0x8000)
			ram[_address] = _value;
		else
			ram[0x8000 + static_cast<size_t>(ramBank) * 0x8000 + (_address & 0x7fff)] = _value;
	}

	uint8_t Machine::flashRead(const uint32_t _linear)
	{
		// One read after a programmed byte returns status instead of data: bit 6 flips from one
		// status to the next and bit 7 is the inverse of the written bit 7. The read after that
		// sees the array again.
		if(flashStatusPending)
		{
			flashStatusPending = false;
			flashToggle ^= 0x40;
			return static_cast<uint8_t>(flashToggle | (~flashLastData & 0x80));
		}
		if(flashAutoselect)
		{
			switch(_linear & 3)
			{
			case 0:	return 0x01;	// manufacturer: AMD
			case 1:	return 0xa4;	// device: Am29F040
			default:	return 0x00;
			}
		}
		if(flash.size() != kFlashSize)
			return 0xff;
		return flash[_linear & (kFlashSize - 1)];
	}

	void Machine::flashWrite(const uint32_t _address, const uint8_t _value)
	{
		if(_value == 0xf0)
		{
			flashStep = 0;
			flashProgramArmed = flashEraseArmed = flashAutoselect = false;
			return;
		}

		const bool haveImage = flash.size() == kFlashSize;

		if(flashProgramArmed)
		{
			flashProgramArmed = false;
			flashStatusPending = true;
			flashLastData = _value;
			const uint32_t a = _address & (kFlashSize - 1);
			if(haveImage)
			{
				// Programming can only clear bits: 0x0f written over 0x3c leaves 0x0c. Setting
				// bits again takes an erase.
				flash[a] &= _value;
				sectorDirty[a / kSectorSize] = true;
			}
			return;
		}

		// Only the low 15 address bits are compared, so the unlock sequence works through any 32
		// KB bank.
		const uint32_t o = _address & 0x7fff;
		switch(flashStep)
		{
		case 0:
			flashStep = (o == 0x5555 && _value == 0xaa) ? 1 : 0;
			return;
		case 1:
			flashStep = (o == 0x2aaa && _value == 0x55) ? 2 : 0;
			return;
		default:
			break;
		}

		// The third write ends the sequence whatever it holds. An erase needs two sequences: 0xaa,
		// 0x55, 0x80 arms it, and flashEraseArmed survives the next 0xaa, 0x55 until 0x30 or 0x10
		// arrives.
		flashStep = 0;
		if(flashEraseArmed)
		{
			flashEraseArmed = false;
			if(!haveImage)
				return;
			if(_value == 0x30)
			{
				const size_t sector = (_address & (kFlashSize - 1)) / kSectorSize;
				std::fill_n(flash.begin() + static_cast<ptrdiff_t>(sector * kSectorSize), kSectorSize, uint8_t{0xff});
				sectorDirty[sector] = true;
			}
			else if(_value == 0x10 && o == 0x5555)
			{
				std::fill(flash.begin(), flash.end(), uint8_t{0xff});
				std::fill(std::begin(sectorDirty), std::end(sectorDirty), true);
			}
			return;
		}

		if(o != 0x5555)
			return;
		switch(_value)
		{
		case 0x80:	flashEraseArmed = true; break;
		case 0x90:	flashAutoselect = true; break;
		case 0xa0:	flashProgramArmed = true; break;
		default:	break;
		}
	}

	std::vector<uint8_t> Machine::flashChanges() const
	{
		std::vector<uint8_t> records;
		flashChanges(records);
		return records;
	}

	// Each record is the sector number in one byte followed by its 65,536 bytes. The dirty marks
	// stay set, so every later call reports these sectors again.
	void Machine::flashChanges(std::vector<uint8_t>& _records) const
	{
		_records.clear();
		if(flash.size() != kFlashSize)
			return;
		for(size_t s = 0; s < kSectorCount; ++s)
		{
			if(!sectorDirty[s])
				continue;
			_records.push_back(static_cast<uint8_t>(s));
			_records.insert(_records.end(), flash.begin() + static_cast<ptrdiff_t>(s * kSectorSize),
				flash.begin() + static_cast<ptrdiff_t>((s + 1) * kSectorSize));
		}
	}

	void Machine::setFlashChanges(const std::vector<uint8_t>& _records)
	{
		if(flash.size() != kFlashSize)
			return;
		// The subtraction cannot wrap, because pos advances only past a complete record. An
		// incomplete record at the end is ignored, and of two records for one sector the later
		// wins.
		for(size_t pos = 0; _records.size() - pos >= kFlashRecordSize; pos += kFlashRecordSize)
		{
			const size_t sector = _records[pos] & 7;
			std::memcpy(&flash[sector * kSectorSize], &_records[pos + 1], kSectorSize);
			sectorDirty[sector] = true;
		}
	}

	// Ports

	uint8_t Machine::portIn(const int _port)
	{
		switch(_port)
		{
		// LCD data bits 4 to 7 appear on port bits 1 to 4 and the other bits read 1: a latch of
		// 0x80 gives 0xf1.
		case 1:	return static_cast<uint8_t>((lcdReadLatch >> 3) | 0xe1);
		case 3:	return hostRequest ? 0xfb : 0xff;
		case 4:	return keyRows[keyColumn & 7];
		default:	return 0xff;
		}
	}

	void Machine::portOut(const int _port, const uint8_t _value)
	{
		switch(_port)
		{
		case 1:
			{
				// Bit 0 low swaps the memories: code in the lower half runs from RAM while the
				// data bus reaches the flash, so the firmware can rewrite the flash it normally
				// runs from.
				const bool toRam = !(_value & 1);
				if(toRam != flashMapped)
				{
					flashMapped = toRam;
					if(flash.size() == kFlashSize)
					{
						// These are raw pointers into the vectors, so ram and flash must not be
						// reallocated while the core uses them.
						mcu.code_windows[0] = toRam ? ram.data() : flash.data();
						mcu.code_windows[1] = flash.data() + static_cast<size_t>(flashBank) * 0x8000;
					}
				}

				const uint8_t bus = static_cast<uint8_t>((_value << 3) | 0x08);
				const bool e = (_value & 0x20) != 0;
				const bool read = (_value & 0x40) != 0;
				const int rs = (_value >> 7) & 1;
				// The LCD is accessed on edges of the enable bit, writes on the fall and reads on
				// the rise. Acting on the level would repeat transfers and upset the controller's
				// nibble pairing and address counter.
				if(!e)
				{
					if(!read && lcdEnable)
					{
						lcd.write(rs, bus);
						lcdReadLatch = 0xff;
					}
					else if(!read)
						lcdReadLatch = 0xff;
				}
				else
				{
					if(read && !lcdEnable)
						lcdReadLatch = lcd.read(rs);
					else if(!read)
						lcdReadLatch = 0xff;
				}
				lcdEnable = e;
				break;
			}
		case 3:
			p3 = _value;
			adMux = (_value >> 4) & 3;
			break;
		case 4:
			// The time so far has to be charged to the old latches before they change; port 5 does
			// the same before changing the column.
			ledAccount();
			ledData = _value;
			if(_value & 0x80)
				ledLatchA = _value & 0x7f;
			if(p5 & 0x08)
				ledLatchB = _value & 0x7f;
			break;
		case 5:
			// The upper four bits choose the flash bank and their low two bits also the RAM bank:
			// 0x70 selects flash bank 7 and RAM bank 3.
			flashBank = _value >> 4;
			if(flash.size() == kFlashSize)
				mcu.code_windows[1] = flash.data() + static_cast<size_t>(flashBank) * 0x8000;
			ramBank = (_value >> 4) & 3;
			ledAccount();
			keyColumn = _value & 0x0f;
			ledColumn = _value & 7;
			if(_value & 0x08)
				ledLatchB = ledData & 0x7f;
			p5 = _value;
			break;
		default:
			break;
		}
	}

	uint8_t Machine::analogIn(const int _channel)
	{
		// Eight channels with four multiplexer positions cover the 32 knobs: channel 1 at position
		// 2 reads knobs[6]. Doubling maps 0 to 127 onto 0 to 254.
		return static_cast<uint8_t>(knobs[(_channel & 7) * 4 + adMux] * 2);
	}

	// Keys and LEDs

	void Machine::setKey(const int _row, const int _bit, const bool _down)
	{
		// Rows are active low, so a pressed key clears its bit.
		uint8_t& row = keyRows[_row & 7];
		const auto mask = static_cast<uint8_t>(1u << (_bit & 7));
		row = _down ? static_cast<uint8_t>(row & ~mask) : static_cast<uint8_t>(row | mask);
	}

	// Adds the cycles since the last call to the current column and to each LED lit in it, latch A
	// as LEDs 0 to 6 and latch B as 7 to 13.
	void Machine::ledAccount()
	{
		// a reset of the microcontroller starts its cycle count again
		const uint64_t d = mcu.total_cycles >= ledLastCycle ? mcu.total_cycles - ledLastCycle : 0;
		ledLastCycle = mcu.total_cycles;
		if(d == 0)
			return;
		ledColumnCycles[ledColumn] += d;
		for(int b = 0; b < 7; ++b)
		{
			if(ledLatchA & (1 << b))
				ledOnCycles[ledColumn][b] += d;
			if(ledLatchB & (1 << b))
				ledOnCycles[ledColumn][7 + b] += d;
		}
	}

	// _out needs seven rows. Reading uses up the counts, so two callers would take measuring time
	// from each other.
	void Machine::ledDuty(float (*_out)[14])
	{
		ledAccount();
		for(int c = 0; c < 7; ++c)
		{
			// A column with too little time keeps its previous value and goes on counting. With
			// 4,000 column cycles, an LED lit for 1,000 of them gives 0.25.
			if(ledColumnCycles[c] >= kLedColumnSettleCycles)
			{
				for(int j = 0; j < 14; ++j)
					ledDutyCache[c][j] = static_cast<float>(static_cast<double>(ledOnCycles[c][j]) / static_cast<double>(ledColumnCycles[c]));
				std::fill(std::begin(ledOnCycles[c]), std::end(ledOnCycles[c]), uint64_t{0});
				ledColumnCycles[c] = 0;
			}
			for(int j = 0; j < 14; ++j)
				_out[c][j] = ledDutyCache[c][j];
		}
		std::fill(std::begin(ledOnCycles[7]), std::end(ledOnCycles[7]), uint64_t{0});
		ledColumnCycles[7] = 0;
	}

	float Machine::lfoLed(const int _index) const
	{
		if(!dsp)
			return 0.0f;
		// LFO 1 is driven by timer 1, LFO 2 by timer 0
		const auto& t = dsp->peripheralsX.getTimers().getTimer(_index == 0 ? 1 : 0);
		// A load value below the maximum keeps the clamp's bounds in order and the divisor above
		// zero.
		if(!(t.tcsr & 1) || t.tlr >= 0xffffff)
			return 0.0f;
		const float c = static_cast<float>(std::clamp<uint32_t>(t.tcpr, t.tlr, 0xffffff));
		// Brightness is seven times the share of the count range above the compare value, so a
		// tenth gives 0.7 and a seventh or more gives full.
		const float level = 7.0f * (16777215.0f - c) / (16777215.0f - static_cast<float>(t.tlr));
		return std::min(1.0f, level);
	}

	// MIDI lines

	bool Machine::rxd()
	{
		// A byte starts when this method finds one waiting, and its bits are then timed from that
		// call. At the end the line reads high once before the next byte can start.
		uint64_t t = mcu.total_cycles - rxStartCycle;
		if(rxBusy && t >= kMidiByteCycles)
		{
			rxBusy = false;
			return true;
		}
		if(!rxBusy)
		{
			if(midiIn.empty())
				return true;
			rxByte = midiIn.pop();
			rxStartCycle = mcu.total_cycles;
			rxBusy = true;
			t = 0;
		}
		// Bit 0 is the low start bit, 1 to 8 are data with the lowest first, and 9 is the high
		// stop bit: after 100 cycles bit 3 is on the line, which is data bit 2.
		const uint64_t bit = t / kMidiBitCycles;
		if(bit == 0)
			return false;
		if(bit >= 9)
			return true;
		return ((rxByte >> (bit - 1)) & 1) != 0;
	}

	bool Machine::rxIdle()
	{
		// rxBusy is cleared only by rxd, so the line does not count as idle until rxd has been
		// called after the byte's end.
		return !rxBusy && midiIn.empty();
	}

	void Machine::txByte(const uint8_t _value)
	{
		midiOut.push_back(_value);
	}

	std::vector<uint8_t> Machine::takeMidiOut()
	{
		// a copy keeps midiOut's capacity, so the next bytes do not allocate
		std::vector<uint8_t> out(midiOut.begin(), midiOut.end());
		midiOut.clear();
		return out;
	}
}
