#pragma once

#include "virusc/panel/PanelDescription.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace virusc::test
{
// One element of the embedded description by id (fails the test when it is missing).
inline const PanelElement& elementById(const std::vector<PanelElement>& list, const juce::String& id)
{
    for (const auto& e : list)
        if (e.id == id)
            return e;
    ADD_FAILURE() << "no element " << id;
    static const PanelElement none;
    return none;
}

// An ARGB image of the given size in pixels, cleared to transparent.
inline juce::Image blankImage(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}
}
