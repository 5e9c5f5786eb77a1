#pragma once

#include "host/MachineInfo.h"

#include <vector>

namespace pelko
{
// The catalogue of the build, made on first use and kept until the program ends
// (defined with the build's entries in host/drivers).
const std::vector<MachineInfo>& machines();

// The first entry whose id equals id exactly (case-sensitive), or null.
const MachineInfo* findMachine(const juce::String& id);

namespace testhooks
{
// Replaces the catalogue that machines() gives; null gives the build's own again.
// Nothing in the application sets it.
void setCatalogue(const std::vector<MachineInfo>* catalogue);
}

namespace detail
{
const std::vector<MachineInfo>* catalogueOverride();
}
}
