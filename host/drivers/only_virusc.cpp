/*
 * Supplies a catalogue of one machine under this build's name, unless an override replaces the
 * whole list.
 */
#include "host/Catalogue.h"
#include "host/Version.h"
#include "host/drivers/virusc.h"

namespace pelko
{
const std::vector<MachineInfo>& machines()
{
    if (const auto* replaced = detail::catalogueOverride())
        return *replaced;
    static const std::vector<MachineInfo> catalogue{withPluginName(drivers::virusc(), kBuildName)};
    return catalogue;
}
}
