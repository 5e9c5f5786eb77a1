#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace pelko::svg
{
// Elements nested deeper than this are refused before parsing: the framework's XML and SVG
// readers recurse once per level and run out of stack on a few thousand levels.
inline constexpr int kMaxDepth = 256;

// The bytes as UTF-8 XML whose document element is an svg element (any letter case, or
// exactly "svg" after a namespace prefix); null otherwise. Links that the framework's SVG
// reader would follow without end ("use" loops, clip paths inside clip paths) are taken out.
std::unique_ptr<juce::XmlElement> parseDocument(const juce::MemoryBlock& bytes);

// The tag equals name ignoring case, or equals it exactly after a namespace prefix.
bool hasTag(const juce::XmlElement& element, const char* name);

// The deepest element nesting in XML text, found without recursion.
int nestingDepth(const char* text, size_t size);
}
