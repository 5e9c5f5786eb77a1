/*
 * Hands finished log lines to a function held in an atomic pointer, which another thread may swap
 * at any time. The default prints to standard output. The rest is shared state for a log file
 * thread, stopped and joined when the static stopper is destroyed.
 */
#include "logging.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace Logging
{
	namespace
	{
		std::atomic<LogFunc> g_logFunc{&g_defaultLogToConsole};
	}

	void g_defaultLogToConsole(const std::string& _line)
	{
		std::string text;
		text.reserve(_line.size() + 1);
		text.append(_line);
		text.push_back('\n');

		// stdio locks the stream per call, so lines from different threads never interleave
		std::fwrite(text.data(), 1, text.size(), stdout);
		std::fflush(stdout);
	}

	void g_logToConsole(const std::string& _line)
	{
		g_logFunc.load(std::memory_order_acquire)(_line);
	}

	void setLogFunc(const LogFunc _func)
	{
		g_logFunc.store(_func ? _func : &g_defaultLogToConsole, std::memory_order_release);
	}

	LogFunc getLogFunc()
	{
		return g_logFunc.load(std::memory_order_acquire);
	}

	void g_discardLogLine(const std::string&)
	{
	}

	bool isLogDiscarded()
	{
		// Relaxed is enough, since the pointer is only compared and nothing is read through it.
		return g_logFunc.load(std::memory_order_relaxed) == &g_discardLogLine;
	}

	std::string buildOutfilename()
	{
		const std::time_t now = std::time(nullptr);
		std::tm local{};
		localtime_r(&now, &local);

		char buf[64];
		const size_t len = std::strftime(buf, sizeof(buf), "%Y-%m-%d-%H-%M-%S", &local);
		return std::string(buf, len) + ".log";
	}

	// Defined in this order on purpose: the stopper is constructed last and so destroyed first.
	std::mutex g_logMutex;
	std::condition_variable g_logCv;
	const std::string g_outfilename = buildOutfilename();
	std::unique_ptr<std::thread> g_logger;
	std::vector<std::string> g_pendingLogs;
	bool g_loggerStop = false;

	LoggerStopper::~LoggerStopper()
	{
		{
			std::lock_guard lock(g_logMutex);
			// Set under the mutex, so a thread testing the flag under it before waiting cannot
			// miss the wake-up.
			g_loggerStop = true;
		}
		g_logCv.notify_all();

		// Destroying a std::thread that is still joinable would terminate the program.
		if(g_logger && g_logger->joinable())
			g_logger->join();
	}

	namespace
	{
		LoggerStopper g_loggerStopper;
	}
}
