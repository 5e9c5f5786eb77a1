#include "host/Settings.h"

#include "host/Roms.h"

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

struct LockedSettings : private SettingsLockHolder, public juce::PropertiesFile
{
    explicit LockedSettings(const juce::File& file) : juce::PropertiesFile(file, settingsOptions()) {}
};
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
