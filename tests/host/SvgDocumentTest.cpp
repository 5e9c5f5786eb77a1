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

namespace
{
juce::MemoryBlock svgOf(const juce::String& body)
{
    return pelko::test::bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                "width=\"100\" height=\"100\">" + body + "</svg>");
}

juce::String useChain(int links)
{
    juce::String s = "<rect id=\"u0\" x=\"20\" y=\"30\" width=\"10\" height=\"10\"/>";
    for (int i = 1; i <= links; ++i)
        s << "<use id=\"u" << i << "\" xlink:href=\"#u" << (i - 1) << "\"/>";
    return s;
}

// The framework's SVG reader follows these links without end and overflows its stack; the
// links are taken out of the document, sound ones stay.
TEST(SvgDocument, LinksFollowedWithoutEndAreTakenOut)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto box = juce::String("<rect id=\"box\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>");
    const struct
    {
        const char* what;
        juce::String body;
        const char* element;      // the element whose link is looked at
        bool linkKept;
    } cases[] = {
        {"use of itself", box + "<use id=\"a\" xlink:href=\"#a\"/>", "a", false},
        {"uses of each other", box + "<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/>", "a", false},
        {"use of a use of a shape", box + "<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#box\"/>", "a", true},
        {"use of a missing id", box + "<use id=\"a\" xlink:href=\"#nothing\"/>", "a", true},
        {"chain of 300 uses", useChain(300), "u300", false},
        {"chain of 200 uses", useChain(200), "u200", true},
    };
    for (const auto& c : cases)
    {
        const auto bytes = svgOf(c.body);
        const auto root = pelko::svg::parseDocument(bytes);
        ASSERT_NE(root, nullptr) << c.what;
        const auto* e = root->getChildByAttribute("id", c.element);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->hasAttribute("xlink:href"), c.linkKept) << c.what;
        EXPECT_NE(pelko::Picture::load(bytes), nullptr) << c.what;   // and drawing it does not crash
        pelko::Artwork::parse(&bytes);
    }

    // Clip paths applied inside a clip path, by an attribute or inherited from outside it.
    for (const auto& body : {juce::String("<clipPath id=\"c\"><g clip-path=\"url(#c)\">") + box + "</g></clipPath>"
                                 "<g clip-path=\"url(#c)\"><rect x=\"0\" y=\"0\" width=\"50\" height=\"50\"/></g>",
                             juce::String("<g clip-path=\"url(#c)\"><clipPath id=\"c\"><g>") + box + "</g></clipPath>"
                                 "<rect x=\"0\" y=\"0\" width=\"50\" height=\"50\"/></g>"})
    {
        const auto bytes = svgOf(body);
        const auto picture = pelko::Picture::load(bytes);
        ASSERT_NE(picture, nullptr) << body;
        pelko::Artwork::parse(&bytes);
    }

    // A sound use draws the shape it links.
    const auto used = pelko::Picture::load(svgOf("<defs><rect id=\"r\" x=\"60\" y=\"70\" width=\"10\" height=\"10\"/></defs>"
                                                 "<use xlink:href=\"#r\"/>"));
    ASSERT_NE(used, nullptr);
    EXPECT_NEAR(used->visible.getX(), 60.0f, 0.5f);
    EXPECT_NEAR(used->visible.getBottom(), 80.0f, 0.5f);
}
}

namespace
{
// The framework cuts dashed strokes into their dashes while it reads the file; a pattern far
// finer than the lines would make hundreds of millions of pieces. Such documents lose their
// dashes (strokes drawn whole); sound patterns stay.
TEST(SvgDocument, DashPatternsTooFineForTheLinesAreTurnedOff)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const struct
    {
        const char* what;
        juce::String body;
        bool dashesKept;
    } cases[] = {
        {"attribute on a path", "<path id=\"s\" d=\"M0 0 L90 90\" stroke=\"black\" stroke-dasharray=\"0.000001 0.000001\"/>", false},
        {"style list on a rect", "<rect id=\"s\" x=\"0\" y=\"0\" width=\"1000\" height=\"10\" stroke=\"black\" "
                                 "style=\"stroke-dasharray: 0.0001,0.0001\"/>", false},
        {"style sheet class", "<style>.d { stroke-dasharray: 1e-5 1e-5; }</style>"
                              "<line id=\"s\" class=\"d\" x1=\"0\" y1=\"0\" x2=\"90\" y2=\"0\" stroke=\"black\"/>", false},
        {"inherited from a group", "<g stroke-dasharray=\"1e-6\"><path id=\"s\" d=\"M0 0 L50 0 L50 50\" stroke=\"black\"/></g>", false},
        {"line in inches", "<line id=\"s\" x1=\"0\" y1=\"0\" x2=\"10in\" y2=\"0\" stroke=\"black\" stroke-dasharray=\"0.005\"/>", false},
        {"sound pattern", "<path id=\"s\" d=\"M0 0 L90 90\" stroke=\"black\" stroke-dasharray=\"5 3\"/>", true},
        {"sound pattern on a long line", "<line id=\"s\" x1=\"0\" y1=\"0\" x2=\"9000\" y2=\"0\" stroke=\"black\" stroke-dasharray=\"1\"/>", true},
    };
    for (const auto& c : cases)
    {
        const auto bytes = svgOf(c.body);
        const auto root = pelko::svg::parseDocument(bytes);
        ASSERT_NE(root, nullptr) << c.what;
        const auto* e = root->getChildByAttribute("id", "s");
        if (e == nullptr)
            e = root->getFirstChildElement()->getChildByAttribute("id", "s");
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->getStringAttribute("stroke-dasharray") != "none", c.dashesKept) << c.what;
        EXPECT_NE(pelko::Picture::load(bytes), nullptr) << c.what;   // and reading it does not exhaust memory
    }
}
}
