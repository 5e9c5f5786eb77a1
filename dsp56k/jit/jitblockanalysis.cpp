#include "dsp56k/jit/jitblock.h"

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblockchain.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	namespace
	{
		constexpr RegisterMask bit(const Register _r) { return static_cast<RegisterMask>(uint64_t(1) << static_cast<int32_t>(_r)); }

		constexpr RegisterMask kMaskM = bit(Register::m0) | bit(Register::m1) | bit(Register::m2) | bit(Register::m3) |
			bit(Register::m4) | bit(Register::m5) | bit(Register::m6) | bit(Register::m7);
		constexpr RegisterMask kMaskSRMode = bit(Register::emr) | bit(Register::mr);
		constexpr RegisterMask kMaskSR = kMaskSRMode | bit(Register::ccr);

		bool isRep(const uint32_t _flags)
		{
			return (_flags & (OpcodeInfo::FlagRepImmediate | OpcodeInfo::FlagRepDynamic)) != 0;
		}

		bool isPMove(const Instruction _i)
		{
			return _i == Movem_ea || _i == Movem_aa || _i == Movep_eapp || _i == Movep_eaqq;
		}

		bool isDo(const Instruction _i)
		{
			return _i == Do_ea || _i == Do_aa || _i == Do_xxx || _i == Do_S || _i == DoForever;
		}

		bool isDor(const Instruction _i)
		{
			return _i == Dor_ea || _i == Dor_aa || _i == Dor_xxx || _i == Dor_S || _i == DorForever;
		}

		bool hasConditionField(const Instruction _i)
		{
			const OpcodeInfo* info = Opcodes::getOpcodeInfoAt(static_cast<uint32_t>(_i));
			if(!info)
				return false;
			// a condition field (cccc) or a bit-number field (bbbbb) makes a branch conditional
			for(const char* p = info->m_opcode; *p; ++p)
			{
				if(*p == 'C' || *p == 'b')
					return true;
			}
			return false;
		}

		void markForever(JitBlockInfo& _info, const DSP& _dsp, const std::map<uint32_t, uint32_t>& _loops, const uint32_t _end)
		{
			if((_info.flags & JitBlockInfo::FlagForever) || _loops.empty())
				return;
			for(const auto& [doAddr, end] : _loops)
			{
				if(end != _end)
					continue;
				// a loop known without a DO of its own (one starting at P:0 or P:1) may be filed beyond P
				if(doAddr < _dsp.memory().size(MemArea_P) && (_dsp.memory().get(MemArea_P, doAddr) & 0xfffffe) == 0x202)
					_info.flags |= JitBlockInfo::FlagForever;
				return;
			}
		}
	}

	uint32_t JitBlock::getInstructionLength(const DSP& _dsp, const uint32_t _pc)
	{
		TWord opA, opB;
		_dsp.memory().getOpcode(_pc, opA, opB);
		Instruction first, second;
		const auto& ops = _dsp.getOpcodes();
		ops.getInstructionTypes(opA, first, second);
		uint32_t len = Opcodes::getOpcodeLength(opA, first, second);
		if(len == 0)
			len = 1;
		if(isRep(Opcodes::getFlags(first, second)))
		{
			// a REP and the word it repeats are one unit; one before a word it does not repeat stands alone
			TWord next, nextB;
			_dsp.memory().getOpcode(_pc + len, next, nextB);
			Instruction nf, ns;
			ops.getInstructionTypes(next, nf, ns);
			if(Opcodes::isRepeatable(nf, ns))
				len += std::max<uint32_t>(1, Opcodes::getOpcodeLength(next, nf, ns));
		}
		return len;
	}

	void JitBlock::getInfo(JitBlockInfo& _info, const DSP& _dsp, const uint32_t _pc, const JitConfig& _config,
		const JitBlockChain* _chain, const std::set<uint32_t>& _volatileP, const std::map<uint32_t, uint32_t>& _loops,
		const std::set<uint32_t>& _loopEnds, std::vector<uint32_t>* _cycles)
	{
		if(_cycles)
			_cycles->clear();

		const auto& ops = _dsp.getOpcodes();
		const uint32_t pSize = _dsp.memory().size(MemArea_P);
		const uint32_t limit = _pc <= 255 ? _pc + 2 : pSize;

		_info.pc = _pc;

		if(_pc >= 2 && _loops.count(_pc - 2))
		{
			_info.flags |= JitBlockInfo::FlagLoopBody;
			if((_dsp.memory().get(MemArea_P, _pc - 2) & 0xfffffe) == 0x202)
				_info.flags |= JitBlockInfo::FlagForever;
		}

		RegisterMask writtenM = RegisterMask::None;
		RegisterMask readAfterWrite = RegisterMask::None;

		while(true)
		{
			const uint32_t a = _pc + _info.size;
			if(a >= limit || a >= pSize)
			{
				_info.endReason = JitBlockInfo::EndLimit;
				return;
			}

			const uint32_t len = getInstructionLength(_dsp, a);
			if(_chain)
			{
				for(uint32_t i = 0; i < len; ++i)
				{
					const auto* b = _chain->getBlock(a + i);
					if(b)
					{
						_info.endReason = JitBlockInfo::EndNextCovered;
						return;
					}
				}
			}

			TWord opA, opB;
			_dsp.memory().getOpcode(a, opA, opB);
			Instruction first, second;
			ops.getInstructionTypes(opA, first, second);
			uint32_t flags = Opcodes::getFlags(first, second);
			RegisterMask w, r;
			Opcodes::getRegisters(w, r, opA, first, second);
			const uint32_t ownLen = std::max<uint32_t>(1, Opcodes::getOpcodeLength(opA, first, second));

			// a REP before a word it does not repeat is a word of its own that only reads its count: no loop, and
			// LC stays
			if(isRep(flags) && ownLen == len)
			{
				flags &= ~(OpcodeInfo::FlagLoop | OpcodeInfo::FlagRepImmediate | OpcodeInfo::FlagRepDynamic);
				w &= ~bit(Register::lc);
				r &= ~bit(Register::lc);
			}

			// ENDDO and BRKcc only bring back the LA of the loop around: no loop end moves
			if(any(w & bit(Register::la)) && !(flags & OpcodeInfo::FlagDoLoop) && first != Enddo && first != BRKcc)
				_info.flags |= JitBlockInfo::FlagWritesLA;

			uint32_t repLen = 0;
			bool repeatsPMove = false;
			uint32_t repCycles = 0;
			if(isRep(flags))
			{
				TWord nA, nB;
				_dsp.memory().getOpcode(a + ownLen, nA, nB);
				Instruction nf, ns;
				ops.getInstructionTypes(nA, nf, ns);
				RegisterMask nw, nr;
				Opcodes::getRegisters(nw, nr, nA, nf, ns);
				w |= nw;
				r |= nr;
				repLen = std::max<uint32_t>(1, Opcodes::getOpcodeLength(nA, nf, ns));
				// a repeated P move writes a word per repetition: the block ends after it, as after a single one
				repeatsPMove = isPMove(nf) || isPMove(ns);
				repCycles = calcCycles(nf, ns, a + ownLen, nA, _dsp.memory().getExternalMemAddress(), 0);
			}

			if(_pc < 256 && any(w & bit(Register::ssl)))
				w |= bit(Register::mr);
			// BRKcc brings back LF and FV, which choose no mode
			const RegisterMask modeWrites = first == BRKcc ? w & ~kMaskSRMode : w;

			if(any(modeWrites & kMaskSRMode))
				_info.flags |= JitBlockInfo::FlagModeChange;
			if(any(w & kMaskM))
			{
				writtenM |= w & kMaskM;
				_info.flags |= JitBlockInfo::FlagModeChange;
			}

			readAfterWrite |= r & kMaskM & writtenM;
			if(any(readAfterWrite) && _info.instructionCount > 0)
			{
				_info.endReason = JitBlockInfo::EndModeChange;
				return;
			}

			bool volatileOnly = false;
			if(_volatileP.count(a) || (_volatileP.count(a + 1) && (ownLen > 1 || repLen)))
			{
				_info.endReason = JitBlockInfo::EndVolatile;
				if(_info.instructionCount > 0)
					return;
				volatileOnly = true;
			}

			_info.readRegs |= r;
			_info.writtenRegs |= w;
			if(any(_info.writtenRegs & kMaskSR) && !any(_info.readRegs & kMaskSR))
				_info.flags |= JitBlockInfo::FlagWritesSRFirst;

			_info.size += ownLen;
			_info.instructionCount += 1;
			if(_cycles)
				_cycles->push_back(calcCycles(first, second, a, opA, _dsp.memory().getExternalMemAddress(), 0) + repCycles);
			if(repLen)
			{
				_info.size += repLen;
				_info.instructionCount += 1;
			}

			if(isDo(first) || isDor(first))
			{
				// a DO the block interprets runs its whole loop in the interpreter's loop runner, whose body may
				// change the mode; those with an immediate count or none always run as host code
				const bool host = first == Do_xxx || first == Dor_xxx || first == DoForever || first == DorForever;
				if(!host)
					_info.flags |= JitBlockInfo::FlagModeChange;
				// a DOR's displacement is signed: LA may lie before the DOR
				const uint32_t end = (isDor(first) ? ((a + opB) & 0xffffff) : (opB & 0xffffff)) + 1;
				_info.loopBegin = a;
				_info.loopEnd = end;
				const auto it = _loops.find(a);
				if(it != _loops.end() && it->second != end)
					_info.flags |= JitBlockInfo::FlagMovedLoopEnd;
			}

			const uint32_t next = _pc + _info.size;
			bool writesP = false;

			if(!isRep(flags))
			{
				if(flags & OpcodeInfo::FlagProgramFlowChange)
				{
					_info.endReason = JitBlockInfo::EndBranch;
					_info.branchTarget = getBranchTarget(first, opA, opB, a);
					_info.branchIsConditional = hasConditionField(first);
					// a branch as the last word of a loop: the loop end test still follows it, and passes when
					// the branch went to the loop end or was not taken
					if(_loopEnds.count(next))
					{
						_info.endReason = JitBlockInfo::EndLoopEnd;
						markForever(_info, _dsp, _loops, next);
						if(_config.supportBranchAtLoopEnd && !_info.branchIsConditional)
							_info.flags |= JitBlockInfo::FlagBranchAtLoopEnd;
					}
					return;
				}
				if(flags & OpcodeInfo::FlagReturn)
				{
					_info.endReason = JitBlockInfo::EndPopPC;
					return;
				}
				// a word at LA that writes LA or LC (a BRKcc not taken, a MOVE to LC) is followed by the loop end
				// test as any other word there
				if(any(w & (bit(Register::la) | bit(Register::lc))) && !_loopEnds.count(next))
				{
					_info.endReason = JitBlockInfo::EndWritesLoopRegs;
					return;
				}
				if(flags & OpcodeInfo::FlagLoop)
				{
					_info.endReason = JitBlockInfo::EndDo;
					return;
				}
				if(first == Wait || first == Stop)
				{
					_info.endReason = JitBlockInfo::EndWait;
					return;
				}
			}

			// every P move is taken as a writer, whatever its direction: a superset is always safe
			writesP = isPMove(first) || isPMove(second) || repeatsPMove;

			if(_loopEnds.count(next))
			{
				_info.endReason = JitBlockInfo::EndLoopEnd;
				if(writesP)
					_info.flags |= JitBlockInfo::FlagLoopEndWritesP;
				markForever(_info, _dsp, _loops, next);
				return;
			}
			if(writesP)
			{
				_info.endReason = JitBlockInfo::EndWritesP;
				return;
			}
			if(any(modeWrites & kMaskSRMode))
			{
				_info.endReason = JitBlockInfo::EndModeChange;
				return;
			}
			if(volatileOnly)
				return;
			// vector code has its two-word limit only
			if(isRep(flags) || _pc < 256)
				continue;
			if(_config.maxInstructionsPerBlock - 1 < _info.instructionCount)
			{
				_info.endReason = JitBlockInfo::EndMaxInstructions;
				return;
			}
		}
	}
}
