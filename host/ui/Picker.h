#pragma once

#include "host/BackgroundSearch.h"
#include "host/MachineInfo.h"
#include "host/ui/PelkoEditor.h"
#include "host/ui/Widgets.h"

#include <map>

namespace pelko::ui
{
// One catalogue machine as the picker lists it.
struct Entry
{
    const MachineInfo* info = nullptr;
    std::vector<RomSpec> missing;
    bool hasArtwork = false;
    std::map<juce::String, juce::File> wrongSize;   // by ROM file name: a same-named file of another size
    bool known = false;                             // a search of its folder has ended
    juce::File missingFolder;                       // its ROM folder when that is not there

    // The machine's entry from a search of its ROM folder, as PelkoProcessor::missingRoms
    // searches it (any thread).
    static Entry searched(const MachineInfo& info, const juce::File& folder);

    // All three are false until the entry is known.
    bool ready() const { return known && missing.empty(); }
    bool loadable() const;
    bool needsRom() const { return known && !loadable(); }
};

// The year in a description ending "(2002)"; empty otherwise.
juce::String yearOf(const juce::String& description);

// The search box; up and down arrows step the selection instead of moving the caret.
class SearchField : public juce::TextEditor
{
public:
    bool keyPressed(const juce::KeyPress& key) override;
    std::function<void(int)> onStep;
};

// The machine rows, 32 px each.
class MachineList : public juce::Component
{
public:
    static constexpr int kRow = 32;

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    int rowAt(float y) const;

    std::function<void(int)> onClick;
    std::function<void()> onDoubleClick;
    std::vector<const Entry*> rows;
    int selected = -1;
    int hover = -1;
};
}

// The machine picker, shown when no machine could be made.
class PelkoEditor::Picker : public juce::Component, public juce::TextEditor::Listener
{
public:
    struct Areas
    {
        juce::Rectangle<int> title, searchArea, count, noteArea, columns, listArea, detail, footer, folderLabel,
            folderPath, buttons, notice;
    };

    Picker(PelkoProcessor& processor, std::function<void()> refresh);
    ~Picker() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

    void filter();
    void select(int index);
    // The row of the session's machine, else of the first loadable machine, else 0.
    int firstRow() const;
    // The picker's own search or the host processor's is running.
    bool isSearching() const;
    Areas layout() const;
    juce::String countText() const;
    void chooseFolder();
    // Searches every machine's ROM folder off the message thread; when that is done, the pending
    // session's machine is made if it can be now, else the list shows what was found.
    void searchAgain();
    // The same search; makeSession false: the list only shows what it found (the picker's first
    // search, which must not make the machine whose making just failed).
    void searchFolders(bool makeSession);
    void searched(std::vector<pelko::ui::Entry> found, bool makeSession);
    void paintDetail(juce::Graphics& g, juce::Rectangle<int> area);
    void loadSelected();
    const pelko::ui::Entry* selectedEntry() const;

    PelkoProcessor& processor;
    std::function<void()> refresh;
    juce::SharedResourcePointer<PelkoLook> look;
    juce::String note;
    std::vector<pelko::ui::Entry> entries;
    std::vector<const pelko::ui::Entry*> shown;
    int selected = -1;
    juce::File folder;
    pelko::ui::SearchField search;
    juce::Viewport viewport;
    pelko::ui::MachineList list;
    pelko::ui::Pill load{"Load", pelko::ui::Pill::filled, pelko::style::colours::accent, 14.0f};
    pelko::ui::Pill show{"Show"};
    pelko::ui::Pill change{pelko::ui::utf8("Change\xe2\x80\xa6")};
    pelko::ui::Pill rescan{"Rescan"};
    std::unique_ptr<juce::FileChooser> chooser;
    pelko::BackgroundSearch searching;
    // The outcome of the last Rescan or folder change, shown in the footer in place of the path.
    juce::String outcome;
    bool outcomeFailed = false;
};
