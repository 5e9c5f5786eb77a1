/*
 * Checks the embedded typefaces by name, height and weight, and the dot patterns of the LCD font
 * table. A glyph is found by subtracting kLcdFontFirst from its character code.
 */
#include "virusc/panel/Fonts.h"
#include "virusc/panel/LcdFont.h"

#include <gtest/gtest.h>

namespace virusc::test
{
namespace
{
TEST(PanelFonts, EmbeddedTypefacesByWeight)
{
    EXPECT_EQ(fonts::legend(2.0f).getTypefaceName(), "Michroma");
    EXPECT_EQ(fonts::mono(12.0f, 0).getTypefaceName(), "IBM Plex Mono");
    EXPECT_FLOAT_EQ(fonts::mono(12.0f, 0).getHeight(), 12.0f);
    // Each weight is its own typeface with its own advance widths for bold strokes.
    const auto regular = fonts::mono(100.0f, 0).getTypefacePtr();
    const auto medium = fonts::mono(100.0f, 1).getTypefacePtr();
    const auto semiBold = fonts::mono(100.0f, 2).getTypefacePtr();
    EXPECT_NE(regular.get(), medium.get());
    EXPECT_NE(medium.get(), semiBold.get());
    // Weight 7 is none of the three above and gives the very typeface object of weight 0.
    EXPECT_EQ(fonts::mono(10.0f, 7).getTypefacePtr().get(), regular.get());
}

TEST(PanelLcdFont, TableCoversItsCodesWithDescendersInTheCursorRow)
{
    EXPECT_EQ(sizeof(kLcdFont), 752u);
    const auto& space = kLcdFont[0x20 - kLcdFontFirst];
    for (auto row : space)
        EXPECT_EQ(row, 0);
    const auto& backslash = kLcdFont[0x5C - kLcdFontFirst];
    // Bit 4 is the leftmost dot and bit 0 the rightmost, so the stroke falls from left to right
    // between rows 1 and 5.
    EXPECT_EQ(backslash[1], 0x10);
    EXPECT_EQ(backslash[5], 0x01);
    for (int code : { 'g', 'j', 'p', 'q', 'y' })
        EXPECT_NE(kLcdFont[code - kLcdFontFirst][7], 0) << static_cast<char>(code);
    // Glyphs are five dots wide, which leaves the top three bits of a row clear.
    for (const auto& glyph : kLcdFont)
        for (auto row : glyph)
            EXPECT_EQ(row & 0xE0, 0);
}
}
}
