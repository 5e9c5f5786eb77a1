/*
 * Runs the strip above the machine's panel: pills are placed from the right, and the brand,
 * machine text and status share what is left. resized records where the pills end in pillsLeft,
 * head derives the left-hand positions from that, and paint draws what head returns. A pill that
 * changes its text or visibility therefore needs resized before the repaint, as showRelease does
 * when the update checker reports. The popover methods build their content and pass it to launch,
 * which anchors it to the pill that was clicked.
 */
#include "host/ui/Bar.h"

#include "host/PelkoProcessor.h"
#include "host/ui/AboutBox.h"
#include "host/ui/Popovers.h"

using namespace pelko;
using namespace pelko::ui;

namespace
{
juce::Font tagFont()
{
    return style::mono(11.0f, true).withExtraKerningFactor(0.08f);
}

juce::String tagText(const RomSpec& rom)
{
    // A ROM without a mode name falls back to its file: "a.bin" gives "WITHOUT A.BIN".
    return (rom.mode.isNotEmpty() ? rom.mode : "Without " + rom.file).toUpperCase();
}
}

PelkoEditor::Bar::Bar(PelkoProcessor& p, const juce::String& text, int flashMs,
                      std::function<void(const juce::String&)> flashOp, std::function<void()> whatsNewOp)
    : processor(p), info(p.currentInfo), missing(p.missing), flashText(text), flash(std::move(flashOp)),
      whatsNew(std::move(whatsNewOp))
{
    about.onClick = [this] { showAbout(); };
    state.onClick = [this] { showState(); };
    roms.onClick = [this] { showRoms(); };
    update.onClick = [this] {
        if (whatsNew)
            whatsNew();
    };
    addAndMakeVisible(about);
    addAndMakeVisible(state);
    // These two start hidden. The ROMs pill shows when the machine lists ROMs or an artwork pack,
    // and showRelease decides on the update pill.
    addChildComponent(roms);
    addChildComponent(update);
    roms.setVisible(info != nullptr && (!info->roms.empty() || info->artwork.packFile.isNotEmpty()));
    if (!missing.empty())
    {
        roms.setButtonText("Add " + missing.front().label + kEllipsis);
        roms.kind = Pill::tinted;
        roms.colour = style::colours::warn;
    }
    // Picks up a release that is already known, and lays out the pills after the changes above.
    showRelease();
    // Listening starts before the check does, so its answer cannot go unheard.
    checker->addChangeListener(this);
    checker->startIfDue();
    if (flashText.isNotEmpty())
        startTimer(juce::jmax(1, flashMs));
}

PelkoEditor::Bar::~Bar()
{
    // The checker is shared and can outlive this bar, so the bar must not stay on its list.
    checker->removeChangeListener(this);
}

void PelkoEditor::Bar::showRelease()
{
    release = updates::newer();
    const juce::String text = juce::String(kBuildName) + " " + release.version + " is out";
    if (update.getButtonText() != text)
        update.setButtonText(text);
    // An empty version means there is nothing newer, and the half-empty text set above stays
    // hidden.
    update.setVisible(release.version.isNotEmpty());
    resized();
    repaint();
}

void PelkoEditor::Bar::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Refreshes release first, because popUpDue judges the stored copy. The constructor calls
    // showRelease directly, so building the bar does not itself raise the card.
    showRelease();
    if (updates::popUpDue(release) && whatsNew)
        whatsNew();
}

void PelkoEditor::Bar::timerCallback()
{
    // JUCE timers repeat until stopped, and the flash is to be cleared once.
    stopTimer();
    flashText.clear();
    repaint();
}

void PelkoEditor::Bar::resized()
{
    auto area = getLocalBounds().withTrimmedLeft(6).withTrimmedRight(6);
    area.setSize(juce::jmax(0, area.getWidth()), juce::jmax(0, area.getHeight()));
    // The order is the priority: About takes the right edge first, and Update gets whatever the
    // others leave.
    for (auto* pill : {&about, &state, &roms, &update})
    {
        if (!pill->isVisible())
            continue;
        const int e = pill->naturalWidth();
        // A pill keeps its natural width even when its slice is narrower, and is centred on the
        // slice: 60 wide on a slice of 20 overhangs by 20 on each side.
        const auto slice = area.removeFromRight(juce::jmin(e, area.getWidth()));
        pill->setBounds(slice.getX() + (slice.getWidth() - e) / 2, area.getY() + (area.getHeight() - 24) / 2, e, 24);
        area.removeFromRight(juce::jmin(8, area.getWidth()));
    }
    // The 8 gap after the last visible pill is already taken off here.
    pillsLeft = area.getX() + area.getWidth();
}

PelkoEditor::Bar::Head PelkoEditor::Bar::head() const
{
    using namespace style;
    Head h;
    // Leaves 12 at the left edge and 12 before the pills. Below 24 there is no room at all, and x0
    // slides left with the pills: pillsLeft 10 gives -2.
    h.avail = juce::jmax(0, pillsLeft - 24);
    if (pillsLeft < 24)
        h.x0 = pillsLeft - 12;
    const auto badgeFont = mono(10.0f, true).withExtraKerningFactor(0.08f);
    const juce::String badge = juce::String(kChannel).toUpperCase();
    h.slot = textWidth(mono(13.0f, true), kBuildName) + 8;
    h.brand = h.slot + 4;
    if (badge.isNotEmpty())
    {
        const int bw = textWidth(badgeFont, badge);
        h.badgeWidth = bw + 14;
        // A name 40 wide and badge text 30 wide give slot 48, badgeWidth 44 and brand 104, which
        // leaves 12 after the badge.
        h.brand = h.slot + bw + 26;
    }
    const juce::String name = info != nullptr ? info->name : juce::String();
    // The missing ROM's tag needs its box beside the machine text, so " emulation" and then the
    // brand give way to it as well, when that is enough; otherwise the note is left out.
    int tagRoom = 0;
    if (!missing.empty())
    {
        h.tagWidth = textWidth(tagFont(), tagText(missing.front())) + 18;
        // Room is kept for the tag only if it fits beside the bare name. Otherwise tagRoom stays 0
        // and the brand is not given up for nothing.
        if (textWidth(mono(13.0f), name) + 14 + h.tagWidth <= h.avail)
            tagRoom = h.tagWidth;
    }
    h.machineText = name + " emulation";
    // With avail 400, brand 104, tag 120, and text 180 wide in full or 100 as the bare name, the
    // full text needs 418 and is shortened. The brand then stays, as 338 fits.
    if (textWidth(mono(13.0f), h.machineText) + h.brand + 14 + tagRoom > h.avail)
        h.machineText = name;
    const int mw = textWidth(mono(13.0f), h.machineText);
    h.showBrand = h.brand + 14 + mw + tagRoom <= h.avail;
    // The last resort, when even the name alone is too wide: a smaller font, and then an ellipsis
    // in paint.
    if (!h.showBrand && mw + 14 > h.avail)
        h.machineSize = 11.0f;

    int left = h.avail;
    h.machineX = h.x0;
    if (h.showBrand)
    {
        h.machineX += h.brand;
        left -= h.brand;
    }
    // Measured again because machineSize may have changed. The cap keeps the status width from
    // going negative.
    h.machineWidth = juce::jmin(textWidth(mono(h.machineSize), h.machineText) + 14, juce::jmax(0, left));
    h.statusX = h.machineX + h.machineWidth;
    h.statusWidth = juce::jmax(0, left - h.machineWidth);
    // Tests the width really left over, so the tag is drawn whole or not at all.
    h.showTag = h.tagWidth > 0 && h.tagWidth <= h.statusWidth;
    return h;
}

void PelkoEditor::Bar::paint(juce::Graphics& g)
{
    using namespace style;
    const int W = getWidth(), H = juce::jmax(0, getHeight());
    g.fillAll(colours::panel);
    g.setColour(colours::rule);
    g.fillRect(0, H - 1, W, 1);

    const auto h = head();
    const auto badgeFont = mono(10.0f, true).withExtraKerningFactor(0.08f);
    const juce::String badge = juce::String(kChannel).toUpperCase();
    if (h.showBrand)
    {
        const int x0 = h.x0, slot = h.slot, badgeWidth = h.badgeWidth;
        g.setColour(colours::title);
        g.setFont(mono(13.0f, true));
        g.drawText(kBuildName, x0, 0, slot, H, juce::Justification::centredLeft, false);
        if (badge.isNotEmpty())
        {
            const juce::Rectangle<float> box(float(x0 + slot), float(H / 2 - 9), float(badgeWidth), 18.0f);
            g.setColour(colours::accent.withAlpha(juce::uint8(0x1F)));
            g.fillRoundedRectangle(box, 9.0f);
            g.setColour(colours::accent.withAlpha(juce::uint8(0x99)));
            g.drawRoundedRectangle(box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax(0.0f, box.getWidth() - 1.0f), 17.0f,
                                   9.0f, 1.0f);
            g.setColour(colours::accent);
            g.setFont(badgeFont);
            g.drawText(badge, box, juce::Justification::centred, false);
        }
    }

    g.setColour(colours::ink);
    g.setFont(mono(h.machineSize));
    g.drawText(h.machineText, h.machineX, 0, h.machineWidth, H, juce::Justification::centredLeft, true);
    int x = h.statusX, left = h.statusWidth;

    // A flash takes the place of the missing-ROM note until timerCallback clears it.
    if (flashText.isNotEmpty())
    {
        g.setColour(colours::ok);
        g.setFont(mono(12.0f));
        g.drawText(kTick + " " + flashText, x, 0, juce::jmax(0, left), H, juce::Justification::centredLeft, true);
    }
    else if (h.showTag)
    {
        const auto& rom = missing.front();
        const int tw = h.tagWidth;
        const juce::Rectangle<float> box(float(x), float(H / 2 - 11), float(tw), 22.0f);
        g.setColour(colours::warn.withAlpha(juce::uint8(0x1F)));
        g.fillRoundedRectangle(box, 11.0f);
        g.setColour(colours::warn.withAlpha(juce::uint8(0x99)));
        g.drawRoundedRectangle(box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax(0.0f, box.getWidth() - 1.0f), 21.0f,
                               11.0f, 1.0f);
        g.setColour(colours::warn);
        g.setFont(tagFont());
        g.drawText(tagText(rom), box, juce::Justification::centred, false);
        // The 12 gap after the tag is not part of showTag's test, so the step is capped: with 125
        // left and a tag of 120 it is 125, and the note gets no width.
        const int step = juce::jmin(juce::jmax(0, left), tw + 12);
        x += step;
        left -= step;
        g.setColour(colours::muted);
        g.setFont(mono(12.0f));
        g.drawText("Without its " + rom.label + ": " + rom.without, x, 0, juce::jmax(0, left), H,
                   juce::Justification::centredLeft, true);
    }
}

void PelkoEditor::Bar::showAbout()
{
    if (info == nullptr)
        return;
    launch(std::make_unique<AboutBox>(*info, aboutNotes(processor.romNote, processor.artworkStatus)), about);
}

void PelkoEditor::Bar::showState()
{
    launch(std::make_unique<StatePopover>(processor), state);
}

void PelkoEditor::Bar::showRoms()
{
    auto* top = getTopLevelComponent();
    // The popover's search hands the artwork it finds to the processor, off the message thread.
    auto popover = std::make_unique<RomsPopover>(processor, flash);
    popover->refresh();
    // Worked out at each opening, because it depends on the window's current height.
    const int maxHeight = Scroller::maxHeightFor(top->getHeight(), getHeight());
    launch(std::make_unique<Scroller>(std::move(popover), maxHeight), roms);
}

void PelkoEditor::Bar::launch(std::unique_ptr<juce::Component> content, juce::Component& anchor)
{
    auto* top = getTopLevelComponent();
    // The call-out is a child of the top-level component, so the pill's bounds are converted to
    // that component's coordinates. JUCE owns the content from here on and deletes the box when it
    // is dismissed.
    const auto area = top->getLocalArea(&anchor, anchor.getLocalBounds());
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(content), area, top);
    box.setArrowSize(16.0f);
    box.setLookAndFeel(&look.get());
}
