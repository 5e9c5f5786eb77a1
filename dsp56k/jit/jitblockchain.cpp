/*
 * Keeps the compiled blocks of one mode, with an entry and a run function per P address. Addresses
 * start at funcCreate; create then takes back a parked block or has emit compile one, and
 * registerBlock claims every word it covers. While a parent is emitted, getChildBlock may enter
 * create again for a link target, so blocks still in work are tracked in m_beingGenerated and must
 * not be destroyed. A write to P memory arrives through notifyPMemWrite, and destroy then drops
 * the block together with the blocks that jump into it, parking small ones for reuse and freeing
 * the rest.
 */
#include "dsp56k/jit/jitblockchain.h"

#include <stdexcept>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jitcpu.h"
#include "dsp56k/jit/jitoptimizer.h"
#include "dsp56k/jit/jitprofiling.h"
#include "dsp56k/jit/jitruntime.h"
#include "dsp56k/logging.h"

namespace dsp56k
{
	namespace
	{
		// children compiled for a link while their parent is emitted; deeper chains link later
		constexpr uint32_t kMaxLinkRecursion = 8;

		// What asmjit reports while a block's code is built or encoded: one line with the block's place and
		// words. Emission goes on; a refused block then fails as a whole.
		class BlockErrorHandler : public asmjit::ErrorHandler
		{
		public:
			BlockErrorHandler(DSP& _dsp, const JitBlockRuntimeData& _record) : m_dsp(_dsp), m_record(_record) {}

			void handleError(const asmjit::Error _err, const char* _message, asmjit::BaseEmitter*) override
			{
				LOG("Error: " << _err << " - " << _message << ", block at PC " << HEX(m_record.info.pc) << ", P mem size "
					<< ::Logging::hex(m_record.info.size, 0) << ", disasm = " << disassembly());
			}

		private:
			// the block's words, disassembled only when an error is reported
			std::string disassembly() const
			{
				std::string text;
				for(uint32_t o = 0; o < m_record.info.size;)
				{
					TWord opA, opB;
					m_dsp.memory().getOpcode(m_record.info.pc + o, opA, opB);
					std::string line;
					const uint32_t len = m_dsp.getDisassembler().disassemble(line, opA, opB, 0, 0, m_record.info.pc + o);
					text += (text.empty() ? "" : "; ") + line;
					// A length of 0 still advances by one word, otherwise the loop would not end.
					o += len ? len : 1;
				}
				return text;
			}

			DSP& m_dsp;
			// A reference, not a copy: the record is filled while the block is emitted, so an
			// error shows the address and size known at that moment.
			const JitBlockRuntimeData& m_record;
		};
	}

	JitBlockChain::JitBlockChain(Jit& _jit, const JitDspMode& _mode) : m_jit(_jit), m_mode(_mode)
	{
		const uint32_t size = _jit.getDSP().memory().size(MemArea_P);
		m_entries.resize(size);
		m_runFuncs.assign(size, &funcCreate);
	}

	JitBlockChain::~JitBlockChain()
	{
		// a word per P address, most of them never compiled: only those with a block or parked ones cost a call
		for(uint32_t i = 0; i < m_entries.size(); ++i)
		{
			// A block is entered at each of its words, so it is destroyed only from its first one.
			if(m_entries[i].block && m_entries[i].block->info.pc == i)
				destroy(m_entries[i].block);
			if(m_entries[i].singleOpCache)
				releaseSingleOpCache(i);
		}
		// destroying a block parks the blocks that jump into it, also at addresses released before
		for(uint32_t i = 0; i < m_entries.size(); ++i)
		{
			if(m_entries[i].singleOpCache)
				releaseSingleOpCache(i);
		}
	}

	// Compiles the block at _pc, or takes a parked one back, and with _run also executes it.
	// getChildBlock passes false, because a link target must exist but not run while its parent is
	// being emitted.
	void JitBlockChain::create(const uint32_t _pc, const bool _run)
	{
		auto& dsp = m_jit.getDSP();
		if(_pc >= m_entries.size())
		{
			dsp.regs().pc = _pc;
			return;
		}

		// The instruction at _pc may reach into words that belong to other blocks, and a word has
		// one owner. With a two-word instruction at P:$200, a block covering P:$201 goes first. If
		// such a block is still being generated, nothing is compiled or run.
		const uint32_t len = JitBlock::getInstructionLength(dsp, _pc);
		for(uint32_t i = 1; i < len && _pc + i < m_entries.size(); ++i)
		{
			auto* b = m_entries[_pc + i].block;
			if(!b)
				continue;
			if(isBeingGenerated(b))
				return;
			destroy(b);
		}
		if(auto* b = m_entries[_pc].block)
		{
			if(isBeingGenerated(b))
				return;
			destroy(b);
		}

		JitBlockRuntimeData* block = nullptr;

		if(auto* cache = m_entries[_pc].singleOpCache)
		{
			TWord opA, opB;
			dsp.memory().getOpcode(_pc, opA, opB);
			auto it = cache->find(JitBlockRuntimeData::getSingleOpCacheKey(opA, opB));
			if(it != cache->end())
			{
				// A parked two-word block would take over the next word's entry as well, so it is
				// used only while that word has no block.
				if(_pc + 1 < m_entries.size() && m_entries[_pc + 1].block)
					it = cache->end();
			}
			else
			{
				// One-word blocks are parked with 0xffffffff in place of the second word, so they
				// match whatever word follows the instruction now.
				it = cache->find(JitBlockRuntimeData::getSingleOpCacheKey(opA, 0xffffffff));
			}
			if(it != cache->end())
			{
				block = it->second;
				// Ownership moves from the cache back to the entries; left in both, the block
				// could be freed twice.
				cache->erase(it);
				registerBlock(block);
			}
		}

		if(!block)
			block = emit(_pc);

		if(m_beingGenerated.empty() && !m_deferredLoopEnds.empty())
		{
			// Loop ends put off while blocks were in work are handled once none is left. The list
			// is moved out first because forgetLoopEnd may append to it during the loop.
			auto ends = std::move(m_deferredLoopEnds);
			m_deferredLoopEnds.clear();
			for(const auto e : ends)
				forgetLoopEnd(e);
		}

		if(!_run)
			return;

		auto& t = m_jit.getTrampoline();
		// Runs can nest, so retired code is released only when the outermost run started here has
		// returned.
		++t.m_runNestingCount;
		// a word that could not be compiled runs through its safe path, never through funcCreate again
		const JitRunFunc f = block ? m_runFuncs[_pc] : &funcInterpret;
		t.m_execOne(&dsp.regs(), _pc, f);
		if(--t.m_runNestingCount == 0 && t.hasRetiredCode())
			t.releaseRetiredCode();
	}

	void JitBlockChain::recreate(const uint32_t _pc)
	{
		m_jit.destroyToRecreate(_pc);
		create(_pc, true);
	}

	// Builds, optimizes and encodes one block, then registers it. An exception, an asmjit error or
	// missing code all end in the same failure path, which returns null and leaves funcInterpret
	// at _pc until notifyPMemWrite resets it.
	JitBlockRuntimeData* JitBlockChain::emit(const uint32_t _pc)
	{
		auto* record = m_jit.acquireBlockRuntimeData();
		// Only the call that added the address removes it again, so a nested call for the same _pc
		// leaves the outer entry in place.
		const bool inserted = m_beingGenerated.emplace(_pc, record).second;

		JitRunFunc code = nullptr;
		asmjit::Error err = asmjit::kErrorOk;
		std::string failure;
		std::vector<JitProfilingSupport::InstructionInfo> profile;

		try
		{
			asmjit::CodeHolder holder;
			holder.init(m_jit.getRuntimes().runtime.environment());
			BlockErrorHandler errors(m_jit.getDSP(), *record);
			holder.setErrorHandler(&errors);
			JitEmitter emitter(&holder);
			// a move of a value below 2^32 into a 64-bit register encodes as the 32-bit move, which zero-extends:
			// the optimizer's folds leave such moves
			emitter.addEncodingOptions(asmjit::EncodingOptions::kOptimizeForSize);
			if(m_jit.getConfig().asmjitDiagnostics)
				emitter.addDiagnosticOptions(asmjit::DiagnosticOptions::kValidateAssembler | asmjit::DiagnosticOptions::kValidateIntermediate);

			JitBlock block(m_jit, *this, emitter, m_jit.getConfig(_pc));
			if(jitTestSeams().failCompilation)
				throw std::runtime_error("compilation refused by test seam");
			block.emit(*record, _pc);
			profile = block.takeProfilingRecords();

			if(m_jit.getConfig().useOptimizer)
				JitOptimizer(emitter).optimize();
			if(jitTestSeams().asmjitError)
				emitter.emit(asmjit::x86::Inst::kIdMov, asmjit::x86::eax, asmjit::x86::rcx);

			// the node list becomes machine code here; encoding errors surface now, not while emitting
			err = emitter.finalize();
			if(err == asmjit::kErrorOk)
				err = m_jit.getRuntimes().runtime.add(&code, &holder);
			if(err == asmjit::kErrorOk)
			{
				record->codeSize = holder.codeSize();
				// Label offsets are final only after encoding, and they must be read before the
				// holder goes out of scope.
				for(auto& r : profile)
				{
					r.beginOffset = holder.labelOffsetFromBase(r.begin.id());
					r.endOffset = holder.labelOffsetFromBase(r.end.id());
				}
			}
		}
		catch(const std::exception& e)
		{
			failure = e.what();
		}

		if(inserted)
			m_beingGenerated.erase(_pc);

		if(!failure.empty() || err != asmjit::kErrorOk || !code)
		{
			if(m_jit.reportCompileFailure(_pc))
			{
				if(failure.empty())
					LOG("JIT failed: " << err << " - " << asmjit::DebugUtils::errorAsString(err) << ", PC " << HEX(_pc));
				else
					LOG("JIT failed: " << failure << ", PC " << HEX(_pc));
			}
			// words a child lookup may have registered for this record go back to no block
			for(uint32_t i = 0; i < record->info.size && _pc + i < m_entries.size(); ++i)
			{
				if(m_entries[_pc + i].block == record)
				{
					m_entries[_pc + i].block = nullptr;
					m_runFuncs[_pc + i] = &funcCreate;
				}
			}
			// the word keeps a safe path instead of recompiling on every step
			m_runFuncs[_pc] = &funcInterpret;
			m_jit.releaseBlockRuntimeData(record);
			return nullptr;
		}

		record->code = code;
		registerBlock(record);
		if(auto* profiling = m_jit.getProfiling())
			profiling->addJitBlock(record->info, profile.empty() ? instructionsOf(*record) : std::move(profile));
		return record;
	}

	std::vector<JitProfilingSupport::InstructionInfo> JitBlockChain::instructionsOf(const JitBlockRuntimeData& _block) const
	{
		// a REP is listed with the word it repeats, which is compiled together with it
		auto& dsp = m_jit.getDSP();
		std::vector<JitProfilingSupport::InstructionInfo> list;
		for(uint32_t o = 0; o < _block.info.size;)
		{
			const uint32_t pc = _block.info.pc + o;
			TWord opA, opB;
			dsp.memory().getOpcode(pc, opA, opB);
			const uint32_t len = std::max(1u, JitBlock::getInstructionLength(dsp, pc));
			// A length beyond the opcode's own means a REP with its repeated word. A one-word REP
			// before a one-word instruction gives 2 > 1 and so counts 2 instructions; a plain
			// two-word instruction gives 2 > 2, which is false, and counts 1.
			const uint32_t count = len > std::max(1u, dsp.getOpcodes().getOpcodeLength(opA)) ? 2 : 1;
			list.push_back(JitProfilingSupport::InstructionInfo::instruction(pc, opA, opB, len, count));
			o += len;
		}
		return list;
	}

	// Makes the block the owner of its words. For a block at P:$200 with 3 words, P:$200 gets the
	// function that runs it, while P:$201 and P:$202 get funcRecreate, since entering there needs
	// a block of its own. Blocks taken back from the cache pass through here too, which adds their
	// loop again.
	void JitBlockChain::registerBlock(JitBlockRuntimeData* _block)
	{
		const uint32_t pc = _block->info.pc;
		auto& mem = m_jit.getDSP().memory();
		for(uint32_t i = 0; i < _block->info.size && pc + i < m_entries.size(); ++i)
		{
			m_entries[pc + i].block = _block;
			m_runFuncs[pc + i] = i ? &funcRecreate : Jit::updateRunFunc(*_block);
			mem.markCode(pc + i);
		}
		if(_block->info.loopBegin != 0xffffffff && _block->info.loopEnd != 0xffffffff)
			m_jit.addLoop(_block->info.loopBegin, _block->info.loopEnd);
	}

	void JitBlockChain::unregisterWords(const JitBlockRuntimeData* _block)
	{
		const uint32_t pc = _block->info.pc;
		for(uint32_t i = 0; i < _block->info.size && pc + i < m_entries.size(); ++i)
		{
			// Words that another block has taken over in the meantime keep their new owner.
			if(m_entries[pc + i].block == _block)
			{
				m_entries[pc + i].block = nullptr;
				m_runFuncs[pc + i] = &funcCreate;
			}
		}
	}

	// Takes a block out of use and either parks or frees it; the caller must not use the pointer
	// as a live block afterwards. _keepLoop leaves the loop known when a block goes only because a
	// block it links to went. A loop that is running stays known in either case.
	void JitBlockChain::destroy(JitBlockRuntimeData* _block, const bool _keepLoop)
	{
		destroyParents(_block);
		unregisterWords(_block);

		if(_block->info.loopBegin != 0xffffffff && !_keepLoop && !m_jit.isRunningLoop(_block->info.loopBegin))
			m_jit.removeLoop(_block->info.loopBegin);

		const uint32_t pc = _block->info.pc;
		// a vector block's code depends on the word after it too, which the key does not hold
		if(m_jit.getConfig().cacheSingleOpBlocks && pc >= 256 && _block->info.instructionCount == 1 && _block->info.size <= 2 && _block->code)
		{
			const uint64_t key = JitBlockRuntimeData::getSingleOpCacheKey(_block->lastOpA, _block->info.size == 1 ? 0xffffffff : _block->lastOpB);
			auto*& cache = m_entries[pc].singleOpCache;
			if(!cache)
				cache = new std::map<uint64_t, JitBlockRuntimeData*>();
			// A full cache, or a parked block with the same opcode words, means this one is freed
			// instead.
			if(cache->size() < kMaxParkedPerAddress && cache->find(key) == cache->end())
			{
				cache->emplace(key, _block);
				return;
			}
		}
		freeBlock(_block);
	}

	void JitBlockChain::notifyPMemWrite(const uint32_t _pc)
	{
		destroy(_pc);
		// a fast interrupt's code holds the slot's second word also where the block's plain code ends before it
		if(_pc >= 1 && _pc <= 256)
		{
			if(auto* b = getBlock(_pc - 1); b && b->info.pc == _pc - 1 && !isBeingGenerated(b))
				destroy(b);
		}
		// Also clears the funcInterpret left by a failed compilation, so the new word gets its own
		// attempt.
		if(_pc < m_runFuncs.size() && !m_entries[_pc].block)
			m_runFuncs[_pc] = &funcCreate;
	}

	void JitBlockChain::destroy(const uint32_t _pc)
	{
		if(auto* b = getBlock(_pc))
			destroy(b);
	}

	void JitBlockChain::destroyParents(JitBlockRuntimeData* _block)
	{
		auto parents = std::move(_block->parents);
		_block->parents.clear();
		const uint32_t pc = _block->info.pc;
		for(const auto p : parents)
		{
			if(auto* b = getBlock(p))
				destroy(b, true);

			if(p >= m_entries.size() || !m_entries[p].singleOpCache)
				continue;
			// Parked blocks are in no entry, so getBlock does not find them. Their code still
			// jumps to the address recorded as a link, hence those that link to this block are
			// freed.
			auto& cache = *m_entries[p].singleOpCache;
			for(auto it = cache.begin(); it != cache.end();)
			{
				if(it->second->firstLinkAddress == pc || it->second->secondLinkAddress == pc)
				{
					freeBlock(it->second);
					it = cache.erase(it);
				}
				else
				{
					++it;
				}
			}
		}
	}

	// The code goes to the trampoline, which can hold it back as retired while a run is still
	// nested, and the record returns to the Jit.
	void JitBlockChain::freeBlock(JitBlockRuntimeData* _block)
	{
		if(_block->code)
			m_jit.getTrampoline().releaseCode(_block->code);
		_block->code = nullptr;
		m_jit.releaseBlockRuntimeData(_block);
	}

	void JitBlockChain::destroyToRecreate(const uint32_t _pc)
	{
		// A block that starts at _pc is left alone here; only one entered in its middle has to go.
		auto* b = getBlock(_pc);
		if(b && b->info.pc != _pc)
			destroy(b);
	}

	// Drops the block holding the last word before _loopEnd, unless it already stops exactly there
	// for EndLoopEnd. One that is still being generated is put off until create finds no block in
	// work.
	void JitBlockChain::forgetLoopEnd(const uint32_t _loopEnd)
	{
		auto* b = _loopEnd ? getBlock(_loopEnd - 1) : nullptr;
		if(b && !(b->info.pc + b->info.size == _loopEnd && b->info.endReason == JitBlockInfo::EndLoopEnd))
		{
			if(isBeingGenerated(b))
				m_deferredLoopEnds.push_back(_loopEnd);
			else
				destroy(b);
		}
		// Parked blocks have at most two words, and their key says nothing about loop ends. For a
		// loop end of $300, a one-word block ending there starts at $2ff and a two-word one at
		// $2fe, so both addresses are cleared.
		if(_loopEnd >= 1)
			releaseSingleOpCache(_loopEnd - 1);
		if(_loopEnd >= 2)
			releaseSingleOpCache(_loopEnd - 2);
	}

	void JitBlockChain::releaseSingleOpCache(const uint32_t _pc)
	{
		if(_pc >= m_entries.size() || !m_entries[_pc].singleOpCache)
			return;
		auto* cache = m_entries[_pc].singleOpCache;
		m_entries[_pc].singleOpCache = nullptr;
		for(const auto& [key, block] : *cache)
			freeBlock(block);
		delete cache;
	}

	size_t JitBlockChain::getParkedCount() const
	{
		size_t n = 0;
		for(const auto& e : m_entries)
			n += e.singleOpCache ? e.singleOpCache->size() : 0;
		return n;
	}

	// A block also counts as in work while a block that jumps into it is, since the code being
	// emitted may already refer to it.
	bool JitBlockChain::isBeingGenerated(const JitBlockRuntimeData* _block) const
	{
		if(!_block)
			return false;
		if(_block->beingEmitted)
			return true;
		for(const auto& [pc, b] : m_beingGenerated)
		{
			if(b == _block)
				return true;
		}
		for(const auto p : _block->parents)
		{
			const auto* parent = getBlock(p);
			if(parent && parent != _block && isBeingGenerated(parent))
				return true;
		}
		return false;
	}

	// A link skips the run function, so it is allowed only where that function is the block's code
	// itself or funcRun. Any other function at the address has to be reached by the normal
	// dispatch.
	bool JitBlockChain::runnableDirectly(const uint32_t _pc, const JitBlockRuntimeData* _block) const
	{
		return _block->code && (m_runFuncs[_pc] == _block->code || m_runFuncs[_pc] == &funcRun);
	}

	// Returns a block that the parent's code may jump to directly, or null when the parent has to
	// leave through the dispatcher. Volatile addresses are refused, as is a new child once links
	// are nested kMaxLinkRecursion deep.
	JitBlockRuntimeData* JitBlockChain::getChildBlock(JitBlockRuntimeData* _parent, const uint32_t _pc, const bool _allowCreate)
	{
		if(!m_jit.getConfig().linkBlocks)
			return nullptr;
		if(_pc >= m_entries.size())
			return nullptr;
		const auto& volatileP = m_jit.getVolatileP();
		if(volatileP.count(_pc))
			return nullptr;

		auto* b = m_entries[_pc].block;
		if(b && b->info.pc == _pc)
			return runnableDirectly(_pc, b) ? b : nullptr;

		if(!_allowCreate || m_recursionDepth >= kMaxLinkRecursion)
			return nullptr;
		if(b && isBeingGenerated(b))
			return nullptr;
		// the parent's own words must count as occupied while the child is analysed
		if(_parent)
		{
			// JitBlock::getInfo ends a block at the first word that already has an owner, so
			// claiming the parent's words keeps the child from running into them. A target inside
			// the parent itself gets no child.
			for(uint32_t i = 0; i < _parent->info.size; ++i)
			{
				if(_parent->info.pc + i == _pc)
					return nullptr;
				if(!m_entries[_parent->info.pc + i].block)
					m_entries[_parent->info.pc + i].block = _parent;
			}
		}
		if(b)
			destroy(b);

		++m_recursionDepth;
		create(_pc, false);
		--m_recursionDepth;

		// The entry is read again because create may have failed or returned early, leaving no
		// usable block here.
		auto* n = m_entries[_pc].block;
		if(!n || n->info.pc != _pc || !runnableDirectly(_pc, n))
			return nullptr;
		// The first word was checked above, but a later one can still be volatile, such as the
		// second word of a two-word instruction. That block stays registered and is merely not
		// linked.
		for(uint32_t i = 0; i < n->info.size; ++i)
		{
			if(volatileP.count(_pc + i))
				return nullptr;
		}
		return n;
	}
}
