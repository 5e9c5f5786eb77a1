/*
 * Tests the About box: how its text is put together, how its size follows from text and links,
 * what the links open, and how the update toggle reads and writes its setting. The site address
 * comes from a test hook and is taken when a box is constructed, so tests set it just around
 * construction and clear it again. The hook is shared state, and a test that expects no address
 * relies on it being empty. Clicks are delivered through the message queue, so `pump` must run
 * before a result is checked. Opened pages and folders are collected in `opened`, which tests
 * clear between clicks.
 */
#include "UiFixtures.h"

#include "host/Roms.h"
#include "host/Updates.h"
#include "host/ui/AboutBox.h"

using namespace pelko;
using namespace pelko::test;

namespace
{
class AboutBoxTest : public UiTest
{
protected:
    // The id is also the key under which romfolder stores a location, so tests pass this same id
    // to setLocation.
    MachineInfo info()
    {
        MachineInfo m;
        m.id = "testsynth";
        m.name = "Test Synth";
        m.description = "Virtual analog synthesizer (2002)";
        return m;
    }
};

TEST_F(AboutBoxTest, NotesThatHoldTextJoinWithABlankLine)
{
    // A note of nothing but whitespace counts as empty, as the second row shows. The blank line
    // appears only when both notes hold text.
    const struct
    {
        const char* rom;
        const char* art;
        const char* joined;
    } table[] = {
        {"", "", ""},
        {" \n ", "\t", ""},
        {"Without a.bin: sound.", "", "Without a.bin: sound."},
        {"", "Artwork: none.", "Artwork: none."},
        {"Without a.bin: sound.", "Artwork: none.", "Without a.bin: sound.\n\nArtwork: none."},
    };
    for (const auto& row : table)
        EXPECT_EQ(ui::aboutNotes(row.rom, row.art), row.joined) << row.rom << "|" << row.art;
}

TEST_F(AboutBoxTest, BodyNamesBuildMachineFolderNotesThenNotice)
{
    const auto m = info();
    // A folder inside the home directory is shown with "~"; the path outside it, further down, is
    // shown in full.
    romfolder::setLocation(m.id, home.getChildFile("My ROMs"));
    const auto expectedHead = juce::String("tovrimandeska 0.1.1 beta\nTest Synth ") + ui::kDot
                              + " Virtual analog synthesizer (2002)\nROM folder: ~/My ROMs\n\n";
    // The head already ends in a blank line, so empty notes must add no second one before the
    // notice.
    EXPECT_EQ(ui::AboutBox::bodyText(m, {}), expectedHead + ui::kDisclaimer);
    EXPECT_EQ(ui::AboutBox::bodyText(m, "Rom note\n\nArt note"), expectedHead + "Rom note\n\nArt note\n\n" + ui::kDisclaimer);

    romfolder::setLocation(m.id, juce::File("/srv/roms"));
    EXPECT_TRUE(ui::AboutBox::bodyText(m, {}).contains("\nROM folder: /srv/roms\n\n"));
}

TEST_F(AboutBoxTest, BoxIs408WideAndAsHighAsItsTextAndLinks)
{
    updates::testhooks::setSiteBase("https://example.org/pelko");
    const auto m = info();
    ui::AboutBox shortBox(m, {});
    ui::AboutBox longBox(m, juce::String::repeatedString("A long note that wraps. ", 30));
    updates::testhooks::setSiteBase({});
    // The forum and the source repository are links only where the build names them.
    const int n = 5 + (juce::String(ui::kForumUrl).isNotEmpty() ? 1 : 0) + (juce::String(ui::kSourceUrl).isNotEmpty() ? 1 : 0);
    for (auto* box : {&shortBox, &longBox})
    {
        // 380 is the box width of 408 less 14 px on either side. Measuring with the same font and
        // width as the box gives the same line breaks, and so the same height.
        const auto h = ui::layoutOf(box->text, style::mono(13.0f), style::colours::ink, 380.0f).getHeight();
        EXPECT_EQ(box->textHeight, int(std::ceil(h)) + 12);
        EXPECT_EQ(box->getWidth(), 408);
        // The 62 px are 14 above the text, 6 before the toggle, 26 for the toggle and 16 left
        // below it. With a text height of 200 and five links the box is 200 + 110 + 62 = 372 high.
        EXPECT_EQ(box->getHeight(), box->textHeight + 22 * n + 62);
    }
    EXPECT_GT(longBox.getHeight(), shortBox.getHeight());

    // Links 22 px apart below the text, then the toggle after a 6 px gap.
    ASSERT_EQ(shortBox.links.size(), n);
    EXPECT_EQ(shortBox.links[0]->getBounds(), juce::Rectangle<int>(10, 14 + shortBox.textHeight, 244, 22));
    // With five links the last one starts 88 px below the first, and the row after it would start
    // at 110, where the toggle's gap begins.
    EXPECT_EQ(shortBox.links[n - 1]->getY(), 14 + shortBox.textHeight + (n - 1) * 22);
    EXPECT_EQ(shortBox.check.getBounds(), juce::Rectangle<int>(14, 14 + shortBox.textHeight + n * 22 + 6, 380, 26));
}

TEST_F(AboutBoxTest, WithoutAnAddressThereIsNoLinkAndNoUpdateCheck)
{
    // Guards the premise: an address left behind by another test would make the checks below
    // meaningless.
    ASSERT_TRUE(updates::siteBase().isEmpty());
    {
        // Stores the check as on, so that the toggle shown as off below can only come from the
        // missing address.
        auto s = settings();
        s->setValue(keys::updateCheck, true);
        s->saveIfNeeded();
    }
    ui::AboutBox box(info(), {});
    // Only "Show ROM folder" is left; the box has no empty rows.
    ASSERT_EQ(box.links.size(), 1 + (juce::String(ui::kForumUrl).isNotEmpty() ? 1 : 0)
                                    + (juce::String(ui::kSourceUrl).isNotEmpty() ? 1 : 0));
    EXPECT_EQ(box.links[0], &box.showFolder);
    // These links still exist as members but are hidden, and they take no row in the height
    // checked next.
    for (auto* link : {&box.guide, &box.home, &box.support, &box.licences})
        EXPECT_FALSE(link->isVisible());
    EXPECT_EQ(box.getHeight(), box.textHeight + 22 * box.links.size() + 62);

    // The toggle says why it is off and does nothing.
    EXPECT_EQ(box.check.getButtonText(), "No update check: this build has no update site");
    EXPECT_FALSE(box.check.getToggleState());
    EXPECT_FALSE(box.check.isEnabled());
    // triggerClick only posts a message, so without the pump the next check would pass before the
    // click had been handled.
    box.check.triggerClick();
    pump(20);
    EXPECT_FALSE(box.check.getToggleState());
    // The user's stored choice must survive: showing the toggle as off must not write "off" to the
    // settings.
    EXPECT_TRUE(settings()->getBoolValue(keys::updateCheck, false));
}

TEST_F(AboutBoxTest, LinksInOrderOpenTheirPages)
{
    updates::testhooks::setSiteBase("https://example.org/pelko");
    ui::AboutBox box(info(), {});
    // Cleared before any click, so the pages opened below prove that the box kept the address it
    // was built with.
    updates::testhooks::setSiteBase({});
    EXPECT_EQ(box.home.getButtonText(), "example.org/pelko");
    // In display order; the forum and source links only where the build names their addresses.
    juce::StringArray texts{"Show ROM folder", "User guide", "example.org/pelko", "Help and support"};
    if (juce::String(ui::kForumUrl).isNotEmpty())
        texts.add("Forum");
    texts.add("Credits and licences");
    if (juce::String(ui::kSourceUrl).isNotEmpty())
        texts.add("Source code");
    juce::StringArray shown;
    for (auto* link : box.links)
        shown.add(link->getButtonText());
    EXPECT_EQ(shown, texts);

    // Only the guide's path holds the plug-in's name; the support and licence pages sit directly
    // under the site address.
    const std::pair<juce::HyperlinkButton*, juce::String> paths[] = {
        {&box.guide, "/tovrimandeska/guide"}, {&box.support, "/support"}, {&box.licences, "/licences"}};
    for (const auto& [link, path] : paths)
    {
        // Emptied for each link, so that a count of one belongs to this click alone.
        opened.clear();
        link->triggerClick();
        pump(20);
        ASSERT_EQ(opened.size(), 1u) << path;
        EXPECT_EQ(opened[0].first, ui::OpenHow::browser);
        EXPECT_EQ(opened[0].second, "https://example.org/pelko" + path);
    }
    // Both buttons exist in every build. Where the address is empty the button is not listed, and
    // clicking it must open nothing.
    const std::pair<juce::HyperlinkButton*, juce::String> others[] = {{&box.forum, ui::kForumUrl},
                                                                      {&box.source, ui::kSourceUrl}};
    for (const auto& [link, url] : others)
    {
        opened.clear();
        link->triggerClick();
        pump(20);
        EXPECT_EQ(opened.size(), url.isEmpty() ? 0u : 1u) << url;
    }

    // Without a site base the build has no pages: nothing opens.
    ui::AboutBox bare(info(), {});
    opened.clear();
    bare.guide.triggerClick();
    pump(20);
    EXPECT_TRUE(opened.empty());
}

TEST_F(AboutBoxTest, ShowRomFolderCreatesOnlyTheDefaultFolder)
{
    const auto m = info();
    const auto fallback = romfolder::defaultLocation();
    // If the folder were already there, finding it after the click would not show that the click
    // created it.
    ASSERT_FALSE(fallback.exists());
    {
        ui::AboutBox box(m, {});
        box.showFolder.triggerClick();
        pump(20);
        EXPECT_TRUE(fallback.isDirectory());
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].second, fallback.getFullPathName());
    }
    opened.clear();
    const auto elsewhere = root.getChildFile("not-there");
    // A location set by the user that does not exist is neither created nor opened.
    romfolder::setLocation(m.id, elsewhere);
    ui::AboutBox box(m, {});
    box.showFolder.triggerClick();
    pump(20);
    EXPECT_FALSE(elsewhere.exists());
    EXPECT_TRUE(opened.empty());
}

TEST_F(AboutBoxTest, ToggleShowsAndWritesTheDailyCheckAtOnce)
{
    // The toggle is enabled only with a site address; without one the clicks below would change
    // nothing.
    updates::testhooks::setSiteBase("https://example.org/pelko");
    // Absent counts as on.
    settingsFile.deleteFile();
    {
        ui::AboutBox box(info(), {});
        EXPECT_TRUE(box.check.getToggleState());
        box.check.triggerClick();
        pump(20);
        EXPECT_FALSE(box.check.getToggleState());
        // Written and saved at once: a new reader sees it while the box is still open.
        juce::PropertiesFile::Options o;
        // A separate PropertiesFile reads from disk, so a value that was changed in memory but not
        // saved would go unseen here. JUCE stores false as "0".
        juce::PropertiesFile fresh(settingsFile, o);
        EXPECT_EQ(fresh.getValue(keys::updateCheck), "0");
    }
    // A second box must start from the saved "off", and its click must turn the check back on.
    ui::AboutBox reopened(info(), {});
    EXPECT_FALSE(reopened.check.getToggleState());
    reopened.check.triggerClick();
    pump(20);
    EXPECT_TRUE(settings()->getBoolValue(keys::updateCheck, false));
    updates::testhooks::setSiteBase({});
}
}
