#pragma once

// Zip archives built and bent by tests and fuzz targets: no test framework needed.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelko::test
{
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
    const auto starts = centralRecords(zip);
    for (size_t i = 0; i < starts.size(); ++i)
        cd.emplace_back(bytes + starts[i], (i + 1 < starts.size() ? starts[i + 1] : eocd) - starts[i]);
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
