#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace virusc
{
	// Splits the bytes the microcontroller transmits into whole MIDI messages, read as a MIDI 1.0 receiver reads
	// them: a real-time byte goes out on its own wherever it falls, and the message around it stays whole; any
	// other status byte ends an unfinished message or system-exclusive message, which is dropped; running status
	// is expanded. What is unfinished at the end of the bytes given waits for the next bytes.
	// Runs on the audio thread: every buffer is sized at construction.
	class MidiOutSplitter
	{
	public:
		static constexpr size_t kSysexMax = 65536;	// bytes of one system-exclusive message, F0 and F7 included

		MidiOutSplitter() : m_sysex(kSysexMax) {}

		// Forgets the unfinished message and the running status: for a new or reset board.
		void reset()
		{
			m_status = 0;
			m_running = 0;
			m_have = 0;
			m_sysexSize = 0;
			m_sysexTooLong = false;
		}

		// Calls _emit(const uint8_t* data, size_t size) for each whole message, in order.
		template<typename Emit> void split(const uint8_t* _bytes, size_t _size, Emit&& _emit);

		// System-exclusive messages found too long, and so dropped, since the last call.
		uint32_t takeTooLong()
		{
			const uint32_t n = m_tooLong;
			m_tooLong = 0;
			return n;
		}

	private:
		static constexpr uint8_t kSysex = 0xf0;
		static constexpr uint8_t kEndOfSysex = 0xf7;

		// Data bytes after a status byte other than F0, F7 and real time.
		static constexpr int dataBytesOf(const uint8_t _status)
		{
			if(_status < 0xc0 || (_status >= 0xe0 && _status < 0xf0) || _status == 0xf2)
				return 2;
			if(_status < 0xe0 || _status == 0xf1 || _status == 0xf3)
				return 1;
			return 0;
		}

		uint8_t m_status = 0;		// the message being received, kSysex inside a system-exclusive one, or 0
		uint8_t m_running = 0;		// the channel status that data bytes without a status byte continue, or 0
		uint8_t m_message[3] = {};
		int m_have = 0;				// data bytes received of the message
		std::vector<uint8_t> m_sysex;
		size_t m_sysexSize = 0;
		bool m_sysexTooLong = false;
		uint32_t m_tooLong = 0;
	};

	template<typename Emit> void MidiOutSplitter::split(const uint8_t* _bytes, const size_t _size, Emit&& _emit)
	{
		for(size_t i = 0; i < _size; ++i)
		{
			const uint8_t b = _bytes[i];

			if(b >= 0xf8)
			{
				_emit(&b, 1);	// real time: no state changes
				continue;
			}

			if(b & 0x80)
			{
				if(m_status == kSysex && b == kEndOfSysex)
				{
					if(!m_sysexTooLong)
					{
						m_sysex[m_sysexSize++] = b;
						_emit(m_sysex.data(), m_sysexSize);
					}
					m_status = 0;
					continue;
				}

				// any other status byte ends what was unfinished
				m_status = b;
				m_have = 0;
				m_running = b < 0xf0 ? b : 0;	// system common messages end running status
				if(b == kSysex)
				{
					m_sysex[0] = b;
					m_sysexSize = 1;
					m_sysexTooLong = false;
				}
				else if(b == kEndOfSysex)
					m_status = 0;	// an end of exclusive without its start
				else if(dataBytesOf(b) == 0)
				{
					_emit(&b, 1);
					m_status = 0;
				}
				continue;
			}

			if(m_status == kSysex)
			{
				// one place is kept for the closing F7
				if(m_sysexSize + 1 < kSysexMax)
					m_sysex[m_sysexSize++] = b;
				else if(!m_sysexTooLong)
				{
					m_sysexTooLong = true;
					++m_tooLong;
				}
				continue;
			}

			if(m_status == 0)
			{
				if(m_running == 0)
					continue;	// a data byte without a status byte
				m_status = m_running;
				m_have = 0;
			}

			m_message[++m_have] = b;
			if(m_have == dataBytesOf(m_status))
			{
				m_message[0] = m_status;
				_emit(m_message, static_cast<size_t>(m_have) + 1);
				m_status = 0;
			}
		}
	}
}
