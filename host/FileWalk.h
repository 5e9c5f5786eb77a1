#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace pelko::files
{
// A regular file, symbolic links followed: pipes and devices are never opened, as reading
// them can block or never end.
bool isRegularFile(const juce::File& file);

// One search of a folder. A request to stop the juce::Thread it runs on ends its walk, its reads
// and its archives at their next look. What it inflates from archives is bounded per archive (far
// above any real ROM set or artwork pack) and in all, so that many archives, or many links to one,
// end in bounded time; past a bound that archive, or every archive, offers nothing more (one log line).
class Search
{
public:
    static constexpr juce::int64 kMaxInflatedPerArchive = 256 * 1024 * 1024;  // inflated from one archive
    static constexpr juce::int64 kMaxInflatedBytes = 512 * 1024 * 1024;       // inflated in all

    // The thread the search runs on was asked to stop (never on a thread that is no juce::Thread).
    static bool stopped() { return juce::Thread::currentThreadShouldExit(); }

    // Takes bytes about to be inflated from the archive; false, and nothing taken, once they no
    // longer fit in the archive's bound or the search's.
    bool take(const juce::File& archive, juce::int64 bytes);

private:
    std::map<juce::String, juce::int64> archives;   // bytes taken per archive path; -1 once spent
    juce::int64 inflated = 0;
    bool spent = false;
};

// Reads a regular file whole (symbolic links followed) when it holds at most maxBytes; false for
// anything else, a pipe or device included: the open never blocks, and the file is checked on the
// open descriptor, so one swapped for a pipe after a listing is refused too. Within a search, a
// request to stop it ends the read (false).
bool readFile(const juce::File& file, juce::MemoryBlock& out, juce::int64 maxBytes, const Search* search = nullptr);

// Copies a regular file (symbolic links followed) to a file that does not exist yet, a piece at
// a time: a request to stop the juce::Thread that copies ends it within one piece. False for
// anything else, a pipe or device included (never blocked on), for an existing target and for a
// copy that did not end; an unfinished copy is deleted.
bool copyFile(const juce::File& from, const juce::File& to);

// Two regular files (symbolic links followed) hold the same bytes; false for anything else, a pipe or
// device included (never blocked on), and when a request to stop the juce::Thread that compares
// comes first (looked at between pieces).
bool sameContent(const juce::File& a, const juce::File& b);

// Visits every regular file below root, recursively, hidden ones included, symbolic links followed,
// each folder in its file-system listing order with sub-folders entered where they are met.
// A folder reached a second time (a link cycle or a second link to it) is not walked again.
// Names that are not valid UTF-8 are passed over with one log line each.
// visit gets the file as reached under root and its size; returning false ends the walk, and so
// does a request to stop the juce::Thread that walks.
void walk(const juce::File& root, const std::function<bool(const juce::File&, juce::int64)>& visit);

// The regular files directly in a folder, in its listing order, names that are not valid UTF-8
// passed over as in walk.
juce::Array<juce::File> filesIn(const juce::File& folder);

// A zip archive as the searches read it, through one descriptor opened as readFile opens a file
// (one that is no regular file, or became a pipe after a listing, has no entries). Entries that
// share one body (central-directory records pointing at one local entry) are known, so a search
// reads such a body once; every read draws on the search's bounds.
class Archive
{
public:
    Archive(const juce::File& file, Search& search);

    int size() const { return zip.getNumEntries(); }
    // An entry whose name is not valid UTF-8 (the framework reads past the end of its string)
    // has an empty name and a size of -1 here, so no search takes it (one log line per archive).
    const juce::ZipFile::ZipEntry& entry(int index) const { return entries[(size_t)index]; }

    // An earlier entry has the same body as this one, and it was read.
    bool bodyRead(int index) const;
    // The first entry with this entry's body: the entry itself when no earlier one shares it.
    int firstWithBody(int index) const { return firstOfBody[(size_t)index]; }

    // The entry's bytes, whole (see readEntry); false when it cannot be read, a bound is spent
    // or the search was asked to stop.
    bool read(int index, juce::MemoryBlock& out);

private:
    juce::File file;
    Search& search;
    std::unique_ptr<juce::InputStream> source;   // the archive's one open descriptor, the zip reader's too
    juce::ZipFile zip;
    std::vector<juce::int64> bodies;       // per entry, an id of its body; -1 when unknown
    std::vector<int> firstOfBody;
    std::vector<juce::ZipFile::ZipEntry> entries;
    std::set<juce::int64> read_;
};

// Reads an archive entry whole, never past its declared uncompressed size; false when the
// entry cannot be opened, yields fewer bytes than it declares, or the search reading it was
// asked to stop (looked at between pieces).
bool readEntry(juce::ZipFile& zip, int index, juce::MemoryBlock& out);
}
