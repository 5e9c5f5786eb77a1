#pragma once

#include "host/Artwork.h"
#include "host/MachineInfo.h"

#include <juce_graphics/juce_graphics.h>

namespace pelko::test
{
// The Virus C's artwork spec as the build's catalogue gives it.
inline ArtworkSpec viruscArtwork(const juce::String& prefix = "tovrimandeska")
{
    ArtworkSpec spec;
    spec.packFile = "virusc.svg";
    spec.places = {{"maker", "access", "Access logo", 51.0f, 9.38f},
                   {"name", "virus_c", "Virus C", 73.38f, 8.0f},
                   {"tagline", "advanced_simulated_analog_synthesizer", "Advanced Simulated Analog Synthesizer", 76.0f, 3.62f}};
    spec.pixelsPerMm = 10.4f;
    spec.prefix = prefix;
    return spec;
}

inline juce::MemoryBlock bytesOf(const juce::String& text)
{
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// An SVG document around the given elements.
inline juce::MemoryBlock svg(const juce::String& body, const juce::String& tag = "svg")
{
    return bytesOf("<" + tag + " xmlns=\"http://www.w3.org/2000/svg\" xmlns:svg=\"http://www.w3.org/2000/svg\" "
                   "width=\"100mm\" height=\"20mm\" viewBox=\"0 0 100 20\">" + body + "</" + tag + ">");
}

inline juce::MemoryBlock packWithMark(const juce::String& id = "access")
{
    return svg("<path id=\"" + id + "\" d=\"M0 0 L10 0 L10 10 Z\"/>");
}

inline juce::MemoryBlock png(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// A transparent image with an opaque rectangle in it.
inline juce::Image imageWithBox(int w, int h, juce::Rectangle<int> box, juce::Colour colour = juce::Colours::red)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    g.setColour(colour);
    g.fillRect(box);
    return image;
}

// The picture drawn within the area of a transparent w x h image.
inline juce::Image render(const Picture& picture, juce::Rectangle<float> area, int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    picture.drawWithin(g, area);
    return image;
}
}
