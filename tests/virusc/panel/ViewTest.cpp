// The panel view on a machine processor without firmware: its references to the board.

#include "PanelFixtures.h"
#include "ViewFixtures.h"

namespace virusc::test
{
namespace
{
// Checks how the panel view turns the board description into references to keys, knobs, LEDs and
// the LCD, and how it treats LED entries that fit no slot. The first test inspects a view built on
// a real processor, including its size and the sharing of the element list. The second passes a
// small JSON list through readElements() and ledRefOf(), counting the log lines each entry causes.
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
    // A column of -1 marks an LED driven by an LFO level instead of the matrix; its index then
    // picks the LFO.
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
    // Compares addresses: both views must use one shared list, not equal copies.
    EXPECT_EQ(&HardwareView::elements(), &second.elements());
    EXPECT_EQ(HardwareView::elements().size(), 367u);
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
    // The logger is not owned by JUCE, so it must be unregistered before this object dies.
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
    // One case per element, in the same order. "6B1" is column 6, slot 8, and dsp_led 1 becomes
    // column -1, index 1. Slots out of range or malformed are refused with one line each, while
    // the last LED names no slot at all and is refused silently.
    const Case cases[] = { { true, 6, 8, 0 }, { false, 0, 0, 1 }, { false, 0, 0, 1 }, { false, 0, 0, 1 }, { false, 0, 0, 1 },
                           { true, -1, 1, 0 }, { false, 0, 0, 1 }, { false, 0, 0, 1 }, { false, 0, 0, 0 } };
    // Must stop the test on a mismatch, because the loop indexes cases by the list's position.
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(list[i].id);
        // A fresh capture for each LED, so the count belongs to that entry alone.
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
