#pragma once

#include "host/MachineInfo.h"

#include <map>
#include <vector>

namespace pelko::romfolder
{
// The ROM search for a machine: romfolder::load, except that a spec without a SHA-1 (a build
// that pins no digest) takes a file of its size: one named as the catalogue's ROM file first (any case),
// then loose files before archive entries, each in path order, so the same folder always gives
// the same file. Which file that was, and its SHA-1, is logged once; othersOfSize, when not null,
// gets for each spec so taken how many other files of its size the folder holds. One search:
// its archives share one inflate bound, and a request to stop its thread ends it.
RomSet findRoms(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing,
                std::map<juce::String, int>* othersOfSize = nullptr);
}
