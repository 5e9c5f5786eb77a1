#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// PNGs from outside are decoded here with libpng's simplified reader, never by the framework's
// reader, which jumps into a returned stack frame when libpng reports an error.
namespace pelko::png
{
inline constexpr int kMaxSide = 8192;   // pixels

struct Pixels
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;   // straight (not premultiplied) alpha, rows top to bottom
};

// The whole file is sound: the signature, IHDR first, every chunk complete with a correct CRC,
// no unknown critical chunk, and IEND last.
bool isWhole(const void* data, size_t size);

// False for data libpng cannot decode and for sides outside 1 to kMaxSide.
bool decode(const void* data, size_t size, Pixels& out);

// Premultiplied ARGB, as the framework draws.
juce::Image toImage(const Pixels& pixels);

// A fresh PNG written by libpng from the pixels alone; empty on failure.
juce::MemoryBlock encode(const Pixels& pixels);
}
