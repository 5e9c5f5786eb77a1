/*
 * Serves two embedded JetBrains Mono faces and applies the dark palette to the framework's
 * widgets. Fonts are built by mono(), which picks the regular or bold face and sets the height.
 * PelkoLook sends a widget's font request through the same function, so its text gets one of these
 * two faces whatever family it asked for.
 */
#include "host/ui/Style.h"

#include "PelkoFonts.h"

namespace pelko::style
{
namespace
{
juce::Typeface::Ptr typeface(bool heavy)
{
    // Parsed once each and kept for the whole run; fonts made later only point at them.
    static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor(
        PelkoFonts::JetBrainsMonoRegular_ttf, size_t(PelkoFonts::JetBrainsMonoRegular_ttfSize));
    // Both faces are loaded on the first call, even when it needs just one of them.
    static const juce::Typeface::Ptr bold = juce::Typeface::createSystemTypefaceFor(
        PelkoFonts::JetBrainsMonoBold_ttf, size_t(PelkoFonts::JetBrainsMonoBold_ttfSize));
    return heavy ? bold : regular;
}
}

juce::Font mono(float size, bool heavy)
{
    // A font made from a typeface starts at the framework's default height, so the size has to be
    // set afterwards.
    return juce::Font(typeface(heavy)).withHeight(size);
}

void drawLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour(colour);
    // The kerning factor is a share of the font height: 0.06 of 12 adds 0.72 px after each
    // character.
    g.setFont(mono(12.0f, true).withExtraKerningFactor(0.06f));
    g.drawText(text.toUpperCase(), area, juce::Justification::centredLeft, false);
}

bool isBoldStyle(const juce::String& styleName)
{
    juce::StringArray words;
    // Spaces, tabs, hyphens and underscores separate words, so "Extra-Bold" gives "Extra" and
    // "Bold" and matches, while "SemiBold" stays one word and does not. An empty name gives no
    // words and counts as not bold.
    words.addTokens(styleName, " \t-_", "");
    for (const auto& w : words)
        if (w.equalsIgnoreCase("bold"))
            return true;
    return false;
}
}

PelkoLook::PelkoLook()
{
    using namespace pelko::style;
    setColour(juce::TextEditor::backgroundColourId, colours::well);
    setColour(juce::TextEditor::textColourId, colours::ink);
    setColour(juce::TextEditor::highlightColourId, colours::selection);
    setColour(juce::TextEditor::highlightedTextColourId, colours::ink);
    // Both outline colours are transparent because the field's shape comes from its rounded fill
    // alone.
    setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour(juce::CaretComponent::caretColourId, colours::accent);
    setColour(juce::ScrollBar::thumbColourId, colours::well);
    setColour(juce::ToggleButton::textColourId, colours::inkSoft);
    setColour(juce::ToggleButton::tickColourId, colours::accent);
    setColour(juce::ToggleButton::tickDisabledColourId, colours::muted);
    setColour(juce::HyperlinkButton::textColourId, colours::accent);
    setColour(juce::Label::textColourId, colours::ink);
}

juce::Typeface::Ptr PelkoLook::getTypefaceForFont(const juce::Font& font)
{
    // Just the style name decides the face: "Bold Italic" gets the upright bold, "Italic" the
    // upright regular.
    return pelko::style::mono(font.getHeight(), pelko::style::isBoldStyle(font.getTypefaceStyle())).getTypefacePtr();
}

void PelkoLook::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour(pelko::style::colours::well);
    // A corner radius of half the height makes the ends semicircles, as on the pills.
    g.fillRoundedRectangle(0.0f, 0.0f, float(width), float(height), float(height) * 0.5f);
}

void PelkoLook::drawCallOutBoxBackground(juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    g.setColour(pelko::style::colours::panel);
    g.fillPath(path);
    g.setColour(pelko::style::colours::rule);
    // The line is centred on the path, so half of its 1 px lies outside the panel fill and blends
    // with what is behind the box.
    g.strokePath(path, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
