// The machine's saved state: the input is the bytes a host hands back or, when they do not begin with the
// framework's binary-XML magic number, the XML text such bytes carry. A state that loads saves and loads again
// to the same bytes.
#include "virusc/PluginProcessor.h"

#include "quiet_juce.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint32_t kBinaryXmlMagic = 0x21324356;

VirusCProcessor* g_processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startJuceQuietly();
    // Without firmware no board is built, so a loaded state costs no boot.
    g_processor = new VirusCProcessor(nullptr, {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    juce::MemoryBlock state;
    uint32_t magic = 0;
    if (size >= 4)
        std::memcpy(&magic, data, 4);
    if (magic == kBinaryXmlMagic)
        state.append(data, size);
    else
    {
        const auto length = uint32_t(size + 1);
        state.append(&kBinaryXmlMagic, 4);
        state.append(&length, 4);
        state.append(data, size);
        state.append("", 1);
    }
    if (state.getSize() > size_t(INT32_MAX))
        return 0;

    g_processor->setStateInformation(state.getData(), int(state.getSize()));
    juce::MemoryBlock saved, again;
    g_processor->getStateInformation(saved);
    g_processor->setStateInformation(saved.getData(), int(saved.getSize()));
    g_processor->getStateInformation(again);
    if (again != saved)
        std::abort();
    return 0;
}
