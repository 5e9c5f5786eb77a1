/*
 * Provides the shared pieces of the host's interface: measured text, short descriptions of files
 * and sizes, pill and check buttons, and access to system services. Opening things, choosing files
 * and reading the time each go through one process-wide object, reached by get() and wrapped by a
 * free function. The ROM folder helpers build on these to choose a folder and then store it.
 */
#include "host/ui/Widgets.h"

#include "host/ArtworkSearch.h"
#include "host/MachineInfo.h"
#include "host/Roms.h"
#include "host/Settings.h"

namespace pelko::ui
{
const juce::String kDisclaimer =
    "Pelko is an independent project, not affiliated with or endorsed by the makers of the instruments "
    "it emulates; their names and marks belong to their owners. No ROMs are included: it uses your own dumps.";

juce::TextLayout layoutOf(const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.setWordWrap(juce::AttributedString::byWord);
    s.setLineSpacing(0.0f);
    s.append(text, font, colour);
    juce::TextLayout layout;
    // A negative width, as left over in a very narrow parent, is treated as zero.
    layout.createLayout(s, juce::jmax(0.0f, width));
    return layout;
}

// With a null g it just measures. Measuring and drawing use the same layout, so the returned
// height holds for both and a caller can stack blocks by adding it to y.
float textBlock(juce::Graphics* g, const juce::String& text, const juce::Font& font, juce::Colour colour, float x,
                float y, float width)
{
    auto layout = layoutOf(text, font, colour, width);
    if (g != nullptr)
        layout.draw(*g, {x, y, width, layout.getHeight()});
    return layout.getHeight();
}

juce::String shortPath(const juce::File& file)
{
    const auto p = file.getFullPathName();
    const auto h = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    // The slash is part of the test so that a sibling folder does not match: with the home
    // /home/u, /home/u/roms becomes ~/roms but /home/u2/roms stays whole. The home folder itself
    // is also left as it is.
    if (h.isNotEmpty() && p.startsWith(h + "/"))
        return "~" + p.substring(h.length());
    return p;
}

juce::String sizeText(juce::int64 bytes)
{
    if (bytes < 1024)
        return juce::String(bytes) + " bytes";
    // Whole-number division rounds down: 2047 bytes read as 1 KB.
    return juce::String(bytes / 1024) + " KB";
}

juce::String digestsText(const juce::String& crc32, const juce::String& sha1)
{
    // Each digest brings its own leading separator, so the result can be appended to other text as
    // it is. Without digests it is empty.
    juce::String text;
    if (crc32.isNotEmpty())
        text << " " << kDot << " CRC " << crc32;
    if (sha1.isNotEmpty())
        text << " " << kDot << " SHA1 " << sha1;
    return text;
}

juce::String wrongSizeText(const juce::File& file, const RomSpec& spec)
{
    return shortPath(file) + " has " + juce::String(file.getSize()) + " bytes, not the " + juce::String(spec.size)
           + " of the " + spec.label;
}

juce::String missingFolderText(const juce::File& folder)
{
    return "The ROM folder " + shortPath(folder) + " is missing.";
}

int textWidth(const juce::Font& font, const juce::String& text)
{
    // Rounded up, since a width cut to 41 for text 41.2 wide would clip its last character.
    return int(std::ceil(font.getStringWidthFloat(text)));
}

bool disabledInTree(const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (!p->isEnabled())
            return true;
    return false;
}

void outlineRounded(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour edge)
{
    if (edge.isTransparent())
        return;
    g.setColour(edge);
    // Moved in by half a pixel so the 1 px line falls on whole pixels and stays inside r: 100 by
    // 20 at the origin is stroked as 99 by 19 from 0.5, 0.5.
    g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax(0.0f, r.getWidth() - 1.0f),
                           juce::jmax(0.0f, r.getHeight() - 1.0f), corner, 1.0f);
}

// Shrinks the card to leave at least 16 px on each side and centres it, never enlarging it. A 600
// by 400 card in 432 by 432 gets the scale 400/600, so it shows 400 px wide, 16 px from the left
// and about 83 px from the top.
void fitCard(juce::Component& card, int width, int height)
{
    // These are the card's own sizes, before its transform, so repeated calls do not shrink it
    // further. A card without a size yet would mean dividing by zero.
    const float bw = float(card.getWidth()), bh = float(card.getHeight());
    if (bw <= 0.0f || bh <= 0.0f)
        return;
    const float s = juce::jmin(1.0f, (float(width) - 32.0f) / bw, (float(height) - 32.0f) / bh);
    // Under 32 px there is no room for the card at all; a zero or negative scale would be singular.
    card.setVisible(s > 0.0f);
    if (s <= 0.0f)
        return;
    card.setTransform(juce::AffineTransform::scale(s).translated((float(width) - bw * s) / 2.0f,
                                                                 (float(height) - bh * s) / 2.0f));
}

Pill::Pill(const juce::String& text, int kind_, juce::Colour colour_, float fontSize_)
    : juce::Button(text), kind(kind_), colour(colour_), fontSize(fontSize_)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

int Pill::naturalWidth() const
{
    // The padding grows with the font: at size 13 it is 31 px, shared by both sides because the
    // text is centred.
    return textWidth(font(), getButtonText()) + int(fontSize * 2.4f);
}

void Pill::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    using namespace style;
    // The half-pixel inset keeps the tinted outline inside the bounds: a pill 80 by 24 is drawn 79
    // by 23 with corners of 11.5.
    auto shape = getLocalBounds().toFloat().translated(0.5f, 0.5f);
    shape.setSize(juce::jmax(0.0f, shape.getWidth() - 1.0f), juce::jmax(0.0f, shape.getHeight() - 1.0f));
    const float corner = shape.getHeight() * 0.5f;
    // Looks at the parents too, so a pill greys out when the panel holding it is disabled.
    const bool disabled = disabledInTree(*this);
    juce::Colour text;
    if (kind == tinted)
    {
        // Pressed wins over highlighted; the fill goes from about 10% opaque to 18% under the
        // pointer and 28% when pressed.
        const juce::uint8 alpha = down ? 0x47 : highlighted ? 0x2E : 0x1A;
        g.setColour(colour.withAlpha(alpha));
        g.fillRoundedRectangle(shape, corner);
        // The cast picks the 0 to 255 overload of withAlpha; a plain int would be ambiguous with
        // the one taking a float from 0 to 1.
        g.setColour(colour.withAlpha(juce::uint8(disabled ? 0x4C : 0xBF)));
        g.drawRoundedRectangle(shape, corner, 1.0f);
        text = disabled ? colours::muted : colour;
    }
    else
    {
        // A disabled filled pill loses its own colour and looks like a plain one with muted text.
        auto fill = (kind == filled && !disabled) ? colour : colours::well;
        if (down && !disabled)
            fill = fill.darker(0.2f);
        else if (highlighted && !disabled)
            fill = fill.brighter(0.12f);
        g.setColour(fill);
        g.fillRoundedRectangle(shape, corner);
        text = disabled ? colours::muted : kind == filled ? colours::onAccent : colours::ink;
    }
    g.setColour(text);
    g.setFont(font());
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

Check::Check(const juce::String& text) : juce::Button(text)
{
    // The button flips its own state on a click, so click handlers already read the new value.
    setClickingTogglesState(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void Check::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    using namespace style;
    const int w = getWidth(), h = getHeight();
    // Centres the 16 px box in a square at the left end: in a check 200 by 24 it sits at 4, 4 and
    // the text starts at 28. A check narrower than it is high centres the box in its width
    // instead.
    const float x = float(juce::jmin(w, h) - 16) / 2.0f, y = float(h - 16) / 2.0f;
    const bool on = getToggleState();
    g.setColour(on ? colours::accent : highlighted ? colours::well.brighter(0.12f) : colours::well);
    g.fillRoundedRectangle(x, y, 16.0f, 16.0f, 4.0f);
    if (on)
    {
        juce::Path tick;
        // The tick's points are offsets within the 16 px box, so it moves along with it.
        tick.startNewSubPath(x + 4.0f, y + 8.0f);
        tick.lineTo(x + 7.0f, y + 11.5f);
        tick.lineTo(x + 12.0f, y + 4.5f);
        g.setColour(colours::onAccent);
        g.strokePath(tick, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour(isEnabled() ? colours::inkSoft : colours::muted);
    g.setFont(mono(12.5f));
    g.drawText(getButtonText(), juce::Rectangle<int>(h + 4, 0, juce::jmax(0, w - h - 4), h),
               juce::Justification::centredLeft, true);
}

Opener& Opener::get()
{
    static Opener o{[](OpenHow how, const juce::String& target) {
        switch (how)
        {
            case OpenHow::document: return juce::Process::openDocument(target, {});
            // Revealing a file reports no outcome, so this counts as success.
            case OpenHow::reveal: juce::File(target).revealToUser(); return true;
            case OpenHow::browser: return juce::URL(target).launchInDefaultBrowser();
        }
        // Reached just for a value outside the listed cases.
        return false;
    }};
    return o;
}

bool open(OpenHow how, const juce::String& target)
{
    return Opener::get().open(how, target);
}

ChooserLauncher& ChooserLauncher::get()
{
    static ChooserLauncher l{[](std::unique_ptr<juce::FileChooser>& slot, const ChooserRequest& r, ChooserDone done) {
        // The caller's slot owns the chooser, which must stay alive while its dialog is open. A
        // new request destroys the chooser that was there before.
        slot = std::make_unique<juce::FileChooser>(r.title, r.start, juce::String());
        // Returns at once; the answer comes later through done. Cancelling gives an empty file,
        // which done has to expect.
        slot->launchAsync(r.flags, [done = std::move(done)](const juce::FileChooser& fc) { done(fc.getResult()); });
    }};
    return l;
}

void launchChooser(std::unique_ptr<juce::FileChooser>& slot, const ChooserRequest& request, ChooserDone done)
{
    ChooserLauncher::get().launch(slot, request, std::move(done));
}

void chooseRomFolder(std::unique_ptr<juce::FileChooser>& slot, const juce::File& current, ChooserDone done)
{
    const auto start = current.isDirectory() ? current : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    launchChooser(slot,
                  {"Choose your ROM folder", start,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories},
                  [done = std::move(done)](const juce::File& result) {
                      // Cancelling gives no folder, and then done is not called at all, so a
                      // caller must not wait for it to clean up.
                      if (result.isDirectory())
                          done(result);
                  });
}

bool moveRomFolder(const MachineInfo& info, const juce::File& folder)
{
    // Read before the new location is stored, because afterwards the old one could no longer be
    // looked up.
    const auto old = romfolder::location(info.id);
    const bool stored = romfolder::setLocation(info.id, folder);
    // Choosing the same folder again must not remove artwork from the folder still in use. Case is
    // ignored because two spellings may name one folder.
    if (!old.getFullPathName().equalsIgnoreCase(folder.getFullPathName()))
        romfolder::removeBlankArtwork(old, info.artwork);
    return stored;
}

Clock& Clock::get()
{
    // The time source used by now(), kept in one place for its callers.
    static Clock c{[] { return pelko::nowMillis(); }};
    return c;
}

juce::int64 now()
{
    return Clock::get().now();
}
}
