// The panel view and editor on a machine processor without firmware: references, zoom,
// live drawing from the display snapshot, the bar and input.

#include "PanelFixtures.h"
#include "ViewFixtures.h"

#include "virusc/hd44780.h"
#include "virusc/panel/LcdFont.h"
#include "virusc/panel/PanelPalette.h"

#include <cmath>

namespace virusc::test
{
namespace
{
TEST_F(PanelView, ReferencesFromTheDescription)
{
    EXPECT_EQ(view->keyRefs.size(), 35u);
    EXPECT_EQ(view->knobRefs.size(), 32u);
    EXPECT_EQ(view->ledRefs.size(), 69u);
    for (const auto& k : view->knobRefs)
        EXPECT_NE(k.parameter, nullptr);
    const auto& list = HardwareView::elements();
    EXPECT_EQ(list[static_cast<size_t>(view->lcdElement)].id, "lcd");
    EXPECT_EQ(keyRef("button_arp_on").label, "ARP ARP ON");
    EXPECT_EQ(keyRef("button_osc1_select").label, "SELECT (OSC 1)");
    EXPECT_EQ(keyRef("button_edit").label, "EDIT");
    EXPECT_EQ(keyRef("button_lfo_edit").label, "LFOS / MOD EDIT");
    const auto sine = ledRef("led_lfo_shape_sine");
    EXPECT_EQ(sine.column, 2);
    EXPECT_EQ(sine.index, 11);
    const auto arp = ledRef("led_arp_edit");
    EXPECT_EQ(arp.column, 0);
    EXPECT_EQ(arp.index, 0);
    EXPECT_EQ(ledRef("led_lfo_23").column, -1);
    EXPECT_EQ(ledRef("led_lfo_23").index, 1);
    int lfo = 0;
    for (const auto& l : view->ledRefs)
        lfo += l.column < 0 ? 1 : 0;
    EXPECT_EQ(lfo, 2);
    EXPECT_EQ(view->knobRefs[0].parameter, processor->parameters.getParameter("knob2"));
    EXPECT_EQ(view->rearPill, 0);
    EXPECT_EQ(view->bar.items.at(0).area, juce::Rectangle<float>(10, 478, 64, 26));
    EXPECT_EQ(view->getWidth(), 1224);
    EXPECT_EQ(view->getHeight(), 511);
    HardwareView second(*processor);
    EXPECT_EQ(&HardwareView::elements(), &second.elements());
    EXPECT_EQ(HardwareView::elements().size(), 367u);
}
}
}

namespace virusc::test
{
namespace
{
// ---- editor and zoom ----

TEST_F(PanelView, EditorSizesFromTheStoredScale)
{
    {
        VirusCEditor editor(*processor);
        EXPECT_EQ(editor.getWidth(), 1224);
        EXPECT_EQ(editor.getHeight(), 511);
        EXPECT_DOUBLE_EQ(static_cast<double>(processor->parameters.state.getProperty("scale")), 1.0);
    }
    processor->parameters.state.setProperty("scale", 1.5, nullptr);
    VirusCEditor editor(*processor);
    EXPECT_EQ(editor.getWidth(), 1836);
    EXPECT_EQ(editor.getHeight(), 766);   // 766.5 rounds to even
}

TEST_F(PanelView, ResizingStoresTheScaleAndScalesTheView)
{
    VirusCEditor editor(*processor);
    editor.setSize(612, 255);
    EXPECT_DOUBLE_EQ(static_cast<double>(processor->parameters.state.getProperty("scale")), 0.5);
    EXPECT_EQ(editor.view.getBounds(), juce::Rectangle<int>(0, 0, 1224, 511));
    EXPECT_EQ(editor.view.getTransform(), juce::AffineTransform::scale(0.5f));
    editor.setSize(0, 255);
    EXPECT_DOUBLE_EQ(static_cast<double>(processor->parameters.state.getProperty("scale")), 0.5);
    EXPECT_EQ(editor.view.getTransform(), juce::AffineTransform::scale(0.5f));
}

TEST_F(PanelView, UnusableStoredScalesAreClamped)
{
    struct Case { juce::var stored; int width; };
    const Case cases[] = {
        { 0.0, 612 }, { -3.0, 612 }, { std::nan(""), 1224 }, { 1000.0, 2448 }, { "1.5", 1836 }, { juce::var(), 1224 },
        { std::numeric_limits<double>::infinity(), 1224 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toString());
        if (c.stored.isVoid())
            processor->parameters.state.removeProperty("scale", nullptr);
        else
            processor->parameters.state.setProperty("scale", c.stored, nullptr);
        VirusCEditor editor(*processor);
        EXPECT_EQ(editor.getWidth(), c.width);
    }
}

TEST_F(PanelView, ZoomSurvivesTheMachineStateIntoANewEditor)
{
    {
        VirusCEditor editor(*processor);
        editor.setSize(1836, 766);
    }
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    auto other = makeProcessor();
    other->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    VirusCEditor editor(*other);
    EXPECT_EQ(editor.getWidth(), 1836);
}

// ---- live drawing ----

struct LcdBus
{
    Hd44780 lcd;

    LcdBus()
    {
        lcd.reset();
        lcd.advance(Hd44780::kClearTicks);
        command(0x38);   // 8 bits, 2 lines
        command(0x0C);   // display on
        command(0x06);
        command(0x01);
        lcd.advance(Hd44780::kClearTicks);
    }
    void command(uint8_t c) { lcd.write(0, c); lcd.advance(Hd44780::kClearTicks); }
    void data(uint8_t d) { lcd.write(1, d); lcd.advance(Hd44780::kInstructionTicks); }
    void at(int line, int column) { command(static_cast<uint8_t>(0x80 | (line * 0x40 + column))); }
};

// What block processing copies for the panel.
void publish(VirusCProcessor& p, const Hd44780& lcd)
{
    Hd44780::State s;
    lcd.save(s);
    const juce::SpinLock::ScopedLockType lock(p.displayLock);
    lcd.text(0, p.lcdText[0]);
    lcd.text(1, p.lcdText[1]);
    std::memcpy(p.lcdState.cgram, s.cgram, sizeof(p.lcdState.cgram));
    p.lcdState.displayOn = s.display_on != 0;
}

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
                const bool lit = (rows[static_cast<size_t>(r)] >> (4 - k)) & 1;
                EXPECT_EQ(probe(image, dot(line, column, r, k)).getARGB(), (lit ? on : off).getARGB())
                    << "line " << line << " column " << column << " row " << r << " dot " << k;
            }
    }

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
    bus.command(0x40 | 8 * 3);   // CGRAM glyph 3
    for (auto row : custom)
        bus.data(row | 0xE0);    // bits 5-7 are ignored
    bus.at(0, 0);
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
    expectCell(image, 1, 0, rom(' '));

    bus.command(0x08);   // display off: every dot dark, the text kept
    publish(*processor, bus.lcd);
    view->timerCallback();
    const auto dark = paint();
    expectCell(dark, 0, 0, blank);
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
    processor->ready = false;
    view->timerCallback();
    const auto image = paint();
    expectCell(image, 0, 0, {});
}

TEST_F(PanelView, LedLevelsShowOnlyWhenReady)
{
    {
        const juce::SpinLock::ScopedLockType lock(processor->displayLock);
        processor->ledLevels[2][11] = 1.0f;    // led_lfo_shape_sine
        processor->lfoLevels[1] = 5.0f;        // led_lfo_23, clamped
        processor->ledLevels[0][0] = -1.0f;    // led_arp_edit, dark
    }
    view->timerCallback();
    const juce::Colour dark(0xFF3A1012);
    processor->ready = true;
    auto image = paint();
    const auto sine = probe(image, at("led_lfo_shape_sine"));
    EXPECT_GE(sine.getRed(), 0xFE);
    EXPECT_GT(sine.getGreen(), 0x90);   // the pale core
    EXPECT_EQ(probe(image, at("led_lfo_23")).getARGB(), sine.getARGB());
    EXPECT_EQ(probe(image, at("led_arp_edit")).getARGB(), dark.getARGB());
    EXPECT_EQ(probe(image, at("led_edit")).getARGB(), dark.getARGB());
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
    const auto along = [&](float deg) {
        const float a = juce::degreesToRadians(deg);
        return (e.centre + juce::Point<float>(std::sin(a), -std::cos(a)) * (0.36f * 12.3f)) * HardwareView::kUnitsPerMm;
    };
    for (float v : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(v);
        parameter->setValueNotifyingHost(v);
        const auto image = paint(6.0f);
        const float deg = v == 0.0f ? -130.02f : 130.02f;
        EXPECT_LT(colourDistance(probe(image, along(deg), 6.0f), pointer), 24);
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
    EXPECT_EQ(view->staticLayer.getHeight(), 471);
    const auto first = view->staticLayer;
    paint(1.005f);
    EXPECT_TRUE(view->staticLayer == first);
    EXPECT_FLOAT_EQ(view->staticScale, 1.0f);
    paint(1.02f);
    EXPECT_FALSE(view->staticLayer == first);
    EXPECT_FLOAT_EQ(view->staticScale, 1.02f);
    EXPECT_EQ(view->staticLayer.getWidth(), 1248);
    paint(0.5f);   // never below 1
    EXPECT_FLOAT_EQ(view->staticScale, 1.0f);
}

// ---- rear view ----

// A plug covers its socket: beside the cable, the socket's own colours no longer show.
bool plugged(const juce::Image& image, const char* id)
{
    for (const auto& it : *panel::rearItems().getArray())
        if (it["id"].toString() == id)
        {
            const juce::Point<float> c(470.86f - static_cast<float>(it["x"]), static_cast<float>(it["y_from_top"]) + 40.0f);
            const auto colour = PanelView::probe(image, (c + juce::Point<float>(-3.2f, -2.0f)) * HardwareView::kUnitsPerMm);
            for (auto socket : { 0xFF9A9DA2u, 0xFF0B0C0Eu, 0xFF8C8E93u })   // nut, hole, DC body
                if (colourDistance(colour, juce::Colour(socket)) < 8)
                    return false;
            return true;
        }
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
    EXPECT_EQ(r, juce::Rectangle<float>(470.86f - 441.02f - 6.4f, 33.0f + 40.0f - 9.0f, 12.8f, 18.0f));
    const auto upper = juce::Point<float>(r.getX() + 1.5f, r.getY() + 1.5f) * HardwareView::kUnitsPerMm;
    const auto lower = juce::Point<float>(r.getX() + 1.5f, r.getBottom() - 1.5f) * HardwareView::kUnitsPerMm;
    const juce::Colour flat(0xFF26282C);
    processor->powered = true;
    auto image = paint();
    EXPECT_EQ(probe(image, upper).getARGB(), flat.getARGB());
    EXPECT_NE(probe(image, lower).getARGB(), flat.getARGB());
    processor->powered = false;
    image = paint();
    EXPECT_NE(probe(image, upper).getARGB(), flat.getARGB());
    EXPECT_EQ(probe(image, lower).getARGB(), flat.getARGB());
}

// ---- bar ----

TEST_F(PanelView, StatusInOrder)
{
    EXPECT_EQ(view->status(), "NO FIRMWARE: add virus_c_660x368.bin to the ROM folder");
    processor->firmware.setSize(16, true);
    processor->powered = false;
    EXPECT_EQ(view->status(), "OFF: the ON/OFF switch on the rear panel");
    processor->powered = true;
    processor->ready = false;
    EXPECT_EQ(view->status(), "STARTING: the firmware is booting");
    processor->ready = true;
    EXPECT_EQ(view->status(), "");
    const int a = keyIndex("button_arp_on"), b = keyIndex("button_osc1_select");
    view->mouseDown(mouse(at("button_osc1_select"), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(view->status(), "SELECT (OSC 1) held: click it or Esc to release");
    view->mouseDown(mouse(at("button_arp_on"), juce::ModifierKeys::ctrlModifier));
    EXPECT_LT(a, b);
    EXPECT_EQ(view->status(), "ARP ARP ON, SELECT (OSC 1) held: click them or Esc to release");
    view->mouseDown(mouse(at("knob_master_volume")));
    EXPECT_EQ(view->status(), "MASTER VOLUME  " + processor->parameters.getParameter("knob2")->getCurrentValueAsText());
    view->mouseUp(mouse(at("knob_master_volume")));
    EXPECT_EQ(view->status(), "ARP ARP ON, SELECT (OSC 1) held: click them or Esc to release");
    processor->ready = false;
    EXPECT_EQ(view->status(), "STARTING: the firmware is booting");
}

TEST_F(PanelView, LatchedArrowButtonsReadWithPlainArrowsInTheBar)
{
    processor->firmware.setSize(16, true);
    processor->ready = true;
    click(at("button_parameter_down"), juce::ModifierKeys::rightButtonModifier);
    click(at("button_part_up"), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(view->status(), "PART >, PARAMETER < held: click them or Esc to release");
}

TEST_F(PanelView, HoverFollowsThePointer)
{
    view->mouseMove(mouse(at("knob_filt_cutoff")));
    EXPECT_EQ(view->hoverKnob, knobIndex("knob_filt_cutoff"));
    EXPECT_EQ(view->hoverKey, -1);
    view->mouseMove(mouse(at("button_osc_sync")));
    EXPECT_EQ(view->hoverKnob, -1);
    EXPECT_EQ(view->hoverKey, keyIndex("button_osc_sync"));
    view->mouseMove(mouse(view->bar.helpArea().getCentre()));
    EXPECT_EQ(view->hoverItem, -2);
    view->mouseMove(mouse(view->bar.items[0].area.getCentre()));
    EXPECT_EQ(view->hoverItem, 0);
    const auto r = HardwareView::rearSwitch();
    const auto beside = juce::Point<float>(r.getRight() + 1.9f, r.getCentreY()) * HardwareView::kUnitsPerMm;
    view->mouseMove(mouse(beside));
    EXPECT_FALSE(view->hoverSwitch);   // only on the rear view
    view->showRear = true;
    view->mouseMove(mouse(beside));
    EXPECT_TRUE(view->hoverSwitch);
    view->mouseMove(mouse(juce::Point<float>(r.getRight() + 2.5f, r.getCentreY()) * HardwareView::kUnitsPerMm));
    EXPECT_FALSE(view->hoverSwitch);
    view->mouseMove(mouse(beside));
    view->mouseExit(mouse(beside));
    EXPECT_FALSE(view->hoverSwitch);
    EXPECT_EQ(view->hoverItem, -1);
}

TEST_F(PanelView, StatusTurnsAccentWhileLatched)
{
    const auto accentPixels = [&](const juce::Image& image) {
        int count = 0;
        const auto area = view->bar.statusArea();
        for (int y = static_cast<int>(area.getY() * 3); y < static_cast<int>(area.getBottom() * 3); ++y)
            for (int x = static_cast<int>(area.getX() * 3); x < static_cast<int>((area.getX() + 300) * 3); ++x)
                count += colourDistance(image.getPixelAt(x, y), pelko::panel::col::accent) < 20 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(accentPixels(paint()), 0);
    view->mouseDown(mouse(at("button_edit"), juce::ModifierKeys::rightButtonModifier));
    EXPECT_GT(accentPixels(paint()), 20);
}

// ---- interaction ----

TEST_F(PanelView, ClickPressesAndReleases)
{
    const auto& ref = keyRef("button_store");
    click(at("button_store"));
    const auto keys = takeKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(sameKey(keys[0], ref.row, ref.bit, true));
    EXPECT_TRUE(sameKey(keys[1], ref.row, ref.bit, false));
}

TEST_F(PanelView, RightAndCtrlClickLatchUntilClickedEscapeOrFullRelease)
{
    const auto& undo = keyRef("button_undo");
    const auto& edit = keyRef("button_edit");
    click(at("button_undo"), juce::ModifierKeys::rightButtonModifier);
    click(at("button_edit"), juce::ModifierKeys::ctrlModifier);
    auto keys = takeKeys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(sameKey(keys[0], undo.row, undo.bit, true));
    EXPECT_TRUE(sameKey(keys[1], edit.row, edit.bit, true));

    view->focusLost(juce::Component::focusChangedDirectly);   // latched buttons stay down
    EXPECT_TRUE(takeKeys().empty());

    click(at("button_undo"));   // a second click undoes the latch; its mouse-up does nothing
    keys = takeKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(sameKey(keys[0], undo.row, undo.bit, false));
    EXPECT_EQ(view->mouseKey, -1);

    EXPECT_TRUE(view->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    keys = takeKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(sameKey(keys[0], edit.row, edit.bit, false));
    EXPECT_FALSE(view->keys.anyLatched());
}

TEST_F(PanelView, FocusLossReleasesHeldAndClickedButtons)
{
    view->isKeyDown = [](int) { return true; };
    view->keyPressed(juce::KeyPress('e', {}, 'e'));
    view->mouseDown(mouse(at("button_store")));
    view->focusLost(juce::Component::focusChangedDirectly);
    const auto keys = takeKeys();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_FALSE(keys[2].down);
    EXPECT_FALSE(keys[3].down);
    EXPECT_TRUE(view->keys.held.empty());
}

TEST_F(PanelView, ComputerKeysPressTheirButtonsInBothCases)
{
    struct Case { int code; juce::juce_wchar text; const char* id; };
    const Case cases[] = {
        { juce::KeyPress::leftKey, 0, "button_parameter_down" }, { juce::KeyPress::rightKey, 0, "button_parameter_up" },
        { juce::KeyPress::downKey, 0, "button_value_down" }, { juce::KeyPress::upKey, 0, "button_value_up" },
        { juce::KeyPress::pageDownKey, 0, "button_part_down" }, { juce::KeyPress::pageUpKey, 0, "button_part_up" },
        { juce::KeyPress::returnKey, '\r', "button_store" },
        { 'U', 'U', "button_undo" }, { 'u', 'u', "button_undo" }, { 'E', 'E', "button_edit" }, { 'e', 'e', "button_edit" },
        { 'M', 'M', "button_multi" }, { 'm', 'm', "button_multi" }, { 'S', 'S', "button_single" }, { 's', 's', "button_single" } };
    bool down = true;
    view->isKeyDown = [&](int) { return down; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        down = true;
        const auto& ref = keyRef(c.id);
        EXPECT_TRUE(view->keyPressed(juce::KeyPress(c.code, {}, c.text)));
        EXPECT_TRUE(view->keyPressed(juce::KeyPress(c.code, {}, c.text)));   // auto-repeat adds nothing
        EXPECT_FALSE(view->keyStateChanged(true));
        down = false;
        EXPECT_TRUE(view->keyStateChanged(false));
        const auto keys = takeKeys();
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_TRUE(sameKey(keys[0], ref.row, ref.bit, true));
        EXPECT_TRUE(sameKey(keys[1], ref.row, ref.bit, false));
    }
}

TEST_F(PanelView, CtrlLettersAndOtherKeysPassThrough)
{
    EXPECT_FALSE(view->keyPressed(juce::KeyPress('u', juce::ModifierKeys::ctrlModifier, 'u')));   // Ctrl is Command here
    EXPECT_FALSE(view->keyPressed(juce::KeyPress(' ', {}, ' ')));
    EXPECT_FALSE(view->keyPressed(juce::KeyPress('x', {}, 'x')));
    EXPECT_TRUE(takeKeys().empty());
}

TEST_F(PanelView, HelpByQuestionMarkShiftSlashAndClosedByAnyClick)
{
    EXPECT_TRUE(view->keyPressed(juce::KeyPress('/', juce::ModifierKeys::shiftModifier, '?')));
    EXPECT_TRUE(view->showHelp);
    EXPECT_TRUE(view->keyPressed(juce::KeyPress('/', juce::ModifierKeys::shiftModifier, '/')));
    EXPECT_FALSE(view->showHelp);
    click(view->bar.helpArea().getCentre());
    EXPECT_TRUE(view->showHelp);
    click(at("button_store"));   // closes only
    EXPECT_FALSE(view->showHelp);
    EXPECT_TRUE(takeKeys().empty());
}

TEST_F(PanelView, RearPillSwitchesTheViewAfterClosingTheHelp)
{
    const auto rear = view->bar.items[0].area.getCentre();
    view->showHelp = true;
    click(rear);
    EXPECT_FALSE(view->showRear);
    click(rear);
    EXPECT_TRUE(view->showRear);
    click(at("knob_master_volume"));   // nothing on the rear view but the switch
    click(rear);
    EXPECT_FALSE(view->showRear);
}

TEST_F(PanelView, DragTurnsTheKnobWithGestures)
{
    const int i = knobIndex("knob_lfo_rate");
    auto* parameter = view->knobRefs[static_cast<size_t>(i)].parameter;
    parameter->setValueNotifyingHost(0.5f);
    ParameterLog log(parameter);
    const auto c = at("knob_lfo_rate");
    view->mouseDown(mouse(c));
    view->mouseDrag(mouse(c.translated(0, -100)));
    EXPECT_FLOAT_EQ(view->dragValue, 1.0f);
    view->mouseDrag(mouse(c.translated(0, -150)));
    EXPECT_FLOAT_EQ(view->dragValue, 1.0f);
    view->mouseDrag(mouse(c.translated(0, -140)));
    EXPECT_NEAR(view->dragValue, 0.95f, 1e-5f);
    view->mouseUp(mouse(c.translated(0, -140)));
    EXPECT_EQ(log.events.front(), "begin");
    EXPECT_EQ(log.events.back(), "end");
    EXPECT_NEAR(parameter->getValue(), 0.95f, 1.0f / 127);

    parameter->setValueNotifyingHost(0.5f);
    const float start = parameter->getValue();   // 64 of 127
    view->mouseDown(mouse(c, juce::ModifierKeys::shiftModifier));
    view->mouseDrag(mouse(c.translated(0, -100), juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR(view->dragValue, start + 0.1f, 1e-5f);
    view->mouseUp(mouse(c.translated(0, -100)));
}

TEST_F(PanelView, WheelStepsFromTheCurrentValue)
{
    auto* parameter = view->knobRefs[static_cast<size_t>(knobIndex("knob_filt_cutoff"))].parameter;
    const auto c = at("knob_filt_cutoff");
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.25f;
    for (const auto& [mods, step] : { std::pair { juce::ModifierKeys(), 0.0625f }, std::pair { juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 0.0125f } })
    {
        parameter->setValueNotifyingHost(0.5f);
        const float start = parameter->getValue();
        ParameterLog log(parameter);
        view->mouseWheelMove(mouse(c, mods), wheel);
        ASSERT_EQ(log.values.size(), 1u);
        EXPECT_NEAR(log.values[0], start + step, 1.0f / 127);
        EXPECT_EQ(log.events, (std::vector<std::string> { "begin", "value", "end" }));
    }
}

TEST_F(PanelView, DoubleClickReturnsToTheDefault)
{
    auto* master = processor->parameters.getParameter("knob2");
    master->setValueNotifyingHost(0.2f);
    view->mouseDoubleClick(mouse(at("knob_master_volume"), {}, 2));
    EXPECT_FLOAT_EQ(master->getValue(), 1.0f);
    auto* rate = processor->parameters.getParameter("knob0");
    rate->setValueNotifyingHost(0.9f);
    view->mouseDoubleClick(mouse(at("knob_lfo_rate"), {}, 2));
    EXPECT_NEAR(rate->getValue(), 64.0f / 127, 1e-5f);
}

TEST_F(PanelView, PowerSwitchWithoutFirmware)
{
    const std::vector<uint8_t> ram(16, 0xA5), flash { 3, 1, 2 };
    processor->startBoot(ram, flash);   // refused: no firmware
    EXPECT_FALSE(processor->ready.load());
    view->showRear = true;
    const auto sw = HardwareView::rearSwitch().getCentre() * HardwareView::kUnitsPerMm;
    processor->powered = true;
    click(sw);
    EXPECT_FALSE(processor->powered);
    EXPECT_EQ(processor->keptRam, ram);
    EXPECT_EQ(processor->keptFlash, flash);
    click(sw);
    EXPECT_TRUE(processor->powered);
    EXPECT_FALSE(processor->ready.load());
    EXPECT_EQ(processor->bootRam, ram);
    // A click 2.5 mm beside the rocker does nothing; 1.5 mm beside it switches.
    const auto r = HardwareView::rearSwitch();
    click(juce::Point<float>(r.getRight() + 2.5f, r.getCentreY()) * HardwareView::kUnitsPerMm);
    EXPECT_TRUE(processor->powered);
    click(juce::Point<float>(r.getRight() + 1.5f, r.getCentreY()) * HardwareView::kUnitsPerMm);
    EXPECT_FALSE(processor->powered);
}
}
}

namespace virusc::test
{
namespace
{
// Log lines JUCE's logger receives while it is installed.
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

TEST(PanelLedSlots, OutOfRangeLedsSkippedWithOneLine)
{
    const auto doc = juce::JSON::parse(R"({"elements": [
        {"type": "led", "id": "a", "matrix": "6B1"}, {"type": "led", "id": "b", "matrix": "7A0"},
        {"type": "led", "id": "c", "matrix": "0A9"}, {"type": "led", "id": "d", "matrix": "0C"},
        {"type": "led", "id": "e", "matrix": "xA1"}, {"type": "led", "id": "f", "dsp_led": 1},
        {"type": "led", "id": "g", "dsp_led": 2}, {"type": "led", "id": "h", "dsp_led": -1},
        {"type": "led", "id": "i"}]})");
    const auto list = panel::readElements(doc);
    struct Case { bool ok; int column, index; int lines; };
    const Case cases[] = { { true, 6, 8, 0 }, { false, 0, 0, 1 }, { false, 0, 0, 1 }, { false, 0, 0, 1 }, { false, 0, 0, 1 },
                           { true, -1, 1, 0 }, { false, 0, 0, 1 }, { false, 0, 0, 1 }, { false, 0, 0, 0 } };
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(list[i].id);
        LogCapture log;
        HardwareView::LedRef led;
        EXPECT_EQ(HardwareView::ledRefOf(list[i], static_cast<int>(i), led), cases[i].ok);
        EXPECT_EQ(log.lines.size(), cases[i].lines);
        if (cases[i].ok)
        {
            EXPECT_EQ(led.element, static_cast<int>(i));
            EXPECT_EQ(led.column, cases[i].column);
            EXPECT_EQ(led.index, cases[i].index);
        }
    }
}
}
}
