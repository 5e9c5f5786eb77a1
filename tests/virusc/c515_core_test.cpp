// Instruction-set cases of our own: reset state, port access rules, flags, and the places where s51
// behaves differently (see c515_s51_test.cpp).

#include "virusc/c515.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// One portOut call. Tests compare whole vectors of these, so the order and the number of port
// writes must match as well as the values.
struct PortEvent
{
	int port;
	uint8_t value;
	bool operator==(const PortEvent&) const = default;
};

// A 64 KB external memory and six ports that log their accesses, so a test can also prove that an
// access did not happen by finding its log empty. The serial line stays high and idle, and A/D
// channels read 0, so neither disturbs an instruction test.
class RecordingBus final : public virusc::C515::Bus
{
public:
	std::vector<uint8_t> xram = std::vector<uint8_t>(0x10000, 0);
	std::vector<uint16_t> xreads, xwrites;
	std::vector<PortEvent> outs;
	std::vector<int> ins;
	// All high by default, so a port read returns the latch unchanged until a test pulls pins low.
	uint8_t pins[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

	uint8_t xread(uint16_t a) override { xreads.push_back(a); return xram[a]; }
	void xwrite(uint16_t a, uint8_t v) override { xwrites.push_back(a); xram[a] = v; }
	uint8_t portIn(int port) override { ins.push_back(port); return pins[port]; }
	void portOut(int port, uint8_t value) override { outs.push_back({port, value}); }
	uint8_t analogIn(int) override { return 0; }
	bool rxd() override { return true; }
	bool rxIdle() override { return true; }
	void txByte(uint8_t) override {}
};

// The core runs from a zero-filled 64 KB code image, and 0x00 is NOP, so whatever a test does not
// load executes as NOPs.
class C515Core : public ::testing::Test
{
protected:
	// Declared before mcu, whose initializer takes its address, so the bus is constructed first
	// and destroyed last.
	RecordingBus bus;
	std::vector<uint8_t> code = std::vector<uint8_t>(0x10000, 0);
	virusc::C515 mcu{&bus};

	void SetUp() override
	{
		// The windows are raw pointers into one vector, the second starting at its upper 32 KB.
		// The vector must therefore never be resized while the core runs, but bytes patched into
		// it between steps take effect.
		mcu.code_windows[0] = code.data();
		mcu.code_windows[1] = code.data() + 0x8000;
		mcu.reset();
		// The reset has just written 0xFF to the ports; dropping those events leaves only what the
		// test's own program writes.
		bus.outs.clear();
	}
	// Places the bytes from the given address on and leaves the rest of the image alone. The
	// 16-bit address wraps from 0xFFFF to 0, so it cannot run past the vector.
	void load(std::initializer_list<uint8_t> bytes, uint16_t at = 0)
	{
		for (uint8_t b : bytes)
			code[at++] = b;
	}
	// Runs one instruction (and an interrupt call before it, if one is taken).
	int step() { return mcu.run(1); }
};

// Uses a core of its own because SetUp has already reset the fixture's and cleared its port log.
// No code windows are set, as nothing is executed here.
TEST_F(C515Core, ResetWritesEveryPortWith0xFFInOrderAndSetsSp7)
{
	RecordingBus fresh;
	virusc::C515 m(&fresh);
	EXPECT_TRUE(fresh.outs.empty()) << "construction does not touch the ports";
	// Values that differ from the reset state, so the checks below cannot pass on what
	// construction left behind.
	m.iram[0x20] = 0x55;
	m.SP = 0x40;
	m.reset();
	const std::vector<PortEvent> expected = {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0xFF}};
	EXPECT_EQ(fresh.outs, expected);
	EXPECT_EQ(m.SP, 7);
	EXPECT_EQ(m.iram[0x20], 0);
	EXPECT_EQ(m.pc, 0);
	EXPECT_EQ(m.irq_level, -1);
	EXPECT_TRUE(m.int0_level);
	for (uint8_t latch : {m.P0, m.P1, m.P2, m.P3, m.P4, m.P5})
		EXPECT_EQ(latch, 0xFF);
}

// PUSH increments SP before it stores: from the reset value 7 the first byte lands at 8, and SP
// stays there.
TEST_F(C515Core, FirstPushAfterResetWritesIram8)
{
	load({0x74, 0x5A, 0xC0, 0xE0});  // MOV A,#5A ; PUSH ACC
	step();
	step();
	EXPECT_EQ(mcu.iram[8], 0x5A);
	EXPECT_EQ(mcu.SP, 8);
}

// 0x90 is P1 as a direct address but upper internal RAM through @R0. The write must leave the P1
// latch at 0xFF and the port log empty, and the read must return the planted 0x77 without sampling
// any pins.
TEST_F(C515Core, IndirectAddressesReachIramNeverSfrs)
{
	load({0x78, 0x90, 0x74, 0x3C, 0xF6, 0xE6});  // MOV R0,#90 ; MOV A,#3C ; MOV @R0,A ; MOV A,@R0
	step();
	step();
	step();
	EXPECT_EQ(mcu.iram[0x90], 0x3C);
	EXPECT_EQ(mcu.P1, 0xFF);
	EXPECT_TRUE(bus.outs.empty());
	mcu.iram[0x90] = 0x77;
	step();
	EXPECT_EQ(mcu.ACC, 0x77);
	EXPECT_TRUE(bus.ins.empty());
}

TEST_F(C515Core, DirectWriteOfP1GoesToPortOut)
{
	load({0x74, 0x3C, 0xF5, 0x90});  // MOV A,#3C ; MOV 90h,A
	step();
	step();
	EXPECT_EQ(mcu.P1, 0x3C);
	EXPECT_EQ(bus.outs, (std::vector<PortEvent>{{1, 0x3C}}));
}

// With SP at 0x7F the push goes to 0x80, which as a direct address would be P0. The untouched
// latch and the empty port log show that the stack is addressed like @Ri.
TEST_F(C515Core, StackAbove0x7FUsesIram)
{
	load({0x75, 0x81, 0x7F, 0x74, 0x42, 0xC0, 0xE0});  // MOV SP,#7F ; MOV A,#42 ; PUSH ACC
	step();
	step();
	step();
	EXPECT_EQ(mcu.iram[0x80], 0x42);
	EXPECT_EQ(mcu.P0, 0xFF);
	EXPECT_TRUE(bus.outs.empty());
}

TEST_F(C515Core, PortReadIsLatchAndPinsOutsideReadModifyWrite)
{
	// Set through the field, so no port write is logged. A plain read combines latch and pins:
	// 0xF5 & 0x3F = 0x35.
	mcu.P1 = 0xF5;
	bus.pins[1] = 0x3F;
	load({0xE5, 0x90});  // MOV A,P1
	step();
	EXPECT_EQ(mcu.ACC, 0x35);
	EXPECT_EQ(bus.ins, std::vector<int>{1});
}

// The name also becomes the test's suffix once punctuation is replaced by underscores, so names
// must still differ after that replacement.
struct RmwCase
{
	const char* name;
	std::vector<uint8_t> code;  // operates on P1 (0x90) or its bit 7 (0x97)
	bool readsPins;
	uint8_t latchAfter;         // starting from latch 0xF0, pins 0x0F, C = 1, ACC = 0x01
};

class C515ReadModifyWrite : public C515Core, public ::testing::WithParamInterface<RmwCase>
{
};

// Latch 0xF0 and pins 0x0F share no bits, so an instruction that samples the pins sees 0x00. INC
// direct shows the difference: from the latch it gives 0xF1, from the pins it would give 0x01.
TEST_P(C515ReadModifyWrite, ReadsLatchOrPinsAsTheInstructionRequires)
{
	const RmwCase& c = GetParam();
	mcu.P1 = 0xF0;
	bus.pins[1] = 0x0F;
	// The low bit is parity, set here to agree with ACC = 0x01, which has one bit set.
	mcu.PSW = virusc::C515::kCY | 1;
	mcu.ACC = 0x01;
	for (size_t i = 0; i < c.code.size(); ++i)
		code[i] = c.code[i];
	step();
	EXPECT_EQ(!bus.ins.empty(), c.readsPins) << c.name;
	EXPECT_EQ(mcu.P1, c.latchAfter) << c.name;
}

// The results follow from latch 0xF0, C = 1 and ACC = 0x01. MOV bit,C copies the carry to bit 0
// for 0xF1, SETB of bit 0x93 sets bit 3 for 0xF8, and XCH leaves the old ACC, 0x01, in the latch.
// Plain reads leave 0xF0.
INSTANTIATE_TEST_SUITE_P(Opcodes, C515ReadModifyWrite, ::testing::Values(
	RmwCase{"INC direct", {0x05, 0x90}, false, 0xF1},
	RmwCase{"DEC direct", {0x15, 0x90}, false, 0xEF},
	RmwCase{"JBC", {0x10, 0x97, 0x00}, false, 0x70},
	RmwCase{"ORL direct,A", {0x42, 0x90}, false, 0xF1},
	RmwCase{"ORL direct,#", {0x43, 0x90, 0x02}, false, 0xF2},
	RmwCase{"ANL direct,A", {0x52, 0x90}, false, 0x00},
	RmwCase{"ANL direct,#", {0x53, 0x90, 0x30}, false, 0x30},
	RmwCase{"XRL direct,A", {0x62, 0x90}, false, 0xF1},
	RmwCase{"XRL direct,#", {0x63, 0x90, 0xFF}, false, 0x0F},
	RmwCase{"MOV bit,C", {0x92, 0x90}, false, 0xF1},
	RmwCase{"CPL bit", {0xB2, 0x97}, false, 0x70},
	RmwCase{"CLR bit", {0xC2, 0x97}, false, 0x70},
	RmwCase{"SETB bit", {0xD2, 0x93}, false, 0xF8},
	RmwCase{"DJNZ direct", {0xD5, 0x90, 0x00}, false, 0xEF},
	RmwCase{"JB", {0x20, 0x97, 0x00}, true, 0xF0},
	RmwCase{"JNB", {0x30, 0x97, 0x00}, true, 0xF0},
	RmwCase{"MOV C,bit", {0xA2, 0x97}, true, 0xF0},
	RmwCase{"XCH A,direct", {0xC5, 0x90}, true, 0x01},
	RmwCase{"PUSH", {0xC0, 0x90}, true, 0xF0},
	RmwCase{"MOV A,direct", {0xE5, 0x90}, true, 0xF0},
	RmwCase{"MOV direct,direct", {0x85, 0x90, 0x30}, true, 0xF0}),
	[](const auto& info) {
		// GoogleTest accepts only letters, digits and underscores in parameter names, so "MOV
		// C,bit" becomes "MOV_C_bit".
		std::string n = info.param.name;
		for (char& ch : n)
			if (!isalnum(static_cast<unsigned char>(ch)))
				ch = '_';
		return n;
	});

// 0xAB & 0x0F = 0x0B comes from the latch; with the pins at 0x00 a pin read would have produced
// 0x00 instead.
TEST_F(C515Core, AnlP1ReadsLatchAndWritesThroughPortOut)
{
	mcu.P1 = 0xAB;
	bus.pins[1] = 0x00;
	load({0x53, 0x90, 0x0F});  // ANL P1,#0F
	step();
	EXPECT_TRUE(bus.ins.empty());
	EXPECT_EQ(bus.outs, (std::vector<PortEvent>{{1, 0x0B}}));
}

// The bus has no single-bit write, so setting bit 7 of 0x12 sends the complete byte 0x92 in one
// event.
TEST_F(C515Core, SetbP17WritesWholeLatch)
{
	mcu.P1 = 0x12;
	load({0xD2, 0x97});  // SETB P1.7
	step();
	EXPECT_EQ(bus.outs, (std::vector<PortEvent>{{1, 0x92}}));
}

TEST_F(C515Core, MovxRiUsesP2LatchAsHighByte)
{
	mcu.P2 = 0x12;
	bus.pins[2] = 0x00;  // the pins must not matter
	bus.xram[0x1234] = 0x99;
	load({0x78, 0x34, 0xE2, 0x74, 0x55, 0xF3});  // MOV R0,#34 ; MOVX A,@R0 ; MOV A,#55 ; MOVX @R1,A
	// R1 of register bank 0 is internal RAM byte 1, so the second MOVX addresses 0x12 << 8 | 0x40
	// = 0x1240.
	mcu.iram[1] = 0x40;
	step();
	step();
	EXPECT_EQ(mcu.ACC, 0x99);
	step();
	step();
	EXPECT_EQ(bus.xram[0x1240], 0x55);
	EXPECT_EQ(bus.xreads, std::vector<uint16_t>{0x1234});
	EXPECT_EQ(bus.xwrites, std::vector<uint16_t>{0x1240});
	EXPECT_TRUE(bus.ins.empty());
}

// Each window is indexed from its own start: address 0x8000 reads high[0] and 0xFFFF reads
// high[0x7FFF]. Separate buffers make a fetch from the wrong half visible, for jumps as well as
// for MOVC.
TEST_F(C515Core, CodeWindowsServeTheirHalves)
{
	std::vector<uint8_t> low(0x8000, 0), high(0x8000, 0);
	mcu.code_windows[0] = low.data();
	mcu.code_windows[1] = high.data();
	low[0] = 0x02; low[1] = 0x80; low[2] = 0x00;  // LJMP 8000h
	high[0] = 0x74; high[1] = 0x66;               // MOV A,#66 (at 8000h)
	high[0x7FFF] = 0x21;                          // MOVC target
	step();
	EXPECT_EQ(mcu.pc, 0x8000);
	step();
	EXPECT_EQ(mcu.ACC, 0x66);
	// Added only now, at 8002h, where the program counter stands after the two-byte MOV at 8000h.
	high[2] = 0x90; high[3] = 0xFF; high[4] = 0x00;  // MOV DPTR,#FF00
	high[5] = 0x74; high[6] = 0xFF;                  // MOV A,#FF
	high[7] = 0x93;                                  // MOVC A,@A+DPTR -> FFFF
	step();
	step();
	step();
	EXPECT_EQ(mcu.ACC, 0x21);
}

// 0xFFF1 + 0x1F = 0x10010, and the carry out of bit 15 is dropped, which leaves 0x0010.
TEST_F(C515Core, MovcWrapsAt16Bits)
{
	code[0x0010] = 0xAB;
	load({0x90, 0xFF, 0xF1, 0x74, 0x1F, 0x93});  // MOV DPTR,#FFF1 ; MOV A,#1F ; MOVC A,@A+DPTR -> 0010
	step();
	step();
	step();
	EXPECT_EQ(mcu.ACC, 0xAB);
}

TEST_F(C515Core, MovcAPcReadsAfterTheInstruction)
{
	code[0x0005] = 0xC3;
	load({0x74, 0x02, 0x83});  // MOV A,#2 ; MOVC A,@A+PC -> 3 + 2
	step();
	step();
	EXPECT_EQ(mcu.ACC, 0xC3);
}

// 0x20 * 0x10 = 0x200, so B takes 0x02 and ACC 0x00; a product above 0xFF sets OV. Carry is set
// beforehand so that its clearing can be seen.
TEST_F(C515Core, MulAbSetsOverflowAndClearsCarry)
{
	load({0x74, 0x20, 0x75, 0xF0, 0x10, 0xD3, 0xA4});  // MOV A,#20 ; MOV B,#10 ; SETB C ; MUL AB
	step();
	step();
	step();
	EXPECT_EQ(step(), 4);
	EXPECT_EQ(mcu.ACC, 0x00);
	EXPECT_EQ(mcu.B, 0x02);
	EXPECT_TRUE(mcu.PSW & virusc::C515::kOV);
	EXPECT_FALSE(mcu.PSW & virusc::C515::kCY);
}

TEST_F(C515Core, DivByZeroKeepsOperandsAndSetsOverflow)
{
	load({0x74, 0x37, 0xD3, 0x84});  // MOV A,#37 ; SETB C ; DIV AB (B = 0)
	step();
	step();
	EXPECT_EQ(step(), 4);
	EXPECT_EQ(mcu.ACC, 0x37);
	EXPECT_EQ(mcu.B, 0x00);
	EXPECT_TRUE(mcu.PSW & virusc::C515::kOV);
	EXPECT_FALSE(mcu.PSW & virusc::C515::kCY);
}

// The popped 0x40 is written to SP and the decrement then applies to it, giving 0x3F. Decrementing
// first would leave 0x40.
TEST_F(C515Core, PopSpLeavesPoppedValueMinusOne)
{
	load({0x75, 0x81, 0x30, 0xD0, 0x81});  // MOV SP,#30 ; POP SP
	mcu.iram[0x30] = 0x40;
	step();
	step();
	EXPECT_EQ(mcu.SP, 0x3F);
}

TEST_F(C515Core, PushSpStoresTheIncrementedValue)
{
	load({0xC0, 0x81});  // PUSH SP
	step();
	EXPECT_EQ(mcu.iram[8], 8);
}

// LCALL sits at address 3 and is three bytes long, so the return address is 0x0006. Its low byte
// goes to 0xFF and its high byte wraps to 0x00; RET must undo the same wrap and bring SP back to
// 0xFE.
TEST_F(C515Core, StackWrapsWithinIram)
{
	load({0x75, 0x81, 0xFE, 0x12, 0x12, 0x34});  // MOV SP,#FE ; LCALL 1234
	step();
	step();
	EXPECT_EQ(mcu.iram[0xFF], 0x06);  // return address low byte first
	EXPECT_EQ(mcu.iram[0x00], 0x00);
	EXPECT_EQ(mcu.SP, 0x00);
	EXPECT_EQ(mcu.pc, 0x1234);
	code[0x1234] = 0x22;  // RET
	step();
	EXPECT_EQ(mcu.pc, 0x0006);
	EXPECT_EQ(mcu.SP, 0xFE);
}

// PSW.4 is worth two banks of eight registers, so R0 moves from internal RAM 0x00 to 0x10.
TEST_F(C515Core, BitWriteOfRs1SwitchesRegisterBank)
{
	load({0xD2, 0xD4, 0xE8});  // SETB PSW.4 ; MOV A,R0
	mcu.iram[0x10] = 0x5C;
	step();
	step();
	EXPECT_EQ(mcu.ACC, 0x5C);
}

// The parity bit always follows ACC, whatever is written to PSW. With 0x07, three bits set,
// writing 0x00 reads back as 0x01; with 0x03, two bits set, writing 0xFF reads back as 0xFE.
TEST_F(C515Core, PswWriteKeepsParityOfAcc)
{
	load({0x74, 0x07, 0x75, 0xD0, 0xFF, 0x75, 0xD0, 0x00});  // MOV A,#07 ; MOV PSW,#FF ; MOV PSW,#00
	step();
	step();
	EXPECT_EQ(mcu.PSW, 0xFF);  // ACC = 07 has odd parity
	step();
	EXPECT_EQ(mcu.PSW, 0x01);
	mcu.ACC = 0x03;
	mcu.sfrW(0xE0, 0x03);
	mcu.sfrW(0xD0, 0xFF);
	EXPECT_EQ(mcu.PSW, 0xFE);
}

// The sum 0x100 leaves 0x00 with a carry, and two negatives giving a non-negative result set OV.
// Parity is part of the mask, so it must be clear.
TEST_F(C515Core, AddOfTwo0x80GivesZeroWithCarryAndOverflow)
{
	load({0x74, 0x80, 0x24, 0x80});  // MOV A,#80 ; ADD A,#80
	step();
	step();
	EXPECT_EQ(mcu.ACC, 0x00);
	EXPECT_EQ(mcu.PSW & (virusc::C515::kCY | virusc::C515::kOV | virusc::C515::kP), virusc::C515::kCY | virusc::C515::kOV);
}

TEST_F(C515Core, DaAfterBcdAdditionGivesDecimalSumAndCarry)
{
	// ADD A,#b ; DA A for every pair of two-digit BCD numbers.
	load({0x24, 0x00, 0xD4});
	// For example 58 + 67: ADD gives 0x58 + 0x67 = 0xBF, DA corrects both digits by adding 0x66,
	// and ACC becomes 0x25 with carry set, which stands for 125.
	for (int a = 0; a < 100; ++a)
	{
		for (int b = 0; b < 100; ++b)
		{
			mcu.pc = 0;
			mcu.sfrW(0xE0, static_cast<uint8_t>((a / 10) << 4 | (a % 10)));
			// DA takes the carry and auxiliary carry into account, so nothing may remain from the
			// previous pair.
			mcu.PSW = 0;
			code[1] = static_cast<uint8_t>((b / 10) << 4 | (b % 10));
			step();
			step();
			const int sum = a + b;
			ASSERT_EQ(mcu.ACC, ((sum % 100) / 10) << 4 | (sum % 10)) << a << "+" << b;
			ASSERT_EQ((mcu.PSW & virusc::C515::kCY) != 0, sum >= 100) << a << "+" << b;
		}
	}
}

TEST_F(C515Core, AjmpAndAcallStayInThePageOfTheNextInstruction)
{
	// ACALL at 07FEh: the next instruction is at 0800h, so the target is in page 0800h.
	code[0x07FE] = 0x31;  // ACALL with address bits 10-8 = 001
	// Low byte of the target: page 0x0800, plus 001 in bits 10-8, plus 0x23 makes 0x0923. Taking
	// the page from the ACALL's own address would give 0x0123.
	code[0x07FF] = 0x23;
	mcu.pc = 0x07FE;
	step();
	EXPECT_EQ(mcu.pc, 0x0923);
	EXPECT_EQ(mcu.iram[8], 0x00);
	EXPECT_EQ(mcu.iram[9], 0x08);
	code[0x0923] = 0xE1;  // AJMP with bits 111
	code[0x0924] = 0x05;
	step();
	EXPECT_EQ(mcu.pc, 0x0F05);
}

// The count is a minimum: run stops after the instruction that reaches it, and even 0 executes
// one. The cycles MUL ran beyond its request are not taken off the next call, so run(2) still
// executes both NOPs.
TEST_F(C515Core, RunExecutesWholeInstructionsAndReturnsCycles)
{
	load({0x00, 0xA4, 0x00, 0x00});  // NOP ; MUL AB ; NOP ; NOP
	EXPECT_EQ(mcu.run(1), 1);
	EXPECT_EQ(mcu.run(0), 4);  // still one instruction
	EXPECT_EQ(mcu.run(2), 2);
	EXPECT_EQ(mcu.total_cycles, 7u);
	EXPECT_EQ(mcu.pc, 4);
}

TEST_F(C515Core, ReservedOpcodeA5IsOneCycleNop)
{
	load({0xA5});
	const uint8_t acc = mcu.ACC, psw = mcu.PSW;
	EXPECT_EQ(step(), 1);
	EXPECT_EQ(mcu.pc, 1);
	EXPECT_EQ(mcu.ACC, acc);
	EXPECT_EQ(mcu.PSW, psw);
}

TEST(C515Tables, CycleTableMatchesTheInstructionSetTimings)
{
	struct Case { uint8_t op; int cycles; };
	const Case cases[] = {
		{0x00, 1}, {0x01, 2}, {0x11, 2}, {0x02, 2}, {0x12, 2}, {0x22, 2}, {0x32, 2}, {0x10, 2}, {0x80, 2},
		{0x24, 1}, {0x25, 1}, {0x26, 1}, {0x28, 1}, {0x43, 2}, {0x42, 1}, {0x72, 2}, {0xA0, 2}, {0x82, 2},
		{0xB0, 2}, {0x73, 2}, {0x74, 1}, {0x75, 2}, {0x76, 1}, {0x83, 2}, {0x93, 2}, {0x84, 4}, {0xA4, 4},
		{0x85, 2}, {0x86, 2}, {0x88, 2}, {0x90, 2}, {0x92, 2}, {0xA2, 1}, {0xA3, 2}, {0xA5, 1}, {0xA6, 2},
		{0xA8, 2}, {0xB2, 1}, {0xB3, 1}, {0xB4, 2}, {0xBF, 2}, {0xC0, 2}, {0xD0, 2}, {0xC2, 1}, {0xD2, 1},
		{0xC4, 1}, {0xC5, 1}, {0xD4, 1}, {0xD5, 2}, {0xD6, 1}, {0xD8, 2}, {0xE0, 2}, {0xE2, 2}, {0xF0, 2},
		{0xF3, 2}, {0xE4, 1}, {0xE5, 1}, {0xF5, 1}, {0xFF, 1},
	};
	for (const Case& c : cases)
		EXPECT_EQ(virusc::C515::mcs51_cycles[c.op], c.cycles) << std::hex << int(c.op);
	// The list above is only a sample; counting over the whole table also catches a stray
	// four-cycle entry elsewhere. MUL and DIV are the two.
	int fours = 0;
	for (int op = 0; op < 256; ++op)
		fours += virusc::C515::mcs51_cycles[op] == 4;
	EXPECT_EQ(fours, 2);
}

TEST(C515Tables, ParityTableIsOddBitCount)
{
	for (int v = 0; v < 256; ++v)
		EXPECT_EQ(virusc::C515::parity_value[v], std::bitset<8>(static_cast<unsigned>(v)).count() & 1) << v;
}
}  // namespace

namespace
{
// Every opcode, described by instruction form rather than by opcode so that the table below is an
// independent statement of the instruction set: bytes, machine cycles and where the program counter goes.
enum class Flow
{
	Next,    // falls through (relative branches carry offset 0, so taken or not they land here)
	Page11,  // AJMP/ACALL: the 2 KB page of the next instruction, opcode bits 7-5, operand 0
	Zero,    // LJMP/LCALL 0000h, JMP @A+DPTR with A = DPTR = 0
	Popped,  // RET/RETI: the address the test put on the stack
};

// Stands for the opcodes first + i * stride with i below count. AJMP, with 0x01, 8 and 0x20,
// covers 0x01, 0x21 and so on up to 0xE1.
struct Form
{
	const char* name;
	uint8_t first;
	int count;
	int stride;
	int bytes;
	int cycles;
	Flow flow = Flow::Next;
};

// The rows must cover all 256 opcodes without overlap, which the test below checks before it runs
// any. A count of 10 means two @Ri forms followed by eight Rn forms, as 0x06-0x07 and 0x08-0x0F
// for INC.
const Form kForms[] = {
	{"NOP", 0x00, 1, 1, 1, 1},
	{"AJMP", 0x01, 8, 0x20, 2, 2, Flow::Page11},
	{"ACALL", 0x11, 8, 0x20, 2, 2, Flow::Page11},
	{"LJMP", 0x02, 1, 1, 3, 2, Flow::Zero},
	{"LCALL", 0x12, 1, 1, 3, 2, Flow::Zero},
	{"RET", 0x22, 1, 1, 1, 2, Flow::Popped},
	{"RETI", 0x32, 1, 1, 1, 2, Flow::Popped},
	{"RR/RRC/RL/RLC A", 0x03, 4, 0x10, 1, 1},
	{"INC A", 0x04, 1, 1, 1, 1},
	{"DEC A", 0x14, 1, 1, 1, 1},
	{"INC direct", 0x05, 1, 1, 2, 1},
	{"DEC direct", 0x15, 1, 1, 2, 1},
	{"INC @Ri,Rn", 0x06, 10, 1, 1, 1},
	{"DEC @Ri,Rn", 0x16, 10, 1, 1, 1},
	{"JBC/JB/JNB", 0x10, 3, 0x10, 3, 2},
	{"JC/JNC/JZ/JNZ/SJMP", 0x40, 5, 0x10, 2, 2},
	{"ADD A,#", 0x24, 1, 1, 2, 1},
	{"ADDC A,#", 0x34, 1, 1, 2, 1},
	{"SUBB A,#", 0x94, 1, 1, 2, 1},
	{"ADD A,direct", 0x25, 1, 1, 2, 1},
	{"ADDC A,direct", 0x35, 1, 1, 2, 1},
	{"SUBB A,direct", 0x95, 1, 1, 2, 1},
	{"ADD A,@Ri,Rn", 0x26, 10, 1, 1, 1},
	{"ADDC A,@Ri,Rn", 0x36, 10, 1, 1, 1},
	{"SUBB A,@Ri,Rn", 0x96, 10, 1, 1, 1},
	{"ORL/ANL/XRL direct,A", 0x42, 3, 0x10, 2, 1},
	{"ORL/ANL/XRL direct,#", 0x43, 3, 0x10, 3, 2},
	{"ORL/ANL/XRL A,#", 0x44, 3, 0x10, 2, 1},
	{"ORL/ANL/XRL A,direct", 0x45, 3, 0x10, 2, 1},
	{"ORL A,@Ri,Rn", 0x46, 10, 1, 1, 1},
	{"ANL A,@Ri,Rn", 0x56, 10, 1, 1, 1},
	{"XRL A,@Ri,Rn", 0x66, 10, 1, 1, 1},
	{"ORL C,bit", 0x72, 1, 1, 2, 2},
	{"ANL C,bit", 0x82, 1, 1, 2, 2},
	{"ORL C,/bit", 0xA0, 1, 1, 2, 2},
	{"ANL C,/bit", 0xB0, 1, 1, 2, 2},
	{"JMP @A+DPTR", 0x73, 1, 1, 1, 2, Flow::Zero},
	{"MOV A,#", 0x74, 1, 1, 2, 1},
	{"MOV direct,#", 0x75, 1, 1, 3, 2},
	{"MOV @Ri,#", 0x76, 2, 1, 2, 1},
	{"MOV Rn,#", 0x78, 8, 1, 2, 1},
	{"MOVC A,@A+PC", 0x83, 1, 1, 1, 2},
	{"MOVC A,@A+DPTR", 0x93, 1, 1, 1, 2},
	{"DIV AB", 0x84, 1, 1, 1, 4},
	{"MUL AB", 0xA4, 1, 1, 1, 4},
	{"MOV direct,direct", 0x85, 1, 1, 3, 2},
	{"MOV direct,@Ri,Rn", 0x86, 10, 1, 2, 2},
	{"MOV DPTR,#", 0x90, 1, 1, 3, 2},
	{"MOV bit,C", 0x92, 1, 1, 2, 2},
	{"MOV C,bit", 0xA2, 1, 1, 2, 1},
	{"INC DPTR", 0xA3, 1, 1, 1, 2},
	{"reserved", 0xA5, 1, 1, 1, 1},
	{"MOV @Ri,Rn,direct", 0xA6, 10, 1, 2, 2},
	{"CPL bit", 0xB2, 1, 1, 2, 1},
	{"CPL C", 0xB3, 1, 1, 1, 1},
	{"CJNE", 0xB4, 12, 1, 3, 2},
	{"PUSH", 0xC0, 1, 1, 2, 2},
	{"POP", 0xD0, 1, 1, 2, 2},
	{"CLR bit", 0xC2, 1, 1, 2, 1},
	{"CLR C", 0xC3, 1, 1, 1, 1},
	{"SETB bit", 0xD2, 1, 1, 2, 1},
	{"SETB C", 0xD3, 1, 1, 1, 1},
	{"SWAP A", 0xC4, 1, 1, 1, 1},
	{"XCH A,direct", 0xC5, 1, 1, 2, 1},
	{"XCH A,@Ri,Rn", 0xC6, 10, 1, 1, 1},
	{"DA A", 0xD4, 1, 1, 1, 1},
	{"DJNZ direct", 0xD5, 1, 1, 3, 2},
	{"XCHD A,@Ri", 0xD6, 2, 1, 1, 1},
	{"DJNZ Rn", 0xD8, 8, 1, 2, 2},
	{"MOVX A,@DPTR", 0xE0, 1, 1, 1, 2},
	{"MOVX A,@Ri", 0xE2, 2, 1, 1, 2},
	{"MOVX @DPTR,A", 0xF0, 1, 1, 1, 2},
	{"MOVX @Ri,A", 0xF2, 2, 1, 1, 2},
	{"CLR A", 0xE4, 1, 1, 1, 1},
	{"CPL A", 0xF4, 1, 1, 1, 1},
	{"MOV A,direct", 0xE5, 1, 1, 2, 1},
	{"MOV A,@Ri,Rn", 0xE6, 10, 1, 1, 1},
	{"MOV direct,A", 0xF5, 1, 1, 2, 1},
	{"MOV @Ri,Rn,A", 0xF6, 10, 1, 1, 1},
};
}  // namespace

TEST_F(C515Core, EveryOpcodeTakesItsBytesAndCyclesAndLeavesNoReadModifyWriteBehind)
{
	const Form* formOf[256] = {};
	for (const Form& f : kForms)
	{
		for (int i = 0; i < f.count; ++i)
		{
			const int op = f.first + i * f.stride;
			ASSERT_LT(op, 256) << f.name;
			// The message dereferences formOf[op], which is fine because it is evaluated only when
			// the check fails, and then the entry is not null.
			ASSERT_EQ(formOf[op], nullptr) << "opcode " << op << " in " << f.name << " and " << formOf[op]->name;
			formOf[op] = &f;
		}
	}
	// Not zero, so that a jump to address 0 differs from falling through to 0x0101 and beyond.
	constexpr uint16_t kAt = 0x0100;
	for (int op = 0; op < 256; ++op)
	{
		const Form* f = formOf[op];
		ASSERT_NE(f, nullptr) << "opcode " << op << " has no form";
		SCOPED_TRACE(testing::Message() << f->name << " opcode 0x" << std::hex << op);

		// Zeroed operands give branch offset 0, direct address 0 and immediate 0, which the
		// expected addresses below rely on.
		std::fill(code.begin(), code.end(), 0);
		code[kAt] = static_cast<uint8_t>(op);
		// Must come before the next three assignments, since reset clears internal RAM and the
		// program counter. It also removes what the previous opcode left in registers and stack.
		mcu.reset();
		mcu.iram[7] = 0x12;  // RET/RETI pop high byte from SP = 7, then the low byte
		mcu.iram[6] = 0x34;
		mcu.pc = kAt;

		uint16_t expectedPc = static_cast<uint16_t>(kAt + f->bytes);
		switch (f->flow)
		{
		case Flow::Next: break;
		// Opcode bits 7-5 become address bits 10-8: for 0xE1, 0xE0 << 3 = 0x0700, in page 0
		// because the next instruction is at 0x0102.
		case Flow::Page11: expectedPc = static_cast<uint16_t>(((kAt + 2) & 0xF800) | ((op & 0xE0) << 3)); break;
		case Flow::Zero: expectedPc = 0; break;
		case Flow::Popped: expectedPc = 0x1234; break;
		}
		EXPECT_EQ(mcu.run(1), f->cycles);
		EXPECT_EQ(mcu.pc, expectedPc);
		EXPECT_EQ(virusc::C515::mcs51_cycles[op], f->cycles);
		EXPECT_FALSE(mcu.rmw);
		// Calls must also leave their return address on the stack, low byte first: 0x0102 after
		// ACALL and 0x0103 after LCALL. Two pushes take SP from 7 to 9. The std::string makes this
		// a comparison of text, not of pointers.
		if (std::string(f->name) == "ACALL" || std::string(f->name) == "LCALL")
		{
			const uint16_t ret = static_cast<uint16_t>(kAt + f->bytes);
			EXPECT_EQ(mcu.SP, 9);
			EXPECT_EQ(mcu.iram[8], ret & 0xFF);
			EXPECT_EQ(mcu.iram[9], ret >> 8);
		}
	}
}

struct AluCase
{
	const char* name;
	uint8_t op;       // ADD (0x24), ADDC (0x34) or SUBB (0x94) A,#data
	uint8_t acc, data;
	bool carryIn;
	uint8_t result;
	uint8_t flags;    // CY, AC, OV and P of the result
};

TEST_F(C515Core, AddAddcSubbSetCarryAuxCarryOverflowAndParity)
{
	using C = virusc::C515;
	// ADDC 0x7E + 0x01 + C = 0x80 overflows only because of the carry. SUBB 0x10 - 0x00 - C = 0x0F
	// borrows from bit 4, which sets AC, and has four bits set, so P is clear.
	const AluCase cases[] = {
		{"ADD no flags", 0x24, 0x12, 0x21, false, 0x33, 0},
		{"ADD carry from bit 3", 0x24, 0x0F, 0x01, false, 0x10, C::kAC | C::kP},
		{"ADD signed overflow", 0x24, 0x7F, 0x01, false, 0x80, C::kAC | C::kOV | C::kP},
		{"ADD carry out", 0x24, 0xFF, 0x01, false, 0x00, C::kCY | C::kAC},
		{"ADD two negatives", 0x24, 0x80, 0x80, false, 0x00, C::kCY | C::kOV},
		{"ADD ignores C", 0x24, 0x01, 0x01, true, 0x02, C::kP},
		{"ADDC adds C", 0x34, 0xFF, 0x00, true, 0x00, C::kCY | C::kAC},
		{"ADDC overflow through C", 0x34, 0x7E, 0x01, true, 0x80, C::kAC | C::kOV | C::kP},
		{"SUBB borrow", 0x94, 0x00, 0x01, false, 0xFF, C::kCY | C::kAC},
		{"SUBB signed overflow", 0x94, 0x80, 0x01, false, 0x7F, C::kAC | C::kOV | C::kP},
		{"SUBB borrow into bit 3 from C", 0x94, 0x10, 0x00, true, 0x0F, C::kAC},
		{"SUBB positive minus negative", 0x94, 0x7F, 0xFF, false, 0x80, C::kCY | C::kOV | C::kP},
		{"SUBB equal", 0x94, 0x50, 0x50, false, 0x00, 0},
		{"SUBB equal with borrow", 0x94, 0x50, 0x50, true, 0xFF, C::kCY | C::kAC},
	};
	// F0, RS1, RS0 and PSW bit 1 must survive every one of them.
	constexpr uint8_t kKept = 0x20 | 0x18 | 0x02;
	for (const AluCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		mcu.pc = 0;
		code[0] = c.op;
		code[1] = c.data;
		mcu.sfrW(0xE0, c.acc);
		// AC and OV start clear and parity agrees with ACC, so any flag in the result comes from
		// the operation. The exact comparison below also catches a change to the kept bits.
		mcu.PSW = static_cast<uint8_t>(kKept | (c.carryIn ? C::kCY : 0) | C::parity_value[c.acc]);
		EXPECT_EQ(step(), 1);
		EXPECT_EQ(mcu.ACC, c.result);
		EXPECT_EQ(mcu.PSW, kKept | c.flags);
	}
}

struct CompareCase
{
	uint8_t acc, data;
	bool carry, jumps;
};

// Carry is the unsigned comparison ACC < data, so 0x00 against 0xFF sets it and 0xFF against 0x00
// does not. The offset counts from the next instruction: 3 + 16 = 0x13 when taken, 0x03 when not.
TEST_F(C515Core, CjneSetsCarryWhenBelowAndJumpsWhenDifferent)
{
	const CompareCase cases[] = {
		{0x10, 0x20, true, true},
		{0x20, 0x10, false, true},
		{0x33, 0x33, false, false},
		{0x00, 0xFF, true, true},
		{0xFF, 0x00, false, true},
	};
	for (const CompareCase& c : cases)
	{
		SCOPED_TRACE(testing::Message() << int(c.acc) << " vs " << int(c.data));
		mcu.pc = 0;
		load({0xB4, c.data, 0x10});  // CJNE A,#data,+16
		mcu.ACC = c.acc;
		mcu.PSW = c.carry ? 0 : virusc::C515::kCY;  // the opposite, so both values are written
		EXPECT_EQ(step(), 2);
		EXPECT_EQ((mcu.PSW & virusc::C515::kCY) != 0, c.carry);
		EXPECT_EQ(mcu.pc, c.jumps ? 0x13 : 0x03);
	}
}

TEST_F(C515Core, MulAndDivWithoutOverflowClearCarryAndOverflow)
{
	struct Case
	{
		uint8_t op, acc, b, accOut, bOut;
		bool ov;
	};
	// 0xFF * 0xFF = 0xFE01 splits into ACC 0x01 and B 0xFE and sets OV. A smaller dividend, 5 / 7,
	// gives quotient 0 and leaves 5 in B as the remainder.
	const Case cases[] = {
		{0xA4, 0x10, 0x0F, 0xF0, 0x00, false},  // MUL, product fits a byte
		{0xA4, 0xFF, 0xFF, 0x01, 0xFE, true},
		{0x84, 0xFB, 0x12, 0x0D, 0x11, false},  // DIV 251 / 18 = 13 rest 17
		{0x84, 0x05, 0x07, 0x00, 0x05, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << int(c.op) << " " << int(c.acc) << " " << int(c.b));
		mcu.pc = 0;
		code[0] = c.op;
		mcu.sfrW(0xE0, c.acc);
		mcu.B = c.b;
		// Carry and overflow both start set, so the cases without overflow show that they are
		// actively cleared.
		mcu.PSW = virusc::C515::kCY | virusc::C515::kOV | virusc::C515::parity_value[c.acc];
		EXPECT_EQ(step(), 4);
		EXPECT_EQ(mcu.ACC, c.accOut);
		EXPECT_EQ(mcu.B, c.bOut);
		EXPECT_EQ(mcu.PSW, (c.ov ? virusc::C515::kOV : 0) | virusc::C515::parity_value[c.accOut]);
	}
}

TEST_F(C515Core, SpecialFunctionRegistersReadBackWhatWasWritten)
{
	struct Case
	{
		uint8_t address;
		uint8_t virusc::C515::*field;  // null: plain storage
	};
	using C = virusc::C515;
	// Each address is checked twice, by reading it back and by looking at the member behind it.
	// Those without a member use sfr_store, indexed by the low seven bits, so 0xFF is entry 0x7F.
	const Case cases[] = {
		{0x81, &C::SP}, {0x87, &C::PCON}, {0x88, &C::TCON}, {0x89, &C::TMOD}, {0x8A, &C::TL0},
		{0x8B, &C::TL1}, {0x8C, &C::TH0}, {0x8D, &C::TH1}, {0xA8, &C::IEN0}, {0xA9, &C::IP0},
		{0xB8, &C::IEN1}, {0xB9, &C::IP1}, {0xC0, &C::IRCON}, {0xC8, &C::T2CON}, {0xCA, &C::CRCL},
		{0xCB, &C::CRCH}, {0xCC, &C::TL2}, {0xCD, &C::TH2}, {0xF0, &C::B},
		{0x84, nullptr}, {0x8E, nullptr}, {0xC1, nullptr}, {0xE9, nullptr}, {0xFF, nullptr},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << int(c.address));
		mcu.sfrW(c.address, 0x5A);
		EXPECT_EQ(mcu.sfrR(c.address), 0x5A);
		if (c.field)
			EXPECT_EQ(mcu.*c.field, 0x5A);
		else
			EXPECT_EQ(mcu.sfr_store[c.address & 0x7F], 0x5A);
	}
	// DPTR is one 16-bit field seen through two addresses, 0x82 for the low byte and 0x83 for the
	// high byte.
	mcu.sfrW(0x82, 0x34);
	mcu.sfrW(0x83, 0x12);
	EXPECT_EQ(mcu.DPTR, 0x1234);
	EXPECT_EQ(mcu.sfrR(0x82), 0x34);
	EXPECT_EQ(mcu.sfrR(0x83), 0x12);

	// ADDAT is the converter's: a write lands in plain storage and the read is unchanged.
	mcu.ADDAT = 0x77;
	mcu.sfrW(0xD9, 0x11);
	EXPECT_EQ(mcu.sfrR(0xD9), 0x77);
	EXPECT_EQ(mcu.sfr_store[0x59], 0x11);
	// SBUF reads the receive buffer, never the byte written for transmission.
	mcu.rx_buffer = 0x66;
	mcu.sfrW(0x99, 0x22);
	EXPECT_EQ(mcu.sfrR(0x99), 0x66);
	EXPECT_EQ(mcu.tx_data, 0x22);
	EXPECT_EQ(mcu.tx_state, 2);
	// BSY is kept through an ADCON0 write either way.
	mcu.sfrW(0xD8, 0x10);
	// Writing bit 0x10 does not set it; below, with the bit already set, writing 0x0B does not
	// clear it and gives 0x1B.
	EXPECT_EQ(mcu.ADCON0, 0x00);
	mcu.ADCON0 = 0x10;
	mcu.sfrW(0xD8, 0x0B);
	EXPECT_EQ(mcu.ADCON0, 0x1B);
}

TEST_F(C515Core, SconRenRisingEdgeRestartsTheReceiver)
{
	// Any non-zero state will do: only a write that turns bit 0x10 from 0 to 1 may bring it back
	// to 0.
	mcu.rx_state = 5;
	mcu.sfrW(0x98, 0x40);  // REN still clear
	EXPECT_EQ(mcu.rx_state, 5);
	mcu.sfrW(0x98, 0x50);
	EXPECT_EQ(mcu.rx_state, 0);
	mcu.rx_state = 7;
	mcu.sfrW(0x98, 0x52);  // REN stays set
	EXPECT_EQ(mcu.rx_state, 7);
	EXPECT_EQ(mcu.SCON, 0x52);
}

TEST_F(C515Core, ResetPutsEveryFieldInItsPowerOnStateButKeepsTheReceiveBuffer)
{
	std::memset(mcu.iram, 0xA5, sizeof(mcu.iram));
	std::memset(mcu.sfr_store, 0xA5, sizeof(mcu.sfr_store));
	mcu.pc = 0x1234;
	mcu.DPTR = 0x5678;
	mcu.rmw = true;
	// Pointers, because a list of the registers themselves would hold copies and leave the core
	// unchanged. A register added to the core needs an entry here and in the check after the
	// reset.
	for (uint8_t* r : {&mcu.ACC, &mcu.PSW, &mcu.B, &mcu.SP, &mcu.PCON, &mcu.TCON, &mcu.TMOD, &mcu.SCON, &mcu.IEN0,
			 &mcu.IEN1, &mcu.IP0, &mcu.IP1, &mcu.IRCON, &mcu.T2CON, &mcu.P0, &mcu.P1, &mcu.P2, &mcu.P3, &mcu.P4,
			 &mcu.P5, &mcu.TL0, &mcu.TL1, &mcu.TH0, &mcu.TH1, &mcu.TL2, &mcu.TH2, &mcu.CRCL, &mcu.CRCH, &mcu.ADCON0,
			 &mcu.ADDAT, &mcu.DAPR, &mcu.tx_data, &mcu.rx_shift, &mcu.tx_state, &mcu.rx_state, &mcu.rx_bit9})
		*r = 0x5A;
	mcu.int0_level = false;
	mcu.ad_countdown = 7;
	mcu.t2_phase = true;
	mcu.irq_level = 2;
	mcu.irq_active = 0x05;
	mcu.irq_skip = 0x123;
	mcu.total_cycles = 99;
	mcu.smod_phase = 1;
	mcu.rx_ticks = 9;
	mcu.tx_ticks = 11;
	mcu.rx_buffer = 0x3D;
	mcu.pending_cycles = 4;
	mcu.budget = 6;

	mcu.reset();
	for (uint8_t b : mcu.iram)
		ASSERT_EQ(b, 0);
	for (uint8_t b : mcu.sfr_store)
		ASSERT_EQ(b, 0);
	EXPECT_EQ(mcu.pc, 0);
	EXPECT_EQ(mcu.DPTR, 0);
	EXPECT_FALSE(mcu.rmw);
	EXPECT_EQ(mcu.SP, 7);
	// SP and the port latches are left out because their reset values are not zero; they have
	// checks of their own.
	for (uint8_t r : {mcu.ACC, mcu.PSW, mcu.B, mcu.PCON, mcu.TCON, mcu.TMOD, mcu.SCON, mcu.IEN0, mcu.IEN1, mcu.IP0,
			 mcu.IP1, mcu.IRCON, mcu.T2CON, mcu.TL0, mcu.TL1, mcu.TH0, mcu.TH1, mcu.TL2, mcu.TH2, mcu.CRCL, mcu.CRCH,
			 mcu.ADCON0, mcu.ADDAT, mcu.DAPR, mcu.tx_data, mcu.rx_shift, mcu.tx_state, mcu.rx_state, mcu.rx_bit9})
		EXPECT_EQ(r, 0);
	for (uint8_t latch : {mcu.P0, mcu.P1, mcu.P2, mcu.P3, mcu.P4, mcu.P5})
		EXPECT_EQ(latch, 0xFF);
	EXPECT_TRUE(mcu.int0_level);
	EXPECT_EQ(mcu.ad_countdown, 0);
	EXPECT_FALSE(mcu.t2_phase);
	EXPECT_EQ(mcu.irq_level, -1);
	EXPECT_EQ(mcu.irq_active, 0);
	EXPECT_EQ(mcu.irq_skip, 0u);
	EXPECT_EQ(mcu.total_cycles, 0u);
	EXPECT_EQ(mcu.smod_phase, 0);
	EXPECT_EQ(mcu.rx_ticks, 0);
	EXPECT_EQ(mcu.tx_ticks, 0);
	EXPECT_EQ(mcu.rx_buffer, 0x3D) << "the receive buffer survives a reset";
	// A reset can arrive in the middle of run, from a bus callback such as TraceBus::xwrite in the
	// event tests, so these two must come through it unchanged.
	EXPECT_EQ(mcu.pending_cycles, 4);
	EXPECT_EQ(mcu.budget, 6);
}
