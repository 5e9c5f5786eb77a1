#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	class Memory;
	class Opcodes;
	struct OpcodeInfo;

	// The formatters take an EMemArea; this fourth value stands for L memory.
	constexpr EMemArea MemArea_L = static_cast<EMemArea>(3);

	extern const char* const g_opNames[InstructionCount];
	extern const char* const g_conditionCodes[16];

	// "$" and lower-case hex digits without padding: 26 -> $1a.
	std::string hex(TWord _value);

	std::string decode_dddddd(TWord _dddddd);
	std::string decode_DDDDDD(TWord _dddddd);
	std::string decode_ddddd_pcr(TWord _ddddd);
	std::string decode_QQQQ(TWord _qqqq);
	std::string decode_RRR(TWord _r);
	std::string decode_RRR(TWord _r, TWord _displacement);
	std::string decode_TTT(TWord _t);
	std::string mmrrr(TWord _mmrrr);

	// The two fields joined, the first above the second.
	TWord getFieldValue(Instruction _inst, Field _first, Field _second, TWord _word);

	// Static target of a branch or jump. kNoBranch for an instruction that does not change the program flow,
	// kRuntimeTarget when the target is in a register. The sum is not reduced to 24 bits.
	constexpr TWord kNoBranch = 0xffffffff;
	constexpr TWord kRuntimeTarget = 0xff000000;
	TWord getBranchTarget(Instruction _inst, TWord _opA, TWord _opB, TWord _pc);

	class Disassembler
	{
	public:
		enum class SymbolType : uint8_t
		{
			X,
			Y,
			P,
			L,
			N,	// plain numbers, immediate operands

			Count
		};

		// bit mask -> name; a mask with several bits names a bit field
		using BitSymbols = std::map<uint32_t, std::string>;

		struct Line
		{
			std::string mnemonic;
			std::stringstream col1;	// operands of a non-parallel instruction or of the ALU half
			std::stringstream col2;	// parallel move
			std::stringstream col3;	// second half of a two-part parallel move
			std::stringstream comment;

			Instruction instruction = ResolveCache;
			Instruction instructionB = ResolveCache;	// move half of a parallel word, ResolveCache for none
			TWord pc = 0;
			TWord length = 0;	// words; 0 when shown as dc
			TWord opcode = 0;
			TWord extensionWord = 0;

			Line() = default;
			Line(Line&& _other) noexcept;
			Line& operator=(Line&& _other) noexcept;
			Line(const Line&) = delete;
			Line& operator=(const Line&) = delete;

			void reset();

			// Exchanges everything with the other line, numbers included.
			void swap(Line& _other) noexcept;
		};

		explicit Disassembler(const Opcodes& _opcodes);
		Disassembler(const Disassembler&) = delete;
		Disassembler& operator=(const Disassembler&) = delete;

		bool addSymbol(SymbolType _type, TWord _address, const std::string& _name);
		bool addBitMaskSymbol(SymbolType _type, TWord _address, TWord _mask, const std::string& _name);
		bool addBitSymbol(SymbolType _type, TWord _address, TWord _bit, const std::string& _name);
		// Names from the memory's symbol map; an address the map names more than once is left out. True when any was added.
		bool addSymbols(const Memory& _memory);

		// One instruction. Returns its length in words, 0 when the word is shown as dc. The two middle words are unused.
		uint32_t disassemble(Line& _dst, TWord _op, TWord _opB, TWord _unusedA, TWord _unusedB, TWord _pc);
		uint32_t disassemble(std::string& _dst, TWord _op, TWord _opB, TWord _unusedA, TWord _unusedB, TWord _pc);

		uint32_t disassembleAlu(std::stringstream& _dst, Instruction _inst, TWord _aluByte);
		void disassembleDC(Line& _line, TWord _word);

		// Operand text of one instruction table row; 0 for the rows that have no syntax of their own.
		uint32_t disassemble(std::stringstream& _dst, const OpcodeInfo& _row, TWord _op, TWord _opB);

		// A listing of P words: _words[i] is the word at _start + i. False, with _dst untouched, for no words.
		bool disassembleMemoryBlock(std::string& _dst, const std::vector<uint32_t>& _words, TWord _start, bool _skipZeroWords, bool _withAddresses, bool _withWords);

		static std::string formatLine(const Line& _line, bool _align);

		// Operand formatters
		std::string immediate(const char* _prefix, TWord _value) const;
		std::string bit(TWord _bitNumber, EMemArea _area, TWord _address) const;
		std::string relativeAddr(EMemArea _area, int32_t _displacement, bool _shortForm) const;
		std::string absAddr(EMemArea _area, TWord _address, bool _longForm, bool _withArea) const;
		std::string absShortAddr(EMemArea _area, TWord _address) const;
		std::string peripheral(EMemArea _area, TWord _offset, TWord _base) const;
		bool functionName(std::string& _dst, TWord _address) const;
		std::string funcAbs(TWord _address) const;
		std::string funcRel(TWord _displacement) const;
		std::string mmmrrr(TWord _mmmrrr, EMemArea _area, TWord _opB, bool _withArea, bool _longForm, bool _asFunction);
		void createBitsComment(TWord _value, EMemArea _area, TWord _address);

		const std::map<TWord, std::string>& getSymbols(SymbolType _type) const { return m_symbols[static_cast<size_t>(_type)]; }
		const std::map<TWord, BitSymbols>& getBitSymbols(SymbolType _type) const { return m_bitSymbols[static_cast<size_t>(_type)]; }

	private:
		static constexpr size_t kSymbolTypeCount = static_cast<size_t>(SymbolType::Count);

		const std::string* findSymbol(EMemArea _area, TWord _address) const;
		std::string symbolOrHex(EMemArea _area, TWord _address) const;
		uint32_t disassembleParallel(TWord _op, TWord _opB);
		uint32_t disassembleNonParallel(TWord _op, TWord _opB);

		const Opcodes& m_opcodes;
		Line m_line;
		int m_extWordCount = 0;
		TWord m_pc = 0;
		std::map<TWord, std::string> m_symbols[kSymbolTypeCount];
		std::map<TWord, BitSymbols> m_bitSymbols[kSymbolTypeCount];
	};
}
