#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "dsp56k/jit/jit.h"
#include "dsp56k/registers.h"

namespace dsp56k
{
	// What block analysis found out about a block.
	struct JitBlockInfo
	{
		enum EndReason : uint32_t
		{
			EndNone = 0,
			EndNextCovered = 1,
			EndLimit = 2,
			EndVolatile = 3,
			EndWritesLoopRegs = 4,
			EndBranch = 5,
			EndPopPC = 6,
			EndDo = 7,
			EndWritesP = 8,
			EndLoopEnd = 9,
			EndMaxInstructions = 10,
			EndModeChange = 11,
			EndWait = 12,
		};

		enum Flags : uint32_t
		{
			FlagWritesSRFirst = 0x1,
			FlagModeChange = 0x2,
			FlagLoopBody = 0x4,
			FlagForever = 0x8,
			FlagBranchAtLoopEnd = 0x10,
			FlagWritesLA = 0x20,
			FlagMovedLoopEnd = 0x40,
			FlagLoopEndWritesP = 0x80,
		};

		uint32_t endReason = EndNone;
		uint32_t flags = 0;
		uint32_t pc = 0;
		uint32_t size = 0;
		uint32_t instructionCount = 0;
		RegisterMask readRegs = RegisterMask::None;
		RegisterMask writtenRegs = RegisterMask::None;
		uint32_t branchTarget = 0xffffffff;
		bool branchIsConditional = false;
		uint32_t loopBegin = 0xffffffff;
		uint32_t loopEnd = 0xffffffff;
	};

	// One compiled block.
	struct JitBlockRuntimeData
	{
		JitRunFunc code = nullptr;
		uint32_t lastInstructionSize = 0;
		uint32_t lastOpA = 0;
		uint32_t lastOpB = 0;
		uint32_t instructionCount = 0;
		uint32_t cycleCount = 0;
		uint32_t firstLinkAddress = 0xffffffff;
		uint32_t secondLinkAddress = 0xffffffff;
		uint64_t codeSize = 0;
		JitBlockInfo info;
		std::set<uint32_t> parents;
		bool beingEmitted = false;
		// words run through the interpreter's handler, native words
		uint32_t fallbackCount = 0;
		uint32_t nativeCount = 0;
		// a whole DO loop body that keeps its registers in host registers across its passes
		bool carriedLoop = false;
		// What the block's code does first from its entry, on every path: the condition-code bits it sets before
		// anything reads them, and whether it stores PC before anything can read it. A parent that jumps straight
		// into the block leaves that work to it; destroying the block destroys its parents, so the parent's code
		// never outlives the code it relies on.
		uint32_t ccrSetAtEntry = 0;
		bool pcSetAtEntry = false;

		static uint64_t getSingleOpCacheKey(const uint32_t _opA, const uint32_t _opB) { return (uint64_t(_opA) << 32) | _opB; }
		void addParent(const uint32_t _pc) { parents.insert(_pc); }
		void reset() { *this = JitBlockRuntimeData(); }
	};

	// One per P address of a chain.
	struct JitCacheEntry
	{
		JitBlockRuntimeData* block = nullptr;
		std::map<uint64_t, JitBlockRuntimeData*>* singleOpCache = nullptr;
	};
}
