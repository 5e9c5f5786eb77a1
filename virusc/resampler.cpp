#include "resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace virusc
{
	namespace
	{
		// Beyond this the table would take tens of megabytes: only nonsense rate ratios get there.
		constexpr double kMaxHalfLen = 8192.0;
		// Input samples per output sample: the 64-bit read position then lasts 2^43 outputs (over 250 days at
		// 384 kHz), where an unbounded ratio overflows it within a few outputs.
		constexpr double kMaxStep = 1048576.0;

		bool positiveFinite(const double _v)
		{
			return std::isfinite(_v) && _v > 0.0;
		}
	}

	double Resampler::besselI0(const double _x)
	{
		double sum = 1.0;
		double term = 1.0;
		for(int i = 2; i <= 118; i += 2)
		{
			const double r = _x / i;
			term *= r * r;
			sum += term;
			if(term < sum * 1e-17)
				break;
		}
		return sum;
	}

	void Resampler::setup(const double _inRate, const double _outRate, const int _halfTaps, const double _passband, const double _beta)
	{
		inRate = _inRate;
		outRate = _outRate;
		step = inRate / outRate;
		phases = kPhases;
		table.clear();

		const bool ratesValid = positiveFinite(inRate) && positiveFinite(outRate) && positiveFinite(step) && step <= kMaxStep;
		if(!ratesValid)
			step = 1.0;

		const double cutoff = ratesValid ? std::min(outRate / inRate, 1.0) * 0.5 * _passband * 2.0 : 0.0;
		const double len = std::ceil(_halfTaps / cutoff * _passband);
		// A passband above 1 puts the cutoff past the lower Nyquist frequency, where the normalised rows
		// amplify instead of filtering (up to 36 times).
		bool valid = ratesValid && _halfTaps >= 0 && positiveFinite(_passband) && _passband <= 1.0 && positiveFinite(cutoff) && std::isfinite(_beta) && len <= kMaxHalfLen;

		halfLen = valid ? static_cast<int32_t>(len) : 0;
		taps = 2 * halfLen;

		if(taps > 0)
		{
			table.assign(static_cast<size_t>(phases + 1) * taps, 0.0f);
			const double i0Beta = besselI0(_beta);
			std::vector<double> row(static_cast<size_t>(taps));

			for(int r = 0; r <= phases && valid; ++r)
			{
				double sum = 0.0;
				for(int j = 0; j < taps; ++j)
				{
					const double x = j + static_cast<double>(r) / phases - halfLen;
					const double xr = x / halfLen;
					const double w = std::fabs(xr) < 1.0 ? besselI0(_beta * std::sqrt(1.0 - xr * xr)) / i0Beta : 0.0;
					const double s = x * cutoff;
					const double sinc = std::fabs(s) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * s) / (std::numbers::pi * s);
					row[static_cast<size_t>(j)] = w * sinc * cutoff;
					sum += row[static_cast<size_t>(j)];
				}
				// A row that cannot be normalised would put infinities into the audio.
				if(!std::isfinite(sum) || sum == 0.0)
				{
					valid = false;
					break;
				}
				float* dst = &table[static_cast<size_t>(r) * taps];
				for(int j = 0; j < taps; ++j)
					dst[j] = static_cast<float>(row[static_cast<size_t>(j)] / sum);
			}

			if(!valid)
			{
				table.clear();
				halfLen = 0;
				taps = 0;
			}
		}

		ringSize = 1;
		while(ringSize < taps + 2)
			ringSize <<= 1;
		ringMask = ringSize - 1;
		ring.assign(static_cast<size_t>(2 * ringSize), 0.0f);

		writePos = halfLen;
		readPos = halfLen;
		frac = 0.0;
	}

	void Resampler::reset()
	{
		std::fill(ring.begin(), ring.end(), 0.0f);
		writePos = halfLen;
		readPos = halfLen;
		frac = 0.0;
	}

	const float* Resampler::getRow(const int _row) const
	{
		if(table.empty() || _row < 0 || _row > phases)
			return nullptr;
		return &table[static_cast<size_t>(_row) * taps];
	}

	float Resampler::pop()
	{
		float out = 0.0f;

		if(taps > 0 && !table.empty())
		{
			const double pos = phases * frac;
			const int k = std::min(phases - 1, static_cast<int>(pos));
			const float t = static_cast<float>(pos - k);

			const int64_t base = (readPos - halfLen + 1) & ringMask;
			const float* window = &ring[static_cast<size_t>(base)] + (taps - 1);
			const float* rowB = &table[static_cast<size_t>(k) * taps];
			const float* rowA = rowB + taps;

			float a = 0.0f;
			float b = 0.0f;
			for(int i = 0; i < taps; ++i)
			{
				const float v = window[-i];
				a += rowA[i] * v;
				b += rowB[i] * v;
			}
			out = (a - b) * t + b;
		}

		frac += step;
		const double n = std::floor(frac);
		readPos += static_cast<int64_t>(n);
		frac -= n;
		return out;
	}
}
