#pragma once

#include "ZipFixtures.h"

#include "host/Settings.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace juce
{
// The framework's Linux message loop step (juce_linux_Messaging.cpp); tests have no dispatch loop of their own.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace pelko::test
{
// Delivers posted messages on the calling thread, the message thread, until the condition holds
// (a background search has reported, say); false when it still does not after limitMs, which
// only a hung search reaches.
inline bool pumpUntil(const std::function<bool()>& condition, int limitMs = 60'000)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32(limitMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// A fresh temporary folder per test, used as HOME too, so the host settings file and the
// default ROM folder land inside it and the real home folder is never touched.
class TempHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp: test processes run side by side and must never share a folder.
        auto folderTemplate = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("pelko-host-test-XXXXXX").getFullPathName().toStdString();
        ASSERT_NE(::mkdtemp(folderTemplate.data()), nullptr);
        root = juce::File(folderTemplate);
        home = root.getChildFile("home");
        ASSERT_TRUE(home.createDirectory().wasOk());
        if (const char* old = std::getenv("HOME"))
            savedHome = old;
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        testhooks::setSettingsFile({});
        testhooks::setRomFolderOverride({});
    }

    void TearDown() override
    {
        testhooks::setSettingsFile({});
        testhooks::setRomFolderOverride({});
        ::setenv("HOME", savedHome.toRawUTF8(), 1);
        root.deleteRecursively(false);
    }

    // A folder below the temporary root, created.
    juce::File folder(const juce::String& relative) const
    {
        auto f = root.getChildFile(relative);
        f.createDirectory();
        return f;
    }

    // Writes bytes to a file below the temporary root, creating its folders.
    juce::File write(const juce::String& relative, const juce::MemoryBlock& bytes) const
    {
        auto f = root.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        if (bytes.isEmpty())
        {
            f.deleteFile();
            f.create();   // replaceWithData deletes the file for no bytes
        }
        else
        {
            f.replaceWithData(bytes.getData(), bytes.getSize());
        }
        return f;
    }

    juce::File write(const juce::String& relative, const juce::String& text) const
    {
        return write(relative, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    juce::File root, home;
    juce::String savedHome;
};

// Runs the job on a thread of its own; true when it ends by itself within a minute. A job blocked in
// opening one of the pipes for reading is let go by a writer, so the test ends either way.
inline bool endsBesidePipes(const std::vector<juce::File>& pipes, const std::function<void()>& job)
{
    juce::WaitableEvent done;
    std::thread runner([&] {
        job();
        done.signal();
    });
    const bool ended = done.wait(60'000);
    if (!ended)
        for (const auto& pipe : pipes)
            if (const int w = ::open(pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); w >= 0)
                ::close(w);
    runner.join();
    return ended;
}

// Bytes of a given size that differ with the seed.
inline juce::MemoryBlock pattern(size_t size, int seed)
{
    juce::MemoryBlock b(size);
    auto* p = static_cast<uint8_t*>(b.getData());
    uint32_t x = 0x9e3779b9u * uint32_t(seed + 1);
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1664525u + 1013904223u;
        p[i] = uint8_t(x >> 24);
    }
    return b;
}
}
