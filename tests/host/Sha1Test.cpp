/*
 * Checks pelko::sha1Hex against fixed lowercase hex digests, with lengths chosen around block
 * edges and with bytes that are not text. Apart from the empty message, inputs are built as
 * std::string and go through one helper. The tests share no state, so their order doesn't matter.
 */
#include "host/Sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
juce::String sha1Of(const std::string& s)
{
    // The size goes along with the pointer, so a zero byte inside the string is hashed and doesn't
    // end it.
    return pelko::sha1Hex(s.data(), s.size());
}

TEST(Sha1, FipsVectors)
{
    // With length 0 the pointer is null, so it must not be read.
    EXPECT_EQ(pelko::sha1Hex(nullptr, 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha1Of("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                     "mnopqrstnopqrstu"),
              "a49b2446a02c645bf419f995b67091253a04a259");
    // These are exactly 15,625 blocks of 64 bytes, so the padding needs a block of its own.
    EXPECT_EQ(sha1Of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths around the 55/56-byte edge where the length field no longer fits the last block,
// and around the block size.
TEST(Sha1, LengthsAroundThePaddingEdges)
{
    // Padding adds at least 9 bytes: 55 + 9 fills one block exactly, while 56 spills into a
    // second. 119 and 120 repeat that edge one block later.
    const struct
    {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},  {56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {57, "f08f24908d682555111be7ff6f004e78283d989a"},  {63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},  {65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"}, {120, "f34c1488385346a55709ba056ddd08280dd4c6d6"},
        {127, "89d95fa32ed44a7c610b7ee38517ddf57e0bb975"}, {128, "ad5b3fdbcb526778c2839d2f151ea753995e26a0"},
        {129, "d96debf1bdcbc896e6c134ea76e8141f40d78536"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha1Of(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

// Bytes (i * 7 + 3) & 255: every byte value, including ones with the top bit set.
TEST(Sha1, BinaryBytes)
{
    // The first top-bit byte is 129, at i = 18. Only the 1000-byte case is long enough to reach
    // all 256 values.
    const struct
    {
        size_t length;
        const char* digest;
    } cases[] = {
        {1, "9842926af7ca0a8cca12604f945414f07b01e13d"},  {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},
        {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"}, {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        {1000, "4231a8a50a10fa9758db8ec71fdef855b751048a"},
    };
    for (const auto& c : cases)
    {
        std::string bytes(c.length, '\0');
        for (size_t i = 0; i < c.length; ++i)
            bytes[i] = char((i * 7 + 3) & 255);
        EXPECT_EQ(sha1Of(bytes), c.digest) << c.length << " bytes";
    }
}
}
