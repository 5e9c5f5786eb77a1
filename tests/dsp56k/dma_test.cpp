/*
 * Drives DMA channels directly through their register setters and checks the memory words,
 * register values, interrupt vectors and log lines that result. Channels started by their enable
 * bit move data during the DCR write, and a later exec() at the right time ends the block.
 * Channels bound to a request source move data in trigger(). In both cases memory, offset
 * registers and status bits have to be set up before DCR is written. Sources that must show how
 * often they were read use a register that returns 1, 2, 3 and so on, and destinations that stay
 * fixed are checked through the peripheral set's list of recorded writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		// DSS/DDS coding
		constexpr uint32_t kX = 0, kY = 1, kP = 2, kReserved = 3;

		// The defaults describe a linear X to X copy that the DCR write itself starts, so a test
		// names just what differs. Designated initialisers have to follow declaration order, which
		// means reordering these fields breaks the tests that use them.
		struct Dcr
		{
			uint32_t dss = kX;
			uint32_t dds = kX;
			// 5 steps by one and 4 stays fixed. 0 to 3 are two-dimensional and name the offset
			// register used at a line's end, so mode 1 takes DOR1. With d3d set the low two bits
			// choose the counter layout instead, and the bit worth 4 makes the destination move
			// rather than the source.
			uint32_t srcMode = 5;
			// Coded like srcMode while d3d is clear. With d3d set, 4 lets the block run through
			// its counters, while 5 ends it after one word.
			uint32_t dstMode = 5;
			// Number of the request source that trigger() is called with. The default dtm of 3
			// starts without any request.
			uint32_t drs = 0;
			// 0 moves a block per request, 1 a word and 2 a line. 3 starts the block by DE, and 5
			// moves a word per request but leaves DE set at the block's end.
			uint32_t dtm = 3;
			bool die = false;
			bool de = true;
			bool d3d = false;

			// Packs the fields without masking, so a value too wide for its field would spill into
			// the next one. The defaults give 0x50 for the source mode, 0x280 for the destination
			// mode, 0x180000 for dtm and 0x800000 for DE, together 0x9802d0.
			TWord value() const
			{
				return dss | (dds << 2) | (srcMode << 4) | (dstMode << 7) | (TWord(d3d) << 10) | (drs << 11) | (dtm << 19)
					| (TWord(die) << 22) | (TWord(de) << 23);
			}
		};

		constexpr TWord kDE = 1u << 23;
		constexpr TWord kFileRegister = 0xffff97;	// a plain register of the test set: every write is recorded

		// Tags each word with its own address: X:$10 holds 0x500010. A word that ends up in the
		// wrong place then shows where it was read. The address must stay below 0x100000 to keep
		// clear of the tag bits.
		void fillX(DeviceCore& _c, const TWord _first, const TWord _count)
		{
			for(TWord i = 0; i < _count; ++i)
				_c.setX(_first + i, 0x500000 | (_first + i));
		}

		// Keeps the order of the writes. A fixed destination retains just the last word in a plain
		// register, so this list is how a test sees the earlier ones.
		std::vector<TWord> writesTo(const DeviceSet& _set, const TWord _address)
		{
			std::vector<TWord> res;
			for(const auto& [a, v] : _set.writes)
				if(a == _address)
					res.push_back(v);
			return res;
		}

		// Programs a channel in the order DSR, DDR, DCO, DCR.
		DmaChannel& program(DeviceCore& _c, const uint32_t _channel, const TWord _dsr, const TWord _ddr, const TWord _dco, const Dcr& _dcr)
		{
			auto& ch = _c.periph.dma.getChannel(_channel);
			ch.setDSR(_dsr);
			ch.setDDR(_ddr);
			ch.setDCO(_dco);
			// DCR comes last because a block started by DE moves its first data inside this call,
			// using the addresses and count written above.
			ch.setDCR(_dcr.value());
			return ch;
		}
	}

	TEST(DmaArming, EnableBeforeBothAddressesWaitsForTheLastOfThem)
	{
		// Both orders are tried, since either address register may be the one that completes the
		// setup.
		for(const bool dsrLast : {true, false})
		{
			DeviceCore c;
			fillX(c, 0x10, 4);
			auto& ch = c.periph.dma.getChannel(0);

			ch.setDCO(3);
			// DE is set while neither address has been written yet, so the channel has to remember
			// the request to start.
			ch.setDCR(Dcr{.dss = kX, .dds = kY}.value());
			EXPECT_FALSE(ch.isArmed());

			if(dsrLast) ch.setDDR(0x20); else ch.setDSR(0x10);
			EXPECT_FALSE(ch.isArmed());
			EXPECT_EQ(c.y(0x20), 0u);

			// The missing address arrives and the four words move inside this setter, with no
			// further DCR write.
			if(dsrLast) ch.setDSR(0x10); else ch.setDDR(0x20);
			EXPECT_TRUE(ch.isArmed());
			for(TWord i = 0; i < 4; ++i)
				EXPECT_EQ(c.y(0x20 + i), 0x500010u + i) << "dsrLast " << dsrLast << " word " << i;
		}
	}

	TEST(DmaArming, UnsupportedTransferModesAreNeverArmed)
	{
		for(const uint32_t dtm : {4u, 6u, 7u})
		{
			DeviceCore c;
			// Raises the receive status bit that source 11 looks at, so a channel that stays still
			// cannot be explained by a missing request.
			c.periph.saisr = 1u << 8;
			fillX(c, 0x10, 4);
			auto& ch = program(c, 0, 0x10, 0x20, 3, Dcr{.dss = kX, .dds = kY, .drs = 11, .dtm = dtm});
			EXPECT_FALSE(ch.isArmed()) << dtm;
			EXPECT_FALSE(c.periph.dma.hasTrigger(11)) << dtm;
			// trigger() returns false when no channel is registered for the source, which ties
			// this result to hasTrigger() above.
			EXPECT_FALSE(c.periph.dma.trigger(11)) << dtm;
			EXPECT_EQ(c.y(0x20), 0u) << dtm;
		}
	}

	TEST(DmaBlockByEnable, DataMovesAtOnceAndTheBlockEndsAfterTwiceItsWordCount)
	{
		DeviceCore c;
		fillX(c, 0x10, 4);
		// A start time other than 0 shows that the end of the block is counted from the moment of
		// the DCR write.
		c.setTime(100);
		// Puts the next service as far away as possible. The DCR write has to pull it forward, or
		// the set would not be serviced when the block ends.
		c.periph.setNextServiceTime(~0ull);

		auto& ch = program(c, 2, 0x10, 0x30, 3, Dcr{.dss = kX, .dds = kY, .die = true});

		for(TWord i = 0; i < 4; ++i)
			EXPECT_EQ(c.y(0x30 + i), 0x500010u + i);
		EXPECT_EQ(ch.getDSR(), 0x14u);
		EXPECT_EQ(ch.getDDR(), 0x34u);
		// DCO 3 means four words at two instructions each, so 8 remain although the data has
		// already arrived.
		EXPECT_EQ(ch.getRemainingDuration(), 8);
		EXPECT_EQ(c.periph.getNextServiceTime(), 108u);
		// Bit 8 is set while a block runs, and the channel number sits from bit 9 up: 0x3f + 0x100
		// + 0x400 = 0x53f for channel 2.
		EXPECT_EQ(c.periph.dma.getDSTR(), 0x3fu | 0x100u | (2u << 9));

		c.setTime(107);
		// exec() returns how many instructions are left, here 108 - 107 = 1, and must not end the
		// block early.
		EXPECT_EQ(c.periph.dma.exec(), 1u);
		EXPECT_TRUE(c.takeInterrupts().empty());
		EXPECT_TRUE(ch.getDCR() & kDE);

		c.setTime(108);
		EXPECT_EQ(c.periph.dma.exec(), 0u);
		// The vector is 0x18 plus two per channel, so channel 2 gives 0x1c.
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x1c});
		EXPECT_FALSE(ch.getDCR() & kDE);
		// The running bit is gone, but the number of the last active channel stays readable.
		EXPECT_EQ(c.periph.dma.getDSTR(), 0x3fu | (2u << 9));

		// A second call finds no running channel. The interrupt must not be raised again for a
		// block that has already ended.
		EXPECT_EQ(c.periph.dma.exec(), Dma::kIdle);
		EXPECT_TRUE(c.takeInterrupts().empty());
	}

	TEST(DmaBlockByEnable, DurationIsTwiceTheWordCountOfTheAddressing)
	{
		struct Case { Dcr dcr; TWord dco; int32_t expected; };
		// DCO 0x001003 is read in two ways. With both addresses linear or fixed it is one number,
		// 0x1004 words. With a two-dimensional mode it splits into high 1 and low 3, giving 2 * 4
		// = 8 words and 16 instructions. The three-dimensional 0x001042 splits into high 1, mid 1
		// and low 2, giving 12 words and 24 instructions.
		const Case cases[] = {
			{Dcr{.srcMode = 5, .dstMode = 5}, 0x000003, 8},
			{Dcr{.srcMode = 5, .dstMode = 5}, 0x001003, 2 * 0x1004},		// both modes 4 or more: DCO + 1
			{Dcr{.srcMode = 4, .dstMode = 4}, 0x000000, 2},
			{Dcr{.srcMode = 5, .dstMode = 0}, 0x001003, 2 * 2 * 4},		// two-dimensional: (high + 1)(low + 1)
			{Dcr{.srcMode = 0, .dstMode = 4, .d3d = true}, 0x001042, 2 * 2 * 2 * 3},	// (high + 1)(mid + 1)(low + 1)
		};

		for(const auto& cs : cases)
		{
			// Larger memories than usual, because the case of 0x1004 words starting at 0x1800 runs
			// up to 0x2803.
			DeviceCore c(0, 0x4000, 0x4000);
			auto& ch = program(c, 0, 0x10, 0x1800, cs.dco, cs.dcr);
			EXPECT_EQ(ch.getRemainingDuration(), cs.expected) << std::hex << cs.dcr.value() << " " << cs.dco;
		}
	}

	TEST(DmaRequests, WordPerRequestMovesOneWordPerSlotAndRestoresTheCounter)
	{
		DeviceCore c;
		// The fixed source counts its reads, so each stored value tells which read produced it.
		// DCO 2 stands for three requests.
		auto& ch = program(c, 1, DeviceSet::kCountingRegister, 0x100, 2, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5, .drs = 11, .dtm = 1, .die = true});
		ASSERT_TRUE(ch.isArmed());
		EXPECT_TRUE(c.periph.dma.hasTrigger(11));
		EXPECT_EQ(c.y(0x100), 0u);

		EXPECT_TRUE(c.periph.dma.trigger(11));
		EXPECT_EQ(c.y(0x100), 1u);
		EXPECT_EQ(ch.getDCO(), 1u);
		EXPECT_TRUE(c.periph.dma.trigger(11));
		EXPECT_EQ(c.y(0x101), 2u);
		EXPECT_EQ(ch.getDCO(), 0u);
		EXPECT_TRUE(c.takeInterrupts().empty());

		EXPECT_TRUE(c.periph.dma.trigger(11));
		EXPECT_EQ(c.y(0x102), 3u);
		// The third word ends the block: DCO goes back to its programmed 2, while DDR keeps the
		// address it reached and is not rewound.
		EXPECT_EQ(ch.getDCO(), 2u);
		EXPECT_EQ(ch.getDDR(), 0x103u);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x1a});
		EXPECT_FALSE(ch.getDCR() & kDE);

		// finished: still registered and armed, but requests pass it by
		EXPECT_TRUE(ch.isArmed());
		// The return value says that a channel is registered for the source, not that a word was
		// moved. With DE clear, the source register is not even read.
		EXPECT_TRUE(c.periph.dma.trigger(11));
		EXPECT_EQ(c.y(0x103), 0u);
		EXPECT_EQ(c.periph.counter, 3u);
	}

	TEST(DmaRequests, WordModeFiveKeepsEnableAndStartsOver)
	{
		DeviceCore c;
		auto& ch = program(c, 0, DeviceSet::kCountingRegister, 0x100, 1, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5, .drs = 12, .dtm = 5, .die = true});
		// DCO 1 makes blocks of two words, so four requests complete two blocks and raise two
		// interrupts. The destination runs on across the blocks, from 0x100 to 0x103, because the
		// restart reloads the counter but not the address.
		for(int i = 0; i < 4; ++i)
			c.periph.dma.trigger(12);
		EXPECT_EQ(c.y(0x100), 1u);
		EXPECT_EQ(c.y(0x103), 4u);
		EXPECT_TRUE(ch.getDCR() & kDE);
		EXPECT_EQ(c.takeInterrupts(), (std::vector<uint32_t>{0x18, 0x18}));
	}

	TEST(DmaRequests, ContiguousBlockRequestedPerWordMovesWholeAtTheFirstRequest)
	{
		DeviceCore c;
		fillX(c, 0x40, 8);
		// Both addresses step through memory, and in that case one request moves all eight words
		// despite the word mode. Tests that want to see single words per request therefore use a
		// fixed register as the source.
		auto& ch = program(c, 3, 0x40, 0x80, 7, Dcr{.dss = kX, .dds = kY, .drs = 16, .dtm = 1, .die = true});
		EXPECT_TRUE(c.periph.dma.trigger(16));
		for(TWord i = 0; i < 8; ++i)
			EXPECT_EQ(c.y(0x80 + i), 0x500040u + i);
		EXPECT_EQ(ch.getDSR(), 0x48u);
		EXPECT_EQ(ch.getDDR(), 0x88u);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x1e});
	}

	TEST(DmaRequests, SameDcrChangesNothingAndANewSourceLeavesTheOldList)
	{
		DeviceCore c;
		const Dcr dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5, .drs = 11, .dtm = 1};
		auto& ch = program(c, 0, DeviceSet::kCountingRegister, 0x100, 3, dcr);
		c.periph.dma.trigger(11);
		EXPECT_EQ(ch.getDCO(), 2u);

		// Writing an identical value must not reload DCO, which would lose the word already
		// counted, and must not register the channel a second time.
		ch.setDCR(dcr.value());
		EXPECT_EQ(ch.getDCO(), 2u);
		EXPECT_EQ(c.periph.dma.getTriggerTargets(11).size(), 1u);

		Dcr moved = dcr;
		moved.drs = 17;
		ch.setDCR(moved.value());
		// Changing the source has to take the channel off the old list. Otherwise requests from
		// source 11 would still move words for a channel that now listens to 17.
		EXPECT_FALSE(c.periph.dma.hasTrigger(11));
		EXPECT_EQ(c.periph.dma.getTriggerTargets(17), std::vector<DmaChannel*>{&ch});
		EXPECT_FALSE(c.periph.dma.trigger(11));
		EXPECT_EQ(c.periph.counter, 1u);
	}

	TEST(DmaRequests, DcrWriteKeepingAnActiveSourceTransfersAtOnce)
	{
		DeviceCore c;
		c.periph.saisr = 1u << 8;	// RDF
		Dcr dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5, .drs = 11, .dtm = 1};

		// the first DCR write changes the source (from none): it waits for the next request
		auto& ch = program(c, 0, DeviceSet::kCountingRegister, 0x100, 3, dcr);
		EXPECT_EQ(c.periph.counter, 0u);

		// same source, other bits changed, RDF set: one word now
		dcr.die = true;
		ch.setDCR(dcr.value());
		// One read: the change of DIE leaves source 11 in place, and its status bit is already
		// set.
		EXPECT_EQ(c.periph.counter, 1u);
		EXPECT_EQ(c.y(0x100), 1u);

		// a source change waits, even though the new source's request is active
		dcr.drs = 12;
		ch.setDCR(dcr.value());
		dcr.drs = 11;
		// Switching back to 11 meets a status bit that is still set, yet the count stays at 1,
		// because this write counts as a change of source too.
		ch.setDCR(dcr.value());
		EXPECT_EQ(c.periph.counter, 1u);

		// the request sources of the status registers
		struct Case { TWord saisr; TWord hsr; uint32_t source; bool active; };
		// Each handled source appears once with its own status bit and once with another one, to
		// catch a source wired to the wrong bit. Sources 21 and 3 stay inactive even with all
		// status bits set.
		const Case cases[] = {
			{1u << 8, 0, 11, true}, {0, 0, 11, false},
			{1u << 15, 0, 12, true}, {1u << 8, 0, 12, false},
			{0, 1, 16, true}, {0, 2, 16, false},
			{0, 2, 17, true}, {0, 1, 17, false},
			{~0u, ~0u, 21, false}, {~0u, ~0u, 3, false},
		};
		for(const auto& cs : cases)
		{
			DeviceCore d;
			d.periph.saisr = cs.saisr;
			d.periph.hsr = cs.hsr;
			Dcr k{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5, .drs = cs.source, .dtm = 1};
			auto& chd = program(d, 0, DeviceSet::kCountingRegister, 0x100, 3, k);
			// The second write has to differ from the first, since an identical DCR value is
			// ignored. Flipping DIE does that without touching the source.
			k.die = true;
			chd.setDCR(k.value());
			EXPECT_EQ(d.periph.counter, cs.active ? 1u : 0u) << "source " << cs.source;
		}
	}

	TEST(DmaRequests, SourcesOfADsp56303SetAndNoneWithoutDevices)
	{
		struct Case { TWord address; TWord value; uint32_t source; bool active; };
		// Source numbers depend on the kind of set. Source 11 looks at bit 6 of 0xffffb7 here, and
		// the host requests are 19 and 20 instead of 16 and 17, so source 16 stays inactive
		// although the host status bit is set.
		const Case cases[] = {
			{0xffffb7, 1u << 7, 10, true}, {0xffffb7, 1u << 6, 10, false},
			{0xffffb7, 1u << 6, 11, true}, {0xffffb7, 1u << 7, 11, false},
			{0xffffa7, 1u << 7, 12, true}, {0xffffa7, 1u << 6, 13, true}, {0xffffb7, 1u << 6, 13, false},
			{DeviceSet::kHSR, 1, 19, true}, {DeviceSet::kHSR, 2, 20, true}, {DeviceSet::kHSR, 2, 19, false},
			{DeviceSet::kHSR, 1, 16, false},
		};

		for(const auto& cs : cases)
		{
			DeviceCore c(0, DeviceCore::kPSize, DeviceCore::kXYSize, IPeripherals::Kind56303);
			c.periph.write(cs.address, cs.value);
			Dcr dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5, .drs = cs.source, .dtm = 1};
			auto& ch = program(c, 0, DeviceSet::kCountingRegister, 0x100, 3, dcr);
			EXPECT_TRUE(ch.isArmed());
			dcr.die = true;
			ch.setDCR(dcr.value());
			EXPECT_EQ(c.periph.counter, cs.active ? 1u : 0u) << std::hex << cs.address << " " << cs.value << " source " << std::dec << cs.source;
		}

		// a set without devices arms no requested channel, though a block started by DE still moves
		DeviceCore c(0, DeviceCore::kPSize, DeviceCore::kXYSize, IPeripherals::KindNone);
		auto& ch = program(c, 0, 0x10, 0x20, 0, Dcr{.dss = kX, .dds = kY, .drs = 16, .dtm = 1});
		EXPECT_FALSE(ch.isArmed());
		EXPECT_FALSE(c.periph.dma.hasTrigger(16));
		c.setX(0x10, 0x42);
		// Uses the default start by DE, which needs no request source and so works without
		// devices.
		program(c, 1, 0x10, 0x20, 0, Dcr{.dss = kX, .dds = kY});
		EXPECT_EQ(c.y(0x20), 0x42u);
	}

	TEST(DmaTwoDimensional, LinesStepByOneAndByTheOffsetAtTheirEnd)
	{
		DeviceCore c;
		fillX(c, 0x10, 12);
		c.periph.dma.setDOR(0, 0x10);
		// DCO 0x002003 is three lines of four words, and destination mode 0 selects DOR0 for the
		// step between lines.
		auto& ch = program(c, 0, 0x10, 0x100, 0x002003, Dcr{.dss = kX, .dds = kY, .srcMode = 5, .dstMode = 0, .drs = 16, .dtm = 0, .die = true});

		EXPECT_TRUE(c.periph.dma.trigger(16));

		// The offset is added to the last address of a line, not to its first: 0x103 + 0x10 =
		// 0x113.
		const TWord expected[] = {0x100, 0x101, 0x102, 0x103, 0x113, 0x114, 0x115, 0x116, 0x126, 0x127, 0x128, 0x129};
		for(TWord i = 0; i < 12; ++i)
			EXPECT_EQ(c.y(expected[i]), 0x500010u + i) << i;
		uint32_t written = 0;
		// Counts the non-zero words around the target, so a stray write between the lines is
		// noticed as well.
		for(TWord a = 0x100; a < 0x140; ++a)
			written += c.y(a) != 0;
		EXPECT_EQ(written, 12u);
		EXPECT_EQ(ch.getDSR(), 0x1cu);
		// The line offset is applied after the final line too: 0x129 + 0x10 = 0x139.
		EXPECT_EQ(ch.getDDR(), 0x139u);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x18});
	}

	TEST(DmaTwoDimensional, NegativeOffsetWrapsAndTheOffsetFollowsTheMode)
	{
		DeviceCore c;
		fillX(c, 0xf0, 0x20);
		c.periph.dma.setDOR(0, 0x100);	// must not be used
		c.periph.dma.setDOR(1, 0xfffff9);	// -7
		// Source mode 1 selects DOR1. Two lines of three words start at 0x100, and the second
		// begins at 0x102 - 7 = 0xfb.
		auto& ch = program(c, 0, 0x100, 0, 0x001002, Dcr{.dss = kX, .dds = kY, .srcMode = 1, .dstMode = 5});

		const TWord expected[] = {0x100, 0x101, 0x102, 0xfb, 0xfc, 0xfd};
		for(TWord i = 0; i < 6; ++i)
			EXPECT_EQ(c.y(i), 0x500000u | expected[i]) << i;
		// After the last word the offset applies once more: 0xfd - 7 = 0xf6.
		EXPECT_EQ(ch.getDSR(), 0xf6u);
		EXPECT_EQ(ch.getDDR(), 6u);

		// an offset that takes the address below zero wraps to 24 bits
		DeviceCore w;
		w.periph.dma.setDOR(2, 0xfffff0);
		auto& chw = program(w, 0, 0x10, 0x8, 0x000001, Dcr{.dss = kX, .dds = kY, .srcMode = 5, .dstMode = 2});
		// The single line of two words ends at 9, and 9 - 16 = -7 is kept as 0xfffff9.
		EXPECT_EQ(chw.getDDR(), 0xfffff9u);
	}

	TEST(DmaTwoDimensional, WordAndLineRequestModes)
	{
		struct Case { uint32_t dtm; std::vector<uint32_t> wordsAfterEachRequest; };
		// The block is two lines of three words. Requests move one word in mode 1, a line of three
		// in mode 2 and all six in mode 0.
		const Case cases[] = {
			{1, {1, 2, 3, 4, 5, 6}},
			{2, {3, 6}},
			{0, {6}},
		};

		for(const auto& cs : cases)
		{
			DeviceCore c;
			auto& ch = program(c, 4, DeviceSet::kCountingRegister, 0x100, 0x001002, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 0, .drs = 17, .dtm = cs.dtm, .die = true});
			for(size_t r = 0; r < cs.wordsAfterEachRequest.size(); ++r)
			{
				// Checked before each request, so the interrupt can come from the last one alone.
				EXPECT_TRUE(c.takeInterrupts().empty()) << cs.dtm;
				c.periph.dma.trigger(17);
				EXPECT_EQ(c.periph.counter, cs.wordsAfterEachRequest[r]) << "mode " << cs.dtm << " request " << r;
			}
			EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x20}) << cs.dtm;
			EXPECT_FALSE(ch.getDCR() & kDE);
			// the block's counters are back at their reload values
			EXPECT_EQ(ch.getCounterHigh(), 1u);
			EXPECT_EQ(ch.getCounterLow(), 2u);
		}
	}

	TEST(DmaTwoDimensional, ABlockThatKeepsRewritingItsOwnDcrEndsAfterItsSize)
	{
		// every word is a new DCR value for the channel itself (DE set), which reloads its counters: two
		// lines of one word would never end
		DeviceCore c;
		LogCapture log;
		// Starting at 0x800000 makes each value read from the register a DCR value with DE set, so
		// the channel keeps re-enabling itself while it runs.
		c.periph.counter = 0x800000;
		auto& ch = program(c, 0, DeviceSet::kCountingRegister, 0xffffec, 0x001000, Dcr{.dss = kX, .dds = kX, .srcMode = 0, .dstMode = 4, .drs = 16, .dtm = 0});
		c.periph.writes.clear();

		EXPECT_TRUE(c.periph.dma.trigger(16));
		// Two reads: the transfer is cut off at the word count the block had when it was
		// requested, two lines of one word.
		EXPECT_EQ(c.periph.counter, 0x800002u);
		EXPECT_EQ(ch.getDCR(), 0x000002u);	// the last value written, DE cleared at the end
		ASSERT_EQ(log.lines().size(), 1u);
		EXPECT_NE(log.lines()[0].find("DMA channel 0: block does not end after 2 words"), std::string::npos) << log.lines()[0];
	}

	TEST(DmaThreeDimensional, CounterLayouts)
	{
		struct Case { uint32_t layout; uint32_t high, mid, low; };
		// Layout 0 splits 0xabcdef into 12, 6 and 6 bits, layout 1 into 6, 12 and 6, layout 2 into
		// 6, 6 and 12. In layout 1 the middle field is (0xabcdef >> 6) & 0xfff = 0xf37.
		const Case cases[] = {
			{0, 0xabc, 0x37, 0x2f},
			{1, 0x2a, 0xf37, 0x2f},
			{2, 0x2a, 0x3c, 0xdef},
		};
		for(const auto& cs : cases)
		{
			DeviceCore c;
			auto& ch = program(c, 0, 0x10, 0x20, 0xabcdef, Dcr{.srcMode = cs.layout, .dstMode = 4, .drs = 16, .dtm = 1, .d3d = true});
			EXPECT_EQ(ch.getCounterHigh(), cs.high) << cs.layout;
			EXPECT_EQ(ch.getCounterMid(), cs.mid) << cs.layout;
			EXPECT_EQ(ch.getCounterLow(), cs.low) << cs.layout;
		}

		// layout 3 keeps the live counters where a previous block left them
		DeviceCore c;
		Dcr dcr{.srcMode = 0, .dstMode = 4, .drs = 16, .dtm = 1, .d3d = true};
		auto& ch = program(c, 0, 0x10, 0x20, 0x001042, dcr);
		c.periph.dma.trigger(16);
		c.periph.dma.trigger(16);
		// The low counter starts at 2 and two single-word requests bring it to 0, which leaves the
		// block unfinished in the middle of its count.
		EXPECT_EQ(ch.getCounterLow(), 0u);
		dcr.srcMode = 3;
		// With layout 3 this write does not reload from DCO, so the low counter stays at 0 instead
		// of going back to 2.
		ch.setDCR(dcr.value());
		EXPECT_EQ(ch.getCounterHigh(), 1u);
		EXPECT_EQ(ch.getCounterMid(), 1u);
		EXPECT_EQ(ch.getCounterLow(), 0u);
	}

	TEST(DmaThreeDimensional, SourceWalksLowMidHighWithItsTwoOffsets)
	{
		DeviceCore c;
		fillX(c, 0, 0x200);
		c.periph.dma.setDOR(0, 0x10);
		c.periph.dma.setDOR(1, 0x100);
		auto& ch = program(c, 0, 0x10, kFileRegister, 0x001042, Dcr{.dss = kX, .dds = kX, .srcMode = 0, .dstMode = 4, .drs = 16, .dtm = 0, .die = true, .d3d = true});
		c.periph.writes.clear();

		c.periph.dma.trigger(16);

		// Three words per line, two lines, two planes. A line's end adds DOR0, 0x12 + 0x10 = 0x22,
		// and a plane's end adds DOR1 instead, 0x24 + 0x100 = 0x124.
		const TWord sources[] = {0x10, 0x11, 0x12, 0x22, 0x23, 0x24, 0x124, 0x125, 0x126, 0x136, 0x137, 0x138};
		std::vector<TWord> expected;
		for(const TWord s : sources)
			expected.push_back(0x500000 | s);
		EXPECT_EQ(writesTo(c.periph, kFileRegister), expected);
		// The end of the block is also the end of a plane, so DOR1 is added again: 0x138 + 0x100 =
		// 0x238.
		EXPECT_EQ(ch.getDSR(), 0x238u);
		EXPECT_EQ(ch.getDDR(), kFileRegister);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x18});
	}

	TEST(DmaThreeDimensional, DestinationUpdateUsesDor2AndDor3WithSignExtension)
	{
		DeviceCore c;
		c.periph.dma.setDOR(2, 0xfffffe);	// -2
		c.periph.dma.setDOR(3, 0x40);
		// layout 0, bit 6 set: the destination moves; high 0, mid 1, low 1: four words
		auto& ch = program(c, 0, DeviceSet::kCountingRegister, 0x100, 0x000041, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 4, .drs = 16, .dtm = 0, .d3d = true});
		c.periph.dma.trigger(16);

		// 0x100, +1, -2, +1: the fourth word lands on the first
		EXPECT_EQ(c.y(0x101), 2u);
		EXPECT_EQ(c.y(0xff), 3u);
		EXPECT_EQ(c.y(0x100), 4u);
		// The line step is DOR2 and the final step DOR3, giving 0x140. DOR2 has to be taken as -2,
		// or the third word would not land on 0xff.
		EXPECT_EQ(ch.getDDR(), 0x100u + 1 - 2 + 1 + 0x40);
		EXPECT_EQ(ch.getDSR(), DeviceSet::kCountingRegister);
		EXPECT_EQ(c.periph.counter, 4u);
	}

	TEST(DmaThreeDimensional, WithoutDestinationModeFourOneWordEndsTheBlock)
	{
		DeviceCore c;
		auto& ch = program(c, 0, DeviceSet::kCountingRegister, 0x100, 0x001042, Dcr{.dss = kX, .dds = kY, .srcMode = 0, .dstMode = 5, .drs = 16, .dtm = 1, .die = true, .d3d = true});
		c.periph.dma.trigger(16);
		// Destination mode 5 is not one a three-dimensional block can walk with: after one of the
		// twelve words it ends, raises its interrupt and leaves both addresses as programmed.
		EXPECT_EQ(c.periph.counter, 1u);
		EXPECT_EQ(c.y(0x100), 1u);
		EXPECT_EQ(ch.getDSR(), DeviceSet::kCountingRegister);
		EXPECT_EQ(ch.getDDR(), 0x100u);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x18});
	}

	TEST(DmaThreeDimensional, StartedByEnableMovesOneWordPerStepAfterItsDuration)
	{
		DeviceCore c;
		fillX(c, 0, 0x200);
		c.periph.dma.setDOR(0, 0x10);
		c.periph.dma.setDOR(1, 0x100);
		program(c, 5, 0x10, kFileRegister, 0x001042, Dcr{.dss = kX, .dds = kX, .srcMode = 0, .dstMode = 4, .die = true, .d3d = true});
		// Unlike a linear block, this one moves a single word at the DCR write. The others follow
		// from exec() once the duration has passed.
		EXPECT_EQ(writesTo(c.periph, kFileRegister).size(), 1u);

		c.setTime(23);
		// Twelve words take 24 instructions, so at 23 one is left and nothing has moved since the
		// start.
		EXPECT_EQ(c.periph.dma.exec(), 1u);
		EXPECT_EQ(writesTo(c.periph, kFileRegister).size(), 1u);

		// Ten service steps, one word each. exec() returns 1 each time to be called again at the
		// next instruction, and the block stays open until the twelfth word.
		for(uint64_t t = 24; t < 34; ++t)
		{
			c.setTime(t);
			EXPECT_EQ(c.periph.dma.exec(), 1u) << t;
			EXPECT_TRUE(c.takeInterrupts().empty()) << t;
		}
		EXPECT_EQ(writesTo(c.periph, kFileRegister).size(), 11u);

		c.setTime(34);
		c.periph.dma.exec();
		EXPECT_EQ(writesTo(c.periph, kFileRegister).size(), 12u);
		EXPECT_EQ(writesTo(c.periph, kFileRegister).back(), 0x500138u);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x22});
		EXPECT_EQ(c.periph.dma.exec(), Dma::kIdle);
	}

	TEST(DmaBlockOperations, FillCopyToFixedAndFixedToFixed)
	{
		// fill from memory: read once
		{
			DeviceCore c;
			c.setX(0x10, 0x123456);
			auto& ch = program(c, 0, 0x10, 0x200, 4, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5});
			for(TWord i = 0; i < 5; ++i)
				EXPECT_EQ(c.y(0x200 + i), 0x123456u);
			EXPECT_EQ(c.y(0x205), 0u);
			EXPECT_EQ(ch.getDDR(), 0x205u);
			EXPECT_EQ(ch.getDSR(), 0x10u);
		}
		// fill from a peripheral register: read again for every word
		{
			DeviceCore c;
			// The register has side effects on reading, so a fill may not read it once and repeat
			// the value.
			program(c, 0, DeviceSet::kCountingRegister, 0x200, 4, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5});
			for(TWord i = 0; i < 5; ++i)
				EXPECT_EQ(c.y(0x200 + i), i + 1);
		}
		// copy to a fixed peripheral register: every word arrives, in order
		{
			DeviceCore c;
			fillX(c, 0x30, 4);
			auto& ch = program(c, 0, 0x30, kFileRegister, 3, Dcr{.dss = kX, .dds = kX, .srcMode = 5, .dstMode = 4});
			EXPECT_EQ(writesTo(c.periph, kFileRegister), (std::vector<TWord>{0x500030, 0x500031, 0x500032, 0x500033}));
			EXPECT_EQ(ch.getDSR(), 0x34u);
			EXPECT_EQ(ch.getDDR(), kFileRegister);
		}
		// copy to a fixed memory word: the last word stays
		{
			DeviceCore c;
			fillX(c, 0x30, 4);
			program(c, 0, 0x30, 0x80, 3, Dcr{.dss = kX, .dds = kY, .srcMode = 5, .dstMode = 4});
			EXPECT_EQ(c.y(0x80), 0x500033u);
			EXPECT_EQ(c.y(0x81), 0u);
		}
		// fixed to fixed: n reads and n writes
		{
			DeviceCore c;
			// DCO 2 gives three words. Both addresses stay fixed, and the recorded values prove
			// that reads and writes alternate without any being merged.
			program(c, 0, DeviceSet::kCountingRegister, kFileRegister, 2, Dcr{.dss = kX, .dds = kX, .srcMode = 4, .dstMode = 4});
			EXPECT_EQ(writesTo(c.periph, kFileRegister), (std::vector<TWord>{1, 2, 3}));
		}
	}

	TEST(DmaBlockOperations, ReservedSpacesAndUnsupportedModePairsMoveNothing)
	{
		struct Case { Dcr dcr; };
		const Case cases[] = {
			{Dcr{.dss = kReserved, .dds = kY, .die = true}},
			{Dcr{.dss = kX, .dds = kReserved, .die = true}},
			{Dcr{.dss = kX, .dds = kY, .srcMode = 6, .dstMode = 5, .die = true}},
			{Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 7, .die = true}},
		};
		for(const auto& cs : cases)
		{
			DeviceCore c;
			fillX(c, 0x10, 4);
			auto& ch = program(c, 0, 0x10, 0x10, 3, cs.dcr);
			for(TWord i = 0; i < 4; ++i)
				EXPECT_EQ(c.y(0x10 + i), 0u) << std::hex << cs.dcr.value();
			// A block that cannot be carried out does not advance its addresses either.
			EXPECT_EQ(ch.getDSR(), 0x10u);
			// the block still ends after its duration
			c.setTime(8);
			c.periph.dma.exec();
			EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x18}) << std::hex << cs.dcr.value();
		}
	}

	TEST(DmaBlockOperations, OverlappingCopyBehavesLikeAscendingWordCopy)
	{
		DeviceCore c;
		for(TWord i = 0; i < 4; ++i)
			c.setX(0x100 + i, 0x10 + i);
		// The destination lies two words above the source, so from the third word on the copy
		// reads what it has just written and 0x10, 0x11 repeats. A copy that preserved the source
		// would give 0x12 and 0x13 at 0x104 and 0x105.
		program(c, 0, 0x100, 0x102, 5, Dcr{.dss = kX, .dds = kX});
		const TWord expected[] = {0x10, 0x11, 0x10, 0x11, 0x10, 0x11, 0x10, 0x11};
		for(TWord i = 0; i < 8; ++i)
			EXPECT_EQ(c.x(0x100 + i), expected[i]) << i;
	}

	TEST(DmaWordAccess, PeripheralBoundaryFollowsSixteenBitMode)
	{
		// 24-bit mode: X:$FFFF96 is a register of the set
		{
			DeviceCore c;
			program(c, 0, DeviceSet::kCountingRegister, 0x40, 0, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 4});
			EXPECT_EQ(c.y(0x40), 1u);
		}
		// sixteen-bit compatibility: X:$FF96 is the same register
		{
			DeviceCore c;
			// The mode has to be set before the channel is programmed, since the data moves within
			// that call.
			c.dsp->regs().sr |= 1u << SRB_SC;
			program(c, 0, 0xff96, 0x40, 0, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 4});
			EXPECT_EQ(c.y(0x40), 1u);
			program(c, 1, 0x40, 0xff97, 0, Dcr{.dss = kY, .dds = kX, .srcMode = 4, .dstMode = 4});
			// The write to 0xff97 is recorded under the register's full address, 0xffff97.
			EXPECT_EQ(writesTo(c.periph, kFileRegister), std::vector<TWord>{1});
		}
		// a Y-side peripheral address reaches the Y-side set, which reads 0 and ignores writes
		{
			DeviceCore c;
			// A non-zero value beforehand makes the 0 read from the Y side visible.
			c.setY(0x40, 0x777777);
			program(c, 0, 0xffff96, 0x40, 0, Dcr{.dss = kY, .dds = kY, .srcMode = 4, .dstMode = 4});
			EXPECT_EQ(c.y(0x40), 0u);
			EXPECT_EQ(c.periph.counter, 0u);
		}
	}

	TEST(DmaWordAccess, ProgramMemoryAndTheExternalRangeAreWritten)
	{
		// Puts the start of the external range at 0x800. From there up an X address refers to P
		// memory.
		DeviceCore c(0x800);
		fillX(c, 0x10, 4);
		program(c, 0, 0x10, 0x40, 3, Dcr{.dss = kX, .dds = kP});
		for(TWord i = 0; i < 4; ++i)
			EXPECT_EQ(c.p(0x40 + i), 0x500010u + i);

		// an X destination in the external range is P memory
		program(c, 1, 0x10, 0x900, 3, Dcr{.dss = kX, .dds = kX});
		for(TWord i = 0; i < 4; ++i)
			EXPECT_EQ(c.p(0x900 + i), 0x500010u + i);

		// an external X source is read from there
		program(c, 2, 0x900, 0x200, 3, Dcr{.dss = kX, .dds = kY});
		for(TWord i = 0; i < 4; ++i)
			EXPECT_EQ(c.y(0x200 + i), 0x500010u + i);

		// a source straddling the external start
		c.setX(0x7fe, 0x11);
		c.setX(0x7ff, 0x22);
		c.setP(0x800, 0x33);
		c.setP(0x801, 0x44);
		// Four words from 0x7fe: the first two come from X and the next two from P, so one block
		// has to be split at the boundary.
		program(c, 3, 0x7fe, 0x100, 3, Dcr{.dss = kX, .dds = kY});
		EXPECT_EQ(c.y(0x100), 0x11u);
		EXPECT_EQ(c.y(0x101), 0x22u);
		EXPECT_EQ(c.y(0x102), 0x33u);
		EXPECT_EQ(c.y(0x103), 0x44u);
	}

	namespace
	{
		class BusWrites final : public IExternalBus
		{
		public:
			// The DMA is expected to read from memory even inside the bus range, so a call here is
			// recorded and makes the test fail.
			TWord read(const TWord _address) override { reads.push_back(_address); return 0; }
			void write(const TWord _address, const TWord _value) override { writes.emplace_back(_address, _value); }
			std::vector<TWord> reads;
			std::vector<std::pair<TWord, TWord>> writes;
		};
	}

	// With the core's external bus at [$200, $280): X and Y writes there reach its handler one by one (a block, a
	// fixed destination, a fill), words beside it are memory, and reads from it are memory.
	TEST(DmaWordAccess, ExternalBusTakesTheWritesInItsRange)
	{
		struct Case
		{
			const char* name;
			TWord dsr, ddr, dco;
			Dcr dcr;
			std::vector<std::pair<TWord, TWord>> writes;
			std::vector<std::pair<TWord, TWord>> memory;	// Y words afterwards
		};
		// In the first case 0x27e and 0x27f go to the handler, while 0x280, the excluded end of
		// the range, is ordinary memory. The fill starts one word below the range for the same
		// check at its lower end.
		const Case cases[] = {
			{"block over the range's end", 0x10, 0x27e, 3, Dcr{.dss = kX, .dds = kY},
				{{0x27e, 0x500010}, {0x27f, 0x500011}}, {{0x27e, 0}, {0x27f, 0}, {0x280, 0x500012}, {0x281, 0x500013}}},
			{"fixed destination", 0x10, 0x210, 3, Dcr{.dss = kX, .dds = kY, .srcMode = 5, .dstMode = 4},
				{{0x210, 0x500010}, {0x210, 0x500011}, {0x210, 0x500012}, {0x210, 0x500013}}, {{0x210, 0}}},
			{"fill", 0x12, 0x1ff, 2, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 5},
				{{0x200, 0x500012}, {0x201, 0x500012}}, {{0x1ff, 0x500012}, {0x200, 0}, {0x201, 0}}},
			{"source in the range", 0x220, 0x40, 1, Dcr{.dss = kY, .dds = kY},
				{}, {{0x40, 0x333333}, {0x41, 0x444444}}},
		};
		for(const auto& cs : cases)
		{
			SCOPED_TRACE(cs.name);
			DeviceCore c;
			BusWrites bus;
			c.dsp->setExternalBus(&bus);
			c.dsp->setExternalBusRange(0x200, 0x280);
			fillX(c, 0x10, 4);
			c.setY(0x220, 0x333333);
			c.setY(0x221, 0x444444);
			program(c, 0, cs.dsr, cs.ddr, cs.dco, cs.dcr);
			EXPECT_EQ(cs.writes, bus.writes);
			EXPECT_TRUE(bus.reads.empty());
			// Words taken by the bus must not reach memory as well, which is why the list expects
			// 0 at those addresses.
			for(const auto& [a, v] : cs.memory)
				EXPECT_EQ(v, c.y(a)) << std::hex << a;
		}
	}

	TEST(DmaWordAccess, ProgramWordsWrittenByTheDmaAreDecodedAgain)
	{
		constexpr TWord kIncA = 0x000008;
		constexpr TWord kIncB = 0x000009;
		// The accumulators are held eight bits up, so a single increment from zero reads back as 1
		// << 8.
		constexpr int64_t kOne = int64_t(1) << 8;

		// P itself, and an X destination in the external range, which is P memory too
		for(const auto& [dds, address] : {std::pair{kP, TWord(0x10)}, std::pair{kX, TWord(0x900)}})
		{
			DeviceCore c(0x800);
			c.setP(address, kIncA);
			c.dsp->regs().pc = address;
			// Running the instruction once fills its cache entry. Without this step the entry
			// would still be unresolved and the check after the DMA would prove nothing.
			c.dsp->stepInterpreted();
			ASSERT_EQ(c.dsp->regs().a, kOne);
			ASSERT_NE(c.dsp->m_opcodeCache[address].op, &DSP::op_ResolveCache);

			c.setX(0x20, kIncB);
			program(c, 0, 0x20, address, 0, Dcr{.dss = kX, .dds = dds});
			EXPECT_EQ(c.p(address), kIncB);
			// The write has to put the entry back to the resolving handler. Otherwise the cached
			// increment of A would run again, and A would end at twice kOne with B still at 0.
			EXPECT_EQ(c.dsp->m_opcodeCache[address].op, &DSP::op_ResolveCache) << std::hex << address;

			c.dsp->regs().pc = address;
			c.dsp->stepInterpreted();
			EXPECT_EQ(c.dsp->regs().a, kOne) << std::hex << address;
			EXPECT_EQ(c.dsp->regs().b, kOne) << std::hex << address;
		}
	}

	TEST(DmaChains, TheEndOfABlockRequestsTheChainedChannel)
	{
		DeviceCore c;
		fillX(c, 0x10, 4);
		fillX(c, 0x50, 2);
		// Channel 1 waits for the end of channel 0, so it must be registered before that moment.
		// Channel 0's data moves at its DCR write, but its end, and with it the request, comes 8
		// instructions later.
		auto& second = program(c, 1, 0x50, 0x60, 1, Dcr{.dss = kX, .dds = kY, .drs = DmaChannel::DmaChannel0, .dtm = 0, .die = true});
		program(c, 0, 0x10, 0x20, 3, Dcr{.dss = kX, .dds = kY, .die = true});
		EXPECT_EQ(c.y(0x20), 0x500010u);
		EXPECT_EQ(c.y(0x60), 0u);

		c.setTime(8);
		c.periph.dma.exec();
		EXPECT_EQ(c.y(0x60), 0x500050u);
		EXPECT_EQ(c.y(0x61), 0x500051u);
		// Both blocks finish within the one exec() call, with the interrupt of the requesting
		// channel first.
		EXPECT_EQ(c.takeInterrupts(), (std::vector<uint32_t>{0x18, 0x1a}));
		EXPECT_FALSE(second.getDCR() & kDE);
	}

	TEST(DmaChains, AChannelThatRequestsItselfIsCutOffWithOneLogLine)
	{
		DeviceCore c;
		LogCapture log;
		// mode 5 keeps DE: each block end requests the same channel again
		program(c, 0, DeviceSet::kCountingRegister, 0x100, 0, Dcr{.dss = kX, .dds = kY, .srcMode = 4, .dstMode = 4, .drs = DmaChannel::DmaChannel0, .dtm = 5});
		EXPECT_TRUE(c.periph.dma.trigger(DmaChannel::DmaChannel0));
		// DCO 0 makes every word a block end that requests the channel again from inside the
		// transfer. The bounds require at least one nested request and a stop after no more than
		// 17 words, without fixing the exact depth.
		EXPECT_GT(c.periph.counter, 1u);
		EXPECT_LE(c.periph.counter, 17u);
		ASSERT_EQ(log.lines().size(), 1u);
		EXPECT_NE(log.lines()[0].find("nested too deep"), std::string::npos);
	}

	TEST(DmaService, IdleAndMinimumOfTheRunningChannels)
	{
		DeviceCore c;
		EXPECT_EQ(c.periph.dma.exec(), Dma::kIdle);

		c.setTime(10);
		program(c, 0, 0x10, 0x20, 99, Dcr{.dss = kX, .dds = kY});	// 200
		program(c, 3, 0x10, 0x200, 9, Dcr{.dss = kX, .dds = kY});	// 20
		EXPECT_EQ(c.periph.dma.getDSTR() & 0xf00u, 0x100u | (3u << 9));

		c.setTime(15);
		// Channel 3 ends at 30 and channel 0 at 210. At 15 that leaves 15 and 195, and the smaller
		// one is returned.
		EXPECT_EQ(c.periph.dma.exec(), 15u);
		c.setTime(30);
		EXPECT_EQ(c.periph.dma.exec(), 0u);	// channel 3 ended now
		EXPECT_EQ(c.periph.dma.getDSTR() & 0xf00u, 0x100u);	// channel 0 is the active one
		// A call that ends a block returned 0, so the distance to the next end comes from this
		// call: 210 - 30 = 180.
		EXPECT_EQ(c.periph.dma.exec(), 180u);
		c.setTime(210);
		c.periph.dma.exec();
		EXPECT_EQ(c.periph.dma.getDSTR(), 0x3fu);
		EXPECT_EQ(c.periph.dma.exec(), Dma::kIdle);
	}

	// Copies whose source or destination reach past the memory arrays, as a DSP program may set them up:
	// the words inside are moved, the words outside read 0 and are not written, nothing else changes.
	TEST(DmaMemoryBounds, BlockCopyNeverReachesOutsideTheArrays)
	{
		// destination words that change: [first, first + count) take the source words from srcFirst on,
		// or 0 when srcFirst is kZero
		constexpr TWord kZero = ~0u;
		struct Segment { TWord first, count, srcFirst; };
		struct Case
		{
			const char* name;
			uint32_t dss, dds;
			TWord dsr, ddr, dco;
			std::vector<Segment> changed;
		};

		// In the first case 256 words start at 0xf80 and 0x80 of them fit below 0x1000. In the
		// 32-bit case the first eight addresses lie outside and read 0, then the address wraps and
		// the other eight words come from X:$0. The largest count asks for 0x1000000 words, of
		// which 0x1000 have a place.
		const Case cases[] = {
			{"destination runs past X", kY, kX, 0x100, 0xf80, 0xff, {{0xf80, 0x80, 0x100}}},
			{"destination runs past Y", kX, kY, 0x100, 0xfc0, 0xfff, {{0xfc0, 0x40, 0x100}}},
			{"source runs past P", kP, kX, 0xff0, 0x100, 0x1f, {{0x100, 0x10, 0xff0}, {0x110, 0x10, kZero}}},
			{"source runs past X", kX, kY, 0xff8, 0x100, 0xf, {{0x100, 0x8, 0xff8}, {0x108, 0x8, kZero}}},
			{"32-bit source address", kX, kY, 0xfffffff8, 0x100, 0xf, {{0x100, 0x8, kZero}, {0x108, 0x8, 0}}},
			{"the largest count", kX, kY, 0, 0, 0xffffff, {{0, 0x1000, 0}}},
		};

		constexpr EMemArea areas[] = {MemArea_X, MemArea_Y, MemArea_P};

		for(const auto& cs : cases)
		{
			LogCapture log;
			DeviceCore c;
			for(TWord a = 0; a < DeviceCore::kXYSize; ++a)
			{
				// A different tag per area shows which memory a word came from, not just which
				// address.
				c.setX(a, 0x100000 | a);
				c.setY(a, 0x200000 | a);
			}
			for(TWord a = 0; a < DeviceCore::kPSize; ++a)
				c.setP(a, 0x300000 | a);

			program(c, 0, cs.dsr, cs.ddr, cs.dco, Dcr{.dss = cs.dss, .dds = cs.dds});

			// This table is indexed by the DSS and DDS coding, while tags below is indexed by the
			// enum value. The two orders differ and must not be swapped.
			const EMemArea srcArea = areas[cs.dss];
			const EMemArea dstArea = areas[cs.dds];
			const TWord tags[] = {0x300000, 0x100000, 0x200000};	// by EMemArea: P, X, Y

			// Compares every word of all three areas, not just the destination, so an out-of-range
			// write that lands in another area is caught too.
			for(const EMemArea area : areas)
			{
				for(TWord a = 0; a < c.memory.size(area); ++a)
				{
					TWord expected = tags[area] | a;
					if(area == dstArea)
					{
						for(const auto& seg : cs.changed)
						{
							if(a >= seg.first && a < seg.first + seg.count)
								expected = seg.srcFirst == kZero ? 0 : tags[srcArea] | (seg.srcFirst + a - seg.first);
						}
					}
					ASSERT_EQ(c.memory.get(area, a), expected) << cs.name << " area " << int(area) << " address " << std::hex << a;
				}
			}

			size_t outside = 0;
			for(const auto& line : log.lines())
				outside += line.find("outside memory") != std::string::npos;
			// However many words fall outside, the whole block leaves a single log line.
			EXPECT_EQ(outside, 1u) << cs.name;
		}
	}

	TEST(DmaMemoryBounds, FillAndFixedCopiesStayInsideToo)
	{
		LogCapture log;
		DeviceCore c;
		c.setX(0x10, 0xabcdef);
		for(TWord a = 0; a < DeviceCore::kXYSize; ++a)
			c.setY(a, 0x200000 | a);

		// fill past the end of X
		program(c, 0, 0x10, 0xffe, 0x3ff, Dcr{.dss = kX, .dds = kX, .srcMode = 4, .dstMode = 5});
		EXPECT_EQ(c.x(0xffe), 0xabcdefu);
		EXPECT_EQ(c.x(0xfff), 0xabcdefu);
		for(TWord a = 0; a < DeviceCore::kXYSize; ++a)
			ASSERT_EQ(c.y(a), 0x200000u | a) << std::hex << a;

		// copy to a fixed word from a source running past X: the last word read is 0
		program(c, 1, 0xff0, 0x20, 0x3f, Dcr{.dss = kX, .dds = kY, .srcMode = 5, .dstMode = 4});
		// Of the 64 words read, 16 lie inside X. The last one is outside and reads 0, and that 0
		// still has to be written over the old 0x200020.
		EXPECT_EQ(c.y(0x20), 0u);
		EXPECT_EQ(c.y(0x21), 0x200021u);
	}

	// A three-dimensional block requested whole moves one word per transfer call: its words outside the
	// memory are reported once for the request, not once per word.
	TEST(DmaMemoryBounds, RequestReachingOutsideMemoryIsReportedOnce)
	{
		DeviceCore c;
		LogCapture log;
		// The source starts beyond the memory, so all twelve words, 2 * 2 * 3, are outside.
		program(c, 0, 0x8000, kFileRegister, 0x001042, Dcr{.dss = kX, .dds = kX, .srcMode = 0, .dstMode = 4, .drs = 16, .dtm = 0, .d3d = true});
		c.periph.writes.clear();

		c.periph.dma.trigger(16);
		// Words from outside are still delivered to the register as zeros, so the block keeps its
		// full length.
		EXPECT_EQ(writesTo(c.periph, kFileRegister), std::vector<TWord>(12, 0));
		ASSERT_EQ(log.lines().size(), 1u);
		EXPECT_NE(log.lines()[0].find("outside memory"), std::string::npos);

		// the next request is reported again
		c.periph.dma.getChannel(0).setDCR(Dcr{.dss = kX, .dds = kX, .srcMode = 0, .dstMode = 4, .drs = 16, .dtm = 0, .d3d = true}.value());
		// The first block's end cleared DE, so DCR had to be written again before this request
		// could move anything.
		c.periph.dma.trigger(16);
		EXPECT_EQ(log.lines().size(), 2u);
	}
}
