#include "dsp56k/peripherals.h"

#include "dsp56k/dsp.h"

namespace dsp56k
{
	void IPeripherals::setDelayCycles(const uint32_t _instructions)
	{
		// without a core there is no clock yet: "now" is the start of time
		const uint64_t now = m_dsp ? m_dsp->getInstructionCounter() : 0;
		const uint64_t t = now + _instructions;
		if(t < m_nextServiceTime)
			m_nextServiceTime = t;
	}
}
