/*
 * Composes the About popover's text and links once, in the constructor, and fixes the popover's
 * size from them. bodyText builds the text, a local table decides which links appear, and paint
 * and resized then work from what the constructor stored. Both depend on textHeight and links, so
 * either one changing later would need a new size. aboutNotes prepares the notes argument before
 * the box is made.
 */
#include "host/ui/AboutBox.h"

#include "host/Roms.h"
#include "host/Settings.h"
#include "host/Updates.h"

namespace pelko::ui
{
namespace
{
void showRomFolder(const juce::String& machineId)
{
    const auto folder = romfolder::location(machineId);
    // Only the default folder is created on demand. A chosen folder that has gone is not
    // recreated, and then nothing opens.
    if (folder.getFullPathName().equalsIgnoreCase(romfolder::defaultLocation().getFullPathName()))
        folder.createDirectory();
    if (folder.isDirectory())
        open(OpenHow::reveal, folder.getFullPathName());
}
}

juce::String aboutNotes(const juce::String& romNote, const juce::String& artworkNote)
{
    juce::StringArray notes;
    // Trimming is only the test: a note with text is added as it stands, and a blank one leaves no
    // stray gap.
    for (const auto& note : {romNote, artworkNote})
        if (note.trim().isNotEmpty())
            notes.add(note);
    return notes.joinIntoString("\n\n");
}

juce::String AboutBox::bodyText(const MachineInfo& info, const juce::String& notes)
{
    juce::String t;
    t << kBuildName << " " << kVersion << " " << kChannel << "\n";
    t << info.name << " " << kDot << " " << info.description << "\n";
    t << "ROM folder: " << shortPath(romfolder::location(info.id)) << "\n\n";
    if (notes.isNotEmpty())
        t << notes << "\n\n";
    t << kDisclaimer;
    return t;
}

AboutBox::AboutBox(const MachineInfo& info, const juce::String& notes)
{
    setLookAndFeel(&look.get());
    text = bodyText(info, notes);

    const auto base = updates::siteBase();
    struct Link
    {
        juce::HyperlinkButton& button;
        juce::String text, url;
    };
    const Link table[] = {
        {showFolder, "Show ROM folder", {}},
        {guide, "User guide", base + "/" + kBuildName + "/guide"},
        {home, base.fromFirstOccurrenceOf("://", false, false), base},
        {support, "Help and support", base + "/support"},
        {forum, "Forum", kForumUrl},
        {licences, "Credits and licences", base + "/licences"},
        {source, "Source code", kSourceUrl},
    };
    for (const auto& link : table)
    {
        // Only whole secure addresses are links: a build without a site base has no pages to show.
        const bool hasPage = link.url.startsWithIgnoreCase("https://");
        // The folder link is exempt because its empty address can never pass the test.
        if (&link.button != &showFolder && !hasPage)
            continue;
        link.button.setButtonText(link.text);
        link.button.setFont(style::mono(13.0f), false, juce::Justification::centredLeft);
        if (hasPage)
            link.button.onClick = [url = link.url] { open(OpenHow::browser, url); };
        // Holds just the links that were added, so the height below and resized count the same
        // rows.
        links.add(&link.button);
        addAndMakeVisible(link.button);
    }
    // The id is copied because info is only borrowed for the constructor.
    showFolder.onClick = [id = info.id] { showRomFolder(id); };

    if (base.isEmpty())
    {
        // Nothing to ask: the toggle says so and stays off, and the setting is left alone.
        check.setButtonText(kNoUpdateSite);
        check.setEnabled(false);
    }
    else
    {
        // A setting never stored counts as on. Filling the toggle in sends no notification.
        check.setToggleState(settings()->getBoolValue(keys::updateCheck, true), juce::dontSendNotification);
        check.onClick = [this] {
            auto s = settings();
            s->setValue(keys::updateCheck, juce::var(check.getToggleState()));
            s->saveIfNeeded();
        };
    }
    addAndMakeVisible(check);

    // 380 is the final width of 408 less the 28 of side margins, so paint wraps the text exactly
    // as measured here.
    textHeight = int(std::ceil(layoutOf(text, style::mono(13.0f), style::colours::ink, 380.0f).getHeight())) + 12;
    // With three links this is textHeight + 128: 28 of margins, 66 of rows, a 6 gap, 26 for the
    // toggle and 2 spare.
    setSize(408, textHeight + 22 * links.size() + 62);
}

AboutBox::~AboutBox()
{
    // The look is a member and is released after this body, so the component lets go of it first.
    setLookAndFeel(nullptr);
}

void AboutBox::paint(juce::Graphics& g)
{
    const float w = float(juce::jmax(0, getWidth() - 28));
    auto layout = layoutOf(text, style::mono(13.0f), style::colours::ink, w);
    layout.draw(g, {14.0f, 14.0f, float(getWidth() - 28), juce::jmax(0.0f, layout.getHeight())});
}

void AboutBox::resized()
{
    auto inner = getLocalBounds().reduced(14);
    inner.setSize(juce::jmax(0, inner.getWidth()), juce::jmax(0, inner.getHeight()));
    inner.removeFromTop(juce::jmin(textHeight, inner.getHeight()));
    for (auto* link : links)
    {
        const auto slice = inner.removeFromTop(22);
        link->setBounds(inner.getX() - 4, slice.getY(), 244, slice.getHeight());
    }
    inner.removeFromTop(6);
    check.setBounds(inner.getX(), inner.getY(), inner.getWidth(), juce::jmin(26, inner.getHeight()));
}
}
