#pragma once

#include "host/Png.h"

// GIFs from outside are decoded here with giflib, never by the framework's reader, which has
// no guard against damaged data.
namespace pelko::gif
{
// The data starts with a GIF signature.
bool looksLike(const void* data, size_t size);

// The first frame on its logical screen, transparent where the frame leaves it uncovered.
// False for damaged data (any decoder error, a pixel outside the colour table, no colour table),
// for sides outside 1 to png::kMaxSide and for more than maxPixels pixels.
bool decode(const void* data, size_t size, png::Pixels& out, int64_t maxPixels);
}
