#pragma once

// A receive line for the fixtures' serial tests: plays queued bytes at 31,250 bit/s (32 machine cycles a bit),
// a low start bit, eight data bits least significant first and a high stop bit; high between bytes.

#include <cstdint>
#include <deque>

namespace c515_fixtures
{
class MidiLine
{
public:
	std::deque<uint8_t> queue;

	bool idle() const { return !busy && queue.empty(); }

	// The level at machine cycle `now`; the next byte starts when it is first asked for.
	bool level(uint64_t now)
	{
		if (!busy)
		{
			if (queue.empty())
				return true;
			byte = queue.front();
			queue.pop_front();
			start = now;
			busy = true;
		}
		const uint64_t bit = (now - start) / kBitCycles;
		if (bit >= 10)
		{
			busy = false;
			return true;
		}
		return bit == 0 ? false : bit == 9 ? true : ((byte >> (bit - 1)) & 1) != 0;
	}

private:
	static constexpr uint64_t kBitCycles = 32;  // 31,250 bit/s at 1,000,000 machine cycles per second
	bool busy = false;
	uint64_t start = 0;
	uint8_t byte = 0;
};
}  // namespace c515_fixtures
