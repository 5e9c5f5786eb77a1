// Options of the access code: every write through the core's memory (JitConfig::memoryWritesThroughCall) and the
// peripheral range of register-addressed accesses tested in line (JitConfig::dynamicPeripheralAddressing). Either
// way a program ends as in the interpreter; what the option changes is the code of its block. And the diagnostic
// that lists P memory and traps where a register-addressed access reaches the peripherals, and the external-bus
// range with a handler in the core.

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		struct OptionCase
		{
			const char* name;
			std::function<void(JitConfig&)> set;
			bool changesPlainCode;	// the word-array layout tests the peripheral range in line already
		};

		const OptionCase kOptions[] = {
			{"memoryWritesThroughCall", [](JitConfig& _c) { _c.memoryWritesThroughCall = true; }, true},
			{"dynamicPeripheralAddressing", [](JitConfig& _c) { _c.dynamicPeripheralAddressing = true; }, false},
		};

		// stores and loads at constant and register addresses, X, Y, long and P, and a peripheral register
		// reached through R5
		const Program& program()
		{
			static const Program p = selfJumpProgram({
				enc(Movex_ea, {{'d', 4}, {'W', 0}, {'M', 3}, {'R', 0}}),				// MOVE X0,X:(R0)+
				enc(Movey_ea, {{'d', 6}, {'W', 0}, {'M', 6}, {'R', 0}}), 0x000123,	// MOVE Y0,Y:$123
				enc(Movel_ea, {{'L', 2}, {'W', 0}, {'M', 4}, {'R', 1}}),				// MOVE X,L:(R1)
				enc(Movex_ea, {{'d', 0xe}, {'W', 1}, {'M', 4}, {'R', 5}}),				// MOVE X:(R5),A
				enc(Movex_ea, {{'d', 4}, {'W', 0}, {'M', 4}, {'R', 5}}),				// MOVE X0,X:(R5)
				enc(Movem_ea, {{'W', 0}, {'d', 4}, {'M', 3}, {'R', 2}}),				// MOVE X0,P:(R2)+
			}, [](Machine& _m)
			{
				auto& r = _m.regs();
				r.r[0] = 0x300;
				r.r[1] = 0x310;
				r.r[2] = 0x1000;
				r.r[5] = 0xffffc8;
				r.x = 0x000042123456;
				r.y = 0x000077654321;
			});
			return p;
		}

		// the code size of the program's block after a run with _config
		uint64_t runAndMeasure(const TWord _external, const std::function<void(JitConfig&)>& _set, std::string& _differences)
		{
			Pair p(true, _external);
			JitConfig c = p.jit.dsp->getJit().getConfig();
			_set(c);
			p.jit.dsp->getJit().setConfig(c);
			p.load(program());
			EXPECT_TRUE(p.run(program().end));
			_differences = p.differences();
			const auto* block = p.jit.dsp->getJit().getCurrentChain()->getBlock(0x100);
			return block ? block->codeSize : 0;
		}
	}

	TEST(JitAccessOptions, ProgramEndsAsInTheInterpreterAndTheCodeChanges)
	{
		LogCapture log;
		for(const TWord external : {TWord(0), TWord(0x1800)})
		{
			std::string plainDifferences;
			const uint64_t plainSize = runAndMeasure(external, [](JitConfig&) {}, plainDifferences);
			EXPECT_EQ("", plainDifferences);
			for(const auto& option : kOptions)
			{
				SCOPED_TRACE(std::string(option.name) + (external ? ", memory views" : ", plain memory"));
				std::string differences;
				const uint64_t size = runAndMeasure(external, option.set, differences);
				EXPECT_EQ("", differences);
				ASSERT_NE(0u, size);
				if(external || option.changesPlainCode)
					EXPECT_NE(plainSize, size);
				else
					EXPECT_EQ(plainSize, size);
			}
		}
	}

	// With JitConfig::debugDynamicPeripheralAddressing, MOVE X:(R5),A at P:$12A runs as usual while R5 points below
	// the peripherals; pointing at $FFFFC8 it writes the listing named after its PC into the current directory and
	// stops at the host's breakpoint trap.
	TEST(JitAccessOptionsDeathTest, RegisterAddressReachingThePeripheralsIsListedAndTraps)
	{
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		LogCapture log;
		// one name for the parent and the re-run child of the death test
		const auto dir = std::filesystem::temp_directory_path() / "pelko-dynamic-peripheral-access";
		std::filesystem::create_directories(dir);
		const auto cwd = std::filesystem::current_path();
		std::filesystem::current_path(dir);
		const std::string listing = "dsp_dynamicPeripheralAccess_00012a.asm";

		const auto run = [](const TWord _r5)
		{
			Machine m(true);
			JitConfig c = m.dsp->getJit().getConfig();
			c.debugDynamicPeripheralAddressing = true;
			m.dsp->getJit().setConfig(c);
			m.dsp->memWriteP(0x12a, enc(Movex_ea, {{'d', 0xe}, {'W', 1}, {'M', 4}, {'R', 5}}));	// MOVE X:(R5),A
			m.dsp->memWriteP(0x12b, jmp(0x12b));
			m.regs().pc = 0x12a;
			m.regs().r[5] = _r5;
			m.dsp->getJit().checkModeChange();
			m.dsp->exec();
			return m.regs().pc;
		};

		EXPECT_EQ(0x12bu, run(0x300));
		EXPECT_FALSE(std::filesystem::exists(listing));
		EXPECT_EXIT(run(0xffffc8), ::testing::KilledBySignal(SIGTRAP), "");
		EXPECT_TRUE(std::filesystem::exists(listing));

		std::filesystem::current_path(cwd);
		std::filesystem::remove_all(dir);
	}

	namespace
	{
		class RecordingBus final : public IExternalBus
		{
		public:
			TWord read(const TWord _address) override { reads.push_back(_address); return 0x5a5a00 | (_address & 0xff); }
			void write(const TWord _address, const TWord _value) override { writes.emplace_back(_address, _value); }

			std::vector<TWord> reads;
			std::vector<std::pair<TWord, TWord>> writes;
		};
	}

	// With the range [$1000, $1100): an address in it reaches the handler both ways, absolute or held in a
	// register; addresses outside it are memory as before.
	TEST(JitExternalBus, AbsoluteAndRegisterAccessesInTheRangeReachTheHandler)
	{
		LogCapture log;
		for(const TWord external : {TWord(0), TWord(0x1800)})
		{
			SCOPED_TRACE(external ? "memory views" : "plain memory");
			Machine m(true, external);
			RecordingBus bus;
			m.dsp->setExternalBus(&bus);
			JitConfig c = m.dsp->getJit().getConfig();
			c.externalBusStart = 0x1000;
			c.externalBusEnd = 0x1100;
			m.dsp->getJit().setConfig(c);
			const std::vector<TWord> words = {
				enc(Movex_ea, {{'d', 4}, {'W', 1}, {'M', 6}, {'R', 0}}), 0x001004,		// MOVE X:$1004,X0
				enc(Movex_ea, {{'d', 5}, {'W', 0}, {'M', 6}, {'R', 0}}), 0x001008,		// MOVE X1,X:$1008
				enc(Movex_ea, {{'d', 5}, {'W', 0}, {'M', 4}, {'R', 0}}),				// MOVE X1,X:(R0)
				enc(Movex_ea, {{'d', 6}, {'W', 1}, {'M', 4}, {'R', 0}}),				// MOVE X:(R0),Y0
				enc(Movex_ea, {{'d', 5}, {'W', 0}, {'M', 4}, {'R', 1}}),				// MOVE X1,X:(R1)
				jmp(0x107),
			};
			for(size_t i = 0; i < words.size(); ++i)
				m.dsp->memWriteP(0x100 + static_cast<TWord>(i), words[i]);
			EMemArea x = MemArea_X;
			m.memory.dspWrite(x, 0x1010, 0x111111);
			auto& r = m.regs();
			r.pc = 0x100;
			r.r[0] = 0x1010;
			r.r[1] = 0x0ff0;
			r.x = 0x123456000000ull;	// X1
			m.dsp->getJit().checkModeChange();
			for(int i = 0; i < 10 && r.pc != 0x107; ++i)
				m.dsp->exec();

			ASSERT_EQ(0x107u, r.pc);
			EXPECT_EQ((std::vector<TWord>{0x1004, 0x1010}), bus.reads);
			EXPECT_EQ(0x5a5a04u, static_cast<TWord>(r.x & 0xffffff));
			EXPECT_EQ((std::vector<std::pair<TWord, TWord>>{{0x1008, 0x123456}, {0x1010, 0x123456}}), bus.writes);
			EXPECT_EQ(0x5a5a10u, static_cast<TWord>(r.y & 0xffffff));
			EXPECT_EQ(0x111111u, m.memory.get(MemArea_X, 0x1010));	// plain memory, untouched by the store
			EXPECT_EQ(0x123456u, m.memory.get(MemArea_X, 0x0ff0));
		}
	}
}
