#pragma once

#include "host/MachineInfo.h"

namespace pelko::drivers
{
// The Virus C's catalogue entry, built on first use; its artwork prefix is empty.
const MachineInfo& virusc();

// The firmware as the build knows it: with no SHA-1 pinned at build time, the entry takes
// the first file of the firmware's size that the ROM search meets.
inline constexpr const char* kFirmwareFile = "virus_c_660x368.bin";
inline constexpr juce::int64 kFirmwareBytes = 524'288;

// The firmware's digests as the build was configured with them (empty when not pinned).
extern const char* const kFirmwareSha1;
extern const char* const kFirmwareCrc32;
}
