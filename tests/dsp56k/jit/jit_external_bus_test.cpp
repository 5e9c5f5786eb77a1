// The external-bus range with a handler in the core, in both engines: every form that routes an X or Y access
// (moves at absolute and register addresses, X:R and R:Y, long moves at an absolute address, displacement and
// class II moves, MOVEC, MOVEP, the bit operations and bit-test branches, DO and DOR counts) reaches the handler
// with the same address, word and instruction count; the forms that only reach memory (XY moves, long moves
// through a register, short addresses, REP counts) leave it alone.
// Where the peripherals and the range both claim an address, the peripherals take it. Without a handler the
// range is memory in both.

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		// Words by address, an unwritten one reading as $5A0000 plus its low byte; every access noted with the
		// core's instruction count.
		class RecordingBus final : public IExternalBus
		{
		public:
			struct Access
			{
				TWord address = 0;
				TWord value = 0;
				bool write = false;
				uint64_t instructions = 0;

				bool operator==(const Access&) const = default;
				friend std::ostream& operator<<(std::ostream& _s, const Access& _a)
				{
					return _s << (_a.write ? "write " : "read ") << std::hex << _a.address << " value " << _a.value << std::dec << " at instruction " << _a.instructions;
				}
			};

			RecordingBus(const DSP& _dsp, std::map<TWord, TWord> _words) : m_dsp(_dsp), m_words(std::move(_words)) {}

			TWord read(const TWord _address) override
			{
				const auto it = m_words.find(_address);
				const TWord v = it != m_words.end() ? it->second : 0x5a0000 | (_address & 0xff);
				accesses.push_back({_address, v, false, m_dsp.getInstructionCounter()});
				return v;
			}
			void write(const TWord _address, const TWord _value) override
			{
				accesses.push_back({_address, _value, true, m_dsp.getInstructionCounter()});
				m_words[_address] = _value;
			}

			std::vector<Access> accesses;

		private:
			const DSP& m_dsp;
			std::map<TWord, TWord> m_words;
		};

		constexpr TWord kStart = 0x1000;
		constexpr TWord kEnd = 0x1100;

		struct BusCase
		{
			const char* name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
			// the handler's accesses: address, and true for a write
			std::vector<std::pair<TWord, bool>> expected;
			std::map<TWord, TWord> busWords = {};
			TWord start = kStart;
			TWord end = kEnd;
		};

		TWord movex(const uint32_t _w, const uint32_t _d, const uint32_t _m, const uint32_t _r) { return enc(Movex_ea, {{'d', _d}, {'W', _w}, {'M', _m}, {'R', _r}}); }
		TWord movey(const uint32_t _w, const uint32_t _d, const uint32_t _m, const uint32_t _r) { return enc(Movey_ea, {{'d', _d}, {'W', _w}, {'M', _m}, {'R', _r}}); }

		constexpr uint32_t X0 = 4, X1 = 5, Y0 = 6, A = 0xe, B = 0xf;
		constexpr uint32_t kPostInc = 3, kIndirect = 4, kIndexed = 5, kAbsolute = 6, kPreDec = 7;
		constexpr uint32_t kLC = 0x1f;

		const std::vector<BusCase>& cases()
		{
			static const std::vector<BusCase> c = {
				{"absolute load and store", {movex(1, X0, kAbsolute, 0), 0x001004, movey(0, X1, kAbsolute, 0), 0x001008},
					{}, {{0x1004, false}, {0x1008, true}}},
				{"register load and store", {movex(1, A, kIndirect, 0), movey(0, X1, kPostInc, 0), movey(0, A, kPostInc, 0)},
					[](Machine& _m) { _m.regs().r[0] = 0x1010; }, {{0x1010, false}, {0x1010, true}, {0x1011, true}}},
				{"(Rn+Nn) and -(Rn)", {movex(1, Y0, kIndexed, 0), movey(1, X0, kPreDec, 0), movex(0, B, kIndexed, 1)},
					[](Machine& _m) { _m.regs().r[0] = 0x1010; _m.regs().n[0] = 4; _m.regs().r[1] = 0x10ff; _m.regs().n[1] = 1; },
					{{0x1014, false}, {0x100f, false}}},
				{"addresses beside the range", {movex(1, A, kIndirect, 1), movex(0, X1, kIndirect, 1), movey(1, B, kAbsolute, 0), 0x001100,
					movey(0, X0, kAbsolute, 0), 0x000fff},
					[](Machine& _m) { _m.regs().r[1] = 0x0fff; }, {}},
				{"X:R and R:Y", {
					enc(Movexr_ea, {{'f', 0}, {'d', 0}, {'F', 0}, {'W', 1}, {'M', kIndirect}, {'R', 0}}),		// X:(R0),X0 A,Y0
					enc(Movexr_ea, {{'f', 1}, {'d', 1}, {'F', 1}, {'W', 0}, {'M', kPostInc}, {'R', 0}}),		// X1,X:(R0)+ B,Y1
					enc(Moveyr_ea, {{'e', 0}, {'d', 0}, {'f', 2}, {'W', 0}, {'M', kAbsolute}, {'R', 0}}), 0x001020,	// A,X0 A,Y:$1020
					enc(Moveyr_ea, {{'e', 1}, {'d', 1}, {'f', 0}, {'W', 1}, {'M', kIndirect}, {'R', 1}})},		// B,X1 Y:(R1),Y0
					[](Machine& _m) { _m.regs().r[0] = 0x1030; _m.regs().r[1] = 0x1040; },
					{{0x1030, false}, {0x1030, true}, {0x1020, true}, {0x1040, false}}},
				{"MOVEC", {enc(Movec_ea, {{'W', 1}, {'M', kIndirect}, {'R', 0}, {'S', 0}, {'D', kLC}}),
					enc(Movec_ea, {{'W', 0}, {'M', kAbsolute}, {'R', 0}, {'S', 1}, {'D', kLC}}), 0x001021},
					[](Machine& _m) { _m.regs().r[0] = 0x1010; }, {{0x1010, false}, {0x1021, true}}},
				{"MOVEP", {
					enc(Movep_Xqqea, {{'W', 1}, {'M', kIndirect}, {'R', 0}, {'S', 0}, {'q', 0x16}}),			// X:(R0) to X:qq
					enc(Movep_Xqqea, {{'W', 0}, {'M', kAbsolute}, {'R', 0}, {'S', 1}, {'q', 0x16}}), 0x001031,	// X:qq to Y:$1031
					enc(Movep_ppea, {{'s', 0}, {'W', 1}, {'M', kAbsolute}, {'R', 0}, {'S', 0}, {'p', 0x09}}), 0x001032,	// X:$1032 to X:pp
					enc(Movep_ppea, {{'s', 1}, {'W', 0}, {'M', kPostInc}, {'R', 0}, {'S', 1}, {'p', 0x09}}),	// Y:pp to Y:(R0)+
					enc(Movep_Yqqea, {{'W', 1}, {'M', kIndirect}, {'R', 0}, {'S', 1}, {'q', 0x02}})},			// Y:(R0) to Y:qq
					[](Machine& _m) { _m.regs().r[0] = 0x1030; },
					{{0x1030, false}, {0x1031, true}, {0x1032, false}, {0x1030, true}, {0x1031, false}}},
				{"bit operations", {
					enc(Bset_ea, {{'M', kIndirect}, {'R', 0}, {'S', 0}, {'b', 3}}),
					enc(Bclr_ea, {{'M', kAbsolute}, {'R', 0}, {'S', 1}, {'b', 0}}), 0x001004,
					enc(Bchg_ea, {{'M', kIndexed}, {'R', 0}, {'S', 1}, {'b', 23}}),
					enc(Btst_ea, {{'M', kPreDec}, {'R', 0}, {'S', 0}, {'b', 1}}),
					enc(Btst_ea, {{'M', kAbsolute}, {'R', 0}, {'S', 0}, {'b', 4}}), 0x001005},
					[](Machine& _m) { _m.regs().r[0] = 0x1010; _m.regs().n[0] = 2; },
					{{0x1010, false}, {0x1010, true}, {0x1004, false}, {0x1004, true}, {0x1012, false}, {0x1012, true},
						{0x100f, false}, {0x1005, false}}},
				{"bit-test branches", {
					enc(Jset_ea, {{'M', kPostInc}, {'R', 0}, {'S', 0}, {'b', 0}}), 0x000102,
					enc(Jclr_ea, {{'M', kIndirect}, {'R', 0}, {'S', 1}, {'b', 1}}), 0x000104,
					enc(Brset_ea, {{'M', kPreDec}, {'R', 0}, {'S', 0}, {'b', 2}}), 0x000002,
					enc(Brclr_ea, {{'M', kIndexed}, {'R', 0}, {'S', 1}, {'b', 3}}), 0x000002},
					[](Machine& _m) { _m.regs().r[0] = 0x1010; _m.regs().n[0] = 3; },
					{{0x1010, false}, {0x1011, false}, {0x1010, false}, {0x1013, false}}},
				{"DO and DOR counts", {
					enc(Do_ea, {{'M', kIndirect}, {'R', 0}, {'S', 0}}), 0x000102,
					movex(0, X1, kPostInc, 1),
					enc(Dor_ea, {{'M', kIndirect}, {'R', 2}, {'S', 1}}), 0x000002,
					movey(0, X0, kPostInc, 1)},
					[](Machine& _m) { _m.regs().r[0] = 0x1010; _m.regs().r[1] = 0x1050; _m.regs().r[2] = 0x1011; },
					{{0x1010, false}, {0x1050, true}, {0x1051, true}, {0x1052, true}, {0x1011, false}, {0x1053, true}, {0x1054, true}},
					{{0x1010, 3}, {0x1011, 2}}},
				// only the long moves through a register, the XY move and the REP count reach memory alone; a long move's
				// halves go to the same bus address, Y first when stored
				{"long, displacement, class II, XY moves and a REP count", {
					enc(Movel_ea, {{'L', 2}, {'W', 1}, {'M', kIndirect}, {'R', 0}}),					// L:(R0),X
					enc(Movel_ea, {{'L', 3}, {'W', 0}, {'M', kAbsolute}, {'R', 0}}), 0x001008,			// Y,L:$1008
					enc(Movexy, {{'e', 0}, {'f', 0}, {'W', 1}, {'w', 0}, {'M', 3}, {'R', 0}, {'m', 3}, {'r', 0}}),	// X:(R0)+,X0 Y0,Y:(R4)+
					enc(Movex_Rnxxxx, {{'R', 0}, {'W', 1}, {'D', 0x0e}}), 0x000004,					// X:(R0+4),A
					enc(Movexr_A, {{'d', 0}, {'M', kIndirect}, {'R', 0}}),								// A,X:(R0) X0,A
					enc(Movel_ea, {{'L', 2}, {'W', 1}, {'M', kAbsolute}, {'R', 0}}), 0x001009,			// L:$1009,X
					enc(Movex_Rnxxxx, {{'R', 0}, {'W', 0}, {'D', X0}}), 0x000006,						// X0,X:(R0+6)
					enc(Moveyr_A, {{'d', 1}, {'M', kAbsolute}, {'R', 0}}), 0x00100a,					// Y0,B B,Y:$100A
					enc(Rep_ea, {{'M', kIndirect}, {'R', 1}, {'S', 0}}), 0x000000},					// REP X:(R1), NOP
					[](Machine& _m)
					{
						_m.regs().r[0] = 0x1010;
						_m.regs().r[4] = 0x1020;
						_m.regs().r[1] = 0x1030;
						EMemArea x = MemArea_X;
						_m.memory.dspWrite(x, 0x1030, 2);
					}, {{0x1008, true}, {0x1008, true}, {0x1015, false}, {0x1011, true}, {0x1009, false}, {0x1009, false},
						{0x1017, true}, {0x100a, true}}},
				{"the peripherals before the range", {
					movex(1, X0, kAbsolute, 0), 0xffff10,
					movex(1, X1, kAbsolute, 0), 0xffff85,
					movex(1, A, kIndirect, 0),
					movex(0, X0, kIndirect, 1),
					enc(Bset_ea, {{'M', kIndirect}, {'R', 0}, {'S', 0}, {'b', 3}})},
					[](Machine& _m) { _m.regs().r[0] = 0xffff86; _m.regs().r[1] = 0xffff20; },
					{{0xffff10, false}, {0xffff20, true}}, {}, 0xffff00, 0x1000000},
			};
			return c;
		}

		struct BusRun
		{
			std::string differences;
			std::vector<RecordingBus::Access> jit;
			std::vector<RecordingBus::Access> interpreter;
		};

		// _c in a pair whose engines both have a handler when _handler is set, after the random state of seed 1
		BusRun runCase(const BusCase& _c, const TWord _external, const bool _handler)
		{
			Pair p(false, _external);
			p.randomize(1);
			RecordingBus jitBus(*p.jit.dsp, _c.busWords);
			RecordingBus refBus(*p.ref.dsp, _c.busWords);
			for(auto [m, bus] : {std::pair{&p.jit, &jitBus}, std::pair{&p.ref, &refBus}})
			{
				if(_handler)
					m->dsp->setExternalBus(bus);
				JitConfig c = m->dsp->getJit().getConfig();
				c.externalBusStart = _c.start;
				c.externalBusEnd = _c.end;
				m->dsp->getJit().setConfig(c);
			}
			const Program prog = selfJumpProgram(_c.words, _c.setup);
			p.load(prog);
			BusRun r;
			if(!p.run(prog.end))
				r.differences = "did not reach the end\n";
			r.differences += p.differences();
			r.jit = jitBus.accesses;
			r.interpreter = refBus.accesses;
			return r;
		}
	}

	TEST(ExternalBus, BothEnginesRouteEveryFormAlike)
	{
		LogCapture log;
		for(const TWord external : {TWord(0), TWord(0x1800)})
		{
			for(const auto& c : cases())
			{
				SCOPED_TRACE(std::string(c.name) + (external ? ", memory views" : ", plain memory"));
				const BusRun r = runCase(c, external, true);
				EXPECT_EQ("", r.differences);
				EXPECT_EQ(r.interpreter, r.jit);
				std::vector<std::pair<TWord, bool>> seen;
				for(const auto& a : r.interpreter)
					seen.emplace_back(a.address, a.write);
				EXPECT_EQ(c.expected, seen);
			}
		}
	}

	// the Virus C's case: a range without a handler is refused, and both engines read and write memory there
	TEST(ExternalBus, WithoutHandlerTheRangeIsMemory)
	{
		LogCapture log;
		for(const auto& c : cases())
		{
			SCOPED_TRACE(c.name);
			const BusRun r = runCase(c, 0, false);
			EXPECT_EQ("", r.differences);
			EXPECT_TRUE(r.jit.empty());
			EXPECT_TRUE(r.interpreter.empty());
		}
	}

	// Taking the handler away empties the interpreter's range; the JIT's compiled calls read 0 and drop writes
	// with one log line instead of calling nothing.
	TEST(ExternalBus, RemovedHandlerIsNeverCalled)
	{
		LogCapture log;
		Machine m;
		RecordingBus bus(*m.dsp, {});
		m.dsp->setExternalBus(&bus);
		JitConfig c = m.dsp->getJit().getConfig();
		c.externalBusStart = kStart;
		c.externalBusEnd = kEnd;
		m.dsp->getJit().setConfig(c);
		EXPECT_TRUE(m.dsp->isExternalBusAddress(0x1000));
		EXPECT_FALSE(m.dsp->isExternalBusAddress(0x1100));
		EXPECT_FALSE(m.dsp->isExternalBusAddress(0x0fff));
		m.dsp->setExternalBus(nullptr);
		EXPECT_FALSE(m.dsp->isExternalBusAddress(0x1000));
		EXPECT_EQ(0u, m.dsp->externalBusRead(0x1000));
		m.dsp->externalBusWrite(0x1000, 1);
		EXPECT_TRUE(bus.accesses.empty());
		// one line, not one per access
		EXPECT_EQ(1u, log.count("External bus"));
	}
}
