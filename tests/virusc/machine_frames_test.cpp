#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/logging.h"
#include "realtime_counter.h"
#include "virusc/machine.h"
#include "virusc/fixtures/virusc_firmware.h"

namespace
{
	using virusc::Machine;

	// A board with a firmware image of the given code at 0 (zeros elsewhere: NOPs).
	std::unique_ptr<Machine> board(const std::vector<uint8_t>& _code = {})
	{
		std::vector<uint8_t> image(Machine::kFlashSize, 0);
		std::copy(_code.begin(), _code.end(), image.begin());
		auto m = std::make_unique<Machine>();
		EXPECT_TRUE(m->setRom(image.data(), image.size()));
		m->powerOn();
		return m;
	}

	void hostWord(Machine& _m, const uint32_t _w)
	{
		_m.hostWriteRegister(5, static_cast<uint8_t>(_w >> 16));
		_m.hostWriteRegister(6, static_cast<uint8_t>(_w >> 8));
		_m.hostWriteRegister(7, static_cast<uint8_t>(_w));
	}

	// Boots a DSP program at P:$100 through the host port.
	void bootDsp(Machine& _m, const std::vector<uint32_t>& _program, const uint32_t _at = 0x100)
	{
		hostWord(_m, static_cast<uint32_t>(_program.size()));
		hostWord(_m, _at);
		for(const uint32_t w : _program)
			hostWord(_m, w);
		ASSERT_TRUE(_m.dsp->running);
	}

	constexpr uint32_t kJmpSelf = 0x0c0100;	// jmp $100, at $100

	TEST(BoardFrames, DspHolderSilencesTheDspLogUnlessAsked)
	{
		Machine m;
		EXPECT_EQ(Logging::isLogDiscarded(), std::getenv("VIRUSC_DSP_LOG") == nullptr);
	}

	TEST(BoardFrames, MicrocontrollerShareCarriesFractionAndOvershoot)
	{
		struct Case
		{
			const char* name;
			std::vector<uint8_t> code;
			int cycles[3];
		};
		const Case cases[] = {
			{"one-cycle NOPs", {}, {21, 21, 22}},
			{"two-cycle SJMP overshoots", {0x80, 0xfe}, {22, 20, 22}},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			auto m = board(c.code);
			virusc::Hd44780::State lcdBefore, lcdAfter;
			m->lcd.save(lcdBefore);
			for(int f = 0; f < 3; ++f)
			{
				const uint64_t before = m->mcu.total_cycles;
				m->runMcuShare();
				EXPECT_EQ(m->mcu.total_cycles - before, static_cast<uint64_t>(c.cycles[f])) << "frame " << f;
			}
			m->lcd.save(lcdAfter);
			EXPECT_EQ(lcdAfter.clock - lcdBefore.clock, 3 * Machine::kLcdTicksPerFrame);
		}
	}

	TEST(BoardFrames, BudgetIsTwoSamplePeriodsBeforeTheFirstOutputFrameAnd32After)
	{
		auto m = board();
		bootDsp(*m, {kJmpSelf});
		const uint64_t period = m->dsp->peripheralsX.getEsaiClock().getCyclesPerSample();
		ASSERT_EQ(period, 2133u);

		struct Case { uint64_t outputFrames; uint64_t budget; };
		for(const Case c : {Case{0, 2 * period}, Case{1, 32 * period}, Case{7, 32 * period}})
		{
			SCOPED_TRACE(c.outputFrames);
			m->outputFrames = c.outputFrames;
			const uint64_t before = m->dsp->core->getInstructionCounter();
			const uint64_t frames = m->frames;
			m->runFrame();
			EXPECT_EQ(m->dsp->core->getInstructionCounter() - before, c.budget);
			EXPECT_EQ(m->frames, frames + 1);
		}
	}

	TEST(BoardFrames, RunawayRebuildsTheDspSilencesTheFrameAndResetsThePort)
	{
		auto m = board();
		bootDsp(*m, {0x0af080, 0x040000});	// jmp >$40000
		m->ICR = 0x1b;
		m->CVR = 0x99;
		m->IVR = 0x44;
		m->rxWordValid = true;
		std::fill(std::begin(m->outputs), std::end(m->outputs), 0.5f);
		const auto* oldCore = m->dsp->core;
		const uint64_t frames = m->frames;

		m->runFrame();

		EXPECT_NE(m->dsp->core, oldCore);
		EXPECT_FALSE(m->dsp->running);
		EXPECT_EQ(m->dsp->core->regs().pc, 0u);
		for(const float o : m->outputs)
			EXPECT_EQ(o, 0.0f);
		EXPECT_EQ(m->frames, frames + 1);
		EXPECT_EQ(m->ICR, 0x00);
		EXPECT_EQ(m->CVR, 0x32);
		EXPECT_EQ(m->IVR, 0x0f);
		EXPECT_FALSE(m->rxWordValid);
		EXPECT_EQ(m->dsp->esai().getAudioInputs().size(), Machine::kPrimedReceiveFrames);

		// the firmware boots the new DSP again
		bootDsp(*m, {kJmpSelf});
		m->runFrame();
		EXPECT_TRUE(m->dsp->running);
	}

	// The rebuild runs on the audio thread: with a holder prepared it only switches to it.
	TEST(BoardFrames, RunawayRebuildSwitchesToThePreparedHolderWithoutAllocatingOrLocking)
	{
		auto m = board();
		bootDsp(*m, {kJmpSelf});
		m->runFrame();	// compiled code in the holder that is replaced
		m->prepareDsp();
		ASSERT_TRUE(m->dspPrepared());
		const auto* old = m->dsp.get();
		{
			const realtime::Counter counted;
			m->dspToBootRom();
			EXPECT_EQ(counted.heapCalls(), 0u);
			EXPECT_EQ(counted.locks(), 0u);
		}
		EXPECT_NE(m->dsp.get(), old);
		EXPECT_FALSE(m->dspPrepared());
		EXPECT_FALSE(m->dsp->running);
		EXPECT_EQ(m->dsp->core->regs().pc, 0u);
		EXPECT_EQ(m->dsp->esai().getAudioInputs().size(), Machine::kPrimedReceiveFrames);

		// runaways faster than the preparation: the board builds the holder itself
		const auto* prepared = m->dsp.get();
		m->dspToBootRom();
		EXPECT_NE(m->dsp.get(), prepared);
		EXPECT_FALSE(m->dsp->running);
		bootDsp(*m, {kJmpSelf});
		m->runFrame();
		EXPECT_TRUE(m->dsp->running);

		m->prepareDsp();
		EXPECT_TRUE(m->dspPrepared());
	}

	// A damaged firmware image whose DSP program runs away each time it is booted: rebuilt without end, the frames
	// of the runaways (a holder built in the frame when they come faster than one is prepared) made the audio late
	// and the boot take minutes. After a bounded number in a row the DSP is stopped, said once.
	TEST(BoardFrames, ADspThatKeepsRunningAwayIsStoppedAfterABoundedNumberInARow)
	{
		auto m = board();
		const auto runAway = [&]
		{
			bootDsp(*m, {0x0af080, 0x040000});	// jmp >$40000
			const auto* holder = m->dsp.get();
			m->runFrame();
			return m->dsp.get() != holder;
		};
		// a second of the DSP's audio between two runaways: they are not in a row
		for(int i = 1; i < Machine::kRunawaysBeforeStop; ++i)
			ASSERT_TRUE(runAway()) << i;
		m->outputFrames += Machine::kRunawayForgottenFrames;
		for(int i = 1; i < Machine::kRunawaysBeforeStop; ++i)
			ASSERT_TRUE(runAway()) << i;
		EXPECT_FALSE(m->dspStopped());
		EXPECT_FALSE(m->takeDspStoppedNotice());

		const auto* last = m->dsp.get();
		bootDsp(*m, {0x0af080, 0x040000});
		m->runFrame();
		EXPECT_EQ(m->dsp.get(), last) << "not rebuilt again";
		EXPECT_TRUE(m->dspStopped());
		EXPECT_TRUE(m->takeDspStoppedNotice());
		EXPECT_FALSE(m->takeDspStoppedNotice()) << "said once";
		for(const float o : m->outputs)
			EXPECT_EQ(o, 0.0f);

		// the board runs on without stepping the DSP, and allocates nothing for it
		const uint64_t instructions = m->dsp->core->getInstructionCounter();
		const uint64_t frames = m->frames;
		{
			const realtime::Counter counted;
			for(int f = 0; f < 1000; ++f)
				m->runFrame();
			EXPECT_EQ(counted.heapCalls(), 0u);
		}
		EXPECT_EQ(m->frames, frames + 1000);
		EXPECT_EQ(m->dsp->core->getInstructionCounter(), instructions);
		EXPECT_EQ(m->dsp.get(), last);

		// a new power-on boots a DSP again
		m->powerOn();
		EXPECT_FALSE(m->dspStopped());
		bootDsp(*m, {kJmpSelf});
		m->runFrame();
		EXPECT_TRUE(m->dsp->running);
		EXPECT_GT(m->dsp->core->getInstructionCounter(), 0u);
	}

	// While the firmware boots, the boot thread prepares the holder itself: the runaway frame only switches to
	// it. The DSP steps through the interpreter here, so that nothing in the frame compiles code.
	TEST(BoardFrames, BootTimeRunawaySwitchesToAHolderTheBootThreadPrepared)
	{
		Machine::setDspInterpreted(true);
		auto m = board();
		Machine::setDspInterpreted(false);
		m->runBootFrame();
		ASSERT_TRUE(m->dspPrepared()) << "prepared before the first boot frame";
		bootDsp(*m, {0x0af080, 0x040000});	// jmp >$40000
		const auto* old = m->dsp.get();
		{
			const realtime::Counter counted;
			m->runFrame();
			EXPECT_EQ(counted.heapCalls(), 0u);
			EXPECT_EQ(counted.locks(), 0u);
		}
		ASSERT_NE(m->dsp.get(), old) << "no runaway";
		EXPECT_FALSE(m->dspPrepared());
		EXPECT_FALSE(m->dsp->running);

		// a runaway in a boot frame is followed by the next holder at once
		bootDsp(*m, {0x0af080, 0x040000});
		const auto* second = m->dsp.get();
		m->runBootFrame();
		EXPECT_NE(m->dsp.get(), second);
		EXPECT_TRUE(m->dspPrepared());
		bootDsp(*m, {kJmpSelf});
		m->runBootFrame();
		EXPECT_TRUE(m->dsp->running);
	}

	// A holder made new again after it ran a program against one just built: every register, memory word and
	// peripheral register reads the same, and both run the program that follows alike to the last word.
	TEST(BoardFrames, HolderMadeNewAgainIsLikeANewOne)
	{
		const auto tone = virusc_fixtures::toneProgram();
		auto used = board();
		bootDsp(*used, tone);
		hostWord(*used, 0x000145);	// a note: the ESAI, the clock, the host port and the JIT all in use
		for(int f = 0; f < 3000; ++f)
			used->runFrame();
		ASSERT_GT(used->dsp->core->getInstructionCounter(), 100000u);
		const auto* holder = used->dsp.get();
		used->dspToBootRom();
		used->prepareDsp(false);
		used->dspToBootRom();
		ASSERT_EQ(used->dsp.get(), holder) << "not switched to the holder made new";

		auto fresh = board();
		const Machine::Dsp& a = *used->dsp;
		const Machine::Dsp& b = *fresh->dsp;
		EXPECT_EQ(std::memcmp(&a.core->regs(), &b.core->regs(), sizeof(dsp56k::DspRegs)), 0) << "registers";
		EXPECT_EQ(a.core->getInstructionCounter(), b.core->getInstructionCounter());
		EXPECT_EQ(a.core->getCycleCounter(), b.core->getCycleCounter());
		EXPECT_EQ(a.core->getQueuedInterruptCount(), b.core->getQueuedInterruptCount());
		EXPECT_EQ(a.core->getJit().getChainCount(), b.core->getJit().getChainCount());
		for(const auto area : {dsp56k::MemArea_P, dsp56k::MemArea_X, dsp56k::MemArea_Y})
		{
			SCOPED_TRACE(area);
			const size_t words = a.memory->fastLimit(area);
			ASSERT_EQ(words, b.memory->fastLimit(area));
			EXPECT_EQ(std::memcmp(a.memory->getMemAreaPtr(area), b.memory->getMemAreaPtr(area), words * sizeof(dsp56k::TWord)), 0);
		}
		for(dsp56k::TWord address = dsp56k::Peripherals56362::kBase; address <= dsp56k::Peripherals56362::kLast; ++address)
			EXPECT_EQ(used->dsp->peripheralsX.read(address, dsp56k::Move_ea), fresh->dsp->peripheralsX.read(address, dsp56k::Move_ea))
				<< std::hex << address;

		for(auto* m : {used.get(), fresh.get()})
		{
			bootDsp(*m, tone);
			hostWord(*m, 0x000140);
			for(int f = 0; f < 3000; ++f)
				m->runFrame();
		}
		EXPECT_GT(std::fabs(used->outputs[0]), 0.0f);
		EXPECT_EQ(std::memcmp(&a.core->regs(), &b.core->regs(), sizeof(dsp56k::DspRegs)), 0) << "registers";
		EXPECT_EQ(a.core->getInstructionCounter(), b.core->getInstructionCounter());
		EXPECT_EQ(used->dsp->esai().getTxFrameCount(), fresh->dsp->esai().getTxFrameCount());
		for(int c = 0; c < 6; ++c)
			EXPECT_EQ(used->outputs[c], fresh->outputs[c]) << c;
	}

	size_t residentBytes()
	{
		std::ifstream statm("/proc/self/statm");
		size_t pages = 0, resident = 0;
		statm >> pages >> resident;
		return resident * 4096;
	}

	// Every runaway leaves a holder behind: the boot thread frees it when it prepares the next. A holder kept
	// would keep at least its memory words, opcode cache and JIT tables, some 15 MB that it has touched.
	TEST(BoardFrames, BootTimeRunawaysInARowDoNotGrowMemory)
	{
#if defined(__SANITIZE_ADDRESS__)
		GTEST_SKIP() << "the address sanitizer keeps freed blocks resident in its quarantine";
#endif
		auto m = board();
		const auto runaway = [&]
		{
			bootDsp(*m, {0x0af080, 0x040000});	// jmp >$40000
			m->outputFrames += Machine::kRunawayForgottenFrames;	// apart enough never to be stopped
			const auto* old = m->dsp.get();
			m->runBootFrame();
			ASSERT_NE(m->dsp.get(), old);
		};
		for(int i = 0; i < 8; ++i)
			runaway();
		const size_t before = residentBytes();
		for(int i = 0; i < 24; ++i)
			runaway();
		EXPECT_LT(residentBytes(), before + 48u * 1024 * 1024);
		EXPECT_TRUE(m->dspPrepared());
	}

	TEST(BoardFrames, PowerOnPrimesReceiveFramesAndResetsThePort)
	{
		auto m = board();
		m->ICR = 0x1b;
		m->CVR = 0x80;
		m->IVR = 0x44;
		m->serverMode = true;
		m->flashMapped = true;
		m->frames = 99;
		m->midiIn.push(1);
		m->midiOut.push_back(2);
		m->powerOn();
		EXPECT_EQ(m->ICR, 0x00);
		EXPECT_EQ(m->CVR, 0x32);
		EXPECT_EQ(m->IVR, 0x44);
		EXPECT_FALSE(m->serverMode);
		EXPECT_FALSE(m->flashMapped);
		EXPECT_EQ(m->frames, 0u);
		EXPECT_TRUE(m->midiIn.empty());
		EXPECT_TRUE(m->midiOut.empty());
		EXPECT_EQ(m->dsp->esai().getAudioInputs().size(), Machine::kPrimedReceiveFrames);
		EXPECT_EQ(m->dsp->esai().getAudioInputs().front().count, 0u);
	}

	TEST(BoardFrames, HostCommandGating)
	{
		struct Case
		{
			const char* name;
			bool running;
			bool hcie;
			bool queueFull;
			bool raised;
		};
		const Case cases[] = {
			{"raised", true, true, false, true},
			{"DSP not running", false, true, false, false},
			{"host command interrupts disabled", true, false, false, false},
			{"cross-thread queue full", true, true, true, false},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			auto m = board();
			if(c.running)
				bootDsp(*m, {kJmpSelf});
			if(c.hcie)
				m->dsp->hdi08().writeControlRegister(1u << dsp56k::HDI08::HCR_HCIE);
			if(c.queueFull)
				for(uint32_t i = 0; i < dsp56k::HDI08::kMaxHostCommands; ++i)
					m->dsp->core->injectExternalInterrupt(0x20);
			const uint64_t queued = m->dsp->core->externalInterruptCount();
			m->hostWriteRegister(1, 0x80 | 0x12);
			m->runFrame();
			EXPECT_EQ((m->CVR & 0x80) == 0, c.raised);
			if(c.raised)
			{
				EXPECT_TRUE(m->dsp->core->externalInterruptCount() > queued || m->dsp->core->hasPendingInterrupts());
			}
		}
	}

	TEST(BoardFrames, AudioFrameExchangeConvertsAndClamps)
	{
		struct Case
		{
			float in;		// left; right is its negation
			uint32_t left;
			uint32_t right;
		};
		const Case cases[] = {
			{0.5f, 0x400000, 0xc00000}, {-0.25f, 0xe00000, 0x200000}, {1.5f, 0x7fffff, 0x800000},
			{-2.0f, 0x800000, 0x7fffff}, {0.0f, 0, 0}, {-1e-9f, 0, 0}, {0.99999994f, 0x7fffff, 0x800001},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.in);
			auto m = board();
			bootDsp(*m, {kJmpSelf});
			dsp56k::Audio::TxFrame tx;
			tx.count = 2;
			tx.slots[0] = {0x800000, 0x7fffff, 0x000001, 0, 0, 0};
			tx.slots[1] = {0x400000, 0xc00000, 0xffffff, 0, 0, 0};
			m->dsp->esai().getAudioOutputs().push_back(tx);
			m->inputs[0] = c.in;
			m->inputs[1] = -c.in;
			m->runFrame();
			EXPECT_EQ(m->outputFrames, 1u);

			auto& in = m->dsp->esai().getAudioInputs();
			ASSERT_EQ(in.size(), Machine::kPrimedReceiveFrames + 1);
			for(uint32_t i = 0; i < Machine::kPrimedReceiveFrames; ++i)
				in.pop_front();
			const auto rx = in.pop_front();
			EXPECT_EQ(rx.count, 2u);
			EXPECT_EQ(rx.slots[0][0], c.left);
			EXPECT_EQ(rx.slots[1][0], c.right);
			EXPECT_EQ(rx.slots[0][1], 0u);

			const float expected[6] = {-1.0f, 0.5f, 8388607.0f / 8388608.0f, -0.5f, 1.0f / 8388608.0f, -1.0f / 8388608.0f};
			for(int i = 0; i < 6; ++i)
				EXPECT_EQ(m->outputs[i], expected[i]) << i;
		}
	}

	TEST(BoardFrames, FrameWithOneSlotKeepsTheOutputs)
	{
		auto m = board();
		bootDsp(*m, {kJmpSelf});
		std::fill(std::begin(m->outputs), std::end(m->outputs), 0.25f);
		dsp56k::Audio::TxFrame tx;
		tx.count = 1;
		tx.slots[0] = {0x400000, 0, 0, 0, 0, 0};
		m->dsp->esai().getAudioOutputs().push_back(tx);
		m->runFrame();
		EXPECT_EQ(m->outputFrames, 1u);
		for(const float o : m->outputs)
			EXPECT_EQ(o, 0.25f);
	}

	TEST(BoardFrames, HeldFrameRunsOnlyTheMicrocontroller)
	{
		auto m = board();
		bootDsp(*m, {kJmpSelf});
		m->CVR = 0x92;
		std::fill(std::begin(m->outputs), std::end(m->outputs), 0.25f);
		const uint64_t instructions = m->dsp->core->getInstructionCounter();
		const uint64_t cycles = m->mcu.total_cycles;
		m->runFrameDspHeld();
		EXPECT_EQ(m->dsp->core->getInstructionCounter(), instructions);
		EXPECT_EQ(m->mcu.total_cycles - cycles, 21u);
		EXPECT_EQ(m->CVR, 0x92);
		for(const float o : m->outputs)
			EXPECT_EQ(o, 0.0f);
	}
}
