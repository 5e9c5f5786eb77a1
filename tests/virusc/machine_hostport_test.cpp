#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dsp56k/dsp.h"
#include "dsp56k/dspboot.h"
#include "virusc/machine.h"

namespace
{
	using virusc::Machine;

	constexpr int kICR = 0, kCVR = 1, kISR = 2, kIVR = 3, kRXH = 5, kRXM = 6, kRXL = 7;

	struct HostPort : ::testing::Test
	{
		void SetUp() override
		{
			std::vector<uint8_t> image(Machine::kFlashSize, 0);
			ASSERT_TRUE(m->setRom(image.data(), image.size()));
			m->powerOn();
		}

		void word(const uint32_t _w)
		{
			m->hostWriteRegister(5, static_cast<uint8_t>(_w >> 16));
			m->hostWriteRegister(6, static_cast<uint8_t>(_w >> 8));
			m->hostWriteRegister(7, static_cast<uint8_t>(_w));
		}

		uint32_t readWord()
		{
			const uint32_t h = m->hostReadRegister(kRXH);
			const uint32_t mid = m->hostReadRegister(kRXM);
			return h << 16 | mid << 8 | m->hostReadRegister(kRXL);
		}

		std::unique_ptr<Machine> m = std::make_unique<Machine>();
	};

	TEST_F(HostPort, SideChannelStoresAndHandsBackBytes)
	{
		word(0x000000);
		word(0x1000ab);
		EXPECT_TRUE(m->serverMode);
		EXPECT_EQ(m->serverBytes, std::vector<uint8_t>{0xab});

		word(0x000020);
		EXPECT_EQ(m->hostReadRegister(kISR) & 1, 1);	// RXDF
		EXPECT_EQ(readWord(), 0xab00abu);
		EXPECT_EQ(m->hostReadRegister(kISR) & 1, 0);
		word(0x000020);
		EXPECT_EQ(readWord(), 0xff00ffu);	// all handed back

		word(0x100042);	// stored
		word(0x000000);	// cursor back to the start
		word(0x000020);
		EXPECT_EQ(readWord(), 0xab00abu);
		word(0x000020);
		EXPECT_EQ(readWord(), 0x420042u);

		m->hostWriteRegister(kICR, 0x02);
		m->hostWriteRegister(kIVR, 0x22);
		word(0x606060);
		EXPECT_FALSE(m->serverMode);
		EXPECT_TRUE(m->serverBytes.empty());
		EXPECT_EQ(m->ICR, 0x00);
		EXPECT_EQ(m->CVR, 0x32);
		EXPECT_EQ(m->IVR, 0x0f);
		EXPECT_FALSE(m->dsp->running);
	}

	TEST_F(HostPort, SideChannelStopsStoringAt128K)
	{
		word(0x000000);
		word(0x100001);
		for(size_t i = 0; i < Machine::kServerBytesMax + 5; ++i)
			word(0x100040 | (i & 0x0f));	// never 0x20 last: that asks for a byte
		EXPECT_EQ(m->serverBytes.size(), Machine::kServerBytesMax);
	}

	TEST_F(HostPort, HeaderLoadsProgramAndStartsIt)
	{
		word(0x000010);
		word(0x000100);
		for(uint32_t i = 0; i < 16; ++i)
		{
			EXPECT_FALSE(m->dsp->running) << i;
			word(0x000000 | i);	// NOPs and small words
		}
		EXPECT_TRUE(m->dsp->running);
		EXPECT_EQ(m->dsp->core->regs().pc, 0x100u);
		for(uint32_t i = 0; i < 16; ++i)
			EXPECT_EQ(m->dsp->memory->get(dsp56k::MemArea_P, 0x100 + i), i);
	}

	TEST_F(HostPort, BootHeaderRulesByTable)
	{
		struct Case
		{
			const char* name;
			std::vector<uint32_t> words;
			bool running;
			uint32_t pc;
			std::vector<uint32_t> waiting;	// bootWords afterwards
		};
		const std::vector<Case> cases = {
			{"zero length starts at the address", {0x000000, 0x000200}, true, 0x200, {}},
			{"count too large for the address slides by one", {0x050000, 0x000010}, false, 0, {0x000010}},
			{"address beyond P memory slides by one", {0x000001, 0x040000}, false, 0, {0x040000}},
			{"count fills P memory exactly", {0x000010, 0x03fff0}, false, 0, {}},
			{"one word waits", {0x000005}, false, 0, {0x000005}},
		};
		for(const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			SetUp();
			for(const uint32_t w : c.words)
				word(w);
			EXPECT_EQ(m->dsp->running, c.running);
			if(c.running)
			{
				EXPECT_EQ(m->dsp->core->regs().pc, c.pc);
			}
			EXPECT_EQ(m->dsp->bootWords, c.waiting);
		}
	}

	TEST_F(HostPort, StatusBeforeTheDspRuns)
	{
		m->hostWriteRegister(kICR, 0x02);
		const bool int0 = m->mcu.int0_level;
		EXPECT_EQ(m->hostReadRegister(kISR), 0x80 | 0x04 | 0x02);	// HREQ from TREQ, TRDY, TXDE
		m->hostWriteRegister(kICR, 0x00);
		EXPECT_EQ(m->hostReadRegister(kISR), 0x04 | 0x02);
		EXPECT_EQ(m->mcu.int0_level, int0);	// no refresh before the DSP runs
		EXPECT_FALSE(m->hostRequest);
	}

	TEST_F(HostPort, TransmitRequestFollowsTheReceiveQueue)
	{
		word(0x000000);
		word(0x000100);	// running, nothing loaded
		ASSERT_TRUE(m->dsp->running);
		m->hostWriteRegister(kICR, 0x02);
		word(0x111111);
		EXPECT_EQ(m->dsp->hdi08().rxQueueSize(), 1u);
		EXPECT_TRUE(m->hostRequest);
		EXPECT_FALSE(m->mcu.int0_level);
		EXPECT_EQ(m->mcu.bus->portIn(3) & 0x04, 0);
		word(0x222222);
		EXPECT_FALSE(m->hostRequest);
		EXPECT_TRUE(m->mcu.int0_level);
		EXPECT_EQ(m->mcu.bus->portIn(3), 0xff);
		EXPECT_EQ(m->hostReadRegister(kISR) & 0x07, 0x00);	// no TXDE, no TRDY, no RXDF
	}

	TEST_F(HostPort, ReceivedWordsInBothByteOrders)
	{
		word(0x000000);
		word(0x000100);
		auto& hdi = m->dsp->hdi08();
		hdi.writeTX(0x123456);
		EXPECT_EQ(m->hostReadRegister(kISR) & 1, 1);
		EXPECT_EQ(readWord(), 0x123456u);

		m->hostWriteRegister(kICR, 0x20);	// HLEND
		hdi.writeTX(0xabcdef);
		EXPECT_EQ(m->hostReadRegister(kRXH), 0xef);
		EXPECT_EQ(m->hostReadRegister(kRXM), 0xcd);
		EXPECT_EQ(m->hostReadRegister(kRXL), 0xab);
		EXPECT_EQ(m->rxWordValid, false);

		// transmit with HLEND: TXH is the low byte
		m->hostWriteRegister(5, 0x01);
		m->hostWriteRegister(6, 0x02);
		m->hostWriteRegister(7, 0x03);
		ASSERT_EQ(hdi.rxQueueSize(), 1u);
		EXPECT_EQ(hdi.readRX(dsp56k::Nop), 0x030201u);
	}

	TEST_F(HostPort, RegistersWithoutEffect)
	{
		m->hostWriteRegister(2, 0x55);
		m->hostWriteRegister(4, 0x55);
		m->hostWriteRegister(9, 0x55);
		EXPECT_EQ(m->hostReadRegister(4), 0xff);
		EXPECT_EQ(m->hostReadRegister(8), 0xff);
		EXPECT_EQ(m->hostReadRegister(kCVR), 0x32);
		EXPECT_EQ(m->hostReadRegister(kIVR), 0x0f);
		EXPECT_EQ(m->hostAccesses, 7u);
	}

	TEST_F(HostPort, HostFlagsReachTheDsp)
	{
		m->hostWriteRegister(kICR, 0x18);
		EXPECT_EQ(m->dsp->hdi08().readStatusRegister() & 0x18, 0x18u);
		EXPECT_EQ(m->ICR, 0x18);
		m->hostWriteRegister(kICR, 0x88);	// bit 7 is not stored
		EXPECT_EQ(m->ICR, 0x08);
		EXPECT_EQ(m->dsp->hdi08().readStatusRegister() & 0x18, 0x08u);
	}

	TEST_F(HostPort, PowerOnKeepsIvrAndAccessCount)
	{
		m->hostWriteRegister(kIVR, 0x44);
		m->hostWriteRegister(kCVR, 0x99);
		const uint64_t accesses = m->hostAccesses;
		m->powerOn();
		EXPECT_EQ(m->IVR, 0x44);
		EXPECT_EQ(m->CVR, 0x32);
		EXPECT_EQ(m->hostAccesses, accesses);
	}
}
