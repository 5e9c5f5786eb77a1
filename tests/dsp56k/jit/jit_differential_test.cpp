// Seeded random and structured programs run through the core's real step (compiled blocks) and through the
// interpreter from identical states. After every step of the JIT the interpreter catches up to the same
// instruction count; interrupts are raised in both at the first such point at or after their chosen count,
// where registers and memory must already agree; at the end registers, X/Y/P memory and the counters must, and
// with the DSP56362 set every peripheral read (with the value it gave) and write, with its instruction count, up
// to the first interrupt a device raised: the engines may take that one at different counts (the interpreter
// between instructions, the JIT where its step ends), and only from there on may they part.
//
// CI runs a bounded seed range. A long run takes its range from the environment:
//   PELKO_JIT_DIFF_SEEDS=<first>:<count> ./build/tests/dsp56k_jit_tests --gtest_filter='JitDifferential.LongRun'
// with PELKO_JIT_DIFF_PROBE naming the generator's switches to turn on (loopend, sm, bits, vector, calls, rep, area).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "jit_fixture.h"
#include "jit_program_generator.h"

namespace dsp56k::jittest
{
	namespace
	{
		// a DO loop runs in the JIT's blocks, often a step per pass (65536 passes nested), where the interpreter's
		// loop runner takes one step for all of it
		constexpr uint32_t kMaxSteps = 4000000;
		// and a program that runs away through such loops, REPs inside, stops after this many instructions: the
		// interpreter would take the better part of an hour to follow billions
		constexpr uint64_t kMaxInstructions = uint64_t(1) << 30;

		struct Outcome
		{
			bool ok = true;
			std::string what;
			bool ranAway = false;	// left the program without a difference between the engines
			// a device raised interrupts of its own: the interpreter serves them between instructions, the JIT
			// where its step ends (a block, or a whole loop inside one), so the engines part by design
			bool deviceInterrupts = false;
			// the step budget ran out before the end, and the interpreter's last step (a whole loop) went past
			// the JIT's count: there is no common point to compare (nested loops of 65536 passes)
			bool unfinished = false;
			// the step that parted started in a state the DSP56300 manual leaves undefined: which one
			const char* undefinedState = nullptr;
		};

		std::string hex(const TWord _v)
		{
			std::stringstream ss;
			ss << std::hex << _v;
			return ss.str();
		}

		// Between steps the processing mode is the exec function still to run, which follows the step boundaries
		// of each engine (the JIT runs a whole interrupt, vector to RTI, in one step), so it is not compared.
		std::string withoutProcessingMode(const std::string& _d)
		{
			std::stringstream in(_d), out;
			std::string line;
			while(std::getline(in, line))
			{
				if(line.rfind("processing mode", 0) != 0)
					out << line << "\n";
			}
			return out.str();
		}

		bool sameRegisters(Pair& _p)
		{
			_p.jit.dsp->updateDirtyCCR();
			_p.ref.dsp->updateDirtyCCR();
			const auto& j = _p.jit.regs();
			const auto& r = _p.ref.regs();
			return j.x == r.x && j.y == r.y && j.a == r.a && j.b == r.b && j.r == r.r && j.n == r.n && j.m == r.m &&
				j.sr == r.sr && j.omr == r.omr && j.pc == r.pc && j.la == r.la && j.lc == r.lc && j.sp == r.sp && j.sc == r.sc &&
				j.ss == r.ss;
		}

		const Opcodes& opcodes();

		constexpr const char* kStackError = "the stack over- or underflowed";

		// A state of the common registers that the DSP56300 manual leaves undefined, so that the engines may go on
		// from it in their own ways, or null. Two are known to part them: a stack pointer outside its sixteen entries
		// (the chip raises its stack error interrupt there, which neither engine raises, so nothing after it is the
		// chip's behaviour), and a running loop whose last word ends an unconditional jump (a jump may not be the
		// last instruction of a DO loop; an interrupt's write of LA puts one there).
		const char* undefinedState(Pair& _p, const GeneratedProgram& _g)
		{
			const auto& r = _p.jit.regs();
			if(r.sp > 15)
				return kStackError;
			if(!(r.sr & (1u << SRB_LF)))
				return nullptr;
			const auto last = _g.lastWords.find(r.la);
			if(last == _g.lastWords.end())
				return nullptr;
			const TWord op = _p.jit.dsp->memory().get(MemArea_P, last->second);
			if(Opcodes::isParallelOpcode(op))
				return nullptr;
			switch(opcodes().findNonParallelOpcodeInfo(op)->getInstruction())
			{
			case Jmp_ea: case Jmp_xxx: case Bra_xxxx: case Bra_xxx: case Bra_Rn:
				return "a loop whose last instruction is an unconditional jump";
			default:
				return nullptr;
			}
		}

		using PeripheralAccess = RecordingPeripherals56362::Access;

		std::string describe(const PeripheralAccess& _a)
		{
			return std::string(_a.write ? "write " : "read ") + hex(_a.address) + " value " + hex(_a.value) + " at instruction " + std::to_string(_a.instructions);
		}

		// The first difference between the two engines' peripheral accesses before instruction _until; empty when
		// they agree.
		std::string accessDifference(const std::vector<PeripheralAccess>& _jit, const std::vector<PeripheralAccess>& _ref, const uint64_t _until)
		{
			for(size_t i = 0;; ++i)
			{
				const bool j = i < _jit.size() && _jit[i].instructions < _until;
				const bool r = i < _ref.size() && _ref[i].instructions < _until;
				if(!j && !r)
					return {};
				if(j && r && _jit[i] == _ref[i])
					continue;
				return "peripheral access " + std::to_string(i) + ": jit " + (j ? describe(_jit[i]) : "none") + ", interpreter " + (r ? describe(_ref[i]) : "none") + "\n";
			}
		}

		// The interpreter's step runs a whole loop in one go; bounded by the JIT's count it stops where the JIT is,
		// also in a loop that the program has left without ending it (a store moved onto the loop's end word), where
		// it would otherwise go on spinning on the closing jump until its budget runs out.
		void stepRefUpTo(DSP& _ref, const uint64_t _jitCount)
		{
			_ref.stepInterpreted(_jitCount - _ref.getInstructionCounter());
		}

		Outcome runPair(Pair& _p, const GeneratedProgram& _g)
		{
			auto& jit = *_p.jit.dsp;
			auto& ref = *_p.ref.dsp;
			const TWord end = _g.program.end;

			// interrupt counts are relative to the program's start: a reused pair has run others before
			const uint64_t base = jit.getInstructionCounter();
			const uint64_t queuedJit = jit.getQueuedInterruptCount();
			const uint64_t queuedRef = ref.getQueuedInterruptCount();
			uint64_t injected = 0;
			// the earliest count at which a device raised an interrupt of its own: the interpreter's step before it,
			// the start of the JIT's step that raised it (somewhere inside)
			uint64_t deviceRaised = UINT64_MAX;
			const auto noteDeviceRaise = [&](const DSP& _dsp, const uint64_t _queuedBefore, const uint64_t _stepStart)
			{
				if(_dsp.getQueuedInterruptCount() - _queuedBefore > injected)
					deviceRaised = std::min(deviceRaised, _stepStart);
			};
			// the state at the last point where both had run alike, as far as it is undefined
			const char* undefinedAtSync = nullptr;
			const auto result = [&](Outcome _o)
			{
				noteDeviceRaise(jit, queuedJit, jit.getInstructionCounter());
				noteDeviceRaise(ref, queuedRef, ref.getInstructionCounter());
				_o.deviceInterrupts = deviceRaised != UINT64_MAX;
				// every access before the first device interrupt was the interpreter's, whatever came after it
				const uint64_t until = std::min({deviceRaised, jit.getInstructionCounter(), ref.getInstructionCounter()});
				const auto d = accessDifference(_p.jit.periph.accesses, _p.ref.periph.accesses, until);
				if(!d.empty())
				{
					_o.ok = false;
					_o.deviceInterrupts = false;
					_o.unfinished = false;
					_o.ranAway = false;
					_o.what = d + _o.what;
				}
				else if(!_o.ok && !_o.unfinished && !_o.deviceInterrupts)
					_o.undefinedState = undefinedAtSync;
				return _o;
			};
			size_t next = 0;
			uint32_t steps = 0;
			uint32_t syncs = 0;
			while(_p.jit.regs().pc != end && steps++ < kMaxSteps && jit.getInstructionCounter() - base < kMaxInstructions)
			{
				const uint64_t stepStart = jit.getInstructionCounter();
				jit.exec();
				noteDeviceRaise(jit, queuedJit, stepStart);
				if(std::getenv("PELKO_JIT_DIFF_TRACE"))
					std::cout << "jit pc " << hex(_p.jit.regs().pc) << " n " << jit.getInstructionCounter() << " sp " << _p.jit.regs().sp << " mode " << jit.getProcessingMode() << " a " << std::hex << _p.jit.regs().a << " b " << _p.jit.regs().b << " sr " << _p.jit.regs().sr << std::dec << " | ref pc " << hex(_p.ref.regs().pc) << " n " << ref.getInstructionCounter() << " sp " << _p.ref.regs().sp << " mode " << ref.getProcessingMode() << "\n";
				uint32_t catchUp = 0;
				while(ref.getInstructionCounter() < jit.getInstructionCounter() && catchUp++ < kMaxSteps)
				{
					const uint64_t refStart = ref.getInstructionCounter();
					stepRefUpTo(ref, jit.getInstructionCounter());
					noteDeviceRaise(ref, queuedRef, refStart);
					if(std::getenv("PELKO_JIT_DIFF_TRACE"))
						std::cout << "  ref pc " << hex(_p.ref.regs().pc) << " n " << ref.getInstructionCounter() << " a " << std::hex << _p.ref.regs().a << " b " << _p.ref.regs().b << " sr " << _p.ref.regs().sr << std::dec << "\n";
				}

				// the first point where the two part shows the block that did it; memory is compared at every
				// 32nd such point only, registers at all
				if(ref.getInstructionCounter() == jit.getInstructionCounter())
				{
					const bool same = sameRegisters(_p);
					if(!same || (++syncs & 31) == 0)
					{
						const auto d = withoutProcessingMode(_p.differences());
						if(!d.empty())
							return result({false, "after instruction " + std::to_string(jit.getInstructionCounter()) + " (jit pc now " + hex(_p.jit.regs().pc) + "):\n" + d});
					}
					// a stack error stays: the chip would have left for its interrupt there
					if(same && undefinedAtSync != kStackError)
						undefinedAtSync = undefinedState(_p, _g);
				}

				if(next < _g.interruptAt.size() && jit.getInstructionCounter() - base >= _g.interruptAt[next])
				{
					// raised only where both have run the same number of instructions and both serve it at the start
					// of their next step (not in the step after a fast interrupt or inside a long one, where the JIT
					// runs a whole block first), and not once the program is at its end
					if(ref.getInstructionCounter() == jit.getInstructionCounter() && _p.jit.regs().pc != end &&
						jit.getProcessingMode() == DSP::Default && ref.getProcessingMode() == DSP::Default)
					{
						const auto d = withoutProcessingMode(_p.differences());
						if(!d.empty())
							return result({false, "before the interrupt at instruction " + std::to_string(jit.getInstructionCounter()) + ":\n" + d});
						jit.injectInterrupt(_g.vector);
						ref.injectInterrupt(_g.vector);
						++injected;
					}
					++next;
				}
			}
			if(_p.jit.regs().pc != end)
			{
				// both ran away from the program alike: the program's fault, not a difference
				uint32_t n = 0;
				while(ref.getInstructionCounter() < jit.getInstructionCounter() && n++ < kMaxSteps)
					stepRefUpTo(ref, jit.getInstructionCounter());
				if(ref.getInstructionCounter() != jit.getInstructionCounter())
				{
					Outcome o{false, "the step budget ran out at instruction " + std::to_string(jit.getInstructionCounter()) + "\n"};
					o.unfinished = true;
					return result(o);
				}
				const auto d = withoutProcessingMode(_p.differences());
				return result({d.empty(), "the JIT did not reach the end: pc " + hex(_p.jit.regs().pc) + "\n" + d, d.empty()});
			}
			// a few more steps of the JIT on the closing jump serve what is still pending; the interpreter follows
			for(int i = 0; i < 3; ++i)
				jit.exec();
			uint32_t catchUp = 0;
			while(ref.getInstructionCounter() < jit.getInstructionCounter() && catchUp++ < kMaxSteps)
			{
				stepRefUpTo(ref, jit.getInstructionCounter());
				if(std::getenv("PELKO_JIT_DIFF_TRACE"))
					std::cout << "  ref pc " << hex(_p.ref.regs().pc) << " n " << ref.getInstructionCounter() << " a " << std::hex << _p.ref.regs().a << " b " << _p.ref.regs().b << " sr " << _p.ref.regs().sr << std::dec << "\n";
			}
			if(_p.ref.regs().pc != end)
			{
				// the program rewrote its closing jump (a P store an interrupt moved onto it), and the JIT only
				// passed that word on its way: the program's fault when both are alike there
				const auto d = withoutProcessingMode(_p.differences());
				return result({d.empty(), "the interpreter did not reach the end: pc " + hex(_p.ref.regs().pc) + "\n" + d, d.empty()});
			}
			if(std::getenv("PELKO_JIT_DIFF_TRACE"))
				std::cout << "end: pending " << jit.getPendingInterruptCount() << " " << ref.getPendingInterruptCount() << " mode " << jit.getProcessingMode() << " " << ref.getProcessingMode() << " n " << jit.getInstructionCounter() << " " << ref.getInstructionCounter() << " sr " << hex(_p.jit.regs().sr) << " " << hex(_p.ref.regs().sr) << "\n";
			auto d = withoutProcessingMode(_p.differences());
			if(jit.getCycleCounter() != ref.getCycleCounter())
				d += "cycles: jit " + std::to_string(jit.getCycleCounter()) + " interpreter " + std::to_string(ref.getCycleCounter()) + "\n";
			if(!d.empty())
				return result({false, d});
			return result({});
		}

		// Building a pair of machines costs more than running a program, so one pair serves many programs: the
		// P words a program occupied are cleared through the core (which drops their compiled code), the
		// register record goes back to its state after construction and the peripheral set is built anew (its
		// devices keep what a program wrote to them). A pair that disagreed is rebuilt, and so is one with an
		// interrupt still to serve, and one whose JIT holds many block chains: the JIT keeps a chain per mode it met, and random programs
		// meet a new mode nearly every time, so a long run would otherwise grow without bound.
		class PairCache
		{
		public:
			static constexpr size_t kMaxChains = 16;

			Pair& get(const bool _peripherals)
			{
				auto& e = m_entries[_peripherals ? 1 : 0];
				if(e.pair && (e.pair->jit.dsp->getJit().getChainCount() > kMaxChains || !idle(*e.pair)))
					e.pair.reset();
				if(!e.pair)
				{
					e.pair = std::make_unique<Pair>(_peripherals, 0x1800);
					e.initial[0] = e.pair->jit.regs();
					e.initial[1] = e.pair->ref.regs();
				}
				else
				{
					size_t i = 0;
					for(auto* m : {&e.pair->jit, &e.pair->ref})
					{
						for(const auto& [start, size] : e.footprint)
						{
							for(size_t a = 0; a < size; ++a)
								m->dsp->memWriteP(start + static_cast<TWord>(a), 0);
						}
						m->regs() = e.initial[i++];
						if(_peripherals)
							m->resetPeripherals();
					}
				}
				return *e.pair;
			}

			void used(const bool _peripherals, const GeneratedProgram& _g, const bool _ok)
			{
				auto& e = m_entries[_peripherals ? 1 : 0];
				e.footprint = _g.footprint;
				if(!_ok)
					e.pair.reset();
			}

		private:
			// Nothing of the last program is still to be served: no pending interrupt, no interrupt being served.
			static bool idle(Pair& _p)
			{
				for(auto* m : {&_p.jit, &_p.ref})
				{
					const auto& d = *m->dsp;
					if(d.hasPendingInterrupts() || d.getProcessingMode() != DSP::Default || d.getExecFunc() != d.getDefaultExecFunc())
						return false;
				}
				return true;
			}

			struct Entry
			{
				std::unique_ptr<Pair> pair;
				DspRegs initial[2];
				std::vector<std::pair<TWord, size_t>> footprint;
			};
			Entry m_entries[2];
		};

		Outcome runSeed(const Opcodes& _opcodes, PairCache& _cache, const uint64_t _seed, const GeneratorOptions& _options, std::string* _listing = nullptr,
			const bool _optimizer = true)
		{
			ProgramGenerator gen(_opcodes, _seed, _options);
			const auto g = gen.generate();
			if(_listing)
				*_listing = g.listing;
			if(std::getenv("PELKO_JIT_DIFF_TRACE"))
				std::cout << g.listing << "\n";
			Pair& p = _cache.get(_options.peripherals);
			for(auto* m : {&p.jit, &p.ref})
			{
				// half the programs read the registers that are plain storage through host pointers, as the machine
				// does, the other half through calls, where every read is compared
				m->periph.recording = _options.peripherals;
				m->periph.pointerReads = _seed & 1;
				m->periph.accesses.clear();
			}
			auto config = p.jit.dsp->getJit().getConfig();
			config.useOptimizer = _optimizer;
			// programs with code in the vector area run it in both ways of telling a fast interrupt from plain code
			config.dynamicFastInterrupts = _options.vectorArea && (_seed & 2);
			p.jit.dsp->getJit().setConfig(config);
			p.randomize(static_cast<uint32_t>(_seed));
			p.load(g.program);
			const auto o = runPair(p, g);
			_cache.used(_options.peripherals, g, o.ok);
			return o;
		}

		const Opcodes& opcodes()
		{
			static Opcodes o;
			return o;
		}

		struct Variant
		{
			const char* name;
			GeneratorOptions options;
			bool plainMemory;
			bool bmi;
			bool optimizer = true;
		};

		const Variant kVariants[] = {
			{"Views", {}, false, true},
			{"ViewsNoBmi", {}, false, false},
			{"Plain", {}, true, true},
			{"Peripherals", {true, true, true, false, false}, false, true},
			{"ViewsNoOptimizer", {}, false, true, false},
		};

		// The generator's hand-made words are the instructions it means; a wrong field would turn a piece into
		// something else and hide it from the runs.
		TEST(JitProgramGenerator, StructuredWordsDecodeAsIntended)
		{
			using G = ProgramGenerator;
			const std::pair<TWord, Instruction> table[] = {
				{G::kMoveImmN7, Movex_ea}, {G::kMoveImmX0, Movex_ea}, {G::kMoveImmR0, Movex_ea}, {G::kMovemX0ToP, Movem_ea},
				{G::kDoN7, Do_S}, {G::kDorN7, Dor_S}, {G::kRepN7, Rep_S}, {G::kDorImm | 0x300, Dor_xxx}, {doImm(3), Do_xxx},
				{repImm(3), Rep_xxx}, {G::kJsrAbsolute, Jsr_ea}, {G::kJsrShort | 0xc00, Jsr_xxx}, {G::kJsccShort | 0x3c00, Jscc_xxx},
				{G::kBsrLong, Bsr_xxxx}, {G::kJclrAa | 0x0512, Jclr_aa}, {G::kJclrAa | 0x0532, Jset_aa},
				{G::kBrclrD | 0x0e07, Brclr_S}, {G::kBrclrD | 0x1427, Brset_S}, {G::kBrkcc | 5, BRKcc}, {G::kEnddo, Enddo},
				{G::kRts, Rts}, {G::kRti, Rti}, {jcc(3, 0x123), Jcc_xxx}, {bccLong(7), Bcc_xxxx},
				{G::kJsccAbsolute | 3, Jscc_ea}, {G::kBsccLong | 3, BScc_xxxx}, {G::kJsclrS | 0x0c07, Jsclr_S}, {G::kJsclrS | 0x0427, Jsset_S},
				{G::kMovecImmM0 | 0x3f02, Movec_xx}, {G::kMovecLongM0 | 3, Movec_ea}, {G::kMoveXY | 0x709800, Movexy},
				{G::kMoveXOrY | 0x049a00, Movex_ea}, {G::kMoveXOrY | 0x0e5b00, Movey_ea},
				{G::kMovecImmLC | 0x100, Movec_xx}, {G::kMovecLongLA, Movec_ea}, {G::kDoX0, Do_S}, {G::kDorX0, Dor_S}, {G::kRepX0, Rep_S},
				{G::kMovemPToX0 | 0x1a01, Movem_ea}, {G::kMovecLCToX0, Movec_S1D2}, {G::kOriCcr | 0x100, Ori}, {G::kAndiCcr | 0xfe00, Andi},
			};
			for(const auto& [word, inst] : table)
			{
				Instruction first, second;
				opcodes().getInstructionTypes(word, first, second);
				EXPECT_EQ(first, inst) << std::hex << word;
			}
			// the destination of the immediate moves
			Machine m;
			m.dsp->memWriteP(0x100, G::kMoveImmN7);
			m.dsp->memWriteP(0x101, 0x000123);
			m.regs().pc = 0x100;
			m.dsp->stepInterpreted();
			EXPECT_EQ(m.regs().n[7], 0x123u);
			m.dsp->memWriteP(0x102, G::kMovecImmM0 | 0x3f02);
			m.dsp->memWriteP(0x103, G::kMovecLongM0 | 3);
			m.dsp->memWriteP(0x104, 0xffffff);
			m.dsp->stepInterpreted();
			m.dsp->stepInterpreted();
			EXPECT_EQ(m.regs().m[2], 0x3fu);
			EXPECT_EQ(m.regs().m[3], 0xffffffu);
		}

		// Programs in sixteen-bit arithmetic carry the move forms whose fields random bits seldom give: the class II
		// moves with the immediate field, and the displacement moves, LRA and LUA with register codes 0-3.
		TEST(JitProgramGenerator, SixteenBitProgramsCarryTheRareMoveForms)
		{
			enum Form { ClassIIImmediate, Displacement, Lra, Lua, FormCount };
			uint32_t found[FormCount] = {};
			uint32_t sixteen = 0;
			for(uint64_t seed = 1; seed <= 800; ++seed)
			{
				ProgramGenerator gen(opcodes(), seed, GeneratorOptions{});
				const auto g = gen.generate();
				if(!(g.sr & (1u << SRB_SA)))
					continue;
				++sixteen;
				const auto& w = g.program.words;
				for(size_t i = 0; i < w.size(); i += std::max<uint32_t>(1, opcodes().getOpcodeLength(w[i])))
				{
					Instruction first, second;
					opcodes().getInstructionTypes(w[i], first, second);
					const Instruction move = second != Invalid ? second : first;
					if((move == Movexr_A || move == Moveyr_A) && ((w[i] >> 8) & 0x3f) == 0x34)
						++found[ClassIIImmediate];
					if((move == Movex_Rnxxxx || move == Movey_Rnxxxx) && (w[i] & 0x3f) < 4)
						++found[Displacement];
					if((move == Lra_Rn || move == Lra_xxxx) && (w[i] & 0x1f) < 4)
						++found[Lra];
					if(move == Lua_ea && (w[i] & 0x1f) < 4)
						++found[Lua];
				}
			}
			ASSERT_GT(sixteen, 0u);
			const char* names[FormCount] = {"class II immediate", "displacement codes 0-3", "LRA codes 0-3", "LUA codes 0-3"};
			for(uint32_t f = 0; f < FormCount; ++f)
				EXPECT_GT(found[f], 0u) << names[f] << " in " << sixteen << " programs in sixteen-bit arithmetic";
		}

		// Loops ending on one word, on a repeated word and on a call turn up in the programs now and then.
		TEST(JitProgramGenerator, ProgramsCarryLoopsEndingOnOneWord)
		{
			uint32_t shared = 0, repeated = 0, called = 0;
			for(uint64_t seed = 1; seed <= 400; ++seed)
			{
				ProgramGenerator gen(opcodes(), seed, GeneratorOptions{});
				const auto g = gen.generate();
				const auto& w = g.program.words;
				std::map<TWord, uint32_t> ends;
				std::set<TWord> reps, calls;
				for(size_t i = 0; i < w.size(); i += std::max<uint32_t>(1, opcodes().getOpcodeLength(w[i])))
				{
					const TWord at = g.program.address + static_cast<TWord>(i);
					Instruction first, second;
					opcodes().getInstructionTypes(w[i], first, second);
					if((first == Do_xxx || first == Do_S) && i + 1 < w.size())
						++ends[w[i + 1]];
					if((first == Dor_xxx || first == Dor_S) && i + 1 < w.size())
						++ends[(at + w[i + 1]) & 0xffffff];
					if(first == Rep_xxx)
						reps.insert(at + 1);
					if(first == Jsr_xxx)
						calls.insert(at);
				}
				bool sharedHere = false, repeatedHere = false, calledHere = false;
				for(const auto& [la, n] : ends)
				{
					sharedHere |= n > 1;
					repeatedHere |= reps.count(la) != 0;
					calledHere |= calls.count(la) != 0;
				}
				shared += sharedHere ? 1 : 0;
				repeated += repeatedHere ? 1 : 0;
				called += calledHere ? 1 : 0;
			}
			EXPECT_GT(shared, 0u);
			EXPECT_GT(repeated, 0u);
			EXPECT_GT(called, 0u);
		}

		// With the switch, REPs stand before calls, DO and DOR, REPs, RTS and RTI; without it, before none of them.
		TEST(JitProgramGenerator, RepsStandBeforeWordsTheyDoNotRepeatWithTheSwitchOnly)
		{
			for(const bool on : {false, true})
			{
				GeneratorOptions options;
				options.repBeforeUnrepeatable = on;
				uint32_t calls = 0, loops = 0, reps = 0, returns = 0, rtis = 0;
				for(uint64_t seed = 1; seed <= 300; ++seed)
				{
					ProgramGenerator gen(opcodes(), seed, options);
					const auto g = gen.generate();
					const auto& w = g.program.words;
					for(size_t i = 0; i + 1 < w.size(); i += std::max<uint32_t>(1, opcodes().getOpcodeLength(w[i])))
					{
						Instruction first, second, next, nextSecond;
						opcodes().getInstructionTypes(w[i], first, second);
						opcodes().getInstructionTypes(w[i + 1], next, nextSecond);
						if(!(Opcodes::getFlags(first, second) & (OpcodeInfo::FlagRepImmediate | OpcodeInfo::FlagRepDynamic)))
							continue;
						calls += next == Jsr_xxx || next == Jscc_xxx || next == Bsr_xxxx ? 1 : 0;
						loops += next == Do_xxx || next == Do_S || next == Dor_xxx || next == Dor_S ? 1 : 0;
						reps += next == Rep_xxx || next == Rep_S ? 1 : 0;
					}
					// the subroutines and the long handler are in the listing, one instruction a line
					std::istringstream lines(g.listing);
					std::string line, before;
					while(std::getline(lines, line))
					{
						if(before.find("rep ") != std::string::npos)
						{
							returns += line.find("rts") != std::string::npos ? 1 : 0;
							rtis += line.find("rti") != std::string::npos ? 1 : 0;
						}
						before = line;
					}
				}
				SCOPED_TRACE(on ? "on" : "off");
				for(const uint32_t n : {calls, loops, reps, returns, rtis})
				{
					if(on)
						EXPECT_GT(n, 0u);
					else
						EXPECT_EQ(0u, n);
				}
			}
		}

		// With the switch, the fast vector holds DO, DOR, REP, ENDDO, BRKcc, LRA, moves and bit operations of the
		// stack and loop registers, P-memory moves and calls of a handler in the vector area, and programs call and
		// jump into code there with loops and REPs; without it, the vector's two words are plain ones (an LRA, or a
		// read of LC among them) and nothing else lies in the vector area.
		TEST(JitProgramGenerator, VectorAreaCodeWithTheSwitchOnly)
		{
			using G = ProgramGenerator;
			enum Kind { Loop, Rep, LoopExit, Lra, StackMove, StackBits, PMove, HandlerCall, Code, CodeLoop, CodeRep, Entry, KindCount };
			const char* names[KindCount] = {"DO/DOR in the vector", "REP in the vector", "ENDDO/BRKcc in the vector", "LRA in the vector",
				"stack or loop register move in the vector", "bit operation on them in the vector", "P-memory move in the vector",
				"call of a handler in the vector area", "vector-area code", "loop there", "REP there", "call or jump there"};
			const RegisterMask stackRegs = convert(Register::sc) | convert(Register::sp) | convert(Register::ssh) | convert(Register::ssl) |
				convert(Register::la) | convert(Register::lc);
			for(const bool on : {false, true})
			{
				SCOPED_TRACE(on ? "on" : "off");
				GeneratorOptions options;
				options.vectorArea = on;
				uint32_t found[KindCount] = {};
				for(uint64_t seed = 1; seed <= 300; ++seed)
				{
					ProgramGenerator gen(opcodes(), seed, options);
					const auto g = gen.generate();
					for(const auto& [at, w] : g.vectorArea)
					{
						Instruction first, second;
						opcodes().getInstructionTypes(w, first, second);
						RegisterMask written, read;
						Opcodes::getRegisters(written, read, w, first, second);
						if(at >= G::kVectorCode)
						{
							++found[Code];
							found[CodeLoop] += first == Do_xxx || first == Dor_xxx || first == Do_S || first == DoForever ? 1 : 0;
							found[CodeRep] += first == Rep_xxx || first == Rep_S ? 1 : 0;
							continue;
						}
						if(at == G::kVector + 1 && g.vectorArea.at(G::kVector) == G::kJsrAbsolute)
						{
							found[HandlerCall] += w >= G::kVectorCode && w < G::kVectorCodeEnd ? 1 : 0;
							continue;
						}
						if(at == G::kVector + 1 && opcodes().getOpcodeLength(g.vectorArea.at(G::kVector)) == 2)
							continue;	// the extension word
						found[Loop] += first == Do_xxx || first == Dor_xxx ? 1 : 0;
						found[Rep] += first == Rep_xxx || first == Rep_S ? 1 : 0;
						found[LoopExit] += first == Enddo || first == BRKcc ? 1 : 0;
						found[Lra] += first == Lra_Rn || first == Lra_xxxx ? 1 : 0;
						const bool bits = first == Btst_D || first == Bset_D || first == Bclr_D || first == Bchg_D;
						found[StackBits] += bits && any((written | read) & stackRegs) ? 1 : 0;
						found[StackMove] += first == Movec_S1D2 || first == Movec_xx ? (any((written | read) & stackRegs) ? 1 : 0) : 0;
						found[PMove] += first == Movem_aa || first == Movem_ea ? 1 : 0;
					}
					for(size_t i = 0; i < g.program.words.size(); i += std::max<uint32_t>(1, opcodes().getOpcodeLength(g.program.words[i])))
					{
						const TWord w = g.program.words[i];
						found[Entry] += (w & 0xfff000) == G::kJsrShort || (w & 0xfff000) == 0x0c0000 ? ((w & 0xfff) < G::kVectorCodeEnd ? 1 : 0) : 0;
					}
				}
				for(uint32_t k = 0; k < KindCount; ++k)
				{
					if(on)
					{
						EXPECT_GT(found[k], 0u) << names[k];
					}
					else if(k != Lra && k != StackBits && k != StackMove)	// plain words may read LC, by BTST or MOVE(C), or be an LRA
					{
						EXPECT_EQ(0u, found[k]) << names[k];
					}
				}
			}
		}

		// LC and LA written at the top of loop bodies (LA to its own end and onto a word after it), DO, DOR and REP
		// counted by X0, and REP over the repeatable words outside the plain rows turn up.
		TEST(JitProgramGenerator, ProgramsWriteLoopRegistersAndRepeatOtherWords)
		{
			using G = ProgramGenerator;
			uint32_t lc = 0, laSame = 0, laMoved = 0, x0Counts = 0, repeatedOther = 0;
			for(uint64_t seed = 1; seed <= 400; ++seed)
			{
				ProgramGenerator gen(opcodes(), seed, GeneratorOptions{});
				const auto g = gen.generate();
				const auto& w = g.program.words;
				std::set<TWord> ends;
				for(size_t i = 0; i + 1 < w.size(); i += std::max<uint32_t>(1, opcodes().getOpcodeLength(w[i])))
				{
					Instruction first, second;
					opcodes().getInstructionTypes(w[i], first, second);
					if(first == Do_xxx || first == Do_S)
						ends.insert(w[i + 1]);
					if(first == Dor_xxx || first == Dor_S)
						ends.insert((g.program.address + static_cast<TWord>(i) + w[i + 1]) & 0xffffff);
				}
				for(size_t i = 0; i + 1 < w.size(); i += std::max<uint32_t>(1, opcodes().getOpcodeLength(w[i])))
				{
					lc += w[i] == (G::kMovecImmLC | 0x100) ? 1 : 0;
					if(w[i] == G::kMovecLongLA)
						++(ends.count(w[i + 1]) ? laSame : laMoved);
					x0Counts += w[i] == G::kDoX0 || w[i] == G::kDorX0 || w[i] == G::kRepX0 ? 1 : 0;
					Instruction first, second;
					opcodes().getInstructionTypes(w[i], first, second);
					// an immediate 0 is 65536 passes in SR.SC: nested, beyond any run
					if((first == Do_xxx || first == Dor_xxx) && (g.sr & (1u << SRB_SC)))
					{
						EXPECT_NE(0u, ((w[i] >> 8) & 0xff) | ((w[i] & 0xf) << 8)) << "seed " << seed;
					}
					if(first == Rep_xxx || first == Rep_S)
					{
						Instruction f, s2;
						opcodes().getInstructionTypes(w[i + 1], f, s2);
						repeatedOther += f == Movem_ea || f == Ori || f == Andi || f == Movec_S1D2 || f == Movec_xx || w[i + 1] == 0 ? 1 : 0;
					}
				}
			}
			EXPECT_GT(lc, 0u);
			EXPECT_GT(laSame, 0u);
			EXPECT_GT(laMoved, 0u);
			EXPECT_GT(x0Counts, 0u);
			EXPECT_GT(repeatedOther, 0u);
		}

		// DO loops over kernels of parallel moves and ALU words turn up: X0 then X1 (Y0 then Y1) loaded through one
		// (Rn)+, a last word ADD or SUB of the other accumulator, counts of one pass, an odd and an even number.
		TEST(JitProgramGenerator, ProgramsCarryKernelLoopsOverModuloBuffers)
		{
			uint32_t kernels = 0, pairs = 0, accumulating = 0, onePass = 0, odd = 0, even = 0;
			for(uint64_t seed = 1; seed <= 400; ++seed)
			{
				ProgramGenerator gen(opcodes(), seed, GeneratorOptions{});
				const auto g = gen.generate();
				const auto& w = g.program.words;
				const auto typeOf = [&](const size_t _i)
				{
					Instruction first, second;
					opcodes().getInstructionTypes(w[_i], first, second);
					return second != Invalid ? second : first;
				};
				for(size_t i = 0; i + 2 < w.size(); i += std::max<uint32_t>(1, opcodes().getOpcodeLength(w[i])))
				{
					Instruction first, second;
					opcodes().getInstructionTypes(w[i], first, second);
					// set up by MOVE #a,Rn just before
					if(first != Do_xxx || i < 2 || (w[i - 2] & 0xf8ffff) != ProgramGenerator::kMoveImmR0)
						continue;
					const size_t end = w[i + 1] - g.program.address;
					bool moves = end < w.size() && end >= i + 2;
					for(size_t k = i + 2; moves && k <= end; ++k)
						moves = typeOf(k) == Movexy || typeOf(k) == Movex_ea || typeOf(k) == Movey_ea || (w[k] & 0xffff00) == 0x200000;
					if(!moves)
						continue;
					++kernels;
					const uint32_t count = ((w[i] >> 8) & 0xff) | ((w[i] & 0xf) << 8);
					onePass += count == 1 ? 1 : 0;
					odd += count > 1 && (count & 1) ? 1 : 0;
					even += count > 1 && !(count & 1) ? 1 : 0;
					const TWord lastAlu = w[end] & 0xff;
					accumulating += (lastAlu & 0xf3) == 0x10 ? 1 : 0;
					for(size_t k = i + 2; k < end; ++k)
					{
						// X:(Rn)+,X0 then X:(Rn)+,X1
						const TWord a = w[k], b = w[k + 1];
						if(typeOf(k) == Movexy && typeOf(k + 1) == Movexy && (a & 0x8c9800) == 0x809800 && (b & 0x8c9800) == 0x849800 && ((a ^ b) & 0x700) == 0)
							++pairs;
					}
				}
			}
			EXPECT_GT(kernels, 0u);
			EXPECT_GT(pairs, 0u);
			EXPECT_GT(accumulating, 0u);
			EXPECT_GT(onePass, 0u);
			EXPECT_GT(odd, 0u);
			EXPECT_GT(even, 0u);
		}

		const Variant& variantNamed(const std::string& _name)
		{
			for(const auto& v : kVariants)
			{
				if(_name == v.name)
					return v;
			}
			return kVariants[0];
		}

		class JitDifferential : public ::testing::TestWithParam<size_t> {};

		TEST_P(JitDifferential, RandomProgramsMatchInterpreter)
		{
			const auto& v = kVariants[GetParam()];
			SeamScope scope(memorySeams(v.plainMemory, v.bmi));
			LogDiscard quiet;
			PairCache cache;

			constexpr uint64_t kSeeds = 100;
			uint32_t failures = 0;
			for(uint64_t seed = 1; seed <= kSeeds && failures < 3; ++seed)
			{
				std::string listing;
				const auto o = runSeed(opcodes(), cache, seed, v.options, &listing, v.optimizer);
				if(!o.ok && !o.deviceInterrupts && !o.unfinished)
				{
					++failures;
					ADD_FAILURE() << v.name << " seed " << seed << "\n" << o.what << listing;
				}
			}
		}

		INSTANTIATE_TEST_SUITE_P(Variants, JitDifferential, ::testing::Range<size_t>(0, std::size(kVariants)),
			[](const ::testing::TestParamInfo<size_t>& _info) { return std::string(kVariants[_info.param].name); });

		// Seeds of the long run whose programs ended differently, each reproducing alone (an address register after
		// a MOVEC into an M register inside a loop the JIT interpreted; 1003654 is reduced to
		// JitKnownDifferences.ModifierWrittenInsideALoop).
		TEST(JitDifferentialFound, LongRunSeeds)
		{
			const std::pair<uint64_t, const char*> seeds[] = {{1003654, "Plain"}, {1003308, "Views"}, {3008508, "Views"}};
			LogDiscard quiet;
			for(const auto& [seed, variant] : seeds)
			{
				const auto& v = variantNamed(variant);
				SeamScope scope(memorySeams(v.plainMemory, v.bmi));
				PairCache cache;
				std::string listing;
				const auto o = runSeed(opcodes(), cache, seed, v.options, &listing);
				EXPECT_TRUE(o.ok) << variant << " seed " << seed << "\n" << o.what << listing;
			}
		}

		// Seeds of the long run with code in the vector area where the engines part, each only after a state the
		// DSP56300 manual leaves undefined: named as such, not as a mismatch. A fast interrupt's BSET on LA made a
		// two-word JMP out of the loop its last instruction (810050965), a DO pushed past the sixteenth entry and
		// the loops' ends parted later, SP back in range (810217784). Three agree: an RTS into an extension word
		// that decodes as PFLUSH (810097478), whose report in the interpreter reads the core's peripheral words for
		// its register dump, which is not the program's reading; and two where a loop left by ENDDO or BRKcc gave
		// back one whose end no DO set, now tested in both engines: after a fast interrupt's MOVEC from SSH popped
		// the stack below its first entry (810053545), and a mismatch of the long run (810842088).
		TEST(JitDifferentialFound, VectorAreaSeedsThatPartOnlyInStatesTheManualLeavesUndefined)
		{
			struct Case
			{
				uint64_t seed;
				const char* variant;
				const char* state;	// null: the engines agree
			};
			const Case cases[] = {
				{810050965, "Views", "a loop whose last instruction is an unconditional jump"},
				{810053545, "Views", nullptr},
				{810217784, "ViewsNoOptimizer", kStackError},
				{810097478, "Peripherals", nullptr},
				{810842088, "Peripherals", nullptr},
			};
			LogDiscard quiet;
			for(const auto& c : cases)
			{
				auto v = variantNamed(c.variant);
				v.options.vectorArea = true;
				v.options.repBeforeUnrepeatable = true;
				SeamScope scope(memorySeams(v.plainMemory, v.bmi));
				PairCache cache;
				std::string listing;
				const auto o = runSeed(opcodes(), cache, c.seed, v.options, &listing, v.optimizer);
				if(!c.state)
				{
					EXPECT_TRUE(o.ok) << c.variant << " seed " << c.seed << "\n" << o.what << listing;
					continue;
				}
				EXPECT_FALSE(o.ok) << c.seed;
				ASSERT_NE(o.undefinedState, nullptr) << c.variant << " seed " << c.seed << "\n" << o.what << listing;
				EXPECT_STREQ(o.undefinedState, c.state) << c.seed;
			}

			// only the report's reads go unnoted: a program's read of IPRC is compared
			Machine m(true);
			m.periph.recording = true;
			m.periph.pointerReads = false;
			m.periph.read(0xffffff, Nop);
			m.periph.read(0xffffff, Movep_ppea);
			m.periph.read(0xffffc4, Nop);
			ASSERT_EQ(m.periph.accesses.size(), 2u);
			EXPECT_EQ(m.periph.accesses[0].address, 0xffffffu);
			EXPECT_EQ(m.periph.accesses[1].address, 0xffffc4u);
		}

		// Seeds of the long run that differed only after the programs before them in their chunk, each range from
		// the first program it needs: what those left in the pair (compiled blocks, a loop the interpreter's budget
		// stopped) is part of the fault. 760672553..760672708: the interpreter served the peripherals before the
		// word after a long interrupt's RTI when a stopped loop went on; 750190021..750190056: a loop whose DO was
		// overwritten while it ran lost its end in the JIT.
		TEST(JitDifferentialFound, LongRunSeedsAfterTheProgramsBeforeThem)
		{
			const std::pair<uint64_t, uint64_t> ranges[] = {{760672553, 760672708}, {750190021, 750190056}};
			LogDiscard quiet;
			for(const auto& [first, last] : ranges)
			{
				std::map<std::string, PairCache> caches;
				for(uint64_t seed = first; seed <= last; ++seed)
				{
					const auto& v = kVariants[seed % std::size(kVariants)];
					SeamScope scope(memorySeams(v.plainMemory, v.bmi));
					std::string listing;
					const auto o = runSeed(opcodes(), caches[v.name], seed, v.options, &listing, v.optimizer);
					EXPECT_TRUE(o.ok || o.deviceInterrupts || o.unfinished) << v.name << " seed " << seed << "\n" << o.what << listing;
				}
			}
		}

		// Not mended (long-run seed 810878311, ViewsNoBmi, after the programs from 810878301 on, with code in the
		// vector area): a fast interrupt lands just before a JSR at a loop's LA, and its vector's two reads of SSH pop
		// the loop's two entries. The JSR pushes its return at entry 1, and the RTS returns to LA + 1. The JIT makes
		// the loop end test there, LC less one and PC from entry 0; the interpreter's runner, its loop's entries gone,
		// lets the program go on at LA + 1 with LC as it was. Which one the manual asks for is not decided yet. The
		// programs before it only move the JIT's step ends so that the interrupt lands there.
		TEST(JitDifferentialFound, DISABLED_LoopEntriesPoppedBeforeACallAtLa)
		{
			LogDiscard quiet;
			std::map<std::string, PairCache> caches;
			for(uint64_t seed = 810878301; seed <= 810878311; ++seed)
			{
				auto v = kVariants[seed % std::size(kVariants)];
				v.options.vectorArea = true;
				v.options.repBeforeUnrepeatable = true;
				SeamScope scope(memorySeams(v.plainMemory, v.bmi));
				std::string listing;
				const auto o = runSeed(opcodes(), caches[v.name], seed, v.options, &listing, v.optimizer);
				EXPECT_TRUE(o.ok || o.deviceInterrupts || o.unfinished) << v.name << " seed " << seed << "\n" << o.what << listing;
			}
		}

		// A program whose store replaces its own closing jump: the JIT's step ends on that word after the store and
		// then runs on, the interpreter, caught up, is where the JIT is. Both left the program alike; the run
		// once called it a mismatch because the interpreter was not at the end (long-run seed 410071648, where
		// the fast vector's bit-reversed -(R0) moved a MOVEM onto the jump).
		TEST(JitDifferentialFound, ClosingJumpRewrittenByTheProgram)
		{
			LogDiscard quiet;
			GeneratedProgram g;
			g.program.address = 0x100;
			g.program.end = 0x105;
			g.program.words = {
				ProgramGenerator::kMoveImmX0, 0x000000,		// X0 = NOP
				ProgramGenerator::kMoveImmR0, 0x000105,
				ProgramGenerator::kMovemX0ToP,				// the closing jump becomes a NOP
				jmp(0x105),									// end
				jmp(0x110),
			};
			g.program.words.resize(0x10, 0);
			g.program.words.push_back(jmp(0x110));
			g.footprint = {{0x100, g.program.words.size()}};
			Pair p;
			p.load(g.program);
			const auto o = runPair(p, g);
			EXPECT_TRUE(o.ok) << o.what;
			EXPECT_TRUE(o.ranAway);
			EXPECT_EQ(0x110u, p.jit.regs().pc);
			EXPECT_EQ(0x110u, p.ref.regs().pc);
			EXPECT_EQ(0u, p.ref.memory.get(MemArea_P, 0x105));
		}

		// A store replaces the loop end word of a DO #1 before the DO runs: the loop never ends, the program runs into
		// its closing jump with the loop still on the stack. The interpreter, whose step would run the loop until its
		// budget, stops where the JIT stops, and both are alike there (long-run seed 700626678 in its chunk, where an
		// interrupt's (R0)+N0 moved a MOVEM onto the DO's second word).
		TEST(JitDifferentialFound, LoopLeftWithoutItsEnd)
		{
			LogDiscard quiet;
			GeneratedProgram g;
			g.program.address = 0x100;
			g.program.end = 0x109;
			g.program.words = {
				ProgramGenerator::kMoveImmX0, 0x000200,		// the new loop end, past the program
				ProgramGenerator::kMoveImmR0, 0x000106,
				ProgramGenerator::kMovemX0ToP,				// onto the DO's second word
				doImm(1), 0x000108,
				0x000000,									// NOP
				0x000000,									// NOP, the loop end that was
				jmp(0x109),									// end
			};
			g.footprint = {{0x100, g.program.words.size()}};
			Pair p;
			p.load(g.program);
			const auto o = runPair(p, g);
			EXPECT_TRUE(o.ok) << o.what;
			EXPECT_EQ(0x109u, p.ref.regs().pc);
			EXPECT_EQ(2u, p.ref.regs().sp & 0xf);
			EXPECT_EQ(0x200u, p.ref.regs().la);
			EXPECT_EQ(p.jit.dsp->getInstructionCounter(), p.ref.dsp->getInstructionCounter());
		}

		// Seeds 1.._count with _options; the first three that differ are reported with their programs. A seed in
		// _unfinished may end without a common point to compare, and nothing else.
		void runFirstSeeds(const GeneratorOptions& _options, const uint64_t _count, const std::set<uint64_t>& _unfinished = {})
		{
			LogDiscard quiet;
			PairCache cache;
			uint32_t failures = 0;
			for(uint64_t seed = 1; seed <= _count && failures < 3; ++seed)
			{
				std::string listing;
				const auto o = runSeed(opcodes(), cache, seed, _options, &listing);
				if(!o.ok && !o.undefinedState && !(o.unfinished && _unfinished.count(seed)))
				{
					++failures;
					ADD_FAILURE() << "seed " << seed << "\n" << o.what << listing;
				}
			}
		}

		// Loops ending on a conditional jump to the loop end and fast-interrupt vectors writing M registers, the
		// generator's switches for two differences since mended (JitKnownDifferences.LoopEndingOnAJump and
		// FastInterruptVectorChangingTheMode).
		TEST(JitDifferentialFound, LoopEndsOnBranchesAndModeWritesInVectors)
		{
			GeneratorOptions options;
			options.loopEndOnBranch = true;
			options.mWritesInVector = true;
			runFirstSeeds(options, 200);
		}

		// With the switch, programs for the DSP56362 set carry long, displacement and class II moves at the
		// peripherals and REPs over a timer read; without it, none.
		TEST(JitProgramGenerator, PeripheralMovesWithTheSwitchOnly)
		{
			for(const bool on : {false, true})
			{
				SCOPED_TRACE(on ? "on" : "off");
				GeneratorOptions options;
				options.peripherals = true;
				options.peripheralMoves = on;
				uint32_t moves = 0, reps = 0;
				for(uint64_t seed = 1; seed <= 100; ++seed)
				{
					ProgramGenerator gen(opcodes(), seed, options);
					const auto g = gen.generate();
					std::istringstream lines(g.listing);
					std::string line;
					while(std::getline(lines, line))
					{
						for(const char* form : {"; MOVE L:$FFFF8C,X", "; MOVE X,L:$FFFFC9", "; A,X:$FFFFC9 X0,A", "; B,X:(Rk) X0,B", "; MOVE X:(Rk-", "; MOVE X0,X:(Rk"})
							moves += line.find(form) != std::string::npos ? 1 : 0;
						reps += line.find("REP #n (peripherals)") != std::string::npos ? 1 : 0;
					}
				}
				if(on)
				{
					EXPECT_GT(moves, 0u);
					EXPECT_GT(reps, 0u);
				}
				else
				{
					EXPECT_EQ(0u, moves);
					EXPECT_EQ(0u, reps);
				}
			}
		}

		// Conditional calls, bit-test calls and conditional jumps in the vector: the interrupt turns long or stays
		// fast as the condition falls, the second word runs after a jump not taken.
		TEST(JitDifferentialFound, ConditionalCallsAndJumpsInVectors)
		{
			GeneratorOptions options;
			options.controlInVector = true;
			runFirstSeeds(options, 200);
		}

		// A REP before a call, RTS, RTI, DO, DOR or REP repeats none of them: the word runs once, as if the REP were
		// not there, in both engines.
		TEST(JitDifferentialFound, RepBeforeWordsItDoesNotRepeat)
		{
			GeneratorOptions options;
			options.repBeforeUnrepeatable = true;
			runFirstSeeds(options, 300);
		}

		// Long, displacement and class II moves at the peripherals and a REP over a timer read, on the DSP56362 set:
		// the same peripheral accesses at the same counts in both engines, devices served in the repetitions.
		TEST(JitDifferentialFound, PeripheralMovesAndRepeatedTimerReads)
		{
			GeneratorOptions options;
			options.peripherals = true;
			options.peripheralMoves = true;
			runFirstSeeds(options, 200);
		}

		// Code of every kind in the fast vector's two words, and code in the vector area that the program calls
		// and jumps to, with loops and REPs, compiled with and without the run-time choice between a fast
		// interrupt's code and plain code. Seed 255 runs out of steps where the interpreter's last step went
		// past the JIT's count: no common point to compare.
		TEST(JitDifferentialFound, CodeInTheVectorArea)
		{
			GeneratorOptions options;
			options.vectorArea = true;
			runFirstSeeds(options, 300, {255});
		}

		// Outside CI: PELKO_JIT_DIFF_SEEDS=<first>:<count>; prints the failing seeds, the first few with programs.
		TEST(JitDifferentialLong, LongRun)
		{
			const char* range = std::getenv("PELKO_JIT_DIFF_SEEDS");
			if(!range)
				GTEST_SKIP() << "set PELKO_JIT_DIFF_SEEDS=<first>:<count>";
			const std::string r(range);
			const auto colon = r.find(':');
			ASSERT_NE(colon, std::string::npos);
			const uint64_t first = std::stoull(r.substr(0, colon));
			const uint64_t count = std::stoull(r.substr(colon + 1));
			LogDiscard quiet;
			// one cache per seam setting: the seams shape the code a pair has compiled
			std::map<std::string, PairCache> caches;

			uint64_t failures = 0;
			uint64_t runaways = 0;
			uint64_t deviceTimed = 0;
			uint64_t unfinished = 0;
			uint64_t undefined = 0;
			for(uint64_t seed = first; seed < first + count; ++seed)
			{
				const char* only = std::getenv("PELKO_JIT_DIFF_VARIANT");
				auto v = only ? variantNamed(only) : kVariants[seed % std::size(kVariants)];
				// the generator's switches for behaviours that differed or are left open
				if(const char* probe = std::getenv("PELKO_JIT_DIFF_PROBE"))
				{
					const std::string p(probe);
					v.options.loopEndOnBranch |= p.find("loopend") != std::string::npos;
					v.options.saturation |= p.find("sm") != std::string::npos;
					v.options.wideBitNumbers |= p.find("bits") != std::string::npos;
					v.options.mWritesInVector |= p.find("vector") != std::string::npos;
					v.options.controlInVector |= p.find("calls") != std::string::npos;
					v.options.repBeforeUnrepeatable |= p.find("rep") != std::string::npos;
					v.options.peripheralMoves |= p.find("periphmoves") != std::string::npos;
					v.options.vectorArea |= p.find("area") != std::string::npos;
				}
				SeamScope scope(memorySeams(v.plainMemory, v.bmi));

				std::string listing;
				const auto o = runSeed(opcodes(), caches[v.name], seed, v.options, &listing, v.optimizer);
				if(o.ranAway)
				{
					++runaways;
					std::cout << "RUNAWAY seed " << seed << " " << v.name << "\n";
				}
				if(o.unfinished)
				{
					++unfinished;
					std::cout << "UNFINISHED seed " << seed << " " << v.name << "\n";
				}
				else if(!o.ok && o.deviceInterrupts)
				{
					++deviceTimed;
					std::cout << "DEVICE-TIMED seed " << seed << " " << v.name << "\n";
				}
				else if(!o.ok && o.undefinedState)
				{
					++undefined;
					std::cout << "UNDEFINED seed " << seed << " " << v.name << ": " << o.undefinedState << "\n";
				}
				else if(!o.ok)
				{
					++failures;
					std::cout << "MISMATCH seed " << seed << " " << v.name << "\n";
					if(failures <= 20)
						std::cout << o.what << listing << "\n";
				}
			}
			std::cout << "seeds " << first << ".." << first + count - 1 << ": " << count << " programs, " << failures << " mismatches, " << runaways << " ran away alike, "
				<< deviceTimed << " parted on interrupts their devices raised, " << unfinished << " beyond the step budget, " << undefined
				<< " parted after a state the manual leaves undefined\n";
			EXPECT_EQ(failures, 0u);
		}
	}
}
