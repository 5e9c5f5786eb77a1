/*
 * Draws one panel element at a time: drawStaticElement picks a branch by the type string, and
 * helpers work out a path, box or transform before filling or stroking it. Legends go from text to
 * outline to a fit in their box; arc texts go from outlines to ink widths to angles and one shared
 * condense factor. Drawing helpers change the Graphics colour, so a caller must set its own again
 * afterwards. Painting covers what is already there, so the order of calls decides what lies on
 * top.
 */
#include "virusc/panel/PanelDrawing.h"

#include "virusc/panel/Fonts.h"

#include "host/Artwork.h"

#include <algorithm>
#include <cmath>

namespace virusc::panel
{
namespace
{
constexpr juce::juce_wchar kLeftArrow = 0x25C4;
constexpr juce::juce_wchar kRightArrow = 0x25BA;

float key(const PanelElement& e, const char* name, float fallback)
{
    return number(e.json[name], fallback);
}

juce::Colour elementColour(const PanelElement& e)
{
    return colour(e.json["colour"].toString());
}

// Room between the characters of an arc text, in cap heights.
constexpr float kArcGapPerCap = 0.12f;

void drawTextArc(juce::Graphics& g, const PanelElement& e)
{
    const auto& j = e.json;
    const auto centre = pointOf(j["centre"]);
    const float radius = number(j["r"], 0.0f);
    const float a0 = number(j["start_deg"], 0.0f);
    const float a1 = number(j["end_deg"], 0.0f);
    const float capHeight = number(j["cap_h"], 1.9f);
    const int n = e.label.length();
    std::vector<juce::Path> glyphs;
    std::vector<float> widths;
    for (int i = 0; i < n; ++i)
    {
        // Characters are outlined one by one, so their spacing comes from arcPlacement and not
        // from the font. A space has no ink and counts as width 0, which leaves two gaps between
        // words: 2 * 0.12 * 1.9 = 0.456 mm at the default cap height.
        glyphs.push_back(legendOutline(juce::String::charToString(e.label[i]), capHeight));
        widths.push_back(glyphs.back().getBounds().getWidth());
    }
    const auto placed = arcPlacement(widths, kArcGapPerCap * capHeight, radius, a0, a1);
    g.setColour(elementColour(e));
    // Indexing is sound because arcPlacement returns one angle per width, even for a radius of 0.
    for (size_t i = 0; i < glyphs.size(); ++i)
        g.fillPath(glyphs[i], arcGlyphTransform(glyphs[i].getBounds().getCentre(), placed.angles[i], centre, radius,
                                                placed.condense));
}

void drawLogo(juce::Graphics& g, const PanelElement& e, const pelko::Artwork* artwork)
{
    const auto& places = markPlaces();
    const auto place = places.find(e.json["logo"].toString());
    // A place missing from markPlaces, or a null artwork, leaves the logo out.
    if (place == places.end() || artwork == nullptr)
        return;
    for (const auto& mark : artwork->marks)
    {
        if (mark.id != place->second)
            continue;
        // A picture wins over an outline and is fitted to the bbox. The outline is filled without
        // a transform, so its points must already be in panel coordinates.
        if (mark.picture != nullptr)
            mark.picture->drawWithin(g, e.bbox);
        else if (!mark.outline.isEmpty())
        {
            g.setColour(elementColour(e));
            g.fillPath(mark.outline);
        }
        return;
    }
}

void drawKnobScale(juce::Graphics& g, const PanelElement& e)
{
    const auto& scale = e.json["scale"];
    const auto ink = colour(scale["colour"].toString());
    g.setColour(ink);
    const float d = number(scale["dot_d"], 0.9f);
    if (const auto& points = scale["points"]; points.isArray())
        for (const auto& p : *points.getArray())
        {
            // The point is the dot's centre, while fillEllipse takes the top left corner.
            const auto c = pointOf(p);
            g.fillEllipse(c.x - d / 2, c.y - d / 2, d, d);
        }
    if (const auto& labels = scale["labels"]; labels.isArray())
        for (const auto& label : *labels.getArray())
            drawLegend(g, label["text"].toString(), insetLegendBox(rectOf(label["bbox"])),
                       number(label["cap_h"], 1.9f), ink);
}

void drawLcdGround(juce::Graphics& g, const PanelElement& e)
{
    // The bezel goes first: the ground then covers its middle and leaves a rim 0.6 mm wide.
    g.setColour(colour("lcd_bezel").darker(0.6f));
    g.fillRect(e.bbox.expanded(0.6f));
    g.setColour(colour("lcd_bg"));
    g.fillRect(e.bbox);
}
}

juce::PathStrokeType panelStroke(float width)
{
    return juce::PathStrokeType(width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

juce::Path polyline(const juce::var& points, bool closed)
{
    juce::Path path;
    if (!points.isArray() || points.size() == 0)
        return path;
    for (int i = 0; i < points.size(); ++i)
    {
        // An entry that is not a pair becomes (0, 0) and still counts as a vertex.
        const auto p = pointOf(points[i]);
        if (i == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    if (closed)
        path.closeSubPath();
    return path;
}

juce::Rectangle<float> insetLegendBox(juce::Rectangle<float> box)
{
    // A box 5 by 0.15 becomes 4.8 by 0, which drawLegend then skips.
    return { box.getX() + 0.1f, box.getY() + 0.1f,
             std::max(0.0f, box.getWidth() - 0.2f), std::max(0.0f, box.getHeight() - 0.2f) };
}

juce::Path legendOutline(const juce::String& text, float capHeight)
{
    juce::GlyphArrangement glyphs;
    // The baseline is at y = 0, so capitals lie at negative y; legendTransform measures the ink
    // and moves it to the origin first.
    glyphs.addLineOfText(fonts::legend(capHeight), text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath(outline);
    return outline;
}

juce::AffineTransform legendTransform(juce::Rectangle<float> ink, juce::Rectangle<float> box)
{
    if (ink.getWidth() <= 0.0f || ink.getHeight() <= 0.0f)
        return {};
    // The limits win over the box: ink 10 wide in a box 4 wide asks for 0.4, gets 0.55 and is
    // drawn 5.5 wide, so it overhangs by 0.75 on both sides.
    const float kx = juce::jlimit(0.55f, 1.6f, box.getWidth() / ink.getWidth());
    const float ky = juce::jlimit(0.8f, 1.25f, box.getHeight() / ink.getHeight());
    // The ink's corner must reach the origin before scaling, or the scale would also move the
    // text.
    return juce::AffineTransform::translation(-ink.getX(), -ink.getY())
        .scaled(kx, ky)
        .translated(box.getX() + (box.getWidth() - kx * ink.getWidth()) / 2, box.getY());
}

void drawLegend(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float capHeight, juce::Colour colour)
{
    if (text.isEmpty() || box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return;
    const auto outline = legendOutline(text, capHeight);
    const auto ink = outline.getBounds();
    // Text made only of spaces passes the first test but has no ink to fit.
    if (ink.getWidth() <= 0.0f || ink.getHeight() <= 0.0f)
        return;
    g.setColour(colour);
    g.fillPath(outline, legendTransform(ink, box));
}

ArrowLegend arrowLegend(juce::String text, juce::Rectangle<float> box, float capHeight)
{
    ArrowLegend result;
    const bool left = text.containsChar(kLeftArrow);
    const bool right = text.containsChar(kRightArrow);
    // Arrows are removed wherever they stand in the text, and repeats add nothing: the left one is
    // drawn at the left end, the right one at the right end.
    text = text.removeCharacters(juce::String::charToString(kLeftArrow) + juce::String::charToString(kRightArrow)).trim();
    const float a = 0.9f * capHeight;
    const float cy = box.getY() + box.getHeight() / 2;
    float x = box.getX();
    float w = box.getWidth();
    if (left)
    {
        // An arrow is 0.81 cap heights wide: 1.62 at cap height 2, so two of them leave 6.76 of a
        // box 10 wide. The minimum keeps w from going below 0 in a narrow box.
        const float aw = std::min(w, 0.9f * a);
        result.arrows.addTriangle(x + aw, cy - a / 2, x + aw, cy + a / 2, x, cy);
        x += aw;
        w -= aw;
    }
    if (right)
    {
        const float aw = std::min(w, 0.9f * a);
        const float ox = x + w - aw;
        result.arrows.addTriangle(ox, cy - a / 2, ox, cy + a / 2, ox + aw, cy);
        w -= aw;
    }
    // The width is estimated at 1.1875 cap heights per character, and drawLegend fits the ink to
    // it. Three characters at cap height 2 ask for 7.125 and are cut to 6.76 in a box 10 wide with
    // both arrows. Text of arrows alone gives width 0, so only the triangles appear.
    const float tw = std::min(static_cast<float>(text.length()) * 0.95f * capHeight * 1.25f, w);
    result.rest = text;
    result.restBox = { x + (w - tw) / 2, box.getY() + (box.getHeight() - capHeight) / 2, tw, capHeight };
    return result;
}

void drawArrowLegend(juce::Graphics& g, juce::String text, juce::Rectangle<float> box, float capHeight, juce::Colour colour)
{
    const auto layout = arrowLegend(std::move(text), box, capHeight);
    g.setColour(colour);
    g.fillPath(layout.arrows);
    drawLegend(g, layout.rest, layout.restBox, capHeight, colour);
}

juce::Path symbolPath(const juce::String& name, juce::Rectangle<float> box)
{
    const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const float right = x + w, bottom = y + h, cy = y + h / 2;
    juce::Path p;
    // Only the start of the name is compared, so a suffix does not change the shape.
    if (name.startsWith("sine"))
    {
        p.startNewSubPath(x, cy);
        // Forty straight segments make the curve. y grows downwards, so the sine is subtracted: at
        // k = 10 the point is on the top edge, a quarter of the way across.
        for (int k = 1; k <= 40; ++k)
            p.lineTo(x + static_cast<float>(k) * w / 40,
                     cy - (h / 2) * std::sin(juce::MathConstants<float>::twoPi * static_cast<float>(k) / 40));
    }
    else if (name.startsWith("triangle"))
    {
        p.startNewSubPath(x, cy);
        p.lineTo(x + w / 4, y);
        p.lineTo(x + 3 * w / 4, bottom);
        p.lineTo(right, cy);
    }
    else if (name.startsWith("saw"))
    {
        p.startNewSubPath(x, bottom);
        p.lineTo(right, y);
        p.lineTo(right, bottom);
    }
    else if (name.startsWith("square") || name.startsWith("pulse"))
    {
        // The high part takes half the width for a square and 0.3 for a pulse: in a box 10 wide
        // the falling edge is at 5 or at 3.
        const float edge = x + (name.startsWith("square") ? 0.5f : 0.3f) * w;
        p.startNewSubPath(x, bottom);
        p.lineTo(x, y);
        p.lineTo(edge, y);
        p.lineTo(edge, bottom);
        p.lineTo(right, bottom);
        p.lineTo(right, y);
    }
    return p;
}

void drawSymbol(juce::Graphics& g, const juce::String& name, juce::Rectangle<float> box, float stroke, juce::Colour colour)
{
    const auto path = symbolPath(name, box);
    if (path.isEmpty())
        return;
    g.setColour(colour);
    g.strokePath(path, panelStroke(stroke));
}

juce::Rectangle<float> tagLegendBox(juce::Rectangle<float> tag, float capHeight, int characters)
{
    // Four characters at cap height 2 want 7.6; a tag 7 wide limits them to 6.4, leaving 0.3 at
    // both ends. In a tag under 0.6 wide the result is negative, and drawLegend draws nothing.
    const float w = std::min(static_cast<float>(characters) * 0.95f * capHeight, tag.getWidth() - 0.6f);
    return juce::Rectangle<float>(w, capHeight).withCentre(tag.getCentre());
}

ArcPlacement arcPlacement(const std::vector<float>& inkWidths, float gap, float radius, float startDeg, float endDeg)
{
    ArcPlacement placed;
    const size_t n = inkWidths.size();
    // Keeps n - 1 from wrapping round at 0 and the radius from dividing by zero below. The negated
    // test also catches a NaN radius.
    if (n == 0 || !(radius > 0.0f))
    {
        placed.angles.assign(n, startDeg);
        return placed;
    }
    float inked = 0.0f;
    for (float w : inkWidths)
        inked += w;
    const float gaps = gap * static_cast<float>(n - 1);
    const float arc = radius * juce::degreesToRadians(endDeg - startDeg);
    // Only ink is condensed, the gaps keep their size: widths 2 and 2 with gap 1 on an arc of 4
    // give (4 - 1) / 4 = 0.75. When the gaps alone exceed the arc the factor is 0.
    if (inked > 0.0f && inked + gaps > arc)
        placed.condense = std::max(0.0f, arc - gaps) / inked;
    // Half the spare length goes before the first character. Widths 2 and 2 with gap 1 on an arc
    // of 10 start at 2.5, with their middles at 3.5 and 6.5.
    float along = (arc - (placed.condense * inked + gaps)) / 2.0f;
    for (float w : inkWidths)
    {
        const float middle = along + placed.condense * w / 2.0f;
        placed.angles.push_back(startDeg + juce::radiansToDegrees(middle / radius));
        along += placed.condense * w + gap;
    }
    return placed;
}

juce::AffineTransform arcGlyphTransform(juce::Point<float> glyphCentre, float angleDeg, juce::Point<float> centre, float radius,
                                        float condense)
{
    const float theta = juce::degreesToRadians(angleDeg);
    // The order matters: the glyph is centred on the origin and condensed while still upright, so
    // the scale acts along the tangent once it is turned. Angle 0 puts it straight above the
    // centre, 90 to the right of it.
    return juce::AffineTransform::translation(-glyphCentre.x, -glyphCentre.y)
        .scaled(condense, 1.0f)
        .rotated(theta)
        .translated(centre.x + radius * std::sin(theta), centre.y - radius * std::cos(theta));
}

juce::uint8 alphaOf(float product)
{
    // Written as a negation so that NaN also gives 0 and never reaches the rounding.
    if (!(product > 0.0f))
        return 0;
    if (product >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(std::lround(product * 255.0f));
}

void drawLed(juce::Graphics& g, juce::Point<float> centre, float d, float level)
{
    const juce::Colour dark(0xFF3A1012), red(0xFFFF3B1F);
    const auto body = juce::Rectangle<float>(d, d).withCentre(centre);
    g.setColour(dark.interpolatedWith(red, level));
    g.fillEllipse(body);
    // A nearly dark LED gets no glow or core, only the body and its rim.
    if (level > 0.02f)
    {
        const float glow = 1.4f * d;
        // The gradient's radius equals that of the circle filled with it, so the glow reaches
        // alpha 0 at its edge. At level 1 and d = 3 it starts at alpha 140 and ends 4.2 mm from
        // the centre.
        g.setGradientFill(juce::ColourGradient(red.withAlpha(alphaOf(0.55f * level)), centre,
                                               red.withAlpha(static_cast<juce::uint8>(0)), centre.translated(glow, 0.0f), true));
        g.fillEllipse(juce::Rectangle<float>(2 * glow, 2 * glow).withCentre(centre));
        g.setColour(juce::Colour(0xFFFFD2B8).withAlpha(alphaOf(0.8f * level)));
        g.fillEllipse(body.reduced(0.28f * d));
    }
    // The rim comes last so that the glow does not tint it.
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x66)));
    g.drawEllipse(body, 0.12f);
}

void drawLed(juce::Graphics& g, const PanelElement& e, float level)
{
    drawLed(g, e.centre, key(e, "d", 3.0f), level);
}

// Keys are matched with an element's "logo" value, and the values with the mark ids in the
// artwork.
const std::map<juce::String, juce::String>& markPlaces()
{
    static const std::map<juce::String, juce::String> places {
        { "maker", "access" },
        { "name", "virus_c" },
        { "tagline", "advanced_simulated_analog_synthesizer" },
    };
    return places;
}

void drawStaticElement(juce::Graphics& g, const PanelElement& e, const pelko::Artwork* artwork)
{
    const auto& j = e.json;
    const auto& b = e.bbox;
    if (e.type == "case")
    {
        g.setColour(colour("case_black"));
        // The case is filled from its points, closed into a polygon; its bbox is not used.
        g.fillPath(polyline(j["points"], true));
    }
    else if (e.type == "region")
    {
        g.setColour(elementColour(e));
        g.fillRoundedRectangle(b, key(e, "corner_r", 0.0f));
    }
    else if (e.type == "fill")
    {
        g.setColour(elementColour(e));
        g.fillRect(b);
    }
    else if (e.type == "line")
    {
        g.setColour(elementColour(e));
        g.strokePath(polyline(j["points"], false), panelStroke(key(e, "stroke", 0.3f)));
    }
    else if (e.type == "outline_box")
    {
        juce::Path frame;
        frame.addRoundedRectangle(b, key(e, "corner_r", 0.0f));
        g.setColour(elementColour(e));
        g.strokePath(frame, panelStroke(key(e, "stroke", 0.3f)));
    }
    else if (e.type == "label_box")
    {
        const float capHeight = key(e, "cap_h", 2.0f);
        g.setColour(elementColour(e));
        // The tag must be filled before its legend, which would otherwise be covered.
        g.fillRoundedRectangle(b, key(e, "corner_r", 0.0f));
        drawLegend(g, e.label, tagLegendBox(b, capHeight, e.label.length()), capHeight,
                   colour(j["text_colour"].toString()));
    }
    else if (e.type == "text")
    {
        const float capHeight = key(e, "cap_h", 2.0f);
        const auto box = insetLegendBox(b);
        // One arrow character is enough to choose the arrow layout; both routes get the same inset
        // box.
        if (e.label.containsChar(kLeftArrow) || e.label.containsChar(kRightArrow))
            drawArrowLegend(g, e.label, box, capHeight, elementColour(e));
        else
            drawLegend(g, e.label, box, capHeight, elementColour(e));
    }
    else if (e.type == "text_arc")
        drawTextArc(g, e);
    else if (e.type == "symbol")
        drawSymbol(g, e.label, b, key(e, "stroke", 0.4f), elementColour(e));
    else if (e.type == "logo")
        drawLogo(g, e, artwork);
    else if (e.type == "knob")
        drawKnobScale(g, e);
    else if (e.type == "button")
    {
        // Only the gap around the button is drawn here. Without a cutout rectOf returns an empty
        // rectangle, and the element leaves no mark.
        const auto cut = rectOf(j["cutout_bbox"]);
        if (cut.getWidth() > 0.0f && cut.getHeight() > 0.0f)
        {
            g.setColour(colour("gap_black"));
            g.fillRoundedRectangle(cut, 0.5f);
        }
    }
    else if (e.type == "lcd")
        drawLcdGround(g, e);
}
}
