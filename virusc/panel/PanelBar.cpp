/*
 * Answers layout questions about the strip from its stored sizes and item areas: which item a
 * point hits, what tip it shows, and what room is left for the status line. An index from itemAt
 * can go straight into tip, where -1 fails the bounds check and gives an empty string.
 */
#include "virusc/panel/PanelBar.h"

#include <algorithm>

namespace pelko::panel
{
int Bar::itemAt(juce::Point<float> p) const
{
    // The same box as helpArea, half open: at width 400 it covers x from 356 up to, but not
    // including, 390.
    if (p.x >= width - 44.0f && p.x < width - 10.0f && p.y >= itemTop && p.y < itemTop + 26.0f)
        return kHelp;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].area.contains(p))
            return static_cast<int>(i);
    return -1;
}

juce::String Bar::tip(int i) const
{
    static const juce::String help = "The computer keys and what the mouse does";
    if (i == kHelp)
        return help;
    if (i >= 0 && i < static_cast<int>(items.size()))
        return items[static_cast<size_t>(i)].tip;
    return {};
}

juce::Rectangle<float> Bar::statusArea() const
{
    // Takes the last item as the rightmost one, so items must be stored left to right.
    const float left = items.empty() ? 14.0f : items.back().area.getRight() + 14.0f;
    const float right = width - 44.0f - 12.0f;
    return { left, top, std::max(0.0f, right - left), height };
}

juce::Rectangle<float> Bar::tipBox(juce::Rectangle<float> anchor, float textWidth, juce::Rectangle<float> view)
{
    const auto box = juce::Rectangle<float>(textWidth + 16.0f, 22.0f)
                         .withCentre({ anchor.getCentreX(), 0.0f })
                         .withY(anchor.getY() - 30.0f);
    return box.constrainedWithin(view.reduced(4.0f));
}
}
