// The branch target is asked for at the end of every block the JIT analyses; single lines and whole listings
// are debugging output.

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp56k/disassembler.h"
#include "dsp56k/opcodes.h"

using namespace dsp56k;

namespace
{
	std::vector<uint32_t> sampleWords(const size_t _count)
	{
		std::vector<uint32_t> words(_count);
		for (size_t i = 0; i < _count; ++i)
			words[i] = static_cast<uint32_t>((i * 2654435761u) & 0xffffff);
		return words;
	}

	void BM_GetBranchTarget(benchmark::State& _state)
	{
		// one of each kind: relative extension word, short relative, register, short absolute, ea, bit-test jump, none
		const struct { Instruction inst; TWord op; } rows[] =
		{
			{Bcc_xxxx, 0x0d1042}, {Bra_xxx, 0x050c45}, {Bra_Rn, 0x0d1fc0}, {Jmp_xxx, 0x0c0abc},
			{Jmp_ea, 0x0af080}, {Jclr_pp, 0x0a8380}, {Rts, 0x00000c}, {Add_xx, 0x015588},
		};

		TWord sum = 0;
		for (auto _ : _state)
		{
			for (const auto& r : rows)
				sum += getBranchTarget(r.inst, r.op, 0x000100, 0x200);
			benchmark::DoNotOptimize(sum);
		}
		_state.SetItemsProcessed(_state.iterations() * 8);
	}
	BENCHMARK(BM_GetBranchTarget);

	void BM_DisassembleLine(benchmark::State& _state)
	{
		Opcodes opcodes;
		Disassembler disasm(opcodes);
		const auto words = sampleWords(4096);
		Disassembler::Line line;

		size_t i = 0;
		for (auto _ : _state)
		{
			benchmark::DoNotOptimize(disasm.disassemble(line, words[i & 4095], words[(i + 1) & 4095], 0, 0, static_cast<TWord>(i)));
			++i;
		}
		_state.SetItemsProcessed(_state.iterations());
	}
	BENCHMARK(BM_DisassembleLine);

	// the listing saveAssembly writes for the board's whole P memory
	void BM_ListingOfPMemory(benchmark::State& _state)
	{
		Opcodes opcodes;
		Disassembler disasm(opcodes);
		const auto words = sampleWords(0x40000);
		std::string text;

		for (auto _ : _state)
		{
			disasm.disassembleMemoryBlock(text, words, 0, true, true, true);
			benchmark::DoNotOptimize(text.data());
		}
		_state.SetItemsProcessed(_state.iterations() * static_cast<int64_t>(words.size()));
	}
	BENCHMARK(BM_ListingOfPMemory)->Unit(benchmark::kMillisecond)->Iterations(2);
}
