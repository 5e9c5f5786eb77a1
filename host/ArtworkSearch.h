#pragma once

#include "host/MachineInfo.h"

#include <vector>

namespace pelko
{
// A pack candidate during the search.
struct ArtworkFile
{
    juce::MemoryBlock data;
    juce::String path;   // relative to the ROM folder; archive entries as "<archive>/<entry>"
};

// One per-place file found.
struct PlaceFile
{
    juce::String key;
    juce::MemoryBlock data;
    juce::String path;
    juce::File file;     // the loose file; empty for an archive entry
};

namespace romfolder
{
struct ArtworkFound
{
    juce::MemoryBlock pack;
    juce::String packPath;
    std::vector<PlaceFile> places;   // in the order of the ArtworkSpec's places; absent places left out
};

// <romFolder>/artwork/<pack file stem>; path arithmetic only.
juce::File placeFolder(const juce::File& romFolder, const ArtworkSpec& spec);

// The key, or prefix + "-" + key; no extension.
juce::String placeFileName(const ArtworkSpec& spec, const juce::String& key);

ArtworkFound findAllArtwork(const juce::File& romFolder, const ArtworkSpec& spec);

// Puts the pack under the pack file name and each place file under "artwork/" + key.
void addArtwork(RomSet& set, const ArtworkSpec& spec, const ArtworkFound& found);

// Deletes the pack file at the top of the ROM folder while it is the built-in blank pack.
void removeBlankArtwork(const juce::File& romFolder, const ArtworkSpec& spec);
}
}
