/*
 * Builds the view's key, knob and LED tables from the panel description and moves state between
 * the view and the processor. Each table entry holds an index into the shared element list, where
 * drawing and hit testing find the geometry. A 33 ms timer copies LCD and LED state in under the
 * display lock, and key changes go out through the processor's queue under the key lock.
 */
#include "virusc/panel/HardwareView.h"

#include "virusc/panel/PanelDrawing.h"

#include "virusc/PluginProcessor.h"

#include <cstring>

namespace virusc
{
namespace
{
// A matrix LED's slot from its "matrix" text (column digit, latch letter, bit digit);
// false for a text that names no slot of the 7 x 14 levels.
bool matrixSlot(const juce::String& matrix, int& column, int& index)
{
    if (matrix.length() < 3 || !juce::CharacterFunctions::isDigit(matrix[0]) || !juce::CharacterFunctions::isDigit(matrix[2]))
        return false;
    column = matrix[0] - '0';
    const int bit = matrix[2] - '0';
    // "3B4" gives column 3 and index 4 + 7 = 11. The outputs are written even when the result is
    // false, so they count only on true.
    index = bit + (matrix[1] == 'B' ? 7 : 0);
    // Seven columns, seven lines per latch.
    return column < 7 && bit < 7;
}

juce::String barLabel(const PanelElement& e)
{
    const auto& section = e.json["section"];
    // A section "LFO" with the label "SHAPE" reads "LFO SHAPE". Labels over six characters stand
    // alone.
    if (section.isString() && e.label.length() <= 6)
        return section.toString() + " " + e.label;
    return e.label;
}
}

const std::vector<PanelElement>& HardwareView::elements()
{
    static const auto list = panel::readElements(panel::panelJson());
    return list;
}

bool HardwareView::ledRefOf(const Element& e, int index, LedRef& out)
{
    const auto& matrix = e.json["matrix"];
    if (matrix.isString())
    {
        int column = 0, line = 0;
        if (!matrixSlot(matrix.toString(), column, line))
        {
            juce::Logger::writeToLog("panel: LED " + e.id + " names no matrix slot: " + matrix.toString());
            return false;
        }
        out = { index, column, line };
        return true;
    }
    // The property must be looked for first: a missing one would convert to 0 and pass as LFO LED
    // 0.
    if (auto* o = e.json.getDynamicObject(); o == nullptr || !o->hasProperty("dsp_led"))
        return false;
    const int lfo = static_cast<int>(e.json["dsp_led"]);
    if (lfo != 0 && lfo != 1)
    {
        juce::Logger::writeToLog("panel: LED " + e.id + " names no LFO LED: " + e.json["dsp_led"].toString());
        return false;
    }
    out = { index, -1, lfo };
    return true;
}

HardwareView::HardwareView(VirusCProcessor& p) : processor(p)
{
    bar.width = static_cast<float>(kWidth);
    bar.top = kPanelHeight;
    bar.height = 40.0f;
    bar.itemTop = 478.0f;

    const auto& list = elements();
    // The position in keyRefs is the key number that keys, queueKey() and keyAt() share, so keys
    // is resized only after this loop has filled the table.
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
    {
        const auto& e = list[static_cast<size_t>(i)];
        if (e.type == "button")
        {
            const auto& key = e.json["mame_key"];
            if (key.isArray() && key.size() >= 2)
                keyRefs.push_back({ i, static_cast<int>(key[0]), static_cast<int>(key[1]), barLabel(e) });
        }
        else if (e.type == "knob")
        {
            const auto id = "knob" + e.json["mame_knob"].toString();
            // The entry is kept even when its parameter is null. The knob is then drawn but cannot
            // be turned, and users of the pointer test it first.
            knobRefs.push_back({ i, processor.parameters.getParameter(id) });
        }
        else if (e.type == "led")
        {
            if (LedRef led; ledRefOf(e, i, led))
                ledRefs.push_back(led);
        }
        else if (e.type == "lcd")
            lcdElement = i;
    }

    keys.resize(keyRefs.size());
    keys.listener = [this](int i, bool down) { queueKey(i, down); };

    // The pill goes 8 units right of the last item already in the bar, or at 10 in an empty one.
    // Its index is kept for the click, hover and paint code.
    const float x = bar.items.empty() ? 10.0f : bar.items.back().area.getRight() + 8.0f;
    bar.items.push_back({ { x, 478.0f, 64.0f, 26.0f }, "The rear panel: the jacks and the ON/OFF switch" });
    rearPill = static_cast<int>(bar.items.size()) - 1;

    setBounds(getX(), getY(), kWidth, kHeight);
    setWantsKeyboardFocus(true);
    startTimer(33);
}

HardwareView::~HardwareView() = default;

void HardwareView::timerCallback()
{
    {
        // One lock covers text, custom glyphs and display flag, so they belong together. The sizes
        // are those of the view's arrays, so the processor's must be at least as large. Painting
        // then reads the copies without the lock.
        const juce::SpinLock::ScopedLockType lock(processor.displayLock);
        std::memcpy(lcdText, processor.lcdText, sizeof(lcdText));
        std::memcpy(lcdCgram, processor.lcdState.cgram, sizeof(lcdCgram));
        lcdDisplayOn = processor.lcdState.displayOn;
    }
    {
        const juce::SpinLock::ScopedLockType lock(processor.displayLock);
        std::memcpy(ledLevels, processor.ledLevels, sizeof(ledLevels));
        std::memcpy(lfoLevels, processor.lfoLevels, sizeof(lfoLevels));
    }
    repaint();
}

void HardwareView::queueKey(int i, bool down)
{
    if (i < 0 || i >= static_cast<int>(keyRefs.size()))
        return;
    const auto& ref = keyRefs[static_cast<size_t>(i)];
    {
        // The lock covers just the push, and the repaint request comes after its release.
        const juce::SpinLock::ScopedLockType lock(processor.keyLock);
        processor.keyQueue.push_back({ ref.row, ref.bit, down });
    }
    repaint();
}

void HardwareView::drawStaticElement(juce::Graphics& g, const Element& e) const
{
    panel::drawStaticElement(g, e, &processor.artwork);
}

void HardwareView::drawLed(juce::Graphics& g, const Element& e, float level)
{
    panel::drawLed(g, e, level);
}
}
