// The bytes a machine's firmware transmits, cut into audio blocks at places the input chooses: the first byte
// seeds the cuts. Every message that leaves is whole, the messages do not depend on where the blocks end,
// and every real-time byte leaves on its own.
#include "virusc/midi_out.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
using Messages = std::vector<std::vector<uint8_t>>;

bool whole(const std::vector<uint8_t>& m)
{
    if (m.empty() || m[0] < 0x80 || m[0] == 0xf7)
        return false;
    for (size_t i = 1; i + 1 < m.size(); ++i)
        if (m[i] >= 0x80)
            return false;
    if (m[0] == 0xf0)
        return m.size() >= 2 && m.back() == 0xf7 && m.size() <= virusc::MidiOutSplitter::kSysexMax;
    if (m.size() > 1 && m.back() >= 0x80)
        return false;
    const uint8_t s = m[0];
    const size_t length = s >= 0xf4 ? 1 : (s < 0xc0 || (s >= 0xe0 && s < 0xf0) || s == 0xf2) ? 3 : 2;
    return m.size() == length;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t seed = data[0];
    ++data;
    --size;

    static virusc::MidiOutSplitter inBlocks, inOne;
    inBlocks.reset();
    inOne.reset();
    Messages blocks, one;
    const auto into = [](Messages& out) {
        return [&out](const uint8_t* m, size_t n) { out.emplace_back(m, m + n); };
    };

    uint32_t x = seed * 2654435761u + 1;
    for (size_t at = 0; at < size;)
    {
        x = x * 1664525u + 1013904223u;
        const size_t n = std::min<size_t>(size - at, (x >> 24) % 9);   // empty blocks too
        inBlocks.split(data + at, n, into(blocks));
        at += n;
    }
    inOne.split(data, size, into(one));

    if (blocks != one || inBlocks.takeTooLong() != inOne.takeTooLong())
        std::abort();
    size_t realTime = 0;
    for (size_t i = 0; i < size; ++i)
        realTime += data[i] >= 0xf8;
    size_t realTimeOut = 0;
    for (const auto& m : one)
    {
        if (!whole(m))
            std::abort();
        realTimeOut += m[0] >= 0xf8;
    }
    if (realTimeOut != realTime)
        std::abort();
    return 0;
}
