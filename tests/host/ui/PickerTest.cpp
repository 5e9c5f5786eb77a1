/*
 * Tests the picker, the list from which a machine is chosen and loaded, against a catalogue of one
 * entry that lacks its ROM and one that needs none. Searches for ROMs run in the background, so
 * makePicker waits for the first one and later steps wait with pumpUntil before reading the
 * entries. The processor's pendingId decides the first selection and the note, which is why some
 * tests change it between startProcessor and makePicker. Painting is checked by counting pixels in
 * snapshots of the areas that layout() returns.
 */
#include "ShellFixtures.h"

#include "host/ui/Picker.h"

using namespace pelko;
using namespace pelko::test;

namespace
{
class PickerTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        auto virus = editorEntry("virusc", {firmwareSpec()});
        virus.name = "Access Virus C";
        // Without ROM specs this entry can be loaded whatever the folder holds, so it is the
        // counterpart to "virusc".
        auto drum = editorEntry("drums");
        drum.name = "Rhythm Box";
        drum.description = "Drum machine (n/a)";
        drum.artwork = {};
        // The order matters to the tests: index 0 is "virusc" and index 1 is "drums", both in the
        // picker's entries and in the unfiltered list.
        useCatalogue({virus, drum});
    }

    std::unique_ptr<PelkoEditor::Picker> makePicker()
    {
        // A test that needs another processor or pendingId sets it up first, and it is then used
        // as it stands.
        if (processor == nullptr)
            startProcessor();
        auto p = std::make_unique<PelkoEditor::Picker>(*processor, [this] { ++refreshes; });
        p->setSize(860, 520);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a pointer.
        EXPECT_TRUE(pumpUntil([&] { return !p->searching.busy(); }));   // its first search
        return p;
    }

    // Counts how often the picker asks its owner to rebuild; the tests do no rebuilding of their
    // own.
    int refreshes = 0;
};

TEST_F(PickerTest, APendingSessionGetsItsNoteAndFirstSelection)
{
    startProcessor();   // no firmware: "virusc" is pending
    ASSERT_EQ(processor->pendingId, "virusc");
    auto picker = makePicker();
    EXPECT_EQ(picker->note, "This session uses the Access Virus C, but its ROMs aren't in your ROM folder. Its "
                            "settings are kept: add them and Rescan.");
    ASSERT_NE(picker->selectedEntry(), nullptr);
    EXPECT_EQ(picker->selectedEntry()->info->id, "virusc");
    EXPECT_FALSE(picker->load.isEnabled());
    EXPECT_EQ(picker->load.getButtonText(), "Needs its Firmware ROM");

    // An id that no catalogue entry has. There is nothing to select for it, so the selection falls
    // back to the first row while the note names the id.
    processor->pendingId = "ghost";
    auto other = makePicker();
    EXPECT_EQ(other->note, "This session uses a machine this build doesn't have (\"ghost\"). Its settings are kept "
                           "until you pick another.");
    EXPECT_EQ(other->selected, 0);
    EXPECT_FALSE(other->layout().noteArea.isEmpty());
}

TEST_F(PickerTest, WithoutASessionTheFirstLoadableMachineIsSelected)
{
    startProcessor();
    processor->pendingId.clear();
    auto picker = makePicker();
    EXPECT_TRUE(picker->note.isEmpty());
    EXPECT_TRUE(picker->layout().noteArea.isEmpty());
    ASSERT_NE(picker->selectedEntry(), nullptr);
    // "virusc" comes first in the list but lacks its ROM, so the selection passes over it.
    EXPECT_EQ(picker->selectedEntry()->info->id, "drums");
    EXPECT_TRUE(picker->load.isVisible());
    EXPECT_TRUE(picker->load.isEnabled());
    EXPECT_EQ(picker->load.getButtonText(), "Load Rhythm Box");
    EXPECT_EQ(picker->countText(), "2 machines " + ui::kDot + " 1 needs a ROM");
}

TEST_F(PickerTest, SearchMatchesNameDescriptionAndIdIgnoringCase)
{
    auto picker = makePicker();
    // Each query tests one rule: "VIRUS" ignores case, "2002" is in neither name nor id, "n/a" is
    // found only in a description, and the spaces around "drum" are trimmed.
    const struct
    {
        const char* query;
        std::vector<juce::String> ids;
    } table[] = {
        {"", {"virusc", "drums"}},   {"VIRUS", {"virusc"}},     {"2002", {"virusc"}}, {"virusc", {"virusc"}},
        {"  drum ", {"drums"}},      {"n/a", {"drums"}},        {"zzz", {}},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.query);
        picker->search.setText(row.query, true);
        pump(10);   // the text editor reports changes asynchronously
        std::vector<juce::String> ids;
        for (const auto* e : picker->shown)
            ids.push_back(e->info->id);
        EXPECT_EQ(ids, row.ids);
        // Rows are 32 high, and an empty result keeps the height of one row, which leaves space
        // for the line saying that nothing matches.
        EXPECT_EQ(picker->list.getHeight(), 32 * juce::jmax<int>(1, int(row.ids.size())));
        EXPECT_EQ(picker->load.isVisible(), !row.ids.empty());
        EXPECT_EQ(picker->selected, row.ids.empty() ? -1 : 0);   // the pending machine, or the first row
    }
}

TEST_F(PickerTest, TypingKeepsTheSelectedMachineWhileItMatches)
{
    startProcessor();
    processor->pendingId.clear();
    auto picker = makePicker();
    // Not the default choice, so a filter that simply selected the first row would be noticed
    // after the next edit.
    picker->select(1);   // drums
    picker->search.setText("r", true);   // both match
    pump(10);
    EXPECT_EQ(picker->selectedEntry()->info->id, "drums");
    picker->search.setText("vir", true);   // drums no longer matches
    pump(10);
    EXPECT_EQ(picker->selected, 0);
    EXPECT_EQ(picker->selectedEntry()->info->id, "virusc");
}

TEST_F(PickerTest, ArrowsStepAndStopAtTheEnds)
{
    auto picker = makePicker();
    const juce::KeyPress up(juce::KeyPress::upKey), down(juce::KeyPress::downKey);
    picker->select(0);
    EXPECT_TRUE(picker->search.keyPressed(up));
    // At the first row the key is still consumed, but the selection neither moves nor wraps round
    // to the end.
    EXPECT_EQ(picker->selected, 0);
    EXPECT_TRUE(picker->search.keyPressed(down));
    EXPECT_EQ(picker->selected, 1);
    EXPECT_TRUE(picker->search.keyPressed(down));
    EXPECT_EQ(picker->selected, 1);
    // With a modifier the key moves the caret instead.
    picker->search.keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ(picker->selected, 1);
    // select() clamps instead of refusing: -5 gives row 0 and 7 gives row 1, the last.
    for (int i : {-5, 0, 1, 7})
    {
        picker->select(i);
        EXPECT_EQ(picker->selected, juce::jlimit(0, 1, i));
    }
}

TEST_F(PickerTest, YearComesFromFourDigitsInTheClosingParentheses)
{
    // Trailing spaces are allowed, but the parentheses must close the text and hold exactly four
    // digits. "(02)" is too short, and "20O2" contains the letter O.
    const std::pair<const char*, const char*> table[] = {
        {"Virtual analog synthesizer (2002)", "2002"}, {"x (2002)  ", "2002"}, {"(1999)", "1999"},
        {"Drum machine (n/a)", ""}, {"No year", ""}, {"(02)", ""}, {"Sampler (20O2)", ""},
    };
    for (const auto& [d, y] : table)
        EXPECT_EQ(ui::yearOf(d), y) << d;
}

TEST_F(PickerTest, LoadingInstallsOnlyALoadableMachine)
{
    auto picker = makePicker();
    picker->select(0);   // virusc lacks its firmware
    // Called directly, past the disabled button, so loadSelected itself has to refuse an entry
    // whose ROMs are missing.
    picker->loadSelected();
    pump(20);
    EXPECT_EQ(processor->machine, nullptr);
    picker->select(1);
    picker->loadSelected();
    pump(20);
    ASSERT_NE(processor->currentInfo, nullptr);
    EXPECT_EQ(processor->currentInfo->id, "drums");
}

TEST_F(PickerTest, LoadingSearchesOffTheMessageThreadWhileTheFooterSaysSo)
{
    // The application's processor: virusc lacks its firmware, so nothing is made at the start.
    processor = std::make_unique<PelkoProcessor>(PelkoProcessor::Startup::inBackground);
    ASSERT_TRUE(pumpUntil([&] { return !processor->searching(); }));
    auto picker = makePicker();
    picker->select(1);
    // Made only after the searches at the start have ended, so the search it holds is the one that
    // loading begins.
    HeldSearch held;
    picker->loadSelected();
    ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }, 10'000));
    EXPECT_TRUE(held.offMessageThread);
    EXPECT_TRUE(picker->isSearching());
    // The search is held at this point, so no machine can have been made yet.
    EXPECT_EQ(processor->machine, nullptr);

    held.released.signal();
    ASSERT_TRUE(pumpUntil([&] { return processor->machine != nullptr; }));
    EXPECT_EQ(processor->currentInfo->id, "drums");
    EXPECT_FALSE(picker->isSearching());
}

TEST_F(PickerTest, AChosenFolderIsKeptForEveryMachine)
{
    auto picker = makePicker();
    picker->change.triggerClick();
    // triggerClick only posts the click, so the chooser opens once messages have run.
    pump(20);
    ASSERT_NE(pendingDone, nullptr);
    EXPECT_EQ(chooser.title, "Choose your ROM folder");
    EXPECT_EQ(chooser.start, roms);   // the last chosen folder exists
    const auto chosen = folder("elsewhere");
    // The firmware's name with only 100 bytes, so the new folder gives a result that differs from
    // both "found" and "not there".
    write("elsewhere/" + firmwareSpec().file, pattern(100, 5));
    answerChooser(chosen);
    // The folder is stored for both machines, not just for the selected one.
    for (const auto* id : {"virusc", "drums"})
        EXPECT_EQ(romfolder::location(id), chosen) << id;
    EXPECT_EQ(romfolder::chosenLocation(), chosen);
    // The new folder is searched off the message thread; the footer says so meanwhile.
    EXPECT_TRUE(picker->searching.busy());
    ASSERT_TRUE(pumpUntil([&] { return !picker->searching.busy(); }));
    EXPECT_EQ(picker->folder, chosen);
    // Nothing there makes the session's machine: the list shows what was found, no rebuild.
    EXPECT_EQ(refreshes, 0);
    const auto& virus = picker->entries[0];
    ASSERT_EQ(virus.wrongSize.size(), 1u);
    EXPECT_EQ(virus.wrongSize.begin()->second, chosen.getChildFile(firmwareSpec().file));

    // A cancelled chooser or a file changes nothing.
    picker->change.triggerClick();
    pump(20);
    // An empty File is how a cancelled chooser answers.
    answerChooser({});
    picker->change.triggerClick();
    pump(20);
    answerChooser(write("a-file.txt", juce::String("x")));
    EXPECT_EQ(romfolder::location("drums"), chosen);
    // A search would be busy straight after the answer, so this shows that none was started.
    EXPECT_FALSE(picker->searching.busy());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(PickerTest, RescanMakesTheSessionsMachineOnceItsRomIsThere)
{
    startProcessor();
    ASSERT_EQ(processor->pendingId, "virusc");
    auto picker = makePicker();
    picker->rescan.triggerClick();
    pump(20);
    ASSERT_TRUE(pumpUntil([&] { return !picker->searching.busy(); }));
    // The rescan ended without the ROM, so a rebuild would only bring back the same picker.
    EXPECT_EQ(refreshes, 0);

    write("roms/firmware.bin", firmware);
    picker->rescan.triggerClick();
    pump(20);
    ASSERT_TRUE(pumpUntil([&] { return !picker->searching.busy(); }));
    // Exactly one request: now the pending machine can be made, and the owner has to replace the
    // picker.
    EXPECT_EQ(refreshes, 1);
}

// The count is known only once the first search has ended; the search field beside it covered
// its start ("2 machines · " hidden) until the picker was laid out again.
TEST_F(PickerTest, TheSearchFieldMakesRoomForTheCountOnceItIsKnown)
{
    startProcessor();   // virusc lacks its firmware
    auto picker = makePicker();
    ASSERT_EQ(picker->countText(), "2 machines " + ui::kDot + " 1 needs a ROM");
    const auto a = picker->layout();
    EXPECT_EQ(picker->search.getBounds(), a.searchArea);
    // At least 16 pixels stay free between the field and the count.
    EXPECT_LE(picker->search.getRight() + 16, a.count.getX());
    // Its first characters are drawn, not painted over.
    const auto image = picker->createComponentSnapshot(picker->getLocalBounds());
    const auto start = a.count.withWidth(ui::textWidth(style::mono(12.0f), "2 machines"));
    // Anti-aliased glyphs seldom hit the exact colour, so the three channel differences are added
    // up and must stay below 60: 19 in each channel passes (57), 20 in each does not.
    const auto closeToMuted = [](juce::Colour c) {
        const auto m = style::colours::muted;
        return std::abs(c.getRed() - m.getRed()) + std::abs(c.getGreen() - m.getGreen())
                   + std::abs(c.getBlue() - m.getBlue()) < 60;
    };
    int muted = 0;
    for (int y = start.getY(); y < start.getBottom(); ++y)
        for (int x = start.getX(); x < start.getRight(); ++x)
            muted += closeToMuted(image.getPixelAt(x, y)) ? 1 : 0;
    EXPECT_GT(muted, 20);
}

// Nothing else changes on screen when a search finds what the last one found: a line in the
// footer says that it ran, or that the folder is missing.
TEST_F(PickerTest, RescanAlwaysSaysThatItRan)
{
    const auto missing = root.getChildFile("unmounted/ROMs");
    // The rows build on each other: zips written earlier stay in the folder, and the missing
    // folder comes last because its setting would carry over into any row after it.
    const struct
    {
        const char* name;
        std::function<void()> make;
        juce::File folder;
        bool failed;
    } table[] = {
        {"an empty folder", [] {}, roms, false},
        {"an empty zip", [&] {
             juce::FileOutputStream out(roms.getChildFile("empty.zip"));
             juce::ZipFile::Builder().writeToStream(out, nullptr);
         }, roms, false},
        {"a broken zip", [&] { write("roms/broken.zip", juce::String("PK\3\4 not a zip at all")); }, roms, false},
        {"a folder that is not there", [&] {
             for (const auto* id : {"virusc", "drums"})
                 romfolder::setLocation(id, missing);
         }, missing, true},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        row.make();
        auto picker = makePicker();
        // Read before the click, so the line awaited below can only come from the rescan.
        EXPECT_TRUE(picker->outcome.isEmpty());   // the picker's own first search says nothing
        picker->rescan.triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return picker->outcome.isNotEmpty(); }));
        EXPECT_EQ(picker->outcome, row.failed ? "The ROM folder " + ui::shortPath(row.folder) + " is missing."
                                              : ui::kTick + " Searched " + row.folder.getFullPathName() + " again.");
        EXPECT_EQ(picker->outcomeFailed, row.failed);
        EXPECT_EQ(picker->entries[0].missingFolder, row.failed ? row.folder : juce::File());
        const auto image = picker->createComponentSnapshot(picker->getLocalBounds());
        const auto path = picker->layout().folderPath;
        // Counts pixels of the exact outcome colour where the folder path is drawn, which shows
        // that the line is painted as well as stored.
        int coloured = 0;
        for (int y = path.getY(); y < path.getBottom(); ++y)
            for (int x = path.getX(); x < path.getRight(); ++x)
                coloured += image.getPixelAt(x, y) == (row.failed ? style::colours::warn : style::colours::ok) ? 1 : 0;
        EXPECT_GT(coloured, 5);
    }
}

TEST_F(PickerTest, NoMatchEmptiesTheDetailPanelAndSaysSo)
{
    auto picker = makePicker();
    const auto a = picker->layout();
    // Pixels of the detail panel other than its plain fill, and of the list other than the ground.
    auto marks = [&](juce::Rectangle<int> area, juce::Colour fill) {
        // A new snapshot for each call, because the picker changes between the two uses.
        const auto image = picker->createComponentSnapshot(picker->getLocalBounds());
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt(x, y) != fill ? 1 : 0;
        return n;
    };
    // One pixel is taken off each side to leave out the panel's border, which would count as marks
    // even when the panel is empty.
    const auto detail = a.detail.reduced(1);
    const auto firstRow = a.listArea.withHeight(32);
    // Shows that the measure does find content, without which the zero expected after the search
    // would prove nothing.
    EXPECT_GT(marks(detail, style::colours::panel), 0);
    picker->search.setText("zzz", true);
    pump(10);
    EXPECT_EQ(picker->selectedEntry(), nullptr);
    EXPECT_FALSE(picker->load.isVisible());
    EXPECT_EQ(marks(detail, style::colours::panel), 0);
    // "No machine matches." in muted text where the first row was.
    const auto image = picker->createComponentSnapshot(picker->getLocalBounds());
    // Muted counts only fully covered pixels of the text colour; inked also counts its blended
    // edges, hence the higher threshold.
    int muted = 0, inked = 0;
    for (int y = firstRow.getY(); y < firstRow.getBottom(); ++y)
        for (int x = firstRow.getX(); x < firstRow.getRight(); ++x)
        {
            muted += image.getPixelAt(x, y) == style::colours::muted ? 1 : 0;
            inked += image.getPixelAt(x, y) != style::colours::ground ? 1 : 0;
        }
    EXPECT_GT(muted, 5);
    EXPECT_GT(inked, 100);
    EXPECT_EQ(image.getPixelAt(12, firstRow.getCentreY()), style::colours::ground);   // no selected row
}
}
