#include "dsp56k/jit/jit.h"

#include <algorithm>
#include <utility>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/jit/jitcpu.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/jit/jitprofiling.h"
#include "dsp56k/jit/jitruntime.h"
#include "dsp56k/logging.h"

namespace dsp56k
{
	ptrdiff_t g_jitRegsOffset = 0;

	namespace
	{
		constexpr uint32_t kModeSrBits = Jit::kModeSrBits;

		Jit& jitFromRegs(DspRegs* _regs)
		{
			return dspFromRegs(_regs).getJit();
		}

		// The address of a two-word DO whose body starts at _pc, 24 bits wide: a loop starting at P:0 or P:1 is
		// known under $FFFFFE or $FFFFFF, where no program's DO lies
		uint32_t doBefore(const uint32_t _pc)
		{
			return (_pc - 2) & 0xffffff;
		}

		bool isDoAt(const DSP& _dsp, const uint32_t _address)
		{
			if(_address >= _dsp.memory().size(MemArea_P))
				return false;
			Instruction first, second;
			_dsp.getOpcodes().getInstructionTypes(_dsp.memory().get(MemArea_P, _address), first, second);
			return Opcodes::getFlags(first, second) & OpcodeInfo::FlagDoLoop;
		}

		// One run of the block at _pc through the single-step entry, with the nesting count around it.
		void runBlock(Jit& _jit, DspRegs* _regs, const uint32_t _pc)
		{
			auto* chain = _jit.getCurrentChain();
			auto* block = chain ? chain->getBlock(_pc) : nullptr;
			if(!block || !block->code)
			{
				jitInterpretWord(&_jit.getDSP(), _pc);
				return;
			}
			auto& t = _jit.getTrampoline();
			++t.m_runNestingCount;
			t.m_execOne(_regs, _pc, block->code);
			if(--t.m_runNestingCount == 0 && t.hasRetiredCode())
				t.releaseRetiredCode();
		}
	}

	uint32_t JitDspMode::addressingKey(const std::array<uint32_t, 8>& _m)
	{
		uint32_t k = 0;
		for(uint32_t n = 0; n < 8; ++n)
		{
			const uint32_t m = _m[n] & 0xffff;
			const uint32_t mode = (m >> 15) + ((m == 0 || m == 0xffff) ? 2 : 0);
			k |= mode << (n << 1);
		}
		return k;
	}

	void JitDspMode::initialize(const DSP& _dsp)
	{
		const auto& r = _dsp.regs();
		key = addressingKey(r.m) | ((r.sr & kModeSrBits) << 8);
	}

	Jit::Jit(DSP& _dsp) : m_dsp(_dsp), m_trampoline(_dsp), m_runtimes(std::make_unique<JitRuntimes>())
	{
		// the same for every core: stored only by the first, so building a core never writes what the code of a
		// running one reads
		const ptrdiff_t regsOffset = reinterpret_cast<const char*>(&_dsp.m_regs) - reinterpret_cast<const char*>(&_dsp);
		if(g_jitRegsOffset != regsOffset)
			g_jitRegsOffset = regsOffset;

		m_chains.max_load_factor(1.0f);
		m_runtimeDataPool.reserve(1024);

		m_trampoline.setCodeReleaser([this](const JitRunFunc _f)
		{
			m_runtimes->runtime.release(_f);
		});

		// tests stand in for a profiler through their seam
		const auto& profilingFolder = jitTestSeams().profilingFolder;
		if(JitProfilingSupport::isBeingProfiled() || !profilingFolder.empty())
		{
			LOG("Detected profiler, generating additional data for it");
			try
			{
				m_profiling = std::make_unique<JitProfilingSupport>(_dsp, profilingFolder);
			}
			catch(const std::exception& e)
			{
				LOG("Failed to create profiler: " << e.what());
			}
		}
		else
		{
			LOG("No profiler detected");
		}

		m_trampoline.generateExecOneFunc(m_config.asmjitDiagnostics, m_profiling.get());
	}

	Jit::~Jit()
	{
		m_profiling.reset();
		m_modeTableCount = 0;
		m_chains.clear();
		m_currentChain = nullptr;
		// nothing runs any more: whatever was retired can go now
		m_trampoline.releaseRetiredCode();
	}

	void Jit::resetHW()
	{
		checkModeChange();
	}

	void Jit::checkModeChange()
	{
		// the mode is a function of M0-M7 and SR's mode bits: when they are as at the last check, so is the
		// chain; a program that switches SR's scaling or arithmetic mode back and forth leaves M alone, so the
		// addressing half of the key is kept
		const auto& r = m_dsp.regs();
		const uint32_t srMode = r.sr & kModeSrBits;
		uint32_t mChanged = 0;
		for(size_t i = 0; i < r.m.size(); ++i)
			mChanged |= r.m[i] ^ m_modeInputs.m[i];
		if(mChanged)
		{
			m_modeInputs.m = r.m;
			m_addressingKey = JitDspMode::addressingKey(r.m);
		}
		else if(srMode == m_modeInputs.sr && m_currentChain)
		{
			return;
		}
		m_modeInputs.sr = srMode;

		const uint32_t key = m_addressingKey | (srMode << 8);
		if(m_currentChain && m_currentChain->getMode().key == key)
			return;

		// the chain found goes to the front, the one it replaces to where it was: a program flipping between
		// two modes finds the other one second, where it looks first
		size_t i = 1;
		if(i >= m_modeTableCount || m_modeTable[i].key != key)
		{
			for(i = 0; i < m_modeTableCount && m_modeTable[i].key != key; ++i) {}
		}
		if(i < m_modeTableCount)
		{
			std::swap(m_modeTable[0], m_modeTable[i]);
			m_currentChain = m_modeTable[0].chain;
			publish();
			return;
		}
		selectChain(key);
	}

	void Jit::selectChain(const uint32_t _key)
	{
		// a mode not met before, or one the table had no room for: the map, which creates the chain on first use
		JitDspMode mode;
		mode.key = _key;
		auto it = m_chains.find(mode);
		if(it == m_chains.end())
			it = m_chains.emplace(mode, std::make_unique<JitBlockChain>(*this, mode)).first;
		m_currentChain = it->second.get();
		if(m_modeTableCount < m_modeTable.size())
		{
			for(size_t i = m_modeTableCount++; i > 0; --i)
				m_modeTable[i] = m_modeTable[i - 1];
			m_modeTable[0] = {_key, m_currentChain};
		}
		publish();
	}

	void Jit::publish()
	{
		m_dsp.setRunFuncs(m_currentChain->getRunFuncs(), m_currentChain->getSize());
	}

	void Jit::onFuncsResized(const JitBlockChain& _chain)
	{
		if(&_chain == m_currentChain)
			publish();
	}

	void Jit::setConfig(const JitConfig& _config)
	{
		m_config = _config;
		if(m_config.externalBusEnd > m_config.externalBusStart && !m_dsp.getExternalBus())
		{
			LOG("External bus range " << HEX(m_config.externalBusStart) << "-" << HEX(m_config.externalBusEnd) << " refused, the core has no external bus handler");
			m_config.externalBusStart = 0;
			m_config.externalBusEnd = 0;
		}
		m_dsp.setExternalBusRange(m_config.externalBusStart, m_config.externalBusEnd);
	}

	JitConfig Jit::getConfig(const uint32_t _pc) const
	{
		if(m_config.configOverride)
		{
			if(auto c = m_config.configOverride(_pc))
				return *c;
		}
		return m_config;
	}

	void Jit::notifyProgramMemWrite(const uint32_t _address)
	{
		// a word changed under running code: compile it on its own from now on
		if(m_config.trackVolatilePMem && m_trampoline.m_runNestingCount > 0)
		{
			for(const auto& [mode, chain] : m_chains)
			{
				if(chain->getBlock(_address))
				{
					m_volatileP.insert(_address);
					break;
				}
			}
		}

		bool first = true;
		const auto invalidate = [this, &first](const uint32_t _a)
		{
			auto& d = m_dsp;
			if(first && !d.m_jitCodeDropped)
				d.m_jitDroppedFirst = d.m_jitDroppedLast = _a;
			d.m_jitDroppedFirst = std::min(d.m_jitDroppedFirst, _a);
			d.m_jitDroppedLast = std::max(d.m_jitDroppedLast, _a);
			first = false;
			for(const auto& [mode, chain] : m_chains)
				chain->notifyPMemWrite(_a);
			// a loop whose DO no block covers any more (its end was moved) is known from its words alone: once
			// they change, it is another loop or none, and its end must not stand in for another loop's. A loop
			// that runs keeps its end until it ends, whatever its DO's words become (a DO run anew with another
			// end moves it)
			for(const uint32_t doAddress : {_a, _a - 1})
			{
				if(doAddress <= _a && !isRunningLoop(doAddress))
					removeLoop(doAddress);
			}
			if(_a > m_highestWrittenP)
				m_highestWrittenP = _a;
		};

		invalidate(_address);

		// the external word behind an internal alias, and every other alias of it
		const auto& mirrors = m_dsp.memory().getMirrors();
		uint32_t c = _address;
		for(const auto& m : mirrors)
		{
			if(_address >= m.first && _address < m.first + m.count)
			{
				c = _address - m.first + m.target;
				invalidate(c);
				break;
			}
		}
		for(const auto& m : mirrors)
		{
			if(c >= m.target && c < m.target + m.count)
			{
				const uint32_t e = c - m.target + m.first;
				if(e != _address)
					invalidate(e);
			}
		}
	}

	void Jit::checkPMemWrite()
	{
		const uint32_t a = m_runtimeData.pMemWriteAddress;
		if(a == 0xffffffff)
			return;
		notifyProgramMemWrite(a);
		m_dsp.notifyProgramMemWrite(a);
	}

	void Jit::addLoop(const uint32_t _doAddress, const uint32_t _loopEnd)
	{
		if(m_loops.find(_doAddress) != m_loops.end())
			return;
		m_loops.emplace(_doAddress, _loopEnd);
		m_loopEnds.insert(_loopEnd);
		for(const auto& [mode, chain] : m_chains)
			chain->forgetLoopEnd(_loopEnd);
	}

	void Jit::removeLoop(const uint32_t _doAddress)
	{
		const auto it = m_loops.find(_doAddress);
		if(it == m_loops.end())
			return;
		// another loop may end at the same address
		const uint32_t end = it->second;
		m_loops.erase(it);
		for(const auto& [a, e] : m_loops)
		{
			if(e == end)
				return;
		}
		if(end == m_knownLoopEnd)
			m_knownLoopEnd = 0xffffffff;
		m_loopEnds.erase(end);
	}

	bool Jit::isRunningLoop(const uint32_t _doAddress) const
	{
		const auto it = m_loops.find(_doAddress);
		if(it == m_loops.end())
			return false;
		// from the innermost loop out: a loop's two entries are its enclosing LA and LC below its PC and SR; the
		// innermost loop's LA is the register
		const auto& r = m_dsp.regs();
		uint32_t la = r.la;
		for(uint32_t i = r.sp & 15; i >= 2; --i)
		{
			const uint32_t d = doBefore(static_cast<uint32_t>(r.ss[i] >> 24));
			if(m_loops.find(d) == m_loops.end())
				continue;
			if(d == _doAddress)
				return it->second == ((la + 1) & 0xffffff);
			la = static_cast<uint32_t>(r.ss[i - 1] >> 24) & 0xffffff;
			--i;
		}
		return false;
	}

	void Jit::moveLoopEnd(const uint32_t _doAddress, const uint32_t _newEnd)
	{
		auto& entry = m_loops[_doAddress];
		const uint32_t oldEnd = entry;
		if(m_loopEnds.count(_newEnd))
		{
			LOG("LA write moves the loop starting at " << HEX(_doAddress) << " to end at " << HEX(_newEnd) << ", where another loop ends already, ignored");
			// an entry made only for this look-up goes again
			if(!oldEnd)
				m_loops.erase(_doAddress);
			return;
		}
		removeLoop(_doAddress);
		m_loops.emplace(_doAddress, _newEnd);
		m_loopEnds.insert(_newEnd);

		// the code testing for the old end, the code that must test for the new one, and the DO
		for(const uint32_t a : {oldEnd - 1, _newEnd - 1, _doAddress})
		{
			for(const auto& [mode, chain] : m_chains)
				chain->destroy(a);
		}
		for(const auto& [mode, chain] : m_chains)
		{
			for(const uint32_t a : {oldEnd - 1, oldEnd - 2, _newEnd - 1, _newEnd - 2, _doAddress})
				chain->releaseSingleOpCache(a);
		}
		// destroying the DO's block took its loop out of the table
		if(!m_loops.count(_doAddress))
			addLoop(_doAddress, _newEnd);
	}

	void Jit::runCheckLoopEnd(const uint32_t _pc)
	{
		runBlock(*this, &m_dsp.regs(), _pc);
		checkModeChange();
		followLoopEnd();
	}

	void Jit::followLoopEnd()
	{
		// the innermost stacked loop the table knows: its stacked PC is the word after its two-word DO. After a stack
		// error the pointer has wrapped round the sixteen entries or run below the first, and the loop's entries
		// may lie in any of them, entry 0 too
		const auto& r = m_dsp.regs();
		const uint32_t entries = r.sp > 15 ? 16 : r.sp;
		for(uint32_t k = 0; k < entries; ++k)
		{
			const uint32_t i = (r.sp - k) & 15;
			const uint32_t key = doBefore(static_cast<uint32_t>(r.ss[i] >> 24));
			const auto it = m_loops.find(key);
			if(it == m_loops.end())
				continue;
			const uint32_t newEnd = (r.la + 1) & 0xffffff;
			if(it->second != newEnd)
				moveLoopEnd(key, newEnd);
			return;
		}
		// a loop runs, but a write to SSH moved its stacked PC away from its DO: its end is known under the top
		// entry, as a fast interrupt's loop is, so that the blocks there still test at LA
		if(r.sr & (1u << SRB_LF))
			followVectorLoop();
	}

	void Jit::followVectorLoop()
	{
		// known as a DO two words before its body would be, so that the program's blocks end at LA and test there
		const auto& r = m_dsp.regs();
		const uint32_t key = doBefore(static_cast<uint32_t>(r.ss[r.sp & 15] >> 24));
		const uint32_t end = (r.la + 1) & 0xffffff;
		const auto it = m_loops.find(key);
		if(it != m_loops.end() && it->second == end)
			return;
		if(m_loopEnds.count(end))
		{
			// the blocks there test for this end already. Where the interrupted PC is the first word of a loop of
			// the program's own, the key is that loop's DO, whose entry stays: taken over, its end would go from
			// the loop-end set while its code still runs
			if(it == m_loops.end() || !isDoAt(m_dsp, key))
			{
				removeLoop(key);
				addLoop(key, end);
			}
			return;
		}
		moveLoopEnd(key, end);
	}


	void Jit::destroyToRecreate(const uint32_t _pc)
	{
		for(const auto& [mode, chain] : m_chains)
			chain->destroyToRecreate(_pc);
	}

	JitBlockRuntimeData* Jit::acquireBlockRuntimeData()
	{
		if(m_runtimeDataPool.empty())
		{
			m_runtimeDataStore.push_back(std::make_unique<JitBlockRuntimeData>());
			return m_runtimeDataStore.back().get();
		}
		auto* d = m_runtimeDataPool.back();
		m_runtimeDataPool.pop_back();
		d->reset();
		return d;
	}

	void Jit::releaseBlockRuntimeData(JitBlockRuntimeData* _data)
	{
		m_runtimeDataPool.push_back(_data);
	}

	namespace
	{
		bool writesP(const JitBlockInfo& _info)
		{
			return _info.endReason == JitBlockInfo::EndWritesP || (_info.flags & JitBlockInfo::FlagLoopEndWritesP);
		}
	}

	bool Jit::blockChecksMode(const JitBlockInfo& _info)
	{
		return (_info.flags & JitBlockInfo::FlagModeChange) && !writesP(_info);
	}

	JitRunFunc Jit::updateRunFunc(const JitBlockRuntimeData& _block)
	{
		const auto& info = _block.info;
		if(writesP(info))
			return (info.flags & JitBlockInfo::FlagModeChange) ? &funcRunCheckPMemWriteAndModeChange : &funcRunCheckPMemWrite;
		if(info.flags & (JitBlockInfo::FlagWritesLA | JitBlockInfo::FlagMovedLoopEnd))
			return &funcRunCheckLoopEnd;
		return _block.code;
	}

	void Jit::reportPCOutsideP(const uint32_t _pc)
	{
		if(m_outsidePLogged)
			return;
		m_outsidePLogged = true;
		LOG("PC " << HEX(_pc) << " is outside P memory, nothing runs");
	}

	bool Jit::reportCompileFailure(const uint32_t _pc)
	{
		return m_failedPCs.insert(_pc).second;
	}

	// Run functions

	void funcCreate(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		auto& jit = jitFromRegs(_regs);
		if(!jit.getTrampoline().isValid())
		{
			jitInterpretWord(&jit.getDSP(), _pc);
			return;
		}
		jit.getCurrentChain()->create(_pc, true);
	}

	void funcRecreate(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		jitFromRegs(_regs).getCurrentChain()->recreate(_pc);
	}

	void funcRun(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		runBlock(jitFromRegs(_regs), _regs, _pc);
	}

	void funcRunCheckPMemWrite(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		auto& jit = jitFromRegs(_regs);
		jit.getRuntimeData().pMemWriteAddress = 0xffffffff;
		runBlock(jit, _regs, _pc);
		jit.checkPMemWrite();
	}

	void funcRunCheckPMemWriteAndModeChange(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		auto& jit = jitFromRegs(_regs);
		jit.getRuntimeData().pMemWriteAddress = 0xffffffff;
		runBlock(jit, _regs, _pc);
		jit.checkPMemWrite();
		jit.checkModeChange();
	}

	void funcRunCheckLoopEnd(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		jitFromRegs(_regs).runCheckLoopEnd(_pc);
	}

	void funcInterpret(DspRegs* _regs, const uint32_t _pc) noexcept
	{
		auto& jit = jitFromRegs(_regs);
		jitInterpretWord(&jit.getDSP(), _pc);
		// the word may have changed the mode (an SR or Mn write)
		jit.checkModeChange();
	}
}
