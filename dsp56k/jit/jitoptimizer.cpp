/*
 * Shrinks a block's asmjit node list in place: instructions are rewritten or removed, and none are
 * inserted. optimize repeats three passes because each makes work for the others; a folded
 * instruction no longer reads its source, so the code that loaded the source may become dead.
 * constantFolding and spillCopyPropagation walk forward, carrying what they know about register
 * contents, while deadCodeElimination walks backward, carrying what is still needed. All three ask
 * queryRW what an instruction touches, and when it has no answer they fall back to the cautious
 * extreme: nothing known, or everything live.
 */
#include "dsp56k/jit/jitoptimizer.h"

#include <array>
#include <cstdint>
#include <vector>

#include "dsp56k/jit/jitemitter.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// Entries 0 to 31 stand for general-purpose registers and 32 to 63 for vector registers,
		// so a single uint64_t holds one bit for each entry.
		constexpr uint32_t kIndexCount = 64;
		// Limits the forward-jump targets remembered at one time. When the table is full,
		// constantFolding gives up a record instead of growing, which loses folds but keeps the
		// result correct.
		constexpr uint32_t kMaxLabelRecords = 32;
		// the passes settle in a few rounds; this only guards against a pair of rewrites undoing each other
		constexpr uint32_t kMaxRounds = 64;

		constexpr uint32_t kGpCount = 16;
		// Bits 0 to 15 are the sixteen general-purpose registers and bits 32 to 63 the vector
		// entries. Bits 16 to 31 stay clear because x64 as used here has no registers for them.
		constexpr uint64_t kAllLive = ((1ull << kGpCount) - 1) | 0xffffffff00000000ull;
		constexpr uint32_t kAllFlags = 0xffffffffu;

		using Id = x86::Inst::Id;

		// Errs on the side of true: besides jumps, calls and returns, an instruction with a bare
		// label operand counts as a transfer. A memory operand addressed through a label is not a
		// label operand and does not count.
		bool isControlTransfer(const InstNode& _inst)
		{
			const auto id = _inst.id();
			// The range test relies on asmjit numbering its instructions alphabetically, which
			// puts the conditional jumps and jmp between ja and jz.
			if(id == Id::kIdCall || id == Id::kIdRet || (id >= Id::kIdJa && id <= Id::kIdJz))
				return true;
			if(x86::Inst::isDefinedId(id) && x86::InstDB::infoById(id).commonInfo().controlFlow() != InstControlFlow::kRegular)
				return true;
			for(uint32_t i = 0; i < _inst.opCount(); ++i)
			{
				if(_inst.op(i).isLabel())
					return true;
			}
			return false;
		}

		// The instruction's read/write information, false when there is none that covers every register it
		// touches: asmjit describes an implicit-operand form (mul r64, div r64, cqo) by its explicit operands
		// only, and wrongly, so an operand count that no form of the instruction has counts as unknown.
		bool queryRW(const InstNode& _inst, InstRWInfo& _rw)
		{
			const auto id = _inst.id();
			if(id == Id::kIdNone || !x86::Inst::isDefinedId(id))
				return false;
			// Compares the operand count with each signature in the database. For example, mul
			// with a single register operand matches no signature that spells out its implicit
			// registers, so the caller has to assume the worst.
			const auto& info = x86::InstDB::infoById(id).commonInfo();
			bool known = false;
			for(const auto* s = info.signatureData(); s != info.signatureEnd() && !known; ++s)
				known = s->opCount() == _inst.opCount();
			if(!known)
				return false;
			return InstAPI::queryRWInfo(Arch::kX64, _inst.baseInst(), _inst.operands(), _inst.opCount(), &_rw) == kErrorOk;
		}

		uint32_t flagBits(const CpuRWFlags _f) { return static_cast<uint32_t>(_f); }

		bool isGpReg(const Operand& _op) { return _op.isReg() && _op.as<BaseReg>().isGp(); }
		uint32_t regSize(const Operand& _op) { return _op.as<BaseReg>().size(); }
		// constant folding tracks 32-bit and 64-bit general-purpose registers only
		bool isTracked(const Operand& _op) { return isGpReg(_op) && (regSize(_op) == 4 || regSize(_op) == 8); }

		// Cuts a value to the operand size. A 32-bit result comes back zero-extended, which
		// matches the hardware: writing eax clears the upper half of rax.
		uint64_t atWidth(const uint64_t _v, const uint32_t _size) { return _size == 4 ? static_cast<uint32_t>(_v) : _v; }

		// Expects _n below _bits and _v already cut to the width. The early return is needed
		// because shifting a 64-bit value by 64 is undefined in C++. For 32-bit operands the left
		// shift can leave bits above bit 31, which evaluate cuts off.
		uint64_t rotateRight(const uint64_t _v, const uint32_t _n, const uint32_t _bits)
		{
			if(!_n)
				return _v;
			return (_v >> _n) | (_v << (_bits - _n));
		}

		// What the x86 instruction leaves in a destination of _size bytes, zero-extended to 64 bits.
		bool evaluate(const InstId _id, const uint64_t _a, const uint64_t _b, const uint32_t _size, uint64_t& _result)
		{
			const uint32_t bits = _size * 8;
			const uint64_t a = atWidth(_a, _size);
			// x86 uses only the low 5 bits of a shift count for 32-bit operands and the low 6 bits
			// for 64-bit ones, so a 32-bit shift by 33 shifts by 1.
			const uint32_t n = static_cast<uint32_t>(_b) & (bits - 1);
			switch(_id)
			{
			case Id::kIdAdd:	_result = a + _b; break;
			case Id::kIdSub:	_result = a - _b; break;
			case Id::kIdAnd:	_result = a & _b; break;
			case Id::kIdOr:		_result = a | _b; break;
			case Id::kIdXor:	_result = a ^ _b; break;
			case Id::kIdShl:	_result = a << n; break;
			case Id::kIdShr:	_result = a >> n; break;
			case Id::kIdSar:
				// The value goes through int32_t so that bit 31 is the sign, then through uint32_t
				// so that the result is not sign-extended to 64 bits: 0x80000000 shifted by 4
				// gives 0xf8000000.
				_result = _size == 4 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(a)) >> n)
					: static_cast<uint64_t>(static_cast<int64_t>(a) >> n);
				break;
			case Id::kIdRor:
			case Id::kIdRorx:	_result = rotateRight(a, n, bits); break;
			// A left rotation is a right rotation by the remaining bits: 8 to the left in 32 bits
			// is 24 to the right. The mask turns a count of 0 into 0 instead of 32.
			case Id::kIdRol:	_result = rotateRight(a, (bits - n) & (bits - 1), bits); break;
			default:
				return false;
			}
			_result = atWidth(_result, _size);
			return true;
		}

		bool foldsWithImmediate(const InstId _id)
		{
			switch(_id)
			{
			case Id::kIdAdd: case Id::kIdAnd: case Id::kIdOr: case Id::kIdXor: case Id::kIdSub:
			case Id::kIdShl: case Id::kIdShr: case Id::kIdSar: case Id::kIdRol: case Id::kIdRor:
				return true;
			default:
				return false;
			}
		}

		// Shifts and rotates are absent, so one whose count comes from a register stays as it was
		// emitted even when both values are known.
		bool foldsWithRegister(const InstId _id)
		{
			switch(_id)
			{
			case Id::kIdAdd: case Id::kIdAnd: case Id::kIdOr: case Id::kIdXor: case Id::kIdSub:
				return true;
			default:
				return false;
			}
		}

		bool foldsThreeOperands(const InstId _id)
		{
			switch(_id)
			{
			case Id::kIdAdd: case Id::kIdAnd: case Id::kIdOr: case Id::kIdXor: case Id::kIdSub:
			case Id::kIdShl: case Id::kIdShr: case Id::kIdSar: case Id::kIdRorx:
				return true;
			default:
				return false;
			}
		}

		// Clears all operand slots first, so that no third operand of the old form is left behind.
		// A mov writes no flags, so a caller replacing an instruction that does must have checked
		// that those flags are not read.
		void rewriteAsMove(InstNode& _inst, const Operand& _dst, const Operand& _src)
		{
			_inst.setId(Id::kIdMov);
			_inst.resetOpRange(0, _inst.opCapacity());
			_inst.setOp(0, _dst);
			_inst.setOp(1, _src);
			_inst.setOpCount(2);
		}

		// Known register values; the index is JitOptimizer::regIndex.
		struct ConstState
		{
			// values[i] means something only while bit i of known is set; forget clears the bit
			// and leaves the old number in place.
			uint64_t known = 0;
			std::array<uint64_t, kIndexCount> values{};

			bool isKnown(const uint32_t _i) const { return (known >> _i) & 1; }
			void set(const uint32_t _i, const uint64_t _v) { known |= 1ull << _i; values[_i] = _v; }
			void forget(const uint32_t _i) { known &= ~(1ull << _i); }

			// keeps what both know with the same value
			void intersect(const ConstState& _o)
			{
				// If one path arrives with eax = 5 and the other with eax = 7, eax becomes
				// unknown; if both bring 5, it stays known.
				uint64_t k = known & _o.known;
				for(uint32_t i = 0; i < kIndexCount; ++i)
				{
					if(((k >> i) & 1) && values[i] != _o.values[i])
						k &= ~(1ull << i);
				}
				known = k;
			}
		};

		struct LabelRecord
		{
			uint32_t label = 0;
			ConstState state;
		};

		// Labels whose state the forward pass cannot know from the jumps it has seen: a jump back to them comes
		// later (a loop head), they are addressed as data, or their record was given up for a newer one.
		enum LabelFlags : uint8_t
		{
			kLabelBound = 1,
			kLabelUnknownEntry = 2,
		};

		// Whether a flag that _pending names may still be read after _next, along the straight-line code.
		bool flagsLive(const BaseNode* _next, uint32_t _pending)
		{
			// Stops at the first reader, or once every pending flag has been overwritten. Labels
			// are stepped over, since only the path onward from the writer matters. A control
			// transfer, an unknown instruction or the end of the list counts as a reader, because
			// what follows cannot be seen from here.
			for(const BaseNode* n = _next; n; n = n->next())
			{
				if(!n->isInst() || n->isLabel())
					continue;
				const auto& inst = *n->as<InstNode>();
				InstRWInfo rw;
				if(isControlTransfer(inst) || !queryRW(inst, rw) || (flagBits(rw.readFlags()) & _pending))
					return true;
				_pending &= ~flagBits(rw.writeFlags());
				if(!_pending)
					return false;
			}
			return true;
		}
	}

	uint32_t JitOptimizer::regIndex(const Operand& _op, bool& _ok)
	{
		_ok = false;
		if(!_op.isReg())
			return 0;
		const auto& reg = _op.as<BaseReg>();
		// Ids above 254 get no index, which keeps ids that name no physical register out of the
		// tables. As an example of valid ones, r15 maps to 15 and xmm3 to 35.
		if(reg.id() > 254)
			return 0;
		const uint32_t id = reg.id() < 31 ? reg.id() : 31;
		if(reg.isGp())
		{
			_ok = true;
			return id;
		}
		if(reg.isVec())
		{
			_ok = true;
			return 32 + id;
		}
		return 0;
	}

	// A round with no changes ends the loop, since the next would see the same list. The order in
	// which the three passes run within a round is left open by the sum, so no pass may depend on
	// another having run first.
	uint32_t JitOptimizer::optimize()
	{
		uint32_t total = 0;
		for(uint32_t round = 0; round < kMaxRounds; ++round)
		{
			const uint32_t changes = constantFolding() + spillCopyPropagation() + deadCodeElimination();
			total += changes;
			if(!changes)
				break;
		}
		return total;
	}

	// Walks the list once with the register values known at the current point. At a forward jump
	// the state is recorded for the target label, and at the label it is merged with the state
	// falling through, so a value survives only when each way in agrees on it.
	uint32_t JitOptimizer::constantFolding()
	{
		uint32_t count = 0;
		ConstState state;
		std::array<LabelRecord, kMaxLabelRecords> records;
		uint32_t recordCount = 0;

		std::vector<uint8_t> labels(m_emitter.code() ? m_emitter.code()->labelCount() : 0, 0);
		// The table grows for ids beyond the initial label count. Growing it invalidates
		// references returned earlier, so a result has to be used at once and not kept.
		const auto labelFlags = [&](const uint32_t _id) -> uint8_t&
		{
			if(_id >= labels.size())
				labels.resize(_id + 1, 0);
			return labels[_id];
		};

		// jumps back to a label already passed, and labels taken as addresses, are found before the walk
		for(const BaseNode* n = m_emitter.firstNode(); n; n = n->next())
		{
			if(n->isLabel())
			{
				labelFlags(n->as<LabelNode>()->labelId()) |= kLabelBound;
				continue;
			}
			if(!n->isInst())
				continue;
			const auto& inst = *n->as<InstNode>();
			for(uint32_t i = 0; i < inst.opCount(); ++i)
			{
				const auto& op = inst.op(i);
				// kLabelBound is set only once the scan has passed the label, so this catches
				// backward jumps. A forward jump leaves no mark here and is handled by a record in
				// the main walk.
				if(op.isLabel() && (labelFlags(op.id()) & kLabelBound))
					labelFlags(op.id()) |= kLabelUnknownEntry;
				else if(op.isMem() && op.as<BaseMem>().hasBaseLabel())
					labelFlags(op.as<BaseMem>().baseId()) |= kLabelUnknownEntry;
			}
		}

		const auto findRecord = [&](const uint32_t _label)
		{
			for(uint32_t r = 0; r < recordCount; ++r)
			{
				if(records[r].label == _label)
					return static_cast<int32_t>(r);
			}
			return -1;
		};

		for(BaseNode* node = m_emitter.firstNode(); node;)
		{
			BaseNode* const next = node->next();

			if(node->isLabel())
			{
				const uint32_t label = node->as<LabelNode>()->labelId();
				const int32_t r = findRecord(label);
				// A label with neither the flag nor a record has no jump leading to it that was
				// seen, so it is entered by falling through and the current state stays valid.
				if(labelFlags(label) & kLabelUnknownEntry)
					state.known = 0;
				else if(r >= 0)
					state.intersect(records[r].state);
				// No later jump can need this record, because a label with a backward jump is
				// already flagged. The last record moves into the gap, which frees a place.
				if(r >= 0)
					records[r] = records[--recordCount];
				node = next;
				continue;
			}
			if(!node->isInst())
			{
				node = next;
				continue;
			}

			auto& inst = *node->as<InstNode>();
			node = next;

			if(isControlTransfer(inst))
			{
				bool hasLabel = false;
				for(uint32_t i = 0; i < inst.opCount(); ++i)
				{
					if(!inst.op(i).isLabel())
						continue;
					hasLabel = true;
					const uint32_t label = inst.op(i).id();
					// the label forgets everything anyway; a record would only take a place
					if(labelFlags(label) & kLabelUnknownEntry)
						continue;
					const int32_t r = findRecord(label);
					if(r >= 0)
					{
						// A further jump to the same label: the record keeps only what holds on
						// all the jumps seen so far.
						records[r].state.intersect(state);
					}
					else if(recordCount < kMaxLabelRecords)
					{
						records[recordCount++] = {label, state};
					}
					else
					{
						// the replaced label would otherwise pass with the fall-through state alone
						labelFlags(records[kMaxLabelRecords - 1].label) |= kLabelUnknownEntry;
						records[kMaxLabelRecords - 1] = {label, state};
					}
				}
				// Without a label the destination is unknown, as with a call through a register,
				// and registers may have changed when execution comes back. After a conditional
				// jump to a label, the fall-through path keeps its values.
				if(!hasLabel)
					state.known = 0;
				continue;
			}

			InstRWInfo rw;
			if(!queryRW(inst, rw))
			{
				// it may write any register
				state.known = 0;
				continue;
			}

			// True when a flag this instruction writes may still be read. Folding turns the
			// instruction into a mov, which would leave that flag unset, so such an instruction
			// must stay.
			const bool live = flagBits(rw.writeFlags()) && flagsLive(next, flagBits(rw.writeFlags()));
			const auto id = inst.id();
			const uint32_t opCount = inst.opCount();
			bool ok = false;
			const uint32_t dst = opCount ? regIndex(inst.op(0), ok) : 0;
			const bool tracked = ok && isTracked(inst.op(0));

			if(id == Id::kIdMov && opCount == 2 && ok)
			{
				const auto& src = inst.op(1);
				if(src.isImm())
				{
					if(tracked)
						state.set(dst, atWidth(static_cast<uint64_t>(src.as<Imm>().value()), regSize(inst.op(0))));
					else
						state.forget(dst);
					continue;
				}
				if(src.isReg())
				{
					bool srcOk = false;
					const uint32_t s = regIndex(src, srcOk);
					if(tracked && srcOk && isGpReg(src) && state.isKnown(s))
					{
						// The known value is cut to the destination size: with rbx known as
						// 0x100000002, mov eax, ebx becomes a mov of 2. The source register loses
						// a reader and may become dead.
						const uint64_t v = atWidth(state.values[s], regSize(inst.op(0)));
						inst.setOp(1, Imm(static_cast<int64_t>(v)));
						state.set(dst, v);
						++count;
					}
					else
					{
						state.forget(dst);
					}
					continue;
				}
			}

			// the zeroing idiom is shorter than any move: it stays, and the register is known as 0
			const bool zeroing = id == Id::kIdXor && opCount == 2 && ok && inst.op(1).isReg() && inst.op(0).as<BaseReg>() == inst.op(1).as<BaseReg>();

			// Folding needs dead flags, a 32-bit or 64-bit destination and known inputs. With eax
			// known as 6, add eax, 4 becomes mov eax, 10, and eax is then known as 10.
			if(!live && tracked && !zeroing)
			{
				const uint32_t size = regSize(inst.op(0));
				const auto knownReg = [&](const Operand& _op, uint64_t& _v)
				{
					bool k = false;
					const uint32_t i = regIndex(_op, k);
					if(!k || !isGpReg(_op) || !state.isKnown(i))
						return false;
					_v = state.values[i];
					return true;
				};

				uint64_t a = 0, b = 0, result = 0;
				bool folded = false;
				if(opCount == 2 && inst.op(1).isImm() && foldsWithImmediate(id) && knownReg(inst.op(0), a))
					folded = evaluate(id, a, static_cast<uint64_t>(inst.op(1).as<Imm>().value()), size, result);
				else if(opCount == 2 && inst.op(1).isReg() && foldsWithRegister(id) && knownReg(inst.op(0), a) && knownReg(inst.op(1), b))
					folded = evaluate(id, a, b, size, result);
				else if(opCount == 3 && inst.op(1).isReg() && inst.op(2).isImm() && foldsThreeOperands(id) && knownReg(inst.op(1), a))
					folded = evaluate(id, a, static_cast<uint64_t>(inst.op(2).as<Imm>().value()), size, result);
				else if(opCount == 1 && (id == Id::kIdNeg || id == Id::kIdNot) && knownReg(inst.op(0), a))
				{
					result = atWidth(id == Id::kIdNeg ? 0 - a : ~a, size);
					folded = true;
				}

				if(folded)
				{
					// A copy, not a reference: rewriteAsMove clears the operand slots before it
					// sets the destination, so a reference into them would be empty by then.
					const Operand d = inst.op(0);
					rewriteAsMove(inst, d, Imm(static_cast<int64_t>(result)));
					state.set(dst, result);
					++count;
					continue;
				}
			}

			if(zeroing)
			{
				if(tracked)
					state.set(dst, 0);
				else
					state.forget(dst);
				continue;
			}

			// Whatever was not folded makes its written registers unknown. An operand beyond those
			// the read/write information describes counts as written.
			for(uint32_t i = 0; i < opCount; ++i)
			{
				const auto& op = inst.op(i);
				bool k = false;
				if(op.isReg())
				{
					const uint32_t r = regIndex(op, k);
					if(k && (i >= rw.opCount() || rw.operand(i).isWrite()))
						state.forget(r);
				}
				else if(op.isMem() && i < rw.opCount() && rw.operand(i).isMemBaseWrite() && op.as<x86::Mem>().hasBaseReg())
				{
					const uint32_t r = regIndex(op.as<x86::Mem>().baseReg(), k);
					if(k)
						state.forget(r);
				}
			}
		}
		return count;
	}

	// Finds general-purpose registers parked in a vector register and fetched back, and replaces
	// the fetch with a direct register move. copyOf maps a vector register to the register it was
	// filled from, and an entry holds only while neither of the two may have changed. The parking
	// move itself stays.
	uint32_t JitOptimizer::spillCopyPropagation() const
	{
		constexpr int8_t kNone = -1;
		uint32_t count = 0;
		std::array<int8_t, 32> copyOf;
		std::array<bool, 32> wide{};
		copyOf.fill(kNone);
		const auto forgetAll = [&] { copyOf.fill(kNone); };

		for(BaseNode* node = m_emitter.firstNode(); node;)
		{
			BaseNode* const next = node->next();
			if(node->isLabel())
			{
				forgetAll();
				node = next;
				continue;
			}
			if(!node->isInst())
			{
				node = next;
				continue;
			}
			auto& inst = *node->as<InstNode>();
			InstRWInfo rw;
			if(isControlTransfer(inst) || !queryRW(inst, rw))
			{
				forgetAll();
				node = next;
				continue;
			}

			const auto id = inst.id();
			if((id == Id::kIdMovd || id == Id::kIdMovq) && inst.opCount() == 2 && inst.op(0).isReg() && inst.op(1).isReg() &&
				inst.op(0).id() < 32 && inst.op(1).id() < 32)
			{
				const auto& dst = inst.op(0).as<BaseReg>();
				const auto& src = inst.op(1).as<BaseReg>();
				if(dst.isVec() && src.isGp())
				{
					copyOf[dst.id()] = static_cast<int8_t>(src.id());
					// Remembers whether all 64 bits were parked. A 32-bit movd zeroes the rest of
					// the vector register, so a later 64-bit fetch must not see the upper half of
					// the source.
					wide[dst.id()] = src.size() == 8;
					node = next;
					continue;
				}
				if(dst.isGp() && src.isVec() && copyOf[src.id()] != kNone)
				{
					++count;
					const uint32_t gp = static_cast<uint32_t>(copyOf[src.id()]);
					const uint32_t d = dst.id();
					if(wide[src.id()] && dst.size() == 8)
					{
						if(d == gp)
						{
							// the register still holds what was parked
							m_emitter.removeNode(&inst);
							node = next;
							continue;
						}
						rewriteAsMove(inst, x86::gpq(d), x86::gpq(gp));
					}
					else
					{
						// Writing a 32-bit register clears its upper half, which matches fetching
						// back a value parked or read with 32 bits. The move is needed even when
						// both registers are the same, because it does that clearing.
						rewriteAsMove(inst, x86::gpd(d), x86::gpd(gp));
					}
				}
			}

			// Drops copies that involve any register named as an operand, read or written. That is
			// stricter than needed but requires no per-operand check. It also covers the
			// destination of a move rewritten just above.
			for(uint32_t i = 0; i < inst.opCount(); ++i)
			{
				const auto& op = inst.op(i);
				if(!op.isReg() || op.id() >= 32)
					continue;
				const auto& reg = op.as<BaseReg>();
				if(reg.isVec())
				{
					copyOf[reg.id()] = kNone;
				}
				else if(reg.isGp())
				{
					for(auto& c : copyOf)
					{
						if(c == static_cast<int8_t>(reg.id()))
							c = kNone;
					}
				}
			}
			node = next;
		}
		return count;
	}

	// Walks backward with the registers and flags that later code may still read, and removes an
	// instruction whose results are all unneeded. A removed instruction does not mark its inputs
	// as live, so a chain of dead instructions goes in a single walk.
	uint32_t JitOptimizer::deadCodeElimination() const
	{
		uint32_t count = 0;
		uint64_t live = kAllLive;
		uint32_t liveFlags = kAllFlags;

		const auto regBit = [](const Operand& _op, uint64_t& _bit)
		{
			bool ok = false;
			const uint32_t i = regIndex(_op, ok);
			_bit = ok ? 1ull << i : 0;
			return ok;
		};

		for(BaseNode* node = m_emitter.lastNode(); node;)
		{
			BaseNode* const prev = node->prev();
			// Labels need no reset: falling through keeps the same needs, and each jump to a label
			// already makes everything live where the jump stands.
			if(!node->isInst() || node->isLabel())
			{
				node = prev;
				continue;
			}
			auto& inst = *node->as<InstNode>();
			// The step back happens before the instruction can be removed, since its links are not
			// usable afterwards.
			node = prev;

			InstRWInfo rw;
			if(isControlTransfer(inst) || !queryRW(inst, rw))
			{
				live = kAllLive;
				liveFlags = kAllFlags;
				continue;
			}

			const auto id = inst.id();
			const uint32_t opCount = inst.opCount();
			const uint32_t readFlags = flagBits(rw.readFlags());
			const uint32_t writeFlags = flagBits(rw.writeFlags());

			bool hasMem = false;
			for(uint32_t i = 0; i < opCount; ++i)
				hasMem |= inst.op(i).isMem();

			uint64_t bit = 0;
			// Instructions that touch memory or the stack, and int, are kept whatever their
			// results. All their registers are marked live, even those merely written, which can
			// only keep more code than necessary.
			if(hasMem || id == Id::kIdInt || id == Id::kIdPush || id == Id::kIdPop)
			{
				for(uint32_t i = 0; i < opCount; ++i)
				{
					const auto& op = inst.op(i);
					if(regBit(op, bit))
					{
						live |= bit;
					}
					else if(op.isMem())
					{
						const auto& m = op.as<x86::Mem>();
						if(m.hasBaseReg() && regBit(m.baseReg(), bit))
							live |= bit;
						if(m.hasIndexReg() && regBit(m.indexReg(), bit))
							live |= bit;
					}
				}
				// push and pop address the stack through rsp
				if(id == Id::kIdPush || id == Id::kIdPop)
					live |= 1ull << x86::Gp::kIdSp;
				liveFlags |= readFlags;
				continue;
			}

			const uint32_t reported = opCount < rw.opCount() ? opCount : rw.opCount();
			uint64_t written = 0;
			for(uint32_t i = 0; i < reported; ++i)
			{
				if(rw.operand(i).isWrite() && regBit(inst.op(i), bit))
					written |= bit;
			}

			// An instruction that writes no register, such as cmp or test, is never removed here.
			// One whose register result is dead still stays if a live flag depends on it.
			if(written && !(written & live) && !(writeFlags & liveFlags))
			{
				m_emitter.removeNode(&inst);
				++count;
				continue;
			}

			// the zeroing idiom reads nothing: what was in the register before is dead
			if(id == Id::kIdXor && opCount == 2 && inst.op(1).isReg() && inst.op(0).as<BaseReg>() == inst.op(1).as<BaseReg>() &&
				isTracked(inst.op(0)))
			{
				live &= ~written;
				liveFlags &= ~writeFlags;
				continue;
			}

			// a write of part of a register (al, ax) leaves the rest of it as live as it was
			for(uint32_t i = 0; i < reported; ++i)
			{
				const auto& info = rw.operand(i);
				if(!info.isWriteOnly() || !regBit(inst.op(i), bit))
					continue;
				const uint64_t fullMask = inst.op(i).as<BaseReg>().isVec() ? 0xffff : 0xff;
				// Writing eax reports 0x0f as written and 0xf0 as zero-extended, together 0xff, so
				// the old value is dead. Writing ax covers just 0x03, and the register stays live.
				if(((info.writeByteMask() | info.extendByteMask()) & fullMask) == fullMask)
					live &= ~bit;
			}
			// Reads must be added after writes are cleared: rorx eax, eax, 3 writes eax but needs
			// its old value, so eax has to end up live. The flags below follow the same order.
			for(uint32_t i = 0; i < opCount; ++i)
			{
				if((i >= reported || !rw.operand(i).isWriteOnly()) && regBit(inst.op(i), bit))
					live |= bit;
			}
			liveFlags = (liveFlags & ~writeFlags) | readFlags;
		}
		return count;
	}
}
