/*
 * Models a stereo transmitter whose time is counted in DSP instructions. The program writes two
 * words per frame and enables the unit through the port registers. exec, called repeatedly,
 * compares the instruction counter with the last frame time, sends a frame when one is due and
 * returns how long to wait. Sending updates the status bits and raises at most one interrupt, and
 * writing the second word of the next frame clears those bits.
 */
#include "dsp56k/dax.h"

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/peripherals.h"

namespace dsp56k
{
	const std::array<uint32_t, 4> g_aciMultiplier = {0, 256, 384, 512};

	DAX::DAX(IPeripherals& _periph) : m_periph(_periph)
	{
	}

	void DAX::reset()
	{
		m_enabled = false;
		m_xctr = 0;
		m_xstr = 0;
		m_frameIndex = 0;
		m_lastFrameTime = 0;
		m_pdrd = 0;
		m_prrd = 0;
		m_pcrd = 0;
		m_audioA = 0;
		m_audioB = 0;
		m_toggle = false;
		m_frameReady = false;
	}

	void DAX::setClocks(const uint64_t _coreHz, const uint32_t _extalHz)
	{
		if(_coreHz == m_coreHz && _extalHz == m_extalHz)
			return;
		m_coreHz = _coreHz;
		m_extalHz = _extalHz;
		updateFramePeriod();
	}

	void DAX::updateFramePeriod()
	{
		// Source 0 is handled apart because its table entry is 0 and must not be a divisor. With a
		// 100 MHz core and an 11.2896 MHz EXTAL, source 1 gives 44100 Hz and a period of 2267
		// instructions. A rate of zero gives period 0, which makes exec idle.
		const uint32_t source = (m_xctr >> XCTR_XCS0) & 3;
		const uint64_t sampleRate = source ? m_extalHz / g_aciMultiplier[source] : static_cast<uint32_t>(m_coreHz / kCoreClockDivider);
		m_framePeriod = sampleRate ? static_cast<uint32_t>(m_coreHz / sampleRate) : 0;
	}

	TWord DAX::read(const TWord _address) const
	{
		switch(_address)
		{
		case kXCTR:	return m_xctr;
		case kXSTR:	return m_xstr;
		case kPDRD:	return m_pdrd;
		case kPRRD:	return m_prrd;
		case kPCRD:	return m_pcrd;
		default:	return 0;	// XNADR and the audio data registers are write-only
		}
	}

	void DAX::write(const TWord _address, const TWord _value)
	{
		switch(_address)
		{
		case kXCTR:
			m_xctr = _value & 0x3f;
			updateFramePeriod();
			break;
		case kXNADR:
			m_nonAudio = _value;
			break;
		case kXADRA:
		case kXADRB:
			// both addresses reach the same two-word register: first word A, then word B
			if(!m_toggle)
			{
				m_audioA = _value;
				m_toggle = true;
			}
			else
			{
				m_audioB = _value;
				m_frameReady = true;
				// Only a complete pair acknowledges the status. Word A alone leaves the
				// data-empty, underrun and block bits standing.
				m_xstr &= ~7u;
				m_toggle = false;
			}
			break;
		case kPDRD:
			m_pdrd = _value & 3;
			break;
		case kPRRD:
			m_prrd = _value & 3;
			applyPortConfig();
			break;
		case kPCRD:
			m_pcrd = _value & 3;
			applyPortConfig();
			break;
		default:
			break;	// XSTR is read-only
		}
	}

	void DAX::applyPortConfig()
	{
		// A pin counts only when its bit is set in both port registers. Either pin enables the
		// transmitter, and clearing both clears its transmit state.
		const TWord a = m_prrd & m_pcrd;

		if(a & 1)
		{
			if(!m_enabled)
			{
				m_enabled = true;
				m_frameIndex = 0;
				m_lastFrameTime = now();
			}
			return;
		}

		const bool e = (a >> 1) & 1;
		if(e == m_enabled)
			return;

		m_enabled = e;

		if(a == 0)
		{
			m_xctr = 0;
			m_xstr = 0;
			m_frameIndex = 0;
			m_lastFrameTime = 0;
			m_audioA = 0;
			m_audioB = 0;
			m_toggle = false;
			m_frameReady = false;
		}
		else if(a == 2)
		{
			m_frameIndex = 0;
			m_lastFrameTime = now();
		}
	}

	uint32_t DAX::exec()
	{
		if(!m_enabled || !m_framePeriod)
			return kIdle;

		const uint64_t t = now();
		const uint64_t elapsed = t - m_lastFrameTime;
		if(elapsed < m_framePeriod)
			return static_cast<uint32_t>(m_framePeriod - elapsed);

		// a late service sends one frame, not the ones it missed
		m_lastFrameTime += m_framePeriod;
		// With period 1000 and last frame at 5000, service at 6300 keeps the grid at 6000. Service
		// at 8200 is still a whole period behind, so the grid restarts at 8200.
		if(t - m_lastFrameTime >= m_framePeriod)
			m_lastFrameTime = t;

		transmitFrame();
		return m_framePeriod;
	}

	void DAX::transmitFrame()
	{
		if(m_xctr & (1u << XCTR_XSB))
		{
			// The start-block request clears itself once it has restarted the frame count.
			m_xctr &= ~(1u << XCTR_XSB);
			m_frameIndex = 0;
		}

		if(m_frameReady)
		{
			if(m_frameCallback)
				m_frameCallback(m_audioA, m_audioB, m_nonAudio);
			m_frameReady = false;
		}
		else
		{
			// Without a new pair the previous words go out again and the underrun is recorded.
			m_xstr |= 1u << XSTR_XAUR;
			if(m_frameCallback)
				m_frameCallback(m_audioA, m_audioB, m_nonAudio);
		}

		m_xstr |= 1u << XSTR_XADE;
		if(m_frameIndex >= kFramesPerBlock - 1)
			m_xstr |= 1u << XSTR_XBLK;

		auto both = [this](const uint32_t _statusBit, const uint32_t _enableBit)
		{
			return ((m_xstr >> _statusBit) & 1) && ((m_xctr >> _enableBit) & 1);
		};

		// One interrupt per frame, with underrun ahead of block end and block end ahead of data
		// empty. The last needs no status test because its bit was set just above.
		if(both(XSTR_XAUR, XCTR_XUIE))
			injectInterrupt(kVecUnderrun);
		else if(both(XSTR_XBLK, XCTR_XBIE))
			injectInterrupt(kVecBlockTransferred);
		else if(m_xctr & (1u << XCTR_XDIE))
			injectInterrupt(kVecAudioDataEmpty);

		if(++m_frameIndex >= kFramesPerBlock)
			m_frameIndex = 0;
	}

	void DAX::injectInterrupt(const uint32_t _vector) const
	{
		if(auto* dsp = m_periph.getDSP())
			dsp->injectInterrupt(_vector);
	}

	uint64_t DAX::now() const
	{
		const auto* dsp = m_periph.getDSP();
		return dsp ? dsp->getInstructionCounter() : 0;
	}

	void DAX::setSymbols(Disassembler& _disasm)
	{
		using T = Disassembler::SymbolType;
		_disasm.addSymbol(T::X, kXCTR, "M_XCTR");
		_disasm.addSymbol(T::X, kXNADR, "M_XNADR");
		_disasm.addSymbol(T::X, kXADRA, "M_XADRA");
		_disasm.addSymbol(T::X, kXADRB, "M_XADRB");
		_disasm.addSymbol(T::X, kXSTR, "M_XSTR");
		_disasm.addSymbol(T::X, kPDRD, "M_PDRD");
		_disasm.addSymbol(T::X, kPRRD, "M_PRRD");
		_disasm.addSymbol(T::X, kPCRD, "M_PCRD");

		_disasm.addSymbol(T::P, kVecUnderrun, "int_dax_underrunError");
		_disasm.addSymbol(T::P, kVecBlockTransferred, "int_dax_blockTransferred");
		_disasm.addSymbol(T::P, kVecAudioDataEmpty, "int_dax_audioDataEmpty");
	}
}
