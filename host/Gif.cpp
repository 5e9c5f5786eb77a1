/*
 * Decodes the first frame of a GIF held in memory into RGBA pixels. decode checks the signature,
 * lets giflib pull its bytes through readFrom, and goes through the records up to the first image.
 * skipExtension hands the latest transparent colour index on to readFrame, which draws on the
 * cleared screen. A failed decode leaves out empty, never half drawn.
 */
#include "host/Gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pelko::gif
{
namespace
{
// Lives on decode's stack while giflib holds a pointer to it. at never passes size, so the
// subtraction in readFrom cannot wrap.
struct Source
{
    const uint8_t* data;
    size_t size, at;
};

int readFrom(GifFileType* file, GifByteType* to, int count)
{
    auto* source = static_cast<Source*>(file->UserData);
    // Gives what is left when more is asked for: 255 wanted with 10 left copies 10, and the short
    // count tells giflib that the data has ended.
    const size_t n = std::min(size_t(std::max(count, 0)), source->size - source->at);
    std::memcpy(to, source->data + source->at, n);
    source->at += n;
    return int(n);
}

struct Close
{
    void operator()(GifFileType* file) const
    {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};

bool skipExtension(GifFileType* file, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(file, &code, &block) == GIF_ERROR)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
    {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
            return false;
        // block[0] is the length of the data after it. A later control block replaces the index of
        // an earlier one.
        transparent = control.TransparentColor;
    }
    // The remaining sub-blocks have to be read up to the null that ends them, or the next record
    // type would be taken from the middle of this extension.
    while (block != nullptr)
        if (DGifGetExtensionNext(file, &block) == GIF_ERROR)
            return false;
    return true;
}

// The frame's rows in the order the file holds them: four passes when interlaced.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(size_t(height));
    if (!interlaced)
    {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    // For a height of 10 the passes give rows 0 8, then 4, then 2 6, then 1 3 5 7 9.
    static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

bool readFrame(GifFileType* file, int transparent, int64_t maxPixels, png::Pixels& out)
{
    if (DGifGetImageDesc(file) == GIF_ERROR)
        return false;
    const auto& desc = file->Image;
    // The frame's own colour table goes before the one of the screen.
    const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : file->SColorMap;
    if (colours == nullptr || colours->Colors == nullptr || desc.Width < 1 || desc.Height < 1
        || int64_t(desc.Width) * desc.Height > maxPixels)
        return false;
    std::vector<GifPixelType> line(size_t(desc.Width));
    for (const int y : rowOrder(desc.Height, desc.Interlace))
    {
        if (DGifGetLine(file, line.data(), desc.Width) == GIF_ERROR)
            return false;
        const int sy = desc.Top + y;
        for (int x = 0; x < desc.Width; ++x)
        {
            const int index = line[size_t(x)];
            // Checked before transparency and clipping, so a bad index fails the picture even
            // where it would not be drawn.
            if (index >= colours->ColorCount)
                return false;
            const int sx = desc.Left + x;
            // A frame may reach past the screen; what lies right of it or below it is dropped, and
            // a transparent pixel keeps the zeros decode filled in.
            if (index == transparent || sx >= out.width || sy >= out.height)
                continue;
            const auto& c = colours->Colors[index];
            auto* p = out.rgba.data() + (size_t(sy) * size_t(out.width) + size_t(sx)) * 4;
            p[0] = c.Red;
            p[1] = c.Green;
            p[2] = c.Blue;
            p[3] = 255;
        }
    }
    return true;
}
}

bool looksLike(const void* data, size_t size)
{
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

bool decode(const void* data, size_t size, png::Pixels& out, int64_t maxPixels)
{
    out = {};
    if (!looksLike(data, size))
        return false;
    Source source{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, Close> file(DGifOpen(&source, readFrom, &error));
    if (file == nullptr)
        return false;
    const int64_t width = file->SWidth, height = file->SHeight;
    if (width < 1 || width > png::kMaxSide || height < 1 || height > png::kMaxSide || width * height > maxPixels)
        return false;
    out.width = int(width);
    out.height = int(height);
    // All zero is fully transparent, which is what uncovered parts stay.
    out.rgba.assign(size_t(width * height * 4), 0);
    // This value is no index a pixel can have, so without a control block nothing is left out.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;)
    {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        bool sound = DGifGetRecordType(file.get(), &type) != GIF_ERROR;
        if (sound && type == EXTENSION_RECORD_TYPE)
        {
            if (skipExtension(file.get(), transparent))
                continue;
            sound = false;
        }
        // The first frame is the picture, as the framework's reader takes it.
        if (sound && type == IMAGE_DESC_RECORD_TYPE && readFrame(file.get(), transparent, maxPixels, out))
            return true;
        // Also reached when the file ends before any image. readFrame may already have drawn some
        // rows, so they are thrown away.
        out = {};
        return false;
    }
}
}
