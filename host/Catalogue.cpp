/*
 * Finds machines by exact id in the list machines() gives, and keeps the atomic pointer through
 * which a test puts another list in its place.
 */
#include "host/Catalogue.h"

#include <atomic>

namespace pelko
{
namespace
{
std::atomic<const std::vector<MachineInfo>*> g_catalogue{nullptr};
}

const MachineInfo* findMachine(const juce::String& id)
{
    for (const auto& info : machines())
        if (info.id == id)
            return &info;
    return nullptr;
}

void testhooks::setCatalogue(const std::vector<MachineInfo>* catalogue)
{
    g_catalogue.store(catalogue);
}

const std::vector<MachineInfo>* detail::catalogueOverride()
{
    return g_catalogue.load();
}
}
