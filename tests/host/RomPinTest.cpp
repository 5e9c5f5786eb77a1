#include "HostProcessorFixtures.h"

#include "host/RomPin.h"

#include <gtest/gtest.h>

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
