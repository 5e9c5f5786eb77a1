// DO, DOR and REP counted by every source register the six-bit field names: the parts of the accumulators, the
// address and control registers, the system stack's halves (SSH pops its entry first). Each runs as host code
// and ends as in the interpreter.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kAddXA = 0x200020;
		constexpr TWord kIncR0 = 0x205800;		// MOVE (R0)+

		struct Source
		{
			const char* name;
			uint32_t code;
		};

		struct Case
		{
			std::string name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
		};

		// every source holds a small count: 2 to 5
		void smallCounts(Machine& _m)
		{
			auto& r = _m.regs();
			// the record keeps the 56 bits of an accumulator above 8 zero bits
			r.a = static_cast<int64_t>(((2ull << 48) | (3ull << 24) | 4) << 8);
			r.b = static_cast<int64_t>(((1ull << 48) | (5ull << 24) | 2) << 8);
			_m.dsp->set_m(3, 4);
			r.ep = 3;
			r.sz = 2;
			r.la = 2;
			r.lc = 3;
			r.sp = 1;
			r.sc = 1;
			r.ss[1] = (uint64_t(3) << 24) | 5;
		}

		std::vector<Case> cases()
		{
			const Source sources[] = {
				{"A0", 0x08}, {"B0", 0x09}, {"A2", 0x0a}, {"B2", 0x0b}, {"A1", 0x0c}, {"B1", 0x0d},
				{"M3", 0x23}, {"EP", 0x2a}, {"SZ", 0x38}, {"SSH", 0x3c}, {"SSL", 0x3d}, {"LA", 0x3e}, {"LC", 0x3f},
			};
			std::vector<Case> c;
			for(const auto& s : sources)
			{
				const TWord d = s.code << 8;
				c.push_back({std::string("DO ") + s.name, {0x06c000 | d, 0x103, kAddXA, kIncR0}, smallCounts});
				c.push_back({std::string("DOR ") + s.name, {0x06c010 | d, 3, kAddXA, kIncR0}, smallCounts});
				c.push_back({std::string("REP ") + s.name, {0x06c020 | d, kAddXA}, smallCounts});
			}
			return c;
		}
	}

	TEST(JitLoopCount, EverySourceRegisterCountsAsHostCode)
	{
		LogCapture log;
		expectCasesAsHostCode(kEveryMemoryVariant[0], cases(), 1000);
	}
}
