/*
 * Checks the SHI's registers as a DSP program sees them, through read and write on a DeviceCore's
 * peripheral. HCSR mixes writable control bits with status: bit 0 enables the interface, bit 11
 * enables the transmit interrupt and bit 15 reports an empty transmit register. A write to HTX
 * clears bit 15, and a reset or a switch from enabled to disabled sets it again. A control write
 * may raise an interrupt at once, which takeInterrupts returns as a vector address.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device_fixture.h"

namespace dsp56k::test
{
	TEST(Shi, IdleAfterConstructionAndReset)
	{
		DeviceCore c;
		SHI& shi = c.periph.shi;
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x8000u);

		shi.write(SHI::kHCKR, 0x123);
		shi.write(SHI::kHSAR, 0x456);
		shi.write(SHI::kHCSR, 0x21);
		// Filling the transmit register clears bit 15, so HCSR reads 0x21 below and not 0x8021.
		shi.write(SHI::kHTX, 0x789);
		EXPECT_EQ(shi.read(SHI::kHCKR), 0x123u);
		EXPECT_EQ(shi.read(SHI::kHSAR), 0x456u);
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x21u);
		EXPECT_EQ(shi.read(SHI::kHTX), 0u);	// write-only
		EXPECT_EQ(shi.getHTX(), 0x789u);

		shi.reset();
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x8000u);
		EXPECT_EQ(shi.read(SHI::kHCKR), 0u);
		EXPECT_EQ(shi.read(SHI::kHSAR), 0u);
		EXPECT_EQ(shi.getHTX(), 0u);
		EXPECT_EQ(shi.getFifoCount(), 0u);

		// the set's reset reaches it
		shi.write(SHI::kHCSR, 0x1);
		c.dsp->resetHW();
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x8000u);
	}

	TEST(Shi, TransmitInterruptWhileTheTransmitRegisterIsEmpty)
	{
		DeviceCore c;
		SHI& shi = c.periph.shi;

		shi.write(SHI::kHCSR, 0x0801);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x40});
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x8801u);

		shi.write(SHI::kHTX, 0x123456);
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x0801u);
		// The same control value raised 0x40 before; with the register filled it raises nothing.
		shi.write(SHI::kHCSR, 0x0801);
		EXPECT_TRUE(c.takeInterrupts().empty());

		// enable alone, or the interrupt alone, raises nothing
		DeviceCore d;
		d.periph.shi.write(SHI::kHCSR, 0x0001);
		// This write clears the enable bit again, so the two bits are never set together.
		d.periph.shi.write(SHI::kHCSR, 0x0800);
		EXPECT_TRUE(d.takeInterrupts().empty());
	}

	TEST(Shi, DisablingEmptiesTheInterface)
	{
		DeviceCore c;
		SHI& shi = c.periph.shi;
		shi.write(SHI::kHCSR, 0x0001);
		shi.write(SHI::kHTX, 0x42);
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x0001u);

		shi.write(SHI::kHCSR, 0x0020);
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x8020u);
		EXPECT_EQ(shi.getHTX(), 0u);
		EXPECT_EQ(shi.getFifoCount(), 0u);

		// a write with the interface already disabled leaves the transmit state alone
		shi.write(SHI::kHTX, 0x43);
		shi.write(SHI::kHCSR, 0x0000);
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x0000u);
		EXPECT_EQ(shi.getHTX(), 0x43u);
	}

	TEST(Shi, StatusBitsCannotBeWritten)
	{
		DeviceCore c;
		SHI& shi = c.periph.shi;
		// Of the low 16 bits only bit 14 reads back clear, and bits 16 to 23 are dropped: 0xffffff
		// becomes 0xbfff.
		shi.write(SHI::kHCSR, 0xffffff);
		// control bits as written, transmit empty kept; the FIFO is empty so no receive bits and no receive
		// interrupt, but enable + transmit interrupt + empty raise the transmit interrupt
		EXPECT_EQ(shi.read(SHI::kHCSR), 0xbfffu);
		EXPECT_EQ(c.takeInterrupts(), std::vector<uint32_t>{0x40});

		// The write itself marks the register as filled, even with the value 0, so bit 15 is clear
		// before the next write tries to set it.
		shi.write(SHI::kHTX, 0);
		shi.write(SHI::kHCSR, 0xffc000 | 0x1);
		EXPECT_EQ(shi.read(SHI::kHCSR), 0x0001u);
	}

	TEST(Shi, EmptyReceiveRegisterReadsZero)
	{
		DeviceCore c;
		SHI& shi = c.periph.shi;
		for(const TWord mode : {0x1000u, 0x2000u, 0x3000u})
		{
			shi.write(SHI::kHCSR, 0x21 | mode);
			EXPECT_TRUE(c.takeInterrupts().empty()) << mode;
		}
		// The state left by the last pass of the loop, with both mode bits set; neither reading
		// nor writing HRX may change it.
		const TWord before = shi.read(SHI::kHCSR);
		EXPECT_EQ(shi.read(SHI::kHRX), 0u);
		EXPECT_EQ(shi.read(SHI::kHCSR), before);

		shi.write(SHI::kHRX, 0x777);
		EXPECT_EQ(shi.read(SHI::kHRX), 0u);
		EXPECT_EQ(shi.read(SHI::kHCSR), before);
	}

	TEST(Shi, SymbolNames)
	{
		DeviceCore c;
		Disassembler d(c.dsp->getOpcodes());
		SHI::setSymbols(d);
		const auto& x = d.getSymbols(Disassembler::SymbolType::X);
		EXPECT_EQ(x.at(0xffff90), "M_HCKR");
		EXPECT_EQ(x.at(0xffff91), "M_HCSR");
		EXPECT_EQ(x.at(0xffff92), "M_HSAR");
		EXPECT_EQ(x.at(0xffff93), "M_HTX");
		EXPECT_EQ(x.at(0xffff94), "M_HRX");
		// P symbols are keyed by interrupt vector; 0x40 is the one the transmit tests expect.
		const auto& p = d.getSymbols(Disassembler::SymbolType::P);
		EXPECT_EQ(p.at(0x40), "int_shi_transmitData");
		EXPECT_EQ(p.at(0x42), "int_shi_transmitUnderrun");
		EXPECT_EQ(p.at(0x44), "int_shi_receiveFifoNotEmpty");
		EXPECT_EQ(p.at(0x48), "int_shi_receiveFifoFull");
		EXPECT_EQ(p.at(0x4a), "int_shi_receiveOverrun");
		EXPECT_EQ(p.at(0x4c), "int_shi_busError");
	}
}
