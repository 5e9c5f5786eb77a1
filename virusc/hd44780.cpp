/*
 * Emulates a character LCD controller at the level of its bus. A write is collected in one of two
 * latches, as two nibbles in 4-bit mode, and then goes to dataWrite or controlWrite; a read
 * returns the status or the cell under the address counter. One address counter serves both
 * memories, and cgram_selected decides which of them it points into. Busy time is only reported in
 * status reads: instructions take effect at once even while busy, and the flag falls only as
 * advance moves the clock.
 */
#include "hd44780.h"

#include <cstring>

namespace virusc
{
	void Hd44780::reset()
	{
		std::memset(ddram, 0x20, sizeof(ddram));
		std::memset(cgram, 0, sizeof(cgram));
		address = 0;
		data_latch = 0;
		control_latch = 0;
		cgram_selected = false;
		display_on = false;
		cursor_on = false;
		blink_on = false;
		shift_on_entry = false;
		display_shift = 0;
		increment = 1;
		interface_bits = 8;
		lines = 1;
		font_height = 8;
		function_set_open = true;
		nibble_phase = 0;
		last_rs = 0;
		last_was_read = 0;
		// The clock runs on; the controller's own initialisation keeps it busy.
		setBusy(kClearTicks);
	}

	void Hd44780::advance(const uint64_t _ticks)
	{
		clock += _ticks;
	}

	// nibble_phase is 1 after a high nibble and 0 after a low one. Each call counts as a transfer,
	// so it must run exactly once per 4-bit bus access.
	bool Hd44780::firstNibble(const int _rs, const bool _isRead)
	{
		const int32_t wasRead = _isRead ? 1 : 0;
		if(_rs != last_rs || wasRead != last_was_read)
		{
			// A change of register or direction restarts the pairing.
			nibble_phase = 1;
			last_rs = _rs;
			last_was_read = wasRead;
		}
		else
		{
			nibble_phase ^= 1;
		}
		return nibble_phase == 1;
	}

	void Hd44780::write(const int _rs, const uint8_t _value)
	{
		const int rs = _rs & 1;
		uint8_t& latch = rs ? data_latch : control_latch;

		if(interface_bits == 4)
		{
			if(firstNibble(rs, false))
			{
				// Only the upper four bits carry data here: 0x80 followed by 0x50 gives 0x80 |
				// 0x05 = 0x85.
				latch = _value & 0xF0;
				return;
			}
			latch = static_cast<uint8_t>((latch & 0xF0) | (_value >> 4));
		}
		else
		{
			latch = _value;
		}

		if(rs)
			dataWrite(latch);
		else
			controlWrite(latch);
	}

	uint8_t Hd44780::read(const int _rs)
	{
		const int rs = _rs & 1;
		const bool fourBit = interface_bits == 4;
		const bool first = fourBit && firstNibble(rs, true);

		if(!rs)
		{
			// In 4-bit mode the status takes two reads: busy at address 0x45 gives 0xC0, then
			// 0x50.
			const uint8_t busyFlag = busy() ? 0x80 : 0x00;
			if(!fourBit)
				return static_cast<uint8_t>(busyFlag | (address & 0x7F));
			if(first)
				return static_cast<uint8_t>(busyFlag | (address & 0x70));
			return static_cast<uint8_t>((address << 4) & 0xFF);
		}

		const uint8_t value = cell();
		// The high nibble returns before the address moves, so both nibbles come from the same
		// cell.
		if(first)
			return value & 0xF0;

		// A data read moves the cursor but never the display.
		setBusy(kInstructionTicks);
		stepAddress(increment);
		return fourBit ? static_cast<uint8_t>((value << 4) & 0xFF) : value;
	}

	uint8_t& Hd44780::cell()
	{
		if(cgram_selected)
			return cgram[address & 0x3F];
		return ddram[address & 0x7F];
	}

	void Hd44780::stepAddress(const int _step)
	{
		if(cgram_selected)
		{
			address = (address + _step) & 0x3F;
			return;
		}
		// Line 2 starts at 0x40, so stepping back from there lands on the end of line 1.
		if(lines == 2 && _step < 0 && address == 0x40)
		{
			address = 0x27;
			return;
		}
		address += _step;
		fitAddress();
	}

	void Hd44780::fitAddress()
	{
		if(cgram_selected)
		{
			address &= 0x3F;
			return;
		}
		// One subtraction is enough because an address has at most 7 bits: 0x7F becomes 47 with
		// one line and 23 with two.
		if(address > limit())
			address -= limit() + 1;
		if(address < 0)
			address = limit();
		// The gap between the two 40-character lines is skipped.
		if(lines == 2 && address >= 0x28 && address <= 0x3F)
			address += 24;
	}

	void Hd44780::shiftDisplay(const int _step)
	{
		// The shift wraps at 80, a multiple of the 40-character line width, so the modulo in text
		// sees no jump with one line or two.
		display_shift += _step;
		if(display_shift >= 80)
			display_shift = 0;
		else if(display_shift < 0)
			display_shift = 79;
	}

	void Hd44780::dataWrite(const uint8_t _value)
	{
		cell() = _value;
		setBusy(kInstructionTicks);
		stepAddress(increment);
		if(shift_on_entry)
			shiftDisplay(increment);
	}

	void Hd44780::returnHome()
	{
		address = 0;
		cgram_selected = false;
		display_shift = 0;
		increment = 1;
		setBusy(kClearTicks);
	}

	void Hd44780::functionSet(const uint8_t _value)
	{
		const uint8_t bits = (_value & 0x10) ? 8 : 4;
		const uint8_t newLines = (_value & 0x08) ? 2 : 1;
		const bool f = (_value & 0x04) != 0;

		// Once other instructions have run, only a change of the bus width may still change lines and font.
		if(bits == interface_bits && !function_set_open && ((f ? 10 : 8) != font_height || newLines != lines))
			return;

		// An accepted change of bus width reopens the window, so the next function set may choose
		// lines and font again.
		function_set_open = true;
		font_height = (newLines == 1 && f) ? 10 : 8;
		interface_bits = bits;
		lines = newLines;
		// A change of lines can leave the address in the gap or past the end of the new layout:
		// 0x30 on one line becomes 0x48 on two.
		fitAddress();
		setBusy(kInstructionTicks);
	}

	void Hd44780::controlWrite(const uint8_t _value)
	{
		// The highest set bit selects the instruction and the bits below it are operands, so the
		// tests have to run from bit 7 down.
		if(_value & 0x80)
		{
			cgram_selected = false;
			address = _value & 0x7F;
			fitAddress();
			setBusy(kInstructionTicks);
			return;
		}
		if(_value & 0x40)
		{
			cgram_selected = true;
			address = _value & 0x3F;
			setBusy(kInstructionTicks);
			return;
		}
		if(_value & 0x20)
		{
			functionSet(_value);
			return;
		}
		if(_value == 0x01)
		{
			returnHome();
			std::memset(ddram, 0x20, sizeof(ddram));
			return;
		}

		function_set_open = false;

		if(_value & 0x10)
		{
			const int step = (_value & 0x04) ? 1 : -1;
			if(_value & 0x08)
				shiftDisplay(step);
			else
				stepAddress(step);
			setBusy(kInstructionTicks);
		}
		else if(_value & 0x08)
		{
			display_on = (_value & 0x04) != 0;
			cursor_on = (_value & 0x02) != 0;
			blink_on = (_value & 0x01) != 0;
			setBusy(kInstructionTicks);
		}
		else if(_value & 0x04)
		{
			increment = (_value & 0x02) ? 1 : -1;
			shift_on_entry = (_value & 0x01) != 0;
			setBusy(kInstructionTicks);
		}
		else if(_value & 0x02)
		{
			returnHome();
		}
	}

	// Copies raw character codes, so a cell holding 0 puts a NUL before the end of the string. The
	// result does not depend on display_on, and a line that does not exist comes out as spaces.
	void Hd44780::text(const int _line, char* _out) const
	{
		if(!_out)
			return;
		const bool shown = _line >= 0 && _line < lines;
		const int width = 80 / lines;
		for(int i = 0; i < kLineLength; ++i)
		{
			if(!shown)
				_out[i] = ' ';
			else
				_out[i] = static_cast<char>(ddram[_line * 0x40 + (display_shift + i) % width]);
		}
		_out[kLineLength] = 0;
	}

	void Hd44780::save(State& _out) const
	{
		std::memcpy(_out.ddram, ddram, sizeof(ddram));
		std::memcpy(_out.cgram, cgram, sizeof(cgram));
		_out.clock = clock;
		_out.busy_until = busy_until;
		_out.address = address;
		_out.display_shift = display_shift;
		_out.increment = increment;
		_out.data_latch = data_latch;
		_out.control_latch = control_latch;
		_out.cgram_selected = cgram_selected;
		_out.display_on = display_on;
		_out.cursor_on = cursor_on;
		_out.blink_on = blink_on;
		_out.shift_on_entry = shift_on_entry;
		_out.interface_bits = interface_bits;
		_out.lines = lines;
		_out.font_height = font_height;
		_out.reserved = 0;
		_out.function_set_open = function_set_open;
		_out.nibble_phase = nibble_phase;
		_out.last_rs = static_cast<uint8_t>(last_rs);
		_out.last_was_read = static_cast<uint8_t>(last_was_read);
	}
}
