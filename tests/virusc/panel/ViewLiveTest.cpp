// Live drawing: the LCD from a real controller through the snapshot, LEDs, knob pointers,
// the static layer, and the rear view.

#include "PanelFixtures.h"
#include "ViewFixtures.h"

#include "virusc/hd44780.h"
#include "virusc/panel/LcdFont.h"

#include <cmath>
#include <cstring>

namespace virusc::test
{
namespace
{
// Checks what the panel view paints by probing single pixels of a rendered image, at positions
// worked out in millimetres from the board description. For the LCD, a simulated bus writes real
// controller commands, publish() copies the result into the processor under its display lock, and
// timerCallback() must run before painting so the view picks that copy up. The LED, rear plug and
// rocker tests set processor fields directly, while the knob test goes through the parameter.
// Painting itself has to follow the ready, bus and power flags, since several tests flip them and
// repaint without another callback.
struct LcdBus
{
    Hd44780 lcd;

    LcdBus()
    {
        lcd.reset();
        lcd.advance(Hd44780::kClearTicks);
        command(0x38);   // 8 bits, 2 lines
        command(0x0C);   // display on
        // Entry mode: the address steps up after each byte, so successive data() calls fill
        // successive cells or glyph rows.
        command(0x06);
        command(0x01);
        lcd.advance(Hd44780::kClearTicks);
    }
    // Waits the long clear time after every command, so one helper serves the slow clear as well
    // as the quick ones.
    void command(uint8_t c) { lcd.write(0, c); lcd.advance(Hd44780::kClearTicks); }
    void data(uint8_t d) { lcd.write(1, d); lcd.advance(Hd44780::kInstructionTicks); }
    void at(int line, int column) { command(static_cast<uint8_t>(0x80 | (line * 0x40 + column))); }
};

// What block processing copies for the panel.
void publish(VirusCProcessor& p, const Hd44780& lcd)
{
    Hd44780::State s;
    lcd.save(s);
    // Held while the text, glyphs and display flag are copied, so a reader taking the same lock
    // cannot see half of an update.
    const juce::SpinLock::ScopedLockType lock(p.displayLock);
    lcd.text(0, p.lcdText[0]);
    lcd.text(1, p.lcdText[1]);
    std::memcpy(p.lcdState.cgram, s.cgram, sizeof(p.lcdState.cgram));
    p.lcdState.displayOn = s.display_on != 0;
}

// Finds each dot from the same JSON geometry that describes the board, so the expected positions
// move with the description.
class PanelLcdView : public PanelView
{
protected:
    // Unit position of the middle of dot (row, k) in a cell.
    juce::Point<float> dot(int line, int column, int row, int k) const
    {
        const auto& lcd = elementById(HardwareView::elements(), "lcd");
        const auto o = panel::pointOf(lcd.json["char_origin"]);
        const float cp = panel::number(lcd.json["char_pitch"], 0), lp = panel::number(lcd.json["line_pitch"], 0);
        const auto pitch = panel::pointOf(lcd.json["dot_pitch"]);
        const auto size = panel::pointOf(lcd.json["dot"]);
        // The pitches lead to the dot's top left corner; half a dot more reaches its middle, away
        // from the blended edges.
        return juce::Point<float>(o.x + column * cp + k * pitch.x + size.x / 2, o.y + line * lp + row * pitch.y + size.y / 2)
             * HardwareView::kUnitsPerMm;
    }

    // Every dot of a cell against the glyph it should show.
    void expectCell(const juce::Image& image, int line, int column, const std::array<uint8_t, 8>& rows)
    {
        const auto on = panel::colour("lcd_on"), off = panel::colour("lcd_off");
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 5; ++k)
            {
                // Bit 4 is the leftmost dot: a row of 0x11 lights dots 0 and 4 and leaves the
                // three between them dark.
                const bool lit = (rows[static_cast<size_t>(r)] >> (4 - k)) & 1;
                EXPECT_EQ(probe(image, dot(line, column, r, k)).getARGB(), (lit ? on : off).getARGB())
                    << "line " << line << " column " << column << " row " << r << " dot " << k;
            }
    }

    // Copies a glyph out of the font table, whose first entry is for code kLcdFontFirst. The index
    // is not checked, so pass only codes the table covers; rows the table does not supply stay
    // zero.
    static std::array<uint8_t, 8> rom(int code)
    {
        std::array<uint8_t, 8> rows {};
        std::copy(std::begin(kLcdFont[code - kLcdFontFirst]), std::end(kLcdFont[code - kLcdFontFirst]), rows.begin());
        return rows;
    }
};

TEST_F(PanelLcdView, DotsFollowTheControllerThroughTheSnapshot)
{
    LcdBus bus;
    const std::array<uint8_t, 8> custom { 0x1F, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x1F, 0x15 };   // uses row 7
    // 0x40 | 24 = 0x58, the first row of glyph 3, as each glyph takes eight addresses. The eight
    // writes below then fill it from top to bottom.
    bus.command(0x40 | 8 * 3);   // CGRAM glyph 3
    for (auto row : custom)
        bus.data(row | 0xE0);    // bits 5-7 are ignored
    // Sets a display address again; without it the next bytes would go on into glyph memory.
    bus.at(0, 0);
    // The bytes land in columns 0 to 9 in this order, and the checks below follow it. 0x10 and
    // 0xA5, in columns 7 and 8, are expected to be blank.
    for (uint8_t c : { uint8_t('A'), uint8_t('g'), uint8_t(0x03), uint8_t(0x0B), uint8_t(0x7E), uint8_t(0x7F), uint8_t(0xDF), uint8_t(0x10), uint8_t(0xA5), uint8_t('\\') })
        bus.data(c);
    bus.at(1, 15);
    bus.data('Z');
    publish(*processor, bus.lcd);
    processor->ready = true;
    view->timerCallback();
    const auto image = paint();
    const std::array<uint8_t, 8> blank {};
    expectCell(image, 0, 0, rom('A'));
    expectCell(image, 0, 1, rom('g'));
    expectCell(image, 0, 2, custom);
    expectCell(image, 0, 3, custom);   // 0x0B aliases 0x03
    expectCell(image, 0, 4, { 0x00, 0x04, 0x02, 0x1F, 0x02, 0x04, 0x00, 0x00 });
    expectCell(image, 0, 5, { 0x00, 0x04, 0x08, 0x1F, 0x08, 0x04, 0x00, 0x00 });
    expectCell(image, 0, 6, { 0x1C, 0x14, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00 });
    expectCell(image, 0, 7, blank);
    expectCell(image, 0, 8, blank);
    expectCell(image, 0, 9, rom('\\'));
    expectCell(image, 1, 15, rom('Z'));
    // Never written, so it still holds the space that the clear command put there.
    expectCell(image, 1, 0, rom(' '));

    bus.command(0x08);   // display off: every dot dark, the text kept
    publish(*processor, bus.lcd);
    view->timerCallback();
    const auto dark = paint();
    expectCell(dark, 0, 0, blank);
    // Only the on bit is sent and no text is written again, so the returning A shows that the text
    // outlived the dark period.
    bus.command(0x0C);
    publish(*processor, bus.lcd);
    view->timerCallback();
    expectCell(paint(), 0, 0, rom('A'));
}

TEST_F(PanelLcdView, NotReadyShowsEveryDotUnlit)
{
    LcdBus bus;
    bus.at(0, 0);
    bus.data('H');
    publish(*processor, bus.lcd);
    // The controller is on and holds an H, so only this flag can account for the dark cell.
    processor->ready = false;
    view->timerCallback();
    const auto image = paint();
    expectCell(image, 0, 0, {});
}

TEST_F(PanelView, LedLevelsShowOnlyWhenReady)
{
    {
        // The inner scope releases the lock before timerCallback(). A SpinLock is not re-entrant,
        // so taking it twice on one thread would spin forever.
        const juce::SpinLock::ScopedLockType lock(processor->displayLock);
        processor->ledLevels[2][11] = 1.0f;    // led_lfo_shape_sine
        processor->lfoLevels[1] = 5.0f;        // led_lfo_23, clamped
        processor->ledLevels[0][0] = -1.0f;    // led_arp_edit, dark
    }
    view->timerCallback();
    const juce::Colour dark(0xFF3A1012);
    // Set after the callback, so the levels must already have been picked up while the processor
    // was not ready, and painting must look at the flag itself.
    processor->ready = true;
    auto image = paint();
    const auto sine = probe(image, at("led_lfo_shape_sine"));
    EXPECT_GE(sine.getRed(), 0xFE);
    EXPECT_GT(sine.getGreen(), 0x90);   // the pale core
    // A level of 5 must give exactly the colour that 1 gives, which shows the clamp.
    EXPECT_EQ(probe(image, at("led_lfo_23")).getARGB(), sine.getARGB());
    EXPECT_EQ(probe(image, at("led_arp_edit")).getARGB(), dark.getARGB());
    EXPECT_EQ(probe(image, at("led_edit")).getARGB(), dark.getARGB());
    // The levels stay as they are; the flag alone must turn the lit LEDs dark.
    processor->ready = false;
    image = paint();
    for (const char* id : { "led_lfo_shape_sine", "led_lfo_23", "led_edit" })
        EXPECT_EQ(probe(image, at(id)).getARGB(), dark.getARGB()) << id;
}

TEST_F(PanelView, KnobPointersAtTheEndsOfTheirTravel)
{
    const int master = knobIndex("knob_master_volume");
    auto* parameter = view->knobRefs[static_cast<size_t>(master)].parameter;
    const auto& e = elementById(HardwareView::elements(), "knob_master_volume");
    const auto pointer = panel::colour("knob_pointer").brighter(0.4f);
    // Angles run clockwise from straight up, and y grows downwards, hence the minus on the cosine.
    // The radius is 0.36 * 12.3 = 4.43 mm, so 130.02 degrees lands about 3.39 mm right of the
    // centre and 2.85 mm below it.
    const auto along = [&](float deg) {
        const float a = juce::degreesToRadians(deg);
        return (e.centre + juce::Point<float>(std::sin(a), -std::cos(a)) * (0.36f * 12.3f)) * HardwareView::kUnitsPerMm;
    };
    for (float v : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(v);
        parameter->setValueNotifyingHost(v);
        // The probes below must be given the same scale of 6 as this paint, or they would read
        // other places.
        const auto image = paint(6.0f);
        const float deg = v == 0.0f ? -130.02f : 130.02f;
        EXPECT_LT(colourDistance(probe(image, along(deg), 6.0f), pointer), 24);
        // The mirrored end and the top must not look like the pointer, so a pointer drawn in the
        // wrong place, or in several, fails.
        EXPECT_GT(colourDistance(probe(image, along(-deg), 6.0f), pointer), 40);
        EXPECT_GT(colourDistance(probe(image, along(0.0f), 6.0f), pointer), 40);
    }
}

TEST_F(PanelView, StaticLayerKeptAtSmallScaleChangesAndRebuiltAtLarger)
{
    paint(1.0f);
    ASSERT_FALSE(view->staticLayer.isNull());
    EXPECT_FLOAT_EQ(view->staticScale, 1.0f);
    EXPECT_EQ(view->staticLayer.getWidth(), 1224);
    // The layer covers the panel only: the view is 511 high, and the 40 rows of the bar are left
    // out.
    EXPECT_EQ(view->staticLayer.getHeight(), 471);
    // Image equality compares the shared pixel data's identity, not the pixels. Holding this copy
    // also keeps the old data alive, so a rebuilt layer cannot reuse its address.
    const auto first = view->staticLayer;
    paint(1.005f);
    EXPECT_TRUE(view->staticLayer == first);
    EXPECT_FLOAT_EQ(view->staticScale, 1.0f);
    // 1.02 is far enough from 1 to force a rebuild: 1224 * 1.02 = 1248.48, cut to 1248.
    paint(1.02f);
    EXPECT_FALSE(view->staticLayer == first);
    EXPECT_FLOAT_EQ(view->staticScale, 1.02f);
    EXPECT_EQ(view->staticLayer.getWidth(), 1248);
    paint(0.5f);   // never below 1
    EXPECT_FLOAT_EQ(view->staticScale, 1.0f);
}

// A plug covers its socket: beside the cable, the socket's own colours no longer show.
bool plugged(const juce::Image& image, const char* id)
{
    for (const auto& it : *panel::rearItems().getArray())
        if (it["id"].toString() == id)
        {
            // Seen from behind, x is mirrored: it is taken from 470.86 instead of counted from the
            // left.
            const juce::Point<float> c(470.86f - static_cast<float>(it["x"]), static_cast<float>(it["y_from_top"]) + 40.0f);
            const auto colour = PanelView::probe(image, (c + juce::Point<float>(-3.2f, -2.0f)) * HardwareView::kUnitsPerMm);
            for (auto socket : { 0xFF9A9DA2u, 0xFF0B0C0Eu, 0xFF8C8E93u })   // nut, hole, DC body
                if (colourDistance(colour, juce::Colour(socket)) < 8)
                    return false;
            return true;
        }
    // An unknown id records a failure of its own, so EXPECT_FALSE(plugged(...)) cannot pass on a
    // misspelt name.
    ADD_FAILURE() << "no rear item " << id;
    return false;
}

TEST_F(PanelView, RearPlugsByTheBusFlags)
{
    view->showRear = true;
    processor->out2Active = false;
    processor->out3Active = false;
    processor->extInActive = false;
    auto image = paint();
    // These are plugged although all three flags are off; MIDI out and thru below are expected
    // empty whatever the flags say.
    for (const char* id : { "rear_out1_l_phones", "rear_out1_r_mono", "rear_power", "rear_midi_in" })
        EXPECT_TRUE(plugged(image, id)) << id;
    for (const char* id : { "rear_out2_l", "rear_out3_r", "rear_ext_in_l", "rear_midi_out", "rear_midi_thru" })
        EXPECT_FALSE(plugged(image, id)) << id;
    processor->out2Active = true;
    processor->extInActive = true;
    image = paint();
    for (const char* id : { "rear_out2_l", "rear_out2_r", "rear_ext_in_l", "rear_ext_in_r" })
        EXPECT_TRUE(plugged(image, id)) << id;
    EXPECT_FALSE(plugged(image, "rear_out3_l"));
    processor->out3Active = true;
    EXPECT_TRUE(plugged(paint(), "rear_out3_l"));
}

TEST_F(PanelView, RockerHalvesByPower)
{
    view->showRear = true;
    const auto r = HardwareView::rearSwitch();
    // The rocker is centred on its mirrored position: x is 470.86 - 441.02 = 29.84 less half of
    // 12.8, and y is 73 less half of 18, so its corner is at 23.44, 64.
    EXPECT_EQ(r, juce::Rectangle<float>(470.86f - 441.02f - 6.4f, 33.0f + 40.0f - 9.0f, 12.8f, 18.0f));
    const auto upper = juce::Point<float>(r.getX() + 1.5f, r.getY() + 1.5f) * HardwareView::kUnitsPerMm;
    const auto lower = juce::Point<float>(r.getX() + 1.5f, r.getBottom() - 1.5f) * HardwareView::kUnitsPerMm;
    const juce::Colour flat(0xFF26282C);
    processor->powered = true;
    auto image = paint();
    // One half has the flat colour and the other does not; switching the power swaps them.
    EXPECT_EQ(probe(image, upper).getARGB(), flat.getARGB());
    EXPECT_NE(probe(image, lower).getARGB(), flat.getARGB());
    processor->powered = false;
    image = paint();
    EXPECT_NE(probe(image, upper).getARGB(), flat.getARGB());
    EXPECT_EQ(probe(image, lower).getARGB(), flat.getARGB());
}
}
}
