#pragma once

#include "host/ArtworkSearch.h"
#include "host/BackgroundSearch.h"
#include "host/MachineInfo.h"
#include "host/ui/Widgets.h"

class PelkoProcessor;

namespace pelko::ui
{
// The State pill's popover: save, load or reset the session.
class StatePopover : public juce::Component
{
public:
    explicit StatePopover(PelkoProcessor& processor);
    ~StatePopover() override;

    int layout(juce::Graphics* g);
    void paint(juce::Graphics& g) override { layout(&g); }
    void resized() override;
    void choose(bool save);
    // Where the chooser starts: the last state file while its folder is there, else the documents
    // folder (the home folder without one), for a save with a file name proposed in it.
    juce::File startFile(bool save) const;
    void fit();
    void setConfirming(bool on);
    void reset();

    // Saves to the file; the outcome line, empty on success.
    juce::String saveTo(const juce::File& file);
    // Loads from the file; done gets the outcome line, empty on success, once another machine
    // the state needs has been searched for (off the message thread in the background mode).
    void loadFrom(const juce::File& file, std::function<void(const juce::String&)> done);
    void finish(const juce::File& file, bool save, const juce::String& error);
    // Says under the buttons what is searched until the search ends.
    void showSearching(const juce::File& folder);

    static constexpr juce::int64 kMaxStateBytes = 268435456;

    PelkoProcessor& processor;
    juce::SharedResourcePointer<PelkoLook> look;
    juce::String message;
    bool failed = false;
    bool searching = false;   // message says what is searched
    Pill saveButton{utf8("Save to file\xe2\x80\xa6")};
    Pill loadButton{utf8("Load from file\xe2\x80\xa6"), Pill::filled};
    Pill resetButton{utf8("Reset\xe2\x80\xa6")};
    Pill confirmButton{"Reset", Pill::tinted, style::colours::warn};
    Pill cancelButton{"Cancel"};
    std::unique_ptr<juce::FileChooser> chooser;
    bool confirming = false;
    int rowY = 0, confirmY = 0;

private:
    juce::String machineName() const;
};

// The ROMs pill's popover: the ROM folder, each ROM and each artwork place, rescan.
class RomsPopover : public juce::Component
{
public:
    struct Line
    {
        juce::String name, detail, status;
        juce::Colour colour;
    };

    // What one search of the ROM folder found, made off the message thread.
    struct Found
    {
        juce::File folder;
        bool folderMissing = false;
        RomSet set;
        std::map<juce::String, juce::String> digests;   // by ROM file name: the SHA-1 of the image found
        std::map<juce::String, juce::File> wrongSize;   // by ROM file name: a same-named file of another size
        std::map<juce::String, int> othersOfSize;       // by ROM file name, when taken by its size alone
        romfolder::ArtworkFound artwork;
    };

    RomsPopover(PelkoProcessor& processor, std::function<void(const juce::String&)> flash);
    ~RomsPopover() override;

    // Searches the ROM folder anew, off the message thread, and hands the processor the artwork
    // found; the lines say "searching…" until it is done.
    void refresh();
    // Its own search or the host processor's, which a rescan may start, is running.
    bool searching() const;
    int layout(juce::Graphics* g);
    void paint(juce::Graphics& g) override { layout(&g); }
    void resized() override;
    void rescan();
    void chooseFolder();
    void showFolder();
    void showPlaces();

    PelkoProcessor& processor;
    const MachineInfo* info = nullptr;
    std::function<void(const juce::String&)> flash;
    juce::SharedResourcePointer<PelkoLook> look;
    std::vector<Line> romLines, artLines;
    bool romMissing = false;
    Pill showButton{"Show"};
    Pill changeButton{utf8("Change\xe2\x80\xa6")};
    Pill rescanButton{"Rescan", Pill::filled};
    Pill showPlacesButton{"Show its folder"};
    int folderRowY = 0, artworkRowY = 0;
    juce::String message;
    bool failed = false;
    int messageY = 0;   // the outcome line's top, written by layout
    juce::String folderNote;   // said with the answer of the rescan after Change…
    std::unique_ptr<juce::FileChooser> chooser;
    BackgroundSearch search;

private:
    // The running machine was made from another image of this ROM than the one found.
    bool runsAnother(const RomSpec& rom, const Found& found) const;
    // Scrolls the scroller holding the popover to the outcome line.
    void revealMessage();
    bool answered = false;   // a rescan's outcome line waits to be shown
    void searchThen(std::function<void(const Found&)> then);
    void showSearching(const juce::File& folder);
    void show(const Found& found);
    void rescanned(const juce::StringArray& missingBefore, const Found& found);
    void fit();
};

// Holds the ROMs popover in a viewport no higher than fits below the bar.
class Scroller : public juce::Component, public juce::ComponentListener
{
public:
    Scroller(std::unique_ptr<juce::Component> content, int maxHeight);

    // Room below the bar in a top-level window H high, never under 160.
    static int maxHeightFor(int topHeight, int barHeight) { return juce::jmax(220, topHeight - barHeight) - 60; }
    ~Scroller() override;

    void resized() override;
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void fitToContent();

    std::unique_ptr<juce::Component> content;
    juce::Viewport viewport;
    int maxHeight = 0;
};

// Creates the folder when it is the default ROM folder and missing; true when it is a folder now.
bool ensureRomFolder(const juce::File& folder);
}
