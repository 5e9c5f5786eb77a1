// The options record of the JIT: every option's default as the Jit starts with it, and what each option changes
// in the blocks compiled under it; the override that gives single blocks a record of their own.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "jit_bits_fixture.h"

#include "dsp56k/jit/jitprofiling.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kAddXA = 0x200020;
		constexpr TWord kNop = 0x000000;

		void setConfig(Machine& _m, const std::function<void(JitConfig&)>& _edit)
		{
			JitConfig c = _m.dsp->getJit().getConfig();
			_edit(c);
			_m.dsp->getJit().setConfig(c);
		}

		// The program's words from P:$100 on, PC there.
		void loadAt100(Machine& _m, const std::vector<TWord>& _words)
		{
			for(size_t i = 0; i < _words.size(); ++i)
				_m.dsp->memWriteP(0x100 + static_cast<TWord>(i), _words[i]);
			_m.regs().pc = 0x100;
		}

		const JitBlockRuntimeData& blockAt(Machine& _m, const TWord _pc)
		{
			const auto* b = _m.dsp->getJit().getCurrentChain()->getBlock(_pc);
			EXPECT_NE(nullptr, b) << std::hex << _pc;
			static const JitBlockRuntimeData none;
			return b ? *b : none;
		}
	}

	TEST(JitConfigOptions, DefaultsAreTheRecordTheJitStartsWith)
	{
		Machine m;
		// all twenty fields
		for(const JitConfig& c : {JitConfig(), m.dsp->getJit().getConfig()})
		{
			EXPECT_FALSE(c.aguSupportBitreverse);
			EXPECT_TRUE(c.aguSupportMultipleWrapModulo);
			EXPECT_TRUE(c.cacheSingleOpBlocks);
			EXPECT_TRUE(c.linkBlocks);
			EXPECT_FALSE(c.nopMarkers);
			EXPECT_FALSE(c.dynamicPeripheralAddressing);
			EXPECT_EQ(0u, c.maxInstructionsPerBlock);
			EXPECT_FALSE(c.memoryWritesThroughCall);
			EXPECT_FALSE(c.sixteenBitModeMasking);
			EXPECT_FALSE(c.supportBranchAtLoopEnd);
			EXPECT_EQ(0u, c.loopExitInterval);
			EXPECT_FALSE(c.loopExitOnInterrupt);
			EXPECT_FALSE(c.dynamicFastInterrupts);
			EXPECT_TRUE(c.trackVolatilePMem);
			EXPECT_FALSE(c.asmjitDiagnostics);
			EXPECT_TRUE(c.useOptimizer);
			EXPECT_FALSE(c.debugDynamicPeripheralAddressing);
			EXPECT_EQ(0u, c.externalBusStart);
			EXPECT_EQ(0u, c.externalBusEnd);
			EXPECT_FALSE(c.configOverride);
		}
	}

	// A destroyed block of one instruction is parked for the same words only with the option.
	TEST(JitConfigOptions, CacheSingleOpBlocksParksDestroyedOneInstructionBlocks)
	{
		for(const bool cache : {true, false})
		{
			SCOPED_TRACE(cache ? "on" : "off");
			Machine m;
			setConfig(m, [&](JitConfig& _c) { _c.cacheSingleOpBlocks = cache; });
			loadAt100(m, {jmp(0x100)});
			m.dsp->exec();
			m.dsp->memWriteP(0x100, jmp(0x101));
			EXPECT_EQ(cache ? 1u : 0u, m.dsp->getJit().getCurrentChain()->getParkedCount());
		}
	}

	// A jump's block goes straight into its target's block only with the option.
	TEST(JitConfigOptions, LinkBlocksLetsABlockJumpIntoItsTarget)
	{
		for(const bool link : {true, false})
		{
			SCOPED_TRACE(link ? "on" : "off");
			Machine m;
			setConfig(m, [&](JitConfig& _c) { _c.linkBlocks = link; });
			loadAt100(m, {kAddXA, jmp(0x102), kAddXA, jmp(0x103)});
			m.dsp->exec();
			EXPECT_EQ(link ? 0x102u : 0xffffffffu, blockAt(m, 0x100).firstLinkAddress);
			// unlinked, the first step ends where the second block starts
			if(!link)
			{
				EXPECT_EQ(0x102u, m.regs().pc);
			}
		}
	}

	// One host nop before and one after each DSP instruction's code: a block of three words grows by six bytes.
	TEST(JitConfigOptions, NopMarkersBracketEveryInstruction)
	{
		uint64_t sizes[2] = {};
		for(const bool markers : {false, true})
		{
			Machine m;
			setConfig(m, [&](JitConfig& _c) { _c.nopMarkers = markers; _c.useOptimizer = false; });
			loadAt100(m, {kAddXA, kAddXA, jmp(0x100)});
			m.dsp->exec();
			sizes[markers] = blockAt(m, 0x100).codeSize;
		}
		EXPECT_EQ(sizes[0] + 6, sizes[1]);
	}

	// A block ends once it holds the given number of instructions; 0 leaves it to the program.
	TEST(JitConfigOptions, MaxInstructionsPerBlockEndsBlocks)
	{
		const struct { uint32_t max; uint32_t instructions; } cases[] = {{0, 4}, {1, 1}, {3, 3}};
		for(const auto& c : cases)
		{
			SCOPED_TRACE("max " + std::to_string(c.max));
			Machine m;
			setConfig(m, [&](JitConfig& _c) { _c.maxInstructionsPerBlock = c.max; _c.linkBlocks = false; });
			loadAt100(m, {kAddXA, kAddXA, kAddXA, jmp(0x100)});
			m.dsp->exec();
			EXPECT_EQ(c.instructions, blockAt(m, 0x100).info.instructionCount);
		}
	}

	// A word that block code changes while compiled code covers it is compiled on its own from then on, only
	// with the option: MOVE X0,P:(R0) writes the block's own last word.
	TEST(JitConfigOptions, TrackVolatilePMemRemembersWordsChangedUnderCompiledCode)
	{
		for(const bool track : {true, false})
		{
			SCOPED_TRACE(track ? "on" : "off");
			Machine m;
			setConfig(m, [&](JitConfig& _c) { _c.trackVolatilePMem = track; });
			// MOVE X0,P:(R0) ; NOP ; JMP $103, the move writing its own word
			loadAt100(m, {0x076084, kNop, jmp(0x103), jmp(0x103)});
			m.regs().r[0] = 0x100;
			m.regs().x = 0x000000123456ull;
			m.dsp->exec();
			EXPECT_EQ(0x123456u, m.memory.get(MemArea_P, 0x100));
			EXPECT_EQ(track ? 1u : 0u, m.dsp->getJit().getVolatileP().count(0x100));
		}
	}

	// With the diagnostics every emitted instruction passes asmjit's validation (a refused one would leave the
	// word to the interpreter), and the single-step entry's code is listed in the log.
	TEST(JitConfigOptions, AsmjitDiagnosticsValidatesBlocksAndListsTheTrampoline)
	{
		const Program prog = selfJumpProgram({0x44f400, 0x123456, kAddXA, 0x45d840, 0x0af96b, 0x200013, 0x0c1e10 | (4u << 1), 0x21d000});
		Pair p;
		JitConfig c = p.jit.dsp->getJit().getConfig();
		c.asmjitDiagnostics = true;
		p.jit.dsp->getJit().setConfig(c);
		p.randomize(4);
		p.load(prog);
		ASSERT_TRUE(p.run(prog.end));
		EXPECT_EQ("", p.differences());
		EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x108));

		LogCapture log;
		JitTrampoline t(*p.jit.dsp);
		ASSERT_TRUE(t.generateExecOneFunc(true));
		EXPECT_EQ(1u, log.count("trampolineExecOne:"));
		EXPECT_EQ(1u, log.count("push rbx"));
		EXPECT_EQ(1u, log.count("call rdx"));
		JitTrampoline quiet(*p.jit.dsp);
		ASSERT_TRUE(quiet.generateExecOneFunc());
		EXPECT_EQ(1u, log.count("trampolineExecOne:"));
	}

	// Sixteen-bit compatibility (SR.SC) with the masking option: an Rn write and an Rn update keep 16 bits.
	// Without it the JIT keeps 24 bits there, as the interpreter does.
	TEST(JitConfigOptions, SixteenBitModeMaskingKeepsAddressRegistersTo16Bits)
	{
		// MOVE #$123456,R0 ; MOVE X:(R1)+,X0 ; MOVE X:-(R2),Y0 ; then the end
		const Program prog = selfJumpProgram({moveImmR(0), 0x123456, 0x44d900, 0x46fa00}, [](Machine& _m)
		{
			_m.regs().sr |= 1u << SRB_SC;
			_m.regs().r[1] = 0xffff;
			_m.regs().r[2] = 0;
		});
		for(const bool masking : {false, true})
		{
			SCOPED_TRACE(masking ? "on" : "off");
			Pair p;
			p.randomize(6);
			JitConfig c = p.jit.dsp->getJit().getConfig();
			c.sixteenBitModeMasking = masking;
			p.jit.dsp->getJit().setConfig(c);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x104));
			const auto& r = p.jit.regs();
			EXPECT_EQ(masking ? 0x3456u : 0x123456u, r.r[0]);
			EXPECT_EQ(masking ? 0x0000u : 0x10000u, r.r[1]);
			EXPECT_EQ(masking ? 0xffffu : 0xffffffu, r.r[2]);
			if(!masking)
			{
				EXPECT_EQ("", p.differences());
			}
		}
	}

	// A word after an M register write in a fast interrupt's vector is translated for each kind of address
	// arithmetic and takes the one Mn selects when it runs: multiple-wrap-around only with the option; without it
	// the update changes nothing.
	TEST(JitConfigOptions, MultipleWrapModuloInUpdatesDecidedAtRunTime)
	{
		for(const bool multiWrap : {true, false})
		{
			SCOPED_TRACE(multiWrap ? "on" : "off");
			Pair p;
			JitConfig c = p.jit.dsp->getJit().getConfig();
			c.aguSupportMultipleWrapModulo = multiWrap;
			p.jit.dsp->getJit().setConfig(c);
			// P:$20: MOVEC X:(R1),M0 ; MOVE X:(R0)+N0,X1, the vector of an interrupt raised while NOPs run
			Program prog;
			prog.address = 0x100;
			prog.words = {0, 0, 0, jmp(0x103)};
			prog.end = 0x103;
			prog.setup = [](Machine& _m)
			{
				_m.dsp->memWriteP(0x20, encode(Movec_ea, {{'W', 1}, {'M', 4}, {'R', 1}, {'S', 0}, {'D', 0}}));
				_m.dsp->memWriteP(0x21, 0x45c800);
				_m.regs().sr &= ~0x300u;
				EMemArea x = MemArea_X;
				_m.memory.dspWrite(x, 0x300, 0x008007);
				_m.regs().r[1] = 0x300;
				_m.regs().r[0] = 0x405;
				_m.regs().n[0] = 3;
				for(uint32_t n = 0; n < 8; ++n)
					_m.dsp->set_m(n, 0xffffff);
			};
			p.load(prog);
			ASSERT_TRUE(p.runRaisingInterrupt(prog.end, 1, 0x20));
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ(0x008007u, p.jit.regs().m[0]);
			// the bits under the mask 7 wrap: $405 + 3 = $400 with the bits above kept
			EXPECT_EQ(0x400u, p.ref.regs().r[0]);
			EXPECT_EQ(multiWrap ? 0x400u : 0x405u, p.jit.regs().r[0]);
			if(multiWrap)
			{
				EXPECT_EQ("", p.differences());
			}
		}
	}

	// A vector block compiled while its fast interrupt runs holds host code for plain code too, with the option
	// or without it: the interrupt and a later jump into the vector as plain code end alike in both engines, and
	// no word of the block goes through the interpreter's handlers.
	TEST(JitConfigOptions, DynamicFastInterruptsKeepsHostCodeForVectorWordsReachedAsPlainCode)
	{
		constexpr TWord kVector = 0x20;
		constexpr TWord kEnd = 0x130;
		for(const bool dynamic : {false, true})
		{
			SCOPED_TRACE(dynamic ? "on" : "off");
			Pair p;
			JitConfig c = p.jit.dsp->getJit().getConfig();
			c.dynamicFastInterrupts = dynamic;
			// every step one block, so that the interrupt comes before the jump into the vector
			c.linkBlocks = false;
			p.jit.dsp->getJit().setConfig(c);
			p.randomize(11);
			// ADD X,A ; ADD X,A ; JMP $20, and at the vector ADD X0,B ; MOVE (R3)+, then JMP to the end
			Program prog;
			prog.address = 0x100;
			prog.words = {kAddXA, kAddXA, jmp(kVector)};
			prog.end = kEnd;
			prog.setup = [](Machine& _m)
			{
				_m.dsp->memWriteP(kVector, 0x200048);
				_m.dsp->memWriteP(kVector + 1, 0x205b00);
				_m.dsp->memWriteP(kVector + 2, jmp(kEnd));
				_m.dsp->memWriteP(kEnd, jmp(kEnd));
				_m.regs().r[3] = 0;
				_m.regs().sr &= ~0x300u;
				_m.dsp->set_m(3, 0xffffff);
			};
			p.load(prog);
			ASSERT_TRUE(p.runRaisingInterrupt(kEnd, 1, kVector));
			ASSERT_TRUE(p.run(kEnd));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(2u, p.jit.regs().r[3]);
			EXPECT_EQ(0u, blockAt(p.jit, kVector).fallbackCount);
		}
	}

	// The override gives the block at one address its own record; every other block keeps the Jit's.
	TEST(JitConfigOptions, OverrideGivesOneBlockItsOwnOptions)
	{
		Machine m;
		uint32_t asked = 0;
		setConfig(m, [&](JitConfig& _c)
		{
			_c.linkBlocks = false;
			_c.configOverride = [&asked](const uint32_t _pc) -> std::optional<JitConfig>
			{
				++asked;
				if(_pc != 0x100)
					return std::nullopt;
				JitConfig own;
				own.maxInstructionsPerBlock = 1;
				return own;
			};
		});
		loadAt100(m, {kAddXA, kAddXA, kAddXA, jmp(0x100)});
		m.dsp->exec();
		m.dsp->exec();
		EXPECT_EQ(1u, blockAt(m, 0x100).info.instructionCount);
		EXPECT_EQ(3u, blockAt(m, 0x101).info.instructionCount);
		EXPECT_EQ(2u, asked);
		EXPECT_EQ(1u, m.dsp->getJit().getConfig(0x100).maxInstructionsPerBlock);
		EXPECT_EQ(0u, m.dsp->getJit().getConfig(0x101).maxInstructionsPerBlock);
		EXPECT_TRUE(m.dsp->getJit().getConfig(0x101).configOverride);
	}
}

namespace dsp56k::jittest
{
	namespace
	{
		// a folder of one test's own for listings, made now
		std::filesystem::path listingFolder(const std::string& _prefix)
		{
			const auto dir = std::filesystem::temp_directory_path() / (_prefix + std::to_string(::getpid()));
			std::filesystem::create_directories(dir);
			return dir;
		}

		// the seams of a Jit that acts as if run under a profiler, writing its listings into _dir
		JitTestSeams profiledInto(const std::filesystem::path& _dir)
		{
			JitTestSeams seams;
			seams.profilingFolder = _dir.string();
			return seams;
		}
	}

	// Under a profiler every compiled block is listed in a file of its own, numbered per start address, and the
	// single-step entry is recorded as a function; without one, nothing is.
	TEST(JitProfilingRecords, EveryCompiledBlockAndFunctionIsRecorded)
	{
		const auto dir = listingFolder("jit_profiled_");
		{
			SeamScope scope(profiledInto(dir));
			LogCapture log;
			Machine m;
			auto* profiling = m.dsp->getJit().getProfiling();
			ASSERT_NE(nullptr, profiling);
			EXPECT_EQ(1u, log.count("Detected profiler, generating additional data for it"));
			ASSERT_EQ(1u, profiling->getFunctions().size());
			EXPECT_EQ("trampolineExecOne", profiling->getFunctions()[0].name);
			EXPECT_NE(0u, profiling->getFunctions()[0].size);

			// ADD X,A ; REP #2 ; ADD X,A ; JMP $105, with the block at $100 compiled twice
			setConfig(m, [](JitConfig& _c) { _c.linkBlocks = false; });
			loadAt100(m, {kAddXA, repImm(2), kAddXA, jmp(0x105), kNop, jmp(0x105)});
			m.dsp->exec();
			m.dsp->memWriteP(0x100, 0x200028);	// ADD X,B
			m.regs().pc = 0x100;
			m.dsp->exec();
			m.dsp->exec();
			EXPECT_EQ(2u, profiling->getListingCount(0x100));
			EXPECT_EQ(1u, profiling->getListingCount(0x105));
		}
		// the writer has finished with the Jit
		std::stringstream first, second;
		first << std::ifstream(dir / "000100-000103_1.asm").rdbuf();
		second << std::ifstream(dir / "000100-000103_2.asm").rdbuf();
		EXPECT_EQ(0u, first.str().find("<prolog>\n"));
		EXPECT_NE(std::string::npos, first.str().find("add     x,a"));
		EXPECT_NE(std::string::npos, first.str().find("rep"));
		EXPECT_NE(std::string::npos, second.str().find("add     x,b"));
		EXPECT_NE(std::string::npos, second.str().find("<epilog>\n"));
		EXPECT_TRUE(std::filesystem::exists(dir / "000105-000105_1.asm"));
		std::filesystem::remove_all(dir);

		Machine plain;
		EXPECT_EQ(nullptr, plain.dsp->getJit().getProfiling());
	}

	// A listing shows where the block's code that belongs to no instruction sits: its final condition-code update,
	// its register release and its jump into the next block after the instructions; a DO loop body its loop end, then
	// the plain copy of the body that runs when it is entered off its loop, with that copy's own end.
	TEST(JitProfilingRecords, ListingsShowTheBlocksMarkers)
	{
		const auto dir = listingFolder("jit_markers_");
		{
			SeamScope scope(profiledInto(dir));
			Machine m;
			// DO #2,$103 ; ADD X,A ; NOP ; JMP $106 ; JMP $106 (a block of its own, the first JMP's child)
			loadAt100(m, {doImm(2), 0x103, kAddXA, kNop, jmp(0x106), kNop, jmp(0x106)});
			for(int i = 0; i < 6; ++i)
				m.dsp->exec();
			EXPECT_EQ(0x106u, m.regs().pc);
		}
		const auto listing = [&](const char* _name)
		{
			std::stringstream text;
			text << std::ifstream(dir / _name).rdbuf();
			return text.str();
		};
		EXPECT_EQ("<prolog>\nadd     x,a\nnop  \n<loop>\n<ccrUpdate>\n<release>\n<loop>\n<epilog>\n", listing("000102-000103_1_L.asm"));
		EXPECT_EQ("<prolog>\njmp     func_000106\n<ccrUpdate>\n<release>\n<jump>\n<epilog>\n", listing("000104-000104_1.asm"));
		EXPECT_EQ("<prolog>\njmp     func_000106\n<ccrUpdate>\n<release>\n<epilog>\n", listing("000106-000106_1.asm"));
		std::filesystem::remove_all(dir);
	}

	// A profiler whose writer thread cannot start says so, and the Jit goes on without it.
	TEST(JitProfilingRecords, AWriterThreadThatCannotStartLeavesTheJitWithoutProfiling)
	{
		JitTestSeams seams;
		seams.profilingFolder = std::filesystem::temp_directory_path().string();
		seams.failProfilingThread = true;
		SeamScope scope(seams);
		LogCapture log;
		Machine m;
		EXPECT_EQ(nullptr, m.dsp->getJit().getProfiling());
		EXPECT_EQ(1u, log.count("Failed to create profiler: thread constructor failed: "));
		loadAt100(m, {kAddXA, jmp(0x101)});
		m.dsp->exec();
		EXPECT_EQ(0x101u, m.regs().pc);
	}
}

namespace dsp56k::jittest
{
	// MOVEC #$8005,M1 sets a multiple-wrap-around size that is no power of two: compiled code notices it once,
	// when the block is translated, however often it runs, and the same value from a register not at all; the
	// interpreter logs every such write. In sixteen-bit
	// compatibility an immediate for an M register keeps 16 bits, in both engines.
	TEST(JitMRegisterWrites, ImmediateSizeNoticedOnceAndSixteenBitsInCompatibilityMode)
	{
		const TWord movecX0M3 = encode(Movec_S1D2, {{'W', 1}, {'e', 4}, {'D', 3}});
		{
			LogCapture log;
			// MOVEC #$8005,M1 ; MOVEC X0,M3 ; DO #3 over both
			const Program prog = selfJumpProgram({doImm(3), 0x104, 0x05f421, 0x008005, movecX0M3}, [](Machine& _m)
			{
				_m.regs().x = 0x008005;
			});
			Pair p;
			p.randomize(2);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(0x008005u, p.jit.regs().m[3]);
			// the translation's notice once; every other line is the reference interpreter's, two per pass
			EXPECT_EQ(1u, log.count("setM@"));
			EXPECT_EQ(6u, log.count("set_m@"));
			EXPECT_EQ(7u, log.count("Configured multiple-wrap-around mode with non power-of-two size!000005"));
		}
		for(const bool sc : {false, true})
		{
			SCOPED_TRACE(sc ? "SC" : "no SC");
			const Program prog = selfJumpProgram({0x05f422, 0x123456}, [sc](Machine& _m)
			{
				if(sc)
					_m.regs().sr |= 1u << SRB_SC;
			});
			Pair p;
			p.randomize(3);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end));
			EXPECT_EQ("", p.differences());
			EXPECT_EQ(sc ? 0x3456u : 0x123456u, p.ref.regs().m[2]);
			EXPECT_EQ(0u, chainFallbackWords(p.jit, 0x100, 0x102));
		}
	}
}
