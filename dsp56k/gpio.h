#pragma once

#include <functional>

#include "dsp56k/types.h"

namespace dsp56k
{
	// A general-purpose port: direction, the mask of pins working as port pins, what the DSP wrote and what
	// the pins carry from outside.
	class Gpio
	{
	public:
		virtual ~Gpio() = default;

		virtual void setDirection(TWord _value);
		virtual const TWord& getControl() const { return m_control; }
		virtual void setControl(TWord _value);

		void dspWrite(TWord _value);
		// Outputs read back what the DSP wrote, inputs the outside level; pins outside the control mask read 0.
		TWord dspRead() const { return ((m_dspData & m_direction) | (m_hostData & ~m_direction)) & m_control; }

		TWord getDirection() const { return m_direction; }
		TWord* getDirectionPtr() { return &m_direction; }
		TWord getControlMask() const { return m_control; }
		TWord getDspData() const { return m_dspData; }

		std::function<void()> m_callbackDspWrite = [] {};
		std::function<void()> m_callbackConfigChanged = [] {};

	protected:
		// True when the mask changed.
		bool updateControlMask(TWord _mask);

		TWord m_direction = 0;
		TWord m_control = 0;
		TWord m_dspData = 0;
		TWord m_hostData = 0;
	};

	// The ESAI pins used as port C: a pin is a port pin when exactly one of its PCRC and PRRC bits is set.
	class EsaiPortC : public Gpio
	{
	public:
		void setDirection(TWord _value) override;
		const TWord& getControl() const override { return m_pcrc; }
		void setControl(TWord _value) override;

		TWord* getControlPtr() { return &m_pcrc; }

	private:
		TWord m_pcrc = 0;
	};
}
