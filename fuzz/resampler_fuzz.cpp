// The resampler with settings and a push/pop/reset schedule taken from the input. Besides what the
// sanitizers see, it checks that a filter never amplifies much (no row's absolute sum above 8: a windowed
// sinc of cutoff at most 1 reaches 7 only at the longest filter allowed, 16384 taps, unwindowed) and that no
// output leaves that sum times the largest input magnitude.

#include "virusc/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
	class Input
	{
	public:
		Input(const uint8_t* _data, size_t _size) : m_data(_data), m_size(_size) {}

		bool empty() const { return m_pos >= m_size; }

		uint8_t byte()
		{
			return m_pos < m_size ? m_data[m_pos++] : 0;
		}

		template<typename T> T raw()
		{
			uint8_t b[sizeof(T)] = {};
			for (auto& v : b)
				v = byte();
			T t;
			std::memcpy(&t, b, sizeof(T));
			return t;
		}

		// Mostly rates a device or the board runs at, sometimes any double at all.
		double rate()
		{
			static constexpr double kRates[] = {46875, 44100, 48000, 88200, 96000, 192000, 22050, 8000, 1, 384000};
			const uint8_t sel = byte();
			if (sel < 0xE0)
				return kRates[sel % std::size(kRates)];
			return raw<double>();
		}

	private:
		const uint8_t* m_data;
		size_t m_size;
		size_t m_pos = 0;
	};

	float rowBound(const virusc::Resampler& _r)
	{
		float bound = 0.0f;
		for (int row = 0; row <= virusc::Resampler::kPhases; ++row)
		{
			const float* c = _r.getRow(row);
			if (!c)
				return 0.0f;
			float sum = 0.0f;
			for (int i = 0; i < _r.getTaps(); ++i)
				sum += std::fabs(c[i]);
			bound = std::max(bound, sum);
		}
		return bound;
	}

	void check(bool _ok, const char* _what)
	{
		if (_ok)
			return;
		std::fprintf(stderr, "resampler: %s does not hold\n", _what);
		std::abort();  // the driver saves the input before the process dies
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size)
{
	Input in(_data, _size);
	virusc::Resampler r;
	float bound = 0.0f;
	float peak = 0.0f;  // largest input magnitude since the last setup

	const auto setup = [&] {
		const double inRate = in.rate();
		const double outRate = in.rate();
		const uint8_t sel = in.byte();
		const int halfTaps = sel < 0xF0 ? sel % 64 : in.raw<int32_t>();
		const double passband = sel & 1 ? in.byte() / 200.0 : in.raw<double>();
		const double beta = sel & 2 ? in.byte() / 16.0 : in.raw<double>();
		r.setup(inRate, outRate, halfTaps, passband, beta);
		check(r.getHalfLen() >= 0 && r.getHalfLen() <= 8192, "filter length within its bound");
		check(std::isfinite(r.getStep()) && r.getStep() > 0.0, "a usable step");
		bound = rowBound(r);
		check(bound <= 8.0f, "a filter gain of at most 8");
		peak = 0.0f;
	};
	setup();

	// Each byte is one operation; at most 1024 pops, so a case stays fast.
	int pops = 0;
	while (!in.empty() && pops < 1024)
	{
		const uint8_t op = in.byte();
		switch (op >> 6)
		{
		case 0:
		case 1:  // push: a sample from the input, finite and at most 4 in magnitude
		{
			const float v = static_cast<float>(static_cast<int8_t>(op << 2)) / 32.0f;
			peak = std::max(peak, std::fabs(v));
			r.push(v);
			break;
		}
		case 2:  // the machine's rhythm: push until ready, then pop
		{
			for (int guard = 0; !r.ready() && guard < 2000; ++guard)
				r.push(1.0f);
			peak = std::max(peak, 1.0f);
			[[fallthrough]];
		}
		default:
			if (op == 0xFF)
			{
				r.reset();
				peak = 0.0f;
				break;
			}
			if (op == 0xFE)
			{
				setup();
				break;
			}
			{
				const float out = r.pop();
				++pops;
				check(std::isfinite(out), "finite output");
				check(std::fabs(out) <= bound * peak * 1.001f + 1e-6f, "output within the filter's gain");
			}
			break;
		}
	}
	return 0;
}
