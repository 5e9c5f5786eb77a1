#pragma once

#include <cstdint>
#include <string>

namespace dsp56k
{
	// Support for an external profiler of generated code. No profiler is ever detected here, so the
	// listing writer stays off.
	class JitProfilingSupport
	{
	public:
		static bool isBeingProfiled() { return false; }

		// The folder the block listings would go to, or empty when writing must not happen: never the
		// file-system root, and never when no folder is given.
		static std::string listingFolder(const std::string& _requested);
	};
}
