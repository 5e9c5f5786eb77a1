#include "host/SvgDocument.h"

#include <algorithm>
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

std::unique_ptr<juce::XmlElement> parseDocument(const juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const char*>(bytes.getData());
    if (bytes.isEmpty() || nestingDepth(text, bytes.getSize()) > kMaxDepth)
        return nullptr;
    auto root = juce::XmlDocument::parse(juce::String::fromUTF8(text, (int)bytes.getSize()));
    if (root == nullptr || !hasTag(*root, "svg"))
        return nullptr;
    breakLoops(*root);
    return root;
}
}
