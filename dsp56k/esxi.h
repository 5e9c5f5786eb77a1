#pragma once

#include "dsp56k/audio.h"

namespace dsp56k
{
	// A serial audio interface as its clock sees it: one transmit slot and one receive slot per frame sync,
	// and the frame queues it shares with the board.
	class Esxi : public Audio
	{
	public:
		Esxi() : Audio(true) {}

		virtual void execTX() = 0;
		virtual void execRX() = 0;
		virtual bool hasEnabledTransmitters() const = 0;
		virtual bool hasEnabledReceivers() const = 0;
		virtual bool hasPendingInterrupts() const = 0;
	};
}
