// Busy-wait skip: a poll of an ESAI status bit that loops on itself (BTST and a conditional branch back to it, or
// a bit-test branch to itself) gets a call in front of it that moves the instruction and cycle counters over the
// passes that cannot see the bit change, up to the next frame sync or peripheral service. Whole passes only: the
// loop ends at the same instruction count as when it runs in full, and the cycle counter grows by the cycles of
// the passes skipped.

#include "dsp56k/jit/jitops.h"

#include "dsp56k/disassembler.h"
#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/peripherals56362.h"

namespace dsp56k
{
	namespace
	{
		constexpr TWord kEsaiStatus = 0xffffb3;	// SAISR

		// _poll: bit number in bits 0-7, the awaited value in bit 8, the loop's length in instructions from bit 16
		void callDspSkipToEsaiSlot(DSP* _dsp, const uint32_t _poll, const uint32_t _passCycles)
		{
			auto* periph = static_cast<Peripherals56362*>(_dsp->getPeriph(0));
			const uint32_t bit = _poll & 0xff;
			const bool expected = (_poll >> 8) & 1;
			const uint32_t length = _poll >> 16;
			if(((periph->getEsai().readStatusRegister() >> bit) & 1) == (expected ? 1u : 0u))
				return;

			// the instructions that can pass before the set is served: passes of the loop that all run before it
			const uint32_t remaining = periph->getEsaiClock().getRemainingInstructionsForFrameSync();
			const uint32_t passes = length == 1 ? remaining : (remaining ? (remaining - 1) / length : 0);
			_dsp->m_instructions += uint64_t(passes) * length;
			_dsp->m_cycles += uint64_t(passes) * _passCycles;
		}

		bool isPolledEsaiBit(const uint32_t _bit)
		{
			return _bit == Esai::M_RFS || _bit == Esai::M_RDF || _bit == Esai::M_TFS || _bit == Esai::M_TDE;
		}
	}

	void JitOps::emitBusyWaitSkip()
	{
		auto& dsp = m_block.dsp();
		if(m_first == Invalid || m_second != Invalid || (m_opA & 0x40))
			return;	// parallel words and the Y side poll nothing

		uint32_t address = 0;
		bool expected = false;
		uint32_t length = 0;
		uint32_t passCycles = getCycleCount();

		switch(m_first)
		{
		case Btst_qq:
		case Btst_ea:
			{
				if(m_first == Btst_ea && ((m_opA >> 8) & 0x3f) != 0x30)
					return;
				address = m_first == Btst_qq ? 0xffff80 + ((m_opA >> 8) & 0x3f) : m_opB;
				if(m_block.mode().testSR(SRB_SC) && address >= 0xff80 && address <= 0xffff)
					address |= 0xff0000;

				// the next instruction branches back to the BTST on C clear (awaiting a set bit) or C set
				const uint32_t next = m_pc + m_opSize;
				TWord nA, nB;
				dsp.memory().getOpcode(next, nA, nB);
				Instruction nf, ns;
				dsp.getOpcodes().getInstructionTypes(nA, nf, ns);
				uint32_t cccc;
				switch(nf)
				{
				case Bcc_xxxx:	cccc = nA & 0xf; break;
				case Bcc_xxx:
				case Jcc_xxx:	cccc = (nA >> 12) & 0xf; break;
				case Jcc_ea:
					if(((nA >> 8) & 0x3f) != 0x30)
						return;
					cccc = nA & 0xf;
					break;
				default:
					return;
				}
				if(ns != Invalid || (getBranchTarget(nf, nA, nB, next) & 0xffffff) != m_pc || (cccc != 0 && cccc != 8))
					return;
				expected = cccc == 0;
				length = 2;
				passCycles += calcCycles(nf, ns, next, nA, 0, 0);
			}
			break;
		case Brclr_qq:
		case Brset_qq:
		case Jclr_qq:
		case Jset_qq:
			if((getBranchTarget(m_first, m_opA, m_opB, m_pc) & 0xffffff) != m_pc)
				return;
			address = 0xffff80 + ((m_opA >> 8) & 0x3f);
			expected = m_first == Brclr_qq || m_first == Jclr_qq;
			length = 1;
			break;
		default:
			return;
		}

		const uint32_t bit = m_opA & 0x1f;
		if(address != kEsaiStatus || !isPolledEsaiBit(bit) || !dynamic_cast<Peripherals56362*>(dsp.getPeriph(0)))
			return;

		// the callback works on the core's counters: they are brought up to date first
		m_block.flushInstructionCount();
		m_block.callOut(reinterpret_cast<const void*>(&callDspSkipToEsaiSlot), {bit | (expected ? 0x100u : 0u) | (length << 16), passCycles});
	}
}
