#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "dsp56k/types.h"

namespace dsp56k
{
	class Disassembler;
	class IPeripherals;

	// Clock-source dividers of the DAX (XCTR bits 3-4): EXTAL / divider is the sample rate; source 0
	// divides the core clock by 1024 instead.
	extern const std::array<uint32_t, 4> g_aciMultiplier;

	// The DSP56362's audio transmitter: one stereo frame per frame period, 192 frames per block. Nothing
	// in this machine takes the frames; its status register and interrupts are what the program sees.
	class DAX
	{
	public:
		static constexpr TWord kXCTR = 0xffffd0;
		static constexpr TWord kXNADR = 0xffffd1;
		static constexpr TWord kXADRA = 0xffffd2;
		static constexpr TWord kXADRB = 0xffffd3;
		static constexpr TWord kXSTR = 0xffffd4;
		static constexpr TWord kPDRD = 0xffffd5;
		static constexpr TWord kPRRD = 0xffffd6;
		static constexpr TWord kPCRD = 0xffffd7;

		enum XctrBits : uint32_t
		{
			XCTR_XDIE = 0,	// data-empty interrupt enable
			XCTR_XUIE = 1,	// underrun interrupt enable
			XCTR_XBIE = 2,	// block interrupt enable
			XCTR_XCS0 = 3,	// clock source, 2 bits
			XCTR_XSB = 5,	// start a new block
		};

		enum XstrBits : uint32_t
		{
			XSTR_XADE = 0,	// data register empty
			XSTR_XAUR = 1,	// underrun
			XSTR_XBLK = 2,	// block transferred
		};

		static constexpr uint32_t kVecUnderrun = 0x28;
		static constexpr uint32_t kVecBlockTransferred = 0x2a;
		static constexpr uint32_t kVecAudioDataEmpty = 0x2e;

		static constexpr uint32_t kFramesPerBlock = 192;
		static constexpr uint32_t kIdle = 0x4000;			// exec() while stopped, instructions
		static constexpr uint32_t kCoreClockDivider = 1024;	// clock source 0

		using FrameCallback = std::function<void(TWord& _a, TWord& _b, TWord& _nonAudio)>;

		explicit DAX(IPeripherals& _periph);

		void reset();

		// Core clock and EXTAL in Hz, as the ESAI clock knows them.
		void setClocks(uint64_t _coreHz, uint32_t _extalHz);

		TWord read(TWord _address) const;
		void write(TWord _address, TWord _value);

		// Instructions until the next frame is due.
		uint32_t exec();

		static void setSymbols(Disassembler& _disasm);

		void setFrameCallback(FrameCallback _callback) { m_frameCallback = std::move(_callback); }

		TWord getXCTR() const { return m_xctr; }
		TWord getXSTR() const { return m_xstr; }
		TWord getNonAudio() const { return m_nonAudio; }
		TWord getWordA() const { return m_audioA; }
		TWord getWordB() const { return m_audioB; }
		bool isFrameReady() const { return m_frameReady; }
		uint32_t getFrameIndex() const { return m_frameIndex; }
		uint32_t getFramePeriod() const { return m_framePeriod; }	// instructions, 0 when not running
		uint64_t getLastFrameTime() const { return m_lastFrameTime; }
		bool isEnabled() const { return m_enabled; }

	private:
		void updateFramePeriod();
		void applyPortConfig();
		void transmitFrame();
		void injectInterrupt(uint32_t _vector) const;
		uint64_t now() const;

		IPeripherals& m_periph;
		TWord m_xctr = 0;
		TWord m_xstr = 0;
		TWord m_nonAudio = 0;
		TWord m_pdrd = 0;
		TWord m_prrd = 0;
		TWord m_pcrd = 0;
		TWord m_audioA = 0;
		TWord m_audioB = 0;
		bool m_toggle = false;		// the next audio data write is word B
		bool m_frameReady = false;	// both words of a frame were written
		uint32_t m_frameIndex = 0;
		uint32_t m_framePeriod = 0;
		uint64_t m_coreHz = 0;
		uint32_t m_extalHz = 0;
		uint64_t m_lastFrameTime = 0;
		bool m_enabled = false;
		FrameCallback m_frameCallback;
	};
}
