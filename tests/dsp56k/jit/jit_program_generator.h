#pragma once

// Seeded random DSP programs for the JIT-against-interpreter runs. Straight-line words are drawn from the
// instruction table (every row that neither changes the program flow nor a control register, its fields
// filled at random and the word checked by the decoder), and are woven into structured pieces: DO, DOR and
// REP with immediate and register counts, nested loops, BRKcc and ENDDO, loops ending on a branch, forward
// conditional jumps and bit-test branches, subroutine calls, P-memory writes into code that runs later or
// has run already, peripheral moves, DO loops of XY-move kernels over modulo buffers and, with the DSP56362 set,
// DO loops that read running timers and write a peripheral register in every pass, and with a switch, REPs
// before words they do not repeat. With another, the interrupt vector area holds code of every kind: the fast
// vector's two words as DO, DOR, REP, ENDDO, BRKcc, LRA, moves and bit operations of the stack and loop
// registers, P-memory moves or a call whose handler lies in the vector area, and the program calls and jumps
// into code there with loops and REPs. A program ends on a jump to itself; subroutines follow that jump.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../test_random.h"
#include "dsp56k/disassembler.h"
#include "dsp56k/opcodeinfo.h"
#include "dsp56k/opcodes.h"
#include "dsp56k/registers.h"
#include "jit_fixture.h"

namespace dsp56k::jittest
{
	struct GeneratorOptions
	{
		bool peripherals = false;		// X side is a DSP56362 set; peripheral fields name registers without timing
		bool modes = true;				// scaling, rounding, sixteen-bit arithmetic and compatibility modes in SR
		bool interrupts = true;
		bool wideBitNumbers = false;	// bit numbers 24-31 in the bit instructions
		bool saturation = false;		// SM set in SR
		bool loopEndOnBranch = true;	// a loop's last instruction may be a conditional jump to the address after it
		bool mWritesInVector = false;	// fast-interrupt vector words may write an M register
		bool controlInVector = false;	// the vector may hold a conditional call, bit-test call or conditional jump
		bool sharedLoopEnds = true;		// a loop may end on the last word of a loop nested in it, or on a repeated word
		bool repBeforeUnrepeatable = false;	// a REP may stand before a call, RTS, RTI, DO, DOR or REP: it repeats none
		bool peripheralMoves = false;	// the peripheral piece: long, displacement and class II moves there, a REP over a timer read
		bool vectorArea = false;		// words of every kind in the fast vector, and code in P:$40-$FF that the program reaches
	};

	struct GeneratedProgram
	{
		Program program;
		std::vector<uint64_t> interruptAt;	// instruction counts at which both machines get the interrupt
		TWord vector = 0x20;
		TWord sr = 0;						// the SR both machines start with
		std::string listing;				// address and words, one instruction a line
		std::vector<std::pair<TWord, size_t>> footprint;	// P ranges the program occupies: start, words
		std::map<TWord, TWord> vectorArea;	// the words the program puts in P:$0000-$00FF, by address
		std::map<TWord, TWord> lastWords;	// every placed instruction by its last word: the address of its first
	};

	class ProgramGenerator
	{
	public:
		static constexpr TWord kStart = 0x100;
		static constexpr TWord kSubroutines = 0xc00;	// in reach of a 12-bit JSR
		// below the external range that X, Y and P share from $1800: a random store there would change the
		// handler's code, which both engines then run anew (JitSharedStores), but no longer the handler meant
		static constexpr TWord kLongHandler = 0x1700;
		static constexpr TWord kVector = 0x20;
		// code in the vector area that the program calls or jumps to, and long-interrupt handlers there
		static constexpr TWord kVectorCode = 0x40;
		static constexpr TWord kVectorCodeEnd = 0x100;
		// the words the fast vector's P-memory moves write, in the vector area below its code
		static constexpr TWord kVectorStores = 0x30;
		static constexpr uint32_t kCountRegister = 7;	// N7 holds run-time loop and REP counts

		// the fixed encodings of the structured pieces
		static constexpr TWord kMoveImmN7 = 0x70f400 | (kCountRegister << 16);	// MOVE #xxxxxx,N7
		static constexpr TWord kMoveImmX0 = 0x44f400;							// MOVE #xxxxxx,X0
		static constexpr TWord kMoveImmR0 = 0x60f400;							// MOVE #xxxxxx,R0
		static constexpr TWord kMovemX0ToP = 0x075884;							// MOVE(M) X0,P:(R0)+ (X0: no scaling or limiting)
		static constexpr TWord kDoN7 = 0x06c000 | ((0x18 | kCountRegister) << 8);	// DO N7,expr
		static constexpr TWord kDorN7 = 0x06c010 | ((0x18 | kCountRegister) << 8);	// DOR N7,label
		static constexpr TWord kRepN7 = 0x06c020 | ((0x18 | kCountRegister) << 8);	// REP N7
		static constexpr TWord kDorImm = 0x060090;								// count bits 8-15
		static constexpr TWord kJsrAbsolute = 0x0bf080;						// JSR $xxxxxx
		static constexpr TWord kJsrShort = 0x0d0000;
		static constexpr TWord kJsccShort = 0x0f0000;
		static constexpr TWord kBsrLong = 0x0d1080;
		static constexpr TWord kJsccAbsolute = 0x0bf0a0;						// JScc $xxxxxx, cccc in bits 0-3
		static constexpr TWord kBsccLong = 0x0d1000;							// BScc xxxx, cccc in bits 0-3
		static constexpr TWord kJsclrS = 0x0bc000;								// bit 5 makes it JSSET
		static constexpr TWord kJclrAa = 0x0a0080;								// bit 5 makes it JSET
		static constexpr TWord kBrclrD = 0x0cc080;								// bit 5 makes it BRSET
		static constexpr TWord kBrkcc = 0x000210;
		static constexpr TWord kEnddo = 0x00008c;
		static constexpr TWord kRts = 0x00000c;
		static constexpr TWord kRti = 0x000004;
		static constexpr TWord kMovecImmM0 = 0x0500a0;							// MOVE(C) #xx,M0, xx in bits 8-15
		static constexpr TWord kMovecLongM0 = 0x05f420;							// MOVE(C) #xxxxxx,M0
		static constexpr TWord kMoveXY = 0x800000;								// X:(R0) Y:(R4) moves, fields below
		static constexpr TWord kMoveXOrY = 0x404000;							// X:(R0),D, bit 19 makes it Y
		static constexpr TWord kMovecImmLC = 0x0500bf;							// MOVE(C) #xx,LC, xx in bits 8-15
		static constexpr TWord kMovecLongLA = 0x05f43e;						// MOVE(C) #xxxxxx,LA
		static constexpr TWord kDoX0 = 0x06c400;								// DO X0,expr
		static constexpr TWord kDorX0 = 0x06c410;								// DOR X0,label
		static constexpr TWord kRepX0 = 0x06c420;								// REP X0
		static constexpr TWord kMovemPToX0 = 0x07c084;							// MOVE(M) P:(Rn)...,X0-Y1, fields below
		static constexpr TWord kMovecLCToX0 = 0x0444bf;						// MOVE(C) LC,X0
		static constexpr TWord kOriCcr = 0x0000f9;								// ORI #xx,CCR, xx in bits 8-15
		static constexpr TWord kAndiCcr = 0x0000b9;							// ANDI #xx,CCR
		static constexpr TWord kAfterMovedEnd = 0x200040;						// ADD X0,A: the word a moved LA adds to a loop
		static constexpr TWord kDoForever = 0x000203;							// DO FOREVER,expr
		static constexpr TWord kMovemToPAa = 0x070000;							// MOVE(M) S,P:aa, aa in bits 8-13, S in bits 0-5
		static constexpr TWord kMovemFromPAa = 0x078000;						// MOVE(M) P:aa,D
		static constexpr TWord kJmpAbsolute = 0x0af080;						// JMP $xxxxxx

		ProgramGenerator(const Opcodes& _opcodes, const uint64_t _seed, const GeneratorOptions& _options)
			: m_opcodes(_opcodes), m_disasm(_opcodes), m_rng(_seed * 0x9e3779b97f4a7c15ull + 1),
			  m_kernelRng(_seed * 0xc2b2ae3d27d4eb4full + 7), m_loopRegsRng(_seed * 0x165667b19e3779f9ull + 11),
			  m_repRng(_seed * 0x27d4eb2f165667c5ull + 13),
			  m_periphRng(_seed * 0x85ebca77c2b2ae63ull + 17), m_vectorRng(_seed * 0x94d049bb133111ebull + 19), m_options(_options)
		{
			for(const auto* list : {&_opcodes.getNonParallelOpcodes(), &_opcodes.getParallelMoveOpcodes(), &_opcodes.getParallelAluOpcodes()})
			{
				for(const auto* info : *list)
				{
					if(info && isPlainRow(*info))
						m_rows.push_back(info);
				}
			}
		}

		GeneratedProgram generate()
		{
			GeneratedProgram g;
			m_main.clear();
			m_subs.clear();
			m_vectorCode.clear();
			m_vectorEntries.clear();
			m_entries.clear();
			m_listing.str({});
			m_lastWords.clear();

			const auto mode = machineState();
			// sixteen-bit arithmetic changes what MOVE #xxxxxx,X0 leaves in X0, so the P-write piece would store
			// some other word than the planned instruction
			m_pWrites = (mode.sr & (1u << 17)) == 0;
			m_compatibilityMode = (mode.sr & (1u << 13)) != 0;
			m_rareFields = !m_pWrites;

			const uint32_t pieces = 3 + m_rng.below(10);
			// the kernel draws from its own generator, so a seed's other pieces stay what they were
			const uint32_t kernelAt = m_kernelRng.below(6) == 0 ? m_kernelRng.below(pieces + 1) : pieces + 1;
			// so does the loop over the peripherals, which only programs for the DSP56362 set get
			const uint32_t periphAt = m_options.peripherals && m_periphRng.below(2) == 0 ? m_periphRng.below(pieces + 1) : pieces + 1;
			for(uint32_t i = 0; i < pieces; ++i)
			{
				if(i == kernelAt)
					kernelLoop();
				if(i == periphAt)
					peripheralLoop();
				piece(2);
				if(m_options.vectorArea && m_vectorRng.below(3) == 0)
					vectorCodePiece();
			}
			if(kernelAt == pieces)
				kernelLoop();
			if(periphAt == pieces)
				peripheralLoop();
			// a loop that a fast vector starts ends on the word before the closing jump, which every way to the end
			// runs: none jumps to the end
			if(m_options.vectorArea)
				emit(m_main, {0x000000}, "NOP (the vector's loops end here)");
			const TWord end = kStart + static_cast<TWord>(m_main.size());
			emit(m_main, {jmp(end)}, "end");
			listProgram();

			g.program.address = kStart;
			g.program.end = end;
			g.program.words = m_main;

			const auto subs = m_subs;
			const auto handler = longHandler();
			const bool longInterrupt = m_rng.below(2) == 0;
			// a fast interrupt runs the two vector words; a JSR there makes it long, a conditional one when its
			// condition holds
			std::vector<TWord> vectorWords;
			bool oneInstruction = longInterrupt;
			if(longInterrupt)
				vectorWords = {kJsrAbsolute, kLongHandler};
			else if(m_options.controlInVector && m_rng.below(2) == 0)
				vectorWords = vectorControl(oneInstruction);
			else
				vectorWords = {vectorWord(), vectorWord()};
			if(m_options.vectorArea && !longInterrupt)
			{
				if(auto slot = vectorSlot(end, oneInstruction))
					vectorWords = *slot;
			}
			m_listing << "vector:\n";
			std::vector<TWord> listedVector;
			if(oneInstruction)
				listed(listedVector, {vectorWords[0], vectorWords[1]}, kVector);
			else
			{
				listed(listedVector, {vectorWords[0]}, kVector);
				listed(listedVector, {vectorWords[1]}, kVector);
			}

			listVectorCode();
			const auto vectorCode = m_vectorCode;
			g.program.setup = [subs, handler, vectorWords, vectorCode, mode](Machine& _m)
			{
				for(size_t i = 0; i < subs.size(); ++i)
					_m.dsp->memWriteP(kSubroutines + static_cast<TWord>(i), subs[i]);
				for(size_t i = 0; i < vectorCode.size(); ++i)
					_m.dsp->memWriteP(kVectorCode + static_cast<TWord>(i), vectorCode[i]);
				for(size_t i = 0; i < handler.size(); ++i)
					_m.dsp->memWriteP(kLongHandler + static_cast<TWord>(i), handler[i]);
				_m.dsp->memWriteP(kVector, vectorWords[0]);
				_m.dsp->memWriteP(kVector + 1, vectorWords[1]);
				mode.apply(_m);
			};

			if(m_options.interrupts && m_rng.below(3) == 0)
			{
				const uint32_t count = 1 + m_rng.below(3);
				for(uint32_t i = 0; i < count; ++i)
					g.interruptAt.push_back(1 + m_rng.below(static_cast<uint32_t>(m_main.size()) * 2));
				std::sort(g.interruptAt.begin(), g.interruptAt.end());
			}
			g.vector = kVector;
			g.sr = mode.sr;
			g.footprint = {{kVector, 2}, {kStart, m_main.size()}, {kSubroutines, subs.size()}, {kLongHandler, handler.size()}};
			g.vectorArea = {{kVector, vectorWords[0]}, {kVector + 1, vectorWords[1]}};
			for(size_t i = 0; i < m_vectorCode.size(); ++i)
				g.vectorArea[kVectorCode + static_cast<TWord>(i)] = m_vectorCode[i];
			if(!m_vectorCode.empty())
				g.footprint.emplace_back(kVectorCode, m_vectorCode.size());
			if(m_options.vectorArea)
				g.footprint.emplace_back(kVectorStores, kVectorCode - kVectorStores);	// what P-memory moves stored

			std::stringstream ss;
			ss << m_listing.str() << "mode: sr " << std::hex << mode.sr << " m";
			for(const auto m : mode.m)
				ss << " " << m;
			ss << (longInterrupt ? " long" : " fast") << " interrupt at";
			for(const auto c : g.interruptAt)
				ss << " " << std::dec << c;
			g.listing = ss.str();
			g.lastWords = m_lastWords;
			return g;
		}

		// One word of any plain row (one or two words), for other tests.
		std::vector<TWord> plainInstruction()
		{
			for(;;)
			{
				const auto* info = m_rows[m_rng.below(static_cast<uint32_t>(m_rows.size()))];
				std::vector<TWord> words;
				if(fill(*info, words))
					return words;
			}
		}

	private:
		struct MachineState
		{
			TWord sr = 0;
			TWord m[8]{};
			TWord r[8]{};

			void apply(Machine& _m) const
			{
				auto& regs = _m.regs();
				regs.sr = sr;
				for(uint32_t i = 0; i < 8; ++i)
				{
					_m.dsp->set_m(i, m[i]);
					regs.r[i] = r[i];
				}
			}
		};

		// The modes both machines start in: interrupts unmasked, a mix of address modifiers
		MachineState machineState()
		{
			MachineState s;
			s.sr = 0x000000;
			if(m_options.modes)
			{
				const uint32_t pick = m_rng.below(8);
				if(pick == 1) s.sr |= 1u << 10;				// S0: scale down
				if(pick == 2) s.sr |= 1u << 11;				// S1: scale up
				if(pick == 3) s.sr |= 1u << 17;				// SA: sixteen-bit arithmetic
				if(pick == 4) s.sr |= 1u << 13;				// SC: sixteen-bit compatibility
				if(pick == 5) s.sr |= 1u << 21;				// RM: two's-complement rounding
				if(pick == 6) s.sr |= (1u << 17) | (1u << 10);
			}
			if(m_options.saturation)
				s.sr |= 1u << 20;
			s.sr |= m_rng.next() & 0xff & ~0x40u;			// random CCR, L clear by chance too
			for(uint32_t i = 0; i < 8; ++i)
			{
				const uint32_t kind = m_rng.below(9);
				if(kind == 8)
				{
					// bit-reversed carries (Mn = 0), the machine's JIT option switched on by the pair
					s.m[i] = 0;
					s.r[i] = 0x100 + m_rng.below(0x100);
				}
				else if(kind < 4)
				{
					s.m[i] = 0xffffff;
					s.r[i] = 0x100 + m_rng.below(0x100);
				}
				else if(kind < 7)
				{
					// modulo: a buffer size that is not always a power of two, Rn inside its aligned block
					const uint32_t size = 2 + m_rng.below(kind == 6 ? 120 : 16);
					s.m[i] = size - 1;
					uint32_t align = 1;
					while(align < size)
						align <<= 1;
					s.r[i] = 0x400 + align * (1 + m_rng.below(4)) + m_rng.below(size);
				}
				else
				{
					// multiple wrap-around: a power-of-two mask
					const uint32_t bits = 1 + m_rng.below(6);
					s.m[i] = 0x8000 | ((1u << bits) - 1);
					s.r[i] = 0x600 + m_rng.below(0x100);
				}
			}
			return s;
		}

		static bool isExcluded(const Instruction _inst)
		{
			switch(_inst)
			{
			case Invalid: case Parallel: case ResolveCache:
			case Debug: case Debugcc: case Trap: case Trapcc: case Illegal: case Wait: case Stop: case Reset:
			case Pflush: case Pflushun: case Pfree: case Plock: case Plockr: case Punlock: case Punlockr: case Vsl:
			case BRKcc: case Enddo:
			case Movem_ea: case Movem_aa: case Movep_eapp: case Movep_eaqq:	// P writes: their own piece
				return true;
			default:
				return false;
			}
		}

		static constexpr uint32_t kFlowFlags = OpcodeInfo::FlagProgramFlowChange | OpcodeInfo::FlagLoop | OpcodeInfo::FlagReturn |
			OpcodeInfo::FlagPushesToSystemStack | OpcodeInfo::FlagRestoresSR | OpcodeInfo::FlagDoLoop;

		static bool isPlainRow(const OpcodeInfo& _info)
		{
			return !isExcluded(_info.getInstruction()) && !_info.hasFlag(kFlowFlags);
		}

		static RegisterMask controlRegisters()
		{
			RegisterMask m = RegisterMask::None;
			for(const auto r : {Register::pc, Register::la, Register::lc, Register::ssh, Register::ssl, Register::sp, Register::sc,
				Register::ep, Register::vba, Register::sz, Register::emr, Register::mr, Register::eom, Register::com})
				m |= convert(r);
			return m;
		}

		// A random word of the row, its fields filled; false when the decoder reads it as something that is not
		// plain (a flow change, a control-register write, a stack read).
		bool fill(const OpcodeInfo& _info, std::vector<TWord>& _words)
		{
			const std::string pattern = _info.m_opcode;
			TWord word = 0;
			uint32_t fieldMMM = 0, fieldRRR = 0, mmmBits = 0, rrrBits = 0;
			uint32_t bitValue = 0, bitBits = 0;
			for(size_t i = 0; i < 24; ++i)
			{
				const char c = pattern[i];
				const uint32_t bit = 23 - static_cast<uint32_t>(i);
				uint32_t v = c == '1' ? 1 : c == '0' ? 0 : (m_rng.next() >> 7) & 1;
				if(c == 'b')
				{
					++bitBits;
					bitValue = (bitValue << 1) | v;
				}
				if(c == 'M') { fieldMMM = (fieldMMM << 1) | v; ++mmmBits; }
				if(c == 'R') { fieldRRR = (fieldRRR << 1) | v; ++rrrBits; }
				word |= v << bit;
			}
			word = rareField(_info.getInstruction(), word);
			// bit numbers
			if(bitBits == 5 && !m_options.wideBitNumbers)
			{
				const uint32_t n = m_rng.below(24);
				word = (word & ~0x1fu) | n;
			}
			// peripheral registers without timing behind them
			word = placePeripheral(pattern, word, 'p', {0x48, 0x49, 0x7a, 0x7b, 0x7c}, 0x40);
			word = placePeripheral(pattern, word, 'q', {0x00, 0x01, 0x15, 0x16, 0x1f, 0x3d, 0x3e, 0x3f}, 0x00);

			Instruction first, second;
			m_opcodes.getInstructionTypes(word, first, second);
			if(first == Invalid || isExcluded(first) || (second != Invalid && isExcluded(second)))
				return false;
			if(first != _info.getInstruction() && second != _info.getInstruction())
				return false;
			if(Opcodes::getFlags(first, second) & kFlowFlags)
				return false;
			RegisterMask written, read;
			if(!Opcodes::getRegisters(written, read, word, first, second))
				return false;
			if(any(written & controlRegisters()) || any(read & convert(Register::ssh)))
				return false;

			// fields the decoder accepts but that name no register (the disassembler shows them as '?')
			std::string text;
			m_disasm.disassemble(text, word, 0, 0, 0, 0);
			if(text.find('?') != std::string::npos)
				return false;

			_words = {word};
			if(m_opcodes.getOpcodeLength(word) == 2)
			{
				const bool absolute = mmmBits == 3 && fieldMMM == 6 && rrrBits == 3 && fieldRRR == 0;
				_words.push_back(absolute ? absoluteAddress() : extension(first));
			}
			return true;
		}

		// In sixteen-bit arithmetic, fields that random bits seldom give, a quarter of the time: the register codes
		// 0-3 of the displacement moves and the address loads (a store moves X0-Y1, a load writes nothing), and
		// the immediate field of the class II moves (word B as the address). Programs in other modes keep the
		// words their seeds always gave.
		TWord rareField(const Instruction _inst, const TWord _word)
		{
			if(!m_rareFields)
				return _word;
			switch(_inst)
			{
			case Movex_Rnxxxx: case Movey_Rnxxxx: case Lra_Rn: case Lra_xxxx: case Lua_ea:
				return m_rng.below(4) == 0 ? _word & ~0x3cu : _word;
			case Movexr_A: case Moveyr_A:
				return m_rng.below(4) == 0 ? (_word & ~0x3f00u) | 0x3400u : _word;
			default:
				return _word;
			}
		}

		TWord placePeripheral(const std::string& _pattern, TWord _word, const char _letter, const std::vector<uint32_t>& _safe, const uint32_t _base)
		{
			std::vector<uint32_t> positions;
			for(size_t i = 0; i < 24; ++i)
			{
				if(_pattern[i] == _letter)
					positions.push_back(23 - static_cast<uint32_t>(i));
			}
			if(positions.empty())
				return _word;
			const uint32_t value = _safe[m_rng.below(static_cast<uint32_t>(_safe.size()))] - _base;
			// the field's bits from its most significant position down
			for(size_t k = 0; k < positions.size(); ++k)
			{
				const uint32_t v = (value >> (positions.size() - 1 - k)) & 1;
				_word = (_word & ~(1u << positions[k])) | (v << positions[k]);
			}
			return _word;
		}

		TWord absoluteAddress()
		{
			const uint32_t pick = m_rng.below(10);
			if(pick < 7)
				return m_rng.below(Machine::kXYSize);
			if(pick < 8)
				return Machine::kXYSize + m_rng.below(0x100);	// beyond the memory
			static constexpr TWord kSafe[] = {0xffffc8, 0xffffc9, 0xfffffa, 0xfffffb, 0xfffffc, 0xffff80, 0xffff81, 0xffff95, 0xffffbd, 0xffffbe};
			return kSafe[m_rng.below(10)];
		}

		TWord extension(const Instruction _inst)
		{
			switch(_inst)
			{
			case Movex_Rnxxxx: case Movey_Rnxxxx: case Lra_xxxx:
				return (m_rng.below(0x200) - 0x100) & 0xffffff;	// a displacement that stays near the buffers
			case Movexr_A: case Moveyr_A:
				if(m_rareFields)
					return absoluteAddress();					// the immediate field is an address there
				return m_rng.next() & 0xffffff;
			default:
				return m_rng.next() & 0xffffff;
			}
		}

		TWord plainOneWord()
		{
			for(;;)
			{
				auto w = plainInstruction();
				if(w.size() == 1)
					return w[0];
			}
		}

		struct Entry
		{
			bool sub;
			size_t index;
			size_t size;
			const char* what;
		};

		TWord vectorWord()
		{
			for(;;)
			{
				const TWord w = plainOneWord();
				Instruction first, second;
				m_opcodes.getInstructionTypes(w, first, second);
				RegisterMask written, read;
				Opcodes::getRegisters(written, read, w, first, second);
				RegisterMask m = RegisterMask::None;
				for(const auto r : {Register::m0, Register::m1, Register::m2, Register::m3, Register::m4, Register::m5, Register::m6, Register::m7})
					m |= convert(r);
				if(m_options.mWritesInVector || !any(written & m))
					return w;
			}
		}

		// A conditional call (JScc, BScc), a bit-test call on a register (JSCLR, JSSET) to the long handler, or a
		// conditional jump followed by a plain word.
		std::vector<TWord> vectorControl(bool& _oneInstruction)
		{
			const uint32_t cccc = m_rng.below(16);
			_oneInstruction = true;
			switch(m_rng.below(4))
			{
			case 0:
				return {kJsccAbsolute | cccc, kLongHandler};
			case 1:
				return {kBsccLong | cccc, kLongHandler - kVector};
			case 2:
				{
					static constexpr TWord kRegisters[] = {4, 5, 6, 7, 12, 13};	// X0, X1, Y0, Y1, A1, B1
					const TWord reg = kRegisters[m_rng.below(6)];
					const TWord set = m_rng.below(2) ? 0x20 : 0;
					return {kJsclrS | (reg << 8) | set | m_rng.below(24), kLongHandler};
				}
			default:
				_oneInstruction = false;
				return {jcc(cccc, kStart), vectorWord()};
			}
		}

		void emit(std::vector<TWord>& _dst, const std::vector<TWord>& _words, const char* _what)
		{
			m_entries.push_back({&_dst == &m_subs, _dst.size(), _words.size(), _what});
			_dst.insert(_dst.end(), _words.begin(), _words.end());
		}

		// the program and its subroutines as they are after every forward reference was filled in
		void listProgram()
		{
			for(const bool sub : {false, true})
			{
				m_listing << (sub ? "subroutines:\n" : "program:\n");
				const auto& words = sub ? m_subs : m_main;
				for(const auto& e : m_entries)
				{
					if(e.sub == sub)
						listEntry(words, e, sub ? kSubroutines : kStart);
				}
			}
		}

		// one instruction of _words, which start at _base: address, words, disassembly and what it is for
		void listEntry(const std::vector<TWord>& _words, const Entry& _e, const TWord _base)
		{
			const TWord at = _base + static_cast<TWord>(_e.index);
			std::string text;
			m_disasm.disassemble(text, _words[_e.index], _e.size > 1 ? _words[_e.index + 1] : 0, 0, 0, at);
			m_listing << std::hex << at << ":";
			m_lastWords[at + static_cast<TWord>(_e.size) - 1] = at;
			for(size_t i = 0; i < _e.size; ++i)
				m_listing << " " << _words[_e.index + i];
			m_listing << "\t" << text << (*_e.what ? "\t; " : "") << _e.what << "\n";
		}

		// words outside the program and subroutines, listed at their addresses
		void listed(std::vector<TWord>& _dst, const std::vector<TWord>& _words, const TWord _base)
		{
			std::string text;
			m_disasm.disassemble(text, _words[0], _words.size() > 1 ? _words[1] : 0, 0, 0, _base + static_cast<TWord>(_dst.size()));
			const TWord at = _base + static_cast<TWord>(_dst.size());
			m_listing << std::hex << at << ":";
			m_lastWords[at + static_cast<TWord>(_words.size()) - 1] = at;
			for(const auto w : _words)
			{
				m_listing << " " << w;
				_dst.push_back(w);
			}
			m_listing << "\t" << text << "\n";
		}

		TWord here() const { return kStart + static_cast<TWord>(m_main.size()); }

		// 1-4 plain instructions; returns the address of the last one
		TWord plainRun(const uint32_t _count)
		{
			TWord last = here();
			for(uint32_t i = 0; i < _count; ++i)
			{
				last = here();
				emit(m_main, plainInstruction(), "");
			}
			return last;
		}

		// An instruction that changes no control register and is one instruction at LA. A loop ending where the
		// loop around it ends gets no BRKcc: it would go on after LA with the outer loop still running, outside
		// its body.
		void loopBody(const uint32_t _depth, const bool _breaks)
		{
			const uint32_t n = 1 + m_rng.below(3);
			// after ENDDO this body is no loop any more: a BRKcc or ENDDO there would end the enclosing one
			bool ended = false;
			for(uint32_t i = 0; i < n; ++i)
			{
				const uint32_t pick = m_rng.below(10);
				if(pick == 0 && _depth > 0)
					piece(_depth - 1);
				else if(pick == 1 && !ended && _breaks)
					emit(m_main, {kBrkcc | m_rng.below(16)}, "BRKcc");
				else if(pick == 2 && !ended)
				{
					emit(m_main, {kEnddo}, "ENDDO");
					ended = true;
				}
				else
					plainRun(1);
			}
		}

		// returns LA
		TWord loop(const uint32_t _depth, const bool _endShared = false)
		{
			const uint32_t kind = m_rng.below(4);
			// an immediate count of 0 skips the body; a register count of 0 may stand for 65536 passes, which
			// nested loops would multiply beyond any test's time. Skipping a body that ends where the loop around
			// it ends would skip that loop's end too.
			uint32_t count = (kind < 2 && !_endShared && m_rng.below(12) == 0) ? 0 : 1 + m_rng.below(5);
			// with SR.SC set an immediate 0 stands for 65536 passes, which nested loops multiply beyond any run
			if(!count && m_compatibilityMode)
				count = 1;
			// a register count from X0 instead of N7 now and then, drawn from the loop registers' own generator
			const bool viaX0 = (kind == 2 || kind == 3) && m_loopRegsRng.below(3) == 0;
			if(kind == 2 || kind == 3)
				emit(m_main, {viaX0 ? kMoveImmX0 : kMoveImmN7, count}, viaX0 ? "MOVE #n,X0" : "MOVE #n,N7");
			repBeforeUnrepeatable(m_main);
			const TWord at = here();
			const size_t laIndex = m_main.size() + 1;
			switch(kind)
			{
			case 0: emit(m_main, {doImm(count), 0}, "DO #n"); break;
			case 1: emit(m_main, {kDorImm | ((count & 0xff) << 8), 0}, "DOR #n"); break;
			case 2: emit(m_main, {viaX0 ? kDoX0 : kDoN7, 0}, viaX0 ? "DO X0" : "DO N7"); break;
			default: emit(m_main, {viaX0 ? kDorX0 : kDorN7, 0}, viaX0 ? "DOR X0" : "DOR N7"); break;
			}
			// the body's first word writes LC or LA: LC := 1 ends the loop after this pass; LA := LA keeps the end
			// where it is; LA := LA + 1 moves it onto a word added after the loop's last one (only where no loop
			// around this one ends on the same word)
			const uint32_t regs = m_loopRegsRng.below(10);
			const size_t laWrite = m_main.size() + 1;
			if(regs == 0)
				emit(m_main, {kMovecImmLC | (1u << 8)}, "MOVE #1,LC");
			else if(regs == 1 || (regs == 2 && !_endShared))
				emit(m_main, {kMovecLongLA, 0}, regs == 1 ? "MOVE #LA,LA" : "MOVE #LA+1,LA (moves the loop end)");
			loopBody(_depth, !_endShared);
			const TWord la = loopEnd(_depth);
			const bool relative = kind == 1 || kind == 3;
			m_main[laIndex] = relative ? ((la - at) & 0xffffff) : la;
			if(regs == 1)
				m_main[laWrite] = la;
			if(regs == 2 && !_endShared)
			{
				m_main[laWrite] = la + 1;
				emit(m_main, {kAfterMovedEnd}, "(moved LA)");
				return la + 1;
			}
			return la;
		}

		// The last instruction of a loop, one word: plain, a conditional jump to the address after the loop, a
		// word that a REP before it repeats, or the last word of a loop nested in this one; returns its address
		TWord loopEnd(const uint32_t _depth)
		{
			if(m_options.sharedLoopEnds && _depth > 0 && m_rng.below(6) == 0)
				return loop(_depth - 1, true);
			const bool repeated = m_options.sharedLoopEnds && m_rng.below(8) == 0;
			if(repeated)
				emit(m_main, {repImm(1 + m_rng.below(7))}, "REP #n (repeats LA)");
			const TWord la = here();
			if(!repeated && m_options.loopEndOnBranch && m_rng.below(5) == 0)
				emit(m_main, {jcc(m_rng.below(16), la + 1)}, "Jcc after the loop (loop end on a branch)");
			else if(!repeated && m_options.sharedLoopEnds && m_rng.below(10) == 0)
				emit(m_main, {kJsrShort | (subroutine() & 0xfff)}, "JSR sub (LA, the loop ends on its return)");
			else
				emit(m_main, {plainOneWord()}, "(LA)");
			return la;
		}

		void rep()
		{
			const bool reg = m_rng.below(2) == 0;
			const uint32_t count = m_rng.below(40) == 0 ? 0 : m_rng.below(8);
			if(reg)
			{
				// the count from X0 instead of N7 now and then, from the REP pieces' own generator
				const bool viaX0 = m_repRng.below(3) == 0;
				emit(m_main, {viaX0 ? kMoveImmX0 : kMoveImmN7, count}, viaX0 ? "MOVE #n,X0" : "MOVE #n,N7");
				repBeforeUnrepeatable(m_main);
				emit(m_main, {viaX0 ? kRepX0 : kRepN7}, viaX0 ? "REP X0" : "REP N7");
			}
			else
			{
				repBeforeUnrepeatable(m_main);
				emit(m_main, {repImm(count == 0 ? 1 : count)}, "REP #n");
			}
			// the plain word is drawn in any case, so that the rest of the program stays what the seed gave
			const auto plain = plainInstruction();
			if(const auto other = repeatedOtherWord())
				emit(m_main, {*other}, "  (repeated)");
			else
				emit(m_main, plain, "");
		}

		// Now and then a repeatable word that is no plain row: a P read, a CCR edit, an LC read, a NOP, an Mn write;
		// none for the plain word
		std::optional<TWord> repeatedOtherWord()
		{
			auto& r = m_repRng;
			if(r.below(3) != 0)
				return std::nullopt;
			switch(r.below(6))
			{
			case 0: return kMovemPToX0 | ((r.below(3) + 1) << 11) | (r.below(8) << 8) | r.below(4);	// (Rn)+Nn, (Rn)-, (Rn)+; X0-Y1
			case 1: return kOriCcr | (r.below(0x100) << 8);
			case 2: return kAndiCcr | (r.below(0x100) << 8);
			case 3: return kMovecLCToX0;
			case 4: return TWord(0);	// NOP
			default: return kMovecImmM0 | (r.below(0x40) << 8) | (1 + r.below(7));
			}
		}

		// With the option, now and then a REP before the word that follows, one it does not repeat (a call, RTS, a DO
		// or DOR, a REP): by an immediate count, by N7 or by X0, whatever they hold
		void repBeforeUnrepeatable(std::vector<TWord>& _dst)
		{
			auto& r = m_repRng;
			if(!m_options.repBeforeUnrepeatable || r.below(4) != 0)
				return;
			switch(r.below(3))
			{
			case 0: emit(_dst, {repImm(1 + r.below(7))}, "REP #n (repeats not the next word)"); break;
			case 1: emit(_dst, {kRepN7}, "REP N7 (repeats not the next word)"); break;
			default: emit(_dst, {kRepX0}, "REP X0 (repeats not the next word)"); break;
			}
		}

		// A forward conditional jump over a run of plain instructions
		void skip()
		{
			const TWord at = here();
			const uint32_t kind = m_rng.below(4);
			const size_t index = m_main.size();
			switch(kind)
			{
			case 0: emit(m_main, {jcc(m_rng.below(16), 0)}, "Jcc forward"); break;
			case 1: emit(m_main, {bccLong(m_rng.below(16)), 0}, "Bcc forward"); break;
			case 2:
			{
				// JCLR/JSET #n,X:aa or Y:aa
				const TWord w = kJclrAa | (m_rng.below(64) << 8) | (m_rng.below(2) << 6) | (m_rng.below(2) << 5) | m_rng.below(24);
				emit(m_main, {w, 0}, "JCLR/JSET #n,aa");
				break;
			}
			default:
			{
				// BRCLR/BRSET #n,D with D one of X0, X1, Y0, Y1, A, B, R0-R7
				static constexpr uint32_t kRegs[] = {4, 5, 6, 7, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
				const TWord w = kBrclrD | (kRegs[m_rng.below(14)] << 8) | (m_rng.below(2) << 5) | m_rng.below(24);
				emit(m_main, {w, 0}, "BRCLR/BRSET #n,D");
				break;
			}
			}
			plainRun(1 + m_rng.below(3));
			const TWord target = here();
			if(kind == 0)
				m_main[index] = jcc(m_main[index] >> 12 & 0xf, target);
			else if(kind == 1 || kind == 3)
				m_main[index + 1] = (target - at) & 0xffffff;
			else
				m_main[index + 1] = target;
		}

		void call()
		{
			const TWord sub = kSubroutines + static_cast<TWord>(m_subs.size());
			repBeforeUnrepeatable(m_main);
			const TWord at = here();
			switch(m_rng.below(3))
			{
			case 0: emit(m_main, {kJsrShort | (sub & 0xfff)}, "JSR sub"); break;
			case 1: emit(m_main, {kJsccShort | (m_rng.below(16) << 12) | (sub & 0xfff)}, "JScc sub"); break;
			default: emit(m_main, {kBsrLong, (sub - at) & 0xffffff}, "BSR sub"); break;
			}
			subroutineBody();
		}

		// 1-3 plain instructions and RTS among the subroutines
		void subroutineBody()
		{
			const uint32_t n = 1 + m_rng.below(3);
			for(uint32_t i = 0; i < n; ++i)
				emit(m_subs, plainInstruction(), "  (subroutine)");
			repBeforeUnrepeatable(m_subs);
			emit(m_subs, {kRts}, "  RTS");
		}

		// A new subroutine; returns its address
		TWord subroutine()
		{
			const TWord sub = kSubroutines + static_cast<TWord>(m_subs.size());
			subroutineBody();
			return sub;
		}

		// A plain one-word instruction written to P memory at a word that runs later, or that ran before inside
		// a loop, with MOVE(M) X0,P:(R0)+
		void pWrite()
		{
			const bool intoLoop = m_rng.below(2) == 0;
			if(intoLoop)
			{
				const TWord at = here();
				emit(m_main, {doImm(1 + m_rng.below(3)), 0}, "DO #n (rewrites its own body)");
				const TWord target = here();
				emit(m_main, {plainOneWord()}, "  rewritten");
				emit(m_main, {kMoveImmX0, plainOneWord()}, "MOVE #word,X0");
				emit(m_main, {kMoveImmR0, target}, "MOVE #target,R0");
				emit(m_main, {kMovemX0ToP}, "MOVE(M) X0,P:(R0)+");
				const TWord la = here();
				emit(m_main, {plainOneWord()}, "(LA)");
				m_main[at - kStart + 1] = la;
			}
			else
			{
				const TWord word = plainOneWord();
				emit(m_main, {kMoveImmX0, word}, "MOVE #word,X0");
				const size_t rIndex = m_main.size() + 1;
				emit(m_main, {kMoveImmR0, 0}, "MOVE #target,R0");
				emit(m_main, {kMovemX0ToP}, "MOVE(M) X0,P:(R0)+");
				plainRun(m_rng.below(2));
				const TWord target = here();
				emit(m_main, {plainOneWord()}, "  rewritten");
				m_main[rIndex] = target;
			}
		}

		void piece(const uint32_t _depth)
		{
			const uint32_t pick = m_rng.below(16);
			if(pick < 6)
				plainRun(1 + m_rng.below(4));
			else if(pick < 9)
				loop(_depth);
			else if(pick < 11)
				rep();
			else if(pick < 13)
				skip();
			else if(pick < 15 || !m_pWrites)
				call();
			else
				pWrite();
		}

		// A DO loop over a kernel of parallel ALU and move words stepping modulo buffers up, the way signal code
		// runs: loads into X0-Y1 (now and then X0 then X1, or Y0 then Y1, through one register), stores, a last
		// word ADD or SUB of the other accumulator, now and then an ADC or a store through a linear register.
		// The buffers lie in X and Y memory below the range they share with P, their registers anywhere inside,
		// near the last word too.
		void kernelLoop()
		{
			auto& r = m_kernelRng;
			const uint32_t rx = r.below(8);
			const uint32_t ry = (rx < 4 ? 4 : 0) + r.below(4);	// an XY move's Y register is of the other bank
			const uint32_t rl = (rx < 4 ? 0 : 4) + (rx + 1 + r.below(3)) % 4;
			for(const uint32_t n : {rx, ry})
			{
				const uint32_t size = 4 + r.below(61);
				uint32_t align = 1;
				while(align < size)
					align <<= 1;
				const uint32_t offset = r.below(2) == 0 ? size - 1 - r.below(std::min(size, 4u)) : r.below(size);
				emit(m_main, {kMovecImmM0 | ((size - 1) << 8) | n}, "MOVE #m,Mn (kernel buffer)");
				emit(m_main, {kMoveImmR0 | (n << 16), 0x200 + align * r.below(0xc00 / align) + offset}, "MOVE #a,Rn");
			}
			const bool linear = r.below(4) == 0;
			if(linear)
			{
				emit(m_main, {kMovecLongM0 | rl, 0xffffff}, "MOVE #$ffffff,Mn (linear)");
				emit(m_main, {kMoveImmR0 | (rl << 16), 0x200 + r.below(0xc00)}, "MOVE #a,Rn");
			}

			const uint32_t count = 1 + r.below(40);
			const bool viaN7 = r.below(3) == 0;
			if(viaN7)
				emit(m_main, {kMoveImmN7, count}, "MOVE #n,N7");
			const size_t laIndex = m_main.size() + 1;
			emit(m_main, {viaN7 ? kDoN7 : doImm(count), 0}, viaN7 ? "DO N7 (kernel)" : "DO #n (kernel)");

			const uint32_t words = 1 + r.below(4);
			const bool carryRead = r.below(8) == 0;
			const bool accumulate = r.below(3) == 0;
			const uint32_t pairAt = r.below(3) == 0 && words >= 2 ? r.below(words - 1) : words;
			TWord la = here();
			for(uint32_t i = 0; i < words; ++i)
			{
				la = here();
				const bool last = i + 1 == words;
				TWord alu = kernelAlu();
				if(carryRead && i == words / 2)
					alu = 0x21 | (r.below(2) << 4) | (r.below(2) << 3);		// ADC X/Y,A/B
				if(accumulate && last)
					alu = (r.below(2) ? 0x10 : 0x14) | (r.below(2) << 3);		// ADD/SUB B,A or A,B
				TWord w;
				if(i == pairAt || (i == pairAt + 1 && pairAt < words))
					w = kernelPairWord(rx, ry, i == pairAt + 1);
				else if(linear && r.below(3) == 0)
					w = kernelMove(rl, false);
				else if(r.below(4) == 0)
					w = kernelMove(r.below(2) ? rx : ry, true);
				else if(r.below(10) == 0)
					w = 0x200000;
				else
					w = kernelXY(rx, ry);
				emit(m_main, {w | alu}, last ? "  (kernel, LA)" : "  (kernel)");
			}
			m_main[laIndex] = la;
		}

		// The ALU half of a kernel word: MPY/MAC/MPYR/MACR, ADD/SUB, TFR, CLR or none
		TWord kernelAlu()
		{
			auto& r = m_kernelRng;
			const uint32_t d = r.below(2) << 3;
			switch(r.below(6))
			{
			case 0: case 1: return 0x80 | r.below(0x80);
			case 2: return ((1 + r.below(7)) << 4) | d | (r.below(2) << 2);
			case 3: { static constexpr TWord kJ[] = {0, 4, 5, 6, 7}; return (kJ[r.below(5)] << 4) | d | 1; }
			case 4: return 0x13 | d;
			default: return 0;
			}
		}

		// (Rn)+ mostly; now and then (Rn) or (Rn)-, which keep the loop off the unchecked copies
		uint32_t kernelModifier()
		{
			const uint32_t pick = m_kernelRng.below(12);
			return pick == 0 ? 0 : pick == 1 ? 2 : 3;
		}

		// X:(Rx) and Y:(Ry) moves: mostly loads into X0/X1 and Y0/Y1, sometimes a store of X0, X1, A or B
		TWord kernelXY(const uint32_t _rx, const uint32_t _ry)
		{
			auto& r = m_kernelRng;
			const bool xLoad = r.below(5) != 0, yLoad = r.below(5) != 0;
			const uint32_t ee = xLoad ? r.below(2) : r.below(4);
			const uint32_t ff = yLoad ? r.below(2) : r.below(4);
			return kMoveXY | (yLoad << 22) | (kernelModifier() << 20) | (ee << 18) | (ff << 16) | (xLoad << 15) |
				((_ry & 3) << 13) | (kernelModifier() << 11) | (_rx << 8);
		}

		// The two words of the kernel that load X0 then X1 through (Rx)+, or Y0 then Y1 through (Ry)+
		TWord kernelPairWord(const uint32_t _rx, const uint32_t _ry, const bool _second)
		{
			const TWord ee = _second ? 1 : 0;
			return kMoveXY | (1u << 22) | (3u << 20) | (ee << 18) | (ee << 16) | (1u << 15) | ((_ry & 3) << 13) | (3u << 11) | (_rx << 8);
		}

		// X:(Rn) or Y:(Rn) with one register: a load into X0-Y1 when _load may be one, else a store of X0-Y1, A or B
		TWord kernelMove(const uint32_t _rn, const bool _mayLoad)
		{
			auto& r = m_kernelRng;
			const bool load = _mayLoad && r.below(4) != 0;
			static constexpr TWord kStored[] = {4, 5, 6, 7, 0xe, 0xf};	// X0, X1, Y0, Y1, A, B
			const TWord reg = load ? 4 + r.below(4) : kStored[r.below(6)];
			const uint32_t m = kernelModifier();
			const uint32_t mmm = m == 0 ? 4 : m;	// the one-register form's code of (Rn)
			return kMoveXOrY | ((reg >> 3) << 20) | (r.below(2) << 19) | ((reg & 7) << 16) | (load << 15) | (mmm << 11) | (_rn << 8);
		}

		// Timers started (free-running, no interrupts), then a DO loop of up to 1500 passes, long enough for the
		// timers' service to come inside it, whose every pass reads a timer's count or control register by MOVEP,
		// stores it through a linear register, and writes HDR; now and then a plain word in between.
		void peripheralLoop()
		{
			auto& r = m_periphRng;
			static constexpr TWord kTCSR[] = {0x0f, 0x0b, 0x07};		// qq of timers 0-2
			const uint32_t timers = 1 + r.below(3);
			for(uint32_t t = 0; t < timers; ++t)
			{
				// enabled, mode 0; now and then counting prescaler ticks
				emit(m_main, {kMoveImmX0, 1u | (r.below(4) == 0 ? 1u << 15 : 0u)}, "MOVE #tcsr,X0");
				emit(m_main, {enc(Movep_SXqq, {{'W', 1}, {'d', 4}, {'q', kTCSR[t]}})}, "MOVEP X0,X:TCSRn (timer on)");
			}
			const uint32_t rn = r.below(8);
			emit(m_main, {kMovecLongM0 | rn, 0xffffff}, "MOVE #$ffffff,Mn (linear)");
			emit(m_main, {kMoveImmR0 | (rn << 16), 0x200 + r.below(0x400)}, "MOVE #a,Rn (stored counts)");
			if(m_options.peripheralMoves)
				peripheralMoves(rn);

			const uint32_t count = r.below(4) == 0 ? 1 + r.below(40) : 200 + r.below(1300);
			// TCR of timers 0-2, TCSR0, TPCR
			static constexpr TWord kRead[] = {0x0c, 0x08, 0x04, 0x0f, 0x02};
			if(m_options.peripheralMoves && r.below(2) == 0)
			{
				emit(m_main, {repImm(count)}, "REP #n (peripherals)");
				emit(m_main, {enc(Movep_Xqqea, {{'W', 0}, {'M', 3}, {'R', rn}, {'S', 0}, {'q', kRead[r.below(5)]}})}, "  MOVEP X:qq,X:(Rn)+ (a timer)");
				return;
			}
			const size_t laIndex = m_main.size() + 1;
			emit(m_main, {doImm(count), 0}, "DO #n (peripherals)");
			TWord la = here();
			const auto word = [&](const TWord _w, const char* _what)
			{
				la = here();
				emit(m_main, {_w}, _what);
			};
			word(enc(Movep_SXqq, {{'W', 0}, {'d', 4}, {'q', kRead[r.below(5)]}}), "  MOVEP X:qq,X0 (a timer)");
			if(r.below(3) == 0)
				word(plainOneWord(), "  (peripheral loop)");
			word(enc(Movex_ea, {{'d', 4}, {'W', 0}, {'M', 3}, {'R', rn}}), "  MOVE X0,X:(Rn)+");
			if(r.below(2) == 0)
				word(enc(Movep_Spp, {{'s', 0}, {'W', 1}, {'d', 4}, {'p', 0x09}}), "  MOVEP X0,X:<<$FFFFC9 (HDR)");
			m_main[laIndex] = la;
		}

		// Long, displacement and class II moves at the peripherals through another register: TCR0 read, HDR
		// ($FFFFC9) written; the register points back into memory after them
		void peripheralMoves(const uint32_t _rn)
		{
			auto& r = m_periphRng;
			const uint32_t rk = (_rn + 1 + r.below(7)) & 7;
			emit(m_main, {kMovecLongM0 | rk, 0xffffff}, "MOVE #$ffffff,Mk (linear)");
			emit(m_main, {kMoveImmR0 | (rk << 16), 0xffffc9}, "MOVE #$ffffc9,Rk (HDR)");
			const std::pair<std::vector<TWord>, const char*> forms[] = {
				{{enc(Movel_ea, {{'L', 2}, {'W', 1}, {'M', 6}, {'R', 0}}), 0xffff8c}, "MOVE L:$FFFF8C,X"},
				{{enc(Movel_ea, {{'L', 2}, {'W', 0}, {'M', 6}, {'R', 0}}), 0xffffc9}, "MOVE X,L:$FFFFC9"},
				{{enc(Movexr_A, {{'d', 0}, {'M', 6}, {'R', 0}}), 0xffffc9}, "A,X:$FFFFC9 X0,A"},
				{{enc(Movexr_A, {{'d', 1}, {'M', 4}, {'R', rk}})}, "B,X:(Rk) X0,B"},
				{{enc(Movex_Rnxxxx, {{'R', rk}, {'W', 1}, {'D', 4}}), 0xffffc3}, "MOVE X:(Rk-$3D),X0 (TCR0)"},
				{{enc(Movex_Rnxxx, {{'a', 0}, {'R', rk}, {'W', 0}, {'D', 4}})}, "MOVE X0,X:(Rk+0)"},
			};
			const uint32_t n = 1 + r.below(4);
			for(uint32_t i = 0; i < n; ++i)
			{
				const auto& [words, what] = forms[r.below(static_cast<uint32_t>(std::size(forms)))];
				emit(m_main, words, what);
			}
			emit(m_main, {kMoveImmR0 | (rk << 16), 0x200 + r.below(0x400)}, "MOVE #a,Rk");
		}

		// While it lives, the draws come from the vector area's own generator: a seed's other pieces stay what they
		// were with the switch on.
		class VectorDraws
		{
		public:
			explicit VectorDraws(ProgramGenerator& _g) : m_g(_g) { std::swap(m_g.m_rng, m_g.m_vectorRng); }
			~VectorDraws() { std::swap(m_g.m_rng, m_g.m_vectorRng); }
			VectorDraws(const VectorDraws&) = delete;
			VectorDraws& operator=(const VectorDraws&) = delete;

		private:
			ProgramGenerator& m_g;
		};

		// the most words one piece of vector-area code takes
		static constexpr size_t kMaxVectorPiece = 24;

		TWord vectorHere() const { return kVectorCode + static_cast<TWord>(m_vectorCode.size()); }
		bool vectorRoom() const { return vectorHere() + kMaxVectorPiece <= kVectorCodeEnd; }

		void vemit(const std::vector<TWord>& _words, const char* _what)
		{
			m_vectorEntries.push_back({true, m_vectorCode.size(), _words.size(), _what});
			m_vectorCode.insert(m_vectorCode.end(), _words.begin(), _words.end());
		}

		// A call or a jump from the program into code in the vector area, which returns by RTS or jumps back.
		void vectorCodePiece()
		{
			if(!vectorRoom())
				return;
			const VectorDraws draws(*this);
			const TWord entry = vectorHere();
			const bool jump = m_rng.below(3) == 0;
			emit(m_main, {(jump ? 0x0c0000 : kJsrShort) | entry}, jump ? "JMP into the vector area" : "JSR into the vector area");
			const TWord back = here();
			vectorBody();
			if(jump)
				vemit({kJmpAbsolute, back}, "JMP back");
			else
				vemit({kRts}, "RTS");
		}

		// Plain words, a loop (DO, DOR, DO by N7, or DO FOREVER that a pair of BRKcc of opposite conditions leaves in
		// its first pass) and now and then a REP, in the vector area.
		void vectorBody()
		{
			auto& r = m_rng;
			for(uint32_t i = r.below(3); i > 0; --i)
				vemit(plainInstruction(), "");
			const uint32_t kind = r.below(4);
			const uint32_t count = 1 + r.below(4);
			if(kind == 2)
				vemit({kMoveImmN7, r.below(8) == 0 ? 0 : count}, "MOVE #n,N7");
			const TWord at = vectorHere();
			const size_t laIndex = m_vectorCode.size() + 1;
			switch(kind)
			{
			case 0: vemit({doImm(count), 0}, "DO #n"); break;
			case 1: vemit({kDorImm | (count << 8), 0}, "DOR #n"); break;
			case 2: vemit({kDoN7, 0}, "DO N7"); break;
			default: vemit({kDoForever, 0}, "DO FOREVER"); break;
			}
			if(kind == 3)
			{
				const uint32_t cccc = r.below(16);
				vemit({kBrkcc | cccc}, "BRKcc");
				vemit({kBrkcc | (cccc ^ 8)}, "BRKcc (the opposite condition)");
			}
			for(uint32_t i = 1 + r.below(2); i > 0; --i)
			{
				if(r.below(4) == 0)
					vemit({repImm(1 + r.below(5))}, "REP #n");
				vemit({plainOneWord()}, i == 1 ? "(LA)" : "");
			}
			const TWord la = vectorHere() - 1;
			m_vectorCode[laIndex] = kind == 1 ? la - at : la;
			if(r.below(2) == 0)
			{
				// a register count the piece sets: the program's words may have left any in N7
				const bool byN7 = r.below(3) == 0;
				if(byN7)
					vemit({kMoveImmN7, 1 + r.below(7)}, "MOVE #n,N7");
				vemit({byN7 ? kRepN7 : repImm(1 + r.below(7))}, "REP");
				vemit(plainInstruction(), "  (repeated)");
			}
		}

		// The fast vector's two words of a kind other than plain ones, or none (the plain words stay): what the
		// interpreter runs in the vector's slots, with the interrupted program's PC. _end: the program's closing jump.
		std::optional<std::vector<TWord>> vectorSlot(const TWord _end, bool& _oneInstruction)
		{
			const VectorDraws draws(*this);
			auto& r = m_rng;
			_oneInstruction = false;
			// stack and loop registers in the six-bit code of the bit operations; MOVE(C) takes the low five bits
			static constexpr TWord kSC = 0x31, kSP = 0x3b, kSSH = 0x3c, kSSL = 0x3d, kLA = 0x3e, kLC = 0x3f;
			static constexpr TWord kData[] = {4, 5, 6, 7, 0xc, 0xd, 0xe, 0xf};	// X0, X1, Y0, Y1, A1, B1, A, B
			const auto data = [&] { return kData[r.below(8)]; };
			const auto movec = [&](const bool _toControl, const TWord _control)
			{
				return enc(Movec_S1D2, {{'W', _toControl ? 1u : 0u}, {'e', data()}, {'D', _control & 0x1f}});
			};
			const auto stackWord = [&]() -> TWord
			{
				static constexpr TWord kRead[] = {kSC, kSP, kSSH, kSSL, kLA, kLC};
				switch(r.below(5))
				{
				case 0: return 0x0500a0 | ((1 + r.below(4)) << 8) | (kLC & 0x1f);	// MOVE(C) #n,LC
				case 1: return movec(true, r.below(2) ? kSSH : kSSL);
				case 2: return movec(true, r.below(2) ? kLA : kLC);
				default: return movec(false, kRead[r.below(6)]);
				}
			};
			const auto bitWord = [&]() -> TWord
			{
				static constexpr TWord kRegs[] = {kSC, kSP, kSSH, kSSL, kLA, kLC};
				static constexpr Instruction kOps[] = {Btst_D, Bset_D, Bclr_D, Bchg_D};
				const TWord reg = kRegs[r.below(6)];
				return enc(kOps[r.below(4)], {{'D', reg}, {'b', reg == kSSL ? r.below(24) : r.below(4)}});
			};
			switch(r.below(10))
			{
			case 1:
			{
				// a loop whose end is the program's last word: the interrupted program is its body
				_oneInstruction = true;
				const uint32_t n = 1 + r.below(3);
				const TWord la = _end - 1;
				if(r.below(2))
					return std::vector<TWord>{doImm(n), la};
				return std::vector<TWord>{kDorImm | (n << 8), (la - kVector) & 0xffffff};
			}
			case 2:
				// an immediate count: the interrupted program may have left any in a register
				return std::vector<TWord>{repImm(1 + r.below(4)), plainOneWord()};
			case 3:
				return std::vector<TWord>{r.below(2) ? kEnddo : kBrkcc | r.below(16), plainOneWord()};
			case 4:
				if(r.below(2))
				{
					_oneInstruction = true;
					return std::vector<TWord>{enc(Lra_xxxx, {{'d', data() & 7}}), (r.below(0x200) - 0x100) & 0xffffff};
				}
				return std::vector<TWord>{enc(Lra_Rn, {{'R', r.below(8)}, {'d', data() & 7}}), plainOneWord()};
			case 5:
				return std::vector<TWord>{stackWord(), stackWord()};
			case 6:
				return std::vector<TWord>{bitWord(), bitWord()};
			case 7:
			{
				const TWord aa = kVectorStores + r.below(kVectorCode - kVectorStores);
				const TWord store = kMovemToPAa | (aa << 8) | data();
				const TWord load = r.below(2) ? kMovemFromPAa | (aa << 8) | data() : kMovemPToX0 | ((r.below(3) + 1) << 11) | (r.below(8) << 8) | r.below(4);
				return std::vector<TWord>{store, load};
			}
			case 8:
				if(vectorRoom())
				{
					// a long interrupt whose handler lies in the vector area
					_oneInstruction = true;
					const TWord entry = vectorHere();
					vectorBody();
					vemit({kRti}, "RTI");
					return std::vector<TWord>{kJsrAbsolute, entry};
				}
				return std::nullopt;
			default:
				return std::nullopt;
			}
		}

		// the vector-area code after every loop end was filled in
		void listVectorCode()
		{
			if(m_vectorCode.empty())
				return;
			m_listing << "vector-area code:\n";
			for(const auto& e : m_vectorEntries)
				listEntry(m_vectorCode, e, kVectorCode);
		}

		std::vector<TWord> longHandler()
		{
			std::vector<TWord> h;
			const uint32_t n = 1 + m_rng.below(3);
			m_listing << "long interrupt handler:\n";
			for(uint32_t i = 0; i < n; ++i)
				listed(h, plainInstruction(), kLongHandler);
			if(m_options.repBeforeUnrepeatable && m_repRng.below(4) == 0)
				listed(h, {repImm(1 + m_repRng.below(7))}, kLongHandler);
			listed(h, {kRti}, kLongHandler);
			return h;
		}

		const Opcodes& m_opcodes;
		Disassembler m_disasm;
		test::TestRandom m_rng;
		test::TestRandom m_kernelRng;
		test::TestRandom m_loopRegsRng;
		test::TestRandom m_repRng;
		test::TestRandom m_periphRng;
		test::TestRandom m_vectorRng;
		GeneratorOptions m_options;
		std::vector<const OpcodeInfo*> m_rows;
		std::vector<TWord> m_main;
		std::vector<TWord> m_subs;
		std::vector<Entry> m_entries;
		std::vector<TWord> m_vectorCode;		// at kVectorCode
		std::vector<Entry> m_vectorEntries;
		bool m_pWrites = true;
		bool m_rareFields = false;
		bool m_compatibilityMode = false;		// SR.SC
		std::stringstream m_listing;
		std::map<TWord, TWord> m_lastWords;
	};
}
