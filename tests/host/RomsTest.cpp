/*
 * Runs the ROM folder search against real files in a temporary home, checking which stored folder
 * applies, which loose file or archive entry fills a RomSpec, and where a search gives up. The
 * usual path is to write images from pattern() or makeZip() below roms, describe the same bytes
 * with specFor(), call load() or findRoms(), and compare the returned data, sources and missing
 * list. Tests that need odd archives patch header bytes in a finished zip or write the headers by
 * hand. Tests that refill the folder in a loop empty it first, because an image left from one case
 * would satisfy the next.
 */
#include "HostFixtures.h"
#include "LogCapture.h"

#include "host/FileWalk.h"
#include "host/RomPin.h"
#include "host/Roms.h"
#include "host/Settings.h"
#include "host/Sha1.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using pelko::RomSpec;
using pelko::test::makeZip;
using pelko::test::pattern;

// Takes size and digest from the bytes themselves, so load() can match them whatever the file on
// disk is called. The file member then serves as the key in the result's data and sources, which
// is why short keys such as "r" are enough.
RomSpec specFor(const juce::String& file, const juce::MemoryBlock& bytes, bool optional = false)
{
    RomSpec s;
    s.file = file;
    s.size = (juce::int64)bytes.getSize();
    s.sha1 = pelko::sha1Hex(bytes.getData(), bytes.getSize());
    s.optional = optional;
    return s;
}

// Keeps the order of the specs, so one comparison with a StringArray checks both which ROMs are
// missing and the order they are listed in.
juce::StringArray filesOf(const std::vector<RomSpec>& specs)
{
    juce::StringArray names;
    for (const auto& s : specs)
        names.add(s.file);
    return names;
}

class RomFolder : public pelko::test::TempHome
{
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        roms = folder("roms");
    }

    juce::File roms;
    // The two images differ in size as well as content, 4096 against 3000 bytes, so neither can
    // fill the other's spec even before digests are compared.
    const juce::MemoryBlock romA = pattern(4096, 1);
    const juce::MemoryBlock romB = pattern(3000, 2);
};

// --- folder choice ------------------------------------------------------------------------

TEST_F(RomFolder, FolderChoiceFollowsTheLastChosenUntilAMachineHasItsOwn)
{
    const auto f1 = folder("one"), f2 = folder("two");
    pelko::romfolder::setLocation("a", f1);
    EXPECT_EQ(pelko::romfolder::location("a"), f1);
    EXPECT_EQ(pelko::romfolder::chosenLocation(), f1);
    EXPECT_EQ(pelko::romfolder::location("b"), f1);   // follows the last chosen folder

    pelko::romfolder::keepLocation("b", f1);          // pinned: b no longer follows
    // Choosing a folder for c also moves the shared choice to f2. The machines a and b stay at f1
    // through keys of their own, while d has none and so answers f2.
    pelko::romfolder::setLocation("c", f2);
    EXPECT_EQ(pelko::romfolder::chosenLocation(), f2);
    EXPECT_EQ(pelko::romfolder::location("a"), f1);
    EXPECT_EQ(pelko::romfolder::location("b"), f1);
    EXPECT_EQ(pelko::romfolder::location("d"), f2);

    pelko::romfolder::keepLocation("a", f2);          // never overwrites a present key
    EXPECT_EQ(pelko::romfolder::location("a"), f1);
}

TEST_F(RomFolder, KeepLocationLeavesAPresentKeyEvenWhenItIsNoFolder)
{
    const auto f1 = folder("one");
    {
        // The braces end the handle's life once the value is saved, so the calls below fetch the
        // settings anew.
        auto s = pelko::settings();
        s->setValue("romFolder.virusc", "");
        s->saveIfNeeded();
    }
    // The key exists although its text names no folder, and existing is what counts:
    // keepLocation() must leave it. location() then passes over the unusable text and, as no
    // shared folder was chosen either, ends at the default.
    pelko::romfolder::keepLocation("virusc", f1);
    EXPECT_EQ(pelko::settings()->getValue("romFolder.virusc", "absent"), "");
    EXPECT_EQ(pelko::romfolder::location("virusc"), pelko::romfolder::defaultLocation());
}

// Each text is stored as the shared choice, and virusc has no key of its own yet, so
// chosenLocation() and location() must resolve it alike. A relative text is refused rather than
// resolved, since its meaning would change with the current directory of the process.
TEST_F(RomFolder, OnlyAbsoluteOrHomeTextsCountAsStoredFolders)
{
    const struct
    {
        juce::String text;
        juce::File expected;
    } cases[] = {
        {"relative/folder", pelko::romfolder::defaultLocation()},
        {"", pelko::romfolder::defaultLocation()},
        {"./roms", pelko::romfolder::defaultLocation()},
        {"C:\\roms", pelko::romfolder::defaultLocation()},
        {"~/my roms", home.getChildFile("my roms")},
        {roms.getFullPathName(), roms},
    };
    for (const auto& c : cases)
    {
        {
            auto s = pelko::settings();
            s->setValue("romFolder", c.text);
            s->saveIfNeeded();
        }
        EXPECT_EQ(pelko::romfolder::chosenLocation(), c.expected) << c.text;
        EXPECT_EQ(pelko::romfolder::location("virusc"), c.expected) << c.text;
    }

    // A relative machine folder falls back to the last chosen one.
    auto s = pelko::settings();
    // The last table row left the absolute path of roms as the shared choice, and that is the
    // folder the fallback has to reach. Reordering the rows would change the expected result here.
    s->setValue("romFolder.virusc", "somewhere");
    s->saveIfNeeded();
    // Gives the handle up before location() reads the settings.
    s.reset();
    EXPECT_EQ(pelko::romfolder::location("virusc"), roms);
}

// --- matching -----------------------------------------------------------------------------

TEST_F(RomFolder, FindsImagesUnderAnyNameAndDepth)
{
    // The link's target lies outside roms, so the linked case passes only if the walk follows the
    // link.
    const auto outside = folder("outside");
    const struct
    {
        juce::String where;
        bool viaLink;
    } cases[] = {
        {"firmware.dat", false},
        {"a/b/c/d/no extension", false},
        {".hidden/x.bin", false},
        {"linked/deep/v.bin", true},
    };
    for (const auto& c : cases)
    {
        roms.deleteRecursively(false);
        roms.createDirectory();
        juce::File expectedSource;
        if (c.viaLink)
        {
            // The expected source is the path through the link, roms/linked/deep/v.bin, not the
            // target's own path below outside.
            expectedSource = roms.getChildFile(c.where);
            write("outside/deep/v.bin", romA);
            ASSERT_TRUE(outside.createSymbolicLink(roms.getChildFile("linked"), true));
        }
        else
        {
            expectedSource = write("roms/" + c.where, romA);
        }
        write("roms/other.bin", romB);

        std::vector<RomSpec> missing;
        const auto set = pelko::romfolder::load(roms, {specFor("virus_c_660x368.bin", romA)}, &missing);
        ASSERT_EQ(set.data.count("virus_c_660x368.bin"), 1u) << c.where;
        EXPECT_EQ(set.data.at("virus_c_660x368.bin"), romA);
        EXPECT_EQ(set.sources.at("virus_c_660x368.bin"), expectedSource) << c.where;
        EXPECT_TRUE(missing.empty());
    }
}

TEST_F(RomFolder, WrongDigestOfTheRightSizeIsIgnored)
{
    write("roms/virus_c_660x368.bin", pattern(romA.getSize(), 99));   // the catalogue's file name, other bytes
    write("roms/z/real", romA);
    std::vector<RomSpec> missing;
    const auto set = pelko::romfolder::load(roms, {specFor("virus_c_660x368.bin", romA)}, &missing);
    ASSERT_EQ(set.sources.size(), 1u);
    EXPECT_EQ(set.sources.at("virus_c_660x368.bin"), roms.getChildFile("z/real"));

    roms.getChildFile("z/real").deleteFile();
    // load() appends to the list instead of replacing it, so a second run starts from an empty
    // one.
    missing.clear();
    const auto none = pelko::romfolder::load(roms, {specFor("virus_c_660x368.bin", romA)}, &missing);
    EXPECT_TRUE(none.data.empty());
    EXPECT_EQ(filesOf(missing), juce::StringArray("virus_c_660x368.bin"));
}

// The digest from sha1Hex() is not upper case, and the same digest in upper case matches nothing.
// A spec must therefore carry its digest in exactly the form sha1Hex() gives.
TEST_F(RomFolder, DigestIsComparedAsExactText)
{
    write("roms/a.bin", romA);
    auto spec = specFor("a", romA);
    spec.sha1 = spec.sha1.toUpperCase();
    EXPECT_TRUE(pelko::romfolder::load(roms, {spec}, nullptr).data.empty());
}

TEST_F(RomFolder, FirstCopyMetInTheWalkFillsTheSpec)
{
    for (const juce::String name : {"a/one", "b/two", "c/d/three", "four"})
        write("roms/" + name, romA);
    juce::File first;
    // Asks the walk for its first file instead of writing an order into the test. Returning false
    // ends the walk, so first keeps the file met first.
    pelko::files::walk(roms, [&](const juce::File& f, juce::int64) {
        first = f;
        return false;
    });
    const auto set = pelko::romfolder::load(roms, {specFor("r", romA)}, nullptr);
    EXPECT_EQ(set.sources.at("r"), first);
}

// By path aaa.zip comes before zzz, so the loose file can win only because loose files are
// preferred to archive entries, wherever they lie.
TEST_F(RomFolder, LooseFileBeatsArchiveEntry)
{
    write("roms/aaa.zip", makeZip({{"rom.bin", romA}}));
    const auto loose = write("roms/zzz/deeper/rom.bin", romA);
    const auto set = pelko::romfolder::load(roms, {specFor("r", romA)}, nullptr);
    EXPECT_EQ(set.sources.at("r"), loose);
}

TEST_F(RomFolder, ArchiveEntriesAreFoundWithAnyCaseOfTheExtension)
{
    for (const juce::String name : {"set.zip", "SET.ZIP", "set.Zip"})
    {
        roms.deleteRecursively(false);
        roms.createDirectory();
        const auto archive = write("roms/sub/" + name, makeZip({{"notes.txt", pattern(10, 3)}, {"dumps/fw.bin", romA}}));
        std::vector<RomSpec> missing;
        const auto set = pelko::romfolder::load(roms, {specFor("r", romA)}, &missing);
        ASSERT_EQ(set.data.count("r"), 1u) << name;
        EXPECT_EQ(set.data.at("r"), romA);
        // The source of an entry is the archive's path with the name inside it appended, as if the
        // archive were a folder. No file can be opened at that path.
        EXPECT_EQ(set.sources.at("r").getFullPathName(), archive.getFullPathName() + "/dumps/fw.bin");
        EXPECT_TRUE(missing.empty());
    }
}

TEST_F(RomFolder, StoredAndDeflatedEntriesBothMatch)
{
    // The last value in the braces is the compression level: 0 stores the bytes as they are, 9
    // deflates them.
    write("roms/s.zip", makeZip({{"a", romA, 0}}));
    write("roms/d.zip", makeZip({{"b", romB, 9}}));
    const auto set = pelko::romfolder::load(roms, {specFor("A", romA), specFor("B", romB)}, nullptr);
    EXPECT_EQ(set.data.size(), 2u);
    EXPECT_EQ(set.data.at("A"), romA);
    EXPECT_EQ(set.data.at("B"), romB);
}

// The spec "other" exists just to have the same size as pack.zip. That makes the zip itself a
// candidate image, and a candidate is not opened as an archive, so r stays missing although
// rom.bin inside holds exactly its bytes.
TEST_F(RomFolder, ZipOfAMissingRomsSizeIsReadAsAnImageNotOpened)
{
    const auto zipBytes = makeZip({{"rom.bin", romA, 0}});
    write("roms/pack.zip", zipBytes);
    const auto sameSizeAsZip = pattern(zipBytes.getSize(), 7);
    std::vector<RomSpec> missing;
    const auto set = pelko::romfolder::load(roms, {specFor("other", sameSizeAsZip), specFor("r", romA)}, &missing);
    EXPECT_TRUE(set.data.empty());
    EXPECT_EQ(filesOf(missing), juce::StringArray({"other", "r"}));
}

// An entry can be an image but not a further archive, so the search goes one level deep and r is
// not found in inner.zip.
TEST_F(RomFolder, ArchiveInsideAnArchiveIsNeverOpened)
{
    write("roms/outer.zip", makeZip({{"inner.zip", makeZip({{"rom.bin", romA}})}}));
    EXPECT_TRUE(pelko::romfolder::load(roms, {specFor("r", romA)}, nullptr).data.empty());
}

// The single file x has to be compared with each unfilled spec, not just up to the first match. No
// file holds romB, so b gets no entry and the map ends with two.
TEST_F(RomFolder, OneSetOfBytesFillsEverySpecItMatches)
{
    write("roms/x", romA);
    const auto set = pelko::romfolder::load(roms, {specFor("first", romA), specFor("second", romA), specFor("b", romB)},
                                            nullptr);
    EXPECT_EQ(set.data.size(), 2u);
    EXPECT_EQ(set.data.at("first"), romA);
    EXPECT_EQ(set.data.at("second"), romA);
    EXPECT_EQ(set.sources.at("second"), roms.getChildFile("x"));
}

TEST_F(RomFolder, MissingListIsAppendedInSpecOrderOptionalOnesIncluded)
{
    write("roms/b", romB);
    // Starts with one entry to show that load() keeps what the caller already gathered. Traced
    // through: that entry stays first, a follows although it is optional, b is found and left out,
    // and c comes last. The optional flag must survive in the list, as it is how a caller tells a
    // ROM it can do without.
    std::vector<RomSpec> missing{specFor("already there", romB)};
    const std::vector<RomSpec> specs{specFor("a", romA, true), specFor("b", romB), specFor("c", pattern(77, 5))};
    const auto set = pelko::romfolder::load(roms, specs, &missing);
    EXPECT_EQ(filesOf(missing), juce::StringArray({"already there", "a", "c"}));
    EXPECT_TRUE(missing[1].optional);
    EXPECT_EQ(set.data.size(), set.sources.size());
}

TEST_F(RomFolder, EmptySpecsAndMissingFolders)
{
    std::vector<RomSpec> missing;
    EXPECT_TRUE(pelko::romfolder::load(roms, {}, &missing).data.empty());
    EXPECT_TRUE(missing.empty());

    const std::vector<RomSpec> specs{specFor("a", romA), specFor("b", romB)};
    // None of the three can be walked: a path that does not exist, a plain file and an empty File.
    // The plain file holds romA itself, so a search that took its root for a candidate would fill
    // a and fail the check.
    for (const auto& f : {root.getChildFile("does not exist"), write("plain file", romA), juce::File()})
    {
        missing.clear();
        EXPECT_TRUE(pelko::romfolder::load(f, specs, &missing).data.empty());
        EXPECT_EQ(filesOf(missing), juce::StringArray({"a", "b"})) << f.getFullPathName();
    }
}

// --- faults: link cycles and hostile archives --------------------------------------------

TEST_F(RomFolder, SymbolicLinkCyclesEndTheWalk)
{
    // One link leads from roms back to itself, the other from a/b/up to its ancestor a. A walk
    // that followed links without noticing folders it had already been in would not end.
    ASSERT_TRUE(roms.createSymbolicLink(roms.getChildFile("loop"), true));
    folder("roms/a/b");
    ASSERT_TRUE(roms.getChildFile("a").createSymbolicLink(roms.getChildFile("a/b/up"), true));
    write("roms/a/b/image", romA);

    std::vector<RomSpec> missing;
    // romB is nowhere in the folder, so the search cannot finish early with both specs filled and
    // has to reach the end of the walk.
    const auto set = pelko::romfolder::load(roms, {specFor("r", romA), specFor("never", romB)}, &missing);
    EXPECT_EQ(set.data.at("r"), romA);
    EXPECT_EQ(filesOf(missing), juce::StringArray("never"));
}

TEST_F(RomFolder, CorruptAndTruncatedArchivesAreSkipped)
{
    // The names put the three unusable archives ahead of d/good.zip in path order, so giving up at
    // one of them would lose the image.
    const auto good = makeZip({{"rom.bin", romA}});
    write("roms/a-garbage.zip", pattern(5000, 11));
    // A zip keeps its central directory at the end, so cutting off the second half removes the
    // list of entries along with part of the body.
    juce::MemoryBlock truncated(good.getData(), good.getSize() / 2);
    write("roms/b-truncated.zip", truncated);
    write("roms/c-empty.zip", juce::MemoryBlock());
    write("roms/d/good.zip", good);

    const auto set = pelko::romfolder::load(roms, {specFor("r", romA)}, nullptr);
    ASSERT_EQ(set.data.count("r"), 1u);
    EXPECT_EQ(set.sources.at("r").getFullPathName(), roms.getChildFile("d/good.zip").getFullPathName() + "/rom.bin");
}

// Central-directory fields of the first entry: 20 compressed size, 24 uncompressed size.
void patchCentralEntry(juce::MemoryBlock& zip, int fieldOffset, uint32_t value)
{
    auto* p = static_cast<uint8_t*>(zip.getData());
    // Scanning from the end meets the directory before the file data, so image bytes that happen
    // to look like the signature are not reached first. It also means the record patched is the
    // last in the directory; the callers here pass archives with a single entry.
    for (size_t i = zip.getSize() - 4; i-- > 0;)
    {
        if (p[i] == 0x50 && p[i + 1] == 0x4b && p[i + 2] == 0x01 && p[i + 3] == 0x02)
        {
            // Zip fields are little-endian: 4096, or 0x1000, is written as the bytes 00 10 00 00.
            for (int b = 0; b < 4; ++b)
                p[i + (size_t)fieldOffset + (size_t)b] = uint8_t(value >> (8 * b));
            return;
        }
    }
    FAIL() << "no central directory entry";
}

TEST_F(RomFolder, EntryIsReadOnlyToItsDeclaredSize)
{
    // The entry holds the image and more; its header declares only the image's size.
    juce::MemoryBlock longer(romA);
    // The surplus goes behind the image, so the first 4096 of the 14096 bytes are exactly romA and
    // a read that stops at the declared size matches the digest.
    longer.append(pattern(10000, 12).getData(), 10000);
    // Stored and deflated bodies are both tried, as the limit has to hold for either.
    for (int compression : {0, 9})
    {
        roms.deleteRecursively(false);
        roms.createDirectory();
        auto zip = makeZip({{"rom.bin", longer, compression}});
        // Lowers the uncompressed size alone; the compressed size still covers the whole body.
        patchCentralEntry(zip, 24, (uint32_t)romA.getSize());
        write("roms/lying.zip", zip);
        const auto set = pelko::romfolder::load(roms, {specFor("r", romA)}, nullptr);
        ASSERT_EQ(set.data.count("r"), 1u) << compression;
        EXPECT_EQ(set.data.at("r"), romA);
    }
}

TEST_F(RomFolder, EntryShorterThanDeclaredIsSkipped)
{
    // Claims the image's size, holds half of it: skipped, and the next archive still counts.
    auto shortZip = makeZip({{"rom.bin", juce::MemoryBlock(romA.getData(), romA.getSize() / 2), 0}});
    // The 2048 stored bytes now claim to be 4096, which makes the entry a candidate for r by its
    // size.
    patchCentralEntry(shortZip, 24, (uint32_t)romA.getSize());
    write("roms/a.zip", shortZip);

    // Claims a gigabyte with a few kilobytes behind it.
    const juce::int64 gigabyte = 1 << 30;
    auto huge = makeZip({{"big.bin", romB, 0}});
    // A stored entry has equal compressed and uncompressed sizes, so both fields are raised to
    // keep the claim consistent.
    patchCentralEntry(huge, 20, (uint32_t)gigabyte);
    patchCentralEntry(huge, 24, (uint32_t)gigabyte);
    write("roms/b.zip", huge);
    write("roms/c.zip", makeZip({{"rom.bin", romA}}));

    // A spec of exactly the claimed size makes the huge entry a candidate. Without one, its size
    // alone would rule it out and the short body would not be put to the test.
    RomSpec big;
    big.file = "big";
    big.size = gigabyte;
    big.sha1 = juce::String::repeatedString("0", 40);
    std::vector<RomSpec> missing;
    const auto set = pelko::romfolder::load(roms, {specFor("r", romA), big}, &missing);
    ASSERT_EQ(set.data.count("r"), 1u);
    EXPECT_EQ(set.sources.at("r").getFullPathName(), roms.getChildFile("c.zip").getFullPathName() + "/rom.bin");
    EXPECT_EQ(filesOf(missing), juce::StringArray("big"));
}

// A sparse archive of an exact size: the image stored at the front, a hole, then the
// central directory at the end where readers look for it.
void writeSparseZip(const juce::File& file, juce::int64 totalSize, const juce::String& entryName,
                    const juce::MemoryBlock& bytes)
{
    // The two parts are built in memory and written at opposite ends of the file. The gap between
    // them is never written, so a file system with sparse files spends almost no disk space on it.
    juce::MemoryOutputStream local, central;
    const auto name = entryName.toStdString();
    // One lambda serves both header kinds because the fields from the needed version to the extra
    // length come in the same order. The central record has one more field before them and five
    // after.
    auto header = [&](juce::MemoryOutputStream& out, bool isCentral) {
        // writeInt() writes the low byte first, so 0x02014b50 comes out as "PK" followed by 01 02.
        out.writeInt(isCentral ? 0x02014b50 : 0x04034b50);
        if (isCentral)
            out.writeShort(20);                       // made by
        out.writeShort(20);                           // needed
        out.writeShort(0);                            // flags
        out.writeShort(0);                            // stored
        out.writeShort(0);                            // time
        out.writeShort(0);                            // date
        out.writeInt(0);                              // crc (not checked by the reader)
        out.writeInt((int)bytes.getSize());           // compressed size
        out.writeInt((int)bytes.getSize());           // uncompressed size
        out.writeShort((short)name.size());
        out.writeShort(0);                            // extra
        if (isCentral)
        {
            out.writeShort(0);                        // comment
            out.writeShort(0);                        // disk
            out.writeShort(0);                        // internal attributes
            out.writeInt(0);                          // external attributes
            out.writeInt(0);                          // local header offset
        }
        out.write(name.data(), name.size());
    };
    header(local, false);
    local.write(bytes.getData(), bytes.getSize());
    header(central, true);
    // Measured before the end record goes into the same stream, because that record must state the
    // size of the directory without itself.
    const auto centralSize = (juce::int64)central.getDataSize();
    // The end record without a comment takes 22 bytes, so this offset makes the file end exactly
    // at totalSize. For rom.bin the directory is 46 + 7 = 53 bytes, and a total of 268435456 puts
    // it at 268435381.
    const juce::int64 centralAt = totalSize - centralSize - 22;
    // The end of central directory record: two disk numbers, the entry count for this disk and in
    // all, the directory's size and offset, and a comment length of zero.
    central.writeInt(0x06054b50);
    central.writeShort(0);
    central.writeShort(0);
    central.writeShort(1);
    central.writeShort(1);
    central.writeInt((int)centralSize);
    central.writeInt((int)centralAt);
    central.writeShort(0);

    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, local.getData(), local.getDataSize(), 0), (ssize_t)local.getDataSize());
    ASSERT_EQ(::ftruncate(fd, totalSize), 0);
    // This write must finish exactly at totalSize. If the parts were miscounted it would run past
    // the length just set, and the size check below would fail.
    ASSERT_EQ(::pwrite(fd, central.getData(), central.getDataSize(), centralAt), (ssize_t)central.getDataSize());
    ::close(fd);
    ASSERT_EQ(file.getSize(), totalSize);
}

TEST_F(RomFolder, ArchivesOf256MiBOrMoreAreNotOpened)
{
    // The limit itself is already too large: 268435455 bytes are opened, 268435456 are not. Both
    // files carry the same readable image, so the size alone decides.
    const struct
    {
        juce::int64 size;
        bool opened;
    } cases[] = {{pelko::romfolder::kMaxArchiveBytes - 1, true}, {pelko::romfolder::kMaxArchiveBytes, false}};
    // Ties the constant to the figure in the test's name, so the limit cannot be changed without
    // this test being changed too.
    static_assert(pelko::romfolder::kMaxArchiveBytes == 268435456);
    for (const auto& c : cases)
    {
        roms.deleteRecursively(false);
        roms.createDirectory();
        writeSparseZip(roms.getChildFile("big.zip"), c.size, "rom.bin", romA);
        const auto set = pelko::romfolder::load(roms, {specFor("r", romA)}, nullptr);
        EXPECT_EQ(set.data.count("r"), c.opened ? 1u : 0u) << c.size;
    }
}
}

namespace
{
// A named pipe blocks whoever opens it for reading until a writer comes: never opened.
TEST_F(RomFolder, PipesAndDevicesAreNotRead)
{
    ASSERT_EQ(::mkfifo(roms.getChildFile("pipe.zip").getFullPathName().toRawUTF8(), 0600), 0);
    // /dev/zero has no end to read to, and reaching it through a link checks that the target's
    // kind is what counts.
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(roms.getChildFile("zero.bin"), true));
    write("roms/sub/rom", romA);
    std::vector<RomSpec> missing;
    // Pipes and devices commonly report a size of 0, which is just what the "empty" spec asks for.
    // They would qualify by size, so "empty" staying missing shows that neither was taken for an
    // image.
    const auto set = pelko::romfolder::load(roms, {specFor("r", romA), specFor("empty", juce::MemoryBlock())}, &missing);
    EXPECT_EQ(set.data.at("r"), romA);
    EXPECT_EQ(filesOf(missing), juce::StringArray("empty"));
}
}

namespace
{
// An empty image matched an empty file by copying an empty block (memcpy of a null pointer).
TEST_F(RomFolder, EmptyImageMatchesAnEmptyFile)
{
    write("roms/empty.bin", juce::MemoryBlock());
    std::vector<RomSpec> missing;
    // An empty image that was found has an entry holding an empty block, while a missing one has
    // no entry. Callers must therefore test for the key and not for the block's size.
    const auto set = pelko::romfolder::load(roms, {specFor("empty", juce::MemoryBlock())}, &missing);
    ASSERT_EQ(set.data.count("empty"), 1u);
    EXPECT_TRUE(set.data.at("empty").isEmpty());
    EXPECT_TRUE(missing.empty());
}

// 65,535 central-directory records over one body made the search inflate and hash it 65,535
// times; such records are read once, and an image listed after them is still found.
TEST_F(RomFolder, RecordsSharingOneBodyAreReadOnce)
{
    const auto decoy = pattern(romA.getSize(), 30);   // the image's size, another digest
    // Records 0 to 65533 share the decoy's body and rom.bin comes last at index 65534. The total
    // of 65535 is the most that the 16-bit entry count of a plain zip can state.
    const auto zip = pelko::test::zipWithSharedBody({{"decoy.bin", decoy, 0}, {"rom.bin", romA}}, 65534);
    write("roms/many.zip", zip);

    pelko::files::Search search;
    pelko::files::Archive archive(roms.getChildFile("many.zip"), search);
    ASSERT_EQ(archive.size(), 65535);
    juce::MemoryBlock bytes;
    // bodyRead() answers for the body and not for the record: record 1 is unread at first, then
    // counts as read once record 0 has been read over the same bytes.
    EXPECT_FALSE(archive.bodyRead(1));
    ASSERT_TRUE(archive.read(0, bytes));
    EXPECT_EQ(bytes, decoy);
    EXPECT_TRUE(archive.bodyRead(1));
    EXPECT_TRUE(archive.bodyRead(65533));
    EXPECT_FALSE(archive.bodyRead(65534));   // rom.bin has a body of its own

    // Skipping a body already read must not end the archive, or rom.bin behind the decoys would be
    // lost.
    const auto set = pelko::romfolder::load(roms, {specFor("r", romA)}, nullptr);
    ASSERT_EQ(set.data.count("r"), 1u);
    EXPECT_EQ(set.sources.at("r").getFileName(), "rom.bin");
}

// What one archive may inflate is bounded: past the bound it offers nothing more, with one line.
TEST_F(RomFolder, ArchiveInflatingPastItsBoundIsGivenUp)
{
    // Each entry claims 100 MiB with a few bytes behind it, so nothing large is ever made.
    auto zip = makeZip({{"a.bin", romA, 0}, {"b.bin", romA, 0}, {"c.bin", romA, 0}, {"d.bin", romA, 0}});
    pelko::test::declareEverySize(zip, 100u << 20);
    write("roms/big.zip", zip);

    pelko::test::LogCapture log;
    pelko::files::Search search;
    pelko::files::Archive archive(roms.getChildFile("big.zip"), search);
    juce::MemoryBlock bytes;
    // A failed read still uses up the bound by what the entry declares. Reads 0 and 1 return
    // nothing yet add up to 200 MiB, so the third brings the claim to 300 MiB, past the 256 MiB
    // allowed to one archive.
    EXPECT_FALSE(archive.read(0, bytes));   // too short for its claim
    EXPECT_FALSE(archive.read(1, bytes));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(archive.read(2, bytes));   // 300 MiB claimed in all: over the bound
    EXPECT_FALSE(archive.read(3, bytes));
    // The fourth read is refused as well, without a second line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith("Skipped the rest of ")) << log.lines()[0];
}
}

namespace
{
// Entries that declare a ROM's size and hold less are read and refused, so nothing ends such a
// search early: only the bounds do, per archive and over all archives of one search, the default
// search without a digest as much as a pinned one. A bound spent on one archive leaves the next
// one its own; one spent on the search leaves nothing, not even the image in the last archive
// (which only the search without a digest takes in path order).
// (What an entry declares is what counts against the bounds: short bodies keep the test cheap.)
TEST_F(RomFolder, EverySearchIsBoundedPerArchiveAndInAll)
{
    // Half a MiB each makes the sums easy to follow: 600 entries declare 300 MiB and 240 declare
    // 120 MiB. Four links to the smaller archive come to 480 MiB, and the fifth would reach 600
    // MiB, past the 512 MiB allowed to one search.
    constexpr uint32_t kRomBytes = 524288;
    auto many = pelko::test::zipOfCopies(pattern(10, 1), 600);   // 300 MiB declared: past one archive's bound
    pelko::test::declareEverySize(many, kRomBytes);
    auto fewer = pelko::test::zipOfCopies(pattern(10, 1), 240);  // 120 MiB: within it, but not five times over
    pelko::test::declareEverySize(fewer, kRomBytes);
    const juce::MemoryBlock image(kRomBytes, true);

    // The two specs differ in the digest alone, so any difference between their rows comes from
    // the kind of search.
    RomSpec pinned = specFor("fw.bin", image), unpinned = pinned;
    unpinned.sha1 = {};
    const struct
    {
        const char* name;
        const RomSpec& spec;
        bool links, imageLast;
    } table[] = {
        {"one large archive, no digest", unpinned, false, true},
        {"one large archive, pinned", pinned, false, false},
        {"five links to one archive, no digest", unpinned, true, true},
        {"five links to one archive, pinned", pinned, true, false},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        roms.deleteRecursively(false);
        roms.createDirectory();
        juce::String expected;
        if (row.links)
        {
            // The archive lies outside roms and is met just through its links, each of which
            // counts as an archive of its own. None passes the bound for one archive, so the bound
            // for the whole search is the one that ends it.
            const auto target = write("elsewhere/fewer.zip", fewer);
            for (int i = 0; i < 5; ++i)
                ASSERT_TRUE(target.createSymbolicLink(roms.getChildFile("link" + juce::String(i) + ".zip"), true));
            expected = "Skipped the rest of the archives searched: they inflate to more than 512 MiB";
        }
        else
        {
            expected = "Skipped the rest of " + write("roms/many.zip", many).getFullPathName() +
                       ": it inflates to more than 256 MiB";
        }
        // The pinned rows go without the image: in walk order z.zip could come before the large
        // archive and fill the spec before a bound is reached.
        if (row.imageLast)
            write("roms/z.zip", makeZip({{"image", image}}));
        pelko::test::LogCapture log;
        std::vector<RomSpec> missing;
        const auto set = pelko::romfolder::findRoms(roms, {row.spec}, &missing);
        const bool found = row.imageLast && !row.links;
        EXPECT_EQ(set.data.size(), found ? 1u : 0u);
        EXPECT_EQ(missing.size(), found ? 0u : 1u);
        const auto lines = log.lines();
        // A search that takes the image by size may log that choice too, so the expected line is
        // counted instead of comparing the whole log.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << lines.size();
    }
}
}

namespace
{
// An entry name that is not UTF-8 became a string the framework read past the end of: such entries
// are passed over, one log line per archive, and the other entries still count.
TEST_F(RomFolder, EntriesNamedInBadUtf8ArePassedOver)
{
    write("roms/a.zip", makeZip({{"rom-a.bin", romA}, {"rom-b.bin", romB}}));
    auto zip = roms.getChildFile("a.zip");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(zip.loadFileAsData(bytes));
    // Both names appear twice (local and central headers): break the first name in both.
    auto* p = static_cast<char*>(bytes.getData());
    // The byte 0xF0 opens a four-byte UTF-8 sequence, but it is the last byte of the name, so
    // nothing that belongs to it follows. Replacing one byte by one leaves the lengths and offsets
    // in the zip valid.
    for (size_t i = 0; i + 9 <= bytes.getSize(); ++i)
        if (std::memcmp(p + i, "rom-a.bin", 9) == 0)
            p[i + 8] = '\xf0';
    write("roms/a.zip", bytes);

    pelko::test::LogCapture log;
    pelko::files::Search search;
    pelko::files::Archive archive(zip, search);
    // The bad entry keeps its place with an empty name, so indices still agree with the directory
    // and rom-b.bin stays at 1.
    ASSERT_EQ(archive.size(), 2);
    EXPECT_TRUE(archive.entry(0).filename.isEmpty());
    EXPECT_EQ(archive.entry(1).filename, "rom-b.bin");
    EXPECT_FALSE(archive.read(0, bytes));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith("Skipped 1 entries of ")) << log.lines()[0];

    std::vector<RomSpec> missing;
    const auto set = pelko::romfolder::load(roms, {specFor("a", romA), specFor("b", romB)}, &missing);
    // romA's bytes are intact in the archive, but they sit under the broken name, so a is reported
    // missing.
    EXPECT_EQ(filesOf(missing), juce::StringArray("a"));
    EXPECT_EQ(set.data.at("b"), romB);
}
}

namespace
{
// --- what the ROM lines tell the user ------------------------------------------------------

TEST_F(RomFolder, ASameNamedFileOfAnotherSizeIsFoundButOnlyThat)
{
    const auto spec = specFor("fw.bin", romA);
    EXPECT_EQ(pelko::romfolder::sameNameOtherSize(roms, spec), juce::File());
    write("roms/fw.bin", romA);   // the right size: not a wrong-size copy
    EXPECT_EQ(pelko::romfolder::sameNameOtherSize(roms, spec), juce::File());
    roms.getChildFile("fw.bin").deleteFile();
    // The copy is found below a subfolder and in another case, FW.BIN for fw.bin; at 100 bytes
    // against 4096 it has the right name and the wrong size.
    const auto shortCopy = write("roms/deep/FW.BIN", pattern(100, 1));
    EXPECT_EQ(pelko::romfolder::sameNameOtherSize(roms, spec), shortCopy);
    EXPECT_EQ(pelko::romfolder::sameNameOtherSize(root.getChildFile("none"), spec), juce::File());
}

TEST_F(RomFolder, ContentsAreEqualForTheSameImagesWhereverFound)
{
    const std::vector<RomSpec> specs{specFor("a.bin", romA), specFor("b.bin", romB)};
    write("roms/x/a.bin", romA);
    write("roms/b.bin", romB);
    write("other/renamed.bin", romA);
    write("other/b-copy.bin", romB);
    const auto here = pelko::romfolder::contentsOf(pelko::romfolder::load(roms, specs, nullptr));
    // One line for each ROM, the spec's file name and then its digest, with no newline at the end.
    // No path on disk appears in it, so the renamed copies in the other folder give the same text.
    EXPECT_EQ(here, "a.bin " + specs[0].sha1 + "\nb.bin " + specs[1].sha1);
    EXPECT_EQ(pelko::romfolder::contentsOf(pelko::romfolder::load(folder("other"), specs, nullptr)), here);
    EXPECT_EQ(pelko::romfolder::contentsOf({}), "");
}
}
