#pragma once

#include "host/MachineInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace pelko
{
// A user-supplied SVG or PNG, drawn by its visible area centred and uniformly scaled.
// Made only by load and never changed afterwards, so copies of marks share it freely.
struct Picture
{
    std::unique_ptr<juce::Drawable> drawable;   // an SVG; null for a PNG
    std::vector<juce::Image> images;            // a PNG cropped to its visible pixels, then halved images
    juce::Rectangle<float> visible;             // SVG: drawing coordinates; PNG: the first image's bounds

    // Null when the bytes give nothing visible.
    static std::shared_ptr<Picture> load(const juce::MemoryBlock& bytes);
    static juce::Rectangle<int> visiblePixels(const juce::Image& image);
    static juce::Rectangle<float> visibleArea(const juce::Drawable& drawable, juce::Rectangle<float> area, int resolution);

    void drawWithin(juce::Graphics& g, juce::Rectangle<float> area) const;
};

struct Mark
{
    juce::String id;
    juce::Path outline;                 // a pack mark, in the pack's user units; empty for a picture
    std::shared_ptr<Picture> picture;   // a place's own file; null for a pack mark
};

// The brand marks a machine's panel shows.
struct Artwork
{
    std::vector<Mark> marks;

    static Artwork load(const RomSet& set, const ArtworkSpec& spec);
    static Artwork parse(const juce::MemoryBlock* pack);
    static void collect(const juce::Component& parent, std::vector<Mark>& marks);
    static juce::Path outlineOf(const juce::Drawable& drawable);
};

// Implemented by a machine processor that shows brand marks.
class ArtworkUser
{
public:
    virtual ~ArtworkUser() = default;
    virtual void setArtwork(Artwork artwork) = 0;
};
}
