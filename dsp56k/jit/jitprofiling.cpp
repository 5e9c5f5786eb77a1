#include "dsp56k/jit/jitprofiling.h"

#include <filesystem>

namespace dsp56k
{
	std::string JitProfilingSupport::listingFolder(const std::string& _requested)
	{
		if(_requested.empty())
			return {};
		std::error_code ec;
		const auto p = std::filesystem::weakly_canonical(std::filesystem::path(_requested), ec);
		if(ec || p.empty() || p == p.root_path())
			return {};
		return p.string();
	}
}
