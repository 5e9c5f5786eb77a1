/*
 * Fills the plugin window with the current machine's editor under a bar, or with the picker, and
 * swaps them when the host processor reports a change. showCurrentMachine() decides between a full
 * rebuild and replacing just the machine's editor. Size flows both ways: resized() pushes the
 * window's size down to the machine's editor, and componentMovedOrResized() grows the window when
 * that editor changes its own size, with layingOut telling the two apart. Work requested from
 * inside an overlay or the picker is posted to the message queue, because it can destroy the
 * component that asked for it.
 */
#include "host/ui/PelkoEditor.h"

#include "host/Catalogue.h"
#include "host/PelkoProcessor.h"
#include "host/Settings.h"
#include "host/Updates.h"
#include "host/ui/Bar.h"
#include "host/ui/Cards.h"
#include "host/ui/Picker.h"
#include "host/ui/Style.h"

using namespace pelko;

PelkoEditor::PelkoEditor(PelkoProcessor& p) : juce::AudioProcessorEditor(p), hostProcessor(p)
{
    constrainer.setSizeLimits(0, 0, 0x3FFFFFFF, 0x3FFFFFFF);
    setConstrainer(&constrainer);
    hostProcessor.addChangeListener(this);
    showCurrentMachine();
}

PelkoEditor::~PelkoEditor()
{
    // Stops change messages first, so that none can rebuild an editor while this one is being
    // taken down.
    hostProcessor.removeChangeListener(this);
    dropMachineEditor();
}

// Stores the text with its end time, 8000 ahead of ui::now(), so a message outlives a rebuild: a
// bar that buildMachineMode() makes 3000 later still gets the text, with 5000 left.
std::function<void(const juce::String&)> PelkoEditor::flashOperation()
{
    juce::Component::SafePointer<PelkoEditor> safe(this);
    return [safe](const juce::String& text) {
        if (safe == nullptr)
            return;
        safe->flashText = text;
        safe->flashUntil = ui::now() + 8000;
    };
}

// The prompt calls this from its own code, so deleting it at once would destroy the caller. The
// second check in the posted call covers an editor deleted in between.
std::function<void()> PelkoEditor::closingOperation()
{
    juce::Component::SafePointer<PelkoEditor> safe(this);
    return [safe] {
        juce::MessageManager::callAsync([safe] {
            if (safe != nullptr)
                safe->romPrompt.reset();
        });
    };
}

std::function<void()> PelkoEditor::refreshOperation()
{
    return [this] { refresh(); };
}

void PelkoEditor::dropMachineEditor()
{
    if (machineEditor == nullptr)
        return;
    machineEditor->removeComponentListener(this);
    if (auto* owner = machineEditor->getAudioProcessor())
    {
        owner->editorBeingDeleted(machineEditor.get());
        hostProcessor.setGenericEditor(*owner, nullptr);
    }
    machineEditor.reset();
}

void PelkoEditor::buildMachineEditor(juce::AudioProcessor& machine)
{
    // JUCE 7 has no createEditorAndMakeActive for a processor we own: the editor is made the way the framework does.
    std::unique_ptr<juce::AudioProcessorEditor> made(machine.createEditorIfNeeded());
    if (made == nullptr)
    {
        made = std::make_unique<juce::GenericAudioProcessorEditor>(machine);
        hostProcessor.setGenericEditor(machine, made.get());   // its stand-in for the active editor
    }
    machineEditor = std::move(made);
    machineEditor->setVisible(true);
}

void PelkoEditor::showCurrentMachine()
{
    // A null machine does not take the short path below, so a change message in picker mode builds
    // a new picker.
    auto* machine = hostProcessor.machine.get();
    if (machine != nullptr && machine == shownMachine)
    {
        if (hostProcessor.artworkGeneration == artworkGeneration)
            return;
        artworkGeneration = hostProcessor.artworkGeneration;
        dropMachineEditor();
        buildMachineEditor(*machine);
        // Index 0 puts the new editor behind its siblings, so an open overlay stays on top. The
        // window keeps its size here, and resized() fits the new editor into it.
        addChildComponent(machineEditor.get(), 0);
        machineEditor->addComponentListener(this);
        resized();
        return;
    }

    dropMachineEditor();
    whatsNewOverlay.reset();
    romPrompt.reset();
    bar.reset();
    picker.reset();
    shownMachine = machine;
    if (machine != nullptr)
        buildMachineMode(*machine);
    else
        buildPickerMode();
}

void PelkoEditor::buildMachineMode(juce::AudioProcessor& machine)
{
    artworkGeneration = hostProcessor.artworkGeneration;
    buildMachineEditor(machine);

    // With no message stored flashUntil is 0, so remaining is negative: the bar then gets an empty
    // text and a duration of 0.
    const auto remaining = flashUntil - ui::now();
    bar = std::make_unique<Bar>(hostProcessor, remaining >= 1 ? flashText : juce::String(),
                                int(juce::jlimit<juce::int64>(0, 0x7FFFFFFF, remaining)), flashOperation(),
                                [this] { showWhatsNew(); });
    addAndMakeVisible(bar.get());
    addAndMakeVisible(machineEditor.get());
    machineEditor->addComponentListener(this);

    // The prompt is added after the bar and the machine editor so that it covers both. It must
    // also exist before the showWhatsNew() call below, which gives way to it.
    if (!hostProcessor.missing.empty() && hostProcessor.currentInfo != nullptr
        && !romPromptAnswered(hostProcessor.currentInfo->id))
    {
        romPrompt = std::make_unique<ui::RomPrompt>(hostProcessor, flashOperation(), closingOperation());
        addAndMakeVisible(romPrompt.get());
    }

    if (auto* own = machineEditor->getConstrainer())
        constrainer.setSizeLimits(own->getMinimumWidth(), own->getMinimumHeight() + kBarHeight, own->getMaximumWidth(),
                                  own->getMaximumHeight() + kBarHeight);
    else
        constrainer.setSizeLimits(0, 0, 0x3FFFFFFF, 0x3FFFFFFF);
    setResizable(machineEditor->isResizable(), false);
    setShellSize(machineEditor->getWidth(), machineEditor->getHeight() + kBarHeight);
    // Needed although setShellSize() usually leads here too: JUCE skips resized() when the size is
    // unchanged, and the new children would then have no bounds.
    resized();

    if (updates::popUpDue(updates::newer()))
        showWhatsNew();
}

void PelkoEditor::buildPickerMode()
{
    picker = std::make_unique<Picker>(hostProcessor, refreshOperation());
    addAndMakeVisible(picker.get());
    setResizable(false, false);
    constrainer.setSizeLimits(kPickerWidth, kPickerHeight, kPickerWidth, kPickerHeight);
    setShellSize(kPickerWidth, kPickerHeight);
    resized();
}

void PelkoEditor::setShellSize(int width, int height)
{
    setBounds(getX(), getY(), width, height);
}

void PelkoEditor::fitWithin(int maxWidth, int maxHeight)
{
    if (machineEditor == nullptr || (getWidth() <= maxWidth && getHeight() <= maxHeight))
        return;
    const int w = machineEditor->getWidth(), h = machineEditor->getHeight();
    if (w <= 0 || h <= 0)
        return;
    // One factor for both sides keeps the proportions. A 1600 by 1200 machine with 1000 by 800
    // available gives min(0.625, 768 / 1200 = 0.64) = 0.625, so 1000 by 750, and 782 high with the
    // bar.
    const double f = juce::jmin(1.0, double(maxWidth) / w, double(juce::jmax(0, maxHeight - kBarHeight)) / h);
    int fw = int(w * f), fh = int(h * f);
    if (auto* own = machineEditor->getConstrainer())
    {
        // Its smallest size wins over the screen: below it the machine's panel cannot be drawn.
        fw = juce::jmax(fw, own->getMinimumWidth());
        fh = juce::jmax(fh, own->getMinimumHeight());
    }
    // Resizes the machine's editor and not the window: componentMovedOrResized() then makes the
    // window follow.
    machineEditor->setSize(fw, fh);
}

// Deferred because the picker calls it from its own code and a rebuild deletes the picker. An
// empty or unknown pending id has nothing to make, so the current state is shown again.
void PelkoEditor::refresh()
{
    juce::Component::SafePointer<PelkoEditor> safe(this);
    juce::MessageManager::callAsync([safe] {
        if (safe == nullptr)
            return;
        auto& host = safe->hostProcessor;
        // Its search runs off the message thread; its change messages rebuild the editor.
        if (findMachine(host.pendingId) != nullptr)
            host.makePendingInBackground();
        else
            safe->showCurrentMachine();
    });
}

void PelkoEditor::showWhatsNew()
{
    const auto release = updates::newer();
    // One overlay at a time: this does nothing while the ROM prompt or an earlier card is open.
    if (release.version.isEmpty() || romPrompt != nullptr || whatsNewOverlay != nullptr)
        return;
    juce::Component::SafePointer<PelkoEditor> safe(this);
    auto close = [safe] {
        juce::MessageManager::callAsync([safe] {
            if (safe != nullptr)
                safe->whatsNewOverlay.reset();
        });
    };
    auto overlay = std::make_unique<ui::WhatsNew>(release, close);
    updates::markPoppedUp(release);
    whatsNewOverlay = std::move(overlay);
    addAndMakeVisible(whatsNewOverlay.get());
    resized();
}

void PelkoEditor::paint(juce::Graphics& g)
{
    g.fillAll(style::colours::ground);
}

void PelkoEditor::resized()
{
    // The old value is restored, not false, so that a nested call cannot clear the flag while an
    // outer layout is still running.
    const bool was = layingOut;
    layingOut = true;
    const int W = getWidth(), H = getHeight();
    if (picker != nullptr)
        picker->setBounds(0, 0, W, H);
    int B = 0;
    if (bar != nullptr)
    {
        // In a window lower than the bar the bar takes the whole height, which leaves the machine
        // editor 0 and not a negative height.
        B = juce::jmin(H, kBarHeight);
        bar->setBounds(0, 0, W, B);
    }
    if (machineEditor != nullptr)
        machineEditor->setBounds(0, B, W, H - B);
    if (romPrompt != nullptr)
        romPrompt->setBounds(0, 0, W, H);
    if (whatsNewOverlay != nullptr)
        whatsNewOverlay->setBounds(0, 0, W, H);
    layingOut = was;
}

void PelkoEditor::changeListenerCallback(juce::ChangeBroadcaster*)
{
    showCurrentMachine();
}

// Follows a machine editor that resizes itself: 900 by 600 makes the window 900 by 632. Sizes set
// by resized() are ignored through layingOut.
void PelkoEditor::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    if (wasResized && !layingOut && &component == machineEditor.get())
        setShellSize(machineEditor->getWidth(), machineEditor->getHeight() + kBarHeight);
}

void PelkoEditor::Constrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                           const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                           bool right)
{
    auto* own = editor->machineEditor != nullptr ? editor->machineEditor->getConstrainer() : nullptr;
    if (own == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        return;
    }
    // Converts window bounds to the machine editor's: y 100 and height 632 become y 132 and height
    // 600. If its constrainer cuts that to 500, the way back gives y 100 and height 532.
    auto down = [](juce::Rectangle<int> r) {
        return juce::Rectangle<int>(r.getX(), r.getY() + kBarHeight, r.getWidth(), juce::jmax(0, r.getHeight() - kBarHeight));
    };
    auto proposed = down(bounds);
    const auto prev = down(previous);
    // An empty limits rectangle is handed on unchanged, so that it stays empty for the machine's
    // constrainer.
    const auto lim = (limits.getWidth() <= 0 || limits.getHeight() <= 0) ? limits : down(limits);
    own->checkBounds(proposed, prev, lim, top, left, bottom, right);
    bounds = {proposed.getX(), proposed.getY() - kBarHeight, proposed.getWidth(),
              juce::jmax(0, proposed.getHeight() + kBarHeight)};
}
