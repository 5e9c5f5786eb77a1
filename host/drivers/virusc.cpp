/*
 * Describes one machine to the host: the firmware it needs, where its artwork goes, its extra
 * outputs and how its processor is made. The entry is built on the first call and then handed out
 * by reference, while its create function runs later with the ROM set it is given.
 */
#include "host/drivers/virusc.h"

#include "host/Artwork.h"
#include "virusc/PluginProcessor.h"

namespace pelko::drivers
{
// Build settings: the digest of the user's own firmware dump, when pinned (see README).
const char* const kFirmwareSha1 = PELKO_VIRUSC_SHA1;
const char* const kFirmwareCrc32 = PELKO_VIRUSC_CRC32;

const MachineInfo& virusc()
{
    static const MachineInfo entry = [] {
        MachineInfo info;
        info.id = "virusc";
        info.name = "Access Virus C";
        info.description = "Virtual analog synthesizer (2002)";

        RomSpec firmware;
        firmware.file = kFirmwareFile;
        firmware.size = kFirmwareBytes;
        firmware.sha1 = kFirmwareSha1;
        firmware.crc32 = kFirmwareCrc32;
        firmware.optional = false;
        firmware.label = "Firmware ROM";
        info.roms = {firmware};

        info.artwork.packFile = "virusc.svg";
        info.artwork.builtInPack = nullptr;
        info.artwork.places = {
            {"maker", "access", "Access logo", 51.0f, 9.38f},
            {"name", "virus_c", "Virus C", 73.38f, 8.0f},
            {"tagline", "advanced_simulated_analog_synthesizer", "Advanced Simulated Analog Synthesizer", 76.0f, 3.62f},
        };
        info.artwork.pixelsPerMm = 10.4f;

        // Calls virusc() again for the artwork, so it must not run while the entry is still being
        // built.
        info.create = [](const RomSet& set) -> std::unique_ptr<juce::AudioProcessor> {
            const auto it = set.data.find(kFirmwareFile);
            // Without firmware in the set the processor is still made, with a null image.
            // Otherwise the pointer leads into the set itself.
            const juce::MemoryBlock* image = it != set.data.end() ? &it->second : nullptr;
            auto marks = Artwork::load(set, virusc().artwork);
            return std::make_unique<VirusCProcessor>(image, std::move(marks));
        };
        info.extraOutputs = {"OUT 2", "OUT 3"};
        info.stereoExtras = true;
        info.inputName = "Input";
        return info;
    }();
    return entry;
}
}
