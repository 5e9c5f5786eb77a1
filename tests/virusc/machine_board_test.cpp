/*
 * Exercises a complete emulated board through the bus calls its CPU would make: port writes choose
 * memory banks, flash mapping, key column and LED latches, and results are read back over the bus
 * or from the machine's public fields. The Board fixture loads a patterned image before each of
 * its tests but does not power the board on, so tests that depend on the reset state call
 * powerOn() first. Tests that need elapsed time add to mcu.total_cycles.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "virusc/machine.h"

namespace
{
	using virusc::Machine;

	// A firmware image whose every byte tells its own address.
	std::vector<uint8_t> patternImage()
	{
		std::vector<uint8_t> image(Machine::kFlashSize);
		// Mixing in the higher address bits tells banks apart: addresses 0x00000, 0x08000 and
		// 0x10000 give 0x00, 0x80 and 0x01, so a wrong bank is noticed.
		for(size_t i = 0; i < image.size(); ++i)
			image[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8) ^ (i >> 16));
		return image;
	}

	struct Board : ::testing::Test
	{
		void SetUp() override
		{
			image = patternImage();
			ASSERT_TRUE(m->setRom(image.data(), image.size()));
		}

		virusc::C515::Bus& bus() { return *m->mcu.bus; }

		std::vector<uint8_t> image;
		std::unique_ptr<Machine> m = std::make_unique<Machine>();
	};

	TEST(BoardRom, RefusesEveryImageButExactly512K)
	{
		std::vector<uint8_t> bytes(Machine::kFlashSize + 1, 0x5a);
		for(const size_t size : {size_t{0}, Machine::kFlashSize - 1, Machine::kFlashSize + 1})
		{
			SCOPED_TRACE(size);
			Machine m;
			// A successful load writes to RAM, so this marker shows that a refused image changes
			// nothing.
			m.ram[5] = 0x77;
			EXPECT_FALSE(m.setRom(bytes.data(), size));
			EXPECT_TRUE(m.flash.empty());
			EXPECT_EQ(m.ram[5], 0x77);	// unchanged
		}
		Machine m;
		EXPECT_FALSE(m.setRom(nullptr, Machine::kFlashSize));
		EXPECT_TRUE(m.setRom(bytes.data(), Machine::kFlashSize));
	}

	TEST_F(Board, RomFillsRamBanksOneToThreeAndClearsTheRest)
	{
		for(size_t i = 0; i < 0x10000; ++i)
			ASSERT_EQ(m->ram[i], 0) << i;
		// Bank 0 of the loop is RAM bank 1. RAM bank n starts at 0x8000 + n * 0x8000, so banks 1-3
		// begin at 0x10000, and they are filled from image offset 0x48000 on.
		for(size_t bank = 0; bank < 3; ++bank)
			for(size_t i = 0; i < 0x8000; ++i)
				ASSERT_EQ(m->ram[0x10000 + bank * 0x8000 + i], image[0x48000 + bank * 0x8000 + i]) << bank << " " << i;
	}

	TEST_F(Board, PowerOnSelectsFlashBank15RamBank3AndColumn7)
	{
		// The values follow from 0xFF on P5: the high nibble gives flash bank 15 and, in its low
		// two bits, RAM bank 3; the low nibble gives both columns. Flash bank 15 starts at 15 *
		// 0x8000 = 0x78000.
		m->powerOn();
		EXPECT_EQ(m->flashBank, 15);
		EXPECT_EQ(m->ramBank, 3);
		EXPECT_EQ(m->keyColumn, 15);
		EXPECT_EQ(m->ledColumn, 7);
		EXPECT_EQ(m->mcu.code_windows[0], m->flash.data());
		EXPECT_EQ(m->mcu.code_windows[1], m->flash.data() + 0x78000);
		EXPECT_FALSE(m->flashMapped);
	}

	TEST_F(Board, ExternalBusMapsRamBanksFlashAndTheHostPort)
	{
		m->powerOn();
		bus().portOut(5, 0x20);	// RAM bank 2, flash bank 2
		m->ram[0x8000 + 2 * 0x8000] = 0xab;
		EXPECT_EQ(bus().xread(0x8000), 0xab);
		m->ram[0x1234] = 0x42;
		EXPECT_EQ(bus().xread(0x1234), 0x42);

		// host port only while P3 bit 3 is low
		bus().portOut(3, 0xff);
		bus().xwrite(0x0403, 0x99);
		EXPECT_EQ(m->ram[0x0403], 0x99);
		EXPECT_EQ(m->IVR, 0x0f);
		// 0xf7 clears bit 3. The same address now reaches the host port, and RAM keeps the 0x99
		// from before.
		bus().portOut(3, 0xf7);
		bus().xwrite(0x0403, 0x55);
		EXPECT_EQ(m->IVR, 0x55);
		EXPECT_EQ(m->ram[0x0403], 0x99);

		// P1 bit 0 low: data reaches the flash, the lower code window the RAM
		bus().portOut(1, 0xfe);
		EXPECT_TRUE(m->flashMapped);
		EXPECT_EQ(m->mcu.code_windows[0], m->ram.data());
		EXPECT_EQ(m->mcu.code_windows[1], m->flash.data() + 2 * 0x8000);
		bus().portOut(3, 0xff);
		EXPECT_EQ(bus().xread(0x1234), image[0x1234]);
		EXPECT_EQ(bus().xread(0x8001), image[2 * 0x8000 + 1]);
	}

	TEST_F(Board, FlashProgramsByAndingAndReportsStatusOnce)
	{
		m->powerOn();
		const uint8_t before = m->flash[0x12345];
		m->flashWrite(0x5555, 0xaa);
		m->flashWrite(0x2aaa, 0x55);
		m->flashWrite(0x5555, 0xa0);
		// Programming can clear bits but not set them: the pattern gives 0xC1 here, and 0xC1 &
		// 0x0F is 0x01. Address 0x12345 >> 16 is 1, the sector marked dirty.
		m->flashWrite(0x12345, 0x0f);
		EXPECT_EQ(m->flash[0x12345], before & 0x0f);
		EXPECT_TRUE(m->sectorDirty[1]);

		bus().portOut(1, 0xfe);
		bus().portOut(3, 0xff);
		EXPECT_EQ(bus().xread(0x0000), 0xc0);	// toggle bit 0x40, DQ7 = not bit 7 of 0x0F
		EXPECT_EQ(bus().xread(0x0000), image[0]);
	}

	TEST_F(Board, FlashCommandsByTable)
	{
		struct Case
		{
			const char* name;
			std::vector<std::pair<uint32_t, uint8_t>> writes;
			uint32_t readAt;
			uint8_t expected;
		};
		const std::vector<Case> cases = {
			{"autoselect manufacturer", {{0x5555, 0xaa}, {0x2aaa, 0x55}, {0x5555, 0x90}}, 0, 0x01},
			{"autoselect device", {{0x5555, 0xaa}, {0x2aaa, 0x55}, {0x5555, 0x90}}, 1, 0xa4},
			{"autoselect other", {{0x5555, 0xaa}, {0x2aaa, 0x55}, {0x5555, 0x90}}, 2, 0x00},
			{"reset ends autoselect", {{0x5555, 0xaa}, {0x2aaa, 0x55}, {0x5555, 0x90}, {0, 0xf0}}, 1, 0xff},
			{"wrong second address", {{0x5555, 0xaa}, {0x2aab, 0x55}, {0x5555, 0x90}}, 1, 0xff},
			{"unlock on high bits ignored", {{0x75555, 0xaa}, {0x2aaa, 0x55}, {0x5555, 0x90}}, 1, 0xa4},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			Machine b;
			// An image of 0xff makes reads outside autoselect return 0xff, which differs from each
			// identification value in the table.
			std::vector<uint8_t> ff(Machine::kFlashSize, 0xff);
			ASSERT_TRUE(b.setRom(ff.data(), ff.size()));
			b.powerOn();
			for(const auto& [a, d] : c.writes)
				b.flashWrite(a, d);
			b.mcu.bus->portOut(1, 0xfe);
			b.mcu.bus->portOut(3, 0xff);
			EXPECT_EQ(b.mcu.bus->xread(static_cast<uint16_t>(c.readAt)), c.expected);
		}
	}

	// The erase command takes two unlock pairs, and the last write names the sector by its
	// address, 0x54321 >> 16 = 5. A change record is one byte of sector number followed by the
	// sector's contents.
	TEST_F(Board, SectorEraseGivesOneChangeRecord)
	{
		m->powerOn();
		for(const auto& [a, d] : std::vector<std::pair<uint32_t, uint8_t>>{{0x5555, 0xaa}, {0x2aaa, 0x55}, {0x5555, 0x80},
			{0x5555, 0xaa}, {0x2aaa, 0x55}, {0x54321, 0x30}})
			m->flashWrite(a, d);
		for(size_t i = 0x50000; i < 0x60000; ++i)
			ASSERT_EQ(m->flash[i], 0xff) << i;
		EXPECT_EQ(m->flash[0x4ffff], image[0x4ffff]);
		const auto records = m->flashChanges();
		ASSERT_EQ(records.size(), Machine::kFlashRecordSize);
		EXPECT_EQ(records[0], 5);
	}

	TEST_F(Board, ChipEraseMarksEverySector)
	{
		m->powerOn();
		for(const auto& [a, d] : std::vector<std::pair<uint32_t, uint8_t>>{{0x5555, 0xaa}, {0x2aaa, 0x55}, {0x5555, 0x80},
			{0x5555, 0xaa}, {0x2aaa, 0x55}, {0x5555, 0x10}})
			m->flashWrite(a, d);
		EXPECT_EQ(m->flashChanges().size(), 8 * Machine::kFlashRecordSize);
		EXPECT_EQ(m->flash[0x7ffff], 0xff);
	}

	TEST_F(Board, FlashChangeRecordsApplyWholeRecordsOnly)
	{
		std::vector<uint8_t> records(2 * Machine::kFlashRecordSize + 100, 0x11);
		records[0] = 9;	// sector 9 & 7 = 1
		records[Machine::kFlashRecordSize] = 2;
		std::fill_n(records.begin() + Machine::kFlashRecordSize + 1, Machine::kSectorSize, uint8_t{0x22});
		records[2 * Machine::kFlashRecordSize] = 3;	// a partial third record
		// The first two records replace sectors 1 and 2 and mark them dirty. The 100 bytes left
		// over are ignored, although their first byte names sector 3.
		m->setFlashChanges(records);
		EXPECT_EQ(m->flash[0x10000], 0x11);
		EXPECT_EQ(m->flash[0x2ffff], 0x22);
		EXPECT_EQ(m->flash[0x30000], image[0x30000]);
		const bool expectedDirty[8] = {false, true, true, false, false, false, false, false};
		for(int s = 0; s < 8; ++s)
			EXPECT_EQ(m->sectorDirty[s], expectedDirty[s]) << s;

		Machine empty;
		empty.setFlashChanges(records);	// no image: nothing happens
		EXPECT_TRUE(empty.flash.empty());
	}

	TEST_F(Board, KnobsReadTwiceTheirPositionThroughTheMultiplexer)
	{
		m->knobs[14] = 100;
		bus().portOut(3, 0x20);	// multiplexer 2
		EXPECT_EQ(bus().analogIn(3), 200);
		EXPECT_EQ(bus().analogIn(3 + 8), 200);
	}

	TEST_F(Board, KeysAreActiveLowRowsReadOnP4)
	{
		m->setKey(2, 5, true);
		m->setKey(10, 1, true);	// row 10 & 7 = 2
		// P5 selects column 2, where both keys pull their bits low: 0xff without 0x20 and 0x02 is
		// 0xDD.
		bus().portOut(5, 0xf2);
		EXPECT_EQ(bus().portIn(4), 0xff & ~0x20 & ~0x02);
		m->setKey(2, 5, false);
		EXPECT_EQ(bus().portIn(4), 0xff & ~0x02);
		bus().portOut(5, 0xf3);
		EXPECT_EQ(bus().portIn(4), 0xff);
	}

	TEST_F(Board, PortsWithoutInputReadFF)
	{
		for(const int port : {0, 2, 5})
			EXPECT_EQ(bus().portIn(port), 0xff) << port;
		EXPECT_EQ(bus().portIn(1), 0xff);	// nothing latched from the LCD
	}

	TEST_F(Board, LedDutyCountsLitTimeOnceAColumnWasDriven4000Cycles)
	{
		m->powerOn();
		bus().portOut(5, 0xf2);	// column 2
		bus().portOut(4, 0x80 | 0x08);	// latch A bit 3
		m->mcu.total_cycles += 3999;
		float levels[7][14] = {};
		m->ledDuty(levels);
		EXPECT_EQ(levels[2][3], 0.0f);	// not yet: the previous value
		m->mcu.total_cycles += 1;
		m->ledDuty(levels);
		EXPECT_EQ(levels[2][3], 1.0f);
		EXPECT_EQ(levels[2][2], 0.0f);

		// half the next period dark: the column is charged with what was in force
		m->mcu.total_cycles += 2000;
		// Loads latch A with zero after 2000 of the 4000 cycles. The time before this write has to
		// be charged as lit, giving 2000 / 4000 = 0.5.
		bus().portOut(4, 0x80);
		m->mcu.total_cycles += 2000;
		m->ledDuty(levels);
		EXPECT_FLOAT_EQ(levels[2][3], 0.5f);
	}

	TEST_F(Board, LedLatchBFollowsP5Bit3)
	{
		m->powerOn();
		EXPECT_EQ(m->ledLatchA, 0x7f);	// the reset's 0xFF on P4 and P5
		EXPECT_EQ(m->ledLatchB, 0x7f);
		// Bit 3 has to go low before P4 changes, because a high bit 3 lets P4 into latch B.
		// Raising it later loads the 0x45 that P4 still holds.
		bus().portOut(5, 0xf1);
		bus().portOut(4, 0x45);	// bit 7 clear and P5 bit 3 clear: both latches keep their values
		EXPECT_EQ(m->ledLatchA, 0x7f);
		EXPECT_EQ(m->ledLatchB, 0x7f);
		bus().portOut(5, 0xf9);	// column 1 with bit 3: latch B := data
		EXPECT_EQ(m->ledLatchB, 0x45);
		EXPECT_EQ(m->ledColumn, 1);
	}

	TEST_F(Board, LfoLedFromTimerRegisters)
	{
		m->powerOn();
		auto& t1 = m->dsp->peripheralsX.getTimers().getTimer(1);
		t1.tcsr = 1;
		t1.tlr = 0xffff00;
		t1.tcpr = 0xfffff0;
		// From TCPR to 0xffffff is 15 and from TLR it is 255; the ratio times 7 is about 0.41.
		// With TCPR at TLR the product would be 7 and is limited to 1.
		EXPECT_NEAR(m->lfoLed(0), 7.0 * 15 / 255, 1e-6);
		t1.tcpr = 0;	// clamped up to TLR
		EXPECT_EQ(m->lfoLed(0), 1.0f);
		t1.tcsr = 0;
		EXPECT_EQ(m->lfoLed(0), 0.0f);
		EXPECT_EQ(m->lfoLed(1), 0.0f);	// timer 0 disabled
	}

	TEST_F(Board, MidiByteShiftsOutLsbFirstWithStartAndStopBits)
	{
		m->powerOn();
		m->midiIn.push(0x90);
		const int expectedBits[10] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 1};	// start, 0x90 LSB first, stop
		for(int bit = 0; bit < 10; ++bit)
		{
			// A bit lasts 32 cycles, so the whole frame takes 320. The first poll already sees the
			// start bit.
			for(int c = 0; c < 32; ++c)
			{
				ASSERT_EQ(bus().rxd(), expectedBits[bit] != 0) << "bit " << bit << " cycle " << c;
				++m->mcu.total_cycles;
			}
		}
		EXPECT_TRUE(bus().rxd());
		EXPECT_TRUE(bus().rxIdle());
	}

	TEST_F(Board, MidiInputQueueIsBoundedAndDropsWhenFull)
	{
		size_t accepted = 0;
		for(size_t i = 0; i < virusc::MidiInQueue::kCapacity + 10; ++i)
			accepted += m->midiIn.push(static_cast<uint8_t>(i)) ? 1 : 0;
		EXPECT_EQ(accepted, virusc::MidiInQueue::kCapacity);
		EXPECT_EQ(m->midiIn.size(), virusc::MidiInQueue::kCapacity);
		EXPECT_EQ(m->midiIn.pop(), 0);
		EXPECT_TRUE(m->midiIn.push(0x42));	// room again
	}

	TEST_F(Board, MidiInputQueueTakesAMessageWholeOrNotAtAll)
	{
		const std::vector<uint8_t> message = {0xf0, 1, 2, 3, 0xf7};
		// Stops with fewer than five bytes free, so the next message cannot fit and none of it may
		// enter the queue.
		while(m->midiIn.size() + message.size() <= virusc::MidiInQueue::kCapacity)
			ASSERT_TRUE(m->midiIn.pushMessage(message.data(), message.size()));
		const size_t before = m->midiIn.size();
		EXPECT_FALSE(m->midiIn.pushMessage(message.data(), message.size()));
		EXPECT_EQ(m->midiIn.size(), before);
		// the bytes that fitted come out in order, across the wrap of the store
		for(size_t i = 0; i < message.size(); ++i)
			m->midiIn.pop();
		EXPECT_TRUE(m->midiIn.pushMessage(message.data(), message.size()));
		size_t k = 0;
		// One message went out and one came in, so the count equals before and the contents still
		// start at a message boundary.
		while(!m->midiIn.empty())
			ASSERT_EQ(m->midiIn.pop(), message[k++ % message.size()]);
		EXPECT_EQ(k, before);
	}

	TEST_F(Board, TransmittedBytesAreTakenOnce)
	{
		bus().txByte(0xf8);
		bus().txByte(0x90);
		EXPECT_EQ(m->takeMidiOut(), (std::vector<uint8_t>{0xf8, 0x90}));
		EXPECT_TRUE(m->takeMidiOut().empty());
	}

	TEST_F(Board, LcdWritesOnTheFallingEdgeOfE)
	{
		m->powerOn();
		bus().portOut(1, 0xdf);	// E low with R/W high: the reset's E high ends without a write
		// 8-bit mode: function set to 4 bits, 2 lines, then "A" as two nibbles with RS
		auto nibble = [&](const uint8_t _n, const bool _rs)
		{
			// The data nibble sits in P1 bits 1-4, E in bit 5, R/W, low for a write, in bit 6 and
			// RS in bit 7. Bit 0 stays high so that the flash is not mapped.
			const uint8_t v = static_cast<uint8_t>((_n << 1) | 0x01 | (_rs ? 0x80 : 0));
			bus().portOut(1, v);
			bus().portOut(1, v | 0x20);
			bus().portOut(1, v);
		};
		// A single transfer, because the controller is still in 8-bit mode; after it, bytes go as
		// nibble pairs. 0x28 has to come before 0x0c, which closes the function set to a change of
		// lines alone.
		nibble(0x2, false);
		for(const uint8_t cmd : {uint8_t{0x28}, uint8_t{0x0c}, uint8_t{0x01}})
		{
			nibble(cmd >> 4, false);
			nibble(cmd & 15, false);
		}
		nibble(0x4, true);
		nibble(0x1, true);
		char line[17];
		m->lcd.text(0, line);
		EXPECT_STREQ(line, "A               ");
	}
}
