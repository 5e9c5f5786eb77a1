#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace virusc
{
	// Mono sample-rate converter: Kaiser-windowed sinc, 256 polyphase rows with linear interpolation between
	// adjacent rows, cutoff at the lower of the two Nyquist frequencies times the passband.
	class Resampler
	{
	public:
		static constexpr int kPhases = 256;

		// _halfTaps: half the filter length at the higher rate; _passband: cutoff as a fraction of the lower
		// Nyquist frequency, at most 1; _beta: Kaiser window shape. Settings that cannot work give silence.
		void setup(double _inRate, double _outRate, int _halfTaps, double _passband, double _beta);
		void reset();

		// Two stores; the duplicate keeps every window of taps samples contiguous.
		void push(const float _v)
		{
			if(!ring.empty())
			{
				const int64_t i = writePos & ringMask;
				ring[static_cast<size_t>(i)] = _v;
				ring[static_cast<size_t>(i + ringSize)] = _v;
			}
			++writePos;
		}

		// True when the filter window of the next output sample is fully written.
		bool ready() const { return writePos > readPos + halfLen; }

		float pop();

		double getInRate() const { return inRate; }
		double getOutRate() const { return outRate; }
		double getStep() const { return step; }
		int getHalfLen() const { return halfLen; }
		int getTaps() const { return taps; }
		int getRingSize() const { return ringSize; }
		int64_t getWritePos() const { return writePos; }
		int64_t getReadPos() const { return readPos; }
		double getFrac() const { return frac; }
		// Row _row (0 to kPhases) of the coefficient table, taps floats; null before setup.
		const float* getRow(int _row) const;

		// Zeroth-order modified Bessel function by its power series.
		static double besselI0(double _x);

	private:
		double inRate = 1.0;
		double outRate = 1.0;
		double step = 1.0;
		int32_t halfLen = 1;
		int32_t taps = 2;
		int32_t phases = kPhases;
		std::vector<float> table;
		std::vector<float> ring;
		int32_t ringSize = 0;
		int64_t ringMask = 0;
		int64_t writePos = 0;
		int64_t readPos = 0;
		double frac = 0.0;
	};
}
