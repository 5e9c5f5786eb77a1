#include "dsp56k/jit/jitmem.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"

namespace dsp56k
{
	using namespace asmjit;

	struct Jitmem::ConstantBase
	{
		std::optional<RegGP> temp;
		std::optional<DspRegLock> views;
	};

	bool Jitmem::hasViews() const
	{
		return m_block.dsp().memory().hasMmuBuffer() && !jitTestSeams().forcePlainMemory;
	}

	int64_t Jitmem::pointerOffset(const void* _a, const void* _b)
	{
		const int64_t d = reinterpret_cast<const char*>(_a) - reinterpret_cast<const char*>(_b);
		return d >= INT32_MIN && d <= INT32_MAX ? d : 0;
	}

	namespace
	{
		// The first address of an area that the views do not back with the DSP's own memory: X and Y words
		// from the external start on are P words.
		TWord viewLimit(const Memory& _mem, const EMemArea _area)
		{
			const TWord ext = _mem.getExternalMemAddress();
			if(!ext || _area == MemArea_P)
				return _mem.size(_area);
			return std::max(_mem.size(MemArea_P), std::min(ext, _mem.size(_area)));
		}
	}

	TWord Jitmem::getViewLimit(const EMemArea _area) const
	{
		return viewLimit(m_block.dsp().memory(), _area);
	}

	const uint8_t* Jitmem::storeTable(const EMemArea _area, const bool _isRead) const
	{
		return _isRead || _area == MemArea_P ? nullptr : m_block.dsp().memory().getStoreTable();
	}

	void Jitmem::emitWriteOverCode(const EMemArea _area, const CallArg& _addr, const x86::Gpd& _value, const Label& _back) const
	{
		// out of line, with the host stack of the store: a REP's host loop may have pushed
		auto& a = m_block.asm_();
		auto& stack = m_block.stack();
		const Label over = a.newLabel();
		a.jne(over);
		m_block.addDeferred([this, &a, &stack, over, _back, area = static_cast<uint32_t>(_area), addr = _addr, value = _value, offset = stack.getStackOffset(), word = m_block.wordPosition()]
		{
			a.bind(over);
			m_block.setWordPosition(word);
			const uint32_t saved = stack.getStackOffset();
			stack.setStackOffset(offset);
			callPreserving(reinterpret_cast<const void*>(&jitWriteOverCode), {area, addr, value}, true);
			stack.setStackOffset(saved);
			a.jmp(_back);
		});
	}

	template<typename Access> void Jitmem::access(const EMemArea _area, const x86::Gpd& _addr, const bool _isRead, const x86::Gpd& _dst, Access&& _op, const std::function<void()>& _beyond, const bool _inside, const uint32_t _words) const
	{
		auto& a = m_block.asm_();
		if(!_isRead && m_block.config().memoryWritesThroughCall)
		{
			writeThroughCall(_area, _addr, _dst, _words);
			return;
		}
		const auto& mem = m_block.dsp().memory();
		RegGP base(m_block.temps());
		const uint8_t* table = storeTable(_area, _isRead);
		if(table)
			++m_storeSites;

		if(hasViews())
		{
			// an address above the memory reads 0 and drops the write, as the interpreter does; the views would
			// give whatever lies there. The test is taken out of line, so the common path pays a compare.
			const TWord limit = viewLimit(mem, _area);
			const Label outside = a.newLabel();
			const Label inside = a.newLabel();

			// the views lie in one reservation: one base register serves every area, but only where the pool
			// already holds it (a loop body loads it at its start): a first load here could sit on one side of a
			// caller's branch and be missing on the other
			const TWord* area = mem.getMemAreaPtr(_area);
			const auto off = pointerOffset(area, mem.getMemAreaPtr(MemArea_X));
			std::optional<DspRegLock> views;
			if((off || _area == MemArea_X) && m_block.regs().isInUse(DspMemBase))
				views.emplace(m_block.regs(), DspMemBase, true, false);
			const x86::Gpq b = views ? views->r64() : base.r64();
			const TWord* bAddress = views ? mem.getMemAreaPtr(MemArea_X) : area;
			if(!views)
				a.mov(base.r64(), imm(reinterpret_cast<uint64_t>(area)));

			if(!_inside)
			{
				if(table)
				{
					// a store is plain where the table says so: not over code in the words X and Y share with P,
					// not at or above the views' end; the compare takes the place of the range check
					const auto tableOff = pointerOffset(table, bAddress);
					if(!tableOff)
						throw std::runtime_error("store table out of reach of the memory views");
					a.cmp(x86::byte_ptr(b, _addr.r64(), 0, static_cast<int32_t>(tableOff)), Memory::kStorePlain);
					a.jne(outside);
				}
				else
				{
					a.cmp(_addr, limit);
					a.jae(outside);
				}
				m_block.addDeferred([this, &a, &block = m_block, outside, inside, dst = _dst, addr = _addr, area = _area, read = _isRead, beyond = _beyond, word = m_block.wordPosition(), shared = table != nullptr, offset = m_block.stack().getStackOffset(), pending = m_block.pendingCounts()]
				{
					a.bind(outside);
					block.setWordPosition(word);
					block.setPendingCounts(pending);
					if(shared)
					{
						// the flags of the table's compare: 0, below 1, at and above the views' end, 2 a word that
						// code was made from
						const Label beyondViews = a.newLabel();
						a.jb(beyondViews);
						auto& stack = block.stack();
						const uint32_t saved = stack.getStackOffset();
						stack.setStackOffset(offset);
						callPreserving(reinterpret_cast<const void*>(&jitWriteOverCode), {static_cast<uint32_t>(area), addr, dst}, true);
						stack.setStackOffset(saved);
						a.jmp(inside);
						a.bind(beyondViews);
					}
					if(beyond)
						beyond();
					else if(read)
						a.xor_(dst, dst);
					a.jmp(inside);
				});
			}
			const auto opOff = (views ? off : 0) + int64_t(_words) * sizeof(TWord);
			_op(x86::dword_ptr(b, _addr.r64(), 2, static_cast<int32_t>(opOff)));
			a.bind(inside);
			return;
		}

		const Label skip = a.newLabel();
		const Label done = a.newLabel();
		const TWord ext = mem.getExternalMemAddress();

		// a store over a word that code was made from goes out of line; _storeArea is where it stores
		const auto testCode = [&](const EMemArea _storeArea)
		{
			if(!table)
				return;
			a.mov(base.r64(), imm(reinterpret_cast<uint64_t>(table)));
			a.cmp(x86::byte_ptr(base.r64(), _addr.r64()), Memory::kStorePlain);
			emitWriteOverCode(_storeArea, _addr, _dst, done);
		};

		if(ext && _area != MemArea_P)
		{
			// external X and Y words are the P words in this layout
			const Label internal = a.newLabel();
			a.cmp(_addr, ext);
			a.jb(internal);
			a.cmp(_addr, mem.size(MemArea_P));
			a.jae(skip);
			testCode(MemArea_P);
			a.mov(base.r64(), imm(reinterpret_cast<uint64_t>(mem.getMemAreaPtr(MemArea_P))));
			_op(x86::dword_ptr(base.r64(), _addr.r64(), 2));
			a.jmp(done);
			a.bind(internal);
		}

		a.cmp(_addr, mem.size(_area));
		a.jae(skip);
		if(table && mem.getSharedStart() < ext)
		{
			// internal words that mirror external ones (host views with the plain code)
			const Label plain = a.newLabel();
			a.cmp(_addr, mem.getSharedStart());
			a.jb(plain);
			testCode(_area);
			a.bind(plain);
		}
		a.mov(base.r64(), imm(reinterpret_cast<uint64_t>(mem.getMemAreaPtr(_area))));
		_op(x86::dword_ptr(base.r64(), _addr.r64(), 2));
		a.jmp(done);
		a.bind(skip);
		// a skipped read yields 0, never a stale register
		if(_isRead)
			a.xor_(_dst, _dst);
		a.bind(done);
	}

	void Jitmem::readDspMemory(const x86::Gpd& _dst, const EMemArea _area, const x86::Gpd& _addr) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, true, _dst, [&](const x86::Mem& _m) { a.mov(_dst, _m); });
	}

	void Jitmem::writeDspMemory(const EMemArea _area, const x86::Gpd& _addr, const x86::Gpd& _value) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, false, _value, [&](const x86::Mem& _m) { a.mov(_m, _value); });
	}

	void Jitmem::readDspMemoryInside(const x86::Gpd& _dst, const EMemArea _area, const x86::Gpd& _addr, const uint32_t _words) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, true, _dst, [&](const x86::Mem& _m) { a.mov(_dst, _m); }, {}, true, _words);
	}

	void Jitmem::readDspMemoryPairInside(const x86::Gpq& _dst, const EMemArea _area, const x86::Gpd& _addr, const uint32_t _words) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, true, _dst.r32(), [&](const x86::Mem& _m)
		{
			x86::Mem m = _m;
			m.addOffset(-int64_t(sizeof(TWord)));
			m.setSize(8);
			a.mov(_dst, m);
		}, {}, true, _words);
	}

	void Jitmem::writeDspMemoryInside(const EMemArea _area, const x86::Gpd& _addr, const x86::Gpd& _value, const uint32_t _words) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, false, _value, [&](const x86::Mem& _m) { a.mov(_m, _value); }, {}, true, _words);
	}

	void Jitmem::readDspMemory(const x86::Gpd& _dst, const EMemArea _area, const x86::Gpd& _addr, const std::function<void()>& _beyond) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, true, _dst, [&](const x86::Mem& _m) { a.mov(_dst, _m); }, _beyond);
	}

	void Jitmem::writeDspMemory(const EMemArea _area, const x86::Gpd& _addr, const x86::Gpd& _value, const std::function<void()>& _beyond) const
	{
		auto& a = m_block.asm_();
		access(_area, _addr, false, _value, [&](const x86::Mem& _m) { a.mov(_m, _value); }, _beyond);
	}

	namespace
	{
		// The caller-saved host registers, pushed in this order around a preserving call when they hold something.
		const x86::Gpq g_callerSaved[] = {x86::rax, x86::rcx, x86::rdx, x86::rsi, x86::rdi, x86::r8, x86::r9, x86::r10, x86::r11};
		constexpr uint32_t kCallerSavedCount = sizeof(g_callerSaved) / sizeof(g_callerSaved[0]);

		// The registers pushed around one call, the first pushed first.
		struct SavedRegisters
		{
			x86::Gpq regs[kCallerSavedCount];
			uint32_t count = 0;

			// the register's copy on the host stack, relative to rsp after the pushes; -1 when it is not saved
			int32_t slot(const x86::Gp& _reg) const
			{
				for(uint32_t i = 0; i < count; ++i)
				{
					if(regs[i].id() == _reg.id())
						return static_cast<int32_t>(8 * (count - 1 - i));
				}
				return -1;
			}
		};
	}

	void Jitmem::readDspMemory(const x86::Gpd& _dst, const EMemArea _area, const TWord _addr) const
	{
		auto& a = m_block.asm_();
		const auto& mem = m_block.dsp().memory();
		EMemArea area = _area;
		TWord addr = _addr;
		if(!hasViews())
		{
			const TWord ext = mem.getExternalMemAddress();
			if(ext && _area != MemArea_P && _addr >= ext)
				area = MemArea_P;
			if(addr >= mem.size(area))
			{
				a.xor_(_dst, _dst);
				return;
			}
		}
		else if(addr >= viewLimit(mem, area))
		{
			a.xor_(_dst, _dst);
			return;
		}
		ConstantBase base;
		a.mov(_dst, constantOperand(mem.getMemAreaPtr(area) + addr, 4, base));
		// a load into the base register itself leaves nothing to reuse
		if(!base.temp || base.temp->r64().id() != _dst.id())
			noteConstantAccess(base);
	}

	void Jitmem::writeThroughCall(const EMemArea _area, const CallArg& _addr, const x86::Gpd& _value, const uint32_t _words) const
	{
		if(_words && _addr.isReg)
		{
			RegGP addr(m_block.temps());
			m_block.asm_().lea(addr.r32(), x86::ptr(_addr.reg.r64(), static_cast<int32_t>(_words)));
			callPreserving(reinterpret_cast<const void*>(&callDSPMemWrite), {static_cast<uint32_t>(_area), addr.r32(), _value}, true);
			return;
		}
		callPreserving(reinterpret_cast<const void*>(&callDSPMemWrite), {static_cast<uint32_t>(_area), _addr, _value}, true);
	}

	void Jitmem::writeDspMemory(const EMemArea _area, const TWord _addr, const x86::Gpd& _value) const
	{
		if(m_block.config().memoryWritesThroughCall)
		{
			writeThroughCall(_area, _addr, _value, 0);
			return;
		}
		auto& a = m_block.asm_();
		const auto& mem = m_block.dsp().memory();
		EMemArea area = _area;
		if(!hasViews())
		{
			const TWord ext = mem.getExternalMemAddress();
			if(ext && _area != MemArea_P && _addr >= ext)
				area = MemArea_P;
			if(_addr >= mem.size(area))
				return;
		}
		else if(_addr >= viewLimit(mem, area))
		{
			return;
		}
		const uint8_t* table = storeTable(_area, false);
		Label done;
		if(table && mem.isSharedWithP(_addr))
		{
			// the one word that P shares: its table byte, known only at run time
			++m_storeSites;
			done = a.newLabel();
			ConstantBase byte;
			a.cmp(constantOperand(table + _addr, 1, byte), Memory::kStorePlain);
			emitWriteOverCode(area, CallArg(_addr), _value, done);
		}
		ConstantBase base;
		a.mov(constantOperand(mem.getMemAreaPtr(area) + _addr, 4, base), _value);
		if(done.isValid())
			a.bind(done);
		else
			noteConstantAccess(base);
	}

	bool Jitmem::hasExternalBus() const
	{
		const auto& c = m_block.config();
		return c.externalBusEnd > c.externalBusStart;
	}

	bool Jitmem::isExternalBusAddress(const TWord _addr) const
	{
		const auto& c = m_block.config();
		return _addr >= c.externalBusStart && _addr < c.externalBusEnd;
	}

	void Jitmem::readExternalBus(const x86::Gpd& _dst, const TWord _addr) const
	{
		m_block.flushBeforePeripheralCall();
		call(reinterpret_cast<const void*>(&callDSPExternalBusRead), {_addr}, &_dst, true, true, nullptr, false, false);
	}

	void Jitmem::readExternalBus(const x86::Gpd& _dst, const x86::Gpd& _addr) const
	{
		call(reinterpret_cast<const void*>(&callDSPExternalBusRead), {_addr}, &_dst, true, true, nullptr, false, false);
	}

	void Jitmem::writeExternalBus(const TWord _addr, const x86::Gpd& _value) const
	{
		m_block.flushBeforePeripheralCall();
		call(reinterpret_cast<const void*>(&callDSPExternalBusWrite), {_addr, _value}, nullptr, true, true, nullptr, true, false);
	}

	void Jitmem::writeExternalBus(const x86::Gpd& _addr, const x86::Gpd& _value) const
	{
		call(reinterpret_cast<const void*>(&callDSPExternalBusWrite), {_addr, _value}, nullptr, true, true, nullptr, true, false);
	}

	void Jitmem::emitExternalBusTest(const x86::Gpd& _addr, const x86::Gpd& _scratch, const Label& _outside) const
	{
		auto& a = m_block.asm_();
		const auto& c = m_block.config();
		a.mov(_scratch, _addr);
		if(c.externalBusStart)
			a.sub(_scratch, c.externalBusStart);
		a.cmp(_scratch, c.externalBusEnd - c.externalBusStart);
		a.jae(_outside);
	}

	x86::Mem Jitmem::hostWord(const TWord* _p, const x86::Gpq& _base) const
	{
		if(const auto off = pointerOffset(_p, &m_block.dsp().regs()))
			return x86::dword_ptr(jitregs::regDspPtr, static_cast<int32_t>(off));
		m_block.asm_().mov(_base, imm(reinterpret_cast<uint64_t>(_p)));
		return x86::dword_ptr(_base);
	}

	x86::Mem Jitmem::constantOperand(const void* _p, const uint32_t _size, ConstantBase& _base) const
	{
		auto& a = m_block.asm_();
		const auto at = [&](const x86::Gpq& _reg, const int64_t _off) { return x86::ptr(_reg, static_cast<int32_t>(_off), _size); };
		if(const auto off = pointerOffset(_p, &m_block.dsp().regs()))
			return at(jitregs::regDspPtr, off);
		const auto& mem = m_block.dsp().memory();
		if(hasViews() && m_block.regs().isInUse(DspMemBase))
		{
			const TWord* views = mem.getMemAreaPtr(MemArea_X);
			if(const auto off = pointerOffset(_p, views); off || _p == views)
			{
				_base.views.emplace(m_block.regs(), DspMemBase, true, false);
				return at(_base.views->r64(), off);
			}
		}
		if(m_lastBase.access && m_lastBase.access == a.cursor() && !m_block.temps().isTaken(m_lastBase.reg))
		{
			if(const auto off = pointerOffset(_p, m_lastBase.address); off || _p == m_lastBase.address)
			{
				_base.temp.emplace(m_block.temps(), m_lastBase.reg);
				return at(_base.temp->r64(), off);
			}
		}
		_base.temp.emplace(m_block.temps());
		a.mov(_base.temp->r64(), imm(reinterpret_cast<uint64_t>(_p)));
		m_lastBase = {_p, _base.temp->r64(), nullptr};
		return at(_base.temp->r64(), 0);
	}

	void Jitmem::noteConstantAccess(const ConstantBase& _base) const
	{
		m_lastBase.access = _base.temp && _base.temp->r64() == m_lastBase.reg ? m_block.asm_().cursor() : nullptr;
	}

	void Jitmem::readPeriph(const x86::Gpd& _dst, const EMemArea _area, const TWord _addr, const Instruction _inst) const
	{
		auto& a = m_block.asm_();
		const uint32_t side = _area == MemArea_Y ? 1 : 0;
		const PeripheralRoute route = m_block.dsp().getPeriph(side)->readRoute(_addr | 0xff0000, _inst);
		if(route.isStorage())
		{
			// what the register holds is only as recent as the last service
			if(m_block.servicesPeripherals())
			{
				m_block.flushBeforePeripheralCall();
				execPeripheralsWithinBlock(_dst.r64());
			}
			a.mov(_dst, hostWord(route.storage, _dst.r64()));
			a.and_(_dst, 0xffffff);
			return;
		}
		m_block.flushBeforePeripheralCall();
		if(route.read)
		{
			call(reinterpret_cast<const void*>(route.read), {route.arg, static_cast<uint32_t>(_inst)}, &_dst, true, true, route.object, true);
			return;
		}
		call(reinterpret_cast<const void*>(&callDSPMemReadPeriph), {side, _addr, static_cast<uint32_t>(_inst)}, &_dst, true, true);
	}

	void Jitmem::readPeriph(const x86::Gpd& _dst, const EMemArea _area, const x86::Gpd& _addr, const Instruction _inst) const
	{
		const uint32_t side = _area == MemArea_Y ? 1 : 0;
		call(reinterpret_cast<const void*>(&callDSPMemReadPeriph), {side, _addr, static_cast<uint32_t>(_inst)}, &_dst, true, true);
	}

	void Jitmem::writePeriph(const EMemArea _area, const TWord _addr, const x86::Gpd& _value) const
	{
		auto& a = m_block.asm_();
		const uint32_t side = _area == MemArea_Y ? 1 : 0;
		const PeripheralRoute route = m_block.dsp().getPeriph(side)->writeRoute(_addr | 0xff0000);
		if(route.isStorage())
		{
			// the service runs first, as the interpreter's tick does before its write: a device due now sees the
			// old word
			RegGP word(m_block.temps());
			if(m_block.servicesPeripherals())
			{
				m_block.flushBeforePeripheralCall();
				execPeripheralsWithinBlock(word.r64());
			}
			a.mov(word.r32(), _value);
			a.and_(word.r32(), 0xffffff);
			if(pointerOffset(route.storage, &m_block.dsp().regs()))
			{
				a.mov(hostWord(route.storage, word.r64()), word.r32());
			}
			else
			{
				RegGP base(m_block.temps());
				a.mov(hostWord(route.storage, base.r64()), word.r32());
			}
			return;
		}
		m_block.flushBeforePeripheralCall();
		if(route.write)
		{
			call(reinterpret_cast<const void*>(route.write), {route.arg, _value}, nullptr, true, true, route.object, true);
			return;
		}
		call(reinterpret_cast<const void*>(&callDSPMemWritePeriph), {side, _addr, _value}, nullptr, true, true);
	}

	void Jitmem::writePeriph(const EMemArea _area, const x86::Gpd& _addr, const x86::Gpd& _value) const
	{
		const uint32_t side = _area == MemArea_Y ? 1 : 0;
		call(reinterpret_cast<const void*>(&callDSPMemWritePeriph), {side, _addr, _value}, nullptr, true, true);
	}

	void Jitmem::emitPeripheralsDueTest(const Label& _skip, const x86::Gpq& _scratch) const
	{
		auto& a = m_block.asm_();
		auto& dsp = m_block.dsp();
		const uint64_t* next = dsp.getPeriph(0)->getNextServiceTimePtr();
		if(const auto off = pointerOffset(next, &dsp.regs()))
		{
			a.mov(_scratch, x86::qword_ptr(jitregs::regDspPtr, static_cast<int32_t>(off)));
		}
		else
		{
			a.mov(_scratch, imm(reinterpret_cast<uint64_t>(next)));
			a.mov(_scratch, x86::qword_ptr(_scratch));
		}
		a.cmp(m_block.dspPtr(&dsp.m_instructions, 8), _scratch);
		a.jb(_skip);
		a.mov(_scratch, imm(reinterpret_cast<uint64_t>(&dspExecNop)));
		a.cmp(m_block.dspPtr(&dsp.m_currentExecFunc, 8), _scratch);
		a.je(_skip);
	}

	void Jitmem::execPeripheralsWithinBlock(const x86::Gpq& _scratch) const
	{
		if(!m_block.servicesPeripherals())
			return;
		auto& a = m_block.asm_();
		const Label skip = a.newLabel();
		m_block.noteService();
		emitPeripheralsDueTest(skip, _scratch);
		callPreserving(reinterpret_cast<const void*>(&callDSPExecPeripheralsWithinBlock), {}, true);
		a.bind(skip);
	}

	void Jitmem::serveAsOfLastWord() const
	{
		// due as of the word before the counter's value: the next service time below the counter
		auto& a = m_block.asm_();
		auto& dsp = m_block.dsp();
		const Label skip = a.newLabel();
		const uint64_t* next = dsp.getPeriph(0)->getNextServiceTimePtr();
		if(const auto off = pointerOffset(next, &dsp.regs()))
		{
			a.mov(x86::rax, x86::qword_ptr(jitregs::regDspPtr, static_cast<int32_t>(off)));
		}
		else
		{
			a.mov(x86::rax, imm(reinterpret_cast<uint64_t>(next)));
			a.mov(x86::rax, x86::qword_ptr(x86::rax));
		}
		a.cmp(m_block.dspPtr(&dsp.m_instructions, 8), x86::rax);
		a.jbe(skip);
		m_block.loadDspPointer(x86::rdi);
		m_block.stack().call(reinterpret_cast<const void*>(&jitServeAsOfLastWord));
		a.bind(skip);
	}

	void Jitmem::callPreserving(const void* _func, const std::initializer_list<CallArg> _args, const x86::Gpd& _result, const bool _passDsp) const
	{
		call(_func, _args, &_result, _passDsp);
	}

	void Jitmem::callPreserving(const void* _func, const std::initializer_list<CallArg> _args, const bool _passDsp) const
	{
		call(_func, _args, nullptr, _passDsp);
	}

	void Jitmem::call(const void* _func, const std::initializer_list<CallArg> _args, const x86::Gpd* _result, const bool _passDsp, const bool _peripheral,
		const void* _object, const bool _words24, const bool _service) const
	{
		auto& a = m_block.asm_();
		auto& stack = m_block.stack();
		static const x86::Gpd argRegs[] = {x86::edi, x86::esi, x86::edx, x86::ecx, x86::r8d, x86::r9d};

		// what the pool and the temporaries hold, the arguments and the result; out-of-line code keeps them all
		SavedRegisters saved;
		const auto holds = [&](const x86::Gpq& _r)
		{
			if(m_block.isOutOfLine() || m_block.regs().holdsHost(_r) || m_block.temps().isTaken(_r))
				return true;
			if(_result && _result->id() == _r.id())
				return true;
			for(const auto& arg : _args)
			{
				if(arg.isReg && arg.reg.id() == _r.id())
					return true;
			}
			return false;
		};
		for(const auto& r : g_callerSaved)
		{
			if(!holds(r))
				continue;
			stack.push(r);
			saved.regs[saved.count++] = r;
		}
		// rax and rcx are saved when they hold anything: the correction may use them
		if(_peripheral)
		{
			m_block.countersAroundPeripheralCall(false);
			// the registers are saved already: the service needs no pushes of its own
			if(_service && m_block.servicesPeripherals())
			{
				const Label skip = a.newLabel();
				m_block.noteService();
				emitPeripheralsDueTest(skip, x86::rax);
				m_block.loadDspPointer(x86::rdi);
				stack.call(reinterpret_cast<const void*>(&callDSPExecPeripheralsWithinBlock));
				a.bind(skip);
			}
		}

		// arguments come from the saved copies, so that no argument register overwrites a later source
		uint32_t i = 0;
		if(_object)
		{
			if(const auto off = pointerOffset(_object, &m_block.dsp().regs()))
				a.lea(x86::rdi, x86::ptr(jitregs::regDspPtr, static_cast<int32_t>(off)));
			else
				a.mov(x86::rdi, imm(reinterpret_cast<uint64_t>(_object)));
		}
		else if(_passDsp)
		{
			m_block.loadDspPointer(x86::rdi);
		}
		for(const auto& arg : _args)
		{
			const auto& dst = argRegs[(_passDsp ? 1 : 0) + i++];
			if(!arg.isReg)
			{
				a.mov(dst, _words24 && i == _args.size() ? arg.imm & 0xffffff : arg.imm);
				continue;
			}
			const int32_t slot = saved.slot(arg.reg);
			if(slot >= 0)
				a.mov(dst, x86::dword_ptr(x86::rsp, slot));
			else
				a.mov(dst, arg.reg);
			if(_words24 && i == _args.size())
				a.and_(dst, 0xffffff);
		}

		stack.call(_func);

		if(_result)
		{
			const int32_t slot = saved.slot(*_result);
			if(slot >= 0)
			{
				if(_words24)
					a.and_(x86::eax, 0xffffff);
				else
					a.mov(x86::eax, x86::eax);
				a.mov(x86::qword_ptr(x86::rsp, slot), x86::rax);
			}
			else
			{
				a.mov(*_result, x86::eax);
				if(_words24)
					a.and_(*_result, 0xffffff);
			}
		}
		if(_peripheral)
			m_block.countersAroundPeripheralCall(true);

		for(uint32_t r = saved.count; r-- > 0;)
			stack.pop(saved.regs[r]);
	}
}
