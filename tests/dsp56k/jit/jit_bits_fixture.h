#pragma once

// Shared by the bit-instruction and bit-field tests: words encoded from the instruction table's bit patterns,
// and a runner that compares the JIT with the interpreter in every memory layout and with and without BMI,
// and checks that the words were translated, not run through the interpreter's handler.

#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/jit/jitops.h"
#include "dsp56k/jit/jitruntime.h"
#include "dsp56k/jit/jitblockinfo.h"
#include "dsp56k/opcodeinfo.h"
#include "dsp56k/opcodes.h"
#include "jit_fixture.h"

namespace dsp56k::jittest
{
	// The word of an instruction row with its fields: each letter of the pattern takes the bits of its value,
	// most significant first.
	inline TWord encode(const Instruction _inst, const std::vector<std::pair<char, uint32_t>>& _fields)
	{
		const OpcodeInfo* info = Opcodes::getOpcodeInfoAt(static_cast<uint32_t>(_inst));
		EXPECT_NE(nullptr, info);
		if(!info)
			return 0;
		const std::string pattern = info->m_opcode;
		TWord word = 0;
		for(size_t i = 0; i < pattern.size(); ++i)
		{
			const char ch = pattern[i];
			const uint32_t bitPos = static_cast<uint32_t>(pattern.size() - 1 - i);
			if(ch == '1')
			{
				word |= 1u << bitPos;
				continue;
			}
			if(ch == '0')
				continue;
			// the letter's bits that follow this one tell which bit of the value this is
			uint32_t below = 0;
			for(size_t j = i + 1; j < pattern.size(); ++j)
				below += pattern[j] == ch ? 1 : 0;
			for(const auto& [letter, value] : _fields)
			{
				if(letter == ch && ((value >> below) & 1))
					word |= 1u << bitPos;
			}
		}
		return word;
	}

	struct Variant
	{
		bool plainMemory;
		bool bmi;
	};
	// both memory layouts, and code with and without BMI (the translation chooses few BMI forms)
	inline constexpr Variant kVariants[] = {{false, true}, {true, false}};

	inline std::string variantName(const Variant& _v)
	{
		return std::string(_v.plainMemory ? "plain" : "views") + (_v.bmi ? " bmi" : " no-bmi");
	}

	// Whether the translator takes the word at _pc in the machine's current mode (asked before the run).
	inline bool translates(Machine& _m, const TWord _pc)
	{
		TWord opA, opB;
		_m.memory.getOpcode(_pc, opA, opB);
		return TranslatorProbe(_m).translates(_pc, opA, opB);
	}

	// Words run through the interpreter's handler in the block that starts at _pc; 0 when the chain the
	// block was compiled in is no longer the current one (the program changed the mode).
	inline uint32_t fallbackWords(Machine& _m, const JitBlockChain* _chain, const TWord _pc)
	{
		const auto* chain = _m.dsp->getJit().getCurrentChain();
		if(chain != _chain)
			return 0;
		const auto* b = chain->getBlock(_pc);
		EXPECT_NE(nullptr, b) << "no block at " << std::hex << _pc;
		return b ? b->fallbackCount : 1;
	}

	// The program at 0x100, followed by a jump to the word after it, which jumps to itself: both machines stop
	// there, and the program's first block keeps its own code.
	inline Program programAt100(std::vector<TWord> _words, std::function<void(Machine&)> _setup = {})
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

	// Runs the program in every variant from random states (the seeds) and from the setup; both engines must
	// end alike, and the blocks starting at _native must hold no interpreted word. _check sees both machines.
	// _bothLayouts false: host views with BMI only, for code that touches no DSP memory.
	inline void expectSameAndNative(const Program& _p, const bool _periph56362, std::initializer_list<TWord> _native,
		std::initializer_list<uint32_t> _seeds = {1}, const std::function<void(Pair&)>& _check = {}, const bool _bothLayouts = true)
	{
		for(const auto& v : kVariants)
		{
			if(!_bothLayouts && &v != &kVariants[0])
				continue;
			SeamScope scope(memorySeams(v.plainMemory, v.bmi));
			for(const uint32_t seed : _seeds)
			{
				SCOPED_TRACE(variantName(v) + ", seed " + std::to_string(seed));
				Pair p(_periph56362);
				p.randomize(seed);
				p.load(_p);
				for(const TWord a : _native)
					EXPECT_TRUE(translates(p.jit, a)) << "not translated: " << std::hex << p.jit.memory.get(MemArea_P, a);
				const auto* chain = p.jit.dsp->getJit().getCurrentChain();
				ASSERT_TRUE(p.run(_p.end));
				EXPECT_EQ("", p.differences());
				for(const TWord a : _native)
					EXPECT_EQ(0u, fallbackWords(p.jit, chain, a));
				if(_check)
					_check(p);
			}
		}
	}
}
