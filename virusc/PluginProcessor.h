#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "host/Artwork.h"
#include "virusc/machine.h"
#include "virusc/midi_out.h"
#include "virusc/resampler.h"

// The Virus C as an audio processor: its firmware copy, 32 knob parameters, the board and its boot thread, the
// resamplers, the DAC noise and the silence pause, and what the front panel reads and writes.
class VirusCProcessor : public juce::AudioProcessor, public pelko::ArtworkUser
{
public:
	struct Key
	{
		int row = 0;
		int bit = 0;
		bool down = false;
	};

	struct DacPair
	{
		uint64_t noiseState = 1;
		int32_t silentRun = 0;	// exactly silent frames in a row, up to kDacSilentRunMax
	};

	static constexpr int kKnobCount = 32;
	static constexpr double kBoardRate = 46875.0;	// frames per second
	static constexpr int kExtInCapacity = 64;		// sample pairs
	static constexpr int kExtInPrime = 4;			// sample pairs
	static constexpr int32_t kSilentFramesToPause = 4687;
	static constexpr int32_t kDacSilentRunMax = 8192;	// frames
	static constexpr int32_t kDacMutedFramesMax = 64;	// frames
	static constexpr uint64_t kBootFirstPhaseFrames = 2812500;
	static constexpr int kBootSettleFrames = 23437;
	static constexpr int kDspPrepareMs = 20;			// how soon a DSP holder replaces the one a runaway used

	static const char* const kKnobNames[kKnobCount];

	// _firmware: the image found in the ROM set, or null.
	VirusCProcessor(const juce::MemoryBlock* _firmware, pelko::Artwork _artwork);
	~VirusCProcessor() override;

	// juce::AudioProcessor
	const juce::String getName() const override;
	void prepareToPlay(double _sampleRate, int _blockSize) override;
	void releaseResources() override;
	void processBlock(juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midi) override;
	double getTailLengthSeconds() const override;
	bool acceptsMidi() const override;
	bool producesMidi() const override;
	bool isMidiEffect() const override;
	juce::AudioProcessorEditor* createEditor() override;
	bool hasEditor() const override;
	int getNumPrograms() override;
	int getCurrentProgram() override;
	void setCurrentProgram(int _index) override;
	const juce::String getProgramName(int _index) override;
	void changeProgramName(int _index, const juce::String& _name) override;
	void getStateInformation(juce::MemoryBlock& _destData) override;
	void setStateInformation(const void* _data, int _size) override;
	bool isBusesLayoutSupported(const BusesLayout& _layout) const override;

	// pelko::ArtworkUser
	void setArtwork(pelko::Artwork _artwork) override;

	// Message thread only.
	void startBoot(const std::vector<uint8_t>& _ram, const std::vector<uint8_t>& _flash);
	// The rear ON/OFF switch; each does nothing when the switch is already in that position.
	void switchOff();
	void switchOn();

	// One board frame through the DAC emulation into the output resamplers; null for a silent frame.
	void pushDac(const virusc::Machine* _board);
	// One pair's frame through its DAC: noise added, or muted to exactly (0, 0) after a long exact silence.
	// True when the pair counts as muted.
	static bool dacFrame(DacPair& _pair, bool _dacOn, float& _left, float& _right);

	// Shared with the front panel
	juce::MemoryBlock firmware;
	pelko::Artwork artwork;
	juce::AudioProcessorValueTreeState parameters;
	std::array<std::atomic<float>*, kKnobCount> knobValues{};
	std::array<int, kKnobCount> lastKnobs{};
	std::unique_ptr<virusc::Machine> machine;
	std::thread bootThread;
	std::atomic<bool> ready{false};
	std::atomic<bool> abortBoot{false};
	juce::SpinLock machineLock;
	bool powered = true;
	std::vector<uint8_t> keptRam, keptFlash;
	std::vector<uint8_t> bootRam, bootFlash;
	std::vector<Key> keyQueue;
	juce::SpinLock keyLock;
	juce::SpinLock displayLock;
	char lcdText[2][17] = {};
	struct LcdState
	{
		uint8_t cgram[64] = {};
		bool displayOn = false;
	} lcdState;
	float ledLevels[7][14] = {};
	float lfoLevels[2] = {};
	std::atomic<bool> out2Active{false};
	std::atomic<bool> out3Active{false};
	std::atomic<bool> extInActive{false};

	// Block processing
	double sampleRate = 48000.0;
	std::array<virusc::Resampler, 6> outputResamplers;
	std::array<virusc::Resampler, 2> inputResamplers;
	bool dacOn = true;
	std::array<DacPair, 3> dacPairs;
	int32_t dacMutedFrames = 0;
	float extInLeft[kExtInCapacity] = {};
	float extInRight[kExtInCapacity] = {};
	int32_t extInRead = 0;
	int32_t extInCount = 0;
	bool extInPrimed = false;
	bool paused = false;
	int32_t silentFrames = 0;	// silent frames in a row, counted up to kSilentFramesToPause
	int32_t heldNotes = 0;
	double pausePhase = 0.0;
	uint64_t pauseHostAccesses = 0;

	// State handshake: 0 idle, 1 asked by the message thread, 2 answered by the audio thread
	std::atomic<int> stateRequest{0};
	std::vector<uint8_t> snapshotRam, snapshotFlash;

private:
	static juce::AudioProcessorValueTreeState::ParameterLayout createParameters();
	void stopBoot();
	void boot(virusc::Machine& _board);
	void emptyExtIn();
	void resetInputs();
	void countHeldNotes(const juce::MidiMessageMetadata& _event);
	void passMidiOut(juce::MidiBuffer& _midi);
	void feedMidiIn(const juce::MidiMessageMetadata& _event);
	void takeDisplaySnapshot();

	// Prepares the board's next DSP holder on the message thread once a runaway has used the last one.
	struct DspPreparer : juce::Timer
	{
		explicit DspPreparer(VirusCProcessor& _owner) : owner(_owner) {}
		void timerCallback() override;
		VirusCProcessor& owner;
	};
	DspPreparer dspPreparer{*this};

	// The audio thread's log lines: it only raises their bits (a line would allocate there), and this timer
	// writes them on the message thread.
	enum AudioThreadLine : uint32_t
	{
		kLineMidiInFull = 1,
		kLineSysexTooLong = 2,
		kLineDspRunsAway = 4,
	};
	struct AudioThreadLineWriter : juce::Timer
	{
		explicit AudioThreadLineWriter(VirusCProcessor& _owner) : owner(_owner) {}
		void timerCallback() override;
		VirusCProcessor& owner;
	};
	static constexpr int kAudioThreadLinesMs = 100;
	std::atomic<uint32_t> m_audioThreadLines{0};
	AudioThreadLineWriter audioThreadLineWriter{*this};

	virusc::MidiOutSplitter m_midiOut;	// its unfinished message and running status belong to the board that sent them
	bool m_midiInFull = false;			// one log line per episode of a full board input queue
};
