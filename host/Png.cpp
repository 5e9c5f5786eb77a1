/*
 * Checks, decodes and re-encodes PNG data held in memory, with zlib for checksums and libpng's
 * simplified API for pixels. isWhole walks the chunk list without decoding anything; decode turns
 * the bytes into a Pixels, from which toImage makes a drawable image and encode a new file. They
 * share no state and decode does not run isWhole, so a caller that wants the strict structure
 * check calls it separately.
 */
#include "host/Png.h"

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace pelko::png
{
namespace
{
uint32_t bigEndian32(const uint8_t* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

bool isKnownCritical(const uint8_t* type)
{
    for (const char* known : {"IHDR", "PLTE", "IDAT", "IEND"})
        if (std::memcmp(type, known, 4) == 0)
            return true;
    return false;
}
}

bool isWhole(const void* data, size_t size)
{
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    const auto* b = static_cast<const uint8_t*>(data);
    if (size < 8 || std::memcmp(b, signature, 8) != 0)
        return false;
    bool first = true;
    // Length, type and CRC take 12 bytes besides the data, so this bound also keeps the
    // subtraction below from wrapping.
    for (size_t at = 8; at + 12 <= size;)
    {
        const uint32_t length = bigEndian32(b + at);
        const uint8_t* type = b + at + 4;
        // With size 57 and at 33, a length of 12 just fits and 13 is refused.
        if (length > size - at - 12)
            return false;
        // The CRC covers type and data but not the length field, hence 4 + length bytes from type.
        const uint32_t crc = (uint32_t)crc32(crc32(0, nullptr, 0), type, 4 + length);
        if (crc != bigEndian32(type + 4 + length))
            return false;
        for (int i = 0; i < 4; ++i)
            if ((type[i] | 0x20) < 'a' || (type[i] | 0x20) > 'z')
                return false;
        // The inequality refuses both a file that starts with another chunk and a second IHDR
        // later on.
        if (first != (std::memcmp(type, "IHDR", 4) == 0) || (first && length != 13))
            return false;
        // A critical chunk (upper-case first letter) the decoder does not know cannot be skipped.
        if ((type[0] & 0x20) == 0 && !isKnownCritical(type))
            return false;
        first = false;
        at += 12 + length;
        // at is already past this chunk, so bytes trailing IEND make the file fail.
        if (std::memcmp(type, "IEND", 4) == 0)
            return at == size;
    }
    return false;
}

bool decode(const void* data, size_t size, Pixels& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0)
        return false;
    // Only the header has been read so far: bounding the sides here caps the buffer below at 8192
    // * 8192 * 4 = 268435456 bytes.
    if (image.width < 1 || image.width > kMaxSide || image.height < 1 || image.height > kMaxSide)
    {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0)
    {
        png_image_free(&image);
        out.rgba.clear();
        return false;
    }
    out.width = (int)image.width;
    out.height = (int)image.height;
    return true;
}

juce::Image toImage(const Pixels& pixels)
{
    // The image is not cleared first because the loops write every pixel.
    juce::Image image(juce::Image::ARGB, pixels.width, pixels.height, false);
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
    {
        const uint8_t* src = pixels.rgba.data() + (size_t)y * (size_t)pixels.width * 4;
        for (int x = 0; x < pixels.width; ++x, src += 4)
        {
            auto* dst = reinterpret_cast<juce::PixelARGB*>(bitmap.getPixelPointer(x, y));
            dst->setARGB(src[3], src[0], src[1], src[2]);
            dst->premultiply();
        }
    }
    return image;
}

juce::MemoryBlock encode(const Pixels& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)pixels.width;
    image.height = (png_uint_32)pixels.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(image, size, 0, pixels.rgba.data(), 0, nullptr) == 0)
        return {};
    juce::MemoryBlock out(size);
    if (png_image_write_to_memory(&image, out.getData(), &size, 0, pixels.rgba.data(), 0, nullptr) == 0)
        return {};
    // The write left the byte count it really used in size.
    out.setSize(size);
    return out;
}
}
