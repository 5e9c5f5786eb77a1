/*
 * Looks through a ROM folder for a machine's artwork: one SVG pack with marks in it, and separate
 * files for single places. findAllArtwork runs the pack search and then the place search, both
 * with the same files::Search, and addArtwork copies the result into a RomSet under the keys that
 * Artwork::load looks up. Loose files and zip entries are both accepted, with sizes checked before
 * reading. removeBlankArtwork stands apart from the search and is the one function here that
 * changes the disk.
 */
#include "host/ArtworkSearch.h"

#include "host/FileWalk.h"
#include "host/SvgDocument.h"
#include "virusc/XmlGate.h"

#include <algorithm>
#include <optional>

namespace pelko::romfolder
{
namespace
{
// A per-place file larger than this is no artwork anyone drew; an SVG pack is bounded by the XML gate.
constexpr juce::int64 kMaxPlaceFileBytes = 64 * 1024 * 1024;
// The pack candidates one search reads in all, loose or inflated: many copies of a large pack (or
// many links to one) end the search in bounded time.
constexpr juce::int64 kMaxPackBytesRead = 256 * 1024 * 1024;

// Cuts at the last dot only: "marks.v2.svg" gives "marks.v2", and a name without a dot is returned
// whole.
juce::String packStem(const ArtworkSpec& spec)
{
    const int dot = spec.packFile.lastIndexOfChar('.');
    return dot < 0 ? spec.packFile : spec.packFile.substring(0, dot);
}

// The zip lies beside the place folder. The ending is appended to the full path because replacing
// the extension would cut a stem such as "marks.v2" short.
juce::File placeArchive(const juce::File& romFolder, const ArtworkSpec& spec)
{
    return juce::File(placeFolder(romFolder, spec).getFullPathName() + ".zip");
}

// A name without a slash comes back whole, and a folder entry such as "art/" gives an empty
// string, which matches no file name.
juce::String baseName(const juce::String& entryName)
{
    return entryName.fromLastOccurrenceOf("/", false, false);
}

// Forward slashes on every platform, so that loose files and archive entries sort by the same rule
// in findArtwork.
juce::String relativePath(const juce::File& file, const juce::File& romFolder)
{
    return file.getRelativePathFrom(romFolder).replaceCharacter('\\', '/');
}

int countChildElements(const juce::XmlElement& e)
{
    int n = 0;
    for (auto* child : e.getChildIterator())
        if (!child->isTextElement())
            ++n;
    return n;
}

// True when some element below this one has an id and is not an empty group. A template made only
// of empty named groups thus has no marks and cannot win over a real pack. The id of the starting
// element itself is not looked at.
bool hasMarks(const juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            continue;
        const bool emptyGroup = svg::hasTag(*child, "g") && countChildElements(*child) == 0;
        if (child->getStringAttribute("id").isNotEmpty() && !emptyGroup)
            return true;
        if (hasMarks(*child))
            return true;
    }
    return false;
}

// Bytes that do not parse as an SVG document count as having no marks.
bool hasMarks(const juce::MemoryBlock& bytes)
{
    const auto root = svg::parseDocument(bytes);
    return root != nullptr && hasMarks(*root);
}

// The pack entry of an archive: one named like the pack file, else the only SVG in it.
int packEntryOf(const files::Archive& zip, const juce::String& packFile)
{
    // The folder inside the archive does not matter, and the first entry with the pack's name wins
    // at once. Without one, two or more SVGs are ambiguous and give -1, the same as none.
    int onlySvg = -1, svgCount = 0;
    for (int i = 0; i < zip.size(); ++i)
    {
        const auto name = baseName(zip.entry(i).filename);
        if (name.equalsIgnoreCase(packFile))
            return i;
        if (name.endsWithIgnoreCase(".svg"))
        {
            onlySvg = i;
            ++svgCount;
        }
    }
    return svgCount == 1 ? onlySvg : -1;
}

// Goes through the folder for loose packs and for zips named after the pack's stem, and returns
// the winner's bytes and path, or an empty result.
ArtworkFile findArtwork(const juce::File& romFolder, const ArtworkSpec& spec, files::Search& search)
{
    const auto& P = spec.packFile;
    if (P.isEmpty() || romFolder.getFullPathName().isEmpty() || !romFolder.isDirectory())
        return {};

    const auto stem = packStem(spec);
    const auto places = placeFolder(romFolder, spec);
    const auto placeZip = placeArchive(romFolder, spec).getFullPathName();
    // The pack is the candidate first in path order: only the best so far is held, and a file whose
    // path cannot beat it is not read at all.
    ArtworkFile best;
    juce::int64 readSoFar = 0;
    bool spent = false;
    // Besides comparing paths, this charges the size to the total before the read, so a read that
    // fails still counts. The first candidate that would pass the limit ends all further reading,
    // even of smaller files, and the best one found by then stands.
    const auto worthReading = [&](const juce::String& path, juce::int64 size) {
        if (spent || (best.path.isNotEmpty() && path.compare(best.path) >= 0))
            return false;
        if (readSoFar + size > kMaxPackBytesRead)
        {
            spent = true;
            juce::Logger::writeToLog("Read no more artwork packs in " + romFolder.getFullPathName() + ": more than " +
                                     juce::String(kMaxPackBytesRead >> 20) + " MiB of them");
            return false;
        }
        readSoFar += size;
        return true;
    };
    // No path comparison is needed here, because worthReading has already let through only a path
    // that sorts before the best. A pack without marks leaves the best as it was.
    const auto offer = [&](juce::MemoryBlock bytes, const juce::String& path) {
        if (hasMarks(bytes))
            best = {std::move(bytes), path};
    };

    files::walk(romFolder, [&](const juce::File& file, juce::int64 size) {
        // The place folder and its zip belong to findPlaceFiles; an SVG in them must not be
        // mistaken for the pack. With no places in the spec they are searched like anything else.
        if (!spec.places.empty() && (file.isAChildOf(places) || file.getFullPathName().equalsIgnoreCase(placeZip)))
            return true;

        if (file.getFileName().equalsIgnoreCase(P))
        {
            const auto path = relativePath(file, romFolder);
            juce::MemoryBlock bytes;
            // The order of these tests matters: a file over the limit is dropped before
            // worthReading can charge it to the total.
            if (size <= (juce::int64)svg::kLimits.maxBytes && worthReading(path, size) &&
                files::readFile(file, bytes, (juce::int64)svg::kLimits.maxBytes, &search))
                offer(std::move(bytes), path);
        }
        else if (file.getFileExtension().equalsIgnoreCase(".zip") && file.getFileNameWithoutExtension().equalsIgnoreCase(stem))
        {
            files::Archive zip(file, search);
            const int index = packEntryOf(zip, P);
            if (index < 0)
                return true;
            const auto& entry = zip.entry(index);
            // The archive's own path comes first, so an entry is ranked by where its zip lies and
            // then by its name inside.
            const auto path = relativePath(file, romFolder) + "/" + entry.filename;
            juce::MemoryBlock bytes;
            if (entry.uncompressedSize <= (juce::int64)svg::kLimits.maxBytes && worthReading(path, entry.uncompressedSize) &&
                zip.read(index, bytes))
                offer(std::move(bytes), path);
        }
        return true;
    });
    return best;
}

// Takes the first file named stem + ".svg" that can be read, else the same for ".png". An
// empty file is taken all the same, leaving the place to the next stage.
void takeFromList(const juce::Array<juce::File>& list, const juce::String& stem, const juce::File& romFolder, PlaceFile& place,
                  const files::Search& search)
{
    for (const char* ext : {".svg", ".png"})
    {
        for (const auto& file : list)
        {
            juce::MemoryBlock bytes;
            if (file.getFileName().equalsIgnoreCase(stem + ext) && files::readFile(file, bytes, kMaxPlaceFileBytes, &search))
            {
                place.data = std::move(bytes);
                place.path = relativePath(file, romFolder);
                place.file = file;
                return;
            }
        }
    }
}

// Takes the first fitting entry, any SVG before any PNG. Unlike in takeFromList, an empty entry is
// passed over and the search goes on. The key must already be set in place, as the names are built
// from it.
void takeFromArchive(files::Archive& zip, const juce::String& zipPath, PlaceFile& place)
{
    for (const char* ext : {".svg", ".png"})
    {
        for (int i = 0; i < zip.size(); ++i)
        {
            const auto& name = zip.entry(i).filename;
            juce::MemoryBlock bytes;
            if (baseName(name).equalsIgnoreCase(place.key + ext) && zip.entry(i).uncompressedSize <= kMaxPlaceFileBytes &&
                zip.read(i, bytes) && bytes.getSize() > 0)
            {
                place.data = std::move(bytes);
                place.path = zipPath + "/" + name;
                // An empty loose file may have set this in the stage before; the data now comes
                // from the zip, so no loose file may stay recorded.
                place.file = juce::File();
                return;
            }
        }
    }
}

// Collects files from the whole walk whose names start with the prefix and a dash, in any case.
// With the prefix "ab", "AB-logo.svg" is taken and "abc.svg" is not.
juce::Array<juce::File> prefixedFiles(const juce::File& romFolder, const juce::String& prefix)
{
    const auto head = prefix + "-";
    juce::Array<juce::File> list;
    files::walk(romFolder, [&](const juce::File& file, juce::int64) {
        if (file.getFileName().substring(0, head.length()).equalsIgnoreCase(head))
            list.add(file);
        return true;
    });
    // takeFromList takes the first match, so sorting makes the choice depend on the paths and not
    // on the order of the walk.
    if (list.size() >= 2)
        std::sort(list.begin(), list.end(), [](const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
        });
    return list;
}

// Tries three sources for each place, and each later one only while the place still has no data:
// the place folder, the zip beside it, then prefixed files anywhere in the ROM folder.
std::vector<PlaceFile> findPlaceFiles(const juce::File& romFolder, const ArtworkSpec& spec, files::Search& search)
{
    std::vector<PlaceFile> found;
    if (spec.places.empty() || romFolder.getFullPathName().isEmpty() || !romFolder.isDirectory())
        return found;

    const auto folderList = files::filesIn(placeFolder(romFolder, spec));

    std::unique_ptr<files::Archive> zip;
    const auto zipFile = placeArchive(romFolder, spec);
    // Opened once and shared by all the places; without the file, zip stays null and that stage is
    // skipped.
    if (files::isRegularFile(zipFile))
        zip = std::make_unique<files::Archive>(zipFile, search);
    const auto zipPath = relativePath(zipFile, romFolder);

    std::optional<juce::Array<juce::File>> prefixed;   // walked once, when first needed
    for (const auto& p : spec.places)
    {
        PlaceFile place;
        place.key = p.key;
        takeFromList(folderList, p.key, romFolder, place, search);
        if (place.data.isEmpty() && zip != nullptr)
            takeFromArchive(*zip, zipPath, place);
        // Without a prefix, placeFileName would give the bare key, and unrelated files of that
        // name could match.
        if (place.data.isEmpty() && spec.prefix.isNotEmpty())
        {
            if (!prefixed)
                prefixed = prefixedFiles(romFolder, spec.prefix);
            takeFromList(*prefixed, placeFileName(spec, p.key), romFolder, place, search);
        }
        // A place that found nothing, or only empty files, is left out, so the data of every
        // returned entry has content.
        if (!place.data.isEmpty())
            found.push_back(std::move(place));
    }
    return found;
}
}

juce::File placeFolder(const juce::File& romFolder, const ArtworkSpec& spec)
{
    return romFolder.getChildFile("artwork").getChildFile(packStem(spec));
}

juce::String placeFileName(const ArtworkSpec& spec, const juce::String& key)
{
    return spec.prefix.isEmpty() ? key : spec.prefix + "-" + key;
}

// The pack and the places are independent: either may come back empty without affecting the other.
ArtworkFound findAllArtwork(const juce::File& romFolder, const ArtworkSpec& spec)
{
    ArtworkFound found;
    files::Search search;
    auto pack = findArtwork(romFolder, spec, search);
    found.pack = std::move(pack.data);
    found.packPath = pack.path;
    found.places = findPlaceFiles(romFolder, spec, search);
    return found;
}

// Replaces entries already in the set under the same keys, while artwork that was not found leaves
// the set's entries alone. The sources are set to an empty File, even for a place that came from a
// loose file.
void addArtwork(RomSet& set, const ArtworkSpec& spec, const ArtworkFound& found)
{
    if (!found.pack.isEmpty())
    {
        set.data[spec.packFile] = found.pack;
        set.sources[spec.packFile] = juce::File();
    }
    for (const auto& place : found.places)
    {
        const auto key = "artwork/" + place.key;
        set.data[key] = place.data;
        set.sources[key] = juce::File();
    }
}

// Looks only at the top of the ROM folder and deletes only when the whole decoded text matches, so
// a pack with a single changed character stays.
void removeBlankArtwork(const juce::File& romFolder, const ArtworkSpec& spec)
{
    if (spec.packFile.isEmpty() || spec.builtInPack == nullptr)
        return;
    const auto file = romFolder.getChildFile(spec.packFile);
    const auto blank = juce::String(spec.builtInPack).replace("\r\n", "\n");
    // Read as UTF-8, or UTF-16 after a byte-order mark; a larger file cannot hold the same text, and
    // bytes that are neither never become a juce::String (it reads past the end of bad UTF-8).
    juce::MemoryBlock bytes;
    // The limit leaves room for the wider encoding: a blank pack of 500 ASCII characters takes
    // 1002 bytes as UTF-16 with its mark, and the limit is 2016. A missing or unreadable file ends
    // here.
    if (!files::readFile(file, bytes, 4 * (juce::int64)blank.getNumBytesAsUTF8() + 16))
        return;
    const auto* b = static_cast<const uint8_t*>(bytes.getData());
    // The length is tested first, so the two mark bytes are read only when they exist. Either byte
    // order counts.
    const bool utf16 = bytes.getSize() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));
    if ((utf16 || xml::isValidUtf8(b, bytes.getSize())) &&
        juce::String::createStringFromData(bytes.getData(), (int)bytes.getSize()) == blank)
        file.deleteFile();
}
}
