#include "host/BackgroundSearch.h"

namespace pelko
{
namespace
{
// Long enough for a walk to reach its next file, or a ROM-sized read to end.
constexpr int kStopWaitMs = 10'000;

std::function<void()>& beforeSearch()
{
    static std::function<void()> hook;
    return hook;
}
}

void testhooks::setBeforeFolderSearch(std::function<void()> hook)
{
    beforeSearch() = std::move(hook);
}

BackgroundSearch::BackgroundSearch() : juce::Thread("Pelko folder search") {}

BackgroundSearch::~BackgroundSearch()
{
    stop();
}

void BackgroundSearch::stop()
{
    ++*latest;
    stopThread(kStopWaitMs);
    pending = false;
}

void BackgroundSearch::start(std::function<void()> workToDo, std::function<void()> whenDone)
{
    stop();
    // The hook is read here, on the message thread that sets it, never on the search thread.
    work = [hook = beforeSearch(), task = std::move(workToDo)] {
        if (hook)
            hook();
        task();
    };
    done = std::move(whenDone);
    pending = true;
    startedAs = *latest;
    startThread();
}

void BackgroundSearch::run()
{
    work();
    if (threadShouldExit())
        return;
    std::weak_ptr<int> token = latest;
    const int mine = startedAs;
    auto finish = done;
    juce::MessageManager::callAsync([this, token, mine, finish] {
        const auto alive = token.lock();
        if (alive == nullptr || *alive != mine)
            return;
        pending = false;
        finish();
    });
}
}
