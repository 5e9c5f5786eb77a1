/*
 * Checks the JPEG and GIF decoders against pictures the tests encode themselves, so the expected
 * pixels are known from the source image or index list. Sound pictures are encoded, decoded and
 * compared pixel by pixel, JPEG within a tolerance and GIF exactly. Broken ones are made by
 * cutting or patching a sound file, or by encoding odd sizes and tables, and go as a table of
 * cases through one shared check for refusal. Both refusal tests end by decoding their unbroken
 * picture with a budget of exactly its pixel count, which shows that the limit is inclusive.
 */
#include "PictureFiles.h"

#include "host/Gif.h"
#include "host/Jpeg.h"

#include <gtest/gtest.h>

namespace
{
using namespace pelko;
using namespace pelko::test;

// Counted in pixels, not bytes: a 64 by 64 picture needs 4096.
constexpr int64_t kBudget = 32 * 1024 * 1024;

juce::Colour pixelOf(const png::Pixels& p, int x, int y)
{
    // Rows are packed with no padding, four bytes a pixel: at width 17, pixel (3, 2) starts at
    // byte (2 * 17 + 3) * 4 = 148.
    const auto* b = p.rgba.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 4;
    return juce::Colour(b[0], b[1], b[2], b[3]);
}

// Four quadrants in four colours: the decoded picture shows each where it was.
juce::Image quadrants(int w, int h)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    juce::Graphics g(image);
    const juce::Colour colours[] = {juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::white};
    for (int q = 0; q < 4; ++q)
    {
        g.setColour(colours[q]);
        // Bit 0 of q picks the column and bit 1 the row, so q = 2 (blue) is bottom left. Width and
        // height should be even, or the halves leave a last column or row unpainted.
        g.fillRect((q % 2) * w / 2, (q / 2) * h / 2, w / 2, h / 2);
    }
    return image;
}

// Alpha must match exactly; the tolerance is only for the colour channels, which JPEG changes
// slightly.
bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() == b.getAlpha();
}

// The size must not exceed that of the block, as the bytes are copied without a check.
juce::MemoryBlock cut(const juce::MemoryBlock& bytes, size_t size)
{
    return juce::MemoryBlock(bytes.getData(), size);
}

// Sets the big-endian 16-bit word at the offset.
juce::MemoryBlock withWord(juce::MemoryBlock bytes, size_t at, int value)
{
    // The block came by value, so the caller's sound picture stays intact for the next case. 8193
    // is 0x2001 and is stored as 0x20, 0x01.
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 0xFF);
    return bytes;
}

// The offset of a JPEG's frame header (SOF0 or SOF2) height field.
size_t frameHeightAt(const juce::MemoryBlock& jpeg)
{
    const auto* b = static_cast<const uint8_t*>(jpeg.getData());
    // Starts past the two-byte start marker. The height follows the marker (2 bytes), segment
    // length (2) and sample precision (1), hence i + 5. Zero means no header was found, so callers
    // must check for it before patching.
    for (size_t i = 2; i + 8 < jpeg.getSize(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2))
            return i + 5;
    return 0;
}

// A picture a decoder must refuse, leaving no pixels, under the given pixel budget.
struct Refused
{
    const char* what;
    juce::MemoryBlock bytes;
    // Cases that leave this out get the roomy default, so the budget is not what refuses them.
    int64_t budget = kBudget;
};

using Decoder = bool (*)(const void*, size_t, png::Pixels&, int64_t);

void expectRefused(Decoder decode, const std::vector<Refused>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        png::Pixels pixels;
        EXPECT_FALSE(decode(c.bytes.getData(), c.bytes.getSize(), pixels, c.budget));
        // Checked apart from the result: a decoder that had filled some rows before it met the
        // damage must drop them.
        EXPECT_TRUE(pixels.rgba.empty());
    }
}

TEST(JpegDecoder, SoundPicturesOfEveryKindDecodeToTheirPixels)
{
    const auto image = quadrants(32, 16);
    const struct
    {
        const char* what;
        JpegKind kind;
        bool grey;
    } cases[] = {
        {"baseline", JpegKind::baseline, false},
        {"progressive", JpegKind::progressive, false},
        {"greyscale", JpegKind::grey, true},
        {"Adobe CMYK", JpegKind::adobeCmyk, false},
    };
    // 380 scans, as many as a file may have is 500.
    const auto manyScans = jpegOf(image, JpegKind::baseline, scanByScan(1));
    png::Pixels fine;
    EXPECT_TRUE(jpeg::decode(manyScans.getData(), manyScans.getSize(), fine, kBudget));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto bytes = jpegOf(image, c.kind);
        ASSERT_TRUE(jpeg::looksLike(bytes.getData(), bytes.getSize()));
        png::Pixels pixels;
        ASSERT_TRUE(jpeg::decode(bytes.getData(), bytes.getSize(), pixels, kBudget));
        EXPECT_EQ(pixels.width, 32);
        EXPECT_EQ(pixels.height, 16);
        // One point in each quadrant, well away from the borders at x = 16 and y = 8, where JPEG
        // blurs neighbouring colours together.
        for (const auto& [x, y] : {std::pair{4, 4}, {27, 3}, {5, 12}, {28, 12}})
        {
            auto expected = image.getPixelAt(x, y);
            // The encoder feeds the green channel as grey, so red and blue become black, lime and
            // white become white.
            if (c.grey)
                expected = juce::Colour(expected.getGreen(), expected.getGreen(), expected.getGreen());
            EXPECT_TRUE(near(pixelOf(pixels, x, y), expected, 8))
                << x << "," << y << " " << pixelOf(pixels, x, y).toDisplayString(true);
        }
    }
}

TEST(JpegDecoder, DamagedAndOversizedPicturesAreRefused)
{
    const auto sound = jpegOf(quadrants(64, 64), JpegKind::baseline);
    const auto progressive = jpegOf(quadrants(64, 64), JpegKind::progressive);
    const size_t height = frameHeightAt(sound);
    ASSERT_GT(height, 0u);
    // With 8193 rows the picture has 64 * 8193 = 524352 pixels, far below the default budget, so
    // that case does not rest on the budget. The header-only cut ends just after the frame header,
    // before any pixel data.
    expectRefused(jpeg::decode, {
        {"cut in its pixels", cut(sound, sound.getSize() * 2 / 3)},
        {"progressive, cut after a few scans", cut(progressive, progressive.getSize() / 2)},
        {"its header only", cut(sound, height + 20)},
        {"the start marker alone", cut(sound, 3)},
        {"no rows", withWord(sound, height, 0)},
        {"8193 rows", withWord(sound, height, 8193)},
        {"more pixels than the budget", sound, 64 * 64 - 1},
        {"not a JPEG", juce::MemoryBlock("\xff\xd9\xff\xd8", 4)},
        // Legal, but each of thousands of tiny scans is a pass over the picture's coefficients.
        {"569 scans", jpegOf(quadrants(64, 64), JpegKind::baseline, scanByScan(2))},
    });
    png::Pixels pixels;
    EXPECT_TRUE(jpeg::decode(sound.getData(), sound.getSize(), pixels, 64 * 64));
}

const std::vector<juce::Colour> kColours{juce::Colours::red, juce::Colours::lime, juce::Colours::blue};

GifFrame frameOf(int w, int h, bool interlaced = false, int left = 0, int top = 0)
{
    GifFrame f{left, top, w, h, {}, interlaced};
    // Indices stay in plain row order even for an interlaced frame, because gifOf reorders the
    // rows as it writes. The pattern shifts by two each row, so a misplaced row shows unless it is
    // off by a multiple of three.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.indices.push_back(uint8_t((x + 2 * y) % 3));
    return f;
}

TEST(GifDecoder, TheFirstFrameLandsOnItsScreenWithItsTransparency)
{
    const struct
    {
        const char* what;
        GifFrame frame;
        int transparent;
    } cases[] = {
        {"a full frame", frameOf(17, 11), -1},
        {"interlaced", frameOf(17, 11, true), -1},
        {"index 1 transparent", frameOf(17, 11), 1},
        {"a frame inside the screen", frameOf(5, 4, false, 3, 2), -1},
        {"a frame over the screen's edge", frameOf(20, 20, false, 10, 6), -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto bytes = gifOf(17, 11, kColours, c.frame, c.transparent);
        png::Pixels pixels;
        ASSERT_TRUE(gif::decode(bytes.getData(), bytes.getSize(), pixels, kBudget));
        ASSERT_EQ(pixels.width, 17);
        ASSERT_EQ(pixels.height, 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 17; ++x)
            {
                // Screen position becomes frame position, and the index list is stepped by the
                // frame's own width even where the frame overhangs. For the 20 by 20 frame at (10,
                // 6), screen pixel (10, 7) is frame pixel (0, 1), entry 20, index 2, blue.
                const int fx = x - c.frame.left, fy = y - c.frame.top;
                const bool inside = fx >= 0 && fy >= 0 && fx < c.frame.width && fy < c.frame.height;
                const int index = inside ? c.frame.indices[size_t(fy * c.frame.width + fx)] : -1;
                // Pixels the frame doesn't cover and those of the transparent index must both come
                // out as zero in all four channels.
                const auto expected = index < 0 || index == c.transparent ? juce::Colour(0u)
                                                                          : kColours[size_t(index)];
                ASSERT_EQ(pixelOf(pixels, x, y), expected) << x << "," << y;
            }
    }
}

TEST(GifDecoder, DamagedAndOversizedPicturesAreRefused)
{
    const auto sound = gifOf(17, 11, kColours, frameOf(17, 11));
    auto outsideTable = frameOf(17, 11);
    // Entry 40 is pixel (6, 2), since 2 * 17 + 6 = 40.
    outsideTable.indices[40] = 5;
    // The last case has a screen of only 16 pixels but a frame of 90000, one over its budget, so
    // the frame's size must count as well as the screen's.
    expectRefused(gif::decode, {
        {"cut in its pixels", cut(sound, sound.getSize() / 2)},
        {"cut before its end", cut(sound, sound.getSize() - 2)},
        {"its header only", cut(sound, 13)},
        {"no frame", [&] {
             // Keeps the 13 header bytes and the 128 colours of three bytes each, then adds the
             // GIF trailer byte, giving a file that ends properly but holds no picture.
             auto b = cut(sound, 13 + 128 * 3);
             b.append(";", 1);
             return b;
         }()},
        {"a pixel outside its two colours", gifOf(17, 11, kColours, outsideTable, -1, 2)},
        {"no colour table", gifOf(17, 11, kColours, frameOf(17, 11), -1, 0)},
        {"an empty screen", gifOf(0, 11, kColours, frameOf(17, 11))},
        {"8193 columns", gifOf(8193, 1, kColours, frameOf(1, 1))},
        {"more pixels than the budget", sound, 17 * 11 - 1},
        {"a frame larger than the budget", gifOf(4, 4, kColours, frameOf(300, 300)), 300 * 300 - 1},
    });
    png::Pixels pixels;
    EXPECT_TRUE(gif::decode(sound.getData(), sound.getSize(), pixels, 17 * 11));
}
}
