// The whole machine in real time: VirusCProcessor with the test firmware at 44,100 Hz in 512-sample blocks,
// a note held, three outputs, the DAC on and no idle skip. The "kernel" program adds a synthesis-like MAC
// kernel of about 1,000 DSP instructions per sample; the "tone" program is the bare tone; the "load" program
// (load.asm) is a synthesizer's full load, about 2,800 instructions of voices, filters and mixing a frame,
// checked each run from its own count of idle passes. Each runs with the DSP on the JIT and, through the
// benchmark-only seam, on the interpreter. The figure to read is audio_s_per_s: seconds of audio made per
// wall-clock second; on the JIT, dsp_interpreted_instructions counts what its steps ran through the interpreter's
// handlers. A run whose machine makes no frames, or silence on an output, fails.
// The "AfterRunaway" runs make the DSP run away once before they are measured, so the firmware boots a rebuilt
// DSP: they should match the runs without.
//
// BM_DspRebuild measures the rebuild of a runaway DSP (Machine::dspToBootRom) on a board whose DSP has been
// running the firmware, with the next holder prepared beforehand as the machine processor does; heap_calls
// and locks count what the rebuild allocates and locks (bench/callgrind-rebuild counts its instructions); with
// the holder prepared by a boot frame, prepare_heap_calls, prepare_locks and prepare_ms count what making the
// holder the previous rebuild left behind new again costs the boot thread.
// BM_BootRunaways times a boot whose DSP runs away again and again: the firmware boots a DSP program that
// runs away at once, and each MIDI message has it booted again; board frames as the boot thread runs them
// (Machine::runBootFrame) against plain frames, which rebuild the DSP inline.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jit.h"
#include "realtime_hooks.h"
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

	// _spinAddress: X address where the program counts its idle passes of two instructions, 0 for none.
	// the blocks measured, apart for callgrind's --toggle-collect
	[[gnu::noinline]] void measuredBlock(VirusCProcessor& _p, juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midi)
	{
		_p.processBlock(_buffer, _midi);
	}

	void runMachine(benchmark::State& _state, const std::vector<uint8_t>& _image, const bool _interpreted,
		const uint32_t _spinAddress = 0, const bool _runawayFirst = false)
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

		const auto& dsp = *p.machine->dsp;
		const auto spin = [&] { return _spinAddress ? dsp.memory->get(dsp56k::MemArea_X, _spinAddress) : 0u; };
		const uint64_t instructionsBefore = dsp.core->getInstructionCounter();
		const uint64_t interpretedBefore = dsp.core->getJit().getInterpretedInstructions();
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
		// what the JIT's steps ran through the interpreter's handlers
		if(!_interpreted)
			_state.counters["dsp_interpreted_instructions"] = static_cast<double>(dsp.core->getJit().getInterpretedInstructions() - interpretedBefore);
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
	void BM_MachineKernelJitAfterRunaway(benchmark::State& _state) { runMachine(_state, virusc_fixtures::firmwareImage(true), false, 0, true); }
	void BM_MachineToneJitAfterRunaway(benchmark::State& _state) { runMachine(_state, virusc_fixtures::firmwareImage(false), false, 0, true); }

	// One rebuild per iteration; between them the firmware boots the new DSP and plays a note, so every
	// rebuild replaces a DSP with compiled code, as a runaway in use does. Argument 1: the next holder is
	// prepared beforehand, as the message thread does while the machine plays; 2: prepared by a boot frame, as
	// the boot thread does while the firmware boots; 0: none is, and the rebuild builds one itself (as every
	// rebuild did before holders were prepared, and every one while the firmware booted).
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
		uint64_t prepareHeapCalls = 0;
		uint64_t prepareLocks = 0;
		double prepareMs = 0.0;
		if(_state.range(0) == 2)
		{
			// one rebuild first, so that every boot frame's preparation has a holder to make new again
			m.prepareDsp(false);
			m.dspToBootRom();
		}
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
			if(_state.range(0) == 1)
				m.prepareDsp();
			else if(_state.range(0) == 2)
			{
				// what a boot frame does before and after its frame when no holder is prepared
				const realtime::Counter counted;
				const auto start = std::chrono::steady_clock::now();
				m.prepareDsp(false);
				prepareMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
				prepareHeapCalls += counted.heapCalls();
				prepareLocks += counted.locks();
			}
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
		if(_state.range(0) == 2)
		{
			// the holder the previous rebuild left behind, made new again
			_state.counters["prepare_heap_calls"] = benchmark::Counter(static_cast<double>(prepareHeapCalls), benchmark::Counter::kAvgIterations);
			_state.counters["prepare_locks"] = benchmark::Counter(static_cast<double>(prepareLocks), benchmark::Counter::kAvgIterations);
			_state.counters["prepare_ms"] = benchmark::Counter(prepareMs, benchmark::Counter::kAvgIterations);
		}
	}

	// _bootFrames: the boot thread's frames; otherwise plain frames, whose runaways build the holder inline.
	void BM_BootRunaways(benchmark::State& _state)
	{
		const bool bootFrames = _state.range(0) != 0;
		const auto image = virusc_fixtures::firmwareImage(virusc_fixtures::runawayProgram());
		if(image.empty())
		{
			_state.SkipWithError("the test firmware did not assemble (SDCC missing?)");
			return;
		}
		constexpr int kRunaways = 20;
		constexpr int kMaxFramesPerRunaway = 20000;
		uint64_t runaways = 0;
		double runawaysMs = 0.0;
		for(auto _ : _state)
		{
			_state.PauseTiming();
			auto m = std::make_unique<virusc::Machine>();
			m->setRom(image.data(), image.size());
			m->powerOn();
			const auto frame = [&] { bootFrames ? m->runBootFrame() : m->runFrame(); };
			for(int f = 0; f < 200000 && !(m->mcu.SCON & 0x10); ++f)
				frame();
			_state.ResumeTiming();

			const auto start = std::chrono::steady_clock::now();
			for(int r = 0; r < kRunaways; ++r)
			{
				for(const uint8_t b : {uint8_t{0x90}, uint8_t{57}, uint8_t{100}})
					m->midiIn.push(b);
				const auto* core = m->dsp->core;
				int f = 0;
				for(; f < kMaxFramesPerRunaway && m->dsp->core == core; ++f)
					frame();
				if(f == kMaxFramesPerRunaway)
				{
					_state.SkipWithError("the firmware did not boot the DSP again");
					return;
				}
				++runaways;
			}
			runawaysMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
			_state.PauseTiming();
			m.reset();
			_state.ResumeTiming();
		}
		_state.counters["runaways"] = benchmark::Counter(static_cast<double>(runaways), benchmark::Counter::kAvgIterations);
		_state.counters["ms_per_runaway"] = runaways ? runawaysMs / static_cast<double>(runaways) : 0.0;
	}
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
BENCHMARK(BM_MachineKernelJitAfterRunaway)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MachineToneJitAfterRunaway)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DspRebuild)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_BootRunaways)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
