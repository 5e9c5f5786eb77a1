/*
 * Drives an HD44780 controller model through its bus calls and checks the saved state, status
 * bytes and visible text that result. Time is counted in ticks and moves when a test calls
 * advance(), so busy periods can be checked to the exact tick. Most tests start from idleLcd(),
 * send instructions with register select 0 or data with 1, and compare a fresh stateOf() snapshot
 * with literal values. The order of transfers matters, because one can select the memory, close
 * the function set or leave half a byte pending.
 */
#include "virusc/hd44780.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using virusc::Hd44780;

namespace
{
	Hd44780::State stateOf(const Hd44780& _lcd)
	{
		Hd44780::State s;
		// Poisoned first, so that a field save() forgets shows up.
		std::memset(static_cast<void*>(&s), 0xAA, sizeof(s));
		_lcd.save(s);
		return s;
	}

	// The buffer starts full of 'x', so a cell or terminator that text() leaves unwritten is
	// noticed. The explicit length keeps a zero byte among the 16 characters from cutting the
	// string short.
	std::string lineOf(const Hd44780& _lcd, int _line)
	{
		char buf[17];
		std::memset(buf, 'x', sizeof(buf));
		_lcd.text(_line, buf);
		EXPECT_EQ(0, buf[16]);
		return std::string(buf, 16);
	}

	// A reset controller in 8-bit mode whose power-on busy time has passed.
	Hd44780 idleLcd(int _lines = 1)
	{
		Hd44780 lcd;
		lcd.reset();
		lcd.advance(Hd44780::kClearTicks);
		// 0x38 is function set with 8 bits, two lines and the 8-row font. It is accepted because
		// reset() leaves the function set open.
		if(_lines == 2)
			lcd.write(0, 0x38);
		// Outlasts the 10 ticks of the function set, so busy_until lies in the past for both
		// layouts.
		lcd.advance(100);
		return lcd;
	}

	// Writes one byte as the two nibble transfers of the 4-bit bus.
	void write4(Hd44780& _lcd, int _rs, uint8_t _value)
	{
		// Both halves travel in bits 7-4, high nibble first: 0xA7 is sent as 0xA0 and then 0x70.
		// The controller must already be in 4-bit mode with no write nibble of the same register
		// pending.
		_lcd.write(_rs, static_cast<uint8_t>(_value & 0xF0));
		_lcd.write(_rs, static_cast<uint8_t>(_value << 4));
	}
}

// Before any reset() the memory holds zeros and nothing is busy, whereas reset() fills DDRAM with
// spaces (0x20) and starts a busy period.
TEST(Hd44780, ConstructedStateIsPowerOffDefaults)
{
	const Hd44780 lcd;
	const auto s = stateOf(lcd);
	for(uint8_t b : s.ddram)
		ASSERT_EQ(0, b);
	for(uint8_t b : s.cgram)
		ASSERT_EQ(0, b);
	EXPECT_EQ(0u, s.clock);
	EXPECT_EQ(0u, s.busy_until);
	EXPECT_EQ(0, s.address);
	EXPECT_EQ(0, s.display_shift);
	EXPECT_EQ(1, s.increment);
	EXPECT_EQ(8, s.interface_bits);
	EXPECT_EQ(1, s.lines);
	EXPECT_EQ(8, s.font_height);
	EXPECT_EQ(1, s.function_set_open);
	EXPECT_EQ(0, s.reserved);
	EXPECT_EQ(0, s.data_latch);
	EXPECT_EQ(0, s.control_latch);
	EXPECT_EQ(0, s.cgram_selected);
	EXPECT_EQ(0, s.display_on);
	EXPECT_EQ(0, s.cursor_on);
	EXPECT_EQ(0, s.blink_on);
	EXPECT_EQ(0, s.shift_on_entry);
	EXPECT_EQ(0, s.nibble_phase);
	EXPECT_EQ(0, s.last_rs);
	EXPECT_EQ(0, s.last_was_read);
}

TEST(Hd44780, ResetIsBusyFor410TicksThenIdle)
{
	Hd44780 lcd;
	// A clock other than zero shows that reset() keeps it and counts its busy time from there.
	lcd.advance(1000);
	lcd.reset();
	EXPECT_EQ(1410u, stateOf(lcd).busy_until);
	EXPECT_EQ(1000u, stateOf(lcd).clock);
	EXPECT_EQ(0x80, lcd.read(0));
	lcd.advance(409);
	EXPECT_EQ(0x80, lcd.read(0));
	// The flag drops on the tick where the clock reaches busy_until: 1409 is still busy, 1410 is
	// idle.
	lcd.advance(1);
	EXPECT_EQ(0x00, lcd.read(0));
}

TEST(Hd44780, ResetRestoresEveryFieldButTheClock)
{
	Hd44780 lcd = idleLcd(2);
	lcd.write(0, 0x40);			// CGRAM
	lcd.write(1, 0x1F);
	lcd.write(0, 0x0F);
	lcd.write(0, 0x05);			// decrement, shift on entry
	lcd.write(0, 0x1C);
	// A change of width is applied although display control has closed the function set. From here
	// each write is one nibble, so the 0x80 below leaves nibble_phase at 1.
	lcd.write(0, 0x20);			// 4-bit
	lcd.write(0, 0x80);			// first nibble only
	lcd.reset();

	const auto s = stateOf(lcd);
	for(uint8_t b : s.ddram)
		ASSERT_EQ(0x20, b);
	for(uint8_t b : s.cgram)
		ASSERT_EQ(0, b);
	EXPECT_EQ(0, s.address);
	EXPECT_EQ(0, s.data_latch);
	EXPECT_EQ(0, s.control_latch);
	EXPECT_EQ(0, s.cgram_selected);
	EXPECT_EQ(0, s.display_on);
	EXPECT_EQ(0, s.cursor_on);
	EXPECT_EQ(0, s.blink_on);
	EXPECT_EQ(0, s.shift_on_entry);
	EXPECT_EQ(0, s.display_shift);
	EXPECT_EQ(1, s.increment);
	EXPECT_EQ(8, s.interface_bits);
	EXPECT_EQ(1, s.lines);
	EXPECT_EQ(8, s.font_height);
	EXPECT_EQ(1, s.function_set_open);
	EXPECT_EQ(0, s.nibble_phase);
	EXPECT_EQ(0, s.last_rs);
	EXPECT_EQ(0, s.last_was_read);
	EXPECT_EQ(s.clock + 410, s.busy_until);
}

struct BusyCase
{
	int rs;
	uint8_t value;
	int ticks;	// -1: busy_until untouched
};

TEST(Hd44780, BusyTimePerTransfer)
{
	const BusyCase cases[] = {
		{1, 'A', 10},			// data write
		{0, 0x80, 10},			// set DDRAM address
		{0, 0x40, 10},			// set CGRAM address
		{0, 0x30, 10},			// function set, no change
		{0, 0x14, 10},			// cursor shift
		{0, 0x1C, 10},			// display shift
		{0, 0x0C, 10},			// display control
		{0, 0x06, 10},			// entry mode set
		{0, 0x02, 410},			// return home
		{0, 0x03, 410},			// return home, low bit ignored
		{0, 0x01, 410},			// clear display
		{0, 0x00, -1},			// no instruction
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "rs " << c.rs << " value 0x" << std::hex << int(c.value));
		Hd44780 lcd = idleLcd();
		const auto before = stateOf(lcd);
		lcd.write(c.rs, c.value);
		const auto after = stateOf(lcd);
		if(c.ticks < 0)
		{
			// An instruction byte of zero must leave the old busy_until alone, not set it to the
			// current clock.
			EXPECT_EQ(before.busy_until, after.busy_until);
			EXPECT_EQ(0, lcd.read(0) & 0x80);
			continue;
		}
		EXPECT_EQ(after.clock + c.ticks, after.busy_until);
		// Checks both sides of the boundary. The mask 0x80 picks out the busy flag, since the
		// lower bits carry the address, already 1 after a data write.
		lcd.advance(c.ticks - 1);
		EXPECT_EQ(0x80, lcd.read(0) & 0x80);
		lcd.advance(1);
		EXPECT_EQ(0x00, lcd.read(0) & 0x80);
	}
}

TEST(Hd44780, InstructionsRunEvenWhileBusy)
{
	Hd44780 lcd;
	// No time passes after the reset, so both writes fall into its busy period; the flag reports
	// but does not hold transfers back.
	lcd.reset();
	ASSERT_EQ(0x80, lcd.read(0) & 0x80);
	lcd.write(1, 'Z');
	lcd.write(0, 0x85);
	EXPECT_EQ('Z', stateOf(lcd).ddram[0]);
	EXPECT_EQ(0x85, lcd.read(0));
}

struct StepCase
{
	int lines;
	bool cgram;
	bool decrement;
	int start;
	int expected;
};

// With one line DDRAM runs from 0x00 to 0x4F. With two it is 0x00-0x27 and 0x40-0x67, and a step
// must jump the gap in both directions. CGRAM is a ring of 64 bytes in either layout.
TEST(Hd44780, AddressStepsAfterDataWriteWrapAsTheLineLayoutRequires)
{
	const StepCase cases[] = {
		{1, false, false, 0x10, 0x11},
		{1, false, false, 0x4F, 0x00},	// 80 wraps to 0
		{1, false, true, 0x00, 0x4F},	// below 0 becomes the limit
		{1, false, false, 0x27, 0x28},	// no line gap with one line
		{2, false, false, 0x27, 0x40},	// end of line 1 to line 2
		{2, false, false, 0x67, 0x00},	// end of line 2 wraps to 0
		{2, false, true, 0x40, 0x27},	// back from line 2 to line 1
		{2, false, true, 0x00, 0x67},
		{2, false, true, 0x41, 0x40},
		{1, true, false, 0x3F, 0x00},
		{1, true, true, 0x00, 0x3F},
		{2, true, false, 0x27, 0x28},	// CGRAM has no line gap
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "lines " << c.lines << " cgram " << c.cgram << " dec " << c.decrement << " start 0x" << std::hex << c.start);
		Hd44780 lcd = idleLcd(c.lines);
		lcd.write(0, c.decrement ? 0x04 : 0x06);
		// Bit 7 marks a DDRAM address and bit 6 alone a CGRAM address, so this one write sets the
		// address and selects the memory the data goes to.
		lcd.write(0, static_cast<uint8_t>((c.cgram ? 0x40 : 0x80) | c.start));
		ASSERT_EQ(c.start, stateOf(lcd).address);
		lcd.write(1, 0x5A);
		const auto s = stateOf(lcd);
		EXPECT_EQ(c.expected, s.address);
		EXPECT_EQ(0x5A, c.cgram ? s.cgram[c.start] : s.ddram[c.start]);
	}
}

TEST(Hd44780, FortyCharactersFillLineOneAndLineTwoWrapsToZero)
{
	Hd44780 lcd = idleLcd(2);
	lcd.write(0, 0x80);
	for(int i = 0; i < 40; ++i)
		lcd.write(1, static_cast<uint8_t>('0' + i));
	auto s = stateOf(lcd);
	EXPECT_EQ(0x40, s.address);
	for(int i = 0; i < 40; ++i)
		EXPECT_EQ('0' + i, s.ddram[i]);
	EXPECT_EQ(0x20, s.ddram[0x40]);

	lcd.write(0, 0x80 | 0x67);
	lcd.write(1, '!');
	s = stateOf(lcd);
	EXPECT_EQ(0, s.address);
	EXPECT_EQ('!', s.ddram[0x67]);
}

struct SetAddressCase
{
	int lines;
	uint8_t value;
	int expected;
};

TEST(Hd44780, SetDdramAddressBringsTheAddressIntoRange)
{
	const SetAddressCase cases[] = {
		{2, 0xC0, 0x40},
		{1, 0xC0, 0x40},	// 0x40 is valid with one line
		{1, 0xD5, 0x05},	// 85 - 80
		{1, 0xCF, 0x4F},
		{1, 0xFF, 0x2F},	// 127 - 80
		{2, 0xA8, 0x40},	// the line gap moves up by 24
		{2, 0xBF, 0x57},
		{2, 0xE7, 0x67},
		{2, 0xE8, 0x00},	// 104 - 104
		{2, 0xFF, 0x17},
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "lines " << c.lines << " value 0x" << std::hex << int(c.value));
		Hd44780 lcd = idleLcd(c.lines);
		lcd.write(0, 0x40);
		lcd.write(0, c.value);
		const auto s = stateOf(lcd);
		EXPECT_EQ(c.expected, s.address);
		EXPECT_EQ(0, s.cgram_selected);
	}
}

TEST(Hd44780, SetCgramAddressMasksToSixBitsAndSelectsCgram)
{
	Hd44780 lcd = idleLcd();
	lcd.write(0, 0x7F);
	auto s = stateOf(lcd);
	EXPECT_EQ(0x3F, s.address);
	EXPECT_EQ(1, s.cgram_selected);

	lcd.write(0, 0x48);
	for(uint8_t row : {0x01, 0x02, 0x04, 0x08, 0x10, 0x1F, 0x00, 0x11})
		lcd.write(1, row);
	s = stateOf(lcd);
	const uint8_t expected[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x1F, 0x00, 0x11};
	EXPECT_EQ(0, std::memcmp(s.cgram + 8, expected, 8));
	EXPECT_EQ(0x10, s.address);
	for(uint8_t b : s.ddram)
		ASSERT_EQ(0x20, b);

	// The writes moved the address on, so it has to be set back before reading. The first data
	// read returns the byte at that address, with no dummy read, and steps on.
	lcd.write(0, 0x48);
	EXPECT_EQ(0x01, lcd.read(1));
	EXPECT_EQ(0x02, lcd.read(1));
}

// Bit 4 of the instruction gives the width, bit 3 the lines and bit 2 the font. The tall font is
// dropped when two lines are chosen, so 0x3C ends up the same as 0x38.
TEST(Hd44780, FunctionSetChoosesWidthLinesAndFont)
{
	struct Case
	{
		uint8_t value;
		int bits, lines, font;
	};
	const Case cases[] = {
		{0x30, 8, 1, 8},
		{0x34, 8, 1, 10},	// 5x10 only with one line
		{0x38, 8, 2, 8},
		{0x3C, 8, 2, 8},
		{0x20, 4, 1, 8},
		{0x24, 4, 1, 10},
		{0x28, 4, 2, 8},
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << int(c.value));
		Hd44780 lcd = idleLcd();
		lcd.write(0, c.value);
		const auto s = stateOf(lcd);
		EXPECT_EQ(c.bits, s.interface_bits);
		EXPECT_EQ(c.lines, s.lines);
		EXPECT_EQ(c.font, s.font_height);
		EXPECT_EQ(1, s.function_set_open);
		EXPECT_EQ(s.clock + 10, s.busy_until);
	}
}

TEST(Hd44780, EightBitFunctionSetTo4BitTwoLinesMakesTheNextWriteAHighNibble)
{
	Hd44780 lcd = idleLcd();
	// A nonzero address makes the moment of the clear visible: it stays 5 after the first nibble
	// and becomes 0 after the second.
	lcd.write(0, 0x80 | 0x05);
	lcd.write(0, 0x28);
	auto s = stateOf(lcd);
	EXPECT_EQ(4, s.interface_bits);
	EXPECT_EQ(2, s.lines);

	// Clear display as two nibbles: nothing happens after the first.
	lcd.write(0, 0x00);
	s = stateOf(lcd);
	EXPECT_EQ(5, s.address);
	EXPECT_EQ(1, s.nibble_phase);
	// The high half of this transfer is the low nibble of the instruction: 0x00 and 0x10 combine
	// to 0x01, clear display.
	lcd.write(0, 0x10);
	s = stateOf(lcd);
	EXPECT_EQ(0, s.address);
	EXPECT_EQ(0, s.nibble_phase);
	EXPECT_EQ(0x01, s.control_latch);
	EXPECT_EQ(s.clock + 410, s.busy_until);
}

TEST(Hd44780, ClosedFunctionSetIgnoresLineOrFontChangesUnlessTheWidthChanges)
{
	// Entry mode set closes it: changing N alone is ignored, busy time included.
	{
		Hd44780 lcd = idleLcd();
		lcd.write(0, 0x06);
		// Moves past the old busy period. Without it, a function set that was wrongly accepted
		// would give the same busy_until as the entry mode set, clock + 10, and the check below
		// could not tell.
		lcd.advance(20);
		const auto before = stateOf(lcd);
		EXPECT_EQ(0, before.function_set_open);
		lcd.write(0, 0x38);
		const auto after = stateOf(lcd);
		EXPECT_EQ(1, after.lines);
		EXPECT_EQ(0, after.function_set_open);
		EXPECT_EQ(before.busy_until, after.busy_until);
		lcd.write(0, 0x34);	// font change alone
		EXPECT_EQ(8, stateOf(lcd).font_height);
	}
	// The same lines and font: applied, and it opens again.
	{
		Hd44780 lcd = idleLcd();
		lcd.write(0, 0x0C);
		// 0x30 repeats the present width, lines and font, so it passes although display control
		// closed the function set. That reopens it, and the change to two lines is then accepted.
		lcd.write(0, 0x30);
		const auto s = stateOf(lcd);
		EXPECT_EQ(1, s.function_set_open);
		EXPECT_EQ(s.clock + 10, s.busy_until);
		lcd.write(0, 0x38);
		EXPECT_EQ(2, stateOf(lcd).lines);
	}
	// A change of width is always applied, with the new lines.
	{
		Hd44780 lcd = idleLcd();
		lcd.write(0, 0x06);
		lcd.write(0, 0x28);
		const auto s = stateOf(lcd);
		EXPECT_EQ(4, s.interface_bits);
		EXPECT_EQ(2, s.lines);
		EXPECT_EQ(1, s.function_set_open);
	}
}

// Data writes, address settings and clear display leave the function set open; the other
// instructions tried here close it, even the empty byte 0x00. Reads do not close it.
TEST(Hd44780, WhichTransfersCloseTheFunctionSet)
{
	struct Case
	{
		int rs;
		uint8_t value;
		bool staysOpen;
	};
	const Case cases[] = {
		{1, 'a', true},
		{0, 0x80, true},
		{0, 0x40, true},
		{0, 0x01, true},
		{0, 0x00, false},
		{0, 0x02, false},
		{0, 0x06, false},
		{0, 0x08, false},
		{0, 0x10, false},
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "rs " << c.rs << " value 0x" << std::hex << int(c.value));
		Hd44780 lcd = idleLcd();
		lcd.write(c.rs, c.value);
		EXPECT_EQ(c.staysOpen ? 1 : 0, stateOf(lcd).function_set_open);
	}
	Hd44780 lcd = idleLcd();
	lcd.read(0);
	lcd.read(1);
	EXPECT_EQ(1, stateOf(lcd).function_set_open);
}

// Going to one line, 0x50 is 80 and becomes 0. Going to two, 0x30 moves up by 24 to 0x48. The
// CGRAM address 0x3F stays, although as a DDRAM address it would have moved to 0x57.
TEST(Hd44780, FunctionSetRefitsTheAddressToTheNewLineLayout)
{
	struct Case
	{
		int fromLines;
		uint8_t setAddress;
		uint8_t functionSet;
		int expected;
	};
	const Case cases[] = {
		{2, 0xD0, 0x30, 0x00},	// 0x50 is beyond one line's 79
		{2, 0xC5, 0x30, 0x45},
		{1, 0xB0, 0x38, 0x48},	// 0x30 falls in the two-line gap
		{1, 0xCF, 0x38, 0x4F},
		{1, 0x7F, 0x38, 0x3F},	// CGRAM address untouched
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "from " << c.fromLines << " address 0x" << std::hex << int(c.setAddress));
		Hd44780 lcd = idleLcd(c.fromLines);
		lcd.write(0, c.setAddress);
		lcd.write(0, c.functionSet);
		EXPECT_EQ(c.expected, stateOf(lcd).address);
	}
}

// Bit 3 picks the display over the cursor and bit 2 right over left. A cursor move steps the
// address with its usual wrap; a display move changes display_shift modulo 80 and leaves the
// address.
TEST(Hd44780, CursorAndDisplayShift)
{
	struct Case
	{
		uint8_t value;
		int startAddress, startShift;
		int address, shift;
	};
	const Case cases[] = {
		{0x14, 5, 0, 6, 0},		// cursor right
		{0x10, 5, 0, 4, 0},		// cursor left
		{0x10, 0, 0, 0x4F, 0},	// cursor left from 0 wraps to the one-line limit
		{0x1C, 5, 0, 5, 1},		// display right
		{0x18, 5, 0, 5, 79},	// display left wraps
		{0x1C, 5, 79, 5, 0},
		{0x1F, 5, 3, 5, 4},		// low bits ignored
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << int(c.value));
		Hd44780 lcd = idleLcd();
		for(int i = 0; i < c.startShift; ++i)
			lcd.write(0, 0x1C);
		lcd.write(0, static_cast<uint8_t>(0x80 | c.startAddress));
		lcd.write(0, c.value);
		const auto s = stateOf(lcd);
		EXPECT_EQ(c.address, s.address);
		EXPECT_EQ(c.shift, s.display_shift);
	}
}

// Each instruction replaces all of its flags: 0x0D carries display (4) and blink (1), and 0x0A
// carries cursor (2), which turns the other two off. In entry mode bit 1 gives the step, held as
// +1 or -1.
TEST(Hd44780, DisplayControlAndEntryModeBits)
{
	Hd44780 lcd = idleLcd();
	lcd.write(0, 0x0D);
	auto s = stateOf(lcd);
	EXPECT_EQ(1, s.display_on);
	EXPECT_EQ(0, s.cursor_on);
	EXPECT_EQ(1, s.blink_on);
	lcd.write(0, 0x0A);
	s = stateOf(lcd);
	EXPECT_EQ(0, s.display_on);
	EXPECT_EQ(1, s.cursor_on);
	EXPECT_EQ(0, s.blink_on);

	lcd.write(0, 0x05);
	s = stateOf(lcd);
	EXPECT_EQ(-1, s.increment);
	EXPECT_EQ(1, s.shift_on_entry);
	lcd.write(0, 0x06);
	s = stateOf(lcd);
	EXPECT_EQ(1, s.increment);
	EXPECT_EQ(0, s.shift_on_entry);
}

TEST(Hd44780, ShiftOnEntryMovesTheDisplayWithEveryDataWrite)
{
	Hd44780 lcd = idleLcd();
	lcd.write(0, 0x07);
	lcd.write(1, 'a');
	lcd.write(1, 'b');
	auto s = stateOf(lcd);
	EXPECT_EQ(2, s.display_shift);
	EXPECT_EQ(2, s.address);

	// Return home also puts the step back to +1, so the decrement instruction has to come after
	// it. Writing 'c' then takes both counters one below 0: the shift to 79, the address to 0x4F.
	lcd.write(0, 0x02);
	lcd.write(0, 0x05);
	lcd.write(1, 'c');
	s = stateOf(lcd);
	EXPECT_EQ(79, s.display_shift);
	EXPECT_EQ(0x4F, s.address);
	EXPECT_EQ('c', s.ddram[0]);
}

// Both instructions get the same preparation: a CGRAM byte, a character at address 4, a shift of
// 1, CGRAM selected and a step of -1. Clear display alone overwrites DDRAM, and CGRAM survives
// either.
TEST(Hd44780, ReturnHomeAndClearDisplay)
{
	for(const uint8_t instr : {uint8_t(0x02), uint8_t(0x01)})
	{
		SCOPED_TRACE(int(instr));
		Hd44780 lcd = idleLcd();
		lcd.write(0, 0x40);
		lcd.write(1, 0x15);
		lcd.write(0, 0x84);
		lcd.write(1, 'q');
		lcd.write(0, 0x1C);
		lcd.write(0, 0x44);
		lcd.write(0, 0x04);
		lcd.write(0, instr);
		const auto s = stateOf(lcd);
		EXPECT_EQ(0, s.address);
		EXPECT_EQ(0, s.cgram_selected);
		EXPECT_EQ(0, s.display_shift);
		EXPECT_EQ(1, s.increment);
		EXPECT_EQ(0x15, s.cgram[0]);
		EXPECT_EQ(instr == 0x01 ? 0x20 : 'q', s.ddram[4]);
	}
}

TEST(Hd44780, EightBitReads)
{
	Hd44780 lcd = idleLcd(2);
	lcd.write(0, 0x80 | 0x45);
	lcd.advance(10);
	EXPECT_EQ(0x45, lcd.read(0));

	lcd.write(1, 'X');
	lcd.write(1, 'Y');
	EXPECT_EQ(0x80 | 0x47, lcd.read(0));
	lcd.write(0, 0x07);			// shift on entry must not apply to reads
	lcd.write(0, 0x80 | 0x45);
	lcd.advance(10);
	EXPECT_EQ('X', lcd.read(1));
	const auto s = stateOf(lcd);
	EXPECT_EQ(0x46, s.address);
	EXPECT_EQ(0, s.display_shift);
	EXPECT_EQ(s.clock + 10, s.busy_until);
	EXPECT_EQ('Y', lcd.read(1));
	EXPECT_EQ(0x80 | 0x47, lcd.read(0));
}

TEST(Hd44780, FourBitWritesPairNibbles)
{
	Hd44780 lcd = idleLcd();
	lcd.write(0, 0x28);
	write4(lcd, 0, 0x06);
	write4(lcd, 1, 'H');
	write4(lcd, 1, 'i');
	auto s = stateOf(lcd);
	EXPECT_EQ('H', s.ddram[0]);
	EXPECT_EQ('i', s.ddram[1]);
	EXPECT_EQ('i', s.data_latch);
	EXPECT_EQ(0x06, s.control_latch);

	// The board presents D3 high; only the high nibble of each transfer counts.
	lcd.write(1, 0x78);
	// The first nibble replaces the whole latch: 'i' (0x69) becomes 0x70, not 0x79. The address
	// waits for the second nibble, which completes 0x74.
	s = stateOf(lcd);
	EXPECT_EQ(0x70, s.data_latch);
	EXPECT_EQ(2, s.address);
	lcd.write(1, 0x48);
	EXPECT_EQ(0x74, stateOf(lcd).ddram[2]);
}

TEST(Hd44780, FourBitReadsSplitStatusAndData)
{
	Hd44780 lcd = idleLcd(2);
	lcd.write(0, 0x28);
	write4(lcd, 0, 0x80 | 0x45);
	write4(lcd, 1, 0xA7);
	// Busy: the first nibble carries the flag and address bits 6-4, the second bits 3-0.
	EXPECT_EQ(0x80 | 0x40, lcd.read(0));
	EXPECT_EQ(0x60, lcd.read(0));
	lcd.advance(10);
	EXPECT_EQ(0x40, lcd.read(0));
	EXPECT_EQ(0x60, lcd.read(0));

	write4(lcd, 0, 0x80 | 0x45);
	lcd.advance(10);
	// The first half of a data read changes neither address nor busy time; both follow with the
	// second half.
	EXPECT_EQ(0xA0, lcd.read(1));
	auto s = stateOf(lcd);
	EXPECT_EQ(0x45, s.address);
	EXPECT_LE(s.busy_until, s.clock);
	EXPECT_EQ(0x70, lcd.read(1));
	s = stateOf(lcd);
	EXPECT_EQ(0x46, s.address);
	EXPECT_EQ(s.clock + 10, s.busy_until);
}

TEST(Hd44780, FourBitPairingRestartsOnRegisterOrDirectionChange)
{
	// A status read between the nibbles of a data write: the next write is a first nibble again.
	{
		Hd44780 lcd = idleLcd();
		lcd.write(0, 0x28);
		lcd.write(1, 0x40);
		lcd.read(0);
		lcd.write(1, 0x50);
		// 0x50 counts as a first nibble, so the cell still holds the space from reset(). The 0x20
		// after it completes 0x52; the abandoned 0x40 leaves no trace.
		auto s = stateOf(lcd);
		EXPECT_EQ(1, s.nibble_phase);
		EXPECT_EQ(0x20, s.ddram[0]);
		lcd.write(1, 0x20);
		s = stateOf(lcd);
		EXPECT_EQ(0x52, s.ddram[0]);
		EXPECT_EQ(1, s.address);
	}
	// A data nibble after a lone instruction nibble starts a data byte of its own.
	{
		Hd44780 lcd = idleLcd();
		lcd.write(0, 0x28);
		lcd.write(0, 0x00);
		lcd.write(1, 0x30);
		lcd.write(1, 0x10);
		const auto s = stateOf(lcd);
		EXPECT_EQ(0x31, s.ddram[0]);
		EXPECT_EQ(1, s.last_rs);
		EXPECT_EQ(0, s.last_was_read);
	}
	// Reads pair too: a data read, then a status read, restarts on each change.
	{
		Hd44780 lcd = idleLcd();
		lcd.write(0, 0x28);
		// Three status reads in a row take the phase to 1, 0 and 1, so two transfers make one byte
		// for reads as well.
		lcd.read(0);
		auto s = stateOf(lcd);
		EXPECT_EQ(1, s.nibble_phase);
		EXPECT_EQ(1, s.last_was_read);
		lcd.read(0);
		EXPECT_EQ(0, stateOf(lcd).nibble_phase);
		lcd.read(0);
		EXPECT_EQ(1, stateOf(lcd).nibble_phase);
	}
}

TEST(Hd44780, RegisterSelectUsesBitZeroOnly)
{
	Hd44780 lcd = idleLcd();
	lcd.write(3, 'k');
	lcd.write(2, 0x80 | 0x07);
	const auto s = stateOf(lcd);
	EXPECT_EQ('k', s.ddram[0]);
	EXPECT_EQ(7, s.address);
	lcd.advance(10);
	EXPECT_EQ(0x07, lcd.read(2));
}

TEST(Hd44780, VisibleText)
{
	// One line: line 1 is blank, line 0 follows the shift modulo 80.
	{
		Hd44780 lcd = idleLcd();
		for(int i = 0; i < 80; ++i)
			lcd.write(1, static_cast<uint8_t>(0x30 + i));
		EXPECT_EQ(std::string(16, ' '), lineOf(lcd, 1));
		std::string expected;
		for(int i = 0; i < 16; ++i)
			expected += static_cast<char>(0x30 + i);
		EXPECT_EQ(expected, lineOf(lcd, 0));
		for(int i = 0; i < 70; ++i)
			lcd.write(0, 0x1C);
		expected.clear();
		for(int i = 0; i < 16; ++i)
			expected += static_cast<char>(0x30 + (70 + i) % 80);
		EXPECT_EQ(expected, lineOf(lcd, 0));
	}
	// Two lines with shift 39: DDRAM 39, 0, 1, ..., 14 and the same on line 2.
	{
		Hd44780 lcd = idleLcd(2);
		for(int i = 0; i < 80; ++i)
			lcd.write(1, static_cast<uint8_t>(0x30 + i));
		for(int i = 0; i < 39; ++i)
			lcd.write(0, 0x1C);
		std::string line0(1, static_cast<char>(0x30 + 39));
		std::string line1(1, static_cast<char>(0x30 + 79));
		for(int i = 0; i < 15; ++i)
		{
			line0 += static_cast<char>(0x30 + i);
			line1 += static_cast<char>(0x30 + 40 + i);
		}
		EXPECT_EQ(line0, lineOf(lcd, 0));
		EXPECT_EQ(line1, lineOf(lcd, 1));
	}
	// Flags do not affect the text; nonsense lines are blank and a null buffer is ignored.
	{
		Hd44780 lcd = idleLcd(2);
		lcd.write(1, 'A');
		lcd.write(0, 0x08);
		EXPECT_EQ("A" + std::string(15, ' '), lineOf(lcd, 0));
		EXPECT_EQ(std::string(16, ' '), lineOf(lcd, -1));
		EXPECT_EQ(std::string(16, ' '), lineOf(lcd, 2));
		lcd.text(0, nullptr);
	}
}

// The CGRAM write at 0x10, with decrement and shift on entry, takes the address to 0x0F and the
// shift from 0 to 79. After 0x20 selects 4 bits, 0x90 is a lone first nibble that shows in
// data_latch and nibble_phase but does not move the address.
TEST(Hd44780, SnapshotCopiesCurrentValues)
{
	Hd44780 lcd = idleLcd(2);
	lcd.write(0, 0x0F);
	lcd.write(0, 0x05);
	lcd.write(0, 0x40 | 0x10);
	lcd.write(1, 0x0E);
	lcd.write(0, 0x20);
	lcd.write(1, 0x90);
	lcd.advance(7);
	const auto s = stateOf(lcd);
	EXPECT_EQ(0x0E, s.cgram[0x10]);
	EXPECT_EQ(0x0F, s.address);
	EXPECT_EQ(1, s.cgram_selected);
	EXPECT_EQ(79, s.display_shift);
	EXPECT_EQ(-1, s.increment);
	EXPECT_EQ(0x90, s.data_latch);
	EXPECT_EQ(0x20, s.control_latch);
	EXPECT_EQ(1, s.display_on);
	EXPECT_EQ(1, s.cursor_on);
	EXPECT_EQ(1, s.blink_on);
	EXPECT_EQ(1, s.shift_on_entry);
	EXPECT_EQ(4, s.interface_bits);
	EXPECT_EQ(1, s.lines);
	EXPECT_EQ(1, s.nibble_phase);
	EXPECT_EQ(1, s.last_rs);
	EXPECT_EQ(0, s.last_was_read);
	EXPECT_EQ(0, s.reserved);
	// With the last busy time started at clock T, busy_until is T + 10 and the clock T + 7, so
	// both sides are T + 17.
	EXPECT_EQ(s.busy_until + 7, s.clock + 10);
}

// Strictly rising offsets prove the order whatever padding lies between the wider fields. From
// data_latch to last_was_read there are 15 one-byte fields, hence the distance of 14.
TEST(Hd44780, StateFieldsComeInTheirDocumentedOrder)
{
	using S = Hd44780::State;
	const size_t offsets[] = {
		offsetof(S, ddram), offsetof(S, cgram), offsetof(S, clock), offsetof(S, busy_until), offsetof(S, address),
		offsetof(S, display_shift), offsetof(S, increment), offsetof(S, data_latch), offsetof(S, control_latch),
		offsetof(S, cgram_selected), offsetof(S, display_on), offsetof(S, cursor_on), offsetof(S, blink_on),
		offsetof(S, shift_on_entry), offsetof(S, interface_bits), offsetof(S, lines), offsetof(S, font_height),
		offsetof(S, reserved), offsetof(S, function_set_open), offsetof(S, nibble_phase), offsetof(S, last_rs),
		offsetof(S, last_was_read),
	};
	for(size_t i = 1; i < std::size(offsets); ++i)
		EXPECT_LT(offsets[i - 1], offsets[i]) << "field " << i;
	EXPECT_EQ(128u, sizeof(S::ddram));
	EXPECT_EQ(64u, sizeof(S::cgram));
	// The one-byte fields follow each other without gaps.
	EXPECT_EQ(offsetof(S, data_latch) + 14, offsetof(S, last_was_read));
}
