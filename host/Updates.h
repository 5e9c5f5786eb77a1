#pragma once

#include <juce_events/juce_events.h>

#include <vector>

namespace pelko::updates
{
// The notes of one version.
struct Change
{
    juce::String version;
    juce::StringArray notes;   // none empty
};

// An update to show; an empty version means there is nothing to show.
struct Release
{
    juce::String version;
    juce::String url;               // begins with "https://" whenever version is not empty
    std::vector<Change> changes;    // after the running version up to this release, newest first
};

// True when the first version text is newer than the second (numeric parts, "." separated).
bool isNewer(const juce::String& first, const juce::String& second);

// The release to show from the stored answer; empty when there is none or the check is off.
Release newer();

// Whether the what's-new popover is due for the release now.
bool popUpDue(const Release& release);
void markPoppedUp(const Release& release);
void skip(const Release& release);

// The project's web site base address (an https address without a trailing slash), a build
// setting; empty when the build has none, and then no check ever starts.
juce::String siteBase();

// Deeper nesting than the answer's format needs is refused before the framework's JSON parser
// sees the text: its recursion has no limit of its own.
inline constexpr int kMaxJsonDepth = 6;
bool nestingWithin(const juce::String& json, int maxDepth);

// The daily update check: one request per start, on its own thread.
class Checker : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    Checker();
    ~Checker() override;

    // Starts the thread when the check is on and a day has passed since the last start.
    void startIfDue();
    void run() override;

private:
    juce::CriticalSection streamLock;
    juce::WebInputStream* openStream = nullptr;
};

namespace testhooks
{
// Replaces the build's site base address (any scheme); empty gives the build's own again.
// Nothing in the application sets it.
void setSiteBase(const juce::String& base);
// How many runs of any checker have come to their end by themselves.
int runsEnded();
}
}
