#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace pelko::testhooks
{
// Runs on the search thread at the start of each background folder search (empty: nothing), so
// a test can hold a search. Nothing in the application sets it.
void setBeforeFolderSearch(std::function<void()> hook);
}

namespace pelko
{
// Runs a folder search off the message thread, so a large folder never stalls the window, and
// hands the result back on the message thread. One search at a time: starting another stops
// the running one (it ends at its next file, archive entry or piece of a read, and is never
// killed) and drops its result. The owner's
// destruction does the same, so a result never reaches an owner that has gone.
class BackgroundSearch : private juce::Thread
{
public:
    BackgroundSearch();
    ~BackgroundSearch() override;

    // work runs on the search thread; done runs afterwards on the message thread, unless a
    // later start or the destruction came first.
    void start(std::function<void()> work, std::function<void()> done);

    // A search was started and its done has not run yet.
    bool busy() const { return pending; }

    // Ends the running search, if any, waiting until it has ended, and drops its result.
    void stop();

private:
    void run() override;

    std::function<void()> work, done;
    std::shared_ptr<int> latest = std::make_shared<int>(0);   // read and raised on the message thread only
    int startedAs = 0;                                         // *latest when the running search began
    bool pending = false;
};
}
