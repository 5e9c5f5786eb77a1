#include "dsp56k/jit/jitops.h"

#include <array>
#include <cstddef>

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/jit/jithelpers.h"
#include "dsp56k/logging.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		using namespace jitsr;

		// one row per DSP condition code 0-15
		constexpr std::array<JitOps::ConditionInfo, 16> g_conditions =
		{{
			{C,			C,		x86::CondCode::kZ,	0},	// CC
			{N | V,		N | V,	x86::CondCode::kPE,	0},	// GE
			{Z,			Z,		x86::CondCode::kZ,	0},	// NE
			{N,			N,		x86::CondCode::kZ,	0},	// PL
			{Z | U | E,	0,		x86::CondCode::kNZ,	1},	// NN
			{E,			E,		x86::CondCode::kZ,	0},	// EC
			{L,			L,		x86::CondCode::kZ,	0},	// LC
			{V | Z | N,	0,		x86::CondCode::kZ,	2},	// GT
			{C,			C,		x86::CondCode::kNZ,	0},	// CS
			{N | V,		N | V,	x86::CondCode::kPO,	0},	// LT
			{Z,			Z,		x86::CondCode::kNZ,	0},	// EQ
			{N,			N,		x86::CondCode::kNZ,	0},	// MI
			{Z | U | E,	0,		x86::CondCode::kZ,	1},	// NR
			{E,			E,		x86::CondCode::kNZ,	0},	// ES
			{L,			L,		x86::CondCode::kNZ,	0},	// LS
			{V | Z | N,	0,		x86::CondCode::kNZ,	2},	// LE
		}};
	}

	const JitOps::ConditionInfo& JitOps::getConditionInfo(const uint32_t _cccc)
	{
		return g_conditions[_cccc & 0xf];
	}

	JitOps::JitOps(JitBlock& _block, const uint32_t _pc, const TWord _opA, const TWord _opB)
		: m_block(_block), m_pc(_pc), m_opA(_opA), m_opB(_opB)
	{
		m_block.dsp().getOpcodes().getInstructionTypes(_opA, m_first, m_second);
		if(m_second != Invalid)
		{
			m_alu = m_first;
			m_move = m_second;
		}
		// LRA carries the table's ALU flag but is an address load, translated with the moves
		else if(((Opcodes::getFlags(m_first, Invalid) & OpcodeInfo::FlagAluOperation) || isDataAluInstruction(m_first)) && m_first != Andi &&
			m_first != Ori && m_first != Vsl && m_first != Lra_Rn && m_first != Lra_xxxx)
		{
			m_alu = m_first;
		}
		else
		{
			m_move = m_first;
		}
		m_opSize = std::max<uint32_t>(1, Opcodes::getOpcodeLength(_opA, m_first, m_second));
		// a REP and the instruction it repeats are one unit
		if(Opcodes::getFlags(m_first, m_second) & (OpcodeInfo::FlagRepImmediate | OpcodeInfo::FlagRepDynamic))
			m_opSize = JitBlock::getInstructionLength(m_block.dsp(), _pc);
	}

	bool JitOps::canTranslate() const
	{
		if(m_first == Invalid)
			return false;
		// an IFcc without an ALU operation is a NOP, as in the interpreter
		if(isIfccWithoutAlu())
			return true;
		if(m_second == Invalid && (canTranslateBitfield(m_first) || canTranslateBits(m_first)))
			return true;
		if(repShiftCount())
			return true;
		if(canTranslateProgram(m_move) && m_alu == Invalid)
			return true;

		const bool moveOk = m_move == Invalid || canTranslateMove(m_move) || canTranslateIfcc();
		const bool aluOk = m_alu == Invalid || canTranslateAlu(m_alu);
		return moveOk && aluOk;
	}

	bool JitOps::runsAlikeInVectorCode() const
	{
		constexpr uint32_t kControl = OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagLoop | OpcodeInfo::FlagReturn |
			OpcodeInfo::FlagRepImmediate | OpcodeInfo::FlagRepDynamic | OpcodeInfo::FlagPushesToSystemStack;
		if(m_first == Invalid || (Opcodes::getFlags(m_first, m_second) & kControl))
			return false;
		// ANDI and ORI change SR's mode or condition bits, COM or EOM, as in plain code
		if(m_alu == Invalid && canTranslateSystem(m_move) && m_move != Nop && m_move != Andi && m_move != Ori)
			return false;
		for(const auto i : {m_first, m_second})
		{
			if(i == Movem_ea || i == Movem_aa || i == Movep_eapp || i == Movep_eaqq)
				return false;
		}
		// no register at all (NOP, BTST on memory, MOVEP at an absolute address) is no stack register either
		RegisterMask written, read;
		Opcodes::getRegisters(written, read, m_opA, m_first, m_second);
		const RegisterMask stack = convert(Register::pc) | convert(Register::sp) | convert(Register::sc) | convert(Register::ssh) |
			convert(Register::ssl) | convert(Register::la) | convert(Register::lc);
		return !any((written | read) & stack);
	}

	void JitOps::emit()
	{
		if(m_move == Nop || (m_move == Move_Nop && m_alu == Invalid) || isIfccWithoutAlu())
			return;
		if(m_second == Invalid && canTranslateBitfield(m_first))
			return emitBitfield(m_first);
		if(m_second == Invalid && canTranslateBits(m_first))
			return emitBits(m_first);
		if(const uint32_t n = repShiftCount())
			return op_Rep_Shift(n);

		if(canTranslateProgram(m_move) && m_alu == Invalid)
		{
			emitProgram(m_move);
			return;
		}
		if(m_move == Ifcc || m_move == Ifcc_U)
		{
			emitIfcc();
			return;
		}

		auto& pool = m_block.regs();
		if(m_alu == Invalid)
		{
			emitMove();
			return;
		}

		// the interpreter derives E, U and N under the scaling mode of this moment, before the instruction
		if(aluDerivesCcrFirst())
			updateDirtyCcr();
		if(m_move == Invalid && emitAluStandalone(m_alu))
			return;

		// the move half sees the accumulators as they were before the ALU half: the result goes through a
		// temporary unless the move leaves the destination alone, or the move goes first when it writes
		// nothing the ALU half reads
		const uint32_t ab = aluDestination();
		if(ab != kNoAccumulator && (moveWrittenAccumulators() >> ab) & 1)
		{
			emitAluAndMoveIntoOneAccumulator(ab);
			return;
		}
		const bool readsDestination = ab != kNoAccumulator && moveReadsAccumulator(ab);
		const bool moveFirst = readsDestination && !moveWritesAluInput();
		if(moveFirst)
			emitMove();
		m_aluInPlace = ab != kNoAccumulator && (moveFirst || !readsDestination);
		RegGP result(m_block.temps());
		emitAlu(m_alu, result.r64());
		if(!moveFirst)
			emitMove();
		if(ab == kNoAccumulator || m_aluWroteDestination)
			return;
		m_block.storeHeldLastResult();
		const DspRegLock d(pool, ab ? DspB : DspA, false, true);
		m_block.asm_().mov(d.r64(), result.r64());
	}

	void JitOps::emitAluAndMoveIntoOneAccumulator(const uint32_t _ab)
	{
		// as the interpreter: the whole accumulator is the ALU's result when that differs from the accumulator
		// before the word, the move's otherwise; every condition code comes from the ALU half. The outcome of
		// the comparison rides in the result's low byte, which an image keeps clear, so no host register is
		// held across the move beyond the result itself.
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		m_aluInPlace = false;
		RegGP result(m_block.temps());
		emitAlu(m_alu, result.r64());
		{
			const DspRegLock d(pool, _ab ? DspB : DspA, true, false);
			a.cmp(result.r64(), d.r64());
			a.sete(result.r64().r8());
		}
		emitMove();
		const DspRegLock d(pool, _ab ? DspB : DspA, true, true);
		a.test(result.r64().r8(), result.r64().r8());
		a.cmovz(d.r64(), result.r64());
	}

	void JitOps::updateDirtyCcr()
	{
		// pending bits of the block and the interpreter's pending E, U and N become SR bits
		auto& a = m_block.asm_();
		auto& dsp = m_block.dsp();
		const bool known = m_block.ccrDirtyKnown();
		m_block.materializeCcr();
		m_block.regs().releaseAll();
		const Label skip = a.newLabel();
		const x86::Mem dirty = m_block.dspPtr(&dsp.m_ccrDirty, 4);
		const x86::Mem sr = m_block.dspPtr(&dsp.regs().sr, 4);
		// a caller may hold temporaries a call keeps (r14, r15), none that it loses: the registers a call loses are
		// free here
		const x86::Gpq t = x86::rax, u = x86::rdx, table = x86::rcx;
		if(!known)
		{
			a.cmp(dirty, 0);
			a.je(skip);
		}
		// E, U and N of the last result as the interpreter derives them, in the scaling mode the block is compiled
		// for, from the table of the result's top bits
		const auto& mode = m_block.mode();
		const uint32_t low = mode.testSR(SRB_S0) == mode.testSR(SRB_S1) ? 47 : mode.testSR(SRB_S0) ? 48 : 46;
		a.mov(t, m_block.dspPtr(&dsp.m_ccrLastResult, 8));
		a.shr(t, kEunTableShift);
		a.mov(table, imm(reinterpret_cast<uint64_t>(jitEunTable(low))));
		a.movzx(u.r32(), x86::byte_ptr(table, t));
		// only the bits still pending take the derived values
		if(known)
		{
			a.and_(sr, ~jitsr::kEUN);
		}
		else
		{
			a.mov(t.r32(), dirty);
			a.and_(t.r32(), jitsr::kEUN);
			a.and_(u.r32(), t.r32());
			a.not_(t.r32());
			a.and_(sr, t.r32());
		}
		a.or_(sr, u.r32());
		a.mov(dirty, 0);
		a.bind(skip);
		m_block.setCcrDirtyKnown(false);
	}

	x86::CondCode JitOps::decode_cccc(const uint32_t _cccc)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const auto& ci = getConditionInfo(_cccc);
		m_block.materializeCcr();

		if(ci.ccrBits & (N | U | E))
			updateDirtyCcr();

		const DspRegLock sr(pool, DspSR, true, false);
		switch(ci.kind)
		{
		case 0:
			a.test(sr.r32(), ci.testMask);
			break;
		case 1:
			{
				// t := SR AND Z; t := t * 12 (Z onto U and E); t := NOT t AND SR; test U and E
				RegGP t(m_block.temps());
				a.mov(t.r32(), sr.r32());
				a.and_(t.r32(), Z);
				a.imul(t.r32(), t.r32(), 12);
				a.not_(t.r32());
				a.and_(t.r32(), sr.r32());
				a.test(t.r32(), U | E);
			}
			break;
		default:
			{
				// t := (SR AND VZN) >> 2 XOR SR: bit 1 N^V, bit 2 Z
				RegGP t(m_block.temps());
				a.mov(t.r32(), sr.r32());
				a.and_(t.r32(), V | Z | N);
				a.shr(t.r32(), 2);
				a.xor_(t.r32(), sr.r32());
				a.test(t.r32(), 6);
			}
			break;
		}
		return ci.cc;
	}
}
