/*
 * Drives the ESAI slot by slot through its registers and checks the queued frames, status bits,
 * interrupt vectors and log lines. Transmit words go from the TX registers into a slot of the
 * current frame, which is queued after its last slot; receive takes a queued frame at slot 0 and
 * hands out one slot per execRX. While the clock runs, enabling transmitters from none sends slot
 * 0 inside the TCR write, so slot count, masks and first words are written before it. Tests call
 * execTX and execRX directly, apart from two that advance the clock.
 */
#include <gtest/gtest.h>

#include "peripherals56362_fixture.h"

namespace dsp56k::test
{
	namespace
	{
		constexpr TWord kTX0 = 0xffffa0;
		constexpr TWord kTSR = 0xffffa6;
		constexpr TWord kRX0 = 0xffffa8;
		constexpr TWord kSAISR = 0xffffb3;
		constexpr TWord kSAICR = 0xffffb4;
		constexpr TWord kTCR = 0xffffb5;
		constexpr TWord kTCCR = 0xffffb6;
		constexpr TWord kRCR = 0xffffb7;
		constexpr TWord kRCCR = 0xffffb8;
		constexpr TWord kTSMA = 0xffffb9;
		constexpr TWord kTSMB = 0xffffba;

		// The transmit enables raise $3c (exception), $3a (even slot data), $38 (data) and $3e
		// (last slot), in the order of these bits. The receive enables use the same bit positions
		// in RCR and raise $34, $32, $30 and $36.
		constexpr TWord kTEIE = 1u << 20, kTEDIE = 1u << 21, kTIE = 1u << 22, kTLIE = 1u << 23;
		constexpr TWord kREIE = 1u << 20, kREDIE = 1u << 21, kRIE = 1u << 22, kRLIE = 1u << 23;
		constexpr TWord kRMOD1 = 1u << 8;

		constexpr TWord kRFS = 1u << 6, kROE = 1u << 7, kRDF = 1u << 8, kREDF = 1u << 9, kRODF = 1u << 10;
		constexpr TWord kTFS = 1u << 13, kTUE = 1u << 14, kTDE = 1u << 15, kTEDE = 1u << 16, kTODE = 1u << 17;

		// The field holds the slot count less one, from bit 9 upward: 2 slots give 0x200 and 18
		// slots give 0x2200. _n must be at least 1, since 0 would wrap around.
		TWord slotsPerFrame(const uint32_t _n) { return (_n - 1) << 9; }

		// Every raised vector is queued (not merged as masked ones are).
		struct Esai56362 : Dsp56362
		{
			Esai56362() { regs().sr &= ~0x300u; }

			TWord sr() { return read(kSAISR); }

			Audio::TxFrame popTx() { return esai().getAudioOutputs().pop_front(); }

			// Queues one input frame. Slots not given stay zero, and count tells the receiver how
			// many slots carry data, so a frame may be shorter than the programmed slot count.
			// _slots must fit the frame's slot array.
			void pushRx(const std::vector<Audio::RxFrame::Entry>& _slots)
			{
				Audio::RxFrame f{};
				for(size_t i = 0; i < _slots.size(); ++i)
					f.slots[i] = _slots[i];
				f.count = static_cast<uint32_t>(_slots.size());
				esai().getAudioInputs().push_back(f);
			}

			// Fills TX0 upward, one value per register. Six values is the limit, because the
			// address after TX5 is TSR, which has an effect of its own.
			void writeTX(const std::vector<TWord>& _values)
			{
				for(size_t i = 0; i < _values.size(); ++i)
					write(kTX0 + static_cast<TWord>(i), _values[i]);
			}
		};

		using Entry6 = Audio::TxFrame::Entry;
	}

	// The frame is queued only when its second slot has gone out. Each slot takes the TX registers
	// as they are at that moment, so 4, 5, 6 written between the two slots land in slot 1 and
	// leave slot 0 alone.
	TEST(Esai, TwoSlotFrameCarriesTheTransmitRegistersOfEachSlot)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(2));
		d.writeTX({1, 2, 3});
		d.write(kTCR, 0x7);	// TE0-TE2: slot 0 goes out at once
		EXPECT_EQ(1u, d.esai().getTxSlot());
		EXPECT_TRUE(d.esai().getAudioOutputs().empty());

		d.writeTX({4, 5, 6});
		d.esai().execTX();
		ASSERT_EQ(1u, d.esai().getAudioOutputs().size());

		const auto f = d.popTx();
		EXPECT_EQ(2u, f.count);
		EXPECT_EQ((Entry6{1, 2, 3, 0, 0, 0}), f.slots[0]);
		EXPECT_EQ((Entry6{4, 5, 6, 0, 0, 0}), f.slots[1]);
		EXPECT_EQ(0u, d.esai().getTxSlot());
		EXPECT_EQ(1u, d.esai().getTxFrameCount());
	}

	TEST(Esai, UnderrunIsLoggedOnceWhenItStartsAndOnceWhenItEnds)
	{
		Esai56362 d;
		d.writeTX({0x11, 0x22});
		d.write(kTCR, 0x3);
		// Frame 0 went out complete inside the TCR write, with written mask 3 equal to enable mask
		// 3. The underruns below therefore start in frame 1.
		ASSERT_EQ(1u, d.esai().getTxFrameCount());
		EXPECT_EQ(0u, d.sr() & kTUE);

		// Frame 1 has only TX0 written, mask 1 against 3, and logs the start. Frame 2 is short as
		// well but adds no line. Writing both registers clears TUE at once, while the end is
		// logged when frame 3 is sent.
		LogCapture log;
		d.write(kTX0, 0x33);
		d.esai().execTX();
		EXPECT_NE(0u, d.sr() & kTUE);
		d.write(kTX0, 0x44);
		d.esai().execTX();
		d.writeTX({0x55, 0x66});
		EXPECT_EQ(0u, d.sr() & kTUE);
		d.esai().execTX();

		ASSERT_EQ(2u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find(
			"ESAI transmit underrun in slot 0 from frame 1, written is 000001, enabled is 000003"));
		EXPECT_NE(std::string::npos, log.lines()[1].find("ESAI transmit underrun in slot 0 ended in frame 3"));
		EXPECT_EQ(0u, d.sr() & kTUE);

		// Frame 0 is taken out unchecked, so that the next three pops are frames 1 to 3.
		d.popTx();
		EXPECT_EQ((Entry6{0x33, 0x22, 0, 0, 0, 0}), d.popTx().slots[0]);	// the stale TX1 goes out
		EXPECT_EQ((Entry6{0x44, 0x22, 0, 0, 0, 0}), d.popTx().slots[0]);
		EXPECT_EQ((Entry6{0x55, 0x66, 0, 0, 0, 0}), d.popTx().slots[0]);
	}

	TEST(Esai, UnderrunsAreTrackedPerSlot)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(2));
		LogCapture log;
		d.write(kTCR, 0x1);		// slot 0, nothing written
		d.esai().execTX();		// slot 1, nothing written
		d.esai().execTX();		// slot 0 again: already logged
		d.writeTX({1});
		d.esai().execTX();		// slot 1 written: its underrun ends, slot 0's goes on
		d.esai().execTX();		// slot 0, nothing written: still going on

		ASSERT_EQ(4u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[1].find("ESAI transmit underrun in slot 0 from frame 0"));
		EXPECT_NE(std::string::npos, log.lines()[2].find("ESAI transmit underrun in slot 1 from frame 0"));
		EXPECT_NE(std::string::npos, log.lines()[3].find("ESAI transmit underrun in slot 1 ended in frame 1"));

		d.writeTX({2});
		d.esai().execTX();		// slot 1 written again: nothing to report
		d.writeTX({3});
		d.esai().execTX();		// slot 0 written: its underrun ends
		// Frame 2 ends with the written slot 1 and frame 3 opens with the written slot 0. One line
		// is added, for slot 0, whose underrun had lasted since frame 0.
		ASSERT_EQ(5u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[4].find("ESAI transmit underrun in slot 0 ended in frame 3"));
	}

	// A TSR write ignores its value, sets the written mask to the enabled transmitters and
	// replaces the slot's data by zeros. TX0 and TX1 still hold 1 and 2 here, yet neither is sent
	// and no underrun is flagged.
	TEST(Esai, TsrWriteSendsZerosAndCountsAsEverythingWritten)
	{
		Esai56362 d;
		d.writeTX({1, 2});
		d.write(kTCR, 0x3);
		d.popTx();

		LogCapture log;
		d.write(kTSR, 0x123456);
		EXPECT_EQ(0x3u, d.esai().getWrittenMask());
		d.esai().execTX();
		EXPECT_TRUE(log.lines().empty());
		EXPECT_EQ(0u, d.sr() & kTUE);
		EXPECT_EQ((Entry6{0, 0, 0, 0, 0, 0}), d.popTx().slots[0]);
		EXPECT_EQ(0u, d.read(kTSR));	// write-only: the file word stays 0

		// the zeros are for one slot only
		d.writeTX({5, 6});
		d.esai().execTX();
		EXPECT_EQ((Entry6{5, 6, 0, 0, 0, 0}), d.popTx().slots[0]);
	}

	// The comparison is made after each TX write and needs an exact match with the enables. Order
	// 0, 1, 2 gives masks 1, 3, 7 and clears at 3, and the later 7 does not set the status again.
	// Order 2, 0, 1 gives 4, 5, 7 and never meets 3.
	TEST(Esai, TransmitStatusClearsOnlyWhenTheWrittenMaskMatchesTheEnables)
	{
		struct Case
		{
			std::vector<uint32_t> order;
			bool statusCleared;
		};

		const Case cases[] =
		{
			{{0, 1}, true},
			{{0, 1, 2}, true},		// cleared at TX1 already
			{{2, 0, 1}, false},		// TX2 first: the mask never equals TE0|TE1
			{{0}, false},
		};

		Esai56362 d;
		for(const auto& c : cases)
		{
			d.esai().reset();
			// Both registers are written before the enable, so slot 0 goes out without an underrun
			// and each case starts with the plain data flags and an empty written mask.
			d.writeTX({1, 2});
			d.write(kTCR, 0x3);
			ASSERT_EQ(kTDE | kTEDE, d.sr() & (kTDE | kTEDE | kTODE | kTUE));

			for(const auto i : c.order)
				d.write(kTX0 + i, 0x10 + i);
			EXPECT_EQ(c.statusCleared, (d.sr() & kTDE) == 0) << "order of " << c.order.size() << " writes starting with TX" << c.order[0];
		}
	}

	TEST(Esai, TransmitStatusFollowsEvenAndOddSlots)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(2));
		d.writeTX({1});
		d.write(kTCR, 0x1);
		EXPECT_EQ(kTDE | kTEDE | kTFS, d.sr());

		// Writing the only enabled transmitter clears the flags of slot 0 first. Slot 1 then sets
		// TDE with TODE, and TFS is gone because it marks slot 0 only.
		d.writeTX({2});
		d.esai().execTX();
		EXPECT_EQ(kTDE | kTODE, d.sr());
	}

	// At most one data vector is raised per slot, and the first match wins: an underrun with TEIE
	// gives $3c, an even slot with TEDIE gives $3a, then TIE gives $38. An enable whose condition
	// is not met raises nothing itself but lets the next one through.
	TEST(Esai, TransmitInterruptsByPriority)
	{
		struct Case
		{
			TWord tcrBits;
			bool underrun;
			uint32_t slot;			// 0 even, 1 odd
			std::vector<uint32_t> expected;
		};

		const Case cases[] =
		{
			{kTEIE | kTEDIE | kTIE, true, 0, {0x3c}},
			{kTEDIE | kTIE, true, 0, {0x3a}},
			{kTEDIE | kTIE, false, 0, {0x3a}},
			{kTEDIE | kTIE, false, 1, {0x38}},
			{kTEDIE, false, 1, {}},
			{kTIE, false, 0, {0x38}},
			{kTEIE, false, 0, {}},
			{0, true, 0, {}},
		};

		Esai56362 d;
		for(const auto& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "TCR " << std::hex << c.tcrBits << " underrun " << c.underrun << " slot " << c.slot);
			d.esai().reset();
			d.takeInterrupts();
			d.write(kTCCR, slotsPerFrame(2));
			d.writeTX({1});
			d.write(kTCR, 0x1);	// slot 0 goes out at once
			// The enable has already sent slot 0 and left the counter at 1. An even-slot case
			// needs one more slot to finish the frame and bring the counter back to 0.
			if(c.slot == 0)
			{
				d.writeTX({1});
				d.esai().execTX();
			}
			ASSERT_EQ(c.slot, d.esai().getTxSlot());
			// Skipping this write is what makes the underrun: the slot before it emptied the
			// written mask, so the next slot finds TX0 unwritten.
			if(!c.underrun)
				d.writeTX({1});

			d.takeInterrupts();
			// Only interrupt bits are added and TE0 stays as it was. This write therefore neither
			// restarts the frame nor sends a slot, and the vectors checked come from the execTX
			// after it.
			d.write(kTCR, 0x1 | c.tcrBits);
			d.esai().execTX();
			EXPECT_EQ(c.expected, d.pending());
			if(c.tcrBits & kTEIE)
			{
				// Raising $3c clears TUE again. In the TEIE case without an underrun it was never
				// set, so zero holds for both.
				EXPECT_EQ(0u, d.sr() & kTUE);
			}
		}
	}

	// Bit n of an A mask selects slot n and bit n of a B mask selects slot 16 + n, so B = 0x0002
	// activates slot 17. A slot counts as active when it raises a data interrupt. No input is
	// queued in the receive runs, and their active slots still raise one.
	TEST(Esai, SlotsFromSixteenOnAreSelectedByTheBMasks)
	{
		struct Case
		{
			TWord maskA;
			TWord maskB;
			std::vector<uint32_t> activeSlots;	// of an 18-slot frame
		};

		const Case cases[] =
		{
			{0x0000, 0x0002, {17}},
			{0x0000, 0x0001, {16}},
			{0x8001, 0x0000, {0, 15}},
			{0x0000, 0xfffc, {}},	// bits beyond the frame select nothing
		};

		for(const bool transmit : {true, false})
		{
			for(const auto& c : cases)
			{
				SCOPED_TRACE(testing::Message() << (transmit ? "transmit" : "receive") << std::hex << " A " << c.maskA << " B " << c.maskB);
				Esai56362 d;
				d.write(transmit ? kTCCR : kRCCR, slotsPerFrame(18));
				// The masks go in before the enable, because transmit slot 0 is sent within the
				// TCR write and would otherwise use the old masks.
				d.write(transmit ? kTSMA : 0xffffbb, c.maskA);
				d.write(transmit ? kTSMB : 0xffffbc, c.maskB);
				if(transmit)
				{
					d.write(kTCR, 0x1 | kTIE);	// slot 0 at once
				}
				else
				{
					d.write(kRCR, 0x1 | kRIE);
					d.esai().execRX();
				}

				std::vector<uint32_t> active;
				for(uint32_t slot = 0; slot < 18; ++slot)
				{
					// Slot 0 was already run during the setup above, so the first pass only looks
					// at what it raised.
					if(slot)
					{
						if(transmit)
							d.esai().execTX();
						else
							d.esai().execRX();
					}
					if(!d.pending().empty())
						active.push_back(slot);
					// Draining after each slot ties a vector to the slot that raised it; a
					// leftover would make the next slot look active too.
					d.takeInterrupts();
				}
				EXPECT_EQ(c.activeSlots, active);
			}
		}
	}

	TEST(Esai, LastSlotInterruptAtEveryFrameEnd)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(3));
		d.write(kTCR, 0x1 | kTLIE);
		for(int i = 0; i < 8; ++i)
			d.esai().execTX();
		// 9 slots of 3: three frames
		EXPECT_EQ(3u, d.countPending(0x3e));
		EXPECT_EQ(3u, d.esai().getAudioOutputs().size());
	}

	// With both masks zero the slots still count, set TFS and complete a frame, but TX data is not
	// copied and TIE stays silent. The 9 written below is not sent, and the frame repeats the 7
	// and 8 of the one before. Only the last-slot vector is raised.
	TEST(Esai, InactiveSlotsAdvanceAndEmitFramesWithoutDataInterrupts)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(2));
		d.writeTX({7});
		d.write(kTCR, 0x1);
		d.writeTX({8});
		d.esai().execTX();
		ASSERT_EQ(1u, d.esai().getAudioOutputs().size());
		d.popTx();

		d.write(kTSMA, 0);
		d.write(kTSMB, 0);
		d.takeInterrupts();
		d.write(kTCR, 0x1 | kTLIE | kTIE);
		d.writeTX({9});

		d.esai().execTX();
		EXPECT_NE(0u, d.sr() & kTFS);
		EXPECT_EQ(1u, d.esai().getTxSlot());
		d.esai().execTX();
		EXPECT_EQ(0u, d.sr() & kTFS);
		EXPECT_EQ(0u, d.esai().getTxSlot());

		ASSERT_EQ(1u, d.esai().getAudioOutputs().size());
		const auto f = d.popTx();
		EXPECT_EQ(2u, f.count);
		EXPECT_EQ((Entry6{7, 0, 0, 0, 0, 0}), f.slots[0]);	// what the last frame left
		EXPECT_EQ((Entry6{8, 0, 0, 0, 0, 0}), f.slots[1]);
		EXPECT_EQ((std::vector<uint32_t>{0x3e}), d.pending());
	}

	// Only a changed slot count restarts the frame. The two slots already sent are dropped, not
	// queued as a short frame, and the next three slots make a full frame of the new length.
	TEST(Esai, SlotCountChangeRestartsTheFrameWithoutEmittingIt)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(4));
		d.write(kTCR, 0x1);
		d.esai().execTX();
		ASSERT_EQ(2u, d.esai().getTxSlot());

		// 0x600 | 0x1ff changes only bits below bit 9, where the slot count starts.
		d.write(kTCCR, slotsPerFrame(4) | 0x1ff);	// other fields only
		EXPECT_EQ(2u, d.esai().getTxSlot());

		d.write(kTCCR, slotsPerFrame(3));
		EXPECT_EQ(0u, d.esai().getTxSlot());
		EXPECT_TRUE(d.esai().getAudioOutputs().empty());

		for(int i = 0; i < 3; ++i)
			d.esai().execTX();
		ASSERT_EQ(1u, d.esai().getAudioOutputs().size());
		EXPECT_EQ(3u, d.popTx().count);
	}

	// The receive side follows the same rule: a write that keeps the count of 4 leaves the slot at
	// 2, and a change to 2 slots sends it back to 0.
	TEST(Esai, ReceiveSlotCountChangeRestartsAtSlotZero)
	{
		Esai56362 d;
		d.write(kRCCR, slotsPerFrame(4));
		d.write(kRCR, 0x1);
		d.pushRx({{1, 0, 0, 0}});
		d.esai().execRX();
		d.esai().execRX();
		ASSERT_EQ(2u, d.esai().getRxSlot());
		d.write(kRCCR, slotsPerFrame(4) | 0x100);
		EXPECT_EQ(2u, d.esai().getRxSlot());
		d.write(kRCCR, slotsPerFrame(2));
		EXPECT_EQ(0u, d.esai().getRxSlot());
	}

	// Turning the transmitters off freezes the slot counter at 1 rather than resetting it. The
	// restart belongs to the enable from none, so the 1 sent before the pause never reaches the
	// queue and the frame holds 2 and 3.
	TEST(Esai, ReenablingTransmittersDropsThePartialFrame)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(2));
		d.writeTX({1});
		d.write(kTCR, 0x1);
		ASSERT_EQ(1u, d.esai().getTxSlot());

		d.write(kTCR, 0);
		EXPECT_EQ(1u, d.esai().getTxSlot());
		d.esai().execTX();	// nothing while disabled
		EXPECT_EQ(1u, d.esai().getTxSlot());

		d.writeTX({2});
		d.write(kTCR, 0x1);	// restarts at slot 0 and sends it at once
		EXPECT_EQ(1u, d.esai().getTxSlot());
		d.writeTX({3});
		d.esai().execTX();
		ASSERT_EQ(1u, d.esai().getAudioOutputs().size());
		const auto f = d.popTx();
		EXPECT_EQ(2u, f.slots[0][0]);
		EXPECT_EQ(3u, f.slots[1][0]);
	}

	// The last clock value shows whether a TCR or RCR write restarted the clock: it takes the
	// current time only when the transmitter or receiver enables change. An immediate slot needs
	// more, namely that no transmitter was enabled before.
	TEST(Esai, EnableRuleRestartsTheClockAndSendsTheFirstSlotOnce)
	{
		Esai56362 d;
		d.setNow(500);
		d.write(kTCR, 0x1);
		EXPECT_EQ(500u, d.clock().getLastClock());
		EXPECT_EQ(1u, d.esai().getAudioOutputs().size());

		// other TCR bits: no restart, no slot
		d.setNow(900);
		d.write(kTCR, 0x1 | kTIE);
		EXPECT_EQ(500u, d.clock().getLastClock());
		EXPECT_EQ(1u, d.esai().getAudioOutputs().size());

		// another transmitter while one runs: restart, but no immediate slot
		d.write(kTCR, 0x3 | kTIE);
		EXPECT_EQ(900u, d.clock().getLastClock());
		EXPECT_EQ(1u, d.esai().getAudioOutputs().size());

		// receivers restart the clock and take no slot
		d.setNow(1200);
		d.write(kRCR, 0x1);
		EXPECT_EQ(1200u, d.clock().getLastClock());
		EXPECT_EQ(0u, d.esai().getRxSlot());
	}

	TEST(Esai, ReceiveEnableRule)
	{
		struct Case
		{
			TWord second;			// RCR written while RE0 runs at receive slot 1
			TWord third;			// and then this
			uint32_t expectedSlot;
			uint64_t expectedLastClock;
		};

		const Case cases[] =
		{
			{0x1 | kRIE, 0x1 | kRIE, 1, 100},	// other bits: no restart
			{0x3, 0x3, 1, 300},					// another receiver: the clock restarts, the frame goes on
			{0x0, 0x0, 1, 300},					// all off: the clock restarts, the slot stays
			{0x0, 0x1, 0, 300},					// on again from none: the frame starts over
		};

		for(const auto& c : cases)
		{
			SCOPED_TRACE(testing::Message() << std::hex << "RCR " << c.second << " then " << c.third);
			Esai56362 d;
			d.write(kRCCR, slotsPerFrame(2));
			// Enabling at 100 stamps the clock. If it still reads 100 after the writes at 300,
			// neither of them restarted it.
			d.setNow(100);
			d.write(kRCR, 0x1);
			d.esai().execRX();
			ASSERT_EQ(1u, d.esai().getRxSlot());

			d.setNow(300);
			d.write(kRCR, c.second);
			d.write(kRCR, c.third);
			EXPECT_EQ(c.expectedSlot, d.esai().getRxSlot());
			EXPECT_EQ(c.expectedLastClock, d.clock().getLastClock());
		}
	}

	// Turning the transmitters off forgets a running underrun without an end line, so the next
	// short slot counts as a new one. Two one-slot frames went out before the pause, hence frame 2
	// in the second message.
	TEST(Esai, UnderrunIsLoggedAgainAfterTheTransmittersWereOff)
	{
		Esai56362 d;
		LogCapture log;
		d.write(kTCR, 0x1);		// slot 0 at once, nothing written
		d.esai().execTX();		// still not written: no second line
		EXPECT_EQ(1u, countLines(log.lines(), "ESAI transmit underrun in slot 0 from frame 0"));

		d.write(kTCR, 0);
		d.write(kTCR, 0x1);
		EXPECT_EQ(1u, countLines(log.lines(), "ESAI transmit underrun in slot 0 from frame 2"));
		EXPECT_EQ(0u, countLines(log.lines(), "ended"));
	}

	// The immediate slot depends on the clock being enabled. With the clock stopped, the TCR write
	// neither moves the slot counter nor queues a frame.
	TEST(Esai, StoppedClockTakesNoImmediateSlot)
	{
		Esai56362 d;
		d.clock().setEnabled(false);
		d.write(kTCR, 0x1);
		EXPECT_TRUE(d.esai().getAudioOutputs().empty());
		EXPECT_EQ(0u, d.esai().getTxSlot());
	}

	TEST(Esai, ControlRegisterWritesAreLogged)
	{
		Esai56362 d;
		LogCapture log;
		// The log shows the value as written, whereas the register keeps only bits 0 to 2 and 6 to
		// 8, so 0xffffff reads back as 0x1c7.
		d.write(kSAICR, 0xffffff);
		d.write(kTCR, 0x000100);
		d.write(kRCR, 0x000200);
		d.write(kTCCR, 0x000400);
		d.write(kRCCR, 0x000800);
		ASSERT_EQ(5u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("Write ESAI CR ffffff"));
		EXPECT_NE(std::string::npos, log.lines()[1].find("Write ESAI TCR 000100"));
		EXPECT_NE(std::string::npos, log.lines()[2].find("Write ESAI RCR 000200"));
		EXPECT_NE(std::string::npos, log.lines()[3].find("Write ESAI TCCR 000400"));
		EXPECT_NE(std::string::npos, log.lines()[4].find("Write ESAI RCCR 000800"));
		EXPECT_EQ(0x1c7u, d.read(kSAICR));
		EXPECT_EQ(0x100u, d.read(kTCR));
		EXPECT_EQ(0x200u, d.read(kRCR));
		EXPECT_EQ(0x400u, d.read(kTCCR));
		EXPECT_EQ(0x800u, d.read(kRCCR));
	}

	TEST(Esai, ReceiveSlotsHandOutTheQueuedFrame)
	{
		Esai56362 d;
		d.write(kRCCR, slotsPerFrame(2));
		d.write(kRCR, 0x3);
		d.pushRx({{1, 2, 3, 4}, {5, 6, 7, 8}});
		d.pushRx({{9, 10, 11, 12}});

		// The data flags fall only when all enabled receivers have been read, here RX0 and RX1.
		// RFS marks slot 0 and outlasts the reads until slot 1 replaces the status.
		d.esai().execRX();
		EXPECT_EQ(kRDF | kREDF | kRFS, d.sr());
		EXPECT_EQ(1u, d.read(kRX0));
		EXPECT_EQ(kRDF | kREDF | kRFS, d.sr());
		EXPECT_EQ(2u, d.read(kRX0 + 1));
		EXPECT_EQ(kRFS, d.sr());	// both enabled receivers read
		EXPECT_EQ(0u, d.read(kRX0 + 2));	// disabled receiver

		d.esai().execRX();
		EXPECT_EQ(kRDF | kRODF, d.sr());
		EXPECT_EQ(5u, d.read(kRX0));
		EXPECT_EQ(6u, d.read(kRX0 + 1));

		// the next frame has one slot only: slot 1 leaves the receivers as they are
		d.esai().execRX();
		EXPECT_EQ(9u, d.read(kRX0));
		EXPECT_EQ(10u, d.read(kRX0 + 1));
		d.esai().execRX();
		EXPECT_EQ(9u, d.read(kRX0));
		EXPECT_EQ(10u, d.read(kRX0 + 1));
		EXPECT_EQ(2u, d.esai().getRxFrameCount());
		EXPECT_EQ(2u, d.esai().getRxFrameCounter());
	}

	// Overrun means that a new word arrived while the data flag was still set. With REIE it raises
	// $34 in place of the data vector, and raising it clears ROE; with RIE alone $30 is raised and
	// ROE stays until the receiver is read.
	TEST(Esai, MissedReceiveWordSetsOverrunAndRaisesTheExceptionOnce)
	{
		Esai56362 d;
		d.write(kRCR, 0x1 | kREIE | kRIE);
		d.pushRx({{1, 0, 0, 0}});
		d.pushRx({{2, 0, 0, 0}});
		d.pushRx({{3, 0, 0, 0}});

		d.esai().execRX();
		EXPECT_EQ((std::vector<uint32_t>{0x30}), d.pending());
		d.takeInterrupts();

		d.esai().execRX();	// RX0 was never read
		EXPECT_EQ((std::vector<uint32_t>{0x34}), d.pending());
		EXPECT_EQ(0u, d.sr() & kROE);	// cleared by raising $34
		d.takeInterrupts();

		// RE0 is unchanged, so this write only removes the exception enable. RX0 is still unread,
		// which makes the third frame overrun as well.
		d.write(kRCR, 0x1 | kRIE);
		d.esai().execRX();
		EXPECT_NE(0u, d.sr() & kROE);
		EXPECT_EQ((std::vector<uint32_t>{0x30}), d.pending());
		EXPECT_EQ(3u, d.read(kRX0));
		EXPECT_EQ(0u, d.sr() & (kROE | kRDF | kREDF | kRODF));
	}

	// RIE is off, so the odd slot 1 has nothing to raise, and the one vector pending at the end
	// comes from slot 0.
	TEST(Esai, ReceiveEvenDataInterruptOnEvenSlotsOnly)
	{
		Esai56362 d;
		d.write(kRCCR, slotsPerFrame(2));
		d.write(kRCR, 0x1 | kREDIE);
		d.pushRx({{1, 0, 0, 0}, {2, 0, 0, 0}});
		d.esai().execRX();
		d.read(kRX0);
		d.esai().execRX();
		EXPECT_EQ((std::vector<uint32_t>{0x32}), d.pending());
	}

	// $36 needs RLIE, a non-zero mode field and at least two slots. Either mode bit is enough, as
	// the last case shows with bit 9 in place of bit 8.
	TEST(Esai, ReceiveLastSlotOnlyInNetworkModeWithMoreThanOneSlot)
	{
		struct Case
		{
			uint32_t slots;
			TWord rcrBits;
			size_t expected;	// raises in 4 frames
		};

		const Case cases[] =
		{
			{1, kRLIE | kRMOD1, 0},
			{2, kRLIE | kRMOD1, 4},
			{2, kRLIE, 0},
			{2, kRMOD1, 0},
			{3, kRLIE | (2u << 8), 4},
		};

		Esai56362 d;
		for(const auto& c : cases)
		{
			SCOPED_TRACE(testing::Message() << c.slots << " slots, RCR bits " << std::hex << c.rcrBits);
			d.esai().reset();
			d.takeInterrupts();
			d.write(kRCCR, slotsPerFrame(c.slots));
			d.write(kRCR, 0x1 | c.rcrBits);
			for(int f = 0; f < 4; ++f)
			{
				// The queued frame has one slot whatever the programmed count is. The slots after
				// it still advance, so the last-slot interrupt and the frame count do not depend
				// on how much data came in.
				d.pushRx({{1, 0, 0, 0}});
				for(uint32_t s = 0; s < c.slots; ++s)
				{
					d.esai().execRX();
					d.read(kRX0);
				}
			}
			EXPECT_EQ(c.expected, d.countPending(0x36));
			EXPECT_EQ(4u, d.esai().getRxFrameCount());
		}
	}

	// The core takes pending vectors oldest first, so the order within one frame sync decides which
	// handler the program runs first: transmit before receive, the transmit frame end before the
	// transmit data, the receive data before the receive frame end.
	TEST(Esai, InterruptsOfOneFrameSyncComeInSlotOrder)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(2));
		d.write(kRCCR, slotsPerFrame(2));
		d.write(kRCR, 0x1 | kRIE | kRLIE | kRMOD1);
		d.pushRx({{1, 0, 0, 0}, {2, 0, 0, 0}});
		d.pushRx({{3, 0, 0, 0}, {4, 0, 0, 0}});

		d.write(kTCR, 0x1 | kTIE | kTLIE);	// transmit slot 0 goes out at once
		EXPECT_EQ((std::vector<uint32_t>{0x38}), d.pending());
		d.takeInterrupts();

		const std::vector<uint32_t> expected[] =
		{
			{0x3e, 0x38, 0x30},		// transmit slot 1 (last), receive slot 0
			{0x38, 0x30, 0x36},		// transmit slot 0, receive slot 1 (last)
			{0x3e, 0x38, 0x30},
			{0x38, 0x30, 0x36},
		};

		for(uint64_t k = 1; k <= 4; ++k)
		{
			SCOPED_TRACE(testing::Message() << "frame sync " << k);
			// One step of kDefaultCyclesPerSample makes exactly one frame sync due, and exec
			// returns the same number as the time until the next. Each sync runs one transmit and
			// one receive slot.
			d.setNow(k * EsxiClock::kDefaultCyclesPerSample);
			EXPECT_EQ(EsxiClock::kDefaultCyclesPerSample, d.clock().exec());
			EXPECT_EQ(expected[k - 1], d.pending());
			d.takeInterrupts();
		}
		// Transmit had five slots, one in the TCR write and four syncs, which is two whole frames
		// and one slot over. Receive had four slots, which is two frames.
		EXPECT_EQ(2u, d.esai().getTxFrameCount());
		EXPECT_EQ(2u, d.esai().getRxFrameCount());
	}

	TEST(Esai, ReceiversWithoutTransmittersNeverWaitForAnEmptyQueue)
	{
		Esai56362 d;
		d.write(kRCR, 0x1);
		d.pushRx({{0x42, 0, 0, 0}});

		LogCapture log;
		// four frame syncs through the peripheral service, with one input frame queued
		for(uint64_t k = 1; k <= 4; ++k)
		{
			d.setNow(k * EsxiClock::kDefaultCyclesPerSample);
			d.periph.exec();
		}

		// The frame count rises with each completed frame, the frame counter only with frames
		// taken from the queue. Syncs 2 to 4 find the queue empty, so the values are 4 and 1, and
		// the message appears just for the first of them.
		EXPECT_EQ(4u, d.esai().getRxFrameCount());
		EXPECT_EQ(1u, d.esai().getRxFrameCounter());	// only the queued frame was taken
		EXPECT_EQ(0x42u, d.read(kRX0));					// the receivers keep their last word
		EXPECT_EQ(1u, countLines(log.lines(), "Audio input queue empty"));
		EXPECT_TRUE(d.esai().getAudioOutputs().empty());

		// fed again, then starved again: one more line
		d.pushRx({{0x43, 0, 0, 0}});
		d.setNow(5 * EsxiClock::kDefaultCyclesPerSample);
		d.periph.exec();
		EXPECT_EQ(0x43u, d.read(kRX0));
		d.setNow(6 * EsxiClock::kDefaultCyclesPerSample);
		d.periph.exec();
		EXPECT_EQ(2u, countLines(log.lines(), "Audio input queue empty"));
	}

	// A finished frame that finds no room is dropped, so the queue size stays put. The frame count
	// still goes up to 2 while the counter of queued frames stays 0. The message comes once for
	// the two drops in a row.
	TEST(Esai, FullTransmitQueueDropsTheFrameInsteadOfWaiting)
	{
		Esai56362 d;
		auto& q = d.esai().getAudioOutputs();
		Audio::TxFrame filler{};
		filler.count = 1;
		for(size_t i = 0; i < Audio::kQueueCapacity; ++i)
			q.push_back(filler);
		ASSERT_TRUE(q.full());

		LogCapture log;
		d.writeTX({1});
		d.write(kTCR, 0x1);
		d.writeTX({2});
		d.esai().execTX();
		EXPECT_EQ(Audio::kQueueCapacity, q.size());
		EXPECT_EQ(2u, d.esai().getTxFrameCount());
		EXPECT_EQ(0u, d.esai().getTxFrameCounter());
		EXPECT_EQ(1u, countLines(log.lines(), "Audio output queue full"));

		// Removing one frame makes room for exactly one, so the next frame is queued, fills the
		// queue again and is the first to be counted.
		q.pop_front();
		d.writeTX({3});
		d.esai().execTX();
		EXPECT_EQ(Audio::kQueueCapacity, q.size());
		EXPECT_EQ(1u, d.esai().getTxFrameCounter());
	}

	TEST(Esai, QueuesHoldTheirFullCapacityAllocatedOnce)
	{
		Esai56362 d;
		EXPECT_EQ(32768u, Audio::RxQueue::capacity());
		EXPECT_EQ(32768u, Audio::TxQueue::capacity());
		// Only the address of the front element is used, as the queue is still empty. An unchanged
		// address after 100 pushes shows that the storage did not move.
		const auto* first = &d.esai().getAudioOutputs().front();
		Audio::TxFrame f{};
		for(int i = 0; i < 100; ++i)
			d.esai().getAudioOutputs().push_back(f);
		EXPECT_EQ(first, &d.esai().getAudioOutputs().front());
	}

	TEST(Esai, PendingInterruptsOfTheInterfaceAreFound)
	{
		struct Case
		{
			uint32_t vector;
			bool expected;
		};
		// The interface owns vectors $30 to $3e, so $2e and $40 test just outside both ends. The
		// $60 injected first in each case must neither count as a match nor hide one queued behind
		// it.
		const Case cases[] = {{0x2e, false}, {0x30, true}, {0x36, true}, {0x3e, true}, {0x40, false}, {0x60, false}};

		Esai56362 d;
		for(const auto& c : cases)
		{
			d.takeInterrupts();
			EXPECT_FALSE(d.esai().hasPendingInterrupts());
			d.dsp->injectInterrupt(0x60);
			d.dsp->injectInterrupt(c.vector);
			EXPECT_EQ(c.expected, d.esai().hasPendingInterrupts()) << "vector " << std::hex << c.vector;
		}
	}

	TEST(Esai, ResetClearsRegistersButKeepsTheQueues)
	{
		Esai56362 d;
		d.write(kTCCR, slotsPerFrame(2));
		d.write(kTSMA, 0x5);
		d.write(kTSMB, 0x6);
		d.write(0xffffbb, 0x7);	// RSMA
		d.write(0xffffbc, 0x8);	// RSMB
		d.writeTX({1, 2});
		d.write(kTCR, 0x3 | kTIE);
		d.write(kRCR, 0x1);
		d.pushRx({{1, 0, 0, 0}});
		d.pushRx({{2, 0, 0, 0}});
		d.esai().execRX();
		d.esai().execTX();
		// Two transmit slots made one output frame, and one of the two input frames was taken, so
		// each queue holds one frame when the reset comes.
		ASSERT_EQ(1u, d.esai().getAudioOutputs().size());

		d.esai().reset();
		EXPECT_EQ(0u, d.sr());
		EXPECT_EQ(0u, d.read(kTCR));
		EXPECT_EQ(0u, d.read(kRCR));
		EXPECT_EQ(0u, d.read(kTCCR));
		// The four slot masks come out of reset with all 16 bits set, so slots are active again by
		// default. The other registers read here go to zero.
		for(TWord a = kTSMA; a <= 0xffffbc; ++a)
			EXPECT_EQ(0xffffu, d.read(a)) << std::hex << "X:$" << a;
		EXPECT_EQ(0u, d.esai().getTxSlot());
		EXPECT_EQ(0u, d.esai().getTxFrameCount());
		EXPECT_EQ(0u, d.esai().getRxFrameCount());
		EXPECT_EQ(0u, d.esai().getWrittenMask());
		EXPECT_EQ(1u, d.esai().getAudioOutputs().size());
		EXPECT_EQ(1u, d.esai().getAudioInputs().size());

		// Enabling a receiver takes no slot, so RX0 shows the reset value and not the 1 received
		// before the reset.
		d.write(kRCR, 0x1);
		EXPECT_EQ(0u, d.read(kRX0));
	}

	TEST(Esai, SymbolsForBothAreas)
	{
		Esai56362 d;
		auto& dis = d.dsp->getDisassembler();
		// Only the Y names are added here; the X names have to be present already from the setup
		// of the core. A missing entry makes at() throw, which fails the test.
		Esai::setSymbols(dis, MemArea_Y);

		using ST = Disassembler::SymbolType;
		const auto& x = dis.getSymbols(ST::X);
		const auto& y = dis.getSymbols(ST::Y);
		const auto& p = dis.getSymbols(ST::P);

		const std::pair<TWord, const char*> xNames[] =
		{
			{0xffffa0, "M_TX0"}, {0xffffa5, "M_TX5"}, {0xffffa6, "M_TSR"}, {0xffffa8, "M_RX0"}, {0xffffab, "M_RX3"},
			{0xffffb3, "M_SAISR"}, {0xffffb4, "M_SAICR"}, {0xffffb5, "M_TCR"}, {0xffffb6, "M_TCCR"}, {0xffffb7, "M_RCR"},
			{0xffffb8, "M_RCCR"}, {0xffffb9, "M_TSMA"}, {0xffffba, "M_TSMB"}, {0xffffbb, "M_RSMA"}, {0xffffbc, "M_RSMB"},
			{0xffffbd, "M_PDRC"}, {0xffffbe, "M_PRRC"}, {0xffffbf, "M_PCRC"},
		};
		for(const auto& [a, n] : xNames)
			EXPECT_EQ(n, x.at(a));

		// The Y registers lie 0x20 below their X counterparts, so TX0 moves from 0xffffa0 to
		// 0xffff80. The vectors of the second interface lie 0x40 above, $30 becoming $70.
		const std::pair<TWord, const char*> yNames[] =
		{
			{0xffff80, "M_TX0_1"}, {0xffff86, "M_TSR_1"}, {0xffff88, "M_RX0_1"}, {0xffff93, "M_SAISR_1"},
			{0xffff9c, "M_RSMB_1"}, {0xffff9d, "M_PDRE"}, {0xffff9e, "M_PRRE"}, {0xffff9f, "M_PCRE"},
		};
		for(const auto& [a, n] : yNames)
			EXPECT_EQ(n, y.at(a));

		EXPECT_EQ("int_ESAI_ReceiveData", p.at(0x30));
		EXPECT_EQ("int_ESAI_ReceiveLastSlot", p.at(0x36));
		EXPECT_EQ("int_ESAI_TransmitLastSlot", p.at(0x3e));
		EXPECT_EQ("int_ESAI1_ReceiveData", p.at(0x70));
		EXPECT_EQ("int_ESAI1_TransmitDataException", p.at(0x7c));

		// Bit names are found by register address and then by mask. Whole fields are listed beside
		// single bits, such as M_TDC with 0x3e00, which is how a 24-bit register comes to 27
		// names.
		const auto& xb = dis.getBitSymbols(ST::X);
		EXPECT_EQ("M_RHCKD", xb.at(0xffffb8).at(0x800000));
		EXPECT_EQ("M_TDC", xb.at(0xffffb6).at(0x3e00));
		EXPECT_EQ("M_TPM0", xb.at(0xffffb6).at(0x1));
		EXPECT_EQ(27u, xb.at(0xffffb6).size());
		EXPECT_EQ(27u, xb.at(0xffffb8).size());
		EXPECT_EQ("M_RSWS", xb.at(0xffffb7).at(0x7c00));
		EXPECT_EQ(23u, xb.at(0xffffb7).size());
		EXPECT_EQ("M_PADC", xb.at(0xffffb5).at(0x20000));
		EXPECT_EQ("M_TEM", xb.at(0xffffb5).at(0x3f));
		EXPECT_EQ(26u, xb.at(0xffffb5).size());
		EXPECT_EQ("M_TDE", xb.at(0xffffb3).at(0x8000));
		EXPECT_EQ(13u, xb.at(0xffffb3).size());

		const auto& yb = dis.getBitSymbols(ST::Y);
		EXPECT_EQ("M_TE0", yb.at(0xffff95).at(0x1));
		EXPECT_EQ("M_RE3", yb.at(0xffff97).at(0x8));
		EXPECT_EQ("M_IF0", yb.at(0xffff93).at(0x1));
		EXPECT_EQ("M_RPSR", yb.at(0xffff98).at(0x100));
		EXPECT_EQ("M_TPSR", yb.at(0xffff96).at(0x100));
	}

	// The registered id can be injected like a vector. Taking it must leave nothing pending, so
	// the function raises no interrupt of its own.
	TEST(Esai, RegistersAnIdleInterruptFunctionWithTheCore)
	{
		Esai56362 d;
		EXPECT_GE(d.esai().getInterruptFuncId(), DSP::kFirstInterruptFuncId);
		d.dsp->injectInterrupt(d.esai().getInterruptFuncId());
		d.takeInterrupts();
		EXPECT_FALSE(d.dsp->hasPendingInterrupts());
	}

	TEST(Esai, DmaChannelRefillsTheTransmitterAfterEverySlot)
	{
		Esai56362 d;
		for(TWord i = 0; i < 4; ++i)
			d.dsp->memWrite(MemArea_X, 0x200 + i, 0x100 + i);

		// In the control word below, bits 4 up hold the source mode and bits 7 up the destination
		// mode: 5 steps the address after each word and 4 keeps it. The count register holds the
		// number of words less one.
		d.write(0xffffef, 0x000200);	// DSR0
		d.write(0xffffee, kTX0);		// DDR0
		d.write(0xffffed, 3);			// DCO0: four words
		// DE, one word per request of source 12 (ESAI transmit), X:$200 upward to the fixed TX0
		d.write(0xffffec, 0x800000 | (1u << 19) | (12u << 11) | (4u << 7) | (5u << 4));

		d.write(kTCR, 0x1);	// slot 0 sends the empty TX0, then the channel refills it
		for(int i = 0; i < 5; ++i)
			d.esai().execTX();

		// Each slot sends what the channel stored after the slot before, so the first one is 0.
		// The fourth word ends the block; TX0 is not refilled after that and 0x103 goes out twice.
		const TWord expected[] = {0, 0x100, 0x101, 0x102, 0x103, 0x103};
		ASSERT_EQ(6u, d.esai().getAudioOutputs().size());
		for(const TWord e : expected)
			EXPECT_EQ(e, d.popTx().slots[0][0]);

		EXPECT_EQ(3u, d.read(0xffffed));				// DCO back at its armed value
		EXPECT_EQ(0u, d.read(0xffffec) & 0x800000);	// the block end cleared DE
	}

	// The channel reads RX0 within the execRX call that filled it, which clears RDF before the
	// next frame can overrun. The modes are the reverse of the transmit case: the source stays at
	// RX0 and the destination steps.
	TEST(Esai, DmaChannelEmptiesTheReceiverEverySlot)
	{
		Esai56362 d;
		d.write(0xffffef, kRX0);		// DSR0
		d.write(0xffffee, 0x000300);	// DDR0
		d.write(0xffffed, 2);			// three words
		// DE, one word per request of source 11 (ESAI receive), fixed RX0 to X:$300 upward
		d.write(0xffffec, 0x800000 | (1u << 19) | (11u << 11) | (5u << 7) | (4u << 4));

		d.write(kRCR, 0x1);
		for(TWord f = 0; f < 3; ++f)
		{
			d.pushRx({{0x500 + f, 0, 0, 0}});
			d.esai().execRX();
			EXPECT_EQ(0u, d.sr() & kRDF) << "the channel read RX0 in frame " << f;
		}
		for(TWord i = 0; i < 3; ++i)
			EXPECT_EQ(0x500 + i, d.memory.get(MemArea_X, 0x300 + i));
	}
}
