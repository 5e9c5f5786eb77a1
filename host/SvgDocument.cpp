#include "host/SvgDocument.h"

#include "host/Gif.h"
#include "host/Jpeg.h"
#include "host/Png.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace pelko::svg
{
bool hasTag(const juce::XmlElement& element, const char* name)
{
    const auto& tag = element.getTagName();
    return tag.equalsIgnoreCase(name) || tag.fromLastOccurrenceOf(":", false, false) == name;
}

std::unique_ptr<juce::XmlElement> parseDocument(const juce::MemoryBlock& bytes)
{
    auto root = xml::parse(bytes, kLimits);
    if (root == nullptr || !hasTag(*root, "svg"))
        return nullptr;
    return root;
}

namespace
{
void log(const juce::String& line)
{
    juce::Logger::writeToLog("Artwork: " + line);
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

// An element the reader finds by id: the first in document order below the root, "defs"
// elements passed over, and how many nodes its search passes on the way.
struct Target
{
    juce::XmlElement* element;
    juce::int64 steps;
};

void indexIds(juce::XmlElement& parent, std::map<juce::String, Target>& ids, juce::int64& position)
{
    for (auto* child : parent.getChildIterator())
    {
        ++position;
        const auto id = child->getStringAttribute("id");
        if (id.isNotEmpty() && !child->getTagName().equalsIgnoreCase("defs"))
            ids.emplace(id, Target{child, position});
        indexIds(*child, ids, position);
    }
}

// Follows every "use" to what it finally draws, as the reader will (a use of a use is followed
// on), counting the links and the nodes their searches pass; a chain that comes back on itself
// loses its link (the expansion budget bounds the others).
// imageUses counts, per image element, the uses that end on it (each decodes it again).
bool followUses(juce::XmlElement& root, const std::map<juce::String, Target>& ids,
                std::map<const juce::XmlElement*, int>& imageUses, juce::int64& steps)
{
    std::vector<juce::XmlElement*> uses, cut;
    collectTagged(root, "use", uses);
    juce::int64 expansions = 0;
    for (auto* use : uses)
    {
        std::set<const juce::XmlElement*> met{use};
        for (auto* at = use; hasTag(*at, "use");)
        {
            const auto link = at->getStringAttribute("xlink:href");
            const auto target = link.startsWithChar('#') ? ids.find(link.substring(1)) : ids.end();
            if (target == ids.end())
                break;
            ++expansions;
            steps += target->second.steps;
            if (expansions > kMaxUseExpansions)
            {
                log("picture refused, its \"use\" elements link more than " + juce::String(kMaxUseExpansions) + " times");
                return false;
            }
            if (!met.insert(target->second.element).second)
            {
                cut.push_back(use);
                break;
            }
            at = target->second.element;
            if (hasTag(*at, "image"))
                ++imageUses[at];
        }
    }
    for (auto* use : cut)
        use->removeAttribute("xlink:href");
    return true;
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

// Clip paths inside a clip path (also inherited ones) are applied by the reader without end.
void breakClipLoops(juce::XmlElement& root)
{
    std::vector<juce::XmlElement*> clipPaths;
    collectTagged(root, "clipPath", clipPaths);
    for (auto* clip : clipPaths)
        setOnDescendants(*clip, "clip-path", "none");
}

// A property as the reader finds it on one element: its attribute, else its entry in the element's
// style list; without a style list an element with a class may take it from the style sheet.
juce::String ownProperty(const juce::XmlElement& e, const char* name, bool& fromSheet)
{
    if (e.hasAttribute(name))
        return e.getStringAttribute(name);
    const auto style = e.getStringAttribute("style");
    if (style.isEmpty())
    {
        fromSheet = e.hasAttribute("class");
        return {};
    }
    const auto isNameChar = [](juce::juce_wchar c) { return juce::CharacterFunctions::isLetter(c) || c == '-'; };
    const int length = (int)std::strlen(name);
    for (int at = style.indexOf(name); at >= 0; at = style.indexOf(at + 1, name))
    {
        if ((at > 0 && isNameChar(style[at - 1])) || isNameChar(style[at + length]))
            continue;
        const int colon = style.indexOfChar(at, ':');
        if (colon < 0)
            return {};
        return style.substring(colon + 1).upToFirstOccurrenceOf(";", false, false).trim();
    }
    return {};
}

// The id a url(#id) value names, as the reader takes it.
juce::String urlId(const juce::String& value)
{
    if (!value.startsWithIgnoreCase("url"))
        return {};
    return value.fromFirstOccurrenceOf("#", false, false).upToLastOccurrenceOf(")", false, false).trim();
}

juce::int64 subtreeSize(const juce::XmlElement& e)
{
    juce::int64 n = 1;
    for (auto* child : e.getChildIterator())
        n += subtreeSize(*child);
    return n;
}

// What the reader spends on an element's references: for every element it looks up the fill,
// stroke and clip path it has or inherits (each a search of the document in order, a reference
// taken from the style sheet counted at its worst), builds the clip path's elements anew, and
// scans the style sheet once per classed element up its parent chain, for each property it reads.
struct ReferenceWork
{
    const std::map<juce::String, Target>& ids;
    juce::int64 documentSize;       // nodes: the longest search
    juce::int64 sheetLength;        // characters of every style element
    bool sheetLinksUrls;
    juce::int64 steps = 0, sheetScans = 0;

    struct Inherited
    {
        juce::String values[3];
        bool fromSheet[3] = {};
        juce::int64 classedAncestors = 0;
    };

    void walk(const juce::XmlElement& parent, const Inherited& inherited)
    {
        static const char* const kNames[3] = {"fill", "stroke", "clip-path"};
        constexpr juce::int64 kPropertiesRead = 16;   // style properties the reader asks for per element
        for (auto* child : parent.getChildIterator())
        {
            if (child->isTextElement())
                continue;
            Inherited own = inherited;
            const bool classed = child->hasAttribute("class") && child->getStringAttribute("style").isEmpty();
            own.classedAncestors += classed ? 1 : 0;
            sheetScans += own.classedAncestors * kPropertiesRead * sheetLength;
            for (int k = 0; k < 3; ++k)
            {
                bool fromSheet = false;
                const auto value = ownProperty(*child, kNames[k], fromSheet);
                if (value.isNotEmpty())
                {
                    own.values[k] = value;
                    own.fromSheet[k] = false;
                }
                else if (fromSheet && sheetLinksUrls)
                {
                    own.fromSheet[k] = true;
                }
                if (own.fromSheet[k])
                {
                    steps += documentSize * (k == 2 ? 2 : 1);
                    continue;
                }
                const auto target = ids.find(urlId(own.values[k]));
                if (target == ids.end())
                    continue;
                steps += target->second.steps;
                if (k == 2)
                    steps += subtreeSize(*target->second.element);
            }
            walk(*child, own);
        }
    }
};

// The style elements' length, and whether they name any url at all.
void measureStyleSheet(const juce::XmlElement& parent, juce::int64& length, bool& linksUrls)
{
    for (auto* child : parent.getChildIterator())
    {
        if (hasTag(*child, "style"))
        {
            const auto text = child->getAllSubText();
            length += text.length();
            linksUrls = linksUrls || text.containsIgnoreCase("url");
        }
        measureStyleSheet(*child, length, linksUrls);
    }
}

// An embedded PNG as the reader will get it: re-encoded from its pixels, and what one decode of
// it costs (the decoded image and its copy rescaled to the element's size).
struct Embedded
{
    juce::String link;
    juce::int64 width = 0, height = 0;
};

// The reader decodes "data:" images with its own PNG, JPEG and GIF readers, which crash on
// damaged files, and opens any other link as a file name, which can be anything on the disk, a
// pipe included. Only images decoded here stay, handed on as fresh PNGs; each distinct one is
// decoded once.
bool decodeEmbedded(const juce::MemoryOutputStream& bytes, png::Pixels& pixels)
{
    const auto* data = bytes.getData();
    const size_t size = bytes.getDataSize();
    if (jpeg::looksLike(data, size))
        return jpeg::decode(data, size, pixels, kMaxImagePixels);
    if (gif::looksLike(data, size))
        return gif::decode(data, size, pixels, kMaxImagePixels);
    if (!png::isWhole(data, size))
        return false;
    // One image over the whole budget is never decoded (the header's sides, first chunk after the signature).
    const auto* header = static_cast<const uint8_t*>(data) + 16;
    const auto side = [](const uint8_t* b) { return (juce::int64(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]; };
    return side(header) * side(header + 4) <= kMaxImagePixels && png::decode(data, size, pixels);
}

std::optional<Embedded> reencoded(const juce::String& link)
{
    if (link.isEmpty())
        return Embedded{};
    const int comma = link.indexOf(",");
    if (!link.startsWith("data:") || comma < 0)
        return std::nullopt;
    juce::MemoryOutputStream bytes;
    png::Pixels pixels;
    if (!juce::Base64::convertFromBase64(bytes, link.substring(comma + 1).removeCharacters("\t\n\r "))
        || !decodeEmbedded(bytes, pixels))
        return std::nullopt;
    const auto fresh = png::encode(pixels);
    if (fresh.isEmpty())
        return std::nullopt;
    return Embedded{"data:image/png;base64," + juce::Base64::toBase64(fresh.getData(), fresh.getSize()),
                    pixels.width, pixels.height};
}

using Decoded = std::map<juce::String, std::optional<Embedded>>;

std::optional<Embedded> embedded(const juce::String& link, Decoded& decoded)
{
    auto found = decoded.find(link);
    if (found == decoded.end())
        found = decoded.emplace(link, reencoded(link)).first;
    return found->second;
}

// What the reader holds for one build of an image element: the decoded image and its copy
// rescaled to the element's width and height (its own where they are not given).
struct ImageCost
{
    const juce::XmlElement* element;
    juce::int64 pixels;
};

// Drops the image elements the reader must not be given and re-encodes the others.
void prepareImages(juce::XmlElement& parent, Decoded& decoded,
                   std::vector<ImageCost>& costs)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (!hasTag(*child, "image"))
        {
            prepareImages(*child, decoded, costs);
            child = next;
            continue;
        }
        auto image = embedded(child->getStringAttribute("xlink:href"), decoded);
        juce::int64 sides[2] = {};
        if (image)
        {
            sides[0] = image->width;
            sides[1] = image->height;
        }
        for (int i = 0; i < 2 && image; ++i)
        {
            const char* side = i == 0 ? "width" : "height";
            if (!child->hasAttribute(side))
                continue;
            const float size = child->getStringAttribute(side).getFloatValue();
            if (size >= 0.0f && size <= (float)png::kMaxSide)
                sides[i] = (juce::int64)size;
            else
                image.reset();
        }
        if (!image)
        {
            parent.removeChildElement(child, true);
        }
        else if (image->link.isNotEmpty())
        {
            child->setAttribute("xlink:href", image->link);
            costs.push_back({child, image->width * image->height + sides[0] * sides[1]});
        }
        child = next;
    }
}

// The dash pattern of the finest mean dash anywhere in the text (attributes, style lists and
// style sheets alike), as the reader takes it: a length of 0 or less counts as 0.001, and a
// percentage is taken of a viewport of 0.01 at most; 0 when there is none.
double finestDash(const juce::String& text, double finest)
{
    for (int at = text.indexOf("stroke-dasharray"); at >= 0; at = text.indexOf(at + 1, "stroke-dasharray"))
    {
        auto rest = text.substring(at + 16, at + 4096).trimStart();
        if (!rest.startsWithChar('=') && !rest.startsWithChar(':'))
            continue;
        rest = rest.substring(1).trimStart().trimCharactersAtStart("\"'");
        const auto list = rest.initialSectionContainingOnly("0123456789.eE+-, \t\r\n%abcdefghijklmnopqrstuvwxyzABCDFGHIJKLMNOPQRSTUVWXYZ");
        int count = 0;
        double period = 0;
        for (const auto& item : juce::StringArray::fromTokens(list, ", \t\r\n", ""))
        {
            if (item.isEmpty())
                continue;
            const char* start = item.toRawUTF8();
            char* end = nullptr;
            double value = std::strtod(start, &end);
            if (end == start)
                break;   // "none" and the like: the reader stops there too
            if (item.containsChar('%'))
                value *= 1e-4;
            period += value > 0 ? value : 0.001;
            ++count;
        }
        if (count > 0 && (finest == 0 || period / count < finest))
            finest = period / count;
    }
    return finest;
}

double finestDash(const juce::XmlElement& element, double finest)
{
    if (element.isTextElement())
        return finestDash(element.getText(), finest);
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto& name = element.getAttributeName(i);
        const auto& value = element.getAttributeValue(i);
        finest = finestDash(name == "stroke-dasharray" ? "stroke-dasharray:" + value : value, finest);
    }
    for (auto* child : element.getChildIterator())
        finest = finestDash(*child, finest);
    return finest;
}

void turnOffDashes(juce::XmlElement& element)
{
    element.setAttribute("stroke-dasharray", "none");
    for (auto* child : element.getChildIterator())
        if (!child->isTextElement())
            turnOffDashes(*child);
}

// A clip path is held by its drawable, out of the children's reach.
struct ClipPathOf : juce::Drawable
{
    static constexpr auto member = &ClipPathOf::drawableClipPath;
};

// How far an element's coordinates can reach in its parent's space, given how far they reach in
// its own: scale times the reach, plus shift.
struct Reach
{
    double scale = 1;
    double shift = 0;

    double of(double extent) const { return scale * extent + shift; }
    // this after next, as a transform list applies its items
    Reach then(const Reach& next) const { return {scale * next.scale, scale * next.shift + shift}; }
};

// The numbers of an attribute value as the reader takes them: sign, digits, fraction, exponent.
std::vector<double> numbersIn(const juce::String& text)
{
    std::vector<double> numbers;
    const auto s = text.toStdString();
    const auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    for (size_t i = 0; i < s.size();)
    {
        const size_t start = i;
        size_t at = i + (s[i] == '+' || s[i] == '-' ? 1 : 0);
        const size_t first = at;
        while (digit(at))
            ++at;
        bool any = at > first;
        if (at < s.size() && s[at] == '.')
        {
            ++at;
            any = any || digit(at);
            while (digit(at))
                ++at;
        }
        if (!any)
        {
            i = start + 1;
            continue;
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E'))
        {
            size_t e = at + 1 + (at + 1 < s.size() && (s[at + 1] == '+' || s[at + 1] == '-') ? 1 : 0);
            if (digit(e))
            {
                while (digit(e))
                    ++e;
                at = e;
            }
        }
        numbers.push_back(std::strtod(s.substr(start, at - start).c_str(), nullptr));
        i = at;
    }
    return numbers;
}

double largest(const std::vector<double>& numbers)
{
    double m = 0;
    for (const double n : numbers)
        m = std::isfinite(n) ? std::max(m, std::abs(n)) : HUGE_VAL;
    return m;
}

// A transform list's reach, item by item: matrix, translate, scale, rotate, skewX and skewY.
Reach transformReach(const juce::String& list)
{
    Reach total;
    for (int open = list.indexOfChar('('); open >= 0; open = list.indexOfChar(open + 1, '('))
    {
        const int close = list.indexOfChar(open, ')');
        if (close < 0)
            break;
        const auto name = list.substring(0, open).trimEnd().fromLastOccurrenceOf(" ", false, false)
                              .fromLastOccurrenceOf(")", false, false).fromLastOccurrenceOf(",", false, false).trim();
        const auto n = numbersIn(list.substring(open + 1, close));
        const auto at = [&](size_t i) { return i < n.size() ? std::abs(n[i]) : 0.0; };
        Reach item;
        if (name == "matrix")
            item = {std::max(at(0) + at(2), at(1) + at(3)), std::max(at(4), at(5))};
        else if (name == "translate")
            item = {1, std::max(at(0), at(1))};
        else if (name == "scale")
            item = {std::max(at(0), n.size() > 1 ? at(1) : at(0)), 0};
        else if (name == "rotate")
            item = {1.5, 2.5 * (at(1) + at(2))};   // |cos| + |sin| is at most the square root of 2
        else if (name == "skewX" || name == "skewY")
            item = {1 + std::abs(std::tan(juce::degreesToRadians(n.empty() ? 0.0 : n[0]))), 0};
        if (!std::isfinite(largest(n)))
            item = {HUGE_VAL, HUGE_VAL};
        total = total.then(item);
    }
    return total;
}

// The reach of an svg element's viewBox into the space of its width and height.
Reach viewBoxReach(const juce::XmlElement& e)
{
    const auto box = numbersIn(e.getStringAttribute("viewBox"));
    if (box.size() < 4 || !(box[2] > 0 && box[3] > 0))
        return {};
    const double width = e.hasAttribute("width") ? largest(numbersIn(e.getStringAttribute("width"))) : box[2];
    const double height = e.hasAttribute("height") ? largest(numbersIn(e.getStringAttribute("height"))) : box[3];
    const double scale = std::max(width / box[2], height / box[3]);
    return {scale, scale * (std::abs(box[0]) + std::abs(box[1]))};
}

// Refuses coordinates that reach beyond kMaxExtent in any element's own space or its parent's,
// through transforms, viewBoxes and uses: the reader turns each drawable's bounds into a
// rectangle of ints, and near their limits its arithmetic overflows.
class Extents
{
public:
    explicit Extents(const std::map<juce::String, Target>& ids) : ids(ids) {}

    bool within(const juce::XmlElement& root) { return outer(root) <= kMaxExtent; }

private:
    double own(const juce::XmlElement& e) const
    {
        static const char* const kGeometry[] = {"x", "y", "width", "height", "x1", "y1", "x2", "y2", "cx", "cy",
                                                "r", "rx", "ry", "fx", "fy", "dx", "dy", "d", "points"};
        double m = 0;
        for (const char* name : kGeometry)
            if (e.hasAttribute(name))
                m = std::max(m, largest(numbersIn(e.getStringAttribute(name))));
        for (const char* name : {"stroke-width", "font-size"})
        {
            bool fromSheet = false;
            m = std::max(m, largest(numbersIn(ownProperty(e, name, fromSheet))));
        }
        return m;
    }

    const juce::XmlElement* useTarget(const juce::XmlElement& e) const
    {
        if (!hasTag(e, "use"))
            return nullptr;
        const auto link = e.getStringAttribute("xlink:href");
        const auto target = link.startsWithChar('#') ? ids.find(link.substring(1)) : ids.end();
        return target != ids.end() ? target->second.element : nullptr;
    }

    double known(const juce::XmlElement* e) const
    {
        const auto found = done.find(e);
        return found != done.end() ? found->second : 0;   // not known: a link back, taken out before the reader sees it
    }

    // What e draws reaches in its own space and, returned, in its parent's; infinite once past the limit.
    double reachOf(const juce::XmlElement& e) const
    {
        double inner = 0;
        for (auto* child : e.getChildIterator())
            inner = std::max(inner, known(child));
        if (hasTag(e, "svg"))
            inner = viewBoxReach(e).of(inner);
        if (const auto* target = useTarget(e))
            inner = std::max(inner, known(target) + largest(numbersIn(e.getStringAttribute("x"))) +
                                        largest(numbersIn(e.getStringAttribute("y"))));
        inner = std::max(inner, own(e));
        const double reach = transformReach(e.getStringAttribute("transform")).of(inner);
        return inner <= kMaxExtent && reach <= kMaxExtent ? reach : HUGE_VAL;
    }

    // Every element after all it draws, without recursion: a chain of uses may be ten thousand long.
    double outer(const juce::XmlElement& root)
    {
        std::vector<const juce::XmlElement*> stack{&root};
        std::set<const juce::XmlElement*> open;
        while (!stack.empty())
        {
            const auto* e = stack.back();
            if (done.count(e) != 0)
            {
                stack.pop_back();
                continue;
            }
            if (open.insert(e).second)
            {
                for (auto* child : e->getChildIterator())
                    if (done.count(child) == 0 && open.count(child) == 0)
                        stack.push_back(child);
                if (const auto* target = useTarget(*e); target != nullptr && done.count(target) == 0 && open.count(target) == 0)
                    stack.push_back(target);
                continue;
            }
            done.emplace(e, reachOf(*e));
            open.erase(e);
            stack.pop_back();
        }
        return done[&root];
    }

    const std::map<juce::String, Target>& ids;
    std::map<const juce::XmlElement*, double> done;
};

// The length of every outline the reader would dash, in the coordinates it dashes them in.
double strokedLength(const juce::Drawable& drawable)
{
    double length = 0;
    if (const auto* path = dynamic_cast<const juce::DrawablePath*>(&drawable))
        length += path->getPath().getLength();
    if (const auto& clip = drawable.*ClipPathOf::member)
        length += strokedLength(*clip);
    for (auto* child : drawable.getChildren())
        if (const auto* d = dynamic_cast<const juce::Drawable*>(child))
            length += strokedLength(*d);
    return length;
}
}

std::unique_ptr<juce::Drawable> createDrawable(juce::XmlElement& root)
{
    Decoded decoded;
    std::vector<ImageCost> images;
    prepareImages(root, decoded, images);

    std::map<juce::String, Target> ids;
    juce::int64 documentSize = 0;
    indexIds(root, ids, documentSize);
    std::map<const juce::XmlElement*, int> imageUses;
    juce::int64 useSteps = 0;
    if (!followUses(root, ids, imageUses, useSteps))
        return nullptr;
    breakClipLoops(root);
    if (!Extents(ids).within(root))
    {
        log("picture refused, its coordinates reach beyond " + juce::String((juce::int64)kMaxExtent));
        return nullptr;
    }

    juce::int64 sheetLength = 0;
    bool sheetLinksUrls = false;
    measureStyleSheet(root, sheetLength, sheetLinksUrls);
    ReferenceWork work{ids, documentSize, sheetLength, sheetLinksUrls};
    work.walk(root, {});
    if (useSteps + work.steps > kMaxLookupSteps || work.sheetScans > kMaxStyleSheetScan)
    {
        log("picture refused, finding what its elements link and style would take too long");
        return nullptr;
    }

    juce::int64 pixels = 0;
    for (const auto& image : images)
    {
        const auto uses = imageUses.find(image.element);
        pixels += image.pixels * (1 + (uses == imageUses.end() ? 0 : uses->second));
        if (pixels > kMaxImagePixels)
        {
            log("picture refused, its images need more than " + juce::String(kMaxImagePixels) + " pixels");
            return nullptr;
        }
    }

    // The reader cuts dashed strokes into their dashes as it builds them, in the final coordinates,
    // so the strokes are first measured on a build without dashes.
    const double dash = finestDash(root, 0);
    if (dash <= 0)
        return juce::Drawable::createFromSVG(root);
    juce::XmlElement solid(root);
    turnOffDashes(solid);
    auto undashed = juce::Drawable::createFromSVG(solid);
    if (undashed == nullptr)
        return nullptr;
    const double dashes = strokedLength(*undashed) / dash;
    if (!(dashes <= kMaxDashes))
    {
        log("dashes drawn solid, the strokes would be cut into " + juce::String(dashes, 0) + " dashes");
        return undashed;
    }
    return juce::Drawable::createFromSVG(root);
}
}
