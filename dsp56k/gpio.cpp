/*
 * Stores a port's direction, control mask and output data, and runs a callback when a value
 * changes; EsaiPortC recomputes the mask from both its registers on a write to either.
 */
#include "dsp56k/gpio.h"

namespace dsp56k
{
	void Gpio::setDirection(const TWord _value)
	{
		if(_value == m_direction)
			return;
		m_direction = _value;
		m_callbackConfigChanged();
	}

	void Gpio::setControl(const TWord _value)
	{
		updateControlMask(_value);
	}

	void Gpio::dspWrite(const TWord _value)
	{
		if(_value == m_dspData)
			return;
		m_dspData = _value;
		m_callbackDspWrite();
	}

	bool Gpio::updateControlMask(const TWord _mask)
	{
		if(_mask == m_control)
			return false;
		m_control = _mask;
		m_callbackConfigChanged();
		return true;
	}

	void EsaiPortC::setDirection(const TWord _value)
	{
		m_direction = _value;
		// Direction 0b0011 with PCRC 0b0110 gives mask 0b0101.
		updateControlMask(_value ^ m_pcrc);
	}

	void EsaiPortC::setControl(const TWord _value)
	{
		m_pcrc = _value;
		updateControlMask(_value ^ m_direction);
	}
}
