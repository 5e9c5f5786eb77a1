/*
 * Installs itself as the JUCE logger on construction and puts the previous one back on
 * destruction, so nested captures must end in reverse order.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

namespace pelko::test
{
// Collects the framework logger's lines while it lives; lines may arrive from other threads.
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<juce::String> lines() const
    {
        // Returns a copy taken under the lock, so a test can go through it while other threads
        // still log.
        const std::lock_guard<std::mutex> lock(mutex);
        return collected;
    }

protected:
    void logMessage(const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        collected.push_back(message);
    }

private:
    juce::Logger* previous;
    mutable std::mutex mutex;
    std::vector<juce::String> collected;
};
}
