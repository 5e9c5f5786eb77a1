#pragma once

#include "host/MachineInfo.h"
#include "host/ui/Widgets.h"

namespace pelko::ui
{
// The project's support forum and source repository: build settings beside the update
// checker's site base, empty when the build names none (the link then opens nothing).
inline constexpr const char* kForumUrl = PELKO_FORUM_URL;
inline constexpr const char* kSourceUrl = PELKO_SOURCE_URL;

// The update toggle's text in a build without a site base.
inline constexpr const char* kNoUpdateSite = "No update check: this build has no update site";

// The ROM note and the artwork note that hold text, a blank line apart.
juce::String aboutNotes(const juce::String& romNote, const juce::String& artworkNote);

// The bar's About popover: build, machine, ROM folder, notes, the links that have an address
// (Show ROM folder always) and the daily-check toggle.
class AboutBox : public juce::Component
{
public:
    AboutBox(const MachineInfo& info, const juce::String& notes);
    ~AboutBox() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static juce::String bodyText(const MachineInfo& info, const juce::String& notes);

    juce::SharedResourcePointer<PelkoLook> look;
    juce::String text;
    juce::HyperlinkButton showFolder, guide, home, support, forum, licences, source;
    juce::Array<juce::HyperlinkButton*> links;
    Check check{"Check for updates once a day"};
    int textHeight = 0;
};
}
