// The whole machine in real time: VirusCProcessor with the test firmware at 44,100 Hz in 512-sample blocks,
// a note held, three outputs, the DAC on and no idle skip. The "kernel" program adds a synthesis-like MAC
// kernel of about 1,000 DSP instructions per sample; the "tone" program is the bare tone. Each runs with the
// DSP on the JIT and, through the benchmark-only seam, on the interpreter. The figure to read is
// audio_s_per_s: seconds of audio made per wall-clock second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp56k/dsp.h"
#include "virusc/PluginProcessor.h"
#include "virusc/fixtures/virusc_firmware.h"

namespace
{
	constexpr double kRate = 44100.0;
	constexpr int kBlock = 512;

	// True when the JIT runs DSP code: a one-word program must move the instruction counter.
	bool jitTranslates()
	{
		virusc::Machine::setDspInterpreted(false);
		virusc::Machine m;
		m.dsp->core->memWriteP(0, 0x000000);	// NOP
		const uint64_t before = m.dsp->core->getInstructionCounter();
		m.dsp->core->exec();
		return m.dsp->core->getInstructionCounter() != before;
	}

	void runMachine(benchmark::State& _state, const bool _kernel, const bool _interpreted)
	{
		const juce::ScopedJuceInitialiser_GUI gui;
		if(!_interpreted && !jitTranslates())
		{
			_state.SkipWithError("the JIT does not translate DSP code in this build");
			return;
		}
		const auto image = virusc_fixtures::firmwareImage(_kernel);
		if(image.empty())
		{
			_state.SkipWithError("the test firmware did not assemble (SDCC missing?)");
			return;
		}

		setenv("VIRUSC_NO_IDLE_SKIP", "1", 1);
		virusc::Machine::setDspInterpreted(_interpreted);
		const juce::MemoryBlock block(image.data(), image.size());
		VirusCProcessor p(&block, pelko::Artwork{});
		while(!p.ready)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));

		auto layout = p.getBusesLayout();
		layout.outputBuses.getReference(1) = juce::AudioChannelSet::stereo();
		layout.outputBuses.getReference(2) = juce::AudioChannelSet::stereo();
		p.setBusesLayout(layout);
		p.setRateAndBufferSizeDetails(kRate, kBlock);
		p.prepareToPlay(kRate, kBlock);

		juce::AudioBuffer<float> buffer(p.getTotalNumOutputChannels(), kBlock);
		juce::MidiBuffer midi;
		const uint8_t noteOn[3] = {0x90, 57, 100};
		midi.addEvent(noteOn, 3, 0);
		p.processBlock(buffer, midi);
		for(int i = 0; i < 20; ++i)
		{
			midi.clear();
			p.processBlock(buffer, midi);
		}

		for(auto _ : _state)
		{
			midi.clear();
			p.processBlock(buffer, midi);
			benchmark::DoNotOptimize(buffer.getReadPointer(0)[kBlock - 1]);
		}

		_state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(_state.iterations()) * kBlock / kRate,
			benchmark::Counter::kIsRate);
		_state.counters["paused"] = p.paused ? 1 : 0;
		virusc::Machine::setDspInterpreted(false);
		unsetenv("VIRUSC_NO_IDLE_SKIP");
	}

	void BM_MachineKernelJit(benchmark::State& _state) { runMachine(_state, true, false); }
	void BM_MachineKernelInterpreter(benchmark::State& _state) { runMachine(_state, true, true); }
	void BM_MachineToneJit(benchmark::State& _state) { runMachine(_state, false, false); }
	void BM_MachineToneInterpreter(benchmark::State& _state) { runMachine(_state, false, true); }
}

BENCHMARK(BM_MachineKernelJit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MachineKernelInterpreter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MachineToneJit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MachineToneInterpreter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
