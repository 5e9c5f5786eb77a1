#pragma once

#include <string>

namespace dsp56k
{
	// Hooks for an external profiler; they do nothing in this program.
	class Profiler
	{
	public:
		static void setThreadName(const std::string& _name);
		static void beginEvent(const char* _name, const char* _detail = nullptr);
		static void endEvent();
	};

	class ThreadTools
	{
	public:
		// Names the calling thread for the OS (cut to its 15-character limit) and tells the profiler.
		static void setCurrentThreadName(const std::string& _name);
	};
}
