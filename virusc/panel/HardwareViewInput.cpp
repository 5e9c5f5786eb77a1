/*
 * Turns mouse and keyboard events into knob changes, panel key presses and view switches. Panel
 * hit tests work in millimetres, so positions are divided by kUnitsPerMm first, while the bar is
 * tested in view units. A knob drag or key press begun in mouseDown() is remembered in dragKnob or
 * mouseKey until mouseUp() ends it. Panel keys, from mouse or computer keyboard, pass through the
 * shared keys object, which tracks held and latched ones.
 */
#include "virusc/panel/HardwareView.h"

#include "virusc/panel/PanelDescription.h"

#include "virusc/PluginProcessor.h"

namespace virusc
{
using panel::number;

int HardwareView::knobAt(juce::Point<float> p) const
{
    const auto& list = elements();
    for (int i = 0; i < static_cast<int>(knobRefs.size()); ++i)
    {
        const auto& e = list[static_cast<size_t>(knobRefs[static_cast<size_t>(i)].element)];
        // The reach is the knob's radius plus 1 mm of margin: 7.5 mm for the default diameter of
        // 13. The first knob within reach wins.
        if (e.centre.getDistanceFrom(p) <= number(e.json["knob_d"], 13.0f) / 2 + 1.0f)
            return i;
    }
    return -1;
}

int HardwareView::keyAt(juce::Point<float> p) const
{
    const auto& list = elements();
    for (int i = 0; i < static_cast<int>(keyRefs.size()); ++i)
        if (list[static_cast<size_t>(keyRefs[static_cast<size_t>(i)].element)].bbox.contains(p))
            return i;
    return -1;
}

juce::Rectangle<float> HardwareView::rearSwitch()
{
    const auto& items = panel::rearItems();
    // The x coordinate is mirrored across the case: 20 puts the centre at 450.86 and the left edge
    // 6.4 mm before it. paintRear() places its items by the same mapping, so the two must change
    // together.
    if (items.isArray())
        for (const auto& item : *items.getArray())
            if (item["id"].toString() == "rear_switch")
                return { kCaseWidth - number(item["x"], 0.0f) - 6.4f, number(item["y_from_top"], 0.0f) + 40.0f - 9.0f, 12.8f, 18.0f };
    return {};
}

void HardwareView::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.position / kUnitsPerMm;
    hoverKnob = knobAt(p);
    // A knob takes precedence over a key beneath it, the same order mouseDown() uses.
    hoverKey = hoverKnob < 0 ? keyAt(p) : -1;
    hoverItem = e.position.y >= kPanelHeight ? bar.itemAt(e.position) : -1;
    hoverSwitch = showRear && e.position.y < kPanelHeight && rearSwitch().expanded(2.0f).contains(p);
    repaint();
}

void HardwareView::mouseExit(const juce::MouseEvent&)
{
    hoverKnob = hoverKey = hoverItem = -1;
    hoverSwitch = false;
    repaint();
}

void HardwareView::mouseDown(const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    const auto p = e.position / kUnitsPerMm;
    // A click that closes the help does nothing else, so nothing under the overlay gets pressed.
    if (showHelp)
    {
        showHelp = false;
        repaint();
        return;
    }
    if (e.position.y >= kPanelHeight)
    {
        const int item = bar.itemAt(e.position);
        if (item == pelko::panel::Bar::kHelp)
            showHelp = true;
        else if (item == rearPill && rearPill >= 0)
            showRear = !showRear;
        repaint();
        return;
    }
    // While the rear face shows, the power switch is the one live spot above the bar. Returning
    // here keeps clicks from reaching the hidden knobs and keys.
    if (showRear)
    {
        if (rearSwitch().expanded(2.0f).contains(p))
            togglePower();
        repaint();
        return;
    }
    const int knob = knobAt(p);
    if (knob >= 0 && knobRefs[static_cast<size_t>(knob)].parameter != nullptr)
    {
        auto* parameter = knobRefs[static_cast<size_t>(knob)].parameter;
        dragKnob = knob;
        dragY = e.position.y;
        dragValue = parameter->getValue();
        // mouseUp() closes this gesture, relying on dragKnob to find the parameter.
        parameter->beginChangeGesture();
        return;
    }
    const int k = keyAt(p);
    if (!keys.inRange(k))
        return;
    // A click on a latched key lets it go. mouseKey stays unset, so mouseUp() does not release it
    // a second time.
    if (keys.isLatched(k))
    {
        keys.latched[static_cast<size_t>(k)] = false;
        keys.release(k);
    }
    else if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        // A latched key must outlast the click, so mouseKey is left alone here too.
        keys.press(k);
        keys.latched[static_cast<size_t>(k)] = true;
    }
    else
    {
        keys.press(k);
        mouseKey = k;
    }
    repaint();
}

void HardwareView::mouseDrag(const juce::MouseEvent& e)
{
    if (dragKnob < 0)
        return;
    // Dragging up 50 units adds 0.25, or 0.05 with shift. Because dragY moves along with each
    // event, pressing shift halfway does not make the knob jump. dragValue is carried on rather
    // than read back, so small moves add up even if the parameter snaps to steps.
    const float travel = e.mods.isShiftDown() ? 1000.0f : 200.0f;
    dragValue = juce::jlimit(0.0f, 1.0f, dragValue + (dragY - e.position.y) / travel);
    dragY = e.position.y;
    knobRefs[static_cast<size_t>(dragKnob)].parameter->setValueNotifyingHost(dragValue);
    repaint();
}

void HardwareView::mouseUp(const juce::MouseEvent&)
{
    if (dragKnob >= 0)
    {
        knobRefs[static_cast<size_t>(dragKnob)].parameter->endChangeGesture();
        dragKnob = -1;
    }
    if (mouseKey >= 0)
    {
        if (keys.inRange(mouseKey) && !keys.isLatched(mouseKey))
            keys.release(mouseKey);
        mouseKey = -1;
    }
    repaint();
}

void HardwareView::mouseDoubleClick(const juce::MouseEvent& e)
{
    const int knob = knobAt(e.position / kUnitsPerMm);
    if (knob < 0 || knobRefs[static_cast<size_t>(knob)].parameter == nullptr)
        return;
    auto* parameter = knobRefs[static_cast<size_t>(knob)].parameter;
    // The reset gets its own gesture, so the host sees one complete edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->getDefaultValue());
    parameter->endChangeGesture();
}

void HardwareView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int knob = knobAt(e.position / kUnitsPerMm);
    if (knob < 0 || knobRefs[static_cast<size_t>(knob)].parameter == nullptr)
        return;
    auto* parameter = knobRefs[static_cast<size_t>(knob)].parameter;
    // Both axes are added, so a sideways wheel turns the knob as well. A total delta of 0.4 moves
    // it by 0.1, or by 0.02 with shift.
    const float step = (wheel.deltaX + wheel.deltaY) * (e.mods.isShiftDown() ? 0.05f : 0.25f);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, parameter->getValue() + step));
    parameter->endChangeGesture();
}

bool HardwareView::keyPressed(const juce::KeyPress& key)
{
    if (key.getTextCharacter() == '?')
    {
        showHelp = !showHelp;
        repaint();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        showHelp = false;
        keys.releaseAll(true);
        repaint();
        return true;
    }
    // Catches the question mark on a key event that reports slash with shift instead of the
    // character.
    if (key.getKeyCode() == '/' && key.getModifiers().isShiftDown())
    {
        showHelp = !showHelp;
        repaint();
        return true;
    }

    // The values are element ids from the panel description. An id that matches no entry of
    // keyRefs leaves the key unhandled.
    static const std::map<int, juce::String> keyMap {
        { juce::KeyPress::leftKey, "button_parameter_down" },
        { juce::KeyPress::rightKey, "button_parameter_up" },
        { juce::KeyPress::downKey, "button_value_down" },
        { juce::KeyPress::upKey, "button_value_up" },
        { juce::KeyPress::pageDownKey, "button_part_down" },
        { juce::KeyPress::pageUpKey, "button_part_up" },
        { juce::KeyPress::returnKey, "button_store" },
        { 'U', "button_undo" },
        { 'E', "button_edit" },
        { 'M', "button_multi" },
        { 'S', "button_single" },
    };
    int code = key.getKeyCode();
    // Letters are folded to upper case to match the map, so 'u' finds the entry for 'U'.
    if (code >= 'a' && code <= 'z')
        code = code - 'a' + 'A';
    const auto mapped = keyMap.find(code);
    // With the command modifier down the key is passed on, so a shortcut on S does not press a
    // panel key.
    if (mapped == keyMap.end() || key.getModifiers().isCommandDown())
        return false;
    const auto& list = elements();
    for (int i = 0; i < static_cast<int>(keyRefs.size()); ++i)
        if (list[static_cast<size_t>(keyRefs[static_cast<size_t>(i)].element)].id == mapped->second)
        {
            // The unfolded code is passed, since keyStateChanged() asks isKeyDown about the codes
            // in keys.held.
            keys.keyDown(key.getKeyCode(), i);
            return true;
        }
    return false;
}

bool HardwareView::keyStateChanged(bool)
{
    bool removed = false;
    // JUCE does not say which key changed, so each held one is polled. The index is read before
    // erase() invalidates the iterator, and the iterator erase() returns continues the loop. A
    // latched key loses its held entry but stays down.
    for (auto it = keys.held.begin(); it != keys.held.end();)
    {
        if (isKeyDown(it->first))
        {
            ++it;
            continue;
        }
        const int i = it->second;
        it = keys.held.erase(it);
        removed = true;
        if (keys.inRange(i) && !keys.isLatched(i))
            keys.release(i);
    }
    return removed;
}

void HardwareView::focusLost(FocusChangeType)
{
    // Without focus the view no longer hears of key releases, so held keys are let go here.
    keys.releaseAll(false);
}

void HardwareView::togglePower()
{
    if (processor.powered)
        processor.switchOff();
    else
        processor.switchOn();
}
}
