/*
 * Turns one or two program words into assembler text. The opcode tables classify the first word,
 * and the row they return selects a case in the large switch, which extracts the operand fields
 * and writes them into the columns of m_line. Helpers replace addresses, immediates and bit
 * numbers with registered symbols where one exists. While a line is being built, m_pc supplies the
 * base for relative addresses and m_extWordCount records whether an operand used the second word.
 * Length 0 means that the word is no instruction, and the line then becomes a dc directive.
 */
#include "dsp56k/disassembler.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dsp56k/logging.h"
#include "dsp56k/memory.h"
#include "dsp56k/opcodefields.h"
#include "dsp56k/opcodeinfo.h"
#include "dsp56k/opcodes.h"

namespace dsp56k
{
	// Indexed by the Instruction value, so the order must follow that enumeration exactly.
	// Conditional instructions hold only their stem here, such as "b", "j" or "t"; addCondition
	// appends the condition later.
	const char* const g_opNames[InstructionCount] =
	{
		"abs", "adc", "add", "add", "add", "addl", "addr", "and", "and", "and",
		"andi", "asl", "asl", "asl", "asr", "asr", "asr", "b", "b", "b",
		"bchg", "bchg", "bchg", "bchg", "bchg", "bclr", "bclr", "bclr", "bclr", "bclr",
		"bra", "bra", "bra", "brclr", "brclr", "brclr", "brclr", "brclr", "brk", "brset",
		"brset", "brset", "brset", "brset", "bs", "bs", "bs", "bsclr", "bsclr", "bsclr",
		"bsclr", "bsclr", "bset", "bset", "bset", "bset", "bset", "bsr", "bsr", "bsr",
		"bsset", "bsset", "bsset", "bsset", "bsset", "btst", "btst", "btst", "btst", "btst",
		"clb", "clr", "cmp", "cmp", "cmp", "cmpm", "cmpu", "debug", "debug", "dec",
		"div", "dmac", "do", "do", "do", "do", "do forever,", "dor", "dor", "dor",
		"dor", "dor forever,", "enddo", "eor", "eor", "eor", "extract", "extract", "extractu", "extractu",
		"", "", "illegal", "inc", "insert", "insert", "j", "j", "jclr", "jclr",
		"jclr", "jclr", "jclr", "jmp", "jmp", "js", "js", "jsclr", "jsclr", "jsclr",
		"jsclr", "jsclr", "jset", "jset", "jset", "jset", "jset", "jsr", "jsr", "jsset",
		"jsset", "jsset", "jsset", "jsset", "lra", "lra", "lsl", "lsl", "lsl", "lsr",
		"lsr", "lsr", "lua", "lua", "mac", "mac", "maci", "mac", "macr", "macr",
		"macri", "max", "maxm", "merge", "move", "move", "move", "move", "move", "move",
		"move", "move", "move", "move", "move", "move", "move", "move", "move", "move",
		"move", "move", "move", "movec", "movec", "movec", "movec", "movem", "movem", "movep",
		"movep", "movep", "movep", "movep", "movep", "movep", "movep", "mpy", "mpy", "mpy",
		"mpyi", "mpyr", "mpyr", "mpyri", "neg", "nop", "norm", "normf", "not", "or",
		"or", "or", "ori", "pflush", "pflushun", "pfree", "plock", "plockr", "punlock", "punlockr",
		"rep", "rep", "rep", "rep", "reset", "rnd", "rol", "ror", "rti", "rts",
		"sbc", "stop", "sub", "sub", "sub", "subl", "subr", "t", "t", "t",
		"tfr", "trap", "trap", "tst", "vsl", "wait", "resolvecache", "parallel"
	};

	// Indexed by the four-bit condition field. Bit 3 inverts the condition, so entry n and entry n
	// + 8 are opposites, such as ne at 2 and eq at 10.
	const char* const g_conditionCodes[16] =
	{
		"cc", "ge", "ne", "pl", "nn", "ec", "lc", "gt", "cs", "lt", "eq", "mi", "nr", "es", "ls", "le"
	};

	namespace
	{
		constexpr TWord kPeripheralStart = 0xffff80;	// the top 128 words of X and Y
		// The six-bit pp offset covers ffffc0 to ffffff and the six-bit qq offset ffff80 to
		// ffffbf, so the two short forms split the peripheral range without overlap.
		constexpr TWord kPpBase = 0xffffc0;
		constexpr TWord kQqBase = 0xffff80;

		// Wider than 24 bits, so it cannot equal an address taken from an instruction word.
		constexpr TWord kUnknownAddress = 0xffffffff;

		// Mode 6 has no address register. Its rrr bits choose between an absolute address (0) and
		// immediate data (4), and both take their value from the second word.
		constexpr TWord kMmmrrrAbsolute = 0x30;		// 110000
		constexpr TWord kMmmrrrImmediate = 0x34;	// 110100

		std::string hex6(const TWord _value)
		{
			char buf[16];
			snprintf(buf, sizeof(buf), "%06x", _value);
			return buf;
		}

		int32_t signExtend(const TWord _value, const uint32_t _bits)
		{
			// Puts the sign bit of the field into bit 31 and shifts back arithmetically. For nine
			// bits the shift is 23, so 1fe becomes -2 and 0fe stays 254. The width must be 1 to
			// 32.
			const uint32_t shift = 32 - _bits;
			return static_cast<int32_t>(_value << shift) >> shift;
		}

		TWord bits(const TWord _word, const uint32_t _first, const uint32_t _count)
		{
			// The count must stay below 32, otherwise the shift that builds the mask is undefined.
			return (_word >> _first) & ((1u << _count) - 1);
		}

		bool bitSet(const TWord _word, const uint32_t _bit)
		{
			return ((_word >> _bit) & 1) != 0;
		}

		const char* acc(const bool _b)
		{
			return _b ? "b" : "a";
		}

		// Table index of an area argument, -1 for none. P, X, Y, L map to the tables P, X, Y, L.
		int symbolTable(const EMemArea _area)
		{
			switch (_area)
			{
			case MemArea_P:	return static_cast<int>(Disassembler::SymbolType::P);
			case MemArea_X:	return static_cast<int>(Disassembler::SymbolType::X);
			case MemArea_Y:	return static_cast<int>(Disassembler::SymbolType::Y);
			default:
				return _area == MemArea_L ? static_cast<int>(Disassembler::SymbolType::L) : -1;
			}
		}

		const char* areaPrefix(const EMemArea _area)
		{
			// L has no prefix here. Code that prints an L operand writes "l:" itself and asks the
			// address formatters to leave the area out.
			switch (_area)
			{
			case MemArea_P:	return "p:";
			case MemArea_X:	return "x:";
			case MemArea_Y:	return "y:";
			default:		return "?:";
			}
		}

		EMemArea areaXY(const bool _y)
		{
			return _y ? MemArea_Y : MemArea_X;
		}

		// Names of the S1 operand of shifts, NORMF, MERGE, EXTRACT and INSERT; codes 0 and 1 have none.
		const char* t45(const TWord _v)
		{
			static const char* const names[] = {"a1", "b1", "x0", "y0", "x1", "y1"};
			return _v >= 2 && _v <= 7 ? names[_v - 2] : "?";
		}

		const char* t15(const TWord _v)
		{
			// Differs from t45 in codes 2 and 3, which name the low parts a0 and b0 instead of a1
			// and b1. INSERT uses this table for the data and t45 for the control operand.
			static const char* const names[] = {"a0", "b0", "x0", "y0", "x1", "y1"};
			return _v >= 2 && _v <= 7 ? names[_v - 2] : "?";
		}

		void padTo(std::string& _s, const size_t _column)
		{
			// Text already past the column is left whole. formatLine adds a space before padding,
			// so the columns stay separated even then.
			if (_s.size() < _column)
				_s.append(_column - _s.size(), ' ');
		}

		// "[x | y]": memory or peripheral first when W is set
		void writeOrdered(std::ostream& _dst, const bool _w, const std::string& _a, const std::string& _b)
		{
			// With W set a load reads "x:(r0)+,x0"; with W clear the same operands read
			// "x0,x:(r0)+".
			if (_w)
				_dst << _a << ',' << _b;
			else
				_dst << _b << ',' << _a;
		}
	}

	std::string hex(const TWord _value)
	{
		char buf[16];
		snprintf(buf, sizeof(buf), "$%x", _value);
		return buf;
	}

	std::string decode_dddddd(const TWord _dddddd)
	{
		// Codes 0 to 3 give the same names as 4 to 7. The index is masked to six bits, so larger
		// values wrap instead of leaving the table, and codes without a register print a question
		// mark.
		static const char* const names[64] =
		{
			"x0", "x1", "y0", "y1", "x0", "x1", "y0", "y1",
			"a0", "b0", "a2", "b2", "a1", "b1", "a", "b",
			"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
			"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7",
			"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7",
			"?", "?", "ep", "?", "?", "?", "?", "?",
			"vba", "sc", "?", "?", "?", "?", "?", "?",
			"sz", "sr", "omr", "sp", "ssh", "ssl", "la", "lc"
		};
		return names[_dddddd & 0x3f];
	}

	std::string decode_DDDDDD(const TWord _dddddd)
	{
		// The five-bit form agrees with the six-bit table up to 15. Above that, bits 3 and 4
		// select the address or offset registers and the low three bits the number: 21 is r5 and
		// 29 is n5. For five-bit input the default case is not reached.
		if (_dddddd < 16)
			return decode_dddddd(_dddddd);

		const char digit = static_cast<char>('0' + (_dddddd & 7));
		switch ((_dddddd >> 3) & 3)
		{
		case 2:		return std::string("r") + digit;
		case 3:		return std::string("n") + digit;
		default:	return {};
		}
	}

	std::string decode_ddddd_pcr(const TWord _ddddd)
	{
		// The named codes are those of decode_dddddd less 32. For example, sr is 25 here and 57
		// there.
		switch (_ddddd)
		{
		case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
			return std::string("m") + static_cast<char>('0' + _ddddd);
		case 10:	return "ep";
		case 16:	return "vba";
		case 17:	return "sc";
		case 24:	return "sz";
		case 25:	return "sr";
		case 26:	return "omr";
		case 27:	return "sp";
		case 28:	return "ssh";
		case 29:	return "ssl";
		case 30:	return "la";
		case 31:	return "lc";
		default:	return "?";
		}
	}

	std::string decode_QQQQ(const TWord _qqqq)
	{
		static const char* const names[16] =
		{
			"x0,x0", "y0,y0", "x1,x0", "y1,y0", "x0,y1", "y0,x0", "x1,y0", "y1,x1",
			"x1,x1", "y1,y1", "x0,x1", "y0,y1", "y1,x0", "x0,y0", "y0,x1", "x1,y1"
		};
		return _qqqq < 16 ? names[_qqqq] : "?,?";
	}

	std::string decode_RRR(const TWord _r)
	{
		return "r" + std::to_string(_r);
	}

	std::string decode_RRR(const TWord _r, const TWord _displacement)
	{
		// The 24-bit displacement is signed and its sign is printed as the operator, so fffffe
		// with register 3 reads "(r3-$2)" rather than a huge positive offset.
		const int32_t d = signExtend(_displacement & 0xffffff, 24);
		const TWord magnitude = static_cast<TWord>(d < 0 ? -d : d);
		return "(r" + std::to_string(_r) + (d < 0 ? "-" : "+") + hex(magnitude) + ")";
	}

	std::string decode_TTT(const TWord _t)
	{
		return "r" + std::to_string(_t);
	}

	std::string mmrrr(const TWord _mmrrr)
	{
		const std::string r = std::to_string(_mmrrr & 7);
		// These two-bit modes are numbered differently from the three-bit modes in mmmrrr: 0 means
		// no update here but a subtraction of n there. The two decoders cannot replace each other
		// for that reason.
		switch ((_mmrrr >> 3) & 3)
		{
		case 0:		return "(r" + r + ")";
		case 1:		return "(r" + r + ")+n" + r;
		case 2:		return "(r" + r + ")-";
		default:	return "(r" + r + ")+";
		}
	}

	TWord getFieldValue(const Instruction _inst, const Field _first, const Field _second, const TWord _word)
	{
		// Joins a value split over two places in the word, the first field forming the upper bits.
		// With a five-bit second field, parts 1 and 2 give (1 << 5) | 2 = 22 hex.
		const auto& second = getFieldInfo(_inst, _second);
		return (getFieldValue(_inst, _first, _word) << second.width) | getFieldValue(_inst, _second, _word);
	}

	TWord getBranchTarget(const Instruction _inst, const TWord _opA, const TWord _opB, const TWord _pc)
	{
		// Gives the target address, kRuntimeTarget when a register decides it, or kNoBranch. A
		// value outside the enumeration is rejected before it can index the opcode table.
		if (_inst < 0 || _inst >= InstructionCount)
			return kNoBranch;

		const OpcodeInfo& row = g_opcodes[_inst];

		if (!row.hasFlag(OpcodeInfo::FlagProgramFlowChange))
			return kNoBranch;

		// The flags for the second word are tested ahead of the address fields. An instruction
		// such as JCLR has an effective address too, but that one names the operand being tested,
		// not the destination.
		if (row.m_extensionWordType & OpcodeInfo::AbsoluteAddress)
			return _opB;

		if (row.m_extensionWordType & OpcodeInfo::PCRelativeAddressOffset)
			return _pc + static_cast<TWord>(signExtend(_opB & 0xffffff, 24));

		if (hasField(_inst, Field_aaaa) && hasField(_inst, Field_aaaaa))
			return _pc + static_cast<TWord>(signExtend(getFieldValue(_inst, Field_aaaa, Field_aaaaa, _opA), 9));

		if (hasField(_inst, Field_aaaaaaaaaaaa))
			return getFieldValue(_inst, Field_aaaaaaaaaaaa, _opA);

		const bool hasRRR = hasField(_inst, Field_RRR);

		// A register field without a mode field is a jump through that register, known only at run
		// time. With neither field there is no target to report.
		if (!hasField(_inst, Field_MMM) || !hasRRR)
			return hasRRR ? kRuntimeTarget : kNoBranch;

		const TWord mmmrrr = getFieldValue(_inst, Field_MMM, Field_RRR, _opA);
		// Only these two modes keep their value in the second word. The others read an address
		// register.
		if (mmmrrr == kMmmrrrAbsolute || mmmrrr == kMmmrrrImmediate)
			return _opB;

		return kRuntimeTarget;
	}

	// Line

	Disassembler::Line::Line(Line&& _other) noexcept
	{
		*this = std::move(_other);
	}

	Disassembler::Line& Disassembler::Line::operator=(Line&& _other) noexcept
	{
		// The texts are exchanged but the numbers only copied. The source is left with this line's
		// former text beside its own old numbers, so it needs a reset before it is used again.
		std::swap(mnemonic, _other.mnemonic);
		col1.swap(_other.col1);
		col2.swap(_other.col2);
		col3.swap(_other.col3);
		comment.swap(_other.comment);

		instruction = _other.instruction;
		instructionB = _other.instructionB;
		pc = _other.pc;
		length = _other.length;
		opcode = _other.opcode;
		extensionWord = _other.extensionWord;
		return *this;
	}

	void Disassembler::Line::swap(Line& _other) noexcept
	{
		// Exchanges every member, so both lines stay complete. disassemble hands its result over
		// this way without copying the streams.
		std::swap(mnemonic, _other.mnemonic);
		col1.swap(_other.col1);
		col2.swap(_other.col2);
		col3.swap(_other.col3);
		comment.swap(_other.comment);

		std::swap(instruction, _other.instruction);
		std::swap(instructionB, _other.instructionB);
		std::swap(pc, _other.pc);
		std::swap(length, _other.length);
		std::swap(opcode, _other.opcode);
		std::swap(extensionWord, _other.extensionWord);
	}

	void Disassembler::Line::reset()
	{
		mnemonic.clear();
		for (auto* s : {&col1, &col2, &col3, &comment})
		{
			// Both calls are needed: str empties the text, while clear only resets the error flags
			// of the stream.
			s->str(std::string());
			s->clear();
		}
		// ResolveCache serves as the mark for no instruction. instructionB keeps it unless an ALU
		// operation and a parallel move share the word.
		instruction = ResolveCache;
		instructionB = ResolveCache;
		pc = 0;
		length = 0;
		opcode = 0;
		extensionWord = 0;
	}

	// Tables

	Disassembler::Disassembler(const Opcodes& _opcodes) : m_opcodes(_opcodes)
	{
	}

	bool Disassembler::addSymbol(const SymbolType _type, const TWord _address, const std::string& _name)
	{
		auto& table = m_symbols[static_cast<size_t>(_type)];
		// The first name given to an address stays. A later one is refused and reported by false.
		return table.emplace(_address, _name).second;
	}

	bool Disassembler::addBitMaskSymbol(const SymbolType _type, const TWord _address, const TWord _mask, const std::string& _name)
	{
		// Unlike addSymbol, a later name replaces an earlier one for the same mask. A mask may
		// have one bit or several; bit looks up single bits, and createBitsComment also prints the
		// wider fields.
		m_bitSymbols[static_cast<size_t>(_type)][_address][_mask] = _name;
		return true;
	}

	bool Disassembler::addBitSymbol(const SymbolType _type, const TWord _address, const TWord _bit, const std::string& _name)
	{
		// Shifting a 32-bit value by 32 or more is undefined, so such a bit is refused before the
		// mask is built.
		if (_bit >= 32)
		{
			LOG("Bit " << _bit << " of " << HEX(_address) << " does not exist, name " << _name << " ignored");
			return true;
		}
		return addBitMaskSymbol(_type, _address, 1u << _bit, _name);
	}

	bool Disassembler::addSymbols(const Memory& _memory)
	{
		bool added = false;

		for (const auto& [letter, symbols] : _memory.getSymbols())
		{
			SymbolType type;
			switch (letter)
			{
			case 'X': case 'x':	type = SymbolType::X; break;
			case 'Y': case 'y':	type = SymbolType::Y; break;
			case 'P': case 'p':	type = SymbolType::P; break;
			case 'L': case 'l':	type = SymbolType::L; break;
			case 'N': case 'n':	type = SymbolType::N; break;
			default:
				// Symbols of any other memory letter have no table here and are passed over.
				continue;
			}

			for (const auto& [address, symbol] : symbols)
			{
				// an address with several names is ambiguous, leave it as a number
				if (symbol.names.size() == 1)
					added |= addSymbol(type, address, *symbol.names.begin());
			}
		}
		// True when at least one symbol was new. Names that met an occupied address do not count.
		return added;
	}

	// Operand formatters

	const std::string* Disassembler::findSymbol(const EMemArea _area, const TWord _address) const
	{
		const int t = symbolTable(_area);
		// An area without a table and an address without a name give the same null result, so
		// callers need a single test.
		if (t < 0)
			return nullptr;
		const auto& table = m_symbols[t];
		const auto it = table.find(_address);
		return it != table.end() ? &it->second : nullptr;
	}

	std::string Disassembler::symbolOrHex(const EMemArea _area, const TWord _address) const
	{
		const auto* name = findSymbol(_area, _address);
		return name ? *name : hex(_address);
	}

	std::string Disassembler::immediate(const char* _prefix, const TWord _value) const
	{
		// The prefix carries the size mark, "#<" for short or "#>" for long data. A name from the
		// N table takes the place of the number but keeps the prefix.
		const auto& table = m_symbols[static_cast<size_t>(SymbolType::N)];
		const auto it = table.find(_value);
		return std::string(_prefix) + (it != table.end() ? it->second : hex(_value));
	}

	std::string Disassembler::bit(const TWord _bitNumber, const EMemArea _area, const TWord _address) const
	{
		// Bit names are stored by mask, so bit 5 is looked up as 20 hex. An unknown address, an
		// area past Y, or a bit without a name falls through to a plain immediate, which may still
		// find a name in the N table.
		if (_area <= MemArea_Y && _address != kUnknownAddress && _bitNumber < 32)
		{
			const auto& table = m_bitSymbols[symbolTable(_area)];
			const auto it = table.find(_address);
			if (it != table.end())
			{
				const auto itBit = it->second.find(1u << _bitNumber);
				if (itBit != it->second.end())
					return "#" + itBit->second;
			}
		}
		return immediate("#", _bitNumber);
	}

	std::string Disassembler::relativeAddr(const EMemArea _area, const int32_t _displacement, const bool _shortForm) const
	{
		const int32_t d = signExtend(static_cast<TWord>(_displacement) & 0xffffff, 24);

		// A symbol at the target wins over the relative notation. Otherwise a displacement of
		// fffffc reads "*-$4" after the size mark, and zero reads as a bare star. m_pc must
		// already hold the address of the current instruction.
		if (const auto* name = findSymbol(_area, m_pc + static_cast<TWord>(d)))
			return *name;

		std::string res = _shortForm ? "<*" : ">*";
		if (d == 0)
			return res;
		res += d < 0 ? '-' : '+';
		res += hex(static_cast<TWord>(d < 0 ? -d : d));
		return res;
	}

	std::string Disassembler::absAddr(const EMemArea _area, const TWord _address, const bool _longForm, const bool _withArea) const
	{
		std::string res;
		if (_withArea)
			res = areaPrefix(_area);
		// The long mark follows the area, as in "x:>$1234".
		if (_longForm)
			res += '>';
		return res + symbolOrHex(_area, _address);
	}

	std::string Disassembler::absShortAddr(const EMemArea _area, const TWord _address) const
	{
		return "<" + symbolOrHex(_area, _address);
	}

	std::string Disassembler::peripheral(const EMemArea _area, const TWord _offset, const TWord _base) const
	{
		// A caller that already has the full address passes a base or offset of 0. The symbol is
		// looked up by the sum, so pp, qq and absolute forms find the same name.
		return std::string(areaPrefix(_area)) + "<<" + symbolOrHex(_area, _base + _offset);
	}

	bool Disassembler::functionName(std::string& _dst, const TWord _address) const
	{
		if (const auto* name = findSymbol(MemArea_P, _address))
		{
			// The name is filled in either way. The result only tells whether it came from the
			// symbol table or was built from the address, as func_000100 is for 100 hex.
			_dst = *name;
			return true;
		}
		// the first 256 words are the interrupt vector table
		_dst = (_address <= 0xff ? "int_" : "func_") + hex6(_address);
		return false;
	}

	std::string Disassembler::funcAbs(const TWord _address) const
	{
		std::string res;
		functionName(res, _address);
		return res;
	}

	std::string Disassembler::funcRel(const TWord _displacement) const
	{
		// Short displacements arrive already extended to 32 bits. Cutting them to 24 bits and
		// extending again gives the same value, so both branch lengths can use this method.
		return funcAbs(m_pc + static_cast<TWord>(signExtend(_displacement & 0xffffff, 24)));
	}

	std::string Disassembler::mmmrrr(const TWord _mmmrrr, const EMemArea _area, const TWord _opB, const bool _withArea, const bool _longForm, const bool _asFunction)
	{
		// Formats an effective address and, as a side effect, counts the second word when the mode
		// uses it. Code that derives the instruction length from m_extWordCount must therefore
		// call this first.
		const TWord mmm = (_mmmrrr >> 3) & 7;
		const TWord r = _mmmrrr & 7;

		if (mmm == 6)
		{
			if (r == 4)
			{
				++m_extWordCount;
				return immediate("#>", _opB);
			}
			// The remaining register codes of mode 6 name no operand. They return an empty string
			// and count no second word.
			if (r != 0)
				return {};

			++m_extWordCount;
			if (_asFunction && _area == MemArea_P)
				return funcAbs(_opB);
			// Addresses from ffff80 upward print in the peripheral form with "<<". L operands are
			// excepted and are printed without an area because the caller has written it.
			if (_opB < kPeripheralStart || _area == MemArea_L)
				return absAddr(_area, _opB, _longForm, _area != MemArea_L);
			return peripheral(_area, _opB, 0);
		}

		const std::string rs = std::to_string(r);
		std::string res = _withArea ? areaPrefix(_area) : "";

		switch (mmm)
		{
		// Modes 0 to 3 change the register after the access, 4 leaves it alone, 5 adds n only for
		// the address, and 7, the default case, decrements before the access.
		case 0:	res += "(r" + rs + ")-n" + rs; break;
		case 1:	res += "(r" + rs + ")+n" + rs; break;
		case 2:	res += "(r" + rs + ")-"; break;
		case 3:	res += "(r" + rs + ")+"; break;
		case 4:	res += "(r" + rs + ")"; break;
		case 5:	res += "(r" + rs + "+n" + rs + ")"; break;
		default:	res += "-(r" + rs + ")"; break;
		}
		return res;
	}

	void Disassembler::createBitsComment(const TWord _value, const EMemArea _area, const TWord _address)
	{
		// 0 sets nothing; the other two are the markers for a value that is not known
		if (_value == 0 || _value == 0xffffffff || _value == 0xff000000)
			return;

		const BitSymbols* entry = nullptr;
		const int t = symbolTable(_area);
		if (t >= 0)
		{
			const auto it = m_bitSymbols[t].find(_address);
			if (it != m_bitSymbols[t].end())
				entry = &it->second;
		}

		std::stringstream ss;
		ss << "(bits:";

		// Lists the set bits of a 24-bit word from the top down. A bit without a name appears as
		// its number in hex, so 000401 without symbols gives "(bits: $a $0)".
		for (int b = 23; b >= 0; --b)
		{
			const TWord mask = 1u << b;
			if (!(_value & mask))
				continue;
			ss << ' ';
			const std::string* name = nullptr;
			if (entry)
			{
				const auto it = entry->find(mask);
				if (it != entry->end())
					name = &it->second;
			}
			if (name)
				ss << *name;
			else
				ss << '$' << std::hex << b << std::dec;
		}

		if (entry)
		{
			for (const auto& [mask, name] : *entry)
			{
				// Single-bit names were handled in the loop above. The test also skips a zero
				// mask, for which counting trailing zeros would be undefined.
				if ((mask & (mask - 1)) == 0)
					continue;
				const TWord lowest = static_cast<TWord>(__builtin_ctz(mask));
				// The field is moved down to bit 0 before printing. Mask 18 hex has three trailing
				// zeros, so value 10 hex prints as 2.
				ss << ' ' << name << "=$" << std::hex << ((_value & mask) >> lowest) << std::dec;
			}
		}

		ss << ')';
		// The text goes to the comment of the line under construction. formatLine does not print
		// that member, so only callers that take a Line can see it.
		m_line.comment << ss.str();
	}

	// Line formatting

	std::string Disassembler::formatLine(const Line& _line, const bool _align)
	{
		std::string res = _line.mnemonic;
		// Together with the space before a column, this leaves at least three blanks after the
		// mnemonic. "move" reaches 7 characters and is padded to 8, while a longer mnemonic pushes
		// its operands to the right.
		if (_align)
			res += "  ";

		const std::string c1 = _line.col1.str();
		const std::string c2 = _line.col2.str();
		const std::string c3 = _line.col3.str();

		if (!c1.empty())
		{
			res += ' ';
			if (_align)
				padTo(res, 8);
			res += c1;
		}
		if (!c2.empty())
		{
			res += ' ';
			// A parallel move without an ALU operation fills the second column and leaves the
			// first empty. The columns then move left, so its operands start at 8 instead of 24
			// and a third column at 24 instead of 40.
			if (_align)
				padTo(res, c1.empty() ? 8 : 24);
			res += c2;
		}
		if (!c3.empty())
		{
			res += ' ';
			if (_align)
				padTo(res, c1.empty() ? 24 : 40);
			res += c3;
		}
		return res;
	}

	// One instruction

	uint32_t Disassembler::disassemble(Line& _dst, const TWord _op, const TWord _opB, TWord, TWord, const TWord _pc)
	{
		// The formatters append to m_line and read m_pc, so both must be set up before any
		// decoding. The line may also still hold what the previous caller's swap left in it.
		m_line.reset();
		m_extWordCount = 0;
		m_pc = _pc;

		uint32_t len;

		if (_op == 0)
		{
			m_line.mnemonic = g_opNames[Nop];
			m_line.instruction = Nop;
			len = 1;
		}
		else if (Opcodes::isParallelOpcode(_op))
		{
			len = disassembleParallel(_op, _opB);
		}
		else
		{
			len = disassembleNonParallel(_op, _opB);
		}

		// Every decoding path reports failure as length 0, and that value is also stored and
		// returned for the dc line. A caller can recognise data by it, but has to step over the
		// word on its own.
		if (len == 0)
		{
			// nothing half-written stays behind on a word that turns out to be data
			m_line.reset();
			disassembleDC(m_line, _op);
		}

		m_line.pc = _pc;
		m_line.opcode = _op;
		m_line.extensionWord = _opB;
		m_line.length = len;

		// The caller's old line goes into m_line and is cleared by the next call.
		_dst.swap(m_line);
		return len;
	}

	uint32_t Disassembler::disassemble(std::string& _dst, const TWord _op, const TWord _opB, const TWord _unusedA, const TWord _unusedB, const TWord _pc)
	{
		Line line;
		const auto len = disassemble(line, _op, _opB, _unusedA, _unusedB, _pc);
		_dst = formatLine(line, true);
		return len;
	}

	uint32_t Disassembler::disassembleParallel(const TWord _op, const TWord _opB)
	{
		// A parallel word joins two independent parts: the low byte selects the ALU operation and
		// the bits above it the move. Each has its own table lookup, and either one failing makes
		// the word data.
		const OpcodeInfo* move = m_opcodes.findParallelMoveOpcodeInfo(_op);
		if (!move)
			return 0;

		const Instruction moveInst = move->getInstruction();
		const TWord aluByte = _op & 0xff;

		if (aluByte)
		{
			const OpcodeInfo* alu = m_opcodes.findParallelAluOpcodeInfo(_op);
			if (!alu)
				return 0;

			const Instruction aluInst = alu->getInstruction();
			m_line.mnemonic = g_opNames[aluInst];
			m_line.instruction = aluInst;

			// Without a move only the ALU operands are printed, and instructionB stays at its
			// reset value.
			if (moveInst == Move_Nop)
				return disassembleAlu(m_line.col1, aluInst, aluByte);

			m_line.instructionB = moveInst;
			const uint32_t lenAlu = disassembleAlu(m_line.col1, aluInst, aluByte);
			const uint32_t lenMove = disassemble(m_line.col2, *move, _op, _opB);
			// ALU operands never need a second word but a move may, so the longer of the two is
			// the length of the instruction.
			return std::max(lenAlu, lenMove);
		}

		// a condition without an ALU operation to apply it to
		if (moveInst == Ifcc || moveInst == Ifcc_U)
			return 0;

		// The move supplies the mnemonic when there is no ALU operation. Its operands still go to
		// the second column, which formatLine shifts left because the first is empty.
		m_line.mnemonic = g_opNames[moveInst];
		m_line.instruction = moveInst;
		return disassemble(m_line.col2, *move, _op, _opB);
	}

	uint32_t Disassembler::disassembleNonParallel(const TWord _op, const TWord _opB)
	{
		const OpcodeInfo* row = m_opcodes.findNonParallelOpcodeInfo(_op);

		// the decoder falls back to ILLEGAL for any word it cannot match; only the ILLEGAL word itself is one
		if (!row || !row->matchesFixedBits(_op))
			return 0;

		const Instruction inst = row->getInstruction();
		// The mnemonic must be in place before the operands are decoded, since conditional
		// instructions append their condition to it there.
		m_line.mnemonic = g_opNames[inst];
		m_line.instruction = inst;
		return disassemble(m_line.col1, *row, _op, _opB);
	}

	uint32_t Disassembler::disassembleAlu(std::stringstream& _dst, const Instruction _inst, const TWord _aluByte)
	{
		// Bit 3 selects the destination accumulator. s0 is the opposite one, which serves as the
		// source when the byte names no other register.
		const char* d = acc(bitSet(_aluByte, 3));
		const char* s0 = acc(!bitSet(_aluByte, 3));

		// Bit 7 marks the multiplications, where bits 4 to 6 select the register pair and bit 2
		// negates the product. For d6 hex the pair is 5, bit 3 is clear and bit 2 set, which reads
		// "-y0,x0,a".
		if (_aluByte > 0x7f)
		{
			static const char* const pairs[8] = {"x0,x0", "y0,y0", "x1,x0", "y1,y0", "x0,y1", "y0,x0", "x1,y0", "y1,x1"};
			if (bitSet(_aluByte, 2))
				_dst << '-';
			_dst << pairs[bits(_aluByte, 4, 3)] << ',' << d;
			return 1;
		}

		// Only 00 and 08 hex pass this test. They differ just in the destination bit and select no
		// operation.
		if ((_aluByte & 0x77) == 0)
			return 0;

		switch (_inst)
		{
		case Abs: case Asl_D: case Asr_D: case Clr: case Lsl_D: case Lsr_D:
		case Neg: case Not: case Rnd: case Rol: case Ror: case Tst:
			_dst << d;
			return 1;
		case Max: case Maxm:
			_dst << "a,b";
			return 1;
		default:
			break;
		}

		static const char* const sources[8] = {nullptr, nullptr, "x", "y", "x0", "y0", "x1", "y1"};
		const TWord s = bits(_aluByte, 4, 3);
		// Source codes 0 and 1 mean the other accumulator. The byte 10 hex has code 1 and
		// destination a, giving "b,a"; 48 hex has code 4 and destination b, giving "x0,b".
		_dst << (s < 2 ? s0 : sources[s]) << ',' << d;
		return 1;
	}

	void Disassembler::disassembleDC(Line& _line, const TWord _word)
	{
		_line.mnemonic = "dc";
		// Six digits keep the whole 24-bit word visible, including leading zeros.
		_line.col1 << '$' << hex6(_word);
	}

	uint32_t Disassembler::disassemble(std::stringstream& _dst, const OpcodeInfo& _row, const TWord _op, const TWord _opB)
	{
		// Decodes the operands of one opcode row and returns the length in words, or 0 for a row
		// not handled here. Most text goes to _dst, but two-part moves also write the third column
		// of m_line, and conditional instructions extend its mnemonic.
		const Instruction inst = _row.getInstruction();

		auto F = [&](const Field _f) { return getFieldValue(inst, _f, _op); };

		const bool w = F(Field_W) != 0;
		const EMemArea sArea = areaXY(F(Field_S) != 0);
		// Stays 0 for rows without an effective address, where it has no meaning. Only the cases
		// that own both fields use it.
		const TWord eaMode = hasField(inst, Field_MMM) && hasField(inst, Field_RRR) ? getFieldValue(inst, Field_MMM, Field_RRR, _op) : 0;

		auto ea = [&](const EMemArea _area, const bool _withArea, const bool _longForm, const bool _asFunction = false)
		{
			return mmmrrr(eaMode, _area, _opB, _withArea, _longForm, _asFunction);
		};
		// Valid only after ea has run, because formatting the address is what counts the second
		// word. Code that builds its strings first and asks for the length last keeps that order.
		auto eaLength = [&]() { return static_cast<uint32_t>(1 + m_extWordCount); };
		auto addCondition = [&](const TWord _cccc) { m_line.mnemonic += g_conditionCodes[_cccc & 0xf]; };
		auto pp = [&](const EMemArea _area, const TWord _v) { return peripheral(_area, _v, kPpBase); };
		auto qq = [&](const EMemArea _area, const TWord _v) { return peripheral(_area, _v, kQqBase); };

		// #n,[X or Y]:ea with the bit named after the register when the address is known
		auto bitEa = [&]()
		{
			// The address is known in advance only when it stands in the second word. With a
			// register mode the bit stays a number, as no table entry can be chosen.
			const TWord addr = eaMode == kMmmrrrAbsolute || eaMode == kMmmrrrImmediate ? _opB : kUnknownAddress;
			const std::string b = bit(F(Field_bbbbb), sArea, addr);
			return b + "," + ea(sArea, true, true);
		};
		auto bitAa = [&]() { return bit(F(Field_bbbbb), sArea, F(Field_aaaaaa)) + "," + absAddr(sArea, F(Field_aaaaaa), false, true); };
		auto bitPp = [&]() { return bit(F(Field_bbbbb), sArea, F(Field_pppppp) + kPpBase) + "," + pp(sArea, F(Field_pppppp)); };
		auto bitQq = [&]() { return bit(F(Field_bbbbb), sArea, F(Field_qqqqqq) + kQqBase) + "," + qq(sArea, F(Field_qqqqqq)); };
		// Register bits have no bit table, so the number goes directly through the immediate
		// formatter.
		auto bitReg = [&]() { return immediate("#", F(Field_bbbbb)) + "," + decode_dddddd(F(Field_DDDDDD)); };

		// The second word holds the last address inside the loop, while the assembler names the
		// one after it. A stored 1ff therefore prints as 200.
		auto doLoopEnd = [&](const bool _withArea) { return absAddr(MemArea_P, _opB + 1, true, _withArea); };
		// The same adjustment by one, applied to a displacement instead of an address.
		auto dorLoopEnd = [&]() { return relativeAddr(MemArea_P, static_cast<int32_t>(_opB + 1), false); };

		auto mulSource = [&](const TWord _v, const char* const (&_names)[4]) { return _names[_v & 3]; };

		// X or Y move with an effective address: register from the split dd:ddd code
		auto moveXYea = [&](const EMemArea _area)
		{
			const std::string r = decode_dddddd(getFieldValue(inst, Field_dd, Field_ddd, _op));
			const std::string e = ea(_area, true, true);
			writeOrdered(_dst, w, e, r);
			return eaLength();
		};

		auto moveXYaa = [&](const EMemArea _area)
		{
			const std::string r = decode_dddddd(getFieldValue(inst, Field_dd, Field_ddd, _op));
			writeOrdered(_dst, w, absAddr(_area, bits(_op, 8, 6), false, true), r);
			return 1u;
		};

		auto moveRnDisp = [&](const char* _prefix, const TWord _displacement, const std::string& _reg, const bool _toReg)
		{
			writeOrdered(_dst, _toReg, _prefix + decode_RRR(bits(_op, 8, 3), _displacement), _reg);
		};

		// MOVEP with an ea; a write of immediate data names the bits it sets
		auto movepEa = [&](const EMemArea _eaArea, const EMemArea _perArea, const TWord _perAddr, const bool _bitsComment)
		{
			const std::string e = ea(_eaArea, true, true);
			const std::string q = peripheral(_perArea, _perAddr, 0);
			// With W set the data flows from the effective address to the peripheral, so the
			// address is printed first.
			writeOrdered(_dst, w, e, q);
			// Only immediate data written to a peripheral is known here. Data from memory, or a
			// read from the peripheral, has no value to break into bits.
			if (_bitsComment && w && eaMode == kMmmrrrImmediate)
				createBitsComment(_opB, _perArea, _perAddr);
			return eaLength();
		};

		switch (inst)
		{
		case Add_xx: case And_xx: case Cmp_xxS2: case Eor_xx: case Or_xx: case Sub_xx:
			_dst << immediate("#<", F(Field_iiiiii)) << ',' << acc(F(Field_d));
			return 1;

		case Add_xxxx: case And_xxxx: case Cmp_xxxxS2: case Eor_xxxx: case Or_xxxx: case Sub_xxxx:
			_dst << immediate("#>", _opB) << ',' << acc(F(Field_d));
			return 2;

		case Andi: case Ori:
			{
				static const char* const regs[4] = {"mr", "ccr", "omr", "eom"};
				_dst << immediate("#", F(Field_iiiiiiii)) << ',' << regs[F(Field_EE) & 3];
			}
			return 1;

		case Asl_ii: case Asr_ii:
			_dst << immediate("#", F(Field_iiiiii)) << ',' << acc(F(Field_S)) << ',' << acc(F(Field_D));
			return 1;

		case Asl_S1S2D: case Asr_S1S2D:
			_dst << t45(F(Field_sss)) << ',' << acc(F(Field_S)) << ',' << acc(F(Field_D));
			return 1;

		case Bcc_xxxx: case BScc_xxxx:
			addCondition(F(Field_CCCC));
			_dst << funcRel(_opB);
			return 2;

		case Bcc_xxx: case BScc_xxx:
			addCondition(F(Field_CCCC));
			// Two fields form a signed nine-bit displacement. Parts 15 and 30 join to 1fe, which
			// is -2; from address 100 hex the target is fe, printed as int_0000fe when no symbol
			// exists.
			_dst << funcRel(static_cast<TWord>(signExtend(getFieldValue(inst, Field_aaaa, Field_aaaaa, _op), 9)));
			return 1;

		case Bcc_Rn: case BScc_Rn:
			addCondition(F(Field_CCCC));
			_dst << decode_RRR(F(Field_RRR));
			return 1;

		case Bra_xxxx: case Bsr_xxxx:
			_dst << funcRel(_opB);
			return 2;

		case Bra_xxx: case Bsr_xxx:
			_dst << funcRel(static_cast<TWord>(signExtend(getFieldValue(inst, Field_aaaa, Field_aaaaa, _op), 9)));
			return 1;

		case Bra_Rn: case Bsr_Rn:
			_dst << decode_RRR(F(Field_RRR));
			return 1;

		case Bchg_ea: case Bclr_ea: case Bset_ea: case Btst_ea:
			_dst << bitEa();
			// Two words with an absolute address, one with a register mode.
			return eaLength();

		case Bchg_aa: case Bclr_aa: case Bset_aa: case Btst_aa:
			_dst << bitAa();
			return 1;

		case Bchg_pp: case Bclr_pp: case Bset_pp: case Btst_pp:
			_dst << bitPp();
			return 1;

		case Bchg_qq: case Bclr_qq: case Bset_qq: case Btst_qq:
			_dst << bitQq();
			return 1;

		case Bchg_D: case Bclr_D: case Bset_D: case Btst_D:
			_dst << bitReg();
			return 1;

		case Brclr_ea: case Brset_ea: case Bsclr_ea: case Bsset_ea:
			// The second word is the branch displacement, so the length is 2 whatever the operand
			// is. The jump forms below read the same word as an absolute address.
			_dst << bitEa() << ',' << funcRel(_opB);
			return 2;
		case Brclr_aa: case Brset_aa: case Bsclr_aa: case Bsset_aa:
			_dst << bitAa() << ',' << funcRel(_opB);
			return 2;
		case Brclr_pp: case Brset_pp: case Bsclr_pp: case Bsset_pp:
			_dst << bitPp() << ',' << funcRel(_opB);
			return 2;
		case Brclr_qq: case Brset_qq: case Bsclr_qq: case Bsset_qq:
			_dst << bitQq() << ',' << funcRel(_opB);
			return 2;
		case Brclr_S: case Brset_S: case Bsclr_S: case Bsset_S:
			_dst << bitReg() << ',' << funcRel(_opB);
			return 2;

		case Jclr_ea: case Jsclr_ea: case Jset_ea: case Jsset_ea:
			_dst << bitEa() << ',' << funcAbs(_opB);
			return 2;
		case Jclr_aa: case Jsclr_aa: case Jset_aa: case Jsset_aa:
			_dst << bitAa() << ',' << funcAbs(_opB);
			return 2;
		case Jclr_pp: case Jsclr_pp: case Jset_pp: case Jsset_pp:
			_dst << bitPp() << ',' << funcAbs(_opB);
			return 2;
		case Jclr_qq: case Jsclr_qq: case Jset_qq: case Jsset_qq:
			_dst << bitQq() << ',' << funcAbs(_opB);
			return 2;
		case Jclr_S: case Jsclr_S: case Jset_S: case Jsset_S:
			_dst << bitReg() << ',' << funcAbs(_opB);
			return 2;

		case BRKcc: case Debugcc:
			addCondition(F(Field_CCCC));
			return 1;

		case Trapcc:
			// The condition lies in the low four bits of this opcode and is taken from there
			// directly.
			addCondition(_op & 0xf);
			return 1;

		case Debug: case Enddo: case Illegal: case Nop: case Pflush: case Pflushun: case Pfree:
		case Reset: case Rti: case Rts: case Stop: case Trap: case Wait:
			return 1;

		case Clb:
			_dst << acc(F(Field_S)) << ',' << acc(F(Field_D));
			return 1;

		case Cmpu_S1S2:
			{
				static const char* const sources[8] = {nullptr, "?", "?", "?", "x0", "y0", "x1", "y1"};
				const TWord g = F(Field_ggg);
				// Code 0 compares against the opposite accumulator, and codes 1 to 3 name no
				// register.
				_dst << (g == 0 ? acc(!F(Field_d)) : sources[g & 7]) << ',' << acc(F(Field_d));
			}
			return 1;

		case Dec: case Inc:
			_dst << acc(F(Field_d));
			return 1;

		case Div:
			{
				static const char* const sources[4] = {"x0", "y0", "x1", "y1"};
				_dst << mulSource(F(Field_JJ), sources) << ',' << acc(F(Field_d));
			}
			return 1;

		case Dmac:
			{
				const bool ss = F(Field_S) != 0;
				const bool s = F(Field_s) != 0;
				// The two bits give three spellings: both clear is "ss", only the second set is
				// "su", and the first set is "uu" whatever the second holds.
				_dst << (ss ? 'u' : 's') << (s || ss ? 'u' : 's') << ' ';
				if (F(Field_k))
					_dst << '-';
				_dst << decode_QQQQ(F(Field_QQQQ)) << ',' << acc(F(Field_d));
			}
			return 1;

		case Do_ea:
			_dst << ea(sArea, true, true) << ',' << doLoopEnd(true);
			return 2;
		case Do_aa:
			_dst << absAddr(sArea, F(Field_aaaaaa), false, true) << ',' << doLoopEnd(false);
			return 2;
		case Do_xxx:
			// The twelve-bit loop count is split, with the upper four bits in hhhh. A value of 1
			// there and 0 below gives a count of 100 hex.
			_dst << immediate("#<", getFieldValue(inst, Field_hhhh, Field_iiiiiiii, _op)) << ',' << doLoopEnd(false);
			return 2;
		case Do_S:
			_dst << decode_dddddd(F(Field_DDDDDD)) << ',' << doLoopEnd(false);
			return 2;
		case DoForever:
			_dst << doLoopEnd(false);
			return 2;

		case Dor_ea:
			_dst << ea(sArea, true, true) << ',' << dorLoopEnd();
			return 2;
		case Dor_aa:
			_dst << absAddr(sArea, F(Field_aaaaaa), false, true) << ',' << dorLoopEnd();
			return 2;
		case Dor_xxx:
			_dst << immediate("#<", getFieldValue(inst, Field_hhhh, Field_iiiiiiii, _op)) << ',' << dorLoopEnd();
			return 2;
		case Dor_S:
			_dst << decode_dddddd(F(Field_DDDDDD)) << ',' << dorLoopEnd();
			return 2;
		case DorForever:
			_dst << dorLoopEnd();
			return 2;

		case Extract_S1S2: case Extractu_S1S2:
			_dst << t45(F(Field_SSS)) << ',' << acc(F(Field_s)) << ',' << acc(F(Field_D));
			return 1;
		case Extract_CoS2: case Extractu_CoS2:
			// The second word is the control word that carries width and offset. The register
			// forms above name the register that holds it instead.
			_dst << immediate("#", _opB) << ',' << acc(F(Field_s)) << ',' << acc(F(Field_D));
			return 2;
		case Insert_S1S2:
			_dst << t45(F(Field_SSS)) << ',' << t15(F(Field_qqq)) << ',' << acc(F(Field_D));
			return 1;
		case Insert_CoS2:
			_dst << immediate("#", _opB) << ',' << t15(F(Field_qqq)) << ',' << acc(F(Field_D));
			return 2;

		case Ifcc: case Ifcc_U:
			// This takes the place of a parallel move, so the condition is printed in the column
			// behind the ALU operands and not joined to the mnemonic.
			_dst << "if" << g_conditionCodes[F(Field_CCCC) & 0xf];
			if (inst == Ifcc_U)
				_dst << ".u";
			return 1;

		case Jcc_xxx: case Jscc_xxx:
			addCondition(F(Field_CCCC));
			_dst << funcAbs(F(Field_aaaaaaaaaaaa));
			return 1;
		case Jcc_ea: case Jscc_ea:
			addCondition(F(Field_CCCC));
			// The last argument makes an absolute target print as a function name. Register modes
			// still print as addresses, without the "p:" prefix.
			_dst << ea(MemArea_P, false, false, true);
			return eaLength();
		case Jmp_ea: case Jsr_ea:
			_dst << ea(MemArea_P, false, false, true);
			return eaLength();
		case Jmp_xxx: case Jsr_xxx:
			_dst << funcAbs(F(Field_aaaaaaaaaaaa));
			return 1;

		case Lra_Rn:
			_dst << decode_RRR(F(Field_RRR)) << ',' << decode_DDDDDD(F(Field_ddddd));
			return 1;
		case Lra_xxxx:
			_dst << relativeAddr(MemArea_P, static_cast<int32_t>(_opB), false) << ',' << decode_DDDDDD(F(Field_ddddd));
			return 2;

		case Lsl_ii: case Lsr_ii:
			_dst << immediate("#", F(Field_iiiii)) << ',' << acc(F(Field_D));
			return 1;
		case Lsl_SD: case Lsr_SD:
			_dst << t45(F(Field_sss)) << ',' << acc(F(Field_D));
			return 1;

		case Lua_ea:
			// The mode field has only two bits, so the mode is 0 to 3 and can never ask for a
			// second word. That is why the length is fixed at 1.
			_dst << mmmrrr(getFieldValue(inst, Field_MM, Field_RRR, _op), MemArea_P, _opB, false, true, false)
				<< ',' << decode_DDDDDD(F(Field_ddddd));
			return 1;
		case Lua_Rn:
			{
				// A signed seven-bit displacement in two parts, so 7f gives -1 and reads "(r2-$1)"
				// with register 2. Destination codes 0 to 7 are address registers and 8 to 15
				// offset registers, which makes 10 n2.
				const TWord disp = static_cast<TWord>(signExtend(getFieldValue(inst, Field_aaa, Field_aaaa, _op), 7));
				const TWord dddd = F(Field_dddd);
				_dst << decode_RRR(F(Field_RRR), disp) << ',' << (dddd < 8 ? 'r' : 'n') << (dddd & 7);
			}
			return 1;

		case Mac_S: case Macr_S: case Mpy_SD: case Mpyr_SD:
			{
				// The register order differs from the tables of DIV and the immediate
				// multiplications, so this instruction group needs its own.
				static const char* const sources[4] = {"y1", "x0", "y0", "x1"};
				if (F(Field_k))
					_dst << '-';
				_dst << mulSource(F(Field_QQ), sources) << ',' << immediate("#", F(Field_sssss)) << ',' << acc(F(Field_d));
			}
			return 1;

		case Maci_xxxx: case Macri_xxxx: case Mpyi: case Mpyri:
			{
				static const char* const sources[4] = {"x0", "y0", "x1", "y1"};
				if (F(Field_k))
					_dst << '-';
				_dst << immediate("#>", _opB) << ',' << mulSource(F(Field_qq), sources) << ',' << acc(F(Field_d));
			}
			return 2;

		case Macsu: case Mpy_su:
			// The signs of the operands belong to the mnemonic, which becomes "macsu" or "macuu",
			// for instance.
			m_line.mnemonic += F(Field_s) ? "uu" : "su";
			if (F(Field_k))
				_dst << '-';
			_dst << decode_QQQQ(F(Field_QQQQ)) << ',' << acc(F(Field_d));
			return 1;

		case Merge:
			_dst << t45(F(Field_SSS)) << ',' << acc(F(Field_D));
			return 1;

		case Move_xx:
			_dst << immediate("#", F(Field_iiiiiiii)) << ',' << decode_DDDDDD(F(Field_ddddd));
			return 1;
		case Mover:
			_dst << decode_DDDDDD(F(Field_eeeee)) << ',' << decode_DDDDDD(F(Field_ddddd));
			return 1;
		case Move_ea:
			// Only the address register is updated and no data moves. Five bits are passed, so the
			// mode stays below 4 and no second word is involved.
			_dst << mmmrrr(bits(_op, 8, 5), MemArea_P, _opB, false, false, false);
			return 1;

		case Movex_ea:	return moveXYea(MemArea_X);
		case Movey_ea:	return moveXYea(MemArea_Y);
		case Movex_aa:	return moveXYaa(MemArea_X);
		case Movey_aa:	return moveXYaa(MemArea_Y);

		case Movex_Rnxxxx: case Movey_Rnxxxx:
			moveRnDisp(inst == Movex_Rnxxxx ? "x:" : "y:", _opB, decode_dddddd(bits(_op, 0, 6)), bitSet(_op, 6));
			return 2;

		case Movex_Rnxxx: case Movey_Rnxxx:
			{
				// The displacement is split, with its lowest bit at bit 6 of the opcode. Six upper
				// ones and a zero there give 7e, which is -2.
				const TWord disp = static_cast<TWord>(signExtend((bits(_op, 11, 6) << 1) | bits(_op, 6, 1), 7));
				// Bit 6 belongs to the displacement here, so the direction is read from bit 4,
				// unlike the long form above.
				moveRnDisp(inst == Movex_Rnxxx ? "x:" : "y:", disp, decode_DDDDDD(bits(_op, 0, 4)), bitSet(_op, 4));
			}
			return 1;

		case Movexr_ea:
			{
				static const char* const regs[4] = {"x0", "x1", "a", "b"};
				writeOrdered(_dst, w, ea(MemArea_X, true, true), regs[bits(_op, 18, 2)]);
				// The second half of the move is a register transfer with a fixed direction. It
				// goes to the third column so that each half keeps its own place.
				m_line.col3 << acc(bitSet(_op, 17)) << ',' << (bitSet(_op, 16) ? "y1" : "y0");
			}
			return eaLength();

		case Movexr_A:
			{
				const char* a = acc(bitSet(_op, 16));
				// Both directions are fixed: the accumulator goes to X memory and x0 refills it.
				_dst << a << ',' << ea(MemArea_X, true, true);
				m_line.col3 << "x0," << a;
			}
			return eaLength();

		case Moveyr_ea:
			{
				static const char* const regs[4] = {"y0", "y1", "a", "b"};
				// The order is reversed against the X form: the register transfer comes first and
				// the Y memory access fills the third column.
				_dst << acc(bitSet(_op, 19)) << ',' << (bitSet(_op, 18) ? "x1" : "x0");
				writeOrdered(m_line.col3, w, ea(MemArea_Y, true, true), regs[bits(_op, 16, 2)]);
			}
			return eaLength();

		case Moveyr_A:
			{
				const char* a = acc(bitSet(_op, 16));
				_dst << "y0," << a;
				m_line.col3 << a << ',' << ea(MemArea_Y, true, true);
			}
			return eaLength();

		case Movel_ea: case Movel_aa:
			{
				static const char* const regs[8] = {"a10", "b10", "x", "y", "a", "b", "ab", "ba"};
				// Bit 18 is not part of the register code. Bits 16, 17 and 19 are packed into
				// three, so with 16 and 19 set and 17 clear the code is 5, which is "b".
				const TWord l = bits(_op, 16, 1) | (bits(_op, 17, 1) << 1) | (bits(_op, 19, 1) << 2);
				const std::string e = inst == Movel_ea
					? "l:" + mmmrrr(eaMode, MemArea_L, _opB, false, true, false)
					: "l:" + absShortAddr(MemArea_L, bits(_op, 8, 6));
				writeOrdered(_dst, w, e, regs[l]);
			}
			return inst == Movel_ea ? eaLength() : 1;

		case Movexy:
			{
				static const char* const xRegs[4] = {"x0", "x1", "a", "b"};
				static const char* const yRegs[4] = {"y0", "y1", "a", "b"};

				const TWord xReg = bits(_op, 8, 3);
				// the Y side addresses the other register bank
				const TWord yReg = bits(_op, 13, 2) | (~xReg & 4);
				const std::string xAddr = "x:" + mmrrr(bits(_op, 8, 5));
				const std::string yAddr = "y:" + mmrrr((bits(_op, 20, 2) << 3) | yReg);

				writeOrdered(_dst, w, xAddr, xRegs[bits(_op, 18, 2)]);
				// The Y half has its own direction bit, so one side can load while the other
				// stores.
				writeOrdered(m_line.col3, bitSet(_op, 22), yAddr, yRegs[bits(_op, 16, 2)]);
			}
			return 1;

		case Movec_ea:
			writeOrdered(_dst, w, ea(areaXY(bitSet(_op, 6)), true, true), decode_ddddd_pcr(bits(_op, 0, 5)));
			return eaLength();
		case Movec_aa:
			writeOrdered(_dst, w, absAddr(areaXY(bitSet(_op, 6)), bits(_op, 8, 6), false, true), decode_ddddd_pcr(bits(_op, 0, 5)));
			return 1;
		case Movec_S1D2:
			// With W set the general register is the source and the control register the
			// destination.
			writeOrdered(_dst, w, decode_dddddd(bits(_op, 8, 6)), decode_ddddd_pcr(bits(_op, 0, 5)));
			return 1;
		case Movec_xx:
			_dst << immediate("#", bits(_op, 8, 8)) << ',' << decode_ddddd_pcr(bits(_op, 0, 5));
			return 1;

		case Movem_ea:
			writeOrdered(_dst, w, ea(MemArea_P, true, true), decode_dddddd(bits(_op, 0, 6)));
			return eaLength();
		case Movem_aa:
			writeOrdered(_dst, w, "p:" + absShortAddr(MemArea_P, bits(_op, 8, 6)), decode_dddddd(bits(_op, 0, 6)));
			return 1;

		case Movep_ppea:
			// Two area bits are in play: bit 6 belongs to the effective address and bit 16 to the
			// peripheral. The two qq forms that follow fix the peripheral area by the instruction
			// itself.
			return movepEa(areaXY(bitSet(_op, 6)), areaXY(bitSet(_op, 16)), kPpBase + bits(_op, 0, 6), true);
		case Movep_Xqqea:
			return movepEa(areaXY(bitSet(_op, 6)), MemArea_X, kQqBase + bits(_op, 0, 6), true);
		case Movep_Yqqea:
			return movepEa(areaXY(bitSet(_op, 6)), MemArea_Y, kQqBase + bits(_op, 0, 6), true);
		case Movep_eapp:
			return movepEa(MemArea_P, areaXY(bitSet(_op, 16)), kPpBase + bits(_op, 0, 6), true);
		case Movep_eaqq:
			{
				const std::string e = ea(MemArea_P, true, true);
				// In this form the direction is bit 14 and the peripheral area bit 6, since the
				// effective address is always in program memory.
				writeOrdered(_dst, bitSet(_op, 14), e, qq(areaXY(bitSet(_op, 6)), bits(_op, 0, 6)));
			}
			return eaLength();

		case Movep_Spp:
			writeOrdered(_dst, w, decode_dddddd(bits(_op, 8, 6)), pp(areaXY(bitSet(_op, 16)), bits(_op, 0, 6)));
			return 1;
		case Movep_SXqq: case Movep_SYqq:
			{
				// The offset skips bit 5 of the opcode and takes its top bit from bit 6. With that
				// bit set and 3 in the low bits the offset is 23 hex and the address ffffa3.
				const TWord q = (bits(_op, 6, 1) << 5) | bits(_op, 0, 5);
				writeOrdered(_dst, w, decode_dddddd(bits(_op, 8, 6)), qq(inst == Movep_SXqq ? MemArea_X : MemArea_Y, q));
			}
			return 1;

		case Norm:
			_dst << decode_RRR(bits(_op, 8, 3)) << ',' << acc(bitSet(_op, 3));
			return 1;
		case Normf:
			_dst << t45(bits(_op, 1, 3)) << ',' << acc(bitSet(_op, 0));
			return 1;

		case Plock: case Punlock:
			_dst << ea(MemArea_P, false, false);
			return eaLength();
		case Plockr: case Punlockr:
			_dst << relativeAddr(MemArea_P, static_cast<int32_t>(_opB), false);
			return 2;

		case Rep_ea:
			_dst << ea(areaXY(bitSet(_op, 6)), true, true);
			return eaLength();
		case Rep_aa:
			_dst << absAddr(areaXY(bitSet(_op, 6)), bits(_op, 8, 6), false, true);
			return 1;
		case Rep_xxx:
			// The upper four bits of the count are the lowest four of the opcode. A 2 there and 10
			// hex in the middle byte give 210 hex.
			_dst << immediate("#<", bits(_op, 8, 8) | (bits(_op, 0, 4) << 8));
			return 1;
		case Rep_S:
			_dst << decode_dddddd(bits(_op, 8, 6));
			return 1;

		case Tcc_S1D1: case Tcc_S1D1S2D2:
			{
				static const char* const sources[8] = {nullptr, "?", "?", "?", "x0", "y0", "x1", "y1"};
				const bool d = bitSet(_op, 3);
				const TWord s = bits(_op, 4, 3);
				addCondition(bits(_op, 12, 4));
				// Source code 0 again means the opposite accumulator. The form with two transfers
				// adds its pair of address registers behind a space.
				_dst << (s == 0 ? acc(!d) : sources[s]) << ',' << acc(d);
				if (inst == Tcc_S1D1S2D2)
					_dst << ' ' << decode_TTT(bits(_op, 8, 3)) << ',' << decode_TTT(bits(_op, 0, 3));
			}
			return 1;
		case Tcc_S2D2:
			addCondition(bits(_op, 12, 4));
			_dst << decode_TTT(bits(_op, 8, 3)) << ',' << decode_TTT(bits(_op, 0, 3));
			return 1;

		case Vsl:
			// Bit 4 is printed as a plain digit between the accumulator and the long memory
			// operand.
			_dst << acc(bitSet(_op, 16)) << ',' << bits(_op, 4, 1) << ",l:" << mmmrrr(eaMode, MemArea_L, _opB, false, true, false);
			return eaLength();

		default:
			// data-ALU rows (disassembleAlu), the empty parallel move and the pseudo rows
			return 0;
		}
	}
}
