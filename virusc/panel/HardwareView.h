#pragma once

#include "virusc/panel/PanelBar.h"
#include "virusc/panel/PanelDescription.h"
#include "virusc/panel/PanelKeys.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <vector>

class VirusCProcessor;

namespace virusc
{
// The instrument's top panel, rear face and bar, drawn from the panel description at a
// fixed 1224 x 511 units (2.6 units per mm for the panel, the bar in the 40 below).
// Members are open to the panel's tests, which drive the view the way events do.
class HardwareView : public juce::Component, private juce::Timer
{
public:
    using Element = PanelElement;

    struct KeyRef
    {
        int element = -1;
        int row = 0;
        int bit = 0;
        juce::String label;
    };

    struct KnobRef
    {
        int element = -1;
        juce::RangedAudioParameter* parameter = nullptr;   // not owned
    };

    struct LedRef
    {
        int element = -1;
        int column = 0;   // -1: an LFO LED the DSP drives
        int index = 0;
    };

    static constexpr float kUnitsPerMm = 2.6f;
    static constexpr int kWidth = 1224;
    static constexpr int kHeight = 511;
    static constexpr float kPanelHeight = 471.0f;
    static constexpr float kCaseWidth = 470.86f;   // mm
    static constexpr float kCaseDepth = 181.06f;   // mm

    explicit HardwareView(VirusCProcessor& processor);
    ~HardwareView() override;

    static const std::vector<Element>& elements();

    // The LED reference of an element at `index` of the list; false, with one log line, for an
    // LED whose "matrix" or "dsp_led" names no slot of the levels, and for one with neither.
    static bool ledRefOf(const Element& e, int index, LedRef& out);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusLost(FocusChangeType cause) override;
    void timerCallback() override;

    void drawStaticElement(juce::Graphics& g, const Element& e) const;
    static void drawLed(juce::Graphics& g, const Element& e, float level);
    void drawBar(juce::Graphics& g) const;
    juce::String status() const;

    int knobAt(juce::Point<float> mm) const;
    int keyAt(juce::Point<float> mm) const;
    static juce::Rectangle<float> rearSwitch();

    // The help overlay's lines, in order; the key lines rely on a monospace font to line up.
    static const std::array<const char*, 12> kHelpLines;

    // Which LCD glyph rows a cell shows (all zero while dark), as the paint draws them.
    std::array<uint8_t, 8> glyphOf(int line, int column);
    float ledLevel(const LedRef& led) const;

    VirusCProcessor& processor;
    std::vector<KeyRef> keyRefs;
    std::vector<KnobRef> knobRefs;
    std::vector<LedRef> ledRefs;
    int lcdElement = -1;
    pelko::panel::Keys keys;
    pelko::panel::Bar bar;
    juce::Image staticLayer;
    float staticScale = 0.0f;
    int hoverKnob = -1, hoverKey = -1, hoverItem = -1, dragKnob = -1, mouseKey = -1;
    float dragY = 0.0f, dragValue = 0.0f;
    bool showHelp = false, showRear = false;
    int rearPill = -1;
    bool hoverSwitch = false;
    float ledLevels[7][14] {};
    float lfoLevels[2] {};
    char lcdText[2][17] {};
    uint8_t lcdCgram[64] {};
    bool lcdDisplayOn = false;
    std::map<uint8_t, std::array<uint8_t, 8>> glyphCache;

    // Asked by keyStateChanged whether a computer key is still down; tests replace it.
    std::function<bool(int)> isKeyDown = [](int code) { return juce::KeyPress::isKeyCurrentlyDown(code); };

private:
    void paintStaticLayer(juce::Graphics& g);
    void paintKnobs(juce::Graphics& g) const;
    void paintButtons(juce::Graphics& g) const;
    void paintLeds(juce::Graphics& g) const;
    void paintLcd(juce::Graphics& g);
    void paintHelp(juce::Graphics& g) const;
    void paintRear(juce::Graphics& g) const;
    void togglePower();
    void queueKey(int i, bool down);
};
}
