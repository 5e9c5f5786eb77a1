#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace pelko::panel
{
// The strip under the drawn panel: pills on the left, the status line, "?" on the right.
struct Bar
{
    struct Item
    {
        juce::Rectangle<float> area;
        juce::String tip;
    };

    static constexpr int kHelp = -2;   // itemAt's answer for the "?" button

    float width = 0.0f;
    float top = 0.0f;
    float height = 0.0f;
    float itemTop = 0.0f;
    std::vector<Item> items;

    juce::Rectangle<float> helpArea() const { return { width - 44.0f, itemTop, 34.0f, 26.0f }; }
    int itemAt(juce::Point<float> p) const;
    juce::String tip(int i) const;
    juce::Rectangle<float> statusArea() const;

    // Where the tip over the anchor sits: centred above it, kept 4 units inside the view.
    static juce::Rectangle<float> tipBox(juce::Rectangle<float> anchor, float textWidth, juce::Rectangle<float> view);
};
}
