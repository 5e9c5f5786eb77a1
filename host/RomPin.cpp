#include "host/RomPin.h"

#include "host/FileWalk.h"
#include "host/Roms.h"
#include "host/Sha1.h"

#include <algorithm>
#include <memory>
#include <set>

namespace pelko::romfolder
{
namespace
{
// A file the search may take for a spec without a digest: a loose file or an archive entry.
struct Candidate
{
    int archive = -1;      // index into the archives, in path order; -1 for a loose file
    int entry = -1;        // the entry in the archive
    juce::File file;       // the loose file, or the archive
    juce::String path;     // the loose file's full path, or the entry's name in its archive
    juce::int64 size = 0;

    juce::String name() const { return path.fromLastOccurrenceOf("/", false, false); }
    juce::File source() const { return archive < 0 ? file : file.getChildFile(path.trimCharactersAtStart("/")); }
};

void logOnce(const RomSpec& spec, const juce::String& source, const juce::String& digest)
{
    static juce::CriticalSection lock;
    static std::set<juce::String> logged;
    const juce::ScopedLock sl(lock);
    if (logged.insert(source + " " + digest).second)
        juce::Logger::writeToLog(spec.file + ": took " + source + " by its size alone; its SHA-1 is " + digest);
}

// Every loose file and archive entry below the folder of one of the sizes. Entries that share a
// body with an earlier one are one file; a zip of a wanted size is a candidate, not an archive.
std::vector<Candidate> candidates(const juce::File& folder, const std::set<juce::int64>& sizes,
                                  std::vector<juce::File>& archives, files::Search& search)
{
    std::vector<Candidate> found;
    files::walk(folder, [&](const juce::File& file, juce::int64 size) {
        if (sizes.count(size) != 0)
            found.push_back({-1, -1, file, file.getFullPathName(), size});
        else if (file.getFileExtension().equalsIgnoreCase(".zip") && size < kMaxArchiveBytes)
            archives.push_back(file);
        return true;
    });
    std::sort(archives.begin(), archives.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFullPathName().compare(b.getFullPathName()) < 0; });
    for (int a = 0; a < (int)archives.size() && !files::Search::stopped(); ++a)
    {
        const files::Archive zip(archives[(size_t)a], search);
        for (int i = 0; i < zip.size(); ++i)
            if (sizes.count(zip.entry(i).uncompressedSize) != 0 && zip.firstWithBody(i) == i)
                found.push_back({a, i, archives[(size_t)a], zip.entry(i).filename, zip.entry(i).uncompressedSize});
    }
    return found;
}

// The order in which candidates are taken: one named as the catalogue names the ROM first, then
// loose files by path before archive entries, archives by path and entries by name.
bool takenBefore(const Candidate& a, const Candidate& b, const juce::String& romFile)
{
    const bool namedA = a.name().equalsIgnoreCase(romFile), namedB = b.name().equalsIgnoreCase(romFile);
    if (namedA != namedB)
        return namedA;
    if (a.archive != b.archive)
        return a.archive < b.archive;
    return a.path.compare(b.path) < 0;
}

// Takes the first candidate of the ROM's size, in the order above, that can be read whole.
void takeBySize(const RomSpec& spec, std::vector<Candidate> list, const std::vector<juce::File>& archives,
                RomSet& set, std::map<juce::String, int>* othersOfSize, files::Search& search)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Candidate& c) { return c.size != spec.size; }),
               list.end());
    std::sort(list.begin(), list.end(), [&](const Candidate& a, const Candidate& b) { return takenBefore(a, b, spec.file); });

    std::unique_ptr<files::Archive> open;   // the archive of the last entry tried
    int openIndex = -1;
    for (const auto& c : list)
    {
        if (files::Search::stopped())
            return;
        juce::MemoryBlock bytes;
        bool read = false;
        if (c.archive < 0)
        {
            read = files::readFile(c.file, bytes, c.size, &search) && (juce::int64)bytes.getSize() == c.size;
        }
        else
        {
            if (openIndex != c.archive)
            {
                open = std::make_unique<files::Archive>(archives[(size_t)c.archive], search);
                openIndex = c.archive;
            }
            read = c.entry < open->size() && open->entry(c.entry).uncompressedSize == c.size && open->read(c.entry, bytes);
        }
        if (!read)
            continue;
        logOnce(spec, c.source().getFullPathName(), sha1Hex(bytes.getData(), bytes.getSize()));
        set.data[spec.file] = std::move(bytes);
        set.sources[spec.file] = c.source();
        if (othersOfSize != nullptr)
            (*othersOfSize)[spec.file] = (int)list.size() - 1;
        return;
    }
}
}

RomSet findRoms(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing,
                std::map<juce::String, int>* othersOfSize)
{
    files::Search search;
    std::vector<RomSpec> pinned;
    std::set<juce::int64> sizes;
    for (const auto& spec : specs)
    {
        if (spec.sha1.isNotEmpty())
            pinned.push_back(spec);
        else
            sizes.insert(spec.size);
    }

    auto set = load(folder, pinned, nullptr, search);
    if (!sizes.empty() && folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        std::vector<juce::File> archives;
        const auto list = candidates(folder, sizes, archives, search);
        for (const auto& spec : specs)
            if (spec.sha1.isEmpty() && set.data.count(spec.file) == 0)
                takeBySize(spec, list, archives, set, othersOfSize, search);
    }

    if (missing != nullptr)
        for (const auto& spec : specs)
            if (set.data.count(spec.file) == 0)
                missing->push_back(spec);
    return set;
}
}
