/*
 * Tests the HDI08 host port of an emulated DSP56362 from both ends: the DSP side through its
 * registers and the host side through writeRX(), readTX() and host commands. Words pass through a
 * receive and a transmit queue, and exec() turns their state into interrupts or DMA requests and
 * returns the instructions until it wants to run again. Tests set the counter, act on one side,
 * call exec() and then look at the pending vectors, status bits and queue sizes. Vectors are
 * seldom taken, so their counts add up over a test.
 */
#include <gtest/gtest.h>

#include "peripherals56362_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord kHCR = 0xffffc2;
		constexpr TWord kHSR = 0xffffc3;
		constexpr TWord kHPCR = 0xffffc4;
		constexpr TWord kHORX = 0xffffc6;
		constexpr TWord kHOTX = 0xffffc7;
		constexpr TWord kHDDR = 0xffffc8;
		constexpr TWord kHDR = 0xffffc9;

		constexpr TWord kHEN = 0x40;
		// These enable bits belong to HCR. The status bits below have the same values but are read
		// from HSR.
		constexpr TWord kHRIE = 0x1, kHTIE = 0x2;
		constexpr TWord kHRDF = 0x1, kHTDE = 0x2;

		// Every raised vector is queued (not merged as masked ones are).
		struct Hdi56362 : Dsp56362
		{
			// Clears the two interrupt mask bits of the status register. With them set, repeated
			// requests would merge and countPending() could not count them.
			Hdi56362() { regs().sr &= ~0x300u; }

			void hostWrite(const std::vector<TWord>& _words)
			{
				// Each word is a separate writeRX() call, so a full queue refuses them one by one.
				for(const auto w : _words)
					hdi().writeRX(&w, 1);
			}
		};
	}

	TEST(HDI08, DisabledInterfaceKeepsHostWordsQueued)
	{
		Hdi56362 d;
		d.write(kHCR, kHRIE);
		d.hostWrite({0x123456});
		d.setNow(5000);
		// HEN was never written, so no request is raised even with the receive interrupt enabled.
		// The word still shows in HSR and stays in the queue.
		EXPECT_EQ(0x4000u, d.hdi().exec());
		EXPECT_TRUE(d.pending().empty());
		EXPECT_EQ(kHRDF, d.read(kHSR) & kHRDF);
		EXPECT_EQ(1u, d.hdi().rxQueueSize());
	}

	TEST(HDI08, ReceiveInterruptOncePerWordAtLeast200InstructionsApart)
	{
		Hdi56362 d;
		d.write(kHPCR, kHEN);
		d.write(kHCR, kHRIE);
		d.hostWrite({1, 2, 3});

		// the first request is spaced from time 0 too
		d.setNow(0);
		// The returned value is what is left of the 200-instruction spacing: 200 at time 0 and 50
		// at time 150.
		EXPECT_EQ(200u, d.hdi().exec());
		d.setNow(150);
		EXPECT_EQ(50u, d.hdi().exec());
		EXPECT_TRUE(d.pending().empty());

		d.setNow(1000);
		EXPECT_EQ(0u, d.hdi().exec());
		EXPECT_EQ(1u, d.countPending(0x60));
		EXPECT_TRUE(d.hdi().isRxRequestPending());

		// unread: no second request however long the DSP waits
		d.setNow(5000);
		EXPECT_EQ(0x4000u, d.hdi().exec());
		EXPECT_EQ(1u, d.countPending(0x60));

		EXPECT_EQ(1u, d.read(kHORX));
		EXPECT_FALSE(d.hdi().isRxRequestPending());
		// Reading the first word frees the way for the second. The spacing ran out long ago, so
		// the request goes out at once, at 5000, and the next may not come before 5200.
		EXPECT_EQ(0u, d.hdi().exec());
		EXPECT_EQ(2u, d.countPending(0x60));

		// read right away: the next request waits for the spacing
		EXPECT_EQ(2u, d.read(kHORX));
		d.setNow(5050);
		EXPECT_EQ(150u, d.hdi().exec());
		EXPECT_EQ(2u, d.countPending(0x60));
		d.setNow(5199);
		EXPECT_EQ(1u, d.hdi().exec());
		d.setNow(5200);
		EXPECT_EQ(0u, d.hdi().exec());
		EXPECT_EQ(3u, d.countPending(0x60));
		EXPECT_EQ(5200u, d.hdi().getLastRxRequestTime());

		EXPECT_EQ(3u, d.read(kHORX));
		d.setNow(9000);
		EXPECT_EQ(0x4000u, d.hdi().exec());
		EXPECT_EQ(3u, d.countPending(0x60));
		EXPECT_EQ(0u, d.read(kHSR) & kHRDF);
	}

	TEST(HDI08, BitTestLooksAtTheWordAndAMoveTakesIt)
	{
		Hdi56362 d;
		int taken = 0;
		d.hdi().m_callbackRx = [&] { ++taken; };
		d.hostWrite({0xabcdef, 0x000001});

		// The instruction passed to read() decides whether the word is used up. The bit tests see
		// the same front word five times and leave the queue and the callback count alone.
		for(const Instruction bitTest : {Btst_ea, Btst_aa, Btst_pp, Btst_qq, Btst_D})
			EXPECT_EQ(0xabcdefu, d.read(kHORX, bitTest));
		EXPECT_EQ(2u, d.hdi().rxQueueSize());
		EXPECT_EQ(0, taken);

		EXPECT_EQ(0xabcdefu, d.read(kHORX, Movep_ppea));
		EXPECT_EQ(1u, d.hdi().rxQueueSize());
		EXPECT_EQ(1, taken);
		// Bclr is no pure test, so it removes the word like a move does.
		EXPECT_EQ(0x000001u, d.read(kHORX, Bclr_pp));
		EXPECT_EQ(2, taken);
	}

	TEST(HDI08, EmptyReceiveReadLogsAndReadsZero)
	{
		Hdi56362 d;
		// The program counter is part of the log line, so it gets a value that can be recognised
		// there.
		d.regs().pc = 0x000123;
		d.setNow(700);
		d.periph.setNextServiceTime(5000);
		LogCapture log;
		EXPECT_EQ(0u, d.read(kHORX));
		ASSERT_EQ(1u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("Empty read, PC=000123, processingMode=0"));
		// The empty read also pulls the next service from 5000 to now, giving the port a chance to
		// fetch new data.
		EXPECT_EQ(700u, d.periph.getNextServiceTime());
	}

	TEST(HDI08, HostWordsAreMaskedAndBringTheServiceForward)
	{
		Hdi56362 d;
		d.setNow(100);
		d.periph.setNextServiceTime(5000);
		// Only the low 24 bits survive, the width of a DSP word, so the top byte $ff is gone when
		// it is read.
		d.hostWrite({0xff123456});
		EXPECT_EQ(100u, d.periph.getNextServiceTime());
		EXPECT_EQ(0x123456u, d.read(kHORX));
	}

	TEST(HDI08, SingleRegisterTransmitRaisesOnePerWord)
	{
		Hdi56362 d;
		// In this mode HOTX holds one word, and HTDE stays clear until the host has taken it and
		// exec() has run.
		d.hdi().setTransmitQueued(false);
		d.write(kHPCR, kHEN);
		EXPECT_EQ(kHTDE, d.read(kHSR) & kHTDE);	// empty after reset
		d.write(kHCR, kHTIE);	// HTIE while HTDE is set: the next service raises $62
		// Enabling the interrupt clears HTDE for a moment. The next exec() sets it again, and that
		// change is what raises the first $62.
		EXPECT_EQ(0u, d.read(kHSR) & kHTDE);
		d.hdi().exec();
		EXPECT_EQ(1u, d.countPending(0x62));
		EXPECT_EQ(kHTDE, d.read(kHSR) & kHTDE);

		for(TWord w = 1; w <= 3; ++w)
		{
			d.write(kHOTX, w);
			EXPECT_EQ(0u, d.read(kHSR) & kHTDE);
			// Running twice shows that waiting adds no vector while the host has not read. The
			// count stays at w, one from the enable and one for each earlier word.
			d.hdi().exec();
			d.hdi().exec();
			EXPECT_EQ(0u, d.read(kHSR) & kHTDE) << "the host has not taken word " << w;
			EXPECT_EQ(w, d.countPending(0x62));

			ASSERT_TRUE(d.hdi().hasTX());
			EXPECT_EQ(w, d.hdi().readTX());
			d.hdi().exec();
			EXPECT_EQ(kHTDE, d.read(kHSR) & kHTDE);
			EXPECT_EQ(w + 1, d.countPending(0x62));
			// HTDE is already set, so another service must not report the same empty register
			// again.
			d.hdi().exec();
			EXPECT_EQ(w + 1, d.countPending(0x62));
		}
	}

	TEST(HDI08, SingleRegisterSecondWriteReplacesTheWaitingWord)
	{
		Hdi56362 d;
		d.hdi().setTransmitQueued(false);
		LogCapture log;
		d.write(kHOTX, 0x000111);
		d.write(kHOTX, 0x000222);
		// Writing the value already waiting loses nothing and logs nothing, which is why only one
		// line is expected for the two overwrites.
		d.write(kHOTX, 0x000222);
		ASSERT_EQ(1u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("Write HDI08 HOTX: Discarding 000111, HOTX is full, replacing with 000222"));
		EXPECT_EQ(1u, d.hdi().txQueueSize());
		EXPECT_EQ(0x000222u, d.hdi().readTX());
		EXPECT_FALSE(d.hdi().hasTX());
	}

	TEST(HDI08, SingleRegisterHostReadBringsTheServiceForward)
	{
		Hdi56362 d;
		d.hdi().setTransmitQueued(false);
		d.write(kHOTX, 5);
		d.setNow(300);
		d.periph.setNextServiceTime(4000);
		// Taking the word empties HOTX, and the DSP should learn of it soon, so the next service
		// moves from 4000 to 300.
		EXPECT_EQ(5u, d.hdi().readTX());
		EXPECT_EQ(300u, d.periph.getNextServiceTime());
	}

	TEST(HDI08, QueuedTransmitReportsEveryWord)
	{
		Hdi56362 d;
		d.write(kHPCR, kHEN);
		d.write(kHOTX, 7);
		// In queued mode a second write does not replace the first. Both words stay until the host
		// reads them.
		d.write(kHOTX, 8);
		EXPECT_EQ(0u, d.read(kHSR) & kHTDE);

		// without HTIE or a DMA channel the words wait to be reported
		d.hdi().exec();
		EXPECT_EQ(0u, d.read(kHSR) & kHTDE);

		d.write(kHCR, kHTIE);
		// One service reports one word. Two words therefore give two vectors over two calls, and
		// the third call adds none.
		d.hdi().exec();
		EXPECT_EQ(1u, d.countPending(0x62));
		EXPECT_EQ(kHTDE, d.read(kHSR) & kHTDE);
		d.hdi().exec();
		EXPECT_EQ(2u, d.countPending(0x62));
		d.hdi().exec();
		EXPECT_EQ(2u, d.countPending(0x62));

		EXPECT_EQ(7u, d.hdi().readTX());
		EXPECT_EQ(8u, d.hdi().readTX());
	}

	TEST(HDI08, QueuedModeHtieWhileEmptyRaisesOnce)
	{
		Hdi56362 d;
		d.write(kHPCR, kHEN);
		d.write(kHCR, kHTIE);
		// Unlike in single register mode, enabling the interrupt leaves HTDE set here, yet it
		// still raises exactly one $62.
		EXPECT_EQ(kHTDE, d.read(kHSR) & kHTDE);
		d.hdi().exec();
		d.hdi().exec();
		EXPECT_EQ(1u, d.countPending(0x62));
	}

	TEST(HDI08, ControlWriteAlwaysTellsTheHost)
	{
		Hdi56362 d;
		int calls = 0;
		d.hdi().m_callbackHostStateChanged = [&] { ++calls; };
		d.setNow(50);
		d.periph.setNextServiceTime(1000);
		d.write(kHCR, 0x18);
		// The same value again still calls the host, so the callback must not be taken as a sign
		// of a change.
		d.write(kHCR, 0x18);
		EXPECT_EQ(2, calls);
		EXPECT_EQ(0x18u, d.read(kHCR));
		EXPECT_EQ(0x18u, d.hdi().readControlRegister());
		EXPECT_EQ(50u, d.periph.getNextServiceTime());
	}

	TEST(HDI08, HostFlagsAppearInTheStatusRegister)
	{
		struct Case
		{
			uint8_t hf0, hf1;
			TWord bits;
		};
		// Only bit 0 of each value counts. In the last row 3 gives $08 and 2 gives nothing;
		// shifting 3 unmasked would also have set the other flag.
		const Case cases[] = {{0, 0, 0}, {1, 0, 0x08}, {0, 1, 0x10}, {1, 1, 0x18}, {3, 2, 0x08}};

		Hdi56362 d;
		for(const auto& c : cases)
		{
			// The two data status bits are masked out below, since they depend on the queues and
			// not on the flags.
			d.hdi().setHostFlags(c.hf0, c.hf1);
			// only bits 3 and 4 of the flags' part: higher bits of the host's values go nowhere
			EXPECT_EQ(c.bits, d.read(kHSR) & ~(kHRDF | kHTDE)) << int(c.hf0) << "," << int(c.hf1);
		}
		d.write(kHSR, 0);	// ignored
		EXPECT_EQ(0x08u, d.read(kHSR) & 0x18);
	}

	TEST(HDI08, HostCommandsGoThroughTheCrossThreadQueueAndNeverWait)
	{
		Hdi56362 d;
		EXPECT_FALSE(d.hdi().hostCommandsFull());
		// Cycles through the eight vectors $24 to $32 and fills the queue exactly to its limit of
		// 32.
		for(uint32_t i = 0; i < HDI08::kMaxHostCommands; ++i)
			d.hdi().injectHostCommand(0x24 + (i & 7) * 2);
		EXPECT_EQ(32u, d.dsp->externalInterruptCount());
		EXPECT_TRUE(d.hdi().hostCommandsFull());

		LogCapture log;
		// Both extra commands are dropped without blocking the caller, but they share one log
		// line.
		d.hdi().injectHostCommand(0x30);
		d.hdi().injectHostCommand(0x32);
		EXPECT_EQ(32u, d.dsp->externalInterruptCount());
		EXPECT_EQ(1u, countLines(log.lines(), "HDI08 host command queue full"));

		// the tick moves them into the pending queue
		d.dsp->transferExternalInterrupts();
		EXPECT_FALSE(d.hdi().hostCommandsFull());
		EXPECT_EQ(0x24u, d.pending().at(0));
	}

	TEST(HDI08, FullReceiveQueueDropsHostWordsInsteadOfWaiting)
	{
		Hdi56362 d;
		// Each word holds its own index, so reading 0 later proves that the oldest word survived
		// and the new ones were dropped.
		std::vector<TWord> words(HDI08::kQueueCapacity);
		for(size_t i = 0; i < words.size(); ++i)
			words[i] = static_cast<TWord>(i);
		d.hdi().writeRX(words.data(), words.size());
		EXPECT_EQ(HDI08::kQueueCapacity, d.hdi().rxQueueSize());

		LogCapture log;
		d.hostWrite({0xaaaaaa, 0xbbbbbb});
		EXPECT_EQ(HDI08::kQueueCapacity, d.hdi().rxQueueSize());
		EXPECT_EQ(1u, countLines(log.lines(), "HDI08 receive queue full"));
		EXPECT_EQ(0u, d.read(kHORX));

		// The read above freed one slot, so this word is accepted and brings the queue back to its
		// capacity.
		d.hostWrite({0xcccccc});
		EXPECT_EQ(HDI08::kQueueCapacity, d.hdi().rxQueueSize());
	}

	TEST(HDI08, EmptyTransmitQueueReadsZeroInsteadOfWaiting)
	{
		Hdi56362 d;
		LogCapture log;
		EXPECT_EQ(0u, d.hdi().readTX());
		// A second empty read returns 0 again without a new log line. The queue works normally
		// once a word arrives.
		EXPECT_EQ(0u, d.hdi().readTX());
		EXPECT_EQ(1u, countLines(log.lines(), "HDI08 transmit queue empty"));
		d.write(kHOTX, 9);
		EXPECT_EQ(9u, d.hdi().readTX());
	}

	TEST(HDI08, FullTransmitQueueDropsDspWordsInsteadOfWaiting)
	{
		Hdi56362 d;
		for(TWord i = 0; i < HDI08::kQueueCapacity; ++i)
			d.write(kHOTX, i);
		// Started after the filling loop, so it sees only the two refused writes, which share one
		// line.
		LogCapture log;
		d.write(kHOTX, 0x777777);
		d.write(kHOTX, 0x888888);
		EXPECT_EQ(HDI08::kQueueCapacity, d.hdi().txQueueSize());
		EXPECT_EQ(1u, countLines(log.lines(), "HDI08 transmit queue full"));
		EXPECT_EQ(0u, d.hdi().readTX());
	}

	TEST(HDI08, PortRegistersAndTheirLogLines)
	{
		Hdi56362 d;
		std::vector<TWord> hdrWrites;
		d.hdi().setHdrCallback([&](const TWord _v) { hdrWrites.push_back(_v); });
		int txCalls = 0;
		d.hdi().setTransmitCallback([&] { ++txCalls; });

		LogCapture log;
		d.write(kHPCR, 0x40);
		d.write(kHDDR, 0xff);
		EXPECT_EQ(0xffu, d.read(kHDDR));
		d.write(kHDR, 0x12);
		EXPECT_EQ(0x12u, d.read(kHDR));
		d.write(kHOTX, 1);

		// Only the HPCR write and the HDDR write and read are logged. The HDR accesses and the
		// HOTX write leave no line.
		ASSERT_EQ(3u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("Write HDI08 HPCR 000040"));
		EXPECT_NE(std::string::npos, log.lines()[1].find("Write HDDR: 0000ff"));
		EXPECT_NE(std::string::npos, log.lines()[2].find("Read HDDR: 0000ff"));
		EXPECT_EQ(0x40u, d.read(kHPCR));
		EXPECT_EQ((std::vector<TWord>{0x12}), hdrWrites);
		EXPECT_EQ(1, txCalls);
	}

	TEST(HDI08, ResetKeepsQueuesDataAndTransmitMode)
	{
		Hdi56362 d;
		d.hdi().setTransmitQueued(false);
		d.write(kHPCR, kHEN);
		d.write(kHCR, 0x1f);
		d.write(kHDDR, 0x3);
		d.write(kHDR, 0x5);
		d.hostWrite({0x11});
		d.write(kHOTX, 0x22);

		// HCR, HPCR and HDDR go back to 0, while HDR, both queues and the transmit mode are kept.
		d.periph.reset();
		EXPECT_EQ(0u, d.read(kHCR));
		EXPECT_EQ(0u, d.read(kHPCR));
		// HRDF is set because the host word is still queued. HTDE comes back set although $22
		// still waits for the host.
		EXPECT_EQ(kHTDE | kHRDF, d.read(kHSR));
		EXPECT_EQ(0u, d.hdi().readHDDR());
		EXPECT_EQ(0x5u, d.read(kHDR));
		EXPECT_FALSE(d.hdi().isTransmitQueued());
		EXPECT_EQ(1u, d.hdi().rxQueueSize());
		EXPECT_EQ(0x22u, d.hdi().readTX());
	}

	TEST(HDI08, Symbols)
	{
		Hdi56362 d;
		auto& dis = d.dsp->getDisassembler();
		using ST = Disassembler::SymbolType;
		const auto& x = dis.getSymbols(ST::X);
		const char* names[] = {"M_HCR", "M_HSR", "M_HPCR", "M_HBAR", "M_HORX", "M_HOTX", "M_HDDR", "M_HDR"};
		// The names must stand in address order, because entry i is looked up at $ffffc2 + i.
		for(TWord i = 0; i < 8; ++i)
			EXPECT_EQ(names[i], x.at(0xffffc2 + i));

		const auto& b = dis.getBitSymbols(ST::X);
		// Bit symbols are keyed by mask and not by bit number, so bit 7 is found under $80.
		EXPECT_EQ("HSR_HRDF", b.at(kHSR).at(0x1));
		EXPECT_EQ("HSR_DMA", b.at(kHSR).at(0x80));
		EXPECT_EQ(6u, b.at(kHSR).size());
		EXPECT_EQ("HPCR_HEN", b.at(kHPCR).at(0x40));
		EXPECT_EQ("HCR_HCIE", b.at(kHCR).at(0x4));
		EXPECT_EQ("HCR_HDM2", b.at(kHCR).at(0x80));
		EXPECT_EQ(8u, b.at(kHCR).size());

		const auto& p = dis.getSymbols(ST::P);
		EXPECT_EQ("int_hdi08_receiveDataFull", p.at(0x60));
		EXPECT_EQ("int_hdi08_transmitDataEmpty", p.at(0x62));
		EXPECT_EQ("int_hdi08_hostCommand", p.at(0x64));
	}

	TEST(HDI08, DmaChannelOnTheReceiveSourceTakesOneWordPerRequest)
	{
		Hdi56362 d;
		d.write(kHPCR, kHEN);			// no receive interrupt: the channel alone asks for words
		d.write(0xffffef, kHORX);		// DSR0
		d.write(0xffffee, 0x000300);	// DDR0
		// The counter register holds one less than the number of words, hence 2 for three.
		d.write(0xffffed, 2);			// three words
		// DE, one word per request of source 16 (host receive), fixed HORX to X:$300 upward
		d.write(0xffffec, 0x800000 | (1u << 19) | (16u << 11) | (5u << 7) | (4u << 4));
		d.hostWrite({0x11, 0x22, 0x33});

		d.setNow(1000);
		// The channel took the word during this call, so the queue shrinks to 2 and no request
		// stays open. The next word has to wait the same 200 instructions as an interrupt would,
		// until 1200.
		EXPECT_EQ(0u, d.hdi().exec());
		EXPECT_EQ(2u, d.hdi().rxQueueSize());
		EXPECT_FALSE(d.hdi().isRxRequestPending());
		EXPECT_EQ(200u, d.hdi().exec());

		d.setNow(1200);
		EXPECT_EQ(0u, d.hdi().exec());
		d.setNow(1400);
		EXPECT_EQ(0u, d.hdi().exec());
		EXPECT_EQ(0u, d.hdi().rxQueueSize());
		// The receive interrupt was never enabled, so the whole block moves without a single
		// vector.
		EXPECT_TRUE(d.pending().empty());

		EXPECT_EQ(0x11u, d.memory.get(MemArea_X, 0x300));
		EXPECT_EQ(0x22u, d.memory.get(MemArea_X, 0x301));
		EXPECT_EQ(0x33u, d.memory.get(MemArea_X, 0x302));
	}
	TEST(HDI08, DmaChannelOnTheTransmitSourceRefillsTheTransmitRegister)
	{
		for(const bool queued : {false, true})
		{
			SCOPED_TRACE(queued ? "queued" : "single register");
			Hdi56362 d;
			d.hdi().setTransmitQueued(queued);
			d.write(kHPCR, kHEN);	// no transmit interrupt: the channel alone refills HOTX
			for(TWord i = 0; i < 3; ++i)
			{
				EMemArea area = MemArea_X;
				d.memory.dspWrite(area, 0x300 + i, 0xa1 + i);
			}
			d.write(0xffffef, 0x000300);	// DSR0
			d.write(0xffffee, kHOTX);		// DDR0
			d.write(0xffffed, 2);			// three words
			// DE, one word per request of source 17 (host transmit), X:$300 upward to the fixed HOTX
			d.write(0xffffec, 0x800000 | (1u << 19) | (17u << 11) | (4u << 7) | (5u << 4));

			// The first word is written by hand to start the chain. The channel adds its three
			// only as each earlier word is reported, giving four in total.
			d.write(kHOTX, 0xa0);
			std::vector<TWord> received;

			if(queued)
			{
				// every service reports a word and the channel writes the next one at once
				for(int i = 0; i < 5; ++i)
					EXPECT_EQ(0x4000u, d.hdi().exec());
				while(d.hdi().hasTX())
					received.push_back(d.hdi().readTX());
				EXPECT_EQ(kHTDE, d.read(kHSR) & kHTDE);
			}
			else
			{
				// the channel refills the register once the host took the previous word
				for(int i = 0; i < 6; ++i)
				{
					// This first call finds the word still waiting and does nothing. The one after
					// readTX() sees the empty register and lets the channel write the next word.
					d.hdi().exec();
					EXPECT_EQ(0u, d.read(kHSR) & kHTDE);
					ASSERT_TRUE(d.hdi().hasTX());
					EXPECT_EQ(1u, d.hdi().txQueueSize());
					received.push_back(d.hdi().readTX());
					d.hdi().exec();
					if(received.size() == 4)
						break;
				}
				// After the fourth word the channel has nothing left to write, so the register
				// finally stays empty.
				EXPECT_EQ(kHTDE, d.read(kHSR) & kHTDE);
				EXPECT_FALSE(d.hdi().hasTX());
			}

			EXPECT_EQ((std::vector<TWord>{0xa0, 0xa1, 0xa2, 0xa3}), received);
			EXPECT_EQ(2u, d.periph.getDma().getChannel(0).getDCO());		// back to its armed value
			EXPECT_EQ(0u, d.periph.getDma().getChannel(0).getDCR() & 0x800000);	// block done: DE cleared
			EXPECT_TRUE(d.pending().empty());
		}
	}
}
