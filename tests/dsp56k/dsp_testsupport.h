#pragma once

// A DSP core over a small test peripheral set, for the core's own tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp56k/dsp.h"
#include "dsp56k/logging.h"
#include "tests/dsp56k/log_capture.h"

namespace dsp56k::test
{
	// Records what the core does to it; exec() returns a configurable interval and may run a hook.
	class TestPeripherals final : public IPeripherals
	{
	public:
		TestPeripherals() : IPeripherals(KindNone) {}

		TWord read(TWord _address, Instruction) override { return _address == 0xffff90 ? 0x123456 : 0; }
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(TWord _address, TWord _value) override { writes.emplace_back(_address, _value); }
		void reset() override { ++resets; }
		void setSymbols(Disassembler&) const override { ++symbolCalls; }
		void terminate() override {}
		void setDSP(DSP* _dsp) override { IPeripherals::setDSP(_dsp); ++setDspCalls; }

		// Services the devices; instructions until the next service.
		uint64_t exec()
		{
			++execCalls;
			if(onExec)
				onExec(execCalls);
			return interval;
		}

		uint64_t interval = 100;
		std::function<void(uint32_t)> onExec;
		uint32_t execCalls = 0;
		uint32_t resets = 0;
		uint32_t setDspCalls = 0;
		mutable uint32_t symbolCalls = 0;
		std::vector<std::pair<TWord, TWord>> writes;
	};

	inline const DefaultMemoryValidator& validator()
	{
		static DefaultMemoryValidator v;
		return v;
	}

	// Memory, a peripheral set of the test's own on the X side and an empty one on the Y side, and the core over
	// them.
	template<typename TPeripherals> struct CoreWith
	{
		static constexpr TWord kPSize = 0x2000;
		static constexpr TWord kXYSize = 0x2000;

		explicit CoreWith(const std::vector<MemoryMirror>& _mirrors = {}, TWord _externalStart = 0)
			: memory(validator(), kPSize, kXYSize, _externalStart, nullptr, _mirrors)
		{
			registerExecPeripheralsFunc<TPeripherals, PeripheralsNop>();
			dsp = std::make_unique<DSP>(memory, &periphA, &periphB);
		}

		Memory memory;
		TPeripherals periphA;
		PeripheralsNop periphB;
		std::unique_ptr<DSP> dsp;
	};

	using TestCore = CoreWith<TestPeripherals>;
}
