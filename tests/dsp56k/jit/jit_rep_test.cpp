// REP over words that call into the core (peripheral registers of the bit and move families) and over plain
// words, in every count form: unrolled, host loop, register and memory counts. Native words before the REP
// leave their counts pending in the block; the counters, registers and memory must end as the interpreter's.
// A device's interrupt asked for during a long REP is taken after its last pass.

#include <array>

#include <gtest/gtest.h>

#include "jit_bits_fixture.h"
#include "jit_counting_peripherals.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kMoveImmN7 = 0x77f400;	// MOVE #xxxxxx,N7
		constexpr TWord kRepN7 = 0x06df20;		// REP N7
		constexpr TWord kCountAddress = 0x0200;

		struct RepForm
		{
			const char* name;
			TWord word;
		};

		struct Repeated
		{
			const char* name;
			TWord word;
			std::function<void(Machine&)> setup = {};
		};

		const std::vector<RepForm>& repForms()
		{
			static const std::vector<RepForm> forms = {
				{"REP #2 (unrolled)", repImm(2)},
				{"REP #7 (host loop)", repImm(7)},
				{"REP N7", kRepN7},
				{"REP X:(R0)", encode(Rep_ea, {{'M', 4}, {'R', 0}, {'S', 0}})},
			};
			return forms;
		}

		void r5AtPeripheral(Machine& _m) { _m.regs().r[5] = 0xffffc8; }

		const std::vector<Repeated>& repeatedWords()
		{
			constexpr uint32_t X0 = 4;
			static const std::vector<Repeated> words = {
				// reduced from a random program: the word of the long-run seed that found the fault
				{"BCHG #$10,X:<<$FFFFC9", encode(Bchg_pp, {{'p', 0x09}, {'S', 0}, {'b', 0x10}})},
				{"BCHG #4,X:<<$FFFFC8", encode(Bchg_pp, {{'p', 0x08}, {'S', 0}, {'b', 4}})},
				{"BSET #3,X:<<$FFFFBF", encode(Bset_qq, {{'q', 0x3f}, {'S', 0}, {'b', 3}})},
				{"BTST #1,X:<<$FFFFC8", encode(Btst_pp, {{'p', 0x08}, {'S', 0}, {'b', 1}})},
				{"BCLR #2,X:(R5) at a peripheral register", encode(Bclr_ea, {{'M', 4}, {'R', 5}, {'S', 0}, {'b', 2}}), r5AtPeripheral},
				{"BCHG #5,X:(R1)+ in memory", encode(Bchg_ea, {{'M', 3}, {'R', 1}, {'S', 0}, {'b', 5}})},
				{"MOVEP X0,X:<<$FFFFC8", encode(Movep_Spp, {{'s', 0}, {'W', 1}, {'d', X0}, {'p', 0x08}})},
				{"MOVEP X:<<$FFFFC8,X0", encode(Movep_Spp, {{'s', 0}, {'W', 0}, {'d', X0}, {'p', 0x08}})},
				{"MOVEP X:$FFFFBF,X0", encode(Movep_SXqq, {{'W', 1}, {'d', X0}, {'q', 0x3f}})},
				{"MOVEP X:(R1)+,X:<<$FFFFC8", encode(Movep_ppea, {{'s', 0}, {'W', 1}, {'M', 3}, {'R', 1}, {'S', 0}, {'p', 0x08}})},
				{"MOVEP X:<<$FFFFC8,X:(R1)+", encode(Movep_ppea, {{'s', 0}, {'W', 0}, {'M', 3}, {'R', 1}, {'S', 0}, {'p', 0x08}})},
				{"MOVE X:(R5),X0 at a peripheral register", encode(Movex_ea, {{'d', X0}, {'W', 1}, {'M', 4}, {'R', 5}}), r5AtPeripheral},
				{"MOVE X0,X:(R5) at a peripheral register", encode(Movex_ea, {{'d', X0}, {'W', 0}, {'M', 4}, {'R', 5}}), r5AtPeripheral},
			};
			return words;
		}
	}

	// MOVE #7,N7 before the REP leaves its count pending in the block; the repeated word's code runs once per
	// pass, so a word that brought the counters up to date there added that count once per pass.
	TEST(JitRep, WordsCallingIntoTheCoreRepeatLikeTheInterpreter)
	{
		LogCapture log;
		for(const auto& form : repForms())
		{
			for(const auto& rep : repeatedWords())
			{
				for(const bool periph56362 : {false, true})
				{
					SCOPED_TRACE(std::string(form.name) + " " + rep.name + (periph56362 ? ", DSP56362 peripherals" : ", no peripherals"));
					const auto setup = rep.setup;
					const Program p = programAt100({kMoveImmN7, 7, form.word, rep.word}, [setup](Machine& _m)
					{
						_m.regs().r[0] = kCountAddress;
						EMemArea x = MemArea_X;
						_m.memory.dspWrite(x, kCountAddress, 5);
						if(setup)
							setup(_m);
					});
					expectSameAndNative(p, periph56362, {0x100});
				}
			}
		}
	}

	// A device sees the counter as the interpreter has it at each pass: the words before, the REP itself and
	// the passes done.
	TEST(JitRep, PeripheralsSeeTheInterpretersCounterAtEveryPass)
	{
		LogCapture log;
		for(const auto& form : repForms())
		{
			for(const auto& rep : repeatedWords())
			{
				SCOPED_TRACE(std::string(form.name) + " " + rep.name);
				const Program p = programAt100({kMoveImmN7, 7, form.word, rep.word});
				CountingCore jit, ref;
				runCounting(jit, ref, p.address, p.words, p.end, [](DSP& _dsp)
				{
					auto& r = _dsp.regs();
					r.r[0] = kCountAddress;
					r.r[1] = 0x300;
					r.r[5] = 0xffffc8;
					EMemArea x = MemArea_X;
					_dsp.memory().dspWrite(x, kCountAddress, 5);
				});
				ASSERT_EQ(p.end, jit.dsp->regs().pc);
				ASSERT_EQ(p.end, ref.dsp->regs().pc);
				EXPECT_EQ(ref.dsp->getInstructionCounter(), jit.dsp->getInstructionCounter());
				EXPECT_EQ(ref.periphA.accesses, jit.periphA.accesses);
			}
		}
	}

	// The REP itself is translated over each of these words, not left to the interpreter.
	TEST(JitRep, WordsCallingIntoTheCoreAreRepeatedNatively)
	{
		LogCapture log;
		for(const auto& form : repForms())
		{
			for(const auto& rep : repeatedWords())
			{
				SCOPED_TRACE(std::string(form.name) + " " + rep.name);
				Pair p(true);
				p.load(programAt100({form.word, rep.word}));
				EXPECT_TRUE(translates(p.jit, 0x100));
			}
		}
	}

	// A word under REP that writes an M register, in every REP form, as host code: the plain writes repeat alike
	// in the block's mode; a MOVEC that loads Mn while it addresses through Rn finds Rn in another mode at the
	// next pass (X and Y memory hold a linear, modulo, multiple-wrap-around and bit-reversed M value by turns,
	// and R2 walks over them), and each pass must step Rn as the interpreter does in the mode of that moment.
	TEST(JitRep, WordsWritingAnMRegisterRepeatAsHostCode)
	{
		constexpr uint32_t X0 = 4, M2 = 2, kM2Code = 0x22;
		const Repeated words[] = {
			{"MOVEC X0,M2", encode(Movec_S1D2, {{'W', 1}, {'e', X0}, {'D', M2}})},
			{"MOVEC #$07,M2", encode(Movec_xx, {{'i', 7}, {'D', M2}})},
			{"MOVEC X:(R1)+,M2", encode(Movec_ea, {{'W', 1}, {'M', 3}, {'R', 1}, {'S', 0}, {'D', M2}})},
			{"BCHG #15,M2", encode(Bchg_D, {{'D', kM2Code}, {'b', 15}})},
			{"MOVEC X:(R2)+,M2", encode(Movec_ea, {{'W', 1}, {'M', 3}, {'R', 2}, {'S', 0}, {'D', M2}})},
			{"MOVEC Y:(R2)-,M2", encode(Movec_ea, {{'W', 1}, {'M', 2}, {'R', 2}, {'S', 1}, {'D', M2}})},
			{"MOVEC X:(R2)+N2,M2", encode(Movec_ea, {{'W', 1}, {'M', 1}, {'R', 2}, {'S', 0}, {'D', M2}})},
			{"MOVEC Y:(R2)-N2,M2", encode(Movec_ea, {{'W', 1}, {'M', 0}, {'R', 2}, {'S', 1}, {'D', M2}})},
			{"MOVEC X:-(R2),M2", encode(Movec_ea, {{'W', 1}, {'M', 7}, {'R', 2}, {'S', 0}, {'D', M2}})},
			{"MOVEC Y:(R2+N2),M2", encode(Movec_ea, {{'W', 1}, {'M', 5}, {'R', 2}, {'S', 1}, {'D', M2}})},
		};
		const TWord mValues[] = {0xffffff, 0x00000f, 0x008007, 0x000000, 0x000004, 0x00ffff, 0x008003, 0x000010};
		LogCapture log;
		for(const auto& v : kVariants)
		{
			SeamScope scope(memorySeams(v.plainMemory, v.bmi));
			for(const auto& form : repForms())
			{
				for(const auto& rep : words)
				{
					RegisterMask written, read;
					Instruction first, second;
					Opcodes().getInstructionTypes(rep.word, first, second);
					ASSERT_TRUE(Opcodes::getRegisters(written, read, rep.word, first, second));
					ASSERT_TRUE(any(written & convert(Register::m2))) << rep.name;

					for(const TWord m2 : {0xffffffu, 0x00000fu})
					{
						SCOPED_TRACE(variantName(v) + ", " + form.name + " " + rep.name + ", M2 " + std::to_string(m2));
						const Program prog = programAt100({kMoveImmN7, 7, form.word, rep.word}, [&](Machine& _m)
						{
							auto& r = _m.regs();
							r.r[0] = kCountAddress;
							r.r[1] = 0x310;
							r.r[2] = 0x308;
							r.n[2] = 3;
							r.x = (r.x & ~0xffffffull) | 0x008003;
							EMemArea x = MemArea_X, y = MemArea_Y;
							_m.memory.dspWrite(x, kCountAddress, 5);
							for(TWord a = 0x2f0; a < 0x320; ++a)
							{
								_m.memory.dspWrite(x, a, mValues[a % std::size(mValues)]);
								_m.memory.dspWrite(y, a, mValues[(a + 3) % std::size(mValues)]);
							}
							for(uint32_t i = 0; i < 8; ++i)
								_m.dsp->set_m(i, 0xffffff);
							_m.dsp->set_m(2, m2);
						});
						Pair p;
						p.randomize(1);
						p.load(prog);
						ASSERT_TRUE(translates(p.jit, 0x102));
						const auto* chain = p.jit.dsp->getJit().getCurrentChain();
						ASSERT_TRUE(p.run(prog.end));
						EXPECT_EQ("", p.differences());
						// the REP's block in the mode it was translated for
						const auto* block = chain->getBlock(0x102);
						ASSERT_NE(nullptr, block);
						EXPECT_EQ(0u, block->fallbackCount);
						EXPECT_LT(0u, block->nativeCount);
					}
				}
			}
		}
	}

	// With host memory views a register-addressed access calls the peripherals out of line, with the host stack
	// of the block's end: a REP's host loop, which pushes, must keep such calls inline (the devices' code
	// crashed on a misaligned stack).
	TEST(JitRep, WordsCallingIntoTheCoreRepeatLikeTheInterpreterWithMemoryViews)
	{
		LogCapture log;
		for(const auto& form : repForms())
		{
			for(const auto& rep : repeatedWords())
			{
				SCOPED_TRACE(std::string(form.name) + " " + rep.name);
				const auto setup = rep.setup;
				const Program prog = programAt100({kMoveImmN7, 7, form.word, rep.word}, [setup](Machine& _m)
				{
					_m.regs().r[0] = kCountAddress;
					EMemArea x = MemArea_X;
					_m.memory.dspWrite(x, kCountAddress, 5);
					if(setup)
						setup(_m);
				});
				Pair p(true, 0x1800);
				p.randomize(1);
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				EXPECT_TRUE(translates(p.jit, 0x102));
			}
		}
	}

	// A DO loop body held in host registers counts all its passes at its entry; its register-addressed moves
	// reach the peripherals out of line, where a device must still see the counter pass by pass. R5 and R1 start
	// just below the peripheral range: the first passes read 0 and drop the write, the later ones reach devices.
	TEST(JitCarriedLoop, PeripheralAccessesOutOfLineSeeTheInterpretersCounter)
	{
		constexpr uint32_t X0 = 4;
		const std::vector<TWord> words = {
			doImm(6), 0x104,
			encode(Movex_ea, {{'d', X0}, {'W', 1}, {'M', 3}, {'R', 5}}),	// MOVE X:(R5)+,X0
			encode(Movex_ea, {{'d', X0}, {'W', 0}, {'M', 3}, {'R', 1}}),	// MOVE X0,X:(R1)+
			0x000000,
			jmp(0x105),
		};
		// an external part gives the memory its host views, where these accesses leave the common path
		CountingCore jit({}, 0x1800), ref({}, 0x1800);
		runCounting(jit, ref, 0x100, words, 0x105, [](DSP& _dsp)
		{
			auto& r = _dsp.regs();
			r.r[5] = 0xffff7e;
			r.r[1] = 0xffff7d;
			r.x = 0x123456;
		});
		ASSERT_EQ(0x105u, jit.dsp->regs().pc);
		ASSERT_EQ(0x105u, ref.dsp->regs().pc);
		EXPECT_EQ(ref.dsp->getInstructionCounter(), jit.dsp->getInstructionCounter());
		// the reads of passes 3-6 and the writes of passes 4-6
		EXPECT_EQ(7u, ref.periphA.accesses.size());
		EXPECT_EQ(ref.periphA.accesses, jit.periphA.accesses);
		EXPECT_EQ(ref.dsp->regs().x, jit.dsp->regs().x);
		EXPECT_EQ(ref.dsp->regs().r[1], jit.dsp->regs().r[1]);
		EXPECT_EQ(ref.dsp->regs().r[5], jit.dsp->regs().r[5]);
	}

	// Passes that step R0 and R4 through their modulo buffers run two at a time, LC counted down at the end of the
	// pair: a device reached out of line by R1 in the second pass of a pair must still see the counter of that pass,
	// unchecked or checked (passes 15 and 16 run as a pair whose second pass wraps R0 and R4). R1 starts six words
	// below the peripheral range.
	TEST(JitCarriedLoop, PeripheralAccessesInPairedPassesSeeTheInterpretersCounter)
	{
		constexpr uint32_t X0 = 4;
		for(const uint32_t passes : {9u, 10u, 13u, 16u})
		{
			SCOPED_TRACE(std::to_string(passes) + " passes");
			const std::vector<TWord> words = {
				doImm(passes), 0x104,
				0xf098d2,	// MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0
				0xf598fa,	// MAC Y1,X1,B X:(R0)+,X1 Y:(R4)+,Y1
				encode(Movex_ea, {{'d', X0}, {'W', 0}, {'M', 3}, {'R', 1}}),	// MOVE X0,X:(R1)+
				jmp(0x105),
			};
			CountingCore jit({}, 0x1800), ref({}, 0x1800);
			runCounting(jit, ref, 0x100, words, 0x105, [](DSP& _dsp)
			{
				_dsp.set_m(0, 15);
				_dsp.set_m(4, 15);
				auto& r = _dsp.regs();
				r.r[0] = 0x100;
				r.r[4] = 0x200;
				r.r[1] = 0xffff7a;
			});
			ASSERT_EQ(0x105u, jit.dsp->regs().pc);
			ASSERT_EQ(0x105u, ref.dsp->regs().pc);
			EXPECT_EQ(ref.dsp->getInstructionCounter(), jit.dsp->getInstructionCounter());
			EXPECT_EQ(passes - 6, ref.periphA.accesses.size());
			EXPECT_EQ(ref.periphA.accesses, jit.periphA.accesses);
			EXPECT_EQ(ref.dsp->regs().r[1], jit.dsp->regs().r[1]);
		}
	}
}

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kVector = 0x20;
		constexpr TWord kDeviceRegister = 0xffffc8;
		constexpr uint64_t kPasses = 0x10000;	// a count of 0

		// A device double serviced at every step once its scripted count has come: it raises one interrupt at
		// the first service at or after that count, and notes the counter at every register write (what the
		// vector code writes).
		class ScriptedInterruptPeripherals final : public IPeripherals
		{
		public:
			ScriptedInterruptPeripherals() : IPeripherals(KindNone) {}

			TWord read(TWord, Instruction) override { return 0; }
			TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
			void write(const TWord _address, TWord) override { writes.emplace_back(_address, getDSP()->getInstructionCounter()); }
			void reset() override {}
			void setSymbols(Disassembler&) const override {}
			void terminate() override {}

			// instructions until the next service
			uint64_t exec()
			{
				const uint64_t now = getDSP()->getInstructionCounter();
				if(raisedAt || now < raiseAt)
					return raisedAt ? 1 : raiseAt - now;
				raisedAt = now;
				getDSP()->injectInterrupt(kVector);
				return 1;
			}

			uint64_t raiseAt = 0;
			uint64_t raisedAt = 0;
			std::vector<std::pair<TWord, uint64_t>> writes;
		};

		using ScriptedCore = test::CoreWith<ScriptedInterruptPeripherals>;

		struct LongRep
		{
			const char* name;
			TWord word;
		};

		// REP with a count of 0, which repeats 65536 times: immediate, from N7 and from X:(R0)
		const LongRep kLongReps[] = {
			{"REP #0", repImm(0)},
			{"REP N7", kRepN7},
			{"REP X:(R0)", encode(Rep_ea, {{'M', 4}, {'R', 0}, {'S', 0}})},
		};

		// Both cores at the program: MOVE #0,N7, the REP over ADD X0,A, then _after; the fast interrupt writes X0
		// to the device. The device raises its interrupt 1000 instructions into the REP.
		void loadLongRep(ScriptedCore& _c, const TWord _rep, const std::vector<TWord>& _after)
		{
			std::vector<TWord> words = {kMoveImmN7, 0, _rep, 0x200040 /* ADD X0,A */};
			words.insert(words.end(), _after.begin(), _after.end());
			for(size_t i = 0; i < words.size(); ++i)
				_c.dsp->memWriteP(0x100 + static_cast<TWord>(i), words[i]);
			_c.dsp->memWriteP(kVector, encode(Movep_Spp, {{'s', 0}, {'W', 1}, {'d', 4}, {'p', kDeviceRegister & 0x3f}}));
			_c.dsp->memWriteP(kVector + 1, 0);
			auto& r = _c.dsp->regs();
			r.pc = 0x100;
			r.sr = 0;		// interrupts unmasked
			r.x = 1;
			r.a = 0;
			r.r[0] = kCountAddress;
			_c.dsp->set_m(0, 0xffffff);
			EMemArea x = MemArea_X;
			_c.memory.dspWrite(x, kCountAddress, 0);
			_c.periphA.raiseAt = _c.dsp->getInstructionCounter() + 1000;
			_c.dsp->getJit().checkModeChange();
		}

		// The counter at the vector's write to the device; 0 when it never came.
		uint64_t servedAt(const ScriptedCore& _c)
		{
			for(const auto& [address, count] : _c.periphA.writes)
			{
				if(address == kDeviceRegister)
					return count;
			}
			return 0;
		}

		void runSteps(ScriptedCore& _jit, ScriptedCore& _ref, const uint32_t _steps)
		{
			for(uint32_t i = 0; i < _steps; ++i)
			{
				_jit.dsp->exec();
				_ref.dsp->stepInterpreted();
			}
		}
	}

	// No interrupt inside a REP: a device that asks for one during its 65536 passes is serviced at the start of
	// the first step after the last pass, as of the count at which it was due (it raises the interrupt as of then),
	// and takes the interrupt a step later. The interpreter's step is the REP,
	// so it services right after it; the JIT's block, which runs on to the closing jump, services at its end as
	// of its last word: it takes the interrupt as many instructions later as its step runs past the word after the
	// REP (the engines part here by design, as the differential run notes for interrupts of devices), and never
	// inside the REP either.
	TEST(JitRep, DeviceInterruptDuringALongRepIsTakenAfterItsLastPass)
	{
		LogCapture log;
		const struct { const char* name; std::vector<TWord> after; uint64_t jitLater; } layouts[] = {
			{"closing jump after the REP", {jmp(0x104)}, 1},
			{"two NOPs and the closing jump after the REP", {0x000000, 0x000000, jmp(0x106)}, 3},
		};
		for(const auto& layout : layouts)
		{
			for(const auto& rep : kLongReps)
			{
				SCOPED_TRACE(std::string(rep.name) + ", " + layout.name);
				ScriptedCore jit, ref;
				for(auto* c : {&jit, &ref})
					loadLongRep(*c, rep.word, layout.after);
				runSteps(jit, ref, 12);

				// MOVE, REP, its passes; the interpreter's next step runs one instruction before the vector's
				const uint64_t repEnd = 1 + 1 + kPasses;
				constexpr uint64_t kDue = 1000;
				EXPECT_EQ(kDue, ref.periphA.raisedAt);
				EXPECT_EQ(repEnd + 1, servedAt(ref));
				EXPECT_EQ(kDue, jit.periphA.raisedAt);
				EXPECT_EQ(repEnd + layout.jitLater, servedAt(jit));
				// the ADD of every pass, the vector's write in either engine, both at the closing jump
				EXPECT_EQ(static_cast<int64_t>(kPasses) << 32, jit.dsp->regs().a);
				EXPECT_EQ(ref.dsp->regs().a, jit.dsp->regs().a);
				EXPECT_EQ(ref.periphA.writes.size(), jit.periphA.writes.size());
				EXPECT_EQ(ref.dsp->regs().pc, jit.dsp->regs().pc);
			}
		}
	}
	// A repeated word that writes LC sets what the next pass counts down from: 0 ends the REP, no value makes it
	// run beyond its own count (the JIT runs such a REP through the interpreter's, which repeated MOVEC X0,LC
	// without end there). Both engines end alike under any budget of the interpreter's steps, LC back after the
	// REP, also inside a DO loop whose LC the REP keeps.
	TEST(JitRep, RepeatedWordWritingLcRunsAtMostItsOwnCount)
	{
		static constexpr uint32_t kLc = 31, kX0 = 4;
		const TWord movecX0Lc = encode(Movec_S1D2, {{'W', 1}, {'e', kX0}, {'D', kLc}});
		const auto movecImmLc = [](const uint32_t _n) { return encode(Movec_xx, {{'i', _n}, {'D', kLc}}); };
		constexpr TWord kAddXA = 0x200020;

		// the word writes LC
		{
			Machine m;
			m.dsp->memWriteP(0x100, movecX0Lc);
			m.regs().pc = 0x100;
			m.regs().x = 0x000005;
			m.dsp->stepInterpreted();
			ASSERT_EQ(5u, m.regs().lc);
		}

		const auto x0 = [](const TWord _v) { return [_v](Machine& _m) { _m.regs().x = _v; }; };
		const struct
		{
			const char* name;
			std::vector<TWord> words;
			std::function<void(Machine&)> setup;
		} cases[] = {
			{"REP #3 / MOVEC X0,LC", {repImm(3), movecX0Lc, kAddXA}, x0(5)},
			{"REP #3 / MOVEC X0,LC with X0 = 0", {repImm(3), movecX0Lc, kAddXA}, x0(0)},
			{"REP #7 / MOVEC X0,LC", {repImm(7), movecX0Lc, kAddXA}, x0(0x800000)},
			{"REP #3 / MOVEC #9,LC", {repImm(3), movecImmLc(9), kAddXA}, {}},
			{"REP #3 / MOVEC #0,LC", {repImm(3), movecImmLc(0), kAddXA}, {}},
			{"REP N7 / MOVEC #2,LC", {kMoveImmN7, 6, kRepN7, movecImmLc(2), kAddXA}, {}},
			{"DO #2 / REP #3 / MOVEC X0,LC (LA)", {doImm(2), 0x103, repImm(3), movecX0Lc, kAddXA}, x0(4)},
			{"DO #3 / REP #4 / MOVEC #1,LC / ADD X,A (LA)", {doImm(3), 0x104, repImm(4), movecImmLc(1), kAddXA}, {}},
		};
		LogCapture log;
		for(const auto& c : cases)
		{
			for(const uint64_t budget : {uint64_t(1), uint64_t(3), DSP::kDefaultInterpretBudget})
			{
				SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(budget));
				Pair p;
				p.randomize(8);
				const Program prog = selfJumpProgram(c.words, c.setup);
				p.load(prog);
				p.jit.regs().lc = p.ref.regs().lc = 0x123;
				ASSERT_TRUE(p.run(prog.end, 1000, budget));
				EXPECT_EQ("", p.differences());
				EXPECT_EQ(0x123u, p.jit.regs().lc);
				EXPECT_LT(p.jit.dsp->getInstructionCounter(), 100u);
			}
		}
	}

	// Repeatable words outside the plain rows, as host code in every REP form: CCR edits, P reads and writes (over
	// the program's own words too), a cache word, an LC read (which sees the count going down; under a small
	// immediate count the plain form of the REP keeps it in LC).
	TEST(JitRep, SystemWordsPReadsAndLcReadsRepeatAsHostCode)
	{
		constexpr uint32_t X0 = 4, kLc = 31;
		const Repeated words[] = {
			{"ORI #$05,CCR", 0x0005f9},
			{"ANDI #$fa,CCR", 0x00fab9},
			{"MOVEM P:(R1)+,X0", encode(Movem_ea, {{'W', 1}, {'M', 3}, {'R', 1}, {'d', X0}})},
			{"MOVEM P:$12,Y1", encode(Movem_aa, {{'W', 1}, {'a', 0x12}, {'d', 7}})},
			{"MOVEM X0,P:(R1)+ over the words before the REP", encode(Movem_ea, {{'W', 0}, {'M', 3}, {'R', 1}, {'d', X0}}), [](Machine& _m) { _m.regs().r[1] = 0xfb; }},
			{"MOVEM Y1,P:(R1)+ elsewhere", encode(Movem_ea, {{'W', 0}, {'M', 3}, {'R', 1}, {'d', 7}}), [](Machine& _m) { _m.regs().r[1] = 0x300; }},
			{"MOVEP P:(R1)+,X:<<$FFFFC8", encode(Movep_eapp, {{'W', 1}, {'M', 3}, {'R', 1}, {'s', 0}, {'p', 0x08}})},
			{"PFREE", 0x000002},
			{"MOVEC LC,X0", encode(Movec_S1D2, {{'W', 0}, {'e', X0}, {'D', kLc}})},
		};
		LogCapture log;
		for(const auto& form : repForms())
		{
			for(const auto& rep : words)
			{
				SCOPED_TRACE(std::string(form.name) + " " + rep.name);
				const Program prog = programAt100({kMoveImmN7, 5, form.word, rep.word}, [setup = rep.setup](Machine& _m)
				{
					_m.regs().r[0] = kCountAddress;
					_m.regs().r[1] = 0x100;
					EMemArea x = MemArea_X;
					_m.memory.dspWrite(x, kCountAddress, 6);
					if(setup)
						setup(_m);
				});
				Pair p;
				p.randomize(3);
				p.load(prog);
				ASSERT_TRUE(p.run(prog.end));
				EXPECT_EQ("", p.differences());
				EXPECT_TRUE(translates(p.jit, 0x102));
			}
		}
	}
}

namespace dsp56k::jittest
{
	// A REP's passes after the first keep the registers that the first loaded in host registers and leave the
	// condition codes pending between passes unless a pass looks at them: accumulating ALU words, pointer
	// moves, words that read the carry or the pending flags of the pass before, in every count form, with run-time
	// counts of 1 (no pass after the first), 2, 25 and 0 (65536 passes).
	TEST(JitRep, PlainWordsRepeatLikeTheInterpreterInEveryCount)
	{
		const Repeated words[] = {
			{"MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0", 0xf098d2},
			{"MAC Y1,X1,B X:(R0)+,X1 Y:(R4)+,Y1", 0xf598fa},
			{"MOVE X:(R0)+,X0 Y:(R4)+,Y0", 0xf09800},
			{"ADD X,A", 0x200020},
			{"ADD Y1,B", 0x200078},
			{"ADC X,A (the carry of the pass before)", 0x200021},
			{"ASL A", 0x200032},
			{"NORM R0,A (E, U and Z of the pass before)", 0x01d815},
			{"DIV X0,A", 0x018040},
			// Z of the pass before decides: A reaches 0 in the second pass, the third must find Z set
			{"ADD X,A IFNE.U", 0x203220, [](Machine& _m)
			{
				_m.regs().x = 0x000001000000ull;
				_m.regs().a = -(int64_t(2) << 32);
			}},
		};
		struct Count { const char* name; TWord word; TWord n7; };
		const Count counts[] = {
			{"REP #5", repImm(5), 0},
			{"REP #6", repImm(6), 0},
			{"REP #25", repImm(25), 0},
			{"REP #0", repImm(0), 0},
			{"REP N7 = 1", kRepN7, 1},
			{"REP N7 = 2", kRepN7, 2},
			{"REP N7 = 25", kRepN7, 25},
			{"REP N7 = 0", kRepN7, 0},
			{"REP X:(R0) = 3", encode(Rep_ea, {{'M', 4}, {'R', 0}, {'S', 0}}), 0},
		};
		for(const auto& count : counts)
		{
			for(const auto& rep : words)
			{
				SCOPED_TRACE(std::string(count.name) + " " + rep.name);
				const Program p = programAt100({kMoveImmN7, count.n7, count.word, rep.word}, [setup = rep.setup](Machine& _m)
				{
					auto& r = _m.regs();
					r.r[0] = kCountAddress;
					r.r[4] = 0x300;
					r.x = 0x123456654321ull;
					r.a = static_cast<int64_t>(0x00000fedcba987ull << 8);
					EMemArea x = MemArea_X;
					_m.memory.dspWrite(x, kCountAddress, 3);
					if(setup)
						setup(_m);
				});
				expectSameAndNative(p, false, {0x100}, {1, 2});
			}
		}
	}
}

namespace dsp56k::jittest
{
	// The passes of a REP that step modulo registers up run with plain increments as long as none of them can
	// reach its buffer's last address: pointers at each edge of the buffer, beyond its end, counts that reach the
	// wrap exactly, one pass short of it and past it, steps down and by Nn that take the checked pass.
	TEST(JitRep, ModuloStepsOfRepeatedWordsWrapLikeTheInterpreter)
	{
		const struct { const char* name; TWord word; } words[] = {
			{"MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0", 0xf098d2},
			{"MOVE X:(R0)+,X0 Y:(R4)+,Y0", 0xf09800},
			{"MOVE X:(R0)-,X0 Y:(R4)+,Y0", 0xf09000},
			{"MOVE X:(R0)+N0,X0 Y:(R4)+,Y0", 0xf08800},
			{"MOVE X0,X:(R0)+", 0x445800},
		};
		const struct { const char* name; TWord m0; TWord r0; TWord n0; TWord m4; TWord r4; } pointers[] = {
			{"both at their buffers' start", 15, 0x200, 1, 6, 0x300},
			{"R0 one below its last address", 15, 0x20e, 1, 6, 0x300},
			{"R0 at its last address", 15, 0x20f, 1, 6, 0x300},
			{"R4 at its last address", 15, 0x200, 1, 6, 0x306},
			{"R0 beyond the end of a buffer of 10", 9, 0x20c, 1, 6, 0x302},
			{"R0 16 below its last address, negative N0", 31, 0x20f, 0xfffffd, 6, 0x301},
			{"a buffer of 2", 1, 0x201, 1, 3, 0x302},
		};
		const struct { const char* name; TWord word; TWord n7; } counts[] = {
			{"REP #6", repImm(6), 0},
			{"REP #16", repImm(16), 0},
			{"REP #17", repImm(17), 0},
			{"REP N7 = 1", kRepN7, 1},
			{"REP N7 = 2", kRepN7, 2},
			{"REP N7 = 7", kRepN7, 7},
			{"REP N7 = 8", kRepN7, 8},
			{"REP N7 = 15", kRepN7, 15},
			{"REP N7 = 16", kRepN7, 16},
			{"REP N7 = 17", kRepN7, 17},
			{"REP N7 = 40", kRepN7, 40},
			{"REP N7 = 0", kRepN7, 0},
		};
		for(const auto& count : counts)
		{
			for(const auto& ptr : pointers)
			{
				for(const auto& w : words)
				{
					SCOPED_TRACE(std::string(count.name) + ", " + ptr.name + ", " + w.name);
					const Program p = programAt100({kMoveImmN7, count.n7, count.word, w.word}, [&ptr](Machine& _m)
					{
						auto& r = _m.regs();
						_m.dsp->set_m(0, ptr.m0);
						_m.dsp->set_m(4, ptr.m4);
						r.r[0] = ptr.r0;
						r.n[0] = ptr.n0;
						r.r[4] = ptr.r4;
						r.x = 0x123456654321ull;
						r.y = 0x0badf00d1234ull;
						EMemArea x = MemArea_X, y = MemArea_Y;
						for(TWord i = 0; i < 0x40; ++i)
						{
							_m.memory.dspWrite(x, 0x200 + i, 0x1000 * i + 7);
							_m.memory.dspWrite(y, 0x300 + i, 0x2000 * i + 3);
						}
					});
					expectSameAndNative(p, false, {0x100}, {1, 2});
				}
			}
		}
	}
}
