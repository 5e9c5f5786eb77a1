#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "dsp56k/logging.h"

// The one log capture of the DSP tests: a LogCapture collects the log lines while it lives.
namespace dsp56k::test
{
	inline std::vector<std::string>& capturedLines()
	{
		static std::vector<std::string> lines;
		return lines;
	}

	// A program that runs wild may log on every step, billions of lines: past this many the lines are dropped.
	constexpr size_t kMaxCapturedLines = 100000;

	inline void captureLine(const std::string& _line)
	{
		auto& lines = capturedLines();
		if(lines.size() < kMaxCapturedLines)
			lines.push_back(_line);
	}

	// The text of a log line after its "function@line: " prefix; a marker text when the prefix is not that.
	inline std::string textOf(const std::string& _line, const std::string& _function)
	{
		const std::string head = _function + "@";
		size_t pos = head.size();
		if(_line.compare(0, head.size(), head) != 0)
			return "<not from " + _function + ": " + _line + ">";
		while(pos < _line.size() && std::isdigit(static_cast<unsigned char>(_line[pos])))
			++pos;
		if(pos == head.size() || _line.compare(pos, 2, ": ") != 0)
			return "<no line number: " + _line + ">";
		return _line.substr(pos + 2);
	}

	class LogCapture
	{
	public:
		LogCapture() : m_previous(Logging::getLogFunc())
		{
			capturedLines().clear();
			Logging::setLogFunc(&captureLine);
		}
		~LogCapture() { Logging::setLogFunc(m_previous); }
		LogCapture(const LogCapture&) = delete;
		LogCapture& operator=(const LogCapture&) = delete;

		const std::vector<std::string>& lines() const { return capturedLines(); }
		// long runs drop what they have looked at, or the lines pile up
		void clear() { capturedLines().clear(); }
		// the lines that hold _part
		size_t count(const std::string& _part) const
		{
			size_t n = 0;
			for(const auto& l : capturedLines())
				n += l.find(_part) != std::string::npos ? 1 : 0;
			return n;
		}

	private:
		Logging::LogFunc m_previous;
	};

	// Drops every log line while it lives: LOG then builds none, so a program that logs on every step of a long
	// run costs no more than one that does not.
	class LogDiscard
	{
	public:
		LogDiscard() : m_previous(Logging::getLogFunc()) { Logging::setLogFunc(&Logging::g_discardLogLine); }
		~LogDiscard() { Logging::setLogFunc(m_previous); }
		LogDiscard(const LogDiscard&) = delete;
		LogDiscard& operator=(const LogDiscard&) = delete;

	private:
		Logging::LogFunc m_previous;
	};
}

// The names the memory tests use.
namespace dsp56k::testlog
{
	inline std::vector<std::string>& g_lines = test::capturedLines();
	using test::captureLine;
	using test::textOf;
}
