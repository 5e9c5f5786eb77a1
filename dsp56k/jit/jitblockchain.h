#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "dsp56k/jit/jit.h"
#include "dsp56k/jit/jitblockinfo.h"
#include "dsp56k/jit/jitprofiling.h"

namespace dsp56k
{
	// All compiled blocks of one mode: a cache entry and a run function per P address, the links between
	// blocks and the parked one-instruction blocks. Both arrays cover the whole P memory from the start, so
	// the core's table lookup never needs a bound beyond the P size it checks itself.
	class JitBlockChain
	{
	public:
		// Parked one-instruction blocks per address: code rewritten with ever new words (a loader, a test
		// harness) would otherwise keep every block it ever had.
		static constexpr size_t kMaxParkedPerAddress = 8;

		JitBlockChain(Jit& _jit, const JitDspMode& _mode);
		JitBlockChain(const JitBlockChain&) = delete;
		JitBlockChain& operator=(const JitBlockChain&) = delete;
		~JitBlockChain();

		const JitDspMode& getMode() const { return m_mode; }
		const JitRunFunc* getRunFuncs() const { return m_runFuncs.data(); }
		uint32_t getSize() const { return static_cast<uint32_t>(m_runFuncs.size()); }
		JitRunFunc getRunFunc(const uint32_t _pc) const { return _pc < m_runFuncs.size() ? m_runFuncs[_pc] : nullptr; }
		const JitCacheEntry* getEntries() const { return m_entries.data(); }
		JitBlockRuntimeData* getBlock(const uint32_t _pc) const { return _pc < m_entries.size() ? m_entries[_pc].block : nullptr; }
		Jit& getJit() const { return m_jit; }

		// Compiles the block at _pc (or revives a parked one), then runs it when _run is set.
		void create(uint32_t _pc, bool _run);
		// Entry into the middle of a block.
		void recreate(uint32_t _pc);
		JitBlockRuntimeData* emit(uint32_t _pc);

		// _keepLoop: the block goes because a block it jumps into went, its own words are unchanged, and so is the
		// loop of a DO among them, which may be running
		void destroy(JitBlockRuntimeData* _block, bool _keepLoop = false);
		void destroy(uint32_t _pc);
		void destroyToRecreate(uint32_t _pc);
		// Destroys the block over the word; a word without a block gets funcCreate back in any case.
		void notifyPMemWrite(uint32_t _pc);
		void forgetLoopEnd(uint32_t _loopEnd);
		void releaseSingleOpCache(uint32_t _pc);

		bool isBeingGenerated(const JitBlockRuntimeData* _block) const;
		// A compiled block at _pc that a parent may jump into, compiled now when _allowCreate is set; null
		// when there is none or linking is off.
		JitBlockRuntimeData* getChildBlock(JitBlockRuntimeData* _parent, uint32_t _pc, bool _allowCreate);

		size_t getParkedCount() const;

		// The address a subroutine call being compiled returns to: its target's blocks compiled meanwhile take it
		// for the address their RTS goes back to (0xffffffff: none).
		uint32_t getReturnHint() const { return m_returnHint; }
		class ReturnHint
		{
		public:
			ReturnHint(JitBlockChain& _chain, const uint32_t _address) : m_chain(_chain), m_was(_chain.m_returnHint) { _chain.m_returnHint = _address; }
			~ReturnHint() { m_chain.m_returnHint = m_was; }
			ReturnHint(const ReturnHint&) = delete;
			ReturnHint& operator=(const ReturnHint&) = delete;
		private:
			JitBlockChain& m_chain;
			uint32_t m_was;
		};

	private:
		void registerBlock(JitBlockRuntimeData* _block);
		void unregisterWords(const JitBlockRuntimeData* _block);
		void destroyParents(JitBlockRuntimeData* _block);
		void freeBlock(JitBlockRuntimeData* _block);
		bool runnableDirectly(uint32_t _pc, const JitBlockRuntimeData* _block) const;
		// The block's DSP instructions for a profiler's listing.
		std::vector<JitProfilingSupport::InstructionInfo> instructionsOf(const JitBlockRuntimeData& _block) const;

		Jit& m_jit;
		const JitDspMode m_mode;
		std::vector<JitCacheEntry> m_entries;
		std::vector<JitRunFunc> m_runFuncs;
		std::map<uint32_t, JitBlockRuntimeData*> m_beingGenerated;
		std::vector<uint32_t> m_deferredLoopEnds;
		uint32_t m_recursionDepth = 0;
		uint32_t m_returnHint = 0xffffffff;
	};
}
