// REP over words that call into the core (peripheral registers of the bit and move families) and over plain
// words, in every count form: unrolled, host loop, register and memory counts. Native words before the REP
// leave their counts pending in the block; the counters, registers and memory must end as the interpreter's.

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
}
