#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace pelko
{
// SHA-1 (FIPS 180-4) of a byte range as 40 lowercase hexadecimal characters.
juce::String sha1Hex(const void* data, size_t size);
}
