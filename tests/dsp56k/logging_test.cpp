/*
 * Checks the LOG macro and its helpers by swapping the process-wide log function for one that
 * stores lines in g_captured, then comparing what arrived. The LoggingTest fixture empties that
 * list around a test and puts the default function back afterwards, so a test just installs the
 * function it needs. Some tests leave the log function alone and look at stdout, a string stream
 * or the output file name. The last two run outside the fixture: one names a thread, the other
 * builds a logger thread by hand and has to return the logger globals to idle itself.
 */
#include "dsp56k/logging.h"
#include "dsp56k/threadtools.h"
#include "realtime_counter.h"
#include "realtime_hooks.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace
{
	std::vector<std::string> g_captured;

	void captureLine(const std::string& _line)
	{
		g_captured.push_back(_line);
	}

	void dropLine(const std::string&)
	{
	}

	class LoggingTest : public testing::Test
	{
	protected:
		void SetUp() override
		{
			g_captured.clear();
		}

		void TearDown() override
		{
			Logging::setLogFunc(nullptr);
			g_captured.clear();
		}
	};

	int reportValue(unsigned _value)
	{
		LOG("value " << _value << " at " << HEX(_value));
		// Gives the line number of the LOG statement, so the two statements must stay on adjacent
		// lines.
		return __LINE__ - 1;
	}
}

TEST_F(LoggingTest, LineCarriesBareFunctionNameAndSourceLine)
{
	Logging::setLogFunc(&captureLine);

	const int line = reportValue(0x1234);

	ASSERT_EQ(g_captured.size(), 1u);
	EXPECT_EQ(g_captured[0], "reportValue@" + std::to_string(line) + ": value 4660 at 001234");
}

TEST_F(LoggingTest, DiscardedLinesAreNotFormatted)
{
	int evaluated = 0;
	const std::string longText(200, 'x');	// beyond any small-string buffer

	Logging::setLogFunc(&Logging::g_discardLogLine);
	EXPECT_TRUE(Logging::isLogDiscarded());
	{
		const realtime::Counter counted;
		// The increment sits inside the macro argument, so it shows whether the arguments ran at
		// all; copying the 200 characters would also show up as a heap call.
		LOG(longText << " " << ++evaluated);
		EXPECT_EQ(counted.heapCalls(), 0u);
	}
	EXPECT_EQ(evaluated, 0);

	Logging::setLogFunc(&captureLine);
	EXPECT_FALSE(Logging::isLogDiscarded());
	LOG(longText << " " << ++evaluated);
	EXPECT_EQ(evaluated, 1);
	ASSERT_EQ(g_captured.size(), 1u);
}

TEST_F(LoggingTest, MacroStatementFitsAnUnbracedIf)
{
	Logging::setLogFunc(&captureLine);

	// Pass 0 takes the else branch and pass 1 logs, so "else" is stored first. A macro that
	// expanded to a bare if, or to braces followed by the semicolon, would steal the else or not
	// compile.
	for(int i = 0; i < 2; ++i)
		if(i == 1)
			LOG("only once");
		else
			g_captured.push_back("else");

	ASSERT_EQ(g_captured.size(), 2u);
	EXPECT_EQ(g_captured[0], "else");
	EXPECT_NE(g_captured[1].find(": only once"), std::string::npos);
}

TEST_F(LoggingTest, HexPrintsSixLowerCaseDigitsAndLeavesStreamDecimal)
{
	struct Case { uint64_t value; const char* expected; };
	// Six digits is a minimum width: 0x1000000 keeps all seven of its digits instead of being cut
	// to 24 bits.
	const Case cases[] = {
		{0x0, "000000"},
		{0xabc, "000abc"},
		{0xABCDEF, "abcdef"},
		{0xFFFFFF, "ffffff"},
		{0x1000000, "1000000"},
		{0xDEADBEEF1ull, "deadbeef1"},
	};

	for(const auto& c : cases)
	{
		std::stringstream ss;
		// 42 shows that the base is decimal again, and the padded 7 that the fill is a space again
		// and not '0'.
		ss << HEX(c.value) << " " << 42 << " " << std::setw(3) << 7;
		EXPECT_EQ(ss.str(), std::string(c.expected) + " 42   7") << std::hex << c.value;
	}

	std::stringstream narrow;
	// A uint8_t streams as a character by default, here a newline, so HEX has to widen it to a
	// number first.
	narrow << HEX(static_cast<uint8_t>(0x0a));
	EXPECT_EQ(narrow.str(), "00000a");
}

TEST_F(LoggingTest, DefaultFunctionWritesLineWithOneNewline)
{
	testing::internal::CaptureStdout();
	Logging::g_logToConsole("first line");
	Logging::g_logToConsole("");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "first line\n\n");
}

TEST_F(LoggingTest, ReplacedFunctionReceivesLinesAndDropperSilencesStdout)
{
	Logging::setLogFunc(&captureLine);
	EXPECT_EQ(Logging::getLogFunc(), &captureLine);

	testing::internal::CaptureStdout();
	Logging::g_logToConsole("to capture");
	Logging::setLogFunc(&dropLine);
	LOG("dropped " << 1);
	Logging::g_logToConsole("dropped too");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

	ASSERT_EQ(g_captured.size(), 1u);
	EXPECT_EQ(g_captured[0], "to capture");
}

TEST_F(LoggingTest, NullRestoresDefaultFunction)
{
	Logging::setLogFunc(&captureLine);
	Logging::setLogFunc(nullptr);
	EXPECT_EQ(Logging::getLogFunc(), &Logging::g_defaultLogToConsole);

	testing::internal::CaptureStdout();
	Logging::g_logToConsole("back on stdout");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "back on stdout\n");
	EXPECT_TRUE(g_captured.empty());
}

TEST_F(LoggingTest, OutfilenameIsLocalTimestampWithLogSuffix)
{
	// "2026-12-16-04-59-07.log": digits where the pattern has 9
	auto hasShape = [](const std::string& _name)
	{
		const std::string pattern = "9999-99-99-99-99-99.log";
		if(_name.size() != pattern.size())
			return false;
		for(size_t i = 0; i < pattern.size(); ++i)
		{
			const bool ok = pattern[i] == '9' ? std::isdigit(static_cast<unsigned char>(_name[i])) != 0 : _name[i] == pattern[i];
			if(!ok)
				return false;
		}
		return true;
	};
	EXPECT_TRUE(hasShape(Logging::buildOutfilename())) << Logging::buildOutfilename();
	EXPECT_TRUE(hasShape(Logging::g_outfilename)) << Logging::g_outfilename;

	// nothing starts a logger thread
	EXPECT_EQ(Logging::g_logger, nullptr);
	EXPECT_TRUE(Logging::g_pendingLogs.empty());
}

TEST(ThreadToolsTest, NamesCallingThreadAndCutsLongNames)
{
	auto nameOf = [](const std::string& _name)
	{
		std::string result;
		std::thread t([&]
		{
			dsp56k::ThreadTools::setCurrentThreadName(_name);
			// Linux keeps at most 15 characters and a terminator, so 32 bytes cannot be what
			// shortens the name.
			char buf[32] = {};
			pthread_getname_np(pthread_self(), buf, sizeof(buf));
			result = buf;
		});
		t.join();
		return result;
	};

	EXPECT_EQ(nameOf("jitWriter"), "jitWriter");
	EXPECT_EQ(nameOf("a-thread-name-longer-than-fifteen"), "a-thread-name-l");
}

TEST(LoggerStopperTest, StopsAndJoinsAWaitingLoggerThread)
{
	ASSERT_EQ(Logging::g_logger, nullptr);

	bool sawStop = false;
	Logging::g_logger = std::make_unique<std::thread>([&]
	{
		std::unique_lock lock(Logging::g_logMutex);
		// The predicate also covers a stop flag set before this thread starts to wait; a plain
		// wait would miss that notification and hang the join.
		Logging::g_logCv.wait(lock, [] { return Logging::g_loggerStop; });
		sawStop = true;
	});

	{
		Logging::LoggerStopper stopper;
	}

	// the stopper has joined the thread, so its result is visible without further waiting
	EXPECT_TRUE(sawStop);
	EXPECT_TRUE(Logging::g_loggerStop);
	EXPECT_FALSE(Logging::g_logger->joinable());

	Logging::g_logger.reset();
	// The flag outlives the stopper; left true, it would end the wait of a later logger thread at
	// once.
	Logging::g_loggerStop = false;
}
