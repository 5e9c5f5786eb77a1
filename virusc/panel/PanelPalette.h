/*
 * Defines opaque and translucent colours as 0xAARRGGBB constants, inline so that all including
 * source files use the same objects.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours the panel view and its bar share.
namespace pelko::panel::col
{
inline const juce::Colour bar { 0xFF1B1D21 };
inline const juce::Colour barLine { 0xFF2A2F37 };
inline const juce::Colour pill { 0xFF232830 };
inline const juce::Colour pillHover { 0xFF2C323B };
inline const juce::Colour pillOn { 0xFF2A1E12 };
inline const juce::Colour border { 0xFF2E343D };
inline const juce::Colour accent { 0xFFFF8C1A };
inline const juce::Colour ink { 0xFFE9ECF1 };
inline const juce::Colour inkOn { 0xFFFFB866 };
inline const juce::Colour status { 0xFF9AA4B1 };
// Alpha 0xF0 is 240 of 255, about 94% opaque, so what lies beneath shows through faintly.
inline const juce::Colour overlay { 0xF01B1F25 };
inline const juce::Colour overlayText { 0xFFC8CED6 };
inline const juce::Colour tip { 0xE8101317 };
}
