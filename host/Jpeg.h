#pragma once

#include "host/Png.h"

// JPEGs from outside are decoded here with libjpeg-turbo, never by the framework's reader,
// which has no guard against damaged data.
namespace pelko::jpeg
{
// The data starts like a JPEG (a start-of-image marker and another marker).
bool looksLike(const void* data, size_t size);

// False for damaged data (any error or warning of the decoder, a truncated file included), for
// sides outside 1 to png::kMaxSide, for more than maxPixels pixels and for more scans or memory
// than a real picture needs.
bool decode(const void* data, size_t size, png::Pixels& out, int64_t maxPixels);
}
