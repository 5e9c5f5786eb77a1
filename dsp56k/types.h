#pragma once

#include <cstdint>

namespace dsp56k
{
	// A DSP word: 24 bits held in 32, masked on every store.
	using TWord = uint32_t;

	enum EMemArea : uint8_t
	{
		MemArea_P = 0,
		MemArea_X = 1,
		MemArea_Y = 2,

		MemArea_COUNT
	};
}
