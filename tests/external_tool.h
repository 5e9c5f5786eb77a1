#pragma once

// Tests checked against an outside tool (SDCC, s51, a56). On a developer's machine without the tool they
// report themselves skipped; in CI (CI=true), where scripts/setup installs it, a missing tool is a failure,
// so a broken setup cannot turn the references off unnoticed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>

namespace pelko_test
{
inline bool inCi()
{
	const char* ci = std::getenv("CI");
	return ci && std::strcmp(ci, "true") == 0;
}

inline bool toolsInstalled(std::initializer_list<const char*> _paths)
{
	for (const char* p : _paths)
		if (!std::filesystem::exists(p))
			return false;
	return true;
}
}  // namespace pelko_test

// Use at the top of a test body; `name` says what to install.
#define PELKO_REQUIRE_TOOL(installed, name)                                      \
	do                                                                           \
	{                                                                            \
		if (!(installed))                                                        \
		{                                                                        \
			if (pelko_test::inCi())                                              \
				FAIL() << name << " is not installed; CI needs it (scripts/setup)"; \
			GTEST_SKIP() << name << " is not installed";                         \
		}                                                                        \
	} while (0)
