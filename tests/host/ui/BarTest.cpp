/*
 * Checks where the bar puts its pills and how its text gives way when room runs short, and when a
 * missing ROM note, a flash or the update pill is shown. The tests build a bar over the processor
 * that the fixture started and read the bounds of its children or the values head() returns. Some
 * of them overwrite pillsLeft, the right limit of the text area, so that head() answers for a
 * chosen width while no pill moves. A test that needs another machine selects it and pumps the
 * message loop before it builds the bar.
 */
#include "ShellFixtures.h"

#include "host/ui/Bar.h"
#include "host/ui/Popovers.h"

using namespace pelko;
using namespace pelko::test;

namespace
{
// The four machines put the bar in different states: virusc has its ROM, beta lacks an optional
// one, plain has neither ROMs nor artwork, and long lacks one with a very wide tag. Tests that
// select nothing run on the machine the processor starts with.
class BarTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        auto noRoms = editorEntry("plain");
        noRoms.artwork = {};
        // Only the mode differs from optionalSpec(). A test below asserts that the tag is then
        // wider than the brand and " emulation" together.
        auto longTag = optionalSpec();
        longTag.mode = "Without the voices, the samples and the demo songs";
        useCatalogue({editorEntry("virusc", {firmwareSpec()}), editorEntry("beta", {firmwareSpec(), optionalSpec()}),
                      noRoms, editorEntry("long", {firmwareSpec(), longTag})});
        // Only the firmware is written, so the optional ROM of beta and of long stays missing.
        write("roms/firmware.bin", firmware);
        startProcessor();
    }

    // The bar stands alone, outside an editor, and has no bounds until setSize() makes JUCE lay it
    // out. Its callback captures the fixture, so the bar must not outlive the test.
    std::unique_ptr<PelkoEditor::Bar> makeBar(const juce::String& flash = {}, int flashMs = 0, int width = 900)
    {
        auto bar = std::make_unique<PelkoEditor::Bar>(*processor, flash, flashMs, [](const juce::String&) {},
                                                      [this] { ++whatsNewCalls; });
        bar->setSize(width, 32);
        return bar;
    }

    int whatsNewCalls = 0;
};

TEST_F(BarTest, PillsStandRightToLeftEightApart)
{
    auto bar = makeBar();
    EXPECT_FALSE(bar->update.isVisible());
    const auto a = bar->about.getBounds(), s = bar->state.getBounds(), r = bar->roms.getBounds();
    EXPECT_EQ(a.getRight(), 900 - 6);
    EXPECT_EQ(s.getRight(), a.getX() - 8);
    EXPECT_EQ(r.getRight(), s.getX() - 8);
    for (auto* pill : {&bar->about, &bar->state, &bar->roms})
    {
        // A 24 px pill in the 32 px bar leaves 8 px, split evenly, hence y = 4.
        EXPECT_EQ(pill->getHeight(), 24);
        EXPECT_EQ(pill->getY(), 4);
        EXPECT_EQ(pill->getWidth(), pill->naturalWidth());
        EXPECT_EQ(pill->kind, ui::Pill::plain);
    }
    // The text area's limit keeps the same 8 px from the leftmost visible pill as the pills keep
    // from each other.
    EXPECT_EQ(bar->pillsLeft, r.getX() - 8);
    EXPECT_EQ(bar->about.getButtonText(), "About");
    EXPECT_EQ(bar->state.getButtonText(), "State");
    EXPECT_EQ(bar->roms.getButtonText(), "ROMs");
}

TEST_F(BarTest, AMachineWithoutRomsOrArtworkHasNoRomsPill)
{
    processor->selectMachine("plain");
    pump(20);
    auto bar = makeBar();
    EXPECT_FALSE(bar->roms.isVisible());
    EXPECT_EQ(bar->state.getRight(), bar->about.getX() - 8);
}

TEST_F(BarTest, AMissingRomTurnsTheRomsPillIntoAWarning)
{
    processor->selectMachine("beta");
    pump(20);
    auto bar = makeBar();
    EXPECT_EQ(bar->roms.getButtonText(), "Add Voice ROM" + ui::kEllipsis);
    EXPECT_EQ(bar->roms.kind, ui::Pill::tinted);
    EXPECT_EQ(bar->roms.colour, style::colours::warn);
}

TEST_F(BarTest, ANarrowBarDropsTheEmulationWordThenTheBrandThenShrinks)
{
    auto bar = makeBar();
    const auto name = processor->currentInfo->name;
    const auto brandWidth = [&] { return bar->head().brand; };
    const int nameW = ui::textWidth(style::mono(13.0f), name);
    const int fullW = ui::textWidth(style::mono(13.0f), name + " emulation");
    // Widths for the text area (pillsLeft - 24) around each threshold.
    const struct
    {
        int avail;
        const char* text;
        bool brand;
        float size;
    } table[] = {
        {brandWidth() + 14 + fullW, "full", true, 13.0f},
        {brandWidth() + 14 + fullW - 1, "name", true, 13.0f},
        {brandWidth() + 14 + nameW - 1, "name", false, 13.0f},
        {nameW + 14, "name", false, 13.0f},
        {nameW + 13, "name", false, 11.0f},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.avail);
        // The 24 px is what head() takes off pillsLeft to get avail, so adding it here makes avail
        // equal the row's value.
        bar->pillsLeft = row.avail + 24;
        const auto h = bar->head();
        EXPECT_EQ(h.avail, row.avail);
        EXPECT_EQ(h.machineText, juce::String(row.text) == "full" ? name + " emulation" : name);
        EXPECT_EQ(h.showBrand, row.brand);
        EXPECT_EQ(h.machineSize, row.size);
    }
}

// Nothing on the bar runs under another thing: the brand, the machine text, the missing ROM's
// tag and its note each end before the next begins, and all of them before the pills.
void expectNothingOverlaps(const PelkoEditor::Bar& bar)
{
    const auto h = bar.head();
    std::vector<juce::Rectangle<int>> pills;
    for (auto* pill : {&bar.about, &bar.state, &bar.roms, &bar.update})
        if (pill->isVisible())
            pills.push_back(pill->getBounds());
    // The pills are collected in a fixed order, not by position. The pairwise check below only
    // means something once they run from left to right.
    std::sort(pills.begin(), pills.end(), [](auto a, auto b) { return a.getX() < b.getX(); });
    // This also guards front() and back(), which are undefined on an empty vector. A failed ASSERT
    // leaves this helper only; the caller goes on.
    ASSERT_FALSE(pills.empty());
    EXPECT_GE(pills.front().getX(), 0);
    EXPECT_LE(pills.back().getRight(), bar.getWidth());
    for (size_t i = 1; i < pills.size(); ++i)
        EXPECT_LE(pills[i - 1].getRight(), pills[i].getX());
    const int pillsX = pills.front().getX();
    if (h.showBrand)
    {
        EXPECT_LE(h.x0 + h.brand, h.machineX);
    }
    EXPECT_GE(h.machineX, 0);
    EXPECT_LE(h.machineX + h.machineWidth, h.statusX);
    EXPECT_LE(h.statusX + h.statusWidth, pillsX);
    if (h.showTag)
    {
        EXPECT_LE(h.statusX + h.tagWidth, pillsX);
    }
}

TEST_F(BarTest, TheMissingRomNoteNeverRunsUnderThePills)
{
    processor->selectMachine("beta");
    pump(20);
    // The narrowest window the host allows for the machine: its editor's smallest width.
    openEditor();
    ASSERT_NE(editor->bar, nullptr);
    const int narrowest = editor->getConstrainer()->getMinimumWidth();
    editor->setSize(narrowest, editor->getConstrainer()->getMinimumHeight());
    ASSERT_EQ(editor->bar->getWidth(), narrowest);
    {
        SCOPED_TRACE("the narrowest window");
        expectNothingOverlaps(*editor->bar);
    }
    auto bar = makeBar();
    for (int width = narrowest; width <= 1400; ++width)
    {
        SCOPED_TRACE(width);
        bar->setSize(width, 32);
        expectNothingOverlaps(*bar);
        // HasFailure() covers the whole test so far, so a failure in the narrowest window also
        // ends this sweep after its first width.
        if (::testing::Test::HasFailure())
            break;   // one width's failures say enough
    }

}

TEST_F(BarTest, TheBrandAndTheEmulationWordGiveWayToTheMissingRomNoteOnlyWhenThatMakesItFit)
{
    for (const juce::String id : {"beta", "long"})
    {
        SCOPED_TRACE(id);
        processor->selectMachine(id);
        pump(20);
        auto bar = makeBar();
        const auto name = processor->currentInfo->name;
        const auto wide = bar->head();
        ASSERT_GT(wide.tagWidth, 0);
        const int fullW = ui::textWidth(style::mono(13.0f), name + " emulation");
        const int nameW = ui::textWidth(style::mono(13.0f), name);
        const int tw = wide.tagWidth, brand = wide.brand;
        // Text area widths around each threshold.
        struct Row
        {
            int avail;
            const char* text;
            bool brand, tag;
        };
        // Take 100 for the brand, 50 for the name, 120 for the full text and 80 for the tag: 314
        // fits all, 313 drops " emulation", 243 drops the brand as well, and 144 is the last width
        // at which name and tag fit.
        std::vector<Row> table = {
            {brand + 14 + fullW + tw, "full", true, true},
            {brand + 14 + fullW + tw - 1, "name", true, true},
            {brand + 14 + nameW + tw - 1, "name", false, true},
            {nameW + 14 + tw, "name", false, true},
        };
        if (id == "beta")
        {
            // A tag no wider than the brand: one pixel less and the note goes, the brand stays out.
            ASSERT_LE(tw, brand);
            // With a tag of 80 this is 143, still below the 164 that brand and name need, so the
            // freed room cannot bring the brand back.
            table.push_back({nameW + 14 + tw - 1, "name", false, false});
        }
        else
        {
            // A tag wider than the brand and " emulation" together: where it cannot fit beside the
            // name alone, nothing gives way to it.
            ASSERT_GT(tw, brand + fullW - nameW);
            // With a tag of 200 the name and tag alone need 264, but this row has only 234.
            // Dropping the brand and the word would gain nothing, so both stay.
            table.push_back({brand + 14 + fullW, "full", true, false});
            table.push_back({brand + 14 + nameW, "name", true, false});
        }
        for (const auto& row : table)
        {
            SCOPED_TRACE(row.avail);
            bar->pillsLeft = row.avail + 24;
            const auto h = bar->head();
            EXPECT_EQ(h.machineText, juce::String(row.text) == "full" ? name + " emulation" : name);
            EXPECT_EQ(h.showBrand, row.brand);
            EXPECT_EQ(h.showTag, row.tag);
            EXPECT_EQ(h.machineSize, 13.0f);
        }
    }
}

TEST_F(BarTest, AFlashHidesTheMissingRomNoteUntilItsTimer)
{
    processor->selectMachine("beta");
    pump(20);
    auto bar = makeBar("Saved it.", 40);
    EXPECT_EQ(bar->flashText, "Saved it.");
    EXPECT_TRUE(bar->isTimerRunning());
    // JUCE timers fire from the message loop, so the flash cannot run out before pump() is called.
    const auto withFlash = bar->createComponentSnapshot(bar->getLocalBounds());
    pump(120);
    EXPECT_TRUE(bar->flashText.isEmpty());
    EXPECT_FALSE(bar->isTimerRunning());
    // The warn-coloured tag of the missing ROM shows only once the flash is gone.
    auto warnPixels = [](const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt(x, y) == style::colours::warn ? 1 : 0;
        return n;
    };
    // The image is cut at pillsLeft because the ROMs pill is itself warn-coloured for this machine
    // and would be counted too.
    EXPECT_EQ(warnPixels(withFlash.getClippedImage({0, 0, bar->pillsLeft, 32})), 0);
    const auto after = bar->createComponentSnapshot(bar->getLocalBounds());
    EXPECT_GT(warnPixels(after.getClippedImage({0, 0, bar->pillsLeft, 32})), 0);
}

TEST_F(BarTest, AStoredNewerReleaseShowsTheUpdatePill)
{
    {
        // The block ends the life of s, with its values saved, before the bar is built and looks
        // for a stored release.
        auto s = settings();
        s->setValue(keys::updateCheck, true);
        s->setValue(keys::updateCheckedAt, juce::String(pelko::nowMillis()));
        s->setValue(keys::latestJson, R"({"version":"0.2.0","url":"https://example.org/r","changes":[]})");
        s->saveIfNeeded();
    }
    auto bar = makeBar();
    EXPECT_TRUE(bar->update.isVisible());
    EXPECT_EQ(bar->update.getButtonText(), "tovrimandeska 0.2.0 is out");
    EXPECT_EQ(bar->update.kind, ui::Pill::tinted);
    EXPECT_EQ(bar->update.getRight(), bar->roms.getX() - 8);
    // triggerClick() only posts the click, so the callback has not run until the loop is pumped.
    bar->update.triggerClick();
    pump(20);
    EXPECT_EQ(whatsNewCalls, 1);
}

TEST_F(BarTest, MaxHeightOfTheRomsPopoverLeavesRoomBelowTheBar)
{
    // 600 gives 508, which is 92 less. The same 92 taken from 232 would leave 140 and from 100
    // only 8, so both end at the floor of 160.
    EXPECT_EQ(ui::Scroller::maxHeightFor(600, 32), 508);
    EXPECT_EQ(ui::Scroller::maxHeightFor(232, 32), 160);
    EXPECT_EQ(ui::Scroller::maxHeightFor(100, 32), 160);
}
}
