/*
 * Checks what the processor writes into a saved state and what it does when such a state is
 * loaded, using the test firmware. The tests boot a processor, play notes and save, then compare
 * the decoded bytes with the board's memory or load them into another processor and read its
 * display. Which memory a save carries depends on the moment: a ready board gives its own, a
 * booting one the images its boot started from, a switched-off one the kept copies. A save asks
 * the audio thread for the copy, so it matters whether blocks run meanwhile.
 */
#include "processor_fixture.h"

#include <atomic>
#include <cstring>

namespace
{
	using namespace virusc_test;

	struct State : ::testing::Test
	{
		// GTEST_SKIP returns from here and gtest then leaves out the test body, as it does after
		// the failed assertion below. The tests can thus rely on a full-size image.
		void SetUp() override
		{
			if(!requireSdcc())
				GTEST_SKIP() << "SDCC is not installed";
			ASSERT_EQ(firmware().size(), virusc_fixtures::kImageSize) << "the test firmware did not assemble";
		}

		std::unique_ptr<VirusCProcessor> booted()
		{
			auto p = makeProcessor(&firmware());
			EXPECT_TRUE(waitReady(*p));
			prepare(*p, 44100.0, 512, false);
			return p;
		}

		// Three-byte messages, one block apart.
		static void play(VirusCProcessor& _p, const std::vector<uint8_t>& _bytes)
		{
			Runner r(_p, 512);
			// Trailing bytes that make no whole message are dropped: 12 bytes give four messages,
			// and so do 13. The twelve blocks afterwards, 6144 frames, give the firmware time to
			// work through the last one.
			for(size_t i = 0; i + 2 < _bytes.size(); i += 3)
				r.run(1, Runner::message({_bytes[i], _bytes[i + 1], _bytes[i + 2]}));
			r.run(12);
		}

		// Saves while another thread runs blocks, so the audio thread answers the request.
		static juce::MemoryBlock saveWhileRunning(VirusCProcessor& _p)
		{
			std::atomic<bool> stop{false};
			std::thread audio([&]
			{
				juce::AudioBuffer<float> buffer(channelCount(_p), 64);
				while(!stop)
				{
					// A new buffer for each block, since the processor also returns its MIDI
					// output in it and that would come back as input.
					juce::MidiBuffer midi;
					_p.processBlock(buffer, midi);
					std::this_thread::sleep_for(std::chrono::microseconds(200));
				}
			});
			juce::MemoryBlock saved;
			_p.getStateInformation(saved);
			// The audio thread stops after the save has returned, as a save without blocks has to
			// wait and copy under the lock. It uses locals of this function by reference, so it
			// must be joined before they go.
			stop = true;
			audio.join();
			return saved;
		}

		// A null xml means the bytes could not be read as a state; an empty ram or flash means the
		// state carries no such image.
		struct Parsed
		{
			std::unique_ptr<juce::XmlElement> xml;
			juce::ValueTree tree;
			std::vector<uint8_t> ram, flash;
		};

		static Parsed parse(const juce::MemoryBlock& _saved)
		{
			Parsed p;
			p.xml = juce::AudioProcessor::getXmlFromBinary(_saved.getData(), static_cast<int>(_saved.getSize()));
			if(!p.xml)
				return p;
			p.tree = juce::ValueTree::fromXml(*p.xml);
			// ValueTree::fromXml decodes an attribute "base64:ram" into a binary property "ram".
			// An absent property yields a null getBinaryData, which leaves the vector empty.
			for(const char* name : {"ram", "flash"})
				if(const auto* b = p.tree.getProperty(name).getBinaryData())
					(std::strcmp(name, "ram") == 0 ? p.ram : p.flash).assign(static_cast<const uint8_t*>(b->getData()),
						static_cast<const uint8_t*>(b->getData()) + b->getSize());
			return p;
		}

		juce::ScopedJuceInitialiser_GUI gui;
	};

	TEST_F(State, SavedWhileReadyItCarriesTheBoardsMemoryInTheExactLayout)
	{
		auto p = booted();
		play(*p, {0x90, 50, 100, 0x80, 50, 0, 0x90, 57, 90, 0x80, 57, 0});
		// Hex values: N is the last note, 57 = 0x39, and C counts note-ons. The boot's warm-up
		// chord accounts for four, the two notes played here make it six.
		EXPECT_STREQ(p->lcdText[1], "N:39 C:06 R:00  ");
		p->parameters.getParameter("knob7")->setValueNotifyingHost(p->parameters.getParameter("knob7")->convertTo0to1(99.0f));

		const auto saved = saveWhileRunning(*p);
		EXPECT_EQ(p->stateRequest, 0);

		const auto* b = static_cast<const uint8_t*>(saved.getData());
		uint32_t magic, length;
		std::memcpy(&magic, b, 4);
		std::memcpy(&length, b + 4, 4);
		EXPECT_EQ(magic, 0x21324356u);
		// The length counts the text alone, without the eight header bytes before it and the null
		// after it, hence 9 less than the whole.
		EXPECT_EQ(length, saved.getSize() - 9);
		EXPECT_EQ(b[saved.getSize() - 1], 0);

		const auto parsed = parse(saved);
		ASSERT_NE(parsed.xml, nullptr);
		EXPECT_EQ(parsed.xml->getTagName(), "virusc");
		EXPECT_EQ(parsed.xml->getIntAttribute("model"), 1);
		// The number before the dot is the decoded size in bytes. 163840 is the whole RAM; 65537
		// is one flash record, a byte for the sector number and 65536 bytes of its contents.
		EXPECT_TRUE(parsed.xml->getStringAttribute("base64:ram").startsWith("163840."));
		EXPECT_TRUE(parsed.xml->getStringAttribute("base64:flash").startsWith("65537."));
		EXPECT_EQ(parsed.xml->getNumChildElements(), 32);
		EXPECT_EQ(parsed.ram, p->machine->ram);
		EXPECT_EQ(parsed.flash, p->machine->flashChanges());
		ASSERT_EQ(parsed.flash.size(), virusc::Machine::kFlashRecordSize);
		EXPECT_EQ(parsed.flash[0], 7);

		// a fresh processor boots from it and the firmware shows the restored note
		auto fresh = makeProcessor(&firmware());
		fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
		ASSERT_TRUE(waitReady(*fresh));
		prepare(*fresh, 44100.0, 512, false);
		Runner(*fresh, 64).run(1);
		// The saved RAM brings a count of 6 and the new boot's chord adds 4, giving 10 = 0x0A. R
		// is the restored note 57 = 0x39, N the chord's last note.
		EXPECT_STREQ(fresh->lcdText[1], "N:45 C:0A R:39  ");	// count and note from the state, then the warm-up chord
		EXPECT_EQ(fresh->lastKnobs[7], 99);
		EXPECT_EQ(fresh->machine->knobs[7], 64);	// a restored value is no knob movement

		// switched off before it is ready, it saves exactly what it was loaded with
		auto third = makeProcessor(&firmware());
		third->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
		third->switchOff();
		EXPECT_FALSE(third->ready);
		juce::MemoryBlock again;
		third->getStateInformation(again);
		const auto reparsed = parse(again);
		EXPECT_EQ(reparsed.ram, parsed.ram);
		EXPECT_EQ(reparsed.flash, parsed.flash);
		EXPECT_EQ(reparsed.xml->getStringAttribute("base64:ram"), parsed.xml->getStringAttribute("base64:ram"));
		EXPECT_EQ(reparsed.xml->getStringAttribute("base64:flash"), parsed.xml->getStringAttribute("base64:flash"));
	}

	TEST_F(State, SavedWhileBootingItCarriesNoMemory)
	{
		auto p = makeProcessor(&firmware());
		juce::MemoryBlock saved;
		p->getStateInformation(saved);
		// Read after the save on purpose: if the board is not ready now, it was not ready at any
		// time during the save.
		EXPECT_FALSE(p->ready);	// still booting (it takes far longer than a save)
		const auto parsed = parse(saved);
		ASSERT_NE(parsed.xml, nullptr);
		EXPECT_EQ(parsed.xml->getIntAttribute("model"), 1);
		EXPECT_FALSE(parsed.xml->hasAttribute("base64:ram"));
		EXPECT_FALSE(parsed.xml->hasAttribute("base64:flash"));
	}

	// A state with a RAM image and one changed flash sector, loaded and saved again while the boot it starts runs:
	// the save carries the images the boot started from, or the edit buffer and user banks would be gone.
	TEST_F(State, SavedWhileBootingFromAStateItCarriesThatStatesMemory)
	{
		std::vector<uint8_t> ram(virusc::Machine::kRamSize), flash(virusc::Machine::kFlashRecordSize, 0x5A);
		// Seven is odd, so the pattern runs through all 256 byte values before it repeats, and an
		// image shifted by a few bytes would not compare equal. The first flash byte is the
		// record's sector number.
		for(size_t i = 0; i < ram.size(); ++i)
			ram[i] = static_cast<uint8_t>(i * 7 + 3);
		flash[0] = 6;
		juce::ValueTree tree("virusc");
		tree.setProperty("model", 1, nullptr);
		tree.setProperty("ram", juce::var(juce::MemoryBlock(ram.data(), ram.size())), nullptr);
		tree.setProperty("flash", juce::var(juce::MemoryBlock(flash.data(), flash.size())), nullptr);
		juce::MemoryBlock state;
		juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), state);

		auto p = makeProcessor(&firmware());
		p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
		juce::MemoryBlock saved;
		p->getStateInformation(saved);
		EXPECT_FALSE(p->ready);	// still booting (it takes far longer than a save)
		const auto parsed = parse(saved);
		ASSERT_NE(parsed.xml, nullptr);
		EXPECT_EQ(parsed.ram, ram);
		EXPECT_EQ(parsed.flash, flash);

		// and once it is ready, the running board's memory, restored from them
		ASSERT_TRUE(waitReady(*p));
		juce::MemoryBlock later;
		p->getStateInformation(later);
		const auto reparsed = parse(later);
		ASSERT_GE(reparsed.flash.size(), flash.size());
		EXPECT_EQ(reparsed.flash[0], 6);
		// The RAM is compared by size alone because the firmware has run on it since; the warm-up
		// chord already changes its note count.
		EXPECT_EQ(reparsed.ram.size(), ram.size());
	}

	TEST_F(State, WithoutBlocksTheSaveCopiesUnderTheLockAfterAbout400Ms)
	{
		auto p = booted();
		const auto start = std::chrono::steady_clock::now();
		juce::MemoryBlock saved;
		p->getStateInformation(saved);
		const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
		// No thread runs blocks here, so nobody answers the request. The save waits out its limit,
		// withdraws the request and copies the memory itself.
		EXPECT_GE(ms, 400);
		EXPECT_EQ(p->stateRequest, 0);
		const auto parsed = parse(saved);
		EXPECT_EQ(parsed.ram, p->machine->ram);
		EXPECT_EQ(parsed.flash, p->machine->flashChanges());
	}

	TEST_F(State, SwitchedOffAfterReadyItSavesAndRebootsFromTheKeptCopies)
	{
		auto p = booted();
		play(*p, {0x90, 52, 100, 0x80, 52, 0});
		// A copy taken before the power goes off, to compare with what the processor keeps and
		// later saves.
		const auto ram = p->machine->ram;
		p->switchOff();
		EXPECT_FALSE(p->powered);
		EXPECT_FALSE(p->ready);
		EXPECT_NE(p->machine, nullptr);	// kept, not run
		EXPECT_EQ(p->keptRam, ram);

		// silent while off
		Runner r(*p, 64);
		auto note = Runner::message({0x90, 60, 100});
		r.run(1, note);
		EXPECT_TRUE(r.midiOut.empty());
		for(const float v : r.out[0])
			ASSERT_EQ(v, 0.0f);

		juce::MemoryBlock saved;
		p->getStateInformation(saved);
		const auto parsed = parse(saved);
		EXPECT_EQ(parsed.ram, ram);
		EXPECT_EQ(parsed.flash, p->keptFlash);

		p->switchOn();
		ASSERT_TRUE(waitReady(*p));
		Runner(*p, 64).run(1);
		// One note on top of the boot's four makes 5, and the second boot adds four more: 9. R is
		// the note played before, 52 = 0x34.
		EXPECT_STREQ(p->lcdText[1], "N:45 C:09 R:34  ");

		// loading a state while off switches the machine on
		p->switchOff();
		p->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
		EXPECT_TRUE(p->powered);
		EXPECT_TRUE(waitReady(*p));
	}

	TEST_F(State, OffWhileBootingKeepsTheImagesTheBootStartedFrom)
	{
		auto p = makeProcessor(&firmware());
		p->switchOff();
		EXPECT_TRUE(p->keptRam.empty());
		EXPECT_TRUE(p->keptFlash.empty());
		p->switchOn();
		ASSERT_TRUE(waitReady(*p));
		prepare(*p, 44100.0, 512, false);
		Runner(*p, 64).run(1);
		// Four notes from the chord and no restored note: this boot began without images, just as
		// the interrupted one did.
		EXPECT_STREQ(p->lcdText[1], "N:45 C:04 R:00  ");
	}

	TEST_F(State, ShortRamImageBootsWithTheRomsRam)
	{
		auto p = makeProcessor(&firmware());
		p->startBoot(std::vector<uint8_t>(virusc::Machine::kRamSize - 1, 0x77), {});
		ASSERT_TRUE(waitReady(*p));
		// An image one byte short is dropped whole, not padded, so this byte is 0. The full image
		// below shows that the boot itself leaves the byte alone.
		EXPECT_EQ(p->machine->ram[0x100], 0);
		p->startBoot(std::vector<uint8_t>(virusc::Machine::kRamSize, 0x77), {});
		ASSERT_TRUE(waitReady(*p));
		EXPECT_EQ(p->machine->ram[0x100], 0x77);
	}

	// Blocks on one thread while another saves, switches the power and loads states.
	TEST_F(State, BlocksSavesSwitchesAndLoadsOnTwoThreads)
	{
		auto p = booted();
		juce::MemoryBlock first;
		p->getStateInformation(first);

		std::atomic<bool> stop{false};
		std::atomic<int> blocks{0};
		std::thread audio([&]
		{
			juce::AudioBuffer<float> buffer(channelCount(*p), 128);
			int n = 0;
			while(!stop)
			{
				juce::MidiBuffer midi;
				// Every 50th block carries a note-on. With n at 50, 100 and 150 the notes are 60,
				// 50 and 40, and then they repeat.
				if(++n % 50 == 0)
				{
					const uint8_t on[3] = {0x90, static_cast<uint8_t>(40 + n % 30), 100};
					midi.addEvent(on, 3, 5);
				}
				p->processBlock(buffer, midi);
				++blocks;
			}
		});

		for(int round = 0; round < 6; ++round)
		{
			SCOPED_TRACE(round);
			juce::MemoryBlock saved;
			p->getStateInformation(saved);
			const auto parsed = parse(saved);
			ASSERT_NE(parsed.xml, nullptr);
			// A save may meet a boot that began without images, so no RAM is fine, but a partial
			// image is not. Flash comes in whole records for the same reason.
			EXPECT_TRUE(parsed.ram.empty() || parsed.ram.size() == virusc::Machine::kRamSize);
			EXPECT_EQ(parsed.flash.size() % virusc::Machine::kFlashRecordSize, 0u);
			// Rounds 0 and 1 leave a boot running, so the next round's save can fall into it.
			// Round 2 waits, which lets round 3 start from a ready board.
			switch(round % 3)
			{
			case 0: p->switchOff(); p->switchOn(); break;
			case 1: p->setStateInformation(first.getData(), static_cast<int>(first.getSize())); break;
			default: waitReady(*p); break;
			}
		}
		waitReady(*p);
		stop = true;
		audio.join();
		EXPECT_GT(blocks.load(), 0);
	}
}
