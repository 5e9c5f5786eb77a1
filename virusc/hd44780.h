#pragma once

#include <cstdint>

namespace virusc
{
	// HD44780 dot-matrix LCD controller as far as the firmware can observe it: instructions, DDRAM and CGRAM,
	// the address counter, the 4- and 8-bit bus protocols and the busy flag. Time runs in ticks of its own
	// clock (281,250 per second, 6 per 46,875 Hz board frame).
	class Hd44780
	{
	public:
		// Snapshot of the whole controller for the panel; byte fields are 0 or 1 where they are flags.
		struct State
		{
			uint8_t ddram[128] = {};
			uint8_t cgram[64] = {};
			uint64_t clock = 0;
			uint64_t busy_until = 0;
			int32_t address = 0;
			int32_t display_shift = 0;
			int32_t increment = 0;
			uint8_t data_latch = 0;
			uint8_t control_latch = 0;
			uint8_t cgram_selected = 0;
			uint8_t display_on = 0;
			uint8_t cursor_on = 0;
			uint8_t blink_on = 0;
			uint8_t shift_on_entry = 0;
			uint8_t interface_bits = 0;
			uint8_t lines = 0;
			uint8_t font_height = 0;
			uint8_t reserved = 0;	// always 0
			uint8_t function_set_open = 0;
			uint8_t nibble_phase = 0;
			uint8_t last_rs = 0;
			uint8_t last_was_read = 0;
		};

		static constexpr int kLineLength = 16;				// visible characters per line
		static constexpr uint64_t kInstructionTicks = 10;	// busy time of data transfers and most instructions
		static constexpr uint64_t kClearTicks = 410;		// busy time of Clear display, Return home and reset

		void reset();
		void advance(uint64_t _ticks);

		void write(int _rs, uint8_t _value);
		uint8_t read(int _rs);

		void dataWrite(uint8_t _value);
		void controlWrite(uint8_t _value);

		// 16 characters of line 0 or 1 and a NUL into _out (17 bytes).
		void text(int _line, char* _out) const;
		void save(State& _out) const;

	private:
		bool busy() const { return clock < busy_until; }
		int limit() const { return lines == 2 ? 103 : 79; }
		uint8_t& cell();
		void setBusy(uint64_t _ticks) { busy_until = clock + _ticks; }
		void stepAddress(int _step);
		void fitAddress();
		void shiftDisplay(int _step);
		// In 4-bit mode: true when this transfer is the first (high) nibble.
		bool firstNibble(int _rs, bool _isRead);
		void functionSet(uint8_t _value);
		void returnHome();

		uint64_t clock = 0;
		uint64_t busy_until = 0;
		uint8_t ddram[128] = {};
		uint8_t cgram[64] = {};
		int32_t address = 0;
		uint8_t data_latch = 0;
		uint8_t control_latch = 0;
		bool cgram_selected = false;
		bool display_on = false;
		bool cursor_on = false;
		bool blink_on = false;
		bool shift_on_entry = false;
		int32_t display_shift = 0;
		int32_t increment = 1;
		uint8_t interface_bits = 8;
		uint8_t lines = 1;
		uint8_t font_height = 8;
		bool function_set_open = true;
		uint8_t nibble_phase = 0;
		int32_t last_rs = 0;
		int32_t last_was_read = 0;
	};
}
