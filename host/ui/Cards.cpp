/*
 * Lays out and runs two cards shown over a dimmed editor: the news of a newer release, and the
 * prompt for missing ROMs. Each body has one layout method that measures when given no Graphics
 * and also draws when given one, so a size changed in one pass must change in the other. The
 * prompt's folder walks and file checks run off the message thread on copies, and their answers
 * come back as a reload or as a message on the card. Each change of the prompt's text goes through
 * refit, which measures again and has the parent place the card anew. The outer components dim the
 * background and fit the card inside it.
 */
#include "host/ui/Cards.h"

#include "host/ArtworkSearch.h"
#include "host/FileWalk.h"
#include "host/PelkoProcessor.h"
#include "host/RomPin.h"
#include "host/Roms.h"
#include "host/Settings.h"

#include <algorithm>

namespace pelko::ui
{
namespace
{

// Measures for layout's first pass. It must be given the same font and width as the textBlock call
// it stands for, or the text wraps differently and leaves its box.
float heightOf(const juce::String& text, const juce::Font& font, float width)
{
    return layoutOf(text, font, juce::Colours::white, width).getHeight();
}

void cardGround(juce::Graphics& g, juce::Rectangle<float> bounds)
{
    g.setColour(style::colours::panel);
    g.fillRoundedRectangle(bounds, 10.0f);
    outlineRounded(g, bounds, 10.0f, style::colours::rule);
}

bool noModifiers(const juce::ModifierKeys& m)
{
    return !m.isShiftDown() && !m.isCtrlDown() && !m.isAltDown() && !m.isCommandDown();
}

// Where the first line of a wrapped text block has its baseline, below the block's top.
float firstBaseline(const juce::String& text, const juce::Font& font, float width)
{
    const auto layout = layoutOf(text, font, juce::Colours::white, width);
    // Empty text may have no line to ask, so the font's ascent stands in for the baseline.
    return layout.getNumLines() > 0 ? layout.getLine(0).lineOrigin.y : font.getAscent();
}

juce::String firstUpper(const juce::String& s)
{
    return s.substring(0, 1).toUpperCase() + s.substring(1);
}

// Whether at least one of the missing ROMs is in the folder, loose or in a zip, under any name.
bool anyFound(const juce::File& where, const std::vector<RomSpec>& missing)
{
    std::vector<RomSpec> unfound;
    romfolder::findRoms(where, missing, &unfound);
    // The search lists what it could not find, so a shorter list than the one given means at least
    // one hit. An empty missing list gives false.
    return unfound.size() < missing.size();
}

// Whether a picked file is worth copying for a check: a missing ROM's size, or a zip the search opens.
bool couldMatch(const juce::File& file, const std::vector<RomSpec>& missing)
{
    if (!files::isRegularFile(file))
        return false;
    const auto size = file.getSize();
    // A zip's own size says nothing about the ROM inside, so it only has to be below the search's
    // limit. A larger one must pass the plain size test like any other file.
    if (file.getFileExtension().equalsIgnoreCase(".zip") && size < romfolder::kMaxArchiveBytes)
        return true;
    for (const auto& s : missing)
        if (s.size == size)
            return true;
    return false;
}

enum class Picked
{
    noMatch,     // no missing ROM in it (or not a file the check reads)
    notCopied,   // a match that could not be copied into the ROM folder
    inFolder,    // a match, now in the ROM folder (copied, or there already)
};

// Checks a picked file in a temporary folder of its own, then copies it into the ROM folder,
// under a numbered name when another file there has its name. Runs on a search thread, on copies.
Picked checkAndCopy(const juce::File& picked, const juce::File& folder, const std::vector<RomSpec>& missing)
{
    // Only a file the search could match is copied for the check: never a pipe, a device or
    // something far larger than any ROM.
    bool matches = false;
    if (couldMatch(picked, missing))
    {
        // The folder is new and holds nothing but the copy, so a hit in it can only come from the
        // picked file.
        const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("pelko-rom", "", true);
        // The search runs only after a complete copy. A failure at either step leaves matches
        // false, and the file is then reported as no match.
        if (temp.createDirectory().wasOk())
            matches = files::copyFile(picked, temp.getChildFile(picked.getFileName())) && anyFound(temp, missing);
        temp.deleteRecursively();
    }
    if (!matches)
        return Picked::noMatch;

    auto dest = folder.getChildFile(picked.getFileName());
    // Three cases: a free name is used as it is; the same file or the same content needs no copy;
    // other content under that name moves the new file to a numbered name, so nothing in the
    // folder is overwritten.
    if (dest.exists() && !dest.getFullPathName().equalsIgnoreCase(picked.getFullPathName())
        && !files::sameContent(dest, picked))
        dest = folder.getNonexistentChildFile(picked.getFileNameWithoutExtension(), picked.getFileExtension(), true);
    // A destination that still exists here already holds the right content, so the folder and copy
    // steps are skipped and the result is inFolder.
    if (!dest.exists() && (!folder.createDirectory().wasOk() || !files::copyFile(picked, dest)))
        return Picked::notCopied;
    return Picked::inFolder;
}
}

WhatsNewBody::WhatsNewBody(const updates::Release& r, std::function<void()> closeOp)
    : release(r), close(std::move(closeOp))
{
    // Closing is the last step of each handler, so nothing touches the card after its owner has
    // been told to close it.
    download.onClick = [this] {
        open(OpenHow::browser, release.url);
        close();
    };
    remind.onClick = [this] { close(); };
    // Only this button records anything about the release. Remind just closes.
    skip.onClick = [this] {
        updates::skip(release);
        close();
    };
    addAndMakeVisible(download);
    addAndMakeVisible(remind);
    addAndMakeVisible(skip);
    // The measuring pass comes first because it sets buttonsY, which resized reads as soon as
    // setBounds gives the card its size.
    const int h = layout(nullptr);
    setBounds(0, 0, 600, h);
}

// Returns the card's height, and draws as well when g is set. Both passes walk the same blocks,
// each one's top being the sum of the heights above it, and both set buttonsY.
int WhatsNewBody::layout(juce::Graphics* g)
{
    using namespace style;
    const float tH = textBlock(g, juce::String(kBuildName) + " " + release.version + " is out", mono(16.0f, true),
                           colours::ink, 20.0f, 20.0f, 560.0f);
    const float vH = textBlock(g, juce::String("You have ") + kVersion + ".", mono(13.0f), colours::inkSoft, 20.0f,
                           20.0f + tH + 6.0f, 560.0f);
    const float y3 = 20.0f + tH + 6.0f + vH + 16.0f;
    float B = 0.0f;
    const auto& changes = release.changes;
    if (changes.empty())
    {
        B = textBlock(g, "What's new is on its page.", mono(13.0f), colours::inkSoft, 20.0f, y3, 560.0f);
    }
    else
    {
        // At most the first five versions are listed, in the release's own order. Any others are
        // covered by one closing line.
        const size_t n = changes.size(), shown = juce::jmin<size_t>(n, 5);
        B = 24.0f;
        for (size_t i = 0; i < shown; ++i)
        {
            B += (i > 0 ? 12.0f : 0.0f) + heightOf(changes[i].version, mono(13.0f, true), 532.0f) + 4.0f;
            for (const auto& note : changes[i].notes)
                B += heightOf(note, mono(13.0f), 514.0f) + 4.0f;
        }
        if (n > 5)
            B += heightOf("Earlier versions are on its page.", mono(12.0f), 532.0f) + 12.0f;
        if (g != nullptr)
        {
            g->setColour(colours::well);
            g->fillRoundedRectangle(20.0f, y3, 560.0f, B, 8.0f);
            // From here cy repeats the sums made for B. The widths 532 and 514 match the ones
            // measured there, and both columns end at x 566, 14 inside the box.
            float cy = y3 + 12.0f;
            for (size_t i = 0; i < shown; ++i)
            {
                if (i > 0)
                    cy += 12.0f;
                cy += textBlock(g, changes[i].version, mono(13.0f, true), colours::ink, 34.0f, cy, 532.0f) + 4.0f;
                for (const auto& note : changes[i].notes)
                {
                    // On the note's first baseline, so the dot stands mid-line, not low like a full stop.
                    g->setColour(colours::accent);
                    g->setFont(mono(13.0f));
                    g->drawSingleLineText(kDot, 34, juce::roundToInt(cy + firstBaseline(note, mono(13.0f), 514.0f)));
                    cy += textBlock(g, note, mono(13.0f), colours::inkSoft, 52.0f, cy, 514.0f) + 4.0f;
                }
            }
            if (n > 5)
                textBlock(g, "Earlier versions are on its page.", mono(12.0f), colours::muted, 34.0f, cy + 12.0f, 532.0f);
        }
    }
    // The row starts 16 below the text, and the 44 added for the footer covers its 32 height and a
    // gap of 12.
    buttonsY = int(y3 + B + 16.0f);
    const float fH = textBlock(g, "Remind me later shows this again in a week. The bar keeps the update until you have it.",
                           mono(12.0f), colours::muted, 20.0f, y3 + B + 16.0f + 44.0f, 560.0f);
    return int(std::ceil(y3 + B + 16.0f + 44.0f + fH + 20.0f));
}

void WhatsNewBody::paint(juce::Graphics& g)
{
    cardGround(g, getLocalBounds().toFloat());
    layout(&g);
}

void WhatsNewBody::resized()
{
    auto row = juce::Rectangle<int>(20, buttonsY, 560, 32);
    // Download is placed first at the right, so it keeps its width in a tight row. Skip and Remind
    // share the rest from the left.
    download.setBounds(row.removeFromRight(juce::jmin(download.naturalWidth() + 8, 560)));
    skip.setBounds(row.removeFromLeft(juce::jmin(skip.naturalWidth(), row.getWidth())));
    row.removeFromLeft(juce::jmin(8, row.getWidth()));
    remind.setBounds(row.removeFromLeft(juce::jmin(remind.naturalWidth(), row.getWidth())));
}

WhatsNew::WhatsNew(const updates::Release& release, std::function<void()> closeOp)
    : body(release, closeOp), close(std::move(closeOp))
{
    addAndMakeVisible(body);
    setWantsKeyboardFocus(true);
}

void WhatsNew::mouseDown(const juce::MouseEvent& e)
{
    // Only a press on the dimmed surround closes the card, not one on the card itself.
    if (e.eventComponent == this)
        close();
}

void WhatsNew::takeFocus()
{
    // JUCE gives focus only to a component that is on screen. Being made visible and being added
    // to a parent can come in either order, so both callbacks try, and the later one succeeds.
    if (isShowing())
        grabKeyboardFocus();
}

void WhatsNew::visibilityChanged()
{
    takeFocus();
}

void WhatsNew::parentHierarchyChanged()
{
    takeFocus();
}

void WhatsNew::paint(juce::Graphics& g)
{
    g.fillAll(kDim);
}

bool WhatsNew::keyPressed(const juce::KeyPress& key)
{
    // Escape counts only when pressed alone. Any other key is returned unhandled, so it can travel
    // on to the parent.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && noModifiers(key.getModifiers()))
    {
        close();
        return true;
    }
    return false;
}

void WhatsNew::resized()
{
    fitCard(body, getWidth(), getHeight());
}

RomPromptBody::RomPromptBody(PelkoProcessor& p, std::function<void(const juce::String&)> flashOp,
                             std::function<void()> closeOp)
    : processor(p), info(p.currentInfo), missing(p.missing), flash(std::move(flashOp)), close(std::move(closeOp))
{
    // Without a machine the folder stays an empty File, and located later refuses any choice.
    if (info != nullptr)
        folder = romfolder::location(info->id);
    if (!missing.empty())
        usePill.setButtonText("Use " + modeText(missing.front()).toLowerCase());
    locatePill.onClick = [this] { locate(); };
    usePill.onClick = [this] { useWithout(); };
    addAndMakeVisible(locatePill);
    addAndMakeVisible(usePill);
    if (info != nullptr && info->artwork.packFile.isNotEmpty())
        searchArtwork();   // lays the card out with its searching line
    else
        refit();
}

void RomPromptBody::searchArtwork()
{
    // The card is up at once: a large ROM folder is walked off the message thread, on copies.
    auto found = std::make_shared<romfolder::ArtworkFound>();
    // The line goes up before the search starts, because the answer is what takes it down.
    showSearching(folder);
    // The search writes only to the shared result and reads only its own copies. The second
    // function reads the result once the search is done.
    artworkSearch.start([found, where = folder, spec = info->artwork] { *found = romfolder::findAllArtwork(where, spec); },
                        [this, found] {
                            // Either a pack or a single loose piece counts as artwork. With
                            // neither, layout adds the optional artwork row.
                            noArtwork = found->pack.isEmpty() && found->places.empty();
                            // A chosen folder searched meanwhile keeps its line until its own answer.
                            if (searching && !lookingForRoms)
                            {
                                message.clear();
                                searching = false;
                            }
                            refit();
                        });
}

juce::String RomPromptBody::modeText(const RomSpec& spec) const
{
    return spec.mode.isNotEmpty() ? spec.mode : "Without " + spec.file;
}

juce::String RomPromptBody::names() const
{
    juce::StringArray list;
    for (const auto& s : missing)
        list.add(s.file);
    return list.joinIntoString(", ");
}

bool RomPromptBody::hasAny(const juce::File& where) const
{
    return anyFound(where, missing);
}

// Returns the card's height, and draws as well when g is set. Both passes also store the two
// choice cards and the pill bounds, which resized and the mouse handlers use, so one pass must
// have run before either is right.
int RomPromptBody::layout(juce::Graphics* g)
{
    using namespace style;
    if (g != nullptr)
        cardGround(*g, getLocalBounds().toFloat());
    // Everything below uses info and the first missing ROM freely, so this return has to stay
    // ahead of it.
    if (missing.empty() || info == nullptr)
        return 40;
    const auto& first = missing.front();
    const auto& name = info->name;

    const float h1 = textBlock(g, "No " + first.label + " found for the " + name, mono(16.0f, true), colours::ink, 20.0f,
                           20.0f, 720.0f);
    const juce::String explanation = first.about.isNotEmpty()
                                         ? first.about
                                         : "The " + first.label + " holds the " + name
                                               + "'s own program. It's copyrighted, so Pelko doesn't include it: it "
                                                 "uses your own dump.";
    const float h2 = textBlock(g, explanation, mono(13.0f), colours::inkSoft, 20.0f, 26.0f + h1, 720.0f);

    struct File
    {
        juce::String name, status, detail, note;
    };
    std::vector<File> rows;
    for (const auto& s : missing)
        rows.push_back({s.file, "not found", s.label + " " + kDot + " " + sizeText(s.size) + digestsText(s.crc32, s.sha1), {}});
    if (noArtwork)
    {
        const auto& art = info->artwork;
        // Uses the name up to its first space: "Alpha Two" gives "Alpha's logo".
        juce::String note = name.upToFirstOccurrenceOf(" ", false, false)
                            + "'s logo and model names aren't included, so their places on the panel are blank. ";
        // A machine without listed places can take only a pack. With a prefix "abc" and a first
        // key "logo" the hint reads "abc-logo.svg"; without a prefix, a pack "x.zip" gives the
        // folder "artwork/x/".
        if (art.places.empty())
            note += "Put your own artwork in " + art.packFile + " in the ROM folder to fill them.";
        else if (art.prefix.isNotEmpty())
            note += "Your own go in the ROM folder, named like " + art.prefix + "-" + art.places.front().key
                    + ".svg: ROMs on the bar lists them.";
        else
            note += "Your own go in artwork/" + art.packFile.upToLastOccurrenceOf(".", false, false)
                    + "/ in the ROM folder: ROMs on the bar lists them.";
        rows.push_back({art.places.empty() ? art.packFile : juce::String("Artwork"), "not found",
                        "Artwork " + kDot + " optional", note});
    }

    // Padding of 10 above and below, plus 21 between rows for a one-pixel rule with 10 on each
    // side. Two rows of 33 make 20 + 33 + 21 + 33 = 107.
    float H = 20.0f;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        H += heightOf(rows[i].name, mono(13.0f, true), 696.0f) + 2.0f + heightOf(rows[i].detail, mono(12.0f), 696.0f);
        if (rows[i].note.isNotEmpty())
            H += 4.0f + heightOf(rows[i].note, mono(12.0f), 696.0f);
        if (i > 0)
            H += 21.0f;
    }
    const float boxTop = 26.0f + h1 + h2 + 14.0f;
    if (g != nullptr)
    {
        g->setColour(colours::well);
        g->fillRoundedRectangle(20.0f, boxTop, 720.0f, H, 8.0f);
        // Walks the rows with the same steps as the sum above. A gap changed here alone would push
        // the last row out of the box.
        float y = boxTop + 10.0f;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (i > 0)
            {
                g->setColour(colours::panel);
                g->fillRect(32.0f, y + 10.0f, 696.0f, 1.0f);
                y += 21.0f;
            }
            const float nameH = textBlock(g, rows[i].name, mono(13.0f, true), colours::ink, 32.0f, y, 696.0f);
            g->setColour(colours::warn);
            g->setFont(mono(12.0f));
            // Drawn in the name's own rectangle, so the status sits on that line at the right and
            // adds no height.
            g->drawText(rows[i].status, juce::Rectangle<float>(32.0f, y, 696.0f, nameH),
                        juce::Justification::centredRight, false);
            y += nameH + 2.0f;
            y += textBlock(g, rows[i].detail, mono(12.0f), colours::muted, 32.0f, y, 696.0f);
            if (rows[i].note.isNotEmpty())
                y += 4.0f + textBlock(g, rows[i].note, mono(12.0f), colours::inkSoft, 32.0f, y + 4.0f, 696.0f);
        }
    }

    const float hL = textBlock(g, "Looked in " + shortPath(folder), mono(12.0f), colours::muted, 32.0f, boxTop + H + 6.0f,
                           708.0f);
    const float qY = boxTop + H + 6.0f + hL + 16.0f;
    const float hQ = textBlock(g, "How do you want to continue?", mono(14.0f, true), colours::ink, 20.0f, qY, 720.0f);
    const float cardTop = qY + hQ + 10.0f;

    const juce::String mode = modeText(first).toLowerCase();
    const juce::String pick = "Pick the file, a zip with it in (MAME's sets work as they are), or the folder you keep "
                              "your ROMs in. Pelko checks it and starts the full "
                              + name + ".";
    const juce::String withoutSentence = "Without it, the " + name + " runs in " + mode + ":";
    const juce::String addText = "You can add the " + first.label + " later from the bar.";
    juce::StringArray kept = first.modeItems, lost = first.lostItems;
    // The first ROM's plain sentence stands in when it has no item lists, so the card still says
    // what is missing.
    if (kept.isEmpty() && lost.isEmpty())
        lost.add(firstUpper(first.without));
    // Starts at 1 because the first ROM is covered above. Further ROMs add only to what is lost:
    // their item list if they have one, else their sentence.
    for (size_t i = 1; i < missing.size(); ++i)
    {
        if (!missing[i].lostItems.isEmpty())
            lost.addArray(missing[i].lostItems);
        else if (missing[i].without.isNotEmpty())
            lost.add(firstUpper(missing[i].without));
    }

    // The 28 stands for the card's title and the 8 below it, so the title is allowed for and not
    // measured.
    const float left = 28.0f + heightOf(pick, mono(13.0f), 326.0f);
    float right = 28.0f + heightOf(withoutSentence, mono(13.0f), 326.0f) + 8.0f;
    for (const auto& item : kept)
        right += heightOf(item, mono(12.0f), 290.0f) + 3.0f;
    for (const auto& item : lost)
        right += heightOf(item, mono(12.0f), 290.0f) + 3.0f;
    right += 5.0f + heightOf(addText, mono(12.0f), 326.0f);
    // Both cards take the taller column's height. Columns of 100 and 130 give 204, and the pills
    // then stand at 158, 46 above the bottom edge.
    const float cardH = juce::jmax(left, right) + 74.0f;

    locateCard = {20.0f, cardTop, 354.0f, cardH};
    useCard = {386.0f, cardTop, 354.0f, cardH};
    if (g != nullptr)
    {
        // The numbers 1 and 2 are the same ones setHover stores, locate first and use second.
        for (int c = 1; c <= 2; ++c)
        {
            const auto r = c == 1 ? locateCard : useCard;
            g->setColour(hover == c ? colours::well.withAlpha(juce::uint8(0x80)) : colours::ground);
            g->fillRoundedRectangle(r, 8.0f);
            outlineRounded(*g, r, 8.0f, hover == c ? colours::accent : c == 1 ? colours::rule : colours::selection);
        }
        const float t1 = textBlock(g, "I have the ROM", mono(14.0f, true), colours::ink, 34.0f, cardTop + 14.0f, 326.0f);
        textBlock(g, pick, mono(13.0f), colours::inkSoft, 34.0f, cardTop + 14.0f + t1 + 8.0f, 326.0f);
        const float t2 = textBlock(g, "Use " + mode, mono(14.0f, true), colours::ink, 400.0f, cardTop + 14.0f, 326.0f);
        float y = cardTop + 14.0f + t2 + 8.0f;
        y += textBlock(g, withoutSentence, mono(13.0f), colours::inkSoft, 400.0f, y, 326.0f) + 8.0f;
        // Advances the shared y after each item by the item's height plus 3, just as the measuring
        // loops for right do.
        auto item = [&](const juce::String& text, bool keptItem) {
            g->setColour(keptItem ? colours::ok : colours::muted);
            g->setFont(mono(12.0f));
            g->drawText(keptItem ? "[" + kTick + "]" : juce::String("[ ]"), juce::Rectangle<float>(400.0f, y, 36.0f, 16.0f),
                        juce::Justification::centredLeft, false);
            y += textBlock(g, text, mono(12.0f), keptItem ? colours::ink : colours::inkSoft, 436.0f, y, 290.0f) + 3.0f;
        };
        for (const auto& k : kept)
            item(k, true);
        for (const auto& l : lost)
            item(l, false);
        textBlock(g, addText, mono(12.0f), colours::muted, 400.0f, y + 5.0f, 326.0f);
    }

    const int pillY = int(cardTop + cardH - 46.0f);
    // Only stored here: resized applies them, so a drawing pass never moves a child component.
    locatePillBounds = {34, pillY, locatePill.naturalWidth(), 32};
    const int uw = usePill.naturalWidth() + 8;
    // Aligned to the right: 726 is the second card's right edge, 740, less 14.
    usePillBounds = {726 - uw, pillY, uw, 32};

    float bottom = cardTop + cardH;
    // The one line serves both progress and failure, and searching picks its colour. Its height
    // counts, so a new message needs refit and not just a repaint.
    if (message.isNotEmpty())
        bottom = bottom + 12.0f
                 + textBlock(g, message, mono(12.0f), searching ? colours::muted : colours::warn, 20.0f, bottom + 12.0f,
                             720.0f);
    return int(std::ceil(bottom + 20.0f));
}

void RomPromptBody::resized()
{
    locatePill.setBounds(locatePillBounds);
    usePill.setBounds(usePillBounds);
}

void RomPromptBody::setHover(int h)
{
    // Mouse moves arrive constantly, and only a change of card is worth a repaint.
    if (h == hover)
        return;
    hover = h;
    setMouseCursor(h != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void RomPromptBody::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.position;
    setHover(locateCard.contains(p) ? 1 : useCard.contains(p) ? 2 : 0);
}

void RomPromptBody::mouseExit(const juce::MouseEvent&)
{
    setHover(0);
}

void RomPromptBody::mouseUp(const juce::MouseEvent& e)
{
    // A release that ends a drag is not a click, even when it lands on a card.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    if (locateCard.contains(e.position))
        locate();
    else if (useCard.contains(e.position))
        useWithout();
}

void RomPromptBody::useWithout()
{
    // Records the answer for this machine before closing. Nothing after close uses the card.
    if (info != nullptr)
        setRomPromptAnswered(info->id, true);
    close();
}

void RomPromptBody::locate()
{
    // The chooser answers later, when the card may be gone. A plain pointer would dangle.
    juce::Component::SafePointer<RomPromptBody> safe(this);
    launchChooser(chooser,
                  {"Locate " + names(), juce::File::getSpecialLocation(juce::File::userHomeDirectory),
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectDirectories},
                  [safe](const juce::File& result) {
                      if (safe == nullptr)
                          return;
                      // JUCE hands back an empty File when the chooser is cancelled.
                      if (result == juce::File() || !result.exists())
                          return;
                      safe->located(result);
                  });
}

void RomPromptBody::located(const juce::File& result)
{
    if (info == nullptr)
        return;
    // The last choice is the one answered.
    pickCheck.stop();
    // A folder that holds a missing ROM becomes the ROM folder itself, while a single file is
    // copied into the current one.
    if (result.isDirectory())
    {
        searchThen(result, [result](RomPromptBody& self, PelkoProcessor::FolderFound found) {
            self.searchedChosen(result, std::move(found));
        });
        return;
    }
    checkPicked(result);
}

void RomPromptBody::checkPicked(const juce::File& picked)
{
    // A large zip is read and copied off the message thread, on copies, while the card says so.
    auto outcome = std::make_shared<Picked>(Picked::noMatch);
    showSearching(picked);
    // Keeps an artwork answer that arrives meanwhile from taking down this file's searching line.
    lookingForRoms = true;
    // The thread writes outcome and the second function reads it afterwards. Sharing it keeps it
    // alive for both, whatever happens to this call.
    pickCheck.start([outcome, picked, where = folder, specs = missing] { *outcome = checkAndCopy(picked, where, specs); },
                    [this, outcome, picked, where = folder] {
                        // Cleared before the cases are told apart, because the success path starts
                        // a folder search that sets it again.
                        lookingForRoms = false;
                        if (*outcome == Picked::noMatch)
                            fail(picked.getFileName() + " isn't " + names() + ": its checksum doesn't match.");
                        else if (*outcome == Picked::notCopied)
                            fail("Couldn't copy " + picked.getFileName() + " into " + shortPath(where) + ".");
                        else
                            searchThen(where, [text = shortPath(where)](RomPromptBody& self, PelkoProcessor::FolderFound found) {
                                if (!self.reload(self.missing.front().label + " copied into your ROM folder, " + text + ".",
                                                 std::move(found)))
                                    self.fail("Copied into " + text + ", but it didn't load. Try Rescan from the bar.");
                            });
                    });
}

void RomPromptBody::showSearching(const juce::File& where)
{
    // Leaves lookingForRoms alone: searches for ROMs set it themselves, and the artwork search
    // must not.
    message = "Searching " + shortPath(where) + kEllipsis;
    searching = true;
    refit();
}

void RomPromptBody::searchThen(const juce::File& where,
                               std::function<void(RomPromptBody&, PelkoProcessor::FolderFound)> then)
{
    showSearching(where);
    lookingForRoms = true;
    // The processor answers later and may do so after the card has gone, in which case the result
    // is dropped.
    juce::Component::SafePointer<RomPromptBody> safe(this);
    // Needs a machine, which located has already made sure of.
    processor.searchThen(*info, where, processor.missing.size(), [safe, then](PelkoProcessor::FolderFound found) {
        if (safe == nullptr)
            return;
        // Cleared before the caller's step, since that step may reload the machine and so remove
        // the card.
        safe->lookingForRoms = false;
        then(*safe, std::move(found));
    });
}

void RomPromptBody::searchedChosen(const juce::File& chosen, PelkoProcessor::FolderFound found)
{
    // hasAny's answer, from the one search.
    bool any = false;
    // A ROM counts as found when its file name is absent from the search's own missing list. With
    // a.bin and b.bin missing and only b.bin still listed, a.bin was found, and one is enough to
    // go on.
    for (const auto& spec : missing)
        any = any || std::none_of(found.missing.begin(), found.missing.end(), [&spec](const RomSpec& unfound) {
                  return unfound.file == spec.file;
              });
    if (!any)
    {
        fail(names() + " isn't in " + shortPath(chosen) + ". Your ROM folder is unchanged.");
        return;
    }
    // Reached only after a hit, so a folder without the ROM never replaces the current one. If the
    // choice could not be stored the reload still goes ahead, and the flash says so.
    const bool stored = moveRomFolder(*info, chosen);
    // Set before the reload, so that if loading fails the card's "Looked in" line names the new
    // folder.
    folder = chosen;
    const auto where = shortPath(chosen);
    if (!reload("Your ROM folder is " + where + "." + (stored ? juce::String() : " " + juce::String(kRomFolderNotStored)),
                std::move(found)))
        fail("Found in " + where + ", but it didn't load. Try Rescan from the bar.");
}

bool RomPromptBody::reload(const juce::String& text, PelkoProcessor::FolderFound found)
{
    // Copies first: the reinstall this starts ends with the prompt's removal.
    const auto id = info != nullptr ? info->id : juce::String();
    const auto name = info != nullptr ? info->name : juce::String();
    auto flashOp = flash;
    // Refuses a result when the processor has moved to another machine since the card was built,
    // as it was found for the old one.
    if (processor.currentInfo != info || !processor.reloadWithRoms(std::move(found)))
        return false;
    message.clear();
    searching = false;
    juce::String shown = text;
    // Something is still missing after the reload. That counts as an answered prompt, as it does
    // in useWithout, and the flash adds that the machine has reloaded.
    if (!processor.missing.empty())
    {
        setRomPromptAnswered(id, true);
        shown = text + " " + name + " has reloaded.";
    }
    if (flashOp)
        flashOp(shown);
    return true;
}

void RomPromptBody::fail(const juce::String& text)
{
    // The card stays open with the text below its choices, so another file or folder can be tried.
    message = text;
    searching = false;
    refit();
}

void RomPromptBody::refit()
{
    setSize(760, layout(nullptr));
    // setSize calls resized only when the size changes, but the pills can move or change width at
    // the same height.
    resized();
    repaint();
    // The card's height may be new, so the parent has to fit it again. During construction there
    // is no parent yet.
    if (auto* parent = getParentComponent())
        parent->resized();
}

RomPrompt::RomPrompt(PelkoProcessor& processor, std::function<void(const juce::String&)> flash,
                     std::function<void()> close)
    : body(processor, std::move(flash), std::move(close))
{
    addAndMakeVisible(body);
}

void RomPrompt::paint(juce::Graphics& g)
{
    g.fillAll(kDim);
}

void RomPrompt::resized()
{
    // Runs when the window changes size and also from the body's refit, when only the card's
    // height has changed.
    fitCard(body, getWidth(), getHeight());
}
}
