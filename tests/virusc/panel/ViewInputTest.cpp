// The bar's status and input by synthetic mouse and key events, checked where they reach
// the processor: its key queue and its knob parameters.

#include "PanelFixtures.h"
#include "ViewFixtures.h"

#include "virusc/panel/Fonts.h"
#include "virusc/panel/PanelPalette.h"

namespace virusc::test
{
namespace
{
TEST_F(PanelView, StatusInOrder)
{
    EXPECT_EQ(view->status(), "NO FIRMWARE: add virus_c_660x368.bin to the ROM folder");
    // Sixteen zero bytes are enough for the status to regard the firmware as present; nothing is
    // booted from them here.
    processor->firmware.setSize(16, true);
    processor->powered = false;
    EXPECT_EQ(view->status(), "OFF: the ON/OFF switch on the rear panel");
    processor->powered = true;
    processor->ready = false;
    EXPECT_EQ(view->status(), "STARTING: the firmware is booting");
    processor->ready = true;
    EXPECT_EQ(view->status(), "");
    const int a = keyIndex("button_arp_on"), b = keyIndex("button_osc1_select");
    // The right button latches SELECT at mouse-down, without waiting for the mouse-up.
    view->mouseDown(mouse(at("button_osc1_select"), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(view->status(), "SELECT (OSC 1) held: click it or Esc to release");
    view->mouseDown(mouse(at("button_arp_on"), juce::ModifierKeys::ctrlModifier));
    // ARP ON was latched second but has the lower index. The message lists latched buttons in
    // index order, not in the order of clicking.
    EXPECT_LT(a, b);
    EXPECT_EQ(view->status(), "ARP ARP ON, SELECT (OSC 1) held: click them or Esc to release");
    // While a knob is held its name and value replace the list of latched buttons; letting go
    // brings the list back.
    view->mouseDown(mouse(at("knob_master_volume")));
    EXPECT_EQ(view->status(), "MASTER VOLUME  " + processor->parameters.getParameter("knob2")->getCurrentValueAsText());
    view->mouseUp(mouse(at("knob_master_volume")));
    EXPECT_EQ(view->status(), "ARP ARP ON, SELECT (OSC 1) held: click them or Esc to release");
    // The latches are still set, but the machine's own state comes before them.
    processor->ready = false;
    EXPECT_EQ(view->status(), "STARTING: the firmware is booting");
}

TEST_F(PanelView, LatchedArrowButtonsReadWithPlainArrowsInTheBar)
{
    processor->firmware.setSize(16, true);
    processor->ready = true;
    // PARAMETER is latched before PART, yet PART is named first because of its index. The arrow
    // glyphs of the legends appear as < and > in the text.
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
    // hoverItem is the index of a pill in bar.items, -2 for the help area and -1 for neither.
    view->mouseMove(mouse(view->bar.helpArea().getCentre()));
    EXPECT_EQ(view->hoverItem, -2);
    view->mouseMove(mouse(view->bar.items[0].area.getCentre()));
    EXPECT_EQ(view->hoverItem, 0);
    const auto r = HardwareView::rearSwitch();
    // The switch's rectangle is in mm, so the offset is added before converting to view units. 1.9
    // mm beside it still counts as on the switch, 2.5 mm does not.
    const auto beside = juce::Point<float>(r.getRight() + 1.9f, r.getCentreY()) * HardwareView::kUnitsPerMm;
    view->mouseMove(mouse(beside));
    EXPECT_FALSE(view->hoverSwitch);   // only on the rear view
    view->showRear = true;
    view->mouseMove(mouse(beside));
    EXPECT_TRUE(view->hoverSwitch);
    view->mouseMove(mouse(juce::Point<float>(r.getRight() + 2.5f, r.getCentreY()) * HardwareView::kUnitsPerMm));
    EXPECT_FALSE(view->hoverSwitch);
    view->mouseMove(mouse(beside));
    // Leaving the view has to clear the hover state, since no further move arrives to do it.
    view->mouseExit(mouse(beside));
    EXPECT_FALSE(view->hoverSwitch);
    EXPECT_EQ(view->hoverItem, -1);
}

TEST_F(PanelView, StatusTurnsAccentWhileLatched)
{
    // Counts pixels close to the accent colour in the first 300 units of the status area, walking
    // the painted image at 3 pixels per unit. The tolerance of 20 per channel takes in slightly
    // blended edges of the letters.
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


TEST_F(PanelView, ClickPressesAndReleases)
{
    // The reference holds the button's row and bit, by which the processor's queue identifies
    // keys.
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
    // Two clicks leave two entries, both down: the mouse-up after a latching click queues nothing.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(sameKey(keys[0], undo.row, undo.bit, true));
    EXPECT_TRUE(sameKey(keys[1], edit.row, edit.bit, true));

    view->focusLost(juce::Component::focusChangedDirectly);   // latched buttons stay down
    EXPECT_TRUE(takeKeys().empty());

    click(at("button_undo"));   // a second click undoes the latch; its mouse-up does nothing
    keys = takeKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(sameKey(keys[0], undo.row, undo.bit, false));
    // The unlatching click leaves no button recorded as held by the mouse, so its mouse-up has
    // nothing to release.
    EXPECT_EQ(view->mouseKey, -1);

    // UNDO is already up, so Escape finds just EDIT to release, and reports the key as used.
    EXPECT_TRUE(view->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    keys = takeKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(sameKey(keys[0], edit.row, edit.bit, false));
    EXPECT_FALSE(view->keys.anyLatched());
}

TEST_F(PanelView, FocusLossReleasesHeldAndClickedButtons)
{
    // Stands in for the real keyboard. Without it the view would ask the system, where the E key
    // is not down.
    view->isKeyDown = [](int) { return true; };
    view->keyPressed(juce::KeyPress('e', {}, 'e'));
    view->mouseDown(mouse(at("button_store")));
    view->focusLost(juce::Component::focusChangedDirectly);
    const auto keys = takeKeys();
    // Two presses, EDIT by key and STORE by mouse, are followed by two releases. Their order does
    // not matter, so just the direction is checked.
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
    // The lambda captures down by reference, so flipping the variable plays the part of a finger
    // lifting the key.
    bool down = true;
    view->isKeyDown = [&](int) { return down; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        down = true;
        const auto& ref = keyRef(c.id);
        EXPECT_TRUE(view->keyPressed(juce::KeyPress(c.code, {}, c.text)));
        EXPECT_TRUE(view->keyPressed(juce::KeyPress(c.code, {}, c.text)));   // auto-repeat adds nothing
        // While the key still reads as down there is nothing to release, so the call reports
        // false. Once it reads as up, the next call queues the release and returns true.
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
    // Returning false hands the key on, so shortcuts and the space bar still reach the host, and
    // nothing is queued.
    EXPECT_FALSE(view->keyPressed(juce::KeyPress('u', juce::ModifierKeys::ctrlModifier, 'u')));   // Ctrl is Command here
    EXPECT_FALSE(view->keyPressed(juce::KeyPress(' ', {}, ' ')));
    EXPECT_FALSE(view->keyPressed(juce::KeyPress('x', {}, 'x')));
    EXPECT_TRUE(takeKeys().empty());
}

TEST_F(PanelView, HelpByQuestionMarkShiftSlashAndClosedByAnyClick)
{
    // The same keystroke can arrive with ? as its text or as a slash with Shift held. Either form
    // toggles the help.
    EXPECT_TRUE(view->keyPressed(juce::KeyPress('/', juce::ModifierKeys::shiftModifier, '?')));
    EXPECT_TRUE(view->showHelp);
    EXPECT_TRUE(view->keyPressed(juce::KeyPress('/', juce::ModifierKeys::shiftModifier, '/')));
    EXPECT_FALSE(view->showHelp);
    click(view->bar.helpArea().getCentre());
    EXPECT_TRUE(view->showHelp);
    // The click that closes the help is used up by it: STORE lies under the pointer but is not
    // pressed.
    click(at("button_store"));   // closes only
    EXPECT_FALSE(view->showHelp);
    EXPECT_TRUE(takeKeys().empty());
}

// The help lines are static, so this test needs neither a processor nor a view.
TEST(PanelHelp, TheLastLineNamesSpaceAndHowToCloseAndFitsItsRow)
{
    const juce::String last = HardwareView::kHelpLines.back();
    EXPECT_EQ(last, "Space: standalone only (in a DAW it is the DAW's transport). Any click, ? or Escape closes this.");
    // At 1224 x 511 the box is 980 wide and the lines 12.5 high: every line shows whole.
    for (const char* line : HardwareView::kHelpLines)
        EXPECT_LE(fonts::mono(12.5f, 0).getStringWidthFloat(line), 980.0f - 48.0f) << line;
}

TEST_F(PanelView, RearPillSwitchesTheViewAfterClosingTheHelp)
{
    const auto rear = view->bar.items[0].area.getCentre();
    view->showHelp = true;
    // With the help open the first click on the pill merely closes it; the second one turns the
    // panel round.
    click(rear);
    EXPECT_FALSE(view->showRear);
    click(rear);
    EXPECT_TRUE(view->showRear);
    // On the rear view the front's knobs and buttons do not react, although the click is at the
    // place of one.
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
    // 100 units upwards add 0.5, so the whole range takes 200 units.
    view->mouseDrag(mouse(c.translated(0, -100)));
    EXPECT_FLOAT_EQ(view->dragValue, 1.0f);
    view->mouseDrag(mouse(c.translated(0, -150)));
    EXPECT_FLOAT_EQ(view->dragValue, 1.0f);
    // The pointer has gone to 150, where the value was held at 1, and comes back 10 units: 1 - 10
    // / 200 = 0.95. The drag counts from the last position, so the overshoot does not have to be
    // undone first.
    view->mouseDrag(mouse(c.translated(0, -140)));
    EXPECT_NEAR(view->dragValue, 0.95f, 1e-5f);
    view->mouseUp(mouse(c.translated(0, -140)));
    EXPECT_EQ(log.events.front(), "begin");
    EXPECT_EQ(log.events.back(), "end");
    // The parameter holds steps of 1 / 127 while dragValue is continuous, so the two may differ by
    // up to a step.
    EXPECT_NEAR(parameter->getValue(), 0.95f, 1.0f / 127);

    parameter->setValueNotifyingHost(0.5f);
    const float start = parameter->getValue();   // 64 of 127
    view->mouseDown(mouse(c, juce::ModifierKeys::shiftModifier));
    view->mouseDrag(mouse(c.translated(0, -100), juce::ModifierKeys::shiftModifier));
    // With Shift the same 100 units add 0.1 instead of 0.5. The drag starts from the parameter's
    // stored value, 64 / 127 = 0.504, not from the 0.5 that was set.
    EXPECT_NEAR(view->dragValue, start + 0.1f, 1e-5f);
    view->mouseUp(mouse(c.translated(0, -100)));
}

TEST_F(PanelView, WheelStepsFromTheCurrentValue)
{
    auto* parameter = view->knobRefs[static_cast<size_t>(knobIndex("knob_filt_cutoff"))].parameter;
    const auto c = at("knob_filt_cutoff");
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.25f;
    // A notch of 0.25 moves the value by a quarter of that, 0.0625 or about 8 steps of 127. With
    // Shift it is a fifth of this, 0.0125.
    for (const auto& [mods, step] : { std::pair { juce::ModifierKeys(), 0.0625f }, std::pair { juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 0.0125f } })
    {
        parameter->setValueNotifyingHost(0.5f);
        const float start = parameter->getValue();
        ParameterLog log(parameter);
        view->mouseWheelMove(mouse(c, mods), wheel);
        ASSERT_EQ(log.values.size(), 1u);
        EXPECT_NEAR(log.values[0], start + step, 1.0f / 127);
        // Each wheel event is a complete gesture of its own, so the host sees a begin and an end
        // around the single value.
        EXPECT_EQ(log.events, (std::vector<std::string> { "begin", "value", "end" }));
    }
}

TEST_F(PanelView, DoubleClickReturnsToTheDefault)
{
    auto* master = processor->parameters.getParameter("knob2");
    master->setValueNotifyingHost(0.2f);
    view->mouseDoubleClick(mouse(at("knob_master_volume"), {}, 2));
    // The default belongs to the parameter: full for the master volume and 64 / 127 for the LFO
    // rate.
    EXPECT_FLOAT_EQ(master->getValue(), 1.0f);
    auto* rate = processor->parameters.getParameter("knob0");
    rate->setValueNotifyingHost(0.9f);
    view->mouseDoubleClick(mouse(at("knob_lfo_rate"), {}, 2));
    EXPECT_NEAR(rate->getValue(), 64.0f / 127, 1e-5f);
}

TEST_F(PanelView, PowerSwitchWithoutFirmware)
{
    const std::vector<uint8_t> ram(16, 0xA5), flash { 3, 1, 2 };
    // The boot is refused, but the memory contents handed over must not be lost. Switching off has
    // to move them to the kept copies, and switching on again has to offer the kept RAM to the
    // next boot.
    processor->startBoot(ram, flash);   // refused: no firmware
    EXPECT_FALSE(processor->ready.load());
    view->showRear = true;
    const auto sw = HardwareView::rearSwitch().getCentre() * HardwareView::kUnitsPerMm;
    // Set directly so that the first click switches off and the second on.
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
