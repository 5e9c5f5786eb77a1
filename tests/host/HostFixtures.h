#pragma once

#include "host/Settings.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>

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

struct ZipItem
{
    juce::String name;
    juce::MemoryBlock bytes;
    int compression = 9;   // 0 stores the entry
};

// A zip archive built with the framework's builder.
inline juce::MemoryBlock makeZip(const std::vector<ZipItem>& items)
{
    juce::ZipFile::Builder builder;
    for (const auto& item : items)
    {
        // The framework's copying stream hands memcpy a null pointer for an empty block.
        auto* stream = item.bytes.isEmpty() ? new juce::MemoryInputStream(nullptr, 0, false)
                                            : new juce::MemoryInputStream(item.bytes, true);
        builder.addEntry(stream, item.compression, item.name, juce::Time());
    }
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

inline uint32_t little32At(const juce::MemoryBlock& b, size_t at)
{
    const auto* p = static_cast<const uint8_t*>(b.getData()) + at;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void putLittle(std::string& s, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s[at + (size_t)i] = char(value >> (8 * i));
}

// The central-directory records of a zip, as offsets into it.
inline std::vector<size_t> centralRecords(const juce::MemoryBlock& zip)
{
    std::vector<size_t> records;
    const size_t eocd = zip.getSize() - 22;
    for (size_t at = little32At(zip, eocd + 16); at + 46 <= eocd;)
    {
        records.push_back(at);
        const auto* r = static_cast<const uint8_t*>(zip.getData()) + at;
        at += 46 + size_t(r[28] | (r[29] << 8)) + size_t(r[30] | (r[31] << 8)) + size_t(r[32] | (r[33] << 8));
    }
    return records;
}

// Makes every central-directory record declare this uncompressed size, whatever its body holds.
inline void declareEverySize(juce::MemoryBlock& zip, uint32_t size)
{
    for (const auto at : centralRecords(zip))
        for (int b = 0; b < 4; ++b)
            static_cast<uint8_t*>(zip.getData())[at + 24 + (size_t)b] = uint8_t(size >> (8 * b));
}

// A zip of `count` deflated entries "e<n>.bin" with the same bytes, each a body of its own.
inline juce::MemoryBlock zipOfCopies(const juce::MemoryBlock& bytes, int count)
{
    juce::ZipFile::Builder builder;
    for (int i = 0; i < count; ++i)
        builder.addEntry(new juce::MemoryInputStream(bytes.getData(), bytes.getSize(), false), 9,
                         "e" + juce::String(i) + ".bin", juce::Time());
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

// A zip whose central directory lists the first item's body `copies` times (as "copy<n>"), then
// the other items each once: records of one body share its local entry.
inline juce::MemoryBlock zipWithSharedBody(const std::vector<ZipItem>& items, int copies)
{
    const auto zip = makeZip(items);
    const auto* bytes = static_cast<const char*>(zip.getData());
    const size_t eocd = zip.getSize() - 22;
    const size_t cdStart = little32At(zip, eocd + 16);
    std::string out(bytes, cdStart), records;
    std::vector<std::string> cd;
    for (size_t at = cdStart; at < eocd;)
    {
        const auto* r = static_cast<const uint8_t*>(zip.getData()) + at;
        const size_t length = 46 + size_t(r[28] | (r[29] << 8)) + size_t(r[30] | (r[31] << 8)) + size_t(r[32] | (r[33] << 8));
        cd.emplace_back(bytes + at, length);
        at += length;
    }
    const std::string first = cd.front().substr(0, 46);
    for (int i = 0; i < copies; ++i)
    {
        const std::string name = "copy" + std::to_string(i);
        std::string r = first + name;
        putLittle(r, 28, (uint32_t)name.size(), 2);
        putLittle(r, 30, 0, 2);
        putLittle(r, 32, 0, 2);
        records += r;
    }
    for (size_t i = 1; i < cd.size(); ++i)
        records += cd[i];
    std::string end(bytes + eocd, 22);
    const int total = copies + (int)cd.size() - 1;
    putLittle(end, 8, (uint32_t)total, 2);
    putLittle(end, 10, (uint32_t)total, 2);
    putLittle(end, 12, (uint32_t)records.size(), 4);
    putLittle(end, 16, (uint32_t)out.size(), 4);
    out += records + end;
    return juce::MemoryBlock(out.data(), out.size());
}
}
