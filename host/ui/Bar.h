#pragma once

#include "host/MachineInfo.h"
#include "host/Updates.h"
#include "host/ui/PelkoEditor.h"
#include "host/ui/Widgets.h"

// The strip above the machine's panel: build and machine names, a status line, and the pills
// that open the about box, the state and ROMs popovers and the what's-new card.
class PelkoEditor::Bar : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    Bar(PelkoProcessor& processor, const juce::String& flashText, int flashMs,
        std::function<void(const juce::String&)> flash, std::function<void()> whatsNew);
    ~Bar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // Where the left-hand texts go for the current width (paint's first steps).
    struct Head
    {
        int x0 = 12, avail = 0, slot = 0, brand = 0, badgeWidth = 0;
        bool showBrand = false;
        juce::String machineText;
        float machineSize = 13.0f;
        int machineX = 12, machineWidth = 0;   // the machine text's box
        int statusX = 12, statusWidth = 0;     // what is left for the flash or the missing-ROM note
        int tagWidth = 0;                      // the missing ROM's tag box; 0 when there is none
        bool showTag = false;                  // the tag fits beside the machine text, so the note shows
    };
    Head head() const;

    void showRelease();
    void showAbout();
    void showState();
    void showRoms();
    void launch(std::unique_ptr<juce::Component> content, juce::Component& anchor);

    PelkoProcessor& processor;
    const pelko::MachineInfo* info = nullptr;
    std::vector<pelko::RomSpec> missing;
    juce::String flashText;
    std::function<void(const juce::String&)> flash;
    std::function<void()> whatsNew;
    pelko::ui::Pill about{"About"}, state{"State"}, roms{"ROMs"},
        update{"Update", pelko::ui::Pill::tinted};
    int pillsLeft = 0;
    juce::SharedResourcePointer<PelkoLook> look;
    juce::SharedResourcePointer<pelko::updates::Checker> checker;
    pelko::updates::Release release;
};
