// A DO loop body held whole in one block runs its passes as a native loop. Its entry tests once that the loop
// runs counted and that the address registers it steps stay inside plain memory in all passes (a plain copy of
// the body runs otherwise), loads the carried registers into host registers and counts all passes; the back
// edge is one jump. Passes that wrap no modulo buffer run an unchecked copy of the body, two passes in a row
// where they can, with paired loads; the last ALU result of a pass and its carry wait for what looks at them.

#include "dsp56k/jit/jitblock.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/jit/jitops.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t kSrLF = 1u << SRB_LF;
		constexpr uint32_t kSrFV = 1u << SRB_FV;

		// the tests in front of a copy, at its cursor
		void insertAt(JitEmitter& _asm, BaseNode* _at, const std::function<void()>& _emit)
		{
			BaseNode* const end = _asm.cursor();
			_asm.setCursor(_at);
			_emit();
			_asm.setCursor(end);
		}
	}

	std::vector<PoolReg> JitBlock::carriedRegisters(const JitBlockRuntimeData& _record) const
	{
		const auto& info = _record.info;
		const uint32_t next = info.pc + info.size;
		const auto& loops = m_jit.getLoops();
		const auto loop = info.pc >= 2 ? loops.find(info.pc - 2) : loops.end();
		if(info.pc < 256 || info.endReason != JitBlockInfo::EndLoopEnd || !(info.flags & JitBlockInfo::FlagLoopBody) ||
			loop == loops.end() || loop->second != next ||
			(info.flags & (JitBlockInfo::FlagModeChange | JitBlockInfo::FlagLoopEndWritesP | JitBlockInfo::FlagForever)))
			return {};
		// passes that may return to the core between them go through the plain loop end
		if(m_config.loopExitInterval || m_config.loopExitOnInterrupt)
			return {};
		// a body that writes LA or LC (ENDDO, BRKcc, a MOVE at LA) needs the full loop end test after each pass
		if(any(info.writtenRegs & (convert(Register::la) | convert(Register::lc))))
			return {};
		// a branch at LA may leave the loop body: its pass ends through the loop end test, which looks at PC
		if(info.branchTarget != 0xffffffff)
			return {};

		for(uint32_t o = 0; o < info.size;)
		{
			TWord opA, opB;
			m_dsp.memory().getOpcode(info.pc + o, opA, opB);
			JitOps ops(const_cast<JitBlock&>(*this), info.pc + o, opA, opB);
			const uint32_t len = getInstructionLength(m_dsp, info.pc + o);
			if(len != ops.getOpSize() || ops.isRep() || !ops.canTranslate())
				return {};
			o += len;
		}

		const auto used = static_cast<uint64_t>(info.readRegs | info.writtenRegs);
		const auto has = [&](const Register _r) { return (used >> static_cast<int32_t>(_r)) & 1; };
		std::vector<PoolReg> regs{DspSR};
		if(has(Register::a0) || has(Register::a1) || has(Register::a2))	regs.push_back(DspA);
		if(has(Register::b0) || has(Register::b1) || has(Register::b2))	regs.push_back(DspB);
		if(has(Register::x0) || has(Register::x1))	regs.push_back(DspX);
		if(has(Register::y0) || has(Register::y1))	regs.push_back(DspY);
		for(uint32_t i = 0; i < 8; ++i)
		{
			if(has(static_cast<Register>(static_cast<int32_t>(Register::r0) + i)))
				regs.push_back(static_cast<PoolReg>(DspR0 + i));
			if(has(static_cast<Register>(static_cast<int32_t>(Register::n0) + i)))
				regs.push_back(static_cast<PoolReg>(DspN0 + i));
		}
		if(regs.size() > jitregs::g_dspPoolGps.size())
			return {};
		// the memory views' base, when a host register is left for it
		if(regs.size() < jitregs::g_dspPoolGps.size() && m_mem.hasViews())
			regs.push_back(DspMemBase);
		return regs;
	}

	bool JitBlock::bodyReadsNoCarry(const JitBlockRuntimeData& _record) const
	{
		const auto aluLeavesCarry = [](const Instruction _inst)
		{
			switch(_inst)
			{
			case Abs: case Neg: case Add_SD: case Add_xx: case Add_xxxx: case Sub_SD: case Sub_xx: case Sub_xxxx:
			case Addl: case Addr: case Subl: case Subr: case Inc: case Dec: case Clr: case Tfr: case Tst: case Rnd:
			case Cmp_S1S2: case Cmp_xxS2: case Cmp_xxxxS2: case Cmpm_S1S2:
			case And_SD: case And_xx: case And_xxxx: case Or_SD: case Or_xx: case Or_xxxx:
			case Eor_SD: case Eor_xx: case Eor_xxxx: case Not:
			case Asl_D: case Asl_ii: case Asl_S1S2D: case Asr_D: case Asr_ii: case Asr_S1S2D:
			case Lsl_D: case Lsl_ii: case Lsl_SD: case Lsr_D: case Lsr_ii: case Lsr_SD:
			case Mpy_S1S2D: case Mpyr_S1S2D: case Mac_S1S2: case Macr_S1S2: case Mpy_SD: case Mpyr_SD: case Mac_S: case Macr_S:
			case Mpyi: case Mpyri: case Maci_xxxx: case Macri_xxxx: case Mpy_su: case Macsu: case Dmac: case Max: case Maxm:
				return true;
			default:
				return false;
			}
		};
		const auto plainMove = [](const Instruction _inst)
		{
			switch(_inst)
			{
			case Nop: case Move_Nop: case Move_xx: case Mover: case Move_ea:
			case Movex_ea: case Movex_aa: case Movex_Rnxxxx: case Movex_Rnxxx: case Movexr_ea: case Movexr_A:
			case Movey_ea: case Movey_aa: case Movey_Rnxxxx: case Movey_Rnxxx: case Moveyr_ea: case Moveyr_A:
			case Movel_ea: case Movel_aa: case Movexy:
				return true;
			default:
				return false;
			}
		};
		const auto status = static_cast<uint64_t>(convert(Register::sr) | convert(Register::ccr));

		return forEachBodyWord(_record.info, [&](const BodyWord& _w)
		{
			const bool known = _w.second != Invalid ? aluLeavesCarry(_w.first) && plainMove(_w.second) : aluLeavesCarry(_w.first) || plainMove(_w.first);
			return known && _w.listed && !(static_cast<uint64_t>(_w.read) & status);
		});
	}

	bool JitBlock::forEachBodyWord(const JitBlockInfo& _info, const std::function<bool(const BodyWord&)>& _visit) const
	{
		for(uint32_t o = 0; o < _info.size;)
		{
			const uint32_t pc = _info.pc + o;
			BodyWord w;
			TWord opB;
			m_dsp.memory().getOpcode(pc, w.opA, opB);
			m_dsp.getOpcodes().getInstructionTypes(w.opA, w.first, w.second);
			// a NOP has no register list
			w.listed = w.first == Nop || Opcodes::getRegisters(w.written, w.read, w.opA, w.first, w.second);
			if(!_visit(w))
				return false;
			o += getInstructionLength(m_dsp, pc);
		}
		return true;
	}

	bool JitBlock::wordAddressSteps(const BodyWord& _w, uint32_t& _address, uint32_t& _otherWrite, uint32_t& _otherRead,
		std::array<uint32_t, 8>& _up, std::array<uint32_t, 8>& _down)
	{
		// address registers that XY moves, X:ea and Y:ea access through Rn itself, where every write is a step of
		// one: (Rn)+ or (Rn)- of an XY move, (Rn)+, (Rn)- or -(Rn) of an X or Y move
		const auto bit = [](const RegisterMask _m, const uint32_t _n) { return (static_cast<uint64_t>(_m) >> (static_cast<int32_t>(Register::r0) + _n)) & 1; };
		if(!_w.listed)
			return false;
		const TWord opA = _w.opA;
		const Instruction move = _w.second != Invalid ? _w.second : _w.first;
		uint32_t steps = 0;
		const auto step = [&](const uint32_t _n, const bool _isUp)
		{
			steps |= 1u << _n;
			++(_isUp ? _up : _down)[_n];
		};
		if(move == Movexy)
		{
			const uint32_t rrrX = (opA >> 8) & 7;
			const uint32_t rr = (opA >> 13) & 3;
			const uint32_t rrrY = (opA & 0x400) ? rr : rr + 4;
			_address |= (1u << rrrX) | (1u << rrrY);
			const uint32_t mmX = (opA >> 11) & 3, mmY = (opA >> 20) & 3;
			if(mmX >= 2)
				step(rrrX, mmX == 3);
			if(mmY >= 2)
				step(rrrY, mmY == 3);
		}
		else if(move == Movex_ea || move == Movey_ea)
		{
			const uint32_t mmm = (opA >> 11) & 7;
			const uint32_t dest = (((opA >> 20) & 3) << 3) | ((opA >> 16) & 7);
			const uint32_t n = (opA >> 8) & 7;
			const bool intoRn = (opA & 0x8000) && dest == 16 + n;
			if(mmm >= 2 && mmm <= 4)
				_address |= 1u << n;
			// an address register moved as data
			if(dest >= 16 && dest < 24)
				_otherRead |= 1u << (dest - 16);
			if((mmm == 2 || mmm == 3 || mmm == 7) && !intoRn)
				step(n, mmm == 3);
		}
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(bit(_w.written, n) && !((steps >> n) & 1))
				_otherWrite |= 1u << n;
			if(bit(_w.read, n) && !((steps >> n) & 1))
				_otherRead |= 1u << n;
		}
		return true;
	}

	void JitBlock::confinedAddressRegisters(const JitBlockRuntimeData& _record, Confined& _confined) const
	{
		_confined = {};
		if(!m_mem.hasViews())
			return;
		const auto& info = _record.info;
		uint32_t address = 0;
		uint32_t otherWrite = 0;
		uint32_t otherRead = 0;
		std::array<uint32_t, 8> up{}, down{};
		const bool listed = forEachBodyWord(info, [&](const BodyWord& _w)
		{
			return wordAddressSteps(_w, address, otherWrite, otherRead, up, down);
		});
		if(!listed)
			return;

		_confined.addressOnly = ~otherRead & 0xff;
		const TWord limit = confinedLimit();
		const auto& r = m_dsp.regs();
		const uint32_t passes = std::max<uint32_t>(r.lc, 1);
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!(((address & ~otherWrite) >> n) & 1))
				continue;
			const uint32_t mode = m_mode.getAddressingMode(n);
			if(mode == AddrModulo)
			{
				_confined.inside |= 1u << n;
				// a pass of one step saves no more than its top's test costs; a buffer that most passes wrap only
				// adds the test (the modulus now, as the loop is likely to run again alike)
				const uint32_t modulus = (r.m[n] & 0x7fff) + 1;
				if(up[n] >= 2 && !down[n] && modulus >= 4 * up[n])
				{
					_confined.moduloUp |= 1u << n;
					_confined.moduloSteps[n] = up[n];
				}
			}
			else if(mode == AddrLinear && (!up[n] || !down[n]))
			{
				// the steps of a pass in one direction: the entry tests where all passes take Rn; inside the memory
				// when all passes are now, as a loop that starts alike each time has them
				const int32_t steps = up[n] ? static_cast<int32_t>(up[n]) : -static_cast<int32_t>(down[n]);
				const int64_t first = r.r[n] & 0xffffff;
				const int64_t last = first + int64_t(steps) * passes;
				_confined.linearSteps[n] = steps;
				_confined.noWrap |= 1u << n;
				if(first < limit && last >= 0 && last < limit)
					_confined.inside |= 1u << n;
			}
		}
	}

	TWord JitBlock::confinedLimit() const
	{
		const TWord periph = m_mode.testSR(SRB_SC) ? 0xff80 : 0xffff80;
		// a buffer below the external bus, whose words are no memory of this core
		const TWord bus = m_mem.hasExternalBus() ? m_config.externalBusStart : periph;
		return std::min({m_mem.getViewLimit(MemArea_X), m_mem.getViewLimit(MemArea_Y), periph, bus});
	}

	void JitBlock::beginCarriedLoop(Pass& _pass, CarriedLoop& _loop)
	{
		auto& record = _pass.record;
		m_carryDeferrable = !m_shared && bodyReadsNoCarry(record);
		_loop.loadRegisters = m_asm.newLabel();
		_loop.body = m_asm.newLabel();
		_loop.poolAtEntry = m_pool.getState();
		_loop.bail = emitCarriedLoopEntry(_pass.pc, _pass.next);
		confinedAddressRegisters(record, _pass.confined);
		if(_pass.confined.inside || _pass.confined.noWrap)
			emitConfinedTest(_pass.confined, _loop.bail);
		_loop.entry = m_asm.cursor();
		m_asm.bind(_loop.loadRegisters);
		// counted as written from the top of the pass: a word that releases one before writing it (MOVEC from
		// SR) must store what the pass before left in the host register, not drop it
		for(const auto r : _loop.registers)
			m_pool.get(r, true, r != DspMemBase);
		_loop.registersAtTop = m_pool.getAssignments();
		m_asm.bind(_loop.body);

		// the state a pass starts with, for a second copy of the pass translated as the first was
		_loop.poolAtTop = m_pool.getState();
		_loop.dirtyKnownAtTop = m_ccrDirtyKnown;
		_loop.pendingZAtTop = m_pendingZ;
		_loop.pendingClearAtTop = m_pendingClear;
		_loop.countsAtTop = pendingCounts();
		_loop.instructionsAtTop = record.instructionCount;
		_loop.cyclesAtTop = record.cycleCount;
	}

	Label JitBlock::emitCarriedLoopEntry(const uint32_t _pc, const uint32_t _next)
	{
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		const Label bail = a.newLabel();

		// the loop ending here runs, counted: LF set, FV clear, LA on the body's last word, and its passes start
		// at this block (not a loop around it ending on the same word, which jumped here); nothing in the body
		// changes them, so one test at the entry covers every pass
		a.mov(x86::eax, dspPtr(&r.sr, 4));
		a.and_(x86::eax, kSrLF | kSrFV);
		a.cmp(x86::eax, kSrLF);
		a.jne(bail);
		a.cmp(dspPtr(&r.la, 4), _next - 1);
		a.jne(bail);
		emitLoopStartTest(x86::eax, _pc, bail);
		return bail;
	}

	void JitBlock::emitConfinedTest(const Confined& _confined, const Label& _bail)
	{
		// every address of Rn's buffer, Rn OR mask at most, below the views' end and the peripherals: the steps
		// keep Rn inside its buffer
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		const TWord limit = confinedLimit();
		const uint32_t modulo = _confined.inside & ~_confined.noWrap;
		// a confined Rn's stores go unchecked: where its addresses reach into the words X and Y share with P, no
		// code may lie there
		const TWord shared = m_dsp.memory().getStoreTable() ? m_dsp.memory().getSharedStart() : limit;
		const auto testForCode = [&](const uint32_t _n, const void* _func, const int32_t _steps)
		{
			const Label tested = a.newLabel();
			const Label test = a.newLabel();
			a.jae(test);
			a.bind(tested);
			addDeferred([this, test, tested, _bail, _n, _func, _steps, offset = m_stack.getStackOffset()]
			{
				m_asm.bind(test);
				loadDspPointer(x86::rdi);
				m_asm.mov(x86::esi, _n);
				m_asm.mov(x86::edx, static_cast<uint32_t>(_steps));
				// with the host stack of the test: a REP's entry has pushed
				const uint32_t saved = m_stack.getStackOffset();
				m_stack.setStackOffset(offset);
				m_stack.call(_func);
				m_stack.setStackOffset(saved);
				m_asm.test(x86::eax, x86::eax);
				m_asm.jnz(_bail);
				m_asm.jmp(tested);
			});
		};
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!((modulo >> n) & 1))
				continue;
			a.mov(x86::eax, dspPtr(&r.r[n], 4));
			a.or_(x86::eax, dspPtr(&r.mMask[n], 4));
			a.cmp(x86::eax, limit);
			a.jae(_bail);
			if(shared >= limit)
				continue;
			a.cmp(x86::eax, shared);
			testForCode(n, reinterpret_cast<const void*>(&jitBufferHoldsCode), 0);
		}
		// a linear Rn from its value to its value after all max(LC, 1) passes, both ends included, inside the
		// memory, or at least inside 24 bits: its steps never wrap
		bool passesLoaded = false;
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!((_confined.noWrap >> n) & 1))
				continue;
			if(!passesLoaded)
			{
				a.mov(x86::eax, dspPtr(&r.lc, 4));
				a.cmp(x86::eax, 1);
				a.adc(x86::eax, 0);
				passesLoaded = true;
			}
			const int32_t steps = _confined.linearSteps[n];
			const TWord end = (_confined.inside >> n) & 1 ? limit : 0x1000000;
			a.mov(x86::ecx, dspPtr(&r.r[n], 4));
			a.and_(x86::ecx, 0xffffff);
			if(steps < 0 && end != 0x1000000)
			{
				a.cmp(x86::ecx, end);
				a.jae(_bail);
			}
			if(steps)
			{
				a.imul(x86::rdx, x86::rax, steps < 0 ? -steps : steps);
				if(steps > 0)
					a.add(x86::rcx, x86::rdx);
				else
					a.sub(x86::rcx, x86::rdx);
			}
			if(steps < 0)
			{
				a.jb(_bail);
			}
			else
			{
				a.cmp(x86::rcx, end);
				a.jae(_bail);
			}
		}
		// the linear registers inside the memory, their addresses over all passes, after the tests above kept them
		// below the views' end
		const uint32_t linearInside = _confined.inside & _confined.noWrap;
		for(uint32_t n = 0; n < 8 && shared < limit; ++n)
		{
			if(!((linearInside >> n) & 1))
				continue;
			const int32_t steps = _confined.linearSteps[n];
			a.mov(x86::ecx, dspPtr(&r.r[n], 4));
			a.and_(x86::ecx, 0xffffff);
			if(steps > 0)
			{
				// the highest address, Rn after the last pass
				a.mov(x86::eax, dspPtr(&r.lc, 4));
				a.cmp(x86::eax, 1);
				a.adc(x86::eax, 0);
				a.imul(x86::rdx, x86::rax, steps);
				a.add(x86::rcx, x86::rdx);
			}
			a.cmp(x86::ecx, shared);
			testForCode(n, reinterpret_cast<const void*>(&jitLinearHoldsCode), steps);
		}
		// the buffers' last addresses, (Rn AND NOT mask) + modulus - 1, for the steps up
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!((modulo >> n) & 1))
				continue;
			a.mov(x86::ecx, dspPtr(&r.mMask[n], 4));
			a.not_(x86::ecx);
			a.and_(x86::ecx, dspPtr(&r.r[n], 4));
			a.add(x86::ecx, dspPtr(&r.mModulo[n], 4));
			a.dec(x86::ecx);
			a.mov(dspPtr(&m_dsp.m_jitBufferLast[n], 4), x86::ecx);
			if((_confined.moduloUp >> n) & 1)
			{
				a.sub(x86::ecx, _confined.moduloSteps[n]);
				a.mov(dspPtr(&m_dsp.m_jitBufferPassLast[n], 4), x86::ecx);
				a.sub(x86::ecx, _confined.moduloSteps[n]);
				a.mov(dspPtr(&m_dsp.m_jitBufferTwoPassLast[n], 4), x86::ecx);
			}
		}
	}

	void JitBlock::countCarriedLoop(BaseNode* _entry, const uint32_t _instructions, const uint32_t _cycles, const bool _perPass)
	{
		if(_perPass)
		{
			// the body calls out (peripherals may look at the counters): each pass counts itself, the words after
			// its last call here at its end
			flushInstructionCount();
			return;
		}

		// all passes at once, max(LC, 1) of them: nothing inside the body looks at the counters, but for
		// peripheral calls out of line, which correct them (correctCarriedCounters)
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		BaseNode* const end = a.cursor();
		m_pendingInstructions = 0;
		m_pendingCycles = 0;
		m_carriedCountedAtEntry = true;
		m_carriedInstructions = _instructions;
		m_carriedCycles = _cycles;
		a.setCursor(_entry);
		a.mov(x86::eax, dspPtr(&r.lc, 4));
		a.cmp(x86::eax, 1);
		a.adc(x86::eax, 0);
		a.imul(x86::rcx, x86::rax, _instructions);
		a.add(dspPtr(&m_dsp.m_instructions, 8), x86::rcx);
		if(_cycles)
		{
			a.imul(x86::rax, x86::rax, _cycles);
			a.add(dspPtr(&m_dsp.m_cycles, 8), x86::rax);
		}
		a.setCursor(end);
	}

	void JitBlock::correctCarriedCounters(const bool _after)
	{
		if(!m_carriedCountedAtEntry)
			return;
		// the interpreter's counts at this word: the passes done and the words of this pass before it; the entry
		// counted max(LC, 1) passes, LC counting this pass and those after it
		auto& a = m_asm;
		const auto correct = [&](const x86::Gpq& _t, const uint32_t _perPass, const uint32_t _before, const void* _counter)
		{
			a.imul(_t, x86::rax, _perPass);
			if(_before)
				a.sub(_t, _before);
			if(_after)
				a.add(dspPtr(_counter, 8), _t);
			else
				a.sub(dspPtr(_counter, 8), _t);
		};
		a.mov(x86::eax, dspPtr(&m_dsp.regs().lc, 4));
		a.cmp(x86::eax, 1);
		a.adc(x86::eax, 0);
		correct(x86::rcx, m_carriedInstructions, m_word.instructions, &m_dsp.m_instructions);
		if(m_carriedCycles)
			correct(x86::rcx, m_carriedCycles, m_word.cycles, &m_dsp.m_cycles);
	}

	bool JitBlock::finishCarriedLoop(Pass& _pass, CarriedLoop& _loop)
	{
		auto& record = _pass.record;
		countCarriedLoop(_loop.entry, record.instructionCount, record.cycleCount, _pass.perPass);

		// Passes that wrap none of the modulo registers stepped up, as their top finds, run a copy of the body
		// whose steps are plain increments; the pass that wraps one runs the body above, the checked one.
		_loop.unwrapped = m_shared ? 0 : _pass.confined.moduloUp;
		_loop.uncheckedTop = m_asm.newLabel();
		const Label backEdge = _loop.unwrapped ? _loop.uncheckedTop : _loop.body;

		const bool dirtyKnownAtEnd = m_ccrDirtyKnown;
		const CarriedEnd carriedEnd{_loop.registersAtTop, 1};
		if(!emitLoopEnd(record, backEdge, _pass.exit, &carriedEnd))
			return false;
		record.carriedLoop = true;
		// every pass marks E, U and N pending before anything looks at the mask and leaves them marked: the
		// first pass's mark at the entry serves all, unless a pass may leave before its mark
		_loop.markAtEntry = m_dirtyMark && dirtyKnownAtEnd && !_pass.leavesMidPass;
		if(_loop.markAtEntry)
			_loop.marks.push_back(m_dirtyMark);

		if(_loop.unwrapped)
			emitUncheckedPasses(_pass, _loop);

		if(_loop.markAtEntry)
		{
			BaseNode* const end = m_asm.cursor();
			m_asm.setCursor(_loop.entry);
			m_asm.or_(dspPtr(&m_dsp.m_ccrDirty, 4), jitsr::kEUN);
			m_asm.setCursor(end);
			for(auto* mark : _loop.marks)
				m_asm.removeNode(mark);
		}
		return true;
	}

	void JitBlock::emitUncheckedPasses(Pass& _pass, CarriedLoop& _loop)
	{
		const auto& info = _pass.record.info;
		m_asm.bind(_loop.uncheckedTop);
		const Label mixedTop = m_asm.newLabel();
		const Label singleTop = m_asm.newLabel();
		const Label singleBody = m_asm.newLabel();

		// Two passes in a row when neither could wrap a buffer and LC leaves at least two; the body must not
		// look at LC, which drops by two only at their end, and must count all passes at the entry. Where one
		// pass wraps no buffer but two would, the pass after it is the checked one: the two run in a row too.
		const auto used = static_cast<uint64_t>(info.readRegs | info.writtenRegs);
		const bool runsPairs = m_carriedCountedAtEntry && !_pass.perPass && !((used >> static_cast<int32_t>(Register::lc)) & 1);
		BaseNode* const twoPassTests = m_asm.cursor();
		const bool twoPasses = runsPairs && emitPair(_pass, _loop, false);
		m_asm.bind(mixedTop);
		BaseNode* const mixedTests = m_asm.cursor();
		const bool mixed = runsPairs && emitPair(_pass, _loop, true);
		if(runsPairs)
		{
			insertAt(m_asm, twoPassTests, [&]
			{
				if(!twoPasses)
				{
					m_asm.jmp(mixed ? mixedTop : singleTop);
					return;
				}
				emitUnwrappedTest(_loop, m_dsp.m_jitBufferTwoPassLast, mixed ? mixedTop : singleTop);
				m_asm.cmp(dspPtr(&m_dsp.regs().lc, 4), 2);
				m_asm.jl(singleTop);
			});
			insertAt(m_asm, mixedTests, [&]
			{
				if(!mixed)
				{
					m_asm.jmp(singleTop);
					return;
				}
				emitUnwrappedTest(_loop, m_dsp.m_jitBufferPassLast, _loop.body);
				m_asm.cmp(dspPtr(&m_dsp.regs().lc, 4), 2);
				m_asm.jl(singleBody);
			});
		}

		m_asm.bind(singleTop);
		restoreTopState(_loop);
		// a register that could reach its buffer's last address in this pass sends it to the checked body
		emitUnwrappedTest(_loop, m_dsp.m_jitBufferPassLast, _loop.body);
		m_asm.bind(singleBody);

		std::vector<BaseNode*> singleMarks;
		bool singleMarksHold = true;
		if(emitPasses(_pass, _loop, 1, false, singleMarks, singleMarksHold))
		{
			_loop.marks.insert(_loop.marks.end(), singleMarks.begin(), singleMarks.end());
			_loop.markAtEntry &= singleMarksHold;
		}
		else
		{
			// the pool moved a carried register in this copy: the plain loop end, back to the loads
			_loop.markAtEntry = false;
			materializeCcr();
			m_pool.releaseAll();
			const bool pcIsNext = !_pass.pcWritten;
			if(pcIsNext)
				m_asm.mov(dspPtr(&m_dsp.regs().pc, 4), _pass.next);
			emitLoopEnd(_pass.record, _loop.loadRegisters, _pass.exit, nullptr, nullptr, pcIsNext);
		}
	}

	void JitBlock::restoreTopState(const CarriedLoop& _loop)
	{
		m_pool.setState(_loop.poolAtTop);
		m_ccrDirtyKnown = _loop.dirtyKnownAtTop;
		m_pendingZ = _loop.pendingZAtTop;
		m_pendingClear = _loop.pendingClearAtTop;
		setPendingCounts(_loop.countsAtTop);
	}

	bool JitBlock::emitPasses(Pass& _pass, CarriedLoop& _loop, const uint32_t _passes, const bool _lastChecked, std::vector<BaseNode*>& _marks, bool& _marksHold)
	{
		// the words are counted once, by the checked copy; a word of a later pass sits one pass further
		// on, where the counters' corrections around calls out of line find it
		auto& record = _pass.record;
		const auto counted = std::make_tuple(record.instructionCount, record.cycleCount, record.nativeCount, record.fallbackCount);
		record.instructionCount = _loop.instructionsAtTop;
		record.cycleCount = _loop.cyclesAtTop;
		const auto pairs = findPairedLoads(record, _loop.unwrapped);
		bool kept = true;
		for(uint32_t p = 0; p < _passes && kept; ++p)
		{
			const bool checked = _lastChecked && p + 1 == _passes;
			if(p)
			{
				// what the back edge does between two passes, but the steps held back for an unchecked
				// pass; the checked one steps the registers themselves
				if(m_ccrLookedAt)
					emitPendingCcr();
				kept = m_pool.restoreTo(_loop.registersAtTop);
				if(checked)
					m_pool.addFoldedSteps();
				const auto folded = m_pool.getFoldedSteps();
				restoreTopState(_loop);
				m_pool.setFoldedSteps(folded);
			}
			m_unwrapped = checked ? 0 : _loop.unwrapped;
			if(!checked)
				m_pairs = pairs;
			emitPass(_pass);
			m_pairs.clear();
			m_unwrapped = 0;
			if(m_carriedCountedAtEntry)
				setPendingCounts({});
			else
				flushInstructionCount();
			if(m_dirtyMark && m_ccrDirtyKnown && !_pass.leavesMidPass)
				_marks.push_back(m_dirtyMark);
			else
				_marksHold = false;
			// a pass that counts itself would find LC a pass behind
			kept &= _passes == 1 || !_pass.perPass;
		}
		std::tie(record.instructionCount, record.cycleCount, record.nativeCount, record.fallbackCount) = counted;
		if(!kept)
		{
			m_pool.forget();
			return false;
		}
		m_pool.addFoldedSteps();
		const CarriedEnd passesEnd{_loop.registersAtTop, _passes};
		return emitLoopEnd(record, _loop.uncheckedTop, _pass.exit, &passesEnd);
	}

	bool JitBlock::emitPair(Pass& _pass, CarriedLoop& _loop, const bool _lastChecked)
	{
		restoreTopState(_loop);
		std::vector<BaseNode*> pairMarks;
		bool pairMarksHold = true;
		const bool built = emitPasses(_pass, _loop, 2, _lastChecked, pairMarks, pairMarksHold);
		m_ccrDirtyKnown = false;
		m_pendingZ = false;
		m_pendingClear = 0;
		if(built)
		{
			_loop.marks.insert(_loop.marks.end(), pairMarks.begin(), pairMarks.end());
			_loop.markAtEntry &= pairMarksHold;
		}
		return built;
	}

	void JitBlock::emitUnwrappedTest(const CarriedLoop& _loop, const std::array<int32_t, 8>& _limits, const Label& _above)
	{
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!((_loop.unwrapped >> n) & 1))
				continue;
			const auto& rn = jitregs::g_dspPoolGps[_loop.registersAtTop[DspR0 + n]];
			m_asm.cmp(rn.r32(), dspPtr(&_limits[n], 4));
			m_asm.jg(_above);
		}
	}

	std::vector<uint8_t> JitBlock::findPairedLoads(const JitBlockRuntimeData& _record, const uint32_t _unwrapped)
	{
		// Two adjacent translated XY moves, the first loading X0 through (Rn)+, the second X1 through the same
		// (Rn)+, read adjacent words of a buffer that a pass of the unchecked copy does not wrap. The first load
		// may wait for the second when nothing between sees X0: only the second word's ALU operation runs in
		// between, which must neither read nor write X0, and the second move stores nothing (X and Y words may
		// be the same memory). Likewise Y0 and Y1. The sixteen-bit mode aligns loaded words differently.
		std::vector<uint8_t> pairs;
		if(!m_mem.hasViews() || m_mode.testSR(SRB_SA))
			return pairs;
		struct Word
		{
			bool movexy = false;
			TWord op = 0;
			uint64_t aluRegs = 0;	// read or written by the word's ALU operation
		};
		std::vector<Word> words;
		const auto& info = _record.info;
		for(uint32_t o = 0; o < info.size;)
		{
			const uint32_t pc = info.pc + o;
			TWord opA, opB;
			m_dsp.memory().getOpcode(pc, opA, opB);
			const uint32_t len = getInstructionLength(m_dsp, pc);
			Instruction first, second;
			m_dsp.getOpcodes().getInstructionTypes(opA, first, second);
			const JitOps ops(*this, pc, opA, opB);
			Word w;
			w.op = opA;
			w.movexy = len == 1 && ops.getOpSize() == 1 && ops.canTranslate() && (second != Invalid ? second : first) == Movexy;
			if(w.movexy && second != Invalid)
			{
				RegisterMask written = RegisterMask::None, read = RegisterMask::None;
				// an ALU operation without a register list is taken to touch everything
				w.aluRegs = Opcodes::getRegisters(written, read, opA, first, Invalid) ? static_cast<uint64_t>(written | read) : ~uint64_t(0);
			}
			words.push_back(w);
			o += len;
		}

		pairs.resize(words.size());
		const auto bit = [](const Register _r) { return uint64_t(1) << static_cast<int32_t>(_r); };
		for(size_t i = 0; i + 1 < words.size(); ++i)
		{
			const Word& w0 = words[i];
			const Word& w1 = words[i + 1];
			if(!w0.movexy || !w1.movexy)
				continue;
			const TWord a = w0.op, b = w1.op;
			// the second move loads on both sides
			if(!((b >> 15) & 1) || !((b >> 22) & 1))
				continue;
			// X: load (bit 15), X0 or X1 (bits 18-19), (Rn)+ (bits 11-12 = 3), Rn (bits 8-10)
			if(((a >> 15) & 1) && ((a >> 18) & 3) == 0 && ((b >> 18) & 3) == 1 && ((a >> 11) & 3) == 3 && ((b >> 11) & 3) == 3 &&
				((a >> 8) & 7) == ((b >> 8) & 7) && ((_unwrapped >> ((a >> 8) & 7)) & 1) && !(w1.aluRegs & bit(Register::x0)))
			{
				pairs[i] |= PairDeferX;
				pairs[i + 1] |= PairLoadX;
			}
			// Y: load (bit 22), Y0 or Y1 (bits 16-17), (Rn)+ (bits 20-21 = 3), Rn from bits 13-14 and the bank of X's
			const auto rrrY = [](const TWord _op) { const uint32_t rr = (_op >> 13) & 3; return (_op & 0x400) ? rr : rr + 4; };
			if(((a >> 22) & 1) && ((a >> 16) & 3) == 0 && ((b >> 16) & 3) == 1 && ((a >> 20) & 3) == 3 && ((b >> 20) & 3) == 3 &&
				rrrY(a) == rrrY(b) && ((_unwrapped >> rrrY(a)) & 1) && !(w1.aluRegs & bit(Register::y0)))
			{
				pairs[i] |= PairDeferY;
				pairs[i + 1] |= PairLoadY;
			}
		}
		return pairs;
	}

	void JitBlock::storeHeldLastResult()
	{
		if(m_heldLastResult == DspCount)
			return;
		const DspRegLock acc(m_pool, m_heldLastResult, true, false);
		m_asm.mov(dspPtr(&m_dsp.m_ccrLastResult, 8), acc.r64());
		m_heldLastResult = DspCount;
	}

	void JitBlock::deferCarry(const PoolReg _result, const PoolReg _source, const bool _subtract)
	{
		m_pendingCarry = {_result, _source, _subtract};
		m_pendingClear &= ~((1u << SRB_C) | (1u << SRB_V));
	}

	void JitBlock::emitDeferredCarry(const x86::Gpd& _sr)
	{
		// the operation once more on the operand it had, which the result and the source give back: the host's
		// carry and overflow are the word's C and V
		const DspRegLock result(m_pool, m_pendingCarry.result, true, false);
		const DspRegLock source(m_pool, m_pendingCarry.source, true, false);
		RegGP t(m_temps);
		RegGP v(m_temps);
		m_asm.xor_(v.r32(), v.r32());
		m_asm.mov(t.r64(), result.r64());
		if(m_pendingCarry.subtract)
		{
			m_asm.add(t.r64(), source.r64());
			m_asm.sub(t.r64(), source.r64());
		}
		else
		{
			m_asm.sub(t.r64(), source.r64());
			m_asm.add(t.r64(), source.r64());
		}
		m_asm.seto(v.r64().r8());
		m_asm.adc(_sr, 0);
		m_asm.shl(v.r32(), SRB_V);
		m_asm.or_(_sr, v.r32());
		m_pendingCarry = {};
	}

	void JitBlock::emitOffLoopBody(const Pass& _carried, const CarriedLoop& _loop)
	{
		// Entered while the loop ending here is not the running one, or where the body's buffers fail the entry's
		// test: the words as a plain block with the full loop end test, from the state the block starts with.
		auto& record = _carried.record;
		const auto counted = std::make_tuple(record.instructionCount, record.cycleCount, record.nativeCount, record.fallbackCount);
		record.instructionCount = _loop.instructionsAtTop;
		record.cycleCount = _loop.cyclesAtTop;
		m_pool.setState(_loop.poolAtEntry);
		setPendingCounts({});
		m_carriedCountedAtEntry = false;
		m_carryDeferrable = false;
		m_ccrDirtyKnown = false;
		m_pendingZ = false;
		m_pendingClear = 0;

		m_asm.bind(_loop.bail);
		const Label top = m_asm.newLabel();
		m_asm.bind(top);
		m_exit = m_asm.newLabel();
		Pass pass(record, _carried.pc, _carried.next, m_exit, false);
		pass.droppedBelow = _carried.next;
		emitPass(pass);
		emitBlockEnd(pass, top);
		emitDeferred();
		std::tie(record.instructionCount, record.cycleCount, record.nativeCount, record.fallbackCount) = counted;
	}

	uint32_t JitBlock::repeatedModuloUp(const uint32_t _pc) const
	{
		BodyWord w;
		TWord opB;
		m_dsp.memory().getOpcode(_pc, w.opA, opB);
		m_dsp.getOpcodes().getInstructionTypes(w.opA, w.first, w.second);
		w.listed = Opcodes::getRegisters(w.written, w.read, w.opA, w.first, w.second);
		uint32_t address = 0, otherWrite = 0, otherRead = 0;
		std::array<uint32_t, 8> up{}, down{};
		if(!wordAddressSteps(w, address, otherWrite, otherRead, up, down))
			return 0;
		// Mn written by the word leaves the mode open
		for(uint32_t n = 0; n < 8; ++n)
		{
			if((static_cast<uint64_t>(w.written) >> (static_cast<int32_t>(Register::m0) + n)) & 1)
				return 0;
		}
		uint32_t result = 0;
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(up[n] == 1 && !down[n] && !((otherWrite >> n) & 1) && m_mode.getAddressingMode(n) == AddrModulo)
				result |= 1u << n;
		}
		return result;
	}

	bool JitBlock::emitRepeatedConfinedTest(const uint32_t _pc, const Label& _bail)
	{
		auto& c = m_repeatedConfined;
		c = {};
		// a register-addressed store in the external bus's range goes to the bus
		if(!m_mem.hasViews() || m_config.externalBusEnd > m_config.externalBusStart)
			return false;
		BodyWord w;
		TWord opB;
		m_dsp.memory().getOpcode(_pc, w.opA, opB);
		m_dsp.getOpcodes().getInstructionTypes(w.opA, w.first, w.second);
		w.listed = Opcodes::getRegisters(w.written, w.read, w.opA, w.first, w.second);
		uint32_t address = 0, otherWrite = 0, otherRead = 0;
		std::array<uint32_t, 8> up{}, down{};
		if(!wordAddressSteps(w, address, otherWrite, otherRead, up, down))
			return false;
		// Mn written by the word leaves the mode open
		for(uint32_t n = 0; n < 8; ++n)
		{
			if((static_cast<uint64_t>(w.written) >> (static_cast<int32_t>(Register::m0) + n)) & 1)
				return false;
		}
		// (no steps held back: a REP's copies are single passes, which add a held step at their end anyway)
		for(uint32_t n = 0; n < 8; ++n)
		{
			if(!(((address & ~otherWrite) >> n) & 1))
				continue;
			const uint32_t mode = m_mode.getAddressingMode(n);
			if(mode == AddrModulo)
			{
				c.inside |= 1u << n;
			}
			else if(mode == AddrLinear && (!up[n] || !down[n]))
			{
				// a REP has its checked passes anyway: a linear register is tested inside the memory for all passes
				c.linearSteps[n] = up[n] ? static_cast<int32_t>(up[n]) : -static_cast<int32_t>(down[n]);
				c.noWrap |= 1u << n;
				c.inside |= 1u << n;
			}
		}
		if(!c.inside)
			return false;
		emitConfinedTest(c, _bail);
		return true;
	}
}
