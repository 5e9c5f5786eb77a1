#include "host/Settings.h"

#include "host/FileWalk.h"
#include "host/Roms.h"
#include "virusc/XmlGate.h"

#include <set>

namespace pelko
{
namespace
{
juce::File g_settingsFile;
juce::File g_override;               // every machine's ROM folder while set
std::set<juce::String> g_answered;   // prompt flags while the ROM folder is overridden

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
constexpr xml::Limits kSettingsLimits{1024 * 1024, 16};

// XML cannot hold control characters other than tab and line ends, even as references: a file
// holding one would be refused whole when read back, so they are stored as U+FFFD.
juce::String storable(const juce::String& text)
{
    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool allowed = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
        out += allowed && c != 0xFFFE && c != 0xFFFF ? c : (juce::juce_wchar)0xFFFD;
    }
    return out;
}

// The framework's own loading parses the file with its unsafe XML reader (and follows any DOCTYPE
// link, a pipe or /dev/zero included), and its saving parses every value as XML. So the framework
// object is given no file: this class reads the file through the XML gate and writes it itself,
// in the framework's format, at every change (so save-if-needed finds nothing left to write and
// reports true; after a failed write it reports false, and the destructor tries once more).
// A value that check refuses is left out as the file is read.
class GatedSettings : public juce::PropertiesFile
{
public:
    using Check = bool (*)(const juce::String& name, juce::String& value);

    GatedSettings(const juce::File& f, const xml::Limits& limits, Check check)
        : juce::PropertiesFile(juce::File(), settingsOptions()), file(f)
    {
        // A missing, unreadable or refused file opens as an empty set of keys.
        juce::MemoryBlock bytes;
        if (!files::readFile(file, bytes, (juce::int64)limits.maxBytes))
            return;
        const auto doc = xml::parse(bytes, limits);
        if (doc == nullptr || !doc->hasTagName("PROPERTIES"))
            return;
        auto& values = getAllProperties();
        for (auto* e : doc->getChildWithTagNameIterator("VALUE"))
        {
            const auto name = e->getStringAttribute("name");
            if (name.isEmpty())
                continue;
            const auto* child = e->getFirstChildElement();
            auto value = child != nullptr ? child->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                          : e->getStringAttribute("val");
            if (check == nullptr || check(name, value))
                values.set(name, value);
        }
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
        juce::XmlElement doc("PROPERTIES");
        {
            const juce::ScopedLock sl(getLock());
            const auto& values = getAllProperties();
            for (int i = 0; i < values.size(); ++i)
            {
                auto* e = doc.createNewChildElement("VALUE");
                e->setAttribute("name", storable(values.getAllKeys()[i]));
                e->setAttribute("val", storable(values.getAllValues()[i]));
            }
        }
        return file != juce::File() && !file.isDirectory() && file.getParentDirectory().createDirectory().wasOk() &&
               doc.writeTo(file, {});
    }

    juce::File file;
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
}
}
}
