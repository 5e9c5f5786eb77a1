// The whole machine in real time: VirusCProcessor with the test firmware at 44,100 Hz in 512-sample blocks,
// a note held, three outputs, the DAC on and no idle skip. The "kernel" program adds a synthesis-like MAC
// kernel of about 1,000 DSP instructions per sample; the "tone" program is the bare tone. Each runs with the
// DSP on the JIT and, through the benchmark-only seam, on the interpreter. The figure to read is
// audio_s_per_s: seconds of audio made per wall-clock second. The "AfterRunaway" runs make the DSP run away
// once before they are measured, so the firmware boots a rebuilt DSP: they should match the runs without.
//
// BM_DspRebuild measures the rebuild of a runaway DSP (Machine::dspToBootRom) on a board whose DSP has been
// running the firmware, with the next holder prepared beforehand as the machine processor does; heap_calls
// and locks count what the rebuild allocates and locks (bench/callgrind-rebuild counts its instructions).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp56k/dsp.h"
#include "realtime_hooks.h"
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

	double blockMs(VirusCProcessor& _p, juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midi)
	{
		const auto start = std::chrono::steady_clock::now();
		_p.processBlock(_buffer, _midi);
		_midi.clear();
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	}

	// Makes the firmware's DSP run away and has the firmware boot the rebuilt one again; the wall-clock time
	// of the block that rebuilt the DSP and the longest of the 20 blocks after the firmware's reboot go into
	// the counters.
	void runAway(benchmark::State& _state, VirusCProcessor& _p, juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midi)
	{
		const auto* core = _p.machine->dsp->core;
		const uint8_t runaway[3] = {0xb0, virusc_fixtures::kRunawayController, 0};
		_midi.addEvent(runaway, 3, 0);
		double rebuildMs = 0.0;
		for(int i = 0; i < 50 && _p.machine->dsp->core == core; ++i)
			rebuildMs = blockMs(_p, _buffer, _midi);
		const uint8_t noteOn[3] = {0x90, 57, 100};
		_midi.addEvent(noteOn, 3, 0);
		for(int i = 0; i < 50 && !_p.machine->dsp->running; ++i)
			blockMs(_p, _buffer, _midi);
		double afterMs = 0.0;
		for(int i = 0; i < 20; ++i)
			afterMs = std::max(afterMs, blockMs(_p, _buffer, _midi));
		_state.counters["rebuild_block_ms"] = rebuildMs;
		_state.counters["max_block_after_ms"] = afterMs;
	}

	void runMachine(benchmark::State& _state, const bool _kernel, const bool _interpreted, const bool _runawayFirst = false)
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
		if(_runawayFirst)
		{
			midi.clear();
			runAway(_state, p, buffer, midi);
			if(!p.machine->dsp->running)
			{
				_state.SkipWithError("the firmware did not boot the rebuilt DSP");
				return;
			}
		}

		const uint64_t instructionsBefore = p.machine->dsp->core->getInstructionCounter();
		for(auto _ : _state)
		{
			midi.clear();
			p.processBlock(buffer, midi);
			benchmark::DoNotOptimize(buffer.getReadPointer(0)[kBlock - 1]);
		}

		_state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(_state.iterations()) * kBlock / kRate,
			benchmark::Counter::kIsRate);
		_state.counters["dsp_instructions_per_s"] = benchmark::Counter(
			static_cast<double>(p.machine->dsp->core->getInstructionCounter() - instructionsBefore), benchmark::Counter::kIsRate);
		_state.counters["paused"] = p.paused ? 1 : 0;
		virusc::Machine::setDspInterpreted(false);
		unsetenv("VIRUSC_NO_IDLE_SKIP");
	}

	void BM_MachineKernelJit(benchmark::State& _state) { runMachine(_state, true, false); }
	void BM_MachineKernelInterpreter(benchmark::State& _state) { runMachine(_state, true, true); }
	void BM_MachineToneJit(benchmark::State& _state) { runMachine(_state, false, false); }
	void BM_MachineToneInterpreter(benchmark::State& _state) { runMachine(_state, false, true); }
	void BM_MachineKernelJitAfterRunaway(benchmark::State& _state) { runMachine(_state, true, false, true); }
	void BM_MachineToneJitAfterRunaway(benchmark::State& _state) { runMachine(_state, false, false, true); }

	// One rebuild per iteration; between them the firmware boots the new DSP and plays a note, so every
	// rebuild replaces a DSP with compiled code, as a runaway in use does. Argument 1: the next holder is
	// prepared beforehand; 0: none is, and the rebuild builds one itself (as every rebuild did before holders
	// were prepared).
	void BM_DspRebuild(benchmark::State& _state)
	{
		const auto image = virusc_fixtures::firmwareImage(false);
		if(image.empty())
		{
			_state.SkipWithError("the test firmware did not assemble (SDCC missing?)");
			return;
		}
		virusc::Machine m;
		m.setRom(image.data(), image.size());
		m.powerOn();
		for(int f = 0; f < 200000 && !(m.mcu.SCON & 0x10); ++f)
			m.runFrame();

		uint64_t heapCalls = 0;
		uint64_t locks = 0;
		for(auto _ : _state)
		{
			_state.PauseTiming();
			for(const uint8_t b : {uint8_t{0x90}, uint8_t{57}, uint8_t{100}})
				m.midiIn.push(b);
			for(int f = 0; f < 4000; ++f)
				m.runFrame();
			if(!m.dsp->running)
			{
				_state.SkipWithError("the firmware did not boot the DSP");
				return;
			}
			if(_state.range(0))
				m.prepareDsp();
			_state.ResumeTiming();
			{
				const realtime::Counter counted;
				m.dspToBootRom();
				heapCalls += counted.heapCalls();
				locks += counted.locks();
			}
		}
		_state.counters["heap_calls"] = benchmark::Counter(static_cast<double>(heapCalls), benchmark::Counter::kAvgIterations);
		_state.counters["locks"] = benchmark::Counter(static_cast<double>(locks), benchmark::Counter::kAvgIterations);
	}
}

// rates per wall-clock second
BENCHMARK(BM_MachineKernelJit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineKernelInterpreter)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineToneJit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineToneInterpreter)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineKernelJitAfterRunaway)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineToneJitAfterRunaway)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DspRebuild)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseRealTime();
