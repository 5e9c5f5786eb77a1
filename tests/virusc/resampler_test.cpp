#include "virusc/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using virusc::Resampler;

namespace
{
	struct Config
	{
		double inRate;
		double outRate;
		int halfTaps;
		double passband;
		double beta;
	};

	// The settings the machine uses: device rates below the board's, at and above it, and the external input.
	const Config kMachineConfigs[] = {
		{46875, 44100, 24, 0.92, 9.0},
		{46875, 48000, 24, 0.92, 9.0},
		{46875, 96000, 24, 0.92, 9.0},
		{46875, 46875, 25, 1.0, 7.25},
		{44100, 46875, 24, 0.92, 9.0},
		{96000, 46875, 24, 0.92, 9.0},
	};

	Resampler make(const Config& _c)
	{
		Resampler r;
		r.setup(_c.inRate, _c.outRate, _c.halfTaps, _c.passband, _c.beta);
		return r;
	}

	// Drives a resampler the way the machine does: push until ready, then pop one.
	template<typename Source> std::vector<float> convert(Resampler& _r, Source&& _next, size_t _count)
	{
		std::vector<float> out;
		out.reserve(_count);
		while(out.size() < _count)
		{
			while(!_r.ready())
				_r.push(_next());
			out.push_back(_r.pop());
		}
		return out;
	}

	std::vector<float> convertSine(const Config& _c, double _freq, double _amp, size_t _count)
	{
		Resampler r = make(_c);
		int64_t n = 0;
		return convert(r, [&] { return static_cast<float>(_amp * std::sin(2.0 * std::numbers::pi * _freq * static_cast<double>(n++) / _c.inRate)); }, _count);
	}

	struct Tone
	{
		double amplitude;
		double snrDb;	// power of the fitted tone over the power of everything else
	};

	// Fits a sine of frequency _freq to _n samples from _start. _n spans whole cycles of every frequency asked
	// for (one second at the output rate, integer frequencies), so other tones leave no trace in the fit.
	Tone measure(const std::vector<float>& _y, size_t _start, size_t _n, double _freq, double _rate)
	{
		double c = 0.0;
		double s = 0.0;
		for(size_t i = 0; i < _n; ++i)
		{
			const double ph = 2.0 * std::numbers::pi * _freq * static_cast<double>(i) / _rate;
			c += _y[_start + i] * std::cos(ph);
			s += _y[_start + i] * std::sin(ph);
		}
		const double a = 2.0 * c / static_cast<double>(_n);
		const double b = 2.0 * s / static_cast<double>(_n);
		double signal = 0.0;
		double rest = 0.0;
		for(size_t i = 0; i < _n; ++i)
		{
			const double ph = 2.0 * std::numbers::pi * _freq * static_cast<double>(i) / _rate;
			const double v = a * std::cos(ph) + b * std::sin(ph);
			signal += v * v;
			rest += (_y[_start + i] - v) * (_y[_start + i] - v);
		}
		return {std::sqrt(a * a + b * b), 10.0 * std::log10(signal / rest)};
	}

	double db(double _ratio)
	{
		return 20.0 * std::log10(_ratio);
	}

	float testSignal(int64_t _n)
	{
		return static_cast<float>(std::sin(0.01 * static_cast<double>(_n)) + 0.001 * static_cast<double>(_n % 7));
	}

	// Past the start-up transient (at most 2 * halfLen input samples of zero history).
	constexpr size_t kSettle = 256;
}

TEST(Resampler, ConstructedStateIsSilentUntilSetUp)
{
	Resampler r;
	EXPECT_EQ(1, r.getHalfLen());
	EXPECT_EQ(2, r.getTaps());
	EXPECT_EQ(0, r.getRingSize());
	EXPECT_EQ(1.0, r.getStep());
	EXPECT_EQ(nullptr, r.getRow(0));
	EXPECT_FALSE(r.ready());
	r.push(1.0f);
	EXPECT_FALSE(r.ready());
	r.push(1.0f);
	ASSERT_TRUE(r.ready());
	EXPECT_EQ(0.0f, r.pop());
	EXPECT_EQ(1, r.getReadPos());
}

TEST(Resampler, FilterLengthFollowsTheLowerRate)
{
	struct Case
	{
		Config c;
		int halfLen;
		int ringSize;
	};
	const Case cases[] = {
		{{46875, 44100, 24, 0.92, 9.0}, 26, 64},	// 24 / 0.865536 * 0.92 = 25.51
		{{44100, 46875, 24, 0.92, 9.0}, 24, 64},	// 24 / 0.92 * 0.92 is exactly 24
		{{46875, 48000, 24, 0.92, 9.0}, 24, 64},
		{{46875, 46875, 25, 1.0, 7.25}, 25, 64},
		{{46875, 22050, 24, 0.92, 9.0}, 52, 128},	// 51.02
		{{96000, 46875, 24, 0.92, 9.0}, 50, 128},	// 49.15
		{{192000, 46875, 24, 0.92, 9.0}, 99, 256},	// 98.30
		{{46875, 44100, 1, 0.92, 9.0}, 2, 8},
		// Where the double-precision rounding of N / cutoff * passband, in that order, decides the length:
		{{44100, 46875, 3, 0.59, 9.0}, 4, 16},		// 3 / 0.59 * 0.59 = 3.0000000000000004
		{{44100, 46875, 3, 0.72, 9.0}, 3, 8},		// 3 / 0.72 * 0.72 = 3 exactly (3 * 0.72 / 0.72 is not)
	};
	for(const auto& k : cases)
	{
		SCOPED_TRACE(testing::Message() << k.c.inRate << " -> " << k.c.outRate);
		const Resampler r = make(k.c);
		EXPECT_EQ(k.halfLen, r.getHalfLen());
		EXPECT_EQ(2 * k.halfLen, r.getTaps());
		EXPECT_EQ(k.ringSize, r.getRingSize());
		EXPECT_DOUBLE_EQ(k.c.inRate / k.c.outRate, r.getStep());
		EXPECT_EQ(k.halfLen, r.getWritePos());
		EXPECT_EQ(k.halfLen, r.getReadPos());
		EXPECT_EQ(0.0, r.getFrac());
	}
}

TEST(Resampler, BesselI0MatchesReferenceValues)
{
	// Reference values to 15 significant digits (arbitrary-precision evaluation).
	EXPECT_EQ(1.0, Resampler::besselI0(0.0));
	EXPECT_NEAR(1.26606587775201, Resampler::besselI0(1.0), 1e-14);
	EXPECT_NEAR(212.558341162798, Resampler::besselI0(7.25), 212.56 * 1e-14);
	EXPECT_NEAR(1093.58835451137, Resampler::besselI0(9.0), 1093.6 * 1e-14);
}

TEST(Resampler, RowsAreNormalisedSymmetricKaiserSincs)
{
	for(const auto& c : kMachineConfigs)
	{
		SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate);
		const Resampler r = make(c);
		const int taps = r.getTaps();
		for(int k = 0; k <= Resampler::kPhases; ++k)
		{
			const float* row = r.getRow(k);
			ASSERT_NE(nullptr, row);
			double sum = 0.0;
			for(int j = 0; j < taps; ++j)
				sum += row[j];
			ASSERT_NEAR(1.0, sum, 1e-6) << "row " << k;

			// The filter is even about the output position: row k mirrors row phases - k.
			const float* mirror = r.getRow(Resampler::kPhases - k);
			for(int j = 0; j < taps; ++j)
				ASSERT_NEAR(row[j], mirror[taps - 1 - j], 1e-7) << "row " << k << " tap " << j;
		}

		// The last row is the first one moved by exactly one input sample; the ends fall on the window's zeros.
		const float* first = r.getRow(0);
		const float* last = r.getRow(Resampler::kPhases);
		EXPECT_EQ(0.0f, first[0]);
		EXPECT_EQ(0.0f, last[taps - 1]);
		for(int j = 0; j + 1 < taps; ++j)
			ASSERT_EQ(first[j + 1], last[j]) << "tap " << j;
		EXPECT_EQ(nullptr, r.getRow(-1));
		EXPECT_EQ(nullptr, r.getRow(Resampler::kPhases + 1));
	}
}

TEST(Resampler, CoefficientsFollowTheWindowAndTheSinc)
{
	// With cutoff 1 the sinc is zero at every other integer position: row 0 is a unit impulse.
	Resampler r = make({46875, 46875, 25, 1.0, 7.25});
	const int h = r.getHalfLen();
	const float* row0 = r.getRow(0);
	for(int j = 0; j < r.getTaps(); ++j)
		ASSERT_NEAR(j == h ? 1.0 : 0.0, row0[j], 1e-7) << "tap " << j;

	// Half-way row: taps at x = -0.5 + m; ratios between taps are sinc and window ratios.
	const float* mid = r.getRow(Resampler::kPhases / 2);
	auto expected = [&](double _x) {
		const double w = Resampler::besselI0(7.25 * std::sqrt(1.0 - (_x / h) * (_x / h)));
		return w * std::sin(std::numbers::pi * _x) / (std::numbers::pi * _x);
	};
	const double ref = expected(0.5);
	for(int m = -10; m <= 10; ++m)
	{
		const double x = m + 0.5;
		ASSERT_NEAR(expected(x) / ref, mid[h + m] / mid[h], 2e-6) << "x " << x;
	}
}

TEST(Resampler, EqualRatesApplyRowZeroToTheWindow)
{
	const Config c{46875, 46875, 24, 0.92, 9.0};
	Resampler r = make(c);
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
	std::vector<float> in;
	const float* row0 = r.getRow(0);

	for(int n = 0; n < 500; ++n)
	{
		while(!r.ready())
		{
			in.push_back(dist(rng));
			r.push(in.back());
		}
		// Input sample i sits at position halfLen + i; the output stands for position readPos.
		const int64_t pos = r.getReadPos();
		float expected = 0.0f;
		for(int i = 0; i < r.getTaps(); ++i)
		{
			const int64_t idx = pos - i;
			expected += row0[i] * (idx >= 0 ? in[static_cast<size_t>(idx)] : 0.0f);
		}
		ASSERT_EQ(expected, r.pop()) << "output " << n;
		ASSERT_EQ(0.0, r.getFrac());
	}
}

TEST(Resampler, OutputInterpolatesBetweenAdjacentRows)
{
	for(const auto& c : kMachineConfigs)
	{
		SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate);
		Resampler r = make(c);
		std::mt19937 rng(11);
		std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
		std::vector<float> in;
		const int h = r.getHalfLen();
		double pos = h;

		for(int n = 0; n < 2000; ++n)
		{
			while(!r.ready())
			{
				in.push_back(dist(rng));
				r.push(in.back());
			}
			ASSERT_NEAR(pos, static_cast<double>(r.getReadPos()) + r.getFrac(), 1e-9);
			const double p = Resampler::kPhases * r.getFrac();
			const int k = std::min(Resampler::kPhases - 1, static_cast<int>(p));
			const double t = p - k;
			const float* rowK = r.getRow(k);
			const float* rowK1 = r.getRow(k + 1);
			double expected = 0.0;
			for(int i = 0; i < r.getTaps(); ++i)
			{
				const int64_t idx = r.getReadPos() - i;
				const double v = idx >= 0 ? in[static_cast<size_t>(idx)] : 0.0;
				expected += ((1.0 - t) * rowK[i] + t * rowK1[i]) * v;
			}
			ASSERT_NEAR(expected, r.pop(), 2e-6) << "output " << n;
			pos += r.getStep();
		}
	}
}

TEST(Resampler, ReadinessNeedsHalfLenSamplesAheadOfTheReadPosition)
{
	for(const auto& c : kMachineConfigs)
	{
		SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate);
		Resampler r = make(c);
		for(int pass = 0; pass < 2; ++pass)
		{
			for(int i = 0; i < r.getHalfLen(); ++i)
			{
				ASSERT_FALSE(r.ready());
				r.push(0.25f);
			}
			ASSERT_FALSE(r.ready());
			r.push(0.25f);
			ASSERT_TRUE(r.ready());
			r.pop();
			r.reset();
		}

		// One second of input gives one second of output, less the filter's look-ahead of halfLen input samples.
		int64_t pops = 0;
		for(int i = 0; i < static_cast<int>(c.inRate); ++i)
		{
			r.push(0.0f);
			while(r.ready())
			{
				r.pop();
				++pops;
			}
		}
		EXPECT_NEAR((c.inRate - r.getHalfLen()) / r.getStep(), static_cast<double>(pops), 1.0);
	}
}

TEST(Resampler, ConstantInputGivesUnityOnceTheWindowHoldsOnlyInput)
{
	for(const auto& c : kMachineConfigs)
	{
		SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate);
		Resampler r = make(c);
		const int h = r.getHalfLen();
		int checked = 0;
		for(int n = 0; n < 3000; ++n)
		{
			while(!r.ready())
				r.push(1.0f);
			// The oldest sample in the window is at readPos - halfLen + 1; input starts at position halfLen.
			const bool full = r.getReadPos() - h + 1 >= h;
			const float v = r.pop();
			if(full)
			{
				ASSERT_NEAR(1.0f, v, 2e-6f) << "output " << n;
				++checked;
			}
		}
		EXPECT_GT(checked, 2800);
	}
}

TEST(Resampler, ResetClearsHistoryButKeepsTheFilter)
{
	const Config c{46875, 44100, 24, 0.92, 9.0};
	Resampler used = make(c);
	int64_t n = 0;
	convert(used, [&] { return static_cast<float>(std::sin(0.1 * static_cast<double>(n++))); }, 777);
	used.reset();
	EXPECT_EQ(26, used.getHalfLen());
	EXPECT_EQ(26, used.getWritePos());
	EXPECT_EQ(26, used.getReadPos());
	EXPECT_EQ(0.0, used.getFrac());

	Resampler fresh = make(c);
	int64_t a = 0;
	int64_t b = 0;
	const auto fromUsed = convert(used, [&] { return static_cast<float>(std::cos(0.05 * static_cast<double>(a++))); }, 1000);
	const auto fromFresh = convert(fresh, [&] { return static_cast<float>(std::cos(0.05 * static_cast<double>(b++))); }, 1000);
	EXPECT_EQ(fromFresh, fromUsed);
}

TEST(Resampler, RingHoldsAsManySamplesAheadAsItsSizeAllows)
{
	// Pushing the most the ring allows before popping gives the same output as popping as soon as ready.
	for(const auto& c : kMachineConfigs)
	{
		SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate);
		Resampler eager = make(c);
		Resampler lazy = make(c);
		int64_t e = 0;
		const auto expected = convert(eager, [&] { return testSignal(e++); }, 3000);

		std::vector<float> got;
		int64_t l = 0;
		while(got.size() < expected.size())
		{
			while(lazy.getWritePos() < lazy.getReadPos() - lazy.getHalfLen() + 1 + lazy.getRingSize())
				lazy.push(testSignal(l++));
			while(lazy.ready() && got.size() < expected.size())
				got.push_back(lazy.pop());
		}
		EXPECT_EQ(expected, got);
	}
}

TEST(Resampler, PassbandSineKeepsFrequencyAndAmplitude)
{
	// A Kaiser window with beta 9 holds pass- and stopband ripple near 10^(-90/20), about 3e-5: gain within 1e-4
	// (0.001 dB), and everything but the tone (aliases, images, phase interpolation and float rounding) 90 dB down.
	const Config configs[] = {
		{46875, 44100, 24, 0.92, 9.0},
		{46875, 48000, 24, 0.92, 9.0},
		{44100, 46875, 24, 0.92, 9.0},
	};
	for(const auto& c : configs)
	{
		for(const double f : {100.0, 1000.0, 10000.0, 15000.0})
		{
			SCOPED_TRACE(testing::Message() << c.inRate << " -> " << c.outRate << " at " << f << " Hz");
			const size_t n = static_cast<size_t>(c.outRate);
			const auto y = convertSine(c, f, 0.5, kSettle + n);
			const Tone t = measure(y, kSettle, n, f, c.outRate);
			EXPECT_NEAR(1.0, t.amplitude / 0.5, 1e-4);
			EXPECT_GT(t.snrDb, 90.0);
			// A tone one hertz off would have passed the fit by: check there is nothing there.
			EXPECT_LT(db(measure(y, kSettle, n, f + 1.0, c.outRate).amplitude / 0.5), -90.0);
		}
	}
}

TEST(Resampler, AliasesAndImagesAreAttenuated)
{
	// A beta-9 Kaiser window gives about 90 dB of stopband (A = beta / 0.1102 + 8.7). With 48 to 52 taps the
	// transition band reaches about 2.6 kHz either side of the cutoff, so each unwanted tone is picked beyond it.
	struct Case
	{
		Config c;
		double inFreq;
		double badFreq;	// where the alias or image lands in the output band
	};
	const Case cases[] = {
		// Downsampling: 23,300 Hz is above 22,050 Hz and would fold to 44,100 - 23,300.
		{{46875, 44100, 24, 0.92, 9.0}, 23300.0, 20800.0},
		// Upsampling: the input spectrum's image at 46,875 - f, folded at the output's Nyquist frequency.
		{{46875, 48000, 24, 0.92, 9.0}, 15000.0, 48000.0 - (46875.0 - 15000.0)},
		{{46875, 48000, 24, 0.92, 9.0}, 20000.0, 48000.0 - (46875.0 - 20000.0)},
		{{46875, 96000, 24, 0.92, 9.0}, 10000.0, 46875.0 - 10000.0},
		{{44100, 46875, 24, 0.92, 9.0}, 18000.0, 46875.0 - (44100.0 - 18000.0)},
	};
	for(const auto& k : cases)
	{
		SCOPED_TRACE(testing::Message() << k.c.inRate << " -> " << k.c.outRate << " at " << k.inFreq << " Hz");
		const size_t n = static_cast<size_t>(k.c.outRate);
		const auto y = convertSine(k.c, k.inFreq, 0.5, kSettle + n);
		const double level = db(measure(y, kSettle, n, k.badFreq, k.c.outRate).amplitude / 0.5);
		EXPECT_LT(level, -90.0);
	}
}

TEST(Resampler, UnusableSettingsGiveSilenceAtTheGivenPace)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	struct Case
	{
		Config c;
		double step;
	};
	const Case cases[] = {
		{{0, 44100, 24, 0.92, 9.0}, 1.0},
		{{46875, 0, 24, 0.92, 9.0}, 1.0},
		{{-46875, 44100, 24, 0.92, 9.0}, 1.0},
		{{nan, 44100, 24, 0.92, 9.0}, 1.0},
		{{46875, inf, 24, 0.92, 9.0}, 1.0},
		{{46875, 44100, -3, 0.92, 9.0}, 46875.0 / 44100.0},
		{{46875, 44100, 24, 0.0, 9.0}, 46875.0 / 44100.0},
		{{46875, 44100, 24, nan, 9.0}, 46875.0 / 44100.0},
		{{46875, 44100, 24, 0.92, inf}, 46875.0 / 44100.0},
		{{46875, 44100, 0, 0.92, 9.0}, 46875.0 / 44100.0},	// no taps: a plain zero output
		{{46875, 1, 24, 0.92, 9.0}, 46875.0},				// a filter of over a million taps
		{{46875, 44100, std::numeric_limits<int>::max(), 0.92, 9.0}, 46875.0 / 44100.0},
		{{46875, 44100, 24, 1.0001, 9.0}, 46875.0 / 44100.0},	// a cutoff past the lower Nyquist frequency
		{{44100, 46875, 24, 1.5, 9.0}, 44100.0 / 46875.0},
		{{46875, 46875, 25, 40.0, 7.25}, 1.0},
		{{1e300, 1, 0, 0.92, 9.0}, 1.0},					// the read position would overflow at the first pop
		{{1e300, 1, 24, 0.92, 9.0}, 1.0},
		{{1048576.0 * 1.0001, 1, 0, 0.92, 9.0}, 1.0},
	};
	for(const auto& k : cases)
	{
		SCOPED_TRACE(testing::Message() << k.c.inRate << " -> " << k.c.outRate << " taps " << k.c.halfTaps << " pb " << k.c.passband << " beta " << k.c.beta);
		Resampler r = make(k.c);
		EXPECT_EQ(0, r.getHalfLen());
		EXPECT_EQ(0, r.getTaps());
		EXPECT_EQ(k.step, r.getStep());
		EXPECT_FALSE(r.ready());
		for(int i = 0; i < 1000; ++i)
		{
			while(!r.ready())
				r.push(1.0f);
			ASSERT_EQ(0.0f, r.pop());
		}
		EXPECT_NEAR(1000.0 * k.step, static_cast<double>(r.getReadPos()) + r.getFrac(), 1e-6 * k.step * 1000.0);
	}
}

TEST(Resampler, TheLargestUsableRatioKeepsItsPace)
{
	// 2^20 input samples per output: the read position cannot overflow in any real run.
	Resampler r;
	r.setup(1048576.0, 1.0, 0, 0.92, 9.0);
	EXPECT_EQ(1048576.0, r.getStep());
	while(!r.ready())
		r.push(1.0f);
	EXPECT_EQ(0.0f, r.pop());
	EXPECT_EQ(1048576, r.getReadPos());
}
