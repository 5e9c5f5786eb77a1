#pragma once

#include "host/MachineInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace pelko::files
{
class Search;
}

namespace pelko::romfolder
{
// The folder "ROMs" beside the host settings file (not created here).
juce::File defaultLocation();

// The folder the user chose last, for any machine; shown by the machine picker.
juce::File chosenLocation();

// The machine's own folder, else the last chosen one.
juce::File location(const juce::String& machineId);

// The user chose a folder for this machine: it becomes the machine's and the last chosen folder.
// False when the settings file could not store it (a read-only settings folder): it is then the
// machine's and the last chosen folder until the application quits.
bool setLocation(const juce::String& machineId, const juce::File& folder);

// Pins the folder in which something of the machine was found, unless the machine has a
// folder entry already.
void keepLocation(const juce::String& machineId, const juce::File& folder);

// Searches the folder for the specs' images by size and SHA-1, loose or inside zip archives;
// appends a copy of every spec not found to missing when it is not null.
RomSet load(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing);
// The same, as part of a larger search: within its bounds, and ended by its stop request.
RomSet load(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing,
            files::Search& search);

// The first file below the folder, walked as the search walks it, that has the ROM entry's file
// name (any case) but another size: a truncated or padded copy the user took for the ROM.
juce::File sameNameOtherSize(const juce::File& folder, const RomSpec& spec);

// One line per ROM found, its key and the SHA-1 of its bytes: equal for the same images
// wherever they were found.
juce::String contentsOf(const RomSet& set);

// The test redirection of every machine's folder (empty when not set).
juce::File overrideFolder();
bool overridden();

// Folders chosen this run that the settings file could not keep, by machine id ("" for the last
// chosen one); an empty folder forgets the choice. They go with the test redirection.
juce::File unstoredChoice(const juce::String& key);
void setUnstoredChoice(const juce::String& key, const juce::File& folder);

// Archives of this size or more are never opened by the ROM search.
inline constexpr juce::int64 kMaxArchiveBytes = 0x10000000;
}
