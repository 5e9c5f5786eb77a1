#pragma once

#include <cctype>
#include <string>
#include <vector>

// Log lines captured by tests that install captureLine as the log function.
namespace dsp56k::testlog
{
	inline std::vector<std::string> g_lines;

	inline void captureLine(const std::string& _line)
	{
		g_lines.push_back(_line);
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
}
