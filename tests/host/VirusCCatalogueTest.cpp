/*
 * Checks the Virus C catalogue entry by its literal values, by its place in the machine list, and
 * by the processor its factory makes, first alone and then inside the host. The host tests share a
 * fixture whose SetUp assembles a test firmware into `image` and installs an entry pinned to that
 * image's SHA-1. Each of them writes the image into the ROM folder before it constructs a
 * PelkoProcessor, because the machine is expected to be there as soon as the constructor returns.
 * Tests that play or save state wait for the machine to be ready, then push blocks through `run`
 * and judge the sound or the LCD text.
 */
#include "HostProcessorFixtures.h"

#include "host/Catalogue.h"
#include "host/PelkoProcessor.h"
#include "host/drivers/virusc.h"
#include "virusc/PluginProcessor.h"
#include "virusc/processor/processor_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using pelko::test::HostProcessorTest;
using pelko::test::makeZip;

TEST(VirusCEntry, EveryValue)
{
    const auto& e = pelko::drivers::virusc();
    EXPECT_EQ(e.id, "virusc");
    EXPECT_EQ(e.name, "Access Virus C");
    EXPECT_EQ(e.description, "Virtual analog synthesizer (2002)");
    ASSERT_EQ(e.roms.size(), 1u);
    const auto& rom = e.roms[0];
    EXPECT_EQ(rom.file, "virus_c_660x368.bin");
    EXPECT_EQ(rom.size, 524'288);
    EXPECT_EQ(rom.sha1, juce::String(pelko::drivers::kFirmwareSha1));   // the build setting, empty by default
    EXPECT_EQ(rom.crc32, juce::String(pelko::drivers::kFirmwareCrc32));
    EXPECT_FALSE(rom.optional);
    EXPECT_TRUE(rom.without.isEmpty());
    EXPECT_TRUE(rom.mode.isEmpty());
    EXPECT_TRUE(rom.about.isEmpty());
    EXPECT_EQ(rom.label, "Firmware ROM");
    EXPECT_TRUE(rom.modeItems.isEmpty());
    EXPECT_TRUE(rom.lostItems.isEmpty());
    EXPECT_EQ(e.artwork.packFile, "virusc.svg");
    EXPECT_EQ(e.artwork.builtInPack, nullptr);
    EXPECT_FLOAT_EQ(e.artwork.pixelsPerMm, 10.4f);
    EXPECT_TRUE(e.artwork.prefix.isEmpty());
    struct Place
    {
        const char* key;
        const char* markId;
        const char* label;
        float widthMm, heightMm;
    };
    // Compared by index below, so the order of these rows is part of what is checked, not just
    // their content.
    const std::vector<Place> places = {
        {"maker", "access", "Access logo", 51.0f, 9.38f},
        {"name", "virus_c", "Virus C", 73.38f, 8.0f},
        {"tagline", "advanced_simulated_analog_synthesizer", "Advanced Simulated Analog Synthesizer", 76.0f, 3.62f},
    };
    ASSERT_EQ(e.artwork.places.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i)
    {
        SCOPED_TRACE(places[i].key);
        EXPECT_EQ(e.artwork.places[i].key, places[i].key);
        EXPECT_EQ(e.artwork.places[i].markId, places[i].markId);
        EXPECT_EQ(e.artwork.places[i].label, places[i].label);
        EXPECT_FLOAT_EQ(e.artwork.places[i].widthMm, places[i].widthMm);
        EXPECT_FLOAT_EQ(e.artwork.places[i].heightMm, places[i].heightMm);
    }
    EXPECT_EQ(e.extraOutputs, (std::vector<juce::String>{"OUT 2", "OUT 3"}));
    EXPECT_TRUE(e.stereoExtras);
    EXPECT_EQ(e.inputName, "Input");
    // Shows only that a factory is set; the test of a processor made from an empty RomSet calls
    // it.
    EXPECT_TRUE(bool(e.create));
}

TEST(VirusCEntry, MachinesIsStableWithItsPrefix)
{
    const auto& first = pelko::machines();
    const auto& second = pelko::machines();
    // Compares addresses, not contents: both calls must return the same list, so a pointer into
    // it, such as the one findMachine returns, stays usable.
    EXPECT_EQ(&first, &second);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, "virusc");
    EXPECT_EQ(first[0].name, "Access Virus C");
    EXPECT_EQ(first[0].artwork.prefix, "tovrimandeska");
    // The prefix belongs to the list's copy of the entry. The driver's own entry must stay without
    // one even after machines() has been called.
    EXPECT_TRUE(pelko::drivers::virusc().artwork.prefix.isEmpty());
    EXPECT_EQ(pelko::findMachine("virusc"), &first[0]);
    // Ids match by exact case.
    EXPECT_EQ(pelko::findMachine("Virusc"), nullptr);
}

TEST(VirusCEntry, TheFactoryGivenNothingMakesASilentProcessor)
{
    // Declared first so that it is destroyed last: JUCE's message manager then outlives the
    // processor made below.
    juce::ScopedJuceInitialiser_GUI gui;
    auto made = pelko::drivers::virusc().create(pelko::RomSet{});
    ASSERT_NE(made, nullptr);
    auto* virus = dynamic_cast<VirusCProcessor*>(made.get());
    ASSERT_NE(virus, nullptr);
    EXPECT_TRUE(virus->firmware.isEmpty());
    made->setRateAndBufferSizeDetails(44100.0, 128);
    made->prepareToPlay(44100.0, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    buffer.clear();
    // One full-scale input sample. A processor that merely left the buffer alone would return it,
    // so zero magnitude afterwards proves that the output was really silenced.
    buffer.setSample(0, 0, 1.0f);
    juce::MidiBuffer midi;
    made->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 128), 0.0f);
}

// The Virus C through the catalogue hook, with the board's test firmware in a temporary ROM folder.
class VirusCThroughTheHost : public HostProcessorTest
{
protected:
    void SetUp() override
    {
        HostProcessorTest::SetUp();
        if (!virusc_fixtures::sdccInstalled())
        {
            // A missing assembler fails the run on CI but only skips elsewhere. Both macros return
            // from SetUp, and GoogleTest then leaves out the test body, so no test runs with an
            // empty image.
            if (std::getenv("CI") != nullptr)
                FAIL() << "SDCC (sdas8051, sdld, makebin) is required";
            GTEST_SKIP() << "SDCC is not installed";
        }
        // Static, so the firmware is assembled once per process and not again for each test.
        static const auto assembled = virusc_fixtures::firmwareImage();
        ASSERT_EQ(assembled.size(), virusc_fixtures::kImageSize) << "the test firmware did not assemble";
        image = juce::MemoryBlock(assembled.data(), assembled.size());

        // The Virus C entry, pinned to the test firmware's digest.
        auto entry = pelko::withPluginName(pelko::drivers::virusc(), "tovrimandeska");
        // The pin makes content decide the match, which lets the tests store the image under names
        // unlike the entry's own file name.
        entry.roms[0].sha1 = pelko::sha1Hex(image.getData(), image.getSize());
        useCatalogue({entry});
    }

    // Null when the host has no machine or one of another type, so callers assert on the result
    // before they use it.
    static VirusCProcessor* virusOf(PelkoProcessor& host) { return dynamic_cast<VirusCProcessor*>(host.machine.get()); }

    // Polls every 5 ms for up to 120 seconds. The flag itself is returned, so a timeout gives
    // false and the caller's ASSERT_TRUE stops the test.
    static bool waitReady(VirusCProcessor& p)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!p.ready && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return p.ready;
    }

    // Blocks of 512 samples through the host; channel 0 of each is kept.
    static std::vector<float> run(PelkoProcessor& host, int blocks, juce::MidiBuffer first = {})
    {
        std::vector<float> out;
        // JUCE passes input and output in the same buffer, so it needs the larger of the two
        // channel counts.
        juce::AudioBuffer<float> buffer(juce::jmax(host.getTotalNumInputChannels(), host.getTotalNumOutputChannels()), 512);
        for (int b = 0; b < blocks; ++b)
        {
            // Without this the output of one block would be the input of the next.
            buffer.clear();
            juce::MidiBuffer midi;
            // The given events go into the first block only; later blocks carry no MIDI.
            if (b == 0)
                midi = first;
            host.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
        }
        return out;
    }

    static juce::MidiBuffer message(std::initializer_list<uint8_t> bytes)
    {
        juce::MidiBuffer m;
        const std::vector<uint8_t> b(bytes);
        // addEvent copies the bytes, so the local vector may go. The event sits at sample 0 of its
        // block.
        m.addEvent(b.data(), int(b.size()), 0);
        return m;
    }

    juce::MemoryBlock image;
};

TEST_F(VirusCThroughTheHost, MadeInstalledBoundAndPlaying)
{
    for (const bool zipped : {false, true})
    {
        SCOPED_TRACE(zipped ? "zipped" : "loose");
        // Empties the folder for each pass; otherwise the loose file of the first pass could
        // satisfy the zipped one.
        roms.deleteRecursively();
        roms.createDirectory();
        if (zipped)
            write("roms/sets/virus.zip", makeZip({{"dumps/any name.bin", image}}));
        else
            write("roms/dumps/any name.bin", image);

        PelkoProcessor host;
        auto* virus = virusOf(host);
        ASSERT_NE(virus, nullptr);
        EXPECT_TRUE(host.pendingId.isEmpty());
        EXPECT_EQ(virus->firmware, image);

        const auto& params = host.getParameters();
        // The machine's 32 knobs take slots 0 to 31 in order, so slot 5 must hold "knob5". Slots
        // 32 to 127 stay unbound.
        for (int i = 0; i < 128; ++i)
        {
            auto* slot = dynamic_cast<pelko::SlotParameter*>(params[i]);
            ASSERT_NE(slot, nullptr);
            auto* bound = dynamic_cast<juce::AudioProcessorParameterWithID*>(slot->bound.load());
            if (i < 32)
            {
                ASSERT_NE(bound, nullptr) << i;
                EXPECT_EQ(bound->getParameterID(), "knob" + juce::String(i));
            }
            else
            {
                EXPECT_EQ(slot->bound.load(), nullptr) << i;
            }
        }
        // The slot must report the name of the knob bound to it, here knob2.
        EXPECT_EQ(params[2]->getName(100), "Master Volume");

        ASSERT_TRUE(waitReady(*virus));
        host.prepareToPlay(48000.0, 512);
        run(host, 1, message({0x90, 69, 100}));
        run(host, 20);   // settle
        // 94 blocks of 512 are 48,128 samples, 1.003 s at 48 kHz. The 20 blocks before them, about
        // 0.21 s, keep the start of the note out of the measurement.
        const auto tone = virusc_test::measure(run(host, 94), 48000.0);   // about a second
        // Both checks are relative: 0.001 is about 1.7 cents of pitch, and 0.1 dB below is about
        // 1.2 percent of amplitude.
        EXPECT_NEAR(tone.frequency / virusc_fixtures::toneFrequency(69), 1.0, 0.001);
        EXPECT_NEAR(20.0 * std::log10(tone.amplitude / virusc_fixtures::fundamentalAmplitude(0)), 0.0, 0.1);
        run(host, 1, message({0x80, 69, 0}));
    }
}

TEST_F(VirusCThroughTheHost, ASavedStateBootsTheMachineOfANewHost)
{
    write("roms/fw.bin", image);
    juce::MemoryBlock saved;
    {
        PelkoProcessor host;
        auto* virus = virusOf(host);
        ASSERT_NE(virus, nullptr);
        ASSERT_TRUE(waitReady(*virus));
        host.prepareToPlay(44100.0, 512);
        // One message per block, so each note-on is processed in an earlier block than its
        // note-off.
        for (const auto& m : {message({0x90, 50, 100}), message({0x80, 50, 0}), message({0x90, 57, 90}), message({0x80, 57, 0})})
            run(host, 1, m);
        run(host, 12);
        // The numbers are hexadecimal: 39 is 57, the last note sent above.
        EXPECT_STREQ(virus->lcdText[1], "N:39 C:06 R:00  ");

        // The machine answers the state request from its audio blocks.
        std::atomic<bool> stop{false};
        // getStateInformation below needs blocks to keep running while it waits, so they come from
        // a second thread. Calling both from one thread would leave the request without an answer.
        std::thread audio([&] {
            while (!stop)
            {
                run(host, 1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        host.getStateInformation(saved);
        stop = true;
        // Joined before the scope ends, because the thread holds `host` and `stop` by reference.
        audio.join();
    }

    PelkoProcessor next;
    auto* fresh = virusOf(next);
    ASSERT_NE(fresh, nullptr);
    // Given before the wait for ready, so the state arrives without the test first letting the
    // machine finish its start.
    next.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(virusOf(next), fresh);   // the same id goes straight to the installed machine
    ASSERT_TRUE(waitReady(*fresh));
    next.prepareToPlay(44100.0, 512);
    run(next, 1);
    // The count goes on from the saved one: 06 plus 4 is 0A. R:39 is note 57, the last one played
    // in the first host.
    EXPECT_STREQ(fresh->lcdText[1], "N:45 C:0A R:39  ");   // count and note from the state, then the warm-up chord
}

TEST_F(VirusCThroughTheHost, TheDefaultEntryTakesAnyFileOfTheFirmwaresSize)
{
    // Undoes the pinned entry from SetUp. It must come before the host is constructed, which is
    // when the catalogue is used.
    pelko::testhooks::setCatalogue(nullptr);
    // With a pinned digest the size alone no longer decides, and the test image would not match.
    if (juce::String(pelko::drivers::kFirmwareSha1).isNotEmpty())
        GTEST_SKIP() << "this build pins the firmware's SHA-1";
    write("roms/whatever.rom", image);
    PelkoProcessor host;
    auto* virus = virusOf(host);
    ASSERT_NE(virus, nullptr);
    EXPECT_EQ(virus->firmware, image);
}
}
