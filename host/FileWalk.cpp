#include "host/FileWalk.h"

#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace pelko::files
{
namespace
{
using FolderId = std::pair<dev_t, ino_t>;

struct Entry
{
    juce::File file;
    bool isFolder;
    juce::int64 size;
};

bool walkFolder(const juce::File& folder, std::set<FolderId>& seen,
                const std::function<bool(const juce::File&, juce::int64)>& visit)
{
    struct stat st{};
    if (::stat(folder.getFullPathName().toRawUTF8(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    if (!seen.insert({st.st_dev, st.st_ino}).second)
        return true;

    // The listing is taken whole first so that deep trees do not hold a folder handle per level.
    std::vector<Entry> entries;
    for (const auto& e : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        entries.push_back({e.getFile(), e.isDirectory(), e.getFileSize()});

    for (const auto& e : entries)
    {
        if (e.isFolder)
        {
            if (!walkFolder(e.file, seen, visit))
                return false;
        }
        else if (isRegularFile(e.file) && !visit(e.file, e.size))
        {
            return false;
        }
    }
    return true;
}
}

bool isRegularFile(const juce::File& file)
{
    struct stat st{};
    return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode);
}

void walk(const juce::File& root, const std::function<bool(const juce::File&, juce::int64)>& visit)
{
    std::set<FolderId> seen;
    walkFolder(root, seen, visit);
}

bool readEntry(juce::ZipFile& zip, int index, juce::MemoryBlock& out)
{
    const auto* entry = zip.getEntry(index);
    if (entry == nullptr || entry->uncompressedSize < 0)
        return false;
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
    if (in == nullptr)
        return false;

    // Grown as bytes arrive, so a header that overstates the size costs no memory.
    const juce::int64 declared = entry->uncompressedSize;
    juce::MemoryOutputStream bytes;
    char buffer[65536];
    while (bytes.getDataSize() < (size_t)declared)
    {
        const auto want = (int)std::min<juce::int64>((juce::int64)sizeof(buffer), declared - (juce::int64)bytes.getDataSize());
        const int got = in->read(buffer, want);
        if (got <= 0)
            return false;
        bytes.write(buffer, (size_t)got);
    }
    out = bytes.getMemoryBlock();
    return true;
}
}
