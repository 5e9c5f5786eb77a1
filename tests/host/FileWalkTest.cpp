#include "HostFixtures.h"
#include "LogCapture.h"

#include "host/FileWalk.h"

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <string>

namespace
{
using FileWalk = pelko::test::TempHome;

juce::StringArray walked(const juce::File& root, int stopAfter = -1)
{
    juce::StringArray seen;
    pelko::files::walk(root, [&](const juce::File& f, juce::int64) {
        seen.add(f.getRelativePathFrom(root));
        return stopAfter < 0 || seen.size() < stopAfter;
    });
    return seen;
}

// Without links, the walk visits files in the order of the framework's own recursive iteration.
TEST_F(FileWalk, OrderMatchesTheFrameworksRecursiveIteration)
{
    for (const juce::String name : {"z", "a/1", "a/b/2", "a/b/c/3", ".hidden/4", "m/.5", "m/n/6", "q/r/s/t/7", "k", "a/8"})
        write("tree/" + name, pelko::test::pattern(10, 1));
    folder("tree/empty/inner");
    const auto tree = root.getChildFile("tree");

    juce::StringArray reference;
    for (const auto& e : juce::RangedDirectoryIterator(tree, true, "*", juce::File::findFiles))
        reference.add(e.getFile().getRelativePathFrom(tree));
    EXPECT_EQ(reference.size(), 10);
    EXPECT_EQ(walked(tree), reference);
    EXPECT_EQ(walked(tree, 3), juce::StringArray(reference.begin(), 3));
}

TEST_F(FileWalk, FollowsLinksButWalksEachFolderOnce)
{
    write("tree/real/file", pelko::test::pattern(5, 2));
    write("outside/x", pelko::test::pattern(7, 3));
    const auto tree = root.getChildFile("tree");
    ASSERT_TRUE(tree.createSymbolicLink(tree.getChildFile("real/loop"), true));
    ASSERT_TRUE(root.getChildFile("outside").createSymbolicLink(tree.getChildFile("out1"), true));
    ASSERT_TRUE(root.getChildFile("outside").createSymbolicLink(tree.getChildFile("out2"), true));

    auto seen = walked(tree);
    seen.sort(false);
    ASSERT_EQ(seen.size(), 2);   // real/file, and outside/x once through either link
    EXPECT_EQ(seen[1], "real/file");
    EXPECT_TRUE(seen[0] == "out1/x" || seen[0] == "out2/x") << seen[0];

    juce::int64 size = -1;
    pelko::files::walk(root.getChildFile("outside"), [&](const juce::File&, juce::int64 s) {
        size = s;
        return true;
    });
    EXPECT_EQ(size, 7);
}

// Runs a job on a thread of its own, asked to stop before the job begins when stopped is set.
bool onAThread(const std::function<bool()>& job, bool stopped)
{
    bool result = false;
    juce::WaitableEvent done;
    struct Runner : juce::Thread
    {
        Runner(std::function<void()> job) : juce::Thread("job"), job(std::move(job)) {}
        void run() override { job(); }
        std::function<void()> job;
    } runner([&] {
        if (stopped)
            runner.signalThreadShouldExit();
        result = job();
        done.signal();
    });
    runner.startThread();
    EXPECT_TRUE(done.wait(60'000));
    runner.stopThread(60'000);
    return result;
}

bool copyOnAThread(const juce::File& from, const juce::File& to, bool stopped)
{
    return onAThread([&] { return pelko::files::copyFile(from, to); }, stopped);
}

TEST_F(FileWalk, CopyTakesARegularFileWholeAndStopsWhenAsked)
{
    const auto big = pelko::test::pattern(3 * 1024 * 1024 + 5, 6);   // more than one piece
    const auto source = write("from/big.bin", big);
    const auto taken = write("to/taken.bin", pelko::test::pattern(10, 1));
    const auto fifo = root.getChildFile("from/fifo.bin");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto to = folder("to");
    const struct
    {
        const char* name;
        juce::File from, to;
        bool stopped, copied;
    } table[] = {
        {"a regular file", source, to.getChildFile("big.bin"), false, true},
        {"an empty file", write("from/empty.bin", juce::MemoryBlock()), to.getChildFile("empty.bin"), false, true},
        {"a stop request", source, to.getChildFile("stopped.bin"), true, false},
        {"an existing target", source, taken, false, false},
        {"a pipe", fifo, to.getChildFile("fifo.bin"), false, false},   // would block for ever if it were read
        {"no source", root.getChildFile("from/none.bin"), to.getChildFile("none.bin"), false, false},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        const bool targetWas = row.to.exists();
        EXPECT_EQ(copyOnAThread(row.from, row.to, row.stopped), row.copied);
        if (row.copied)
            EXPECT_TRUE(row.to.hasIdenticalContentTo(row.from));
        else if (targetWas)
            EXPECT_EQ(row.to.getSize(), 10);
        else
            EXPECT_FALSE(row.to.exists());
    }
}

// A search asked to stop ends inside a long read or an archive entry, not after it; a read outside
// a search (the settings file, say) is never cut short.
TEST_F(FileWalk, AStopRequestEndsASearchesReadsButNoOtherRead)
{
    const auto big = pelko::test::pattern(3 * 1024 * 1024 + 5, 6);   // more than one piece of a read
    const auto file = write("big.bin", big);
    const auto zipFile = write("a.zip", pelko::test::makeZip({{"x", big}}));
    const struct
    {
        const char* name;
        std::function<bool()> read;
        bool stoppable;
    } table[] = {
        {"a file read by a search",
         [&] {
             pelko::files::Search search;
             juce::MemoryBlock bytes;
             return pelko::files::readFile(file, bytes, (juce::int64)big.getSize(), &search) && bytes == big;
         },
         true},
        {"a file read outside a search",
         [&] {
             juce::MemoryBlock bytes;
             return pelko::files::readFile(file, bytes, (juce::int64)big.getSize()) && bytes == big;
         },
         false},
        {"an archive entry",
         [&] {
             pelko::files::Search search;
             pelko::files::Archive zip(zipFile, search);
             juce::MemoryBlock bytes;
             return zip.size() == 1 && zip.read(0, bytes) && bytes == big;
         },
         true},
        {"two files compared", [&] { return pelko::files::sameContent(file, write("copy.bin", big)); }, true},
        {"an entry read alone",
         [&] {
             juce::ZipFile zip(zipFile);
             juce::MemoryBlock bytes;
             return pelko::files::readEntry(zip, 0, bytes) && bytes == big;
         },
         true},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(onAThread(row.read, false));
        EXPECT_EQ(onAThread(row.read, true), !row.stoppable);
    }
}

TEST_F(FileWalk, SameContentComparesRegularFilesOnly)
{
    const auto big = pelko::test::pattern(2 * 1024 * 1024 + 3, 8);   // more than one piece
    auto changed = big;
    static_cast<char*>(changed.getData())[big.getSize() - 1] ^= 1;
    const auto a = write("a.bin", big);
    const auto pipe = root.getChildFile("pipe.bin");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const struct
    {
        const char* name;
        juce::File other;
        bool same;
    } table[] = {
        {"the same bytes", write("b.bin", big), true},
        {"a change in the last piece", write("c.bin", changed), false},
        {"another size", write("d.bin", juce::MemoryBlock(big.getData(), big.getSize() - 1)), false},
        {"a pipe", pipe, false},   // would block for ever if it were opened for reading
        {"no file", root.getChildFile("none.bin"), false},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pelko::files::sameContent(a, row.other), row.same);
        EXPECT_EQ(pelko::files::sameContent(row.other, a), row.same);
    }
}

// A zip listed by a walk and swapped for a pipe before the search opens it: the framework's reader
// would wait for a writer for ever; the archive is opened as any file is, and is empty.
TEST_F(FileWalk, AnArchiveThatBecameAPipeIsNeverBlockedOn)
{
    const auto pipe = root.getChildFile("set.zip");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    int entries = -1;
    EXPECT_TRUE(pelko::test::endsBesidePipes({pipe}, [&] {
        pelko::files::Search search;
        entries = pelko::files::Archive(pipe, search).size();
    }));
    EXPECT_EQ(entries, 0);
}

// What one archive and one search may inflate are bounds of their own, each said once.
TEST_F(FileWalk, ASearchBoundsEachArchiveAndAllTogether)
{
    constexpr juce::int64 MiB = 1 << 20;
    const juce::File a("/roms/a.zip"), b("/roms/b.zip"), c("/roms/c.zip");
    pelko::test::LogCapture log;
    pelko::files::Search search;
    EXPECT_TRUE(search.take(a, 200 * MiB));
    EXPECT_FALSE(search.take(a, 100 * MiB));   // past the archive's 256 MiB
    EXPECT_FALSE(search.take(a, 1));           // and nothing more from it
    EXPECT_TRUE(search.take(b, 250 * MiB));
    EXPECT_FALSE(search.take(c, 100 * MiB));   // past the search's 512 MiB
    EXPECT_FALSE(search.take(c, 1));
    EXPECT_EQ(log.lines(), (std::vector<juce::String>{"Skipped the rest of /roms/a.zip: it inflates to more than 256 MiB",
                                                      "Skipped the rest of the archives searched: they inflate to more than 512 MiB"}));
}

TEST_F(FileWalk, ReadEntryReadsWholeEntriesAndRefusesBadIndices)
{
    const auto zipFile = write("a.zip", pelko::test::makeZip({{"x", pelko::test::pattern(1000, 4)}, {"empty", {}}}));
    juce::ZipFile zip(zipFile);
    ASSERT_EQ(zip.getNumEntries(), 2);
    juce::MemoryBlock bytes;
    EXPECT_TRUE(pelko::files::readEntry(zip, 0, bytes));
    EXPECT_EQ(bytes, pelko::test::pattern(1000, 4));
    EXPECT_TRUE(pelko::files::readEntry(zip, 1, bytes));
    EXPECT_EQ(bytes.getSize(), 0u);
    EXPECT_FALSE(pelko::files::readEntry(zip, 2, bytes));
    EXPECT_FALSE(pelko::files::readEntry(zip, -1, bytes));
}
}

namespace
{
// Creates a file whose name is the given raw bytes, which need not be UTF-8.
void writeRaw(const juce::File& folder, const std::string& name, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const std::string path = folder.getFullPathName().toStdString() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.getData(), 1, bytes.getSize(), f);
    std::fclose(f);
}

// A Latin-1 name read past its end in the framework's strings, and one 15-byte name made
// File::isAChildOf recurse until the stack overflowed: such names are passed over, one log
// line each, and everything else is still found.
TEST_F(FileWalk, NamesThatAreNotUtf8ArePassedOverWithOneLineEach)
{
    const auto rom = pelko::test::pattern(4096, 7);
    const auto tree = root.getChildFile("tree");
    const std::string bad[] = {"caf\xe9.bin", "tovrimandeska-\xe9.svg", "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5.zip",
                               "..\xc0\xaf..\xc0\xaf..\xc0\xaf.x"};
    for (const auto& name : bad)
        writeRaw(tree, name, rom);
    writeRaw(tree.getChildFile("artwork/virusc"), "maker\xe9.svg", rom);
    write("tree/sub/good.bin", rom);

    pelko::test::LogCapture log;
    const auto seen = walked(tree);
    EXPECT_EQ(seen, juce::StringArray("sub/good.bin"));
    EXPECT_EQ(log.lines().size(), 5u);
    for (const auto& line : log.lines())
        EXPECT_TRUE(line.startsWith("Skipped a file whose name is not valid UTF-8 in ")) << line;

    EXPECT_TRUE(pelko::files::filesIn(tree.getChildFile("artwork/virusc")).isEmpty());
}
}
