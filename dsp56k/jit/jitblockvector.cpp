// Blocks in the interrupt vector area, P:0-255. Their words run in two ways: as a fast interrupt's vector code
// (processing mode 2), and as plain code that a program jumped to, told apart by the processing mode at the
// block's entry. The plain code is built as at any other address, within the area's two-word limit; the vector
// code, laid out here in front of it, runs the slot's two words whatever the block's plain code holds.
//
// In a fast interrupt PC keeps the interrupted program's address. The core's vector service runs the vector's
// first word, then its second one only while the first left PC there and the interrupt fast and was one word
// long; a subroutine call as the last word run, with the system stack one entry above where the vector found
// it, makes the interrupt long (S0, S1, LF, FV and SA cleared, no peripheral service until its RTI).
//
// A word after one that changed SR's mode bits is translated for the mode left, or in every mode with the run
// choosing; a word after an M register write, where it addresses through that Rn, in each of Rn's modes. A DO
// or DOR there sets up a loop over the interrupted program's code, which the steps after the vector run.

#include "dsp56k/jit/jitblock.h"

#include <iterator>
#include <utility>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/jit/jitops.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		RegisterMask mRegister(const uint32_t _n)
		{
			return convert(static_cast<Register>(static_cast<int32_t>(Register::m0) + static_cast<int32_t>(_n)));
		}

		constexpr uint32_t kSrRegister = 0x39;	// SR in the six-bit register table

		// SR's mode bits after the word, from _sr before it; false when only the run knows them.
		bool modeBitsAfter(const DSP& _dsp, const TWord _opA, uint32_t& _sr)
		{
			Instruction first, second;
			_dsp.getOpcodes().getInstructionTypes(_opA, first, second);
			RegisterMask written, read;
			Opcodes::getRegisters(written, read, _opA, first, second);
			if(!any(written & (convert(Register::mr) | convert(Register::emr))))
				return true;
			const uint32_t imm = (_opA >> 8) & 0xff;
			const uint32_t bit = 1u << (_opA & 0x1f);
			const bool onSr = ((_opA >> 8) & 0x3f) == kSrRegister;
			if(first == Andi && (_opA & 3) == 0)
				_sr &= ~((~imm & 0xff) << 8);
			else if(first == Ori && (_opA & 3) == 0)
				_sr |= imm << 8;
			else if(first == Bset_D && onSr)
				_sr |= bit;
			else if(first == Bclr_D && onSr)
				_sr &= ~bit;
			else if(first == Bchg_D && onSr)
				_sr ^= bit;
			else if(first == Movec_xx && (_opA & 0x1f) == kSrRegister - 0x20)
				_sr = imm;
			else
				return false;
			_sr &= Jit::kModeSrBits;
			return true;
		}

		// The SR mode bits of one of the 64 combinations of S0, S1, SC, SA, SM and RM.
		uint32_t modeBitsOf(const uint32_t _combination)
		{
			constexpr uint32_t bits[] = {SRB_S0, SRB_S1, SRB_SC, SRB_SA, SRB_SM, SRB_RM};
			uint32_t sr = 0;
			for(uint32_t i = 0; i < std::size(bits); ++i)
				sr |= ((_combination >> i) & 1) << bits[i];
			return sr;
		}

		// The address registers whose M register the word writes (bit n for Mn), and those it reads.
		uint32_t mRegisters(const DSP& _dsp, const TWord _opA, const bool _written)
		{
			Instruction first, second;
			_dsp.getOpcodes().getInstructionTypes(_opA, first, second);
			RegisterMask written, read;
			if(first == Nop || !Opcodes::getRegisters(written, read, _opA, first, second))
				return 0;
			uint32_t bits = 0;
			for(uint32_t n = 0; n < 8; ++n)
				bits |= any((_written ? written : read) & mRegister(n)) ? 1u << n : 0u;
			return bits;
		}
	}

	bool JitBlock::wordNeedsRunChecks(const VectorWord& _word) const
	{
		// P memory, the mode (M, SR's mode bits, a push) or LA: what the run wrappers look at after a block
		Instruction first, second;
		m_dsp.getOpcodes().getInstructionTypes(_word.opA, first, second);
		const auto pMove = [](const Instruction _i) { return _i == Movem_ea || _i == Movem_aa || _i == Movep_eapp || _i == Movep_eaqq; };
		if(pMove(first) || pMove(second))
			return true;
		RegisterMask written, read;
		Opcodes::getRegisters(written, read, _word.opA, first, second);
		RegisterMask checked = convert(Register::mr) | convert(Register::emr) | convert(Register::ssl) | convert(Register::la);
		for(uint32_t n = 0; n < 8; ++n)
			checked = checked | mRegister(n);
		return any(written & checked);
	}

	void JitBlock::clearPMemWriteRecord()
	{
		m_asm.mov(x86::rax, imm(reinterpret_cast<uint64_t>(&m_jit.getRuntimeData().pMemWriteAddress)));
		m_asm.mov(x86::dword_ptr(x86::rax), 0xffffffff);
	}

	void JitBlock::emitFastInterruptPath(JitBlockRuntimeData& _record, const Label& _exit)
	{
		// the words of the vector's slot: its first, and the one after it when the first is one word long, whether
		// the block's plain code reaches it or not
		const auto& info = _record.info;
		const uint32_t pc = info.pc;
		const uint32_t pSize = m_dsp.memory().size(MemArea_P);
		std::vector<VectorWord> words;
		uint32_t srMode = (m_mode.key >> 8) & Jit::kModeSrBits;
		bool srKnown = true;
		uint32_t writtenM = 0;
		for(uint32_t a = pc; a < pc + 2 && a < pSize;)
		{
			VectorWord w{};
			w.pc = a;
			m_dsp.memory().getOpcode(w.pc, w.opA, w.opB);
			w.length = getInstructionLength(m_dsp, w.pc);
			JitOps ops(*this, w.pc, w.opA, w.opB);
			// a REP repeats the slot's second word; as that word it has none to repeat
			w.repAlone = a > pc && ops.isRep();
			if(w.repAlone)
			{
				ops.setRepAlone();
				w.length = ops.getOpSize();
			}
			w.srMode = srMode;
			w.srKnown = srKnown;
			w.host = w.length == ops.getOpSize() && ops.canTranslate();
			w.control = w.host && !ops.runsAlikeInVectorCode();
			// the word in each mode of the one Rn whose Mn changed; no word writes two of them
			const uint32_t readM = mRegisters(m_dsp, w.opA, false) & writtenM;
			w.modified = readM ? static_cast<uint32_t>(__builtin_ctz(readM)) : JitOps::kNoAddressRegister;
			if(readM & (readM - 1))
				w.host = w.control = false;
			w.subroutine = m_dsp.isSubroutineCall(w.opA);
			w.outside = a >= pc + info.size;
			srKnown = srKnown && modeBitsAfter(m_dsp, w.opA, srMode);
			writtenM |= mRegisters(m_dsp, w.opA, true);
			words.push_back(w);
			if(!w.host)
				++_record.fallbackCount;
			if(w.length > 1)
				break;
			a += w.length;
		}

		const Label plain = m_asm.newLabel();
		m_asm.cmp(dspPtr(&m_dsp.m_processingMode, 4), DSP::FastInterrupt);
		m_asm.jne(plain);
		m_fastInterruptWords = true;
		emitFastInterruptWords(words);
		m_fastInterruptWords = false;
		m_asm.jmp(_exit);

		// the paths share no register or condition code: each ends with everything in the register record
		m_asm.bind(plain);
		m_ccrDirtyKnown = false;
		m_pendingZ = false;
		m_pendingClear = 0;
	}

	void JitBlock::emitVectorWord(const VectorWord& _word, const bool _fastInterrupt)
	{
		// translated for the SR mode the word before left, known now or chosen when it runs
		const JitDspMode blockMode = m_mode;
		const auto translate = [&](const uint32_t _srMode)
		{
			m_mode.key = (blockMode.key & ~(Jit::kModeSrBits << 8)) | (_srMode << 8);
			JitOps ops(*this, _word.pc, _word.opA, _word.opB);
			if(_fastInterrupt)
				ops.setFastInterrupt();
			if(_word.repAlone)
				ops.setRepAlone();
			if(m_config.nopMarkers)
				m_asm.nop();
			if(_word.modified != JitOps::kNoAddressRegister)
				ops.emitInEachAddressingMode(_word.modified);
			else
				ops.emit();
			if(m_config.nopMarkers)
				m_asm.nop();
			m_mode = blockMode;
			return std::make_pair(ops.getInstructionCount(), ops.getCycleCount());
		};

		if(_word.srKnown)
		{
			const auto [instructions, cycles] = translate(_word.srMode);
			addPendingInstructions(instructions);
			addPendingCycles(cycles);
			return;
		}

		// every copy starts and ends with the registers and condition codes in the core; the counts are added once
		const auto settle = [this]
		{
			materializeCcr();
			m_pool.releaseAll();
			flushInstructionCount();
			setCcrDirtyKnown(false);
		};
		settle();
		const Label end = m_asm.newLabel();
		std::pair<uint32_t, uint32_t> counts;
		for(uint32_t c = 0; c < 64; ++c)
		{
			const uint32_t sr = modeBitsOf(c);
			const Label other = m_asm.newLabel();
			{
				RegGP t(m_temps);
				m_asm.mov(t.r32(), dspPtr(&m_dsp.regs().sr, 4));
				m_asm.and_(t.r32(), Jit::kModeSrBits);
				m_asm.cmp(t.r32(), sr);
				m_asm.jne(other);
			}
			counts = translate(sr);
			settle();
			m_asm.jmp(end);
			m_asm.bind(other);
		}
		m_asm.bind(end);
		addPendingInstructions(counts.first);
		addPendingCycles(counts.second);
	}

	void JitBlock::emitFastInterruptWords(const std::vector<VectorWord>& _words)
	{
		auto& a = m_asm;
		auto& r = m_dsp.regs();
		const VectorWord& first = _words.front();

		// where the vector found PC and the stack, for the words that branch, call or go through the handler
		const bool hasSecond = _words.size() > 1;
		bool plainWords = true;
		for(const auto& w : _words)
			plainWords &= w.host && !w.control;
		if(!plainWords)
		{
			RegGP t(m_temps);
			a.mov(t.r32(), dspPtr(&r.pc, 4));
			a.mov(dspPtr(&m_dsp.m_jitVectorPC, 4), t.r32());
			a.mov(t.r32(), dspPtr(&r.sp, 4));
			a.mov(dspPtr(&m_dsp.m_jitVectorSP, 4), t.r32());
		}

		const auto settle = [this]
		{
			materializeCcr();
			m_pool.releaseAll();
			flushInstructionCount();
		};

		// the first word, and whether the second one may run after it
		const Label firstWasLast = a.newLabel();
		const Label done = a.newLabel();
		if(first.host)
		{
			emitVectorWord(first, true);
			settle();
			if(hasSecond && first.control)
			{
				// the service goes on only while PC is the interrupted program's and the interrupt fast
				RegGP t(m_temps);
				a.mov(t.r32(), dspPtr(&r.pc, 4));
				a.cmp(t.r32(), dspPtr(&m_dsp.m_jitVectorPC, 4));
				a.jne(firstWasLast);
				a.cmp(dspPtr(&m_dsp.m_processingMode, 4), DSP::FastInterrupt);
				a.jne(firstWasLast);
			}
		}
		else
		{
			// the handler tells whether the service goes on, and makes the interrupt long when it does not
			flushInstructionCount();
			callOut(reinterpret_cast<const void*>(&jitInterpretVectorWord), {first.pc, hasSecond ? 0u : 1u});
			if(hasSecond)
			{
				a.test(x86::eax, x86::eax);
				a.jz(done);
			}
		}

		if(hasSecond)
		{
			const VectorWord& w = _words[1];
			// outside the block's plain code nothing else checks what the word changed
			const bool checks = w.outside && wordNeedsRunChecks(w);
			if(checks)
				clearPMemWriteRecord();
			if(w.host)
			{
				emitVectorWord(w, true);
				settle();
				if(w.subroutine)
					emitLongInterruptCheck();
			}
			else
			{
				flushInstructionCount();
				callOut(reinterpret_cast<const void*>(&jitInterpretVectorWord), {w.pc, 1u});
			}
			if(checks)
				callOut(reinterpret_cast<const void*>(&jitAfterVectorWord));
			a.jmp(done);
		}

		a.bind(firstWasLast);
		if(first.host && first.subroutine)
			emitLongInterruptCheck();
		a.bind(done);
		// PC needs no store: the core puts the interrupted program's address back after a fast interrupt, and a
		// long one goes on where its call went
	}

	void JitBlock::emitLongInterruptCheck()
	{
		auto& a = m_asm;
		const Label fast = a.newLabel();
		RegGP t(m_temps);
		a.mov(t.r32(), dspPtr(&m_dsp.regs().sp, 4));
		a.sub(t.r32(), dspPtr(&m_dsp.m_jitVectorSP, 4));
		a.cmp(t.r32(), 1);
		a.jne(fast);
		a.and_(dspPtr(&m_dsp.regs().sr, 4), static_cast<int32_t>(DSP::kSrLongInterruptKeep));
		a.mov(dspPtr(&m_dsp.m_processingMode, 4), DSP::LongInterrupt);
		a.mov(t.r64(), imm(reinterpret_cast<uint64_t>(&dspExecNop)));
		a.mov(dspPtr(&m_dsp.m_currentExecFunc, 8), t.r64());
		a.bind(fast);
	}
}
