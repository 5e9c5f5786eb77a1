#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dsp56k/dsp.h"
#include "dsp56k/interpreter/interpreter_decoders.h"
#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"

namespace dsp56k::test
{
	// Assembles a word from a 24-character instruction pattern: '0' and '1' are fixed, each letter takes the
	// bits of its value from the most significant position down across all its places, '?' takes the ALU
	// byte or move bits given as 'alu', 'o' stays 0.
	inline TWord enc(const char* _pattern, const std::map<char, uint32_t>& _fields = {}, const uint32_t _other = 0)
	{
		std::map<char, int> counts;
		for (int i = 0; i < 24; ++i)
			counts[_pattern[i]]++;

		std::map<char, int> seen;
		TWord word = 0;
		int otherBit = 0;
		for (int i = 0; i < 24; ++i)
			if (_pattern[i] == '?') ++otherBit;

		for (int i = 0; i < 24; ++i)
		{
			const char c = _pattern[i];
			const int bitPos = 23 - i;
			uint32_t b = 0;
			if (c == '1')
				b = 1;
			else if (c == '0' || c == 'o')
				b = 0;
			else if (c == '?')
				b = (_other >> --otherBit) & 1;
			else
			{
				const auto it = _fields.find(c);
				const uint32_t v = it == _fields.end() ? 0 : it->second;
				const int k = counts[c] - 1 - seen[c]++;
				b = (v >> k) & 1;
			}
			word |= b << bitPos;
		}
		return word;
	}

	// One data ALU case: accumulators (56-bit values), X and SR in, the instruction words at 0, and A, B and
	// the CCR expected after the one instruction.
	struct AluCase
	{
		const char* name;
		uint64_t a;
		uint64_t b;
		uint64_t x;
		uint32_t srIn;
		std::vector<TWord> words;
		uint64_t expectA;
		uint64_t expectB;
		uint32_t expectCcr;
	};

	inline void PrintTo(const AluCase& _case, std::ostream* _os)
	{
		*_os << _case.name;
	}

	// A DSP with empty peripheral sets whose program runs through the interpreter
	class InterpreterTest : public ::testing::Test
	{
	protected:
		static constexpr uint32_t kSrC = interp::kSrC, kSrV = interp::kSrV, kSrZ = interp::kSrZ, kSrN = interp::kSrN, kSrU = interp::kSrU, kSrE = interp::kSrE, kSrL = interp::kSrL;
		static constexpr uint32_t kCcr = 0xff;

		DefaultMemoryValidator m_validator;
		Memory m_mem{m_validator, 0x4000, 0x4000};
		PeripheralsNop m_periphX;
		PeripheralsNop m_periphY;
		DSP m_dsp{m_mem, &m_periphX, &m_periphY};

		InterpreterTest()
		{
			auto& r = m_dsp.regs();
			r.sr = 0;
			r.sp = 0;
			r.sc = 0;
		}

		DspRegs& regs() { return m_dsp.regs(); }

		void prog(TWord _address, std::initializer_list<TWord> _words)
		{
			for (const auto w : _words)
				m_dsp.memWriteP(_address++, w);
		}

		void x(TWord _address, TWord _value) { EMemArea a = MemArea_X; m_mem.dspWrite(a, _address, _value); }
		void y(TWord _address, TWord _value) { EMemArea a = MemArea_Y; m_mem.dspWrite(a, _address, _value); }
		TWord x(TWord _address) const { return m_mem.get(MemArea_X, _address); }
		TWord y(TWord _address) const { return m_mem.get(MemArea_Y, _address); }

		// Runs the program at 0 for _count instructions of the top level
		void run(const int _count = 1)
		{
			for (int i = 0; i < _count; ++i)
				m_dsp.execInterpreted();
		}

		// Executes the given words as a program starting at 0 and runs them to their end
		void exec(std::initializer_list<TWord> _words, int _count = -1)
		{
			prog(0, _words);
			regs().pc = 0;
			if (_count < 0)
			{
				while (regs().pc < _words.size())
					m_dsp.execInterpreted();
			}
			else
			{
				run(_count);
			}
		}

		// Runs each case's instruction from a fresh PC, R0 = 0, nothing pending, and checks its results.
		void runAluCases(const std::vector<AluCase>& _cases)
		{
			for (const auto& c : _cases)
			{
				SCOPED_TRACE(c.name);
				regs().pc = 0;
				regs().sp = 0;
				regs().r[0] = 0;
				regs().a = acc(c.a);
				regs().b = acc(c.b);
				regs().x = c.x;
				regs().sr = c.srIn;
				m_dsp.m_ccrDirty = 0;
				for (size_t i = 0; i < c.words.size(); ++i)
					m_dsp.memWriteP(static_cast<TWord>(i), c.words[i]);
				m_dsp.execInterpreted();
				EXPECT_EQ(regs().pc, c.words.size());
				EXPECT_EQ(val56(regs().a), c.expectA);
				EXPECT_EQ(val56(regs().b), c.expectB);
				EXPECT_EQ(ccr(), c.expectCcr);
				EXPECT_EQ(regs().a & 0xff, 0);
				EXPECT_EQ(regs().b & 0xff, 0);
			}
		}

		uint32_t sr() { m_dsp.updateDirtyCCR(); return regs().sr; }
		uint32_t ccr() { return sr() & kCcr; }

		static int64_t acc(const uint64_t _value56)
		{
			return static_cast<int64_t>(_value56 << 8);
		}
		static uint64_t val56(const int64_t _image)
		{
			return static_cast<uint64_t>(_image) >> 8;
		}

		void setX(uint32_t _x1, uint32_t _x0) { regs().x = (uint64_t(_x1) << 24) | _x0; }
		void setY(uint32_t _y1, uint32_t _y0) { regs().y = (uint64_t(_y1) << 24) | _y0; }
		uint32_t x0() { return regs().x & 0xffffff; }
		uint32_t x1() { return (regs().x >> 24) & 0xffffff; }
		uint32_t y0() { return regs().y & 0xffffff; }
		uint32_t y1() { return (regs().y >> 24) & 0xffffff; }
	};
}
