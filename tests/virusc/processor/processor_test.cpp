/*
 * Checks the processor around the board: its parameters, buses, preparation, converter stage and
 * state reader. Most tests pass no firmware, so no boot runs and they can read and set the
 * processor's members directly. The state tests build their input by hand: stateXml makes the
 * text, stateBytes wraps it as a host would hand it back, and knob5 tells whether it was loaded.
 * Tests that expect a refusal or a dropped image also count the log lines.
 */
#include "processor_fixture.h"

#include <cstring>
#include <pthread.h>

namespace
{
	using namespace virusc_test;

	// TEST_F names a suite after the class it is given, so the alias below lists these tests under
	// Processor while the fixture just keeps JUCE initialised for the length of each one.
	struct Juce : ::testing::Test
	{
		juce::ScopedJuceInitialiser_GUI gui;
	};

	using Processor = Juce;

	TEST_F(Processor, WithoutFirmwareItHasNoBoardAndStaysSilent)
	{
		auto p = makeProcessor(nullptr);
		EXPECT_EQ(p->getName(), "Virus C");
		EXPECT_EQ(p->firmware.getSize(), 0u);
		EXPECT_EQ(p->machine, nullptr);
		EXPECT_FALSE(p->bootThread.joinable());
		EXPECT_FALSE(p->ready);
		EXPECT_TRUE(p->powered);

		prepare(*p, 44100.0, 64);
		juce::AudioBuffer<float> buffer(channelCount(*p), 64);
		// The buffer starts at 0.5 so that a processor which merely returned early would fail:
		// silence has to be written. The note must likewise be taken out of the MIDI buffer, not
		// passed through.
		for(int c = 0; c < buffer.getNumChannels(); ++c)
			for(int s = 0; s < 64; ++s)
				buffer.setSample(c, s, 0.5f);
		auto midi = Runner::message({0x90, 60, 100}, 3);
		p->processBlock(buffer, midi);
		EXPECT_TRUE(midi.isEmpty());
		for(int c = 0; c < buffer.getNumChannels(); ++c)
			for(int s = 0; s < 64; ++s)
				ASSERT_EQ(buffer.getSample(c, s), 0.0f);
	}

	TEST_F(Processor, WrongSizedFirmwareBuildsNoBoard)
	{
		// One byte short of a full image. The processor still holds the data it was given, but
		// builds no machine from it and starts no boot.
		const std::vector<uint8_t> shortImage(virusc::Machine::kFlashSize - 1, 0);
		auto p = makeProcessor(&shortImage);
		EXPECT_EQ(p->firmware.getSize(), shortImage.size());
		EXPECT_EQ(p->machine, nullptr);
		EXPECT_FALSE(p->bootThread.joinable());
	}

	TEST_F(Processor, BootThreadThatCannotStartLogsAndStaysSilent)
	{
		// a default stack no address space can hold makes every new thread fail to start
		pthread_attr_t old;
		// The default attributes belong to the whole process, so the old ones are kept here and
		// put back below.
		ASSERT_EQ(pthread_getattr_default_np(&old), 0);
		pthread_attr_t huge;
		pthread_attr_init(&huge);
		pthread_attr_setstacksize(&huge, size_t{1} << 46);
		ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

		// The contents do not matter, but the size must be right, or the processor would give up
		// before it tries to start the thread.
		const std::vector<uint8_t> image(virusc::Machine::kFlashSize, 0);
		std::unique_ptr<VirusCProcessor> p;
		{
			LogCapture log;
			EXPECT_NO_THROW(p = makeProcessor(&image));
			// Restored before the first assertion that can leave the test, or later tests could
			// not start threads either. std::thread reports the failure by throwing, which the
			// processor has to catch itself.
			pthread_setattr_default_np(&old);
			ASSERT_EQ(log.lines().size(), 1u);
			EXPECT_NE(log.lines()[0].find("boot thread"), std::string::npos);
		}
		pthread_attr_destroy(&huge);
		pthread_attr_destroy(&old);

		ASSERT_NE(p, nullptr);
		EXPECT_FALSE(p->bootThread.joinable());
		EXPECT_FALSE(p->ready);
		prepare(*p, 44100.0, 64);
		juce::AudioBuffer<float> buffer(channelCount(*p), 64);
		juce::MidiBuffer midi;
		p->processBlock(buffer, midi);
		EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
	}

	TEST_F(Processor, KnobParameters)
	{
		auto p = makeProcessor(nullptr);
		const auto& params = p->getParameters();
		ASSERT_EQ(params.size(), 32);
		for(int i = 0; i < 32; ++i)
		{
			SCOPED_TRACE(i);
			// The cast gives null for a missing parameter and for one of another type, so the
			// assertion below covers both.
			auto* knob = dynamic_cast<juce::AudioParameterInt*>(p->parameters.getParameter("knob" + juce::String(i)));
			ASSERT_NE(knob, nullptr);
			EXPECT_EQ(knob->getName(100), VirusCProcessor::kKnobNames[i]);
			EXPECT_EQ(knob->getRange().getStart(), 0);
			EXPECT_EQ(knob->getRange().getEnd(), 127);
			// Knob 2, the master volume, starts fully open at 127 and the others in the middle at
			// 64. The processor's record of last values has to start the same way.
			EXPECT_EQ(knob->get(), i == 2 ? 127 : 64);
			EXPECT_EQ(p->lastKnobs[static_cast<size_t>(i)], i == 2 ? 127 : 64);
			EXPECT_EQ(params[i], knob);	// host slots bind in index order
			EXPECT_EQ(knob->getVersionHint(), 1);
		}
		EXPECT_STREQ(VirusCProcessor::kKnobNames[2], "Master Volume");
		EXPECT_STREQ(VirusCProcessor::kKnobNames[31], "Filters Env Amount");
	}

	TEST_F(Processor, OverridesAndBuses)
	{
		auto p = makeProcessor(nullptr);
		EXPECT_EQ(p->getTailLengthSeconds(), 8.0);
		EXPECT_TRUE(p->acceptsMidi());
		EXPECT_TRUE(p->producesMidi());
		EXPECT_FALSE(p->isMidiEffect());
		EXPECT_TRUE(p->hasEditor());
		EXPECT_EQ(p->getNumPrograms(), 1);
		EXPECT_EQ(p->getCurrentProgram(), 0);
		EXPECT_TRUE(p->getProgramName(0).isEmpty());
		ASSERT_EQ(p->getBusCount(false), 3);
		ASSERT_EQ(p->getBusCount(true), 1);
		EXPECT_EQ(p->getBus(false, 0)->getName(), "Output");
		EXPECT_EQ(p->getBus(false, 1)->getName(), "OUT 2");
		EXPECT_EQ(p->getBus(false, 2)->getName(), "OUT 3");
		EXPECT_EQ(p->getBus(true, 0)->getName(), "Input");
		EXPECT_TRUE(p->getBus(false, 0)->isEnabledByDefault());
		EXPECT_FALSE(p->getBus(false, 1)->isEnabledByDefault());
		EXPECT_FALSE(p->getBus(false, 2)->isEnabledByDefault());
		EXPECT_FALSE(p->getBus(true, 0)->isEnabledByDefault());

		// The caller owns the editor. It is declared after the processor and so destroyed before
		// it, which JUCE requires because an editor refers to its processor to the end.
		std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
		EXPECT_NE(editor, nullptr);
	}

	TEST_F(Processor, BusLayoutRule)
	{
		auto p = makeProcessor(nullptr);
		const auto st = juce::AudioChannelSet::stereo();
		const auto mono = juce::AudioChannelSet::mono();
		const auto off = juce::AudioChannelSet::disabled();
		struct Case
		{
			const char* name;
			std::vector<juce::AudioChannelSet> outs;
			std::vector<juce::AudioChannelSet> ins;
			bool supported;
		};
		// The main output must be stereo, while the extra outputs and the input may each be stereo
		// or off. OUT 3 may be on with OUT 2 off, and a layout with no output buses at all must be
		// refused without reading a first one.
		const std::vector<Case> cases = {
			{"all stereo", {st, st, st}, {st}, true},
			{"OUT 2 off, input stereo", {st, off, st}, {st}, true},
			{"extras off", {st, off, off}, {off}, true},
			{"OUT 2 mono", {st, mono, st}, {off}, false},
			{"main mono", {mono, off, off}, {off}, false},
			{"main off", {off, off, off}, {off}, false},
			{"input mono", {st, off, off}, {mono}, false},
			{"no outputs", {}, {off}, false},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			juce::AudioProcessor::BusesLayout layout;
			for(const auto& o : c.outs)
				layout.outputBuses.add(o);
			for(const auto& i : c.ins)
				layout.inputBuses.add(i);
			EXPECT_EQ(p->isBusesLayoutSupported(layout), c.supported);
		}
	}

	TEST_F(Processor, PrepareSetsResamplersDacAndFlags)
	{
		struct Case
		{
			const char* name;
			double rate;
			const char* noDac;	// VIRUSC_NO_DAC, null for unset
			int halfTaps;
			double passband;
			double beta;
		};
		// The longer filter with the full passband is expected when the DAC is on and the host
		// runs at the board's 46875 Hz or above. Below that rate, or without the DAC, it is 24
		// taps a side and a passband of 0.92.
		const Case cases[] = {
			{"44.1 kHz", 44100.0, nullptr, 24, 0.92, 9.0},
			{"board rate with DAC", 46875.0, nullptr, 25, 1.0, 7.25},
			{"board rate without DAC", 46875.0, "", 24, 0.92, 9.0},
			{"96 kHz", 96000.0, nullptr, 25, 1.0, 7.25},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			if(c.noDac)
				setenv("VIRUSC_NO_DAC", c.noDac, 1);
			auto p = makeProcessor(nullptr);
			prepare(*p, c.rate, 128, false);
			// Cleared for each case, so that neither the next one nor another test inherits the
			// setting.
			unsetenv("VIRUSC_NO_DAC");

			EXPECT_EQ(p->sampleRate, c.rate);
			EXPECT_EQ(p->dacOn, c.noDac == nullptr);
			// 64 is where this counter stops, so without the DAC the output counts as muted from
			// the start.
			EXPECT_EQ(p->dacMutedFrames, c.noDac ? 64 : 0);
			EXPECT_FALSE(p->out2Active);
			EXPECT_FALSE(p->out3Active);
			virusc::Resampler out, in;
			// The expected filters are built from the same settings and compared with the
			// processor's. The input converter runs the other way, host rate to board rate, and
			// has the same settings in every case.
			out.setup(46875.0, c.rate, c.halfTaps, c.passband, c.beta);
			in.setup(c.rate, 46875.0, 24, 0.92, 9.0);
			// Rates, length and two rows are enough: row 0 and row 100 would differ if the
			// passband or the window did.
			auto same = [](const virusc::Resampler& _a, const virusc::Resampler& _b)
			{
				return _a.getInRate() == _b.getInRate() && _a.getOutRate() == _b.getOutRate() && _a.getHalfLen() == _b.getHalfLen() &&
					_a.getTaps() == _b.getTaps() && std::equal(_a.getRow(0), _a.getRow(0) + _a.getTaps(), _b.getRow(0)) &&
					std::equal(_a.getRow(100), _a.getRow(100) + _a.getTaps(), _b.getRow(100));
			};
			for(const auto& r : p->outputResamplers)
				EXPECT_TRUE(same(r, out));
			for(const auto& r : p->inputResamplers)
				EXPECT_TRUE(same(r, in));
			EXPECT_EQ(p->getLatencySamples(), 0);
		}

		auto p = makeProcessor(nullptr);
		prepare(*p, 48000.0, 128, true);
		EXPECT_TRUE(p->out2Active);
		EXPECT_TRUE(p->out3Active);
		// Each pair has its own seed, or all outputs would carry the same noise. None may be zero,
		// as this generator never leaves zero. Modulo 2^64 the second is twice the first plus one,
		// the third three times the first.
		EXPECT_EQ(p->dacPairs[0].noiseState, 0x9E3779B97F4A7C15ull);
		EXPECT_EQ(p->dacPairs[1].noiseState, 0x3C6EF372FE94F82Bull);
		EXPECT_EQ(p->dacPairs[2].noiseState, 0xDAA66D2C7DDF743Full);
	}

	// The DAC noise as the instrument's converters make it, written out here on its own.
	float referenceNoise(uint64_t& _x)
	{
		// One xorshift step. It maps zero to zero and any other value to a non-zero one.
		_x ^= _x << 13;
		_x ^= _x >> 7;
		_x ^= _x << 17;
		// Adds the four 16-bit quarters of the state. Each averages 32767.5, so the sum averages
		// 131070, and taking that off below centres the noise on zero within plus or minus 131070.
		// Four summed values also lie closer to the middle than a single one would.
		const int32_t sum = static_cast<int32_t>((_x & 0xffff) + (_x >> 16 & 0xffff) + (_x >> 32 & 0xffff) + (_x >> 48));
		float bits;
		// The factor is given by its bits, so that no rounding of a decimal constant can spoil the
		// exact comparisons.
		const uint32_t scale = 0x2F1D7917;
		std::memcpy(&bits, &scale, 4);
		return static_cast<float>(sum - 131070) * bits;
	}

	TEST(Dac, FirstNoiseValuesFromTheSeed)
	{
		VirusCProcessor::DacPair pair{0x9E3779B97F4A7C15ull, 0};
		uint64_t ref = pair.noiseState;
		for(int frame = 0; frame < 4; ++frame)
		{
			float l = 0.25f, r = -0.5f;
			EXPECT_FALSE(VirusCProcessor::dacFrame(pair, true, l, r));
			// Left draws before right, two steps a frame. Swapping them would exchange the
			// channels' noise, and the states compared at the end must agree after eight steps.
			const float nl = referenceNoise(ref);
			const float nr = referenceNoise(ref);
			EXPECT_EQ(l, 0.25f + nl) << frame;
			EXPECT_EQ(r, -0.5f + nr) << frame;
			EXPECT_NE(nl, 0.0f);
			EXPECT_LT(std::fabs(nl), 1e-4f);
		}
		EXPECT_EQ(pair.noiseState, ref);
		EXPECT_EQ(pair.silentRun, 0);
	}

	TEST(Dac, ExactSilenceMutesFromThe8192ndFrame)
	{
		const float minusLsb = -1.0f / 8388608.0f;
		struct Case
		{
			const char* name;
			float l, r;
			bool silent;
		};
		// One LSB of a 24-bit sample is 1/8388608. Zero and minus one LSB both count as silence,
		// in either channel, but plus one LSB does not.
		const Case cases[] = {
			{"zero", 0.0f, 0.0f, true},
			{"minus one LSB", minusLsb, minusLsb, true},
			{"mixed", 0.0f, minusLsb, true},
			{"plus one LSB", 1.0f / 8388608.0f, 0.0f, false},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			VirusCProcessor::DacPair pair{1, 0};
			// Frames 1 to 8191 still get noise, and frame 8192 is the first muted one. Frame 8193
			// shows that the run stops counting at 8192.
			for(int frame = 1; frame <= 8193; ++frame)
			{
				float l = c.l, r = c.r;
				const bool muted = VirusCProcessor::dacFrame(pair, true, l, r);
				const bool expectMuted = c.silent && frame >= 8192;
				ASSERT_EQ(muted, expectMuted) << frame;
				if(expectMuted)
				{
					ASSERT_EQ(l, 0.0f);
					ASSERT_EQ(r, 0.0f);
				}
				else
					ASSERT_NE(l, c.l) << frame;	// noise added
			}
			EXPECT_EQ(pair.silentRun, c.silent ? 8192 : 0);
		}

		// a sound ends the silent run
		VirusCProcessor::DacPair pair{1, 8192};
		float l = 0.5f, r = 0.0f;
		EXPECT_FALSE(VirusCProcessor::dacFrame(pair, true, l, r));
		EXPECT_EQ(pair.silentRun, 0);

		float a = 0.5f, b = 0.25f;
		EXPECT_TRUE(VirusCProcessor::dacFrame(pair, false, a, b));	// off: unchanged and muted
		EXPECT_EQ(a, 0.5f);
		EXPECT_EQ(b, 0.25f);
	}

	TEST_F(Processor, MutedFramesCountTo64OnlyWhenEveryFedPairIsMuted)
	{
		auto p = makeProcessor(nullptr);
		prepare(*p, 48000.0, 64, true);
		// One frame short of the mute, so the first push of the next loop is the 8192nd silent
		// frame and brings the count to 1. From the 64th on it stays at 64.
		for(int f = 0; f < 8191; ++f)
			p->pushDac(nullptr);
		EXPECT_EQ(p->dacMutedFrames, 0);
		for(int f = 0; f < 70; ++f)
		{
			p->pushDac(nullptr);
			EXPECT_EQ(p->dacMutedFrames, std::min(f + 1, 64)) << f;
		}
		p->dacPairs[2].silentRun = 0;	// one pair not silent long enough
		p->pushDac(nullptr);
		EXPECT_EQ(p->dacMutedFrames, 0);
	}

	// Binary state bytes around a given XML text, as the framework writes them.
	juce::MemoryBlock stateBytes(const std::string& _xml)
	{
		juce::MemoryBlock b;
		const uint32_t magic = 0x21324356;
		const auto length = static_cast<uint32_t>(_xml.size() + 1);
		b.append(&magic, 4);
		b.append(&length, 4);
		b.append(_xml.data(), _xml.size());
		b.append("", 1);
		return b;
	}

	// Carries knob 5 at 100, which is neither its default of 64 nor the 30 used below, so a test
	// can see whether the state was taken.
	std::string stateXml(const std::string& _attributes, const std::string& _tag = "virusc")
	{
		return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + _tag + " model=\"1\" " + _attributes +
			"><PARAM id=\"knob5\" value=\"100\"/></" + _tag + ">";
	}

	// The parameter holds a value from 0 to 1; this turns it back into knob units, so 100/127
	// reads as 100.
	float knob5(VirusCProcessor& _p)
	{
		const auto* parameter = _p.parameters.getParameter("knob5");
		return parameter->convertFrom0to1(parameter->getValue());
	}

	// Shapes of states that hung, crashed or exhausted memory in the framework's reader, and the rest of what a
	// state may not be. Each leaves what was loaded before.
	TEST_F(Processor, HostileStatesAreRefusedWithOneLineAndNothingChanges)
	{
		// A case marked as logged must leave one line in the log. The others are refused quietly,
		// as they do not look like a state of this processor at all.
		struct Case
		{
			const char* name;
			juce::MemoryBlock bytes;
			bool logged;
		};
		std::string deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <virusc>";
		for(int i = 0; i < 40000; ++i)
			deep += "<a>";
		// Each attribute made the framework reserve a megabyte: 2 GB for the whole.
		std::string megabytes;
		// An attribute takes 21 to 23 characters, so the loop ends with 997 of them in under 23
		// KB, each declaring 1048576 bytes and supplying none.
		for(int i = 0; megabytes.size() < 22800; ++i)
			megabytes += "base64:p" + std::to_string(i) + "=\"1048576.\" ";
		const auto tooLong = stateXml("scale=\"" + std::string(1 << 20, '1') + "\"");
		// A declared size must fit its characters, which carry six bits each: "AAAA" holds 3
		// bytes, far from 300, and eight characters hold 6 bytes, more than the declared 1.
		const std::vector<Case> cases = {
			{"negative ram size", stateBytes(stateXml("base64:ram=\"-5.AAAA\"")), true},
			{"negative other size", stateBytes(stateXml("base64:other=\"-1.AAAA\"")), true},
			{"huge other size", stateBytes(stateXml("base64:other=\"1500000000.AAAA\"")), true},
			{"size beyond 64 bits", stateBytes(stateXml("base64:ram=\"99999999999999999999999.AAAA\"")), true},
			{"a megabyte declared by each attribute", stateBytes(stateXml(megabytes)), true},
			{"other size beyond its characters", stateBytes(stateXml("base64:other=\"300.AAAA\"")), true},
			{"other size short of its characters", stateBytes(stateXml("base64:other=\"1.AAAAAAAA\"")), true},
			{"recursive entity", stateBytes("<!DOCTYPE virusc [<!ENTITY a \"x&a;\">]><virusc model=\"1\" scale=\"&a;\"/>"), true},
			{"DOCTYPE", stateBytes("<!DOCTYPE virusc><virusc model=\"1\"><PARAM id=\"knob5\" value=\"100\"/></virusc>"), true},
			{"longer than any state the machine writes", stateBytes(tooLong), true},
			{"deep nesting", stateBytes(deep), true},
			{"eight bytes", juce::MemoryBlock("\x56\x43\x32\x21\x01\x00\x00\x00", 8), false},
			{"zero length", [] { auto b = stateBytes(stateXml("")); const uint32_t zero = 0; b.copyFrom(&zero, 4, 4); return b; }(), false},
			{"other magic", [] { auto b = stateBytes(stateXml("")); b[0] = 0; return b; }(), false},
			{"other tag", stateBytes(stateXml("", "other")), false},
			{"not XML", stateBytes("this is not xml"), false},
		};
		const auto before = stateBytes("<virusc model=\"1\"><PARAM id=\"knob5\" value=\"30\"/></virusc>");
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			auto p = makeProcessor(nullptr);
			p->setStateInformation(before.getData(), static_cast<int>(before.getSize()));
			ASSERT_EQ(knob5(*p), 30.0f);
			// An accepted state switches the machine on, so this flag staying false shows that the
			// refusal came before anything was applied. The knob at 30 shows the same for the
			// parameters.
			p->powered = false;
			LogCapture log;
			p->setStateInformation(c.bytes.getData(), static_cast<int>(c.bytes.getSize()));
			EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
			EXPECT_EQ(knob5(*p), 30.0f);
			EXPECT_FALSE(p->powered);
			EXPECT_EQ(p->parameters.state.getNumProperties(), 1);	// "model" of the state before
		}
	}

	// The framework's reader took the instruction for blanks, met the text, went back and started again, forever.
	TEST_F(Processor, AProcessingInstructionIsLeftOutAndTheStateLoads)
	{
		const auto bytes = stateBytes("<virusc><?a?>x<PARAM id=\"knob5\" value=\"100\"/></virusc>");
		const auto shortest = stateBytes("<virusc><?a?>x</virusc>");
		ASSERT_EQ(shortest.getSize(), 32u);
		for(const auto* state : {&shortest, &bytes})
		{
			auto p = makeProcessor(nullptr);
			// The shortest state sets no knob, so the power coming on is what shows that it was
			// loaded.
			p->powered = false;
			LogCapture log;
			p->setStateInformation(state->getData(), static_cast<int>(state->getSize()));
			EXPECT_TRUE(log.lines().empty());
			EXPECT_TRUE(p->powered);
			EXPECT_EQ(knob5(*p), state == &bytes ? 100.0f : 64.0f);
		}
	}

	TEST_F(Processor, OversizedRamOrFlashIsIgnoredAndTheRestLoads)
	{
		// The first two sizes are too large; the third is the right RAM size with characters for
		// just 3 bytes. Here the image alone is dropped, with one log line, unlike a bad size on
		// any other attribute, which refuses the whole state.
		for(const char* attribute : {"base64:ram=\"1500000000.AAAA\"", "base64:flash=\"600000.AAAA\"", "base64:ram=\"163840.AAAA\""})
		{
			SCOPED_TRACE(attribute);
			auto p = makeProcessor(nullptr);
			p->powered = false;
			LogCapture log;
			const auto bytes = stateBytes(stateXml(attribute));
			p->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
			EXPECT_EQ(log.lines().size(), 1u);
			EXPECT_EQ(p->parameters.getParameter("knob5")->convertFrom0to1(p->parameters.getParameter("knob5")->getValue()), 100.0f);
			EXPECT_TRUE(p->powered);
			EXPECT_TRUE(p->bootRam.empty());
			EXPECT_TRUE(p->bootFlash.empty());
		}
	}

	TEST_F(Processor, StateTagIgnoresCaseAndKeepsItsType)
	{
		auto p = makeProcessor(nullptr);
		const auto bytes = stateBytes(stateXml("scale=\"1.5\"", "VIRUSC"));
		p->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
		// The tree keeps its own spelling of the type, so a state loaded as "VIRUSC" is saved
		// again in lower case, with its extra property intact.
		EXPECT_EQ(p->parameters.state.getType().toString(), "virusc");
		EXPECT_EQ(static_cast<double>(p->parameters.state.getProperty("scale")), 1.5);
		EXPECT_EQ(p->lastKnobs[5], 100);

		juce::MemoryBlock saved;
		p->getStateInformation(saved);
		const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
		ASSERT_NE(xml, nullptr);
		EXPECT_EQ(xml->getTagName(), "virusc");
		EXPECT_EQ(xml->getDoubleAttribute("scale"), 1.5);
		EXPECT_EQ(xml->getIntAttribute("model"), 1);
		EXPECT_FALSE(xml->hasAttribute("base64:ram"));
	}

	TEST_F(Processor, SaveWithoutBoardCarriesNoMemory)
	{
		auto p = makeProcessor(nullptr);
		juce::MemoryBlock saved;
		p->getStateInformation(saved);
		const auto* b = static_cast<const uint8_t*>(saved.getData());
		ASSERT_GT(saved.getSize(), 9u);
		uint32_t magic, length;
		std::memcpy(&magic, b, 4);
		std::memcpy(&length, b + 4, 4);
		EXPECT_EQ(magic, 0x21324356u);
		EXPECT_EQ(length, saved.getSize() - 9);
		EXPECT_EQ(b[saved.getSize() - 1], 0);
		const std::string text(reinterpret_cast<const char*>(b + 8), length);
		// Searching backwards from position 0 can match at the very start alone, so this is a test
		// for the prefix. The text has to be a single line.
		EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <virusc", 0), 0u) << text;
		EXPECT_EQ(text.find('\n'), std::string::npos);
		EXPECT_EQ(text.find("base64:"), std::string::npos);
		EXPECT_NE(text.find("model=\"1\""), std::string::npos);
		EXPECT_NE(text.find("<PARAM id=\"knob0\" value=\"64.0\"/>"), std::string::npos) << text;
	}

	TEST_F(Processor, SwitchWithoutBoardKeepsTheBootImages)
	{
		auto p = makeProcessor(nullptr);
		// Set by hand, as no boot can supply images here. Switching off moves the boot's images to
		// the kept copies, and switching on hands them back for the next boot.
		p->bootRam = {1, 2, 3};
		p->switchOff();
		EXPECT_FALSE(p->powered);
		EXPECT_EQ(p->keptRam, (std::vector<uint8_t>{1, 2, 3}));
		p->switchOff();	// already off: nothing
		EXPECT_FALSE(p->powered);
		p->switchOn();
		EXPECT_TRUE(p->powered);
		EXPECT_EQ(p->bootRam, (std::vector<uint8_t>{1, 2, 3}));
	}
}
