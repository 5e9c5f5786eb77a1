/*
 * Lists folders and reads, compares and copies files and zip archives for searches that can be
 * asked to stop. walk and filesIn share one listing helper, while readFile, sameContent, copyFile
 * and Archive open their sources through openRegular, which checks the open descriptor and not the
 * path. Archive learns from the central directory which entries share a body, then charges each
 * read to its Search before readEntry inflates anything. The Search's totals span the archives
 * opened with it, and it must outlive them, as each keeps a reference.
 */
#include "host/FileWalk.h"

#include "virusc/XmlGate.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::files
{
namespace
{
using FolderId = std::pair<dev_t, ino_t>;

// isFolder and size are what stat gave at listing time; the file may have changed before it is
// opened, so the readers here ask the descriptor again.
struct Entry
{
    juce::File file;
    bool isFolder;
    juce::int64 size;
};

// The folder's entries in listing order. A name that is not valid UTF-8 never becomes a
// juce::String: the framework reads past its end and can recurse without end on it.
std::vector<Entry> list(const juce::File& folder)
{
    std::vector<Entry> entries;
    const auto path = folder.getFullPathName().toStdString();
    // The handle is closed on each return path; unique_ptr skips its deleter for null, so closedir
    // never sees a failed opendir.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (dir == nullptr)
        return entries;
    while (const dirent* e = ::readdir(dir.get()))
    {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (!xml::isValidUtf8(name, std::strlen(name)))
        {
            juce::Logger::writeToLog("Skipped a file whose name is not valid UTF-8 in " + folder.getFullPathName());
            continue;
        }
        struct stat st{};
        // stat follows links: a link to a folder counts as a folder, and a link whose target is
        // gone fails here and is passed over.
        if (::stat((path + "/" + name).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            entries.push_back({folder.getChildFile(juce::String::fromUTF8(name)), S_ISDIR(st.st_mode), (juce::int64)st.st_size});
    }
    return entries;
}

// False means the whole walk ends, and is handed up through each level. A folder that is gone, is
// no folder or was already walked gives true, so its siblings are still visited.
bool walkFolder(const juce::File& folder, std::set<FolderId>& seen,
                const std::function<bool(const juce::File&, juce::int64)>& visit)
{
    struct stat st{};
    if (::stat(folder.getFullPathName().toRawUTF8(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    // Device and inode together name the folder whatever path led to it; inode numbers alone
    // repeat between file systems. It is entered before its contents are walked, so a link back to
    // a parent stops here instead of recursing without end.
    if (!seen.insert({st.st_dev, st.st_ino}).second)
        return true;

    // The listing is taken whole first so that deep trees do not hold a folder handle per level.
    for (const auto& e : list(folder))
    {
        if (Search::stopped())
            return false;
        if (e.isFolder)
        {
            if (!walkFolder(e.file, seen, visit))
                return false;
        }
        else if (!visit(e.file, e.size))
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

// Charges an archive and the whole search together, or neither. With 200 MiB already taken from an
// archive, a further 100 MiB would make 300, over its 256: the archive is marked -1 and refuses
// even small requests from then on, while other archives can still draw on what is left of the 512
// MiB in all.
bool Search::take(const juce::File& archive, juce::int64 bytes)
{
    if (spent)
        return false;
    // A path not met before starts at 0. The key is the path as given, so two links to one archive
    // have an allowance each, and only the total over all archives bounds them together.
    auto& taken = archives[archive.getFullPathName()];
    if (taken >= 0 && taken + bytes > kMaxInflatedPerArchive)
    {
        taken = -1;
        juce::Logger::writeToLog("Skipped the rest of " + archive.getFullPathName() + ": it inflates to more than " +
                                 juce::String(kMaxInflatedPerArchive >> 20) + " MiB");
    }
    if (taken < 0)
        return false;
    // Checked after the archive's own bound, so one oversized archive is dropped alone and does
    // not end the reading of the others. Once this bound is passed, spent refuses each later
    // request at the top.
    if (inflated + bytes > kMaxInflatedBytes)
    {
        spent = true;
        juce::Logger::writeToLog("Skipped the rest of the archives searched: they inflate to more than " +
                                 juce::String(kMaxInflatedBytes >> 20) + " MiB");
        return false;
    }
    taken += bytes;
    inflated += bytes;
    return true;
}

namespace
{
// Bytes read between two looks at a request to stop.
constexpr size_t kPieceBytes = 1 << 20;

// Opens a regular file for reading: without blocking, and checked on the open descriptor, so a
// pipe swapped in after a check can never stall a read. -1 for anything else.
int openRegular(const juce::File& file, struct stat& st)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // fstat looks at what was really opened, which a check by path cannot promise. It also fills
    // st, whose size the callers rely on.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly size bytes, a piece at a time; false at the end of the file, on an error, or
// when stoppable and a request to stop comes first.
bool readExactly(int fd, char* into, size_t size, bool stoppable)
{
    for (size_t got = 0; got < size;)
    {
        const auto n = ::read(fd, into + got, std::min(kPieceBytes, size - got));
        // A read of 0 bytes means the file is now shorter than the size it was opened with. The
        // request to stop is looked at after each piece, so it waits for one read of at most 1
        // MiB.
        if (n <= 0 || (stoppable && Search::stopped()))
            return false;
        got += (size_t)n;
    }
    return true;
}

// A regular file's bytes through a descriptor opened as openRegular opens it, so an archive
// swapped for a pipe after a listing is never blocked on: it is empty then.
class RegularFileStream : public juce::InputStream
{
public:
    explicit RegularFileStream(const juce::File& file)
    {
        struct stat st{};
        fd = openRegular(file, st);
        // A failed open gives length 0, so the zip reader sees an empty stream and finds no
        // entries.
        length = fd < 0 ? 0 : (juce::int64)st.st_size;
    }
    ~RegularFileStream() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override
    {
        // Clamped and not refused: a position below 0 becomes 0 and one past the end becomes
        // length, so getPosition tells where the next read really starts.
        position = juce::jlimit<juce::int64>(0, length, newPosition);
        return true;
    }
    int read(void* into, int bytes) override
    {
        if (fd < 0 || bytes <= 0)
            return 0;
        // pread takes the position from this object and leaves the descriptor's own offset alone,
        // so position is the one place that says where the stream stands. An error reads as 0
        // bytes, like the end of the file.
        const auto n = ::pread(fd, into, (size_t)bytes, (off_t)position);
        if (n <= 0)
            return 0;
        position += n;
        return (int)n;
    }

private:
    int fd = -1;
    juce::int64 length = 0, position = 0;
};
}

bool readFile(const juce::File& file, juce::MemoryBlock& out, juce::int64 maxBytes, const Search* search)
{
    struct stat st{};
    const int fd = openRegular(file, st);
    if (fd < 0)
        return false;
    // The size is compared before any memory is set aside for it, and comes from the open
    // descriptor.
    bool ok = st.st_size <= maxBytes;
    // Gathered apart from out, which is changed only once the whole file has been read.
    juce::MemoryBlock bytes;
    if (ok)
    {
        bytes.setSize((size_t)st.st_size);
        // search only says that a request to stop applies; plain file reads are not charged to its
        // bounds. An empty file needs no read and succeeds with an empty block.
        ok = readExactly(fd, static_cast<char*>(bytes.getData()), bytes.getSize(), search != nullptr);
    }
    ::close(fd);
    if (ok)
        out = std::move(bytes);
    return ok;
}

bool sameContent(const juce::File& a, const juce::File& b)
{
    struct stat sa{}, sb{};
    const int fa = openRegular(a, sa);
    const int fb = fa < 0 ? -1 : openRegular(b, sb);
    // Files of different sizes are told apart without reading a byte; two empty files are the
    // same, as the loop below then never runs.
    bool same = fa >= 0 && fb >= 0 && sa.st_size == sb.st_size;
    if (same)
    {
        std::vector<char> pa(kPieceBytes), pb(kPieceBytes);
        for (juce::int64 left = sa.st_size; same && left > 0;)
        {
            const auto n = (size_t)std::min<juce::int64>(left, (juce::int64)kPieceBytes);
            same = readExactly(fa, pa.data(), n, true) && readExactly(fb, pb.data(), n, true) &&
                   std::memcmp(pa.data(), pb.data(), n) == 0;
            left -= (juce::int64)n;
        }
    }
    for (const int fd : {fa, fb})
        if (fd >= 0)
            ::close(fd);
    return same;
}

bool copyFile(const juce::File& from, const juce::File& to)
{
    // A piece at a time: closing a card during a large zip's copy waits for one piece only.
    struct stat st{};
    const int in = openRegular(from, st);
    if (in < 0)
        return false;
    // O_EXCL makes the check for an existing target and its creation one step. An existing target
    // leaves out at -1, so the clean-up below, which deletes only when out was opened, cannot
    // remove a file this call did not create.
    const int out = ::open(to.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    if (ok)
    {
        std::vector<char> piece(kPieceBytes);
        for (;;)
        {
            if (Search::stopped())
            {
                ok = false;
                break;
            }
            const auto n = ::read(in, piece.data(), piece.size());
            if (n <= 0)
            {
                // The copy runs until read gives 0, not up to the size seen at opening, so only 0
                // is a good end; a negative count is an error.
                ok = n == 0;
                break;
            }
            // write may accept fewer bytes than offered; the rest of the piece is offered again
            // from where it stopped.
            for (ssize_t put = 0; ok && put < n;)
            {
                const auto w = ::write(out, piece.data() + put, size_t(n - put));
                ok = w > 0;
                put += ok ? w : 0;
            }
            if (!ok)
                break;
        }
    }
    if (out >= 0)
    {
        // close stands first so that it runs even when the copy has already failed. Its result
        // counts, because some file systems report a failed write only at closing.
        ok = ::close(out) == 0 && ok;
        if (!ok)
            to.deleteFile();
    }
    ::close(in);
    return ok;
}

void walk(const juce::File& root, const std::function<bool(const juce::File&, juce::int64)>& visit)
{
    // Lives for one walk, so a later walk visits the same folders again.
    std::set<FolderId> seen;
    walkFolder(root, seen, visit);
}

juce::Array<juce::File> filesIn(const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const auto& e : list(folder))
        if (!e.isFolder)
            files.add(e.file);
    return files;
}

namespace
{
// Put together byte by byte, so neither the alignment of b nor the byte order of the processor
// matters: 50 4b 05 06 gives 0x06054b50.
uint32_t little32(const uint8_t* b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint16_t little16(const uint8_t* b)
{
    return uint16_t(b[0] | (b[1] << 8));
}

// The central directory's position and record count, found exactly as the framework's zip reader
// finds them, so that its records line up with the reader's entries.
juce::int64 centralDirectory(juce::InputStream& input, int& numEntries)
{
    juce::BufferedInputStream in(input, 8192);
    in.setPosition(in.getTotalLength());
    auto pos = in.getPosition();
    const auto lowestPos = std::max((juce::int64)0, pos - 1048576);
    uint8_t buffer[32] = {};
    while (pos > lowestPos)
    {
        in.setPosition(pos - 22);
        pos = in.getPosition();
        // The scan steps back 22 bytes at a time. The first bytes of the window just searched,
        // which follow this one in the file, are put behind it, so a signature across the edge is
        // still found: one starting at index 20 has two bytes here and two at 22 and 23.
        std::memcpy(buffer + 22, buffer, 4);
        if (in.read(buffer, 22) != 22)
            return 0;
        for (int i = 0; i < 22; ++i)
        {
            if (little32(buffer + i) != 0x06054b50)
                continue;
            in.setPosition(pos + i);
            in.read(buffer, 22);
            numEntries = little16(buffer + 10);
            auto offset = (juce::int64)little32(buffer + 16);
            // Accepts a directory that begins 4 bytes before the stated offset: if 1000 holds no
            // record signature but 996 does, 996 is used. When neither does, the stated offset
            // stands.
            if (offset >= 4)
            {
                in.setPosition(offset);
                if (in.readInt() != 0x02014b50)
                {
                    in.setPosition(offset - 4);
                    if (in.readInt() == 0x02014b50)
                        offset -= 4;
                }
            }
            return offset;
        }
    }
    return 0;
}

// Per record: the local entry offset, stored or deflated, and both sizes; records that share all
// four read the same bytes. Empty when the records cannot be lined up with the reader's entries.
std::vector<juce::int64> bodiesOf(juce::InputStream& in, int expected, std::vector<bool>& namesOk)
{
    std::vector<juce::int64> bodies;
    namesOk.assign((size_t)expected, false);
    int numEntries = 0;
    const auto start = centralDirectory(in, numEntries);
    if (start < 0 || start >= in.getTotalLength())
        return bodies;
    juce::MemoryBlock header;
    const auto size = (size_t)(in.getTotalLength() - start);
    in.setPosition(start);
    if (in.readIntoMemoryBlock(header, (ssize_t)size) != size)
        return bodies;

    std::map<std::tuple<uint32_t, bool, uint32_t, uint32_t>, juce::int64> ids;
    const auto* b = static_cast<const uint8_t*>(header.getData());
    size_t pos = 0;
    for (int i = 0; i < numEntries; ++i)
    {
        // 46 bytes is the fixed part of a record. Stopping at a record that is cut off leaves
        // fewer bodies than expected, which the check after the loop catches.
        if (pos + 46 > size)
            break;
        const auto* r = b + pos;
        const size_t nameLength = little16(r + 28);
        if (pos + 46 + nameLength > size)
            break;
        const auto key = std::make_tuple(little32(r + 42), little16(r + 10) != 0, little32(r + 20), little32(r + 24));
        // The end record may count more records than the reader has entries, and namesOk holds
        // only expected places.
        if (i < expected)
            namesOk[(size_t)i] = xml::isValidUtf8(r + 46, nameLength);
        // Ids count up in order of first appearance, and a key met before keeps its id: records
        // with keys A, B, A get 0, 1, 0.
        bodies.push_back(ids.emplace(key, (juce::int64)ids.size()).first->second);
        // The name, extra field and comment follow the fixed part: lengths 8, 0 and 4 put the next
        // record 58 bytes on. The sum may pass the end, which the next turn checks before reading.
        pos += 46 + nameLength + little16(r + 30) + little16(r + 32);
    }
    if ((int)bodies.size() != expected)
    {
        // An unknown body is never taken as shared or as read. As the names are marked unsound
        // too, the constructor blanks each entry, and such an archive offers nothing to read.
        bodies.assign((size_t)expected, -1);
        namesOk.assign((size_t)expected, false);   // the records do not line up: no name is known sound
    }
    return bodies;
}
}

// source must stay declared before zip in the class: zip is built on the stream it points to, and
// is destroyed before it.
Archive::Archive(const juce::File& f, Search& s)
    : file(f), search(s), source(std::make_unique<RegularFileStream>(f)), zip(*source)
{
    std::vector<bool> namesOk;
    bodies = bodiesOf(*source, zip.getNumEntries(), namesOk);
    std::map<juce::int64, int> firstSeen;
    int skipped = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto body = bodies[(size_t)i];
        // emplace keeps the first index stored for an id, so bodies 0, 1, 0 give 0, 1, 0 here; an
        // unknown body stands for itself.
        firstOfBody.push_back(body < 0 ? i : firstSeen.emplace(body, i).first->second);
        entries.push_back(*zip.getEntry(i));
        if (!namesOk[(size_t)i])
        {
            // Only this copy is blanked. The entry keeps its place, so an index means the same
            // entry here, in bodies and in the zip reader.
            entries.back().filename = {};
            entries.back().uncompressedSize = -1;
            ++skipped;
        }
    }
    if (skipped > 0)
        juce::Logger::writeToLog("Skipped " + juce::String(skipped) + " entries of " + file.getFullPathName() +
                                 " whose names are not valid UTF-8");
}

bool Archive::bodyRead(int index) const
{
    const auto body = bodies[(size_t)index];
    return body >= 0 && read_.count(body) != 0;
}

bool Archive::read(int index, juce::MemoryBlock& out)
{
    const auto declared = entry(index).uncompressedSize;
    // The order matters: a negative size must not reach take, where it would lower the totals, and
    // take comes last so that a read refused for another reason is not charged.
    if (declared < 0 || Search::stopped() || !search.take(file, declared))
        return false;
    // Marked before inflating, so bodyRead also reports a body whose read then fails, and its
    // charge is not given back.
    if (bodies[(size_t)index] >= 0)
        read_.insert(bodies[(size_t)index]);
    return readEntry(zip, index, out);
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
        // Never asks past the declared size: 100000 bytes come as 65536 and then 34464. A declared
        // size of 0 skips the loop and succeeds with an empty block.
        const auto want = (int)std::min<juce::int64>((juce::int64)sizeof(buffer), declared - (juce::int64)bytes.getDataSize());
        const int got = in->read(buffer, want);
        if (got <= 0 || Search::stopped())
            return false;
        bytes.write(buffer, (size_t)got);
    }
    out = bytes.getMemoryBlock();
    return true;
}
}
