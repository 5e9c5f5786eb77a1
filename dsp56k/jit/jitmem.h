#pragma once

#include <cstdint>

#include <asmjit/x86.h>

#include "dsp56k/opcodetypes.h"
#include "dsp56k/types.h"

namespace dsp56k
{
	class JitBlock;

	// Memory access code of generated blocks. With host memory views every area is a window over the whole
	// 24-bit address space and an access is one load or store; in the plain word-array layout the address
	// is checked against the area (a read outside yields 0, a write outside is dropped) and external X and
	// Y addresses use the P words, as the core's memory does.
	class Jitmem
	{
	public:
		explicit Jitmem(JitBlock& _block) : m_block(_block) {}

		// _dst := area[_addr]; _addr is left unchanged (never masked in place).
		void readDspMemory(const asmjit::x86::Gpd& _dst, EMemArea _area, const asmjit::x86::Gpd& _addr) const;
		// area[_addr] := _value
		void writeDspMemory(EMemArea _area, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value) const;

		// A peripheral register through the peripheral set of the area (a call into the core, instruction id
		// passed on). Pool registers, _addr and _value survive the call in their host registers (the callee
		// sees the register record as it was stored last); other caller-saved temporaries and rax do not.
		void readPeriph(const asmjit::x86::Gpd& _dst, EMemArea _area, const asmjit::x86::Gpd& _addr, Instruction _inst) const;
		void writePeriph(EMemArea _area, const asmjit::x86::Gpd& _addr, const asmjit::x86::Gpd& _value) const;

		// True when the code is generated for host memory views.
		bool hasViews() const;

		// Byte distance of two host addresses when it fits a signed 32-bit displacement, else 0.
		static int64_t pointerOffset(const void* _a, const void* _b);

	private:
		template<typename Access> void access(EMemArea _area, const asmjit::x86::Gpd& _addr, bool _isRead, const asmjit::x86::Gpd& _dst, Access&& _op) const;

		JitBlock& m_block;
	};
}
