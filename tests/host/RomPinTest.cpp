#include "HostProcessorFixtures.h"

#include "host/RomPin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using pelko::test::LogCapture;
using pelko::test::makeZip;
using pelko::test::pattern;

class RomPin : public pelko::test::TempHome
{
protected:
    static pelko::RomSpec unpinned(juce::int64 size)
    {
        pelko::RomSpec spec;
        spec.file = "fw.bin";
        spec.size = size;
        return spec;
    }
};

TEST_F(RomPin, WithoutADigestTheFirstFileOfTheSizeIsTakenAndLoggedOnce)
{
    const auto loose = pattern(1000, 1);
    const auto zipped = pattern(1000, 2);
    write("roms/z/archive.zip", makeZip({{"inner/fw.rom", zipped}}));
    write("roms/deep/any-name.dat", loose);
    write("roms/other-size.bin", pattern(999, 3));
    LogCapture log;
    std::vector<pelko::RomSpec> missing;
    const auto set = pelko::romfolder::findRoms(root.getChildFile("roms"), {unpinned(1000)}, &missing);
    EXPECT_TRUE(missing.empty());
    ASSERT_EQ(set.data.count("fw.bin"), 1u);
    EXPECT_EQ(set.data.at("fw.bin"), loose);   // a loose file before an archive entry
    EXPECT_EQ(set.sources.at("fw.bin"), root.getChildFile("roms/deep/any-name.dat"));
    const auto digest = pelko::sha1Hex(loose.getData(), loose.getSize());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "fw.bin: took " + root.getChildFile("roms/deep/any-name.dat").getFullPathName()
                                  + " by its size alone; its SHA-1 is " + digest);

    pelko::romfolder::findRoms(root.getChildFile("roms"), {unpinned(1000)}, nullptr);
    EXPECT_EQ(log.lines().size(), 1u);   // the same file is not logged again
}

TEST_F(RomPin, AnArchiveEntryIsTakenWhenNoLooseFileFits)
{
    const auto zipped = pattern(1000, 2);
    const auto archive = write("roms/archive.ZIP", makeZip({{"other.txt", pattern(10, 4)}, {"inner/fw.rom", zipped}}));
    const auto set = pelko::romfolder::findRoms(root.getChildFile("roms"), {unpinned(1000)}, nullptr);
    ASSERT_EQ(set.data.count("fw.bin"), 1u);
    EXPECT_EQ(set.data.at("fw.bin"), zipped);
    EXPECT_EQ(set.sources.at("fw.bin"), archive.getChildFile("inner/fw.rom"));
}

TEST_F(RomPin, APinnedDigestMatchesExactly)
{
    const auto wanted = pattern(1000, 7);
    write("roms/a.bin", pattern(1000, 8));   // the right size, another digest
    auto pinned = unpinned(1000);
    pinned.sha1 = pelko::sha1Hex(wanted.getData(), wanted.getSize());
    std::vector<pelko::RomSpec> missing;
    LogCapture log;
    auto set = pelko::romfolder::findRoms(root.getChildFile("roms"), {pinned}, &missing);
    EXPECT_TRUE(set.data.empty());
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(log.lines().empty());

    write("roms/b/b.bin", wanted);
    set = pelko::romfolder::findRoms(root.getChildFile("roms"), {pinned}, nullptr);
    ASSERT_EQ(set.data.count("fw.bin"), 1u);
    EXPECT_EQ(set.data.at("fw.bin"), wanted);
}

TEST_F(RomPin, NothingOfTheSizeLeavesTheCallersSpecMissing)
{
    write("roms/a.bin", pattern(500, 1));
    std::vector<pelko::RomSpec> missing;
    const auto set = pelko::romfolder::findRoms(root.getChildFile("roms"), {unpinned(1000)}, &missing);
    EXPECT_TRUE(set.data.empty());
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].sha1.isEmpty());   // the caller's own spec, not a pinned copy
    EXPECT_TRUE(pelko::romfolder::findRoms(root.getChildFile("no such folder"), {unpinned(1000)}, nullptr).data.empty());
}
}

namespace
{
// Without a digest a folder used to give whichever file of the size the walk met first: another
// dump beside the firmware booted instead. One named as the catalogue names the ROM comes first
// (loose or in an archive, any case), then loose files before archive entries, each by path.
TEST_F(RomPin, WithoutADigestTheCatalogueNameComesFirstThenPathOrder)
{
    const auto rom = pattern(1000, 1);
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, juce::MemoryBlock>> files;
        juce::String taken;   // relative to the folder
        int others;
    } table[] = {
        {"a named loose file beats another dump", {{"aaa.bin", pattern(1000, 2)}, {"zzz/FW.BIN", rom}}, "zzz/FW.BIN", 1},
        {"a named entry beats a loose dump",
         {{"aaa.bin", pattern(1000, 2)}, {"set.zip", makeZip({{"dumps/fw.bin", rom}})}}, "set.zip/dumps/fw.bin", 1},
        {"loose files by path", {{"c.bin", rom}, {"b/x.bin", rom}, {"a/y.bin", rom}}, "a/y.bin", 2},
        {"a loose file before archive entries", {{"a.zip", makeZip({{"a", rom}, {"b", rom}})}, {"z.bin", rom}}, "z.bin", 2},
        {"archives by path, entries by name",
         {{"b.zip", makeZip({{"a", rom}})}, {"a.zip", makeZip({{"y", rom}, {"b", rom}})}}, "a.zip/b", 2},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        const auto roms = root.getChildFile("roms");
        roms.deleteRecursively(false);
        for (const auto& [name, bytes] : row.files)
            write(juce::String("roms/") + name, bytes);
        std::map<juce::String, int> others;
        const auto set = pelko::romfolder::findRoms(roms, {unpinned(1000)}, nullptr, &others);
        ASSERT_EQ(set.sources.count("fw.bin"), 1u);
        EXPECT_EQ(set.sources.at("fw.bin").getFullPathName(), roms.getChildFile(row.taken).getFullPathName());
        EXPECT_EQ(others, (std::map<juce::String, int>{{"fw.bin", row.others}}));
    }
}

// Records that share one body are one file, and a file taken by its digest is no size-alone choice.
TEST_F(RomPin, FilesOfTheSizeAreCountedOncePerBody)
{
    const auto rom = pattern(1000, 1);
    write("roms/shared.zip", pelko::test::zipWithSharedBody({{"a.bin", pattern(1000, 3)}, {"b.bin", rom}}, 50));
    std::map<juce::String, int> others;
    const auto set = pelko::romfolder::findRoms(root.getChildFile("roms"), {unpinned(1000)}, nullptr, &others);
    ASSERT_EQ(set.data.count("fw.bin"), 1u);
    EXPECT_EQ(others.at("fw.bin"), 1);

    auto pinned = unpinned(1000);
    pinned.sha1 = pelko::sha1Hex(rom.getData(), rom.getSize());
    others.clear();
    EXPECT_EQ(pelko::romfolder::findRoms(root.getChildFile("roms"), {pinned}, nullptr, &others).data.at("fw.bin"), rom);
    EXPECT_TRUE(others.empty());
}

// The search without a digest read archives with the framework's reader alone, so an entry whose
// name is not UTF-8 became a string read past its end: it takes entries only as every search does.
TEST_F(RomPin, EntriesNamedInBadUtf8AreNotTaken)
{
    auto zip = makeZip({{"rom-a.bin", pattern(1000, 1)}});
    auto* p = static_cast<char*>(zip.getData());
    for (size_t i = 0; i + 9 <= zip.getSize(); ++i)
        if (std::memcmp(p + i, "rom-a.bin", 9) == 0)
            p[i + 8] = '\xf0';
    write("roms/a.zip", zip);
    LogCapture log;
    std::vector<pelko::RomSpec> missing;
    EXPECT_TRUE(pelko::romfolder::findRoms(root.getChildFile("roms"), {unpinned(1000)}, &missing).data.empty());
    EXPECT_EQ(missing.size(), 1u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith("Skipped 1 entries of ")) << log.lines()[0];
}

// Swaps the other of two files for a named pipe the moment the search logs that it took one: the
// pipe arrives after the folder was listed, as when a file is replaced during a search.
class SwapOnTake : public LogCapture
{
public:
    SwapOnTake(juce::File a, juce::File b, juce::File pipe) : a(std::move(a)), b(std::move(b)), pipe(std::move(pipe)) {}

protected:
    void logMessage(const juce::String& message) override
    {
        LogCapture::logMessage(message);
        if (!swapped && message.contains(" by its size alone"))
        {
            swapped = true;
            const auto& other = message.contains(a.getFullPathName()) ? b : a;
            ::rename(pipe.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8());
        }
    }

private:
    juce::File a, b, pipe;
    bool swapped = false;
};

TEST_F(RomPin, AFileSwappedForAPipeAfterTheListingIsNeverBlockedOn)
{
    const auto a = write("roms/a.bin", pattern(1000, 1));
    const auto b = write("roms/b.bin", pattern(2000, 2));
    const auto pipe = root.getChildFile("pipe");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    auto second = unpinned(2000);
    second.file = "second.bin";

    SwapOnTake swap(a, b, pipe);
    std::vector<pelko::RomSpec> missing;
    EXPECT_TRUE(pelko::test::endsBesidePipes(
        {a, b}, [&] { pelko::romfolder::findRoms(root.getChildFile("roms"), {unpinned(1000), second}, &missing); }));
    ASSERT_EQ(missing.size(), 1u);   // one was taken, the pipe never read
}
}
