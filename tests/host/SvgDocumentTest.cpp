#include "ArtworkFixtures.h"

#include "host/Artwork.h"
#include "host/SvgDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
int depthOf(const std::string& text)
{
    return pelko::svg::nestingDepth(text.data(), text.size());
}

std::string nested(int levels)
{
    std::string s = "<svg>";
    for (int i = 0; i < levels; ++i)
        s += "<g>";
    s += "<rect id=\"x\" x=\"0\" y=\"0\" width=\"4\" height=\"4\"/>";
    for (int i = 0; i < levels; ++i)
        s += "</g>";
    return s + "</svg>";
}

TEST(SvgDocument, NestingDepthOfXmlText)
{
    const struct
    {
        const char* text;
        int depth;
    } cases[] = {
        {"", 0},
        {"plain text", 0},
        {"<svg/>", 0},
        {"<svg></svg>", 1},
        {"<?xml version=\"1.0\"?><!DOCTYPE svg><svg><g><a/></g><g></g></svg>", 2},
        {"<svg><!-- <g><g><g> --><g/></svg>", 1},
        {"<svg><![CDATA[<g><g>]]></svg>", 1},
        {"<svg><g title=\"a > b <c>\" id='q>'><path d=\"M0 0\"/></g></svg>", 2},
        {"<svg><g><g>", 3},   // never closed: counted as open
        {"<svg attr=\"unterminated", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(depthOf(c.text), c.depth) << c.text;
    EXPECT_EQ(depthOf(nested(300)), 301);   // svg and 300 groups; the rect closes itself
}

TEST(SvgDocument, ParsesOnlySvgRootsWithinTheDepthLimit)
{
    using pelko::test::bytesOf;
    EXPECT_NE(pelko::svg::parseDocument(bytesOf(nested(pelko::svg::kMaxDepth - 1))), nullptr);
    EXPECT_EQ(pelko::svg::parseDocument(bytesOf(nested(pelko::svg::kMaxDepth))), nullptr);
    EXPECT_NE(pelko::svg::parseDocument(bytesOf("<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>")), nullptr);
    EXPECT_NE(pelko::svg::parseDocument(bytesOf("<SVG/>")), nullptr);
    EXPECT_EQ(pelko::svg::parseDocument(bytesOf("<x:SVG xmlns:x=\"u\"/>")), nullptr);
    EXPECT_EQ(pelko::svg::parseDocument(bytesOf("<html/>")), nullptr);
    EXPECT_EQ(pelko::svg::parseDocument(juce::MemoryBlock()), nullptr);
}

// Tens of thousands of nested groups overflow the stack of the framework's SVG reader; such a
// file is refused like any other unusable one.
TEST(SvgDocument, DeeplyNestedFilesAreRefusedNotFatal)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto deep = pelko::test::bytesOf(nested(50000));
    EXPECT_TRUE(pelko::Artwork::parse(&deep).marks.empty());
    EXPECT_EQ(pelko::Picture::load(deep), nullptr);
}
}
