/*
 * Renders one host block. Keys, knobs, MIDI and external input go into the board, which runs only
 * as many frames as the output resamplers need for the next host sample; each frame passes through
 * the DAC stage on its way there. After a stretch of silence with no note held the board is
 * paused, and MIDI, a key, a knob, loud input or the firmware itself wakes it. The block holds
 * machineLock throughout, and the display copy and MIDI output are taken at its end.
 */
#include "virusc/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
	// About -120 dBFS, or some eight steps of a 24-bit sample, so an output resting at minus one
	// step still counts as quiet.
	constexpr float kSilence = 1e-6f;
	constexpr float kMinusOneLsb = -1.0f / 8388608.0f;	// -2^-23, what a silent 24-bit DAC input often reads
	constexpr float kNoiseScale = 1.4322087e-10f;		// 0x2F1D7917
	constexpr int32_t kNoiseBias = 131070;

	// Exact comparison works here because -2^-23 is a power of two, which a float holds without
	// rounding.
	bool exactlySilent(const float _v) { return _v == 0.0f || _v == kMinusOneLsb; }

	uint64_t xorshift(uint64_t _x)
	{
		_x ^= _x << 13;
		_x ^= _x >> 7;
		_x ^= _x << 17;
		return _x;
	}

	float noiseOf(const uint64_t _x)
	{
		// Four 16-bit numbers average 4 * 32767.5 = 131070, so taking off the bias centres the sum
		// on zero. Adding four gives a bell-shaped spread, with peaks near 1.9e-5 after scaling.
		const int32_t sum = static_cast<int32_t>((_x & 0xffff) + ((_x >> 16) & 0xffff) + ((_x >> 32) & 0xffff) + (_x >> 48));
		return static_cast<float>(sum - kNoiseBias) * kNoiseScale;
	}

	// All six outputs count, even those of a bus the host has not enabled.
	bool allQuiet(const float* _outputs)
	{
		return std::all_of(_outputs, _outputs + 6, [](const float _v) { return std::fabs(_v) < kSilence; });
	}

}

void VirusCProcessor::emptyExtIn()
{
	extInRead = 0;
	extInCount = 0;
	extInPrimed = false;
}

void VirusCProcessor::resetInputs()
{
	for(auto& r : inputResamplers)
		r.reset();
	emptyExtIn();
}

// The event's own bytes: a juce::MidiMessage made of them would allocate for a SysEx longer than 8 bytes.
void VirusCProcessor::countHeldNotes(const juce::MidiMessageMetadata& _event)
{
	const uint8_t* d = _event.data;
	const int size = _event.numBytes;
	if(size < 1)
		return;
	// The channel is masked off, so notes of all 16 channels share one count.
	const uint8_t status = d[0] & 0xf0;
	if(status == 0x90 && size >= 3 && d[2] > 0)
		++heldNotes;
	else if(status == 0x80 || (status == 0x90 && size >= 3 && d[2] == 0))
		heldNotes = std::max(0, heldNotes - 1);
	else if(status == 0xb0 && size >= 2 && (d[1] == 123 || d[1] == 120))
		heldNotes = 0;
}

void VirusCProcessor::feedMidiIn(const juce::MidiMessageMetadata& _event)
{
	const bool dropped = _event.numBytes > 0 && !machine->midiIn.pushMessage(_event.data, static_cast<size_t>(_event.numBytes));

	// Only the first drop in a row raises the line; the next message that fits ends the episode.
	if(dropped && !m_midiInFull)
		m_audioThreadLines.fetch_or(kLineMidiInFull);
	m_midiInFull = dropped;
}

void VirusCProcessor::processBlock(juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midi)
{
	const juce::ScopedNoDenormals noDenormals;	// FTZ and DAZ for the block, the old control word back at every exit
	const int numSamples = _buffer.getNumSamples();

	// The audio thread must not wait, so while startBoot or switchOff holds the lock the block is
	// silent and its MIDI is dropped.
	const juce::SpinLock::ScopedTryLockType machineTry(machineLock);
	if(!machineTry.isLocked() || !ready || !machine)
	{
		_buffer.clear();
		_midi.clear();
		return;
	}
	virusc::Machine& board = *machine;

	if(stateRequest.load(std::memory_order_acquire) == 1)
	{
		snapshotRam.assign(board.ram.begin(), board.ram.end());
		board.flashChanges(snapshotFlash);
		// The release store comes after both copies, so a thread that reads 2 with acquire sees
		// them complete.
		stateRequest.store(2, std::memory_order_release);
	}

	bool woken = !_midi.isEmpty();
	{
		// If the other side holds the lock, the keys stay queued for a later block.
		const juce::SpinLock::ScopedTryLockType keyTry(keyLock);
		if(keyTry.isLocked() && !keyQueue.empty())
		{
			for(const auto& k : keyQueue)
				board.setKey(k.row, k.bit, k.down);
			keyQueue.clear();
			woken = true;
		}
	}

	for(int i = 0; i < kKnobCount; ++i)
	{
		// lrint rounds halves to even in the default rounding mode
		const int v = static_cast<int>(std::lrint(knobValues[static_cast<size_t>(i)]->load()));
		if(v != lastKnobs[static_cast<size_t>(i)])
		{
			lastKnobs[static_cast<size_t>(i)] = v;
			board.knobs[i] = static_cast<uint8_t>(std::clamp(v, 0, 127));
			woken = true;
		}
	}

	// Waking restarts the silence count, so about 0.1 s of quiet (4687 frames) must pass before
	// the next pause.
	if(woken && paused)
	{
		paused = false;
		silentFrames = 0;
	}

	// output channels: buses follow each other in the buffer
	float* outs[6] = {};
	{
		// The base also moves past buses that are not fed. With OUT 2 disabled (0 channels) and
		// OUT 3 on, OUT 3 starts at channel 2 and fills outs[4] and outs[5].
		int base = 0;
		for(int bus = 0; bus < getBusCount(false) && bus < 3; ++bus)
		{
			const int channels = getBus(false, bus)->getNumberOfChannels();
			const bool fed = bus == 0 || (bus == 1 && out2Active) || (bus == 2 && out3Active);
			if(fed)
			{
				for(int c = 0; c < 2 && c < channels; ++c)
					if(base + c < _buffer.getNumChannels())
						outs[bus * 2 + c] = _buffer.getWritePointer(base + c);
			}
			base += channels;
		}
	}

	// Channels past the inputs that no output will write may hold leftovers from the host, so they
	// are cleared.
	if(!_buffer.hasBeenCleared())
	{
		const int totalInputs = getTotalNumInputChannels();
		for(int ch = totalInputs; ch < _buffer.getNumChannels(); ++ch)
		{
			const float* p = _buffer.getReadPointer(ch);
			if(std::none_of(std::begin(outs), std::end(outs), [p](const float* _o) { return _o == p; }))
				_buffer.clear(ch, 0, numSamples);
		}
	}

	const float* inLeft = nullptr;
	const float* inRight = nullptr;
	if(getBusCount(true) > 0 && getBus(true, 0)->getNumberOfChannels() > 0 && _buffer.getNumChannels() > 0)
	{
		inLeft = _buffer.getReadPointer(0);
		inRight = getBus(true, 0)->getNumberOfChannels() > 1 && _buffer.getNumChannels() > 1 ? _buffer.getReadPointer(1) : inLeft;
	}
	const bool hasInput = inLeft != nullptr;
	// When the input goes away the board's inputs are zeroed here, because the loop below writes
	// them only while there is one; otherwise the last sample would stay as a constant level.
	if(hasInput != extInActive.load())
	{
		resetInputs();
		extInActive = hasInput;
		if(!hasInput)
			board.inputs[0] = board.inputs[1] = 0.0f;
	}

	auto event = _midi.cbegin();
	const auto eventsEnd = _midi.cend();

	for(int s = 0; s < numSamples; ++s)
	{
		if(hasInput)
		{
			// Input and main output share buffer channels, so sample s has to be read before the
			// output overwrites it below.
			const float l = inLeft[s];
			const float r = inRight[s];
			bool append = !paused;
			if(std::fabs(l) >= kSilence || std::fabs(r) >= kSilence)
			{
				// Loud input also holds off a pause while the board's output is silent. When it
				// ends a pause, the resamplers are emptied first, so samples from before the gap
				// do not run into the new ones.
				silentFrames = 0;
				if(paused)
				{
					paused = false;
					resetInputs();
				}
				append = true;
			}
			if(append)
			{
				inputResamplers[0].push(l);
				inputResamplers[1].push(r);
				// Both channels are pushed and popped together, so the first one's readiness
				// stands for both.
				while(inputResamplers[0].ready())
				{
					const float pl = inputResamplers[0].pop();
					const float pr = inputResamplers[1].pop();
					if(extInCount >= kExtInCapacity)
						continue;	// full: the pair is dropped
					// The ring wraps: read position 60 with 10 pairs waiting writes at 70 % 64 =
					// 6.
					const int w = (extInRead + extInCount) % kExtInCapacity;
					extInLeft[w] = pl;
					extInRight[w] = pr;
					++extInCount;
				}
			}
		}

		// Events due by this sample reach the board before it runs the frames for it.
		for(; event != eventsEnd && (*event).samplePosition <= s; ++event)
		{
			const auto meta = *event;
			feedMidiIn(meta);
			countHeldNotes(meta);
			silentFrames = 0;
			paused = false;
		}

		if(paused)
		{
			// Keeps board time going during a pause: at 48000 Hz each sample adds 46875 / 48000 =
			// 0.977, and each whole unit runs one frame with the DSP held. A change in
			// hostAccesses since the pause began ends it.
			pausePhase += kBoardRate / sampleRate;
			bool wokenByHost = false;
			while(pausePhase >= 1.0 && paused)
			{
				board.runFrameDspHeld();
				if(board.hostAccesses != pauseHostAccesses)
				{
					paused = false;
					wokenByHost = true;
				}
				pausePhase -= 1.0;
			}
			// Until the DAC has been muted for 64 frames, empty frames still go through the
			// resamplers below, so noise and filter tails run out instead of being cut off.
			if(paused && dacMutedFrames >= kDacMutedFramesMax)
			{
				for(float* o : outs)
					if(o)
						o[s] = 0.0f;
				continue;
			}
			if(wokenByHost)
			{
				silentFrames = 0;
				resetInputs();
			}
		}

		// The first resampler stands for all active ones, as they get the same pushes and pops. A
		// 96000 Hz host needs a frame for about every second sample, while a 44100 Hz host
		// sometimes needs two for one.
		while(!outputResamplers[0].ready())
		{
			if(paused)
			{
				pushDac(nullptr);
				continue;
			}

			if(hasInput)
			{
				// Reading starts once 4 pairs wait, which evens out the bursts between the two
				// rates. If the ring runs dry the board gets zeros until 4 pairs have gathered
				// again.
				if(!extInPrimed && extInCount >= kExtInPrime)
					extInPrimed = true;
				if(extInPrimed && extInCount > 0)
				{
					board.inputs[0] = extInLeft[extInRead];
					board.inputs[1] = extInRight[extInRead];
					extInRead = (extInRead + 1) % kExtInCapacity;
					--extInCount;
				}
				else
				{
					board.inputs[0] = board.inputs[1] = 0.0f;
					extInPrimed = false;
				}
			}

			board.runFrame();
			pushDac(&board);

			if(allQuiet(board.outputs))
			{
				// held notes keep a silent board running for hours: the count stops where it has said enough
				silentFrames = std::min(silentFrames + 1, kSilentFramesToPause);
				if(silentFrames >= kSilentFramesToPause && heldNotes == 0)
				{
					paused = true;
					// The count at this moment is what the paused frames are compared with.
					pauseHostAccesses = board.hostAccesses;
					pausePhase = 0.0;
				}
			}
			else
				silentFrames = 0;
		}

		for(size_t i = 0; i < 6; ++i)
		{
			// This must match the pairs pushDac fills, and the pop happens even without a buffer
			// channel, so that the resamplers stay in step.
			const bool fed = i < 2 || (i < 4 && out2Active) || (i >= 4 && out3Active);
			if(!fed)
				continue;
			const float v = outputResamplers[i].pop();
			if(outs[i])
				outs[i][s] = v;
		}
	}

	if(board.takeDspStoppedNotice())
		m_audioThreadLines.fetch_or(kLineDspRunsAway);
	// Only now, as the loop above was still reading events from this buffer, which next carries
	// the board's own output.
	_midi.clear();
	passMidiOut(_midi);
	takeDisplaySnapshot();
}

bool VirusCProcessor::dacFrame(DacPair& _pair, const bool _dacOn, float& _left, float& _right)
{
	// With the DAC off the samples pass unchanged, yet the pair counts as muted.
	if(!_dacOn)
		return true;

	if(exactlySilent(_left) && exactlySilent(_right))
	{
		if(_pair.silentRun < kDacSilentRunMax)
			++_pair.silentRun;
		// Noise goes on through the first 8191 silent frames and stops at the 8192nd, after about
		// 0.17 s. One other sample in either channel starts the run again.
		if(_pair.silentRun >= kDacSilentRunMax)
		{
			_left = _right = 0.0f;
			return true;
		}
	}
	else
		_pair.silentRun = 0;

	_pair.noiseState = xorshift(_pair.noiseState);
	_left += noiseOf(_pair.noiseState);
	_pair.noiseState = xorshift(_pair.noiseState);
	_right += noiseOf(_pair.noiseState);
	return false;
}

void VirusCProcessor::pushDac(const virusc::Machine* _board)
{
	bool allMuted = true;
	for(size_t p = 0; p < 3; ++p)
	{
		if((p == 1 && !out2Active) || (p == 2 && !out3Active))
			continue;

		float l = _board ? _board->outputs[p * 2] : 0.0f;
		float r = _board ? _board->outputs[p * 2 + 1] : 0.0f;
		allMuted &= dacFrame(dacPairs[p], dacOn, l, r);
		outputResamplers[p * 2].push(l);
		outputResamplers[p * 2 + 1].push(r);
	}

	// One active pair that is not muted sets the count back to 0, so the paused shortcut needs 64
	// muted frames in a row from all active pairs.
	dacMutedFrames = allMuted ? std::min(dacMutedFrames + 1, kDacMutedFramesMax) : 0;
}

void VirusCProcessor::passMidiOut(juce::MidiBuffer& _midi)
{
	// The splitter holds an unfinished message over to the next call, so the board's bytes can be
	// cleared each block. Every message is placed at sample 0.
	m_midiOut.split(machine->midiOut.data(), machine->midiOut.size(), [&](const uint8_t* _message, const size_t _size)
	{
		_midi.addEvent(_message, static_cast<int>(_size), 0);
	});
	machine->midiOut.clear();
	if(m_midiOut.takeTooLong() > 0)
		m_audioThreadLines.fetch_or(kLineSysexTooLong);
}

void VirusCProcessor::takeDisplaySnapshot()
{
	// If the panel is reading, it keeps the previous picture and a later block brings the new one.
	const juce::SpinLock::ScopedTryLockType displayTry(displayLock);
	if(!displayTry.isLocked())
		return;

	machine->lcd.text(0, lcdText[0]);
	machine->lcd.text(1, lcdText[1]);
	virusc::Hd44780::State s;
	machine->lcd.save(s);
	std::memcpy(lcdState.cgram, s.cgram, sizeof(lcdState.cgram));
	lcdState.displayOn = s.display_on != 0;
	machine->ledDuty(ledLevels);
	lfoLevels[0] = machine->lfoLed(0);
	lfoLevels[1] = machine->lfoLed(1);
}
