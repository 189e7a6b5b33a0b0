// CRC-32C (Castagnoli: reflected polynomial 0x82F63B78, register preset to
// all ones, result inverted), computed incrementally. The value of the empty
// input is 0, and extending the value of a prefix by the rest equals the
// value of the whole:
//
//   extendCrc32c(extendCrc32c(0, a, n), b, m) == CRC-32C of a followed by b
//
// Two implementations give the same values: one with the processor's CRC32
// instruction (SSE 4.2), chosen at run time where the processor has it, and
// a portable one for every other processor.
#pragma once

#include <cstddef>
#include <cstdint>

namespace container {

// The CRC-32C of the bytes whose CRC-32C is `crc`, followed by the `size`
// bytes at `data`. Uses the hardware variant where the processor has it.
// `data` may be null when `size` is 0.
std::uint32_t extendCrc32c(std::uint32_t crc, const void* data, std::size_t size);

// The same value, by table lookups only (eight bytes a step); runs anywhere.
std::uint32_t crc32cPortable(std::uint32_t crc, const void* data, std::size_t size);

// True when this processor has the CRC32 instruction that crc32cHardware
// needs.
bool crc32cHardwareAvailable();

// The same value, by the CRC32 instruction on interleaved streams.
// REQUIRES: crc32cHardwareAvailable(). On a build for a processor family
// without the instruction it is the portable variant.
std::uint32_t crc32cHardware(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace container
