#pragma once

#include <condition_variable>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace Logging
{
	using LogFunc = void (*)(const std::string& _line);

	// Writes the line and one newline to standard output in a single write.
	void g_defaultLogToConsole(const std::string& _line);

	// Hands one finished line to the installed log function; callable from any thread.
	void g_logToConsole(const std::string& _line);

	// Replaces the log function; null restores the default.
	void setLogFunc(LogFunc _func);
	LogFunc getLogFunc();

	// A log function that drops every line. While it is installed, LOG formats nothing: a line that would be
	// dropped costs no allocation, which matters on the audio thread.
	void g_discardLogLine(const std::string& _line);
	bool isLogDiscarded();

	// Local date and time as "%Y-%m-%d-%H-%M-%S" followed by ".log".
	std::string buildOutfilename();

	// The makings of a log file writer; nothing in this program starts the thread.
	extern std::mutex g_logMutex;
	extern std::condition_variable g_logCv;
	extern const std::string g_outfilename;
	extern std::unique_ptr<std::thread> g_logger;
	extern std::vector<std::string> g_pendingLogs;
	extern bool g_loggerStop;

	struct LoggerStopper
	{
		~LoggerStopper();
	};

	// A DSP address, register or word: lower-case hex, zero-filled to at least 6 digits.
	struct HexValue
	{
		uint64_t value;
		int digits;
	};

	inline std::ostream& operator<<(std::ostream& _s, const HexValue& _h)
	{
		const auto flags = _s.flags();
		const auto fill = _s.fill();
		_s << std::hex << std::nouppercase << std::setfill('0') << std::setw(_h.digits) << _h.value;
		_s.flags(flags);
		_s.fill(fill);
		return _s;
	}

	template<typename T> HexValue hex(T _value, int _digits = 6)
	{
		if constexpr (std::is_pointer_v<T>)
			return HexValue{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(_value)), _digits};
		else
			return HexValue{static_cast<uint64_t>(_value), _digits};
	}
}

// One log line: "function@line: " followed by whatever is streamed in S; S is not evaluated while lines
// are discarded.
#define LOG(S)																\
	do																		\
	{																		\
		if(::Logging::isLogDiscarded())										\
			break;															\
		std::stringstream logStream__;										\
		logStream__ << __func__ << "@" << __LINE__ << ": " << S;			\
		::Logging::g_logToConsole(logStream__.str());						\
	}																		\
	while(false)

// Streams a value as 6-digit lower-case hexadecimal, e.g. LOG("PC " << HEX(pc)).
#define HEX(V) ::Logging::hex(V)
