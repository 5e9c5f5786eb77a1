#include "host/RomPin.h"

#include "host/FileWalk.h"
#include "host/Roms.h"
#include "host/Sha1.h"

#include <set>

namespace pelko::romfolder
{
namespace
{
bool wantsSize(const std::vector<RomSpec>& specs, juce::int64 size)
{
    for (const auto& spec : specs)
        if (spec.sha1.isEmpty() && spec.size == size)
            return true;
    return false;
}

void logOnce(const RomSpec& spec, const juce::String& source, const juce::String& digest)
{
    static juce::CriticalSection lock;
    static std::set<juce::String> logged;
    const juce::ScopedLock sl(lock);
    if (logged.insert(source + " " + digest).second)
        juce::Logger::writeToLog(spec.file + ": took " + source + " by its size alone; its SHA-1 is " + digest);
}

// Gives every unpinned spec of this size the digest of these bytes.
void pin(std::vector<RomSpec>& specs, const juce::MemoryBlock& bytes, const juce::String& source)
{
    const auto digest = sha1Hex(bytes.getData(), bytes.getSize());
    for (auto& spec : specs)
    {
        if (spec.sha1.isEmpty() && spec.size == juce::int64(bytes.getSize()))
        {
            spec.sha1 = digest;
            logOnce(spec, source, digest);
        }
    }
}

bool anyUnpinned(const std::vector<RomSpec>& specs)
{
    for (const auto& spec : specs)
        if (spec.sha1.isEmpty())
            return true;
    return false;
}
}

RomSet findRoms(const juce::File& folder, const std::vector<RomSpec>& specs, std::vector<RomSpec>* missing)
{
    auto pinned = specs;
    if (anyUnpinned(pinned) && folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        // The same order as load: loose files first, then archives in the order met.
        juce::Array<juce::File> archives;
        files::walk(folder, [&](const juce::File& file, juce::int64 size) {
            if (wantsSize(pinned, size))
            {
                juce::MemoryBlock bytes;
                if (file.loadFileAsData(bytes))
                    pin(pinned, bytes, file.getFullPathName());
            }
            else if (file.getFileExtension().equalsIgnoreCase(".zip") && size < kMaxArchiveBytes)
            {
                archives.add(file);
            }
            return anyUnpinned(pinned);
        });

        // A search asked to stop opens no more archives.
        for (int a = 0; a < archives.size() && anyUnpinned(pinned) && !juce::Thread::currentThreadShouldExit(); ++a)
        {
            juce::ZipFile zip(archives[a]);
            for (int i = 0; i < zip.getNumEntries() && anyUnpinned(pinned); ++i)
            {
                const auto* entry = zip.getEntry(i);
                juce::MemoryBlock bytes;
                if (wantsSize(pinned, entry->uncompressedSize) && files::readEntry(zip, i, bytes))
                    pin(pinned, bytes, archives[a].getChildFile(entry->filename.trimCharactersAtStart("/")).getFullPathName());
            }
        }
    }

    std::vector<RomSpec> notFound;
    auto set = load(folder, pinned, &notFound);
    // The caller sees its own specs, not the pinned copies.
    if (missing != nullptr)
        for (const auto& spec : specs)
            if (set.data.count(spec.file) == 0)
                missing->push_back(spec);
    return set;
}
}
