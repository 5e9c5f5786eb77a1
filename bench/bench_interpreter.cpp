// Interpreter speed on a synthesizer-style kernel: a DO loop of multiply-accumulates with XY parallel
// moves over modulo buffers, reported in DSP instructions per second.

#include <benchmark/benchmark.h>

#include "dsp56k/dsp.h"
#include "dsp56k/memory.h"
#include "dsp56k/peripherals.h"

namespace
{
	using namespace dsp56k;

	constexpr TWord kLoopCount = 4095;	// iterations of the loop body per program run

	// DO #4095,end
	// MAC Y0,X0,A  X:(R0)+,X0  Y:(R4)+,Y0
	// MAC Y1,X1,B  X:(R0)+,X1  Y:(R4)+,Y1
	// ADD B,A      A,X:(R1)+
	// end: NOP
	constexpr TWord kProgram[] = {
		0x06ff8f,	// DO #$FFF
		0x000004,	// loop end address
		0xf098d2,	// MAC Y0,X0,A X:(R0)+,X0 Y:(R4)+,Y0
		0xf598fa,	// MAC Y1,X1,B X:(R0)+,X1 Y:(R4)+,Y1
		0x565910,	// ADD B,A A,X:(R1)+
		0x000000,	// NOP
	};

	void interpreterMacLoop(benchmark::State& _state)
	{
		DefaultMemoryValidator validator;
		Memory memory(validator, 0x1000, 0x1000);
		PeripheralsNop periphX;
		PeripheralsNop periphY;
		DSP dsp(memory, &periphX, &periphY);

		for (TWord i = 0; i < std::size(kProgram); ++i)
			dsp.memWriteP(i, kProgram[i]);

		for (TWord i = 0; i < 16; ++i)
		{
			EMemArea x = MemArea_X;
			EMemArea y = MemArea_Y;
			memory.dspWrite(x, 0x100 + i, 0x010000 * (i + 1));
			memory.dspWrite(y, 0x200 + i, 0x7f0000 - 0x020000 * i);
		}

		auto& r = dsp.regs();
		dsp.set_m(0, 15);
		dsp.set_m(4, 15);
		r.r[0] = 0x100;
		r.r[4] = 0x200;
		r.r[1] = 0x400;

		uint64_t instructions = 0;
		for (auto _ : _state)
		{
			r.pc = 0;
			r.r[1] = 0x400;
			const uint64_t before = dsp.getInstructionCounter();
			while (r.pc < std::size(kProgram))
				dsp.execInterpreted();
			instructions += dsp.getInstructionCounter() - before;
			benchmark::DoNotOptimize(r.a);
		}

		_state.counters["dsp_instructions_per_second"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
	}
}

BENCHMARK(interpreterMacLoop)->Unit(benchmark::kMillisecond);
