/*
 * Checks which child components a PelkoEditor shows over its processor, and how their sizes add
 * up: either the picker alone in a fixed shell, or a machine editor under a bar, with a ROM prompt
 * on top where one is due. Most tests set the catalogue and write the ROM files before
 * startProcessor and openEditor, because the outcome at start depends on what the folder holds.
 * Several then call changeListenerCallback themselves, so that the rebuild has happened by the
 * next line, while pump lets queued messages through. The second fixture builds and destroys its
 * own processor and editor around the build's "virusc" entry.
 */
#include "ShellFixtures.h"

#include "host/ui/Bar.h"
#include "host/ui/Picker.h"

using namespace pelko;
using namespace pelko::test;

namespace
{
class EditorShellTest : public ShellTest
{
protected:
    // "virusc" needs firmware.bin; "beta" runs without its optional voices.bin.
    void useTwoMachines()
    {
        useCatalogue({editorEntry("virusc", {firmwareSpec()}), editorEntry("beta", {firmwareSpec(), optionalSpec()})});
    }
    // Both entries need this file, so a test that leaves this call out starts without a machine.
    void addFirmware() { write("roms/firmware.bin", firmware); }
    // The cast is unchecked: call this only while the processor holds a machine made from an
    // editorEntry. The same goes for machineEditor() and the editor shown.
    EditorMachine& machine() { return *static_cast<EditorMachine*>(processor->machine.get()); }
    ZoomingEditor& machineEditor() { return *static_cast<ZoomingEditor*>(editor->machineEditor.get()); }
};

TEST_F(EditorShellTest, WithoutTheRomThePickerFillsAFixedShell)
{
    useTwoMachines();
    startProcessor();
    ASSERT_EQ(processor->machine, nullptr);
    EXPECT_EQ(processor->pendingId, "virusc");
    openEditor();
    ASSERT_NE(editor->picker, nullptr);
    EXPECT_EQ(editor->bar, nullptr);
    EXPECT_EQ(editor->machineEditor, nullptr);
    EXPECT_EQ(editor->getWidth(), 860);
    EXPECT_EQ(editor->getHeight(), 520);
    EXPECT_EQ(editor->picker->getBounds(), juce::Rectangle<int>(0, 0, 860, 520));
    EXPECT_FALSE(editor->isResizable());
    // A request that is too wide and too low at once: 1000 x 300 has to come back as 860 x 520, so
    // the fixed size holds in both directions.
    juce::Rectangle<int> asked(0, 0, 1000, 300);
    editor->constrainer.checkBounds(asked, editor->getBounds(), {}, false, false, true, true);
    EXPECT_EQ(asked.getWidth(), 860);
    EXPECT_EQ(asked.getHeight(), 520);
}

TEST_F(EditorShellTest, MachineModeIsTheMachineEditorPlusTheBar)
{
    useTwoMachines();
    addFirmware();
    startProcessor();
    ASSERT_NE(processor->machine, nullptr);
    openEditor();
    ASSERT_NE(editor->bar, nullptr);
    ASSERT_NE(editor->machineEditor, nullptr);
    EXPECT_EQ(editor->picker, nullptr);
    EXPECT_EQ(editor->romPrompt, nullptr);
    EXPECT_EQ(editor->getWidth(), 600);
    // The machine editor's 400 plus the 32 of the bar.
    EXPECT_EQ(editor->getHeight(), 432);
    EXPECT_EQ(editor->bar->getBounds(), juce::Rectangle<int>(0, 0, 600, 32));
    EXPECT_EQ(editor->machineEditor->getBounds(), juce::Rectangle<int>(0, 32, 600, 400));
    EXPECT_TRUE(editor->isResizable());
    // The bar adds to the height limits only: 200 + 32 = 232 and 800 + 32 = 832, while the width
    // limit is the machine editor's own 1200.
    EXPECT_EQ(editor->constrainer.getMinimumHeight(), 232);
    EXPECT_EQ(editor->constrainer.getMaximumHeight(), 832);
    EXPECT_EQ(editor->constrainer.getMaximumWidth(), 1200);

    // Shorter than the bar: the bar takes all of it.
    editor->setSize(600, 20);
    EXPECT_EQ(editor->bar->getHeight(), 20);
    // What is left after the bar stops at zero; it does not become 20 - 32 = -12.
    EXPECT_EQ(editor->machineEditor->getHeight(), 0);
}

// The generic editor shown for a machine without one of its own holds that machine once it is retired, as an
// active editor does: the shell may still show it when the sweep comes.
TEST_F(EditorShellTest, AGenericEditorKeepsItsRetiredMachineUntilItIsGone)
{
    useCatalogue({testEntry("virusc", 4, {firmwareSpec()}), editorEntry("beta", {firmwareSpec()})});
    addFirmware();
    startProcessor();
    openEditor();
    auto* plain = processor->machine.get();
    ASSERT_NE(editor->machineEditor, nullptr);
    // The generic editor is not the processor's active editor, so looking there would miss it.
    // shownEditor is what links the machine to the component on screen.
    EXPECT_EQ(plain->getActiveEditor(), nullptr);
    EXPECT_EQ(processor->shownEditor(*plain), editor->machineEditor.get());

    // The shell hears of the switch late: the machine it shows is retired meanwhile.
    processor->removeChangeListener(editor.get());
    processor->selectMachine("beta");
    // Long enough for a sweep to come round. The count stays at 1 because the shell still shows
    // the retired machine's editor.
    pump(600);
    EXPECT_EQ(processor->retiredCount(), 1u);

    editor.reset();
    pump(600);
    EXPECT_EQ(processor->retiredCount(), 0u);
}

TEST_F(EditorShellTest, AChangeWithNothingChangedKeepsEverything)
{
    useTwoMachines();
    addFirmware();
    startProcessor();
    openEditor();
    auto* bar = editor->bar.get();
    auto* machineEditorBefore = editor->machineEditor.get();
    const auto bounds = editor->getBounds();
    editor->changeListenerCallback(processor.get());
    EXPECT_EQ(editor->bar.get(), bar);
    EXPECT_EQ(editor->machineEditor.get(), machineEditorBefore);
    EXPECT_EQ(editor->getBounds(), bounds);
    // The count backs up the pointer comparison: a rebuilt editor could land at the address of the
    // old one, but it would raise this to 2.
    EXPECT_EQ(machine().editorsMade, 1);
}

TEST_F(EditorShellTest, AnArtworkChangeRebuildsOnlyTheMachineEditorBehindTheOverlay)
{
    useTwoMachines();
    addFirmware();
    startProcessor();
    processor->selectMachine("beta");   // runs without its optional ROM: the prompt shows
    pump(20);
    openEditor();
    ASSERT_NE(editor->romPrompt, nullptr);
    auto* bar = editor->bar.get();
    auto* prompt = editor->romPrompt.get();
    const auto bounds = editor->getBounds();

    // The generation is the one thing that differs when the callback runs, so nothing but the
    // machine editor has a reason to be replaced.
    processor->artworkGeneration += 1;
    editor->changeListenerCallback(processor.get());
    EXPECT_EQ(machine().editorsMade, 2);
    EXPECT_EQ(editor->bar.get(), bar);
    EXPECT_EQ(editor->romPrompt.get(), prompt);
    EXPECT_EQ(editor->getBounds(), bounds);
    // Index 0 is the back of the z-order and the last index the front. A new machine editor added
    // in front would cover the prompt.
    EXPECT_EQ(editor->getIndexOfChildComponent(editor->machineEditor.get()), 0);
    EXPECT_EQ(editor->getIndexOfChildComponent(prompt), editor->getNumChildComponents() - 1);
    EXPECT_EQ(editor->machineEditor->getBounds(), juce::Rectangle<int>(0, 32, bounds.getWidth(), bounds.getHeight() - 32));
}

TEST_F(EditorShellTest, HostResizesAreJudgedBelowTheBar)
{
    useTwoMachines();
    addFirmware();
    startProcessor();
    openEditor();
    const struct
    {
        juce::Rectangle<int> asked, given;
    } table[] = {
        {{0, 0, 900, 632}, {0, 0, 900, 632}},     // 900 x 600 below the bar keeps 3:2
        {{0, 0, 2000, 2000}, {0, 0, 1200, 832}},  // the machine's maximum plus the bar
        {{0, 0, 100, 100}, {0, 0, 300, 232}},     // its minimum plus the bar
    };
    for (const auto& row : table)
    {
        auto asked = row.asked;
        // The last four flags say which edges are dragged, here the bottom and the right.
        // checkBounds changes its argument in place, hence the copy of the row.
        editor->constrainer.checkBounds(asked, editor->getBounds(), {}, false, false, true, true);
        EXPECT_EQ(asked, row.given) << row.asked.toString();
    }
}

TEST_F(EditorShellTest, AMachineEditorZoomResizesTheShellWithoutBouncing)
{
    useTwoMachines();
    addFirmware();
    startProcessor();
    openEditor();
    // 600 x 400 times 1.5 is 900 x 600, and the bar makes the shell 632 high.
    machineEditor().zoom(1.5f);
    EXPECT_EQ(editor->getWidth(), 900);
    EXPECT_EQ(editor->getHeight(), 632);
    editor->setSize(700, 500);   // the shell's own layout sets the machine editor: no feedback
    EXPECT_EQ(editor->getWidth(), 700);
    EXPECT_EQ(editor->getHeight(), 500);
    // 500 - 32 = 468. If the shell took its own layout for a zoom by the machine editor, it would
    // resize itself again and lose the 700 x 500.
    EXPECT_EQ(editor->machineEditor->getBounds(), juce::Rectangle<int>(0, 32, 700, 468));
}

TEST_F(EditorShellTest, AZoomTooLargeForTheScreenShrinksToFitKeepingItsShape)
{
    useTwoMachines();
    addFirmware();
    startProcessor();
    openEditor();
    machineEditor().zoom(2.0f);
    ASSERT_EQ(editor->getBounds().getWidth(), 1200);
    ASSERT_EQ(editor->getHeight(), 800 + PelkoEditor::kBarHeight);
    const struct
    {
        int maxWidth, maxHeight, width, height;   // room, then the machine editor's size after
    } table[] = {
        {1200, 832, 1200, 800},   // fits already: nothing changes
        {900, 2000, 900, 600},    // width-bound
        {2000, 332, 450, 300},    // height-bound, the bar taken off the room
        {100, 100, 300, 200},     // never below the editor's own smallest size
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(juce::String(row.maxWidth) + " x " + juce::String(row.maxHeight));
        // The previous row may have shrunk the editor, so each row starts again from 1200 x 800.
        machineEditor().zoom(2.0f);
        // For 2000 x 332 the bar leaves 300 of height, and 3:2 gives 450 of width. For 100 x 100
        // the minimum wins, and the shell ends at 300 x 232, larger than the room.
        editor->fitWithin(row.maxWidth, row.maxHeight);
        EXPECT_EQ(machineEditor().getWidth(), row.width);
        EXPECT_EQ(machineEditor().getHeight(), row.height);
        EXPECT_EQ(editor->getWidth(), row.width);
        EXPECT_EQ(editor->getHeight(), row.height + PelkoEditor::kBarHeight);
    }
}

TEST_F(EditorShellTest, AFlashOutlivesTheRebuildForItsRemainingTime)
{
    useTwoMachines();
    addFirmware();
    startProcessor();
    openEditor();
    // A flash lasts 8000 ms by the test's clock, so the time left is 8000 - age: 3000 leaves 5000
    // and 7999 leaves 1. At exactly 8000 it is over.
    const struct
    {
        juce::int64 age;
        bool shown;
        int left;
    } table[] = {{3000, true, 5000}, {7999, true, 1}, {8000, false, 0}, {20000, false, 0}};
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.age);
        const auto t0 = clock;
        editor->flashOperation()("Saved it.");
        clock = t0 + row.age;
        // A new machine of the same entry: a full rebuild, here at once rather than from the
        // queued change message, so that even a 1 ms flash is still there to see.
        processor->install(*findMachine("virusc"), processor->createMachine(*findMachine("virusc")), true);
        editor->changeListenerCallback(processor.get());
        ASSERT_NE(editor->bar, nullptr);
        EXPECT_EQ(editor->bar->flashText, row.shown ? "Saved it." : "");
        EXPECT_EQ(editor->bar->isTimerRunning(), row.shown);
        if (row.shown)
        {
            EXPECT_EQ(editor->bar->getTimerInterval(), row.left);
        }
        // Lets the change message queued by install arrive before the next row starts its own
        // flash.
        pump(20);
    }
}

TEST_F(EditorShellTest, RefreshInstallsThePendingMachineOnceItsRomIsThere)
{
    useTwoMachines();
    startProcessor();
    openEditor();
    ASSERT_NE(editor->picker, nullptr);
    processor->pendingState = juce::MemoryBlock("kept", 4);

    // A SafePointer turns null when its component is deleted. A plain pointer could match a new
    // picker built at the same address.
    juce::Component::SafePointer<juce::Component> before(editor->picker.get());
    editor->refresh();   // still no ROM: the picker is built again once the search has ended
    ASSERT_TRUE(pumpUntil([&] { return before == nullptr && !processor->searching(); }));
    EXPECT_EQ(processor->machine, nullptr);
    EXPECT_NE(editor->picker, nullptr);
    EXPECT_EQ(before.getComponent(), nullptr);

    addFirmware();
    editor->refresh();
    ASSERT_TRUE(pumpUntil([&] { return processor->machine != nullptr && editor->bar != nullptr; }));
    // The state held while the machine was pending reaches it once it is made, so a session opened
    // without its ROMs loses no settings.
    EXPECT_EQ(machine().loadedState, juce::MemoryBlock("kept", 4));
    EXPECT_TRUE(processor->pendingId.isEmpty());
    EXPECT_EQ(editor->picker, nullptr);
    EXPECT_NE(editor->bar, nullptr);
    EXPECT_EQ(editor->getHeight(), 432);
}

TEST_F(EditorShellTest, ThePromptComesOnlyUntilAnswered)
{
    useTwoMachines();
    addFirmware();
    startProcessor();
    processor->selectMachine("beta");
    pump(20);
    openEditor();
    ASSERT_NE(editor->romPrompt, nullptr);
    setRomPromptAnswered("beta", true);
    // The answer has to outlive the editor that asked, so a second editor is opened to read it.
    editor.reset();
    openEditor();
    EXPECT_EQ(editor->romPrompt, nullptr);
}
}

namespace
{
class VirusShellTest : public UiTest
{
protected:
    void TearDown() override
    {
        // The editor goes before its processor, and both before the base class takes down what
        // they run on.
        editor.reset();
        processor.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<PelkoProcessor> processor;
    std::unique_ptr<PelkoEditor> editor;
};

TEST_F(VirusShellTest, TheVirusWithoutABoardShowsItsEditorUnderTheBar)
{
    // Set before the processor is made, since its constructor already looks for the firmware.
    romfolder::setLocation("virusc", folder("roms"));
    processor = std::make_unique<PelkoProcessor>();
    ASSERT_EQ(processor->machine, nullptr);   // no firmware: pending
    const auto* virus = findMachine("virusc");
    ASSERT_NE(virus, nullptr);
    auto machine = virus->create(RomSet{});   // a processor without a board
    ASSERT_NE(machine, nullptr);
    processor->install(*virus, std::move(machine), false);
    editor.reset(static_cast<PelkoEditor*>(processor->createEditor()));
    ASSERT_NE(editor->bar, nullptr);
    ASSERT_NE(editor->machineEditor, nullptr);
    EXPECT_EQ(editor->picker, nullptr);
    // Compared with the machine editor's own size instead of fixed numbers, so the test holds if
    // that size changes.
    EXPECT_EQ(editor->getHeight(), editor->machineEditor->getHeight() + 32);
    EXPECT_EQ(editor->getWidth(), editor->machineEditor->getWidth());
    EXPECT_TRUE(editor->bar->roms.isVisible());
    editor->bar->pillsLeft = 2000;
    EXPECT_EQ(editor->bar->head().machineText, "Access Virus C emulation");
    EXPECT_TRUE(editor->bar->head().showBrand);
}
}
