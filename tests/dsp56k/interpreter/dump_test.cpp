/*
 * Checks the text side of the DSP: the register dump, single register reads and the lines logged
 * by instructions that report something. The dump compares the registers with the state taken by
 * the last updatePreviousRegisterStates and puts braces around values that differ, so the dump
 * tests call it to set a baseline before they look at the text. Log lines are gathered by m_log.
 */
#include <string>
#include <vector>

#include "interpreter_fixture.h"

#include "tests/dsp56k/log_capture.h"

namespace dsp56k::test
{
	namespace
	{
	}

	class DumpTest : public InterpreterTest
	{
	protected:
		LogCapture m_log;

		std::string dump()
		{
			std::stringstream ss;
			m_dsp.dumpRegisters(ss);
			return ss.str();
		}
	};

	TEST_F(DumpTest, RegisterDumpText)
	{
		auto& r = regs();
		r.x = 0x123456789abc;
		r.a = acc(0xff123456abcdef);
		r.b = acc(0x01000000000002);
		r.r[3] = 0x3;
		r.n[7] = 0x77;
		r.m[0] = 0xffffff;
		r.pc = 0x100;
		r.sr = 0xc00300;
		r.la = 0x42;
		r.lc = 0x10;
		r.sp = 1;
		r.sc = 1;
		// A stack entry packs SSH from bit 24 up and SSL below it; SP = 1 makes this the entry
		// shown as ssh and ssl.
		r.ss[1] = (uint64_t(0x000200) << 24) | 0x000300;
		r.sz = 0xbadbad;

		// Without this baseline the registers set above would count as changed and be braced in
		// the dump.
		m_dsp.updatePreviousRegisterStates();

		const std::string expected =
			"   x=       $123456789abc    y=       $000000000000\n"
			"   a=     $ff123456abcdef    b=     $01000000000002\n"
			"               x1=$123456   x0=$789abc   r7=$000000 n7=$000077 m7=$ffffff\n"
			"               y1=$000000   y0=$000000   r6=$000000 n6=$000000 m6=$ffffff\n"
			"  a2=    $ff   a1=$123456   a0=$abcdef   r5=$000000 n5=$000000 m5=$ffffff\n"
			"  b2=    $01   b1=$000000   b0=$000002   r4=$000000 n4=$000000 m4=$ffffff\n"
			"                                         r3=$000003 n3=$000000 m3=$ffffff\n"
			"  pc=$000100   sr=$c00300  omr=$000000   r2=$000000 n2=$000000 m2=$ffffff\n"
			"  la=$000042   lc=$000010                r1=$000000 n1=$000000 m1=$ffffff\n"
			" ssh=$000200  ssl=$000300   sp=$000001   r0=$000000 n0=$000000 m0=$ffffff\n"
			"  ep=$000000   sz=$badbad   sc=$000001  vba=$000000\n"
			"iprc=$000000 iprp=$000000  bcr=$000000  dcr=$000000\n"
			"aar0=$000000 aar1=$000000 aar2=$000000 aar3=$000000\n"
			"  hit=   000000   miss=   000000 replace=000000\n"
			"  cyc=   000000   ictr=   000000\n"
			" cnt1=   000000   cnt2=   000000 cnt3=   000000  cnt4=   000000\n";
		EXPECT_EQ(dump(), expected);
	}

	TEST_F(DumpTest, ChangedRegistersAreBraced)
	{
		m_dsp.updatePreviousRegisterStates();
		const auto changesBefore = m_dsp.m_regChanges.size();
		m_dsp.updatePreviousRegisterStates();
		EXPECT_EQ(m_dsp.m_regChanges.size(), changesBefore);
		EXPECT_EQ(dump().find('{'), std::string::npos);

		regs().x = 1;
		regs().r[5] = 0x55;
		const auto text = dump();
		EXPECT_NE(text.find("   x=       {$000000000001}"), std::string::npos);
		EXPECT_NE(text.find("   x0={$000001}"), std::string::npos);
		EXPECT_NE(text.find("   r5={$000055}"), std::string::npos);
		// X went from 0 to 1, which changes X0 but not X1, so X1 keeps its plain form and the
		// update below records no change for it.
		EXPECT_NE(text.find("x1=$000000"), std::string::npos);

		m_dsp.updatePreviousRegisterStates();
		EXPECT_EQ(m_dsp.m_regChanges.size(), changesBefore + 3);	// X, X0 and R5
		EXPECT_EQ(m_dsp.m_regChanges.back().reg, static_cast<int32_t>(Reg_R5));
		EXPECT_EQ(m_dsp.m_regChanges.back().valNew, 0x55);
		EXPECT_EQ(dump().find('{'), std::string::npos);
	}

	TEST_F(DumpTest, ReadRegGivesWhatTheRecordHolds)
	{
		regs().a = acc(0x12345678abcdef);
		regs().sp = 2;
		regs().ss[2] = (uint64_t(0x111111) << 24) | 0x222222;
		regs().a = acc(0x7f000000000000);
		regs().sr = 0;
		m_dsp.m_ccrLastResult = static_cast<uint64_t>(regs().a);
		// SR itself holds 0 here, so readReg has to derive the pending bits. $7f in A2 is not a
		// plain sign extension, which gives E, and bits 47 and 46 are both 0, which gives U.
		m_dsp.m_ccrDirty = 0x38;

		int32_t v = -1;
		EXPECT_TRUE(m_dsp.readReg(Reg_SR, v));
		EXPECT_EQ(v, static_cast<int32_t>(kSrE | kSrU));
		EXPECT_TRUE(m_dsp.readReg(Reg_SSH, v));
		EXPECT_EQ(v, 0x111111);
		// A move from SSH pops the stack on the DSP; this read must leave SP alone.
		EXPECT_EQ(regs().sp, 2u);
		EXPECT_TRUE(m_dsp.readReg(Reg_A2, v) == false);
		EXPECT_FALSE(m_dsp.readReg(Reg_X, v));
		EXPECT_TRUE(m_dsp.readReg(Reg_HIT, v));
		EXPECT_EQ(v, 0);
	}

	TEST_F(DumpTest, NotImplementedReportsAndSkips)
	{
		prog(0, {0x00000f, 0x000123, 0x000000});	// PLOCKR xxxx
		regs().sp = 1;
		regs().ss[1] = (uint64_t(0x000002) << 24) | 0x000300;
		regs().pc = 0;
		run();
		// The operand word $000123 is skipped with the opcode, so PC ends at 2 although the
		// instruction was not carried out.
		EXPECT_EQ(regs().pc, 2u);

		// The whole report is one log entry with line breaks inside it.
		ASSERT_EQ(m_log.lines().size(), 1u);
		const auto& line = m_log.lines()[0];
		EXPECT_EQ(line.substr(0, 18), "errNotImplemented@");
		EXPECT_NE(line.find(": \nNot Implemented: PLOCKR\nCurrent Instruction: "), std::string::npos);
		EXPECT_NE(line.find("Current Opcode: $00000f ($123)\n\nStack:\n$01: "), std::string::npos);
		EXPECT_NE(line.find("\n$00: "), std::string::npos);
		EXPECT_NE(line.find("\nRegisters:\n   x=       $000000000000"), std::string::npos);
	}

	TEST_F(DumpTest, StopAndDebugccLogTheirLines)
	{
		prog(0x12, {0x000087});
		regs().pc = 0x12;
		run();
		ASSERT_EQ(m_log.lines().size(), 1u);
		EXPECT_NE(m_log.lines()[0].find("op_Stop@"), std::string::npos);
		// PC is printed in hexadecimal; as a decimal number $12 would read 18.
		EXPECT_NE(m_log.lines()[0].find(": STOP instruction at PC 000012"), std::string::npos);

		m_log.clear();
		// Z makes condition 10, EQ, hold, without which DEBUGcc would not enter debug mode.
		regs().sr = kSrZ;
		prog(0, {enc("00000000000000110000CCCC", {{'C', 10}})});	// DEBUGEQ
		regs().pc = 0;
		run();
		ASSERT_GE(m_log.lines().size(), 2u);
		EXPECT_NE(m_log.lines()[0].find("op_Debugcc@"), std::string::npos);
		EXPECT_NE(m_log.lines()[0].find(": Entering DEBUG mode because condition is met"), std::string::npos);
		EXPECT_NE(m_log.lines()[1].find("Entering DEBUG mode"), std::string::npos);
	}
}
