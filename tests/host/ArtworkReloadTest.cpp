/*
 * Checks how a living PelkoProcessor picks up changes to the artwork files in its ROM folder. The
 * tests set a catalogue, build a host, then write, move or delete files and call reloadArtwork,
 * which returns whether the artwork found differs from the last search. A change raises
 * artworkGeneration, notifies the change listeners, renews artworkStatus and hands the marks to a
 * machine that is an ArtworkUser. The fingerprint and the status note are also checked directly,
 * without a host.
 */
#include "ArtworkFixtures.h"
#include "HostProcessorFixtures.h"

#include "host/Artwork.h"
#include "host/PelkoProcessor.h"

#include <gtest/gtest.h>

namespace
{
using pelko::test::ChangeCounter;
using pelko::test::HostProcessorTest;
using pelko::test::packWithMark;
using pelko::test::pumpMessages;
using pelko::test::svg;
using pelko::test::testEntry;
using pelko::test::viruscArtwork;

// A machine that takes brand marks.
class ArtMachine : public pelko::test::TestMachine, public pelko::ArtworkUser
{
public:
    ArtMachine() : TestMachine(2) {}
    void setArtwork(pelko::Artwork artwork) override
    {
        // Counts the calls, so a test can tell a new handover from marks that were there before.
        ++handedOver;
        marks = std::move(artwork.marks);
    }
    int handedOver = 0;
    std::vector<pelko::Mark> marks;
};

// SHA-1 of no bytes, which the fingerprint shows in the pack's line when no pack was found.
const juce::String kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// The rectangle has no id: a place file is assigned by its file name, while a pack's marks are
// found by element id.
juce::MemoryBlock placeSvg()
{
    return svg("<rect x=\"1\" y=\"1\" width=\"8\" height=\"8\" fill=\"black\"/>");
}

class ArtworkReload : public HostProcessorTest
{
protected:
    // "virusc" with the Virus C's artwork spec; artUser makes its machine an artwork user.
    void catalogue(bool artUser)
    {
        auto entry = testEntry("virusc", 2);
        entry.artwork = viruscArtwork();
        if (artUser)
            entry.create = [this](const pelko::RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
                auto m = std::make_unique<ArtMachine>();
                // Not owned: the unique_ptr returned below owns the machine. The pointer is good
                // only as long as that machine lives, and the next machine created replaces it.
                art = m.get();
                return m;
            };
        useCatalogue({entry});
    }

    // Calls reloadArtwork, checks its result and returns how many change messages that one call
    // caused.
    int reloadCounting(PelkoProcessor& host, bool expected)
    {
        ChangeCounter changes;
        host.addChangeListener(&changes);
        // Change messages arrive asynchronously. Those left over from building the host are
        // delivered first and then discarded by zeroing the count.
        pumpMessages(20);
        changes.count = 0;
        EXPECT_EQ(host.reloadArtwork(), expected);
        pumpMessages(50);
        // The counter is a local object, so it must leave the host before it goes out of scope.
        host.removeChangeListener(&changes);
        return changes.count;
    }

    ArtMachine* art = nullptr;
};

TEST_F(ArtworkReload, NothingInstalledReloadsNothing)
{
    // The entry needs fw.bin, which is not in the folder, so the host gets no machine and the pack
    // written later is not taken up.
    auto entry = testEntry("virusc", 1, {pelko::test::romSpec("fw.bin", pelko::test::pattern(100, 1))});
    useCatalogue({entry});
    PelkoProcessor host;
    ASSERT_EQ(host.machine, nullptr);
    write("roms/virusc.svg", packWithMark());
    EXPECT_EQ(reloadCounting(host, false), 0);
    EXPECT_EQ(host.artworkGeneration, 0);
}

TEST_F(ArtworkReload, UnchangedFilesReloadOnceAtMost)
{
    catalogue(true);
    PelkoProcessor host;
    EXPECT_EQ(reloadCounting(host, false), 0);   // the creation already saw this folder
    write("roms/virusc.svg", packWithMark());
    EXPECT_EQ(reloadCounting(host, true), 1);
    // Same paths and same contents as in the reload before: no message, no new generation and no
    // second handover.
    EXPECT_EQ(reloadCounting(host, false), 0);
    EXPECT_EQ(host.artworkGeneration, 1);
    EXPECT_EQ(art->handedOver, 1);
    ASSERT_EQ(art->marks.size(), 1u);
    EXPECT_EQ(art->marks[0].id, "access");
    EXPECT_EQ(host.artworkStatus, "Artwork: virusc.svg.");
}

TEST_F(ArtworkReload, MovingThePackChangesItsPath)
{
    catalogue(true);
    write("roms/virusc.svg", packWithMark());
    PelkoProcessor host;
    EXPECT_FALSE(host.reloadArtwork());
    // The contents stay the same and only the path differs, which is enough because the
    // fingerprint covers paths too.
    roms.getChildFile("virusc.svg").moveFileTo(folder("roms/sub").getChildFile("virusc.svg"));
    EXPECT_TRUE(host.reloadArtwork());
    EXPECT_EQ(host.artworkStatus, "Artwork: sub/virusc.svg.");
}

TEST_F(ArtworkReload, RemovingTheOnlyPackLeavesTheNothingFoundNote)
{
    catalogue(true);
    PelkoProcessor host;
    write("roms/virusc.svg", packWithMark("virus_c"));
    ASSERT_TRUE(host.reloadArtwork());
    ASSERT_EQ(art->marks.size(), 1u);
    roms.getChildFile("virusc.svg").deleteFile();
    EXPECT_TRUE(host.reloadArtwork());
    EXPECT_TRUE(art->marks.empty());
    // The second handover carries an empty list, so the machine drops the marks it was showing.
    EXPECT_EQ(art->handedOver, 2);
    EXPECT_EQ(host.artworkStatus,
              "No artwork: the panel's brand marks come from your own files, named like tovrimandeska-maker.svg, "
              "in your ROM folder (ROMs on the bar lists them).");
}

TEST_F(ArtworkReload, AMachineThatIsNoArtworkUserStillCountsTheChange)
{
    catalogue(false);
    PelkoProcessor host;
    // A place file alone, without a pack, also counts as artwork.
    write("roms/artwork/virusc/name.svg", placeSvg());
    EXPECT_EQ(reloadCounting(host, true), 1);
    EXPECT_EQ(host.artworkGeneration, 1);
    EXPECT_EQ(host.artworkStatus, "Artwork: 1 of 3 places from artwork/virusc/.");
}

TEST_F(ArtworkReload, ReloadPinsTheFolderWhereArtworkWasFound)
{
    catalogue(true);
    // Without the override the host takes its ROM folder from the settings, which is what this
    // test is about.
    pelko::testhooks::setRomFolderOverride({});
    {
        auto s = pelko::settings();
        s->setValue("romFolder", roms.getFullPathName());
        s->saveIfNeeded();
    }
    PelkoProcessor host;
    // The folder held no artwork when the host was built, so nothing was pinned for this machine
    // yet.
    EXPECT_FALSE(pelko::settings()->containsKey("romFolder.virusc"));
    write("roms/virusc.svg", packWithMark());
    EXPECT_TRUE(host.reloadArtwork());
    EXPECT_EQ(pelko::settings()->getValue("romFolder.virusc"), roms.getFullPathName());
}

TEST_F(ArtworkReload, FingerprintLines)
{
    pelko::romfolder::ArtworkFound found;
    // The pack's line is there even without a pack: an empty path, a space and the hash.
    EXPECT_EQ(PelkoProcessor::fingerprint(found), " " + kEmptySha1);

    found.pack = juce::MemoryBlock("abc", 3);
    found.packPath = "virusc.svg";
    pelko::PlaceFile place;
    place.key = "maker";
    place.path = "artwork/virusc/maker.svg";
    place.data = juce::MemoryBlock("abc", 3);
    found.places.push_back(place);
    // One line for each file, the pack first, as path, space and SHA-1 of the contents, with no
    // newline after the last. Equal contents give equal hashes, so the path keeps the lines apart.
    EXPECT_EQ(PelkoProcessor::fingerprint(found), "virusc.svg a9993e364706816aba3e25717850c26c9cd0d89d\n"
                                                  "artwork/virusc/maker.svg a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(ArtworkNote, Cases)
{
    auto place = [](const juce::String& key, const juce::String& path, bool loose) {
        pelko::PlaceFile p;
        p.key = key;
        p.path = path;
        p.data = juce::MemoryBlock("x", 1);
        // A loose file on disk has its file set; an entry inside an archive leaves it empty, and
        // the note then names the archive.
        if (loose)
            p.file = juce::File("/roms/" + path);
        return p;
    };
    auto withPack = [](pelko::romfolder::ArtworkFound f, const juce::String& path) {
        f.pack = juce::MemoryBlock("x", 1);
        f.packPath = path;
        return f;
    };
    const auto spec = viruscArtwork();
    auto noPlaces = spec;
    noPlaces.places.clear();
    auto noPrefix = spec;
    noPrefix.prefix = {};
    auto noPack = spec;
    noPack.packFile = {};
    const pelko::romfolder::ArtworkFound nothing;
    pelko::romfolder::ArtworkFound two;
    // One file in the place folder and one at the top of the ROM folder, so the note has to join
    // two sources.
    two.places = {place("maker", "artwork/virusc/maker.svg", true), place("tagline", "tovrimandeska-tagline.png", true)};
    pelko::romfolder::ArtworkFound zipped;
    // The note stops at the archive, dropping inner/, and the upper-case extension is kept as
    // found.
    zipped.places = {place("maker", "artwork/virusc.ZIP/inner/maker.svg", false)};
    pelko::romfolder::ArtworkFound all;
    // Three files from two folders: a/ is named once, and a backslash separates folders just as a
    // slash does.
    all.places = {place("maker", "a/maker.svg", true), place("name", "a/name.svg", true), place("tagline", "a\\b\\tagline.svg", true)};

    struct Case
    {
        const char* name;
        pelko::ArtworkSpec spec;
        pelko::romfolder::ArtworkFound found;
        juce::String note;
    };
    // The first case shows that a spec without a pack file name gives an empty note, even when
    // places and a pack were found. In the fourth, with no prefix to build an example file name
    // from, the note points to the place folder instead.
    const std::vector<Case> cases = {
        {"no pack file name", noPack, withPack(two, "virusc.svg"), ""},
        {"no places, a pack", noPlaces, withPack(nothing, "x/virusc.svg"), "Artwork: x/virusc.svg."},
        {"no places, no pack", noPlaces, nothing, "No artwork pack: the panel's brand marks come from virusc.svg in your ROM folder."},
        {"nothing found, no prefix", noPrefix, nothing,
         "No artwork: the panel's brand marks come from your own files, in artwork/virusc/ in your ROM folder (ROMs on the bar lists them)."},
        {"a pack but no place file", spec, withPack(nothing, "virusc.zip/virusc.svg"), "Artwork: virusc.zip/virusc.svg."},
        {"place folder and top of the ROM folder", spec, two,
         "Artwork: 2 of 3 places from artwork/virusc/ and your ROM folder."},
        {"the others from the pack", spec, withPack(two, "p/virusc.svg"),
         "Artwork: 2 of 3 places from artwork/virusc/ and your ROM folder, the others from p/virusc.svg."},
        {"place archive", spec, zipped, "Artwork: 1 of 3 places from artwork/virusc.ZIP."},
        {"all places, pack not mentioned", spec, withPack(all, "virusc.svg"), "Artwork: 3 of 3 places from a/ and a\\b\\."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PelkoProcessor::artworkNote(c.spec, c.found), c.note);
    }
}

// The three notes of the Virus C, from real searches.
TEST_F(ArtworkReload, TheVirusCNotes)
{
    catalogue(true);
    {
        // Each host lives in its own scope, so the next one searches the folder afresh when it is
        // built.
        PelkoProcessor host;
        EXPECT_EQ(host.artworkStatus, "No artwork: the panel's brand marks come from your own files, named like "
                                      "tovrimandeska-maker.svg, in your ROM folder (ROMs on the bar lists them).");
    }
    write("roms/artwork/virusc/maker.svg", placeSvg());
    {
        PelkoProcessor host;
        // Written after the host was built, so the pack is first seen by the reload, while
        // maker.svg was already there at creation.
        write("roms/virusc.svg", packWithMark());
        EXPECT_TRUE(host.reloadArtwork());
        EXPECT_EQ(host.artworkStatus, "Artwork: 1 of 3 places from artwork/virusc/, the others from virusc.svg.");
    }
    write("roms/artwork/virusc/name.svg", placeSvg());
    write("roms/artwork/virusc/tagline.svg", placeSvg());
    // All three places now have their own file. The pack is still in the folder, but the note
    // leaves it out because no place depends on it.
    PelkoProcessor host;
    EXPECT_EQ(host.artworkStatus, "Artwork: 3 of 3 places from artwork/virusc/.");
}
}
