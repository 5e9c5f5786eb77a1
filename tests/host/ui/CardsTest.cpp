/*
 * Exercises the release notes popover and the card that asks for missing ROMs, both as bare bodies
 * and inside an editor or overlay. Expected heights are measured with ui::layoutOf in given fonts
 * and widths, so they follow the fonts at hand. Artwork searches and checks of picked files run
 * off the message thread and report back through the message loop, so tests pump until
 * searchingArtwork(), checkingPick() or the processor's searching() turns false. A HeldSearch
 * stops such work at its start, which lets a test look at the card in between; signalling released
 * lets it go on. A located folder or file ends in a flash and a reloaded machine, or in a message
 * on the card.
 */
#include "ShellFixtures.h"

#include "host/Updates.h"
#include "host/ui/Cards.h"

using namespace pelko;
using namespace pelko::test;

namespace
{
// Height of the text once wrapped to the given width, left unrounded so that callers can add
// several heights before they cut the sum to whole pixels. The colour has no bearing on it.
float heightOf(const juce::String& text, const juce::Font& font, float width)
{
    return ui::layoutOf(text, font, juce::Colours::white, width).getHeight();
}

// Versions count down from 0.2.9, so the newest comes first: three changes give 0.2.9, 0.2.8 and
// 0.2.7. More than ten would produce a negative last number.
updates::Release releaseWith(int changes)
{
    updates::Release r;
    r.version = "0.3.0";
    r.url = "https://example.org/release";
    for (int i = 0; i < changes; ++i)
        r.changes.push_back({"0.2." + juce::String(9 - i), juce::StringArray("A note", "Another note")});
    return r;
}

class WhatsNewTest : public ShellTest
{
protected:
    // Must run before the editor opens, since opening is when the popover comes up by itself. The
    // stored version is above the 0.1.1 that the card names as the present one.
    void storeRelease()
    {
        auto s = settings();
        s->setValue(keys::updateCheck, true);
        s->setValue(keys::updateCheckedAt, juce::String(pelko::nowMillis()));
        s->setValue(keys::latestJson, R"({"version":"0.3.0","url":"https://example.org/r","changes":[]})");
        s->saveIfNeeded();
    }
};

TEST_F(WhatsNewTest, SixChangesListTheFiveNewestAndAPointer)
{
    ui::WhatsNewBody five(releaseWith(5), [] {}), six(releaseWith(6), [] {});
    EXPECT_EQ(five.getWidth(), 600);
    // 532 is the card's 600 less 34 on either side. Were the sixth change listed, its heading and
    // two notes would add far more than this one line and its gap.
    const float extra = heightOf("Earlier versions are on its page.", style::mono(12.0f), 532.0f) + 12.0f;
    // Both heights are whole pixels cut from fractional sums, so their difference can be off by up
    // to one.
    EXPECT_NEAR(float(six.getHeight() - five.getHeight()), extra, 1.0f);
    EXPECT_NEAR(float(six.buttonsY - five.buttonsY), extra, 1.0f);
}

TEST_F(WhatsNewTest, BulletsStandMidLineBesideTheirNotes)
{
    ui::WhatsNewBody body(releaseWith(1), [] {});
    // Scale 1 makes image pixels and component coordinates the same, which the scan below relies
    // on.
    const auto image = body.createComponentSnapshot(body.getLocalBounds(), true, 1.0f);
    const auto well = style::colours::well;
    // Sums the differences of the three channels from the well's background. A pixel that is 20
    // off in each gives 60 and does not count, so faint smoothing is ignored.
    auto inked = [&](int x, int y) {
        const auto c = image.getPixelAt(x, y);
        return std::abs(c.getRed() - well.getRed()) + std::abs(c.getGreen() - well.getGreen())
                   + std::abs(c.getBlue() - well.getBlue())
               > 60;
    };
    // The first note's line, below the title, the version line and the well's top.
    const float y3 = 20.0f + heightOf("tovrimandeska 0.3.0 is out", style::mono(16.0f, true), 560.0f) + 6.0f
                     + heightOf("You have 0.1.1.", style::mono(13.0f), 560.0f) + 16.0f;
    // Goes on from the well's top: 12 px of padding, the version heading, then a 4 px gap.
    const int noteTop = int(y3 + 12.0f + heightOf("0.2.9", style::mono(13.0f, true), 532.0f) + 4.0f);
    // Notes start at x = 52, so 514 is what remains of 600 up to the right-hand 34.
    const int noteBottom = noteTop + int(heightOf("A note", style::mono(13.0f), 514.0f));
    int dotTop = -1, dotBottom = -1, textTop = -1, baseline = -1;
    for (int y = noteTop; y < noteBottom; ++y)
    {
        // Columns 34 to 51 hold the bullet, and the note's letters start at 52. Scanning them
        // apart keeps the ink of one out of the other's range.
        for (int x = 34; x < 52; ++x)
            if (inked(x, y))
            {
                dotTop = dotTop < 0 ? y : dotTop;
                dotBottom = y;
            }
        // "A note": its ink from the cap tops down to the baseline.
        for (int x = 52; x < 120; ++x)
            if (inked(x, y))
            {
                textTop = textTop < 0 ? y : textTop;
                baseline = y;
            }
    }
    ASSERT_GE(dotTop, 0);
    // "A note" has no letter that reaches below the baseline, so its lowest inked row can stand
    // for the baseline.
    ASSERT_GT(baseline, textTop);
    const float dotMiddle = float(dotTop + dotBottom) / 2.0f;
    const float capHeight = float(baseline - textTop + 1);
    // A full stop sits on the baseline; the bullet stands clear of it, near the middle of the letters.
    EXPECT_LT(dotMiddle, float(baseline) - 0.25f * capHeight) << dotTop << " " << dotBottom << " " << textTop << " " << baseline;
    EXPECT_GT(dotMiddle, float(textTop));
}

TEST_F(WhatsNewTest, NoChangesPointToThePage)
{
    ui::WhatsNewBody body(releaseWith(0), [] {});
    const float tH = heightOf("tovrimandeska 0.3.0 is out", style::mono(16.0f, true), 560.0f);
    const float vH = heightOf("You have 0.1.1.", style::mono(13.0f), 560.0f);
    const float y3 = 20.0f + tH + 6.0f + vH + 16.0f;
    // Without changes there is no well. This one line takes its place and has the full 560 px, not
    // the 532 inside a well.
    const float B = heightOf("What's new is on its page.", style::mono(13.0f), 560.0f);
    // The whole sum is cut to an integer once. Cutting each height by itself could come out some
    // pixels lower.
    EXPECT_EQ(body.buttonsY, int(y3 + B + 16.0f));
    EXPECT_EQ(body.download.getRight(), 580);
    EXPECT_EQ(body.skip.getX(), 20);
    EXPECT_EQ(body.remind.getX(), body.skip.getRight() + 8);
}

TEST_F(WhatsNewTest, ShowingRecordsItAndSkippingRecordsTheVersion)
{
    storeRelease();
    useCatalogue({editorEntry("virusc")});
    startProcessor();
    openEditor();   // due at once: the popover opens by itself
    ASSERT_NE(editor->whatsNewOverlay, nullptr);
    // Only the start is compared, because more text follows the version and the space.
    EXPECT_TRUE(settings()->getValue(juce::String(keys::updatePoppedUp) + "tovrimandeska").startsWith("0.3.0 "));
    auto* overlay = static_cast<ui::WhatsNew*>(editor->whatsNewOverlay.get());
    overlay->body.skip.triggerClick();
    // The click is posted and the overlay goes away while the loop runs, so the overlay pointer
    // must not be used after this.
    pump(30);
    EXPECT_EQ(settings()->getValue(juce::String(keys::updateSkipped) + "tovrimandeska"), "0.3.0");
    EXPECT_EQ(editor->whatsNewOverlay, nullptr);
    // Skipped: it does not come by itself again, but the pill still opens it.
    editor.reset();
    openEditor();
    EXPECT_EQ(editor->whatsNewOverlay, nullptr);
    editor->showWhatsNew();
    EXPECT_NE(editor->whatsNewOverlay, nullptr);
}

TEST_F(WhatsNewTest, EscapeAndADimClickClose)
{
    storeRelease();
    useCatalogue({editorEntry("virusc")});
    startProcessor();
    openEditor();
    ASSERT_NE(editor->whatsNewOverlay, nullptr);
    auto* overlay = static_cast<ui::WhatsNew*>(editor->whatsNewOverlay.get());
    // A KeyPress compares its modifiers too, so Shift+Escape is not Escape. Returning false leaves
    // the key for other components.
    EXPECT_FALSE(overlay->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(overlay->keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(overlay->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    pump(30);
    EXPECT_EQ(editor->whatsNewOverlay, nullptr);

    editor->showWhatsNew();
    // The first overlay has been destroyed by now, so the pointer has to be fetched again.
    overlay = static_cast<ui::WhatsNew*>(editor->whatsNewOverlay.get());
    ASSERT_NE(overlay, nullptr);
    // The point is in the overlay's corner, outside the card, where a press means dismissal.
    overlay->mouseDown(mouseAt(*overlay, {2.0f, 2.0f}));
    pump(30);
    EXPECT_EQ(editor->whatsNewOverlay, nullptr);
}

TEST_F(WhatsNewTest, NeverOverTheRomPrompt)
{
    storeRelease();
    useCatalogue({editorEntry("beta", {firmwareSpec(), optionalSpec()})});
    write("roms/firmware.bin", firmware);
    startProcessor();
    // The machine with the missing ROM has to be current before the editor opens, or no ROM prompt
    // would be up to compete with the popover.
    processor->selectMachine("beta");
    pump(20);
    openEditor();
    ASSERT_NE(editor->romPrompt, nullptr);
    EXPECT_EQ(editor->whatsNewOverlay, nullptr);
    // An explicit request is refused as well while the prompt is up, not just the automatic
    // opening.
    editor->showWhatsNew();
    EXPECT_EQ(editor->whatsNewOverlay, nullptr);
}

// Starts each test with beta running without voices.bin and a card whose artwork search has ended.
// What the card reports through its two callbacks is gathered in flashes and closes.
class RomPromptTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        useCatalogue({editorEntry("beta", {firmwareSpec(), optionalSpec()})});
        write("roms/firmware.bin", firmware);
        startProcessor();
        processor->selectMachine("beta");
        pump(20);
        ASSERT_EQ(processor->missing.size(), 1u);
        body = std::make_unique<ui::RomPromptBody>(
            *processor, [this](const juce::String& t) { flashes.add(t); }, [this] { ++closes; });
        // Until this search ends, its answer could still change the card's message and height in
        // the middle of a test.
        ASSERT_TRUE(pumpUntil([&] { return !body->searchingArtwork(); }));
    }
    void TearDown() override
    {
        // The card was built on the processor, so it goes before the base class tears the fixture
        // down.
        body.reset();
        ShellTest::TearDown();
    }

    std::unique_ptr<ui::RomPromptBody> body;
    juce::StringArray flashes;
    int closes = 0;
};

TEST_F(RomPromptTest, CardNamesTheMissingRomsAndSizesItself)
{
    EXPECT_EQ(body->names(), "voices.bin");
    EXPECT_EQ(body->getWidth(), 760);
    // layout(nullptr) gives the height the present content needs. Tests repeat this comparison
    // after a message changes, to see that the card was resized with it.
    EXPECT_EQ(body->getHeight(), body->layout(nullptr));
    EXPECT_EQ(body->usePill.getButtonText(), "Use without voices.bin");
    // 726 is 760 less the same 34 px margin that the other pill keeps on the left.
    EXPECT_EQ(body->usePillBounds.getRight(), 726);
    EXPECT_EQ(body->locatePillBounds.getX(), 34);
    EXPECT_EQ(body->locatePill.getBounds(), body->locatePillBounds);
    EXPECT_FALSE(body->hasAny(roms));
    // The file is not called voices.bin, yet it is found: the match goes by content, not by name.
    write("other/v.bin", optionalRom);
    EXPECT_TRUE(body->hasAny(root.getChildFile("other")));
}

TEST_F(RomPromptTest, AnUnpinnedRomIsFoundAsTheMachineFindsIt)
{
    // A build that pins no digest takes the first file of the ROM's size, here too.
    auto unpinned = optionalSpec();
    unpinned.sha1.clear();
    useCatalogue({editorEntry("beta", {firmwareSpec(), unpinned})});
    processor->selectMachine("beta");
    pump(20);
    ASSERT_EQ(processor->missing.size(), 1u);
    ui::RomPromptBody prompt(*processor, [](const juce::String&) {}, [] {});
    EXPECT_FALSE(prompt.hasAny(roms));
    // Only the size is made to match the ROM; the name has nothing to do with it.
    write("dump/anything.bin", pattern(optionalRom.getSize(), 9));
    EXPECT_TRUE(prompt.hasAny(root.getChildFile("dump")));
}

TEST_F(RomPromptTest, LocatingAFolderWithTheRomReloadsTheMachine)
{
    // locate() returns with the chooser still open and its callback waiting in pendingDone, so the
    // files can be written before answerChooser() delivers the answer.
    body->locate();
    ASSERT_NE(pendingDone, nullptr);
    EXPECT_EQ(chooser.title, "Locate voices.bin");
    write("mine/deep/any-name.bin", optionalRom);
    // The firmware goes along because the chosen folder becomes the machine's ROM folder as a
    // whole, not just the place of the one missing file.
    write("mine/firmware.bin", firmware);
    answerChooser(root.getChildFile("mine"));
    EXPECT_EQ(romfolder::location("beta"), root.getChildFile("mine"));
    EXPECT_TRUE(processor->missing.empty());
    ASSERT_EQ(flashes.size(), 1);
    EXPECT_EQ(flashes[0], "Your ROM folder is " + ui::shortPath(root.getChildFile("mine")) + ".");
}

TEST_F(RomPromptTest, AChosenFolderOrTheCopyIsSearchedOffTheMessageThreadWhileTheCardSaysSo)
{
    write("mine/deep/any-name.bin", optionalRom);
    write("mine/firmware.bin", firmware);
    const auto mine = root.getChildFile("mine"), empty = folder("empty");
    const auto picked = write("picked/dump.bin", optionalRom);
    const struct
    {
        const char* name;
        juce::File answer, searched, location;
        juce::String flash, message;
    } table[] = {
        {"a folder with the ROM", mine, mine, mine, "Your ROM folder is " + ui::shortPath(mine) + ".", {}},
        {"a folder without it", empty, empty, roms, {},
         "voices.bin isn't in " + ui::shortPath(empty) + ". Your ROM folder is unchanged."},
        // Held first: the picked file's own check, before the ROM folder's search.
        {"a file copied in", picked, picked, roms, "Voice ROM copied into your ROM folder, " + ui::shortPath(roms) + ".", {}},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        // The application's processor, running the machine without its voices.
        body.reset();
        processor = std::make_unique<PelkoProcessor>(PelkoProcessor::Startup::inBackground);
        // Undoes the earlier rows, which may have moved the ROM folder or copied dump.bin into it.
        // Otherwise beta would load complete and nothing would be missing.
        romfolder::setLocation("beta", roms);
        roms.getChildFile("dump.bin").deleteFile();
        processor->selectMachine("beta");
        // This kind of processor loads in the background, so selectMachine() returns before there
        // is a machine.
        ASSERT_TRUE(pumpUntil([&] { return processor->machine != nullptr; }));
        ASSERT_EQ(processor->missing.size(), 1u);
        body = std::make_unique<ui::RomPromptBody>(
            *processor, [this](const juce::String& t) { flashes.add(t); }, [this] { ++closes; });
        ASSERT_TRUE(pumpUntil([&] { return !body->searchingArtwork(); }));
        flashes.clear();

        // Created only after the artwork search has ended, or it would hold that search instead of
        // the one locate() starts.
        HeldSearch held;
        body->locate();
        answerChooser(row.answer);
        ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }, 10'000));
        EXPECT_TRUE(held.offMessageThread);
        EXPECT_EQ(body->message, "Searching " + ui::shortPath(row.searched) + ui::kEllipsis);
        EXPECT_EQ(body->getHeight(), body->layout(nullptr));
        // While the search is held nothing is settled: the ROM still counts as missing and the
        // folder setting is unchanged.
        EXPECT_EQ(processor->missing.size(), 1u);
        EXPECT_EQ(romfolder::location("beta"), roms);

        held.released.signal();
        // Both conditions matter. A picked file is first checked by the card and only then
        // searched for by the processor, while a folder goes to the processor's search.
        ASSERT_TRUE(pumpUntil([&] { return !body->checkingPick() && !processor->searching(); }));
        EXPECT_EQ(romfolder::location("beta"), row.location);
        EXPECT_EQ(processor->missing.empty(), row.flash.isNotEmpty());
        // Joining catches too many flashes as well as wrong ones: none gives an empty string, and
        // two would show a "|" between them.
        EXPECT_EQ(flashes.joinIntoString("|"), row.flash);
        EXPECT_EQ(body->message, row.message);
    }
}

TEST_F(RomPromptTest, TheArtworkIsSearchedOffTheMessageThreadWhileTheCardSaysSo)
{
    const struct
    {
        const char* name;
        const char* file;   // written into the ROM folder, if any
        bool noArtwork;
    } table[] = {
        {"no artwork", nullptr, true},
        {"a per-place file", "roms/tovrimandeska-maker.svg", false},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        // The file stays in the ROM folder for later rows, so the row that expects no artwork has
        // to come first.
        if (row.file != nullptr)
            write(row.file, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        HeldSearch held;   // outlives the card
        ui::RomPromptBody prompt(*processor, [](const juce::String&) {}, [] {});
        ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }, 10'000));
        EXPECT_TRUE(held.offMessageThread);

        // The message thread goes on while the search is held, and the card says what it searches.
        bool delivered = false;
        // This callback can run only if the message loop is free, so its arrival proves that the
        // held search does not block the message thread.
        juce::MessageManager::callAsync([&delivered] { delivered = true; });
        ASSERT_TRUE(pumpUntil([&] { return delivered; }, 10'000));
        EXPECT_TRUE(prompt.searchingArtwork());
        EXPECT_EQ(prompt.message, "Searching " + ui::shortPath(roms) + ui::kEllipsis);
        EXPECT_TRUE(prompt.searching);
        EXPECT_EQ(prompt.getHeight(), prompt.layout(nullptr));

        held.released.signal();
        ASSERT_TRUE(pumpUntil([&] { return !prompt.searchingArtwork(); }));
        EXPECT_EQ(prompt.noArtwork, row.noArtwork);
        EXPECT_EQ(prompt.message, "");
        EXPECT_FALSE(prompt.searching);
        EXPECT_EQ(prompt.getHeight(), prompt.layout(nullptr));
    }
}

TEST_F(RomPromptTest, TheArtworkAnswerLeavesAChosenFoldersSearchingLine)
{
    // The application's processor, so that the chosen folder's search can be held.
    body.reset();
    processor = std::make_unique<PelkoProcessor>(PelkoProcessor::Startup::inBackground);
    processor->selectMachine("beta");
    ASSERT_TRUE(pumpUntil([&] { return processor->machine != nullptr; }));
    // Its artwork search runs unheld; the answer waits for the message loop below.
    ui::RomPromptBody prompt(*processor, [](const juce::String&) {}, [] {});
    HeldSearch held;
    const auto empty = folder("empty");
    prompt.locate();
    answerChooser(empty);
    // Waits for both states at once: the folder search has started and is held, and the artwork
    // answer has reached the card.
    ASSERT_TRUE(pumpUntil([&] { return held.started == 1 && !prompt.searchingArtwork(); }));
    EXPECT_TRUE(prompt.noArtwork);
    // The artwork answer clears its own searching line only; the line of the folder search that
    // began later must survive it.
    EXPECT_EQ(prompt.message, "Searching " + ui::shortPath(empty) + ui::kEllipsis);
    EXPECT_TRUE(prompt.searching);

    held.released.signal();
    ASSERT_TRUE(pumpUntil([&] { return !processor->searching(); }));
    EXPECT_EQ(prompt.message, "voices.bin isn't in " + ui::shortPath(empty) + ". Your ROM folder is unchanged.");
    EXPECT_FALSE(prompt.searching);
}

TEST_F(RomPromptTest, AFolderWithoutTheRomLeavesTheSettingAlone)
{
    body->locate();
    // With the processor from startProcessor() the folder is searched within this call, so the
    // result can be read without pumping.
    answerChooser(folder("empty"));
    EXPECT_EQ(romfolder::location("beta"), roms);
    EXPECT_EQ(body->message, "voices.bin isn't in " + ui::shortPath(root.getChildFile("empty"))
                                 + ". Your ROM folder is unchanged.");
    EXPECT_EQ(body->getHeight(), body->layout(nullptr));
}

TEST_F(RomPromptTest, PickedFilesAreCheckedThenCopied)
{
    // The ROM has another name inside the archive. A match copies the archive whole under its own
    // name and does not unpack it.
    const auto zip = makeZip({{"set/voices.rom", optionalRom}});
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool matches;
        const char* landsAs;
    } table[] = {
        {"dump.bin", optionalRom, true, "dump.bin"},
        {"set.zip", zip, true, "set.zip"},
        {"wrong.bin", pattern(1000, 9), false, nullptr},
        {"tiny.bin", pattern(10, 9), false, nullptr},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        // Back to the machine without its ROM.
        for (const auto& f : roms.findChildFiles(juce::File::findFiles, false))
            if (f.getFileName() != "firmware.bin")
                f.deleteFile();
        processor->selectMachine("beta");
        // The new machine is created after the folder was emptied, so it comes up without the ROM
        // and the card has something to ask for.
        processor->install(*findMachine("beta"), processor->createMachine(*findMachine("beta")), true);
        pump(20);
        body = std::make_unique<ui::RomPromptBody>(
            *processor, [this](const juce::String& t) { flashes.add(t); }, [this] { ++closes; });
        flashes.clear();
        const auto picked = write(juce::String("picked/") + row.name, row.bytes);
        body->locate();
        answerChooser(picked);
        ASSERT_TRUE(pumpUntil([&] { return !body->checkingPick(); }));
        if (row.matches)
        {
            EXPECT_TRUE(roms.getChildFile(row.landsAs).existsAsFile());
            ASSERT_EQ(flashes.size(), 1);
            EXPECT_EQ(flashes[0], "Voice ROM copied into your ROM folder, " + ui::shortPath(roms) + ".");
        }
        else
        {
            EXPECT_EQ(body->message, juce::String(row.name) + " isn't voices.bin: its checksum doesn't match.");
            EXPECT_FALSE(roms.getChildFile(row.name).exists());
        }
    }
}

TEST_F(RomPromptTest, APickedFileIsCheckedAndCopiedOffTheMessageThreadWhileTheCardSaysSo)
{
    const auto zip = makeZip({{"set/voices.rom", optionalRom}});
    write("not-a-folder", juce::String("x"));
    // A plain file stands where the parent folder would have to be, so this folder cannot be
    // created, whatever the user's permissions are.
    const auto unwritable = root.getChildFile("not-a-folder/roms");
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::File folder;   // the card's ROM folder
        juce::String flash, message;
    } table[] = {
        {"dump.bin", optionalRom, roms, "Voice ROM copied into your ROM folder, " + ui::shortPath(roms) + ".", {}},
        {"set.zip", zip, roms, "Voice ROM copied into your ROM folder, " + ui::shortPath(roms) + ".", {}},
        {"wrong.bin", pattern(1000, 9), roms, {}, "wrong.bin isn't voices.bin: its checksum doesn't match."},
        {"stuck.bin", optionalRom, unwritable, {}, "Couldn't copy stuck.bin into " + ui::shortPath(unwritable) + "."},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        // Back to the machine without its ROM, the card's ROM folder as the row has it.
        for (const auto& f : roms.findChildFiles(juce::File::findFiles, false))
            if (f.getFileName() != "firmware.bin")
                f.deleteFile();
        processor->install(*findMachine("beta"), processor->createMachine(*findMachine("beta")), true);
        pump(20);
        ASSERT_EQ(processor->missing.size(), 1u);
        // The card takes its ROM folder when it is built. The setting is therefore changed just
        // for the construction and put back afterwards, which leaves the processor's own folder as
        // it was.
        romfolder::setLocation("beta", row.folder);
        body = std::make_unique<ui::RomPromptBody>(
            *processor, [this](const juce::String& t) { flashes.add(t); }, [this] { ++closes; });
        ASSERT_TRUE(pumpUntil([&] { return !body->searchingArtwork(); }));
        romfolder::setLocation("beta", roms);
        flashes.clear();
        const auto picked = write(juce::String("picked/") + row.name, row.bytes);

        HeldSearch held;
        body->locate();
        answerChooser(picked);
        ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }, 10'000));
        EXPECT_TRUE(held.offMessageThread);
        // The message thread goes on while the check is held, and the card says what it checks.
        bool delivered = false;
        juce::MessageManager::callAsync([&delivered] { delivered = true; });
        ASSERT_TRUE(pumpUntil([&] { return delivered; }, 10'000));
        EXPECT_TRUE(body->checkingPick());
        EXPECT_EQ(body->message, "Searching " + ui::shortPath(picked) + ui::kEllipsis);
        EXPECT_TRUE(body->searching);
        EXPECT_EQ(body->getHeight(), body->layout(nullptr));
        // The copy waits for the check, so no file may appear in the ROM folder while the check is
        // held.
        EXPECT_FALSE(roms.getChildFile(row.name).exists());
        EXPECT_EQ(processor->missing.size(), 1u);

        held.released.signal();
        ASSERT_TRUE(pumpUntil([&] { return !body->checkingPick(); }));
        EXPECT_EQ(flashes.joinIntoString("|"), row.flash);
        EXPECT_EQ(processor->missing.empty(), row.flash.isNotEmpty());
        EXPECT_EQ(roms.getChildFile(row.name).existsAsFile(), row.flash.isNotEmpty());
        // The stuck.bin row passes the check and fails at the copy, so it gets a message of its
        // own and not the checksum one.
        EXPECT_EQ(body->message, row.message);
        EXPECT_FALSE(body->searching);
        if (row.message.isNotEmpty())   // a reload leaves the card to the editor's rebuild
        {
            EXPECT_EQ(body->getHeight(), body->layout(nullptr));
        }
    }
}

TEST_F(RomPromptTest, ACardClosedDuringAPickedFilesCheckCopiesNothing)
{
    const auto picked = write("picked/dump.bin", optionalRom);
    HeldSearch held;
    body->locate();
    answerChooser(picked);
    ASSERT_TRUE(pumpUntil([&] { return held.started == 1; }, 10'000));
    body.reset();   // its check is asked to stop while held, so it stops before its first piece
    EXPECT_EQ(held.stopped, 1);
    // Gives a late answer from the stopped check the chance to arrive, so that the checks below
    // would notice it.
    pump(50);
    EXPECT_FALSE(roms.getChildFile("dump.bin").exists());
    EXPECT_TRUE(flashes.isEmpty());
    EXPECT_EQ(processor->missing.size(), 1u);
}

TEST_F(RomPromptTest, ASameNamedOtherFileKeepsItsNameAndTheCopyGetsANumber)
{
    // The name is right but the content is not, so voices.bin still counts as missing, and the
    // copy must not overwrite this file.
    write("roms/voices.bin", pattern(1000, 7));   // not the ROM
    const auto picked = write("picked/voices.bin", optionalRom);
    body->locate();
    answerChooser(picked);
    ASSERT_TRUE(pumpUntil([&] { return !body->checkingPick(); }));
    EXPECT_TRUE(roms.getChildFile("voices(2).bin").existsAsFile());   // the framework's numbering
    juce::MemoryBlock kept;
    ASSERT_TRUE(roms.getChildFile("voices.bin").loadFileAsData(kept));
    EXPECT_EQ(kept, pattern(1000, 7));
    EXPECT_TRUE(processor->missing.empty());
}

TEST_F(RomPromptTest, APipeIsRefusedUnread)
{
    const auto fifo = root.getChildFile("fifo.bin");
    // A named pipe exists but is no regular file. Opening one for reading waits until something
    // opens it for writing.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    body->locate();
    answerChooser(fifo);   // would block for ever if it were opened
    ASSERT_TRUE(pumpUntil([&] { return !body->checkingPick(); }));
    EXPECT_EQ(body->message, "fifo.bin isn't voices.bin: its checksum doesn't match.");
}

TEST_F(RomPromptTest, GoingOnWithoutAnswersThePrompt)
{
    body->usePill.triggerClick();
    // The click is posted, so the answer is recorded and the close callback called only while the
    // loop runs.
    pump(20);
    EXPECT_TRUE(romPromptAnswered("beta"));
    EXPECT_EQ(closes, 1);
}

TEST_F(RomPromptTest, ADragReleaseOverACardChoosesNothing)
{
    body->setSize(760, body->getHeight());
    const auto inUse = body->useCard.getCentre();
    // The last argument marks this release as the end of a drag, which must not count as a click
    // even though it ends inside the card.
    body->mouseUp(mouseAt(*body, inUse, 1, true));
    EXPECT_FALSE(romPromptAnswered("beta"));
    EXPECT_EQ(closes, 0);
    body->mouseUp(mouseAt(*body, inUse));
    EXPECT_TRUE(romPromptAnswered("beta"));
    EXPECT_EQ(closes, 1);

    const auto inLocate = body->locateCard.getCentre();
    body->mouseMove(mouseAt(*body, inLocate, 0));
    // hover holds the index of the card under the pointer, and the locate card is 1.
    EXPECT_EQ(body->hover, 1);
}

TEST_F(RomPromptTest, TheOverlayScalesTheCardAndSwallowsClicksBesideIt)
{
    ui::RomPrompt prompt(*processor, [](const juce::String&) {}, [this] { ++closes; });
    prompt.setSize(400, 300);
    const auto shown = prompt.body.getBoundsInParent();
    // The 760 px card has to shrink here: 15 to 385 and 285 are the 400 by 300 overlay less a
    // margin of 15. The bounds in the parent include the scaling.
    EXPECT_GE(shown.getX(), 15);
    EXPECT_LE(shown.getRight(), 385);
    EXPECT_LE(shown.getBottom(), 285);
    prompt.setSize(2000, 2000);
    // With room to spare the card keeps its natural width; it is scaled down but not up.
    EXPECT_EQ(prompt.body.getBoundsInParent().getWidth(), 760);
    EXPECT_EQ(closes, 0);
}
}

namespace
{
class TwoMissingTest : public ShellTest
{
};

TEST_F(TwoMissingTest, BothNamesAreListedAndTheBoxGrowsByARow)
{
    auto second = romSpec("samples.bin", pattern(1536, 3), true, "the drum samples");
    second.label = "Sample ROM";
    useCatalogue({editorEntry("one", {firmwareSpec(), optionalSpec()}),
                  editorEntry("two", {firmwareSpec(), optionalSpec(), second})});
    write("roms/firmware.bin", firmware);
    startProcessor();
    processor->selectMachine("one");
    pump(20);
    // Each card is built while its own machine is current. This one must keep its single row after
    // the processor moves on to the other machine.
    ui::RomPromptBody one(*processor, [](const juce::String&) {}, [] {});
    processor->selectMachine("two");
    pump(20);
    ASSERT_EQ(processor->missing.size(), 2u);
    ui::RomPromptBody two(*processor, [](const juce::String&) {}, [] {});
    // Both searches end first, so that neither card still shows its searching line when the
    // heights are compared.
    ASSERT_TRUE(pumpUntil([&] { return !one.searchingArtwork() && !two.searchingArtwork(); }));
    EXPECT_EQ(two.names(), "voices.bin, samples.bin");
    two.locate();
    EXPECT_EQ(chooser.title, "Locate voices.bin, samples.bin");
    answerChooser(folder("empty"));
    EXPECT_TRUE(two.message.startsWith("voices.bin, samples.bin isn't in "));
    // The second row adds its own two lines and the 21 px between rows; the failure line is
    // under the cards.
    EXPECT_GT(two.getHeight(), one.getHeight() + 21);
}
}
