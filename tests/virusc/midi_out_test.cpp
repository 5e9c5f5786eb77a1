/*
 * Feeds blocks of MIDI bytes to a MidiOutSplitter and compares the messages its callback hands out
 * with the expected ones, block by block. A splitter lives through all blocks of a case, so an
 * unfinished message or a running status left by one block shapes what the next one yields. The
 * split helper gathers the callbacks of a single call into a list. The count from takeTooLong is
 * cleared by reading it, so the order of those reads matters.
 */
#include "virusc/midi_out.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using virusc::MidiOutSplitter;

namespace
{
	using Bytes = std::vector<uint8_t>;
	using Messages = std::vector<Bytes>;

	Messages split(MidiOutSplitter& _s, const Bytes& _bytes)
	{
		Messages out;
		// Copies the bytes within the callback, so the list does not depend on the pointer once
		// the callback has returned.
		_s.split(_bytes.data(), _bytes.size(), [&](const uint8_t* _m, const size_t _n) { out.emplace_back(_m, _m + _n); });
		return out;
	}

	Bytes sysex(const size_t _size)
	{
		// Needs a size of at least 2: at 1 the end marker would overwrite the start marker. The
		// filler has its top bit clear, which makes it data and not a status byte.
		Bytes b(_size, 0x11);
		b.front() = 0xf0;
		b.back() = 0xf7;
		return b;
	}

	// Each block's bytes and the messages that leave with that block, as a MIDI 1.0 receiver reads them.
	TEST(MidiOutSplitter, ReadsAsAMidiReceiver)
	{
		struct Case
		{
			const char* name;
			std::vector<Bytes> blocks;
			std::vector<Messages> messages;	// per block
		};
		const Bytes longSysex = sysex(300);
		const Bytes sysexHead(longSysex.begin(), longSysex.begin() + 40);
		// Holds the last 260 of the 300 bytes, with the only 0xf7, so no message may leave with
		// the head.
		const Bytes sysexTail(longSysex.begin() + 40, longSysex.end());

		const Case cases[] = {
			{"real-time byte inside a note-on", {{0x90, 0x40, 0xf8, 0x7f}}, {{{0xf8}, {0x90, 0x40, 0x7f}}}},
			{"real-time byte inside a system exclusive", {{0xf0, 1, 0xfe, 2, 0xf7}}, {{{0xfe}, {0xf0, 1, 2, 0xf7}}}},
			{"real-time byte keeps running status", {{0x90, 1, 2, 0xfe, 3, 4}}, {{{0x90, 1, 2}, {0xfe}, {0x90, 3, 4}}}},
			{"status byte ends an unfinished system exclusive", {{0xf0, 1, 2, 0x90, 0x40, 0x7f, 0xf7}}, {{{0x90, 0x40, 0x7f}}}},
			{"system exclusive ended by another", {{0xf0, 1, 0xf0, 2, 0xf7}}, {{{0xf0, 2, 0xf7}}}},
			{"unterminated system exclusive holds nothing back", {{0xf0, 1, 2}, {0x90, 0x40, 0x7f}, {0xc1, 5}},
				{{}, {{0x90, 0x40, 0x7f}}, {{0xc1, 5}}}},
			{"system exclusive open at a block's end is carried", {sysexHead, sysexTail}, {{}, {longSysex}}},
			{"message cut by the block end", {{0x90, 0x40}, {0x7f, 0xc1}, {0x05}}, {{}, {{0x90, 0x40, 0x7f}}, {{0xc1, 0x05}}}},
			{"running status expanded", {{0x90, 0x3c, 0x64, 0x3c, 0x00}}, {{{0x90, 0x3c, 0x64}, {0x90, 0x3c, 0x00}}}},
			{"running status across blocks", {{0xb0, 7, 100}, {7, 90}}, {{{0xb0, 7, 100}}, {{0xb0, 7, 90}}}},
			{"program change and running status", {{0xc2, 5, 6}}, {{{0xc2, 5}, {0xc2, 6}}}},
			{"status cuts a message short", {{0x90, 0x40, 0xb0, 7, 100}}, {{{0xb0, 7, 100}}}},
			{"lone end of exclusive", {{0xf7, 0x80, 1, 2}}, {{{0x80, 1, 2}}}},
			{"lone end of exclusive ends running status", {{0x90, 1, 2, 0xf7, 3, 4}}, {{{0x90, 1, 2}}}},
			{"data without status", {{0x01, 0x02, 0xfe}}, {{{0xfe}}}},
			{"system common ends running status", {{0x90, 1, 2, 0xf3, 4, 5, 6}}, {{{0x90, 1, 2}, {0xf3, 4}}}},
			{"system common lengths", {{0xf1, 1, 0xf2, 2, 3, 0xf6, 0xf4, 0xf5}}, {{{0xf1, 1}, {0xf2, 2, 3}, {0xf6}, {0xf4}, {0xf5}}}},
			{"system exclusive of the largest size", {sysex(MidiOutSplitter::kSysexMax)}, {{sysex(MidiOutSplitter::kSysexMax)}}},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// Fresh for each case, so running status cannot leak from one case into the next.
			MidiOutSplitter s;
			// Stops the test before messages[i] could be read past its end.
			ASSERT_EQ(c.blocks.size(), c.messages.size());
			for(size_t i = 0; i < c.blocks.size(); ++i)
				EXPECT_EQ(split(s, c.blocks[i]), c.messages[i]) << "block " << i;
			// Also shows that the limit is inclusive: a system exclusive of exactly kSysexMax
			// bytes passes and is not counted.
			EXPECT_EQ(s.takeTooLong(), 0u);
		}
	}

	TEST(MidiOutSplitter, ATooLongSystemExclusiveIsDroppedAndCountedOnce)
	{
		MidiOutSplitter s;
		const Bytes tooLong = sysex(MidiOutSplitter::kSysexMax + 100);
		// Is kSysexMax + 90 bytes long, so the limit is passed, and the drop counted, before any
		// end marker arrives.
		const Bytes head(tooLong.begin(), tooLong.end() - 10);
		const Bytes tail(tooLong.end() - 10, tooLong.end());
		EXPECT_EQ(split(s, head), Messages{});
		EXPECT_EQ(s.takeTooLong(), 1u);
		// The nine data bytes and the 0xf7 still belong to the dropped message: they yield nothing
		// and add no second count.
		EXPECT_EQ(split(s, tail), Messages{});
		EXPECT_EQ(s.takeTooLong(), 0u);
		EXPECT_EQ(split(s, {0xf0, 1, 0xf7}), (Messages{{0xf0, 1, 0xf7}}));

		// ended by a status byte instead, whose message goes out
		Bytes cut(MidiOutSplitter::kSysexMax + 8, 0x22);
		cut.front() = 0xf0;
		// Comes after kSysexMax + 5 bytes, so the system exclusive is already too long. The filler
		// 0x22 left in the last place becomes the note-on's third byte.
		cut[cut.size() - 3] = 0x90;
		cut[cut.size() - 2] = 1;
		EXPECT_EQ(split(s, cut), (Messages{{0x90, 1, 0x22}}));
		EXPECT_EQ(s.takeTooLong(), 1u);
	}

	// The old board's unfinished dump and its running status are not the new board's.
	TEST(MidiOutSplitter, ResetForgetsTheUnfinishedMessageAndRunningStatus)
	{
		MidiOutSplitter s;
		EXPECT_EQ(split(s, {0xf0, 0x00, 0x20, 0x33, 0x01}), Messages{});
		s.reset();
		EXPECT_EQ(split(s, {0x7e, 0x7f, 0xf7, 0xf0, 0x7e, 0x7f, 0xf7}), (Messages{{0xf0, 0x7e, 0x7f, 0xf7}}));

		EXPECT_EQ(split(s, {0x90, 0x40, 0x7f, 0x90, 0x41}), (Messages{{0x90, 0x40, 0x7f}}));
		s.reset();
		// Without the reset, 0x40 would complete the pending 0x90 0x41, and 0x00 0x7f would form
		// another note-on by running status.
		EXPECT_EQ(split(s, {0x40, 0x00, 0x7f}), Messages{});
	}
}
