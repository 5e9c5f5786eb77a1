/*
 * Drives the host processor as a plug-in host and an application would, with counting test
 * machines in place of real ones. The first tests start it synchronously: the constructor looks
 * for the default machine's ROMs and either installs the machine or leaves it pending. They then
 * cover the 128 parameter slots, latency, layouts, switching machines and the delayed freeing of
 * the old one. The later tests start it in the background and use HeldSearch to stop the ROM
 * search at its beginning, so the state during a search can be examined. Change messages and
 * timers arrive when a test pumps the message loop, so a count is checked after pumping.
 */
#include "HostProcessorFixtures.h"

#include "host/HostState.h"
#include "host/PelkoProcessor.h"
#include "host/RomPin.h"
#include "host/Roms.h"
#include "host/Settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using pelko::test::HostProcessorTest;
using pelko::test::lastMade;
using pelko::test::pattern;
using pelko::test::pumpMessages;
using pelko::test::romSpec;
using pelko::test::testEntry;
using pelko::test::TestMachine;

// Records what the host processor tells its host.
struct HostSide : juce::AudioProcessorListener, juce::ChangeListener
{
    // The index is that of the host's slot, not a parameter object of the machine.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back({index, value});
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& d) override { details.push_back(d); }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { begins.push_back(index); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ends.push_back(index); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changeMessages; }

    // Index and value of each announced change, in order of arrival.
    std::vector<std::pair<int, float>> changes;
    std::vector<ChangeDetails> details;
    std::vector<int> begins, ends;
    int changeMessages = 0;
};

class Host : public HostProcessorTest
{
protected:
    // The default entry "virusc" with the given parameter count and no ROMs, plus others.
    void catalogueWith(int parameters, int latency = 0, double tail = 0.0)
    {
        useCatalogue({testEntry("virusc", parameters, {}, latency, tail), testEntry("other", 3)});
    }
};

TEST_F(Host, NoRomAtConstructionLeavesVirusCPending)
{
    // The bytes serve to describe the ROM and are not written to the folder, so the search finds
    // nothing.
    const auto rom = pattern(4096, 1);
    useCatalogue({testEntry("virusc", 32, {romSpec("fw.bin", rom)})});
    PelkoProcessor host;
    EXPECT_EQ(host.machine, nullptr);
    EXPECT_EQ(host.currentInfo, nullptr);
    EXPECT_EQ(host.pendingId, "virusc");
    EXPECT_TRUE(host.pendingState.isEmpty());
    EXPECT_EQ(lastMade(), nullptr);   // the factory is never called without the firmware

    // Without a machine the block is cleared and the MIDI left as it came.
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    // One sample that isn't zero, so that the silence checked below has to come from processBlock.
    buffer.setSample(0, 3, 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
    host.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
    EXPECT_EQ(midi.getNumEvents(), 1);
}

// The bus names come from the catalogue entry; the 128 parameters are there for this
// three-parameter machine as well.
TEST_F(Host, BusesComeFromTheDefaultEntry)
{
    catalogueWith(3);
    PelkoProcessor host;
    ASSERT_EQ(host.getBusCount(false), 3);
    ASSERT_EQ(host.getBusCount(true), 1);
    EXPECT_EQ(host.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(host.getBus(false, 1)->getName(), "OUT 2");
    EXPECT_EQ(host.getBus(false, 2)->getName(), "OUT 3");
    EXPECT_EQ(host.getBus(true, 0)->getName(), "Input");
    EXPECT_TRUE(host.getBus(false, 0)->isEnabledByDefault());
    EXPECT_FALSE(host.getBus(false, 1)->isEnabledByDefault());
    EXPECT_FALSE(host.getBus(true, 0)->isEnabledByDefault());
    EXPECT_EQ(host.getParameters().size(), 128);
    EXPECT_EQ(host.getName(), "tovrimandeska");
}

TEST_F(Host, SlotsBindByIndexForAnyParameterCount)
{
    struct Case
    {
        int parameters;
        // The smaller of the machine's parameter count and 128.
        int bound;
    };
    // Covers no parameters, a few, exactly as many as there are slots, and too many: with 200, the
    // last 72 stay without a slot.
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{128, 128}, Case{200, 128}})
    {
        SCOPED_TRACE(c.parameters);
        catalogueWith(c.parameters);
        PelkoProcessor host;
        ASSERT_NE(host.machine, nullptr);
        int bound = 0;
        const auto& params = host.getParameters();
        for (int i = 0; i < 128; ++i)
        {
            auto* slot = dynamic_cast<pelko::SlotParameter*>(params[i]);
            ASSERT_NE(slot, nullptr);
            // The number in the id counts from one and is padded to three digits: index 0 is
            // "p001", index 127 is "p128". Hosts keep automation by these ids, so they must not
            // change.
            EXPECT_EQ(slot->getParameterID(), "p" + juce::String(i + 1).paddedLeft('0', 3));
            // Null for a slot beyond the machine's parameters; otherwise it must point to the
            // parameter of the same index.
            if (auto* target = slot->bound.load())
            {
                EXPECT_EQ(target, host.machine->getParameters()[i]);
                ++bound;
            }
        }
        EXPECT_EQ(bound, c.bound);
    }
}

TEST_F(Host, UnboundSlotsKeepTheirOwnValue)
{
    catalogueWith(3);
    PelkoProcessor host;
    // Index 40 is well beyond the machine's three parameters, so the slot has to store the value
    // itself; its name counts from one.
    auto* slot = host.getParameters()[40];
    slot->setValue(0.75f);
    EXPECT_FLOAT_EQ(slot->getValue(), 0.75f);
    EXPECT_EQ(slot->getName(100), "Slot 41");
}

// Changes run in both directions between a slot and its parameter, so this guards against one
// change being reported twice.
TEST_F(Host, MachineChangesAndGesturesReachTheHostOnce)
{
    catalogueWith(200);
    PelkoProcessor host;
    HostSide side;
    host.addListener(&side);
    auto& params = host.machine->getParameters();

    // A change that starts at the machine is announced by the slot of the same index.
    params[5]->beginChangeGesture();
    params[5]->setValueNotifyingHost(0.5f);
    params[5]->endChangeGesture();
    ASSERT_EQ(side.changes.size(), 1u);
    EXPECT_EQ(side.changes[0].first, 5);
    // 0.5 lies between the parameter's steps 63/127 and 64/127, so the match shows that the value
    // is passed on as sent, not as rounded by the parameter.
    EXPECT_FLOAT_EQ(side.changes[0].second, 0.5f);
    EXPECT_EQ(side.begins, std::vector<int>{5});
    EXPECT_EQ(side.ends, std::vector<int>{5});

    // A change the host makes through a slot reaches the machine and is not echoed.
    side.changes.clear();
    host.getParameters()[6]->setValueNotifyingHost(0.25f);
    // The integer parameter rounds 31.75 to 32, which reads back as about 0.252; one step of
    // tolerance covers that.
    EXPECT_NEAR(params[6]->getValue(), 0.25f, 1.0f / 127);
    ASSERT_EQ(side.changes.size(), 1u);   // the host's own call, not a second one from the machine
    EXPECT_EQ(side.changes[0].first, 6);

    // Parameters beyond the 128 slots have no slot: their changes and gestures go nowhere.
    side.changes.clear();
    // Emptied together with the changes, so that both lists show what parameter 150 alone causes.
    side.begins.clear();
    params[150]->beginChangeGesture();
    params[150]->setValueNotifyingHost(1.0f);
    params[150]->endChangeGesture();
    EXPECT_TRUE(side.changes.empty());
    EXPECT_TRUE(side.begins.empty());
    host.removeListener(&side);
}

// Latency and tail length are those of the installed machine, at construction, after a switch and
// when the machine changes them later.
TEST_F(Host, LatencyTailAndDisplayFlagsAreTakenOver)
{
    catalogueWith(4, 96, 2.5);
    PelkoProcessor host;
    EXPECT_EQ(host.getLatencySamples(), 96);
    EXPECT_DOUBLE_EQ(host.getTailLengthSeconds(), 2.5);

    // The install reports parameter information and state, not latency or program.
    HostSide side;
    // Added after construction, so the details recorded are those of the switch.
    host.addListener(&side);
    host.selectMachine("other");
    ASSERT_FALSE(side.details.empty());
    bool sawInstall = false;
    // The switch also takes the latency from 96 to 0, which may be reported separately, so the
    // install's own notice is looked for among all of them.
    for (const auto& d : side.details)
        if (d.parameterInfoChanged && d.nonParameterStateChanged && !d.programChanged && !d.latencyChanged)
            sawInstall = true;
    EXPECT_TRUE(sawInstall);
    EXPECT_EQ(host.getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ(host.getTailLengthSeconds(), 0.0);

    // A latency change of the machine is followed; its other flags are passed on as they came.
    side.details.clear();
    host.machine->setLatencySamples(33);
    EXPECT_EQ(host.getLatencySamples(), 33);
    // The machine reports a program change alone, and the host must pass it on without adding
    // flags of its own.
    host.machine->updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
    ASSERT_FALSE(side.details.empty());
    const auto last = side.details.back();
    EXPECT_TRUE(last.programChanged);
    EXPECT_FALSE(last.latencyChanged);
    EXPECT_FALSE(last.parameterInfoChanged);
    host.removeListener(&side);
}

TEST_F(Host, NonRealtimeIsForwardedAndGivenToNewMachines)
{
    catalogueWith(1);
    PelkoProcessor host;
    auto* first = lastMade();
    host.setNonRealtime(true);
    EXPECT_EQ(first->nonRealtimeCalls, std::vector<bool>{true});
    // Rate and block size have to be known before the switch, because the new machine is prepared
    // with them during the install.
    host.prepareToPlay(48000.0, 256);
    host.selectMachine("other");
    auto* second = lastMade();
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->isNonRealtime());
    // Prepared exactly once, before it gets any blocks.
    EXPECT_EQ(second->prepares, 1);
    EXPECT_DOUBLE_EQ(second->preparedRate, 48000.0);
    EXPECT_EQ(second->preparedBlock, 256);
}

// The main output must be mono or stereo; the extra outputs and the input may also be disabled.
TEST_F(Host, LayoutRules)
{
    catalogueWith(1);
    PelkoProcessor host;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        std::vector<Set> outs;
        std::vector<Set> ins;
        bool supported;
    };
    // Each refused row breaks one rule, such as a disabled main output or a quad extra. The last
    // row has more buses than the processor made and still passes, so the number of buses is no
    // reason to refuse.
    const std::vector<Case> cases = {
        {"stereo main", {Set::stereo(), Set::disabled(), Set::disabled()}, {Set::disabled()}, true},
        {"mono main", {Set::mono(), Set::stereo(), Set::mono()}, {Set::stereo()}, true},
        {"main disabled", {Set::disabled(), Set::stereo(), Set::stereo()}, {Set::disabled()}, false},
        {"no output bus", {}, {}, false},
        {"OUT 2 disabled", {Set::stereo(), Set::disabled(), Set::stereo()}, {Set::stereo()}, true},
        {"quad main", {Set::quadraphonic(), Set::disabled(), Set::disabled()}, {Set::disabled()}, false},
        {"quad OUT 3", {Set::stereo(), Set::disabled(), Set::quadraphonic()}, {Set::disabled()}, false},
        {"5.1 input", {Set::stereo()}, {Set::create5point1()}, false},
        {"more buses than made", {Set::stereo(), Set::stereo(), Set::stereo(), Set::mono()}, {Set::mono(), Set::stereo()}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& s : c.outs)
            layout.outputBuses.add(s);
        for (const auto& s : c.ins)
            layout.inputBuses.add(s);
        EXPECT_EQ(host.isBusesLayoutSupported(layout), c.supported);
    }
}

TEST_F(Host, ProcessBlockRunsTheInstalledMachine)
{
    catalogueWith(2);
    PelkoProcessor host;
    host.prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
    host.processBlock(buffer, midi);
    EXPECT_EQ(lastMade()->blocks.load(), 1);
    EXPECT_EQ(lastMade()->midiEvents, 1);
    // The last sample of the second channel holds the test machine's level, so the block was
    // filled to its end in both channels.
    EXPECT_FLOAT_EQ(buffer.getSample(1, 63), 0.25f);
}

// The old machine is not deleted in the switch itself but set aside as retired, and freed later
// from the message loop.
TEST_F(Host, InstallRetiresAndFreesTheOldMachine)
{
    catalogueWith(8);
    PelkoProcessor host;
    HostSide side;
    host.addListener(&side);
    host.prepareToPlay(44100.0, 32);
    auto* first = lastMade();
    // The counter is shared by all test machines, so the test compares it with this value instead
    // of a fixed number.
    const int aliveBefore = TestMachine::alive.load();

    host.selectMachine("other");
    auto* second = lastMade();
    ASSERT_NE(second, first);
    EXPECT_EQ(host.machine.get(), second);
    EXPECT_EQ(host.currentInfo, pelko::findMachine("other"));
    // Released by the switch, although the object still exists; that is why the test may go on
    // using its pointer until the messages are pumped.
    EXPECT_EQ(first->releases, 1);
    EXPECT_EQ(host.retiredCount(), 1u);

    // The retired machine's notifications no longer reach the slots.
    side.changes.clear();
    // The old machine's parameter still works, but its link to the slot must have been cut.
    first->getParameters()[0]->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(side.changes.empty());

    // Blocks go to the new machine only.
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    const int firstBlocks = first->blocks.load();
    host.processBlock(buffer, midi);
    EXPECT_EQ(first->blocks.load(), firstBlocks);
    EXPECT_EQ(second->blocks.load(), 1);

    // Once the change message has gone out, the retired machine is freed.
    pumpMessages(600);
    EXPECT_EQ(host.retiredCount(), 0u);
    EXPECT_EQ(TestMachine::alive.load(), aliveBefore);   // one made, one freed
    host.removeListener(&side);
}

TEST_F(Host, SelectMachineWithTheInstalledIdDoesNothing)
{
    catalogueWith(2);
    PelkoProcessor host;
    HostSide side;
    host.addChangeListener(&side);
    // Drains the messages from construction, so the count set to zero below starts clean.
    pumpMessages(50);
    side.changeMessages = 0;
    auto* installed = host.machine.get();
    host.selectMachine("virusc");
    // An id that isn't in the catalogue is ignored, just like the installed one.
    host.selectMachine("nonesuch");
    host.selectMachine("VIRUSC");   // ids are case-sensitive
    pumpMessages(100);
    EXPECT_EQ(host.machine.get(), installed);
    EXPECT_EQ(side.changeMessages, 0);
    host.selectMachine("other");
    pumpMessages(100);
    // The same listener now gets one message, which shows that the zero above wasn't a deaf
    // listener.
    EXPECT_EQ(side.changeMessages, 1);
    host.removeChangeListener(&side);
}

TEST_F(Host, SelectMachineKeepsTheInstalledOneWhenTheNewCannotBeMade)
{
    const auto rom = pattern(2048, 3);
    useCatalogue({testEntry("virusc", 2), testEntry("needsrom", 2, {romSpec("x.bin", rom)})});
    PelkoProcessor host;
    auto* installed = host.machine.get();
    host.selectMachine("needsrom");
    EXPECT_EQ(host.machine.get(), installed);
    // A failed choice by the user is not kept as pending, unlike a session that names a machine
    // while none is installed.
    EXPECT_TRUE(host.pendingId.isEmpty());
}

// A reload makes a new machine when the folder now holds a ROM that was missing before, and
// otherwise leaves the running one alone.
TEST_F(Host, ReloadWithRomsOnlyWhenFewerAreMissing)
{
    const auto required = pattern(1024, 1);
    const auto optionalA = pattern(1500, 2);
    const auto optionalB = pattern(1700, 3);
    useCatalogue({testEntry("virusc", 4,
                            {romSpec("main.bin", required), romSpec("a.bin", optionalA, true, "the first extra"),
                             romSpec("b.bin", optionalB, true, "the second extra")})});
    // Neither the file name nor the folder matches the entry's "main.bin": ROMs are recognised by
    // their contents.
    write("roms/some/name.rom", required);
    PelkoProcessor host;
    ASSERT_NE(host.machine, nullptr);
    // One line for each missing optional ROM, in the order of the entry's list, made from its file
    // name and its "without" text.
    EXPECT_EQ(host.romNote, "Without a.bin: the first extra.\nWithout b.bin: the second extra.");
    ASSERT_EQ(host.missing.size(), 2u);
    EXPECT_EQ(host.missing[0].file, "a.bin");

    auto* first = lastMade();
    // What the old machine will save; the reload has to carry it over to the new one.
    first->ownState = juce::MemoryBlock("kept", 4);
    EXPECT_FALSE(host.reloadWithRoms());   // nothing new
    EXPECT_EQ(host.machine.get(), first);

    write("roms/extra/b.rom", optionalB);
    // The number of missing ROMs falls from two to one, which is enough for a reload.
    EXPECT_TRUE(host.reloadWithRoms());
    auto* second = lastMade();
    EXPECT_EQ(host.machine.get(), second);
    EXPECT_EQ(second->loadedState, juce::MemoryBlock("kept", 4));
    EXPECT_EQ(host.romNote, "Without a.bin: the first extra.");
    EXPECT_EQ(host.retiredCount(), 1u);

    write("roms/extra/a.rom", optionalA);
    EXPECT_TRUE(host.reloadWithRoms());
    EXPECT_TRUE(host.missing.empty());
    EXPECT_TRUE(host.romNote.isEmpty());
    EXPECT_FALSE(host.reloadWithRoms());   // nothing missing any more
}

// Shows the side effects of making a machine, and that a failed attempt has none of them.
TEST_F(Host, CreateMachinePinsTheFolderClearsThePromptAndRenewsNotes)
{
    const auto rom = pattern(3000, 9);
    useCatalogue({testEntry("virusc", 2, {romSpec("fw.bin", rom)})});
    // The stored folder choice, not the test redirection, so the pinning can be seen.
    pelko::testhooks::setRomFolderOverride({});
    {
        auto s = pelko::settings();
        s->setValue("romFolder", roms.getFullPathName());
        // Written out here, so that the processor created below finds the folder choice.
        s->saveIfNeeded();
    }
    // Marks the prompt as answered, so that its clearing by a successful creation can be seen.
    pelko::setRomPromptAnswered("virusc", true);

    PelkoProcessor host;   // no firmware yet
    EXPECT_EQ(host.pendingId, "virusc");
    // The failed attempt at construction has neither stored a folder for this machine nor reopened
    // the prompt.
    EXPECT_FALSE(pelko::settings()->containsKey("romFolder.virusc"));
    EXPECT_TRUE(pelko::romPromptAnswered("virusc"));

    write("roms/deep/er/anything.bin", rom);
    write("roms/artwork/virusc/maker.svg",
          "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>");
    auto made = host.createMachine(*pelko::findMachine("virusc"));
    ASSERT_NE(made, nullptr);
    // Success stores the folder under the machine's own key, next to the general choice.
    EXPECT_EQ(pelko::settings()->getValue("romFolder.virusc"), roms.getFullPathName());
    EXPECT_FALSE(pelko::romPromptAnswered("virusc"));
    EXPECT_TRUE(host.romNote.isEmpty());
    EXPECT_TRUE(host.missing.empty());
    EXPECT_EQ(host.artworkStatus, "Artwork: 1 of 1 places from artwork/virusc/.");
    EXPECT_EQ(host.machine, nullptr);   // made, not installed
    // The machine is handed over by move, so the test's pointer is empty afterwards; installing
    // also clears the pending id.
    host.install(*pelko::findMachine("virusc"), std::move(made), true);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(host.pendingId.isEmpty());
    EXPECT_FALSE(host.reloadArtwork());   // the creation's fingerprint is the artwork found now
}

TEST_F(Host, InstallWithNotifyAnnouncesEveryBoundSlotInAGesture)
{
    catalogueWith(3);
    PelkoProcessor host;
    HostSide side;
    host.addListener(&side);
    host.selectMachine("other");   // three parameters
    EXPECT_EQ(side.begins, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(side.ends, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(side.changes.size(), 3u);
    // The test parameters start at 64 in a range of 0 to 127, which is about 0.504 as a host
    // value.
    EXPECT_NEAR(side.changes[2].second, 64.0f / 127.0f, 1e-6);
    host.removeListener(&side);
}
}

namespace
{
// An entry whose artwork has no places but a built-in blank pack.
pelko::MachineInfo blankPackEntry()
{
    // Static, so the text outlives this function; its Windows line ends let the test see that they
    // are converted on writing.
    static const char* const kBlank = "<svg xmlns=\"http://www.w3.org/2000/svg\">\r\n<g id=\"logo\"/>\r\n</svg>\r\n";
    auto info = testEntry("virusc", 1);
    // testEntry adds one artwork place, which this entry must not have.
    info.artwork.places.clear();
    info.artwork.packFile = "blank.svg";
    info.artwork.builtInPack = kBlank;
    return info;
}

TEST_F(Host, TheBuiltInBlankPackIsWrittenOnlyWhereNoPackIs)
{
    useCatalogue({blankPackEntry()});
    const juce::String expected = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<g id=\"logo\"/>\n</svg>\n";

    // A ROM folder without a pack gets the blank one, with plain line ends.
    {
        PelkoProcessor host;
        ASSERT_NE(host.machine, nullptr);
    }
    EXPECT_EQ(roms.getChildFile("blank.svg").loadFileAsString(), expected);
    // The pack is the one file in the folder, so nothing else was left behind by writing it.
    EXPECT_EQ(roms.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1);

    // A pack of that name anywhere below, in any letter case, keeps it from being written.
    roms.getChildFile("blank.svg").deleteFile();
    write("roms/sub/BLANK.SVG", "mine");
    {
        // Constructing the processor is the whole action: its search decides whether the pack is
        // written.
        PelkoProcessor host;
    }
    EXPECT_FALSE(roms.getChildFile("blank.svg").exists());
    EXPECT_EQ(roms.getChildFile("sub/BLANK.SVG").loadFileAsString(), "mine");

    // A missing folder is created only when it is the default one.
    roms.deleteRecursively();
    {
        PelkoProcessor host;
    }
    // A chosen folder that has vanished, such as an unplugged drive, is not created again.
    EXPECT_FALSE(roms.exists());
    pelko::testhooks::setRomFolderOverride({});
    const auto defaultFolder = pelko::romfolder::defaultLocation();
    // A precondition: if the folder existed already, the check below couldn't show that the
    // processor created it.
    ASSERT_FALSE(defaultFolder.exists());
    {
        PelkoProcessor host;
    }
    EXPECT_EQ(defaultFolder.getChildFile("blank.svg").loadFileAsString(), expected);
}
}

namespace
{
// A machine with an editor of its own.
class MachineWithEditor : public TestMachine
{
public:
    // The parameter count is fixed because the entry below makes this class itself; that factory
    // doesn't update lastMade().
    MachineWithEditor() : TestMachine(2) {}
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor(*this); }
    bool hasEditor() const override { return true; }
};

TEST_F(Host, ARetiredMachineWaitsForItsEditorToClose)
{
    auto withEditor = testEntry("virusc", 2);
    withEditor.create = [](const pelko::RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
        return std::make_unique<MachineWithEditor>();
    };
    useCatalogue({withEditor, testEntry("other", 1)});
    PelkoProcessor host;
    // Makes the editor through the machine, which then knows it as its active editor. The test
    // owns it and closes it by deleting it.
    std::unique_ptr<juce::AudioProcessorEditor> editor(host.machine->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    const int aliveBefore = TestMachine::alive.load();

    host.selectMachine("other");
    pumpMessages(600);
    EXPECT_EQ(host.retiredCount(), 1u);   // its editor is still on screen
    // One more than before the switch: the new machine is there and the old one hasn't been freed,
    // because its editor still refers to it.
    EXPECT_EQ(TestMachine::alive.load(), aliveBefore + 1);

    // Closing the editor removes the obstacle, and a later pass of the message loop frees the
    // machine.
    editor.reset();
    pumpMessages(600);
    EXPECT_EQ(host.retiredCount(), 0u);
    EXPECT_EQ(TestMachine::alive.load(), aliveBefore);
}
}

namespace
{
using pelko::test::HeldSearch;
using pelko::test::pumpUntil;

// Starts the processor with its ROM search on another thread. HeldSearch is declared before the
// processor in these tests, so that it is destroyed after it.
class BackgroundStart : public Host
{
protected:
    // "virusc" needs fw.bin; "other" needs nothing.
    void SetUp() override
    {
        Host::SetUp();
        useCatalogue({testEntry("virusc", 32, {romSpec("fw.bin", rom)}), testEntry("other", 3)});
    }

    static juce::MemoryBlock session(const juce::String& machine, const char* state)
    {
        // The length leaves out the closing zero, so "kept" becomes four bytes of state.
        return pelko::hoststate::write(machine, juce::MemoryBlock(state, std::strlen(state)));
    }

    // What the host would save at this moment, read back into its parts.
    static pelko::hoststate::Contents stored(PelkoProcessor& host)
    {
        juce::MemoryBlock bytes;
        host.getStateInformation(bytes);
        pelko::hoststate::Contents contents;
        EXPECT_EQ(pelko::hoststate::read(bytes.getData(), bytes.getSize(), contents), "");
        return contents;
    }

    // Initialised with the fixture object, so it is ready when SetUp describes the ROM from it.
    const juce::MemoryBlock rom = pattern(4096, 1);
};

TEST_F(BackgroundStart, TheConstructorAndTheSessionReturnBeforeTheSearchAndTheMachineComesWhenItEnds)
{
    write("roms/fw.bin", rom);
    HeldSearch held;
    PelkoProcessor host(PelkoProcessor::Startup::inBackground);
    // The search has begun and is being held, so the checks below see the host in the middle of
    // it.
    ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }));
    EXPECT_TRUE(held.offMessageThread);
    EXPECT_TRUE(host.searching());
    EXPECT_EQ(host.machine, nullptr);
    EXPECT_EQ(host.pendingId, "virusc");

    // The session the application restores stops that search and starts one of its own; closing
    // now stores the session as it came.
    const auto bytes = session("virusc", "kept");
    host.setStateInformation(bytes.getData(), int(bytes.getSize()));
    ASSERT_TRUE(pumpUntil([&] { return held.started == 2; }));
    // The first search ended because it was asked to; the second is still held.
    EXPECT_EQ(held.stopped, 1);
    EXPECT_EQ(host.machine, nullptr);
    // Saving during the search gives the session's machine and bytes, so closing the application
    // now loses nothing.
    EXPECT_EQ(stored(host).machine, "virusc");
    EXPECT_EQ(stored(host).state, juce::MemoryBlock("kept", 4));
    EXPECT_EQ(lastMade(), nullptr);

    // The event stays signalled until it is reset, so any later search passes straight through.
    held.released.signal();
    ASSERT_TRUE(pumpUntil([&] { return host.machine != nullptr; }));
    EXPECT_FALSE(host.searching());
    EXPECT_EQ(host.currentInfo->id, "virusc");
    EXPECT_TRUE(host.pendingId.isEmpty());
    ASSERT_EQ(lastMade(), host.machine.get());
    EXPECT_EQ(lastMade()->loadedState, juce::MemoryBlock("kept", 4));
    // The note of the ROMs in use equals that of a direct search of the same folder, so the
    // background search reports what it found.
    EXPECT_EQ(host.romContents, pelko::romfolder::contentsOf(pelko::romfolder::findRoms(roms, catalogue[0].roms, nullptr)));
}

TEST_F(BackgroundStart, WithoutItsRomTheMachineStaysPendingAndTheEndIsAnnounced)
{
    HeldSearch held;
    PelkoProcessor host(PelkoProcessor::Startup::inBackground);
    HostSide side;
    host.addChangeListener(&side);
    ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }));
    // No message goes out while the search is running; the one awaited below marks its end, even
    // though no machine came of it.
    EXPECT_EQ(side.changeMessages, 0);

    held.released.signal();
    ASSERT_TRUE(pumpUntil([&] { return !host.searching() && side.changeMessages == 1; }));
    EXPECT_EQ(host.machine, nullptr);
    EXPECT_EQ(host.pendingId, "virusc");
    EXPECT_EQ(lastMade(), nullptr);
    host.removeChangeListener(&side);
}

TEST_F(BackgroundStart, ClosingDuringTheSearchStopsItAndMakesNothing)
{
    write("roms/fw.bin", rom);   // the search would make the machine, were it let finish
    HeldSearch held;
    const int aliveBefore = TestMachine::alive.load();
    {
        // The inner scope destroys the processor while its search is held, which is the moment
        // under test.
        PelkoProcessor host(PelkoProcessor::Startup::inBackground);
        ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }));
    }
    // The search was asked to stop and ended before the processor was gone.
    EXPECT_EQ(held.stopped, 1);
    // Delivers anything the search may still have posted; a late message must not make a machine
    // for a processor that is gone.
    pumpMessages(20);
    EXPECT_EQ(lastMade(), nullptr);
    EXPECT_EQ(TestMachine::alive.load(), aliveBefore);
}

TEST_F(BackgroundStart, AMachineChosenDuringTheSearchIsSearchedForOffTheMessageThreadInstead)
{
    write("roms/fw.bin", rom);
    HeldSearch held;
    PelkoProcessor host(PelkoProcessor::Startup::inBackground);
    ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }));
    // Cleared once the first search has set it, so the value checked below comes from the second.
    held.offMessageThread = false;
    int answers = 0;
    bool made = false;
    // The callback reports whether the machine was made. It writes to local variables, which
    // outlive the search because the test waits for the answer.
    host.selectMachine("other", [&](bool ok) {
        ++answers;
        made = ok;
    });
    // The start-up search gives way to the chosen machine's.
    ASSERT_TRUE(pumpUntil([&] { return held.started == 2; }));
    EXPECT_EQ(held.stopped, 1);
    EXPECT_TRUE(held.offMessageThread);
    EXPECT_TRUE(host.searching());
    EXPECT_EQ(host.machine, nullptr);
    // No answer yet: the call returned with the choice still open.
    EXPECT_EQ(answers, 0);

    held.released.signal();
    ASSERT_TRUE(pumpUntil([&] { return answers == 1; }));
    EXPECT_TRUE(made);
    ASSERT_NE(host.machine, nullptr);
    auto* chosen = host.machine.get();
    EXPECT_EQ(host.currentInfo->id, "other");
    // Gives the abandoned start-up search a chance to deliver a result, which must not replace the
    // chosen machine.
    pumpMessages(20);
    EXPECT_EQ(host.machine.get(), chosen);
    EXPECT_FALSE(host.searching());
}

TEST_F(BackgroundStart, AnotherMachinesStateWhileOneRunsIsSearchedForOffTheMessageThread)
{
    write("roms/fw.bin", rom);
    HeldSearch held;
    // Signalled ahead, so the start-up search runs through and the machine is installed before the
    // part under test.
    held.released.signal();
    PelkoProcessor host(PelkoProcessor::Startup::inBackground);
    ASSERT_TRUE(pumpUntil([&] { return host.machine != nullptr; }));
    auto* running = host.machine.get();
    // From here on searches are held again, so the one for the other machine can be examined.
    held.released.reset();

    const auto bytes = session("other", "kept");
    host.setStateInformation(bytes.getData(), int(bytes.getSize()));
    ASSERT_TRUE(pumpUntil([&] { return held.started == 2; }, 10'000));
    EXPECT_TRUE(held.offMessageThread);
    EXPECT_TRUE(host.searching());
    // The running machine stays in place until the search for the next one has ended.
    EXPECT_EQ(host.machine.get(), running);

    held.released.signal();
    ASSERT_TRUE(pumpUntil([&] { return !host.searching(); }));
    ASSERT_NE(host.currentInfo, nullptr);
    EXPECT_EQ(host.currentInfo->id, "other");
    ASSERT_EQ(lastMade(), host.machine.get());
    EXPECT_EQ(lastMade()->loadedState, juce::MemoryBlock("kept", 4));
}

TEST_F(BackgroundStart, AChosenMachineWithoutItsRomIsNotMadeAndTheChooserIsTold)
{
    HeldSearch held;
    held.released.signal();
    PelkoProcessor host(PelkoProcessor::Startup::inBackground);
    ASSERT_TRUE(pumpUntil([&] { return !host.searching(); }));
    int answers = 0;
    // Starts as true, so the false checked below must have come from the callback.
    bool made = true;
    host.selectMachine("virusc", [&](bool ok) {
        ++answers;
        made = ok;
    });
    EXPECT_EQ(answers, 0);   // not searched on the message thread
    ASSERT_TRUE(pumpUntil([&] { return answers == 1; }));
    EXPECT_FALSE(made);
    // One search at start-up and one for the choice: the choice searches again and doesn't rely on
    // the earlier failure.
    EXPECT_EQ(held.started, 2);
    EXPECT_EQ(host.machine, nullptr);
}

TEST_F(BackgroundStart, ThePendingMachineIsMadeOffTheMessageThreadAndTheHostIsTold)
{
    // Started at once without its ROM, as the tests and a plug-in host start it.
    PelkoProcessor host;
    ASSERT_EQ(host.pendingId, "virusc");
    // Set directly, in place of a session loaded while the ROM was missing.
    host.pendingState = juce::MemoryBlock("kept", 4);
    write("roms/fw.bin", rom);
    HostSide side;
    host.addListener(&side);

    // Created after the synchronous start, so it holds and counts just the search that
    // makePendingInBackground begins.
    HeldSearch held;
    host.makePendingInBackground();
    EXPECT_TRUE(host.searching());
    ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }));
    EXPECT_TRUE(held.offMessageThread);
    EXPECT_EQ(host.machine, nullptr);

    held.released.signal();
    ASSERT_TRUE(pumpUntil([&] { return host.machine != nullptr; }));
    ASSERT_EQ(lastMade(), host.machine.get());
    EXPECT_EQ(lastMade()->loadedState, juce::MemoryBlock("kept", 4));
    // Every bound slot's value reached the host inside a gesture.
    EXPECT_EQ(side.begins.size(), 32u);
    EXPECT_EQ(side.ends.size(), 32u);
    host.removeListener(&side);
}
}

namespace
{
TEST_F(BackgroundStart, ASearchStoppedEarlyWritesNothingInTheFolder)
{
    // A blank pack would be written where the cut-short walk saw no pack.
    useCatalogue({blankPackEntry()});
    // A search that ran to its end would find this pack and write none; one stopped before it got
    // here can't know about it.
    write("roms/sub/blank.svg", "mine");
    HeldSearch held;
    {
        PelkoProcessor host(PelkoProcessor::Startup::inBackground);
        // The processor is destroyed while the search is held at its start, before it has looked
        // at any file.
        ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }));
    }
    EXPECT_EQ(held.stopped, 1);
    // A stopped search has an incomplete picture of the folder, so it must not act on what it
    // seems to lack.
    EXPECT_FALSE(roms.getChildFile("blank.svg").exists());
}
}
