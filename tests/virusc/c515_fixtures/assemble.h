#pragma once

// Assembles an 8051 fixture from this folder with SDCC's sdas8051, sdld and makebin at test time.

#include "external_tool.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace c515_fixtures
{
inline bool sdccInstalled()
{
	return pelko_test::toolsInstalled({"/usr/bin/sdas8051", "/usr/bin/sdld", "/usr/bin/makebin"});
}

// Returns the 64 KB code image of fixture `name` (without ".asm"), or an empty vector when assembling fails.
inline std::vector<uint8_t> assemble(const std::string& name)
{
	const std::filesystem::path source = std::filesystem::path(PELKO_TEST_SOURCE_DIR) / "c515_fixtures";
	char pattern[] = "/tmp/c515_asm_XXXXXX";
	if (!mkdtemp(pattern))
		return {};
	const std::filesystem::path dir(pattern);

	// sdas8051 has no SFR names of its own: put the shared definitions in front of the program.
	{
		std::ifstream inc(source / "c515_sfr.inc"), body(source / (name + ".asm"));
		std::ofstream out(dir / "prog.asm");
		out << inc.rdbuf() << "\n" << body.rdbuf();
	}
	const std::string d = "'" + dir.string() + "'";
	const std::string command = "cd " + d + " && sdas8051 -plosgff prog.asm >asm.log 2>&1 && sdld -i prog.ihx prog.rel >ld.log 2>&1"
		" && makebin prog.ihx prog.bin >bin.log 2>&1";
	std::vector<uint8_t> image;
	if (std::system(command.c_str()) == 0)
	{
		std::ifstream bin(dir / "prog.bin", std::ios::binary);
		image.assign(std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>());
		image.resize(0x10000, 0);
	}
	std::filesystem::remove_all(dir);
	return image;
}
}  // namespace c515_fixtures
