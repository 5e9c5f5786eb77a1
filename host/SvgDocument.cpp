#include "host/SvgDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace pelko::svg
{
namespace
{
bool startsWith(const char* text, size_t size, size_t at, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return at + n <= size && std::memcmp(text + at, prefix, n) == 0;
}

// Index just past the next occurrence of end at or after from; size when there is none.
size_t skipPast(const char* text, size_t size, size_t from, const char* end)
{
    const size_t n = std::strlen(end);
    for (size_t i = from; i + n <= size; ++i)
        if (std::memcmp(text + i, end, n) == 0)
            return i + n;
    return size;
}
}

int nestingDepth(const char* text, size_t size)
{
    int depth = 0, deepest = 0;
    size_t i = 0;
    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        if (startsWith(text, size, i, "<!--"))
        {
            i = skipPast(text, size, i + 4, "-->");
            continue;
        }
        if (startsWith(text, size, i, "<![CDATA["))
        {
            i = skipPast(text, size, i + 9, "]]>");
            continue;
        }
        if (startsWith(text, size, i, "<!") || startsWith(text, size, i, "<?"))
        {
            i = skipPast(text, size, i + 2, ">");
            continue;
        }
        if (startsWith(text, size, i, "</"))
        {
            depth = std::max(0, depth - 1);
            i = skipPast(text, size, i + 2, ">");
            continue;
        }

        // An opening tag: its end is the first '>' outside quoted attribute values.
        size_t j = i + 1;
        char quote = 0;
        for (; j < size; ++j)
        {
            const char c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                break;
            }
        }
        if (j >= size || text[j - 1] != '/')
            deepest = std::max(deepest, ++depth);
        i = j + 1;
    }
    return deepest;
}

bool hasTag(const juce::XmlElement& element, const char* name)
{
    const auto& tag = element.getTagName();
    return tag.equalsIgnoreCase(name) || tag.fromLastOccurrenceOf(":", false, false) == name;
}

namespace
{
// Elements by id as the framework's SVG reader looks them up: the first in document order below
// the root, "defs" elements passed over.
void indexIds(juce::XmlElement& parent, std::map<juce::String, juce::XmlElement*>& ids)
{
    for (auto* child : parent.getChildIterator())
    {
        const auto id = child->getStringAttribute("id");
        if (id.isNotEmpty() && !child->getTagName().equalsIgnoreCase("defs"))
            ids.emplace(id, child);
        indexIds(*child, ids);
    }
}

void collectTagged(juce::XmlElement& parent, const char* tag, std::vector<juce::XmlElement*>& found)
{
    for (auto* child : parent.getChildIterator())
    {
        if (hasTag(*child, tag))
            found.push_back(child);
        collectTagged(*child, tag, found);
    }
}

void setOnDescendants(juce::XmlElement& parent, const char* attribute, const char* value)
{
    for (auto* child : parent.getChildIterator())
    {
        if (!child->isTextElement())
            child->setAttribute(attribute, value);
        setOnDescendants(*child, attribute, value);
    }
}

// The reader follows a "use" to the element it links and, when that is a "use" again, on,
// without end; clip paths inside a clip path (also inherited ones) are applied without end too.
void breakLoops(juce::XmlElement& root)
{
    std::map<juce::String, juce::XmlElement*> ids;
    indexIds(root, ids);

    std::vector<juce::XmlElement*> uses, cut;
    collectTagged(root, "use", uses);
    for (auto* use : uses)
    {
        std::set<const juce::XmlElement*> met{use};
        for (auto* at = use; hasTag(*at, "use");)
        {
            const auto link = at->getStringAttribute("xlink:href");
            const auto target = link.startsWithChar('#') ? ids.find(link.substring(1)) : ids.end();
            if (target == ids.end())
                break;
            if (!met.insert(target->second).second || (int)met.size() > kMaxDepth)
            {
                cut.push_back(use);
                break;
            }
            at = target->second;
        }
    }
    for (auto* use : cut)
        use->removeAttribute("xlink:href");

    std::vector<juce::XmlElement*> clipPaths;
    collectTagged(root, "clipPath", clipPaths);
    for (auto* clip : clipPaths)
        setOnDescendants(*clip, "clip-path", "none");
}
}

namespace
{
// The framework cuts every dashed stroke into its dashes as it reads the file (a length of 0
// counts as 0.001); a pattern far finer than the lines makes millions of pieces and exhausts
// memory, so beyond this many the document's dashes are turned off.
constexpr double kMaxDashes = 200000;

// The most a unit of any coordinate can stand for (1 in = 90 user units).
constexpr double kLargestUnit = 90;

double sumOfMagnitudes(const juce::String& text)
{
    double sum = 0;
    const auto s = text.toStdString();
    for (const char* p = s.c_str(); *p != 0;)
    {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p)
        {
            ++p;
            continue;
        }
        sum += std::abs(v);
        p = end;
    }
    return sum;
}

// A length attribute in user units at most: units stand for up to 90 user units, a percentage
// for a share of the viewport, which is at most extent.
double lengthBound(const juce::String& text, double extent)
{
    const double magnitude = sumOfMagnitudes(text);
    if (text.containsChar('%'))
        return magnitude * extent / 100;
    return text.containsAnyOf("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ? magnitude * kLargestUnit : magnitude;
}

// An upper bound of the length of every outline below parent, in user units.
double outlineLengthBound(const juce::XmlElement& parent, double extent)
{
    double length = 0;
    for (auto* child : parent.getChildIterator())
    {
        if (hasTag(*child, "path"))
            length += juce::Drawable::parseSVGPath(child->getStringAttribute("d")).getLength();
        for (const char* name : {"width", "height", "r", "rx", "ry"})
            length += 8 * lengthBound(child->getStringAttribute(name), extent);
        for (const char* name : {"x1", "y1", "x2", "y2", "points"})
            length += 2 * lengthBound(child->getStringAttribute(name), extent);
        length += outlineLengthBound(*child, extent);
    }
    return length;
}

// The shortest dash of any pattern in the text (attributes, style lists and style sheets
// alike); 0 when there is none.
double shortestDash(const juce::String& text)
{
    double shortest = 0;
    for (int at = text.indexOf("stroke-dasharray"); at >= 0; at = text.indexOf(at + 1, "stroke-dasharray"))
    {
        auto rest = text.substring(at + 16, at + 4096).trimStart();
        if (!rest.startsWithChar('=') && !rest.startsWithChar(':'))
            continue;
        rest = rest.substring(1).trimStart().trimCharactersAtStart("\"'");
        const auto list = rest.initialSectionContainingOnly("0123456789.eE+-, \t\r\n");
        int count = 0;
        double period = 0;
        for (const auto& item : juce::StringArray::fromTokens(list, ", \t\r\n", ""))
        {
            if (item.isEmpty())
                continue;
            const double value = item.getDoubleValue();
            period += value > 0 ? value : 0.001;
            ++count;
        }
        if (count > 0 && (shortest == 0 || period / count < shortest))
            shortest = period / count;
    }
    return shortest;
}

void turnOffDashes(juce::XmlElement& element)
{
    element.setAttribute("stroke-dasharray", "none");
    for (auto* child : element.getChildIterator())
        if (!child->isTextElement())
            turnOffDashes(*child);
}
}

std::unique_ptr<juce::XmlElement> parseDocument(const juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const char*>(bytes.getData());
    if (bytes.isEmpty() || nestingDepth(text, bytes.getSize()) > kMaxDepth)
        return nullptr;
    auto root = juce::XmlDocument::parse(juce::String::fromUTF8(text, (int)bytes.getSize()));
    if (root == nullptr || !hasTag(*root, "svg"))
        return nullptr;
    breakLoops(*root);
    const double dash = shortestDash(juce::String::fromUTF8(text, (int)bytes.getSize()));
    const double extent = kLargestUnit * (sumOfMagnitudes(root->getStringAttribute("width")) +
                                          sumOfMagnitudes(root->getStringAttribute("height")) +
                                          sumOfMagnitudes(root->getStringAttribute("viewBox")));
    if (dash > 0 && !(outlineLengthBound(*root, extent) / dash <= kMaxDashes))
        turnOffDashes(*root);
    return root;
}
}
