// Static drawing: geometry checked exactly through the functions that make it, pixels by probes.

#include "PanelFixtures.h"

#include "virusc/panel/Fonts.h"
#include "virusc/panel/PanelDrawing.h"

#include "host/Artwork.h"

#include <cmath>

namespace virusc::test
{
namespace
{
using namespace virusc::panel;

// The black left- and right-pointing pointers of Unicode, written as code points so the source
// itself stays plain ASCII.
constexpr juce::juce_wchar kLeft = 0x25C4;
constexpr juce::juce_wchar kRight = 0x25BA;

// transformedBy returns the bounding box of the moved corners. That is exact for the scaling and
// shifting tested here, but would come out too large under a rotation.
juce::Rectangle<float> mapped(juce::Rectangle<float> r, const juce::AffineTransform& t)
{
    return r.transformedBy(t);
}

// Collects the start point and line ends of a path, in drawing order. Closing a sub-path adds no
// point and curves are skipped, so an exact comparison suits straight-line paths, and a closed
// shape is better probed with contains().
std::vector<juce::Point<float>> pointsOf(const juce::Path& path)
{
    std::vector<juce::Point<float>> out;
    for (juce::Path::Iterator it(path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            out.emplace_back(it.x1, it.y1);
    return out;
}

TEST(PanelPolyline, OpenClosedAndMalformed)
{
    // A void var is no array and an empty array has no first point; both give an empty path,
    // whether open or closed.
    EXPECT_TRUE(polyline(juce::var(), false).isEmpty());
    EXPECT_TRUE(polyline(juce::JSON::parse("[]"), true).isEmpty());
    const auto points = juce::JSON::parse("[[1, 2], [3, 4], [5, 2]]");
    const auto open = polyline(points, false);
    EXPECT_EQ(pointsOf(open), (std::vector<juce::Point<float>> { { 1, 2 }, { 3, 4 }, { 5, 2 } }));
    // At y = 3 the triangle spans x from 2 to 4, so (3, 3) lies well inside it.
    EXPECT_TRUE(polyline(points, true).contains(3.0f, 3.0f));
}

TEST(PanelLegend, FitsTheInkIntoItsBoxWithinTheClamps)
{
    // The ink starts at x = 2 and stands above a baseline at y = 0, as glyph outlines do, so the
    // transform has to cancel this offset as well as scale.
    const juce::Rectangle<float> ink(2.0f, -5.0f, 10.0f, 5.0f);
    struct Case { const char* name; juce::Rectangle<float> box; juce::Rectangle<float> drawn; };
    // Width and height scale separately, the width within 0.55 to 1.6 and the height within 0.8 to
    // 1.25. A box 30 wide asks for 30 / 10 = 3, gets 1.6, and the 16 wide ink is centred: 100 +
    // (30 - 16) / 2 = 107. At half width the ink is 5.5 wide and starts at 100 + (5 - 5.5) / 2 =
    // 99.75. Vertically the top edge stays at 20, so a height of 2 gives 5 * 0.8 = 4 and runs out
    // at the bottom.
    const Case cases[] = {
        { "exact fit", { 100, 20, 10, 5 }, { 100, 20, 10, 5 } },
        { "three times as wide: 1.6, centred", { 100, 20, 30, 5 }, { 107, 20, 16, 5 } },
        { "half as wide: 0.55, overflows both edges", { 100, 20, 5, 5 }, { 99.75f, 20, 5.5f, 5 } },
        { "taller: 1.25 from the top", { 100, 20, 10, 10 }, { 100, 20, 10, 6.25f } },
        { "flatter: 0.8 from the top", { 100, 20, 10, 2 }, { 100, 20, 10, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto drawn = mapped(ink, legendTransform(ink, c.box));
        EXPECT_NEAR(drawn.getX(), c.drawn.getX(), 1e-4f);
        EXPECT_NEAR(drawn.getY(), c.drawn.getY(), 1e-4f);
        EXPECT_NEAR(drawn.getWidth(), c.drawn.getWidth(), 1e-4f);
        EXPECT_NEAR(drawn.getHeight(), c.drawn.getHeight(), 1e-4f);
    }
    // Empty ink has no size to divide the box by, so the transform falls back to identity.
    EXPECT_TRUE(legendTransform({}, { 0, 0, 5, 5 }).isIdentity());
}

TEST(PanelLegend, CapitalsAreCapHeightTall)
{
    EXPECT_GT(fonts::capRatio(), 0.3f);
    EXPECT_LT(fonts::capRatio(), 1.0f);
    // The size passed in is the height of the capitals themselves, not the font height. These
    // letters have flat tops and bottoms, so no round overshoot adds to the measured ink.
    EXPECT_NEAR(legendOutline("H", 2.0f).getBounds().getHeight(), 2.0f, 0.01f);
    EXPECT_NEAR(legendOutline("EDIT", 3.5f).getBounds().getHeight(), 3.5f, 0.02f);
    EXPECT_TRUE(legendOutline("", 2.0f).isEmpty());
}

TEST(PanelLegend, InsetBoxesNeverNegative)
{
    // The inset takes 0.1 off each side: x goes from 1 to 1.1 and the width from 3 to 3 - 0.2 =
    // 2.8.
    EXPECT_EQ(insetLegendBox({ 1, 2, 3, 4 }), juce::Rectangle<float>(1.1f, 2.1f, 2.8f, 3.8f));
    // Here 0.1 - 0.2 and 0.0 - 0.2 would be negative, so both sizes stop at 0 while the corner
    // still moves by 0.1.
    EXPECT_EQ(insetLegendBox({ 1, 2, 0.1f, 0.0f }), juce::Rectangle<float>(1.1f, 2.1f, 0.0f, 0.0f));
}

TEST(PanelArrowLegend, ArrowAloneIsATriangleAtTheLeft)
{
    const juce::Rectangle<float> box(10, 20, 8, 3);
    // The last argument is the cap height, and the arrow is sized from it: 0.81 * 1.92 = 1.555
    // wide and 0.9 * 1.92 = 1.728 high, centred on the box's middle line at 20 + 3 / 2 = 21.5.
    const auto layout = arrowLegend(juce::String::charToString(kLeft), box, 1.92f);
    const auto bounds = layout.arrows.getBounds();
    EXPECT_FLOAT_EQ(bounds.getX(), 10.0f);
    EXPECT_NEAR(bounds.getWidth(), 0.81f * 1.92f, 1e-5f);
    EXPECT_NEAR(bounds.getHeight(), 0.9f * 1.92f, 1e-5f);
    EXPECT_NEAR(bounds.getCentreY(), 21.5f, 1e-5f);
    EXPECT_TRUE(layout.rest.isEmpty());
    // The tip points left: the leftmost point is on the middle line.
    EXPECT_TRUE(layout.arrows.contains(10.2f, 21.5f));
    // So close to the tip the triangle is only about 0.11 high on either side of the middle line,
    // and this probe is 0.7 above it. A triangle pointing right would have its tall side here and
    // contain the point.
    EXPECT_FALSE(layout.arrows.contains(10.2f, 20.8f));
}

TEST(PanelArrowLegend, NarrowBoxLimitsTheArrowAndBothArrowsFrameTheText)
{
    // The natural width of 1.555 does not fit a box 1 wide, so the box width wins.
    const auto narrow = arrowLegend(juce::String::charToString(kRight), { 0, 0, 1, 3 }, 1.92f);
    EXPECT_NEAR(narrow.arrows.getBounds().getWidth(), 1.0f, 1e-5f);

    const juce::Rectangle<float> box(0, 0, 20, 4);
    // One arrow glyph goes to each end of the box, and the text left over loses its surrounding
    // spaces, which is why the rest compares equal to plain PART.
    const auto both = arrowLegend("PART " + juce::String::charToString(kLeft) + " " + juce::String::charToString(kRight), box, 2.0f);
    const float aw = 0.81f * 2.0f;
    EXPECT_EQ(both.rest, "PART");
    EXPECT_NEAR(both.arrows.getBounds().getX(), 0.0f, 1e-5f);
    EXPECT_NEAR(both.arrows.getBounds().getRight(), 20.0f, 1e-5f);
    // The text gets room by its letter count, 4 * 0.95 * 2 * 1.25 = 9.5, capped by what the arrows
    // leave, 20 - 2 * 1.62 = 16.76. So restBox is 9.5 wide here, and one cap height tall in the
    // middle of the box: (4 - 2) / 2 = 1 from the top.
    const float tw = std::min(4 * 0.95f * 2.0f * 1.25f, 20.0f - 2 * aw);
    EXPECT_NEAR(both.restBox.getWidth(), tw, 1e-5f);
    EXPECT_NEAR(both.restBox.getCentreX(), 10.0f, 1e-4f);
    EXPECT_NEAR(both.restBox.getY(), 1.0f, 1e-5f);
    EXPECT_NEAR(both.restBox.getHeight(), 2.0f, 1e-5f);
}

TEST(PanelSymbols, ShapesByTheFirstWord)
{
    // The box spans x 10 to 18 and y 20 to 24. Since y grows downwards, 24 is the low level of a
    // waveform and 20 the high one.
    const juce::Rectangle<float> box(10, 20, 8, 4);
    using P = std::vector<juce::Point<float>>;
    EXPECT_EQ(pointsOf(symbolPath("sawtooth", box)), (P { { 10, 24 }, { 18, 20 }, { 18, 24 } }));
    // The square falls halfway, at x = 14, while the pulse below falls at 30 % of the width, 10 +
    // 0.3 * 8 = 12.4. Both end with the rise into the next period.
    EXPECT_EQ(pointsOf(symbolPath("square wave", box)), (P { { 10, 24 }, { 10, 20 }, { 14, 20 }, { 14, 24 }, { 18, 24 }, { 18, 20 } }));
    EXPECT_EQ(pointsOf(symbolPath("pulse", box)), (P { { 10, 24 }, { 10, 20 }, { 12.4f, 20 }, { 12.4f, 24 }, { 18, 24 }, { 18, 20 } }));
    // The triangle starts and ends on the middle line, with its peak a quarter and its trough
    // three quarters of the way across, at x = 12 and 16.
    EXPECT_EQ(pointsOf(symbolPath("triangle wave", box)), (P { { 10, 22 }, { 12, 20 }, { 16, 24 }, { 18, 22 } }));
    const auto sine = pointsOf(symbolPath("sine wave", box));
    // 40 steps of 0.2 make 41 points, so index 10 is the quarter period with the crest, 30 the
    // trough and 40 the right edge.
    ASSERT_EQ(sine.size(), 41u);
    EXPECT_EQ(sine.front(), juce::Point<float>(10, 22));
    EXPECT_NEAR(sine[10].y, 20.0f, 1e-5f);   // rising first
    EXPECT_NEAR(sine[30].y, 24.0f, 1e-5f);
    EXPECT_NEAR(sine[40].x, 18.0f, 1e-5f);
    // The word is matched with its case, so a capital S is unknown. An unknown name gives an empty
    // path rather than a substitute shape.
    EXPECT_TRUE(symbolPath("Sine wave", box).isEmpty());
    EXPECT_TRUE(symbolPath("noise", box).isEmpty());
}

TEST(PanelTags, LegendBoxCentredInTheTag)
{
    const auto elements = readElements(panelJson());
    const auto& tag = elementById(elements, "tag_mod");
    // The arguments are the tag's box, the cap height and the number of letters. Three letters ask
    // for 3 * 0.95 * 2.4 = 6.84 in width, limited to the tag's width less 0.6.
    const auto box = tagLegendBox(tag.bbox, 2.4f, 3);
    EXPECT_NEAR(box.getHeight(), 2.4f, 1e-5f);
    EXPECT_NEAR(box.getWidth(), std::min(3 * 0.95f * 2.4f, tag.bbox.getWidth() - 0.6f), 1e-5f);
    EXPECT_NEAR(box.getCentreX(), tag.bbox.getCentreX(), 1e-4f);
    EXPECT_NEAR(box.getCentreY(), tag.bbox.getCentreY(), 1e-4f);
    // Five letters would need 5 * 0.95 * 2 = 9.5, but a tag 3 wide allows just 3 - 0.6 = 2.4.
    EXPECT_NEAR(tagLegendBox({ 0, 0, 3, 4 }, 2.0f, 5).getWidth(), 2.4f, 1e-5f);
}

TEST(PanelArc, CharactersSitOnTheirCircleUprightAlongIt)
{
    const juce::Point<float> centre(311.27f, 92.5f);
    // The point of the glyph that has to land on the circle, in the glyph's own coordinates. The
    // checks below move this point and its neighbours and measure where they end up.
    const juce::Point<float> glyph(0.7f, -0.95f);
    for (float condense : { 1.0f, 0.6f })
        for (float angle : { 0.0f, 33.8f, 90.0f, 102.2f })
        {
            SCOPED_TRACE(angle);
            const auto t = arcGlyphTransform(glyph, angle, centre, 10.7f, condense);
            auto p = glyph;
            // transformPoint changes its arguments in place, so p holds the moved point from here
            // on.
            t.transformPoint(p.x, p.y);
            EXPECT_NEAR(p.getDistanceFrom(centre), 10.7f, 1e-3f);
            const float a = juce::degreesToRadians(angle);
            // Angles run clockwise from the top of the circle: at 90 degrees the point is 10.7 to
            // the right of the centre.
            EXPECT_NEAR(p.x, centre.x + 10.7f * std::sin(a), 1e-3f);
            // The glyph's top points away from the centre; its width runs along the tangent, condensed.
            auto top = glyph.translated(0.0f, -1.0f);
            t.transformPoint(top.x, top.y);
            // One unit up in the glyph is one unit further out, 10.7 + 1 = 11.7, even with
            // condense at 0.6: condensing must not shorten the letters.
            EXPECT_NEAR(top.getDistanceFrom(centre), 11.7f, 1e-3f);
            auto side = glyph.translated(1.0f, 0.0f);
            t.transformPoint(side.x, side.y);
            EXPECT_NEAR(side.getDistanceFrom(p), condense, 1e-3f);
        }
}

TEST(PanelArc, LettersKeepTheirWidthsAndNeverOverlap)
{
    const float r = 10.0f, gap = 0.2f;
    // Turns a length along the circle into degrees; on a radius of 10 a length of 1 is 0.1 radian,
    // about 5.73 degrees.
    const auto deg = [&](float along) { return juce::radiansToDegrees(along / r); };
    // Room to spare: natural widths, centred in the span.
    const auto roomy = arcPlacement({ 1.0f, 0.2f, 1.0f }, gap, r, 0.0f, 90.0f);
    EXPECT_EQ(roomy.condense, 1.0f);
    // A quarter circle of radius 10 is 15.71 long. The letters use 1 + 0.2 + 1 plus two gaps of
    // 0.2, which is 2.6, so the text starts (15.71 - 2.6) / 2 = 6.55 along the arc.
    const float arc = r * juce::MathConstants<float>::halfPi, used = 2.6f;
    ASSERT_EQ(roomy.angles.size(), 3u);
    // The angles mark letter centres, not edges. Along the text these are 0.5, then 1 + 0.2 + 0.1
    // = 1.3, then 1 + 0.2 + 0.2 + 0.2 + 0.5 = 2.1.
    EXPECT_NEAR(roomy.angles[0], deg((arc - used) / 2 + 0.5f), 1e-3f);
    EXPECT_NEAR(roomy.angles[1], deg((arc - used) / 2 + 1.3f), 1e-3f);
    EXPECT_NEAR(roomy.angles[2], deg((arc - used) / 2 + 2.1f), 1e-3f);

    // Too long for the arc: condensed just enough that the gaps stay and the text fills the span.
    const auto tight = arcPlacement({ 2.0f, 2.0f, 2.0f }, gap, r, 10.0f, 10.0f + deg(3.4f));
    // The span is 3.4 long and the two gaps keep their 0.4, which leaves 3 for letters of 6 in
    // total: condense is 0.5. Each letter becomes 1 wide, with centres at 0.5, 1.7 and 2.9 from
    // the start angle of 10 degrees.
    EXPECT_NEAR(tight.condense, 0.5f, 1e-4f);
    EXPECT_NEAR(tight.angles[0], 10.0f + deg(0.5f), 1e-3f);
    EXPECT_NEAR(tight.angles[2], 10.0f + deg(2.9f), 1e-3f);

    EXPECT_TRUE(arcPlacement({}, gap, r, 0.0f, 90.0f).angles.empty());
}

TEST(PanelArc, SaturationReadsAsSeparateLetters)
{
    const PanelElement* arcText = nullptr;
    const auto elements = readElements(panelJson());
    for (const auto& e : elements)
        if (e.type == "text_arc" && e.label == "SATURATION")
            arcText = &e;
    ASSERT_NE(arcText, nullptr);
    // Drawn at 8 px per mm: between every two neighbours a gap of plate shows along the arc.
    const float s = 8.0f;
    // The margin leaves room for ink that reaches past the element's box.
    const auto area = arcText->bbox.expanded(2.0f);
    juce::Image image(juce::Image::ARGB, int(area.getWidth() * s), int(area.getHeight() * s), true);
    {
        juce::Graphics g(image);
        // The shift has to come before the scaling, because area is in mm; the other way round it
        // would move the drawing by mm counted as pixels.
        g.addTransform(juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(s));
        drawStaticElement(g, *arcText, nullptr);
    }
    const auto& j = arcText->json;
    const auto centre = pointOf(j["centre"]);
    const float r = number(j["r"], 0.0f);
    // Walk the circle in small steps: inked runs must number one per letter.
    int runs = 0;
    bool inRun = false;
    // Starting and stopping 20 degrees outside the text lets the walk begin and end on bare plate,
    // so the first and last letters are counted as whole runs.
    for (float a = number(j["start_deg"], 0.0f) - 20.0f; a <= number(j["end_deg"], 0.0f) + 20.0f; a += 0.05f)
    {
        bool ink = false;
        // Looks across the circle from 0.9 mm inside to 0.9 mm outside in steps of 0.05 mm, or 0.4
        // pixel. One pixel more than half opaque makes the whole angle count as inked.
        for (float dr = -0.9f; dr <= 0.9f && !ink; dr += 0.05f)
        {
            const float t = juce::degreesToRadians(a);
            const int x = int((centre.x + (r + dr) * std::sin(t) - area.getX()) * s);
            const int y = int((centre.y - (r + dr) * std::cos(t) - area.getY()) * s);
            ink = image.getPixelAt(x, y).getAlpha() > 128;
        }
        // A run is counted where ink begins, so a letter adds one however wide it is.
        runs += ink && !inRun ? 1 : 0;
        inRun = ink;
    }
    // SATURATION has ten letters. Two that touched would merge into one run and give 9.
    EXPECT_EQ(runs, 10);
}

TEST(PanelLed, Alphas)
{
    // The fraction is scaled to 255: 0.55 gives 140.25 and so 140, and 0.8 gives 204.
    EXPECT_EQ(alphaOf(0.55f), 140);
    EXPECT_EQ(alphaOf(0.8f), 204);
    EXPECT_EQ(alphaOf(0.0f), 0);
    EXPECT_EQ(alphaOf(-1.0f), 0);
    // NaN passes ordinary range comparisons as false and has no defined conversion to an integer,
    // so it has to be turned into 0 deliberately.
    EXPECT_EQ(alphaOf(std::nanf("")), 0);
    EXPECT_EQ(alphaOf(1.0f), 255);
    EXPECT_EQ(alphaOf(3.0f), 255);
}

// An LED of 3 mm at (5, 5) mm drawn at 20 pixels per mm.
juce::Image ledAt(float level)
{
    // 200 pixels at 20 per mm show 10 mm, which puts the LED's centre on pixel (100, 100) and its
    // rim 1.5 mm or 30 pixels out.
    auto image = blankImage(200, 200);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(20.0f));
    drawLed(g, { 5.0f, 5.0f }, 3.0f, level);
    return image;
}

TEST(PanelLed, BodyGlowAndCoreByLevel)
{
    const auto dark = ledAt(0.0f);
    EXPECT_EQ(dark.getPixelAt(100, 100).getARGB(), 0xFF3A1012u);
    EXPECT_EQ(dark.getPixelAt(100, 100 + 48).getAlpha(), 0);   // 2.4 mm out: no glow

    const auto dim = ledAt(0.02f);
    // A level of 0.02 is still too low for a glow, although the body already moves 2 % of the way
    // from its dark to its bright red.
    EXPECT_EQ(dim.getPixelAt(100, 100 + 48).getAlpha(), 0);
    EXPECT_EQ(dim.getPixelAt(100, 100).getARGB(), juce::Colour(0xFF3A1012).interpolatedWith(juce::Colour(0xFFFF3B1F), 0.02f).getARGB());

    const auto lit = ledAt(1.0f);
    const auto glow = lit.getPixelAt(100, 100 + 48);
    EXPECT_GT(glow.getAlpha(), 20);
    EXPECT_LT(glow.getAlpha(), 140);
    // The image stores colours multiplied by alpha, and dividing back out can lose a step, so full
    // red may read as 0xFE.
    EXPECT_GE(glow.getRed(), 0xFE);
    // 90 pixels are 4.5 mm, and the glow ends at 1.4 * 3 = 4.2 mm.
    EXPECT_EQ(lit.getPixelAt(100, 100 + 90).getAlpha(), 0);   // beyond 1.4 d
    // The core: 0xFFD2B8 at alpha 204 over the bright red body.
    const auto core = lit.getPixelAt(100, 100);
    EXPECT_GE(core.getRed(), 0xFE);
    // Green is 59 + 151 * 204 / 255 = 179 and blue 31 + 153 * 204 / 255 = 153 in whole numbers.
    // The tolerance of 3 covers rounding in the blending.
    EXPECT_NEAR(core.getGreen(), 0x3B + (0xD2 - 0x3B) * 204 / 255, 3);
    EXPECT_NEAR(core.getBlue(), 0x1F + (0xB8 - 0x1F) * 204 / 255, 3);
    // The ring between core and rim shows the body red.
    const auto body = lit.getPixelAt(100, 100 + 22);
    // This probe is 22 pixels, or 1.1 mm, from the centre, still within the body's radius of 1.5
    // mm.
    EXPECT_GE(body.getRed(), 0xFE);
    EXPECT_NEAR(body.getGreen(), 0x3B, 3);
}

// Wraps one element's JSON in a minimal description, so that it passes through readElements like
// the real panel. If the reader does not return exactly one element the test fails, but an empty
// list still yields a default element, as front() on an empty vector is undefined.
PanelElement elementFrom(const char* json)
{
    const auto doc = juce::JSON::parse(juce::String("{\"elements\": [") + json + "]}");
    auto list = readElements(doc);
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? PanelElement {} : list.front();
}

// Draws one element at 10 pixels per mm on a surface of 20 by 10 mm, so a probe at pixel (70, 40)
// looks at (7, 4) mm.
juce::Image drawn(const PanelElement& e, const pelko::Artwork* artwork)
{
    auto image = blankImage(200, 100);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(10.0f));
    drawStaticElement(g, e, artwork);
    return image;
}

// Makes artwork with a single mark. The picture may be null and the outline empty, which lets the
// logo test cover each source by itself and neither.
pelko::Artwork artworkWith(const juce::String& id, std::shared_ptr<pelko::Picture> picture, juce::Path outline = {})
{
    pelko::Artwork artwork;
    artwork.marks.push_back({ id, std::move(outline), std::move(picture) });
    return artwork;
}

TEST(PanelLogo, PictureOutlineOrBlank)
{
    // The bbox holds two corners, so the place runs from (2, 2) to (12, 6) and (7, 4) is its
    // centre. The logo called name is served by the mark virus_c.
    const auto logo = elementFrom(R"({"type": "logo", "id": "logo_name", "bbox": [2, 2, 12, 6], "colour": "print_white", "logo": "name"})");
    const juce::String svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="4" viewBox="0 0 10 4">)"
                             R"(<rect x="0" y="0" width="10" height="4" fill="#00ff00"/></svg>)";
    juce::MemoryBlock bytes(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
    const auto picture = pelko::Picture::load(bytes);
    ASSERT_NE(picture, nullptr);

    const auto withPicture = artworkWith("virus_c", picture);
    EXPECT_EQ(drawn(logo, &withPicture).getPixelAt(70, 40).getARGB(), 0xFF00FF00u);

    juce::Path outline;
    // The outline covers x 3 to 7 and y 3 to 5 in panel mm and is drawn right there in the
    // element's print colour. Stretched to the logo's place it would also cover the second probe
    // at (10, 4), which has to stay clear.
    outline.addRectangle(3.0f, 3.0f, 4.0f, 2.0f);
    const auto withOutline = artworkWith("virus_c", nullptr, outline);
    const auto image = drawn(logo, &withOutline);
    EXPECT_EQ(image.getPixelAt(50, 40).getARGB(), 0xFFE8E8E6u);
    EXPECT_EQ(image.getPixelAt(100, 40).getAlpha(), 0);

    juce::Image art(juce::Image::ARGB, 20, 8, true);
    art.clear(art.getBounds(), juce::Colour(0xFF0000FF));
    // The PNG is encoded in memory, so the bitmap goes through the same Picture::load as the SVG
    // without a file on disk.
    juce::MemoryOutputStream pngBytes;
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(art, pngBytes));
    const auto png = pelko::Picture::load(pngBytes.getMemoryBlock());
    ASSERT_NE(png, nullptr);
    const auto withPng = artworkWith("virus_c", png);
    const auto fromPng = drawn(logo, &withPng);
    EXPECT_EQ(fromPng.getPixelAt(70, 40).getARGB(), 0xFF0000FFu);
    // At one mm per pixel the 20 pixel wide art would reach from 2 to 22 mm and cover this probe
    // at 15 mm.
    EXPECT_EQ(fromPng.getPixelAt(150, 40).getAlpha(), 0);   // fitted into the place

    // A mark with neither picture nor outline, a mark under another id, and a logo name that does
    // not belong to virus_c leave the place transparent.
    const auto blank = artworkWith("virus_c", nullptr);
    EXPECT_EQ(drawn(logo, &blank).getPixelAt(70, 40).getAlpha(), 0);
    const auto other = artworkWith("access", picture);
    EXPECT_EQ(drawn(logo, &other).getPixelAt(70, 40).getAlpha(), 0);
    const auto serial = elementFrom(R"({"type": "logo", "id": "x", "bbox": [2, 2, 12, 6], "logo": "serial"})");
    EXPECT_EQ(drawn(serial, &withPicture).getPixelAt(70, 40).getAlpha(), 0);
}

TEST(PanelCutout, DrawnOnlyWithABox)
{
    const auto with = elementFrom(R"({"type": "button", "id": "b", "bbox": [2, 2, 8, 8], "cutout_bbox": [1, 1, 12, 9]})");
    // The cutout spans x 1 to 12 and the cap x 2 to 8. The probes at 10, 5 and 15 mm thus fall
    // beside the cap, under it and outside the cutout.
    const auto image = drawn(with, nullptr);
    EXPECT_EQ(image.getPixelAt(100, 50).getARGB(), 0xFF141518u);   // gap_black beside the cap
    EXPECT_EQ(image.getPixelAt(50, 50).getARGB(), 0xFF141518u);    // the cap itself is live
    EXPECT_EQ(image.getPixelAt(150, 50).getAlpha(), 0);
    const auto without = elementFrom(R"({"type": "button", "id": "b", "bbox": [2, 2, 8, 8]})");
    // Without a cutout_bbox a button adds nothing to the static drawing, and neither does an LED,
    // whose look depends on its level.
    EXPECT_EQ(drawn(without, nullptr).getPixelAt(50, 50).getAlpha(), 0);
    const auto led = elementFrom(R"({"type": "led", "id": "l", "bbox": [2, 2, 5, 5], "d": 3})");
    EXPECT_EQ(drawn(led, nullptr).getPixelAt(35, 35).getAlpha(), 0);
}

TEST(PanelLcd, FrameAndGround)
{
    const auto lcd = elementFrom(R"({"type": "lcd", "id": "lcd", "bbox": [2, 2, 12, 6]})");
    const auto image = drawn(lcd, nullptr);
    EXPECT_EQ(image.getPixelAt(70, 40).getARGB(), 0xFF6D171Du);
    // The display starts at y = 2 mm. This probe at 1.7 mm hits the frame, which lies outside the
    // bbox, and the next one at 1 mm is already beyond it.
    EXPECT_EQ(image.getPixelAt(70, 17).getARGB(), juce::Colour(0xFF6B6E73).darker(0.6f).getARGB());
    EXPECT_EQ(image.getPixelAt(70, 10).getAlpha(), 0);
}
}
}
