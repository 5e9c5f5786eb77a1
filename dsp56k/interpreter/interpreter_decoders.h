#pragma once

#include <cstdint>

#include "dsp56k/dsp.h"

// Bit helpers and SR positions shared by the interpreter's handler files.
namespace dsp56k::interp
{
	constexpr uint32_t kSrC = 0x01;
	constexpr uint32_t kSrV = 0x02;
	constexpr uint32_t kSrZ = 0x04;
	constexpr uint32_t kSrN = 0x08;
	constexpr uint32_t kSrU = 0x10;
	constexpr uint32_t kSrE = 0x20;
	constexpr uint32_t kSrL = 0x40;
	constexpr uint32_t kSrEUN = kSrE | kSrU | kSrN;

	constexpr uint32_t kSrS0 = 1u << 10;
	constexpr uint32_t kSrS1 = 1u << 11;
	constexpr uint32_t kSrSC = 1u << 13;
	constexpr uint32_t kSrLF = 1u << 15;
	constexpr uint32_t kSrFV = 1u << 16;
	constexpr uint32_t kSrSA = 1u << 17;
	constexpr uint32_t kSrSM = 1u << 20;
	constexpr uint32_t kSrRM = 1u << 21;

	constexpr uint32_t kBadBad = 0xbadbad;

	// Fast-interrupt processing mode: the extension word does not advance PC
	constexpr uint32_t kProcessingModeFastInterrupt = 2;

	constexpr int64_t kImageLowByte = 0xff;
	constexpr int64_t kImageMostNegative = INT64_MIN;
	constexpr int64_t kImageMostPositive = INT64_MAX & ~kImageLowByte;

	constexpr int32_t signextend24(const uint32_t _v)
	{
		return static_cast<int32_t>(_v << 8) >> 8;
	}

	constexpr int64_t signextend(const uint64_t _v, const int _bits)
	{
		return static_cast<int64_t>(_v << (64 - _bits)) >> (64 - _bits);
	}

	// A 24-bit word as accumulator image: sign-extended into A2:A1, A0 zero
	constexpr int64_t imageFrom24(const uint32_t _v)
	{
		return static_cast<int64_t>(signextend24(_v)) * (int64_t(1) << 32);
	}

	// A 16-bit value (sixteen-bit arithmetic) at accumulator bits 32-47, sign-extended upward
	constexpr int64_t imageFrom16(const uint32_t _v)
	{
		return static_cast<int64_t>(static_cast<int16_t>(_v & 0xffff)) * (int64_t(1) << 40);
	}

	constexpr uint32_t a1Of(const int64_t _image)
	{
		return static_cast<uint32_t>(static_cast<uint64_t>(_image) >> 32) & 0xffffff;
	}

	constexpr int64_t withA1(const int64_t _image, const uint32_t _a1)
	{
		const uint64_t cleared = static_cast<uint64_t>(_image) & ~(uint64_t(0xffffff) << 32);
		return static_cast<int64_t>(cleared | (uint64_t(_a1 & 0xffffff) << 32));
	}

	constexpr bool bit(const uint64_t _v, const uint32_t _bit)
	{
		return ((_v >> _bit) & 1) != 0;
	}

	constexpr uint32_t bitreverse24(uint32_t _v)
	{
		uint32_t r = 0;
		for (int i = 0; i < 24; ++i)
		{
			r = (r << 1) | (_v & 1);
			_v >>= 1;
		}
		return r;
	}

	constexpr uint64_t magnitude(const int64_t _image)
	{
		return _image < 0 ? (~static_cast<uint64_t>(_image) + 1) : static_cast<uint64_t>(_image);
	}
}
