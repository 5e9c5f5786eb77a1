// An artwork picture or pack: the input is an SVG or PNG file as the user supplies it, or a
// JPEG or GIF, which reaches the same decoders embedded in an SVG.
#include "host/Artwork.h"
#include "host/Gif.h"
#include "host/Jpeg.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never shut down: at exit that would run after the framework's own statics are gone.
    juce::initialiseJuce_GUI();
    return 0;
}

namespace
{
juce::MemoryBlock embeddedInSvg(const uint8_t* data, size_t size)
{
    const auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"40\" height=\"20\"><image width=\"40\" height=\"20\" xlink:href=\"data:image/png;base64,"
                     + juce::Base64::toBase64(data, size) + "\"/></svg>";
    return juce::MemoryBlock(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool raw = pelko::jpeg::looksLike(data, size) || pelko::gif::looksLike(data, size);
    const juce::MemoryBlock bytes = raw ? embeddedInSvg(data, size) : juce::MemoryBlock(data, size);
    (void)pelko::Artwork::parse(&bytes);
    if (const auto picture = pelko::Picture::load(bytes))
    {
        // Drawn as the panel draws a place: small, and scaled up.
        juce::Image image(juce::Image::ARGB, 64, 32, true);
        juce::Graphics g(image);
        picture->drawWithin(g, {2.0f, 2.0f, 60.0f, 28.0f});
        picture->drawWithin(g, {0.0f, 0.0f, 640.0f, 320.0f});
    }
    return 0;
}
