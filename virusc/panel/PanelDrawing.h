#pragma once

// Drawing of the panel's static elements, in the description's millimetres. The geometry
// comes from small functions returning paths and transforms, so it can be checked exactly.

#include "virusc/panel/PanelDescription.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace pelko
{
struct Artwork;
}

namespace virusc::panel
{
// An open or closed path through [[x, y], ...]; empty for anything else.
juce::Path polyline(const juce::var& points, bool closed);

// The rectangle inset by 0.1 mm on every side, sizes never below 0.
juce::Rectangle<float> insetLegendBox(juce::Rectangle<float> box);

// The glyph outlines of a legend laid out on one line at the origin, in the legend font.
juce::Path legendOutline(const juce::String& text, float capHeight);

// Fits an ink box into a legend box: kx in [0.55, 1.6], ky in [0.8, 1.25], centred across,
// top on the box's top. Identity for an empty ink box.
juce::AffineTransform legendTransform(juce::Rectangle<float> ink, juce::Rectangle<float> box);

void drawLegend(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float capHeight, juce::Colour colour);

// "◄" and "►" as triangles at the box's ends, the rest of the text centred between them.
struct ArrowLegend
{
    juce::Path arrows;
    juce::String rest;
    juce::Rectangle<float> restBox;
};
ArrowLegend arrowLegend(juce::String text, juce::Rectangle<float> box, float capHeight);
void drawArrowLegend(juce::Graphics& g, juce::String text, juce::Rectangle<float> box, float capHeight, juce::Colour colour);

// One period of the waveform a symbol name begins with; empty for any other name.
juce::Path symbolPath(const juce::String& name, juce::Rectangle<float> box);
void drawSymbol(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> box, float stroke, juce::Colour colour);

// The legend box of a label_box element: capHeight tall, centred in the tag.
juce::Rectangle<float> tagLegendBox(juce::Rectangle<float> tag, float capHeight, int characters);

// Characters along an arc: each centre's angle in degrees clockwise from straight up, and the
// factor every glyph's width is drawn at. The characters keep their own ink widths with a gap
// between them, centred in the span; a text longer than the arc is condensed just enough to
// fit it, as equal angles would lay its wide letters over each other.
struct ArcPlacement
{
    std::vector<float> angles;
    float condense = 1.0f;
};
ArcPlacement arcPlacement(const std::vector<float>& inkWidths, float gap, float radius, float startDeg, float endDeg);

// The transform that puts a glyph whose outline is centred on glyphCentre on the circle at the
// angle, upright along the tangent, its width scaled by condense.
juce::AffineTransform arcGlyphTransform(juce::Point<float> glyphCentre, float angleDeg, juce::Point<float> centre, float radius,
                                        float condense = 1.0f);

// An alpha byte from a product in [0, 1]: 0 when not positive, 255 from 1 on, else rounded.
juce::uint8 alphaOf(float product);

void drawLed(juce::Graphics& g, juce::Point<float> centre, float diameter, float level);
void drawLed(juce::Graphics& g, const PanelElement& e, float level);

// The brand mark each logo place shows.
const std::map<juce::String, juce::String>& markPlaces();

// One static element by its kind; kinds without a static picture draw nothing.
void drawStaticElement(juce::Graphics& g, const PanelElement& e, const pelko::Artwork* artwork);

// The stroke every static path uses: mitred joins, butt ends.
juce::PathStrokeType panelStroke(float width);
}
