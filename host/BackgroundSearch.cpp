#include "host/BackgroundSearch.h"

namespace pelko
{
namespace
{
// Long enough for a walk to reach its next file, or a ROM-sized read to end.
constexpr int kStopWaitMs = 10'000;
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
    work = std::move(workToDo);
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
