#include "dsp56k/dsp.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "dsp56k/logging.h"

namespace dsp56k
{
	const std::array<uint64_t, Reg_COUNT> g_regBitCount =
	{
		48, 48, 56, 56,										// X, Y, A, B
		24, 24, 24, 24,										// X0, X1, Y0, Y1
		24, 24, 8, 24, 24, 8,								// A0, A1, A2, B0, B1, B2
		24, 24, 24, 24, 24,									// PC, SR, OMR, LA, LC
		24, 24, 24, 24, 24, 5, 24,							// SSH, SSL, SP, EP, SZ, SC, VBA
		24, 24, 24, 24,										// IPRC, IPRP, BCR, DCR
		24, 24, 24, 24,										// AAR0-AAR3
		24, 24, 24, 24, 24, 24, 24, 24,						// R0-R7
		24, 24, 24, 24, 24, 24, 24, 24,						// N0-N7
		24, 24, 24, 24, 24, 24, 24, 24,						// M0-M7
		24, 24, 24, 24, 24,									// HIT, MISS, REPLACE, CYC, ICTR
		24, 24, 24, 24,										// CNT1-CNT4
	};

	// Generated code addresses every field of the register record, and the core members behind it, relative
	// to the record's address, which it keeps in rbx: their order and widths are part of its contract.
	static_assert(offsetof(DspRegs, x) == 0);
	static_assert(offsetof(DspRegs, y) == 8);
	static_assert(offsetof(DspRegs, a) == 16);
	static_assert(offsetof(DspRegs, b) == 24);
	static_assert(offsetof(DspRegs, r) == 32);
	static_assert(offsetof(DspRegs, n) == 64);
	static_assert(offsetof(DspRegs, m) == 96);
	static_assert(offsetof(DspRegs, mMask) == 128);
	static_assert(offsetof(DspRegs, mModulo) == 160);
	static_assert(offsetof(DspRegs, sr) == 192);
	static_assert(offsetof(DspRegs, omr) == 196);
	static_assert(offsetof(DspRegs, pc) == 200);
	static_assert(offsetof(DspRegs, la) == 204);
	static_assert(offsetof(DspRegs, lc) == 208);
	static_assert(offsetof(DspRegs, sp) == 212);
	static_assert(offsetof(DspRegs, sc) == 216);
	static_assert(offsetof(DspRegs, ss) == 224);
	static_assert(offsetof(DspRegs, sz) == 352);
	static_assert(offsetof(DspRegs, vba) == 356);
	static_assert(offsetof(DspRegs, ep) == 360);
	static_assert(sizeof(DspRegs) == 368);

	// The core is not standard-layout (it holds a reference), which GCC warns about for offsetof; it has no
	// virtual functions or bases, so the offsets are those of the declaration order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
	static_assert(offsetof(DSP, m_periph) < offsetof(DSP, m_externalBus));
	static_assert(offsetof(DSP, m_externalBus) < offsetof(DSP, m_currentInstrAddress));
	static_assert(offsetof(DSP, m_currentInstrAddress) + 4 == offsetof(DSP, m_extensionWord));
	static_assert(offsetof(DSP, m_extensionWord) + 4 == offsetof(DSP, m_instrLength));
	static_assert(offsetof(DSP, m_instrLength) < offsetof(DSP, m_defaultExecFunc));
	static_assert(offsetof(DSP, m_defaultExecFunc) < offsetof(DSP, m_jit));
	static_assert(offsetof(DSP, m_jit) < offsetof(DSP, m_regs));
	static_assert(offsetof(DSP, m_regs) + sizeof(DspRegs) == offsetof(DSP, m_instructions));
	static_assert(offsetof(DSP, m_instructions) + 8 == offsetof(DSP, m_cycles));
	static_assert(offsetof(DSP, m_cycles) + 8 == offsetof(DSP, m_processingMode));
	static_assert(offsetof(DSP, m_processingMode) + 8 == offsetof(DSP, m_currentExecFunc));
	static_assert(offsetof(DSP, m_currentExecFunc) + 8 == offsetof(DSP, m_runFuncs));
	static_assert(offsetof(DSP, m_runFuncs) + 8 == offsetof(DSP, m_ccrAb));
	static_assert(offsetof(DSP, m_ccrAb) + 8 == offsetof(DSP, m_ccrLastResult));
	static_assert(offsetof(DSP, m_ccrLastResult) + 8 == offsetof(DSP, m_ccrDirty));
#pragma GCC diagnostic pop

	namespace
	{
		constexpr TWord kAddrIPRC = 0xffffff;
		constexpr TWord kAddrIPRP = 0xfffffe;

		constexpr uint32_t kSrInterruptMask = srMask(SRB_I0) | srMask(SRB_I1);
		constexpr uint32_t kMinWaitInstructions = 32;

		// Rows are only ever added, each published by the count after it is complete, so that the lookup every
		// core's construction makes takes no lock; registration (once per pair of types) does.
		struct ExecFuncRow
		{
			const std::type_info* typeA = nullptr;
			const std::type_info* typeB = nullptr;
			std::atomic<TExecFunc> func{nullptr};
		};

		constexpr size_t kMaxExecFuncRows = 64;

		struct ExecFuncTable
		{
			std::array<ExecFuncRow, kMaxExecFuncRows> rows;
			std::atomic<size_t> count{0};
			std::mutex registering;

			ExecFuncTable()
			{
				rows[0].typeA = &typeid(PeripheralsNop);
				rows[0].typeB = &typeid(PeripheralsNop);
				rows[0].func.store(&dspExecPeripherals<PeripheralsNop, PeripheralsNop>, std::memory_order_relaxed);
				count.store(1, std::memory_order_release);
			}
		};

		ExecFuncTable& execFuncTable()
		{
			static ExecFuncTable table;
			return table;
		}

		ExecFuncRow* findExecFuncRow(ExecFuncTable& _table, const std::type_info& _a, const std::type_info& _b)
		{
			const size_t count = _table.count.load(std::memory_order_acquire);
			for(size_t i = 0; i < count; ++i)
			{
				auto& row = _table.rows[i];
				if(*row.typeA == _a && *row.typeB == _b)
					return &row;
			}
			return nullptr;
		}

		TExecFunc chooseDefaultExecFunc(const IPeripherals* _pA, const IPeripherals* _pB)
		{
			const TExecFunc f = findExecPeripheralsFunc(_pA, _pB);
			if(f)
				return f;
			LOG("No tick function for this pair of peripheral sets, the core cannot be built");
			throw std::invalid_argument("DSP: the pair of peripheral sets has no tick function");
		}
	}

	TExecFunc findExecPeripheralsFunc(const IPeripherals* _pA, const IPeripherals* _pB)
	{
		if(!_pA || !_pB)
			return nullptr;
		const auto* row = findExecFuncRow(execFuncTable(), typeid(*_pA), typeid(*_pB));
		return row ? row->func.load(std::memory_order_acquire) : nullptr;
	}

	void registerExecPeripheralsFunc(const std::type_info& _typeA, const std::type_info& _typeB, const TExecFunc _func)
	{
		auto& table = execFuncTable();
		std::lock_guard lock(table.registering);
		if(auto* row = findExecFuncRow(table, _typeA, _typeB))
		{
			row->func.store(_func, std::memory_order_release);
			return;
		}
		const size_t count = table.count.load(std::memory_order_relaxed);
		if(count == kMaxExecFuncRows)
		{
			LOG("Too many pairs of peripheral set types, the tick function of " << _typeA.name() << " and " << _typeB.name() << " is not registered");
			return;
		}
		auto& row = table.rows[count];
		row.typeA = &_typeA;
		row.typeB = &_typeB;
		row.func.store(_func, std::memory_order_relaxed);
		table.count.store(count + 1, std::memory_order_release);
	}

	void nativeDebugBreak()
	{
	}

	void dspExecInterrupts(DSP& _dsp)
	{
		_dsp.execInterrupts();
	}

	void dspExecDefaultPreventInterrupt(DSP& _dsp)
	{
		// a REP as the first word after a fast interrupt's vector ran past the two words that go without a tick
		if(_dsp.m_instructions >= _dsp.m_serviceAfterVector)
			_dsp.m_defaultExecFunc(_dsp);
		// after a long interrupt's RTI only this step's word goes without one
		else if(_dsp.m_serviceAfterVector == UINT64_MAX)
			_dsp.m_serviceAfterVector = _dsp.m_instructions + 1;
		_dsp.m_processingMode = DSP::Default;
		_dsp.m_currentExecFunc = _dsp.hasPendingInterrupts() ? &dspExecInterrupts : _dsp.m_defaultExecFunc;
	}

	void dspExecNop(DSP&)
	{
	}

	DSP::DSP(Memory& _memory, IPeripherals* _pA, IPeripherals* _pB)
		: m_memory(_memory)
		, m_periph{_pA, _pB}
		, m_defaultExecFunc(chooseDefaultExecFunc(_pA, _pB))
		, m_jit(createJit(*this))
		, m_jitStep(&jitStepEntry(*m_jit))
		, m_currentExecFunc(m_defaultExecFunc)
		, m_disasm(m_opcodes)
	{
		m_cache.reset();

		m_memory.setDSP(this);
		m_disasm.addSymbols(m_memory);

		_pA->setDSP(this);
		_pB->setDSP(this);
		_pA->setSymbols(m_disasm);
		_pB->setSymbols(m_disasm);

		m_opcodeCache.assign(m_memory.size(MemArea_P), OpcodeCacheEntry{&DSP::op_ResolveCache, nullptr, nullptr});

		resetHW();
	}

	DSP::~DSP()
	{
		if(m_memory.getDSP() == this)
			m_memory.setDSP(nullptr);
	}

	void DSP::resetHW()
	{
		m_periph[0]->reset();
		if(m_periph[1] != m_periph[0])
			m_periph[1]->reset();

		m_regs.m.fill(0xffffff);
		m_regs.mMask.fill(0xffffff);
		m_regs.r.fill(0);
		m_regs.n.fill(0);
		m_regs.mModulo.fill(0);

		m_periph[0]->write(kAddrIPRC, 0);
		m_periph[0]->write(kAddrIPRP, 0);

		m_regs.sp = 0;
		m_regs.sc = 0;
		m_regs.sz = 0xbadbad;
		// I1:I0 and CP1:CP0 set; C, V, Z, N, S0, S1, SC, DM, LF, FV, SA, CE, SM, RM cleared
		m_regs.sr = (m_regs.sr & 0xff0410f0) | 0xc00300;
		m_ccrDirty = 0;

		m_cache.reset();

		m_regs.vba = 0;
		m_regs.omr = 0;
		m_regs.pc = 0;
		m_instructions = 0;
		m_cycles = 0;
		m_serviceAfterVector = 0;
		m_repEndedAt = UINT64_MAX;
		m_firstPendingAt = UINT64_MAX;
		m_waiting = false;
		m_suspendedLoops = 0;
		m_scMoved = 0;
		m_suspended.fill({kScAtResume, kEndNotReached});

		jitResetHW(*m_jit);
	}

	void DSP::runVector(const TWord _vector)
	{
		if(m_interpreting)
			runVectorInterpreted(_vector);
		else if(_vector < m_runFuncCount)
			runJit(_vector);
	}

	void DSP::execInterrupts()
	{
		if(!hasPendingInterrupts())
		{
			m_currentExecFunc = m_defaultExecFunc;
			m_defaultExecFunc(*this);
			return;
		}

		const uint32_t v = getPendingInterrupt(0);

		if(v >= kFirstInterruptFuncId)
		{
			const uint32_t index = v - kFirstInterruptFuncId;
			if(index < m_interruptFuncs.size() && m_interruptFuncs[index])
				m_interruptFuncs[index]();
			else
				LOG("No interrupt function registered for id " << v << ", ignored");

			m_processingMode = Default;
			++m_pendingRead;
			m_currentExecFunc = hasPendingInterrupts() ? &dspExecInterrupts : m_defaultExecFunc;
			return;
		}

		if(isFirstPendingInterruptMasked())
		{
			// masked: it stays pending, the peripherals tick as usual
			m_defaultExecFunc(*this);
			return;
		}

		serveBeforeVector();

		m_processingMode = FastInterrupt;
		++m_pendingRead;
		m_currentInstrAddress = v;
		const TWord pc = m_regs.pc;

		runVector(v);

		if(m_processingMode == LongInterrupt)
		{
			// the step after its RTI goes without a tick
			m_serviceAfterVector = UINT64_MAX;
			if(!m_interpreting)
				jitCheckModeChange(*m_jit);
			return;
		}

		m_processingMode = DefaultPreventInterrupt;
		m_currentExecFunc = &dspExecDefaultPreventInterrupt;
		m_regs.pc = pc;
		m_serviceAfterVector = m_instructions + 2;
	}

	void DSP::serveBeforeVector()
	{
		// none pending when the last step ended, raised at its count since; the interpreter ticked before that
		// step's last word unless it was a REP's repetition or one of the words after a vector that go without one
		if(m_interpreting || m_firstPendingAt != m_instructions || !m_instructions || m_repEndedAt == m_instructions ||
			m_instructions - 1 < m_serviceAfterVector)
			return;
		--m_instructions;
		m_defaultExecFunc(*this);
		++m_instructions;
	}

	bool DSP::mayServeWithinBlock() const
	{
		// the block of the step after the vector runs with the default exec function already, its first word
		// still without a tick
		return (m_currentExecFunc == m_defaultExecFunc || m_currentExecFunc == &dspExecDefaultPreventInterrupt) &&
			m_instructions >= m_serviceAfterVector;
	}

	void DSP::serveWithinStep()
	{
		if(mayServeWithinBlock())
		{
			m_defaultExecFunc(*this);
			return;
		}
		if(m_currentExecFunc == &dspExecInterrupts && m_processingMode == Default && isFirstPendingInterruptMasked())
			m_defaultExecFunc(*this);
	}

	bool DSP::isFirstPendingInterruptMasked() const
	{
		if(!hasPendingInterrupts())
			return false;
		const uint32_t v = getPendingInterrupt(0);
		return v >= kFirstMaskableVector && v < kFirstInterruptFuncId && (m_regs.sr & kSrInterruptMask) == kSrInterruptMask;
	}

	void DSP::pushPendingInterrupt(const uint32_t _vector)
	{
		if(!hasPendingInterrupts())
			m_firstPendingAt = m_instructions;
		m_pendingInterrupts[m_pendingWrite & (kPendingQueueSize - 1)] = _vector;
		++m_pendingWrite;
		if(m_currentExecFunc == m_defaultExecFunc)
			m_currentExecFunc = &dspExecInterrupts;
	}

	bool DSP::injectInterrupt(const uint32_t _vector)
	{
		const uint64_t pending = getPendingInterruptCount();

		// a masked maskable interrupt is queued only once however often it is raised
		if(_vector >= kFirstMaskableVector && _vector < kFirstInterruptFuncId &&
			(m_regs.sr & kSrInterruptMask) == kSrInterruptMask && pending)
		{
			const uint64_t count = std::min<uint64_t>(pending, kPendingQueueSize);
			for(uint64_t i = 0; i < count; ++i)
			{
				if(getPendingInterrupt(i) == _vector)
					return true;
			}
		}

		if(pending >= kPendingQueueSize)
		{
			LOG("Interrupt queue full, dropped interrupt " << HEX(_vector));
			return false;
		}

		pushPendingInterrupt(_vector);
		return true;
	}

	void DSP::injectExternalInterrupt(const uint32_t _vector)
	{
		const uint64_t w = m_externalWrite.load(std::memory_order_relaxed);
		while(w - m_externalRead.load(std::memory_order_acquire) >= kExternalQueueSize)
			sched_yield();

		m_externalInterrupts[w & (kExternalQueueSize - 1)] = _vector;
		m_externalWrite.store(w + 1, std::memory_order_release);
	}

	void DSP::transferExternalInterrupts()
	{
		uint64_t r = m_externalRead.load(std::memory_order_relaxed);
		const uint64_t w = m_externalWrite.load(std::memory_order_acquire);

		// the rest stays for a later tick; this also keeps the pending queue far from full
		while(r != w && getPendingInterruptCount() < kExternalQueueSize)
		{
			pushPendingInterrupt(m_externalInterrupts[r & (kExternalQueueSize - 1)]);
			++r;
			m_externalRead.store(r, std::memory_order_release);
		}
	}

	uint32_t DSP::registerInterruptFunc(std::function<void()> _func)
	{
		m_interruptFuncs.push_back(std::move(_func));
		return kFirstInterruptFuncId + static_cast<uint32_t>(m_interruptFuncs.size() - 1);
	}

	void DSP::setExternalBus(IExternalBus* _bus)
	{
		m_externalBus = _bus;
		if(!_bus)
			m_busSize = 0;
	}

	void DSP::setExternalBusRange(const TWord _start, const TWord _end)
	{
		m_busStart = _start;
		m_busSize = m_externalBus && _end > _start ? _end - _start : 0;
	}

	TWord DSP::externalBusRead(const TWord _address)
	{
		if(!m_externalBus) [[unlikely]]
		{
			if(!m_busMissingLogged)
				LOG("External bus read at " << HEX(_address) << " without a handler, reads 0");
			m_busMissingLogged = true;
			return 0;
		}
		return m_externalBus->read(_address) & 0xffffff;
	}

	void DSP::externalBusWrite(const TWord _address, const TWord _value)
	{
		if(!m_externalBus) [[unlikely]]
		{
			if(!m_busMissingLogged)
				LOG("External bus write at " << HEX(_address) << " without a handler, dropped");
			m_busMissingLogged = true;
			return;
		}
		m_externalBus->write(_address, _value & 0xffffff);
	}

	bool DSP::memWrite(const EMemArea _area, const TWord _address, const TWord _value)
	{
		EMemArea area = _area;
		return m_memory.dspWrite(area, _address, _value);
	}

	bool DSP::memWriteP(const TWord _address, const TWord _value)
	{
		const bool cached = _address < m_opcodeCache.size();
		const TWord old = cached ? m_memory.get(MemArea_P, _address) : 0;

		EMemArea area = MemArea_P;
		const bool res = m_memory.dspWrite(area, _address, _value);

		if(cached && old != (_value & 0xffffff))
			clearOpcodeCache(_address);
		return res;
	}

	void DSP::clearOpcodeCache(const TWord _address)
	{
		resetOpcodeCacheEntries(_address);
		jitNotifyProgramMemWrite(*m_jit, _address);
		m_jitCodeDropped = 1;
	}

	void DSP::notifyProgramMemWrite(const TWord _address)
	{
		resetOpcodeCacheEntries(_address);
	}

	void DSP::resetOpcodeCacheEntry(const TWord _address)
	{
		if(_address < m_opcodeCache.size())
		{
			m_opcodeCache[_address].op = &DSP::op_ResolveCache;
			m_opcodeCache[_address].call = &DSP::callResolveCache;
			m_opcodeCache[_address].repeat = OpcodeCacheEntry::Repeat::Unknown;
		}
	}

	void DSP::resetOpcodeCacheEntries(const TWord _address)
	{
		resetOpcodeCacheEntry(_address);

		const auto& mirrors = m_memory.getMirrors();

		// the external address behind an internal alias
		TWord external = _address;
		for(const auto& m : mirrors)
		{
			if(_address >= m.first && _address < m.first + m.count)
			{
				external = _address - m.first + m.target;
				resetOpcodeCacheEntry(external);
				break;
			}
		}

		// every internal alias of that external address
		for(const auto& m : mirrors)
		{
			if(external >= m.target && external < m.target + m.count)
			{
				const TWord alias = external - m.target + m.first;
				if(alias != _address)
					resetOpcodeCacheEntry(alias);
			}
		}
	}

	void DSP::op_Debug(unsigned int)
	{
		LOG("Entering DEBUG mode");
		if(m_debugger)
			m_debugger->onDebug(*this);
		else
			nativeDebugBreak();
	}

	bool DSP::waitForInterrupt()
	{
		// jump from one peripheral event to the next instead of spinning instruction by instruction
		for(uint32_t round = 0; !hasPendingInterrupts(); ++round)
		{
			if(round == kWaitRoundsMax)
			{
				m_waiting = true;
				return false;
			}

			const uint64_t next = m_periph[0]->getNextServiceTime();
			const uint64_t d = next > m_instructions ? std::max<uint64_t>(next - m_instructions, kMinWaitInstructions) : kMinWaitInstructions;
			m_instructions += d;
			m_cycles += d;
			m_defaultExecFunc(*this);
		}

		m_waiting = false;
		m_currentExecFunc = &dspExecInterrupts;
		return true;
	}

	void DSP::op_Wait(unsigned int)
	{
		if(waitForInterrupt())
			return;

		// Nothing raised an interrupt yet: control goes back to the step loop while the DSP stays in its
		// wait, so the interpreter executes the WAIT again at its next step.
		if(m_interpreting)
			m_regs.pc = m_currentInstrAddress;
	}

	void DSP::op_Reset(unsigned int)
	{
		m_periph[0]->reset();
		if(m_periph[1] != m_periph[0])
			m_periph[1]->reset();
	}

	void DSP::op_Pfree(unsigned int)
	{
		m_cache.pfree();
	}

	void DSP::op_Pflushun(unsigned int)
	{
		m_cache.pflushun();
	}

	void DSP::cachePlock(const TWord _address)
	{
		m_cache.plock(_address);
	}
}
