#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dsp56k/dsp.h"
#include "virusc/machine.h"
#include "virusc/fixtures/virusc_firmware.h"

namespace
{
	using virusc::Machine;

	// The board alone running the test firmware, its DSP on the JIT as in the instrument.
	struct Firmware : ::testing::Test
	{
		static void SetUpTestSuite() { image = new std::vector<uint8_t>(virusc_fixtures::firmwareImage()); }
		static void TearDownTestSuite() { delete image; }

		void SetUp() override
		{
			if(!virusc_fixtures::sdccInstalled())
			{
				if(std::getenv("CI"))
					FAIL() << "SDCC (sdas8051, sdld, makebin) is required";
				GTEST_SKIP() << "SDCC is not installed";
			}
			ASSERT_EQ(image->size(), virusc_fixtures::kImageSize) << "the test firmware did not assemble";
			m = std::make_unique<Machine>();
			ASSERT_TRUE(m->setRom(image->data(), image->size()));
			m->powerOn();
		}

		void TearDown() override { Machine::setDspInterpreted(false); }

		// A second board on the same firmware, built while the switch says where its DSP runs.
		std::unique_ptr<Machine> boardOn(const bool _interpreted) const
		{
			Machine::setDspInterpreted(_interpreted);
			auto b = std::make_unique<Machine>();
			Machine::setDspInterpreted(false);
			EXPECT_TRUE(b->setRom(image->data(), image->size()));
			b->powerOn();
			return b;
		}

		// Runs frames until the firmware turns its serial receiver on.
		void bootFirmware()
		{
			for(int f = 0; f < 200000 && !(m->mcu.SCON & 0x10); ++f)
				m->runFrame();
			ASSERT_TRUE(m->mcu.SCON & 0x10);
		}

		void send(const std::vector<uint8_t>& _bytes)
		{
			for(const uint8_t b : _bytes)
				ASSERT_TRUE(m->midiIn.push(b));
		}

		// Frames with the left output of transmitter 0.
		std::vector<float> run(const int _frames)
		{
			std::vector<float> left;
			for(int f = 0; f < _frames; ++f)
			{
				m->runFrame();
				left.push_back(m->outputs[0]);
			}
			return left;
		}

		std::string line(const int _n) const
		{
			char text[17];
			m->lcd.text(_n, text);
			return text;
		}

		static inline std::vector<uint8_t>* image = nullptr;
		std::unique_ptr<Machine> m;
	};

	// Rising zero crossings per second of a tone at the board's frame rate.
	double frequency(const std::vector<float>& _x)
	{
		std::vector<size_t> rising;
		for(size_t i = 1; i < _x.size(); ++i)
			if(_x[i - 1] < 0.0f && _x[i] >= 0.0f)
				rising.push_back(i);
		if(rising.size() < 2)
			return 0.0;
		return static_cast<double>(rising.size() - 1) * 46875.0 / static_cast<double>(rising.back() - rising.front());
	}

	double peak(const std::vector<float>& _x, const size_t _from = 0)
	{
		double p = 0.0;
		for(size_t i = _from; i < _x.size(); ++i)
			p = std::max(p, std::fabs(static_cast<double>(_x[i])));
		return p;
	}

	TEST_F(Firmware, BootsTheDspAndShowsItsText)
	{
		bootFirmware();
		EXPECT_TRUE(m->dsp->running);
		EXPECT_EQ(line(0), virusc_fixtures::kTitle);
		EXPECT_EQ(line(1), "N:00 C:00 R:00  ");
		EXPECT_EQ(m->dsp->peripheralsX.getEsaiClock().getCyclesPerSample(), 256u);
	}

	TEST_F(Firmware, NotePlaysOnEveryOutputAtItsLevelAndIsEchoedCountedAndLogged)
	{
		bootFirmware();
		send({0x90, 69, 100});
		run(2000);
		const auto left = run(4000);
		EXPECT_EQ(line(1), "N:45 C:01 R:00  ");
		EXPECT_EQ(m->takeMidiOut(), (std::vector<uint8_t>{0x90, 69, 100}));

		// the triangle's peak is half the level on each transmitter and side
		EXPECT_NEAR(peak(left), 0.5 * virusc_fixtures::kLevels[0], 1e-3);
		EXPECT_NEAR(frequency(left) / virusc_fixtures::toneFrequency(69), 1.0, 0.01);
		for(int c = 0; c < 6; ++c)
			EXPECT_NEAR(std::fabs(m->outputs[c] / m->outputs[0]), virusc_fixtures::kLevels[c] / virusc_fixtures::kLevels[0], 1e-4) << c;

		// 0x45 programmed into the first byte of the note log, in sector 7; the count in RAM bank 3
		EXPECT_EQ(m->flash[virusc_fixtures::kNoteLogOffset], 69);
		const auto records = m->flashChanges();
		ASSERT_EQ(records.size(), Machine::kFlashRecordSize);
		EXPECT_EQ(records[0], 7);
		EXPECT_EQ(m->ram[0x20000], 1);

		send({0x80, 69, 0});
		run(2000);
		EXPECT_EQ(peak(run(1000)), 0.0);
	}

	TEST_F(Firmware, RunawayRebuildsTheDspAndTheFirmwareBootsItAgain)
	{
		bootFirmware();
		send({0x90, 60, 100});
		run(2000);
		ASSERT_GT(peak(run(500)), 0.1);

		send({0xb0, virusc_fixtures::kRunawayController, 0});
		const auto* core = m->dsp->core;
		int frames = 0;
		while(m->dsp->core == core && frames++ < 5000)
			m->runFrame();
		ASSERT_NE(m->dsp->core, core) << "no runaway";
		for(const float o : m->outputs)
			EXPECT_EQ(o, 0.0f);
		EXPECT_FALSE(m->dsp->running);
		EXPECT_EQ(peak(run(1000)), 0.0);
		EXPECT_FALSE(m->dsp->running);	// nothing boots it before the next message

		send({0x90, 62, 100});
		run(3000);
		EXPECT_TRUE(m->dsp->running);
		EXPECT_NEAR(frequency(run(20000)) / virusc_fixtures::toneFrequency(62), 1.0, 0.01);
		EXPECT_EQ(line(1), "N:3E C:02 R:00  ");
	}

	// The six outputs of _frames frames from the first frame that is not silent.
	std::vector<float> outputsFromFirstSound(Machine& _m, const int _frames)
	{
		for(int f = 0; f < 20000 && std::all_of(std::begin(_m.outputs), std::end(_m.outputs), [](const float _v) { return _v == 0.0f; }); ++f)
			_m.runBootFrame();
		std::vector<float> out;
		for(int f = 0; f < _frames; ++f)
		{
			out.insert(out.end(), std::begin(_m.outputs), std::end(_m.outputs));
			_m.runBootFrame();
		}
		return out;
	}

	// Runaways while the firmware boots (the boot thread's frames) leave a DSP in the state of one just built,
	// and the firmware boots it to play exactly as it plays on a board whose DSP never ran away. The second
	// runaway switches to the holder the first one left behind, made new again.
	TEST_F(Firmware, BootTimeRunawayLeavesADspThatPlaysLikeAFreshOne)
	{
		for(int f = 0; f < 200000 && !(m->mcu.SCON & 0x10); ++f)
			m->runBootFrame();
		ASSERT_TRUE(m->mcu.SCON & 0x10);
		const auto runAway = [&]
		{
			send({0xb0, virusc_fixtures::kRunawayController, 0});
			const auto* holder = m->dsp.get();
			for(int f = 0; f < 5000 && m->dsp.get() == holder; ++f)
				m->runBootFrame();
			EXPECT_NE(m->dsp.get(), holder) << "no runaway";
		};
		const auto* first = m->dsp.get();
		runAway();
		send({0x90, 60, 100});
		for(int f = 0; f < 3000; ++f)
			m->runBootFrame();
		ASSERT_TRUE(m->dsp->running);
		ASSERT_GT(std::fabs(m->outputs[0]) + std::fabs(m->outputs[1]), 0.0f) << "the rebooted DSP plays";
		runAway();
		ASSERT_EQ(m->dsp.get(), first) << "the second runaway switches to the first holder";

		Machine::Dsp fresh;
		const auto& d = *m->dsp;
		EXPECT_FALSE(d.running);
		EXPECT_TRUE(d.bootWords.empty());
		EXPECT_FALSE(d.bootHeaderSent);
		EXPECT_EQ(d.signatureState, -1);
		EXPECT_FALSE(d.idleValid);
		const auto& r = d.core->regs();
		const auto& f = fresh.core->regs();
		EXPECT_EQ(std::memcmp(&r, &f, sizeof(r)), 0) << "registers";
		EXPECT_EQ(d.core->getInstructionCounter(), fresh.core->getInstructionCounter());
		EXPECT_EQ(d.core->getCycleCounter(), fresh.core->getCycleCounter());
		EXPECT_EQ(d.core->getPendingInterruptCount(), 0u);
		for(const auto area : {dsp56k::MemArea_P, dsp56k::MemArea_X, dsp56k::MemArea_Y})
		{
			SCOPED_TRACE(area);
			const size_t words = d.memory->fastLimit(area);
			ASSERT_EQ(words, fresh.memory->fastLimit(area));
			EXPECT_EQ(std::memcmp(d.memory->getMemAreaPtr(area), fresh.memory->getMemAreaPtr(area), words * sizeof(dsp56k::TWord)), 0);
		}
		auto& hdi = m->dsp->hdi08();
		auto& freshHdi = fresh.hdi08();
		EXPECT_EQ(hdi.readControlRegister(), freshHdi.readControlRegister());
		EXPECT_EQ(hdi.readStatusRegister(), freshHdi.readStatusRegister());
		EXPECT_EQ(d.peripheralsX.getEsaiClock().getCyclesPerSample(), fresh.peripheralsX.getEsaiClock().getCyclesPerSample());
		EXPECT_EQ(m->dsp->esai().getAudioInputs().size(), Machine::kPrimedReceiveFrames);
		EXPECT_TRUE(m->dsp->esai().getAudioOutputs().empty());

		auto calm = boardOn(false);
		for(int i = 0; i < 200000 && !(calm->mcu.SCON & 0x10); ++i)
			calm->runBootFrame();
		for(auto* b : {m.get(), calm.get()})
			for(const uint8_t byte : {uint8_t{0x90}, uint8_t{64}, uint8_t{100}})
				ASSERT_TRUE(b->midiIn.push(byte));
		const auto played = outputsFromFirstSound(*m, 4000);
		EXPECT_GT(peak(played), 0.1);
		EXPECT_EQ(played, outputsFromFirstSound(*calm, 4000));
		EXPECT_TRUE(m->dsp->running);
	}

	TEST_F(Firmware, RestoredRamAndFlashShowTheLastNote)
	{
		bootFirmware();
		send({0x90, 50, 100, 0x90, 57, 90});
		run(3000);
		EXPECT_EQ(line(1), "N:39 C:02 R:00  ");
		const auto ram = m->ram;
		const auto flash = m->flashChanges();

		auto again = std::make_unique<Machine>();
		ASSERT_TRUE(again->setRom(image->data(), image->size()));
		again->ram = ram;
		again->setFlashChanges(flash);
		again->powerOn();
		m = std::move(again);
		bootFirmware();
		EXPECT_EQ(line(1), "N:39 C:02 R:39  ");
	}

	TEST_F(Firmware, WarmUpPlaysTheChordAndEndsSilentWithoutMidiOut)
	{
		bootFirmware();
		m->warmUp();
		EXPECT_EQ(line(1), "N:45 C:04 R:00  ");
		EXPECT_TRUE(m->midiOut.empty());
		for(const float o : m->outputs)
			EXPECT_EQ(o, 0.0f);
	}
}

namespace
{
	// The interpreter is the reference for the JIT: the same firmware, the same MIDI, the same frames out.
	TEST_F(Firmware, JitAndInterpreterGiveTheSameFrames)
	{
		auto reference = boardOn(true);
		std::swap(m, reference);
		bootFirmware();
		const uint64_t bootFrames = m->frames;
		std::swap(m, reference);
		bootFirmware();
		EXPECT_EQ(m->frames, bootFrames);

		for(auto* b : {m.get(), reference.get()})
			for(const uint8_t byte : {0x90, 64, 100})
				ASSERT_TRUE(b->midiIn.push(byte));

		for(int f = 0; f < 6000; ++f)
		{
			m->runFrame();
			reference->runFrame();
			ASSERT_TRUE(std::equal(std::begin(m->outputs), std::end(m->outputs), std::begin(reference->outputs))) << "frame " << f;
		}
		EXPECT_EQ(m->outputFrames, reference->outputFrames);
		EXPECT_GT(peak(run(1000)), 0.1);
		EXPECT_EQ(line(1), "N:40 C:01 R:00  ");
	}
}
