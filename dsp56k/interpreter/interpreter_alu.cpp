// Data ALU handlers: add, subtract, compare, shifts, rotates, logic, rounding and transfers.

#include "dsp56k/interpreter/interpreter_alu.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		using i128 = __int128;
		using u128 = unsigned __int128;

		// Reads which accumulator an opcode names, 0 for A and 1 for B. Bit 3 is the usual place;
		// handlers with another encoding pass 0, 4 or 7.
		constexpr int abOf(const unsigned int _op, const uint32_t _bit = 3)
		{
			return static_cast<int>((_op >> _bit) & 1);
		}

		// JJ of AND, OR and EOR S,D: X0, Y0, X1 or Y1
		uint32_t logicSource(const DspRegs& _r, const unsigned int _op)
		{
			const uint32_t jj = (_op >> 4) & 3;
			// Bit 0 of jj picks y over x and bit 1 picks the upper 24 bits, so jj = 2 reads bits
			// 24-47 of x, which is X1.
			const uint64_t xy = (jj & 1) ? _r.y : _r.x;
			return static_cast<uint32_t>(xy >> ((jj & 2) ? 24 : 0)) & 0xffffff;
		}

		// Repeats the sum in 128 bits, where three 64-bit terms cannot overflow, and compares it
		// with the wrapped 64-bit sum. A difference means the signed result does not fit. The
		// wrapping sum is done unsigned because signed overflow is undefined in C++.
		bool addOverflows(const int64_t _a, const int64_t _b, const int64_t _c)
		{
			const i128 full = static_cast<i128>(_a) + _b + _c;
			return full != static_cast<i128>(static_cast<int64_t>(static_cast<uint64_t>(_a) + static_cast<uint64_t>(_b) + static_cast<uint64_t>(_c)));
		}
	}

	// Standard result flags: Z from the stored image, L when V, E U N pending
	void DSP::alu_add(const int _ab, const int64_t _src)
	{
		// The 56-bit accumulator is held in bits 8-63 of a 64-bit image with the low byte clear.
		// Bit 63 is therefore its sign, and overflow or carry of the 64-bit sum is overflow or
		// carry of the 56-bit one.
		auto& acc = _ab ? regs().b : regs().a;
		const int64_t d = acc;
		int64_t sum;
		const bool v = __builtin_add_overflow(d, _src, &sum);
		// An unsigned sum smaller than one of its operands has wrapped, which is the carry. Adding
		// 0x100 (one) to 0xffffffffffffff00 (minus one) gives 0: C and Z are set, V is clear.
		const bool c = static_cast<uint64_t>(sum) < static_cast<uint64_t>(d);
		acc = sum & ~kImageLowByte;
		ccrUpdate(kSrC | kSrV | kSrZ, (c ? kSrC : 0) | (v ? kSrV : 0) | (acc == 0 ? kSrZ : 0));
		// L is sticky: set with V
		regs().sr |= v ? kSrL : 0;
		ccrResult(acc);
	}

	// Computes D - S and its flags. With _store false the accumulator keeps its value, which is
	// how the CMP handlers use it.
	void DSP::alu_sub(const int _ab, const int64_t _src, const bool _store)
	{
		auto& acc = _ab ? regs().b : regs().a;
		const int64_t d = acc;
		const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(d) - static_cast<uint64_t>(_src)) & ~kImageLowByte;
		// C is the borrow of an unsigned compare: 0 - 0x100 sets C but not V, as minus one still
		// fits.
		const bool c = static_cast<uint64_t>(d) < static_cast<uint64_t>(_src);
		// The exact difference in 128 bits is compared with the wrapped one, so V is set when the
		// signed result does not fit.
		const bool v = static_cast<i128>(d) - _src != static_cast<i128>(diff);
		if (_store)
			acc = diff;
		ccrSet(kSrC, c);
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
		ccrSet(kSrZ, diff == 0);
		ccrResult(diff);
	}

	// On A1 or B1 alone; NOT ignores the value
	void DSP::alu_logic(const int _ab, const uint32_t _val, const LogicOp _logicOp)
	{
		auto& acc = _ab ? regs().b : regs().a;
		uint32_t a1 = a1Of(acc);
		switch (_logicOp)
		{
		case LogicOp::And:	a1 &= _val; break;
		case LogicOp::Or:	a1 |= _val; break;
		case LogicOp::Eor:	a1 ^= _val; break;
		case LogicOp::Not:	a1 = ~a1; break;
		}
		// NOT also sets bits 24-31 of the 32-bit variable. Without this mask, inverting 0xffffff
		// would leave 0xff000000 and the Z test below would miss the zero.
		a1 &= 0xffffff;
		acc = withA1(acc, a1) & ~kImageLowByte;
		ccrSet(kSrN, bit(a1, 23));
		ccrSet(kSrZ, a1 == 0);
		ccrSet(kSrV, false);
	}

	void DSP::op_Abs(unsigned int op)
	{
		// Turns the accumulator bit into a template argument, so that both paths share the one ABS
		// body.
		if (abOf(op))
			opCE_Abs<1>(op);
		else
			opCE_Abs<0>(op);
	}

	void DSP::op_ADC(unsigned int op)
	{
		// Brings SR up to date before the carry is read from it below.
		updateDirtyCCR();
		const int ab = abOf(op);
		auto& acc = ab ? regs().b : regs().a;
		const int64_t d = acc;
		// The single source bit selects code 2 or 3 of the decoder that ADD uses with its
		// three-bit field.
		const int64_t s = accumulatorForm(bit(op, 4) ? 3 : 2, ab);
		// The carry counts as one unit of the 56-bit value, which is bit 8 of the image.
		const int64_t c = (regs().sr & kSrC) ? 0x100 : 0;

		// The sum is 128 bits wide so that a carry from either addition shows up in bit 64. With s
		// = 0xffffffffffffff00 and c = 0x100 the 64-bit sum equals d again, and a compare with d
		// would miss the carry.
		const u128 usum = static_cast<u128>(static_cast<uint64_t>(d)) + static_cast<uint64_t>(s) + static_cast<uint64_t>(c);
		const bool carry = (usum >> 64) != 0;
		const bool v = addOverflows(d, s, c);
		acc = static_cast<int64_t>(static_cast<uint64_t>(usum)) & ~kImageLowByte;

		ccrSet(kSrC, carry);
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	void DSP::op_Sbc(unsigned int op)
	{
		updateDirtyCCR();
		const int ab = abOf(op);
		auto& acc = ab ? regs().b : regs().a;
		const int64_t d = acc;
		const int64_t s = accumulatorForm(bit(op, 4) ? 3 : 2, ab);
		const uint64_t c = (regs().sr & kSrC) ? 0x100 : 0;

		// Source and borrow are added in 128 bits because they can wrap in 64: 0xffffffffffffff00
		// + 0x100 is 2^64, larger than any d, so a borrow is reported as it must be.
		const u128 subtrahend = static_cast<u128>(static_cast<uint64_t>(s)) + c;
		const bool borrow = static_cast<u128>(static_cast<uint64_t>(d)) < subtrahend;
		const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(d) - static_cast<uint64_t>(s) - c) & ~kImageLowByte;
		const bool v = static_cast<i128>(d) - s - static_cast<i128>(c) != static_cast<i128>(diff);
		acc = diff;

		ccrSet(kSrC, borrow);
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	void DSP::op_Add_SD(unsigned int op)
	{
		const int ab = abOf(op);
		const uint32_t jjj = (op >> 4) & 7;
		// the other accumulator, the most common source, without the decoder
		alu_add(ab, jjj < 2 ? (ab ? regs().a : regs().b) : accumulatorForm(jjj, ab));
	}

	void DSP::op_Add_xx(unsigned int op)
	{
		const int ab = abOf(op);
		const bool wasNegative = (ab ? regs().b : regs().a) < 0;
		// The immediate is unsigned, 0 to 63, and lands in the low bits of A1: a value of 1
		// becomes 0x100000000.
		alu_add(ab, static_cast<int64_t>((op >> 8) & 0x3f) << 32);
		const int64_t res = ab ? regs().b : regs().a;
		// The immediate is never negative, so the sum can only overflow from a non-negative value
		// into a negative one.
		const bool v = !wasNegative && res < 0;
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
	}

	void DSP::op_Add_xxxx(unsigned int op)
	{
		alu_add(abOf(op), imageFrom24(interpretedExtensionWord()));
	}

	void DSP::op_Sub_SD(unsigned int op)
	{
		const int ab = abOf(op);
		alu_sub(ab, accumulatorForm((op >> 4) & 7, ab), true);
	}

	void DSP::op_Sub_xx(unsigned int op)
	{
		const int ab = abOf(op);
		const bool wasNegative = (ab ? regs().b : regs().a) < 0;
		alu_sub(ab, static_cast<int64_t>((op >> 8) & 0x3f) << 32, true);
		const int64_t res = ab ? regs().b : regs().a;
		// Taking away a non-negative immediate can only overflow from a negative value to a
		// non-negative one.
		const bool v = wasNegative && res >= 0;
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
	}

	void DSP::op_Sub_xxxx(unsigned int op)
	{
		alu_sub(abOf(op), imageFrom24(interpretedExtensionWord()), true);
	}

	void DSP::op_Cmp_S1S2(unsigned int op)
	{
		const int ab = abOf(op);
		alu_sub(ab, accumulatorForm((op >> 4) & 7, ab), false);
	}

	void DSP::op_Cmp_xxS2(unsigned int op)
	{
		const int ab = abOf(op);
		const int64_t d = ab ? regs().b : regs().a;
		alu_sub(ab, static_cast<int64_t>((op >> 8) & 0x3f) << 32, false);
		// The compare stores no result, so the difference is taken from m_ccrLastResult. This has
		// to follow alu_sub directly, before another result replaces it.
		const int64_t diff = static_cast<int64_t>(m_ccrLastResult);
		const bool v = d < 0 && diff >= 0;
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
	}

	void DSP::op_Cmp_xxxxS2(unsigned int op)
	{
		alu_sub(abOf(op), imageFrom24(interpretedExtensionWord()), false);
	}

	void DSP::op_Cmpm_S1S2(unsigned int op)
	{
		const int ab = abOf(op);
		// Both operands are compared without their signs: with D = -2 and S = 3 the difference is
		// 2 - 3, so C is set and Z is clear. V is cleared in every case.
		const uint64_t s2 = magnitude(ab ? regs().b : regs().a);
		const uint64_t s1 = magnitude(accumulatorForm((op >> 4) & 7, ab));
		const int64_t diff = static_cast<int64_t>(s2 - s1) & ~kImageLowByte;
		ccrSet(kSrZ, diff == 0);
		ccrSet(kSrC, s2 < s1);
		ccrSet(kSrV, false);
		ccrResult(diff);
	}

	void DSP::op_Cmpu_S1S2(unsigned int op)
	{
		updateDirtyCCR();
		const auto& r = regs();
		// This encoding keeps the accumulator choice in bit 0 and the source field in bits 1-3,
		// one place lower than the usual layout.
		const int ab = abOf(op, 0);
		const uint32_t ggg = (op >> 1) & 7;
		const bool sa = (r.sr & kSrSA) != 0;

		// Only the lower 48 bits take part. Two accumulators that differ just in their top eight
		// bits compare as equal.
		constexpr uint64_t mask48 = 0xffffffffffffull;
		uint64_t s1;
		switch (ggg)
		{
		case 0:
		case 1:
			s1 = static_cast<uint64_t>((ab ? r.a : r.b) >> 8);
			break;
		case 2:
		case 3:
			s1 = static_cast<uint64_t>(accumulatorForm(ggg, ab) >> 8);
			break;
		default:
			{
				// Codes 4 and 6 read x, 5 and 7 read y; from 6 on the upper half is taken.
				const uint64_t xy = (ggg == 4 || ggg == 6) ? r.x : r.y;
				const uint64_t v = (xy >> (ggg >= 6 ? 24 : 0)) & 0xffffff;
				// Aligns the 24-bit register with A1. Sixteen-bit mode drops its low byte:
				// 0x123456 becomes 0x123400000000 instead of 0x123456000000.
				s1 = sa ? (((v >> 8) & 0xffff) << 32) : (v << 24);
				break;
			}
		}
		s1 &= mask48;
		const uint64_t s2 = static_cast<uint64_t>((ab ? r.b : r.a) >> 8) & mask48;

		ccrSet(kSrZ, s1 == s2);
		ccrSet(kSrC, s2 < s1);
		// Both values are unsigned here, so N carries the same "D is below S" answer as C and not
		// a sign bit.
		ccrSet(kSrN, s2 < s1);
		ccrSet(kSrV, false);
	}

	void DSP::op_Addl(unsigned int op)
	{
		const int ab = abOf(op);
		auto& acc = ab ? regs().b : regs().a;
		const int64_t d = acc;
		const int64_t s = ab ? regs().a : regs().b;
		const int64_t shifted = static_cast<int64_t>(static_cast<uint64_t>(d) << 1);
		const uint64_t sum = static_cast<uint64_t>(shifted) + static_cast<uint64_t>(s);
		const bool c = sum < static_cast<uint64_t>(shifted);
		// V covers the doubling as well as the addition: 0x4000000000000000 doubled turns
		// negative, which already counts as overflow even if S is zero.
		const bool v = addOverflows(shifted, s, 0) || ((shifted < 0) != (d < 0));
		acc = static_cast<int64_t>(sum) & ~kImageLowByte;
		ccrUpdate(kSrC | kSrV | kSrZ, (c ? kSrC : 0) | (v ? kSrV : 0) | (acc == 0 ? kSrZ : 0));
		if (v)
			regs().sr |= kSrL;
		ccrResult(acc);
	}

	void DSP::op_Addr(unsigned int op)
	{
		const int ab = abOf(op);
		auto& acc = ab ? regs().b : regs().a;
		// The arithmetic shift keeps the sign. An odd value leaves its half in bit 7 of the image,
		// and the mask on the sum drops it: 0x300 becomes 0x180 and, with S = 0, is stored as
		// 0x100.
		const int64_t shifted = acc >> 1;
		const int64_t s = ab ? regs().a : regs().b;
		const uint64_t sum = static_cast<uint64_t>(shifted) + static_cast<uint64_t>(s);
		const bool c = sum < static_cast<uint64_t>(shifted);
		acc = static_cast<int64_t>(sum) & ~kImageLowByte;
		ccrSet(kSrC, c);
		// Only the accumulator number is passed on, so the sum has to be stored before this call.
		mulFlags(ab);
	}

	void DSP::op_Subl(unsigned int op)
	{
		const int ab = abOf(op);
		auto& acc = ab ? regs().b : regs().a;
		const int64_t d = acc;
		const int64_t s = ab ? regs().a : regs().b;
		// Forms 2D - S in unsigned arithmetic, which wraps in a defined way.
		const int64_t res = static_cast<int64_t>((static_cast<uint64_t>(d) << 1) - static_cast<uint64_t>(s)) & ~kImageLowByte;
		acc = res;
		const bool signChanged = (res < 0) != (d < 0);
		ccrSet(kSrC, signChanged);
		ccrSet(kSrV, signChanged);
		ccrSet(kSrZ, res == 0);
		ccrResult(res);
	}

	void DSP::op_Subr(unsigned int op)
	{
		const int ab = abOf(op);
		auto& acc = ab ? regs().b : regs().a;
		const int64_t d = acc;
		const int64_t s = ab ? regs().a : regs().b;
		// D is halved with its sign kept before S is subtracted; the mask drops the half that an
		// odd D leaves in bit 7.
		const int64_t res = static_cast<int64_t>(static_cast<uint64_t>(d >> 1) - static_cast<uint64_t>(s)) & ~kImageLowByte;
		acc = res;
		ccrSet(kSrC, (res < 0) != (d < 0));
		ccrSet(kSrZ, res == 0);
		ccrResult(res);
	}

	void DSP::op_And_SD(unsigned int op)
	{
		alu_logic(abOf(op), logicSource(regs(), op), LogicOp::And);
	}

	void DSP::op_And_xx(unsigned int op)
	{
		// The six-bit immediate is zero-extended, so AND with it also clears bits 6-23 of A1.
		alu_logic(abOf(op), (op >> 8) & 0x3f, LogicOp::And);
	}

	void DSP::op_And_xxxx(unsigned int op)
	{
		alu_logic(abOf(op), interpretedExtensionWord() & 0xffffff, LogicOp::And);
	}

	void DSP::op_Or_SD(unsigned int op)
	{
		alu_logic(abOf(op), logicSource(regs(), op), LogicOp::Or);
	}

	void DSP::op_Or_xx(unsigned int op)
	{
		alu_logic(abOf(op), (op >> 8) & 0x3f, LogicOp::Or);
	}

	void DSP::op_Or_xxxx(unsigned int op)
	{
		alu_logic(abOf(op), interpretedExtensionWord() & 0xffffff, LogicOp::Or);
	}

	void DSP::op_Eor_SD(unsigned int op)
	{
		alu_logic(abOf(op), logicSource(regs(), op), LogicOp::Eor);
	}

	void DSP::op_Eor_xx(unsigned int op)
	{
		alu_logic(abOf(op), (op >> 8) & 0x3f, LogicOp::Eor);
	}

	void DSP::op_Eor_xxxx(unsigned int op)
	{
		alu_logic(abOf(op), interpretedExtensionWord() & 0xffffff, LogicOp::Eor);
	}

	void DSP::op_Not(unsigned int op)
	{
		alu_logic(abOf(op), 0, LogicOp::Not);
	}

	void DSP::op_Andi(unsigned int op)
	{
		auto& r = regs();
		const uint32_t imm = (op >> 8) & 0xff;
		// The low two bits select the byte to change: 0 is SR bits 8-15, 1 is SR bits 0-7, 2 is
		// OMR bits 0-7 and 3 is OMR bits 8-15. The mask has ones outside that byte, so the other
		// bits survive: for case 0 an immediate of 0xfb clears SR bit 10 alone.
		switch (op & 3)
		{
		case 0:
			// pending E and U belong to the scaling mode of the instruction that left them
			if (~imm & 0x0c)
				updateDirtyCCR();
			r.sr = (r.sr & ((imm << 8) | 0xffff00ff)) & 0xffffff;
			break;
		case 1:
			// Pending flags have to reach SR before the mask is applied. If they were worked out
			// later they could set again a bit that this instruction has just cleared.
			updateDirtyCCR();
			r.sr = (r.sr & (imm | 0xffffff00)) & 0xffffff;
			m_ccrDirty = 0;
			break;
		case 2:
			r.omr = (r.omr & (imm | 0xffffff00)) & 0xffffff;
			break;
		default:
			r.omr = (r.omr & ((imm << 8) | 0xffff00ff)) & 0xffffff;
			break;
		}
	}

	void DSP::op_Ori(unsigned int op)
	{
		auto& r = regs();
		const uint32_t imm = (op >> 8) & 0xff;
		// Same byte selection as in ANDI. OR needs no ones around the immediate, since zero bits
		// change nothing.
		switch (op & 3)
		{
		case 0:
			// pending E and U belong to the scaling mode of the instruction that left them
			if (imm & 0x0c)
				updateDirtyCCR();
			r.sr = (r.sr | (imm << 8)) & 0xffffff;
			break;
		case 1:
			// Settled first for the same reason as in ANDI: a later update of pending flags could
			// clear a bit set here.
			updateDirtyCCR();
			r.sr = (r.sr | imm) & 0xffffff;
			m_ccrDirty = 0;
			break;
		case 2:
			r.omr = (r.omr | imm) & 0xffffff;
			break;
		default:
			r.omr = (r.omr | (imm << 8)) & 0xffffff;
			break;
		}
	}

	void DSP::alu_asl(const int _abSrc, const int _abDst, const uint32_t _count)
	{
		// The source is copied before anything is written, because source and destination may be
		// the same accumulator.
		const int64_t s = _abSrc ? regs().b : regs().a;
		const uint32_t n = _count & 63;

		// C is the last bit shifted out at the top: bit 63 for a count of 1, bit 60 for 4. A count
		// of 0 would ask for bit 64, so it is excluded and clears C.
		const bool c = n != 0 && bit(static_cast<uint64_t>(s), 64 - n);

		// V when the sign bit changed at any step: the result shifted back differs from the source (from 56 on
		// every bit went through the sign, so only 0 keeps it)
		const bool v = (static_cast<int64_t>(static_cast<uint64_t>(s) << n) >> n) != s;

		const int64_t res = static_cast<int64_t>(static_cast<uint64_t>(s) << n) & ~kImageLowByte;
		(_abDst ? regs().b : regs().a) = res;
		ccrSet(kSrC, c);
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
		ccrSet(kSrZ, res == 0);
		ccrResult(res);
	}

	void DSP::alu_asr(const int _abSrc, const int _abDst, const uint32_t _count)
	{
		const int64_t s = _abSrc ? regs().b : regs().a;
		const uint32_t n = _count & 63;

		// the bits above the accumulator are copies of its sign: a count past 56 shifts the sign out last
		const uint32_t lastOut = n + 7 < 63 ? n + 7 : 63;
		// The value starts at bit 8, so a count of 1 reports bit 8 and a count of 56 reports bit
		// 63. A count of 0 clears C.
		const bool c = n != 0 && bit(static_cast<uint64_t>(s), lastOut);
		// Bits shifted below the value end up in the low byte and are cleared, which rounds
		// towards minus infinity.
		const int64_t res = (s >> n) & ~kImageLowByte;
		(_abDst ? regs().b : regs().a) = res;
		ccrSet(kSrC, c);
		// A right shift that copies the sign cannot change it, so V is never set.
		ccrSet(kSrV, false);
		ccrSet(kSrZ, res == 0);
		ccrResult(res);
	}

	void DSP::op_Asl_D(unsigned int op)
	{
		const int ab = abOf(op);
		alu_asl(ab, ab, 1);
	}

	void DSP::op_Asl_ii(unsigned int op)
	{
		// The immediate form has its source accumulator in bit 7, the destination in bit 0 and the
		// count in between.
		alu_asl(abOf(op, 7), abOf(op, 0), (op >> 1) & 0x3f);
	}

	void DSP::op_Asl_S1S2D(unsigned int op)
	{
		// Here the count comes from the register named by bits 1-3, and only its low six bits are
		// used.
		alu_asl(abOf(op, 4), abOf(op, 0), readSss((op >> 1) & 7) & 0x3f);
	}

	void DSP::op_Asr_D(unsigned int op)
	{
		const int ab = abOf(op);
		alu_asr(ab, ab, 1);
	}

	void DSP::op_Asr_ii(unsigned int op)
	{
		alu_asr(abOf(op, 7), abOf(op, 0), (op >> 1) & 0x3f);
	}

	void DSP::op_Asr_S1S2D(unsigned int op)
	{
		alu_asr(abOf(op, 4), abOf(op, 0), readSss((op >> 1) & 7) & 0x3f);
	}

	// Counts of 25 and more shift everything out and leave C clear
	void DSP::alu_lsl(const int _ab, const uint32_t _count)
	{
		auto& acc = _ab ? regs().b : regs().a;
		const uint32_t a1 = a1Of(acc);
		const uint32_t n = _count;
		// The last bit out is bit 23 for a count of 1 and bit 0 for a count of 24.
		const bool c = n >= 1 && n <= 24 && bit(a1, 24 - n);
		// Large counts get an explicit zero, because a register count can reach 63 and shifting a
		// 32-bit value by 32 or more is undefined in C++.
		const uint32_t res = n >= 24 ? 0 : (a1 << n) & 0xffffff;
		acc = withA1(acc, res);
		ccrSet(kSrC, c);
		ccrSet(kSrN, bit(res, 23));
		ccrSet(kSrZ, res == 0);
		ccrSet(kSrV, false);
	}

	void DSP::alu_lsr(const int _ab, const uint32_t _count)
	{
		auto& acc = _ab ? regs().b : regs().a;
		const uint32_t a1 = a1Of(acc);
		const uint32_t n = _count;
		// Mirrors the left shift: a count of 1 reports bit 0 and a count of 24 reports bit 23.
		const bool c = n >= 1 && n <= 24 && bit(a1, n - 1);
		const uint32_t res = n >= 24 ? 0 : a1 >> n;
		acc = withA1(acc, res);
		ccrSet(kSrC, c);
		// Zeros enter at the top, so N can only be set when the count is 0 and bit 23 was set
		// already.
		ccrSet(kSrN, bit(res, 23));
		ccrSet(kSrZ, res == 0);
		ccrSet(kSrV, false);
	}

	void DSP::op_Lsl_D(unsigned int op)
	{
		alu_lsl(abOf(op), 1);
	}

	void DSP::op_Lsl_ii(unsigned int op)
	{
		// The immediate count has five bits and ends at 31, while the register form below allows
		// 63.
		alu_lsl(abOf(op, 0), (op >> 1) & 0x1f);
	}

	void DSP::op_Lsl_SD(unsigned int op)
	{
		alu_lsl(abOf(op, 0), readSss((op >> 1) & 7) & 0x3f);
	}

	void DSP::op_Lsr_D(unsigned int op)
	{
		alu_lsr(abOf(op), 1);
	}

	void DSP::op_Lsr_ii(unsigned int op)
	{
		alu_lsr(abOf(op, 0), (op >> 1) & 0x1f);
	}

	void DSP::op_Lsr_SD(unsigned int op)
	{
		alu_lsr(abOf(op, 0), readSss((op >> 1) & 7) & 0x3f);
	}

	void DSP::op_Rol(unsigned int op)
	{
		updateDirtyCCR();
		auto& acc = abOf(op) ? regs().b : regs().a;
		const uint32_t a1 = a1Of(acc);
		// Rotates 25 bits, A1 and C together: the old C enters at bit 0 and bit 23 leaves into C.
		// It must be read before C is overwritten below. 0x800000 with C clear gives 0 with C and
		// Z set.
		const uint32_t res = ((a1 << 1) | ((regs().sr & kSrC) ? 1 : 0)) & 0xffffff;
		acc = withA1(acc, res) & ~kImageLowByte;
		ccrSet(kSrC, bit(a1, 23));
		ccrSet(kSrN, bit(res, 23));
		ccrSet(kSrZ, res == 0);
		ccrSet(kSrV, false);
	}

	void DSP::op_Ror(unsigned int op)
	{
		updateDirtyCCR();
		auto& acc = abOf(op) ? regs().b : regs().a;
		const uint32_t a1 = a1Of(acc);
		// The old C enters at bit 23 and bit 0 leaves into C: 0x000001 with C clear gives 0 with C
		// and Z set.
		const uint32_t res = (a1 >> 1) | ((regs().sr & kSrC) ? 0x800000 : 0);
		acc = withA1(acc, res) & ~kImageLowByte;
		ccrSet(kSrC, bit(a1, 0));
		ccrSet(kSrN, bit(res, 23));
		ccrSet(kSrZ, res == 0);
		ccrSet(kSrV, false);
	}

	void DSP::op_Neg(unsigned int op)
	{
		auto& acc = abOf(op) ? regs().b : regs().a;
		// The most negative value has no positive counterpart and negates to itself, the only
		// overflow. It is tested before the accumulator changes. C is not written by this handler.
		const bool v = acc == kImageMostNegative;
		acc = static_cast<int64_t>(0 - static_cast<uint64_t>(acc));
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	void DSP::op_Inc(unsigned int op)
	{
		auto& acc = abOf(op, 0) ? regs().b : regs().a;
		const bool v = acc == kImageMostPositive;
		acc = static_cast<int64_t>(static_cast<uint64_t>(acc) + 0x100);
		// The step carries only from minus one to zero, 0xffffffffffffff00 + 0x100. Stepping past
		// the most positive value sets V and not C.
		ccrSet(kSrC, acc == 0 && !v);
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	void DSP::op_Dec(unsigned int op)
	{
		auto& acc = abOf(op, 0) ? regs().b : regs().a;
		// Only zero has to borrow; it becomes minus one. Both tests need the value from before the
		// step.
		const bool c = acc == 0;
		const bool v = acc == kImageMostNegative;
		acc = static_cast<int64_t>(static_cast<uint64_t>(acc) - 0x100);
		ccrSet(kSrC, c);
		ccrSet(kSrV, v);
		if (v)
			regs().sr |= kSrL;
		ccrSet(kSrZ, acc == 0);
		ccrResult(acc);
	}

	void DSP::op_Clr(unsigned int op)
	{
		(abOf(op) ? regs().b : regs().a) = 0;
		// The flags of a zero are known in advance, so they are written directly. C and L keep
		// their values.
		ccrSet(kSrE | kSrN | kSrV, false);
		ccrSet(kSrU | kSrZ, true);
	}

	void DSP::op_Tst(unsigned int op)
	{
		updateDirtyCCR();
		const int64_t s = abOf(op) ? regs().b : regs().a;
		ccrSet(kSrV, false);
		// The low byte is no part of the 56-bit value and is left out of the zero test. C is not
		// touched.
		ccrSet(kSrZ, (s & ~kImageLowByte) == 0);
		ccrResult(s);
	}

	void DSP::op_Rnd(unsigned int op)
	{
		const int ab = abOf(op);
		// Rounding comes first, since the flags describe the rounded accumulator.
		alu_round(ab);
		mulFlags(ab);
	}

	void DSP::op_Max(unsigned int)
	{
		auto& r = regs();
		// Signed compare of the whole accumulators. C set means B was kept; when both are equal A
		// is still copied and C is cleared.
		if (r.a < r.b)
		{
			ccrSet(kSrC, true);
			return;
		}
		r.b = r.a & ~kImageLowByte;
		ccrSet(kSrC, false);
	}

	void DSP::op_Maxm(unsigned int)
	{
		auto& r = regs();
		// The magnitudes decide, but the value is copied with its sign: A = -5 and B = 3 leave -5
		// in B.
		if (magnitude(r.a) < magnitude(r.b))
		{
			ccrSet(kSrC, true);
			return;
		}
		r.b = r.a & ~kImageLowByte;
		ccrSet(kSrC, false);
	}

	void DSP::op_Tfr(unsigned int op)
	{
		// A transfer writes no flag, unlike the arithmetic handlers.
		const int ab = abOf(op);
		(ab ? regs().b : regs().a) = accumulatorForm((op >> 4) & 7, ab) & ~kImageLowByte;
	}

	void DSP::op_Tcc_S1D1(unsigned int op)
	{
		// The condition is in bits 12-15. When it fails the instruction changes no register at
		// all.
		if (!decode_cccc((op >> 12) & 0xf))
			return;
		const int ab = abOf(op);
		(ab ? regs().b : regs().a) = accumulatorForm((op >> 4) & 7, ab) & ~kImageLowByte;
	}

	void DSP::op_Tcc_S1D1S2D2(unsigned int op)
	{
		if (!decode_cccc((op >> 12) & 0xf))
			return;
		const int ab = abOf(op);
		(ab ? regs().b : regs().a) = accumulatorForm((op >> 4) & 7, ab) & ~kImageLowByte;
		// One condition governs both moves. The address register named by bits 8-10 is copied to
		// the one named by bits 0-2.
		regs().r[op & 7] = regs().r[(op >> 8) & 7];
	}

	void DSP::op_Tcc_S2D2(unsigned int op)
	{
		if (!decode_cccc((op >> 12) & 0xf))
			return;
		regs().r[op & 7] = regs().r[(op >> 8) & 7];
	}
}
