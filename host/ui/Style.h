#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The host editor's palette, typeface and look; the machine's own editor has its own.
namespace pelko::style
{
namespace colours
{
inline const juce::Colour ground{0xFF1A1B26};     // editor and card background
inline const juce::Colour panel{0xFF16161E};      // bar, call-out boxes
inline const juce::Colour well{0xFF292E42};       // text fields, scroll thumbs, plain pills
inline const juce::Colour selection{0xFF33467C};
inline const juce::Colour ink{0xFFC0CAF5};
inline const juce::Colour inkSoft{0xFFA9B1D6};
inline const juce::Colour muted{0xFF737AA2};
inline const juce::Colour rule{0x73565F89};       // the only translucent colour
inline const juce::Colour accent{0xFF7AA2F7};
inline const juce::Colour title{0xFFA9C1FF};
inline const juce::Colour onAccent{0xFF16161E};
inline const juce::Colour warn{0xFFE0AF68};
inline const juce::Colour ok{0xFF9ECE6A};
}

// JetBrains Mono at the given font height; bold when heavy.
juce::Font mono(float size, bool heavy = false);

// A section label: upper-cased, bold 12, kerning 0.06, centred-left, never ellipsised.
// Leaves the colour and font set on g.
void drawLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour);

// Whether a style name holds the word "Bold" on its own ("Extra Bold" does, "Semibold" does not).
bool isBoldStyle(const juce::String& styleName);
}

// The look of the framework's widgets inside the picker, popovers and call-out boxes.
// Reached only through juce::SharedResourcePointer<PelkoLook>.
class PelkoLook : public juce::LookAndFeel_V4
{
public:
    PelkoLook();
    ~PelkoLook() override = default;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&) override;
    int getCallOutBoxBorderSize(const juce::CallOutBox&) override { return 18; }
};
