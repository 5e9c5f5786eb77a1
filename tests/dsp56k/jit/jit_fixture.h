#pragma once

// Two identical machines, one stepped through the JIT and one through the interpreter, started from the same
// state and compared afterwards: registers, X/Y/P memory, instruction counter.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp56k/dsp.h"
#include "dsp56k/interpreter/interpreter_ccr.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/jit/jitops.h"
#include "dsp56k/jit/jitruntime.h"
#include "dsp56k/jit/jitcpu.h"
#include "dsp56k/logging.h"
#include "dsp56k/opcodes.h"
#include "dsp56k/peripherals56362.h"
#include "tests/dsp56k/log_capture.h"

namespace dsp56k::jittest
{
	inline const DefaultMemoryValidator& validator()
	{
		static DefaultMemoryValidator v;
		return v;
	}

	using test::LogCapture;
	using test::LogDiscard;

	// Switches test seams on for one scope.
	class SeamScope
	{
	public:
		explicit SeamScope(const JitTestSeams& _seams) : m_saved(jitTestSeams()) { jitTestSeams() = _seams; }
		~SeamScope() { jitTestSeams() = m_saved; }
	private:
		JitTestSeams m_saved;
	};

	// The seams of one way of running the JIT's code: plain memory forces the range-checked code of the word-array
	// layout, no BMI the code without BMI1 and BMI2.
	inline JitTestSeams memorySeams(const bool _plainMemory, const bool _bmi)
	{
		JitTestSeams seams;
		seams.forcePlainMemory = _plainMemory;
		seams.disableBMI1 = !_bmi;
		seams.disableBMI2 = !_bmi;
		return seams;
	}

	// Host views exist only for a memory with an external part; the plain variants force the range-checked
	// code of the word-array layout, with and without external memory.
	struct MemoryVariant
	{
		bool plainMemory;
		bool bmi;
		TWord externalStart = 0;
	};

	// Host views with and without BMI, the word-array layout with and without external memory.
	inline constexpr MemoryVariant kEveryMemoryVariant[] = {{false, true, 0x1800}, {false, false, 0x1800}, {true, true, 0x1800}, {true, false, 0}};

	// The test-name suffix of a variant.
	inline std::string memoryVariantSuffix(const MemoryVariant& _v)
	{
		return std::string(_v.plainMemory ? (_v.externalStart ? "_PlainExternal" : "_Plain") : "_Views") + (_v.bmi ? "_Bmi" : "_NoBmi");
	}

	// The name of a test instantiated over kEveryMemoryVariant
	inline std::string memoryVariantName(const ::testing::TestParamInfo<MemoryVariant>& _info)
	{
		return memoryVariantSuffix(_info.param).substr(1);
	}

	// The DSP56362 set that notes, while recording, every peripheral read with the value it gave and every write,
	// with the instruction count of each. With direct routes on, the registers that the set exposes as plain
	// storage are read and written without a call by the JIT and are not noted, and the registers with a function
	// of their own are noted by a wrapper around it; off, every access is a call of read or write.
	class RecordingPeripherals56362 final : public Peripherals56362
	{
	public:
		struct Access
		{
			TWord address = 0;
			TWord value = 0;
			uint64_t instructions = 0;
			bool write = false;

			bool operator==(const Access&) const = default;
		};

		// a program that loops for ever over a peripheral read keeps only the first ones
		static constexpr size_t kMaxAccesses = 1u << 18;

		// The wrappers are made here, alike every time: compiled code keeps pointing at them when the machine
		// builds its set anew in place for the next program.
		RecordingPeripherals56362()
		{
			for(TWord a = kBase; a <= kLast; ++a)
			{
				m_readWrappers[a - kBase] = {this, a, Peripherals56362::readRoute(a, Nop)};
				m_writeWrappers[a - kBase] = {this, a, Peripherals56362::writeRoute(a)};
			}
		}

		TWord read(const TWord _address, const Instruction _inst) override
		{
			const TWord v = Peripherals56362::read(_address, _inst);
			if(recording && !(pointerReads && Peripherals56362::readRoute(_address, _inst).isStorage()) && !isDumpRead(_address, _inst))
				note({_address, v, getDSP()->getInstructionCounter(), false});
			return v;
		}
		TWord* readAsPtr(const TWord _address, const Instruction _inst) override
		{
			return pointerReads ? Peripherals56362::readAsPtr(_address, _inst) : nullptr;
		}
		void write(const TWord _address, const TWord _value) override
		{
			if(recording && !(pointerReads && Peripherals56362::writeRoute(_address).isStorage()))
				note({_address, _value, getDSP()->getInstructionCounter(), true});
			Peripherals56362::write(_address, _value);
		}
		PeripheralRoute readRoute(const TWord _address, const Instruction _inst) override
		{
			return pointerReads ? wrapped(_address, Peripherals56362::readRoute(_address, _inst)) : PeripheralRoute{};
		}
		PeripheralRoute writeRoute(const TWord _address) override
		{
			return pointerReads ? wrapped(_address, Peripherals56362::writeRoute(_address)) : PeripheralRoute{};
		}

		bool recording = false;
		bool pointerReads = true;
		std::vector<Access> accesses;

	private:
		// The interpreter's report of an unimplemented instruction reads IPRC, IPRP, BCR, DCR and AAR0-AAR3 with
		// NOP as reader for its register dump; the JIT reports at translation and reads nothing. Those reads are
		// the report's, not the program's (plain words of the set, which no read changes).
		static bool isDumpRead(const TWord _address, const Instruction _inst)
		{
			return _inst == Nop && (_address == 0xffffff || _address == 0xfffffe || _address == 0xfffffb || _address == 0xfffffa ||
				(_address >= 0xfffff6 && _address <= 0xfffff9));
		}

		struct Wrapper
		{
			RecordingPeripherals56362* set;
			TWord address;
			PeripheralRoute inner;
		};

		static TWord wrappedRead(void* _w, TWord, const Instruction _inst)
		{
			auto& w = *static_cast<Wrapper*>(_w);
			const TWord v = w.inner.read(w.inner.object, w.inner.arg, _inst);
			if(w.set->recording)
				w.set->note({w.address, v, w.set->getDSP()->getInstructionCounter(), false});
			return v;
		}
		static void wrappedWrite(void* _w, TWord, const TWord _value)
		{
			auto& w = *static_cast<Wrapper*>(_w);
			if(w.set->recording)
				w.set->note({w.address, _value, w.set->getDSP()->getInstructionCounter(), true});
			w.inner.write(w.inner.object, w.inner.arg, _value);
		}

		PeripheralRoute wrapped(const TWord _address, const PeripheralRoute& _r)
		{
			if(!_r.isFunction())
				return _r;
			auto& w = _r.read ? m_readWrappers[_address - kBase] : m_writeWrappers[_address - kBase];
			PeripheralRoute r;
			r.read = _r.read ? &wrappedRead : nullptr;
			r.write = _r.write ? &wrappedWrite : nullptr;
			r.object = &w;
			return r;
		}

		void note(const Access& _a)
		{
			if(accesses.size() < kMaxAccesses)
				accesses.push_back(_a);
		}

		std::array<Wrapper, 0x80> m_readWrappers{};
		std::array<Wrapper, 0x80> m_writeWrappers{};
	};

	// One core with either two empty peripheral sets or a DSP56362 set on the X side.
	struct Machine
	{
		static constexpr TWord kPSize = 0x2000;
		static constexpr TWord kXYSize = 0x2000;

		explicit Machine(const bool _periph56362 = false, const TWord _externalStart = 0)
			: memory(validator(), kPSize, kXYSize, _externalStart)
		{
			static const bool registered = (registerExecPeripheralsFunc<RecordingPeripherals56362, PeripheralsNop>(), true);
			(void)registered;
			if(_periph56362)
				dsp = std::make_unique<DSP>(memory, &periph, &nopY);
			else
				dsp = std::make_unique<DSP>(memory, &nopX, &nopY);
		}

		DspRegs& regs() { return dsp->regs(); }

		// The peripheral set as built, for a machine that runs another program: its devices keep registers,
		// timers and flags that a program left behind. Rebuilt in place, where the core and its compiled code
		// point.
		void resetPeripherals()
		{
			const bool recording = periph.recording;
			const bool pointerReads = periph.pointerReads;
			std::destroy_at(&periph);
			std::construct_at(&periph);
			periph.setDSP(dsp.get());
			periph.recording = recording;
			periph.pointerReads = pointerReads;
		}

		Memory memory;
		RecordingPeripherals56362 periph;
		PeripheralsNop nopX;
		PeripheralsNop nopY;
		std::unique_ptr<DSP> dsp;
	};

	// Words run through the interpreter's handler in the blocks of the current chain that start in [_begin, _end).
	inline uint32_t chainFallbackWords(Machine& _m, const TWord _begin, const TWord _end)
	{
		uint32_t n = 0;
		const auto* chain = _m.dsp->getJit().getCurrentChain();
		for(TWord a = _begin; a < _end; ++a)
		{
			const auto* b = chain->getBlock(a);
			if(b && b->info.pc == a)
				n += b->fallbackCount;
		}
		return n;
	}

	// Words of [_begin, _end) that an interpreter handler ran at run time since they were last written: the core's
	// decoded-instruction entry of a word is filled the first time its handler runs, and generated code never
	// fills it.
	inline uint32_t interpretedWords(Machine& _m, const TWord _begin, const TWord _end)
	{
		uint32_t n = 0;
		for(TWord a = _begin; a < _end; ++a)
			n += _m.dsp->m_opcodeCache[a].op != &DSP::op_ResolveCache;
		return n;
	}

	// A block builder in the machine's current mode, for asking the translator about words before anything
	// is emitted.
	class TranslatorProbe
	{
	public:
		explicit TranslatorProbe(Machine& _m) : m_jit(_m.dsp->getJit())
		{
			m_code.init(m_jit.getRuntimes().runtime.environment());
			m_emitter = std::make_unique<JitEmitter>(&m_code);
			m_block = std::make_unique<JitBlock>(m_jit, *m_jit.getCurrentChain(), *m_emitter, JitConfig());
		}

		bool translates(const TWord _pc, const TWord _opA, const TWord _opB) const
		{
			const JitOps ops(*m_block, _pc, _opA, _opB);
			return ops.canTranslate();
		}

	private:
		Jit& m_jit;
		asmjit::CodeHolder m_code;
		std::unique_ptr<JitEmitter> m_emitter;
		std::unique_ptr<JitBlock> m_block;
	};

	// A program at an address plus the state both machines start from.
	struct Program
	{
		TWord address = 0x100;
		std::vector<TWord> words;
		TWord end = 0;			// both machines run until PC reaches it
		std::function<void(Machine&)> setup;
	};

	// X, Y, A, B, R and N from _rng; R points into 0x100-0x1ff, N is a small step.
	inline void fillRandomRegisters(DspRegs& _r, std::mt19937& _rng)
	{
		_r.x = (uint64_t(_rng()) << 24 ^ _rng()) & 0xffffffffffffull;
		_r.y = (uint64_t(_rng()) << 24 ^ _rng()) & 0xffffffffffffull;
		_r.a = static_cast<int64_t>((uint64_t(_rng()) << 32 | _rng()) & ~0xffull);
		_r.b = static_cast<int64_t>((uint64_t(_rng()) << 32 | _rng()) & ~0xffull);
		for(uint32_t i = 0; i < 8; ++i)
		{
			_r.r[i] = 0x100 + (_rng() & 0xff);
			_r.n[i] = _rng() & 0xf;
		}
	}

	// Differences between a machine stepped through the JIT and one stepped through the interpreter, one line
	// each (registers, instruction counter, processing mode, X/Y/P memory); empty when they agree. Any machine
	// type with a core (dsp) and its memory.
	template<typename TMachine> std::string machineDifferences(TMachine& _jit, TMachine& _ref)
	{
		std::stringstream ss;
		_jit.dsp->updateDirtyCCR();
		_ref.dsp->updateDirtyCCR();
		const auto& j = _jit.dsp->regs();
		const auto& r = _ref.dsp->regs();
		const auto cmp = [&](const char* _name, const uint64_t _j, const uint64_t _r)
		{
			if(_j != _r)
				ss << _name << ": jit " << std::hex << _j << " interpreter " << _r << std::dec << "\n";
		};
		cmp("x", j.x, r.x);
		cmp("y", j.y, r.y);
		cmp("a", static_cast<uint64_t>(j.a), static_cast<uint64_t>(r.a));
		cmp("b", static_cast<uint64_t>(j.b), static_cast<uint64_t>(r.b));
		for(uint32_t i = 0; i < 8; ++i)
		{
			const std::string n = std::to_string(i);
			cmp(("r" + n).c_str(), j.r[i], r.r[i]);
			cmp(("n" + n).c_str(), j.n[i], r.n[i]);
			cmp(("m" + n).c_str(), j.m[i], r.m[i]);
		}
		cmp("sr", j.sr, r.sr);
		cmp("omr", j.omr, r.omr);
		cmp("pc", j.pc, r.pc);
		cmp("la", j.la, r.la);
		cmp("lc", j.lc, r.lc);
		cmp("sp", j.sp, r.sp);
		cmp("sc", j.sc, r.sc);
		for(uint32_t i = 0; i < 16; ++i)
			cmp(("ss" + std::to_string(i)).c_str(), j.ss[i], r.ss[i]);
		cmp("instructions", _jit.dsp->getInstructionCounter(), _ref.dsp->getInstructionCounter());
		cmp("processing mode", _jit.dsp->getProcessingMode(), _ref.dsp->getProcessingMode());
		for(const auto area : {MemArea_X, MemArea_Y, MemArea_P})
		{
			for(TWord a = 0; a < _jit.memory.size(area); ++a)
			{
				const TWord vj = _jit.memory.get(area, a);
				const TWord vr = _ref.memory.get(area, a);
				if(vj != vr)
					ss << "PXY"[area] << ":" << std::hex << a << ": jit " << vj << " interpreter " << vr << std::dec << "\n";
			}
		}
		return ss.str();
	}

	class Pair
	{
	public:
		explicit Pair(const bool _periph56362 = false, const TWord _externalStart = 0)
			: jit(_periph56362, _externalStart), ref(_periph56362, _externalStart)
		{
			// the interpreter always reverses carries where Mn is 0; without the option the JIT keeps Rn there
			JitConfig c = jit.dsp->getJit().getConfig();
			c.aguSupportBitreverse = true;
			jit.dsp->getJit().setConfig(c);
		}

		void load(const Program& _p)
		{
			for(auto* m : {&jit, &ref})
			{
				for(size_t i = 0; i < _p.words.size(); ++i)
					m->dsp->memWriteP(_p.address + static_cast<TWord>(i), _p.words[i]);
				m->regs().pc = _p.address;
				if(_p.setup)
					_p.setup(*m);
				// register edits from outside DSP code reach the JIT's mode as a reset or an interrupt would
				m->dsp->getJit().checkModeChange();
			}
		}

		// Random but identical X, Y and register contents for both machines.
		void randomize(const uint32_t _seed)
		{
			for(auto* m : {&jit, &ref})
			{
				std::mt19937 rng(_seed);
				for(TWord a = 0; a < Machine::kXYSize; ++a)
				{
					EMemArea x = MemArea_X, y = MemArea_Y;
					m->memory.dspWrite(x, a, rng() & 0xffffff);
					m->memory.dspWrite(y, a, rng() & 0xffffff);
				}
				fillRandomRegisters(m->regs(), rng);
			}
		}

		// Random but identical register contents for both machines, memory left alone.
		void randomizeRegisters(const uint32_t _seed)
		{
			for(auto* m : {&jit, &ref})
			{
				std::mt19937 rng(_seed);
				fillRandomRegisters(m->regs(), rng);
			}
		}

		// Runs both until PC reaches _end, at most _maxSteps steps each, the interpreter's steps ending after
		// _interpreterBudget instructions; false when one did not get there.
		bool run(const TWord _end, const uint32_t _maxSteps = 100000, const uint64_t _interpreterBudget = DSP::kDefaultInterpretBudget)
		{
			uint32_t steps = 0;
			while(jit.regs().pc != _end && steps++ < _maxSteps)
				jit.dsp->exec();
			const bool jitDone = jit.regs().pc == _end;
			steps = 0;
			while(ref.regs().pc != _end && steps++ < _maxSteps)
				ref.dsp->stepInterpreted(_interpreterBudget);
			// a block may have run the closing jump to itself already: the interpreter catches up on it
			for(int i = 0; i < 4 && ref.dsp->getInstructionCounter() < jit.dsp->getInstructionCounter(); ++i)
				ref.dsp->stepInterpreted(_interpreterBudget);
			// one more step on the closing jump each, so that both have run their exec function since the last
			// instruction (an interrupt's follow-up step resets the processing mode)
			jit.dsp->exec();
			ref.dsp->stepInterpreted();
			return jitDone && ref.regs().pc == _end;
		}

		// Runs the JIT block by block towards _end, the interpreter up to the same instruction count each time,
		// and injects the interrupt at _vector into both at the first count from _at on where both have run
		// alike that far in the default mode; _beforeRaise looks at the pair first. False when no such point
		// came before _end.
		bool runRaisingInterrupt(const TWord _end, const uint64_t _at, const TWord _vector, const std::function<void()>& _beforeRaise = {}, const int _maxSteps = 2000)
		{
			for(int i = 0; i < _maxSteps && jit.regs().pc != _end; ++i)
			{
				jit.dsp->exec();
				while(ref.dsp->getInstructionCounter() < jit.dsp->getInstructionCounter())
					ref.dsp->stepInterpreted(jit.dsp->getInstructionCounter() - ref.dsp->getInstructionCounter());
				if(jit.dsp->getInstructionCounter() >= _at && ref.dsp->getInstructionCounter() == jit.dsp->getInstructionCounter() &&
					jit.dsp->getProcessingMode() == DSP::Default && ref.dsp->getProcessingMode() == DSP::Default)
				{
					EXPECT_EQ("", differences()) << "before the interrupt";
					if(_beforeRaise)
						_beforeRaise();
					jit.dsp->injectInterrupt(_vector);
					ref.dsp->injectInterrupt(_vector);
					return true;
				}
			}
			return false;
		}

		// Differences between the two machines, one line each; empty when they agree.
		std::string differences() { return machineDifferences(jit, ref); }

		Machine jit;
		Machine ref;
	};

	// Runs _p in a fresh pair from the random state of each of the seeds 1 to 3; both machines must reach the
	// program's end within _maxSteps and end alike. _check sees each pair after its run.
	inline void expectAlikeFromSeeds(const std::string& _name, const Program& _p, const bool _periph56362, const TWord _externalStart,
		const uint32_t _maxSteps = 100000, const std::function<void(Pair&)>& _check = {})
	{
		for(const uint32_t seed : {1u, 2u, 3u})
		{
			SCOPED_TRACE(_name + " seed " + std::to_string(seed));
			Pair p(_periph56362, _externalStart);
			p.randomize(seed);
			p.load(_p);
			ASSERT_TRUE(p.run(_p.end, _maxSteps));
			EXPECT_EQ("", p.differences());
			if(_check)
				_check(p);
		}
	}

	// A word of the instruction's pattern with its fields filled: each letter's bits, most significant
	// first, from the value given for it; '?' (the ALU byte of a parallel move) stays 0.
	inline TWord enc(const Instruction _inst, const std::map<char, uint32_t>& _fields)
	{
		const std::string pattern = Opcodes::getOpcodeInfoAt(static_cast<uint32_t>(_inst))->m_opcode;
		std::map<char, uint32_t> width;
		for(const char c : pattern)
			++width[c];
		std::map<char, uint32_t> used;
		TWord w = 0;
		for(size_t i = 0; i < 24; ++i)
		{
			const char c = pattern[i];
			uint32_t bit = 0;
			if(c == '1')
				bit = 1;
			else if(c != '0' && c != '?')
			{
				const auto it = _fields.find(c);
				const uint32_t v = it == _fields.end() ? 0 : it->second;
				bit = (v >> (width[c] - 1 - used[c]++)) & 1;
			}
			w |= bit << (23 - i);
		}
		return w;
	}

	// Encoders of the short forms the tests use.
	inline TWord jmp(const TWord _target) { return 0x0c0000 | (_target & 0xfff); }
	inline TWord jcc(const uint32_t _cccc, const TWord _target) { return 0x0e0000 | (_cccc << 12) | (_target & 0xfff); }
	inline TWord bccLong(const uint32_t _cccc) { return 0x0d1040 | _cccc; }
	inline TWord doImm(const uint32_t _count) { return 0x060080 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
	inline TWord repImm(const uint32_t _count) { return 0x0600a0 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
	// MOVE #xxxxxx,Rn (two words)
	inline TWord moveImmR(const uint32_t _r) { return 0x60f400 | (_r << 8); }

	// The program at 0x100, followed by a jump to the word after it, which jumps to itself: both machines stop
	// there. A block ending on the jump to itself would be entered in its middle, and rebuilt from there, at the
	// next step; this way the program's first block keeps its own code for chainFallbackWords to look at.
	inline Program selfJumpProgram(std::vector<TWord> _words, std::function<void(Machine&)> _setup = {})
	{
		Program p;
		p.address = 0x100;
		p.end = 0x100 + static_cast<TWord>(_words.size()) + 1;
		_words.push_back(jmp(p.end));
		_words.push_back(jmp(p.end));
		p.words = std::move(_words);
		p.setup = std::move(_setup);
		return p;
	}

	// Every case of a table of short programs (name, words, setup, and a check of the end state where a case has
	// one), each on one shared pair from the pair's first state and its own seed: both engines end alike, as the
	// check expects, and no word of the program ran through the interpreter.
	template<typename Cases>
	void expectCasesAsHostCode(const MemoryVariant& _variant, const Cases& _cases, const uint32_t _maxSteps)
	{
		SeamScope scope(memorySeams(_variant.plainMemory, _variant.bmi));
		LogCapture log;
		// building a pair costs more than the runs
		Pair p(false, _variant.externalStart);
		const DspRegs initial[2] = {p.jit.regs(), p.ref.regs()};
		uint32_t seed = 0;
		for(const auto& c : _cases)
		{
			SCOPED_TRACE(c.name);
			p.jit.regs() = initial[0];
			p.ref.regs() = initial[1];
			p.randomize(++seed);
			const Program prog = selfJumpProgram(c.words, c.setup);
			p.load(prog);
			ASSERT_TRUE(p.run(prog.end, _maxSteps));
			ASSERT_EQ("", p.differences());
			EXPECT_EQ(0u, chainFallbackWords(p.jit, prog.address, prog.end + 1));
			if constexpr(requires { c.check(p.ref); })
				c.check(p.ref);
		}
	}

}
