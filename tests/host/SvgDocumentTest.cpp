#include "ArtworkFixtures.h"
#include "LogCapture.h"

#include "host/Artwork.h"
#include "host/SvgDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using pelko::test::bytesOf;

class SvgDocument : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;   // drawables are components
};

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

juce::MemoryBlock svgOf(const juce::String& body, const juce::String& attributes = "width=\"100\" height=\"100\"")
{
    return bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
                   attributes + ">" + body + "</svg>");
}

juce::MemoryBlock rawBytes(const std::string& s)
{
    return juce::MemoryBlock(s.data(), s.size());
}

// Neither reader of the artwork gets anything from the bytes.
void expectRefused(const juce::MemoryBlock& bytes, const char* what)
{
    EXPECT_EQ(pelko::Picture::load(bytes), nullptr) << what;
    EXPECT_TRUE(pelko::Artwork::parse(&bytes).marks.empty()) << what;
}

TEST_F(SvgDocument, ParsesOnlySvgRootsWithinTheDepthLimit)
{
    // The svg element, the groups and the rect.
    EXPECT_NE(pelko::svg::parseDocument(bytesOf(nested(pelko::svg::kLimits.maxDepth - 2))), nullptr);
    EXPECT_EQ(pelko::svg::parseDocument(bytesOf(nested(pelko::svg::kLimits.maxDepth - 1))), nullptr);
    EXPECT_NE(pelko::svg::parseDocument(bytesOf("<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>")), nullptr);
    EXPECT_NE(pelko::svg::parseDocument(bytesOf("<SVG/>")), nullptr);
    EXPECT_EQ(pelko::svg::parseDocument(bytesOf("<x:SVG xmlns:x=\"u\"/>")), nullptr);
    EXPECT_EQ(pelko::svg::parseDocument(bytesOf("<html/>")), nullptr);
    EXPECT_EQ(pelko::svg::parseDocument(juce::MemoryBlock()), nullptr);
}

// Files that crashed or hung the framework's readers: each is refused whole by the XML gate.
TEST_F(SvgDocument, FilesTheFrameworkCouldNotSurviveAreRefused)
{
    const auto box = juce::String("<rect id=\"box\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>");
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        {"use linking itself, its link written twice",
         bytesOf("<svg xmlns:xlink=\"x\"><use id=\"a\" xlink:href=\"#a\" xlink:href=\"#a\"/><rect id=\"b\" width=\"1\" height=\"1\"/></svg>")},
        {"recursive DTD entity", bytesOf("<!DOCTYPE svg [<!ENTITY a \"&a;\">]><svg>&a;" + box + "</svg>")},
        {"external DTD of endless bytes", bytesOf("<!DOCTYPE svg SYSTEM \"/dev/zero\"><svg>" + box + "</svg>")},
        {"50,000 nested groups", bytesOf(nested(50000))},
        {"invalid UTF-8 in an attribute", rawBytes("<svg><rect id=\"\xff\xfe\" width=\"1\" height=\"1\"/></svg>")},
    };
    for (const auto& c : cases)
        expectRefused(c.bytes, c.what);
}

// Finds a drawable by its id anywhere below parent.
const juce::Drawable* findById(const juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == id)
            return dynamic_cast<const juce::Drawable*>(child);
        if (const auto* found = findById(*child, id))
            return found;
    }
    return nullptr;
}

juce::String useChain(int links)
{
    // built as a standard string: the framework's strings measure themselves on every append
    std::string s = "<rect id=\"u0\" x=\"20\" y=\"30\" width=\"10\" height=\"10\"/>";
    for (int i = 1; i <= links; ++i)
        s += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#u" + std::to_string(i - 1) + "\"/>";
    return juce::String(s);
}

// The framework's SVG reader follows "use" links without end and overflows its stack: links that
// come back on themselves are taken out, sound ones stay.
TEST_F(SvgDocument, LinksFollowedWithoutEndAreTakenOut)
{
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
        {"chain of 100 uses", useChain(100), "u100", true},
    };
    for (const auto& c : cases)
    {
        const auto bytes = svgOf(c.body);
        auto root = pelko::svg::parseDocument(bytes);
        ASSERT_NE(root, nullptr) << c.what;
        EXPECT_NE(pelko::svg::createDrawable(*root), nullptr) << c.what;
        const auto* e = root->getChildByAttribute("id", c.element);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->hasAttribute("xlink:href"), c.linkKept) << c.what;
        EXPECT_NE(pelko::Picture::load(bytes), nullptr) << c.what;   // and drawing it does not crash
    }

    // Clip paths applied inside a clip path, by an attribute or inherited from outside it.
    for (const auto& body : {juce::String("<clipPath id=\"c\"><g clip-path=\"url(#c)\">") + box + "</g></clipPath>"
                                 "<g clip-path=\"url(#c)\"><rect x=\"0\" y=\"0\" width=\"50\" height=\"50\"/></g>",
                             juce::String("<g clip-path=\"url(#c)\"><clipPath id=\"c\"><g>") + box + "</g></clipPath>"
                                 "<rect x=\"0\" y=\"0\" width=\"50\" height=\"50\"/></g>"})
    {
        const auto bytes = svgOf(body);
        ASSERT_NE(pelko::Picture::load(bytes), nullptr) << body;
        pelko::Artwork::parse(&bytes);
    }

    // A sound use draws the shape it links.
    const auto used = pelko::Picture::load(svgOf("<defs><rect id=\"r\" x=\"60\" y=\"70\" width=\"10\" height=\"10\"/></defs>"
                                                 "<use xlink:href=\"#r\"/>"));
    ASSERT_NE(used, nullptr);
    EXPECT_NEAR(used->visible.getX(), 60.0f, 0.5f);
    EXPECT_NEAR(used->visible.getBottom(), 80.0f, 0.5f);
}

// Each link a use follows is a search of the whole document; 20,000 chained uses took 35 s.
TEST_F(SvgDocument, UsesOverTheBudgetRefuseThePicture)
{
    // Each use of a chain follows every link below it: n uses make n(n+1)/2 expansions.
    const struct
    {
        int links;
        bool refused;
    } chains[] = {{140, false}, {141, true}, {400, true}};
    static_assert(140 * 141 / 2 <= pelko::svg::kMaxUseExpansions && 141 * 142 / 2 > pelko::svg::kMaxUseExpansions);
    for (const auto& c : chains)
    {
        SCOPED_TRACE(c.links);
        pelko::test::LogCapture log;
        auto chained = pelko::svg::parseDocument(svgOf(useChain(c.links)));
        ASSERT_NE(chained, nullptr);
        EXPECT_EQ(pelko::svg::createDrawable(*chained) == nullptr, c.refused);
        ASSERT_EQ(log.lines().size(), c.refused ? 1u : 0u);
        if (c.refused)
        {
            EXPECT_TRUE(log.lines()[0].startsWith("Artwork: picture refused")) << log.lines()[0];
        }
    }

    // Many uses of one shape near the top are cheap and stay.
    std::string many = "<rect id=\"r\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>";
    for (int i = 0; i < 5000; ++i)
        many += "<use xlink:href=\"#r\" x=\"" + std::to_string(i % 90) + "\"/>";
    auto sound = pelko::svg::parseDocument(svgOf(juce::String(many)));
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(pelko::svg::createDrawable(*sound), nullptr);
}

// The framework turns each drawable's bounds into a rectangle of ints, whose arithmetic overflowed
// on coordinates near their limits: such pictures are refused with one line, through transforms,
// viewBoxes and uses; sound ones stay.
TEST_F(SvgDocument, CoordinatesBeyondTheExtentRefuseThePicture)
{
    const auto rect = juce::String("<rect id=\"r\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>");
    const struct
    {
        const char* what;
        juce::String body;
        juce::String attributes;
        bool refused;
    } cases[] = {
        {"a path near the integer limits", "<path d=\"M0 0 L2147483000 2147483000 Z\" fill=\"#000\"/>", {}, true},
        {"a rectangle from the lowest int", "<rect x=\"-2147483000\" y=\"0\" width=\"10\" height=\"10\"/>", {}, true},
        {"an exponent past any double", "<path d=\"M0 0L1e999 0L0 1Z\"/>", {}, true},
        {"a stroke wider than the extent", "<rect width=\"1\" height=\"1\" style=\"stroke:#000;stroke-width:3e9\"/>", {}, true},
        {"nested scales", "<g transform=\"scale(10000)\"><g transform=\"scale(10000)\">" + rect + "</g></g>", {}, true},
        {"a matrix", "<g transform=\"matrix(2e7 0 0 1 0 0)\">" + rect + "</g>", {}, true},
        {"a skew of 90 degrees", "<g transform=\"skewX(90)\">" + rect + "</g>", {}, true},
        {"a use scaled", "<defs>" + rect + "</defs><use xlink:href=\"#r\" transform=\"scale(2e7)\"/>", {}, true},
        {"a use shifted", "<defs>" + rect + "</defs><use xlink:href=\"#r\" x=\"2147483000\"/>", {}, true},
        {"a tiny viewBox", rect, "width=\"100\" height=\"100\" viewBox=\"0 0 1e-6 1e-6\"", true},
        {"a plain rectangle", rect, {}, false},
        {"translated, rotated and scaled", "<g transform=\"translate(1000 -500) rotate(45 5 5) scale(3 0.5)\">" + rect + "</g>", {}, false},
        {"a viewBox", rect, "width=\"100\" height=\"100\" viewBox=\"0 0 20 20\"", false},
        {"uses of uses", "<defs>" + rect + "<use id=\"u\" xlink:href=\"#r\" x=\"5\"/></defs><use xlink:href=\"#u\" y=\"7\"/>", {}, false},
        {"an id of digits", "<rect id=\"a1e999\" class=\"b9e999\" width=\"1\" height=\"1\" fill=\"#1e9999\"/>", {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pelko::test::LogCapture log;
        auto root = pelko::svg::parseDocument(c.attributes.isEmpty() ? svgOf(c.body) : svgOf(c.body, c.attributes));
        ASSERT_NE(root, nullptr);
        const auto drawable = pelko::svg::createDrawable(*root);
        EXPECT_EQ(drawable == nullptr, c.refused);
        ASSERT_EQ(log.lines().size(), c.refused ? 1u : 0u);
        if (c.refused)
        {
            EXPECT_EQ(log.lines()[0], "Artwork: picture refused, its coordinates reach beyond 100000000");
        }
    }
}

// The framework cuts dashed strokes into their dashes while it builds them, in the final
// coordinates; a pattern far finer than the lines made hundreds of millions of pieces. Such
// pictures have their strokes drawn solid, with one log line; sound patterns stay.
TEST_F(SvgDocument, DashesTooFineForTheLinesAreDrawnSolid)
{
    juce::String manyUses = "<defs><path id=\"long\" d=\"M0 0 L1000 0\"/></defs><g stroke=\"black\" stroke-dasharray=\"1\">";
    for (int i = 0; i < 2000; ++i)
        manyUses << "<use id=\"s" << (i == 0 ? juce::String() : juce::String(i)) << "\" xlink:href=\"#long\"/>";
    manyUses << "</g>";
    const struct
    {
        const char* what;
        juce::String body;
        bool dashesKept;
    } cases[] = {
        {"attribute on a path", "<path id=\"s\" d=\"M0 0 L90 90\" stroke=\"black\" stroke-dasharray=\"0.000001 0.000001\"/>", false},
        {"written as character references", "<path id=\"s\" d=\"M0 0 L90 90\" stroke=\"black\" stroke-dasharray=\"&#48;.00001,&#48;.00001\"/>", false},
        {"style list on a rect", "<rect id=\"s\" x=\"0\" y=\"0\" width=\"1000\" height=\"10\" stroke=\"black\" "
                                 "style=\"stroke-dasharray: 0.0001,0.0001\"/>", false},
        {"style sheet class", "<style>.d { stroke-dasharray: 1e-5 1e-5; }</style>"
                              "<line id=\"s\" class=\"d\" x1=\"0\" y1=\"0\" x2=\"90\" y2=\"0\" stroke=\"black\"/>", false},
        {"inherited from a group", "<g stroke-dasharray=\"1e-6\"><path id=\"s\" d=\"M0 0 L50 0 L50 50\" stroke=\"black\"/></g>", false},
        {"sound pattern scaled 100000 times", "<g transform=\"scale(100000)\"><path id=\"s\" d=\"M0 0 L90 0\" stroke=\"black\" "
                                              "stroke-dasharray=\"1 1\"/></g>", false},
        {"2,000 uses of a long line in a dashed group", manyUses, false},
        {"sound pattern", "<path id=\"s\" d=\"M0 0 L90 90\" stroke=\"black\" stroke-dasharray=\"5 3\"/>", true},
        {"sound pattern on a long line", "<line id=\"s\" x1=\"0\" y1=\"0\" x2=\"9000\" y2=\"0\" stroke=\"black\" stroke-dasharray=\"1\"/>", true},
        {"sound pattern in millimetres", "<path id=\"s\" d=\"M0 0 L90 90\" stroke=\"black\" stroke-dasharray=\"1mm 1mm\"/>", true},
    };
    for (const auto& c : cases)
    {
        pelko::test::LogCapture log;
        const auto bytes = svgOf(c.body);
        auto root = pelko::svg::parseDocument(bytes);
        ASSERT_NE(root, nullptr) << c.what;
        const auto drawable = pelko::svg::createDrawable(*root);
        ASSERT_NE(drawable, nullptr) << c.what;
        const auto* path = dynamic_cast<const juce::DrawablePath*>(findById(*drawable, "s"));
        ASSERT_NE(path, nullptr) << c.what;
        EXPECT_EQ(!path->getDashLengths().isEmpty(), c.dashesKept) << c.what;
        EXPECT_EQ(log.lines().size(), c.dashesKept ? 0u : 1u) << c.what;
        EXPECT_NE(pelko::Picture::load(bytes), nullptr) << c.what;   // and reading it does not exhaust memory
    }
}
}

namespace
{
juce::String repeated(const juce::String& element, int times)
{
    const auto one = element.toStdString();
    std::string s;
    s.reserve(one.size() * (size_t)times);
    for (int i = 0; i < times; ++i)
        s += one;
    return juce::String(s);
}

// Every shape looks up the fill, stroke and clip path it has or inherits by a search of the whole
// document, builds the clip path again, and scans the style sheet for its classes: quadratic in
// the document. Over the budget the picture is refused; the same constructs at sane sizes stay.
TEST_F(SvgDocument, LookupsOverTheBudgetRefuseThePicture)
{
    const auto rect = juce::String("<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>");
    const auto gradient = juce::String("<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>");
    const auto clip = [&](int n) { return "<clipPath id=\"c\">" + repeated(rect, n) + "</clipPath>"; };
    const auto classed = juce::String("<rect class=\"k\" x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>");
    const auto sheet = [](int bytes) { return "<style>" + juce::String::repeatedString(".z{fill:red}", bytes / 12) + ".k{fill:blue}</style>"; };
    const struct
    {
        const char* what;
        juce::String body;
        bool refused;
    } cases[] = {
        {"inherited fill found at the end, 6,000 shapes", "<g fill=\"url(#g)\">" + repeated(rect, 6000) + "</g>" + gradient, true},
        {"the same found at the start", gradient + "<g fill=\"url(#g)\">" + repeated(rect, 6000) + "</g>", false},
        {"inherited clip path of 5,000 shapes on 5,000 shapes", clip(5000) + "<g clip-path=\"url(#c)\">" + repeated(rect, 5000) + "</g>", true},
        {"clip path of 50 shapes on 500 shapes", clip(50) + "<g clip-path=\"url(#c)\">" + repeated(rect, 500) + "</g>", false},
        {"5,000 classed shapes over a 100 KB style sheet", sheet(100000) + repeated(classed, 5000), true},
        {"500 classed shapes over a 2 KB style sheet", sheet(2000) + repeated(classed, 500), false},
    };
    for (const auto& c : cases)
    {
        pelko::test::LogCapture log;
        auto root = pelko::svg::parseDocument(svgOf(c.body));
        ASSERT_NE(root, nullptr) << c.what;
        EXPECT_EQ(pelko::svg::createDrawable(*root) == nullptr, c.refused) << c.what;
        EXPECT_EQ(log.lines().size(), c.refused ? 1u : 0u) << c.what;
    }
}
}
