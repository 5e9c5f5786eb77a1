#include "processor_fixture.h"
#include "realtime_counter.h"
#include "realtime_hooks.h"

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <xmmintrin.h>

namespace juce
{
	// The Linux message loop's single step; JUCE 7 builds without modal loops have no runDispatchLoopUntil.
	bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
	using namespace virusc_test;

	// Runs the message loop until _done holds or five seconds have passed.
	bool dispatchUntil(const std::function<bool()>& _done)
	{
		const auto end = juce::Time::getMillisecondCounter() + 5000;
		while(!_done() && juce::Time::getMillisecondCounter() < end)
		{
			if(!juce::dispatchNextMessageOnSystemQueue(true))
				juce::Thread::sleep(1);
		}
		return _done();
	}

	// One processor booted from the test firmware, shared by the tests of a rate (a boot takes seconds on the
	// interpreter); each test leaves it silent and unpaused-or-paused as it says.
	class Booted : public ::testing::TestWithParam<double>
	{
	public:
		static void SetUpTestSuite() { gui = new juce::ScopedJuceInitialiser_GUI(); }
		static void TearDownTestSuite()
		{
			for(auto& [rate, p] : processors())
				p.reset();
			delete gui;
		}

		void SetUp() override
		{
			if(!requireSdcc())
				GTEST_SKIP() << "SDCC is not installed";
			ASSERT_EQ(firmware().size(), virusc_fixtures::kImageSize) << "the test firmware did not assemble";
			auto& p = processors()[GetParam()];
			if(!p)
			{
				p = makeProcessor(&firmware());
				ASSERT_TRUE(waitReady(*p));
				prepare(*p, GetParam(), 512);
			}
			proc = p.get();
		}

		static std::map<double, std::unique_ptr<VirusCProcessor>>& processors()
		{
			static std::map<double, std::unique_ptr<VirusCProcessor>> m;
			return m;
		}

		// Paused as the block would pause it: held from the current host-port access count on.
		void pause()
		{
			proc->paused = true;
			proc->pausePhase = 0.0;
			proc->pauseHostAccesses = proc->machine->hostAccesses;
		}

		static inline juce::ScopedJuceInitialiser_GUI* gui = nullptr;
		VirusCProcessor* proc = nullptr;
	};

	TEST_P(Booted, BootShowsTheFirmwareTextAndEndsSilentAndPaused)
	{
		Runner r(*proc, 512);
		r.run(1);
		EXPECT_STREQ(proc->lcdText[0], virusc_fixtures::kTitle);
		EXPECT_STREQ(proc->lcdText[1], "N:45 C:04 R:00  ");	// the warm-up chord
		EXPECT_TRUE(proc->lcdState.displayOn);
		EXPECT_TRUE(r.midiOut.empty());
	}

	TEST_P(Booted, TwoNotesGiveTheirPitchAndLevelOnAllSixChannels)
	{
		const double rate = GetParam();
		for(const int note : {57, 72})
		{
			SCOPED_TRACE(note);
			Runner r(*proc, 512);
			r.run(1, Runner::message({0x90, static_cast<uint8_t>(note), 100}));
			r.run(20);	// settle
			r.clear();
			r.run(static_cast<int>(rate / 512));	// about a second
			ASSERT_EQ(r.out.size(), 6u);
			for(int c = 0; c < 6; ++c)
			{
				SCOPED_TRACE(c);
				const auto tone = measure(r.out[static_cast<size_t>(c)], rate);
				const double expectedHz = virusc_fixtures::toneFrequency(note);
				EXPECT_NEAR(tone.frequency / expectedHz, 1.0, 0.001);
				const double db = 20.0 * std::log10(tone.amplitude / virusc_fixtures::fundamentalAmplitude(c));
				EXPECT_NEAR(db, 0.0, 0.1);
			}
			EXPECT_FALSE(proc->paused);
			r.run(1, Runner::message({0x80, static_cast<uint8_t>(note), 0}));
		}
	}

	TEST_P(Booted, NoteOffGivesSilenceThenThePause)
	{
		const double rate = GetParam();
		Runner r(*proc, 512);
		r.run(1, Runner::message({0x90, 64, 100}));
		r.run(10);
		EXPECT_FALSE(proc->paused);
		EXPECT_EQ(proc->heldNotes, 1);
		r.run(1, Runner::message({0x80, 64, 0}));
		EXPECT_EQ(proc->heldNotes, 0);
		r.clear();
		// 4,687 silent board frames, about 0.1 s
		r.run(static_cast<int>(0.12 * rate / 512) + 1);
		EXPECT_TRUE(proc->paused);
		double tail = 0.0;
		for(size_t i = r.out[0].size() / 2; i < r.out[0].size(); ++i)
			tail = std::max(tail, std::fabs(static_cast<double>(r.out[0][i])));
		EXPECT_LT(tail, 1e-4);	// DAC noise at most
	}

	TEST_P(Booted, PauseBeginsAtExactly4687SilentFramesWithNoNoteHeld)
	{
		Runner r(*proc, 1);
		r.run(1, Runner::message({0x90, 64, 100}));
		r.run(2000);
		r.run(1, Runner::message({0x80, 64, 0}));
		proc->heldNotes = 1;	// a note held elsewhere: no pause however long the silence
		r.run(6000);
		EXPECT_FALSE(proc->paused);
		EXPECT_EQ(proc->silentFrames, VirusCProcessor::kSilentFramesToPause);	// counted no further

		proc->heldNotes = 0;	// released without MIDI: the silent run is long enough, the next frame pauses
		r.run(1);
		EXPECT_TRUE(proc->paused);

		// from a wake-up on, exactly 4,687 silent frames
		proc->paused = false;
		proc->silentFrames = 0;
		int32_t before = 0;
		for(int s = 0; s < 6000 && !proc->paused; ++s)
		{
			before = proc->silentFrames;
			r.run(1);
		}
		ASSERT_TRUE(proc->paused);
		EXPECT_EQ(proc->silentFrames, VirusCProcessor::kSilentFramesToPause);
		EXPECT_LT(before, VirusCProcessor::kSilentFramesToPause);
	}

	// 2^31 frames are 12.7 hours: a count that ran on that long would turn negative and never pause again.
	TEST_P(Booted, HoursOfSilenceWithANoteHeldStillPauseOnceItIsReleased)
	{
		Runner r(*proc, 64);
		r.run(1, Runner::message({0x90, 64, 100}));
		r.run(100);
		r.run(1, Runner::message({0x80, 64, 0}));
		proc->heldNotes = 1;
		r.run(200);
		proc->silentFrames = std::numeric_limits<int32_t>::max() - 10;	// as after 12.7 hours of silence
		r.run(10);
		EXPECT_FALSE(proc->paused);
		proc->heldNotes = 0;
		r.run(1);
		EXPECT_TRUE(proc->paused);
	}

	// A block with notes, a SysEx longer than a MIDI message keeps inline and a state request to answer.
	TEST_P(Booted, ABlockAllocatesNothingAndTakesNoLock)
	{
		Runner(*proc, 512).run(2);
		juce::AudioBuffer<float> buffer(channelCount(*proc), 512);
		buffer.clear();
		juce::MidiBuffer midi;
		midi.ensureSize(4096);	// as the host's player keeps it: room for the block's MIDI output
		const uint8_t noteOn[3] = {0x90, 60, 100};
		const uint8_t sysex[20] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x72, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
			0x09, 0x0a, 0x0b, 0xf7};
		const uint8_t noteOff[3] = {0x80, 60, 0};
		midi.addEvent(noteOn, 3, 0);
		midi.addEvent(sysex, 20, 10);
		midi.addEvent(noteOff, 3, 100);
		proc->stateRequest = 1;
		{
			const realtime::Counter counted;
			proc->processBlock(buffer, midi);
			EXPECT_EQ(counted.heapCalls(), 0u);
			EXPECT_EQ(counted.locks(), 0u);
		}
		EXPECT_EQ(proc->stateRequest.load(), 2);
		EXPECT_EQ(proc->snapshotRam.size(), virusc::Machine::kRamSize);
		EXPECT_EQ(proc->snapshotFlash.size() % virusc::Machine::kFlashRecordSize, 0u);
		proc->stateRequest = 0;
		EXPECT_EQ(proc->heldNotes, 0);
		Runner(*proc, 512).run(20);
	}

	TEST_P(Booted, EveryWakeUpEndsThePause)
	{
		struct Case
		{
			const char* name;
			std::function<void(VirusCProcessor&, juce::MidiBuffer&, juce::AudioBuffer<float>&)> wake;
			bool inputsReset;
			bool wakes = true;
		};
		const std::vector<Case> cases = {
			{"nothing", [](VirusCProcessor&, juce::MidiBuffer&, juce::AudioBuffer<float>&) {}, false, false},
			{"MIDI event", [](VirusCProcessor&, juce::MidiBuffer& _m, juce::AudioBuffer<float>&) { const uint8_t b[3] = {0xa0, 1, 0}; _m.addEvent(b, 3, 0); }, false},
			{"knob", [](VirusCProcessor& _p, juce::MidiBuffer&, juce::AudioBuffer<float>&) { _p.knobValues[20]->store(static_cast<float>(_p.lastKnobs[20] == 64 ? 65 : 64)); }, false},
			{"panel key", [](VirusCProcessor& _p, juce::MidiBuffer&, juce::AudioBuffer<float>&) { _p.keyQueue.push_back({0, 0, false}); }, false},
			{"host port access", [](VirusCProcessor& _p, juce::MidiBuffer&, juce::AudioBuffer<float>&)
				{
					// bytes straight onto the serial line: the firmware passes the note-off to the DSP through the port
					for(const uint8_t b : {0x80, 0x40, 0x00})
						_p.machine->midiIn.push(b);
				}, true},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			pause();
			proc->silentFrames = 4700;
			proc->extInCount = 3;
			juce::AudioBuffer<float> buffer(channelCount(*proc), 256);
			buffer.clear();
			juce::MidiBuffer midi;
			c.wake(*proc, midi, buffer);
			proc->processBlock(buffer, midi);
			EXPECT_EQ(proc->paused, !c.wakes);
			EXPECT_EQ(proc->silentFrames < 4700, c.wakes);
			EXPECT_EQ(proc->extInCount == 0, c.inputsReset);
		}
		proc->extInCount = 0;
	}

	TEST_P(Booted, EchoArrivesAtSampleZero)
	{
		Runner r(*proc, 512);
		r.run(1, Runner::message({0x90, 48, 1}, 100));
		r.run(8);
		r.run(1, Runner::message({0x80, 48, 0}, 10));
		r.run(8);
		ASSERT_EQ(r.midiOut.size(), 2u);
		EXPECT_EQ(r.midiOut[0].getRawDataSize(), 3);
		EXPECT_TRUE(r.midiOut[0].isNoteOn());
		EXPECT_EQ(r.midiOut[0].getNoteNumber(), 48);
		EXPECT_EQ(r.midiOut[0].getTimeStamp(), 0.0);
		EXPECT_TRUE(r.midiOut[1].isNoteOff());
	}

	TEST_P(Booted, RunawayOutputsZerosAndTheToneReturnsAfterTheReboot)
	{
		Runner r(*proc, 512);
		r.run(1, Runner::message({0x90, 60, 100}));
		r.run(10);
		EXPECT_TRUE(dispatchUntil([this] { return proc->machine->dspPrepared(); }));	// the holder a runaway takes
		const auto* core = proc->machine->dsp->core;
		r.run(1, Runner::message({0xb0, virusc_fixtures::kRunawayController, 0}));
		r.run(4);
		EXPECT_NE(proc->machine->dsp->core, core);
		EXPECT_FALSE(proc->machine->dsp->running);
		for(const float o : proc->machine->outputs)
			EXPECT_EQ(o, 0.0f);
		EXPECT_FALSE(proc->machine->dspPrepared());
		EXPECT_TRUE(dispatchUntil([this] { return proc->machine->dspPrepared(); })) << "the message thread prepares the next";

		r.run(1, Runner::message({0x90, 60, 100}));	// the firmware sees HF2 clear and boots the DSP again
		r.run(20);
		EXPECT_TRUE(proc->machine->dsp->running);
		r.clear();
		r.run(10);
		const auto tone = measure(r.out[0], GetParam());
		EXPECT_NEAR(tone.frequency / virusc_fixtures::toneFrequency(60), 1.0, 0.002);
		r.run(1, Runner::message({0x80, 60, 0}));
		r.run(2);
	}

	TEST_P(Booted, HeldNotesCountByTable)
	{
		struct Case
		{
			const char* name;
			std::vector<uint8_t> bytes;
			int before;
			int after;
		};
		const Case cases[] = {
			{"note-on", {0x91, 60, 1}, 0, 1},
			{"note-on velocity 0 is an off", {0x90, 60, 0}, 2, 1},
			{"note-off", {0x8f, 60, 64}, 2, 1},
			{"note-off at zero stays zero", {0x80, 60, 0}, 0, 0},
			{"all notes off", {0xb3, 123, 0}, 5, 0},
			{"all sound off", {0xb0, 120, 0}, 5, 0},
			{"reset controllers leaves it", {0xb0, 121, 0}, 5, 5},
			{"other message", {0xe0, 0, 64}, 3, 3},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			proc->heldNotes = c.before;
			Runner r(*proc, 64);
			r.run(1, Runner::message(c.bytes));
			EXPECT_EQ(proc->heldNotes, c.after);
		}
		proc->heldNotes = 0;
		Runner r(*proc, 512);
		r.run(1, Runner::message({0xb0, 123, 0}));
		r.run(20);
	}

	TEST_P(Booted, KnobsRoundHalvesToEvenAndReachTheBoardOnlyWhenChanged)
	{
		auto* raw = proc->knobValues[14];
		struct Case { float value; int board; };
		Runner r(*proc, 64);
		for(const Case c : {Case{64.5f, 64}, Case{65.5f, 66}, Case{66.4f, 66}, Case{0.5f, 0}, Case{127.0f, 127}})
		{
			SCOPED_TRACE(c.value);
			raw->store(c.value);
			r.run(1);
			EXPECT_EQ(proc->lastKnobs[14], c.board);
			EXPECT_EQ(proc->machine->knobs[14], c.board);
		}

		// a value the board holds already is not written again: the firmware's own value stays
		proc->machine->knobs[14] = 3;
		r.run(1);
		EXPECT_EQ(proc->machine->knobs[14], 3);

		// a change wakes a paused machine; no change leaves it paused
		pause();
		r.run(1);
		EXPECT_TRUE(proc->paused);
		raw->store(64.0f);
		r.run(1);
		EXPECT_FALSE(proc->paused);
		EXPECT_EQ(proc->machine->knobs[14], 64);
	}

	TEST_P(Booted, PanelKeysReachTheBoardAndWakeIt)
	{
		Runner r(*proc, 64);
		pause();
		r.run(1);
		EXPECT_TRUE(proc->paused);
		{
			const juce::SpinLock::ScopedLockType lock(proc->keyLock);
			proc->keyQueue.push_back({3, 2, true});
			proc->keyQueue.push_back({3, 5, true});
			proc->keyQueue.push_back({3, 5, false});
		}
		r.run(1);
		EXPECT_TRUE(proc->keyQueue.empty());
		EXPECT_EQ(proc->machine->keyRows[3], 0xff & ~0x04);
		EXPECT_FALSE(proc->paused);
		proc->machine->setKey(3, 2, false);
	}

	TEST_P(Booted, ZeroSampleBlockStillPassesMidiAndTakesTheSnapshot)
	{
		proc->machine->midiOut = {0xf8};
		std::memset(proc->lcdText, 0, sizeof(proc->lcdText));
		juce::AudioBuffer<float> buffer(channelCount(*proc), 0);
		auto midi = Runner::message({0x90, 1, 1});
		proc->processBlock(buffer, midi);
		ASSERT_EQ(midi.getNumEvents(), 1);
		EXPECT_EQ((*midi.cbegin()).getMessage().getRawData()[0], 0xf8);
		EXPECT_STREQ(proc->lcdText[0], virusc_fixtures::kTitle);
	}

	TEST_P(Booted, TransmittedMidiIsSplitIntoWholeMessages)
	{
		struct Case
		{
			const char* name;
			std::vector<std::vector<uint8_t>> blocks;	// bytes the firmware sent during each block
			std::vector<std::vector<uint8_t>> messages;	// what leaves, over all blocks
		};
		std::vector<uint8_t> longSysex{0xf0};
		for(int i = 0; i < 300; ++i)
			longSysex.push_back(static_cast<uint8_t>(i & 0x7f));
		longSysex.push_back(0xf7);
		const std::vector<uint8_t> sysexHead(longSysex.begin(), longSysex.begin() + 40);
		const std::vector<uint8_t> sysexTail(longSysex.begin() + 40, longSysex.end());

		const Case cases[] = {
			{"running status expanded", {{0x90, 0x3c, 0x64, 0x3c, 0x00}}, {{0x90, 0x3c, 0x64}, {0x90, 0x3c, 0x00}}},
			{"system exclusive across blocks", {sysexHead, sysexTail}, {longSysex}},
			{"message cut by the block end", {{0x90, 0x40}, {0x7f, 0xc1}, {0x05}}, {{0x90, 0x40, 0x7f}, {0xc1, 0x05}}},
			{"lone end of exclusive", {{0xf7, 0x80, 1, 2}}, {{0x80, 1, 2}}},
			{"data without status", {{0x01, 0x02, 0xfe}}, {{0xfe}}},
			{"status cuts a message short", {{0x90, 0x40, 0xb0, 7, 100}}, {{0xb0, 7, 100}}},
			{"real-time byte", {{0xf8}}, {{0xf8}}},
			{"program change and running status", {{0xc2, 5, 6}}, {{0xc2, 5}, {0xc2, 6}}},
			{"system common ends running status", {{0x90, 1, 2, 0xf3, 4, 5, 6}}, {{0x90, 1, 2}, {0xf3, 4}}},
			{"real-time byte inside a note-on", {{0x90, 0x40, 0xf8, 0x7f}}, {{0xf8}, {0x90, 0x40, 0x7f}}},
			{"status byte ends an unfinished system exclusive", {{0xf0, 1, 2, 0x90, 0x40, 0x7f, 0xf7}}, {{0x90, 0x40, 0x7f}}},
			{"unterminated system exclusive holds nothing back", {{0xf0, 1}, {0x90, 0x40, 0x7f}}, {{0x90, 0x40, 0x7f}}},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			std::vector<std::vector<uint8_t>> got;
			for(const auto& bytes : c.blocks)
			{
				proc->machine->midiOut = bytes;
				juce::AudioBuffer<float> buffer(channelCount(*proc), 0);
				juce::MidiBuffer midi;
				proc->processBlock(buffer, midi);
				for(const auto m : midi)
				{
					EXPECT_EQ(m.samplePosition, 0);
					got.emplace_back(m.data, m.data + m.numBytes);
				}
			}
			EXPECT_EQ(got, c.messages);
			// end in a known state: no running status (a system common message ends it), nothing carried
			proc->machine->midiOut = {0xf6};
			juce::AudioBuffer<float> buffer(channelCount(*proc), 0);
			juce::MidiBuffer midi;
			proc->processBlock(buffer, midi);
		}
	}

	// The old board's unfinished message and running status are not the new board's: a dump cut off by the old
	// board once ran into the new board's first bytes, and its note-on status turned "40 00" into a note.
	TEST_P(Booted, ANewOrResetBoardStartsItsMidiOutputAfresh)
	{
		const auto passOn = [&](const std::vector<uint8_t>& _bytes)
		{
			proc->machine->midiOut = _bytes;
			juce::AudioBuffer<float> buffer(channelCount(*proc), 0);
			juce::MidiBuffer midi;
			proc->processBlock(buffer, midi);
			std::vector<std::vector<uint8_t>> got;
			for(const auto m : midi)
				got.emplace_back(m.data, m.data + m.numBytes);
			return got;
		};
		juce::MemoryBlock saved;
		proc->getStateInformation(saved);

		const std::pair<const char*, std::function<void()>> resets[] = {
			{"boot", [&] { proc->startBoot(proc->bootRam, proc->bootFlash); }},
			{"switch off and on", [&] { proc->switchOff(); proc->switchOn(); }},
			{"state loaded", [&] { proc->setStateInformation(saved.getData(), static_cast<int>(saved.getSize())); }},
			{"prepared", [&] { prepare(*proc, GetParam(), 512); }},
		};
		for(const auto& [name, reset] : resets)
		{
			SCOPED_TRACE(name);
			EXPECT_TRUE(passOn({0xf0, 0x00, 0x20, 0x33, 0x01}).empty());
			reset();
			ASSERT_TRUE(waitReady(*proc));
			EXPECT_EQ(passOn({0x01, 0x02, 0xf7, 0xf0, 0x7e, 0x7f, 0xf7}), (std::vector<std::vector<uint8_t>>{{0xf0, 0x7e, 0x7f, 0xf7}}));

			EXPECT_EQ(passOn({0x90, 0x40, 0x7f, 0x41}), (std::vector<std::vector<uint8_t>>{{0x90, 0x40, 0x7f}}));
			reset();
			ASSERT_TRUE(waitReady(*proc));
			EXPECT_TRUE(passOn({0x00, 0x40, 0x00}).empty());
		}
		prepare(*proc, GetParam(), 512);
	}

	TEST_P(Booted, AnUnfinishedMessageBeyondTheCarryLimitIsDroppedWithOneLine)
	{
		LogCapture log;
		std::vector<uint8_t> sysex{0xf0};
		sysex.resize(virusc::MidiOutSplitter::kSysexMax + 10, 0x11);
		proc->machine->midiOut = sysex;
		juce::AudioBuffer<float> buffer(channelCount(*proc), 0);
		juce::MidiBuffer midi;
		midi.ensureSize(4096);
		{
			// the line is written on the message thread: it would allocate here
			const realtime::Counter counted;
			proc->processBlock(buffer, midi);
			EXPECT_EQ(counted.heapCalls(), 0u);
		}
		EXPECT_TRUE(midi.isEmpty());
		EXPECT_TRUE(dispatchUntil([&] { return !log.lines().empty(); }));
		EXPECT_EQ(log.lines().size(), 1u);
		proc->machine->midiOut = {0x22, 0xf7, 0xfe};
		proc->processBlock(buffer, midi);
		ASSERT_EQ(midi.getNumEvents(), 1);
		EXPECT_EQ((*midi.cbegin()).data[0], 0xfe);
	}

	// One block of _samples with the check that the audio thread allocated nothing.
	void blockWithoutAllocating(VirusCProcessor& _p, juce::MidiBuffer& _midi, const int _samples)
	{
		juce::AudioBuffer<float> buffer(channelCount(_p), _samples);
		buffer.clear();
		const realtime::Counter counted;
		_p.processBlock(buffer, _midi);
		EXPECT_EQ(counted.heapCalls(), 0u);
	}

	std::vector<uint8_t> drain(virusc::MidiInQueue& _queue)
	{
		std::vector<uint8_t> bytes;
		while(!_queue.empty())
			bytes.push_back(_queue.pop());
		return bytes;
	}

	// A librarian sends a bank of 128 single dumps in one block: JUCE hands each SysEx over as one event.
	TEST_P(Booted, ABankOfSingleDumpsInOneBlockArrivesWhole)
	{
		LogCapture log;
		proc->machine->midiIn.clear();
		juce::MidiBuffer midi;
		std::vector<uint8_t> sent;
		for(int patch = 0; patch < 128; ++patch)
		{
			std::vector<uint8_t> dump(267);
			for(size_t i = 0; i < dump.size(); ++i)
				dump[i] = static_cast<uint8_t>((patch * 31 + static_cast<int>(i)) & 0x7f);
			dump.front() = 0xf0;
			dump.back() = 0xf7;
			midi.addEvent(dump.data(), static_cast<int>(dump.size()), 0);
			sent.insert(sent.end(), dump.begin(), dump.end());
		}
		blockWithoutAllocating(*proc, midi, 64);
		// what waits is the whole stream but the few bytes the serial line took meanwhile
		const auto waiting = drain(proc->machine->midiIn);
		ASSERT_GT(waiting.size(), sent.size() - 16);
		const size_t taken = sent.size() - waiting.size();
		EXPECT_TRUE(std::equal(waiting.begin(), waiting.end(), sent.begin() + static_cast<std::ptrdiff_t>(taken)));
		// the line would be written by the next timer calls on the message thread
		const auto until = juce::Time::getMillisecondCounter() + 300;
		EXPECT_FALSE(dispatchUntil([&] { return !log.lines().empty() || juce::Time::getMillisecondCounter() > until; }) && !log.lines().empty());
		Runner(*proc, 2).run(1);
	}

	TEST_P(Booted, MidiInputBeyondTheQueueIsDroppedWholeWithOneLine)
	{
		LogCapture log;
		proc->machine->midiIn.clear();
		juce::MidiBuffer midi;
		// messages that fill all but 99 bytes (a MIDI buffer event holds at most 65,535), one that does not fit,
		// one that does
		size_t filled = 0;
		while(filled < virusc::MidiInQueue::kCapacity - 99)
		{
			std::vector<uint8_t> sysex(std::min<size_t>(60000, virusc::MidiInQueue::kCapacity - 99 - filled), 0x10);
			sysex.front() = 0xf0;
			sysex.back() = 0xf7;
			midi.addEvent(sysex.data(), static_cast<int>(sysex.size()), 0);
			filled += sysex.size();
		}
		std::vector<uint8_t> tooLong(200, 0x20);
		tooLong.front() = 0xf0;
		tooLong.back() = 0xf7;
		midi.addEvent(tooLong.data(), static_cast<int>(tooLong.size()), 1);
		const uint8_t note[3] = {0x90, 60, 100};
		midi.addEvent(note, 3, 1);
		blockWithoutAllocating(*proc, midi, 2);	// the line is written on the message thread: it would allocate here
		const auto last = drain(proc->machine->midiIn);
		const size_t queued = filled + 3;
		EXPECT_LE(last.size(), queued);
		EXPECT_GE(last.size(), queued - 2);	// but for the bytes the microcontroller took meanwhile
		ASSERT_GE(last.size(), 4u);
		EXPECT_EQ(std::vector<uint8_t>(last.end() - 4, last.end()), (std::vector<uint8_t>{0xf7, 0x90, 60, 100}));
		EXPECT_TRUE(dispatchUntil([&] { return !log.lines().empty(); }));
		EXPECT_EQ(log.lines().size(), 1u);
		Runner(*proc, 2).run(1);
	}

	TEST_P(Booted, FloatingPointControlWordIsRestored)
	{
		const unsigned before = _mm_getcsr();
		_mm_setcsr(before & ~0x8040u);
		Runner r(*proc, 64);
		r.run(1);
		EXPECT_EQ(_mm_getcsr(), before & ~0x8040u);
		_mm_setcsr(before);
	}

	TEST_P(Booted, ExternalInputPrimesAtFourAndDropsBeyond64)
	{
		auto& p = *proc;
		prepare(p, GetParam(), 512, true, true);
		juce::AudioBuffer<float> buffer(channelCount(p), 1);
		auto block = [&](const float _l)
		{
			buffer.clear();
			buffer.setSample(0, 0, _l);
			buffer.setSample(1, 0, -_l);
			juce::MidiBuffer midi;
			p.processBlock(buffer, midi);
		};

		bool primed = false;
		for(int s = 0; s < 400; ++s)
		{
			block(0.5f);
			ASSERT_TRUE(p.extInActive);
			ASSERT_LE(p.extInCount, VirusCProcessor::kExtInCapacity);
			if(!p.extInPrimed)
			{
				ASSERT_EQ(p.machine->inputs[0], 0.0f) << s;	// nothing reaches the board before 4 pairs are queued
			}
			else if(!primed)
			{
				primed = true;
				EXPECT_GE(p.extInCount + 1, VirusCProcessor::kExtInPrime - 1) << s;
			}
		}
		EXPECT_TRUE(primed);
		EXPECT_GT(p.machine->inputs[0], 0.4f);
		EXPECT_LT(p.machine->inputs[1], -0.4f);

		// a full queue drops what the resamplers deliver: the frames of this block take from 64
		p.extInCount = VirusCProcessor::kExtInCapacity;
		block(0.5f);
		EXPECT_LT(p.extInCount, VirusCProcessor::kExtInCapacity);
		EXPECT_GE(p.extInCount, VirusCProcessor::kExtInCapacity - 2);

		// quiet input is not kept while paused; a loud sample wakes the machine and starts the queue again
		p.paused = true;
		p.pauseHostAccesses = p.machine->hostAccesses;
		p.pausePhase = 0.0;
		p.dacMutedFrames = VirusCProcessor::kDacMutedFramesMax;
		p.extInCount = 0;
		block(0.0f);
		EXPECT_TRUE(p.paused);
		EXPECT_EQ(p.extInCount, 0);
		p.silentFrames = 4700;
		block(0.5f);
		EXPECT_FALSE(p.paused);
		EXPECT_LT(p.silentFrames, 100);
		EXPECT_FALSE(p.extInPrimed);

		// the input going away clears the board's input
		prepare(p, GetParam(), 512);
		juce::MidiBuffer none;
		juce::AudioBuffer<float> b(channelCount(p), 64);
		p.processBlock(b, none);
		EXPECT_FALSE(p.extInActive);
		EXPECT_EQ(p.machine->inputs[0], 0.0f);
		EXPECT_EQ(p.extInCount, 0);
	}

	INSTANTIATE_TEST_SUITE_P(Rates, Booted, ::testing::Values(44100.0, 48000.0),
		[](const auto& _info) { return std::to_string(static_cast<int>(_info.param)); });
}
