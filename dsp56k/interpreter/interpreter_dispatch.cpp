// Dispatch: the generic handler table, the field-specialised handlers, the dispatch table, the opcode-cache
// resolver and the runner of parallel instructions.

#include "dsp56k/interpreter/jumptable.h"

#include "dsp56k/opcodefields.h"

#include "dsp56k/interpreter/interpreter_alu.h"
#include "dsp56k/interpreter/interpreter_moves.h"

namespace dsp56k
{
	namespace
	{
		// Finds the handler for an instruction word and remembers the choice in the word's cache
		// entry. This table is positional: entry n belongs to the Instruction with value n, and
		// null marks instructions that have only field-specialised handlers. The Jumptable
		// constructor takes over the table, then adds the handlers that the functors generate at
		// compile time from the rows of kPermutationTypes. op_ResolveCache decodes a word, stores
		// handlers, cycles and move flags in its entry and runs it, so later runs call through the
		// entry without decoding.
		constexpr std::array<TInterpreterFunc, InstructionCount> kOpcodeFuncs =
	{
		&DSP::op_Abs,
		&DSP::op_ADC,
		&DSP::op_Add_SD,
		&DSP::op_Add_xx,
		&DSP::op_Add_xxxx,
		&DSP::op_Addl,
		&DSP::op_Addr,
		&DSP::op_And_SD,
		&DSP::op_And_xx,
		&DSP::op_And_xxxx,
		&DSP::op_Andi,
		&DSP::op_Asl_D,
		&DSP::op_Asl_ii,
		&DSP::op_Asl_S1S2D,
		&DSP::op_Asr_D,
		&DSP::op_Asr_ii,
		&DSP::op_Asr_S1S2D,
		&DSP::op_Bcc_xxxx,
		&DSP::op_Bcc_xxx,
		&DSP::op_Bcc_Rn,
		&DSP::op_Bchg_ea,
		&DSP::op_Bchg_aa,
		&DSP::op_Bchg_pp,
		&DSP::op_Bchg_qq,
		&DSP::op_Bchg_D,
		&DSP::op_Bclr_ea,
		&DSP::op_Bclr_aa,
		&DSP::op_Bclr_pp,
		&DSP::op_Bclr_qq,
		&DSP::op_Bclr_D,
		&DSP::op_Bra_xxxx,
		&DSP::op_Bra_xxx,
		&DSP::op_Bra_Rn,
		&DSP::op_Brclr_ea,
		&DSP::op_Brclr_aa,
		&DSP::op_Brclr_pp,
		&DSP::op_Brclr_qq,
		&DSP::op_Brclr_S,
		&DSP::op_BRKcc,
		&DSP::op_Brset_ea,
		&DSP::op_Brset_aa,
		&DSP::op_Brset_pp,
		&DSP::op_Brset_qq,
		&DSP::op_Brset_S,
		&DSP::op_BScc_xxxx,
		&DSP::op_BScc_xxx,
		&DSP::op_BScc_Rn,
		&DSP::op_Bsclr_ea,
		&DSP::op_Bsclr_aa,
		&DSP::op_Bsclr_pp,
		&DSP::op_Bsclr_qq,
		&DSP::op_Bsclr_S,
		&DSP::op_Bset_ea,
		&DSP::op_Bset_aa,
		&DSP::op_Bset_pp,
		&DSP::op_Bset_qq,
		&DSP::op_Bset_D,
		&DSP::op_Bsr_xxxx,
		&DSP::op_Bsr_xxx,
		&DSP::op_Bsr_Rn,
		&DSP::op_Bsset_ea,
		&DSP::op_Bsset_aa,
		&DSP::op_Bsset_pp,
		&DSP::op_Bsset_qq,
		&DSP::op_Bsset_S,
		&DSP::op_Btst_ea,
		&DSP::op_Btst_aa,
		&DSP::op_Btst_pp,
		&DSP::op_Btst_qq,
		&DSP::op_Btst_D,
		&DSP::op_Clb,
		&DSP::op_Clr,
		&DSP::op_Cmp_S1S2,
		&DSP::op_Cmp_xxS2,
		&DSP::op_Cmp_xxxxS2,
		&DSP::op_Cmpm_S1S2,
		&DSP::op_Cmpu_S1S2,
		&DSP::op_Debug,
		&DSP::op_Debugcc,
		&DSP::op_Dec,
		&DSP::op_Div,
		&DSP::op_Dmac,
		&DSP::op_Do_ea,
		&DSP::op_Do_aa,
		&DSP::op_Do_xxx,
		&DSP::op_Do_S,
		&DSP::op_DoForever,
		&DSP::op_Dor_ea,
		&DSP::op_Dor_aa,
		&DSP::op_Dor_xxx,
		&DSP::op_Dor_S,
		&DSP::op_DorForever,
		&DSP::op_Enddo,
		&DSP::op_Eor_SD,
		&DSP::op_Eor_xx,
		&DSP::op_Eor_xxxx,
		&DSP::op_Extract_S1S2,
		&DSP::op_Extract_CoS2,
		&DSP::op_Extractu_S1S2,
		&DSP::op_Extractu_CoS2,
		&DSP::op_Ifcc,
		&DSP::op_Ifcc_U,
		&DSP::op_Illegal,
		&DSP::op_Inc,
		&DSP::op_Insert_S1S2,
		&DSP::op_Insert_CoS2,
		&DSP::op_Jcc_xxx,
		&DSP::op_Jcc_ea,
		&DSP::op_Jclr_ea,
		&DSP::op_Jclr_aa,
		&DSP::op_Jclr_pp,
		&DSP::op_Jclr_qq,
		&DSP::op_Jclr_S,
		&DSP::op_Jmp_ea,
		&DSP::op_Jmp_xxx,
		&DSP::op_Jscc_xxx,
		&DSP::op_Jscc_ea,
		&DSP::op_Jsclr_ea,
		&DSP::op_Jsclr_aa,
		&DSP::op_Jsclr_pp,
		&DSP::op_Jsclr_qq,
		&DSP::op_Jsclr_S,
		&DSP::op_Jset_ea,
		&DSP::op_Jset_aa,
		&DSP::op_Jset_pp,
		&DSP::op_Jset_qq,
		&DSP::op_Jset_S,
		&DSP::op_Jsr_ea,
		&DSP::op_Jsr_xxx,
		&DSP::op_Jsset_ea,
		&DSP::op_Jsset_aa,
		&DSP::op_Jsset_pp,
		&DSP::op_Jsset_qq,
		&DSP::op_Jsset_S,
		&DSP::op_Lra_Rn,
		&DSP::op_Lra_xxxx,
		&DSP::op_Lsl_D,
		&DSP::op_Lsl_ii,
		&DSP::op_Lsl_SD,
		&DSP::op_Lsr_D,
		&DSP::op_Lsr_ii,
		&DSP::op_Lsr_SD,
		&DSP::op_Lua_ea,
		&DSP::op_Lua_Rn,
		&DSP::op_Mac_S1S2,
		&DSP::op_Mac_S,
		&DSP::op_Maci_xxxx,
		&DSP::op_Macsu,
		&DSP::op_Macr_S1S2,
		&DSP::op_Macr_S,
		&DSP::op_Macri_xxxx,
		&DSP::op_Max,
		&DSP::op_Maxm,
		&DSP::op_Merge,
		&DSP::op_Move_Nop,
		&DSP::op_Move_xx,
		&DSP::op_Mover,
		&DSP::op_Move_ea,
		nullptr,					// 158 Movex_ea
		nullptr,					// 159 Movex_aa
		&DSP::op_Movex_Rnxxxx,
		&DSP::op_Movex_Rnxxx,
		&DSP::op_Movexr_ea,
		&DSP::op_Movexr_A,
		nullptr,					// 164 Movey_ea
		nullptr,					// 165 Movey_aa
		&DSP::op_Movey_Rnxxxx,
		&DSP::op_Movey_Rnxxx,
		&DSP::op_Moveyr_ea,
		&DSP::op_Moveyr_A,
		&DSP::op_Movel_ea,
		&DSP::op_Movel_aa,
		&DSP::op_Movexy,
		&DSP::op_Movec_ea,
		&DSP::op_Movec_aa,
		&DSP::op_Movec_S1D2,
		&DSP::op_Movec_xx,
		&DSP::op_Movem_ea,
		&DSP::op_Movem_aa,
		&DSP::op_Movep_ppea,
		&DSP::op_Movep_Xqqea,
		&DSP::op_Movep_Yqqea,
		&DSP::op_Movep_eapp,
		&DSP::op_Movep_eaqq,
		&DSP::op_Movep_Spp,
		&DSP::op_Movep_SXqq,
		&DSP::op_Movep_SYqq,
		&DSP::op_Mpy_S1S2D,
		&DSP::op_Mpy_SD,
		&DSP::op_Mpy_su,
		&DSP::op_Mpyi,
		&DSP::op_Mpyr_S1S2D,
		&DSP::op_Mpyr_SD,
		&DSP::op_Mpyri,
		&DSP::op_Neg,
		&DSP::op_Nop,
		&DSP::op_Norm,
		&DSP::op_Normf,
		&DSP::op_Not,
		&DSP::op_Or_SD,
		&DSP::op_Or_xx,
		&DSP::op_Or_xxxx,
		&DSP::op_Ori,
		&DSP::op_Pflush,
		&DSP::op_Pflushun,
		&DSP::op_Pfree,
		&DSP::op_Plock,
		&DSP::op_Plockr,
		&DSP::op_Punlock,
		&DSP::op_Punlockr,
		&DSP::op_Rep_ea,
		&DSP::op_Rep_aa,
		&DSP::op_Rep_xxx,
		&DSP::op_Rep_S,
		&DSP::op_Reset,
		&DSP::op_Rnd,
		&DSP::op_Rol,
		&DSP::op_Ror,
		&DSP::op_Rti,
		&DSP::op_Rts,
		&DSP::op_Sbc,
		&DSP::op_Stop,
		&DSP::op_Sub_SD,
		&DSP::op_Sub_xx,
		&DSP::op_Sub_xxxx,
		&DSP::op_Subl,
		&DSP::op_Subr,
		&DSP::op_Tcc_S1D1,
		&DSP::op_Tcc_S1D1S2D2,
		&DSP::op_Tcc_S2D2,
		&DSP::op_Tfr,
		&DSP::op_Trap,
		&DSP::op_Trapcc,
		&DSP::op_Tst,
		&DSP::op_Vsl,
		&DSP::op_Wait,
		&DSP::op_ResolveCache,
		&DSP::op_Parallel,
	};

		// Call n wraps the same handler as kOpcodeFuncs[n]. That table has to be constexpr because
		// its elements, nulls included, are template arguments here.
		template<size_t... I> constexpr std::array<TInterpreterCall, InstructionCount> callsOf(std::index_sequence<I...>)
		{
			return {{ callOf<kOpcodeFuncs[I]>()... }};
		}

		constexpr auto kOpcodeCalls = callsOf(std::make_index_sequence<InstructionCount>());
	}

	// Filled by constant initialisation, before dynamic initialisers run, so a Jumptable built
	// during start-up finds the handlers in place.
	const std::array<TInterpreterFunc, InstructionCount> g_opcodeFuncs = kOpcodeFuncs;

	const std::array<PermutationType, 46> g_permutationTypes = kPermutationTypes;

	namespace
	{
		// A field without rows counts 0, which makes permutationCount 0 and leaves the instruction
		// with no specialised handler.
		constexpr uint32_t valueCount(const Instruction _inst, const Field _field)
		{
			uint32_t count = 0;
			for (const auto& row : kPermutationTypes)
			{
				if (row.instruction == _inst && row.field == _field)
					++count;
			}
			return count;
		}

		// Rows count from 0 in table order. fieldValue reduces the index modulo the row count, so
		// it does not reach the final 0.
		constexpr uint32_t nthValue(const Instruction _inst, const Field _field, const uint32_t _n)
		{
			uint32_t index = 0;
			for (const auto& row : kPermutationTypes)
			{
				if (row.instruction == _inst && row.field == _field)
				{
					if (index == _n)
						return row.value;
					++index;
				}
			}
			return 0;
		}

		// One functor per specialised instruction: its fields in order and the handler for a set of values
		struct FunctorAbs
		{
			static constexpr Instruction inst = Abs;
			static constexpr std::array<Field, 1> fields{Field_d};
			template<uint32_t D> static constexpr TInterpreterFunc get() { return &DSP::opCE_Abs<D>; }
		};

		struct FunctorAndSD
		{
			static constexpr Instruction inst = And_SD;
			// The order has to be that of the template parameters of get: getPermutation expands
			// both from one index sequence, so a swap would hand the value of d to JJ.
			static constexpr std::array<Field, 2> fields{Field_d, Field_JJ};
			template<uint32_t D, uint32_t JJ> static constexpr TInterpreterFunc get() { return &DSP::opCE_And_SD<D, JJ>; }
		};

		struct FunctorMovexy
		{
			static constexpr Instruction inst = Movexy;
			static constexpr std::array<Field, 4> fields{Field_W, Field_w, Field_ee, Field_ff};
			template<uint32_t W, uint32_t w, uint32_t ee, uint32_t ff> static constexpr TInterpreterFunc get() { return &DSP::opCE_Movexy<W, w, ee, ff>; }
		};

		struct FunctorMovex_ea
		{
			// The generic table has null for this instruction, so the rows for W and MMM have to
			// cover each combination that can be decoded; otherwise resolveIndex falls back to the
			// null entry.
			static constexpr Instruction inst = Movex_ea;
			static constexpr std::array<Field, 2> fields{Field_W, Field_MMM};
			template<uint32_t W, uint32_t MMM> static constexpr TInterpreterFunc get() { return &DSP::opCE_Movex_ea<W, MMM>; }
		};

		struct FunctorMovex_aa
		{
			static constexpr Instruction inst = Movex_aa;
			static constexpr std::array<Field, 1> fields{Field_W};
			template<uint32_t W> static constexpr TInterpreterFunc get() { return &DSP::opCE_Movex_aa<W>; }
		};

		struct FunctorMovey_ea
		{
			static constexpr Instruction inst = Movey_ea;
			static constexpr std::array<Field, 2> fields{Field_W, Field_MMM};
			template<uint32_t W, uint32_t MMM> static constexpr TInterpreterFunc get() { return &DSP::opCE_Movey_ea<W, MMM>; }
		};

		struct FunctorMovey_aa
		{
			static constexpr Instruction inst = Movey_aa;
			static constexpr std::array<Field, 1> fields{Field_W};
			template<uint32_t W> static constexpr TInterpreterFunc get() { return &DSP::opCE_Movey_aa<W>; }
		};

		template<typename Functor> constexpr size_t permutationCount()
		{
			size_t count = 1;
			for (const auto f : Functor::fields)
				count *= valueCount(Functor::inst, f);
			return count;
		}

		// Permutation k is a mixed-radix number whose first field is the least significant digit
		template<typename Functor> constexpr uint32_t fieldValue(const size_t _fieldIndex, const size_t _k)
		{
			// The divisor is the product of the counts of the fields before this one. With counts
			// of 2 and 8, permutation 5 takes row 5 % 2 = 1 of the first field and row (5 / 2) % 8
			// = 2 of the second.
			size_t divisor = 1;
			for (size_t i = 0; i < _fieldIndex; ++i)
				divisor *= valueCount(Functor::inst, Functor::fields[i]);
			const uint32_t count = valueCount(Functor::inst, Functor::fields[_fieldIndex]);
			return nthValue(Functor::inst, Functor::fields[_fieldIndex], static_cast<uint32_t>((_k / divisor) % count));
		}

		template<typename Functor> struct Permutation
		{
			Instruction instruction;
			TInterpreterFunc func;
			TInterpreterCall call;
			std::array<std::pair<Field, unsigned int>, Functor::fields.size()> values;
		};

		// K and the field indices are template parameters because the values they lead to are
		// template arguments of get.
		template<typename Functor, size_t K, size_t... FieldIndex>
		constexpr Permutation<Functor> getPermutation(std::index_sequence<FieldIndex...>)
		{
			return Permutation<Functor>{
				Functor::inst,
				Functor::template get<fieldValue<Functor>(FieldIndex, K)...>(),
				callOf<Functor::template get<fieldValue<Functor>(FieldIndex, K)...>()>(),
				{{ {Functor::fields[FieldIndex], fieldValue<Functor>(FieldIndex, K)}... }}
			};
		}

		template<typename Functor, size_t... K>
		constexpr std::array<Permutation<Functor>, sizeof...(K)> getPermutations(std::index_sequence<K...>)
		{
			return {{ getPermutation<Functor, K>(std::make_index_sequence<Functor::fields.size()>())... }};
		}

		template<typename Functor> constexpr auto getPermutations()
		{
			return getPermutations<Functor>(std::make_index_sequence<permutationCount<Functor>()>());
		}

		template<typename Functor> void addAll(Jumptable& _table)
		{
			static constexpr auto permutations = getPermutations<Functor>();
			_table.addPermutations(Functor::inst, permutations);
		}
	}

	Jumptable::Jumptable()
	{
		// The generic handlers go in first, in enum order: resolveIndex returns the instruction's
		// own value as an index when no permutation matches, so nothing may be put before them.
		m_jumpTable.reserve(InstructionCount);
		for (const auto& func : g_opcodeFuncs)
			m_jumpTable.push_back(func);
		m_calls.assign(kOpcodeCalls.begin(), kOpcodeCalls.end());

		addAll<FunctorAbs>(*this);
		addAll<FunctorAndSD>(*this);
		addAll<FunctorMovexy>(*this);
		addAll<FunctorMovex_ea>(*this);
		addAll<FunctorMovex_aa>(*this);
		addAll<FunctorMovey_ea>(*this);
		addAll<FunctorMovey_aa>(*this);
	}

	TInterpreterFunc Jumptable::resolve(const Instruction _inst, const TWord _op) const
	{
		return m_jumpTable[resolveIndex(_inst, _op)];
	}

	uint32_t Jumptable::resolveIndex(const Instruction _inst, const TWord _op) const
	{
		// Checked before _inst indexes m_permutationInfos. The unsigned cast also catches negative
		// values, and Illegal can serve as an index because op_Illegal sits at its enum position.
		if (static_cast<uint32_t>(_inst) >= static_cast<uint32_t>(InstructionCount))
			return Illegal;

		for (const auto& perm : m_permutationInfos[_inst])
		{
			bool match = true;
			for (const auto& [field, value] : perm.requiredValues)
			{
				const auto& fi = getFieldInfo(_inst, field);
				if (((_op >> fi.shift) & fi.mask) != value)
				{
					match = false;
					break;
				}
			}
			if (match)
				return perm.handlerIndex;
		}
		return _inst;
	}

	const Jumptable& getJumptable()
	{
		// Built at the first call, by one thread only if several arrive together, so it can be
		// used from initialisers that run before g_jumptable is bound.
		static const Jumptable table;
		return table;
	}

	const Jumptable& g_jumptable = getJumptable();

	// Works on the entry at m_currentInstrAddress and replaces its call on the way. The run that
	// decodes also has to carry out the word, as the caller does not call again.
	void DSP::op_ResolveCache(unsigned int op)
	{
		auto& e = m_opcodeCache[m_currentInstrAddress];
		// A preset for the early returns: the zero word, and an Ifcc or Move_Nop word without an
		// arithmetic half, stay a no-operation.
		e.op = &DSP::op_Nop;
		e.call = callOf<&DSP::op_Nop>();
		// an X or Y store that changes the word drops what is decoded here
		m_memory.markCode(m_currentInstrAddress);

		// the cycles the block analysis of the JIT gives the word: the longer of its two halves
		Instruction first, second;
		m_opcodes.getInstructionTypes(op, first, second);
		// Has to be set before any return or handler call: interpretAt adds the entry's cycles
		// after this run too, and a DO or REP adds them through countExecuted before it starts
		// repeating.
		e.cycles = calcCycles(first, second, m_currentInstrAddress + 1, op, m_memory.getExternalMemAddress(), 1);

		if (op == 0)
			return;

		const auto& jt = getJumptable();

		// a handler and its plain function, chosen together
		const auto choose = [&](TInterpreterFunc& _func, TInterpreterCall& _call, const Instruction _inst)
		{
			const uint32_t index = jt.resolveIndex(_inst, op);
			_func = jt.handlers()[index];
			_call = jt.calls()[index];
		};

		const bool parallel = Opcodes::isParallelOpcode(op);
		if (!parallel)
		{
			const OpcodeInfo* info = m_opcodes.findNonParallelOpcodeInfo(op);
			choose(e.op, e.call, info ? info->getInstruction() : Illegal);
			(this->*e.op)(op);
			return;
		}

		const OpcodeInfo* alu = nullptr;
		// Either half may be absent: alu is null without an arithmetic half, and a missing move is
		// treated as Illegal below.
		const OpcodeInfo* move = m_opcodes.findParallelOpcodeInfo(op, alu);
		const Instruction moveInst = move ? move->getInstruction() : Illegal;

		if (moveInst == Ifcc || moveInst == Ifcc_U)
		{
			if (!alu)
				return;
			// The condition decides whether the arithmetic half takes effect, so its handler waits
			// in opAlu while the conditional one is called.
			choose(e.op, e.call, moveInst);
			choose(e.opAlu, e.callAlu, alu->getInstruction());
			(this->*e.op)(op);
			return;
		}

		if (moveInst == Move_Nop)
		{
			if (!alu)
				return;
			choose(e.op, e.call, alu->getInstruction());
			(this->*e.op)(op);
			return;
		}

		if (!alu)
		{
			choose(e.op, e.call, moveInst);
			(this->*e.op)(op);
			return;
		}

		e.op = &DSP::op_Parallel;
		// interpretAt compares the entry's call with exactly this function to run both halves in
		// place.
		e.call = callOf<&DSP::op_Parallel>();
		choose(e.opMove, e.callMove, moveInst);
		choose(e.opAlu, e.callAlu, alu->getInstruction());
		// Both flags depend on nothing but the instruction word, so they are worked out once, and
		// before op_Parallel passes the entry to runParallel.
		e.moveSkipsAccumulators = moveSkipsAccumulators(moveInst, op);
		e.moveOnlyStores = moveOnlyStores(moveInst, op);
		op_Parallel(op);
	}

	void DSP::callResolveCache(DSP& _dsp, const unsigned int op)
	{
		_dsp.op_ResolveCache(op);
	}

	// True only when the move is known to leave A, B and their parts alone; other move types get
	// false, the answer that promises nothing.
	bool DSP::moveSkipsAccumulators(const Instruction _move, const TWord _word)
	{
		switch (_move)
		{
		case Movex_ea: case Movey_ea: case Movex_aa: case Movey_aa:
			{
				// The register number is split in the word: bits 20 and 21 are its upper two bits,
				// bits 16 to 18 its lower three. For 0x560000 that is (1 << 3) | 6 = 14.
				const uint32_t ddddd = (((_word >> 20) & 3) << 3) | ((_word >> 16) & 7);
				return ddddd < interp::kRegA0 || ddddd > interp::kRegB;
			}
		case Movexy:
			// In each field 0 and 1 select an input register, 2 and 3 the accumulators A and B.
			return getFieldValue(Movexy, Field_ee, _word) < 2 && getFieldValue(Movexy, Field_ff, _word) < 2;
		default:
			return false;
		}
	}

	// True when the move writes memory and loads no data register. W is 0 for register to memory;
	// a Movexy holds two moves, so both have to be stores.
	bool DSP::moveOnlyStores(const Instruction _move, const TWord _word)
	{
		switch (_move)
		{
		case Movex_ea: case Movey_ea: case Movex_aa: case Movey_aa:
			return getFieldValue(_move, Field_W, _word) == 0;
		case Movexy:
			return getFieldValue(Movexy, Field_W, _word) == 0 && getFieldValue(Movexy, Field_w, _word) == 0;
		default:
			return false;
		}
	}

	// The entry is found through m_currentInstrAddress, so that has to be the address of the
	// running word, also for the repetitions of a REP.
	void DSP::op_Parallel(unsigned int op)
	{
		runParallel(m_opcodeCache[m_currentInstrAddress], op);
	}
}
