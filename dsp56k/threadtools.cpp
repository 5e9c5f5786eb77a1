#include "threadtools.h"

#include <pthread.h>

namespace dsp56k
{
	void Profiler::setThreadName(const std::string&)
	{
	}

	void Profiler::beginEvent(const char*, const char*)
	{
	}

	void Profiler::endEvent()
	{
	}

	void ThreadTools::setCurrentThreadName(const std::string& _name)
	{
		// Linux refuses names longer than 15 characters plus the terminator
		const std::string osName = _name.substr(0, 15);
		pthread_setname_np(pthread_self(), osName.c_str());

		Profiler::setThreadName(_name);
	}
}
