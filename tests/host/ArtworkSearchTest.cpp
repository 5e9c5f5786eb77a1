/*
 * Checks what a search of a ROM folder finds for one artwork spec: a pack, given as bytes and a
 * path, and for each place at most one file or archive entry. The tests lay out files below a
 * temporary folder, run findAllArtwork on it and compare the paths, which are relative to that
 * folder and run on through archive names. The pack is chosen by path order, a place by stages
 * searched one after another. Two more steps are tested here: addArtwork copies a result into a
 * RomSet, and removeBlankArtwork deletes an untouched built-in pack. The last test measures how
 * many bytes the process reads, so it needs /proc.
 */
#include "ArtworkFixtures.h"
#include "HostFixtures.h"

#include "host/ArtworkSearch.h"

#include <sys/stat.h>

namespace
{
using namespace pelko::test;
namespace rf = pelko::romfolder;

// Gives a test an empty roms folder of its own. The base set-up runs first because folder()
// creates its result below the temporary root made there.
class ArtworkSearch : public TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        roms = folder("roms");
    }

    // The folder handed to the search. Found paths are relative to it, while write() and folder()
    // take paths that begin with roms/.
    juce::File roms;
    // Constant, so a test that needs another pack name, no places or a built-in pack changes a
    // copy.
    const pelko::ArtworkSpec spec = viruscArtwork();
};

// The place folder is the pack file's name without its extension, below artwork: virusc.svg gives
// artwork/virusc, and a name without a dot is used whole. A place file is prefix, hyphen, key;
// with an empty prefix the hyphen goes too.
TEST_F(ArtworkSearch, NamingOfThePlaceFolderAndPlaceFiles)
{
    EXPECT_EQ(rf::placeFolder(roms, spec), roms.getChildFile("artwork/virusc"));
    auto noDot = spec;
    noDot.packFile = "brandpack";
    EXPECT_EQ(rf::placeFolder(roms, noDot), roms.getChildFile("artwork/brandpack"));
    EXPECT_EQ(rf::placeFileName(spec, "maker"), "tovrimandeska-maker");
    EXPECT_EQ(rf::placeFileName(viruscArtwork(""), "maker"), "maker");
}

// Loose files and archive entries compete in one list, and the path that sorts first wins. Depth
// gives no advantage either way.
TEST_F(ArtworkSearch, PackPathsSortByCodePoint)
{
    write("roms/virusc.svg", packWithMark());
    write("roms/a/virusc.svg", packWithMark("virus_c"));
    // The file at the top is not preferred: a/ sorts before virusc.svg. The bytes are compared
    // too, as the two packs differ in their mark.
    auto found = rf::findAllArtwork(roms, spec);
    EXPECT_EQ(found.packPath, "a/virusc.svg");
    EXPECT_EQ(found.pack, packWithMark("virus_c"));

    // 'A' is 65 and 'a' is 97, so this path now wins. If case were ignored, a/virusc.svg would
    // stay ahead, because '/' sorts before 'r'. The file name itself matches in either case.
    write("roms/Artwork Pack/VIRUSC.SVG", packWithMark("x"));
    write("roms/virusc.zip", makeZip({{"virusc.svg", packWithMark("y")}}));
    found = rf::findAllArtwork(roms, spec);
    EXPECT_EQ(found.packPath, "Artwork Pack/VIRUSC.SVG");

    // With both folders gone, the loose file and the archive entry first differ at 's' against
    // 'z', so the loose file comes first.
    roms.getChildFile("Artwork Pack").deleteRecursively();
    roms.getChildFile("a").deleteRecursively();
    EXPECT_EQ(rf::findAllArtwork(roms, spec).packPath, "virusc.svg");   // before virusc.zip/...
    roms.getChildFile("virusc.svg").deleteFile();
    EXPECT_EQ(rf::findAllArtwork(roms, spec).packPath, "virusc.zip/virusc.svg");
}

// To count as a pack, a file needs an svg root, whatever its prefix or case, and below that root a
// non-empty id on something with content, such as a path or a group that holds one. An id on the
// root itself does not count.
TEST_F(ArtworkSearch, OnlySvgDocumentsWithMarksArePacks)
{
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool isPack;
    } cases[] = {
        {"only empty groups with ids", svg("<g id=\"access\"/><g id=\"name\"></g>"), false},
        {"path with id inside group without id", svg("<g><path id=\"access\" d=\"M0 0 L1 1\"/></g>"), true},
        {"group with id and a child", svg("<g id=\"grp\"><path d=\"M0 0 L1 1\"/></g>"), true},
        {"ids only on the root", bytesOf("<svg id=\"root\"><path d=\"M0 0 L1 1\"/></svg>"), false},
        {"empty id", svg("<path id=\"\" d=\"M0 0 L1 1\"/>"), false},
        {"prefixed root", svg("<svg:path id=\"access\" d=\"M0 0 L1 1\"/>", "svg:svg"), true},
        {"upper-case root", svg("<path id=\"a\" d=\"M0 0 L1 1\"/>", "SVG"), true},
        {"html root", svg("<path id=\"access\" d=\"M0 0 L1 1\"/>", "html"), false},
        {"not xml", bytesOf("PK\x03\x04 not an svg"), false},
        {"empty file", juce::MemoryBlock(), false},
    };
    for (const auto& c : cases)
    {
        // Overwriting the one candidate means that a refused case has nothing else to fall back
        // on.
        write("roms/virusc.svg", c.bytes);
        const auto found = rf::findAllArtwork(roms, spec);
        // Path and bytes have to agree: a refused candidate leaves both empty, so a caller may
        // test either.
        EXPECT_EQ(found.packPath.isNotEmpty(), c.isPack) << c.what;
        EXPECT_EQ(found.pack.isEmpty(), !c.isPack) << c.what;
    }
}

// An archive named like the pack is searched for an entry named like the pack, in its subfolders
// too. If there is none, a single SVG of another name will do.
TEST_F(ArtworkSearch, PackArchives)
{
    write("roms/virusc.zip", makeZip({{"readme.txt", bytesOf("hi")}, {"logos/virusc.svg", packWithMark()}}));
    EXPECT_EQ(rf::findAllArtwork(roms, spec).packPath, "virusc.zip/logos/virusc.svg");

    // No entry is called virusc.svg, but there is just one SVG, so it is taken under its own name.
    write("roms/virusc.zip", makeZip({{"readme.txt", bytesOf("hi")}, {"brand/marks.SVG", packWithMark()}}));
    EXPECT_EQ(rf::findAllArtwork(roms, spec).packPath, "virusc.zip/brand/marks.SVG");

    // Two SVGs and neither named after the pack: nothing tells them apart, so the archive offers
    // no pack instead of its first entry.
    write("roms/virusc.zip", makeZip({{"one.svg", packWithMark()}, {"two.svg", packWithMark()}}));
    EXPECT_EQ(rf::findAllArtwork(roms, spec).packPath, "");

    roms.getChildFile("virusc.zip").deleteFile();
    write("roms/sub/VIRUSC.ZIP", makeZip({{"x/virusc.svg", packWithMark()}}));
    // other.zip sorts before sub/ and holds a well-named entry, so it would win if the archive's
    // own name were not checked.
    write("roms/other.zip", makeZip({{"virusc.svg", packWithMark()}}));   // not named like the pack
    EXPECT_EQ(rf::findAllArtwork(roms, spec).packPath, "sub/VIRUSC.ZIP/x/virusc.svg");
}

// The folder artwork/virusc and the archive beside it belong to the places, so a pack inside them
// is passed over. For a spec without places they are ordinary candidates.
TEST_F(ArtworkSearch, PlaceFolderAndArchiveAreNoPackCandidatesWhileThereArePlaces)
{
    write("roms/artwork/virusc/virusc.svg", packWithMark());
    write("roms/artwork/virusc.zip", makeZip({{"virusc.svg", packWithMark()}}));
    EXPECT_EQ(rf::findAllArtwork(roms, spec).packPath, "");

    auto noPlaces = spec;
    noPlaces.places.clear();
    const auto found = rf::findAllArtwork(roms, noPlaces);
    // '.' is 46 and '/' is 47, which puts the archive entry first.
    EXPECT_EQ(found.packPath, "artwork/virusc.zip/virusc.svg");   // before artwork/virusc/...
    EXPECT_TRUE(found.places.empty());
}

// For one key an SVG beats a PNG. File names match in either case, but the key is reported as the
// spec spells it and the path as the disk does.
TEST_F(ArtworkSearch, PlaceFilesFromTheFolderPreferSvg)
{
    write("roms/artwork/virusc/maker.png", png(imageWithBox(4, 4, {0, 0, 4, 4})));
    const auto makerSvg = write("roms/artwork/virusc/Maker.SVG", packWithMark());
    write("roms/artwork/virusc/sub/name.svg", packWithMark());   // not in the folder itself
    const auto result = rf::findAllArtwork(roms, viruscArtwork(""));
    // A search that went into sub would report name as a second place.
    ASSERT_EQ(result.places.size(), 1u);
    EXPECT_EQ(result.places[0].key, "maker");
    EXPECT_EQ(result.places[0].path, "artwork/virusc/Maker.SVG");
    // A place found as a plain file names that file; one found in an archive carries an empty
    // juce::File instead.
    EXPECT_EQ(result.places[0].file, makerSvg);
    EXPECT_EQ(result.places[0].data, packWithMark());
}

// An empty SVG ends the folder stage for its key: the sound PNG beside it is not tried, and the
// search moves on to the archive. Inside an archive the rule differs, as an empty entry there
// gives way to the next one.
TEST_F(ArtworkSearch, EmptyFolderFileHandsThePlaceToTheArchiveThenThePrefixedFiles)
{
    write("roms/artwork/virusc/maker.svg", juce::MemoryBlock());
    write("roms/artwork/virusc/maker.png", png(imageWithBox(4, 4, {0, 0, 4, 4})));
    const auto prefixed = write("roms/deep/TOVRIMANDESKA-MAKER.png", png(imageWithBox(8, 8, {0, 0, 8, 8})));

    // There is no archive yet, so the prefixed file answers, two stages later and with its name in
    // capitals.
    auto result = rf::findAllArtwork(roms, spec);
    ASSERT_EQ(result.places.size(), 1u);
    EXPECT_EQ(result.places[0].path, "deep/TOVRIMANDESKA-MAKER.png");
    EXPECT_EQ(result.places[0].file, prefixed);

    // The archive stage now comes before the prefixed file. Within it the SVG wins, although the
    // PNG is listed first and lies higher up.
    write("roms/artwork/virusc.zip", makeZip({{"maker.png", bytesOf("png bytes")}, {"set/MAKER.svg", packWithMark()}}));
    result = rf::findAllArtwork(roms, spec);
    ASSERT_EQ(result.places.size(), 1u);
    EXPECT_EQ(result.places[0].path, "artwork/virusc.zip/set/MAKER.svg");
    EXPECT_EQ(result.places[0].file, juce::File());
    EXPECT_EQ(result.places[0].data, packWithMark());

    // Without a prefix, the prefixed files are not looked at.
    roms.getChildFile("artwork/virusc.zip").deleteFile();
    // maker.png is still in the folder but stays hidden behind the empty maker.svg, so with the
    // archive gone nothing is left.
    EXPECT_TRUE(rf::findAllArtwork(roms, viruscArtwork("")).places.empty());
}

// In the place archive every SVG entry comes before any PNG entry, whatever the archive
// order, and an empty entry is passed over for the next one.
TEST_F(ArtworkSearch, PlaceArchiveEntriesSvgFirstSkippingEmptyOnes)
{
    const auto pngBytes = png(imageWithBox(4, 4, {0, 0, 4, 4}));
    // A stem runs up to the last dot, so maker.svg.png has the stem maker.svg and does not match
    // maker. In the second row the empty SVG gives way even to a PNG.
    const struct
    {
        const char* what;
        std::vector<ZipItem> entries;
        const char* path;   // empty: the place is not found
    } cases[] = {
        {"png listed first", {{"maker.png", pngBytes}, {"x/maker.svg", packWithMark()}}, "artwork/virusc.zip/x/maker.svg"},
        {"empty svg, then png", {{"maker.svg", {}}, {"MAKER.PNG", pngBytes}}, "artwork/virusc.zip/MAKER.PNG"},
        {"empty svg, then svg", {{"a/maker.svg", {}}, {"b/maker.svg", packWithMark()}, {"maker.png", pngBytes}},
         "artwork/virusc.zip/b/maker.svg"},
        {"only empty entries", {{"maker.svg", {}}, {"maker.png", {}}}, ""},
        {"other stems only", {{"makers.svg", packWithMark()}, {"maker.svg.png", pngBytes}}, ""},
    };
    for (const auto& c : cases)
    {
        write("roms/artwork/virusc.zip", makeZip(c.entries));
        const auto found = rf::findAllArtwork(roms, viruscArtwork(""));
        if (juce::String(c.path).isEmpty())
        {
            EXPECT_TRUE(found.places.empty()) << c.what;
            continue;
        }
        // This has to stop the test, because the lines below index the first place.
        ASSERT_EQ(found.places.size(), 1u) << c.what;
        EXPECT_EQ(found.places[0].key, "maker");
        EXPECT_EQ(found.places[0].path, c.path) << c.what;
        EXPECT_EQ(found.places[0].file, juce::File()) << c.what;
    }
}

// The stages in order: the place folder (a PNG there beats an SVG in a later stage), the place
// archive, then the prefixed files anywhere.
TEST_F(ArtworkSearch, PlaceFolderThenPlaceArchiveThenPrefixedFiles)
{
    const auto pngBytes = png(imageWithBox(4, 4, {0, 0, 4, 4}));
    const struct
    {
        const char* what;
        bool inFolder, inArchive, prefixed;
        const char* path;
    } cases[] = {
        {"all three", true, true, true, "artwork/virusc/maker.png"},
        {"archive and prefixed", false, true, true, "artwork/virusc.zip/maker.svg"},
        {"prefixed only", false, false, true, "x/tovrimandeska-maker.svg"},
        {"folder only", true, false, false, "artwork/virusc/maker.png"},
    };
    for (const auto& c : cases)
    {
        // Clears what the row before left behind; a leftover in an earlier stage would otherwise
        // answer for this row.
        roms.deleteRecursively(false);
        roms.createDirectory();
        if (c.inFolder)
            write("roms/artwork/virusc/maker.png", pngBytes);
        if (c.inArchive)
            write("roms/artwork/virusc.zip", makeZip({{"maker.svg", packWithMark()}}));
        if (c.prefixed)
            write("roms/x/tovrimandeska-maker.svg", packWithMark());
        const auto found = rf::findAllArtwork(roms, spec);
        ASSERT_EQ(found.places.size(), 1u) << c.what;
        EXPECT_EQ(found.places[0].path, c.path) << c.what;
    }
}

// Among prefixed files for one key, the first path wins with case ignored, so a/ comes before B/.
// By code point 'B' (66) would come before 'a' (97), so this is not the order used for pack paths.
TEST_F(ArtworkSearch, PrefixedFilesAnywhereSortedIgnoringCase)
{
    write("roms/B/tovrimandeska-name.svg", packWithMark("b"));
    write("roms/a/tovrimandeska-name.svg", packWithMark("a"));
    write("roms/x/y/tovrimandeska-NAME.PNG", png(imageWithBox(2, 2, {0, 0, 2, 2})));
    write("roms/c/tovrimandeska-tagline.png", png(imageWithBox(2, 2, {0, 0, 2, 2})));
    write("roms/tovrimandeskamaker.svg", packWithMark());   // no "-": not a prefixed file

    const auto result = rf::findAllArtwork(roms, spec);
    // Three files compete for name and give one entry; tagline gives the other. The file for maker
    // lacks its hyphen, so that place stays out.
    ASSERT_EQ(result.places.size(), 2u);
    EXPECT_EQ(result.places[0].key, "name");
    EXPECT_EQ(result.places[0].path, "a/tovrimandeska-name.svg");
    EXPECT_EQ(result.places[1].key, "tagline");
    EXPECT_EQ(result.places[1].path, "c/tovrimandeska-tagline.png");

    // Once both better paths are gone, the PNG two folders down is taken, which shows that depth
    // and a capital extension do not rule it out.
    roms.getChildFile("a").deleteRecursively();
    roms.getChildFile("B").deleteRecursively();
    EXPECT_EQ(rf::findAllArtwork(roms, spec).places[0].path, "x/y/tovrimandeska-NAME.PNG");
}

// A missing folder, a plain file and a default juce::File all give an empty result, so a caller
// need not check the folder first.
TEST_F(ArtworkSearch, MissingOrPlainFileFolderFindsNothing)
{
    for (const auto& f : {root.getChildFile("nope"), write("file", bytesOf("x")), juce::File()})
    {
        const auto found = rf::findAllArtwork(f, spec);
        EXPECT_TRUE(found.pack.isEmpty());
        EXPECT_TRUE(found.packPath.isEmpty());
        EXPECT_TRUE(found.places.empty());
    }
}

// Both links lead back to roms, so a walk that followed them unguarded would not end. Files must
// also be reported by their direct path: again/x/virusc.svg would sort before x/virusc.svg if the
// links added candidates.
TEST_F(ArtworkSearch, SymbolicLinkCyclesEndTheSearch)
{
    ASSERT_TRUE(roms.createSymbolicLink(roms.getChildFile("again"), true));
    folder("roms/x");
    ASSERT_TRUE(roms.createSymbolicLink(roms.getChildFile("x/up"), true));
    write("roms/x/virusc.svg", packWithMark());
    write("roms/x/tovrimandeska-tagline.svg", packWithMark());
    const auto found = rf::findAllArtwork(roms, spec);
    EXPECT_EQ(found.packPath, "x/virusc.svg");
    ASSERT_EQ(found.places.size(), 1u);
    EXPECT_EQ(found.places[0].path, "x/tovrimandeska-tagline.svg");
}

// Opening a pipe for reading blocks until something opens it for writing, so a search that tried
// would hang here.
TEST_F(ArtworkSearch, PipesAreNeverOpened)
{
    folder("roms/artwork/virusc");
    // Covers the names the stages look for: pack, pack archive, place file, place archive and
    // prefixed file.
    for (const char* name : {"roms/virusc.svg", "roms/virusc.zip", "roms/artwork/virusc/maker.svg", "roms/artwork/virusc.zip",
                             "roms/tovrimandeska-name.svg"})
        ASSERT_EQ(::mkfifo(root.getChildFile(name).getFullPathName().toRawUTF8(), 0600), 0) << name;
    write("roms/sub/virusc.svg", packWithMark());
    const auto found = rf::findAllArtwork(roms, spec);
    EXPECT_EQ(found.packPath, "sub/virusc.svg");
    EXPECT_TRUE(found.places.empty());

    auto blankSpec = spec;
    blankSpec.builtInPack = "";
    // Looking for a blank pack means looking at the same top file, so this call has to pass over
    // the pipe as well and leave it in place.
    rf::removeBlankArtwork(roms, blankSpec);
    EXPECT_TRUE(roms.getChildFile("virusc.svg").exists());
}

// Patterned bytes and an empty file are no zip archives. They count as archives without entries,
// and the search still returns normally.
TEST_F(ArtworkSearch, CorruptArchivesOfferNothing)
{
    write("roms/virusc.zip", pelko::test::pattern(3000, 4));
    write("roms/artwork/virusc.zip", juce::MemoryBlock());
    const auto found = rf::findAllArtwork(roms, spec);
    EXPECT_TRUE(found.pack.isEmpty());
    EXPECT_TRUE(found.places.empty());
}

// The pack is stored under the spec's pack file name, a place under artwork/ and its key. Existing
// entries with those keys are replaced in both maps, and other keys are left alone.
TEST_F(ArtworkSearch, AddArtworkWritesItsKeysWithEmptySources)
{
    rf::ArtworkFound found;
    found.places.push_back({"maker", bytesOf("m"), "artwork/virusc/maker.svg", roms.getChildFile("artwork/virusc/maker.svg")});
    found.places.push_back({"tagline", bytesOf("t"), "x.zip/tagline.png", {}});
    pelko::RomSet set;
    set.data["virus_c_660x368.bin"] = bytesOf("rom");
    set.sources["virus_c_660x368.bin"] = roms.getChildFile("rom");
    // An older entry with a source, to show that neither its bytes nor its source survive.
    set.data["artwork/maker"] = bytesOf("old");
    set.sources["artwork/maker"] = roms;

    rf::addArtwork(set, spec, found);
    // The ROM, maker and tagline make three. The old maker was replaced, not added to, and an
    // empty pack makes no virusc.svg key.
    EXPECT_EQ(set.data.size(), 3u);
    EXPECT_EQ(set.sources.size(), 3u);
    EXPECT_EQ(set.data.count("virusc.svg"), 0u);
    EXPECT_EQ(set.data.at("artwork/maker"), bytesOf("m"));
    EXPECT_EQ(set.data.at("artwork/tagline"), bytesOf("t"));
    // The source is cleared even though this place was found as a plain file and its entry names
    // it.
    EXPECT_EQ(set.sources.at("artwork/maker"), juce::File());
    EXPECT_EQ(set.sources.at("artwork/tagline"), juce::File());
    EXPECT_EQ(set.sources.at("virus_c_660x368.bin"), roms.getChildFile("rom"));

    found.pack = packWithMark();
    rf::addArtwork(set, spec, found);
    EXPECT_EQ(set.data.at("virusc.svg"), packWithMark());
    EXPECT_EQ(set.sources.at("virusc.svg"), juce::File());
}

// The built-in text has its \r\n turned into \n before the comparison, the file's text does not. A
// file with \n therefore matches, while one that equals the built-in string byte for byte does not
// and is kept.
TEST_F(ArtworkSearch, RemoveBlankArtworkDeletesOnlyTheUnchangedBuiltInPack)
{
    auto blankSpec = spec;
    blankSpec.builtInPack = "<svg>\r\n<g id=\"a\"/>\r\n</svg>\r\n";
    const struct
    {
        const char* what;
        juce::String text;
        bool deleted;
    } cases[] = {
        {"built-in text with \\n line ends", "<svg>\n<g id=\"a\"/>\n</svg>\n", true},
        {"one character differs", "<svg>\n<g id=\"b\"/>\n</svg>\n", false},
        {"keeps \\r\\n line ends", "<svg>\r\n<g id=\"a\"/>\r\n</svg>\r\n", false},
    };
    for (const auto& c : cases)
    {
        // Written again for each row, since a match deletes it.
        const auto file = write("roms/virusc.svg", c.text);
        rf::removeBlankArtwork(roms, blankSpec);
        EXPECT_EQ(!file.exists(), c.deleted) << c.what;
    }

    // The same text in UTF-16 after a byte-order mark is the blank pack too; bytes that are not
    // UTF-8 (read past their end before) are not.
    juce::MemoryOutputStream utf16;
    // The two flags ask for UTF-16 and a byte-order mark; the null line ending leaves each \n as
    // it is.
    utf16.writeText("<svg>\n<g id=\"a\"/>\n</svg>\n", true, true, nullptr);
    const auto wide = write("roms/virusc.svg", utf16.getMemoryBlock());
    rf::removeBlankArtwork(roms, blankSpec);
    EXPECT_FALSE(wide.exists());
    // \xe9 announces a three-byte character but a quote follows, and the final \xc3 announces a
    // second byte that is not there. A decoder that trusted these lead bytes would read beyond the
    // block.
    const std::string latin1 = "<svg>\n<g id=\"\xe9\"/>\n</svg>\xc3";
    const auto odd = write("roms/virusc.svg", juce::MemoryBlock(latin1.data(), latin1.size()));
    rf::removeBlankArtwork(roms, blankSpec);
    EXPECT_TRUE(odd.exists());

    // Only at the top of the folder, and never for a spec without a built-in pack.
    const auto nested = write("roms/sub/virusc.svg", juce::String("<svg>\n<g id=\"a\"/>\n</svg>\n"));
    rf::removeBlankArtwork(roms, blankSpec);
    EXPECT_TRUE(nested.exists());
    const auto top = write("roms/virusc.svg", juce::String("<svg>\n<g id=\"a\"/>\n</svg>\n"));
    rf::removeBlankArtwork(roms, spec);
    EXPECT_TRUE(top.exists());
}
}

namespace
{
// Bytes this process has read so far (every thread, every file).
juce::int64 bytesReadHere()
{
    juce::StringArray lines;
    // rchar counts the bytes returned by read calls whether or not they came from the page cache,
    // so a file read earlier still counts in full.
    juce::File("/proc/self/io").readLines(lines);
    for (const auto& line : lines)
        if (line.startsWith("rchar:"))
            return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
    // Reached if the file or the line is missing. The test asserts a value of at least 0, so it
    // fails instead of comparing two meaningless numbers.
    return -1;
}

// 100 links to one 15 MB pack were all read and held at once (1.5 GB). The search holds the best pack
// so far only, reads no candidate whose path cannot beat it, and reads packs within a budget.
TEST_F(ArtworkSearch, ManyCopiesOfALargePackAreReadOneAtATimeWithinABudget)
{
    constexpr int kLinks = 100;
    // The filler goes into an XML comment, which makes the file large while it stays a valid pack
    // with one mark.
    const auto filler = juce::String::repeatedString("x", 15 * 1000 * 1000);
    // Kept outside roms, so that the search meets the pack through the links alone.
    const auto pack = write("elsewhere/big.svg", svg("<path id=\"access\" d=\"M0 0 L10 0 L10 10 Z\"/><!--" + filler + "-->"));
    for (int i = 0; i < kLinks; ++i)
        ASSERT_TRUE(pack.createSymbolicLink(folder("roms/d" + juce::String(i)).getChildFile("virusc.svg"), true));

    const auto before = bytesReadHere();
    ASSERT_GE(before, 0);
    const auto found = rf::findAllArtwork(roms, spec);
    const auto read = bytesReadHere() - before;
    EXPECT_EQ(found.pack.getSize(), (size_t)pack.getSize());
    // Which of the links wins is left open; the size check above shows that the pack was returned
    // whole.
    EXPECT_TRUE(found.packPath.startsWith("d") && found.packPath.endsWith("/virusc.svg")) << found.packPath;
    // 300 MiB is 314,572,800 bytes, room for about 20 copies of 15 MB, where reading all 100 would
    // take 1.5 GB.
    EXPECT_LT(read, juce::int64(300) << 20) << "of " << (juce::int64)kLinks * pack.getSize();
}
}
