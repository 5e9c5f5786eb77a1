#pragma once

// The Virus C processor built headless from the test firmware, its DSP on the interpreter until the JIT
// translates code, and helpers to run it block by block.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "virusc/PluginProcessor.h"
#include "virusc/fixtures/virusc_firmware.h"

namespace virusc_test
{
	// Collects the lines handed to juce::Logger while alive.
	class LogCapture : public juce::Logger
	{
	public:
		LogCapture() { juce::Logger::setCurrentLogger(this); }
		~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

		std::vector<std::string> lines()
		{
			const std::lock_guard lock(m_mutex);
			return m_lines;
		}

	protected:
		void logMessage(const juce::String& _message) override
		{
			const std::lock_guard lock(m_mutex);
			m_lines.push_back(_message.toStdString());
		}

	private:
		std::mutex m_mutex;
		std::vector<std::string> m_lines;
	};

	// SDCC is required where CI runs; elsewhere its absence skips the test.
	inline bool requireSdcc()
	{
		if(virusc_fixtures::sdccInstalled())
			return true;
		if(std::getenv("CI"))
			ADD_FAILURE() << "SDCC (sdas8051, sdld, makebin) is required";
		return false;
	}

	inline const std::vector<uint8_t>& firmware(const bool _kernel = false)
	{
		static const auto tone = virusc_fixtures::firmwareImage(false);
		static const auto kernel = virusc_fixtures::firmwareImage(true);
		return _kernel ? kernel : tone;
	}

	inline std::unique_ptr<VirusCProcessor> makeProcessor(const std::vector<uint8_t>* _image)
	{
		std::unique_ptr<VirusCProcessor> p;
		if(_image)
		{
			const juce::MemoryBlock block(_image->data(), _image->size());
			p = std::make_unique<VirusCProcessor>(&block, pelko::Artwork{});
		}
		else
			p = std::make_unique<VirusCProcessor>(nullptr, pelko::Artwork{});
		return p;
	}

	inline bool waitReady(VirusCProcessor& _p, const int _seconds = 120)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(_seconds);
		while(!_p.ready && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		return _p.ready;
	}

	// Enables OUT 2 and OUT 3 (and optionally the input) and prepares the processor.
	inline void prepare(VirusCProcessor& _p, const double _rate, const int _block, const bool _outs = true, const bool _input = false)
	{
		auto layout = _p.getBusesLayout();
		layout.outputBuses.getReference(1) = _outs ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
		layout.outputBuses.getReference(2) = _outs ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
		layout.inputBuses.getReference(0) = _input ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
		EXPECT_TRUE(_p.setBusesLayout(layout));
		_p.setRateAndBufferSizeDetails(_rate, _block);
		_p.prepareToPlay(_rate, _block);
	}

	inline int channelCount(const VirusCProcessor& _p)
	{
		return std::max(_p.getTotalNumInputChannels(), _p.getTotalNumOutputChannels());
	}

	// Runs blocks of _block samples; every channel of every block is appended to _out (channel-major).
	struct Runner
	{
		VirusCProcessor& p;
		int block;
		std::vector<std::vector<float>> out;	// per output channel
		juce::MidiBuffer lastMidiOut;
		std::vector<juce::MidiMessage> midiOut;

		Runner(VirusCProcessor& _p, const int _block) : p(_p), block(_block), out(static_cast<size_t>(channelCount(_p))) {}

		void run(const int _blocks, juce::MidiBuffer _first = {})
		{
			juce::AudioBuffer<float> buffer(channelCount(p), block);
			for(int b = 0; b < _blocks; ++b)
			{
				buffer.clear();
				juce::MidiBuffer midi;
				if(b == 0)
					midi = _first;
				p.processBlock(buffer, midi);
				for(int c = 0; c < buffer.getNumChannels(); ++c)
					out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + block);
				for(const auto m : midi)
					midiOut.push_back(m.getMessage());
				lastMidiOut = midi;
			}
		}

		void clear()
		{
			for(auto& c : out)
				c.clear();
			midiOut.clear();
		}

		static juce::MidiBuffer message(const std::vector<uint8_t>& _bytes, const int _at = 0)
		{
			juce::MidiBuffer m;
			m.addEvent(_bytes.data(), static_cast<int>(_bytes.size()), _at);
			return m;
		}
	};

	// Frequency and fundamental amplitude of a tone, measured over whole periods between the first and last
	// rising zero crossings (linearly interpolated).
	struct Tone
	{
		double frequency = 0.0;
		double amplitude = 0.0;
	};

	inline Tone measure(const std::vector<float>& _x, const double _rate)
	{
		// remove the mean so the triangle crosses zero
		double mean = 0.0;
		for(const float v : _x)
			mean += v;
		mean /= static_cast<double>(_x.size());

		std::vector<double> crossings;
		for(size_t i = 1; i < _x.size(); ++i)
		{
			const double a = _x[i - 1] - mean;
			const double b = _x[i] - mean;
			if(a < 0.0 && b >= 0.0)
				crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
		}
		Tone t;
		if(crossings.size() < 3)
			return t;
		const double periods = static_cast<double>(crossings.size() - 1);
		const double span = crossings.back() - crossings.front();
		t.frequency = periods * _rate / span;

		// project onto sine and cosine at that frequency over the whole periods
		const size_t first = static_cast<size_t>(std::ceil(crossings.front()));
		const size_t last = static_cast<size_t>(std::floor(crossings.back()));
		const double w = 2.0 * 3.14159265358979323846 * t.frequency / _rate;
		double s = 0.0, c = 0.0;
		for(size_t i = first; i < last; ++i)
		{
			s += (_x[i] - mean) * std::sin(w * static_cast<double>(i));
			c += (_x[i] - mean) * std::cos(w * static_cast<double>(i));
		}
		const double n = static_cast<double>(last - first);
		t.amplitude = 2.0 * std::sqrt(s * s + c * c) / n;
		return t;
	}
}
