#pragma once

#include <cstdint>

namespace dsp56k::test
{
	// The seeded generator of every randomised test: a 64-bit linear congruential generator, so one seed
	// always gives the same cases.
	class TestRandom
	{
	public:
		explicit TestRandom(const uint64_t _seed) : m_state(_seed) {}

		uint32_t next()
		{
			m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
			return static_cast<uint32_t>(m_state >> 33);
		}

		uint64_t next64() { return (uint64_t(next()) << 32) | next(); }

		// 0 to _count - 1
		uint32_t below(const uint32_t _count) { return next() % _count; }

	private:
		uint64_t m_state;
	};
}
