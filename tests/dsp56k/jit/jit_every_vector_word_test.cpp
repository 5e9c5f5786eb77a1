// Every 24-bit word in a block of the interrupt vector area, compiled as the block builder compiles it there: as the
// block's first word and as its second, compiled during its fast interrupt and as plain code, with and without
// JitConfig::dynamicFastInterrupts, and behind each kind of word that changes the mode the block was compiled for.
// A word counts as interpreted when the block's code calls an interpreter handler for its address (on either of
// the block's paths, fast interrupt or plain code). Failures are reported once per instruction form, with the
// number of words and the first one.

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp56k/jit/jithelpers.h"
#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kVectorAt = 0x10;

		std::string formName(const Instruction _i)
		{
			return _i == Invalid ? "-" : Opcodes::getOpcodeInfoAt(_i)->m_assembly;
		}

		// The addresses whose words the code in _e hands to an interpreter handler: each call of one takes the
		// word's address as its first argument (esi); a call whose address is not a constant counts for every
		// word of the block.
		std::set<TWord> interpretedAddresses(const JitEmitter& _e, const TWord _begin, const TWord _end)
		{
			const auto isHandler = [](const int64_t _f)
			{
				return _f == static_cast<int64_t>(reinterpret_cast<uintptr_t>(&jitInterpretWord)) ||
					_f == static_cast<int64_t>(reinterpret_cast<uintptr_t>(&jitInterpretVectorWord));
			};
			std::set<TWord> found;
			std::optional<TWord> firstArg;
			for(const auto* n = _e.firstNode(); n; n = n->next())
			{
				if(!n->isInst())
					continue;
				const auto* inst = n->as<asmjit::InstNode>();
				if(inst->id() != asmjit::x86::Inst::kIdMov || inst->opCount() != 2 || !inst->op(0).isReg() || !inst->op(1).isImm())
				{
					if(inst->id() == asmjit::x86::Inst::kIdCall)
						firstArg.reset();
					continue;
				}
				const auto& dst = inst->op(0).as<asmjit::x86::Gp>();
				const int64_t value = inst->op(1).as<asmjit::Imm>().value();
				if(dst.id() == asmjit::x86::Gp::kIdSi)
					firstArg = static_cast<TWord>(value);
				else if(dst.id() == asmjit::x86::Gp::kIdAx && isHandler(value))
				{
					if(firstArg)
						found.insert(*firstArg);
					else
						for(TWord a = _begin; a < _end; ++a)
							found.insert(a);
				}
			}
			return found;
		}

		// How the vector block is compiled: with or without the run-time choice between its two paths, and in
		// which processing mode (during its fast interrupt, or reached as plain code).
		struct Setting
		{
			const char* name;
			bool dynamic;
			bool duringFastInterrupt;
		};

		constexpr Setting kSettings[] = {
			{"compiled during its fast interrupt", false, true},
			{"compiled as plain code", false, false},
			{"compiled during its fast interrupt, dynamic", true, true},
			{"compiled as plain code, dynamic", true, false},
		};

		// A block builder of the machine's current chain over a node list of its own.
		struct Builder
		{
			Builder(Jit& _jit, const JitConfig& _config) : emitter(init(_jit)), block(_jit, *_jit.getCurrentChain(), emitter, JitConfig(_config)) {}

			asmjit::CodeHolder code;
			JitEmitter emitter;
			JitBlock block;

		private:
			asmjit::CodeHolder* init(Jit& _jit)
			{
				code.init(_jit.getRuntimes().runtime.environment());
				return &code;
			}
		};

		// A machine whose block builder compiles the block at kVectorAt again and again, as its words change.
		class VectorCompiler
		{
		public:
			VectorCompiler(const Setting& _setting, const uint32_t _sr)
			{
				m_machine.regs().sr = _sr;
				auto& jit = m_machine.dsp->getJit();
				m_config = jit.getConfig();
				m_config.dynamicFastInterrupts = _setting.dynamic;
				jit.setConfig(m_config);
				jit.checkModeChange();
				m_machine.dsp->m_processingMode = _setting.duringFastInterrupt ? DSP::FastInterrupt : DSP::Default;
			}

			void write(const TWord _address, const TWord _word)
			{
				EMemArea p = MemArea_P;
				m_machine.memory.dspWrite(p, _address, _word);
			}

			// The addresses in the block at kVectorAt that run through an interpreter handler.
			std::set<TWord> compile()
			{
				Builder b(m_machine.dsp->getJit(), m_config);
				JitBlockRuntimeData record;
				b.block.emit(record, kVectorAt);
				// a block without code would pass for one without interpreted words
				if(!b.emitter.firstNode() || !record.info.size)
					ADD_FAILURE() << "no code for " << std::hex << m_machine.memory.get(MemArea_P, kVectorAt);
				return interpretedAddresses(b.emitter, kVectorAt, kVectorAt + record.info.size);
			}

		private:
			Machine m_machine;
			JitConfig m_config;
		};

		// Words found interpreted, by instruction form: how many, and the first one.
		struct Found
		{
			uint64_t count = 0;
			TWord first = 0;
		};
		using FoundByForm = std::map<std::pair<Instruction, Instruction>, Found>;

		// A word that may leave another mode than the one the block was compiled for, with the SR it starts from.
		struct ModeWord
		{
			const char* name;
			TWord word;
			uint32_t sr;
		};

		constexpr uint32_t kSrCodeInMoveC = 0x19;	// SR in MOVE(C)'s five-bit register field
		constexpr uint32_t kOmrCodeInMoveC = 0x1a;
		constexpr uint32_t kSrCodeInBits = 0x39;	// SR in the bit operations' six-bit field

		std::vector<ModeWord> modeWords()
		{
			const uint32_t s0 = 1u << SRB_S0, s1 = 1u << SRB_S1, rm = 1u << SRB_RM;
			return {
				{"OriS0", 0x0004f8, 0},							// ORI #$04,MR
				{"AndiS1", 0x00f7b8, s1},						// ANDI #$f7,MR
				{"BsetSA", enc(Bset_D, {{'D', kSrCodeInBits}, {'b', SRB_SA}}), 0},
				{"BclrRM", enc(Bclr_D, {{'D', kSrCodeInBits}, {'b', SRB_RM}}), rm},
				{"BchgSC", enc(Bchg_D, {{'D', kSrCodeInBits}, {'b', SRB_SC}}), 0},
				{"MovecImmediateSR", 0x0500b9 | (0x08 << 8), s0},	// MOVE(C) #$08,SR
				{"MovecX0SR", enc(Movec_S1D2, {{'W', 1}, {'e', 4}, {'D', kSrCodeInMoveC}}), 0},
				{"MovecMemorySR", enc(Movec_ea, {{'W', 1}, {'M', 4}, {'R', 0}, {'D', kSrCodeInMoveC}}), 0},	// MOVE(C) X:(R0),SR
				{"MovecX0OMR", enc(Movec_S1D2, {{'W', 1}, {'e', 4}, {'D', kOmrCodeInMoveC}}), 0},
				{"MovecM0", 0x053fa0, 0},						// MOVE(C) #$3f,M0
			};
		}

		// One walk: the word at kVectorAt, or at the word after it behind _before, compiled in _setting from _sr.
		struct Walk
		{
			std::string name;
			Setting setting;
			bool second;
			TWord before;
			uint32_t sr;
		};

		const std::vector<Walk>& walks()
		{
			static const std::vector<Walk> all = []
			{
				std::vector<Walk> w;
				const auto suffix = [](const Setting& _s) { return std::string(_s.duringFastInterrupt ? "_Fast" : "_Plain") + (_s.dynamic ? "Dynamic" : ""); };
				for(const auto& s : kSettings)
				{
					w.push_back({"First" + suffix(s), s, false, 0, 0});
					w.push_back({"Second" + suffix(s), s, true, 0x000000, 0});
				}
				// behind a mode change, in both ways of telling a fast interrupt from plain code
				for(const auto& m : modeWords())
				{
					for(const auto& s : {kSettings[0], kSettings[3]})
						w.push_back({std::string("After") + m.name + suffix(s), s, true, m.word, m.sr});
				}
				return w;
			}();
			return all;
		}

		// Walks the words from _offset in steps of _stride at the walk's place, compiling the block each time; the
		// word there counts when it is interpreted.
		FoundByForm walk(const Walk& _walk, const uint32_t _stride, const uint32_t _offset)
		{
			LogCapture log;
			VectorCompiler c(_walk.setting, _walk.sr);
			const Opcodes opcodes;
			const TWord at = _walk.second ? kVectorAt + 1 : kVectorAt;
			if(_walk.second)
				c.write(kVectorAt, _walk.before);
			// the word after: a NOP, or an extension word of a short jump, address or displacement
			c.write(at + 1, _walk.second ? 0x000010 : 0x000000);
			FoundByForm found;
			for(TWord w = _offset; w < 0x1000000; w += _stride)
			{
				c.write(at, w);
				if(!c.compile().count(at))
					continue;
				Instruction first, second;
				opcodes.getInstructionTypes(w, first, second);
				auto& f = found[{first, second}];
				if(!f.count++)
					f.first = w;
				log.clear();
			}
			return found;
		}

		void expectNoneInterpreted(const FoundByForm& _found)
		{
			uint64_t total = 0;
			for(const auto& [forms, f] : _found)
			{
				total += f.count;
				ADD_FAILURE() << formName(forms.first) << " " << formName(forms.second) << ": " << f.count << " words interpreted, the first " << std::hex << f.first;
			}
			EXPECT_EQ(0u, total) << "in " << _found.size() << " forms";
		}

		class JitEveryWordInVectors : public ::testing::TestWithParam<size_t> {};
	}

	// The walk's detector: a call of an interpreter handler is found with the word's address, other calls are not.
	TEST(JitEveryWordInVectorsHarness, FindsInterpreterHandlerCalls)
	{
		Machine m;
		Builder b(m.dsp->getJit(), JitConfig());
		b.block.callOut(reinterpret_cast<const void*>(&jitUpdateDirtyCCR), {0x13});
		b.block.callOut(reinterpret_cast<const void*>(&jitInterpretVectorWord), {0x11, 1});
		b.block.callOut(reinterpret_cast<const void*>(&jitDoEnd));
		b.block.callOut(reinterpret_cast<const void*>(&jitInterpretWord), {0x12});
		EXPECT_EQ((std::set<TWord>{0x11, 0x12}), interpretedAddresses(b.emitter, 0x10, 0x14));

		// the mode words write what they are named for
		const Opcodes opcodes;
		const RegisterMask mode = convert(Register::mr) | convert(Register::emr) | convert(Register::com) | convert(Register::eom) | convert(Register::m0);
		for(const auto& w : modeWords())
		{
			Instruction first, second;
			opcodes.getInstructionTypes(w.word, first, second);
			RegisterMask written, read;
			ASSERT_TRUE(Opcodes::getRegisters(written, read, w.word, first, second)) << w.name;
			EXPECT_TRUE(any(written & mode)) << w.name;
		}
	}

	// In CI the words in steps of 1531, from an offset of each walk's own.
	TEST_P(JitEveryWordInVectors, EveryWordIsHostCodeStrided)
	{
		const auto& w = walks()[GetParam()];
		expectNoneInterpreted(walk(w, 1531, static_cast<uint32_t>(GetParam()) * 97 % 1531));
	}

	// Every word, outside CI (minutes a walk): PELKO_JIT_EVERY_VECTOR_WORD=1
	// with --gtest_also_run_disabled_tests.
	TEST_P(JitEveryWordInVectors, DISABLED_EveryWordIsHostCode)
	{
		if(!std::getenv("PELKO_JIT_EVERY_VECTOR_WORD"))
			GTEST_SKIP() << "set PELKO_JIT_EVERY_VECTOR_WORD=1";
		expectNoneInterpreted(walk(walks()[GetParam()], 1, 0));
	}

	INSTANTIATE_TEST_SUITE_P(Walks, JitEveryWordInVectors, ::testing::Range<size_t>(0, walks().size()),
		[](const ::testing::TestParamInfo<size_t>& _info) { return walks()[_info.param].name; });
}
