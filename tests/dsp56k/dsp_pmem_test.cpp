#include <gtest/gtest.h>

#include "dsp_testsupport.h"
#include "dsp56k/jit/jit.h"

namespace dsp56k::test
{
	namespace
	{
		void sentinel(DspRegs*, uint32_t) noexcept {}

		// Marks an opcode-cache entry as resolved, so that a reset is visible.
		void resolve(DSP& _dsp, const TWord _address)
		{
			auto& e = _dsp.m_opcodeCache[_address];
			e.op = &DSP::op_Nop;
			e.opMove = &DSP::op_Nop;
			e.opAlu = &DSP::op_Nop;
		}

		bool isReset(const DSP& _dsp, const TWord _address)
		{
			return _dsp.m_opcodeCache[_address].op == &DSP::op_ResolveCache;
		}

		// The JIT's run function of an address is put back to "compile me" when it is told of a write.
		void markCompiled(DSP& _dsp, const TWord _address)
		{
			const_cast<JitRunFunc*>(_dsp.getRunFuncs())[_address] = &sentinel;
		}

		bool jitNotified(const DSP& _dsp, const TWord _address)
		{
			return _dsp.getRunFuncs()[_address] == &funcCreate;
		}
	}

	TEST(DspProgramMemory, ChangedWordResetsTheEntryAndTellsTheJit)
	{
		TestCore c;
		auto& dsp = *c.dsp;
		resolve(dsp, 0x100);
		markCompiled(dsp, 0x100);

		EXPECT_TRUE(dsp.memWriteP(0x100, 0x123456));
		EXPECT_EQ(0x123456u, c.memory.get(MemArea_P, 0x100));
		EXPECT_TRUE(isReset(dsp, 0x100));
		EXPECT_TRUE(jitNotified(dsp, 0x100));
		// only the handler goes back to the resolver
		EXPECT_EQ(&DSP::op_Nop, dsp.m_opcodeCache[0x100].opMove);
		EXPECT_EQ(&DSP::op_Nop, dsp.m_opcodeCache[0x100].opAlu);
	}

	TEST(DspProgramMemory, UnchangedWordTouchesNothing)
	{
		TestCore c;
		auto& dsp = *c.dsp;
		dsp.memWriteP(0x100, 0x123456);
		resolve(dsp, 0x100);
		markCompiled(dsp, 0x100);

		EXPECT_TRUE(dsp.memWriteP(0x100, 0x123456));
		EXPECT_FALSE(isReset(dsp, 0x100));
		EXPECT_FALSE(jitNotified(dsp, 0x100));

		// bits above 24 are not part of the word
		EXPECT_TRUE(dsp.memWriteP(0x100, 0x7f123456));
		EXPECT_FALSE(isReset(dsp, 0x100));
	}

	TEST(DspProgramMemory, PlainMemWriteNeverInvalidates)
	{
		TestCore c;
		auto& dsp = *c.dsp;
		resolve(dsp, 0x80);
		markCompiled(dsp, 0x80);

		EXPECT_TRUE(dsp.memWrite(MemArea_P, 0x80, 0xabcdef));
		EXPECT_EQ(0xabcdefu, c.memory.get(MemArea_P, 0x80));
		EXPECT_FALSE(isReset(dsp, 0x80));
		EXPECT_FALSE(jitNotified(dsp, 0x80));

		dsp.memWrite(MemArea_X, 0x80, 0x111111);
		EXPECT_EQ(0x111111u, c.memory.get(MemArea_X, 0x80));
	}

	TEST(DspProgramMemory, ClearOpcodeCacheAlwaysInvalidatesAndNotifies)
	{
		TestCore c;
		auto& dsp = *c.dsp;
		resolve(dsp, 0x40);
		markCompiled(dsp, 0x40);
		dsp.clearOpcodeCache(0x40);
		EXPECT_TRUE(isReset(dsp, 0x40));
		EXPECT_TRUE(jitNotified(dsp, 0x40));
	}

	TEST(DspProgramMemory, NotificationFromBlockCodeResetsOnlyTheInterpreterEntry)
	{
		TestCore c;
		auto& dsp = *c.dsp;
		resolve(dsp, 0x41);
		markCompiled(dsp, 0x41);
		dsp.notifyProgramMemWrite(0x41);
		EXPECT_TRUE(isReset(dsp, 0x41));
		EXPECT_FALSE(jitNotified(dsp, 0x41));
	}

	TEST(DspProgramMemory, WritesOutsidePMemoryAreHarmless)
	{
		TestCore c;
		auto& dsp = *c.dsp;
		LogCapture log;
		EXPECT_TRUE(dsp.memWriteP(TestCore::kPSize, 1));
		EXPECT_TRUE(dsp.memWriteP(0xffffff, 1));
		dsp.clearOpcodeCache(0xffffff);
		dsp.notifyProgramMemWrite(TestCore::kPSize + 5);
		EXPECT_TRUE(log.lines().empty());
	}

	TEST(DspProgramMemory, WriteResetsTheMirroredAliases)
	{
		// internal 0x400-0x7ff and 0x800-0xbff both show external 0x1400-0x17ff (mirrors are whole host pages)
		const std::vector<MemoryMirror> mirrors{{0x400, 0x400, 0x1400}, {0x800, 0x400, 0x1400}};
		LogCapture quiet;
		TestCore c(mirrors, 0x1000);
		if(!c.memory.hasMmuBuffer())
			GTEST_SKIP() << "memory mirrors need the host memory views";
		auto& dsp = *c.dsp;

		const TWord probes[] = {0x410, 0x1410, 0x810, 0x411, 0x1411, 0x811};
		auto resolveAll = [&] { for(const TWord a : probes) resolve(dsp, a); };

		// an internal address: itself, its external image and the other internal alias
		resolveAll();
		dsp.notifyProgramMemWrite(0x410);
		EXPECT_TRUE(isReset(dsp, 0x410));
		EXPECT_TRUE(isReset(dsp, 0x1410));
		EXPECT_TRUE(isReset(dsp, 0x810));
		EXPECT_FALSE(isReset(dsp, 0x411));
		EXPECT_FALSE(isReset(dsp, 0x1411));
		EXPECT_FALSE(isReset(dsp, 0x811));

		// an external address: itself and both internal aliases
		resolveAll();
		markCompiled(dsp, 0x1411);
		dsp.memWriteP(0x1411, 0x000008);
		EXPECT_EQ(0x000008u, c.memory.get(MemArea_P, 0x811));	// the same word seen through the alias
		EXPECT_TRUE(isReset(dsp, 0x1411));
		EXPECT_TRUE(isReset(dsp, 0x411));
		EXPECT_TRUE(isReset(dsp, 0x811));
		EXPECT_FALSE(isReset(dsp, 0x410));
		EXPECT_TRUE(jitNotified(dsp, 0x1411));

		// an unmirrored address: only itself
		resolveAll();
		resolve(dsp, 0x200);
		dsp.clearOpcodeCache(0x200);
		EXPECT_TRUE(isReset(dsp, 0x200));
		for(const TWord a : probes)
			EXPECT_FALSE(isReset(dsp, a)) << std::hex << a;
	}
}
