/*
 * Checks that a machine's catalogue entry can be copied as a plain value: the plug-in name goes
 * into the copy's artwork prefix and the other fields compared here come through unchanged, the
 * factory function included.
 */
#include "host/MachineInfo.h"

#include <gtest/gtest.h>

namespace
{
// Fills in nearly every part of an entry with distinct values, so that a field lost in copying is
// noticed; the artwork prefix is left empty.
pelko::MachineInfo sampleEntry()
{
    pelko::MachineInfo info;
    info.id = "virusc";
    info.name = "Access Virus C";
    info.description = "Virtual analog synthesizer (2002)";
    info.roms.push_back({"virus_c_660x368.bin", 524288, "", "", false, "", "Firmware ROM", "", "", {}, {}});
    info.artwork.packFile = "virusc.svg";
    info.artwork.places.push_back({"maker", "access", "Access logo", 51.0f, 9.38f});
    info.artwork.pixelsPerMm = 10.4f;
    // Makes nothing: the tests need a factory that is set, not a working machine.
    info.create = [](const pelko::RomSet&) { return std::unique_ptr<juce::AudioProcessor>(); };
    info.extraOutputs = {"OUT 2", "OUT 3"};
    info.stereoExtras = true;
    info.inputName = "Input";
    return info;
}

TEST(MachineInfo, WithPluginNameSetsOnlyThePrefix)
{
    const auto original = sampleEntry();
    const auto named = pelko::withPluginName(original, "tovrimandeska");

    EXPECT_EQ(named.artwork.prefix, "tovrimandeska");
    EXPECT_EQ(original.artwork.prefix, "");   // passed in as a copy: keeps its own prefix
    EXPECT_EQ(named.id, original.id);
    EXPECT_EQ(named.name, original.name);
    EXPECT_EQ(named.description, original.description);
    ASSERT_EQ(named.roms.size(), 1u);
    EXPECT_EQ(named.roms[0].file, "virus_c_660x368.bin");
    EXPECT_EQ(named.roms[0].size, 524288);
    EXPECT_EQ(named.roms[0].label, "Firmware ROM");
    EXPECT_EQ(named.artwork.packFile, "virusc.svg");
    ASSERT_EQ(named.artwork.places.size(), 1u);
    EXPECT_EQ(named.artwork.places[0].markId, "access");
    EXPECT_FLOAT_EQ(named.artwork.pixelsPerMm, 10.4f);
    EXPECT_TRUE((bool)named.create);
    EXPECT_EQ(named.extraOutputs, original.extraOutputs);
    EXPECT_TRUE(named.stereoExtras);
    EXPECT_EQ(named.inputName, "Input");
}

TEST(MachineInfo, CopiesCarryTheFactory)
{
    int calls = 0;
    auto info = sampleEntry();
    // Replaces the sample factory with one that counts through a reference, so a call made on the
    // copy shows up in this test's variable.
    info.create = [&calls](const pelko::RomSet&) {
        ++calls;
        return std::unique_ptr<juce::AudioProcessor>();
    };
    const auto copy = info;
    // An empty ROM set will do, since this factory doesn't look at it.
    copy.create(pelko::RomSet{});
    EXPECT_EQ(calls, 1);
}
}
