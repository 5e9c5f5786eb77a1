/*
 * Checks the widget helpers without opening a window: text helpers by comparing strings, pills by
 * painting them and reading back a pixel, cards and text blocks by their measured bounds. Nearly
 * every test walks a table of inputs and expected results, with a trace or message naming the row
 * that failed. For colours, a pill is placed on an opaque Ground, the parent is snapshotted
 * through pixel(), and the result is compared with a blend worked out here, partly by shade(). The
 * UiTest base has to be set up first, since it supplies the temporary home folder and the JUCE GUI
 * state that fonts and components rely on.
 */
#include "UiFixtures.h"

using namespace pelko;
using namespace pelko::test;
using pelko::ui::Pill;

namespace
{
class WidgetsTest : public UiTest
{
};

// A ground for components that draw only part of themselves.
struct Ground : juce::Component
{
    // Opaque, so a translucent pill blends with a known colour instead of with the empty pixels of
    // the snapshot.
    void paint(juce::Graphics& g) override { g.fillAll(style::colours::panel); }
};

TEST_F(WidgetsTest, ShortPathWritesTheHomeFolderAsTilde)
{
    // The rows are built from the home folder at run time because it is temporary and has no fixed
    // path.
    const auto h = home.getFullPathName();
    const struct
    {
        juce::String path, shown;
    } table[] = {
        {h + "/ROMs", "~/ROMs"},
        {h + "/a/b c/d.bin", "~/a/b c/d.bin"},
        {h, h},                                   // the home folder itself has no "/" after it
        {h + "x/ROMs", h + "x/ROMs"},             // only the same letters
        {"/opt/roms", "/opt/roms"},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(ui::shortPath(juce::File(row.path)), row.shown);
    }
}

TEST_F(WidgetsTest, SizesInBytesBelowOneKilobyteElseWholeKilobytes)
{
    // The unit is 1024, so 1000 is still shown in bytes, and the division truncates: 1536 is one
    // and a half units and reads "1 KB", not "2 KB".
    const std::pair<juce::int64, const char*> table[] = {
        {0, "0 bytes"}, {1000, "1000 bytes"}, {1023, "1023 bytes"}, {1024, "1 KB"}, {1536, "1 KB"}, {524288, "512 KB"},
    };
    for (const auto& [bytes, text] : table)
        EXPECT_EQ(ui::sizeText(bytes), text) << bytes;
}

TEST_F(WidgetsTest, DigestsLeaveOutWhatTheBuildDoesNotKnow)
{
    // The separator leads each digest, so the result can be appended straight after other text,
    // and an unknown digest takes its separator away with it.
    const juce::String dot = " " + ui::kDot + " ";
    const struct
    {
        const char *crc32, *sha1;
        juce::String text;
    } table[] = {
        {"", "", ""},
        {"89abcdef", "", dot + "CRC 89abcdef"},
        {"", "00ff", dot + "SHA1 00ff"},
        {"89abcdef", "00ff", dot + "CRC 89abcdef" + dot + "SHA1 00ff"},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(ui::digestsText(row.crc32, row.sha1), row.text);
    }
}

TEST_F(WidgetsTest, PillWidthIsTextPlusTwoPointFourFontSizes)
{
    const struct
    {
        const char* text;
        int kind;
        float size;
    } table[] = {{"About", Pill::plain, 12.0f}, {"Load Access Virus C", Pill::filled, 14.0f}, {"Reset", Pill::tinted, 12.0f}};
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.text);
        Pill pill(row.text, row.kind, style::colours::accent, row.size);
        // The text is rounded up and the padding is cut down, each on its own: at size 14 the
        // padding is 33.6, so 33. The filled kind has to be measured in its own variant of the
        // font.
        const int text = int(std::ceil(style::mono(row.size, row.kind == Pill::filled).getStringWidthFloat(row.text)));
        EXPECT_EQ(pill.naturalWidth(), text + int(row.size * 2.4f));
        EXPECT_EQ(pill.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    }
    // Pins the truncation in the padding: 12 times 2.4 is 28.8, which gives 28 and not 29.
    EXPECT_EQ(int(12.0f * 2.4f), 28);
}

// 255 - (255 - c) / 1.12 and c / 1.2 per channel, truncated: the hover and press shades.
juce::Colour shade(juce::Colour c, bool brighter)
{
    // For a channel of 55, brighter gives 255 - 200 / 1.12 = 76.4, so 76; for 100, darker gives
    // 83.3, so 83. Brightening leaves 255 alone and darkening leaves 0 alone, so neither can leave
    // the byte range.
    auto f = [brighter](juce::uint8 v) {
        return juce::uint8(brighter ? 255.0f - float(255 - v) / 1.12f : float(v) / 1.2f);
    };
    return juce::Colour(f(c.getRed()), f(c.getGreen()), f(c.getBlue()), c.getAlpha());
}

TEST_F(WidgetsTest, PillFillPerKindAndState)
{
    namespace c = style::colours;
    enum State
    {
        normal,
        hover,
        down,
        disabled
    };
    // Plain and filled pills change the colour itself between states. Tinted ones keep the colour
    // and raise only its alpha: 26, 46, then 71 of 255.
    const struct
    {
        const char* name;
        int kind;
        juce::Colour colour;
        State state;
        juce::Colour fill;   // straight colour over the panel ground
    } table[] = {
        {"plain", Pill::plain, c::accent, normal, c::well},
        {"plain hover", Pill::plain, c::accent, hover, shade(c::well, true)},
        {"plain down", Pill::plain, c::accent, down, shade(c::well, false)},
        {"filled", Pill::filled, c::accent, normal, c::accent},
        {"filled hover", Pill::filled, c::accent, hover, shade(c::accent, true)},
        {"filled down", Pill::filled, c::accent, down, shade(c::accent, false)},
        {"filled disabled", Pill::filled, c::accent, disabled, c::well},
        {"tinted", Pill::tinted, c::warn, normal, c::warn.withAlpha(juce::uint8(0x1A))},
        {"tinted hover", Pill::tinted, c::warn, hover, c::warn.withAlpha(juce::uint8(0x2E))},
        {"tinted down", Pill::tinted, c::warn, down, c::warn.withAlpha(juce::uint8(0x47))},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        Ground ground;
        ground.setSize(100, 24);
        Pill pill("Text", row.kind, row.colour);
        ground.addAndMakeVisible(pill);
        pill.setBounds(0, 0, 100, 24);
        pill.setEnabled(row.state != disabled);
        // The state is forced directly, as no pointer is over the button here.
        if (row.state == hover)
            pill.setState(juce::Button::buttonOver);
        if (row.state == down)
            pill.setState(juce::Button::buttonDown);
        // An opaque fill simply replaces the panel colour in this blend, so one formula serves all
        // three kinds.
        const auto expected = c::panel.overlaidWith(row.fill);
        // Near the top at mid-width, below the outline row at y 0. The tolerance of 1 per channel
        // absorbs rounding in the blend.
        const auto got = pixel(ground, 50, 3);
        EXPECT_NEAR(got.getRed(), expected.getRed(), 1);
        EXPECT_NEAR(got.getGreen(), expected.getGreen(), 1);
        EXPECT_NEAR(got.getBlue(), expected.getBlue(), 1);
    }
}

TEST_F(WidgetsTest, TintedPillHasAnOutlinePlainOneNone)
{
    for (const int kind : {Pill::plain, Pill::tinted})
    {
        Ground ground;
        ground.setSize(100, 24);
        // Both kinds get the same colour, so a difference at the edge can come only from the kind.
        Pill pill("Text", kind, style::colours::warn);
        ground.addAndMakeVisible(pill);
        pill.setBounds(0, 0, 100, 24);
        // The top edge at y 0..1 carries the 1 px outline only for the tinted kind.
        const auto edge = pixel(ground, 50, 0);
        const auto inside = pixel(ground, 50, 3);
        if (kind == Pill::tinted)
        {
            EXPECT_GT(edge.getRed(), inside.getRed() + 40);
        }
        else
        {
            EXPECT_NEAR(edge.getRed(), inside.getRed(), 40);
        }
    }
}

TEST_F(WidgetsTest, CardsScaleDownToFitAndNeverGrow)
{
    // The card is 600 by 400 and needs 16 px on every side; one scale serves both axes, the
    // smaller ratio winning. In the 332 by 632 row the height would allow 600 / 400 = 1.5, but the
    // width allows 0.5, so the card is 300 by 200 at x (332 - 300) / 2 = 16 and y (632 - 200) / 2
    // = 216. At width 31 the space left is -1.
    const struct
    {
        int w, h;
        bool visible;
        juce::Rectangle<int> shown;
    } table[] = {
        {1000, 800, true, {200, 200, 600, 400}},     // room to spare: natural size, centred
        {632, 432, true, {16, 16, 600, 400}},        // exactly 16 px around it
        {332, 632, true, {16, 216, 300, 200}},       // scaled by (332 - 32) / 600 = 0.5
        {31, 500, false, {}},                        // no room: hidden, never a singular transform
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(juce::String(row.w) + "x" + juce::String(row.h));
        juce::Component overlay, card;
        overlay.setSize(row.w, row.h);
        overlay.addAndMakeVisible(card);
        card.setSize(600, 400);
        ui::fitCard(card, row.w, row.h);
        EXPECT_EQ(card.isVisible(), row.visible);
        if (row.visible)
        {
            // getBoundsInParent includes the component's transform; getBounds would still report
            // the unscaled size.
            EXPECT_EQ(card.getBoundsInParent(), row.shown);
        }
    }
}

TEST_F(WidgetsTest, TextBlocksWrapByWordsAtTheWidth)
{
    const auto font = style::mono(13.0f);
    // A single word gives the height of one line, the measure for the wrapped block below.
    const auto one = ui::layoutOf("word", font, style::colours::ink, 380.0f);
    const auto many = ui::layoutOf("word word word word word word word word word word word word", font,
                                   style::colours::ink, 100.0f);
    EXPECT_EQ(one.getNumLines(), 1);
    EXPECT_GT(many.getNumLines(), 3);
    // The height grows by whole lines, with no extra spacing between them or around the block.
    EXPECT_NEAR(many.getHeight(), float(many.getNumLines()) * one.getHeight(), 0.5f);
    // Every line is checked, because one that is too wide would not show in the line count; the
    // extra half pixel allows for fractional glyph widths.
    for (int i = 0; i < many.getNumLines(); ++i)
        EXPECT_LE(many.getLine(i).getLineBoundsX().getEnd(), 100.5f);
}
}
