/*
 * Sets the artwork prefix of a catalogue entry; a null name empties it.
 */
#include "host/MachineInfo.h"

namespace pelko
{
MachineInfo withPluginName(MachineInfo info, const char* pluginName)
{
    info.artwork.prefix = pluginName != nullptr ? juce::String(pluginName) : juce::String();
    return info;
}
}
