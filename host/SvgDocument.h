#pragma once

#include "virusc/XmlGate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace pelko::svg
{
// Outside SVG documents pass the XML gate with these bounds: far above any real artwork, and a
// depth the framework's SVG reader, which recurses once per level, handles on any thread.
inline constexpr xml::Limits kLimits{16 * 1024 * 1024, 256};

// What the framework's SVG reader may build for one picture.
inline constexpr juce::int64 kMaxImagePixels = 32 * 1024 * 1024;   // decoded and rescaled, every image and use of one
inline constexpr juce::int64 kMaxUseExpansions = 10000;            // links followed by all "use" elements together
inline constexpr juce::int64 kMaxLookupSteps = 20000000;           // nodes passed over finding links, fills, strokes and
                                                                     // clip paths, and clip-path elements built again
inline constexpr juce::int64 kMaxStyleSheetScan = 400000000;        // style-sheet characters scanned for classed elements
inline constexpr double kMaxDashes = 200000;                         // dashes cut from all strokes together
inline constexpr double kMaxExtent = 1e8;                            // coordinates in any element's space, transforms
                                                                     // and viewBoxes applied: the reader turns bounds
                                                                     // into integer rectangles

// The bytes, through the XML gate, when their document element is an svg element (any letter
// case, or exactly "svg" after a namespace prefix); null otherwise.
std::unique_ptr<juce::XmlElement> parseDocument(const juce::MemoryBlock& bytes);

// The tag equals name ignoring case, or equals it exactly after a namespace prefix.
bool hasTag(const juce::XmlElement& element, const char* name);

// The framework's drawable of a parsed document, built within the budgets above. Links the reader
// would follow without end are taken out; embedded images are kept only as sound PNGs, JPEGs and
// GIFs, decoded here once and handed on re-encoded as PNGs. Over the image or link budget, or with
// coordinates beyond kMaxExtent, the picture is refused (null); over the dash budget its strokes
// are drawn solid; either with one log line.
std::unique_ptr<juce::Drawable> createDrawable(juce::XmlElement& root);
}
