// The host's saved state, as a host hands it back. No ROM is in reach, so the state of a machine is kept
// pending and must be written again exactly as it was read.
#include "host/HostState.h"
#include "host/PelkoProcessor.h"
#include "host/Settings.h"

#include "quiet_juce.h"

#include <cstdint>
#include <cstdlib>

namespace
{
PelkoProcessor* g_host = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startJuceQuietly();
    auto folder = juce::File::createTempFile("-pelko-hoststate-fuzz");
    folder.getChildFile("roms").createDirectory();
    pelko::testhooks::setSettingsFile(folder.getChildFile("Pelko.settings"));
    pelko::testhooks::setRomFolderOverride(folder.getChildFile("roms"));
    g_host = new PelkoProcessor();
    if (g_host->machine != nullptr)
        std::abort();   // a ROM was found after all: the pending path would not run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(INT32_MAX))
        return 0;
    g_host->setStateInformation(data, int(size));
    juce::MemoryBlock written;
    g_host->getStateInformation(written);

    pelko::hoststate::Contents contents;
    if (pelko::hoststate::read(data, size, contents).isEmpty() && contents.machine.isNotEmpty() &&
        written != pelko::hoststate::write(contents.machine, contents.state))
        std::abort();
    return 0;
}
