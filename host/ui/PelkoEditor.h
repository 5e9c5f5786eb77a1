#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class PelkoProcessor;

// The host processor's editor: the machine's own editor under the bar, or the machine picker
// when no machine could be made. Rebuilt from the host processor on each of its change messages.
class PelkoEditor : public juce::AudioProcessorEditor,
                    public juce::ChangeListener,
                    public juce::ComponentListener
{
public:
    class Bar;
    class Picker;

    // Judges the host's resize requests with the machine editor's own constrainer, below the bar.
    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit Constrainer(PelkoEditor* e) : editor(e) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                         const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;
        PelkoEditor* editor;
    };

    static constexpr int kBarHeight = 32;
    static constexpr int kPickerWidth = 860;
    static constexpr int kPickerHeight = 520;

    explicit PelkoEditor(PelkoProcessor& processor);
    ~PelkoEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    // Shrinks the machine editor, keeping its proportions and its own size limits, until the
    // whole editor fits maxWidth by maxHeight: a window restored at a zoom stored on a larger
    // screen must keep its controls within reach. Nothing changes when it fits already.
    void fitWithin(int maxWidth, int maxHeight);

    void showCurrentMachine();
    void refresh();
    void showWhatsNew();

    // The three operations handed to the parts the shell hosts.
    std::function<void(const juce::String&)> flashOperation();
    std::function<void()> closingOperation();
    std::function<void()> refreshOperation();

    PelkoProcessor& hostProcessor;
    Constrainer constrainer{this};
    std::unique_ptr<Picker> picker;
    std::unique_ptr<Bar> bar;
    std::unique_ptr<juce::AudioProcessorEditor> machineEditor;
    std::unique_ptr<juce::Component> romPrompt;
    std::unique_ptr<juce::Component> whatsNewOverlay;
    juce::AudioProcessor* shownMachine = nullptr;
    int artworkGeneration = -1;
    bool layingOut = false;
    juce::String flashText;
    juce::int64 flashUntil = 0;

private:
    void dropMachineEditor();
    void buildMachineEditor(juce::AudioProcessor& machine);
    void buildMachineMode(juce::AudioProcessor& machine);
    void buildPickerMode();
    void setShellSize(int width, int height);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PelkoEditor)
};
