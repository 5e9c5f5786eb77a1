#include "HostFixtures.h"
#include "LogCapture.h"

#include "host/BackgroundSearch.h"
#include "host/FileWalk.h"
#include "host/RomPin.h"

#include <atomic>
#include <filesystem>

using namespace pelko;
using namespace pelko::test;

namespace
{
class SearchTest : public TempHome
{
protected:
    // Delivers whatever arrives meanwhile: a result that was dropped must not come late either.
    static void pump(int ms) { pumpUntil([] { return false; }, ms); }

    juce::ScopedJuceInitialiser_GUI gui;   // the result is posted to the message thread
};

TEST_F(SearchTest, TheResultComesBackOnTheMessageThread)
{
    BackgroundSearch search;
    std::atomic<bool> workOnMessageThread{true};
    bool doneOnMessageThread = false;
    int done = 0;
    search.start([&] { workOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); },
                 [&] {
                     doneOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                     ++done;
                 });
    EXPECT_TRUE(search.busy());
    ASSERT_TRUE(pumpUntil([&] { return done == 1; }));
    EXPECT_FALSE(workOnMessageThread);
    EXPECT_TRUE(doneOnMessageThread);
    EXPECT_FALSE(search.busy());
}

TEST_F(SearchTest, ANewerSearchDropsTheOlderResult)
{
    BackgroundSearch search;
    juce::StringArray results;
    search.start([] {}, [&] { results.add("first"); });
    search.start([] {}, [&] { results.add("second"); });
    ASSERT_TRUE(pumpUntil([&] { return !search.busy(); }));
    pump(20);
    EXPECT_EQ(results, juce::StringArray("second"));
}

TEST_F(SearchTest, AWalkEndsWhenItsOwnerGoes)
{
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i)
        write("many/f" + juce::String(i), juce::String("x"));
    std::atomic<int> visited{0};
    juce::WaitableEvent started;
    bool reported = false;
    {
        BackgroundSearch search;
        search.start(
            [&, many = root.getChildFile("many")] {
                files::walk(many, [&](const juce::File&, juce::int64) {
                    started.signal();
                    ++visited;
                    juce::Thread::sleep(5);
                    return true;
                });
            },
            [&] { reported = true; });
        ASSERT_TRUE(started.wait(60'000));
    }
    // The walk stopped at its next file, long before the last, and reported nothing.
    EXPECT_LT(visited.load(), kFiles);
    pump(20);
    EXPECT_FALSE(reported);
}

// Whether this process has the file open: a search is inside that archive.
bool openHere(const juce::File& file)
{
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec).string() == file.getFullPathName().toStdString())
            return true;
    return false;
}

// 20,000 records declaring 524,288 bytes over one body a byte shorter kept a search without a digest
// inflating for half a minute: stopping it waited, then killed the thread, whose unwinding aborted the
// application. A stop ends the search where it is, waits for it, and nothing is killed or reported.
TEST_F(SearchTest, StoppingASearchInsideAZipEndsItWithoutKillingIt)
{
    constexpr size_t kRomBytes = 524288;
    auto bytes = pelko::test::zipWithSharedBody({{"fw.bin", juce::MemoryBlock(kRomBytes - 1, true)}}, 19'999);
    pelko::test::declareEverySize(bytes, (uint32_t)kRomBytes);
    const auto zip = write("roms/many.zip", bytes);
    RomSpec spec;
    spec.file = "fw.bin";
    spec.size = (juce::int64)kRomBytes;
    test::LogCapture log;
    std::atomic<bool> ended{false};
    bool reported = false;
    BackgroundSearch search;
    search.start(
        [&, roms = root.getChildFile("roms")] {
            romfolder::findRoms(roms, {spec}, nullptr);
            ended = true;
        },
        [&] { reported = true; });
    ASSERT_TRUE(pumpUntil([&] { return ended || openHere(zip); }, 60'000));
    search.stop();
    EXPECT_FALSE(search.busy());
    pump(20);
    EXPECT_FALSE(reported);
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.contains("killing thread")) << line;
}
}
