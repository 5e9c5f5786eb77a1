#include "ShellFixtures.h"

#include "host/ui/Bar.h"
#include "host/ui/Popovers.h"

using namespace pelko;
using namespace pelko::test;

namespace
{
class BarTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        auto noRoms = editorEntry("plain");
        noRoms.artwork = {};
        useCatalogue({editorEntry("virusc", {firmwareSpec()}), editorEntry("beta", {firmwareSpec(), optionalSpec()}),
                      noRoms});
        write("roms/firmware.bin", firmware);
        startProcessor();
    }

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
        EXPECT_EQ(pill->getHeight(), 24);
        EXPECT_EQ(pill->getY(), 4);
        EXPECT_EQ(pill->getWidth(), pill->naturalWidth());
        EXPECT_EQ(pill->kind, ui::Pill::plain);
    }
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
        bar->pillsLeft = row.avail + 24;
        const auto h = bar->head();
        EXPECT_EQ(h.avail, row.avail);
        EXPECT_EQ(h.machineText, juce::String(row.text) == "full" ? name + " emulation" : name);
        EXPECT_EQ(h.showBrand, row.brand);
        EXPECT_EQ(h.machineSize, row.size);
    }
}

TEST_F(BarTest, AFlashHidesTheMissingRomNoteUntilItsTimer)
{
    processor->selectMachine("beta");
    pump(20);
    auto bar = makeBar("Saved it.", 40);
    EXPECT_EQ(bar->flashText, "Saved it.");
    EXPECT_TRUE(bar->isTimerRunning());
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
    EXPECT_EQ(warnPixels(withFlash.getClippedImage({0, 0, bar->pillsLeft, 32})), 0);
    const auto after = bar->createComponentSnapshot(bar->getLocalBounds());
    EXPECT_GT(warnPixels(after.getClippedImage({0, 0, bar->pillsLeft, 32})), 0);
}

TEST_F(BarTest, AStoredNewerReleaseShowsTheUpdatePill)
{
    {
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
    bar->update.triggerClick();
    pump(20);
    EXPECT_EQ(whatsNewCalls, 1);
}

TEST_F(BarTest, MaxHeightOfTheRomsPopoverLeavesRoomBelowTheBar)
{
    EXPECT_EQ(ui::Scroller::maxHeightFor(600, 32), 508);
    EXPECT_EQ(ui::Scroller::maxHeightFor(232, 32), 160);
    EXPECT_EQ(ui::Scroller::maxHeightFor(100, 32), 160);
}
}
