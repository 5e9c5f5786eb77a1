// Instruction-set cases of our own: reset state, port access rules, flags, and the places where s51
// behaves differently (see c515_s51_test.cpp).

#include "virusc/c515.h"

#include <gtest/gtest.h>

#include <bitset>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
struct PortEvent
{
	int port;
	uint8_t value;
	bool operator==(const PortEvent&) const = default;
};

class RecordingBus final : public virusc::C515::Bus
{
public:
	std::vector<uint8_t> xram = std::vector<uint8_t>(0x10000, 0);
	std::vector<uint16_t> xreads, xwrites;
	std::vector<PortEvent> outs;
	std::vector<int> ins;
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

class C515Core : public ::testing::Test
{
protected:
	RecordingBus bus;
	std::vector<uint8_t> code = std::vector<uint8_t>(0x10000, 0);
	virusc::C515 mcu{&bus};

	void SetUp() override
	{
		mcu.code_windows[0] = code.data();
		mcu.code_windows[1] = code.data() + 0x8000;
		mcu.reset();
		bus.outs.clear();
	}
	void load(std::initializer_list<uint8_t> bytes, uint16_t at = 0)
	{
		for (uint8_t b : bytes)
			code[at++] = b;
	}
	// Runs one instruction (and an interrupt call before it, if one is taken).
	int step() { return mcu.run(1); }
};

TEST_F(C515Core, ResetWritesEveryPortWith0xFFInOrderAndSetsSp7)
{
	RecordingBus fresh;
	virusc::C515 m(&fresh);
	EXPECT_TRUE(fresh.outs.empty()) << "construction does not touch the ports";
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

TEST_F(C515Core, FirstPushAfterResetWritesIram8)
{
	load({0x74, 0x5A, 0xC0, 0xE0});  // MOV A,#5A ; PUSH ACC
	step();
	step();
	EXPECT_EQ(mcu.iram[8], 0x5A);
	EXPECT_EQ(mcu.SP, 8);
}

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
	mcu.P1 = 0xF5;
	bus.pins[1] = 0x3F;
	load({0xE5, 0x90});  // MOV A,P1
	step();
	EXPECT_EQ(mcu.ACC, 0x35);
	EXPECT_EQ(bus.ins, std::vector<int>{1});
}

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

TEST_P(C515ReadModifyWrite, ReadsLatchOrPinsAsTheInstructionRequires)
{
	const RmwCase& c = GetParam();
	mcu.P1 = 0xF0;
	bus.pins[1] = 0x0F;
	mcu.PSW = virusc::C515::kCY | 1;
	mcu.ACC = 0x01;
	for (size_t i = 0; i < c.code.size(); ++i)
		code[i] = c.code[i];
	step();
	EXPECT_EQ(!bus.ins.empty(), c.readsPins) << c.name;
	EXPECT_EQ(mcu.P1, c.latchAfter) << c.name;
}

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
		std::string n = info.param.name;
		for (char& ch : n)
			if (!isalnum(static_cast<unsigned char>(ch)))
				ch = '_';
		return n;
	});

TEST_F(C515Core, AnlP1ReadsLatchAndWritesThroughPortOut)
{
	mcu.P1 = 0xAB;
	bus.pins[1] = 0x00;
	load({0x53, 0x90, 0x0F});  // ANL P1,#0F
	step();
	EXPECT_TRUE(bus.ins.empty());
	EXPECT_EQ(bus.outs, (std::vector<PortEvent>{{1, 0x0B}}));
}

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
	high[2] = 0x90; high[3] = 0xFF; high[4] = 0x00;  // MOV DPTR,#FF00
	high[5] = 0x74; high[6] = 0xFF;                  // MOV A,#FF
	high[7] = 0x93;                                  // MOVC A,@A+DPTR -> FFFF
	step();
	step();
	step();
	EXPECT_EQ(mcu.ACC, 0x21);
}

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

TEST_F(C515Core, BitWriteOfRs1SwitchesRegisterBank)
{
	load({0xD2, 0xD4, 0xE8});  // SETB PSW.4 ; MOV A,R0
	mcu.iram[0x10] = 0x5C;
	step();
	step();
	EXPECT_EQ(mcu.ACC, 0x5C);
}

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
	for (int a = 0; a < 100; ++a)
	{
		for (int b = 0; b < 100; ++b)
		{
			mcu.pc = 0;
			mcu.sfrW(0xE0, static_cast<uint8_t>((a / 10) << 4 | (a % 10)));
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
