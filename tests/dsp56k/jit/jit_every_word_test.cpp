// Every 24-bit word at P:$100, alone and behind a REP: the block builder translates it, so that no word runs
// through the interpreter's handler there. PFLUSH, PLOCKR, PUNLOCK, PUNLOCKR and VSL count as translated:
// their translation skips them with a notice. Behind a REP, a word the REP does not repeat (a subroutine call,
// RTS, RTI, DO, DOR, REP) is its own instruction, and the REP alone is translated.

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

		// Walks every word at _word (kAt alone, or kAt + 1 behind the REP _rep at kAt) in the mode of SR _sr: the
		// word at kAt must be translated. Failures are reported once per instruction form, with the first word
		// found and how many there are.
		void walk(const uint32_t _sr, const TWord _rep)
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

			struct Wrong { uint32_t count = 0; TWord first = 0; };
			std::map<std::pair<Instruction, Instruction>, Wrong> wrong;
			for(TWord w = 0; w < 0x1000000; ++w)
			{
				m.memory.dspWrite(p, word, w);
				TWord opA, opB;
				m.memory.getOpcode(kAt, opA, opB);
				const JitOps ops(block, kAt, opA, opB);
				const bool translated = JitBlock::getInstructionLength(*m.dsp, kAt) == ops.getOpSize() && ops.canTranslate();
				if(translated)
					continue;
				Instruction first, second;
				m.dsp->getOpcodes().getInstructionTypes(w, first, second);
				auto& e = wrong[{first, second}];
				if(!e.count++)
					e.first = w;
			}
			for(const auto& [ids, e] : wrong)
			{
				ADD_FAILURE() << formName(ids.first) << " " << formName(ids.second) << ": " << e.count << " words not translated, the first " << std::hex << e.first;
			}
		}

		constexpr uint32_t kSixteenBit = (1u << SRB_SA) | (1u << SRB_SC);
	}

	TEST(JitEveryWord, EveryWordIsTranslated)
	{
		walk(0, 0);
	}

	TEST(JitEveryWord, EveryWordIsTranslatedInSixteenBitModes)
	{
		walk(kSixteenBit, 0);
	}

	TEST(JitEveryWord, EveryWordBehindARepIsTranslated)
	{
		walk(0, repImm(3));
	}

	TEST(JitEveryWord, EveryWordBehindARepByARegisterCountIsTranslated)
	{
		walk(0, enc(Rep_S, {{'d', 4 /* X0 */}}));
	}
}
