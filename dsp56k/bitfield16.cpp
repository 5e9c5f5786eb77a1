// EXTRACT, EXTRACTU and INSERT on an accumulator for block code that runs in sixteen-bit arithmetic.

#include "dsp56k/dsp.h"

namespace dsp56k
{
	namespace
	{
		// Result for selectors 0 and 1, which name no register in either table below.
		constexpr uint32_t kBadBad = 0xbadbad;
		constexpr uint64_t kMask56 = (uint64_t(1) << 56) - 1;
		constexpr uint64_t kMask40 = (uint64_t(1) << 40) - 1;
		constexpr uint64_t kMask32 = 0xffffffff;

		constexpr uint32_t kSrC = srMask(SRB_C);
		constexpr uint32_t kSrV = srMask(SRB_V);
		constexpr uint32_t kSrZ = srMask(SRB_Z);
		constexpr uint32_t kSrSA = srMask(SRB_SA);
		// N, U and E are left to the interpreter's flag update
		constexpr uint32_t kCcrEUN = 0x38;

		enum Operation : uint32_t
		{
			OpExtract = 0,
			OpExtractu = 1,
		};

		constexpr uint64_t lowBits(const uint32_t _count)
		{
			// A shift by 64 would be undefined, so that count is answered separately.
			return _count >= 64 ? ~uint64_t(0) : (uint64_t(1) << _count) - 1;
		}

		uint32_t x0(const DspRegs& _r) { return static_cast<uint32_t>(_r.x) & 0xffffff; }
		uint32_t x1(const DspRegs& _r) { return static_cast<uint32_t>(_r.x >> 24) & 0xffffff; }
		uint32_t y0(const DspRegs& _r) { return static_cast<uint32_t>(_r.y) & 0xffffff; }
		uint32_t y1(const DspRegs& _r) { return static_cast<uint32_t>(_r.y >> 24) & 0xffffff; }
		// An accumulator image holds its 56 bits in bits 8 to 63, with the low byte zero. The 0
		// part is therefore bits 8 to 31, the 1 part bits 32 to 55 and a2 the top byte.
		uint32_t part0(const int64_t _image) { return static_cast<uint32_t>(static_cast<uint64_t>(_image) >> 8) & 0xffffff; }
		uint32_t part1(const int64_t _image) { return static_cast<uint32_t>(static_cast<uint64_t>(_image) >> 32) & 0xffffff; }

		// 2 A1, 3 B1, 4 X0, 5 Y0, 6 X1, 7 Y1
		uint32_t controlRegister(const DspRegs& _r, const uint32_t _sel)
		{
			switch(_sel)
			{
			case 2: return part1(_r.a);
			case 3: return part1(_r.b);
			case 4: return x0(_r);
			case 5: return y0(_r);
			case 6: return x1(_r);
			case 7: return y1(_r);
			default: return kBadBad;
			}
		}

		// 2 A0, 3 B0, 4 X0, 5 Y0, 6 X1, 7 Y1
		uint32_t insertSource(const DspRegs& _r, const uint32_t _sel)
		{
			switch(_sel)
			{
			case 2: return part0(_r.a);
			case 3: return part0(_r.b);
			case 4: return x0(_r);
			case 5: return y0(_r);
			case 6: return x1(_r);
			case 7: return y1(_r);
			default: return kBadBad;
			}
		}

		// The 56-bit value of the accumulator and back.
		uint64_t value56(const int64_t _image) { return (static_cast<uint64_t>(_image) >> 8) & kMask56; }
		int64_t imageOf56(const uint64_t _v) { return static_cast<int64_t>((_v & kMask56) << 8); }

		// In sixteen-bit arithmetic the accumulator is a 40-bit value: a2, then the upper 16 bits of
		// the 1 part, then the upper 16 bits of the 0 part.
		uint64_t value40(const int64_t _image)
		{
			const uint64_t i = static_cast<uint64_t>(_image);
			return (((i >> 56) & 0xff) << 32) | (((i >> 40) & 0xffff) << 16) | ((i >> 16) & 0xffff);
		}

		int64_t imageOf40(const uint64_t _w)
		{
			// Bits 16 to 39 return to the top 24 image bits and bits 0 to 15 to image bits 16 to
			// 31. The low byte of both 24-bit parts becomes zero.
			return static_cast<int64_t>((((_w >> 16) & 0xffffff) << 40) | ((_w & 0xffff) << 16));
		}

		int64_t signExtend40(const uint64_t _w)
		{
			// Moves bit 39 into the sign position, then shifts back arithmetically.
			return static_cast<int64_t>(_w << 24) >> 24;
		}
	}

	void DSP::saBitfield(const uint32_t _controlWord, const uint32_t _descriptor)
	{
		auto& r = m_regs;

		const uint32_t operation = _descriptor & 3;
		const bool fromRegister = (_descriptor & 4) != 0;
		const uint32_t dst = (_descriptor >> 3) & 1;
		const uint32_t extractSrc = (_descriptor >> 4) & 1;
		const uint32_t insertSel = (_descriptor >> 5) & 7;
		const uint32_t controlSel = (_descriptor >> 8) & 7;

		const bool insert = operation >= 2;
		const bool sa = (r.sr & kSrSA) != 0;

		const uint32_t control = fromRegister ? controlRegister(r, controlSel) : _controlWord;

		uint32_t width;
		uint32_t offset;
		if(!sa)
		{
			width = (control >> 12) & 0x3f;
			offset = control & 0x3f;
		}
		else if(!fromRegister)
		{
			width = (control >> 8) & 0x3f;
			offset = control & 0x3f;
		}
		else
		{
			// A register holds the sixteen-bit control word in its upper 16 bits, so both fields
			// sit 8 bits higher than in the immediate form.
			width = (control >> 16) & 0x3f;
			offset = (control >> 8) & 0x3f;
		}

		int64_t& dest = dst ? r.b : r.a;
		// INSERT modifies its own destination. The value is copied here and dest is written only
		// at the end, so a control or source register inside the same accumulator is still read
		// unchanged.
		const int64_t source = insert ? dest : (extractSrc ? r.b : r.a);

		int64_t result;

		if(!sa)
		{
			uint64_t v = value56(source);
			if(insert)
			{
				if(width)
				{
					const uint64_t m = lowBits(width);
					const uint64_t s = insertSource(r, insertSel);
					// The source has 24 bits, so a wider field gets zeros above them. Bits pushed
					// past bit 55 are cut off by imageOf56.
					v = (v & ~(m << offset)) | ((s & m) << offset);
				}
			}
			else if(!width)
			{
				v = 0;
			}
			else
			{
				const uint64_t m = lowBits(width);
				v = (v >> offset) & m;
				// With width 8, offset 16 and field f0, bit 7 is set, so EXTRACT fills everything
				// above and yields -16, while EXTRACTU keeps f0.
				if(operation == OpExtract && ((v >> (width - 1)) & 1))
					v |= ~m;
			}
			result = imageOf56(v);
		}
		else
		{
			uint64_t w = value40(source);
			if(insert)
			{
				const uint32_t w1 = width & 31;
				// A zero width or an offset below 16 leaves the 40-bit value unchanged. Otherwise
				// width 4 and offset 20 give shift 4, and the field lands in bits 4 to 7.
				if(w1 && offset >= 16)
				{
					const uint32_t k = w1 < 16 ? w1 : 16;
					const uint64_t m = lowBits(k);
					const uint32_t shift = offset - 16;
					const uint64_t s = (insertSource(r, insertSel) >> 8) & m;
					w = ((w & ~(m << shift)) | (s << shift)) & kMask40;
				}
			}
			else if(!width || offset > 39)
			{
				w = 0;
			}
			else
			{
				const uint64_t m = lowBits(width);
				// The sign is extended before the shift, so a field reaching past bit 39 picks up
				// copies of the sign instead of zeros.
				uint64_t f = static_cast<uint64_t>(signExtend40(w) >> offset);
				if(operation == OpExtractu || !((f >> (width - 1)) & 1))
					f &= m;
				else
					f |= ~m;
				w = f & (width <= 40 ? kMask40 : kMask32);
			}
			result = imageOf40(w);
		}

		dest = result;

		// C, V and Z are settled here. The code below drops their pending lazy updates together
		// with older ones for N, U and E, then marks only those three to be computed from this
		// result.
		r.sr &= ~(kSrC | kSrV | kSrZ);
		if(result == 0)
			r.sr |= kSrZ;

		m_ccrLastResult = static_cast<uint64_t>(result);
		m_ccrAb = static_cast<uint8_t>(dst);
		m_ccrDirty = (m_ccrDirty & ~0x3fu) | kCcrEUN;
	}
}
