#include "host/Settings.h"

#include "host/FileWalk.h"
#include "host/Roms.h"
#include "virusc/XmlGate.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace pelko
{
namespace
{
juce::File g_settingsFile;
juce::File g_override;               // every machine's ROM folder while set
std::set<juce::String> g_answered;   // prompt flags while the ROM folder is overridden
std::map<juce::String, juce::File> g_unstored;   // folders chosen this run that the file could not keep

juce::CriticalSection& settingsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Pelko";
    o.filenameSuffix = ".settings";
    o.folderName = "Pelko";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = 3000;
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.processLock = nullptr;
    return o;
}

// Taken before the properties are loaded and let go after the destructor's final save,
// hence a base class listed ahead of juce::PropertiesFile.
struct SettingsLockHolder
{
    SettingsLockHolder() { settingsLock().enter(); }
    ~SettingsLockHolder() { settingsLock().exit(); }
    SettingsLockHolder(const SettingsLockHolder&) = delete;
    SettingsLockHolder& operator=(const SettingsLockHolder&) = delete;
};

// The file holds a few short keys and one update answer of at most 64 KB; its format nests two
// levels (a value the framework took for XML was stored as a child element, one level more).
// The writer keeps to the same bound, so whatever is stored reads back.
constexpr xml::Limits kSettingsLimits{1024 * 1024, 16};

void appendUtf8(std::string& out, juce::juce_wchar c)
{
    char bytes[4];
    const auto n = juce::CharPointer_UTF8::getBytesRequiredFor(c);
    juce::CharPointer_UTF8(bytes).write(c);
    out.append(bytes, n);
}

// Appends the text as an attribute value that reads back as it was: XML holds no control characters
// but tab and line ends (not even as references), no U+FFFE or U+FFFF, and UTF-8 no surrogates or
// values past U+10FFFF; each of those is stored as U+FFFD. One pass: a value may be a megabyte.
void appendStorable(std::string& out, const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = (juce::uint32)p.getAndAdvance();
        switch (c)
        {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '"': out += "&quot;"; continue;
            // Written as references so that no reader folds them to blanks.
            case '\t': out += "&#9;"; continue;
            case '\n': out += "&#10;"; continue;
            case '\r': out += "&#13;"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        appendUtf8(out, (juce::juce_wchar)c);
    }
}

// The framework's properties format, as its own writer lays it out.
std::string propertiesText(const juce::StringPairArray& values)
{
    const auto& names = values.getAllKeys();
    const auto& texts = values.getAllValues();
    size_t size = 64;
    for (int i = 0; i < values.size(); ++i)
        size += names[i].getNumBytesAsUTF8() + texts[i].getNumBytesAsUTF8() + 32;
    std::string out;
    out.reserve(size);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (int i = 0; i < values.size(); ++i)
    {
        out += "  <VALUE name=\"";
        appendStorable(out, names[i]);
        out += "\" val=\"";
        appendStorable(out, texts[i]);
        out += "\"/>\n";
    }
    out += "</PROPERTIES>\n";
    return out;
}

// The framework's own loading parses the file with its unsafe XML reader (and follows any DOCTYPE
// link, a pipe or /dev/zero included), and its saving parses every value as XML. So the framework
// object is given no file: this class reads the file through the XML gate and writes it itself,
// in the framework's format, at every change (so save-if-needed finds nothing left to write and
// reports true; after a failed write it reports false, and the destructor tries once more).
// A value that check refuses is left out as the file is read; a file that cannot be read is kept
// aside, never overwritten; a change that would make the file larger than the reader takes is refused.
class GatedSettings : public juce::PropertiesFile
{
public:
    using Check = bool (*)(const juce::String& name, juce::String& value);

    GatedSettings(const juce::File& f, const xml::Limits& limits, Check check)
        : juce::PropertiesFile(juce::File(), settingsOptions()), file(f), limits(limits)
    {
        // A missing file opens as an empty set of keys, and so does an unreadable one, once kept aside.
        juce::MemoryBlock bytes;
        if (!files::readFile(file, bytes, (juce::int64)limits.maxBytes))
        {
            if (file.existsAsFile())
                keepAside("it is not a readable file of at most " + juce::String((juce::int64)limits.maxBytes) + " bytes");
            return;
        }
        if (bytes.isEmpty())
            return;
        // Gathered first, the last of a name winning: adding one by one looks every name up again.
        std::unordered_map<juce::String, juce::String> read;
        juce::String why;
        if (!xml::readProperties(bytes.getData(), bytes.getSize(), limits,
                                 [&](const juce::String& name, const juce::String& value) {
                                     auto v = value;
                                     if (check == nullptr || check(name, v))
                                         read[name] = std::move(v);
                                 },
                                 &why))
        {
            keepAside(why);
            return;
        }
        getAllProperties().addUnorderedMap(read);
        written = getAllProperties();
    }

    ~GatedSettings() override
    {
        // A failed write is ignored: the change is lost.
        if (needsToBeSaved() && write())
            setNeedsToBeSaved(false);
    }

protected:
    void propertyChanged() override { setNeedsToBeSaved(!write()); }

private:
    bool write()
    {
        std::string text;
        {
            const juce::ScopedLock sl(getLock());
            text = propertiesText(getAllProperties());
            if (text.size() > limits.maxBytes)
            {
                refuseChange();
                return true;   // the file on disk holds what the object holds again
            }
        }
        if (unreadableStays || file == juce::File() || file.isDirectory() ||
            !file.getParentDirectory().createDirectory().wasOk() ||
            !file.replaceWithData(text.data(), text.size()))
        {
            if (!writeFailureSaid && file != juce::File())
                juce::Logger::writeToLog("Couldn't write " + file.getFullPathName() + ": the change is not stored");
            writeFailureSaid = true;
            return false;
        }
        const juce::ScopedLock sl(getLock());
        written = getAllProperties();
        return true;
    }

    // Every writer stores one change and writes at once, so what differs from the last write is that change.
    void refuseChange()
    {
        auto& values = getAllProperties();
        std::map<juce::String, juce::String> before;
        for (int i = 0; i < written.size(); ++i)
            before.emplace(written.getAllKeys()[i], written.getAllValues()[i]);
        juce::String name;
        for (int i = 0; i < values.size() && name.isEmpty(); ++i)
        {
            const auto it = before.find(values.getAllKeys()[i]);
            if (it == before.end() || it->second != values.getAllValues()[i])
                name = values.getAllKeys()[i];
        }
        values = written;
        juce::Logger::writeToLog("Couldn't store the setting \"" + name + "\": " + file.getFullPathName() +
                                 " would be larger than " + juce::String((juce::int64)limits.maxBytes) + " bytes");
    }

    void keepAside(const juce::String& why)
    {
        const auto aside = file.getSiblingFile(file.getFileName() + ".unreadable").getNonexistentSibling();
        const bool kept = file.moveFileTo(aside);
        unreadableStays = !kept;
        juce::Logger::writeToLog("Couldn't read " + file.getFullPathName() + " (" + why + "); " +
                                 (kept ? "kept it as " + aside.getFullPathName() : juce::String("left it as it is")) +
                                 " and started with default settings");
    }

    juce::File file;
    xml::Limits limits;
    juce::StringPairArray written{false};   // what the file holds: read from it or written last
    bool unreadableStays = false;           // an unreadable file that could not be kept aside is not written over
    bool writeFailureSaid = false;
};

class LockedSettings : private SettingsLockHolder, public GatedSettings
{
public:
    explicit LockedSettings(const juce::File& f) : GatedSettings(f, kSettingsLimits, nullptr) {}
};

// The window's file holds the session the framework's standalone holder restores at start, in
// base64, and its audio setup, as XML: up to the machine's largest state, a third larger.
constexpr xml::Limits kWindowSettingsLimits{4 * 1024 * 1024, 16};
constexpr const char* kWindowSession = "filterState";   // the holder's keys
constexpr const char* kWindowAudioSetup = "audioSetup";

// The holder reads an XML value with the framework's reader, so only the gate's plain rewrite of
// it is kept; and the framework reserves the byte count a base64 value declares before reading
// it, so the session must declare no more than its characters carry.
bool windowValue(const juce::String& name, juce::String& value)
{
    if (name == kWindowAudioSetup || value.trimStart().startsWithChar('<'))
    {
        const auto text = value.toStdString();
        value = xml::canonical(text.data(), text.size(), kWindowSettingsLimits);
        return value.isNotEmpty();
    }
    if (name != kWindowSession)
        return true;
    const int dot = value.indexOfChar('.');
    const auto count = value.substring(0, dot);
    if (dot <= 0 || dot > 10 || !count.containsOnly("0123456789"))
        return false;
    const auto bytes = (juce::int64)count.getLargeIntValue();
    return (bytes * 8 + 5) / 6 == (juce::int64)(value.length() - dot - 1);
}
}

std::unique_ptr<juce::PropertiesFile> windowSettings(const juce::File& file)
{
    return std::make_unique<GatedSettings>(file, kWindowSettingsLimits, windowValue);
}

juce::File settingsFolder()
{
    // The application-data folder stands where macOS has "Application Support".
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Pelko");
}

std::unique_ptr<juce::PropertiesFile> settings()
{
    const juce::File file = g_settingsFile != juce::File()
                                ? g_settingsFile
                                : settingsFolder().getChildFile("Pelko").withFileExtension(".settings");
    return std::make_unique<LockedSettings>(file);
}

bool romPromptAnswered(const juce::String& machineId)
{
    if (romfolder::overridden())
        return g_answered.count(machineId) != 0;
    return settings()->getBoolValue(keys::romPromptAnswered + machineId, false);
}

void setRomPromptAnswered(const juce::String& machineId, bool answered)
{
    if (romfolder::overridden())
    {
        if (answered)
            g_answered.insert(machineId);
        else
            g_answered.erase(machineId);
        return;
    }
    auto s = settings();
    s->setValue(keys::romPromptAnswered + machineId, juce::var(answered));
    s->saveIfNeeded();
}

juce::int64 nowMillis()
{
    return juce::Time::currentTimeMillis();
}

juce::int64 readMillis(const juce::String& text)
{
    return text.getLargeIntValue();
}

namespace romfolder
{
juce::File overrideFolder()
{
    return g_override;
}

bool overridden()
{
    return g_override != juce::File();
}

juce::File unstoredChoice(const juce::String& key)
{
    const auto it = g_unstored.find(key);
    return it != g_unstored.end() ? it->second : juce::File();
}

void setUnstoredChoice(const juce::String& key, const juce::File& folder)
{
    if (folder == juce::File())
        g_unstored.erase(key);
    else
        g_unstored[key] = folder;
}
}

namespace testhooks
{
void setSettingsFile(const juce::File& file)
{
    g_settingsFile = file;
}

void setRomFolderOverride(const juce::File& folder)
{
    g_override = folder;
    g_answered.clear();
    g_unstored.clear();
}
}
}
