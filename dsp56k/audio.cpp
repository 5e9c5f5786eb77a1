/*
 * Passes audio frames between a serial interface and two ring buffers, through callbacks that can
 * be replaced. In ring buffer mode the constructor installs the queue handlers, readRXimpl and
 * writeTXimpl call whichever handler is current, and each queued output frame triggers the general
 * callback. After terminate both entry points return at once.
 */
#include "audio.h"

#include "dsp56k/logging.h"

namespace dsp56k
{
	Audio::Audio(const bool _useRingBuffers) : m_useRingBuffers(_useRingBuffers)
	{
		setCallback({});

		if(!_useRingBuffers)
			return;

		setRxCallback([this](uint64_t& _counter, RxFrame& _frame) { popInputFrame(_counter, _frame); });
		setTxCallback([this](uint64_t& _counter, const TxFrame& _frame) { pushOutputFrame(_counter, _frame); });
	}

	// The interface and the board that feeds and drains these queues share one thread, so the interface
	// side never waits: it checks the fill count before every pop and push.
	void Audio::popInputFrame(uint64_t& _counter, RxFrame& _frame)
	{
		if(m_audioInputs.empty())
		{
			if(!m_rxStarved)
				LOG("Audio input queue empty at frame " << _counter << ", receivers keep their last words");
			m_rxStarved = true;
			_frame.count = 0;
			return;
		}
		m_rxStarved = false;
		m_audioInputs.pop_front(_frame);
		++_counter;
	}

	void Audio::pushOutputFrame(uint64_t& _counter, const TxFrame& _frame)
	{
		if(m_audioOutputs.full())
		{
			if(!m_txOverflow)
				LOG("Audio output queue full at frame " << _counter << ", frames are dropped");
			m_txOverflow = true;
			// A dropped frame neither advances the counter nor runs the callback, so the counter
			// equals the frames queued here.
			return;
		}
		m_txOverflow = false;
		m_audioOutputs.push_back(_frame);
		++_counter;
		(*m_callback.load())(this);
	}

	void Audio::setCallback(AudioCallback _callback)
	{
		// An empty callback becomes a no-op because pushOutputFrame calls it without a test.
		if(!_callback)
			_callback = [](Audio*) {};
		publish(m_callback, m_callbacks, std::move(_callback));
	}

	void Audio::setRxCallback(RxCallback _callback)
	{
		// publish keeps replaced callbacks in the list, so a pointer another thread has just
		// loaded stays valid.
		publish(m_rxCallback, m_rxCallbacks, std::move(_callback));
	}

	void Audio::setTxCallback(TxCallback _callback)
	{
		publish(m_txCallback, m_txCallbacks, std::move(_callback));
	}

	void Audio::readRXimpl(RxFrame& _frame)
	{
		if(m_terminated.load())
			return;
		if(auto* callback = m_rxCallback.load(); callback && *callback)
			(*callback)(m_rxFrameCounter, _frame);
	}

	void Audio::writeTXimpl(const TxFrame& _frame)
	{
		if(m_terminated.load())
			return;
		if(auto* callback = m_txCallback.load(); callback && *callback)
			(*callback)(m_txFrameCounter, _frame);
	}

	void Audio::terminate()
	{
		m_terminated.store(true);
		setCallback({});

		if(!m_useRingBuffers)
			return;

		// release an interface thread that may wait on either queue
		while(true)
		{
			// Ends with at most 16384 output frames and at least 16384 input frames.
			if(m_audioOutputs.size() > kTerminateFill)
			{
				m_audioOutputs.pop_front();
			}
			else if(m_audioInputs.size() < kTerminateFill)
			{
				m_audioInputs.push_back(RxFrame{});
			}
			else
			{
				break;
			}
		}
	}
}
