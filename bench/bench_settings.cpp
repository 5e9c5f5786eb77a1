// Writing and reading the settings files: one value of a megabyte (a machine's session is about that
// large) and a file of 40,000 values. Both must stay linear: the window's file is written as the
// application quits.
#include "host/Settings.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{
struct Folder
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile folder{"-pelko-bench-settings"};

    Folder() { folder.getFile().createDirectory(); }
    ~Folder() { folder.getFile().deleteRecursively(); }
    juce::File file(const char* name) const { return folder.getFile().getChildFile(name); }
};

// About a megabyte of text, some of which needs escaping, as in an update answer.
juce::String megabyteValue()
{
    const auto piece = "\"notes\": \"" + juce::String::repeatedString("abcdefghijklmnopqrstuvwxyz0123456789", 5) +
                       " & " + juce::String::fromUTF8("\xc3\xa9t\xc3\xa9") + "\",";
    juce::String text;
    text.preallocateBytes(1024 * 1024);
    while (text.getNumBytesAsUTF8() < 900 * 1000)
        text += piece;
    return text;
}

void writeOneMegabyteValue(benchmark::State& state)
{
    Folder f;
    pelko::testhooks::setSettingsFile(f.file("Pelko.settings"));
    const auto value = megabyteValue();
    const auto other = value.replaceCharacter('a', 'b');
    auto s = pelko::settings();
    bool flip = false;
    for (auto _ : state)
    {
        s->setValue("latestJson", (flip = !flip) ? value : other);
        benchmark::DoNotOptimize(s->saveIfNeeded());
    }
    s.reset();
    pelko::testhooks::setSettingsFile({});
}

void readOneMegabyteValue(benchmark::State& state)
{
    Folder f;
    pelko::testhooks::setSettingsFile(f.file("Pelko.settings"));
    const auto value = megabyteValue();
    pelko::settings()->setValue("latestJson", value);
    for (auto _ : state)
    {
        auto s = pelko::settings();
        if (s->getValue("latestJson").length() != value.length())
            state.SkipWithError("the value did not read back");
    }
    pelko::testhooks::setSettingsFile({});
}

constexpr int kValues = 40000;

// A file of 40,000 values in the framework's format; the window's file, which allows the most.
juce::File fileOf40000Values(const Folder& f)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (int i = 0; i < kValues; ++i)
        text << "  <VALUE name=\"key" << i << "\" val=\"value " << i << "\"/>\n";
    text << "</PROPERTIES>\n";
    const auto file = f.file("window.settings");
    file.replaceWithData(text.getData(), text.getDataSize());
    return file;
}

void write40000Values(benchmark::State& state)
{
    Folder f;
    auto s = pelko::windowSettings(fileOf40000Values(f));
    int n = 0;
    for (auto _ : state)
        s->setValue("changed", ++n);
    if (s->getAllProperties().size() != kValues + 1)
        state.SkipWithError("the values did not read");
}

void read40000Values(benchmark::State& state)
{
    Folder f;
    const auto file = fileOf40000Values(f);
    for (auto _ : state)
    {
        auto s = pelko::windowSettings(file);
        if (s->getAllProperties().size() != kValues)
            state.SkipWithError("the values did not read back");
    }
}
}

BENCHMARK(writeOneMegabyteValue)->Unit(benchmark::kMillisecond);
BENCHMARK(readOneMegabyteValue)->Unit(benchmark::kMillisecond);
BENCHMARK(write40000Values)->Unit(benchmark::kMillisecond);
BENCHMARK(read40000Values)->Unit(benchmark::kMillisecond);
