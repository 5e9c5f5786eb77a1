/*
 * Chooses the folder a machine's ROMs are looked for in and fills a RomSet with the images found
 * there. Folder choices fall through layers, from the test redirection down to a default, and a
 * choice that could not be saved ranks above the settings file. A search reads only files whose
 * size an unfilled spec wants and hands their bytes to match, which confirms the SHA-1 and lowers
 * toFind; at zero, the search ends.
 */
#include "host/Roms.h"

#include "host/FileWalk.h"
#include "host/Settings.h"
#include "host/Sha1.h"

namespace pelko::romfolder
{
namespace
{
// Only an absolute or home-relative text counts as a stored folder.
bool isStoredFolder(const juce::String& text)
{
    // An empty text fails both tests, so a setting that was never written falls back to the next
    // choice.
    return text.startsWithChar('~') || text.startsWithChar('/');
}

// Does not look at the test redirection: both callers check overridden() before they come here.
juce::File lastChosen(const juce::PropertiesFile& settings)
{
    if (const auto unstored = unstoredChoice({}); unstored != juce::File())
        return unstored;
    const auto text = settings.getValue(keys::romFolder);
    return isStoredFolder(text) ? juce::File(text) : defaultLocation();
}

const RomSpec* firstWanted(const std::vector<RomSpec>& specs, const RomSet& set, juce::int64 size)
{
    for (const auto& spec : specs)
        if (spec.size == size && set.data.count(spec.file) == 0)
            return &spec;
    return nullptr;
}

// Fills every spec still missing whose size and digest these bytes have.
void match(RomSet& set, const std::vector<RomSpec>& specs, const juce::MemoryBlock& bytes,
           const juce::File& source, size_t& toFind)
{
    juce::String digest;
    for (const auto& spec : specs)
    {
        if (spec.size != (juce::int64)bytes.getSize() || set.data.count(spec.file) != 0)
            continue;
        // Hashed at the first spec of this size and reused for the rest, so one read can fill
        // several specs that want the same image.
        if (digest.isEmpty())
            digest = sha1Hex(bytes.getData(), bytes.getSize());
        if (digest == spec.sha1)
        {
            // Copying an empty block hands memcpy a null pointer: an empty match stays default.
            auto& stored = set.data[spec.file];
            if (!bytes.isEmpty())
                stored = bytes;
            set.sources[spec.file] = source;
            --toFind;
        }
    }
}

void searchArchive(const juce::File& file, const std::vector<RomSpec>& specs, RomSet& set, size_t& toFind,
                   files::Search& search)
{
    files::Archive archive(file, search);
    for (int i = 0; i < archive.size() && toFind > 0; ++i)
    {
        const auto& entry = archive.entry(i);
        // A body met before matched then whatever it could.
        if (firstWanted(specs, set, entry.uncompressedSize) == nullptr || archive.bodyRead(i))
            continue;
        juce::MemoryBlock bytes;
        if (!archive.read(i, bytes))
            continue;
        // The source is a made-up path below the zip: entry "/a/b.bin" of x.zip gives
        // x.zip/a/b.bin. Left in place, the leading slash would make getChildFile take the name as
        // an absolute path and drop the zip.
        match(set, specs, bytes, file.getChildFile(entry.filename.trimCharactersAtStart("/")), toFind);
    }
}
}

juce::File defaultLocation()
{
    return settingsFolder().getChildFile("ROMs");
}

juce::File chosenLocation()
{
    if (overridden())
        return overrideFolder();
    return lastChosen(*settings());
}

juce::File location(const juce::String& machineId)
{
    if (overridden())
        return overrideFolder();
    if (const auto unstored = unstoredChoice(machineId); unstored != juce::File())
        return unstored;
    auto s = settings();
    const auto text = s->getValue(keys::romFolderOf + machineId);
    return isStoredFolder(text) ? juce::File(text) : lastChosen(*s);
}

bool setLocation(const juce::String& machineId, const juce::File& folder)
{
    bool stored = false;
    {
        auto s = settings();
        s->setValue(keys::romFolder, folder.getFullPathName());
        s->setValue(keys::romFolderOf + machineId, folder.getFullPathName());
        stored = s->saveIfNeeded() && s->getValue(keys::romFolderOf + machineId) == folder.getFullPathName();
    }
    // After a successful save the empty folder erases any earlier unstored choice, which would
    // otherwise keep hiding the new setting from location and lastChosen.
    setUnstoredChoice({}, stored ? juce::File() : folder);
    setUnstoredChoice(machineId, stored ? juce::File() : folder);
    return stored;
}

void keepLocation(const juce::String& machineId, const juce::File& folder)
{
    if (overridden())
        return;
    auto s = settings();
    const juce::String key = keys::romFolderOf + machineId;
    // The key's presence alone counts, even when its text is one that isStoredFolder refuses.
    if (s->containsKey(key))
        return;
    s->setValue(key, folder.getFullPathName());
    s->saveIfNeeded();
}

RomSet load(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing)
{
    files::Search search;
    return load(folder, specs, missing, search);
}

RomSet load(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing,
            files::Search& search)
{
    RomSet set;
    // Counts specs, not distinct file names: when two specs share a name, one entry serves both,
    // the count stays above zero and the whole folder is searched.
    size_t toFind = specs.size();

    if (!specs.empty() && folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        // Loose files first: archives are opened only after the whole tree, and only while
        // something is still missing, so a loose image always beats an archive entry.
        juce::Array<juce::File> archives;
        files::walk(folder, [&](const juce::File& file, juce::int64 size) {
            // Size is tested before the extension, so a zip exactly as large as a wanted ROM is
            // read as an image and not queued as an archive.
            if (firstWanted(specs, set, size) != nullptr)
            {
                juce::MemoryBlock bytes;
                if (files::readFile(file, bytes, size, &search))
                    match(set, specs, bytes, file, toFind);
            }
            else if (file.getFileExtension().equalsIgnoreCase(".zip") && size < kMaxArchiveBytes)
            {
                archives.add(file);
            }
            return toFind > 0;
        });

        // A stop request ends the loop with what was found so far; the remaining specs are then
        // reported as missing.
        for (int i = 0; i < archives.size() && toFind > 0 && !files::Search::stopped(); ++i)
            searchArchive(archives[i], specs, set, toFind, search);
    }

    if (missing != nullptr)
        for (const auto& spec : specs)
            if (set.data.count(spec.file) == 0)
                missing->push_back(spec);
    return set;
}

juce::File sameNameOtherSize(const juce::File& folder, const RomSpec& spec)
{
    juce::File found;
    if (spec.file.isEmpty() || folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return found;
    files::walk(folder, [&](const juce::File& file, juce::int64 size) {
        // A file of the right name and size but other contents is passed over, since its size does
        // not explain the mismatch.
        if (size != spec.size && file.getFileName().equalsIgnoreCase(spec.file))
            found = file;
        return found == juce::File();
    });
    return found;
}

juce::String contentsOf(const RomSet& set)
{
    juce::StringArray lines;
    for (const auto& [key, bytes] : set.data)
        lines.add(key + " " + sha1Hex(bytes.getData(), bytes.getSize()));
    return lines.joinIntoString("\n");
}
}
