/*
 * Paints the top panel or the rear face, then the bar, and the help overlay over the top panel.
 * Unmoving parts of the top panel come from a cached image, with knobs, buttons, LEDs and LCD
 * drawn over it on each paint. Panel geometry is in millimetres under a kUnitsPerMm transform,
 * while the bar and the help use view units. LED and LCD content comes from the timer's copies,
 * and knob positions and power state straight from the processor.
 */
#include "virusc/panel/HardwareView.h"

#include "virusc/panel/Fonts.h"
#include "virusc/panel/LcdFont.h"
#include "virusc/panel/PanelDrawing.h"
#include "virusc/panel/PanelPalette.h"

#include "virusc/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace virusc
{
namespace col = pelko::panel::col;
using panel::colour;
using panel::number;
using panel::pointOf;

namespace
{
const std::function<juce::Font(float, int)>& barMono()
{
    static const std::function<juce::Font(float, int)> font = [](float size, int weight) { return fonts::mono(size, weight); };
    return font;
}

const std::array<uint8_t, 8>& blankGlyph()
{
    static const std::array<uint8_t, 8> blank {};
    return blank;
}

// Three codes have bitmaps of their own, the font table serves its range, and everything else is
// blank. Each byte is one dot row, top first, with bit 4 as the leftmost of five dots, which is
// how paintLcd() reads it.
std::array<uint8_t, 8> romGlyph(uint8_t code)
{
    switch (code)
    {
    case 0x7E: return { 0x00, 0x04, 0x02, 0x1F, 0x02, 0x04, 0x00, 0x00 };
    case 0x7F: return { 0x00, 0x04, 0x08, 0x1F, 0x08, 0x04, 0x00, 0x00 };
    case 0xDF: return { 0x1C, 0x14, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00 };
    default: break;
    }
    if (code >= kLcdFontFirst && code < kLcdFontFirst + kLcdFontCount)
    {
        // The rows start at zero, so a table entry with fewer than eight rows leaves the rest
        // dark. An entry may not have more than eight, or the copy would run past the array.
        std::array<uint8_t, 8> rows {};
        std::copy(std::begin(kLcdFont[code - kLcdFontFirst]), std::end(kLcdFont[code - kLcdFontFirst]), rows.begin());
        return rows;
    }
    return blankGlyph();
}

void fillPill(juce::Graphics& g, juce::Rectangle<float> area, bool on, bool hover, const juce::String& label)
{
    // The on state wins over hover, here and in the border and ink below.
    g.setColour(on ? col::pillOn : hover ? col::pillHover : col::pill);
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(on ? col::accent : col::border);
    // The half-unit inset keeps the 1-unit stroke inside the area, and the limits stop a tiny pill
    // from getting a negative size.
    g.drawRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, std::max(0.0f, area.getWidth() - 1.0f),
                           std::max(0.0f, area.getHeight() - 1.0f), 6.0f, 1.0f);
    g.setColour(on ? col::inkOn : col::ink);
    g.setFont(barMono()(12.0f, 1));
    g.drawText(label, area, juce::Justification::centred, true);
}

juce::Font rearFont(float height)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
}
}

void HardwareView::paint(juce::Graphics& g)
{
    if (showRear)
    {
        paintRear(g);
        drawBar(g);
        return;
    }
    paintStaticLayer(g);
    {
        // The saved state drops the millimetre scale again before the bar and help are drawn.
        const juce::Graphics::ScopedSaveState state(g);
        g.addTransform(juce::AffineTransform::scale(kUnitsPerMm));
        paintKnobs(g);
        paintButtons(g);
        paintLeds(g);
        paintLcd(g);
    }
    drawBar(g);
    if (showHelp)
        paintHelp(g);
}

void HardwareView::paintStaticLayer(juce::Graphics& g)
{
    // The layer is made at the display's pixel scale, at least 1, to stay sharp. At scale 2 it is
    // 2448 x 942 pixels.
    const float s = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Rebuilt only when missing or when the scale moves by more than 0.01. A change to anything
    // drawn in here stays invisible until then, so whatever varies belongs in the live painters.
    if (staticLayer.isNull() || std::abs(s - staticScale) > 0.01f)
    {
        staticScale = s;
        staticLayer = juce::Image(juce::Image::ARGB, juce::roundToInt(kWidth * s), juce::roundToInt(kPanelHeight * s), true);
        juce::Graphics layer(staticLayer);
        layer.fillAll(colour("case_black"));
        layer.addTransform(juce::AffineTransform::scale(s));
        // The two scales multiply: at display scale 2, one millimetre covers 5.2 pixels.
        layer.addTransform(juce::AffineTransform::scale(kUnitsPerMm));
        // Three passes fix the stacking whatever the list order: the case, then regions and fills,
        // then the rest. LEDs are left out because their brightness changes.
        const auto& list = elements();
        for (const auto& e : list)
            if (e.type == "case")
                drawStaticElement(layer, e);
        for (const auto& e : list)
            if (e.type == "region" || e.type == "fill")
                drawStaticElement(layer, e);
        for (const auto& e : list)
            if (e.type != "case" && e.type != "region" && e.type != "fill" && e.type != "led")
                drawStaticElement(layer, e);
    }
    // Undoes the scale the image was made with, not the current one, which may differ within the
    // tolerance.
    g.drawImageTransformed(staticLayer, juce::AffineTransform::scale(1.0f / staticScale));
}

void HardwareView::paintKnobs(juce::Graphics& g) const
{
    const auto& list = elements();
    for (int i = 0; i < static_cast<int>(knobRefs.size()); ++i)
    {
        const auto& ref = knobRefs[static_cast<size_t>(i)];
        const auto& e = list[static_cast<size_t>(ref.element)];
        const auto c = e.centre;
        // A knob without a parameter rests at the middle of its travel.
        const float v = ref.parameter != nullptr ? ref.parameter->getValue() : 0.5f;
        const float kd = number(e.json["knob_d"], 13.0f);
        const float cd = number(e.json["cap_d"], 12.3f);
        const float lo = number(e.json["rotation"]["min_deg"], -130.0f);
        const float hi = number(e.json["rotation"]["max_deg"], 130.0f);
        // The cap's top edge is brightened by 0.3 for a hovered or dragged knob and by 0.18
        // otherwise.
        const float h = (i == hoverKnob || i == dragKnob) ? 1.3f : 1.18f;

        const juce::Rectangle<float> body(c.x - kd / 2, c.y - kd / 2, kd, kd);
        g.setColour(juce::Colour(0x73000000));
        g.fillEllipse(body.translated(0.5f, 0.9f).expanded(0.4f));

        const auto k = colour(e.json["colour"].toString());
        g.setGradientFill(juce::ColourGradient(k.brighter(0.35f), body.getTopLeft(), k.darker(0.5f), body.getBottomRight(), false));
        g.fillEllipse(body);

        const auto cap = juce::Rectangle<float>(cd, cd).withCentre(c);
        g.setGradientFill(juce::ColourGradient(k.brighter(h - 1.0f), { c.x, cap.getY() }, k.darker(0.15f), { c.x, cap.getBottom() }, false));
        g.fillEllipse(cap);
        g.setColour(juce::Colour(0x59000000));
        g.drawEllipse(cap, 0.15f);

        // Zero degrees points up and positive angles turn clockwise. With the default range, a
        // value of 0.75 gives -130 + 260 * 0.75 = 65 degrees. The cosine is negated because y
        // grows downwards.
        const float a = juce::degreesToRadians(lo + (hi - lo) * v);
        const juce::Point<float> dir(std::sin(a), -std::cos(a));
        g.setColour(colour(e.json["pointer_colour"].toString()).brighter(0.4f));
        // The pointer runs from 12 to 48 percent of the cap's diameter, measured from the centre,
        // so it ends just inside the rim at 50 percent.
        g.drawLine({ c + dir * (0.12f * cd), c + dir * (0.48f * cd) }, 0.85f);
    }
}

void HardwareView::paintButtons(juce::Graphics& g) const
{
    const auto& list = elements();
    for (int i = 0; i < static_cast<int>(keyRefs.size()); ++i)
    {
        const auto& e = list[static_cast<size_t>(keyRefs[static_cast<size_t>(i)].element)];
        const bool down = keys.isDown(i);
        // Each inset is limited to half the box, so a very small key shrinks to nothing instead of
        // turning inside out.
        auto r = e.bbox.reduced(std::min(0.25f, e.bbox.getWidth() / 2), std::min(0.25f, e.bbox.getHeight() / 2));
        // A pressed key is drawn smaller and 0.25 mm lower, and its shadow below shortens from 0.6
        // to 0.2 mm, so it seems to sink in.
        if (down)
            r = r.reduced(std::min(0.3f, r.getWidth() / 2), std::min(0.3f, r.getHeight() / 2)).translated(0.0f, 0.25f);
        g.setColour(juce::Colour(0x80000000));
        g.fillRoundedRectangle(r.translated(0.3f, down ? 0.2f : 0.6f), 0.6f);
        auto f = colour(e.json["colour"].toString());
        // Pressed wins over hovered, so a key held under the mouse still looks down.
        f = down ? f.darker(0.25f) : i == hoverKey ? f.brighter(0.12f) : f;
        g.setGradientFill(juce::ColourGradient(f.brighter(0.12f), { r.getX(), r.getY() }, f.darker(0.2f), { r.getX(), r.getBottom() }, false));
        g.fillRoundedRectangle(r, 0.6f);
        g.setColour(juce::Colour(0x4C000000));
        g.drawRoundedRectangle(r, 0.6f, 0.12f);
    }
}

float HardwareView::ledLevel(const LedRef& led) const
{
    // Until the firmware is ready all LEDs are dark, whatever the copied levels hold.
    if (!processor.ready.load())
        return 0.0f;
    const float level = led.column < 0 ? lfoLevels[led.index] : ledLevels[led.column][led.index];
    return level > 0.0f ? std::min(level, 1.0f) : 0.0f;   // NaN counts as dark
}

void HardwareView::paintLeds(juce::Graphics& g) const
{
    const auto& list = elements();
    // LEDs at level 0 are drawn too, since the static layer leaves them out.
    for (const auto& led : ledRefs)
        drawLed(g, list[static_cast<size_t>(led.element)], ledLevel(led));
}

// Takes a line of 0 or 1 and a column of 0 to 15, without checking them.
std::array<uint8_t, 8> HardwareView::glyphOf(int line, int column)
{
    if (!processor.ready.load() || !lcdDisplayOn)
        return blankGlyph();
    // The cast matters where char is signed: a code such as 0xDF would otherwise turn negative and
    // miss its glyph.
    const auto code = static_cast<uint8_t>(lcdText[line][column]);
    // Sixteen codes share eight custom glyphs: 0x09 & 7 is 1, which reads bytes 8 to 15. The mask
    // keeps the five dot bits. These rows skip the cache because each timer tick can bring new
    // ones.
    if (code < 0x10)
    {
        std::array<uint8_t, 8> rows {};
        for (int r = 0; r < 8; ++r)
            rows[static_cast<size_t>(r)] = lcdCgram[8 * (code & 7) + r] & 0x1F;
        return rows;
    }
    // Glyphs from here on depend on the code alone, so each is worked out once and kept.
    auto found = glyphCache.find(code);
    if (found == glyphCache.end())
        found = glyphCache.emplace(code, romGlyph(code)).first;
    return found->second;
}

void HardwareView::paintLcd(juce::Graphics& g)
{
    if (lcdElement < 0)
        return;
    const auto& e = elements()[static_cast<size_t>(lcdElement)];
    // Origin, pitches and dot size come from the LCD element in millimetres. A missing character
    // or line pitch counts as 0, which would draw the cells on top of each other.
    const auto origin = pointOf(e.json["char_origin"]);
    const float cp = number(e.json["char_pitch"], 0.0f);
    const float lp = number(e.json["line_pitch"], 0.0f);
    const auto pitch = pointOf(e.json["dot_pitch"]);
    const auto dot = pointOf(e.json["dot"]);
    const auto on = colour("lcd_on"), off = colour("lcd_off");
    for (int line = 0; line < 2; ++line)
        for (int column = 0; column < 16; ++column)
        {
            const auto glyph = glyphOf(line, column);
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 5; ++k)
                {
                    // The shift makes k = 0 test bit 4, the leftmost dot: a row of 0x10 lights
                    // only that one. Unlit dots are painted as well, in the off colour, so the
                    // whole dot grid shows.
                    g.setColour((glyph[static_cast<size_t>(r)] >> (4 - k)) & 1 ? on : off);
                    g.fillRect(origin.x + static_cast<float>(column) * cp + static_cast<float>(k) * pitch.x,
                               origin.y + static_cast<float>(line) * lp + static_cast<float>(r) * pitch.y, dot.x, dot.y);
                }
        }
}

// The count is repeated in the header. An extra line would not compile, and a missing one would
// leave a null pointer at the end, so change both together.
const std::array<const char*, 12> HardwareView::kHelpLines = {
    "Left / Right   PARAMETER < >",
    "Down / Up      VALUE - +",
    "Page Down / Up PART < >",
    "Return         STORE",
    "U              UNDO",
    "E              EDIT",
    "M / S          MULTI / SINGLE",
    "Knobs: drag up and down, shift for fine, double-click for the start position",
    "",
    "Mouse: drag the knobs (shift = fine, double-click = default, or the wheel), press the keys.",
    "Right-click (ctrl-click) a key: it stays down until clicked again. Escape lets go of them all.",
    "Space: standalone only (in a DAW it is the DAW's transport). Any click, ? or Escape closes this.",
};

void HardwareView::paintHelp(juce::Graphics& g) const
{
    const auto& lines = kHelpLines;
    constexpr int n = static_cast<int>(std::tuple_size_v<std::decay_t<decltype(kHelpLines)>>);
    const auto W = static_cast<float>(getWidth()), H = static_cast<float>(getHeight());
    // The box is centred in the space above the 40-unit bar: at the full height of 511 that is
    // 471.
    const float A = std::max(0.0f, H - 40.0f);
    // Rows are 21 units high unless space runs short. At full size (471 - 104) / 12 is about 30.6,
    // so 21 holds and the box is 12 * 21 + 84 = 336 high. The 84 is 64 above the first row and 20
    // below the last.
    const float lh = std::min(21.0f, (A - 20.0f - 84.0f) / n);
    const float bw = std::min(980.0f, W - 40.0f);
    const float bh = static_cast<float>(n) * lh + 84.0f;
    const auto box = juce::Rectangle<float>(bw, bh).withCentre({ W / 2, A / 2 });
    g.setColour(col::overlay);
    g.fillRoundedRectangle(box, 12.0f);
    g.setColour(col::border);
    g.drawRoundedRectangle(box, 12.0f, 1.0f);
    g.setColour(col::ink);
    g.setFont(barMono()(15.0f, 2));
    g.drawText(juce::String("VIRUS C") + " KEYS", juce::Rectangle<float>(box.getX() + 24, box.getY() + 24, bw - 48, std::min(24.0f, bh - 48)),
               juce::Justification::topLeft, true);
    // The text shrinks with the rows, staying at least 6 units smaller than the row height so that
    // lines do not touch.
    g.setFont(barMono()(std::min(12.5f, lh - 6.0f), 0));
    g.setColour(col::overlayText);
    for (int j = 0; j < n; ++j)
        g.drawText(lines[j], juce::Rectangle<float>(box.getX() + 24, box.getY() + 64 + static_cast<float>(j) * lh, bw - 48, lh),
                   juce::Justification::centredLeft, true);
}

void HardwareView::paintRear(juce::Graphics& g) const
{
    const juce::Graphics::ScopedSaveState state(g);
    g.addTransform(juce::AffineTransform::scale(kUnitsPerMm));
    // This fills the whole clip area, including the bar's strip, so drawBar() has to come after
    // paintRear().
    g.fillAll(juce::Colour(0xFF16181B));

    const auto ground = colour("panel_ground");
    g.setGradientFill(juce::ColourGradient(ground.darker(0.35f), { 0.0f, 14.0f }, ground, { 0.0f, 38.0f }, false));
    // The strip of top panel reaches down to 40 mm. The rear face painted next starts at 39 and
    // covers its lower rounded corners.
    g.fillRoundedRectangle({ 2.0f, 14.0f, 466.86f, 26.0f }, 3.0f);
    g.setColour(colour("rear_bend"));
    g.fillRect(juce::Rectangle<float>(2.0f, 37.8f, 466.86f, 1.1f));

    const auto caseBlack = colour("case_black");
    g.setGradientFill(juce::ColourGradient(caseBlack.brighter(0.08f), { 0.0f, 40.0f }, caseBlack.darker(0.25f), { 0.0f, 100.0f }, false));
    g.fillRoundedRectangle({ 0.0f, 39.0f, kCaseWidth, 61.0f }, 2.5f);
    g.setColour(colour("gap_black"));
    g.fillRect(juce::Rectangle<float>(0.0f, 98.8f, kCaseWidth, 1.2f));

    struct Plug
    {
        juce::Point<float> centre;
        bool audio;
    };
    // Plugs are collected while the sockets are drawn and painted after the loop, so that a cable
    // lies over every socket and label it crosses.
    std::vector<Plug> plugs;
    const auto circle = [](juce::Point<float> c, float d) { return juce::Rectangle<float>(d, d).withCentre(c); };

    const auto& items = panel::rearItems();
    if (items.isArray())
        for (const auto& item : *items.getArray())
        {
            const auto id = item["id"].toString();
            const auto kind = item["kind"].toString();
            const auto label = item["label"].toString();
            const float cx = kCaseWidth - number(item["x"], 0.0f);
            // Item heights count from the top of the rear face, which sits 40 mm down in this
            // view: 30 lands at 70. rearSwitch() adds the same offset.
            const float cy = number(item["y_from_top"], 0.0f) + 40.0f;
            const juce::Point<float> c(cx, cy);

            // "OUT 1 / L" splits into "OUT 1" and "L". The separator is three characters long,
            // hence the + 3.
            const int split = label.indexOf(" / ");
            const auto line1 = split >= 0 ? label.substring(0, split) : label;
            const auto line2 = split >= 0 ? label.substring(split + 3) : juce::String();
            g.setColour(colour("print_white").withAlpha(static_cast<juce::uint8>(0xD9)));
            g.setFont(rearFont(2.4f));
            // A single line starts 14.5 mm above the socket's centre. Of two lines the first
            // starts at 17 and the second at 14, one 3 mm row apart.
            g.drawText(line1, juce::Rectangle<float>(cx - 8, cy - (line2.isEmpty() ? 14.5f : 17.0f), 16, 3), juce::Justification::centred, false);
            if (line2.isNotEmpty())
                g.drawText(line2, juce::Rectangle<float>(cx - 8, cy - 14, 16, 3), juce::Justification::centred, false);

            if (kind.startsWith("5-pin DIN"))
            {
                g.setColour(juce::Colour(0xFF808287));
                g.fillEllipse(circle(c, 16.0f));
                g.setColour(juce::Colour(0xFF0B0C0E));
                g.fillEllipse(circle(c, 13.0f));
                g.setColour(juce::Colour(0xFF9A9DA2));
                // Five pins lie on a half circle of 4 mm radius, from the left (180) through the
                // bottom (90) to the right (0), since y grows downwards. The extra 0.8 lowers them
                // all: the pin at 90 sits 4.8 mm below the centre.
                for (float deg : { 180.0f, 135.0f, 90.0f, 45.0f, 0.0f })
                {
                    const float t = juce::degreesToRadians(deg);
                    g.fillEllipse(circle({ cx + 4.0f * std::cos(t), cy + 0.8f + 4.0f * std::sin(t) }, 1.3f));
                }
                g.fillRect(juce::Rectangle<float>(1.6f, 1.6f).withCentre({ cx, cy + 5.8f }));
                // Of the DIN sockets, just this one is shown with a cable.
                if (id == "rear_midi_in")
                    plugs.push_back({ c, false });
            }
            else if (kind.startsWith("6.3 mm"))
            {
                g.setColour(juce::Colour(0xFF9A9DA2));
                g.fillEllipse(circle(c, 11.0f));
                g.setColour(juce::Colour(0xFF66686C));
                g.drawEllipse(circle(c, 9.0f), 0.4f);
                g.setColour(juce::Colour(0xFF0B0C0E));
                g.fillEllipse(circle(c, 6.5f));
                // The first output pair is shown plugged in at all times. The second and third and
                // the external inputs follow the processor's flags.
                const bool plugged = id.startsWith("rear_out1") || (id.startsWith("rear_out2") && processor.out2Active)
                                  || (id.startsWith("rear_out3") && processor.out3Active)
                                  || (id.startsWith("rear_ext_in") && processor.extInActive);
                if (plugged)
                    plugs.push_back({ c, true });
            }
            else if (kind.startsWith("DC"))
            {
                g.setColour(juce::Colour(0xFF8C8E93));
                g.fillEllipse(circle(c, 9.5f));
                g.setColour(juce::Colour(0xFF0B0C0E));
                g.fillEllipse(circle(c, 6.5f));
                g.setColour(juce::Colour(0xFF9A9DA2));
                g.fillEllipse(circle(c, 1.6f));
                // The flag only picks the plug's size, so the power plug passes true to get the
                // slim 9 mm body.
                plugs.push_back({ c, true });
            }
            else if (id == "rear_switch")
            {
                // The same rectangle serves the click test, so the drawn switch and its live area
                // stay together.
                const auto r = rearSwitch();
                g.setColour(juce::Colour(0xFF0E0F11));
                g.fillRoundedRectangle(r.expanded(1.2f), 1.2f);
                const juce::Rectangle<float> upper(r.getX(), r.getY(), r.getWidth(), r.getHeight() / 2);
                const auto lower = r.withTop(upper.getBottom());
                const auto pressed = processor.powered ? upper : lower;
                const auto raised = processor.powered ? lower : upper;
                g.setColour(juce::Colour(0xFF26282C));
                g.fillRect(pressed);
                g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF5C5F65), { 0.0f, r.getY() }, juce::Colour(0xFF34363A), { 0.0f, r.getBottom() }, false));
                g.fillRect(raised);
                g.setColour(colour("print_white").withAlpha(static_cast<juce::uint8>(0xCC)));
                g.setFont(rearFont(3.2f));
                g.drawText("I", upper, juce::Justification::centred, true);
                g.drawText("O", lower, juce::Justification::centred, true);
                if (hoverSwitch)
                {
                    g.setColour(col::accent.withAlpha(static_cast<juce::uint8>(0xCC)));
                    // The outline is 2 mm outside the switch, the same margin in which mouseDown()
                    // accepts a click.
                    g.drawRoundedRectangle(r.expanded(2.0f), 1.5f, 0.5f);
                }
            }
        }

    for (const auto& plug : plugs)
    {
        const float d = plug.audio ? 9.0f : 14.5f;
        const auto body = circle(plug.centre, d);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF4A4D53), { plug.centre.x, body.getY() }, juce::Colour(0xFF1C1E21), { plug.centre.x, body.getBottom() }, false));
        g.fillEllipse(body);
        g.setColour(juce::Colour(0xFF6A6D73));
        g.drawEllipse(body, 0.5f);
        const float x = plug.centre.x, y = plug.centre.y;
        juce::Path cable;
        cable.startNewSubPath(x, y);
        // The cable leaves the plug straight down and ends 4 mm to its right at the case depth,
        // 181.06 mm, which is about 471 units and so meets the bar's top edge.
        cable.cubicTo(x, y + 18.0f, x + 2.0f, 120.0f, x + 4.0f, kCaseDepth);
        g.setColour(juce::Colour(0xFF101113));
        g.strokePath(cable, juce::PathStrokeType(3.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour(juce::Colour(0xFF34373C));
        // A thin lighter line along the same path, shifted 0.9 mm to the left, makes the cable
        // look round.
        g.strokePath(cable, panel::panelStroke(0.6f), juce::AffineTransform::translation(-0.9f, 0.0f));
    }
}

// The first condition that holds decides the text, so the order is a priority: missing firmware,
// then power, then booting, then the knob being dragged, then latched keys. An empty string means
// there is nothing to report.
juce::String HardwareView::status() const
{
    if (processor.firmware.getSize() == 0)
        return "NO FIRMWARE: add virus_c_660x368.bin to the ROM folder";
    if (!processor.powered)
        return "OFF: the ON/OFF switch on the rear panel";
    if (!processor.ready.load())
        return "STARTING: the firmware is booting";
    if (dragKnob >= 0 && dragKnob < static_cast<int>(knobRefs.size()))
    {
        const auto& ref = knobRefs[static_cast<size_t>(dragKnob)];
        return elements()[static_cast<size_t>(ref.element)].label + "  "
             + (ref.parameter != nullptr ? ref.parameter->getCurrentValueAsText() : juce::String());
    }
    juce::StringArray latched;
    for (int i = 0; i < static_cast<int>(keyRefs.size()); ++i)
        if (keys.isLatched(i))
            latched.add(keyRefs[static_cast<size_t>(i)].label);
    if (!latched.isEmpty())
    {
        // The bar's font has no arrows: "PARAMETER ◄" reads "PARAMETER <".
        const auto text = latched.joinIntoString(", ") + " held: click " + (latched.size() >= 2 ? "them" : "it") + " or Esc to release";
        // Characters are swapped by position, the first for '<' and the second for '>', so both
        // strings must stay equally long.
        return text.replaceCharacters(juce::String::charToString(0x25C4) + juce::String::charToString(0x25BA), "<>");
    }
    return {};
}

void HardwareView::drawBar(juce::Graphics& g) const
{
    g.setColour(col::bar);
    g.fillRect(juce::Rectangle<float>(0.0f, bar.top, bar.width, bar.height));
    g.setColour(col::barLine);
    // The half unit centres the 1-unit line on the bar's first row.
    g.drawLine(0.0f, bar.top + 0.5f, bar.width, bar.top + 0.5f, 1.0f);

    // The colour follows the latches alone, so it stays accented while the text reports something
    // of higher priority, such as a dragged knob.
    g.setColour(keys.anyLatched() ? col::accent : col::status);
    g.setFont(barMono()(11.0f, 0));
    g.drawText(status(), bar.statusArea(), juce::Justification::centredLeft, true);

    if (rearPill >= 0 && rearPill < static_cast<int>(bar.items.size()))
        fillPill(g, bar.items[static_cast<size_t>(rearPill)].area, showRear, hoverItem == rearPill, "REAR");
    fillPill(g, bar.helpArea(), showHelp, hoverItem == pelko::panel::Bar::kHelp, "?");

    // The help pill is not an entry of bar.items, so its number is compared separately, and other
    // numbers are range-checked before they index the list.
    const bool onItem = hoverItem == pelko::panel::Bar::kHelp || (hoverItem >= 0 && hoverItem < static_cast<int>(bar.items.size()));
    if (!onItem)
        return;
    const auto text = bar.tip(hoverItem);
    if (text.isEmpty())
        return;
    const auto anchor = hoverItem == pelko::panel::Bar::kHelp ? bar.helpArea() : bar.items[static_cast<size_t>(hoverItem)].area;
    // One font both measures and draws the tip, so the box width fits the text. The tip comes last
    // in the bar so that it lies over the pills and the panel.
    const auto font = barMono()(12.0f, 1);
    const auto box = pelko::panel::Bar::tipBox(anchor, font.getStringWidthFloat(text), getLocalBounds().toFloat());
    g.setColour(col::tip);
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(col::inkOn);
    g.setFont(font);
    g.drawText(text, box, juce::Justification::centred, true);
}
}
