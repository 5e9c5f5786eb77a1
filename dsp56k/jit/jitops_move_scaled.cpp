// Moves under a scaling mode: the data shifter scales an accumulator on its way to the bus before the limiter
// looks at it. Scaling mode 11 scales up, as in the data ALU. Everything else a move does is the same as in
// the unscaled mode, so only the accumulator reads live here.

#include "dsp56k/jit/jitops.h"

#include "dsp56k/dsp.h"
#include "dsp56k/jit/jitblock.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		using namespace jitsr;
	}

	bool JitOps::movesScaled() const
	{
		const auto& mode = m_block.mode();
		return mode.testSR(SRB_S0) || mode.testSR(SRB_S1);
	}

	uint32_t JitOps::scaledShift(const uint32_t _unscaled) const
	{
		// the image shifted right by one bit less when scaling up, one more when scaling down: the scaled value
		// comes out of the unscaled image without shifting it first, so an image that scaling up would push
		// past 64 bits is still seen as one to limit
		return m_block.mode().testSR(SRB_S1) ? _unscaled - 1 : _unscaled + 1;
	}

	void JitOps::readAccumulator24Scaled(const x86::Gpd& _dst, const uint32_t _ab)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const DspRegLock acc(pool, _ab ? DspB : DspA, true, false);
		const DspRegLock sr(pool, DspSR, true, true);
		const Label limit = a.newLabel();
		const Label done = a.newLabel();
		const x86::Gpq dst = _dst.r64();

		// DSP bits 55-47 of the scaled value all equal: its A1 as it stands, else the limit of the sign, with L
		a.mov(dst, acc.r64());
		a.sar(dst, scaledShift(55));
		a.inc(_dst);
		a.cmp(_dst, 1);
		a.ja(limit);
		a.mov(dst, acc.r64());
		a.shr(dst, scaledShift(32));
		a.and_(_dst, 0xffffff);
		a.jmp(done);
		a.bind(limit);
		a.or_(sr.r32(), L);
		a.mov(_dst, 0x7fffff);
		a.test(acc.r64(), acc.r64());
		a.jns(done);
		a.mov(_dst, 0x800000);
		a.bind(done);
	}
}
