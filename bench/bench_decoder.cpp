// Decoder check over every 24-bit word against the plain table scan, and decoding speed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "dsp56k/opcodes.h"
#include "tests/dsp56k/decoder_reference.h"

namespace
{
	using namespace dsp56k;

	constexpr TWord kWordCount = 1u << 24;

	// Both instruction slots are compared whatever the count is, so the two decoders must also
	// agree on what they leave in a slot that a word doesn't use.
	bool sameAsReference(const Opcodes& _opcodes, const TWord _word)
	{
		const auto ref = reference::decode(_word);
		Instruction first, second;
		const uint32_t count = _opcodes.getInstructionTypes(_word, first, second);
		return count == ref.count && first == ref.first && second == ref.second && _opcodes.getOpcodeLength(_word) == ref.length;
	}

	void BM_AllWordsMatchTheTableScan(benchmark::State& _state)
	{
		const Opcodes opcodes;
		// hardware_concurrency may return 0 when the count is unknown; a zero here would start no
		// thread, and the check would pass without looking at a word.
		const unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());

		for (auto _ : _state)
		{
			std::atomic<uint64_t> mismatches{0};
			// The start value lies above every 24-bit word, so the first mismatch found replaces
			// it.
			std::atomic<uint32_t> firstMismatch{0xFFFFFFFF};
			std::vector<std::thread> threads;

			for (unsigned t = 0; t < threadCount; ++t)
			{
				// t is captured by value because the loop goes on changing it; the rest is shared
				// by reference and must outlive the threads.
				threads.emplace_back([&, t]
				{
					// Threads take interleaved words, so none is checked twice or left out: with 8
					// threads, thread 3 checks 3, 11, 19 and so on.
					for (TWord w = t; w < kWordCount; w += threadCount)
					{
						if (sameAsReference(opcodes, w))
							continue;
						++mismatches;
						uint32_t expected = firstMismatch.load();
						// Keeps the lowest mismatch whichever thread finds it first. A failed
						// exchange reloads expected, so with 0x20 already stored, a thread holding
						// 0x50 stops without writing.
						while (w < expected && !firstMismatch.compare_exchange_weak(expected, w)) {}
					}
				});
			}
			// The joins must come before the counters are read and before the atomics the threads
			// refer to go out of scope.
			for (auto& th : threads)
				th.join();

			_state.counters["mismatches"] = static_cast<double>(mismatches.load());
			if (mismatches.load())
			{
				_state.counters["firstMismatch"] = static_cast<double>(firstMismatch.load());
				_state.SkipWithError("decoder differs from the table scan");
			}
		}
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()) * kWordCount);
	}
	// Wall time is what counts here, as the calling thread spends the run waiting in join.
	BENCHMARK(BM_AllWordsMatchTheTableScan)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

	void BM_GetInstructionTypesAllWords(benchmark::State& _state)
	{
		const Opcodes opcodes;
		for (auto _ : _state)
		{
			uint32_t sum = 0;
			for (TWord w = 0; w < kWordCount; ++w)
			{
				Instruction first, second;
				// Adding the decoded instruction to the sum keeps its result in use, so the
				// compiler can't drop the work; wrapping does no harm.
				sum += opcodes.getInstructionTypes(w, first, second) + static_cast<uint32_t>(first);
			}
			benchmark::DoNotOptimize(sum);
		}
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()) * kWordCount);
	}
	BENCHMARK(BM_GetInstructionTypesAllWords)->Unit(benchmark::kMillisecond);

	void BM_GetOpcodeLengthAllWords(benchmark::State& _state)
	{
		const Opcodes opcodes;
		for (auto _ : _state)
		{
			uint32_t sum = 0;
			for (TWord w = 0; w < kWordCount; ++w)
				sum += opcodes.getOpcodeLength(w);
			benchmark::DoNotOptimize(sum);
		}
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()) * kWordCount);
	}
	BENCHMARK(BM_GetOpcodeLengthAllWords)->Unit(benchmark::kMillisecond);

	// the non-parallel range holds the longest candidate list
	void BM_FindNonParallelOpcodeInfo(benchmark::State& _state)
	{
		const Opcodes opcodes;
		for (auto _ : _state)
		{
			uint32_t sum = 0;
			for (TWord w = 0; w < 0x100000; ++w)
			{
				if (!Opcodes::isParallelOpcode(w))
					sum += opcodes.findNonParallelOpcodeInfo(w)->m_instruction;
			}
			benchmark::DoNotOptimize(sum);
		}
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()) * 0x100000);
	}
	BENCHMARK(BM_FindNonParallelOpcodeInfo)->Unit(benchmark::kMillisecond);

	void BM_RegisterUsageAllWords(benchmark::State& _state)
	{
		const Opcodes opcodes;
		for (auto _ : _state)
		{
			uint64_t sum = 0;
			// The odd stride samples a seventh of the words while still varying the low bits.
			for (TWord w = 0; w < kWordCount; w += 7)
			{
				Instruction first, second;
				// getRegisters needs the decoded pair, so the measured time includes this decode.
				opcodes.getInstructionTypes(w, first, second);
				RegisterMask written, read;
				Opcodes::getRegisters(written, read, w, first, second);
				sum += static_cast<uint64_t>(written) ^ static_cast<uint64_t>(read);
			}
			benchmark::DoNotOptimize(sum);
		}
		_state.SetItemsProcessed(static_cast<int64_t>(_state.iterations()) * (kWordCount / 7));
	}
	BENCHMARK(BM_RegisterUsageAllWords)->Unit(benchmark::kMillisecond);
}
