// The compressed stream shared by the compressor, the decompressor and the
// tests: codes, widths and buffer sizes. Constants only.
//
// A stream is a sequence of codes of 9 to 13 bits, packed least significant
// bit first, with no header and no trailer:
//   ClearCode (9 bits), data codes, [ClearCode (13 bits), data codes]...,
//   EndCode, zero bits up to the next byte boundary.
// The width starts at 9 bits after every ClearCode and grows by one bit after
// the data code that makes the next free code reach 2^width (data codes 255,
// 767, 1791 and 3839 of a cycle).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzw {

// Codes 0 to 255 stand for their byte.
inline constexpr std::uint32_t LiteralCount = 256;
// Forgets every string of the cycle; the width returns to MinCodeWidth.
inline constexpr std::uint32_t ClearCode = 256;
// Ends the stream.
inline constexpr std::uint32_t EndCode = 257;
// The first string code a cycle gives out; later ones follow in order.
inline constexpr std::uint32_t FirstFreeCode = 258;

inline constexpr int MinCodeWidth = 9;
inline constexpr int MaxCodeWidth = 13;

// The data codes of a full cycle at MaxCodeWidth: the last one defines the
// code 2^13 - 1. It is also the length of the longest string of a cycle.
inline constexpr std::uint32_t MaxCycleCodes = (1u << MaxCodeWidth) - FirstFreeCode + 1;
inline constexpr std::size_t MaxStringLength = MaxCycleCodes;

// CodecInBuffer and CodecOutBuffer: the size of every read, and of every
// write of the decompressor.
inline constexpr std::size_t CodecBufferSize = 65536;
// The compressor writes its output buffer once a code starts at this byte or
// later, keeping the partly filled byte: pieces of CompressFlushOffset or one
// byte more (65532 or 65533 bytes).
inline constexpr std::size_t CompressFlushOffset = 65532;

}  // namespace lzw
