#pragma once

#include <juce_core/juce_core.h>

namespace pelko::test
{
// Collects the framework logger's lines while it lives.
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    juce::StringArray lines;

protected:
    void logMessage(const juce::String& message) override { lines.add(message); }

private:
    juce::Logger* previous;
};
}
