#pragma once

#include <cstdint>

#include "dsp56k/types.h"

namespace dsp56k
{
	class DSP;

	// The DSP's bootstrap program for booting from the host port: a word count, a load address, then the
	// program words, which go to P memory; the program then starts at the load address.
	class DspBoot
	{
	public:
		enum State : uint32_t
		{
			StateLength = 0,
			StateAddress = 1,
			StateLoading = 2,
			StateFinished = 3,
		};

		explicit DspBoot(DSP& _dsp);

		// One host word; true once the program is loaded (and for every word after that).
		bool hdiWriteTX(const TWord& _word);

		bool isFinished() const { return m_state == StateFinished; }
		uint32_t getState() const { return m_state; }
		TWord getInitialPC() const { return m_initialPC; }
		TWord getLength() const { return m_length; }

	private:
		DSP& m_dsp;
		uint32_t m_state = StateLength;
		uint32_t m_length = 0;
		TWord m_initialPC = 0;
		uint32_t m_remaining = 0;
		TWord m_currentAddress = 0;
	};
}
