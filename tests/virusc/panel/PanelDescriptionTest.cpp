/*
 * Runs small JSON documents through the readers that make panel elements and the colour table.
 * Most cases fix what incomplete or malformed input turns into: an empty box, an empty string,
 * magenta or an empty list, so that a caller gets a usable value in place of an error.
 */
#include "PanelFixtures.h"

#include <cmath>
#include <map>
#include <set>

namespace virusc::test
{
namespace
{
using panel::colourIn;
using panel::readColours;
using panel::readElements;
using panel::rectOf;

juce::var parse(const char* text)
{
    auto v = juce::JSON::parse(juce::String::fromUTF8(text));
    // Reports a typo in a test document here, with its text, since the readers would take the
    // failed parse for an empty document.
    EXPECT_TRUE(v.isObject()) << text;
    return v;
}

TEST(PanelReaders, BoxesOfFourNumbersOnly)
{
    const auto doc = parse(R"({"elements": [
        {"type": "fill", "id": "a", "bbox": [1, 2, 4, 8]},
        {"type": "fill", "id": "b", "bbox": [1, 2, 4]},
        {"type": "fill", "id": "c", "bbox": [1, 2, 4, 8, 9]},
        {"type": "fill", "id": "d", "bbox": "1 2 4 8"},
        {"type": "fill", "id": "e"}]})");
    const auto list = readElements(doc);
    ASSERT_EQ(list.size(), 5u);
    // The four numbers are left, top, right and bottom, not a size: 4 - 1 gives the width 3 and 8
    // - 2 the height 6.
    EXPECT_EQ(list[0].bbox, juce::Rectangle<float>(1, 2, 3, 6));
    for (size_t i = 1; i < list.size(); ++i)
    {
        SCOPED_TRACE(list[i].id);
        EXPECT_EQ(list[i].bbox, juce::Rectangle<float>());
    }
    EXPECT_EQ(rectOf(juce::var()), juce::Rectangle<float>());
}

TEST(PanelReaders, CentreFromXYElseTheMiddleOfTheBox)
{
    const auto doc = parse(R"({"elements": [
        {"type": "led", "id": "a", "label": "L", "bbox": [0, 0, 10, 4], "x": 7.5, "y": 1.25},
        {"type": "led", "id": "b", "bbox": [0, 0, 10, 4]},
        {"id": "c"}]})");
    const auto list = readElements(doc);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].centre, juce::Point<float>(7.5f, 1.25f));
    EXPECT_EQ(list[0].label, "L");
    EXPECT_EQ(list[1].centre, juce::Point<float>(5.0f, 2.0f));
    EXPECT_EQ(list[1].label, "");
    EXPECT_EQ(list[2].type, "");
    EXPECT_EQ(list[2].centre, juce::Point<float>(0.0f, 0.0f));
    // The element keeps the document's own object for its kind's keys.
    EXPECT_EQ(list[0].json.getDynamicObject(), doc["elements"][0].getDynamicObject());
}

TEST(PanelReaders, HexForms)
{
    const auto doc = parse(R"({"colours": {
        "upper": {"hex": "#6A8096"}, "lower": {"hex": "#6a8096"}, "bare": {"hex": "6A8096"},
        "alpha": {"hex": "#806A8096"}, "long": {"hex": "#123456789A"}, "note": "not a colour"}})");
    const auto table = readColours(doc);
    // Six keys are given, but "note" holds a string and no object, so it gets no entry.
    EXPECT_EQ(table.size(), 5u);
    for (const char* name : { "upper", "lower", "bare" })
    {
        SCOPED_TRACE(name);
        // Six digits carry no alpha and come out opaque, with or without the leading #.
        EXPECT_EQ(colourIn(table, name).getARGB(), 0xFF6A8096u);
    }
    EXPECT_EQ(colourIn(table, "alpha").getARGB(), 0x806A8096u);
    // Of more than eight digits the last eight count: 123456789A is read as 3456789A.
    EXPECT_EQ(colourIn(table, "long").getARGB(), 0x3456789Au);
}

TEST(PanelReaders, UnknownColourIsMagenta)
{
    const auto table = readColours(parse(R"({"colours": {"a": {"hex": "#010203"}}})"));
    EXPECT_EQ(colourIn(table, "").getARGB(), 0xFFFF00FFu);
    // Names are matched with their case, so "A" does not find "a".
    EXPECT_EQ(colourIn(table, "A").getARGB(), 0xFFFF00FFu);
    EXPECT_EQ(panel::colour("no_such_colour"), juce::Colours::magenta);
}

TEST(PanelReaders, UnparsableDocumentGivesNothing)
{
    const auto doc = juce::JSON::parse("{ not json");
    EXPECT_TRUE(readElements(doc).empty());
    EXPECT_TRUE(readColours(doc).empty());
}
}
}
