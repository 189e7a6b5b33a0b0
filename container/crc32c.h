// CRC-32C (Castagnoli: reflected polynomial 0x82F63B78, register preset to
// all ones, result inverted), computed incrementally. The value of the empty
// input is 0, and extending the value of a prefix by the rest equals the
// value of the whole:
//
//   extendCrc32c(extendCrc32c(0, a, n), b, m) == CRC-32C of a followed by b
//
// Four ways give the same values. extendCrc32c takes the fastest this
// processor has, chosen once at run time; the others are there for the
// tests and the benchmark, which compare and measure each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace container {

// The CRC-32C of the bytes whose CRC-32C is `crc`, followed by the `size`
// bytes at `data`, by the fastest way this processor has.
// `data` may be null when `size` is 0.
std::uint32_t extendCrc32c(std::uint32_t crc, const void* data, std::size_t size);

// The CRC-32C of a followed by b, from `first`, that of a, and `second`,
// that of the `secondSize` bytes of b: for a long input taken in parts at
// the same time.
std::uint32_t combineCrc32c(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize);

enum class Crc32cWay {
  // Table lookups only, eight bytes a step; runs anywhere.
  Portable,
  // The CRC32 instruction (SSE 4.2) on eight interleaved streams.
  Instruction,
  // Carry-less multiplication (PCLMULQDQ) folding 128-bit registers, the
  // CRC32 instruction for the last bytes and for short inputs.
  Folding,
  // The same on 256-bit registers (VPCLMULQDQ with AVX2), 128-bit folding
  // below a few hundred bytes.
  WideFolding,
};

// True when this processor has what `way` needs; always for Portable.
bool crc32cAvailable(Crc32cWay way);

// extendCrc32c by `way`.
// REQUIRES: crc32cAvailable(way).
std::uint32_t crc32cWith(Crc32cWay way, std::uint32_t crc, const void* data, std::size_t size);

}  // namespace container
