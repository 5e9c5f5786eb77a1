/*
 * Checks hit testing, tips and layout of a panel bar on a fixture 1224 units wide with a single
 * item. An item is known by its index, the help area by -2, and -1 means that nothing was hit;
 * itemAt returns these numbers and tip takes them.
 */
#include "virusc/panel/PanelBar.h"

#include <gtest/gtest.h>

namespace virusc::test
{
namespace
{
pelko::panel::Bar viewBar()
{
    pelko::panel::Bar bar;
    bar.width = 1224;
    bar.top = 471;
    bar.height = 40;
    bar.itemTop = 478;
    bar.items.push_back({ { 10, 478, 64, 26 }, "The rear panel: the jacks and the ON/OFF switch" });
    return bar;
}

TEST(PanelBar, ItemAtEdges)
{
    const auto bar = viewBar();
    struct Case { float x, y; int item; };
    // Left and top edges belong to an area, right and bottom edges do not. The item spans x from
    // 10 to 74, so 10 hits and 74 misses.
    const Case cases[] = {
        { 10, 478, 0 }, { 73.9f, 503.9f, 0 }, { 74, 490, -1 }, { 9.9f, 490, -1 }, { 40, 504, -1 },
        { 1180, 478, -2 }, { 1213.9f, 503.9f, -2 }, { 1214, 490, -1 }, { 1179.9f, 490, -1 }, { 1200, 477.9f, -1 },
        { 600, 490, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ(bar.itemAt({ c.x, c.y }), c.item) << c.x << ", " << c.y;
    EXPECT_EQ(bar.helpArea(), juce::Rectangle<float>(1180, 478, 34, 26));
}

TEST(PanelBar, TipsAndStatusArea)
{
    auto bar = viewBar();
    EXPECT_EQ(bar.tip(-2), "The computer keys and what the mouse does");
    EXPECT_EQ(bar.tip(0), "The rear panel: the jacks and the ON/OFF switch");
    EXPECT_EQ(bar.tip(1), "");
    // Starts 14 units after the item's right edge at 74 and ends at 1168, 12 units before the help
    // area.
    EXPECT_EQ(bar.statusArea(), juce::Rectangle<float>(88, 471, 1080, 40));
    bar.items.clear();
    EXPECT_EQ(bar.statusArea(), juce::Rectangle<float>(14, 471, 1154, 40));
    bar.width = 50;
    // A bar this narrow has no room between its left margin and the help area, so the width stops
    // at zero and does not go negative.
    EXPECT_EQ(bar.statusArea().getWidth(), 0.0f);
}

TEST(PanelBar, TipsStayFourUnitsInside)
{
    const juce::Rectangle<float> view(0, 0, 1224, 511);
    const auto bar = viewBar();
    // Centred above "?" it would end beyond the view: pushed left to end 4 units before the edge.
    const auto help = pelko::panel::Bar::tipBox(bar.helpArea(), 300, view);
    EXPECT_FLOAT_EQ(help.getRight(), 1220.0f);
    // The box is the text width plus 8 units on either side, and it ends at 470, 8 units above the
    // area.
    EXPECT_FLOAT_EQ(help.getWidth(), 316.0f);
    EXPECT_FLOAT_EQ(help.getY(), 448.0f);
    EXPECT_FLOAT_EQ(help.getHeight(), 22.0f);
    const auto rear = pelko::panel::Bar::tipBox(bar.items[0].area, 300, view);
    // Centred on the item at 42, the 316 units would start at -116.
    EXPECT_FLOAT_EQ(rear.getX(), 4.0f);
    const auto middle = pelko::panel::Bar::tipBox({ 600, 478, 34, 26 }, 100, view);
    EXPECT_FLOAT_EQ(middle.getCentreX(), 617.0f);
    const auto huge = pelko::panel::Bar::tipBox({ 600, 478, 34, 26 }, 5000, view);
    // A box wider than the view is cut to 1216 units, which keeps the margin of 4 at both ends.
    EXPECT_FLOAT_EQ(huge.getX(), 4.0f);
    EXPECT_FLOAT_EQ(huge.getRight(), 1220.0f);
}
}
}
