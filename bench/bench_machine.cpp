// The whole machine in real time: VirusCProcessor with the test firmware at 44,100 Hz in 512-sample blocks,
// a note held, three outputs, the DAC on and no idle skip. The "kernel" program adds a synthesis-like MAC
// kernel of about 1,000 DSP instructions per sample; the "tone" program is the bare tone; the "load" program
// (load.asm) is a synthesizer's full load, about 2,800 instructions of voices, filters and mixing a frame,
// checked each run from its own count of idle passes. Each runs with the DSP on the JIT and, through the
// benchmark-only seam, on the interpreter. The figure to read is audio_s_per_s: seconds of audio made per
// wall-clock second. A run whose machine makes no frames, or silence on an output, fails.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp56k/dsp.h"
#include "virusc/PluginProcessor.h"
#include "virusc/fixtures/load_program.h"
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

	// _spinAddress: X address where the program counts its idle passes of two instructions, 0 for none.
	// the blocks measured, apart for callgrind's --toggle-collect
	[[gnu::noinline]] void measuredBlock(VirusCProcessor& _p, juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midi)
	{
		_p.processBlock(_buffer, _midi);
	}

	void runMachine(benchmark::State& _state, const std::vector<uint8_t>& _image, const bool _interpreted,
		const uint32_t _spinAddress = 0)
	{
		const juce::ScopedJuceInitialiser_GUI gui;
		if(!_interpreted && !jitTranslates())
		{
			_state.SkipWithError("the JIT does not translate DSP code in this build");
			return;
		}
		if(_image.empty())
		{
			_state.SkipWithError("the test firmware did not assemble (SDCC or a56 missing?)");
			return;
		}

		setenv("VIRUSC_NO_IDLE_SKIP", "1", 1);
		virusc::Machine::setDspInterpreted(_interpreted);
		const juce::MemoryBlock block(_image.data(), _image.size());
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

		const auto& dsp = *p.machine->dsp;
		const auto spin = [&] { return _spinAddress ? dsp.memory->get(dsp56k::MemArea_X, _spinAddress) : 0u; };
		const uint64_t instructionsBefore = dsp.core->getInstructionCounter();
		const uint32_t framesBefore = p.machine->dsp->esai().getTxFrameCount();
		uint32_t spinLast = spin();
		uint64_t spinPasses = 0;	// the program's count wraps at 24 bits: it is taken every block
		for(auto _ : _state)
		{
			midi.clear();
			measuredBlock(p, buffer, midi);
			spinPasses += (spin() - spinLast) & 0xffffff;
			spinLast = spin();
			benchmark::DoNotOptimize(buffer.getReadPointer(0)[kBlock - 1]);
		}

		_state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(_state.iterations()) * kBlock / kRate,
			benchmark::Counter::kIsRate);
		_state.counters["dsp_instructions_per_s"] = benchmark::Counter(
			static_cast<double>(p.machine->dsp->core->getInstructionCounter() - instructionsBefore), benchmark::Counter::kIsRate);
		_state.counters["paused"] = p.paused ? 1 : 0;

		const uint32_t frames = p.machine->dsp->esai().getTxFrameCount() - framesBefore;
		const uint64_t instructions = dsp.core->getInstructionCounter() - instructionsBefore;
		const double work = (static_cast<double>(instructions) - 2.0 * static_cast<double>(spinPasses)) / std::max(frames, 1u);
		_state.counters["dsp_instructions"] = static_cast<double>(instructions);
		_state.counters["dsp_instructions_per_frame"] = static_cast<double>(instructions) / std::max(frames, 1u);
		if(_spinAddress)
			_state.counters["dsp_work_per_frame"] = work;
		float quietest = 1.0f;
		for(int c = 0; c < buffer.getNumChannels(); ++c)
			quietest = std::min(quietest, buffer.getMagnitude(c, 0, kBlock));
		if(!frames)
			_state.SkipWithError("the machine made no output frames");
		else if(quietest == 0.0f)
			_state.SkipWithError("an output is silent");
		else if(_spinAddress && (work < virusc_fixtures::kLoadInstructionsMin || work > virusc_fixtures::kLoadInstructionsMax))
			_state.SkipWithError(("the load program worked " + std::to_string(work) + " instructions a frame").c_str());
		virusc::Machine::setDspInterpreted(false);
		unsetenv("VIRUSC_NO_IDLE_SKIP");
	}

	void runLoad(benchmark::State& _state, const bool _interpreted)
	{
		const auto load = virusc_fixtures::loadProgram();
		const auto spin = load.symbols.find("spin");
		runMachine(_state, virusc_fixtures::firmwareImage(load.words), _interpreted, spin == load.symbols.end() ? 0 : spin->second);
	}

	void BM_MachineLoadJit(benchmark::State& _state) { runLoad(_state, false); }
	void BM_MachineLoadInterpreter(benchmark::State& _state) { runLoad(_state, true); }
	void BM_MachineKernelJit(benchmark::State& _state) { runMachine(_state, virusc_fixtures::firmwareImage(true), false); }
	void BM_MachineKernelInterpreter(benchmark::State& _state) { runMachine(_state, virusc_fixtures::firmwareImage(true), true); }
	void BM_MachineToneJit(benchmark::State& _state) { runMachine(_state, virusc_fixtures::firmwareImage(false), false); }
	void BM_MachineToneInterpreter(benchmark::State& _state) { runMachine(_state, virusc_fixtures::firmwareImage(false), true); }
}

// rates per wall-clock second
BENCHMARK(BM_MachineLoadJit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineLoadInterpreter)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// a fixed number of blocks for callgrind (bench/callgrind-machine)
BENCHMARK(BM_MachineLoadJit)->Name("BM_MachineLoadJitFixed")->Iterations(40);
BENCHMARK(BM_MachineLoadInterpreter)->Name("BM_MachineLoadInterpreterFixed")->Iterations(40);
BENCHMARK(BM_MachineKernelJit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineKernelInterpreter)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineToneJit)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineToneInterpreter)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
