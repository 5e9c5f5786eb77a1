// The host settings file: the input is the file as a user's disk may hold it.
#include "host/Roms.h"
#include "host/Settings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
juce::File g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never shut down: at exit that would run after the framework's own statics are gone.
    juce::initialiseJuce_GUI();
    auto folder = juce::File::createTempFile("-pelko-settings-fuzz");
    folder.createDirectory();
    g_file = folder.getChildFile("Pelko.settings");
    pelko::testhooks::setSettingsFile(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_file.replaceWithData(data, size);
    {
        auto s = pelko::settings();
        const auto& values = s->getAllProperties();
        for (int i = 0; i < values.size(); ++i)
            (void)s->getValue(values.getAllKeys()[i]).length();
    }
    (void)pelko::romPromptAnswered("virusc");
    (void)pelko::romfolder::location("virusc");
    // A change writes the file again, in our format, and the next object reads it back.
    pelko::setRomPromptAnswered("virusc", true);
    if (!pelko::romPromptAnswered("virusc"))
        std::abort();
    // Whatever text is stored, as a value or a name (or refused as too large), the file reads back.
    // Any code point below U+200000 (surrogates and values past U+10FFFF included), three bytes each: the
    // framework's text cannot hold more, nor malformed UTF-8 (copying that overruns its buffer).
    std::vector<juce::juce_wchar> chars;
    for (size_t i = 0; i + 2 < std::min<size_t>(size, 3 * 16384); i += 3)
        if (const auto c = juce::juce_wchar(((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]) & 0x1FFFFF); c != 0)
            chars.push_back(c);
    chars.push_back(0);
    const juce::String text(juce::CharPointer_UTF32(chars.data()));
    {
        auto s = pelko::settings();
        s->setValue("latestJson", text);
        s->setValue("n" + text, "v");
    }
    {
        auto s = pelko::settings();
        if (!s->getBoolValue("romPromptAnswered.virusc"))
            std::abort();
    }
    // An unreadable input was kept aside: not for the next one.
    for (const auto& f : g_file.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*.unreadable"))
        f.deleteFile();
    return 0;
}
