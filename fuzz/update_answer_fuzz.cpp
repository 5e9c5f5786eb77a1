// The update check's answer as the settings file keeps it, read when the editor opens. What the JSON depth
// gate lets through never nests deeper than it allows.
#include "host/Settings.h"
#include "host/Updates.h"

#include <cstdint>
#include <cstdlib>

namespace
{
int depthOf(const juce::var& v)
{
    int deepest = 0;
    if (const auto* items = v.getArray())
        for (const auto& item : *items)
            deepest = std::max(deepest, depthOf(item));
    else if (auto* object = v.getDynamicObject())
        for (const auto& property : object->getProperties())
            deepest = std::max(deepest, depthOf(property.value));
    else
        return 0;
    return deepest + 1;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never shut down: at exit that would run after the framework's own statics are gone.
    juce::initialiseJuce_GUI();
    auto folder = juce::File::createTempFile("-pelko-update-fuzz");
    folder.createDirectory();
    pelko::testhooks::setSettingsFile(folder.getChildFile("Pelko.settings"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As the checker turns the bytes it read into text.
    juce::MemoryOutputStream body;
    body.write(data, size);
    const auto text = body.toString();

    if (pelko::updates::nestingWithin(text, pelko::updates::kMaxJsonDepth))
    {
        juce::var parsed;
        if (juce::JSON::parse(text, parsed).wasOk() && depthOf(parsed) > pelko::updates::kMaxJsonDepth)
            std::abort();
    }
    pelko::settings()->setValue(pelko::keys::latestJson, text);
    (void)pelko::updates::newer();
    return 0;
}
