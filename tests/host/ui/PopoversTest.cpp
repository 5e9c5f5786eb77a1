/*
 * Tests the two popovers opened from the bar: one saves, loads and resets the machine's state, the
 * other lists the ROM and artwork files and searches for them again. File choosers are answered by
 * the test: a click, a pump so that the chooser opens, then answerChooser with a file, a folder or
 * nothing. ROM searches run off the message thread, so results are read once searching() is false,
 * and HeldSearch stops a search midway to show what is on screen meanwhile. Each popover is built
 * on the fixture's processor and is destroyed before it.
 */
#include "ShellFixtures.h"

#include "host/HostState.h"
#include "host/RomPin.h"
#include "host/ui/Popovers.h"

#include <unistd.h>

using namespace pelko;
using namespace pelko::test;

namespace
{
class StatePopoverTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // "other" is in the catalogue, but its ROM is not written here. That separates a machine
        // that cannot start from one that is unknown.
        useCatalogue({editorEntry("virusc", {firmwareSpec()}), editorEntry("other", {romSpec("other.bin", pattern(64, 5))})});
        write("roms/firmware.bin", firmware);
        startProcessor();
        // The firmware was written before the start, so a machine runs from the beginning; most of
        // these tests need one to save, restore or reset.
        ASSERT_NE(processor->machine, nullptr);
        popover = std::make_unique<ui::StatePopover>(*processor);
    }
    void TearDown() override
    {
        // The popover works on the processor, which the base class takes down next.
        popover.reset();
        ShellTest::TearDown();
    }

    // Returns the line as it stands straight after the answer. When the load needs a background
    // search, that is still the "Searching" line and not the outcome.
    juce::String load(const juce::File& file)
    {
        popover->loadButton.triggerClick();
        pump(20);
        answerChooser(file);
        return popover->message;
    }

    // Reads the settings anew on each call, so it sees what was stored and not a value the popover
    // holds.
    juce::String storedStateFile() { return settings()->getValue(keys::stateFile); }

    std::unique_ptr<ui::StatePopover> popover;
};

TEST_F(StatePopoverTest, SavingWritesTheHostStateAndRemembersTheFile)
{
    popover->saveButton.triggerClick();
    pump(20);
    EXPECT_EQ(chooser.title, "Save the state");
    EXPECT_EQ(chooser.start.getFileName(), "Test virusc.pelko");
    EXPECT_EQ(chooser.flags, 134);
    const auto file = home.getChildFile("s.pelko");
    answerChooser(file);
    EXPECT_EQ(popover->message, ui::kTick + " Saved ~/s.pelko.");
    EXPECT_FALSE(popover->failed);
    juce::MemoryBlock saved, expected;
    ASSERT_TRUE(file.loadFileAsData(saved));
    processor->getStateInformation(expected);
    // The file holds the same bytes that a host would get from the processor, so the two kinds of
    // saved state are interchangeable.
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(storedStateFile(), file.getFullPathName());

    // The next chooser starts at that file; a failed write keeps the setting.
    popover->saveButton.triggerClick();
    pump(20);
    EXPECT_EQ(chooser.start, file);
    // The parent folder does not exist, so the write fails whatever the user's rights are.
    const auto unwritable = root.getChildFile("no-such-folder/x.pelko");
    answerChooser(unwritable);
    EXPECT_EQ(popover->message, "Couldn't write " + unwritable.getFullPathName() + ".");
    EXPECT_TRUE(popover->failed);
    // Had the failed path been stored, the next chooser would start at a file that was never
    // written.
    EXPECT_EQ(storedStateFile(), file.getFullPathName());
}

// A chooser given a folder that is not there proposed a file named like the folder, without an
// extension ("Documents" in a home without one).
TEST_F(StatePopoverTest, TheChooserStartsInAFolderThatIsThere)
{
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    // This has to be fatal: the loop below deletes the Documents folder with everything in it, so
    // it must lie inside the test's own home.
    ASSERT_TRUE(documents.isAChildOf(home));
    const auto gone = home.getChildFile("unmounted/old.pelko");
    const auto kept = write("states/kept.pelko", juce::String("x"));
    // For a file whose folder is gone, saving keeps the name but moves to the home folder, while
    // loading starts in the folder itself. A stored path that is not absolute counts as nothing
    // stored.
    const struct
    {
        const char* name;
        bool documentsThere;
        juce::String stored;
        juce::File save, load;
    } table[] = {
        {"no Documents folder", false, {}, home.getChildFile("Test virusc.pelko"), home},
        {"a Documents folder", true, {}, documents.getChildFile("Test virusc.pelko"), documents},
        {"the last file's folder is gone", false, gone.getFullPathName(), home.getChildFile("old.pelko"), home},
        {"the last file's folder is there", true, kept.getFullPathName(), kept, kept},
        {"a relative path stored", false, "states/kept.pelko", home.getChildFile("Test virusc.pelko"), home},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        documents.deleteRecursively();
        if (row.documentsThere)
        {
            ASSERT_TRUE(documents.createDirectory());
        }
        {
            // The inner block closes these settings before the popover opens its own and reads the
            // new value.
            auto s = settings();
            s->setValue(keys::stateFile, row.stored);
            s->saveIfNeeded();
        }
        popover->saveButton.triggerClick();
        pump(20);
        // The save chooser is left unanswered; only the place where it would start is of interest.
        EXPECT_EQ(chooser.start, row.save);
        popover->loadButton.triggerClick();
        pump(20);
        EXPECT_EQ(chooser.start, row.load);
    }
}

TEST_F(StatePopoverTest, EveryLoadOutcomeHasItsLine)
{
    juce::MemoryBlock mine;
    processor->getStateInformation(mine);
    // The first three are not states at all, one of them with just the leading bytes. The last two
    // are well formed and fail later, on the machine they name.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String line;
    } table[] = {
        {"empty.pelko", {}, "empty.pelko isn't a saved tovrimandeska state."},
        {"header.pelko", juce::MemoryBlock("PELKO\0", 6), "header.pelko isn't a saved tovrimandeska state."},
        {"text.pelko", juce::MemoryBlock("hello world", 11), "text.pelko isn't a saved tovrimandeska state."},
        {"ghost.pelko", hoststate::write("ghost", {}),
         "ghost.pelko is a state of another machine (ghost), which tovrimandeska doesn't have."},
        {"other.pelko", hoststate::write("other", {}),
         "other.pelko is a state of the Test other, whose ROMs aren't in your ROM folder."},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        auto* before = processor->machine.get();
        const auto file = write(row.name, row.bytes);
        EXPECT_EQ(load(file), row.line);
        EXPECT_TRUE(popover->failed);
        // A refused file leaves the running machine in place, and the next line shows that it is
        // not remembered for the next chooser either.
        EXPECT_EQ(processor->machine.get(), before);
        EXPECT_TRUE(storedStateFile().isEmpty());
    }
}

TEST_F(StatePopoverTest, AStateOfTheCurrentMachineIsRestoredInPlace)
{
    auto* before = static_cast<EditorMachine*>(processor->machine.get());
    // The id matches the running machine, so the eight bytes can go to it directly, with no ROM
    // search and no new instance.
    const auto file = write("mine.pelko", hoststate::write("virusc", juce::MemoryBlock("restored", 8)));
    EXPECT_EQ(load(file), ui::kTick + " Loaded " + ui::shortPath(file) + ".");
    EXPECT_EQ(processor->machine.get(), before);
    EXPECT_EQ(before->loadedState, juce::MemoryBlock("restored", 8));
    // Whatever the load did to the processing, it must not leave the processor suspended, or the
    // machine would stay silent.
    EXPECT_FALSE(processor->isSuspended());
    EXPECT_EQ(storedStateFile(), file.getFullPathName());
}

TEST_F(StatePopoverTest, AFileOfExactly256MiBIsReadAndOneByteMoreIsRefusedUnread)
{
    // Sparse files: the right size without the disk space.
    auto sized = [&](const char* name, juce::int64 size) {
        // A valid state that is then extended with zeros to the wanted size. Its start stays
        // readable, so the size alone decides the outcome.
        const auto file = write(name, hoststate::write("ghost", {}));
        EXPECT_EQ(::truncate(file.getFullPathName().toRawUTF8(), off_t(size)), 0);
        return file;
    };
    // The two files differ by one byte, which pins the comparison: the limit itself is still
    // accepted.
    const auto atLimit = sized("limit.pelko", ui::StatePopover::kMaxStateBytes);
    const auto over = sized("over.pelko", ui::StatePopover::kMaxStateBytes + 1);
    // The line is the same as for a file that is no state, although this one begins with a valid
    // state; its content was not looked at.
    EXPECT_EQ(load(over), "over.pelko isn't a saved tovrimandeska state.");
    // Read whole: only what it holds can name the machine.
    EXPECT_EQ(load(atLimit), "limit.pelko is a state of another machine (ghost), which tovrimandeska doesn't have.");
}

TEST_F(StatePopoverTest, APipeIsRefusedUnread)
{
    const auto fifo = root.getChildFile("fifo.pelko");
    // Opening a pipe for reading waits until somebody writes to it. Nobody does here, so a popover
    // that tried would hang the test.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(load(fifo), "fifo.pelko isn't a saved tovrimandeska state.");
}

TEST_F(StatePopoverTest, ResetAsksFirstThenMakesANewInstance)
{
    popover->resetButton.triggerClick();
    pump(20);
    EXPECT_TRUE(popover->confirming);
    EXPECT_TRUE(popover->confirmButton.isVisible());
    const int asking = popover->getHeight();
    // A second click on the same button takes the question back, and the popover gives up the
    // height it needed for it.
    popover->resetButton.triggerClick();
    pump(20);
    EXPECT_FALSE(popover->confirming);
    EXPECT_LT(popover->getHeight(), asking);

    auto* before = processor->machine.get();
    popover->setConfirming(true);
    popover->confirmButton.triggerClick();
    pump(20);
    EXPECT_NE(processor->machine.get(), before);
    EXPECT_EQ(popover->message, ui::kTick + " Reset: the Test virusc as a new instance.");

    // A reset reads the ROMs again from the folder and does not reuse those of the running
    // machine, so it fails once the file is gone.
    roms.getChildFile("firmware.bin").deleteFile();
    before = processor->machine.get();
    popover->setConfirming(true);
    popover->confirmButton.triggerClick();
    pump(20);
    // The new instance could not be made, so the old one goes on running.
    EXPECT_EQ(processor->machine.get(), before);
    EXPECT_EQ(popover->message, "Couldn't reset: the Test virusc's ROMs aren't in the ROM folder.");
    EXPECT_TRUE(popover->failed);
}

TEST_F(StatePopoverTest, AnotherMachinesStateAndResetSearchOffTheMessageThreadWhileTheLineSaysSo)
{
    // The application's processor.
    popover.reset();
    // This assignment destroys the fixture's processor, so the popover on it has to be gone by
    // now.
    processor = std::make_unique<PelkoProcessor>(PelkoProcessor::Startup::inBackground);
    ASSERT_TRUE(pumpUntil([&] { return processor->machine != nullptr; }));
    popover = std::make_unique<ui::StatePopover>(*processor);
    // Now "other" can be started, and loading its state goes as far as replacing the machine.
    write("roms/other.bin", pattern(64, 5));
    const auto saved = write("other.pelko", hoststate::write("other", juce::MemoryBlock("kept", 4)));
    // The order counts: the first row switches to "other", and the second resets that machine,
    // which is why its line names it.
    const struct
    {
        const char* name;
        std::function<void()> act;
        juce::String message;
    } table[] = {
        {"a state of another machine", [&] { load(saved); }, ui::kTick + " Loaded " + ui::shortPath(saved) + "."},
        {"reset",
         [&] {
             popover->setConfirming(true);
             popover->confirmButton.triggerClick();
         },
         ui::kTick + " Reset: the Test other as a new instance."},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        auto* before = processor->machine.get();
        HeldSearch held;
        row.act();
        ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }, 10'000));
        EXPECT_TRUE(held.offMessageThread);
        EXPECT_EQ(popover->message, "Searching " + ui::shortPath(roms) + ui::kEllipsis);
        // The old machine runs on while the search is held; it is replaced only after the search
        // has brought the ROMs.
        EXPECT_EQ(processor->machine.get(), before);

        held.released.signal();
        ASSERT_TRUE(pumpUntil([&] { return !processor->searching(); }));
        EXPECT_NE(processor->machine.get(), before);
        ASSERT_NE(processor->currentInfo, nullptr);
        EXPECT_EQ(processor->currentInfo->id, "other");
        EXPECT_EQ(popover->message, row.message);
        EXPECT_FALSE(popover->failed);
    }
}

TEST_F(StatePopoverTest, ACancelledChooserLeavesNoLine)
{
    popover->loadButton.triggerClick();
    pump(20);
    EXPECT_EQ(chooser.flags, 5);
    answerChooser({});
    EXPECT_TRUE(popover->message.isEmpty());
    EXPECT_TRUE(storedStateFile().isEmpty());
}

// Works with the build's own "virusc" entry, so the lines, sizes and names checked here are those
// of the actual catalogue.
class RomsPopoverTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Goes back to the build's catalogue, so that the lookup below finds the entry there. A
        // copy of it then becomes the only entry of the test's catalogue.
        testhooks::setCatalogue(nullptr);
        virus = findMachine("virusc");
        ASSERT_NE(virus, nullptr);
        romfolder::setLocation("virusc", roms);
        useCatalogue({*virus});
        startProcessor();
        // The build's entry carries a stand-in machine: the lines are the entry's.
        processor->install(*findMachine("virusc"), std::make_unique<TestMachine>(4), false);
        popover = std::make_unique<ui::RomsPopover>(*processor, [this](const juce::String& t) { flashes.add(t); });
        refreshed(*popover);
    }

    // Refreshes the popover and waits for its search.
    void refreshed(ui::RomsPopover& shown)
    {
        shown.refresh();
        searched(shown);
    }
    // A fatal assertion leaves only this helper, not the test that called it, so after a timeout
    // the test's own checks still run.
    void searched(ui::RomsPopover& shown) { ASSERT_TRUE(pumpUntil([&] { return !shown.searching(); })); }
    void TearDown() override
    {
        popover.reset();
        ShellTest::TearDown();
    }

    // Borrowed from the build's catalogue, not from the copy in use, so changing the test's
    // catalogue leaves it as it was.
    const MachineInfo* virus = nullptr;
    std::unique_ptr<ui::RomsPopover> popover;
    juce::StringArray flashes;
};

TEST_F(RomsPopoverTest, TheVirusPlacesShowSizesAndWhereTheyGo)
{
    ASSERT_EQ(popover->artLines.size(), 3u);
    const auto& maker = popover->artLines[0];
    EXPECT_EQ(maker.name, "tovrimandeska-" + virus->artwork.places[0].key + ".svg or .png");
    // Only the end is compared: the size in millimetres, then in pixels. Both have about the same
    // shape, as 51.0 / 9.4 and 530 / 98 each come to 5.4.
    EXPECT_TRUE(maker.detail.endsWith(" " + ui::kDot + " 51.0 " + ui::kTimes + " 9.4 mm " + ui::kDot + " 530 "
                                      + ui::kTimes + " 98 px"))
        << maker.detail;
    for (const auto& line : popover->artLines)
    {
        // There are no picture files yet, so the line tells where one would have to go.
        EXPECT_EQ(line.status, "none " + ui::kDot + " goes in " + ui::shortPath(roms));
        EXPECT_EQ(line.colour, style::colours::muted);
    }
    ASSERT_EQ(popover->romLines.size(), 1u);
    EXPECT_TRUE(popover->romMissing);
    EXPECT_TRUE(popover->romLines[0].status.startsWith("not found"));
    EXPECT_EQ(popover->getWidth(), 632);
}

TEST_F(RomsPopoverTest, AMissingRomShowsOnlyTheDigestsTheBuildKnows)
{
    const juce::String sha1 = "0123456789abcdef0123456789abcdef01234567";
    // All four combinations of the two digests: an empty one leaves out its label and its
    // separator as well.
    const struct
    {
        juce::String crc32, sha1, status;
    } table[] = {
        {"", "", "not found"},
        {"1a2b3c4d", "", "not found " + ui::kDot + " CRC 1a2b3c4d"},
        {"", sha1, "not found " + ui::kDot + " SHA1 " + sha1},
        {"1a2b3c4d", sha1, "not found " + ui::kDot + " CRC 1a2b3c4d " + ui::kDot + " SHA1 " + sha1},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.status.toStdString());
        // The row changes a copy, so the build's entry stays as it is for the next row.
        auto entry = *virus;
        entry.roms[0].crc32 = row.crc32;
        entry.roms[0].sha1 = row.sha1;
        useCatalogue({entry});
        // Installed again after the catalogue has changed, so the processor's current entry is the
        // one with this row's digests.
        processor->install(*findMachine("virusc"), std::make_unique<TestMachine>(4), false);
        ui::RomsPopover shown(*processor, [](const juce::String&) {});
        refreshed(shown);
        ASSERT_EQ(shown.romLines.size(), 1u);
        EXPECT_EQ(shown.romLines[0].status, row.status);
    }
}

TEST_F(RomsPopoverTest, PlaceFilesAreCheckedAsPictures)
{
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(virus->artwork.places.size(), 3u);
    const auto key0 = virus->artwork.places[0].key, key1 = virus->artwork.places[1].key;
    write("roms/tovrimandeska-" + key0 + ".svg",
          juce::String(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="4"><rect width="10" height="4"/></svg>)"));
    // The name and extension are right but the content is not, so a check of the name alone would
    // show this file as found.
    write("roms/tovrimandeska-" + key1 + ".png", juce::String("not a picture"));
    refreshed(*popover);
    ASSERT_EQ(popover->artLines.size(), 3u);
    EXPECT_EQ(popover->artLines[0].status, ui::kTick + " " + ui::shortPath(roms.getChildFile("tovrimandeska-" + key0 + ".svg")));
    EXPECT_EQ(popover->artLines[0].colour, style::colours::ok);
    EXPECT_TRUE(popover->artLines[1].status.endsWith("over 8192 pixels a side)")) << popover->artLines[1].status;
    EXPECT_EQ(popover->artLines[1].colour, style::colours::warn);
}

TEST_F(RomsPopoverTest, TheFirmwareFoundIsTheOneTheMachineTakesAndShowsWhere)
{
    // This build pins no digest: the machine takes a file of the firmware's size, one named as the
    // catalogue names it first, and the line says so and how many others of that size there are.
    const auto& rom = virus->roms[0];
    // The texts below hold only for a ROM without a digest; with one, the choice would not be made
    // by size.
    ASSERT_TRUE(rom.sha1.isEmpty());
    const auto romSize = size_t(rom.size);
    const auto taken = " " + ui::kDot + " taken by its size alone (no SHA-1 to check); ";
    // In a subfolder and under a name of its own, so only its size can match it.
    const auto dump = write("roms/dumps/my-virus.bin", pattern(romSize, 7));
    refreshed(*popover);
    ASSERT_EQ(popover->romLines.size(), 1u);
    EXPECT_EQ(popover->romLines[0].status, ui::kTick + " " + ui::shortPath(dump) + taken + "no other file in the folder has that size");
    EXPECT_EQ(popover->romLines[0].colour, style::colours::ok);
    EXPECT_FALSE(popover->romMissing);

    // The file with the catalogue's name takes over from the first dump, although "z" sorts after
    // "dumps". The first dump is then the one other file of that size.
    const auto named = write("roms/z/" + rom.file, pattern(romSize, 8));
    refreshed(*popover);
    EXPECT_EQ(popover->romLines[0].status, ui::kTick + " " + ui::shortPath(named) + taken + "1 other file in the folder has that size");

    // Files inside a zip count one by one: the first dump, a.bin and b.bin make three others.
    // Their contents differ, so it is the size that is counted.
    write("roms/set.zip", makeZip({{"a.bin", pattern(romSize, 9)}, {"b.bin", pattern(romSize, 10)}}));
    refreshed(*popover);
    EXPECT_EQ(popover->romLines[0].status, ui::kTick + " " + ui::shortPath(named) + taken + "3 other files in the folder have that size");
}

TEST_F(RomsPopoverTest, AFileNamedLikeTheRomButOfAnotherSizeIsNamedWithItsSize)
{
    const auto& rom = virus->roms[0];
    // The name is right but there are only 100 bytes. Naming the file and both sizes tells the
    // user more than "not found" would.
    const auto truncated = write("roms/" + rom.file, pattern(100, 3));
    refreshed(*popover);
    ASSERT_EQ(popover->romLines.size(), 1u);
    EXPECT_EQ(popover->romLines[0].status,
              ui::shortPath(truncated) + " has 100 bytes, not the 524288 of the Firmware ROM");
    EXPECT_EQ(popover->romLines[0].colour, style::colours::warn);
    EXPECT_TRUE(popover->romMissing);
}

TEST_F(RomsPopoverTest, AMissingRomFolderIsNamedOnTheRowAndInRescansAnswer)
{
    const auto unmounted = root.getChildFile("media/usb/ROMs");
    romfolder::setLocation("virusc", unmounted);
    refreshed(*popover);
    ASSERT_EQ(popover->romLines.size(), 1u);
    EXPECT_EQ(popover->romLines[0].status, "not found. The ROM folder " + ui::shortPath(unmounted) + " is missing.");
    EXPECT_EQ(popover->romLines[0].colour, style::colours::warn);

    // Rescan's answer says so too, for a machine running without the ROM or on the one it started with.
    const auto& rom = virus->roms[0];
    // Set by hand to get both wordings: with the ROM listed as missing the answer is "Not found
    // yet", and with the list empty it speaks of the ROM that the running machine keeps.
    processor->missing = {rom};
    popover->rescan();
    searched(*popover);
    EXPECT_EQ(popover->message,
              "Not found yet: " + rom.file + " isn't in that folder. The ROM folder " + ui::shortPath(unmounted) + " is missing.");
    processor->missing.clear();
    popover->rescan();
    searched(*popover);
    // Only the beginning is compared, as far as the point where the sentence about the running
    // machine follows the one about the folder.
    EXPECT_TRUE(popover->message.startsWith("The Firmware ROM isn't in that folder. The ROM folder " + ui::shortPath(unmounted)
                                            + " is missing. The running Access Virus C keeps"))
        << popover->message;
}

TEST_F(RomsPopoverTest, WhileItSearchesTheLinesSaySo)
{
    // Called directly and not through refreshed(), which would wait until the line to be checked
    // is gone.
    popover->refresh();
    ASSERT_EQ(popover->romLines.size(), 1u);
    EXPECT_EQ(popover->romLines[0].status, "searching " + ui::shortPath(roms) + ui::kEllipsis);
    EXPECT_EQ(popover->romLines[0].colour, style::colours::muted);
    searched(*popover);
    EXPECT_NE(popover->romLines[0].status, "searching " + ui::shortPath(roms) + ui::kEllipsis);
}

TEST_F(RomsPopoverTest, OpeningHandsNewArtworkToTheMachineOnceTheSearchIsDone)
{
    const int before = processor->artworkGeneration;
    write("roms/tovrimandeska-" + virus->artwork.places[0].key + ".svg",
          juce::String(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="4"><rect width="10" height="4"/></svg>)"));
    popover->refresh();
    EXPECT_EQ(processor->artworkGeneration, before);   // nothing read on the message thread
    searched(*popover);
    // The generation goes up by one when the search brings artwork that the machine does not have
    // yet; the shell rebuilds the machine editor on such a change.
    EXPECT_EQ(processor->artworkGeneration, before + 1);
    refreshed(*popover);
    // The files are compared with those already taken, so opening the popover again does not cause
    // a needless rebuild.
    EXPECT_EQ(processor->artworkGeneration, before + 1);   // the same files again: no change
}

TEST_F(RomsPopoverTest, RescanSaysWhatTheRunningMachineKeeps)
{
    const auto& rom = virus->roms[0];
    const auto size = size_t(rom.size);
    // The machine runs on the first dump; the folder then holds it, another dump, or nothing.
    write("first/fw.bin", pattern(size, 1));
    // The contents recorded here stand for the ROM the machine was started with, and a rescan
    // compares the folder with them. They come from "first", outside the ROM folder, so the rows
    // can change that folder freely.
    processor->romContents = romfolder::contentsOf(romfolder::findRoms(root.getChildFile("first"), virus->roms, nullptr));
    processor->missing.clear();
    processor->reloadArtwork();
    const auto running = " The running Access Virus C keeps the one it started with";
    // Seed 1 gives the same bytes as the recorded dump. Seed 2 gives a file of the same name and
    // size with other bytes, so only a comparison of contents can tell the two apart.
    const struct
    {
        const char* name;
        int seed;   // the dump in the folder; 0: none
        juce::String message;
        bool failed;
    } table[] = {
        {"the same dump", 1, ui::kTick + " Read again: nothing has changed.", false},
        {"another dump", 2,
         "That folder holds another Firmware ROM (" + ui::shortPath(roms.getChildFile("fw.bin")) + ")." + running
             + " until it is reset (State) or started again.",
         true},
        {"no dump", 0, juce::String("The Firmware ROM isn't in that folder.") + running
                           + "; it starts next time only when the folder has it.",
         true},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        // Removes the previous row's dump, so that the row with seed 0 finds an empty folder.
        roms.getChildFile("fw.bin").deleteFile();
        if (row.seed != 0)
            write("roms/fw.bin", pattern(size, row.seed));
        popover->rescan();
        searched(*popover);
        EXPECT_EQ(popover->message, row.message);
        EXPECT_EQ(popover->failed, row.failed);
    }

    processor->missing = {rom};
    popover->rescan();
    searched(*popover);
    EXPECT_EQ(popover->message, "Not found yet: " + rom.file + " isn't in that folder.");
    EXPECT_TRUE(popover->failed);
    // None of these rescans changed the running machine, so there was nothing to flash.
    EXPECT_TRUE(flashes.isEmpty());
}

TEST_F(RomsPopoverTest, AfterChangeTheRowSaysTheMachineStillRunsTheRomItStartedWith)
{
    const auto size = size_t(virus->roms[0].size);
    write("roms/fw.bin", pattern(size, 1));
    processor->romContents = romfolder::contentsOf(romfolder::findRoms(roms, virus->roms, nullptr));
    // The same name and the same size as the running dump, so the row's status has to come from
    // the contents.
    const auto other = write("other/fw.bin", pattern(size, 2));
    // The second row goes back to the first folder, which shows that the warning disappears again
    // once the folder holds the running dump.
    const struct
    {
        const char* name;
        juce::File folder;
        juce::String status;
        juce::Colour colour;
    } table[] = {
        {"another dump", other.getParentDirectory(),
         "found " + ui::shortPath(other)
             + ", not running yet: the Access Virus C keeps the one it started with until it is reset (State) or "
               "started again",
         style::colours::warn},
        {"the dump it runs", roms,
         ui::kTick + " " + ui::shortPath(roms.getChildFile("fw.bin")) + " " + ui::kDot
             + " taken by its size alone (no SHA-1 to check); no other file in the folder has that size",
         style::colours::ok},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        popover->changeButton.triggerClick();
        pump(20);
        answerChooser(row.folder);
        searched(*popover);
        ASSERT_EQ(popover->romLines.size(), 1u);
        EXPECT_EQ(popover->romLines[0].status, row.status);
        EXPECT_EQ(popover->romLines[0].colour, row.colour);
    }
}

TEST_F(RomsPopoverTest, TheAnswerOfARescanOrChangeIsScrolledIntoView)
{
    auto owned = std::make_unique<ui::RomsPopover>(*processor, [](const juce::String&) {});
    // Taken before ownership moves to the scroller below. It stays valid as long as the scroller
    // lives.
    auto* shown = owned.get();
    refreshed(*shown);
    ui::Scroller scroller(std::move(owned), 160);
    // The content has to be much taller than the 160 pixels of the view, or the answer would be
    // visible without any scrolling.
    ASSERT_GT(shown->getHeight(), 400);
    const struct
    {
        const char* name;
        std::function<void()> act;
    } table[] = {
        {"Rescan", [&] { shown->rescan(); }},
        {"Change", [&] {
             shown->changeButton.triggerClick();
             pump(20);
             answerChooser(roms);
         }},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        // Back to the top for each row, otherwise the second could pass on the position that the
        // first had left.
        scroller.viewport.setViewPosition(0, 0);
        row.act();
        searched(*shown);
        ASSERT_TRUE(shown->message.isNotEmpty());
        const auto view = scroller.viewport.getViewArea();
        EXPECT_EQ(view.getHeight(), 160);
        EXPECT_LE(view.getY(), shown->messageY);
        // The view must reach the end of the popover to within 8 pixels, so the whole answer shows
        // and not just its first line.
        EXPECT_GE(view.getBottom(), shown->getHeight() - 8) << view.toString();
    }
}

class RescanInBackground : public ShellTest
{
protected:
    // The application's processor runs "beta" without its optional voices.
    void SetUp() override
    {
        ShellTest::SetUp();
        useCatalogue({editorEntry("beta", {firmwareSpec(), optionalSpec()})});
        write("roms/firmware.bin", firmware);
        processor = std::make_unique<PelkoProcessor>(PelkoProcessor::Startup::inBackground);
        // The catalogue has a single entry, so the machine awaited below can only be this one.
        processor->selectMachine("beta");
        ASSERT_TRUE(pumpUntil([&] { return processor->machine != nullptr; }));
        // The one missing ROM is the optional voices.bin; a missing firmware would have kept the
        // machine from starting.
        ASSERT_EQ(processor->missing.size(), 1u);
        popover = std::make_unique<ui::RomsPopover>(*processor, [this](const juce::String& t) { flashes.add(t); });
        popover->refresh();
        ASSERT_TRUE(pumpUntil([&] { return !popover->searching(); }));
    }
    void TearDown() override
    {
        popover.reset();
        ShellTest::TearDown();
    }

    std::unique_ptr<ui::RomsPopover> popover;
    juce::StringArray flashes;
};

TEST_F(RescanInBackground, TheMissingRomIsSearchedForOffTheMessageThreadWhileTheLinesSaySo)
{
    // The row without the ROM has to come first: once the ROM is found, nothing is missing any
    // more and the next rescan would take another path.
    const struct
    {
        const char* name;
        bool romThere;
        juce::String flash, message;
    } table[] = {
        {"it is not", false, {}, "Not found yet: voices.bin isn't in that folder."},
        {"the ROM is there", true, "Voice ROM found. The full Test beta is running; your settings are kept.", {}},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        roms.getChildFile("voices.bin").deleteFile();
        if (row.romThere)
            write("roms/voices.bin", optionalRom);
        auto* running = processor->machine.get();
        // Made before the rescan, so that it catches the search which the rescan starts.
        HeldSearch held;
        popover->rescan();
        ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }, 10'000));
        EXPECT_TRUE(held.offMessageThread);
        EXPECT_TRUE(popover->searching());
        ASSERT_FALSE(popover->romLines.empty());
        EXPECT_EQ(popover->romLines[0].status, "searching " + ui::shortPath(roms) + ui::kEllipsis);
        // The machine goes on running without the voices while the search is held.
        EXPECT_EQ(processor->machine.get(), running);

        held.released.signal();
        ASSERT_TRUE(pumpUntil([&] { return !popover->searching(); }));
        EXPECT_EQ(processor->missing.empty(), row.romThere);
        // A found ROM means a new machine, since the running one was made without it. If the ROM
        // is still missing, the same machine stays.
        EXPECT_EQ(processor->machine.get() != running, row.romThere);
        // The list is not cleared between the rows, so this also shows that the first row flashed
        // nothing.
        EXPECT_EQ(flashes.joinIntoString("|"), row.flash);
        if (!row.romThere)   // else the popover closes
        {
            EXPECT_EQ(popover->message, row.message);
        }
    }
}

TEST_F(RomsPopoverTest, ChoosingTheSameFolderStoresItAndRescans)
{
    popover->changeButton.triggerClick();
    pump(20);
    EXPECT_EQ(chooser.flags, 9);
    answerChooser(roms);
    EXPECT_EQ(romfolder::location("virusc"), roms);
    // Stored in two places: for this machine, and as the last chosen folder, where the next
    // chooser starts.
    EXPECT_EQ(romfolder::chosenLocation(), roms);
    searched(*popover);
    // Choosing the folder already in use still gives an answer, so the user can see that it was
    // read again.
    EXPECT_TRUE(popover->message.isNotEmpty());
}

// A settings folder that cannot be written: Change… still takes the folder for this run, and says
// that it could not be stored.
TEST_F(RomsPopoverTest, AFolderTheSettingsCannotStoreIsUsedAndSaidSo)
{
    const auto blocked = root.getChildFile("blocked");
    ASSERT_TRUE(blocked.create().wasOk());
    // "blocked" is a plain file, so no folder of that name can be made and the settings inside it
    // cannot be written, even by a user with full rights.
    testhooks::setSettingsFile(blocked.getChildFile("Pelko.settings"));
    const auto other = folder("other");
    popover->changeButton.triggerClick();
    pump(20);
    answerChooser(other);
    // The choice holds in memory although it could not be written, so the search below already
    // uses the new folder.
    EXPECT_EQ(romfolder::location("virusc"), other);
    searched(*popover);
    // The note comes after the search's own answer and does not replace it, so only the end is
    // compared.
    EXPECT_TRUE(popover->message.endsWith(ui::kRomFolderNotStored)) << popover->message;
    EXPECT_TRUE(popover->failed);

    // a Rescan after it says no more about it
    popover->rescanButton.triggerClick();
    pump(20);
    searched(*popover);
    EXPECT_FALSE(popover->message.contains(ui::kRomFolderNotStored)) << popover->message;
}

TEST_F(RomsPopoverTest, ShowItsFolderWithAPrefixOpensTheRomFolder)
{
    popover->showPlacesButton.triggerClick();
    pump(20);
    ASSERT_EQ(opened.size(), 1u);
    // The recorded call carries the ROM folder itself, not one of the picture files that the rows
    // name.
    EXPECT_EQ(opened[0].second, roms.getFullPathName());
    EXPECT_EQ(opened[0].first, ui::OpenHow::document);
}
}
