#pragma once

#include <juce_events/juce_events.h>

// The framework started for a fuzz target whose inputs are refused with one log line each: the lines
// are expected, so they are swallowed.
namespace fuzz
{
struct Quiet : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

inline void startJuceQuietly()
{
    // Never shut down: at exit that would run after the framework's own statics are gone.
    juce::initialiseJuce_GUI();
    static Quiet quiet;
    juce::Logger::setCurrentLogger(&quiet);
}
}
