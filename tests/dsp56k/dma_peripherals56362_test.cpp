#include <gtest/gtest.h>

#include <vector>

#include "peripherals56362_fixture.h"

// The DMA controller, timers, SHI and DAX as the DSP56362 set maps them, with the devices that request
// transfers.
namespace dsp56k::test
{
	namespace
	{
		// channel n's DCR, DCO, DDR and DSR
		constexpr TWord dcrAddr(const uint32_t _n) { return 0xffffec - 4 * _n; }
		constexpr TWord dcoAddr(const uint32_t _n) { return dcrAddr(_n) + 1; }
		constexpr TWord ddrAddr(const uint32_t _n) { return dcrAddr(_n) + 2; }
		constexpr TWord dsrAddr(const uint32_t _n) { return dcrAddr(_n) + 3; }
		constexpr TWord kDOR0 = 0xfffff3;
		constexpr TWord kDSTR = 0xfffff4;

		constexpr TWord kSAISR = 0xffffb3;
		constexpr TWord kRX0 = 0xffffa8;
		constexpr TWord kHPCR = 0xffffc4;
		constexpr TWord kHORX = 0xffffc6;

		constexpr TWord kDE = 1u << 23;
		constexpr TWord kDIE = 1u << 22;
		constexpr TWord dtm(const uint32_t _m) { return _m << 19; }
		constexpr TWord drs(const uint32_t _s) { return _s << 11; }
		constexpr TWord kSrcNoUpdate = 4u << 4, kSrcIncrement = 5u << 4;
		constexpr TWord kDstIncrement = 5u << 7;
		constexpr TWord kToY = 1u << 2;

		struct Set56362 : Dsp56362
		{
			Set56362() { regs().sr &= ~0x300u; }
		};
	}

	TEST(DmaInTheSet, RegistersAreMappedAndReadablePerPointer)
	{
		Set56362 d;
		for(TWord a = 0; a < 8; ++a)
			d.dsp->memWrite(MemArea_X, 0x100 + a, 0x700000 + a);

		d.write(dsrAddr(4), 0x100);
		d.write(ddrAddr(4), 0x200);
		d.write(dcoAddr(4), 7);
		d.write(kDOR0, 0x10);
		d.write(dcrAddr(4), kDE | kDIE | dtm(3) | kSrcIncrement | kDstIncrement | kToY);

		for(TWord a = 0; a < 8; ++a)
			EXPECT_EQ(d.memory.get(MemArea_Y, 0x200 + a), 0x700000u + a);

		auto& ch = d.periph.getDma().getChannel(4);
		EXPECT_EQ(d.read(dsrAddr(4)), 0x108u);
		EXPECT_EQ(d.read(ddrAddr(4)), 0x208u);
		EXPECT_EQ(d.read(dcoAddr(4)), 7u);
		EXPECT_EQ(d.periph.readAsPtr(dsrAddr(4), Nop), &ch.getDSR());
		EXPECT_EQ(d.periph.readAsPtr(dcrAddr(4), Nop), &ch.getDCR());
		EXPECT_EQ(d.read(kDOR0), 0x10u);
		EXPECT_EQ(d.read(kDSTR), 0x3fu | 0x100u | (4u << 9));
		EXPECT_EQ(*d.periph.readAsPtr(kDSTR, Nop), d.read(kDSTR));

		// a DSP write of DSTR does not reach the controller
		d.write(kDSTR, 0);
		EXPECT_EQ(d.periph.getDma().getDSTR(), 0x3fu | 0x100u | (4u << 9));

		// the set's service completes the block
		d.setNow(16);
		d.periph.setNextServiceTime(16);
		d.dsp->getDefaultExecFunc()(*d.dsp);
		EXPECT_EQ(d.countPending(0x20), 1u);
		EXPECT_EQ(d.read(dcrAddr(4)) & kDE, 0u);
	}

	TEST(DmaInTheSet, HostReceiveRequestsMoveOneWordEach)
	{
		Set56362 d;
		d.write(dsrAddr(0), kHORX);
		d.write(ddrAddr(0), 0x40);
		d.write(dcoAddr(0), 2);
		d.write(dcrAddr(0), kDE | kDIE | dtm(1) | drs(16) | kSrcNoUpdate | kDstIncrement | kToY);
		EXPECT_TRUE(d.periph.getDma().hasTrigger(16));

		d.write(kHPCR, 0x40);
		for(const TWord w : {0x111111u, 0x222222u, 0x333333u})
			d.hdi().writeRX(&w, 1);

		// requests at least 200 instructions apart, each taking one word through the receive register
		for(uint64_t t = 200; t <= 1000 && d.hdi().rxQueueSize(); t += 200)
		{
			d.setNow(t);
			d.periph.exec();
		}

		EXPECT_EQ(d.hdi().rxQueueSize(), 0u);
		EXPECT_EQ(d.memory.get(MemArea_Y, 0x40), 0x111111u);
		EXPECT_EQ(d.memory.get(MemArea_Y, 0x41), 0x222222u);
		EXPECT_EQ(d.memory.get(MemArea_Y, 0x42), 0x333333u);
		EXPECT_EQ(d.countPending(0x18), 1u);
		EXPECT_EQ(d.read(dcoAddr(0)), 2u);
	}

	TEST(DmaInTheSet, EsaiReceiveStatusIsAnActiveRequest)
	{
		Set56362 d;
		const TWord dcr = kDE | dtm(1) | drs(11) | kSrcNoUpdate | kDstIncrement | kToY;
		d.write(dsrAddr(1), kRX0);
		d.write(ddrAddr(1), 0x80);
		d.write(dcoAddr(1), 3);
		d.write(dcrAddr(1), dcr);

		// RDF set: rewriting DCR with the same source moves a word at once
		d.write(kSAISR, 1u << 8);
		d.write(dcrAddr(1), dcr | kDIE);
		EXPECT_EQ(d.read(ddrAddr(1)), 0x81u);
		EXPECT_EQ(d.read(dcoAddr(1)), 2u);

		// RDF clear: nothing
		d.write(kSAISR, 0);
		d.write(dcrAddr(1), dcr);
		EXPECT_EQ(d.read(ddrAddr(1)), 0x81u);
	}

	TEST(TimersInTheSet, RegistersAndTheServiceBound)
	{
		LogCapture log;
		Set56362 d;
		d.write(0xffff8e, 0x10);		// TLR0
		d.write(0xffff8d, 0x20);		// TCPR0
		d.write(0xffff8f, (1u << 9) | (1u << 2) | 1);	// TRM, TCIE, TE: TCR := TLR
		EXPECT_EQ(d.read(0xffff8c), 0x10u);
		EXPECT_EQ(d.periph.readAsPtr(0xffff8c, Nop), &d.periph.getTimers().getTimer(0).tcr);

		// with no other device due the set comes back within 2048 instructions
		d.setNow(0);
		EXPECT_LE(d.periph.exec(), 2048u);
		d.setNow(2048);
		d.periph.exec();
		// 1024 ticks over a period of 0x11 from 0x10
		EXPECT_EQ(d.read(0xffff8c), 0x10u + 1024 % 0x11);
		EXPECT_EQ(d.countPending(0x54), 1u);
	}

	TEST(ShiAndDaxInTheSet, ResetAndRegisters)
	{
		Set56362 d;
		EXPECT_EQ(d.read(0xffff91), 0x8000u);
		d.write(0xffff91, 0x0801);
		EXPECT_EQ(d.countPending(0x40), 1u);

		d.write(0xffffd0, 0x7);
		EXPECT_EQ(d.read(0xffffd0), 0x7u);
		d.periph.reset();
		EXPECT_EQ(d.read(0xffff91), 0x8000u);
		EXPECT_EQ(d.read(0xffffd0), 0u);

		// PCTL never written: the port enabled DAX stays quiet
		d.write(0xffffd7, 1);
		d.write(0xffffd6, 1);
		d.write(0xffffd0, 1);
		d.setNow(100000);
		EXPECT_EQ(d.periph.getDAX().exec(), DAX::kIdle);
		EXPECT_EQ(d.countPending(0x2e), 0u);
	}
}

namespace dsp56k::test
{
	TEST(DmaInTheSet, ABlockThatKeepsReloadingItsOwnCounterIsEnded)
	{
		// every word moved rewrites the channel's own DCO with 5, so the count never runs down
		LogCapture log;
		Set56362 d;
		d.dsp->memWrite(MemArea_X, 0x10, 5);
		d.write(dsrAddr(0), 0x10);
		d.write(ddrAddr(0), dcoAddr(0));
		d.write(dcoAddr(0), 3);
		d.write(dcrAddr(0), kDE | kDIE | dtm(0) | drs(16) | kSrcNoUpdate | (4u << 7));

		EXPECT_TRUE(d.periph.getDma().trigger(16));
		EXPECT_EQ(d.read(dcoAddr(0)), 4u);	// four words moved, each rewriting DCO with 5 before the count-down
		EXPECT_EQ(d.countPending(0x18), 1u);
		EXPECT_EQ(d.read(dcrAddr(0)) & kDE, 0u);
		EXPECT_EQ(countLines(log.lines(), "DMA channel 0: block does not end after 4 words"), 1u);
	}
}
