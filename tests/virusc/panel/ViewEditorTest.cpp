// The editor: its size from the stored zoom, and the zoom it stores.

#include "PanelFixtures.h"
#include "ViewFixtures.h"

namespace virusc::test
{
namespace
{
TEST_F(PanelView, EditorSizesFromTheStoredScale)
{
    {
        // With no stored scale the editor opens at 1.0 and writes that value back into the state.
        VirusCEditor editor(*processor);
        EXPECT_EQ(editor.getWidth(), 1224);
        EXPECT_EQ(editor.getHeight(), 511);
        EXPECT_DOUBLE_EQ(static_cast<double>(processor->parameters.state.getProperty("scale")), 1.0);
    }
    processor->parameters.state.setProperty("scale", 1.5, nullptr);
    VirusCEditor editor(*processor);
    EXPECT_EQ(editor.getWidth(), 1836);
    EXPECT_EQ(editor.getHeight(), 766);   // 766.5 rounds to even
}

TEST_F(PanelView, ResizingStoresTheScaleAndScalesTheView)
{
    VirusCEditor editor(*processor);
    // The scale follows the width: 612 / 1224 = 0.5. The view keeps its 1224 by 511 layout and is
    // shrunk by its transform, so positions inside it do not depend on the zoom.
    editor.setSize(612, 255);
    EXPECT_DOUBLE_EQ(static_cast<double>(processor->parameters.state.getProperty("scale")), 0.5);
    EXPECT_EQ(editor.view.getBounds(), juce::Rectangle<int>(0, 0, 1224, 511));
    EXPECT_EQ(editor.view.getTransform(), juce::AffineTransform::scale(0.5f));
    // A width of 0 would give a scale of 0, so the stored scale and the transform stay as they
    // were.
    editor.setSize(0, 255);
    EXPECT_DOUBLE_EQ(static_cast<double>(processor->parameters.state.getProperty("scale")), 0.5);
    EXPECT_EQ(editor.view.getTransform(), juce::AffineTransform::scale(0.5f));
}

TEST_F(PanelView, UnusableStoredScalesAreClamped)
{
    struct Case { juce::var stored; int width; };
    // Finite numbers are clamped to 0.5 to 2, hence widths of 612 and 2448. NaN, infinity and a
    // missing property give 1.0 instead, and a numeric string is read as its number.
    const Case cases[] = {
        { 0.0, 612 }, { -3.0, 612 }, { std::nan(""), 1224 }, { 1000.0, 2448 }, { "1.5", 1836 }, { juce::var(), 1224 },
        { std::numeric_limits<double>::infinity(), 1224 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toString());
        if (c.stored.isVoid())
            processor->parameters.state.removeProperty("scale", nullptr);
        else
            processor->parameters.state.setProperty("scale", c.stored, nullptr);
        VirusCEditor editor(*processor);
        EXPECT_EQ(editor.getWidth(), c.width);
    }
}

TEST_F(PanelView, ZoomSurvivesTheMachineStateIntoANewEditor)
{
    {
        VirusCEditor editor(*processor);
        editor.setSize(1836, 766);
    }
    // The zoom travels inside the saved plug-in state, so a second processor that loads these
    // bytes opens its editor at 1.5 times the size.
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    auto other = makeProcessor();
    other->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    VirusCEditor editor(*other);
    EXPECT_EQ(editor.getWidth(), 1836);
}
}
}
