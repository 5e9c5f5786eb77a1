// Address generation: effective addresses and the address register update in the arithmetic that Mn
// selects. The block's mode fixes each Rn's kind of arithmetic; the modulus and the mask are read from the
// register record at run time, as a size may change without a change of mode.

#include "dsp56k/jit/jitops.h"

#include "dsp56k/dsp.h"
#include "dsp56k/interpreter/interpreter_decoders.h"
#include "dsp56k/jit/jitblock.h"
#include "dsp56k/logging.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// Reverse-carry arithmetic as the interpreter does it: by Nn (raw 24 bits) or by a signed displacement.
		uint32_t jitBitreverseAddN(const uint32_t _r, const uint32_t _n, const uint32_t _subtract)
		{
			const uint32_t rr = interp::bitreverse24(_r & 0xffffff);
			const uint32_t rn = interp::bitreverse24(_n & 0xffffff);
			return interp::bitreverse24((_subtract ? rr - rn : rr + rn) & 0xffffff);
		}

		uint32_t jitBitreverseAddDisplacement(const uint32_t _r, const uint32_t _d)
		{
			const int32_t d = static_cast<int32_t>(_d);
			const uint32_t mag = static_cast<uint32_t>(d < 0 ? -d : d) & 0xffffff;
			const uint32_t rr = interp::bitreverse24(_r & 0xffffff);
			const uint32_t rd = interp::bitreverse24(mag);
			return interp::bitreverse24((d < 0 ? rr - rd : rr + rd) & 0xffffff);
		}
	}

	bool JitOps::canUpdateAddress(const uint32_t _mmm, const uint32_t _rrr) const
	{
		// absolute addresses and immediate data are the caller's; RRR 0 and 4 only, as the decoder reads them
		if(_mmm == 6)
			return _rrr == 0 || _rrr == 4;
		return true;
	}

	void JitOps::noteBitreverse(const uint32_t _rrr)
	{
		if(m_block.config().aguSupportBitreverse || !m_block.takeBitreverseNotice())
			return;
		LOG("Bit-reversed addressing of R" << _rrr << " is off in the JIT configuration, R" << _rrr << " keeps its value, block at PC " << HEX(m_pc));
	}

	uint32_t JitOps::addressingMode(const uint32_t _rrr) const
	{
		return _rrr == m_modeOverrideRegister ? m_modeOverride : m_block.mode().getAddressingMode(_rrr);
	}

	void JitOps::addressArithmetic(const x86::Gpd& _r, const uint32_t _rrr, const AddressOffset _kind, const int32_t _d)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		auto& regs = m_block.dsp().regs();
		const uint32_t mode = addressingMode(_rrr);
		const bool byN = _kind != AddressOffset::Constant;
		const bool subtract = _kind == AddressOffset::SubN;
		const x86::Mem mask = m_block.dspPtr(&regs.mMask[_rrr], 4);
		const x86::Mem modulo = m_block.dspPtr(&regs.mModulo[_rrr], 4);

		// the offset as a signed 32-bit value
		const auto loadOffset = [&](const x86::Gpd& _n)
		{
			if(!byN)
			{
				a.mov(_n, _d);
				return;
			}
			const DspRegLock nn(pool, static_cast<PoolReg>(DspN0 + _rrr), true, false);
			a.mov(_n, nn.r32());
			a.shl(_n, 8);
			a.sar(_n, 8);
			if(subtract)
				a.neg(_n);
		};

		switch(mode)
		{
		case AddrLinear:
			if(byN)
			{
				const DspRegLock nn(pool, static_cast<PoolReg>(DspN0 + _rrr), true, false);
				if(subtract)
					a.sub(_r, nn.r32());
				else
					a.add(_r, nn.r32());
			}
			else
			{
				a.add(_r, _d);
			}
			break;
		case AddrMultiWrapModulo:
			// without the option an update whose kind is decided at run time changes nothing in this mode
			if(_rrr == m_modeOverrideRegister && !m_block.config().aguSupportMultipleWrapModulo)
				return;
			{
				// the bits under the mask wrap, the bits above stay: (r AND NOT mask) OR ((r + n) AND mask)
				RegGP n(m_block.temps());
				RegGP m(m_block.temps());
				loadOffset(n.r32());
				a.add(n.r32(), _r);
				a.and_(n.r32(), mask);
				a.mov(m.r32(), mask);
				if(m_block.cpu().bmi1)
				{
					a.andn(_r, m.r32(), _r);
				}
				else
				{
					a.not_(m.r32());
					a.and_(_r, m.r32());
				}
				a.or_(_r, n.r32());
			}
			break;
		case AddrBitreverse:
			noteBitreverse(_rrr);
			if(!m_block.config().aguSupportBitreverse)
				return;
			if(!byN && (_d == 1 || _d == -1))
			{
				// a step of one with reversed carry flips bit 0
				a.xor_(_r, 1);
				break;
			}
			if(byN)
			{
				RegGP n(m_block.temps());
				{
					const DspRegLock nn(pool, static_cast<PoolReg>(DspN0 + _rrr), true, false);
					a.mov(n.r32(), nn.r32());
				}
				m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitBitreverseAddN), {Jitmem::CallArg(_r), Jitmem::CallArg(n.r32()), Jitmem::CallArg(subtract ? 1u : 0u)}, _r, false);
			}
			else
			{
				m_block.mem().callPreserving(reinterpret_cast<const void*>(&jitBitreverseAddDisplacement), {Jitmem::CallArg(_r), Jitmem::CallArg(static_cast<uint32_t>(_d))}, _r, false);
			}
			return;
		default:
			if(!byN && (_d == 1 || _d == -1))
			{
				moduloStep(_r, _rrr, _d);
				return;
			}
			{
				// modulo Mn + 1 in the block of Rn with the bits under the mask cleared; an offset without bits
				// under the mask moves Rn linearly
				RegGP n(m_block.temps());
				RegGP lower(m_block.temps());
				const Label linear = a.newLabel();
				const Label done = a.newLabel();
				const bool step = !byN && (_d == 1 || _d == -1);
				if(!step)
				{
					loadOffset(n.r32());
					if(byN)
					{
						a.test(mask, n.r32());
					}
					else
					{
						a.mov(lower.r32(), mask);
						a.test(lower.r32(), static_cast<uint32_t>(_d < 0 ? -_d : _d));
					}
					a.jz(linear);
				}
				a.mov(lower.r32(), mask);
				if(m_block.cpu().bmi1)
				{
					a.andn(lower.r32(), lower.r32(), _r);
				}
				else
				{
					a.not_(lower.r32());
					a.and_(lower.r32(), _r);
				}
				if(step)
					a.add(_r, _d);
				else
					a.add(_r, n.r32());
				// below the buffer: up by the modulus (a step up never gets there)
				if(!(step && _d > 0))
				{
					a.mov(n.r32(), _r);
					a.add(n.r32(), modulo);
					a.cmp(_r, lower.r32());
					a.cmovl(_r, n.r32());
				}
				// above the last address lower + modulus - 1: down by the modulus
				a.add(lower.r32(), modulo);
				a.dec(lower.r32());
				a.mov(n.r32(), _r);
				a.sub(n.r32(), modulo);
				a.cmp(_r, lower.r32());
				a.cmovg(_r, n.r32());
				if(!step)
				{
					a.jmp(done);
					a.bind(linear);
					a.add(_r, n.r32());
					a.bind(done);
				}
			}
			break;
		}
		a.and_(_r, 0xffffff);
	}

	void JitOps::moduloStep(const x86::Gpd& _r, const uint32_t _rrr, const int32_t _d)
	{
		// Rn is 24 bits wide here (the pool masks address registers as it loads them), and so is the result:
		// a step past the buffer's end or below its start wraps by the modulus, out of line as it is rare.
		// The low bits t = (Rn AND mask) decide: a step up wraps when t + 1 reaches the modulus, a step down
		// when t - 1, unsigned, does (t = 0 wraps up, t beyond the modulus down).
		auto& a = m_block.asm_();
		auto& regs = m_block.dsp().regs();
		const x86::Mem mask = m_block.dspPtr(&regs.mMask[_rrr], 4);
		const x86::Mem modulo = m_block.dspPtr(&regs.mModulo[_rrr], 4);
		const Label wrap = a.newLabel();
		const Label back = a.newLabel();

		if(_d > 0 && _rrr != m_modeOverrideRegister && m_block.isUnwrappedPass(_rrr))
		{
			if(m_block.foldsSteps(_rrr))
				m_block.regs().foldStep(_rrr);
			else
				a.inc(_r);
			return;
		}
		if(_d > 0 && _rrr != m_modeOverrideRegister && m_block.isConfined(_rrr))
		{
			// Rn stays inside its buffer in this loop body, whose entry noted the buffer's last address
			a.cmp(_r, m_block.dspPtr(&m_block.dsp().m_jitBufferLast[_rrr], 4));
			a.jae(wrap);
			a.inc(_r);
			a.bind(back);
			m_block.addDeferred([&a, wrap, back, r = _r, modulo]
			{
				a.bind(wrap);
				a.sub(r, modulo);
				a.inc(r);
				a.jmp(back);
			});
			return;
		}

		RegGP t(m_block.temps());
		const x86::Gpd low = t.r32();

		a.mov(low, _r);
		a.and_(low, mask);
		if(_d > 0)
		{
			// t reaches Mn: t is below $8000 and Mn's low 16 bits (the modulus - 1) select this mode, so a 16-bit
			// compare with Mn needs no modulus - 1 of its own
			a.inc(_r);
			a.cmp(low.r16(), m_block.dspPtr(&regs.m[_rrr], 2));
		}
		else
		{
			a.dec(low);
			a.dec(_r);
			a.cmp(low, modulo);
		}
		a.jae(wrap);
		a.bind(back);

		m_block.addDeferred([&a, wrap, back, low, r = _r, modulo, up = _d > 0]
		{
			a.bind(wrap);
			if(up)
			{
				a.sub(r, modulo);
			}
			else
			{
				const Label below = a.newLabel();
				a.cmp(low, -1);
				a.je(below);
				a.sub(r, modulo);
				a.jmp(back);
				a.bind(below);
				a.add(r, modulo);
			}
			a.jmp(back);
		});
	}

	bool JitOps::confinedLinearStep(const x86::Gpd& _r, const uint32_t _rrr, const int32_t _d)
	{
		if(_rrr == m_modeOverrideRegister || !m_block.isNoWrap(_rrr))
			return false;
		if(_d > 0)
			m_block.asm_().inc(_r);
		else
			m_block.asm_().dec(_r);
		return true;
	}

	void JitOps::stepAddressRegister(const uint32_t _mmm, const uint32_t _rrr)
	{
		// the update of a post-update mode after the access through Rn itself
		if(_mmm > 3)
			return;
		const DspRegLock r(m_block.regs(), static_cast<PoolReg>(DspR0 + _rrr), true, true);
		if(_mmm >= 2 && confinedLinearStep(r.r32(), _rrr, _mmm == 3 ? 1 : -1))
			return;
		const AddressOffset kind = _mmm == 0 ? AddressOffset::SubN : _mmm == 1 ? AddressOffset::AddN : AddressOffset::Constant;
		addressArithmetic(r.r32(), _rrr, kind, _mmm == 3 ? 1 : -1);
		maskSixteen(r.r32());
	}

	bool JitOps::masksSixteen() const
	{
		return m_block.config().sixteenBitModeMasking && m_block.mode().testSR(SRB_SC);
	}

	void JitOps::maskSixteen(const x86::Gpd& _r)
	{
		if(masksSixteen())
			m_block.asm_().and_(_r, 0xffff);
	}

	void JitOps::updateAddressRegister(const x86::Gpd& _addr, const uint32_t _mmm, const uint32_t _rrr, const bool _writeR, const bool _returnUpdated)
	{
		auto& a = m_block.asm_();
		auto& pool = m_block.regs();
		const auto rn = static_cast<PoolReg>(DspR0 + _rrr);

		switch(_mmm)
		{
		case 4:		// (Rn)
			{
				const DspRegLock r(pool, rn, true, false);
				a.mov(_addr, r.r32());
			}
			return;
		case 5:		// (Rn+Nn)
			{
				{
					const DspRegLock r(pool, rn, true, false);
					a.mov(_addr, r.r32());
				}
				addressArithmetic(_addr, _rrr, AddressOffset::AddN, 0);
				maskSixteen(_addr);
			}
			return;
		case 6:		// absolute address or immediate data: the extension word
			a.mov(_addr, m_opB);
			return;
		default:
			break;
		}

		const AddressOffset kind = _mmm == 0 ? AddressOffset::SubN : _mmm == 1 ? AddressOffset::AddN : AddressOffset::Constant;
		const int32_t d = _mmm == 3 ? 1 : -1;

		if(!_writeR)
		{
			// the updated address into _addr, Rn as it was
			{
				const DspRegLock r(pool, rn, true, false);
				a.mov(_addr, r.r32());
			}
			addressArithmetic(_addr, _rrr, kind, d);
			maskSixteen(_addr);
			return;
		}

		// Rn is updated in place; the address is Rn before the update, or after it for -(Rn) and when asked
		const bool updatedAddress = _mmm == 7 || _returnUpdated;
		if(!updatedAddress)
		{
			const DspRegLock r(pool, rn, true, false);
			a.mov(_addr, r.r32());
		}
		{
			// the pool register of Rn stays locked while the arithmetic takes temporaries and Nn
			const DspRegLock r(pool, rn, true, true);
			if(kind != AddressOffset::Constant || !confinedLinearStep(r.r32(), _rrr, d))
				addressArithmetic(r.r32(), _rrr, kind, d);
			maskSixteen(r.r32());
			if(updatedAddress)
				a.mov(_addr, r.r32());
		}
	}

	void JitOps::addressWithDisplacement(const x86::Gpd& _addr, const uint32_t _rrr, const int32_t _d)
	{
		auto& a = m_block.asm_();
		{
			const DspRegLock r(m_block.regs(), static_cast<PoolReg>(DspR0 + _rrr), true, false);
			a.mov(_addr, r.r32());
		}
		if(_d)
			addressArithmetic(_addr, _rrr, AddressOffset::Constant, _d);
	}
}
