// Every 24-bit word at P:$100, alone and as the word a REP repeats: the block builder translates it, so that
// no word runs through the interpreter's handler there. PFLUSH, PLOCKR, PUNLOCK, PUNLOCKR and VSL count as
// translated: their translation skips them with a notice. The one exception is a REP over a word that pushes
// or pops PC or loops itself (subroutine calls, RTS, RTI, DO, DOR, REP), which the DSP56300 does not allow
// after a REP.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "jit_fixture.h"

namespace dsp56k::jittest
{
	namespace
	{
		constexpr TWord kAt = 0x100;

		std::string formName(const Instruction _i)
		{
			return _i == Invalid ? "-" : Opcodes::getOpcodeInfoAt(_i)->m_assembly;
		}

		// Walks every word at _word (kAt alone, or kAt + 1 behind the REP _rep at kAt) in the mode of SR _sr;
		// _expected tells for the word's instructions whether the word at kAt must be translated. Failures are
		// reported once per instruction form, with the first word found and how many there are.
		void walk(const uint32_t _sr, const TWord _rep, const std::function<bool(Instruction, Instruction)>& _expected)
		{
			LogCapture log;
			Machine m;
			m.regs().sr = _sr;
			m.dsp->getJit().checkModeChange();
			auto& jit = m.dsp->getJit();
			asmjit::CodeHolder code;
			code.init(jit.getRuntimes().runtime.environment());
			JitEmitter emitter(&code);
			JitBlock block(jit, *jit.getCurrentChain(), emitter, JitConfig());

			EMemArea p = MemArea_P;
			const TWord word = _rep ? kAt + 1 : kAt;
			if(_rep)
				m.memory.dspWrite(p, kAt, _rep);
			// word B: a short jump, displacement or address
			m.memory.dspWrite(p, word + 1, 0x000010);

			struct Wrong { uint32_t count = 0; TWord first = 0; bool translated = false; };
			std::map<std::pair<Instruction, Instruction>, Wrong> wrong;
			for(TWord w = 0; w < 0x1000000; ++w)
			{
				m.memory.dspWrite(p, word, w);
				TWord opA, opB;
				m.memory.getOpcode(kAt, opA, opB);
				const JitOps ops(block, kAt, opA, opB);
				const bool translated = JitBlock::getInstructionLength(*m.dsp, kAt) == ops.getOpSize() && ops.canTranslate();
				Instruction first, second;
				m.dsp->getOpcodes().getInstructionTypes(w, first, second);
				if(translated == _expected(first, second))
					continue;
				auto& e = wrong[{first, second}];
				if(!e.count++)
				{
					e.first = w;
					e.translated = translated;
				}
			}
			for(const auto& [ids, e] : wrong)
			{
				ADD_FAILURE() << formName(ids.first) << " " << formName(ids.second) << ": " << e.count << " words "
					<< (e.translated ? "translated" : "not translated") << ", the first " << std::hex << e.first;
			}
		}

		bool always(Instruction, Instruction) { return true; }

		// what no REP repeats natively: a word that pushes or pops PC or loops itself
		bool repeatable(const Instruction _first, const Instruction _second)
		{
			constexpr uint32_t kPcOrLoop = OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagReturn |
				OpcodeInfo::FlagRepImmediate | OpcodeInfo::FlagRepDynamic;
			return !(Opcodes::getFlags(_first, _second) & kPcOrLoop);
		}

		constexpr uint32_t kSixteenBit = (1u << SRB_SA) | (1u << SRB_SC);
	}

	TEST(JitEveryWord, EveryWordIsTranslated)
	{
		walk(0, 0, always);
	}

	TEST(JitEveryWord, EveryWordIsTranslatedInSixteenBitModes)
	{
		walk(kSixteenBit, 0, always);
	}

	TEST(JitEveryWord, EveryRepeatableWordIsRepeatedAsHostCode)
	{
		walk(0, repImm(3), repeatable);
	}

	TEST(JitEveryWord, EveryRepeatableWordIsRepeatedAsHostCodeByARegisterCount)
	{
		walk(0, enc(Rep_S, {{'d', 4 /* X0 */}}), repeatable);
	}
}
