// A ROM folder: the input is a list of files, some wrapped in zip archives, laid out in a fresh
// folder; the ROM searches (pinned, and without a digest as the default build runs it), the check
// of a picked file and the artwork search run over it.
//
// Input: records of [name index: 1 byte][flags: 1 byte][length: 2 bytes, little-endian][bytes].
// Flag bit 0 stores the bytes as a zip archive whose entries are the bytes split at 0xFF 0xFE
// pairs (the first byte of each part picks the entry's name), bit 1 deflates those entries,
// bit 2 makes every entry declare the ROM's size whatever it holds, bit 3 lists the first entry's
// body 2,000 times more (records sharing one body).
// The first record's bytes are the image the ROM spec asks for.
#include "host/Artwork.h"
#include "host/ArtworkSearch.h"
#include "host/FileWalk.h"
#include "host/RomPin.h"
#include "host/Roms.h"
#include "host/Sha1.h"
#include "tests/host/ZipFixtures.h"

#include "quiet_juce.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <vector>

namespace
{
juce::File g_base;
int g_case = 0;

const char* const kNames[] = {
    "virusc.svg", "virusc.zip", "VIRUSC.ZIP", "artwork/virusc/maker.svg", "artwork/virusc/name.png",
    "artwork/virusc/tagline.svg", "artwork/virusc.zip", "tovrimandeska-maker.svg", "a/tovrimandeska-name.PNG",
    "roms.zip", "sub/rom.bin", "deep/a/b/c/virusc.svg", ".hidden/x.zip", "logos/pack.zip", "firmware.bin", "r.ZIP",
};
constexpr int kNameCount = (int)(sizeof(kNames) / sizeof(kNames[0]));

const char* const kEntryNames[] = {"virusc.svg", "logos/virusc.svg", "maker.svg", "name.png", "tagline.svg",
                                   "rom.bin", "inner.zip", "a/b/other.svg", "/abs.bin", "../up.bin"};

pelko::ArtworkSpec spec()
{
    pelko::ArtworkSpec s;
    s.packFile = "virusc.svg";
    s.places = {{"maker", "access", "Access logo", 51.0f, 9.38f},
                {"name", "virus_c", "Virus C", 73.38f, 8.0f},
                {"tagline", "advanced_simulated_analog_synthesizer", "Tagline", 76.0f, 3.62f}};
    s.pixelsPerMm = 10.4f;
    s.prefix = "tovrimandeska";
    s.builtInPack = "<svg>\r\n<g id=\"access\"/>\r\n</svg>\r\n";
    return s;
}

juce::MemoryBlock zipOf(const uint8_t* data, size_t size, bool deflate, bool shared)
{
    std::vector<pelko::test::ZipItem> items;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
    {
        if (i < size && !(data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFE))
            continue;
        if (i > start)
        {
            const char* name = kEntryNames[data[start] % (sizeof(kEntryNames) / sizeof(kEntryNames[0]))];
            items.push_back({name, juce::MemoryBlock(data + start + 1, i - start - 1), deflate ? 6 : 0});
        }
        start = i + 2;
        ++i;
    }
    return shared && !items.empty() ? pelko::test::zipWithSharedBody(items, 2000) : pelko::test::makeZip(items);
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every file taken by its size alone is logged: expected, so swallowed.
    fuzz::startJuceQuietly();
    g_base = juce::File::createTempFile("-pelko-romfolder-fuzz");
    g_base.createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto folder = g_base.getChildFile("case" + juce::String(g_case++ % 2));
    folder.deleteRecursively(false);
    folder.createDirectory();

    pelko::RomSpec rom;
    rom.file = "firmware.bin";
    bool first = true;
    juce::File firstFile;
    for (size_t at = 0; at + 4 <= size;)
    {
        const int name = data[at] % kNameCount;
        const uint8_t flags = data[at + 1];
        const size_t length = std::min<size_t>(size - at - 4, size_t(data[at + 2] | (data[at + 3] << 8)));
        const uint8_t* bytes = data + at + 4;
        at += 4 + length;

        if (first)
        {
            rom.size = (juce::int64)length;
            rom.sha1 = pelko::sha1Hex(bytes, length);
        }
        auto content = (flags & 1) != 0 ? zipOf(bytes, length, (flags & 2) != 0, (flags & 8) != 0) : juce::MemoryBlock(bytes, length);
        if ((flags & 5) == 5)
            pelko::test::declareEverySize(content, (uint32_t)rom.size);
        const auto file = folder.getChildFile(kNames[name]);
        if (first)
            firstFile = file;
        first = false;
        file.getParentDirectory().createDirectory();
        file.replaceWithData(content.getData(), content.getSize());
    }

    std::vector<pelko::RomSpec> missing;
    auto set = pelko::romfolder::load(folder, {rom}, &missing);
    (void)pelko::romfolder::findRoms(folder, {rom}, nullptr);
    auto unpinned = rom;
    unpinned.sha1 = {};
    std::map<juce::String, int> others;
    (void)pelko::romfolder::findRoms(folder, {unpinned}, nullptr, &others);

    // The check of a picked file: a copy in a folder of its own, searched without a digest.
    const auto picked = g_base.getChildFile("picked");
    picked.deleteRecursively(false);
    if (firstFile != juce::File() && picked.createDirectory().wasOk() &&
        pelko::files::copyFile(firstFile, picked.getChildFile(firstFile.getFileName())))
    {
        (void)pelko::files::sameContent(firstFile, picked.getChildFile(firstFile.getFileName()));
        (void)pelko::romfolder::findRoms(picked, {unpinned}, nullptr);
    }

    const auto artworkSpec = spec();
    const auto found = pelko::romfolder::findAllArtwork(folder, artworkSpec);
    pelko::romfolder::addArtwork(set, artworkSpec, found);
    (void)pelko::Artwork::load(set, artworkSpec);
    pelko::romfolder::removeBlankArtwork(folder, artworkSpec);
    return 0;
}
