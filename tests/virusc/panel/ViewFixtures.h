/*
 * Gives the view tests a processor without firmware, a view on it, and the means to act on both as
 * a user would. Synthetic mouse events go straight into the view's handlers, and their effects are
 * read back from the processor's key queue, from a parameter's listener calls or from a painted
 * image. Elements are named by their id in the panel description and looked up in the view's
 * reference lists. Positions are in view units, which are the description's mm times kUnitsPerMm.
 */
#pragma once

#include "PanelFixtures.h"

#include "virusc/PluginProcessor.h"
#include "virusc/panel/HardwareView.h"
#include "virusc/panel/PluginEditor.h"

#include <memory>

namespace virusc::test
{
// Records a parameter's values and gestures in order.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    // Listens from construction to destruction, so the parameter has to outlive the log. Values
    // set before the log is built do not appear in it.
    explicit ParameterLog(juce::AudioProcessorParameter* p) : parameter(p) { parameter->addListener(this); }
    ~ParameterLog() override { parameter->removeListener(this); }
    void parameterValueChanged(int, float value) override { values.push_back(value); events.push_back("value"); }
    void parameterGestureChanged(int, bool starting) override { events.push_back(starting ? "begin" : "end"); }

    juce::AudioProcessorParameter* parameter;
    std::vector<float> values;
    std::vector<std::string> events;
};

// A machine processor without firmware and a view on it.
class PanelView : public ::testing::Test
{
protected:
    // The view is built on a reference to the processor, so the processor comes first here and
    // goes last in TearDown.
    void SetUp() override
    {
        processor = makeProcessor();
        view = std::make_unique<HardwareView>(*processor);
    }

    void TearDown() override
    {
        view.reset();
        processor.reset();
    }

public:
    static std::unique_ptr<VirusCProcessor> makeProcessor() { return std::make_unique<VirusCProcessor>(nullptr, pelko::Artwork {}); }

protected:

    // A missing id gives -1, which becomes a huge index. at() then throws and ends the test
    // instead of reading outside the list.
    const HardwareView::KeyRef& keyRef(const juce::String& id) const { return view->keyRefs.at(static_cast<size_t>(keyIndex(id))); }

    // The result is a position in the view's keyRefs, not in the element list; the element member
    // of a reference leads from one to the other.
    int keyIndex(const juce::String& id) const
    {
        const auto& list = HardwareView::elements();
        for (size_t i = 0; i < view->keyRefs.size(); ++i)
            if (list[static_cast<size_t>(view->keyRefs[i].element)].id == id)
                return static_cast<int>(i);
        ADD_FAILURE() << "no button " << id;
        return -1;
    }

    int knobIndex(const juce::String& id) const
    {
        const auto& list = HardwareView::elements();
        for (size_t i = 0; i < view->knobRefs.size(); ++i)
            if (list[static_cast<size_t>(view->knobRefs[i].element)].id == id)
                return static_cast<int>(i);
        ADD_FAILURE() << "no knob " << id;
        return -1;
    }

    HardwareView::LedRef ledRef(const juce::String& id) const
    {
        const auto& list = HardwareView::elements();
        for (const auto& l : view->ledRefs)
            if (list[static_cast<size_t>(l.element)].id == id)
                return l;
        ADD_FAILURE() << "no LED " << id;
        return {};
    }

    // An element's centre in view units.
    static juce::Point<float> at(const juce::String& id)
    {
        // The centre comes in mm from the description and is scaled to the units the mouse
        // handlers expect.
        return elementById(HardwareView::elements(), id).centre * HardwareView::kUnitsPerMm;
    }

    // Builds an event with the view as both target and origin, so the position is taken in the
    // view's own coordinates. No real pointer moves.
    juce::MouseEvent mouse(juce::Point<float> position, juce::ModifierKeys mods = {}, int clicks = 1) const
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(),
                                juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), clicks, false);
    }

    void click(juce::Point<float> position, juce::ModifierKeys mods = {})
    {
        view->mouseDown(mouse(position, mods));
        view->mouseUp(mouse(position, mods));
    }

    // Empties the queue and returns what was in it, so a second call shows just the keys queued
    // since. The lock guards the queue against other users of the processor, and the clear() is
    // needed because a moved-from vector has unspecified contents.
    std::vector<VirusCProcessor::Key> takeKeys()
    {
        const juce::SpinLock::ScopedLockType lock(processor->keyLock);
        auto keys = std::move(processor->keyQueue);
        processor->keyQueue.clear();
        return keys;
    }

    // The whole view painted at `scale` pixels per unit.
    juce::Image paint(float scale = 3.0f)
    {
        // At the default scale the image is 3672 by 1533 pixels.
        auto image = blankImage(juce::roundToInt(1224 * scale), juce::roundToInt(511 * scale));
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        view->paint(g);
        return image;
    }

public:
    // The scale has to be the one given to paint(), otherwise the probe lands on a different spot.
    static juce::Colour probe(const juce::Image& image, juce::Point<float> units, float scale = 3.0f)
    {
        return image.getPixelAt(static_cast<int>(units.x * scale), static_cast<int>(units.y * scale));
    }

protected:
    std::unique_ptr<VirusCProcessor> processor;
    std::unique_ptr<HardwareView> view;
};

inline bool sameKey(const VirusCProcessor::Key& a, int row, int bit, bool down)
{
    return a.row == row && a.bit == bit && a.down == down;
}

// Channel distance between two colours, the largest of the three.
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    // The channels are unsigned bytes but widen to int before the subtraction, so a negative
    // difference is kept until abs.
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()) });
}
}
