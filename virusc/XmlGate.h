#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <memory>

// The one way XML text from outside (files, archives, saved state) reaches the framework.
// The framework's own XML reader follows DOCTYPE links to any file (a pipe or /dev/zero
// included), expands recursive entities until the stack overflows and reads past the end of
// invalid UTF-8, so every outside document is first read by a strict parser and written out
// again as plain XML: no DOCTYPE, entity declaration or external reference, valid UTF-8, one
// attribute of a name, character references resolved, comments and processing instructions left
// out. Only that text is handed on.
namespace pelko::xml
{
struct Limits
{
    size_t maxBytes;   // the whole document, in bytes
    int maxDepth;      // element nesting; the document element alone is depth 1
};

// The document written out plainly, or empty text when it is refused; then error (when not null)
// gets a one-line reason, and malformed (when not null) tells a document that is not well-formed
// XML from one refused for a limit or a DOCTYPE.
juce::String canonical(const void* data, size_t size, const Limits& limits, juce::String* error = nullptr,
                       bool* malformed = nullptr);

// The canonical text parsed by the framework; null when the document is refused.
std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size, const Limits& limits,
                                        juce::String* error = nullptr, bool* malformed = nullptr);
std::unique_ptr<juce::XmlElement> parse(const juce::MemoryBlock& bytes, const Limits& limits,
                                        juce::String* error = nullptr);

// A properties file in the framework's format (a PROPERTIES element holding VALUE elements with a "name" and a
// "val", or one element written out plainly in place of "val") read by the strict parser in one pass: onValue gets
// each VALUE of a non-empty name in the document's order. False, with error set, when the document is refused or
// its element is not PROPERTIES (the values met before a refusal have been handed on by then).
using PropertyHandler = std::function<void(const juce::String& name, const juce::String& value)>;
bool readProperties(const void* data, size_t size, const Limits& limits, const PropertyHandler& onValue,
                    juce::String* error = nullptr);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const void* data, size_t size);
}
