#pragma once

#include <juce_graphics/juce_graphics.h>

namespace virusc::fonts
{
// Michroma whose capital letters are capHeight tall, in the caller's units.
juce::Font legend(float capHeight);

// IBM Plex Mono of the given height: weight 1 Medium, 2 SemiBold, anything else Regular.
juce::Font mono(float size, int weight);

// The legend typeface's cap height per unit of font height, measured once on "H".
float capRatio();
}
