/*
 * Turns outside XML into plain text by running it through expat, whose handlers append each
 * element, attribute and piece of text to one string in a Writer. canonical() returns that string,
 * parse() hands it to the framework's reader, and readProperties() hangs a PropertiesReader on the
 * same Writer so that the two outer levels go to a callback instead. Size and UTF-8 are checked
 * before expat starts; depth, DOCTYPE and entity declarations are refused inside the handlers,
 * which note a reason and stop the parser.
 */
#include "virusc/XmlGate.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <string>

namespace pelko::xml
{
namespace
{
// What a properties file's reading collects besides the plain text of a VALUE's element.
struct PropertiesReader
{
    // Only a reference is kept, so the handler must outlive the reader.
    explicit PropertiesReader(const PropertyHandler& handler) : onValue(handler) {}

    const PropertyHandler& onValue;
    bool root = false;          // the document element is PROPERTIES
    bool inValue = false;       // inside a VALUE element
    std::string name, val;
    // Offsets into Writer::out rather than pointers, since the string may move as it grows; npos
    // means that no child has started or ended yet.
    size_t childStart = std::string::npos, childEnd = std::string::npos;
};

struct Writer
{
    XML_Parser parser;
    const Limits& limits;
    std::string out;
    int depth = 0;
    juce::String refusal;   // set by a handler that stopped the parser
    PropertiesReader* properties = nullptr;   // set when only a properties file's values are wanted

    // Keeps the first reason, because expat may still call a handler after it is told to stop. A
    // non-empty refusal is also how run() tells a refused document from a malformed one.
    void refuse(const juce::String& why)
    {
        if (refusal.isEmpty())
            refusal = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

// Works byte by byte: in UTF-8 every byte of a longer character is 0x80 or above, so none can be
// mistaken for one of these.
void escape(std::string& out, const XML_Char* text, size_t length, bool inAttribute)
{
    for (size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += inAttribute ? "&quot;" : "\""; break;
            // A bare carriage return would be read back as a line feed, so it stays a reference in
            // text as well.
            case '\r': out += "&#13;"; break;
            // Inside an attribute these are written as references so that no reader folds them to blanks.
            case '\n': out += inAttribute ? "&#10;" : "\n"; break;
            case '\t': out += inAttribute ? "&#9;" : "\t"; break;
            default: out += c; break;
        }
    }
}

// The document and VALUE elements of a properties file are read, not written out; a VALUE's first
// element is written out plainly and taken as its value.
bool startProperty(Writer& w, const XML_Char* name, const XML_Char** attributes)
{
    auto& r = *w.properties;
    if (w.depth == 1)
        r.root = std::strcmp(name, "PROPERTIES") == 0;
    else if (w.depth == 2)
    {
        r.inValue = std::strcmp(name, "VALUE") == 0;
        r.name.clear();
        r.val.clear();
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
        {
            if (std::strcmp(a[0], "name") == 0)
                r.name = a[1];
            else if (std::strcmp(a[0], "val") == 0)
                r.val = a[1];
        }
        // Each element at this level starts with an empty string, so memory holds one value at a
        // time and the offsets belong to it.
        w.out.clear();
        r.childStart = r.childEnd = std::string::npos;
    }
    else if (w.depth == 3 && r.childStart == std::string::npos)
        r.childStart = w.out.size();
    // True tells onStart that the element is consumed and must not be written.
    return w.depth <= 2;
}

bool endProperty(Writer& w)
{
    auto& r = *w.properties;
    // The depth still counts the element being closed, because onEnd lowers it afterwards.
    if (w.depth == 2 && r.inValue && r.root && !r.name.empty())
    {
        juce::String value;
        // A child element wins over "val". With neither, or when the child cannot be parsed, the
        // handler gets an empty value.
        if (r.childEnd == std::string::npos)
            value = juce::String::fromUTF8(r.val.data(), (int)r.val.size());
        else if (const auto element = juce::XmlDocument::parse(
                     juce::String::fromUTF8(w.out.data() + r.childStart, (int)(r.childEnd - r.childStart))))
            value = element->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());   // as the framework wrote it
        r.onValue(juce::String::fromUTF8(r.name.data(), (int)r.name.size()), value);
    }
    return w.depth <= 2;
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes)
{
    auto& w = *static_cast<Writer*>(user);
    // The depth is raised first, so with a limit of 8 the ninth nested element is refused.
    if (++w.depth > w.limits.maxDepth)
    {
        w.refuse("elements nested deeper than " + juce::String(w.limits.maxDepth));
        return;
    }
    if (w.properties != nullptr && startProperty(w, name, attributes))
        return;
    w.out += '<';
    w.out += name;
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
    {
        w.out += ' ';
        w.out += a[0];
        w.out += "=\"";
        // Expat has already resolved the references in the value, so it must be escaped again.
        escape(w.out, a[1], std::char_traits<char>::length(a[1]), true);
        w.out += '"';
    }
    w.out += '>';
}

void XMLCALL onEnd(void* user, const XML_Char* name)
{
    auto& w = *static_cast<Writer*>(user);
    if (w.properties != nullptr && endProperty(w))
    {
        --w.depth;
        return;
    }
    --w.depth;
    w.out += "</";
    w.out += name;
    w.out += '>';
    // Depth 2 after the decrement means a VALUE's child has just closed. For a first child <b/>
    // the string is "<b></b>", giving a start of 0 and an end of 7; later siblings leave both
    // offsets alone.
    if (w.properties != nullptr && w.depth == 2 && w.properties->childEnd == std::string::npos)
        w.properties->childEnd = w.out.size();
}

void XMLCALL onText(void* user, const XML_Char* text, int length)
{
    auto& w = *static_cast<Writer*>(user);
    // Blanks between VALUE elements are dropped here. Expat may deliver one run of text in several
    // calls, which appending joins up.
    if (w.properties == nullptr || w.depth > 2)
        escape(w.out, text, (size_t)length, false);
}

void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Writer*>(user)->refuse("DOCTYPE declarations are not accepted");
}

void XMLCALL onEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*)
{
    static_cast<Writer*>(user)->refuse("entity declarations are not accepted");
}

int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    // An error status makes expat fail the parse instead of passing over the reference.
    return XML_STATUS_ERROR;
}
}

bool isValidUtf8(const void* data, size_t size)
{
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size;)
    {
        const uint8_t c = b[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // n is the number of bytes after the lead byte, and least is the smallest value that needs
        // this length.
        size_t n;
        uint32_t value, least;
        if ((c & 0xE0) == 0xC0)
            n = 1, value = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0)
            n = 2, value = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0)
            n = 3, value = c & 0x07, least = 0x10000;
        else
            return false;
        // The remainder includes the lead byte, so a three-byte character needs more than 2 left.
        // Checked before the loop reads ahead.
        if (size - i <= n)
            return false;
        for (size_t k = 1; k <= n; ++k)
        {
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            value = (value << 6) | (b[i + k] & 0x3F);
        }
        // C0 80, for example, decodes to 0, below its least value of 0x80, and is refused as
        // overlong.
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

namespace
{
// Runs the strict parser over the document with the writer's handlers; false (with the reasons set) when
// it is refused.
bool run(const void* data, size_t size, Writer& w, juce::String* error, bool* malformed)
{
    const auto refuse = [&](const juce::String& why, bool notXml) {
        if (error != nullptr)
            *error = why;
        if (malformed != nullptr)
            *malformed = notXml;
        return false;
    };
    if (malformed != nullptr)
        *malformed = false;
    // XML_Parse takes its length as an int, hence the second bound.
    if (size > w.limits.maxBytes || size > (size_t)INT_MAX)
        return refuse("larger than " + juce::String((juce::int64)w.limits.maxBytes) + " bytes", false);
    if (!isValidUtf8(data, size))
        return refuse("not valid UTF-8", true);

    // The encoding is fixed: a declaration naming another one does not change how the bytes are read.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr)
        return refuse("out of memory", false);
    w.parser = parser;
    XML_SetUserData(parser, &w);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    XML_SetStartDoctypeDeclHandler(parser, onDoctype);
    XML_SetEntityDeclHandler(parser, onEntity);
    XML_SetExternalEntityRefHandler(parser, onExternalEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // The whole document goes in as the final piece, so one that is cut short fails here.
    const auto status = XML_Parse(parser, static_cast<const char*>(data), (int)size, XML_TRUE);
    juce::String why = w.refusal;
    // A failure without a refusal is expat's own syntax error. Its text and line must be fetched
    // before the parser is freed.
    const bool notXml = status != XML_STATUS_OK && why.isEmpty();
    if (notXml)
        why = juce::String(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              juce::String((juce::int64)XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK || why.isNotEmpty())
        return refuse(why, notXml);
    return true;
}
}

juce::String canonical(const void* data, size_t size, const Limits& limits, juce::String* error, bool* malformed)
{
    Writer w{nullptr, limits, {}, 0, {}};
    // Leaves an eighth extra for escapes, so 800 bytes reserve 900. The cap keeps an oversized
    // input from reserving its full size before run() refuses it.
    w.out.reserve(std::min(size, limits.maxBytes) + std::min(size, limits.maxBytes) / 8);
    if (!run(data, size, w, error, malformed))
        return {};
    return juce::String::fromUTF8(w.out.data(), (int)w.out.size());
}

bool readProperties(const void* data, size_t size, const Limits& limits, const PropertyHandler& onValue,
                    juce::String* error)
{
    PropertiesReader reader(onValue);
    Writer w{nullptr, limits, {}, 0, {}};
    w.properties = &reader;
    if (!run(data, size, w, error, nullptr))
        return false;
    if (!reader.root && error != nullptr)
        *error = "no PROPERTIES element";
    // endProperty() calls the handler only under a PROPERTIES root, so with any other root no
    // value has been handed on.
    return reader.root;
}

std::unique_ptr<juce::XmlElement> parse(const void* data, size_t size, const Limits& limits, juce::String* error,
                                        bool* malformed)
{
    const auto text = canonical(data, size, limits, error, malformed);
    // An accepted document has at least its root element, so empty text can only mean a refusal.
    if (text.isEmpty())
        return nullptr;
    juce::XmlDocument document(text);
    auto root = document.getDocumentElement();
    if (root == nullptr && error != nullptr)
        *error = document.getLastParseError();
    return root;
}

std::unique_ptr<juce::XmlElement> parse(const juce::MemoryBlock& bytes, const Limits& limits, juce::String* error)
{
    return parse(bytes.getData(), bytes.getSize(), limits, error);
}
}
