// DSP programs through the interpreter: whatever the words and registers, interpretation returns, stays
// inside its arrays and leaves a state it can go on from.
//
// Input: 32 bytes of register seed (X, Y, A, B, SR, R0-R3 with their Mn), then the program as 24-bit words
// from P:0. The interpreter runs it in a bounded number of entries with a bounded instruction budget.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"
#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"

namespace
{
	using namespace dsp56k;

	constexpr TWord kMemoryWords = 0x1000;
	constexpr size_t kSeedBytes = 32;
	constexpr int kEntries = 16;				// interpreter entries per input
	constexpr uint64_t kBudget = 4096;			// instructions per entry

	void quiet(const std::string&) {}

	uint64_t take(const uint8_t*& _p, const size_t _bytes)
	{
		uint64_t v = 0;
		for(size_t i = 0; i < _bytes; ++i)
			v = (v << 8) | *_p++;
		return v;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size)
{
	if(_size < kSeedBytes)
		return 0;

	Logging::setLogFunc(&quiet);

	DefaultMemoryValidator validator;
	Memory memory(validator, kMemoryWords, kMemoryWords);
	PeripheralsNop periphX;
	PeripheralsNop periphY;
	DSP dsp(memory, &periphX, &periphY);

	const uint8_t* p = _data;
	auto& r = dsp.regs();
	r.x = take(p, 6);
	r.y = take(p, 6);
	r.a = static_cast<int64_t>(take(p, 7) << 8);
	r.b = static_cast<int64_t>(take(p, 7) << 8);
	r.sr = static_cast<uint32_t>(take(p, 2)) << 8;	// the CCR stays clear; mask, scaling, loop and mode bits vary
	for(uint32_t n = 0; n < 4; ++n)
	{
		const uint8_t b = *p++;
		r.r[n] = static_cast<TWord>(b) << 4;
		dsp.set_m(static_cast<int>(n), (b & 0x80) ? 0xffffff : (b & 0x0f));
	}

	const size_t words = std::min<size_t>((_size - kSeedBytes) / 3, kMemoryWords);
	for(size_t i = 0; i < words; ++i)
		dsp.memWriteP(static_cast<TWord>(i), static_cast<TWord>(take(p, 3)));

	for(int i = 0; i < kEntries; ++i)
		dsp.stepInterpreted(kBudget);

	Logging::setLogFunc(nullptr);
	return 0;
}
