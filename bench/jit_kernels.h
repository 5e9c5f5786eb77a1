#pragma once

// The synthesizer-style DSP kernels that bench_jit measures and the JIT tests run on both engines: each one a
// hand-encoded program (its assembly beside the words; the 56000-subset words as Debian's a56 assembles them),
// its data tables and the registers a pass starts from. A pass runs from the origin until PC reaches the jump
// to itself at the end.

#include <cmath>
#include <cstddef>
#include <vector>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/memory.h"

namespace dsp56k::jitkernels
{
	struct Kernel
	{
		const char* name;
		bool periph56362;			// its MOVEPs reach a DSP56362 peripheral set on the X side
		TWord origin;
		TWord end;					// the jump to itself where a pass stops
		void (*load)(DSP&);			// program, tables and modulo registers, once
		void (*startPass)(DSP&);	// the registers each pass starts from
	};

	template<size_t N> void loadP(DSP& _dsp, const TWord _origin, const TWord (&_words)[N])
	{
		for(TWord i = 0; i < N; ++i)
			_dsp.memWriteP(_origin + i, _words[i]);
	}

	inline void writeX(DSP& _dsp, const TWord _address, const TWord _value)
	{
		EMemArea x = MemArea_X;
		_dsp.memory().dspWrite(x, _address, _value & 0xffffff);
	}

	inline void writeY(DSP& _dsp, const TWord _address, const TWord _value)
	{
		EMemArea y = MemArea_Y;
		_dsp.memory().dspWrite(y, _address, _value & 0xffffff);
	}

	// Modulo registers set from outside DSP code reach the JIT's mode as a reset would.
	inline void setModulo(DSP& _dsp, const uint32_t _r, const TWord _m)
	{
		_dsp.set_m(static_cast<int>(_r), _m);
		_dsp.getJit().checkModeChange();
	}

	namespace mac
	{
		//       DO #4095,end
		//       MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0
		//       MAC Y1,X1,B  X:(R0)+,X1  Y:(R4)+,Y1
		//       ADD B,A      A,X:(R1)+
		// end:  NOP
		//       JMP end+1
		constexpr TWord kProgram[] = {
			0x06ff8f, 0x000104,
			0xf098d2,
			0xf598fa,
			0x565910,
			0x000000,
			0x0c0106,
		};

		inline void load(DSP& _dsp)
		{
			loadP(_dsp, 0x100, kProgram);
			for(TWord i = 0; i < 16; ++i)
			{
				writeX(_dsp, 0x100 + i, 0x010000 * (i + 1));
				writeY(_dsp, 0x200 + i, 0x7f0000 - 0x020000 * i);
			}
			setModulo(_dsp, 0, 15);
			setModulo(_dsp, 4, 15);
			auto& r = _dsp.regs();
			r.r[0] = 0x100;
			r.r[4] = 0x200;
		}

		inline void startPass(DSP& _dsp) { _dsp.regs().r[1] = 0x400; }
	}

	// A direct-form II biquad over a block of 1024 samples: input X:(R1) and output Y:(R5) in 256-word modulo
	// buffers, the two states w1, w2 in X:(R0) modulo 2, the coefficients -a1, -a2, b1, b2, b0 in Y:(R4)
	// modulo 5. R0 is left on the slot that w[n] overwrites, which is the next sample's w1.
	namespace biquad
	{
		//       DO #1024,end
		//       MOVE              X:(R1)+,A   Y:(R4)+,Y0    ; x[n]; -a1
		//       MOVE              X:(R0)+,X0  Y:(R4)+,Y1    ; w1; -a2
		//       MAC  X0,Y0,A      X:(R0),X1   Y:(R4)+,Y0    ; w2; b1
		//       MACR X1,Y1,A                  Y:(R4)+,Y1    ; A = w[n]; b2
		//       MPY  X0,Y0,B      A,X:(R0)    Y:(R4)+,Y0    ; w[n] replaces w2; b0
		//       MAC  X1,Y1,B      A,X0
		//       MACR X0,Y0,B
		//       MOVE B,Y:(R5)+                              ; y[n]
		// end:  JMP end
		constexpr TWord kProgram[] = {
			0x060084, 0x000109,
			0xf89900,
			0xf19800,
			0xf480d2,
			0x4fdcf3,
			0xf800d8,
			0x21c4fa,
			0x2000db,
			0x5f5d00,
			0x0c010a,
		};

		inline void load(DSP& _dsp)
		{
			loadP(_dsp, 0x100, kProgram);
			// a sawtooth from -0.5 to just below 0.5
			for(TWord i = 0; i < 256; ++i)
				writeX(_dsp, 0x400 + i, (i << 15) - 0x400000);
			writeX(_dsp, 0x10, 0);
			writeX(_dsp, 0x11, 0);
			// poles at 0.5 * e^(+-j*pi/3): -a1 = 0.5, -a2 = -0.25; zeros b0 = b2 = 0.125, b1 = 0.25
			constexpr TWord kCoefficients[] = {0x400000, 0xe00000, 0x200000, 0x100000, 0x100000};
			for(TWord i = 0; i < 5; ++i)
				writeY(_dsp, 0x20 + i, kCoefficients[i]);
			setModulo(_dsp, 0, 1);
			setModulo(_dsp, 1, 255);
			setModulo(_dsp, 4, 4);
			setModulo(_dsp, 5, 255);
			auto& r = _dsp.regs();
			r.r[0] = 0x10;
			r.r[1] = 0x400;
			r.r[4] = 0x20;
			r.r[5] = 0x400;
		}

		inline void startPass(DSP&) {}
	}

	// A table-lookup oscillator over a block of 600 samples: a phase accumulator in A1 (wrapping at 24 bits;
	// only A1 is read), the table index from its top eight bits through N5 and LUA into R4, a linear
	// interpolation between the entry and the next (R4 modulo 256 wraps to the table's start), output to X:(R1)
	// modulo 256. X0 holds the phase increment; the sine table is at Y:$100.
	namespace oscillator
	{
		//       DO #600,end
		//       ADD  X0,A                         ; phase += increment
		//       TFR  A,B
		//       LSR  #16,B                        ; B1 = table index
		//       MOVE B1,N5
		//       TFR  A,B
		//       LUA  (R5)+N5,R4                   ; R4 = table + index
		//       LSL  #8,B                         ; the phase's low 16 bits to the top
		//       LSR  B            Y:(R4)+,Y0      ; B1 = fraction, positive; Y0 = t[i]
		//       MOVE B1,X1
		//       MOVE Y:(R4),B                     ; t[i+1]
		//       SUB  Y0,B
		//       TFR  Y0,B         B,Y1            ; Y1 = t[i+1] - t[i]; B = t[i]
		//       MACR X1,Y1,B                      ; t[i] + fraction * difference
		//       MOVE B,X:(R1)+
		// end:  JMP end
		constexpr TWord kProgram[] = {
			0x065882, 0x00010f,
			0x200040,
			0x200009,
			0x0c1ee1,
			0x21bd00,
			0x200009,
			0x044d14,
			0x0c1e91,
			0x4edc2b,
			0x21a500,
			0x5fe400,
			0x20005c,
			0x21e759,
			0x2000fb,
			0x575900,
			0x0c0110,
		};

		inline void load(DSP& _dsp)
		{
			loadP(_dsp, 0x100, kProgram);
			// half-scale sine, 256 entries
			for(TWord i = 0; i < 256; ++i)
			{
				const double s = 0.5 * std::sin(2.0 * 3.14159265358979323846 * i / 256.0);
				writeY(_dsp, 0x100 + i, static_cast<TWord>(static_cast<int32_t>(std::lround(s * 0x800000))));
			}
			setModulo(_dsp, 1, 255);
			setModulo(_dsp, 4, 255);
			auto& r = _dsp.regs();
			r.r[1] = 0x500;
			r.r[5] = 0x100;
			r.x = 0x012345;		// X0: the phase increment
			r.a = 0;
		}

		inline void startPass(DSP&) {}
	}

	// Audio through the peripherals over a block of 1024 samples: an input from the ESAI receiver, scaled and
	// mixed with a dry sample, out to a transmitter; the next dry sample through a DMA offset register and back
	// into Y, and a Y sample out to a second transmitter. The receivers are off, so RX reads give 0 whenever
	// they are served, and the transmitters are off, so nothing leaves the ESAI.
	namespace peripherals
	{
		//       DO #1024,end
		//       MOVEP X:$FFFFA8,X0                ; RX0 (qq form, to a register)
		//       MPY  X0,Y0,A      X:(R0)+,X1      ; input * gain; a dry sample
		//       MAC  X1,Y1,A                      ; + dry * mix
		//       MOVEP A,X:$FFFFA0                 ; TX0 (qq form, from a register)
		//       MOVEP X:(R0),X:$FFFFF3            ; DOR0 (pp form, from memory)
		//       MOVEP X:$FFFFF3,Y:(R4)+           ; (pp form, to memory)
		//       MOVEP Y:(R4),X:$FFFFA1            ; TX1 (qq form, from memory)
		// end:  JMP end
		constexpr TWord kProgram[] = {
			0x060084, 0x000108,
			0x0444c8,
			0x45d8d0,
			0x2000f2,
			0x04cec0,
			0x08e0b3,
			0x085cf3,
			0x07e461,
			0x0c0109,
		};

		inline void load(DSP& _dsp)
		{
			loadP(_dsp, 0x100, kProgram);
			for(TWord i = 0; i < 64; ++i)
				writeX(_dsp, 0x300 + i, (i << 17) - 0x400000);
			setModulo(_dsp, 0, 63);
			setModulo(_dsp, 4, 63);
			auto& r = _dsp.regs();
			r.r[0] = 0x300;
			r.r[4] = 0x340;
			r.y = 0x200000400000ull;	// Y1 = 0.25 mix, Y0 = 0.5 gain
		}

		inline void startPass(DSP&) {}
	}

	// Program control: a DO loop whose body calls a subroutine, runs a REP over an addition and leaves an inner
	// DO loop by BRKcc.
	namespace program
	{
		//        DO #1023,end
		//        JSR sub
		//        REP #6
		//        ADD X,A
		//        DO #8,inner
		//        ADD Y1,B
		//        BRKES               leaves once B needs its extension
		// inner: NOP
		// end:   NOP
		//        JMP end+1
		// sub:   MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0     (at P:$180)
		//        RTS
		constexpr TWord kProgram[] = {
			0x06ff83, 0x00010a,
			0x0d0180,
			0x0606a0, 0x200020,
			0x060880, 0x000109,
			0x200078,
			0x00021d,
			0x000000,
			0x000000,
			0x0c010b,
		};
		constexpr TWord kSub[] = {0xf098d2, 0x00000c};

		inline void load(DSP& _dsp)
		{
			loadP(_dsp, 0x100, kProgram);
			loadP(_dsp, 0x180, kSub);
			setModulo(_dsp, 0, 15);
			setModulo(_dsp, 4, 15);
		}

		inline void startPass(DSP& _dsp)
		{
			auto& r = _dsp.regs();
			r.r[0] = 0x100;
			r.r[4] = 0x200;
			r.x = 0x000100000000ull;
			r.y = 0x200000000000ull;
			r.a = 0;
			r.b = 0;
		}
	}

	// The MAC of the first kernel repeated by REP inside a DO loop: a REP'd word's cost per repetition.
	namespace repMac
	{
		//       DO #255,end
		//       REP #16
		//       MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0
		//       MOVE A,X:(R1)+
		// end:  NOP
		//       JMP end+1
		constexpr TWord kProgram[] = {
			0x06ff80, 0x000104,
			0x0610a0,
			0xf098d2,
			0x565900,
			0x000000,
			0x0c0106,
		};

		inline void load(DSP& _dsp)
		{
			mac::load(_dsp);
			loadP(_dsp, 0x100, kProgram);
		}

		inline void startPass(DSP& _dsp) { _dsp.regs().r[1] = 0x400; }
	}

	// Twins for the cost of one repetition: a word repeated 256 times by REP, and the same word as the only one of
	// a DO loop's body with as many passes, each inside an outer loop of 15 passes.
	namespace repMac256
	{
		//       DO #15,end
		//       REP #256
		//       MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0
		//       MOVE A,X:(R1)+
		// end:  NOP
		//       JMP end+1
		constexpr TWord kProgram[] = {
			0x060f80, 0x000104,
			0x0600a1,
			0xf098d2,
			0x565900,
			0x000000,
			0x0c0106,
		};

		inline void load(DSP& _dsp)
		{
			mac::load(_dsp);
			loadP(_dsp, 0x100, kProgram);
		}

		inline void startPass(DSP& _dsp) { _dsp.regs().r[1] = 0x400; }
	}

	namespace doMac256
	{
		//        DO #15,end
		//        DO #256,inner
		//        MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0
		// inner: MOVE A,X:(R1)+
		// end:   NOP
		//        JMP end+1
		constexpr TWord kProgram[] = {
			0x060f80, 0x000105,
			0x060081, 0x000104,
			0xf098d2,
			0x565900,
			0x000000,
			0x0c0107,
		};

		inline void load(DSP& _dsp)
		{
			mac::load(_dsp);
			loadP(_dsp, 0x100, kProgram);
		}

		inline void startPass(DSP& _dsp) { _dsp.regs().r[1] = 0x400; }
	}

	// A buffer filled with an accumulator, a ramp over a 256-word modulo buffer: the source is limited as it is
	// moved.
	namespace repMove256
	{
		//       DO #15,end
		//       REP #256
		//       MOVE A,X:(R1)+
		//       ADD  X0,A
		// end:  NOP
		//       JMP end+1
		constexpr TWord kProgram[] = {
			0x060f80, 0x000104,
			0x0600a1,
			0x565900,
			0x200040,
			0x000000,
			0x0c0106,
		};

		inline void load(DSP& _dsp)
		{
			loadP(_dsp, 0x100, kProgram);
			setModulo(_dsp, 1, 255);
		}

		inline void startPass(DSP& _dsp)
		{
			auto& r = _dsp.regs();
			r.r[1] = 0x400;
			r.x = 0x000100;		// X0: the ramp's step
			r.a = 0;
		}
	}

	namespace doMove256
	{
		//        DO #15,end
		//        DO #256,inner
		//        MOVE A,X:(R1)+
		// inner: ADD  X0,A
		// end:   NOP
		//        JMP end+1
		constexpr TWord kProgram[] = {
			0x060f80, 0x000105,
			0x060081, 0x000104,
			0x565900,
			0x200040,
			0x000000,
			0x0c0107,
		};

		inline void load(DSP& _dsp)
		{
			loadP(_dsp, 0x100, kProgram);
			setModulo(_dsp, 1, 255);
		}

		inline void startPass(DSP& _dsp) { repMove256::startPass(_dsp); }
	}

	// Every kernel, in the order the benchmarks report them.
	inline const std::vector<Kernel>& kernels()
	{
		static const std::vector<Kernel> k = {
			{"MacLoop", false, 0x100, 0x106, &mac::load, &mac::startPass},
			{"Biquad", false, 0x100, 0x10a, &biquad::load, &biquad::startPass},
			{"Oscillator", false, 0x100, 0x110, &oscillator::load, &oscillator::startPass},
			{"PeripheralMoves", true, 0x100, 0x109, &peripherals::load, &peripherals::startPass},
			{"Program", false, 0x100, 0x10b, &program::load, &program::startPass},
			{"RepMac", false, 0x100, 0x106, &repMac::load, &repMac::startPass},
			{"RepMac256", false, 0x100, 0x106, &repMac256::load, &repMac256::startPass},
			{"DoMac256", false, 0x100, 0x107, &doMac256::load, &doMac256::startPass},
			{"RepMove256", false, 0x100, 0x106, &repMove256::load, &repMove256::startPass},
			{"DoMove256", false, 0x100, 0x107, &doMove256::load, &doMove256::startPass},
		};
		return k;
	}
}
