/*
 * Hashes a buffer in one call: whole 64-byte blocks are read in place, the remainder is padded in
 * a local copy, and compress folds each block into the same five-word state, which is printed as
 * hex at the end.
 */
#include "host/Sha1.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pelko
{
namespace
{
constexpr size_t kBlockBytes = 64;

// n must lie between 1 and 31; 0 would shift right by 32, which is undefined.
uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

void compress(std::array<uint32_t, 5>& h, const uint8_t* block)
{
    uint32_t w[80];
    // Big-endian words built by shifts, so the host's byte order and the block's alignment don't
    // matter.
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t(block[t * 4]) << 24) | (uint32_t(block[t * 4 + 1]) << 16) |
               (uint32_t(block[t * 4 + 2]) << 8) | uint32_t(block[t * 4 + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t)
    {
        uint32_t f, k;
        if (t < 20)      { f = (b & c) | (~b & d);          k = 0x5a827999; }
        else if (t < 40) { f = b ^ c ^ d;                   k = 0x6ed9eba1; }
        else if (t < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8f1bbcdc; }
        else             { f = b ^ c ^ d;                   k = 0xca62c1d6; }
        const uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
}
}

juce::String sha1Hex(const void* data, size_t size)
{
    std::array<uint32_t, 5> h{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    const auto* bytes = static_cast<const uint8_t*>(data);

    size_t done = 0;
    for (; size - done >= kBlockBytes; done += kBlockBytes)
        compress(h, bytes + done);

    // The tail, the 0x80 marker and the bit length fill one or two final blocks.
    uint8_t tail[kBlockBytes * 2] = {};
    const size_t rest = size - done;
    // An empty range may come with a null pointer, which memcpy must not get even for zero bytes.
    if (rest > 0)
        std::memcpy(tail, bytes + done, rest);
    tail[rest] = 0x80;
    // Marker and length take 9 bytes: a rest of 55 just fills one block, 56 needs a second.
    const size_t tailBlocks = rest < 56 ? 1 : 2;
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailBlocks * kBlockBytes - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t i = 0; i < tailBlocks; ++i)
        compress(h, tail + i * kBlockBytes);

    char text[41];
    // Each terminator is overwritten by the next word's digits; the last lands in text[40].
    for (int i = 0; i < 5; ++i)
        std::snprintf(text + i * 8, 9, "%08x", h[i]);
    return juce::String(text, 40);
}
}
