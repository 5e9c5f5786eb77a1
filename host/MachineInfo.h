#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pelko
{
// One ROM image a machine uses; matched by size and SHA-1 under any file name.
struct RomSpec
{
    juce::String file;        // listed name, also the key in a RomSet
    juce::int64 size = 0;     // bytes
    juce::String sha1;        // 40 lowercase hex characters, compared as text
    juce::String crc32;       // 8 hex characters, shown only
    bool optional = false;
    juce::String without;     // what the machine lacks without the image
    juce::String label;       // "Firmware ROM"
    juce::String mode;
    juce::String about;
    juce::StringArray modeItems;
    juce::StringArray lostItems;
};

// A place on the panel that a brand mark fills.
struct ArtworkPlace
{
    juce::String key;
    juce::String markId;
    juce::String label;
    float widthMm = 0.0f;
    float heightMm = 0.0f;
};

struct ArtworkSpec
{
    juce::String packFile;               // an SVG with one mark per place
    const char* builtInPack = nullptr;   // a built-in blank pack, or null
    std::vector<ArtworkPlace> places;
    float pixelsPerMm = 0.0f;            // suggested pixel size of a per-place PNG
    juce::String prefix;                 // file-name prefix of per-place files
};

// What a ROM search found: bytes and source by key; both maps always hold the same keys.
struct RomSet
{
    std::map<juce::String, juce::MemoryBlock> data;
    std::map<juce::String, juce::File> sources;
};

// One catalogue entry.
struct MachineInfo
{
    juce::String id;
    juce::String name;
    juce::String description;
    std::vector<RomSpec> roms;
    ArtworkSpec artwork;
    std::function<std::unique_ptr<juce::AudioProcessor>(const RomSet&)> create;
    std::vector<juce::String> extraOutputs;
    bool stereoExtras = false;
    juce::String inputName;
};

// The entry, moved, with the prefix of its per-place artwork files set to the plug-in name.
MachineInfo withPluginName(MachineInfo info, const char* pluginName);
}
