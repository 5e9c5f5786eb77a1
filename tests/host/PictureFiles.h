#pragma once

#include <juce_graphics/juce_graphics.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <vector>

// Pictures the tests write themselves: GIFs encoded by hand, JPEGs by libjpeg's compressor.
namespace pelko::test
{
struct GifFrame
{
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;   // row by row
    bool interlaced = false;
};

// A GIF whose codes are all literals, 8 bits each with a table of 128 colours, the code table
// cleared before it would grow a bit: no compression, so every byte is where the test put it.
// The colour table holds the colours given, the rest black; tableSize 0 leaves it out.
inline juce::MemoryBlock gifOf(int screenWidth, int screenHeight, const std::vector<juce::Colour>& colours,
                               const GifFrame& frame, int transparent = -1, int tableSize = 128)
{
    juce::MemoryOutputStream out;
    auto word = [&](int v) {
        out.writeByte(char(v & 0xFF));
        out.writeByte(char((v >> 8) & 0xFF));
    };
    out.write("GIF89a", 6);
    word(screenWidth);
    word(screenHeight);
    int bits = 0;
    while ((2 << bits) < tableSize)
        ++bits;
    out.writeByte(char(tableSize > 0 ? 0x80 | bits : 0));
    out.writeByte(0);
    out.writeByte(0);
    for (int i = 0; i < (tableSize > 0 ? (2 << bits) : 0); ++i)
    {
        const auto c = i < int(colours.size()) ? colours[size_t(i)] : juce::Colours::black;
        out.writeByte(char(c.getRed()));
        out.writeByte(char(c.getGreen()));
        out.writeByte(char(c.getBlue()));
    }
    if (transparent >= 0)
    {
        const uint8_t control[] = {0x21, 0xF9, 4, 1, 0, 0, uint8_t(transparent), 0};
        out.write(control, sizeof(control));
    }
    out.writeByte(0x2C);
    word(frame.left);
    word(frame.top);
    word(frame.width);
    word(frame.height);
    out.writeByte(char(frame.interlaced ? 0x40 : 0));

    std::vector<int> rows;
    if (frame.interlaced)
    {
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < frame.height; y += step)
                rows.push_back(y);
    }
    else
    {
        for (int y = 0; y < frame.height; ++y)
            rows.push_back(y);
    }
    std::vector<uint8_t> codes;
    for (const int y : rows)
        for (int x = 0; x < frame.width; ++x)
        {
            if (codes.size() % 101 == 0)
                codes.push_back(0x80);   // clear
            codes.push_back(frame.indices[size_t(y * frame.width + x)]);
        }
    codes.push_back(0x81);   // end of information
    out.writeByte(7);        // the minimum code size: 128 colours
    for (size_t at = 0; at < codes.size(); at += 255)
    {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        out.writeByte(char(n));
        out.write(codes.data() + at, n);
    }
    out.writeByte(0);
    out.writeByte(0x3B);
    return out.getMemoryBlock();
}

enum class JpegKind
{
    baseline,
    progressive,
    grey,
    adobeCmyk
};

// A progressive scan script of 2 + 189 × (refinements + 1) legal scans: the DC in two, then each
// AC coefficient of each of three components alone, refined bit by bit.
inline std::vector<jpeg_scan_info> scanByScan(int refinements)
{
    std::vector<jpeg_scan_info> scans{{3, {0, 1, 2, 0}, 0, 0, 0, 1}, {3, {0, 1, 2, 0}, 0, 0, 1, 0}};
    for (int bit = refinements; bit >= 0; --bit)
        for (int c = 0; c < 3; ++c)
            for (int k = 1; k < 64; ++k)
                scans.push_back({1, {c, 0, 0, 0}, k, k, bit == refinements ? 0 : bit + 1, bit});
    return scans;
}

// The image as a JPEG of best quality; a CMYK one holds the inks inverted, as Adobe writes them.
// With a scan script the JPEG is progressive with those scans.
inline juce::MemoryBlock jpegOf(const juce::Image& image, JpegKind kind, const std::vector<jpeg_scan_info>& scans = {})
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.getWidth());
    info.image_height = JDIMENSION(image.getHeight());
    info.input_components = kind == JpegKind::grey ? 1 : kind == JpegKind::adobeCmyk ? 4 : 3;
    info.in_color_space = kind == JpegKind::grey ? JCS_GRAYSCALE : kind == JpegKind::adobeCmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (kind == JpegKind::progressive)
        jpeg_simple_progression(&info);
    if (!scans.empty())
    {
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(image.getWidth() * info.input_components));
    while (info.next_scanline < info.image_height)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, int(info.next_scanline));
            auto* p = row.data() + x * info.input_components;
            if (kind == JpegKind::grey)
            {
                p[0] = c.getGreen();
            }
            else if (kind == JpegKind::adobeCmyk)
            {
                // No black ink; each colour ink is what its light channel lacks, stored inverted.
                p[0] = c.getRed();
                p[1] = c.getGreen();
                p[2] = c.getBlue();
                p[3] = 255;
            }
            else
            {
                p[0] = c.getRed();
                p[1] = c.getGreen();
                p[2] = c.getBlue();
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    juce::MemoryBlock bytes(buffer, size);
    std::free(buffer);
    return bytes;
}
}
