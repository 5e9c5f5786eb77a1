/*
 * Feeds the boot stream, one host word per call, through a state machine that only moves forward,
 * so one object serves one boot. The last program word also sets the program counter.
 */
#include "dsp56k/dspboot.h"

#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"
#include "dsp56k/peripherals56362.h"

namespace dsp56k
{
	namespace
	{
		constexpr TWord kHostPortEnable = 0x40;	// HPCR.HEN
	}

	DspBoot::DspBoot(DSP& _dsp) : m_dsp(_dsp)
	{
		if(auto* p = dynamic_cast<Peripherals56362*>(_dsp.getPeriph(0)))
			p->getHDI08().writePortControlRegister(kHostPortEnable);
	}

	bool DspBoot::hdiWriteTX(const TWord& _word)
	{
		switch(m_state)
		{
		case StateLength:
			m_length = _word;
			m_remaining = _word;
			m_state = StateAddress;
			return false;

		case StateAddress:
			{
				m_initialPC = _word;
				m_currentAddress = _word;

				LOG("DSP Boot: " << m_length << " words, initial PC " << HEX(m_initialPC));

				auto& regs = m_dsp.regs();
				// r0 ends up one past the last program word and r1 at the first: 0x100 words at
				// 0x200 give 0x300 and 0x200.
				regs.r[0] = (m_initialPC + m_length) & 0xffffff;
				regs.r[1] = m_initialPC & 0xffffff;
				regs.sr &= ~0xffu;
				m_state = StateLoading;
				return false;
			}

		case StateLoading:
			{
				EMemArea area = MemArea_P;
				m_dsp.memory().dspWrite(area, m_currentAddress, _word);
				// Drops what was cached for this address, so the new word is what runs.
				m_dsp.clearOpcodeCache(m_currentAddress);

				// a count of 0 wraps here and loading goes on
				--m_remaining;
				++m_currentAddress;

				if(m_remaining)
					return false;

				LOG("DSP Boot: finished");
				m_state = StateFinished;
				m_dsp.regs().pc = m_initialPC;
				return true;
			}

		case StateFinished:
			return true;

		default:
			return false;
		}
	}
}
