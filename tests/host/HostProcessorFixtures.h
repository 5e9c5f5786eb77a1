#pragma once

#include "HostFixtures.h"
#include "LogCapture.h"

#include "host/Catalogue.h"
#include "host/PelkoProcessor.h"
#include "host/MachineInfo.h"
#include "host/Roms.h"
#include "host/Sha1.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace juce
{
// The framework's Linux message loop step (juce_linux_Messaging.cpp); tests have no
// dispatch loop of their own.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace pelko::test
{
// Delivers posted messages (change messages, timers) for a while on the calling thread,
// which must be the message thread.
inline void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

// A machine processor with a given number of parameters whose blocks and calls can be
// counted; its output is a constant level, its state a text of its own.
class TestMachine : public juce::AudioProcessor
{
public:
    static inline std::atomic<int> alive{0};

    explicit TestMachine(int parameterCount, int latency = 0, double tail = 0.0, float level = 0.25f)
        : juce::AudioProcessor(BusesProperties()
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("OUT 2", juce::AudioChannelSet::stereo(), false)
                                   .withOutput("OUT 3", juce::AudioChannelSet::stereo(), false)
                                   .withInput("Input", juce::AudioChannelSet::stereo(), false)),
          tailLength(tail), outputLevel(level)
    {
        ++alive;
        for (int i = 0; i < parameterCount; ++i)
            addParameter(new juce::AudioParameterInt(juce::ParameterID("knob" + juce::String(i), 1),
                                                     "Knob " + juce::String(i), 0, 127, 64));
        setLatencySamples(latency);
    }

    ~TestMachine() override { --alive; }

    const juce::String getName() const override { return "test"; }
    void prepareToPlay(double rate, int block) override
    {
        ++prepares;
        preparedRate = rate;
        preparedBlock = block;
    }
    void releaseResources() override { ++releases; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++blocks;
        midiEvents += midi.getNumEvents();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), outputLevel, buffer.getNumSamples());
    }
    double getTailLengthSeconds() const override { return tailLength; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& dest) override { dest = ownState; }
    void setStateInformation(const void* data, int size) override
    {
        ++stateLoads;
        loadedState = juce::MemoryBlock(data, size_t(juce::jmax(0, size)));
    }
    void setNonRealtime(bool flag) noexcept override
    {
        juce::AudioProcessor::setNonRealtime(flag);
        nonRealtimeCalls.push_back(flag);
    }

    double tailLength;
    float outputLevel;
    juce::MemoryBlock ownState{"machine-state", 13};
    juce::MemoryBlock loadedState;
    std::atomic<int> blocks{0};
    int midiEvents = 0, prepares = 0, releases = 0, stateLoads = 0, preparedBlock = 0;
    double preparedRate = 0.0;
    std::vector<bool> nonRealtimeCalls;
};

// Holds each of the host processor's background searches at its start until released, or until
// the search is asked to stop; counts both. It must outlive the processors it holds.
struct HeldSearch
{
    HeldSearch()
    {
        pelko::testhooks::setBeforeFolderSearch([this] {
            offMessageThread = !juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++started;
            while (!released.wait(1))
                if (juce::Thread::currentThreadShouldExit())
                {
                    ++stopped;
                    return;
                }
        });
    }
    ~HeldSearch() { pelko::testhooks::setBeforeFolderSearch({}); }

    juce::WaitableEvent released{true};
    std::atomic<int> started{0}, stopped{0};
    std::atomic<bool> offMessageThread{false};
};

// The machine that an entry's factory made last, for the tests to look at.
// Counts the change messages of a broadcaster it listens to.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

inline TestMachine*& lastMade()
{
    static TestMachine* made = nullptr;
    return made;
}

inline RomSpec romSpec(const juce::String& file, const juce::MemoryBlock& bytes, bool optional = false,
                       const juce::String& without = {})
{
    RomSpec spec;
    spec.file = file;
    spec.size = juce::int64(bytes.getSize());
    spec.sha1 = sha1Hex(bytes.getData(), bytes.getSize());
    spec.optional = optional;
    spec.without = without;
    spec.label = "Firmware ROM";
    return spec;
}

// A catalogue entry whose factory makes a TestMachine with the given parameter count.
inline MachineInfo testEntry(const juce::String& id, int parameters, std::vector<RomSpec> roms = {}, int latency = 0,
                             double tail = 0.0)
{
    MachineInfo info;
    info.id = id;
    info.name = "Test " + id;
    info.roms = std::move(roms);
    info.artwork.packFile = id + ".svg";
    info.artwork.places = {{"maker", "access", "Access logo", 51.0f, 9.38f}};
    info.artwork.prefix = "tovrimandeska";
    info.create = [parameters, latency, tail](const RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
        auto m = std::make_unique<TestMachine>(parameters, latency, tail);
        lastMade() = m.get();
        return m;
    };
    info.extraOutputs = {"OUT 2", "OUT 3"};
    info.stereoExtras = true;
    info.inputName = "Input";
    return info;
}

// A temporary home whose ROM folder and catalogue the test chooses.
class HostProcessorTest : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        roms = folder("roms");
        testhooks::setRomFolderOverride(roms);
        lastMade() = nullptr;
    }

    void TearDown() override
    {
        testhooks::setCatalogue(nullptr);
        TempHome::TearDown();
    }

    void useCatalogue(std::vector<MachineInfo> entries)
    {
        catalogue = std::move(entries);
        testhooks::setCatalogue(&catalogue);
    }

    juce::ScopedJuceInitialiser_GUI gui;   // timers and change messages need a message thread
    std::vector<MachineInfo> catalogue;
    juce::File roms;
};
}
