#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace pelko::files
{
// A regular file, symbolic links followed: pipes and devices are never opened, as reading
// them can block or never end.
bool isRegularFile(const juce::File& file);

// Visits every regular file below root, recursively, hidden ones included, symbolic links followed,
// each folder in its file-system listing order with sub-folders entered where they are met.
// A folder reached a second time (a link cycle or a second link to it) is not walked again.
// visit gets the file as reached under root and its size; returning false ends the walk.
void walk(const juce::File& root, const std::function<bool(const juce::File&, juce::int64)>& visit);

// Reads an archive entry whole, never past its declared uncompressed size; false when the
// entry cannot be opened or yields fewer bytes than it declares.
bool readEntry(juce::ZipFile& zip, int index, juce::MemoryBlock& out);
}
