#pragma once

// Symbols the disassembler tests work with: a few names from the memory's symbol map and the register, bit and
// vector names a peripheral set contributes through setSymbols.

#include "dsp56k/disassembler.h"
#include "dsp56k/memory.h"
#include "dsp56k/opcodes.h"
#include "dsp56k/peripherals.h"

namespace dsp56k::test
{
	// Stands in for the DSP56362 set: HDI08 registers with their bits and vectors, some ESAI registers and the
	// AAR3 bit fields, named as that set names them.
	class SymbolPeripherals final : public IPeripherals
	{
	public:
		SymbolPeripherals() : IPeripherals(Kind56362) {}

		TWord read(TWord, Instruction) override { return 0; }
		TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
		void write(TWord, TWord) override {}
		void reset() override {}
		void terminate() override {}

		void setSymbols(Disassembler& _d) const override
		{
			using T = Disassembler::SymbolType;

			const char* hdi08[] = {"M_HCR", "M_HSR", "M_HPCR", "M_HBAR", "M_HORX", "M_HOTX", "M_HDDR", "M_HDR"};
			for (TWord i = 0; i < 8; ++i)
				_d.addSymbol(T::X, 0xffffc2 + i, hdi08[i]);

			const char* hsr[] = {"HSR_HRDF", "HSR_HTDE", "HSR_HCP", "HSR_HF0", "HSR_HF1"};
			for (TWord i = 0; i < 5; ++i)
				_d.addBitSymbol(T::X, 0xffffc3, i, hsr[i]);
			_d.addBitSymbol(T::X, 0xffffc3, 7, "HSR_DMA");
			_d.addBitSymbol(T::X, 0xffffc4, 6, "HPCR_HEN");

			const char* hcr[] = {"HCR_HRIE", "HCR_HTIE", "HCR_HCIE", "HCR_HF2", "HCR_HF3", "HCR_HDM0", "HCR_HDM1", "HCR_HDM2"};
			for (TWord i = 0; i < 8; ++i)
				_d.addBitSymbol(T::X, 0xffffc2, i, hcr[i]);

			_d.addSymbol(T::P, 0x60, "int_hdi08_receiveDataFull");
			_d.addSymbol(T::P, 0x62, "int_hdi08_transmitDataEmpty");
			_d.addSymbol(T::P, 0x64, "int_hdi08_hostCommand");

			_d.addSymbol(T::X, 0xffffa0, "M_TX0");
			_d.addSymbol(T::X, 0xffffb3, "M_SAISR");
			_d.addSymbol(T::X, 0xffffb5, "M_TCR");
			_d.addSymbol(T::Y, 0xffff80, "M_TX0_1");

			_d.addSymbol(T::X, 0xfffff6, "M_AAR3");
			_d.addBitMaskSymbol(T::X, 0xfffff6, 0x3, "M_BAT");
			_d.addBitMaskSymbol(T::X, 0xfffff6, 0x1, "M_BAT0");
			_d.addBitMaskSymbol(T::X, 0xfffff6, 0x2, "M_BAT1");
		}
	};

	// P, X, Y and L names and one number name, as a memory symbol map holds them.
	inline void addMemorySymbols(Memory& _mem)
	{
		_mem.addSymbol('P', 0x100, "main");
		_mem.addSymbol('x', 0x10, "xvar");
		_mem.addSymbol('Y', 0x20, "ycoef");
		_mem.addSymbol('L', 0x30, "lpair");
		_mem.addSymbol('N', 7, "SEVEN");
	}

	struct DisassemblerEnv
	{
		DefaultMemoryValidator validator;
		Memory memory{validator, 0x1000, 0x1000};
		SymbolPeripherals peripherals;
		Opcodes opcodes;
		Disassembler disasm{opcodes};

		DisassemblerEnv()
		{
			addMemorySymbols(memory);
			disasm.addSymbols(memory);
			peripherals.setSymbols(disasm);
		}
	};
}
