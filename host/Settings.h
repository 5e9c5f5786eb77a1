#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace pelko
{
// Keys of the host settings file; the per-machine keys are followed by the machine id,
// the update keys by the build name.
namespace keys
{
inline constexpr const char* romFolder = "romFolder";
inline constexpr const char* romFolderOf = "romFolder.";
inline constexpr const char* romPromptAnswered = "romPromptAnswered.";
inline constexpr const char* updateCheck = "updateCheck";
inline constexpr const char* updateCheckedAt = "updateCheckedAt";
inline constexpr const char* latestJson = "latestJson";
inline constexpr const char* latestVersion = "latestVersion";
inline constexpr const char* latestUrl = "latestUrl";
inline constexpr const char* updateSkipped = "updateSkipped.";
inline constexpr const char* updatePoppedUp = "updatePoppedUp.";
inline constexpr const char* stateFile = "stateFile";
}

// The folder "Pelko" in the user's application-data folder; holds the settings file and
// the default ROM folder.
juce::File settingsFolder();

// Opens the host settings file anew, through the XML gate (a missing, unreadable or refused
// file opens empty). Each change is written at once.
// The message thread and the update-check thread both read-modify-write the file, so
// each object holds a process-wide lock from its opening until it is destroyed (after
// its final save): change, save, and release it at once; never keep one across a wait.
std::unique_ptr<juce::PropertiesFile> settings();

// The standalone window's own settings file (its audio setup and the session it restores at
// start), read through the XML gate like ours and written at every change; a value the framework
// would read as XML passes the gate too, and a session whose base64 declares more bytes than it
// carries is left out. Not locked: one object lives as long as the window.
std::unique_ptr<juce::PropertiesFile> windowSettings(const juce::File& file);

bool romPromptAnswered(const juce::String& machineId);
void setRomPromptAnswered(const juce::String& machineId, bool answered);

// Times in the settings: whole milliseconds since 1970-01-01 00:00 UTC as decimal text.
juce::int64 nowMillis();
juce::int64 readMillis(const juce::String& text);   // leading digits only; empty reads 0

// Redirections for tests; nothing in the application sets them.
namespace testhooks
{
void setSettingsFile(const juce::File& file);       // empty: the default file
void setRomFolderOverride(const juce::File& folder); // empty: the stored folder choices
}
}
