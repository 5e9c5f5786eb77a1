#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "memorybuffer.h"
#include "types.h"

namespace dsp56k
{
	class DSP;
	class IPeripherals;

	class IMemoryValidator
	{
	public:
		virtual ~IMemoryValidator() = default;
		virtual bool memValidateAccess(EMemArea _area, TWord _address, bool _write) const = 0;
	};

	class DefaultMemoryValidator : public IMemoryValidator
	{
	public:
		bool memValidateAccess(EMemArea, TWord, bool) const override { return true; }
	};

	// The DSP's X, Y and P word memories. Addresses at and above the external start are one
	// shared external memory seen by all three areas. Preferably backed by host virtual-memory
	// windows (MemoryBuffer); otherwise one flat word array, with external X and Y accesses
	// redirected to P in software.
	class Memory
	{
	public:
		struct SSymbol
		{
			std::set<std::string> names;
		};

		// area letter ('X', 'Y', 'P', ...) -> address -> names of that address
		using SymbolMap = std::map<char, std::map<TWord, SSymbol>>;

		Memory(const IMemoryValidator& _validator, TWord _pSize, TWord _xySize, TWord _externalStart = 0,
			TWord* _words = nullptr, const std::vector<MemoryMirror>& _mirrors = {});

		Memory(const Memory&) = delete;
		Memory& operator=(const Memory&) = delete;
		~Memory();

		// Every word 0 and no word marked as code, as built; the words stay where they are.
		void clear();

		// Writes value & 0xffffff when the translated address is inside the area, ignores it
		// otherwise; _area receives the translated area. An X or Y store that changes a P word code was made
		// from drops that code (writeOverCode). Always returns true.
		bool dspWrite(EMemArea& _area, const TWord& _address, TWord _value)
		{
			if(_address < m_writeFastLimit[_area]) [[likely]]
			{
				m_mem[_area][_address] = _value & 0xffffff;
				return true;
			}
			// the X and Y words that are P words: the store table tells those that code was made from
			if(_address - m_sharedStart < m_sharedCount[_area]) [[likely]]
			{
				_area = m_sharedArea[_area];
				if(m_storeTable[_address] == kStorePlain) [[likely]]
					m_mem[_area][_address] = _value & 0xffffff;
				else
					writeOverCode(_area, _address, _value);
				return true;
			}
			memTranslateAddress(_area, _address);
			if(_address < m_size[_area])
				m_mem[_area][_address] = _value & 0xffffff;
			return true;
		}

		// One byte per X and Y address: kStorePlain where a store is a plain store, kStoreOverCode where the word
		// is a P word that code was made from (X, Y and P share the external range and the mirrors) and, with the
		// host views, kStoreBeyond at and above the views' end. Null when X and Y share no word with P. Block
		// code tests it before an X or Y store; its addresses are 24 bits wide, all of which the views' table
		// covers.
		static constexpr uint8_t kStoreBeyond = 0;
		static constexpr uint8_t kStorePlain = 1;
		static constexpr uint8_t kStoreOverCode = 2;
		const uint8_t* getStoreTable() const { return m_storeTable; }
		// The lowest X and Y address whose word may be a P word (~0 when none is): below it the table is 1.
		TWord getSharedStart() const { return m_sharedStart; }
		// True when the X and Y word at _address is the P word at _address.
		bool isSharedWithP(TWord _address) const;
		// Code was made from the P word (decoded or translated): X and Y stores over it take the table's slow way.
		void markCode(TWord _pAddress) { setCodeMark(_pAddress, kStoreOverCode); }
		// An X or Y store whose table byte is kStoreOverCode, into the area's own words (the translated area and an address
		// inside it): a changed P word drops the code made from it.
		void writeOverCode(EMemArea _area, TWord _address, TWord _value);

		// In the fallback layout, external X and Y addresses are P addresses.
		void memTranslateAddress(EMemArea& _area, const TWord& _address) const
		{
			if(m_externalMemAddress && _address >= m_externalMemAddress && _area != MemArea_P && !m_mmuBuffer)
				_area = MemArea_P;
		}

		// Out-of-range reads log and return 0.
		TWord get(EMemArea _area, const TWord _address) const
		{
			if(_address < m_fastLimit[_area]) [[likely]]
				return m_mem[_area][_address];
			memTranslateAddress(_area, _address);
			if(_address < m_size[_area])
				return m_mem[_area][_address];
			return get(_area, _address, OutOfRange{});
		}

		// The P words at _address and _address + 1. Words beyond P memory read as 0, so an opcode
		// at the last P address never reads past the word array.
		void getOpcode(TWord _address, TWord& _opcode, TWord& _extensionWord) const
		{
			if(_address < m_opcodeFastLimit) [[likely]]
			{
				const TWord* p = m_memXYP[2];
				_opcode = p[_address];
				_extensionWord = p[_address + 1];
				return;
			}
			getOpcodeAtEnd(_address, _opcode, _extensionWord);
		}

		// getOpcode for an address inside P memory; false, reading nothing, outside it
		bool getOpcodeInside(TWord _address, TWord& _opcode, TWord& _extensionWord) const
		{
			if(_address < m_opcodeFastLimit) [[likely]]
			{
				const TWord* p = m_memXYP[2];
				_opcode = p[_address];
				_extensionWord = p[_address + 1];
				return true;
			}
			if(_address >= m_size[MemArea_P])
				return false;
			getOpcodeAtEnd(_address, _opcode, _extensionWord);
			return true;
		}

		// Disassembly listing of P words [first, first + count) into a text file; false when the
		// file cannot be opened. The second flag has no effect.
		bool saveAssembly(const std::string& _path, TWord _first, TWord _count, bool _skipZeroWords = true,
			bool _unusedFlag = false, const IPeripherals* _peripheralsA = nullptr, const IPeripherals* _peripheralsB = nullptr) const;

		TWord size(EMemArea _area) const { return m_size[_area]; }
		// Addresses below this are read and written in the area's word array directly, without further checks.
		TWord fastLimit(EMemArea _area) const { return m_fastLimit[_area]; }
		TWord getExternalMemAddress() const { return m_externalMemAddress; }

		// Host word array of an area, indexed by EMemArea (P, X, Y).
		TWord* getMemAreaPtr(EMemArea _area) const { return m_mem[_area]; }
		// The same three bases in the order X, Y, P.
		const std::array<TWord*, 3>& getMemAreaPtrsXYP() const { return m_memXYP; }

		// True when the host virtual-memory windows back the memory.
		bool hasMmuBuffer() const { return m_mmuBuffer != nullptr; }
		const MemoryBuffer* getMmuBuffer() const { return m_mmuBuffer.get(); }
		const std::vector<MemoryMirror>& getMirrors() const { return m_mirrors; }

		const IMemoryValidator& getValidator() const { return m_validator; }

		void setDSP(DSP* _dsp) { m_dsp = _dsp; }
		DSP* getDSP() const { return m_dsp; }

		const SymbolMap& getSymbols() const { return m_symbols; }
		void addSymbol(char _area, TWord _address, const std::string& _name);

	private:
		// the out-of-range read, out of line; its log line names get
		struct OutOfRange {};
		TWord get(EMemArea _area, TWord _address, OutOfRange) const;

		void getOpcodeAtEnd(TWord _address, TWord& _opcode, TWord& _extensionWord) const;
		// _value into the table bytes of every X and Y address whose word is the P word at _pAddress
		void setCodeMark(TWord _pAddress, uint8_t _value);

		const IMemoryValidator& m_validator;
		std::array<TWord, 3> m_size{};
		std::vector<TWord> m_ownWords;
		std::array<TWord*, 3> m_mem{};
		std::array<TWord*, 3> m_memXYP{};
		TWord m_externalMemAddress = 0;
		DSP* m_dsp = nullptr;
		SymbolMap m_symbols;
		std::unique_ptr<MemoryBuffer> m_mmuBuffer;
		std::vector<MemoryMirror> m_mirrors;

		// addresses below this read both opcode words without a check: P size - 1
		TWord m_opcodeFastLimit = 0;
		// per area: addresses below this are inside it and not redirected, so they need no further check
		std::array<TWord, 3> m_fastLimit{};
		// the same for stores, which stop at the shared words too
		std::array<TWord, 3> m_writeFastLimit{};
		TWord m_sharedStart = ~TWord(0);
		// per area: the X and Y addresses from m_sharedStart on whose stores the table checks (none for P)
		std::array<TWord, 3> m_sharedCount{};
		std::array<EMemArea, 3> m_sharedArea{MemArea_P, MemArea_X, MemArea_Y};	// where they are: P without host views
		uint8_t* m_storeTable = nullptr;
		TWord m_storeTableLimit = 0;	// table bytes from here on stay 0
		std::vector<uint8_t> m_ownStoreTable;
	};
}
