// Differential test of the C515 instruction set against s51 (sdcc-ucsim), an independent 8051 simulator
// run as a black box. Random programs are generated here, written as Intel HEX, run through one s51
// process in a batch and through our core, and the registers, internal RAM, external RAM and the machine
// cycle count are compared after each run.
//
// s51 runs as an 8052 so that internal RAM has 256 bytes like the C515. It knows no C515 SFRs, so the
// programs stay away from them (timers, serial port, interrupts, A/D and P4/P5 are covered by our own
// table-driven tests). Programs only branch forward, so every run ends at a fixed stop address.
//
// Where the two simulators disagree our core keeps its documented behaviour; those places are kept
// out of the random mix and checked by fixed cases in c515_core_test.cpp:
// - P after a write of PSW: ours keeps P equal to ACC's parity, s51 takes bit 0 of the written value.
// - A bit write of RS0/RS1 (SETB PSW.3 etc.): s51 keeps using the old register bank.
// - POP SP: ours stores the popped value and then decrements SP, s51 leaves SP at the popped value.
// - SP passing 0xFF or 0x00: ours wraps within internal RAM, s51 halts with "Stack overflow".
// - MOVC A,@A+DPTR with DPTR + A above 0xFFFF: ours wraps to 16 bits, s51 reads past the code space.

#include "virusc/c515.h"

#include "external_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr uint16_t kStop = 0x0FF0;       // every program ends with SJMP $ here
constexpr size_t kImageSize = 0x1000;    // code image handed to both simulators
constexpr int kPrograms = 250;
constexpr int kDumpWidth = 32;  // bytes per line of s51's dumps
constexpr int kBodyInstructions = 40;
constexpr int kSubroutines = 3;

struct XramRange
{
	uint16_t first, last;
};
// MOVX reaches only these: DPTR starts below 0x100 and is incremented at most once per instruction,
// P2 is 0x00 or 0xFF.
constexpr XramRange kXramRanges[] = {{0x0000, 0x013F}, {0xFF00, 0xFFFF}};

bool s51Installed() { return pelko_test::toolsInstalled({"/usr/bin/s51"}); }

class RamBus final : public virusc::C515::Bus
{
public:
	std::vector<uint8_t> xram = std::vector<uint8_t>(0x10000, 0);
	uint8_t xread(uint16_t a) override { return xram[a]; }
	void xwrite(uint16_t a, uint8_t v) override { xram[a] = v; }
	uint8_t portIn(int) override { return 0xFF; }
	void portOut(int, uint8_t) override {}
	uint8_t analogIn(int) override { return 0; }
	bool rxd() override { return true; }
	bool rxIdle() override { return true; }
	void txByte(uint8_t) override {}
};

// One generated instruction; a branch names the instruction index (or subroutine) it goes to.
struct Instr
{
	std::vector<uint8_t> bytes;
	enum class Fix { None, Rel, Abs11, Abs16, DptrMinus } fix = Fix::None;
	int relAt = 0;      // byte index of the relative offset / address
	int target = -1;    // instruction index in the body, or -(1 + subroutine) for a subroutine
	uint8_t extra = 0;  // DptrMinus: the ACC value subtracted
};

class Generator
{
public:
	explicit Generator(uint32_t seed) : rng(seed) {}

	std::vector<uint8_t> program()
	{
		std::vector<Instr> body;
		Instr stack;  // keeps pushes and pops away from the ends of internal RAM
		stack.bytes = {0x75, 0x81, 0x60};
		body.push_back(stack);
		for (int i = 1; i < kBodyInstructions; ++i)
			body.push_back(instruction(i));
		Instr end;
		end.bytes = {0x02, 0, 0};
		end.fix = Instr::Fix::Abs16;
		end.relAt = 1;
		end.target = kStopTarget;
		body.push_back(end);

		std::vector<std::vector<uint8_t>> subs;
		for (int s = 0; s < kSubroutines; ++s)
			subs.push_back(subroutine(s == kSubroutines - 1));

		// Lay out: body, subroutines, then the stop loop at kStop.
		std::vector<uint16_t> addr(body.size() + 1);
		uint16_t pcAt = 0;
		for (size_t i = 0; i < body.size(); ++i)
		{
			addr[i] = pcAt;
			pcAt = static_cast<uint16_t>(pcAt + body[i].bytes.size());
		}
		addr[body.size()] = pcAt;
		std::vector<uint16_t> subAddr;
		for (auto& s : subs)
		{
			subAddr.push_back(pcAt);
			pcAt = static_cast<uint16_t>(pcAt + s.size());
		}

		std::vector<uint8_t> image(kImageSize, 0);
		for (size_t i = 0; i < body.size(); ++i)
		{
			Instr& in = body[i];
			const uint16_t next = static_cast<uint16_t>(addr[i] + in.bytes.size());
			const uint16_t to = in.target == kStopTarget ? kStop
				: in.target < 0 ? subAddr[static_cast<size_t>(-1 - in.target)]
				: addr[static_cast<size_t>(in.target)];
			switch (in.fix)
			{
			case Instr::Fix::None: break;
			case Instr::Fix::Rel: in.bytes[static_cast<size_t>(in.relAt)] = static_cast<uint8_t>(to - next); break;
			case Instr::Fix::Abs11:
				in.bytes[0] = static_cast<uint8_t>((in.bytes[0] & 0x1F) | ((to >> 3) & 0xE0));
				in.bytes[1] = static_cast<uint8_t>(to);
				break;
			case Instr::Fix::Abs16:
				in.bytes[static_cast<size_t>(in.relAt)] = static_cast<uint8_t>(to >> 8);
				in.bytes[static_cast<size_t>(in.relAt) + 1] = static_cast<uint8_t>(to);
				break;
			case Instr::Fix::DptrMinus:
			{
				// Keep DPTR from wrapping: s51 does not wrap MOVC A,@A+DPTR at 16 bits (we do; fixed case in
				// c515_core_test.cpp), and a later MOVC may use this DPTR.
				if (in.extra > to)
					in.extra = static_cast<uint8_t>(to);
				in.bytes[4] = in.extra;
				const uint16_t d = static_cast<uint16_t>(to - in.extra);
				in.bytes[1] = static_cast<uint8_t>(d >> 8);
				in.bytes[2] = static_cast<uint8_t>(d);
				break;
			}
			}
			std::copy(in.bytes.begin(), in.bytes.end(), image.begin() + addr[i]);
		}
		for (size_t s = 0; s < subs.size(); ++s)
			std::copy(subs[s].begin(), subs[s].end(), image.begin() + subAddr[s]);
		image[kStop] = 0x80;
		image[kStop + 1] = 0xFE;
		return image;
	}

private:
	static constexpr int kStopTarget = 1 << 20;
	std::mt19937 rng;

	int rnd(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
	uint8_t byte() { return static_cast<uint8_t>(rng()); }

	uint8_t direct()
	{
		static constexpr uint8_t kSfrs[] = {0xE0, 0xF0, 0xD0, 0x82, 0x90, 0x81};
		if (rnd(10) < 7)
			return static_cast<uint8_t>(rnd(0x80));
		const int i = rnd(static_cast<int>(sizeof(kSfrs)));
		return (kSfrs[i] == 0x81 && rnd(4)) ? 0xE0 : kSfrs[i];  // SP only now and then
	}
	// A written direct address: never PSW, whose writes come from pswWrite(), nor SP, set only by MOV SP,#
	// within 0x30-0xA0 (s51 halts with "Stack overflow" where our SP wraps within internal RAM).
	uint8_t directW()
	{
		const uint8_t a = direct();
		return a == 0xD0 ? 0xF0 : a == 0x81 ? 0xE0 : a;
	}
	// A written bit: never P (PSW.0), nor RS0/RS1 (PSW.3, PSW.4): s51 does not switch register banks
	// on a bit write of PSW.
	uint8_t bitW()
	{
		const uint8_t b = bit();
		return (b == 0xD0 || b == 0xD3 || b == 0xD4) ? 0xD5 : b;
	}

	// s51 takes P from a value written to PSW until ACC is next written; our core keeps P equal to ACC's
	// parity. A write of PSW is therefore followed by INC A / DEC A, after which both agree again.
	Instr pswWrite()
	{
		Instr in;
		switch (rnd(8))
		{
		case 0: in.bytes = {0x75, 0xD0, byte()}; break;                            // MOV PSW,#
		case 1: in.bytes = {static_cast<uint8_t>(0x43 + 0x10 * rnd(3)), 0xD0, byte()}; break;  // ORL/ANL/XRL PSW,#
		case 2: in.bytes = {static_cast<uint8_t>(0x42 + 0x10 * rnd(3)), 0xD0}; break;  // ORL/ANL/XRL PSW,A
		case 3: in.bytes = {static_cast<uint8_t>(rnd(2) ? 0x05 : 0x15), 0xD0}; break;  // INC/DEC PSW
		case 4: in.bytes = {0xF5, 0xD0}; break;                                    // MOV PSW,A
		case 5: in.bytes = {0xD0, 0xD0}; break;                                    // POP PSW
		case 6: in.bytes = {0xC5, 0xD0}; break;                                    // XCH A,PSW
		default: in.bytes = {0x85, direct(), 0xD0}; break;                         // MOV PSW,dir
		}
		in.bytes.insert(in.bytes.end(), {0x04, 0x14});
		return in;
	}

	uint8_t bit()
	{
		static constexpr uint8_t kSfrBases[] = {0xE0, 0xF0, 0xD0, 0x90};
		if (rnd(2))
			return static_cast<uint8_t>(rnd(0x80));
		return static_cast<uint8_t>(kSfrBases[rnd(4)] + rnd(8));
	}

	Instr rel(std::vector<uint8_t> bytes, int index)
	{
		Instr in;
		in.bytes = std::move(bytes);
		in.fix = Instr::Fix::Rel;
		in.relAt = static_cast<int>(in.bytes.size()) - 1;
		in.target = std::min(index + 1 + rnd(6), kBodyInstructions);
		return in;
	}

	Instr instruction(int index)
	{
		auto plain = [](std::vector<uint8_t> b) { Instr in; in.bytes = std::move(b); return in; };
		const uint8_t ri = static_cast<uint8_t>(rnd(2));
		const uint8_t rn = static_cast<uint8_t>(rnd(8));
		switch (rnd(43))
		{
		case 0: { static constexpr uint8_t k[] = {0x24, 0x34, 0x94, 0x44, 0x54, 0x64, 0x74}; return plain({k[rnd(7)], byte()}); }
		case 1: { static constexpr uint8_t k[] = {0x25, 0x35, 0x95, 0x45, 0x55, 0x65, 0xE5}; return plain({k[rnd(7)], direct()}); }
		case 2: { static constexpr uint8_t k[] = {0x26, 0x36, 0x96, 0x46, 0x56, 0x66, 0xE6, 0xC6, 0xD6, 0xF6, 0x06, 0x16}; return plain({static_cast<uint8_t>(k[rnd(12)] | ri)}); }
		case 3: case 4: { static constexpr uint8_t k[] = {0x28, 0x38, 0x98, 0x48, 0x58, 0x68, 0xE8, 0xC8, 0xF8, 0x08, 0x18}; return plain({static_cast<uint8_t>(k[rnd(11)] | rn)}); }
		case 5: { static constexpr uint8_t k[] = {0x42, 0x52, 0x62, 0x05, 0x15, 0xF5, 0xC5}; return plain({k[rnd(7)], directW()}); }
		case 6: { static constexpr uint8_t k[] = {0x43, 0x53, 0x63, 0x75}; return plain({k[rnd(4)], directW(), byte()}); }
		case 7: { static constexpr uint8_t k[] = {0x03, 0x13, 0x23, 0x33, 0x04, 0x14, 0xC4, 0xE4, 0xF4, 0xC3, 0xD3, 0xB3, 0x00, 0xA5}; return plain({k[rnd(14)]}); }
		case 8: return plain({static_cast<uint8_t>(rnd(2) ? 0xA4 : 0x84)});                // MUL, DIV
		case 9: return plain({0xD4});                                                        // DA A
		case 10: { static constexpr uint8_t k[] = {0x82, 0xB0, 0x72, 0xA0, 0xA2}; return plain({k[rnd(5)], bit()}); }
		case 11: return plain({static_cast<uint8_t>(0x76 | ri), byte()});                  // MOV @Ri,#
		case 12: return plain({static_cast<uint8_t>(0x78 | rn), byte()});                  // MOV Rn,#
		case 13: return plain({0x85, direct(), directW()});                                 // MOV dir,dir
		case 14: return plain({static_cast<uint8_t>(0x86 | ri), directW()});                // MOV dir,@Ri
		case 15: return plain({static_cast<uint8_t>(0x88 | rn), directW()});                // MOV dir,Rn
		case 16: return plain({static_cast<uint8_t>(0xA6 | ri), direct()});                // MOV @Ri,dir
		case 17: return plain({static_cast<uint8_t>(0xA8 | rn), direct()});                // MOV Rn,dir
		case 18: return plain({0x90, 0x00, byte()});                                       // MOV DPTR,#low
		case 19: return plain({0xA3});                                                     // INC DPTR
		case 20: return rnd(2) ? plain({0xC0, direct()}) : plain({0xD0, directW()});       // PUSH, POP
		case 21: { static constexpr uint8_t k[] = {0xE0, 0xF0, 0xE2, 0xF2}; const uint8_t o = k[rnd(4)]; return plain({static_cast<uint8_t>(o >= 0xE2 && o != 0xF0 ? (o | ri) : o)}); }
		case 22: return plain({static_cast<uint8_t>(rnd(2) ? 0x83 : 0x93)});               // MOVC
		case 23: return plain({0x75, 0xA0, static_cast<uint8_t>(rnd(2) ? 0x00 : 0xFF)});   // MOV P2,#
		case 24: { static constexpr uint8_t k[] = {0x40, 0x50, 0x60, 0x70, 0x80}; return rel({k[rnd(5)], 0}, index); }
		case 25: return rnd(3) ? rel({static_cast<uint8_t>(rnd(2) ? 0x20 : 0x30), bit(), 0}, index) : rel({0x10, bitW(), 0}, index);
		case 26: return rel({0xB4, byte(), 0}, index);                                     // CJNE A,#
		case 27: return rel({0xB5, direct(), 0}, index);                                   // CJNE A,dir
		case 28: return rel({static_cast<uint8_t>(0xB6 | ri), byte(), 0}, index);          // CJNE @Ri,#
		case 29: return rel({static_cast<uint8_t>(0xB8 | rn), byte(), 0}, index);          // CJNE Rn,#
		case 30: return rel({static_cast<uint8_t>(0xD8 | rn), 0}, index);                  // DJNZ Rn
		case 31: return rel({0xD5, directW(), 0}, index);                                   // DJNZ dir
		case 32:
		{
			Instr in = rel({0x01, 0}, index);                                              // AJMP
			in.fix = Instr::Fix::Abs11;
			return in;
		}
		case 33:
		{
			Instr in = rel({0x02, 0, 0}, index);                                           // LJMP
			in.fix = Instr::Fix::Abs16;
			in.relAt = 1;
			return in;
		}
		case 34: case 35:
		{
			Instr in;
			in.target = -1 - rnd(kSubroutines);
			if (rnd(2))
			{
				in.bytes = {0x11, 0};                                                      // ACALL
				in.fix = Instr::Fix::Abs11;
			}
			else
			{
				in.bytes = {0x12, 0, 0};                                                   // LCALL
				in.fix = Instr::Fix::Abs16;
				in.relAt = 1;
			}
			return in;
		}
		case 36:
		{
			// MOV DPTR,#T-k ; MOV A,#k ; JMP @A+DPTR, folded into one generated step.
			Instr in = rel({0x90, 0, 0, 0x74, 0, 0x73}, index);
			in.fix = Instr::Fix::DptrMinus;
			in.extra = byte();
			in.bytes[4] = in.extra;
			return in;
		}
		case 37: { static constexpr uint8_t k[] = {0xC2, 0xD2, 0xB2, 0x92}; return plain({k[rnd(4)], bitW()}); }  // CLR/SETB/CPL/MOV bit
		case 38: return pswWrite();
		case 39: return plain({0x75, 0x81, static_cast<uint8_t>(0x30 + rnd(0x71))});     // MOV SP,#
		default:
		{
			static constexpr uint8_t k[] = {0x24, 0x34, 0x94, 0x25, 0x35, 0x95};
			const uint8_t o = k[rnd(6)];
			return o & 1 ? plain({o, direct()}) : plain({o, byte()});
		}
		}
	}

	// Subroutines touch only ACC, B and the flags, so the return address on the stack survives.
	std::vector<uint8_t> subroutine(bool endsWithReti)
	{
		std::vector<uint8_t> s;
		const int n = 1 + rnd(5);
		for (int i = 0; i < n; ++i)
		{
			switch (rnd(6))
			{
			case 0: s.push_back(static_cast<uint8_t>(0x28 | rnd(8))); break;       // ADD A,Rn
			case 1: s.insert(s.end(), {0x64, byte()}); break;                          // XRL A,#
			case 2: s.push_back(0xA4); break;                                          // MUL AB
			case 3: s.push_back(0xB3); break;                                          // CPL C
			case 4: s.push_back(0x33); break;                                          // RLC A
			default: s.insert(s.end(), {0x75, 0xF0, byte()}); break;                   // MOV B,#
			}
		}
		s.push_back(endsWithReti ? 0x32 : 0x22);
		return s;
	}
};

void writeHex(const std::filesystem::path& file, const std::vector<uint8_t>& image)
{
	std::ofstream out(file);
	char line[80];
	for (size_t a = 0; a < image.size(); a += 16)
	{
		// s51's code memory is cleared before each load, and loading is slow: leave out empty records.
		if (std::all_of(image.begin() + static_cast<long>(a), image.begin() + static_cast<long>(a) + 16, [](uint8_t b) { return b == 0; }))
			continue;
		unsigned sum = 16 + (a >> 8) + (a & 0xFF);
		int n = std::snprintf(line, sizeof(line), ":10%04X00", static_cast<unsigned>(a));
		for (size_t i = 0; i < 16; ++i)
		{
			n += std::snprintf(line + n, sizeof(line) - static_cast<size_t>(n), "%02X", image[a + i]);
			sum += image[a + i];
		}
		std::snprintf(line + n, sizeof(line) - static_cast<size_t>(n), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
		out << line;
	}
	out << ":00000001FF\n";
}

struct Snapshot
{
	bool stopped = false;
	uint16_t stopPc = 0;
	uint64_t cycles = 0;
	std::array<uint8_t, 256> iram{};
	std::map<int, uint8_t> sfr;   // SP, DPL, DPH, P1, P2, PSW, ACC, B
	std::map<int, uint8_t> xram;  // kXramRanges
};

constexpr int kSfrCompared[] = {0x81, 0x82, 0x83, 0x90, 0xA0, 0xD0, 0xE0, 0xF0};

Snapshot runOurs(const std::vector<uint8_t>& image)
{
	RamBus bus;
	std::vector<uint8_t> code(0x10000, 0);
	std::copy(image.begin(), image.end(), code.begin());
	virusc::C515 mcu(&bus);
	mcu.code_windows[0] = code.data();
	mcu.code_windows[1] = code.data() + 0x8000;
	mcu.reset();

	Snapshot s;
	for (int step = 0; step < 100000 && mcu.pc != kStop; ++step)
		mcu.run(1);
	s.stopped = mcu.pc == kStop;
	s.stopPc = mcu.pc;
	s.cycles = mcu.total_cycles;
	std::copy(std::begin(mcu.iram), std::end(mcu.iram), s.iram.begin());
	for (int a : kSfrCompared)
		s.sfr[a] = mcu.sfrR(static_cast<uint8_t>(a));
	for (const auto& r : kXramRanges)
		for (int a = r.first; a <= r.last; ++a)
			s.xram[a] = bus.xram[static_cast<size_t>(a)];
	return s;
}

// Reads the "0xADDR <label field> bytes" lines of s51's dump command.
void parseDumpLine(const std::string& line, std::map<int, uint8_t>& into)
{
	if (line.rfind("0x", 0) != 0)
		return;
	const size_t addrEnd = line.find(' ');
	if (addrEnd == std::string::npos)
		return;
	const int address = std::stoi(line.substr(2, addrEnd - 2), nullptr, 16);
	const size_t field = addrEnd + 22;  // bytes start after the symbol column
	const std::string label = line.substr(addrEnd, std::min<size_t>(22, line.size() - addrEnd));
	if (label.find(':') != std::string::npos)
	{
		// A named SFR: "0x90 P1:   0b11111111 0xff '.' 255"
		std::istringstream in(line.substr(std::min(field, line.size())));
		std::string token;
		while (in >> token)
		{
			if (token.rfind("0x", 0) == 0)
			{
				into[address] = static_cast<uint8_t>(std::stoi(token.substr(2), nullptr, 16));
				return;
			}
		}
		return;
	}
	if (line.size() <= field)
		return;
	std::istringstream in(line.substr(field, 3 * kDumpWidth));
	std::string token;
	int a = address;
	while (in >> token)
	{
		if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0])) || !std::isxdigit(static_cast<unsigned char>(token[1])))
			break;
		into[a++] = static_cast<uint8_t>(std::stoi(token, nullptr, 16));
	}
}

std::vector<Snapshot> runS51(const std::filesystem::path& dir, int count)
{
	const auto script = dir / "commands.txt";
	{
		std::ofstream cmd(script);
		cmd << "break 0x" << std::hex << kStop << std::dec << "\n";
		for (int i = 0; i < count; ++i)
		{
			cmd << "reset\n";
			cmd << "fill rom 0 " << kImageSize - 1 << " 0\n";
			cmd << "file \"" << (dir / ("p" + std::to_string(i) + ".ihx")).string() << "\"\n";
			cmd << "fill iram 0 0xff 0\n";
			for (const auto& r : kXramRanges)
				cmd << "fill xram " << r.first << " " << r.last << " 0\n";
			cmd << "go 0\n";
			cmd << "expression 7771\n";
			cmd << "dump iram 0 0xff " << kDumpWidth << "\n";
			cmd << "expression 7772\n";
			for (int a : kSfrCompared)
				cmd << "dump sfr " << a << " " << a << "\n";
			cmd << "expression 7773\n";
			for (const auto& r : kXramRanges)
				cmd << "dump xram " << r.first << " " << r.last << " " << kDumpWidth << "\n";
			cmd << "expression 7774\n";
		}
		cmd << "quit\n";
	}
	const auto output = dir / "s51.txt";
	const std::string command = "timeout 60 /usr/bin/s51 -t 8052 -b -e 'exec \"" + script.string() + "\"' < /dev/null > '" + output.string() + "' 2>&1";
	const int rc = std::system(command.c_str());
	EXPECT_EQ(rc, 0) << command;

	std::vector<Snapshot> result;
	std::ifstream in(output);
	std::string line;
	std::map<int, uint8_t> iram, sfr, xram;
	std::map<int, uint8_t>* section = nullptr;
	Snapshot cur;
	while (std::getline(in, line))
	{
		if (line.rfind("Stop at 0x", 0) == 0)
		{
			cur = Snapshot();
			cur.stopped = true;
			cur.stopPc = static_cast<uint16_t>(std::stoi(line.substr(8), nullptr, 16));
			iram.clear(); sfr.clear(); xram.clear();
			section = nullptr;
		}
		else if (line.rfind("Simulated ", 0) == 0)
			cur.cycles = std::stoull(line.substr(10)) / 12;
		else if (line == "7771") section = &iram;
		else if (line == "7772") section = &sfr;
		else if (line == "7773") section = &xram;
		else if (line == "7774")
		{
			for (int a = 0; a < 256; ++a)
				cur.iram[static_cast<size_t>(a)] = iram[a];
			for (int a : kSfrCompared)
				cur.sfr[a] = sfr[a];
			for (const auto& r : kXramRanges)
				for (int a = r.first; a <= r.last; ++a)
					cur.xram[a] = xram[a];
			result.push_back(cur);
			section = nullptr;
		}
		else if (section)
			parseDumpLine(line, *section);
	}
	return result;
}

std::string hexImage(const std::vector<uint8_t>& image, size_t length)
{
	std::string s;
	char b[4];
	for (size_t i = 0; i < length; ++i)
	{
		std::snprintf(b, sizeof(b), "%02x ", image[i]);
		s += b;
	}
	return s;
}

TEST(C515AgainstS51, RandomProgramsLeaveTheSameRegistersMemoryAndCycleCount)
{
	PELKO_REQUIRE_TOOL(s51Installed(), "s51 (sdcc-ucsim)");

	char pattern[] = "/tmp/c515_s51_XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::filesystem::path dir(pattern);

	Generator gen(0xC515u);
	std::vector<std::vector<uint8_t>> images;
	for (int i = 0; i < kPrograms; ++i)
	{
		images.push_back(gen.program());
		writeHex(dir / ("p" + std::to_string(i) + ".ihx"), images.back());
	}

	const std::vector<Snapshot> theirs = runS51(dir, kPrograms);
	ASSERT_EQ(theirs.size(), static_cast<size_t>(kPrograms)) << "s51 output in " << dir;

	int failures = 0;
	for (int i = 0; i < kPrograms && failures < 5; ++i)
	{
		const Snapshot ours = runOurs(images[static_cast<size_t>(i)]);
		const Snapshot& ref = theirs[static_cast<size_t>(i)];
		std::ostringstream diff;
		if (!ours.stopped || !ref.stopped || ref.stopPc != kStop)
			diff << " did not reach the stop address (ours pc " << ours.stopPc << ", s51 pc " << ref.stopPc << ")";
		if (ours.cycles != ref.cycles)
			diff << " cycles " << ours.cycles << " vs " << ref.cycles;
		for (int a = 0; a < 256; ++a)
			if (ours.iram[static_cast<size_t>(a)] != ref.iram[static_cast<size_t>(a)])
				diff << " iram[" << std::hex << a << "] " << int(ours.iram[static_cast<size_t>(a)]) << " vs " << int(ref.iram[static_cast<size_t>(a)]) << std::dec;
		// P always shows ACC's parity in our core, also after a write of PSW; s51 takes P from the written
		// value. So P is checked against ACC on our side and masked in the comparison.
		if ((ours.sfr.at(0xD0) & 1) != virusc::C515::parity_value[ours.sfr.at(0xE0)])
			diff << " P does not match ACC";
		for (int a : kSfrCompared)
			if ((a == 0xD0 ? ours.sfr.at(a) & 0xFE : ours.sfr.at(a)) != (a == 0xD0 ? ref.sfr.at(a) & 0xFE : ref.sfr.at(a)))
				diff << " sfr[" << std::hex << a << "] " << int(ours.sfr.at(a)) << " vs " << int(ref.sfr.at(a)) << std::dec;
		for (const auto& [a, v] : ours.xram)
			if (v != ref.xram.at(a))
				diff << " xram[" << std::hex << a << "] " << int(v) << " vs " << int(ref.xram.at(a)) << std::dec;
		if (!diff.str().empty())
		{
			++failures;
			ADD_FAILURE() << "program " << i << " (ours vs s51):" << diff.str() << "\ncode: " << hexImage(images[static_cast<size_t>(i)], 160);
		}
	}
	if (failures == 0)
		std::filesystem::remove_all(dir);
}
}  // namespace
