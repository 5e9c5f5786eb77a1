#include "host/BackgroundSearch.h"

namespace pelko
{
namespace
{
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
    // Waits as long as it takes: the searches look at the request at every file, archive entry
    // and piece of a long read, so that is a moment; a thread killed instead would unwind through
    // the framework's stream destructors and abort the application.
    stopThread(-1);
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
