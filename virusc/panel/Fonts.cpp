/*
 * Turns typefaces embedded in the binary data into JUCE fonts. They are loaded on first use and
 * kept in function-local statics, so later calls only build a font at the wanted size. Legends are
 * sized by the height of their capitals, the mono faces by plain font height.
 */
#include "virusc/panel/Fonts.h"

#include "VirusCFontsData.h"

namespace virusc::fonts
{
namespace
{
juce::Typeface::Ptr load(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

struct Legend
{
    juce::Typeface::Ptr typeface = load(VirusCFonts::MichromaRegular_ttf, VirusCFonts::MichromaRegular_ttfSize);
    // Must stay declared after typeface: members initialise in declaration order and measure()
    // reads it.
    float ratio = measure();

    // Lays out an H at font height 100 and divides its outline height by 100. An empty outline
    // yields 0.7, so legend() has no zero to divide by.
    float measure() const
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(juce::Font(typeface).withHeight(100.0f), "H", 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        const auto height = outline.getBounds().getHeight();
        return height > 0.0f ? height / 100.0f : 0.7f;
    }
};

const Legend& legendFace()
{
    static const Legend face;
    return face;
}

struct Mono
{
    juce::Typeface::Ptr regular = load(VirusCFonts::IBMPlexMonoRegular_ttf, VirusCFonts::IBMPlexMonoRegular_ttfSize);
    juce::Typeface::Ptr medium = load(VirusCFonts::IBMPlexMonoMedium_ttf, VirusCFonts::IBMPlexMonoMedium_ttfSize);
    juce::Typeface::Ptr semiBold = load(VirusCFonts::IBMPlexMonoSemiBold_ttf, VirusCFonts::IBMPlexMonoSemiBold_ttfSize);
};
}

float capRatio()
{
    return legendFace().ratio;
}

juce::Font legend(float capHeight)
{
    const auto& face = legendFace();
    // With a ratio of 0.7, a capHeight of 7 asks for a font height of 10.
    return juce::Font(face.typeface).withHeight(capHeight / face.ratio);
}

juce::Font mono(float size, int weight)
{
    static const Mono faces;
    const auto& face = weight == 1 ? faces.medium : weight == 2 ? faces.semiBold : faces.regular;
    return juce::Font(face).withHeight(size);
}
}
