#pragma once

#include "host/MachineInfo.h"
#include "host/PelkoProcessor.h"
#include "host/Updates.h"
#include "host/ui/Widgets.h"

namespace pelko::ui
{
// The what's-new card: the newer release, the notes since the running version and three choices.
class WhatsNewBody : public juce::Component
{
public:
    WhatsNewBody(const updates::Release& release, std::function<void()> close);

    int layout(juce::Graphics* g);
    void paint(juce::Graphics& g) override;
    void resized() override;

    updates::Release release;
    std::function<void()> close;
    Pill download{"Download", Pill::filled};
    Pill remind{"Remind me later"};
    Pill skip{"Skip this version"};
    int buttonsY = 0;
};

// The dimmed overlay that holds the what's-new card; a click beside it or Escape closes it.
class WhatsNew : public juce::Component
{
public:
    WhatsNew(const updates::Release& release, std::function<void()> close);

    void mouseDown(const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    WhatsNewBody body;
    std::function<void()> close;

private:
    void takeFocus();
};

// The missing-ROM card: which ROMs the machine lacks, and locate them or go on without.
class RomPromptBody : public juce::Component
{
public:
    RomPromptBody(PelkoProcessor& processor, std::function<void(const juce::String&)> flash,
                  std::function<void()> close);

    int layout(juce::Graphics* g);
    void paint(juce::Graphics& g) override { layout(&g); }
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    juce::String names() const;
    bool hasAny(const juce::File& folder) const;
    void locate();
    void located(const juce::File& result);   // the chooser's answer
    void fail(const juce::String& text);
    // Says under the cards which folder is searched, until a result or a failure replaces it.
    void showSearching(const juce::File& where);
    // Searches the folder for the machine (off the message thread in the processor's background
    // mode), saying so under the cards meanwhile; then what it found reaches the card, if still there.
    void searchThen(const juce::File& where, std::function<void(RomPromptBody&, PelkoProcessor::FolderFound)> then);
    // The search for the machine's artwork that the card starts has not ended yet.
    bool searchingArtwork() const { return artworkSearch.busy(); }
    // The check of a picked file, and its copy into the ROM folder, have not answered yet.
    bool checkingPick() const { return pickCheck.busy(); }
    void searchedChosen(const juce::File& chosen, PelkoProcessor::FolderFound found);
    bool reload(const juce::String& text, PelkoProcessor::FolderFound found);
    void useWithout();

    PelkoProcessor& processor;
    const MachineInfo* info = nullptr;
    std::vector<RomSpec> missing;
    std::function<void(const juce::String&)> flash;
    std::function<void()> close;
    juce::File folder;
    bool noArtwork = false;   // known once searchingArtwork() is false
    juce::Rectangle<float> locateCard, useCard;
    int hover = 0;
    juce::String message;
    bool searching = false;   // message says what is searched, not what failed
    Pill locatePill{utf8("Locate ROM\xe2\x80\xa6")};
    Pill usePill{"Use", Pill::filled};
    juce::Rectangle<int> locatePillBounds, usePillBounds;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    juce::String modeText(const RomSpec& spec) const;
    void setHover(int h);
    void searchArtwork();
    void checkPicked(const juce::File& picked);
    void refit();

    bool lookingForRoms = false;   // a pick's check or a searchThen has not answered yet
    // Last: they go first, so no result reaches a card being destroyed.
    BackgroundSearch artworkSearch, pickCheck;
};

// The dimmed overlay that holds the ROM prompt; clicks beside the card do nothing.
class RomPrompt : public juce::Component
{
public:
    RomPrompt(PelkoProcessor& processor, std::function<void(const juce::String&)> flash, std::function<void()> close);

    void paint(juce::Graphics& g) override;
    void resized() override;

    RomPromptBody body;
};
}
