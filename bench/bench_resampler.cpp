// Output samples per second of the board's output resampler (46,875 Hz to the device rate) beside
// libsamplerate's sinc converters on the same stream, with the signal-to-noise ratio of each on a 1 kHz sine.

#include "virusc/resampler.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
	constexpr double kBoardRate = 46875.0;
	constexpr double kToneHz = 1000.0;
	constexpr double kToneAmp = 0.5;
	constexpr size_t kChunk = 1024;		// input samples per benchmark iteration
	constexpr size_t kSettle = 2048;	// output samples skipped before measuring (filter start-up)

	// One second of the tone at the board rate: a whole number of cycles, so it loops without a seam.
	const std::vector<float>& toneInput()
	{
		static const std::vector<float> tone = [] {
			std::vector<float> v(static_cast<size_t>(kBoardRate));
			for(size_t i = 0; i < v.size(); ++i)
				v[i] = static_cast<float>(kToneAmp * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / kBoardRate));
			return v;
		}();
		return tone;
	}

	// Fits the tone to one second of output (whole cycles) and compares it with what is left over.
	double snrDb(const std::vector<float>& _y, double _rate)
	{
		const size_t n = static_cast<size_t>(_rate);
		if(_y.size() < kSettle + n)
			return 0.0;
		double c = 0.0;
		double s = 0.0;
		for(size_t i = 0; i < n; ++i)
		{
			const double ph = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / _rate;
			c += _y[kSettle + i] * std::cos(ph);
			s += _y[kSettle + i] * std::sin(ph);
		}
		const double a = 2.0 * c / static_cast<double>(n);
		const double b = 2.0 * s / static_cast<double>(n);
		double signal = 0.0;
		double noise = 0.0;
		for(size_t i = 0; i < n; ++i)
		{
			const double ph = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / _rate;
			const double v = a * std::cos(ph) + b * std::sin(ph);
			const double r = _y[kSettle + i] - v;
			signal += v * v;
			noise += r * r;
		}
		return 10.0 * std::log10(signal / noise);
	}

	// The machine's output filter setting below and above the board rate.
	void setupBoardResampler(virusc::Resampler& _r, double _outRate)
	{
		_r.setup(kBoardRate, _outRate, 24, 0.92, 9.0);
	}

	// Pushes one chunk of input and pops whatever is ready; returns the outputs produced.
	size_t runBoardChunk(virusc::Resampler& _r, size_t& _pos, std::vector<float>& _out)
	{
		const auto& in = toneInput();
		size_t produced = 0;
		for(size_t i = 0; i < kChunk; ++i)
		{
			_r.push(in[_pos]);
			if(++_pos == in.size())
				_pos = 0;
			while(_r.ready())
				_out[produced++] = _r.pop();
		}
		return produced;
	}

	void BM_BoardResampler(benchmark::State& _state)
	{
		const double outRate = static_cast<double>(_state.range(0));
		std::vector<float> out(kChunk * 4);

		// Quality first, on a fresh converter.
		{
			virusc::Resampler r;
			setupBoardResampler(r, outRate);
			std::vector<float> all;
			size_t pos = 0;
			while(all.size() < kSettle + static_cast<size_t>(outRate))
			{
				const size_t n = runBoardChunk(r, pos, out);
				all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
			}
			_state.counters["snr_dB"] = snrDb(all, outRate);
		}

		virusc::Resampler r;
		setupBoardResampler(r, outRate);
		size_t pos = 0;
		int64_t produced = 0;
		for(auto _ : _state)
		{
			produced += static_cast<int64_t>(runBoardChunk(r, pos, out));
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		_state.SetItemsProcessed(produced);
		_state.counters["taps"] = r.getTaps();
	}

	struct SrcDeleter
	{
		void operator()(SRC_STATE* _s) const { src_delete(_s); }
	};
	using SrcPtr = std::unique_ptr<SRC_STATE, SrcDeleter>;

	// One chunk of input through libsamplerate in streaming mode; returns the outputs produced.
	size_t runSrcChunk(SRC_STATE* _src, double _ratio, size_t& _pos, std::vector<float>& _out)
	{
		const auto& in = toneInput();
		// The tone loops: feed a contiguous chunk, wrapping by feeding the tail and the head separately.
		size_t produced = 0;
		size_t left = kChunk;
		while(left > 0)
		{
			const size_t n = std::min(left, in.size() - _pos);
			SRC_DATA d{};
			d.data_in = &in[_pos];
			d.input_frames = static_cast<long>(n);
			d.data_out = &_out[produced];
			d.output_frames = static_cast<long>(_out.size() - produced);
			d.end_of_input = 0;
			d.src_ratio = _ratio;
			if(src_process(_src, &d) != 0)
				return produced;
			produced += static_cast<size_t>(d.output_frames_gen);
			const size_t used = static_cast<size_t>(d.input_frames_used);
			_pos += used;
			if(_pos == in.size())
				_pos = 0;
			left -= used;
			if(used == 0 && d.output_frames_gen == 0)
				break;
		}
		return produced;
	}

	void BM_Libsamplerate(benchmark::State& _state, const int _type)
	{
		const double outRate = static_cast<double>(_state.range(0));
		const double ratio = outRate / kBoardRate;
		std::vector<float> out(kChunk * 4);
		int err = 0;

		{
			SrcPtr src(src_new(_type, 1, &err));
			if(!src)
			{
				_state.SkipWithError(src_strerror(err));
				return;
			}
			std::vector<float> all;
			size_t pos = 0;
			while(all.size() < kSettle + static_cast<size_t>(outRate))
			{
				const size_t n = runSrcChunk(src.get(), ratio, pos, out);
				all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
			}
			_state.counters["snr_dB"] = snrDb(all, outRate);
		}

		SrcPtr src(src_new(_type, 1, &err));
		size_t pos = 0;
		int64_t produced = 0;
		for(auto _ : _state)
		{
			produced += static_cast<int64_t>(runSrcChunk(src.get(), ratio, pos, out));
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		_state.SetItemsProcessed(produced);
	}
}

BENCHMARK(BM_BoardResampler)->ArgName("rate")->Arg(44100)->Arg(48000);

BENCHMARK_CAPTURE(BM_Libsamplerate, sinc_fastest, SRC_SINC_FASTEST)->ArgName("rate")->Arg(44100)->Arg(48000);
BENCHMARK_CAPTURE(BM_Libsamplerate, sinc_medium, SRC_SINC_MEDIUM_QUALITY)->ArgName("rate")->Arg(44100)->Arg(48000);
BENCHMARK_CAPTURE(BM_Libsamplerate, sinc_best, SRC_SINC_BEST_QUALITY)->ArgName("rate")->Arg(44100)->Arg(48000);
