/*
 * Searches the ROM folders for what each machine in the catalogue needs, and lets the user filter
 * the list, inspect a machine and load it. A search fills a new vector of entries away from the
 * visible ones, and searched() then swaps it in. From there filter() collects pointers into
 * entries as the shown rows, and select() sets the index that the list, the load button and the
 * detail panel follow. A call to filter() therefore has to be followed by select(), and replacing
 * entries has to be followed by both. The geometry comes from layout(), which painting and child
 * placement share.
 */
#include "host/ui/Picker.h"

#include "host/ArtworkSearch.h"
#include "host/Catalogue.h"
#include "host/PelkoProcessor.h"
#include "host/RomPin.h"
#include "host/Roms.h"

using namespace pelko;
using namespace pelko::ui;

namespace pelko::ui
{
// Touches no component, so it can run on the search thread. The entry keeps the address of info,
// which must outlive it; searched() also compares these addresses to recognise a machine across
// two searches.
Entry Entry::searched(const MachineInfo& info, const juce::File& folder)
{
    Entry entry;
    entry.info = &info;
    entry.known = true;
    // A missing folder is noted, but the search goes on, so that the ROM list is still worked out
    // and the detail panel can give the reason beside each file.
    if (!folder.isDirectory())
        entry.missingFolder = folder;
    romfolder::findRoms(folder, info.roms, &entry.missing);
    // Runs over the ROMs just reported missing, so a file of the right name and the wrong size
    // still counts as missing; the map merely adds why.
    for (const auto& rom : entry.missing)
        if (auto other = romfolder::sameNameOtherSize(folder, rom); other != juce::File())
            entry.wrongSize[rom.file] = other;
    if (info.artwork.packFile.isNotEmpty())
    {
        const auto found = romfolder::findAllArtwork(folder, info.artwork);
        entry.hasArtwork = !found.pack.isEmpty() || !found.places.empty();
    }
    return entry;
}

// Optional ROMs do not block loading, and a machine without ROMs is loadable as soon as its search
// has ended. Before that the answer is no, because an empty missing list proves nothing yet.
bool Entry::loadable() const
{
    if (!known)
        return false;
    for (const auto& rom : missing)
        if (!rom.optional)
            return false;
    return true;
}

// Takes the four characters before a closing bracket at the end, if they are digits: "(1984)" and
// "(1983-1984)" both give 1984, while "(198?)" gives an empty string. The shortest text that can
// match has 6 characters.
juce::String yearOf(const juce::String& description)
{
    const auto d = description.trim();
    if (!d.endsWithChar(')') || d.length() < 6)
        return {};
    const auto year = d.substring(d.length() - 5, d.length() - 1);
    return year.containsOnly("0123456789") ? year : juce::String();
}

bool SearchField::keyPressed(const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    const bool plain = !m.isShiftDown() && !m.isCtrlDown() && !m.isAltDown() && !m.isCommandDown();
    // Plain up and down move the selection in the list while the typing focus stays here. They are
    // consumed even without a handler; with a modifier they keep their meaning in the text editor.
    if (plain && (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey))
    {
        if (onStep)
            onStep(key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }
    return juce::TextEditor::keyPressed(key);
}

// The negative test has to come before the division, since int(-0.5f) is 0 and would hit the first
// row. Space below the last row gives -1.
int MachineList::rowAt(float y) const
{
    if (y < 0.0f)
        return -1;
    const int row = int(y) / kRow;
    return row < int(rows.size()) ? row : -1;
}

void MachineList::mouseMove(const juce::MouseEvent& e)
{
    const int row = rowAt(e.position.y);
    // Repaints when the row changes, not for each pixel the mouse moves.
    if (row != hover)
    {
        hover = row;
        repaint();
    }
}

void MachineList::mouseExit(const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void MachineList::mouseDown(const juce::MouseEvent& e)
{
    const int row = rowAt(e.position.y);
    if (row >= 0 && onClick)
        onClick(row);
}

// Passes no row: JUCE sends mouseDown() before the double click, so the row under the mouse has
// been selected by then.
void MachineList::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (rowAt(e.position.y) >= 0 && onDoubleClick)
        onDoubleClick();
}

void MachineList::paint(juce::Graphics& g)
{
    using namespace style;
    const int W = getWidth();
    if (rows.empty())
    {
        g.setColour(colours::muted);
        g.setFont(mono(14.0f));
        g.drawText("No machine matches.", 20, 0, W - 20, getHeight(), juce::Justification::centredLeft, true);
        return;
    }
    // The ROM column gets its width first, then the year, and the name takes what is left. For W =
    // 522: inner 482, ROMs 170, rest 300, year 56, name 232, so the columns start at 20, 264 and
    // 332. In a narrow list the name shrinks first.
    const int inner = juce::jmax(0, W - 40);
    const int romsW = juce::jmin(inner, 170);
    int rest = juce::jmax(0, inner - romsW - 12);
    const int yearW = juce::jmin(56, rest);
    const int nameW = juce::jmax(0, rest - yearW - 12);
    for (int i = 0; i < int(rows.size()); ++i)
    {
        const int y = kRow * i;
        // Selection wins over hover, so a row gets one background and not two blended ones.
        if (i == selected)
        {
            g.setColour(colours::selection);
            g.fillRoundedRectangle(8.0f, float(y), float(W - 16), float(kRow), 6.0f);
        }
        else if (i == hover)
        {
            g.setColour(colours::ink.withAlpha(juce::uint8(0x0F)));
            g.fillRoundedRectangle(8.0f, float(y), float(W - 16), float(kRow), 6.0f);
        }
        const auto& entry = *rows[size_t(i)];
        const bool needs = entry.needsRom();
        g.setFont(mono(14.0f, i == selected));
        g.setColour(needs ? colours::inkSoft : colours::ink);
        g.drawText(entry.info->name, 20, y, nameW, kRow, juce::Justification::centredLeft, true);
        g.setFont(mono(14.0f));
        g.setColour(needs ? colours::muted : colours::inkSoft);
        g.drawText(yearOf(entry.info->description), 20 + nameW + 12, y, yearW, kRow, juce::Justification::centredLeft,
                   false);
        juce::String status;
        juce::Colour colour;
        if (!entry.known)
        {
            status = "searching" + kEllipsis;
            colour = colours::muted;
        }
        else if (entry.ready())
        {
            status = "[" + kTick + "] ready";
            colour = colours::ok;
        }
        else if (needs)
        {
            status = "[ ] needs ROM";
            colour = colours::muted;
        }
        else
        {
            // optional is used below without a null test, so this branch relies on ready() and
            // needsRom() having taken the other cases: what remains must lack at least one
            // optional ROM. The first such ROM names the state, by its mode if it has one and
            // otherwise by its file.
            const RomSpec* optional = nullptr;
            for (const auto& rom : entry.missing)
                if (rom.optional && optional == nullptr)
                    optional = &rom;
            status = "[~] " + (optional->mode.isNotEmpty() ? optional->mode.toLowerCase() : "without " + optional->file);
            colour = colours::warn;
        }
        g.setColour(colour);
        g.drawText(status, 20 + inner - romsW, y, romsW, kRow, juce::Justification::centredLeft, true);
    }
}
}

PelkoEditor::Picker::Picker(PelkoProcessor& p, std::function<void()> refreshOp)
    : processor(p), refresh(std::move(refreshOp)), folder(romfolder::chosenLocation())
{
    // The destructor must undo this, because a component may not keep pointing at a look that is
    // being destroyed.
    setLookAndFeel(&look.get());

    // While the host processor still searches for the session's machine, nothing is known to be missing.
    if (processor.pendingId.isNotEmpty() && !processor.searching())
    {
        const auto& preferred = processor.pendingId;
        if (const auto* info = findMachine(preferred))
            note = "This session uses the " + info->name
                   + ", but its ROMs aren't in your ROM folder. Its settings are kept: add them and Rescan.";
        else
            note = "This session uses a machine this build doesn't have (\"" + preferred
                   + "\"). Its settings are kept until you pick another.";
    }

    // Known once the search started below (or the host processor's) ends.
    for (const auto& info : machines())
    {
        Entry entry;
        entry.info = &info;
        entries.push_back(entry);
    }

    search.setFont(style::mono(14.0f));
    search.setIndents(14, 0);
    search.setJustification(juce::Justification::centredLeft);
    search.setTextToShowWhenEmpty("Search machines", style::colours::muted);
    search.addListener(this);
    // Steps may run past either end, because select() clamps them: down on the last row stays
    // there. The test keeps a step from acting on an empty list.
    search.onStep = [this](int step) {
        if (!shown.empty())
            select(selected + step);
    };

    list.onClick = [this](int row) { select(row); };
    list.onDoubleClick = [this] { loadSelected(); };
    // false leaves ownership of the list here; the viewport must not delete a member.
    viewport.setViewedComponent(&list, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(8);

    load.onClick = [this] { loadSelected(); };
    show.onClick = [this] {
        // Creates the folder first, so that there is something to reveal before any ROM has been
        // stored.
        folder.createDirectory();
        open(OpenHow::reveal, folder.getFullPathName());
    };
    change.onClick = [this] { chooseFolder(); };
    rescan.onClick = [this] { searchAgain(); };
    for (juce::Component* c : std::initializer_list<juce::Component*>{&search, &viewport, &load, &show, &change, &rescan})
        addAndMakeVisible(c);

    // The rows are shown and one is selected before the search starts, so the picker can be used
    // while the states still read as searching.
    filter();
    select(firstRow());
    // The host processor's search ends in a change message that builds a new picker.
    if (!processor.searching())
        searchFolders(false);
}

// Prefers the session's machine even if it cannot be loaded, so that its missing files are in
// view; without a pending id it takes the first loadable row. If neither is among the shown rows
// the answer is 0, also for an empty list, which select() turns into -1.
int PelkoEditor::Picker::firstRow() const
{
    const auto& preferred = processor.pendingId;
    for (size_t i = 0; i < shown.size(); ++i)
        if (preferred.isNotEmpty() ? shown[i]->info->id == preferred : shown[i]->loadable())
            return int(i);
    return 0;
}

// Two searches can be running: the picker's own and the host processor's for the session's
// machine. The footer treats them alike.
bool PelkoEditor::Picker::isSearching() const
{
    return searching.busy() || processor.searching();
}

PelkoEditor::Picker::~Picker()
{
    setLookAndFeel(nullptr);
    search.removeListener(this);
}

// The pointer leads into entries, so it must not be kept across a replacement of that vector.
const Entry* PelkoEditor::Picker::selectedEntry() const
{
    return selected >= 0 && selected < int(shown.size()) ? shown[size_t(selected)] : nullptr;
}

// Keeps the catalogue's order and matches name, description or id without regard to case. The
// list's highlight is cleared but the picker's own index is not, so until select() runs that index
// may refer to another row.
void PelkoEditor::Picker::filter()
{
    const auto query = search.getText().trim();
    shown.clear();
    for (const auto& entry : entries)
        if (query.isEmpty() || entry.info->name.containsIgnoreCase(query)
            || entry.info->description.containsIgnoreCase(query) || entry.info->id.containsIgnoreCase(query))
            shown.push_back(&entry);
    list.rows = shown;
    list.selected = -1;
    // An empty result still gets the height of one row, which is where the list draws its "No
    // machine matches." text.
    list.setSize(list.getWidth(), MachineList::kRow * juce::jmax(1, int(shown.size())));
    list.repaint();
}

// Clamps the index: with 3 rows, 5 becomes 2 and -1 becomes 0; with no rows it becomes -1.
void PelkoEditor::Picker::select(int index)
{
    const int n = int(shown.size());
    selected = n == 0 ? -1 : juce::jlimit(0, n - 1, index);
    list.selected = selected;
    list.repaint();
    if (selected >= 0)
    {
        const int r = MachineList::kRow * selected;
        const int viewY = viewport.getViewPositionY(), viewH = viewport.getViewHeight();
        // Scrolls just far enough. A row above the view goes to its top edge and one below to its
        // bottom edge: with 5 rows visible from 0, row 10 ends at 11 * kRow, so the view moves to
        // 6 * kRow.
        if (r < viewY)
            viewport.setViewPosition(0, r);
        else if (r + MachineList::kRow > viewY + viewH)
            viewport.setViewPosition(0, r + MachineList::kRow - viewH);
    }
    // The button stays hidden until the machine's search has ended. After that a machine that
    // cannot be loaded shows a disabled button naming the first required ROM it lacks.
    if (const auto* entry = selectedEntry(); entry != nullptr && entry->known)
    {
        load.setVisible(true);
        if (entry->loadable())
        {
            load.setEnabled(true);
            load.setButtonText("Load " + entry->info->name);
        }
        else
        {
            load.setEnabled(false);
            juce::String label;
            for (const auto& rom : entry->missing)
                if (!rom.optional)
                {
                    label = rom.label;
                    break;
                }
            load.setButtonText("Needs its " + label);
        }
    }
    else
    {
        load.setVisible(false);
    }
    repaint();
}

void PelkoEditor::Picker::textEditorTextChanged(juce::TextEditor&)
{
    // Must be read before filter() changes what the index refers to. Typing leaves entries alone,
    // so the pointer can be looked up again among the new rows; if the machine was filtered out,
    // the first row is selected.
    const auto* was = selectedEntry();
    filter();
    if (shown.empty())
    {
        select(-1);
        return;
    }
    int index = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] == was)
            index = int(i);
    select(index);
}

void PelkoEditor::Picker::textEditorReturnKeyPressed(juce::TextEditor&)
{
    loadSelected();
}

void PelkoEditor::Picker::loadSelected()
{
    const auto* entry = selectedEntry();
    // Return and a double click get here without going through the button, so its disabled state
    // does not cover them.
    if (entry == nullptr || !entry->loadable())
        return;
    // Its search says so in the footer until the machine comes or could not be made.
    juce::Component::SafePointer<Picker> safe(this);
    // Making the machine can replace this picker before the answer arrives, hence the safe
    // pointer.
    processor.selectMachine(entry->info->id, [safe](bool) {
        if (safe != nullptr)
            safe->repaint();
    });
    repaint();
}

void PelkoEditor::Picker::visibilityChanged()
{
    // JUCE can give the focus only to a component that is on screen, so the call waits for that.
    if (isShowing())
        search.grabKeyboardFocus();
}

// Counts over entries and not over the shown rows, so typing in the search field changes neither
// the text nor the header's layout.
juce::String PelkoEditor::Picker::countText() const
{
    juce::String t = entries.size() == 1 ? juce::String("1 machine") : juce::String(int(entries.size())) + " machines";
    int k = 0;
    for (const auto& entry : entries)
        k += entry.needsRom() ? 1 : 0;
    if (k == 1)
        t += " " + kDot + " 1 needs a ROM";
    else if (k > 1)
        t += " " + kDot + " " + juce::String(k) + " need ROMs";
    return t;
}

// Computes the areas from the current size, the note and the text widths, and changes nothing.
// resized() and paint() each call it, so a change in one of those inputs needs both a new layout
// and a repaint.
PelkoEditor::Picker::Areas PelkoEditor::Picker::layout() const
{
    Areas a;
    const int w = getWidth(), h = getHeight();
    const int H = juce::jmin(h, 64);
    const int band = juce::jmax(H - 32, 0);
    const int inner = juce::jmax(w - 40, 0);
    a.title = {20, 16, juce::jmin(inner, textWidth(style::mono(16.0f, true), kBuildName) + 4), band};
    // Title and count take their text widths and the search field gets the rest. At width 860 with
    // a title of 100 and a count of 200: left is 704, the count starts at 640, and the field runs
    // from 136 to 624, 16 short of the count.
    int left = inner - a.title.getWidth() - 16;
    const int countW = juce::jmax(0, juce::jmin(juce::jmax(0, left), textWidth(style::mono(12.0f), countText()) + 4));
    a.count = {w - 20 - countW, 16, countW, band};
    left = juce::jmax(0, left - countW - 16);
    a.searchArea = {a.title.getRight() + 16, 16, left, band};

    // The footer is placed before the body, which has to end where it starts. At height 520 it
    // begins at 440, with a row of 44 for the folder and up to 30 below for the notice.
    const int fh = juce::jmax(0, juce::jmin(h - H, 80));
    a.footer = {0, h - fh, w, fh};
    const int ft = a.footer.getY();
    a.folderLabel = {20, ft, juce::jmin(90, inner), 44};
    const int buttonsW = juce::jmin(show.naturalWidth() + change.naturalWidth() + rescan.naturalWidth() + 24,
                                    juce::jmax(0, inner - a.folderLabel.getWidth()));
    a.buttons = {w - 20 - buttonsW, ft, buttonsW, 44};
    a.folderPath = {a.folderLabel.getRight(), ft, juce::jmax(0, a.buttons.getX() - 12 - a.folderLabel.getRight()), 44};
    a.notice = {20, ft + 44, inner, juce::jmax(0, juce::jmin(fh - 44, 30))};

    const int bodyTop = H, bodyBottom = ft;
    const int dw = juce::jmin(w, 330);
    a.detail = {w - dw, bodyTop, dw, juce::jmax(0, bodyBottom - bodyTop)};
    const int lw = w - dw;
    int y = bodyTop;
    // The note pushes the columns and the list down by 44. At height 520 the list starts at 104
    // and is 328 high without a note, and starts at 148 and is 284 high with one.
    if (note.isNotEmpty())
    {
        a.noteArea = {20, y, juce::jmax(0, lw - 40), 44};
        y += 44;
    }
    y += 8;
    a.columns = {0, y, lw, 32};
    a.listArea = {0, y + 32, lw, juce::jmax(0, bodyBottom - (y + 32) - 8)};
    return a;
}

void PelkoEditor::Picker::resized()
{
    const auto a = layout();
    search.setBounds(a.searchArea);
    viewport.setBounds(a.listArea);
    // Changes the width alone, leaving 8 for the scroll bar. The height belongs to filter(), which
    // sets it from the number of rows, and the position to the viewport's scrolling.
    list.setBounds(list.getX(), list.getY(), juce::jmax(0, viewport.getWidth() - 8), list.getHeight());
    load.setBounds(a.detail.getX() + 20, a.detail.getBottom() - 60, juce::jmax(0, a.detail.getWidth() - 40), 40);
    auto b = a.buttons;
    // Slots are cut from the right, so the first pill in this list ends up rightmost. When the
    // room runs out the slot shrinks but the pill keeps its natural width, centred on the slot.
    for (auto* pill : {&rescan, &change, &show})
    {
        const int nw = pill->naturalWidth();
        const auto slot = b.removeFromRight(juce::jmin(nw, b.getWidth()));
        pill->setBounds(slot.getX() + (slot.getWidth() - nw) / 2, b.getY() + (b.getHeight() - 26) / 2, nw, 26);
        b.removeFromRight(juce::jmin(8, b.getWidth()));
    }
}

void PelkoEditor::Picker::paint(juce::Graphics& g)
{
    using namespace style;
    const auto a = layout();
    const int w = getWidth();
    g.fillAll(colours::ground);
    g.setColour(colours::title);
    g.setFont(mono(16.0f, true));
    g.drawText(kBuildName, a.title, juce::Justification::centredLeft, false);
    g.setColour(colours::muted);
    g.setFont(mono(12.0f));
    g.drawText(countText(), a.count, juce::Justification::centredRight, false);
    g.setColour(colours::rule);
    // Row 63 is the last one of the 64 high header, so the rule does not touch the detail panel
    // below.
    g.fillRect(0, 63, w, 1);

    if (a.noteArea.getWidth() > 0 && a.noteArea.getHeight() > 0)
    {
        auto layout = layoutOf(note, mono(12.0f), colours::warn, float(a.noteArea.getWidth()));
        layout.draw(g, {float(a.noteArea.getX()), float(a.noteArea.getY() + 6), float(a.noteArea.getWidth()),
                        layout.getHeight()});
    }

    // Column labels over the list's own columns.
    const int listW = juce::jmax(0, a.listArea.getWidth() - 8);
    const int inner = juce::jmax(0, listW - 40);
    const int romsW = juce::jmin(inner, 170);
    const int rest = juce::jmax(0, inner - romsW - 12);
    const int yearW = juce::jmin(56, rest);
    const int nameW = juce::jmax(0, rest - yearW - 12);
    const auto c = a.columns.toFloat();
    drawLabel(g, "Machine", {c.getX() + 20.0f, c.getY(), float(nameW), c.getHeight()}, colours::muted);
    drawLabel(g, "Year", {c.getX() + 20.0f + float(nameW + 12), c.getY(), 56.0f, c.getHeight()}, colours::muted);
    drawLabel(g, "ROMs", {c.getX() + 20.0f + float(inner - romsW), c.getY(), 170.0f, c.getHeight()}, colours::muted);

    paintDetail(g, a.detail);

    g.setColour(colours::panel);
    g.fillRect(a.footer);
    g.setColour(colours::rule);
    g.fillRect(a.footer.getX(), a.footer.getY(), a.footer.getWidth(), 1);
    g.setColour(colours::muted);
    g.setFont(mono(12.0f));
    g.drawText("ROM folder", a.folderLabel, juce::Justification::centredLeft, false);
    const bool searchingNow = isSearching();
    // A running search comes before the last outcome, and the outcome before the plain folder
    // path; the colour follows the same order as the text.
    g.setColour(searchingNow || outcome.isEmpty() ? colours::inkSoft : outcomeFailed ? colours::warn : colours::ok);
    g.drawText(searchingNow         ? "Searching " + folder.getFullPathName() + kEllipsis
               : outcome.isNotEmpty() ? outcome
                                      : folder.getFullPathName(),
               a.folderPath, juce::Justification::centredLeft, true);
    g.setColour(colours::muted);
    g.setFont(mono(11.0f));
    g.drawFittedText(kDisclaimer, a.notice, juce::Justification::topLeft, 2, 1.0f);
}

void PelkoEditor::Picker::paintDetail(juce::Graphics& g, juce::Rectangle<int> area)
{
    using namespace style;
    g.setColour(colours::panel);
    g.fillRect(area);
    const auto* entry = selectedEntry();
    if (entry == nullptr)
        return;
    // The 56 taken off the bottom, with the margin of 20, end the text 76 above the panel's edge.
    // The load button starts 60 above it, so 16 stay free between them.
    const auto box = area.reduced(20).withTrimmedBottom(56).toFloat();
    const float bw = box.getWidth();
    float y = box.getY();
    // Returns the height the wrapped text took, so that the caller can move y below it.
    auto text = [&](const juce::String& t, const juce::Font& f, juce::Colour col, float x, float top, float width) {
        auto layout = layoutOf(t, f, col, width);
        layout.draw(g, {x, top, width, layout.getHeight()});
        return layout.getHeight();
    };
    const auto& info = *entry->info;
    y += text(info.name, mono(16.0f, true), colours::ink, box.getX(), y, bw) + 4.0f;
    y += text(info.description, mono(13.0f), colours::inkSoft, box.getX(), y, bw) + 18.0f;
    drawLabel(g, "Files", {box.getX(), y, bw, 16.0f}, colours::muted);
    y += 24.0f;

    auto card = [&](const juce::String& name, const juce::String& status, juce::Colour statusColour,
                    const juce::String& detail, const juce::String& cardNote) {
        // Both texts are measured before anything is drawn, because the background goes first and
        // needs the full height. A detail of 16 and a note of 32 give 16 + 32 + 38 + 10 = 96, and
        // y moves on by 104.
        const float hd = layoutOf(detail, mono(12.0f), colours::muted, bw - 24.0f).getHeight();
        const float hn = cardNote.isNotEmpty() ? layoutOf(cardNote, mono(12.5f), colours::inkSoft, bw - 24.0f).getHeight()
                                               : 0.0f;
        const float ch = hd + 32.0f + (cardNote.isNotEmpty() ? hn + 6.0f : 0.0f) + 10.0f;
        const float x = box.getX();
        g.setColour(colours::well);
        g.fillRoundedRectangle(x, y, bw, ch, 8.0f);
        const float sw = float(textWidth(mono(13.0f), status) + 2);
        g.setFont(mono(13.0f));
        g.setColour(statusColour);
        g.drawText(status, juce::Rectangle<float>(x + 12.0f + bw - 24.0f - sw, y + 10.0f, sw, 20.0f),
                   juce::Justification::centredRight, false);
        g.setColour(colours::ink);
        // The name gets the width that the status leaves, less a gap of 8, and is shortened with
        // an ellipsis when it does not fit.
        g.drawText(name, juce::Rectangle<float>(x + 12.0f, y + 10.0f, juce::jmax(0.0f, bw - 24.0f - sw - 8.0f), 20.0f),
                   juce::Justification::centredLeft, true);
        text(detail, mono(12.0f), colours::muted, x + 12.0f, y + 32.0f, bw - 24.0f);
        if (cardNote.isNotEmpty())
            text(cardNote, mono(12.5f), colours::inkSoft, x + 12.0f, y + 32.0f + hd + 6.0f, bw - 24.0f);
        y += ch + 8.0f;
    };

    for (const auto& rom : info.roms)
    {
        bool found = true;
        for (const auto& m : entry->missing)
            if (m.file == rom.file)
                found = false;
        // Each later step puts its text in front, so the note reads from cause to effect: a wrong
        // size, then a missing folder, then what the lack of the ROM means.
        juce::String romNote;
        if (!found)
            romNote = rom.optional ? "Without it: " + rom.without + "." : "Needed to load the " + info.name + ".";
        if (!found && entry->missingFolder != juce::File())
            romNote = missingFolderText(entry->missingFolder) + " " + romNote;
        const auto wrong = entry->wrongSize.find(rom.file);
        if (!found && wrong != entry->wrongSize.end())
            romNote = wrongSizeText(wrong->second, rom) + ". " + romNote;
        if (!entry->known)
            romNote.clear();
        // known is tested first in the status and its colour: before the search ends nothing is
        // listed as missing, and the file would otherwise be shown as found.
        card(rom.file,
             !entry->known ? "searching" + kEllipsis
             : found       ? juce::String("found")
             : wrong != entry->wrongSize.end() ? "wrong size"
                                               : "not found",
             !entry->known ? colours::muted : found ? colours::ok : colours::warn,
             rom.label + " " + kDot + " " + sizeText(rom.size) + digestsText(rom.crc32)
                 + (rom.optional ? " " + kDot + " optional" : ""),
             romNote);
    }
    const auto& art = info.artwork;
    if (art.packFile.isNotEmpty())
        card(art.places.empty() ? art.packFile : juce::String("Artwork"),
             !entry->known ? "searching" + kEllipsis : entry->hasArtwork ? "found" : "not found",
             entry->hasArtwork ? colours::ok : colours::muted,
             art.places.empty() ? "Artwork pack " + kDot + " optional" : "Your own, per place " + kDot + " optional", {});
    if (info.roms.empty() && art.packFile.isEmpty())
        text("No ROMs needed.", mono(13.0f), colours::inkSoft, box.getX(), y, bw);
}

void PelkoEditor::Picker::chooseFolder()
{
    // The answer comes after the user has dealt with the chooser, and the picker may have been
    // replaced by then.
    juce::Component::SafePointer<Picker> safe(this);
    chooseRomFolder(chooser, folder, [safe](const juce::File& result) {
        if (safe == nullptr)
            return;
        bool stored = true;
        for (const auto& info : machines())
            stored = moveRomFolder(info, result) && stored;
        // The contains() test keeps a second failed attempt from adding the same sentence again.
        if (!stored && !safe->note.contains(kRomFolderNotStored))
            safe->note = (safe->note.isEmpty() ? juce::String() : safe->note + " ") + kRomFolderNotStored;
        // Reads the location back instead of taking result, so the footer shows the folder in
        // effect even if storing it failed. It comes before the search because the outcome text
        // names this folder.
        safe->folder = romfolder::chosenLocation();
        safe->searchAgain();
    });
}

void PelkoEditor::Picker::searchAgain()
{
    // Drops the previous outcome, so that it cannot be taken for the result of the search now
    // starting.
    outcome.clear();
    searchFolders(true);
}

void PelkoEditor::Picker::searchFolders(bool makeSession)
{
    // The folders are read from the settings here; the search thread only walks them.
    std::vector<juce::File> folders;
    // Filled in the order of machines(), because the search thread pairs folder i with machine i.
    for (const auto& info : machines())
        folders.push_back(romfolder::location(info.id));
    // Shared by both closures, so the results outlive this call. The search appends to this vector
    // and not to entries, which painting goes on using meanwhile; the second closure then moves
    // the contents out.
    auto found = std::make_shared<std::vector<Entry>>();
    searching.start(
        [found, folders] {
            for (size_t i = 0; i < machines().size(); ++i)
                found->push_back(Entry::searched(machines()[i], folders[i]));
        },
        [this, found, makeSession] { searched(std::move(*found), makeSession); });
    repaint();
}

void PelkoEditor::Picker::searched(std::vector<Entry> found, bool makeSession)
{
    // A search the user asked for may have found what the session's machine lacked. The results
    // are then dropped, since the refresh replaces this picker.
    if (const auto* pending = makeSession ? findMachine(processor.pendingId) : nullptr)
        for (const auto& entry : found)
            if (entry.info == pending && entry.loadable())
            {
                // Makes the session's machine; the editor then leaves picker mode.
                if (refresh)
                    refresh();
                return;
            }
    // The machine is remembered by its catalogue address, because the pointers in shown refer to
    // the vector that is about to be replaced.
    const auto* was = selectedEntry();
    const auto* wasInfo = was != nullptr ? was->info : nullptr;
    // The first results choose the first row as a picker built with them would have.
    const bool first = entries.empty() || !entries.front().known;
    const auto countBefore = countText();
    // From here until filter() runs, shown and the list's rows still point into the old entries,
    // so nothing in between may read them; countText() and layout() do not.
    entries = std::move(found);
    // A search the user asked for always says that it ran, whatever it found.
    if (makeSession)
    {
        outcomeFailed = !folder.isDirectory();
        outcome = outcomeFailed ? missingFolderText(folder) : kTick + " Searched " + folder.getFullPathName() + " again.";
    }
    // The header's count is as wide as its text: the search field beside it moves.
    if (countText() != countBefore)
        resized();
    filter();
    int index = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i]->info == wasInfo)
            index = int(i);
    // First results go to firstRow(), since loadable machines are known just now. Later ones keep
    // the user's machine, or row 0 if it is no longer among the shown rows.
    select(shown.empty() ? -1 : first ? firstRow() : index);
}
