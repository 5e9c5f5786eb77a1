#pragma once

#include "host/MachineInfo.h"

#include <vector>

namespace pelko::romfolder
{
// The ROM search for a machine: romfolder::load, except that a spec without a SHA-1 (a build
// that pins no digest) takes the first file of its size that the search meets, loose files
// in walk order before archive entries. Which file that was, and its SHA-1, is logged once.
RomSet findRoms(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing);
}
