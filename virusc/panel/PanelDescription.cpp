/*
 * Parses the embedded JSON text and reads elements, colours, rectangles and numbers out of it. The
 * parsed document, the rear items and the colour table are function-local statics, built on first
 * use and then shared, so callers may hold the returned references. The other readers keep no
 * state and answer wrong shapes with an empty result or a fallback.
 */
#include "virusc/panel/PanelDescription.h"

#include "VirusCPanelData.h"

namespace virusc::panel
{
namespace
{
juce::String embeddedText()
{
    return juce::String::fromUTF8(VirusCPanel::panel_json, VirusCPanel::panel_jsonSize);
}

// "#RRGGBB" and "#AARRGGBB" alike: every hex digit shifts in, others are skipped, the last
// eight digits count.
juce::uint32 parseHex(const juce::String& text)
{
    juce::uint32 value = 0;
    for (auto c : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(c);
        if (digit >= 0)
            value = (value << 4) | static_cast<juce::uint32>(digit);
    }
    return value;
}
}

const juce::var& panelJson()
{
    static const juce::var document = juce::JSON::parse(embeddedText());
    return document;
}

juce::Rectangle<float> rectOf(const juce::var& box)
{
    if (!box.isArray() || box.size() != 4)
        return {};
    const auto x0 = static_cast<float>(static_cast<double>(box[0]));
    const auto y0 = static_cast<float>(static_cast<double>(box[1]));
    const auto x1 = static_cast<float>(static_cast<double>(box[2]));
    const auto y1 = static_cast<float>(static_cast<double>(box[3]));
    // Corners become origin and size: [10, 20, 35, 60] is 25 wide and 40 high at (10, 20).
    return { x0, y0, x1 - x0, y1 - y0 };
}

std::vector<PanelElement> readElements(const juce::var& document)
{
    std::vector<PanelElement> list;
    const auto& array = document["elements"];
    if (!array.isArray())
        return list;
    list.reserve(static_cast<size_t>(array.size()));
    for (const auto& object : *array.getArray())
    {
        PanelElement e;
        e.type = object["type"].toString();
        e.id = object["id"].toString();
        e.label = object["label"].toString();
        e.bbox = rectOf(object["bbox"]);
        // An element with its own "x" keeps that point as centre even when it is not the middle of
        // its bbox.
        if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty("x"))
            e.centre = { static_cast<float>(static_cast<double>(object["x"])),
                         static_cast<float>(static_cast<double>(object["y"])) };
        else
            e.centre = { e.bbox.getX() + e.bbox.getWidth() * 0.5f, e.bbox.getY() + e.bbox.getHeight() * 0.5f };
        e.json = object;
        list.push_back(std::move(e));
    }
    return list;
}

std::map<juce::String, juce::Colour> readColours(const juce::var& document)
{
    std::map<juce::String, juce::Colour> table;
    if (auto* colours = document["colours"].getDynamicObject())
    {
        for (const auto& property : colours->getProperties())
        {
            // A skipped entry stays out of the table, so colourIn answers magenta for its name.
            if (!property.value.isObject())
                continue;
            // The prefix makes six digits opaque: "#102030" gives 0xFF102030. With eight digits it
            // is shifted out of the 32 bits, so "#80102030" keeps its alpha of 0x80.
            const auto hex = "ff" + property.value["hex"].toString().removeCharacters("#");
            table[property.name.toString()] = juce::Colour(parseHex(hex));
        }
    }
    return table;
}

juce::Colour colourIn(const std::map<juce::String, juce::Colour>& table, const juce::String& name)
{
    const auto found = table.find(name);
    // Magenta shows a wrong name in the document at a glance.
    return found != table.end() ? found->second : juce::Colours::magenta;
}

juce::Colour colour(const juce::String& name)
{
    static const auto table = readColours(panelJson());
    return colourIn(table, name);
}

const juce::var& rearItems()
{
    // Parses the text separately from panelJson; the static holds its own reference to the items,
    // which outlives the temporary document.
    static const juce::var items = juce::JSON::parse(embeddedText())["rear_panel"]["items"];
    return items;
}

float number(const juce::var& value, float fallback)
{
    // The type is tested first because a var converts silently: an absent key would read as 0 and
    // a string would be parsed, where both must give the fallback.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<float>(static_cast<double>(value));
    return fallback;
}

juce::Point<float> pointOf(const juce::var& pair, juce::Point<float> fallback)
{
    if (!pair.isArray() || pair.size() < 2)
        return fallback;
    // The coordinates fall back separately: [5, "a"] with fallback (1, 2) gives (5, 2).
    return { number(pair[0], fallback.x), number(pair[1], fallback.y) };
}
}
