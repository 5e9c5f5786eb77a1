#include "host/Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace pelko::jpeg
{
namespace
{
constexpr int kMaxScans = 500;                          // a progressive picture has about ten
constexpr long kMaxDecoderBytes = 256L * 1024 * 1024;  // coefficients of the largest picture the budget allows

// libjpeg reports an error by calling error_exit, which must not return: it jumps back into
// decode, past nothing but libjpeg's own C frames.
struct Failure
{
    jpeg_error_mgr manager;   // first: libjpeg hands the handlers a pointer to it
    std::jmp_buf back;
};

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failure*>(info->err)->back, 1);
}

void quiet(j_common_ptr) {}

// Thousands of tiny scans make a small file take minutes to decode.
void limitScans(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        jumpBack(info);
}

// Adobe's CMYK JPEGs store the inks inverted, others as they are.
void cmykToRgba(uint8_t* p, size_t pixels, bool inverted)
{
    for (size_t i = 0; i < pixels; ++i, p += 4)
    {
        const int k = inverted ? p[3] : 255 - p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t((inverted ? p[c] : 255 - p[c]) * k / 255);
        p[3] = 255;
    }
}
}

bool looksLike(const void* data, size_t size)
{
    const auto* b = static_cast<const uint8_t*>(data);
    return size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool decode(const void* data, size_t size, png::Pixels& out, int64_t maxPixels)
{
    out = {};
    if (!looksLike(data, size) || size > 0xFFFFFFFFu)
        return false;
    jpeg_decompress_struct info{};
    Failure failure{};
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jumpBack;
    failure.manager.output_message = quiet;
    progress.progress_monitor = limitScans;
    if (setjmp(failure.back) != 0)
    {
        jpeg_destroy_decompress(&info);
        out = {};
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxDecoderBytes;
    info.progress = &progress;
    jpeg_mem_src(&info, static_cast<const unsigned char*>(data), (unsigned long)size);
    bool sound = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    const int64_t width = info.image_width, height = info.image_height;
    sound = sound && width >= 1 && width <= png::kMaxSide && height >= 1 && height <= png::kMaxSide
            && width * height <= maxPixels;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    if (sound)
    {
        jpeg_start_decompress(&info);
        sound = info.output_width == width && info.output_height == height && info.output_components == 4;
    }
    if (sound)
    {
        out.rgba.assign(size_t(width * height * 4), 0);
        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = out.rgba.data() + size_t(info.output_scanline) * size_t(width) * 4;
            if (jpeg_read_scanlines(&info, &row, 1) != 1)
                jumpBack(reinterpret_cast<j_common_ptr>(&info));
        }
        if (cmyk)
            cmykToRgba(out.rgba.data(), size_t(width * height), info.saw_Adobe_marker != 0);
        jpeg_finish_decompress(&info);
        // A truncated or corrupt stream is only a warning to libjpeg, which fills in grey.
        sound = failure.manager.num_warnings == 0;
    }
    jpeg_destroy_decompress(&info);
    if (!sound)
    {
        out = {};
        return false;
    }
    out.width = int(width);
    out.height = int(height);
    return true;
}
}
