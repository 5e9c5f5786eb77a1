#pragma once

// The panel description: one JSON document in millimetres, embedded in the program, and the
// readers that turn it into elements, rectangles, colours and the rear face's items.

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace virusc
{
// One element of the description; `json` shares the document's object for the kind's own keys.
struct PanelElement
{
    juce::String type;
    juce::String id;
    juce::String label;
    juce::Rectangle<float> bbox;     // mm
    juce::Point<float> centre;       // mm
    juce::var json;
};

namespace panel
{
// The embedded document, parsed once.
const juce::var& panelJson();

// Readers over any document, so that fixtures can be read the way the embedded one is.
std::vector<PanelElement> readElements(const juce::var& document);
std::map<juce::String, juce::Colour> readColours(const juce::var& document);
juce::Colour colourIn(const std::map<juce::String, juce::Colour>& table, const juce::String& name);

// [x0, y0, x1, y1] as a rectangle; anything else is the empty rectangle at (0, 0).
juce::Rectangle<float> rectOf(const juce::var& box);

// The embedded document's colour by name; opaque magenta for a name it lacks.
juce::Colour colour(const juce::String& name);

// The embedded document's rear-face items.
const juce::var& rearItems();

// Number readers with the description's defaults for absent keys.
float number(const juce::var& value, float fallback);
juce::Point<float> pointOf(const juce::var& pair, juce::Point<float> fallback = {});
}
}
