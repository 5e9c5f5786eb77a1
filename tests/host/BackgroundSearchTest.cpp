#include "HostFixtures.h"

#include "host/FileWalk.h"
#include "host/BackgroundSearch.h"

#include <atomic>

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
}
