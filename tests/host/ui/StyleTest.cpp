/*
 * Pins the host editor's palette, font and drawing overrides to exact values. Colour and font
 * tests compare what the style functions return with tables written out here, so a changed style
 * value has to be changed in both places. Drawing tests render into an off-screen image and read
 * single pixels or whole images back. The glyph test takes its input from the editor's own
 * sources: nonAsciiOfSources() collects the characters, then the test asks both font weights for
 * each one's outline. Looks and images are locals of each test, so no test depends on another
 * having run.
 */
#include "UiFixtures.h"

#include "host/ui/Style.h"

#include <regex>

using namespace pelko;
using namespace pelko::test;

namespace
{
class StyleTest : public UiTest
{
};

TEST_F(StyleTest, PaletteHasThirteenColoursWithOneTranslucent)
{
    namespace c = style::colours;
    const struct
    {
        const char* name;
        juce::Colour colour;
        juce::uint32 argb;
    } table[] = {
        {"ground", c::ground, 0xFF1A1B26}, {"panel", c::panel, 0xFF16161E},       {"well", c::well, 0xFF292E42},
        {"selection", c::selection, 0xFF33467C}, {"ink", c::ink, 0xFFC0CAF5},     {"inkSoft", c::inkSoft, 0xFFA9B1D6},
        {"muted", c::muted, 0xFF737AA2},   {"rule", c::rule, 0x73565F89},         {"accent", c::accent, 0xFF7AA2F7},
        {"title", c::title, 0xFFA9C1FF},   {"onAccent", c::onAccent, 0xFF16161E}, {"warn", c::warn, 0xFFE0AF68},
        {"ok", c::ok, 0xFF9ECE6A},
    };
    // The rule colour is the one exception to opacity: its alpha is 0x73, 115 of 255, while the
    // other rows start with 0xFF.
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.colour.getARGB(), row.argb);
        EXPECT_EQ(row.colour.isOpaque(), juce::String(row.name) != "rule");
    }
}

TEST_F(StyleTest, MonoGivesTheEmbeddedFacesAtTheAskedHeight)
{
    const auto regular = style::mono(14.0f, false);
    const auto bold = style::mono(14.0f, true);
    EXPECT_FLOAT_EQ(regular.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ(bold.getHeight(), 14.0f);
    EXPECT_EQ(regular.getTypefaceName(), "JetBrains Mono");
    EXPECT_EQ(regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ(bold.getTypefaceStyle(), "Bold");
    // Asking twice must give the same typeface object, not just an equal one. The next test
    // identifies faces by address and relies on this.
    EXPECT_EQ(style::mono(14.0f, false), regular);
    EXPECT_EQ(style::mono(14.0f, false).getTypefacePtr().get(), regular.getTypefacePtr().get());
    EXPECT_NE(regular.getTypefacePtr().get(), bold.getTypefacePtr().get());
    // A monospaced face: every character advances alike, and bold as wide as regular.
    EXPECT_FLOAT_EQ(regular.getStringWidthFloat("iiii"), regular.getStringWidthFloat("WWWW"));
    EXPECT_NEAR(regular.getStringWidthFloat("abcd"), bold.getStringWidthFloat("abcd"), 0.01f);
}

TEST_F(StyleTest, BoldIsAWholeWordOfTheStyleName)
{
    // Bold counts in any case but only as a word of its own: "Extra Bold" matches, "ExtraBold" and
    // "Boldface" do not. The empty style falls to regular.
    const struct
    {
        const char* style;
        bool bold;
    } table[] = {
        {"Bold", true},       {"bold", true},      {"Extra Bold", true}, {"Bold Italic", true}, {"BOLD", true},
        {"Semibold", false},  {"SemiBold", false}, {"ExtraBold", false}, {"Regular", false},    {"", false},
        {"Boldface", false},
    };
    PelkoLook look;
    // Bare addresses, kept for comparison only; they own nothing and must not be dereferenced.
    const auto boldFace = style::mono(12.0f, true).getTypefacePtr().get();
    const auto regularFace = style::mono(12.0f, false).getTypefacePtr().get();
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.style);
        EXPECT_EQ(style::isBoldStyle(row.style), row.bold);
        // The family is not the embedded one, so the look has to pick the face from the style word
        // alone.
        const juce::Font asked("Some Sans", row.style, 17.0f);
        EXPECT_EQ(look.getTypefaceForFont(asked).get(), row.bold ? boldFace : regularFace);
    }
}

TEST_F(StyleTest, LookSetsItsColoursOverTheBase)
{
    PelkoLook look;
    namespace c = style::colours;
    const std::pair<int, juce::Colour> table[] = {
        {juce::TextEditor::backgroundColourId, c::well},
        {juce::TextEditor::textColourId, c::ink},
        {juce::TextEditor::highlightColourId, c::selection},
        {juce::TextEditor::highlightedTextColourId, c::ink},
        {juce::TextEditor::outlineColourId, juce::Colours::transparentBlack},
        {juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack},
        {juce::CaretComponent::caretColourId, c::accent},
        {juce::ScrollBar::thumbColourId, c::well},
        {juce::ToggleButton::textColourId, c::inkSoft},
        {juce::ToggleButton::tickColourId, c::accent},
        {juce::ToggleButton::tickDisabledColourId, c::muted},
        {juce::HyperlinkButton::textColourId, c::accent},
        {juce::Label::textColourId, c::ink},
    };
    for (const auto& [id, colour] : table)
    {
        SCOPED_TRACE(juce::String::toHexString(id).toStdString());
        EXPECT_EQ(look.findColour(id), colour);
    }
}

TEST_F(StyleTest, TextFieldIsACapsuleWithoutOutline)
{
    PelkoLook look;
    juce::TextEditor field;
    field.setLookAndFeel(&look);
    field.setBounds(0, 0, 120, 28);
    // Cleared to transparent, so alpha 0 below means that nothing was painted there.
    juce::Image image(juce::Image::ARGB, 120, 28, true);
    {
        // The context is closed before the pixels are read, so all drawing has reached the image.
        juce::Graphics g(image);
        look.fillTextEditorBackground(g, 120, 28, field);
        look.drawTextEditorOutline(g, 120, 28, field);
    }
    // Corner size 14: the corner pixel stays clear, the middle of the left end is filled.
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    // With the left arc centred on (14, 14), this pixel's centre lies 12.5 px away, inside the
    // radius of 14.
    EXPECT_EQ(image.getPixelAt(1, 14), style::colours::well);
    EXPECT_EQ(image.getPixelAt(60, 0), style::colours::well);
    EXPECT_EQ(image.getPixelAt(60, 27), style::colours::well);
    // Its centre (2.5, 2.5) is about 16.3 px from the arc's centre, so a smaller corner radius
    // would fill it and fail here.
    EXPECT_EQ(image.getPixelAt(2, 2).getAlpha(), 0);   // inside the square corner, outside the capsule
    // The component does not own its look, so it lets go while the look still exists.
    field.setLookAndFeel(nullptr);
}

TEST_F(StyleTest, CallOutBoxHasAPanelBodyARuleEdgeAndBorder18)
{
    PelkoLook look;
    juce::Image image(juce::Image::ARGB, 60, 60, true);
    juce::Path path;
    path.addRectangle(10.0f, 10.0f, 40.0f, 40.0f);
    {
        juce::Graphics g(image);
        // An opaque white ground shows up both a shadow outside the path and the blend of the
        // translucent edge.
        g.fillAll(juce::Colours::white);
        // Declared before the box, which refers to both, so that they are destroyed after it.
        juce::Component parent, content;
        parent.setSize(200, 200);
        content.setSize(10, 10);
        juce::CallOutBox box(content, {0, 0, 10, 10}, &parent);
        juce::Image cached;
        look.drawCallOutBoxBackground(box, g, path, cached);
        EXPECT_EQ(look.getCallOutBoxBorderSize(box), 18);
    }
    EXPECT_EQ(image.getPixelAt(30, 30), style::colours::panel);
    // The edge: a 1 px stroke of the translucent rule colour centred on the outline.
    const auto edge = image.getPixelAt(30, 10);
    // The stroke spans y 9.5 to 10.5 and covers only half of this pixel row. The result is a
    // blend, so the test only rules out the two plain colours.
    EXPECT_NE(edge, style::colours::panel);
    EXPECT_NE(edge, juce::Colours::white);
    // No shadow outside the outline.
    EXPECT_EQ(image.getPixelAt(5, 30), juce::Colours::white);
    EXPECT_EQ(image.getPixelAt(55, 55), juce::Colours::white);
}

TEST_F(StyleTest, LabelIsUpperCaseAndCutNotEllipsised)
{
    // Drawn twice into narrow areas: lower-case input must draw exactly like its capitals,
    // and a cut label must not match the ellipsised form.
    auto draw = [](const juce::String& text, bool ellipsis) {
        juce::Image image(juce::Image::RGB, 60, 20, true);
        juce::Graphics g(image);
        if (ellipsis)
        {
            // The reference form: same font and kerning as drawLabel, but with the ellipsis flag
            // set. It does not change case, so callers pass capitals.
            g.setColour(juce::Colours::white);
            g.setFont(style::mono(12.0f, true).withExtraKerningFactor(0.06f));
            g.drawText(text, juce::Rectangle<float>(0, 0, 60, 20), juce::Justification::centredLeft, true);
        }
        else
        {
            style::drawLabel(g, text, {0, 0, 60, 20}, juce::Colours::white);
            EXPECT_EQ(g.getCurrentFont(), style::mono(12.0f, true).withExtraKerningFactor(0.06f));
        }
        return image;
    };
    auto same = [](const juce::Image& a, const juce::Image& b) {
        // Takes its bounds from the first image only; both must have the same size, here 60 by 20.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE(same(draw("machine", false), draw("MACHINE", false)));
    // The line above shows that case makes no difference, so a mismatch here comes from how the
    // overlong text is cut.
    EXPECT_FALSE(same(draw("a long section label", false), draw("A LONG SECTION LABEL", true)));
}

// Every non-ASCII character in the host editor's string literals, decoded from the sources.
juce::Array<juce::juce_wchar> nonAsciiOfSources()
{
    juce::Array<juce::juce_wchar> chars;
    // Found relative to the test's source directory, without subfolders. If the path no longer
    // fits, the list stays empty and the caller's check for four known characters fails.
    const auto folder = juce::File(PELKO_TEST_SOURCE_DIR).getChildFile("../../../host/ui");
    // Group 1 is the text between the quotes. A backslash takes the next character with it, so an
    // escaped quote does not end the literal.
    const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.cpp;*.h"))
    {
        // Must stay alive through the loop, since the regex iterators point into it.
        const auto text = file.loadFileAsString().toStdString();
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
        {
            const std::string body = (*it)[1];
            std::string bytes;
            for (size_t i = 0; i < body.size(); ++i)
            {
                // Turns a hex escape into one byte, reading at most two digits: \xC2\xB7 becomes
                // the bytes C2 B7, which decode to U+00B7. Skipping 3 here plus the loop's own
                // step passes all four characters.
                if (body[i] == '\\' && i + 3 < body.size() + 1 && body[i + 1] == 'x')
                {
                    bytes += char(std::stoi(body.substr(i + 2, 2), nullptr, 16));
                    i += 3;
                }
                else
                {
                    // Other escapes stay as written; they are plain ASCII and drop out at the
                    // filter below.
                    bytes += body[i];
                }
            }
            // Decoded only once the literal is complete, because one character can span several
            // bytes. Its bytes must therefore all stand in the same literal.
            const auto decoded = juce::String::fromUTF8(bytes.data(), int(bytes.size()));
            for (auto p = decoded.getCharPointer(); !p.isEmpty();)
            {
                const auto c = p.getAndAdvance();
                if (c > 127)
                    chars.addIfNotAlreadyThere(c);
            }
        }
    }
    return chars;
}

TEST_F(StyleTest, EveryNonAsciiCharacterOfTheTextsHasAGlyph)
{
    const auto chars = nonAsciiOfSources();
    // The texts use at least the tick, the middle dot, the ellipsis and the multiplication sign.
    for (const juce::juce_wchar c : {0x2713, 0xB7, 0x2026, 0xD7})
        EXPECT_TRUE(chars.contains(c)) << std::hex << int(c);
    for (const bool heavy : {false, true})
    {
        auto face = style::mono(12.0f, heavy).getTypefacePtr();
        // A private-use character the font lacks draws the missing-glyph box.
        juce::Path box;
        ASSERT_TRUE(face->getOutlineForGlyph(0xE0FF, box));
        // The check tells a missing glyph: the face has no CJK ideographs.
        juce::Path cjk;
        face->getOutlineForGlyph(0x4E00, cjk);
        // Guards the comparison below: if missing glyphs stopped drawing the box, that check would
        // pass for any character.
        EXPECT_EQ(cjk.toString(), box.toString());
        for (const auto c : chars)
        {
            SCOPED_TRACE(juce::String::toHexString(int(c)).toStdString() + (heavy ? " bold" : " regular"));
            juce::Path outline;
            ASSERT_TRUE(face->getOutlineForGlyph(int(c), outline));
            // A blank outline also differs from the box, so it needs a check of its own. A
            // character that is meant to be blank, such as a no-break space, would fail here.
            EXPECT_FALSE(outline.isEmpty());
            EXPECT_NE(outline.toString(), box.toString());
        }
    }
}
}
