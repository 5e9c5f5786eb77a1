/*
 * Sets up the knob parameters, brings the emulated board up on its own thread and prepares the
 * audio path for processBlock. startBoot ends any earlier boot, lowers ready, installs a new board
 * and starts boot(), which raises ready as its last act; until then processBlock gives silence.
 * switchOff keeps the RAM and flash changes, and switchOn boots a new board with them. These calls
 * belong on one thread, since machineLock only keeps the audio thread out.
 */
#include "virusc/PluginProcessor.h"

#include "virusc/panel/PluginEditor.h"

#include <cstdlib>
#include <system_error>

// The order matters: entry i names parameter "knob" + i and the board's knobs[i], and
// kMasterVolumeKnob is an index into it.
const char* const VirusCProcessor::kKnobNames[kKnobCount] = {
	"LFOs Rate", "Effects Send", "Master Volume", "Osc Shape", "Effects Delay Time", "Effects Intensity",
	"Effects Type Mix", "Effects Feedback", "Mix Osc Bal", "Soft Knob 1", "Soft Knob 2", "Mix Sub Osc", "Osc Wave",
	"Osc Detune", "Osc FM Amount", "Osc Semitone", "Amp Attack", "Filters Attack", "Filters Cutoff 2", "Amp Decay",
	"Mix Osc Vol", "Filters Cutoff", "Mix Noise", "Mix Ring Mod", "Filters Release", "Filters Balance", "Amp Sustain",
	"Amp Release", "Filters Decay", "Filters Sustain", "Filters Resonance", "Filters Env Amount",
};

namespace
{
	constexpr int kMasterVolumeKnob = 2;
	constexpr uint8_t kSconREN = 0x10;

	int knobDefault(const int _index) { return _index == kMasterVolumeKnob ? 127 : 64; }
}

juce::AudioProcessorValueTreeState::ParameterLayout VirusCProcessor::createParameters()
{
	juce::AudioProcessorValueTreeState::ParameterLayout layout;
	for(int i = 0; i < kKnobCount; ++i)
	{
		// The constructor looks the parameters up by these same ids; an id it cannot find gives a
		// null pointer, which processBlock would read through.
		const juce::String id = "knob" + juce::String(i);
		layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id, 1}, kKnobNames[i], 0, 127, knobDefault(i)));
	}
	return layout;
}

VirusCProcessor::VirusCProcessor(const juce::MemoryBlock* _firmware, pelko::Artwork _artwork)
	: juce::AudioProcessor(BusesProperties()
		.withOutput("Output", juce::AudioChannelSet::stereo(), true)
		.withOutput("OUT 2", juce::AudioChannelSet::stereo(), false)
		.withOutput("OUT 3", juce::AudioChannelSet::stereo(), false)
		.withInput("Input", juce::AudioChannelSet::stereo(), false))
	, artwork(std::move(_artwork))
	, parameters(*this, nullptr, "virusc", createParameters())
{
	// Starting from the parameter defaults lets processBlock take only a knob that differs from
	// them as moved.
	for(int i = 0; i < kKnobCount; ++i)
		lastKnobs[static_cast<size_t>(i)] = knobDefault(i);
	if(_firmware)
		firmware = *_firmware;
	for(int i = 0; i < kKnobCount; ++i)
		knobValues[static_cast<size_t>(i)] = parameters.getRawParameterValue("knob" + juce::String(i));

	keyQueue.reserve(256);
	// the audio thread copies the board into these when the state is asked for: full size now, so it never grows them
	snapshotRam.reserve(virusc::Machine::kRamSize);
	snapshotFlash.reserve(virusc::Machine::kSectorCount * virusc::Machine::kFlashRecordSize);
	startBoot({}, {});
	dspPreparer.startTimer(kDspPrepareMs);
	audioThreadLineWriter.startTimer(kAudioThreadLinesMs);
}

void VirusCProcessor::AudioThreadLineWriter::timerCallback()
{
	// Reading and clearing in one step keeps a bit raised meanwhile for the next tick. The same
	// bit raised several times between two ticks gives one line.
	const uint32_t lines = owner.m_audioThreadLines.exchange(0);
	if(lines & kLineMidiInFull)
		juce::Logger::writeToLog("Virus C: MIDI input outruns the serial line (256 KB waiting), whole messages dropped");
	if(lines & kLineSysexTooLong)
		juce::Logger::writeToLog("Virus C: a MIDI output system-exclusive message over 65536 bytes was dropped");
	if(lines & kLineDspRunsAway)
		juce::Logger::writeToLog("Virus C: the firmware's DSP program keeps running away, so the DSP is stopped; is the firmware image damaged?");
}

void VirusCProcessor::DspPreparer::timerCallback()
{
	// The audio thread runs the board meanwhile: prepareDsp touches only its hand-over of holders. While the
	// firmware boots, the boot thread prepares them itself.
	if(owner.ready && owner.machine && !owner.machine->dspPrepared())
		owner.machine->prepareDsp();
}

VirusCProcessor::~VirusCProcessor()
{
	// The timer callbacks use the board and the line bits, and the boot thread holds a reference
	// to the board, so all three end before any member is destroyed.
	dspPreparer.stopTimer();
	audioThreadLineWriter.stopTimer();
	stopBoot();
}

void VirusCProcessor::stopBoot()
{
	// boot() checks the flag between frames, so the join returns soon in its loops but waits out a
	// powerOn or warmUp under way. The flag is lowered again afterwards, or the next boot would
	// give up at once.
	abortBoot = true;
	if(bootThread.joinable())
		bootThread.join();
	abortBoot = false;
}

void VirusCProcessor::startBoot(const std::vector<uint8_t>& _ram, const std::vector<uint8_t>& _flash)
{
	// The old thread works on the old board, so it must have ended before that board is replaced
	// below.
	stopBoot();

	if(&_ram != &bootRam)
		bootRam = _ram;
	if(&_flash != &bootFlash)
		bootFlash = _flash;

	{
		// processBlock holds this lock for a whole block, so none is running once it is taken
		// here. Later blocks see ready false and leave before they touch machine, which can then
		// be replaced without the lock.
		const juce::SpinLock::ScopedLockType lock(machineLock);
		ready = false;
		m_midiOut.reset();
	}

	// no board without a firmware it can take: building one (its DSP and JIT) only to drop it costs a load
	if(firmware.getSize() != virusc::Machine::kFlashSize)
		return;
	auto board = std::make_unique<virusc::Machine>();
	if(!board->setRom(static_cast<const uint8_t*>(firmware.getData()), firmware.getSize()))
		return;

	machine = std::move(board);
	// RAM of another size, such as the empty one of a first boot, is ignored and the new board
	// keeps its own. RAM and flash changes go in before the thread starts, so powerOn already
	// finds them.
	if(bootRam.size() == machine->ram.size())
		machine->ram = bootRam;
	machine->setFlashChanges(bootFlash);

	try
	{
		bootThread = std::thread([this, b = machine.get()] { boot(*b); });
	}
	catch(const std::system_error& e)
	{
		juce::Logger::writeToLog(juce::String("Virus C: the boot thread could not start (") + e.what() + "), the machine stays silent");
	}
}

void VirusCProcessor::boot(virusc::Machine& _board)
{
	_board.powerOn();

	if(!abortBoot)
	{
		// Runs until the firmware enables serial reception, or for at most 2812500 frames, which
		// is 60 s of board time at 46875 frames per second.
		while(_board.frames < kBootFirstPhaseFrames && !(_board.mcu.SCON & kSconREN))
		{
			_board.runBootFrame();
			if(abortBoot)
				break;
		}
	}

	// About half a second more of board time: 23437 / 46875.
	for(int i = 0; i < kBootSettleFrames && !abortBoot; ++i)
		_board.runBootFrame();

	if(abortBoot)
		return;
	_board.warmUp();

	// the holder a runaway switches to, its pages mapped before the audio thread takes the board
	_board.prepareDsp();
	// Raised as a bit here too, so that the timer writes the line on the message thread.
	if(_board.takeDspStoppedNotice())
		m_audioThreadLines.fetch_or(kLineDspRunsAway);
	// Comes last, because from here on the audio thread may run the board. A stop asked for during
	// the warm-up leaves it false.
	if(!abortBoot)
		ready = true;
}

void VirusCProcessor::switchOff()
{
	if(!powered)
		return;

	// Once the boot thread has ended, ready can no longer change under the test below.
	stopBoot();

	const juce::SpinLock::ScopedLockType lock(machineLock);
	if(machine && ready)
	{
		// The lock keeps a block from changing the RAM during the copy; a block that finds it
		// taken is silent.
		keptRam = machine->ram;
		keptFlash = machine->flashChanges();
	}
	else
	{
		// No board has finished booting, so what that boot was given is kept instead of
		// half-initialised RAM.
		keptRam = bootRam;
		keptFlash = bootFlash;
	}
	ready = false;
	powered = false;
	m_midiOut.reset();
}

void VirusCProcessor::switchOn()
{
	if(powered)
		return;
	powered = true;
	startBoot(keptRam, keptFlash);
}

const juce::String VirusCProcessor::getName() const { return "Virus C"; }

void VirusCProcessor::prepareToPlay(const double _sampleRate, int)
{
	sampleRate = _sampleRate;

	out2Active = getBusCount(false) >= 2 && getBus(false, 1)->getNumberOfChannels() > 0;
	out3Active = getBusCount(false) >= 3 && getBus(false, 2)->getNumberOfChannels() > 0;

	// The variable's presence alone turns the DAC stage off, whatever it holds.
	dacOn = std::getenv("VIRUSC_NO_DAC") == nullptr;

	// With the DAC on, a 48000 Hz host takes the first setting and a 44100 Hz host the second;
	// with it off, every rate takes the second.
	const bool wide = _sampleRate >= kBoardRate && dacOn;
	for(auto& r : outputResamplers)
	{
		if(wide)
			r.setup(kBoardRate, _sampleRate, 25, 1.0, 7.25);
		else
			r.setup(kBoardRate, _sampleRate, 24, 0.92, 9.0);
	}

	// The seeds must not be zero, since xorshift turns 0 into 0 and the noise would become a
	// constant; different seeds keep the pairs from sharing one noise.
	static constexpr uint64_t kNoiseSeeds[3] = {0x9E3779B97F4A7C15ull, 0x3C6EF372FE94F82Bull, 0xDAA66D2C7DDF743Full};
	for(size_t i = 0; i < dacPairs.size(); ++i)
	{
		dacPairs[i].noiseState = kNoiseSeeds[i];
		dacPairs[i].silentRun = 0;
	}
	// With the DAC off every frame counts as muted, so a paused board may skip the resamplers at
	// once. With it on, the full run of muted frames has to come first.
	dacMutedFrames = dacOn ? 0 : kDacMutedFramesMax;

	for(auto& r : inputResamplers)
	{
		r.setup(_sampleRate, kBoardRate, 24, 0.92, 9.0);
		r.reset();
	}
	emptyExtIn();
	m_midiOut.reset();

	setLatencySamples(0);
}

void VirusCProcessor::releaseResources() {}

double VirusCProcessor::getTailLengthSeconds() const { return 8.0; }
bool VirusCProcessor::acceptsMidi() const { return true; }
bool VirusCProcessor::producesMidi() const { return true; }
bool VirusCProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VirusCProcessor::createEditor()
{
	return new VirusCEditor(*this);
}

bool VirusCProcessor::hasEditor() const { return true; }
int VirusCProcessor::getNumPrograms() { return 1; }
int VirusCProcessor::getCurrentProgram() { return 0; }
void VirusCProcessor::setCurrentProgram(int) {}
const juce::String VirusCProcessor::getProgramName(int) { return {}; }
void VirusCProcessor::changeProgramName(int, const juce::String&) {}

// The main output must be stereo; every other bus may be stereo or disabled, so a layout without
// input passes and a mono OUT 2 is refused.
bool VirusCProcessor::isBusesLayoutSupported(const BusesLayout& _layout) const
{
	const auto stereo = juce::AudioChannelSet::stereo();
	if(_layout.outputBuses.isEmpty() || _layout.outputBuses[0] != stereo)
		return false;
	for(int i = 1; i < _layout.outputBuses.size(); ++i)
		if(!_layout.outputBuses[i].isDisabled() && _layout.outputBuses[i] != stereo)
			return false;
	for(const auto& bus : _layout.inputBuses)
		if(!bus.isDisabled() && bus != stereo)
			return false;
	return true;
}

void VirusCProcessor::setArtwork(pelko::Artwork _artwork)
{
	artwork = std::move(_artwork);
}
