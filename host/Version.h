#pragma once

namespace pelko
{
// The build's identity texts. PELKO_VERSION comes from the CMake project version, so the
// version text and the project version cannot drift apart.
inline constexpr const char* kBuildName = "tovrimandeska";
inline constexpr const char* kVersion = PELKO_VERSION;
inline constexpr const char* kChannel = "beta";
}
