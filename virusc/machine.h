#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"
#include "dsp56k/peripherals56362.h"
#include "virusc/c515.h"
#include "virusc/hd44780.h"

namespace dsp56k
{
	class DSP;
	class DspBoot;
}

namespace virusc
{
	// Bytes waiting for the microcontroller's receive line, taken at the serial line's 3,125 bytes per second. The
	// audio thread appends whole messages, so the store is reserved once, far above any real burst (a librarian's bank
	// of 128 single dumps is about 34 KB), and a message that no longer fits is dropped whole rather than grown into.
	class MidiInQueue
	{
	public:
		static constexpr size_t kCapacity = 256 * 1024;	// bytes, about 84 s of a saturated MIDI line
		static_assert((kCapacity & (kCapacity - 1)) == 0, "the read index wraps by masking");

		MidiInQueue() : m_bytes(kCapacity) {}

		// False when the queue was full and the byte was dropped.
		bool push(const uint8_t _byte)
		{
			if(m_count >= kCapacity)
				return false;
			m_bytes[(m_read + m_count) & (kCapacity - 1)] = _byte;
			++m_count;
			return true;
		}

		// All of the message or, when it does not fit, none of it (false).
		bool pushMessage(const uint8_t* _data, const size_t _size)
		{
			if(_size > kCapacity - m_count)
				return false;
			for(size_t i = 0; i < _size; ++i)
				m_bytes[(m_read + m_count + i) & (kCapacity - 1)] = _data[i];
			m_count += _size;
			return true;
		}

		// Only after checking empty().
		uint8_t pop()
		{
			const uint8_t b = m_bytes[m_read];
			m_read = (m_read + 1) & (kCapacity - 1);
			--m_count;
			return b;
		}

		bool empty() const { return m_count == 0; }
		size_t size() const { return m_count; }
		void clear() { m_read = 0; m_count = 0; }

	private:
		std::vector<uint8_t> m_bytes;	// kCapacity bytes from construction on
		size_t m_read = 0;
		size_t m_count = 0;
	};

	// The instrument's circuit board: the C515 with its flash, RAM, LCD, keys, knobs, LEDs and MIDI lines, and
	// the DSP56362 behind its host port. One thread at a time drives it; it takes no lock of its own.
	class Machine final : private C515::Bus
	{
	public:
		static constexpr size_t kFlashSize = 0x80000;		// bytes, eight sectors
		static constexpr size_t kSectorSize = 0x10000;		// bytes
		static constexpr size_t kSectorCount = 8;
		static constexpr size_t kRamSize = 163840;			// bytes: 32 KB fixed, then four 32 KB banks
		static constexpr size_t kFlashRecordSize = kSectorSize + 1;
		static constexpr size_t kServerBytesMax = 131072;

		static constexpr uint32_t kPMemorySize = 0x40000;		// DSP words
		static constexpr uint32_t kXYMemorySize = 0x40000;		// DSP words
		static constexpr uint32_t kExternalStart = 0x20000;	// DSP address shared by X, Y and P
		static constexpr uint32_t kIdleLoopFirst = 0x2c087;	// the firmware's DSP idle loop, P words
		static constexpr uint32_t kIdleLoopLast = 0x2c0a7;
		static constexpr uint32_t kIdleLoopCheck = 0x2c089;

		static constexpr double kMcuCyclesPerFrame = 64.0 / 3.0;	// machine cycles per 46,875 Hz frame
		static constexpr uint64_t kLcdTicksPerFrame = 6;
		static constexpr uint32_t kPrimedReceiveFrames = 32;
		// A DSP program that keeps running away (a damaged firmware image) is stopped after this many runaways in
		// a row rather than rebuilt and booted again without end; a runaway after a second of the DSP's audio
		// (output frames since the one before) starts the count again.
		static constexpr int kRunawaysBeforeStop = 8;
		static constexpr uint64_t kRunawayForgottenFrames = 46875;

		static constexpr int kWarmUpChordFrames = 11718;
		static constexpr int kWarmUpSilentFrames = 4687;
		static constexpr int kWarmUpMaxFrames = 187500;

		// The DSP, its memory, peripherals, JIT settings and boot loader.
		class Dsp final : public dsp56k::DefaultMemoryValidator
		{
		public:
			Dsp();
			~Dsp() override;
			Dsp(const Dsp&) = delete;
			Dsp& operator=(const Dsp&) = delete;

			dsp56k::HDI08& hdi08() { return peripheralsX.getHDI08(); }
			dsp56k::Esai& esai() { return peripheralsX.getEsai(); }

			// Touches every page of the DSP's memory and frame queues, which the system otherwise maps one by
			// one on first use: for a holder prepared in advance, so that the thread it runs on later does not.
			void prefault();
			// Brings a holder back to the state of a new one in the memory it has: the words cleared, core, JIT
			// and peripherals built again in place. A runaway's holder is made the next one so.
			void reset();

			dsp56k::Peripherals56362 peripheralsX;
			dsp56k::PeripheralsNop peripheralsY;
			std::vector<uint8_t> storage;
			dsp56k::Memory* memory = nullptr;
			dsp56k::DSP* core = nullptr;
			std::unique_ptr<dsp56k::DspBoot> boot;
			bool running = false;
			std::vector<uint32_t> bootWords;
			bool bootHeaderSent = false;
			int signatureState = -1;	// -1 not computed, 0 not the known idle loop, 1 recognised
			bool idleValid = false;
			int64_t idleSnapshot[8] = {};
			uint64_t idleLastInstructions = 0;
			uint64_t idleLastCycles = 0;
			bool prefaulted = false;	// since it was built or made new again

		private:
			void buildCore(void* _at);
		};

		Machine();
		~Machine() override;
		Machine(const Machine&) = delete;
		Machine& operator=(const Machine&) = delete;

		// Takes a 524,288-byte firmware image; anything else is refused and changes nothing.
		bool setRom(const uint8_t* _data, size_t _size);

		void powerOn();
		void runFrame();
		// A frame on the thread that boots the board: runFrame, with the holder a runaway switches to prepared
		// beforehand and again after one, so that a runaway while the firmware boots is only a switch too.
		void runBootFrame();
		void runFrameDspHeld();
		void runMcuShare();
		void warmUp();
		void idleStep(uint64_t _limit);
		uint64_t dspIdleLoopSignature() const;
		void dspToBootRom();
		// The DSP was stopped for running away again and again: it is no longer stepped until the next powerOn.
		bool dspStopped() const { return m_dspStopped; }
		// True once after the DSP was stopped, for the one line that says so.
		bool takeDspStoppedNotice() { return std::exchange(m_dspStoppedNotice, false); }

		// Builds the holder the next runaway switches to and frees the one a runaway left behind, so that
		// dspToBootRom itself only swaps holders: no construction, allocation or lock on the thread that runs
		// the board. It touches nothing else of the board and may run on another thread meanwhile.
		// _prefault: touch all of the holder's pages now (also those of one prepared before without), for a
		// holder the audio thread may take; the boot thread, which maps pages as it goes, leaves them.
		void prepareDsp(bool _prefault = true);
		bool dspPrepared() const { return m_spareDsp.load(std::memory_order_acquire) != nullptr; }

		void flashWrite(uint32_t _address, uint8_t _value);
		std::vector<uint8_t> flashChanges() const;
		// The same into _records, which is cleared first; within its capacity this allocates nothing.
		void flashChanges(std::vector<uint8_t>& _records) const;
		void setFlashChanges(const std::vector<uint8_t>& _records);

		void setKey(int _row, int _bit, bool _down);
		void ledAccount();
		void ledDuty(float (*_out)[14]);
		float lfoLed(int _index) const;
		std::vector<uint8_t> takeMidiOut();

		uint8_t hostReadRegister(int _r);
		void hostWriteRegister(int _r, uint8_t _v);
		void bootWord(uint32_t _w);
		void serverWord(uint32_t _w, uint8_t _lastByte);

		// Tests and benchmarks only: every board built afterwards steps its DSP through the interpreter instead
		// of the JIT.
		static void setDspInterpreted(bool _interpreted);
		static bool isDspInterpreted();

		// Tests only: the seed and digest that recognise an idle loop (the build's own pair otherwise, none by
		// default). Holders built afterwards use them.
		static void setIdleLoopKeyForTests(uint64_t _seed, uint64_t _digest);
		static void clearIdleLoopKeyForTests();

		// Observation hook, empty unless a test or a tool sets it: after every DSP step, the instructions it took.
		std::function<void(uint64_t)> onDspStep;

		// Board memory and chips
		std::vector<uint8_t> flash;
		std::vector<uint8_t> ram;
		C515 mcu;
		Hd44780 lcd;
		std::unique_ptr<Dsp> dsp;

		// Banking, ports, keys, knobs and LEDs
		int flashBank = 0;
		int ramBank = 0;
		int keyColumn = 0;
		int adMux = 0;
		uint8_t ledData = 0xff;
		uint8_t ledLatchA = 0;
		uint8_t ledLatchB = 0;
		int ledColumn = 7;
		uint64_t ledLastCycle = 0;
		uint64_t ledOnCycles[8][14] = {};
		uint64_t ledColumnCycles[8] = {};
		float ledDutyCache[7][14] = {};
		uint8_t keyRows[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
		uint8_t knobs[32] = {};
		bool lcdEnable = false;
		uint8_t lcdReadLatch = 0xff;

		// Host port
		uint8_t ICR = 0x00;
		uint8_t CVR = 0x32;
		uint8_t IVR = 0x0f;
		uint8_t txBytes[3] = {};
		uint32_t rxWord = 0;
		bool rxWordValid = false;
		bool idleSkip = true;
		bool serverMode = false;
		std::vector<uint8_t> serverBytes;
		size_t serverCursor = 0;
		bool hostRequest = false;
		uint64_t hostAccesses = 0;

		// Frame loop
		double mcuCycleCarry = 0.0;
		uint64_t frames = 0;
		uint64_t outputFrames = 0;
		float outputs[6] = {};
		float inputs[2] = {};

		// Flash chip
		uint8_t p3 = 0xff;
		bool flashMapped = false;
		int flashStep = 0;
		bool flashProgramArmed = false;
		bool flashEraseArmed = false;
		bool flashAutoselect = false;
		bool flashStatusPending = false;
		uint8_t flashLastData = 0;
		uint8_t flashToggle = 0;
		bool sectorDirty[8] = {};

		// MIDI lines
		MidiInQueue midiIn;
		uint64_t rxStartCycle = 0;
		bool rxBusy = false;
		uint8_t rxByte = 0;
		std::vector<uint8_t> midiOut;
		uint8_t p5 = 0xff;

	private:
		// C515::Bus
		uint8_t xread(uint16_t _address) override;
		void xwrite(uint16_t _address, uint8_t _value) override;
		uint8_t portIn(int _port) override;
		void portOut(int _port, uint8_t _value) override;
		uint8_t analogIn(int _channel) override;
		bool rxd() override;
		bool rxIdle() override;
		void txByte(uint8_t _value) override;

		uint8_t flashRead(uint32_t _linear);
		void refreshHostPort();
		void takeDspWord();
		bool rxQueueHasRoom();
		void primeReceiveFrames();
		void stepDsp();
		uint32_t idleCheckPoint() const;
		void exchangeAudioFrame();

		void dspRanAway();

		dsp56k::Audio::TxFrame m_txFrame;		// reused so that taking a frame never allocates
		int m_runawaysInARow = 0;
		uint64_t m_outputFramesAtRunaway = 0;
		bool m_dspStopped = false;
		bool m_dspStoppedNotice = false;
		bool m_dspInterpreted = false;

		// Owned by the board; handed between the thread that runs it and the one that calls prepareDsp.
		std::atomic<Dsp*> m_spareDsp{nullptr};
		std::atomic<Dsp*> m_spentDsp{nullptr};
	};
}
