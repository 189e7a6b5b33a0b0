// The start of every file that quox encodes, as the scanner recognises it:
// ten '0' bytes, stored unscrambled, then the scrambled header. The first
// scrambled byte is the fast test: a byte other than '0' makes the file a
// hit at once. When it is '0' as well (the scrambled first character of some
// source names), the header itself decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "container/container_format.h"

namespace squox {

// The signature and the byte after it: what the walk reads of every file.
inline constexpr std::size_t SignatureProbeLength = container::ContainerHeader::SignatureLength + 1;
// What it reads of a file whose first SignatureProbeLength bytes are all '0':
// enough for the longest header.
inline constexpr std::size_t HeaderProbeLength = container::ContainerHeader::MaxHeaderLength;

// What the first bytes of a file tell.
enum class StartVerdict {
  NotEncoded,
  Encoded,
  ReadHeader,  // eleven '0': read up to HeaderProbeLength bytes and ask container::isWrittenHeaderStart
};

// The verdict on `probe`, the first bytes of a file (fewer than
// SignatureProbeLength when the file is shorter, which is never a hit). The
// signature is judged by the container's own test, container::hasSignature,
// as the decoder judges it; only the eleventh byte is the scanner's.
StartVerdict judgeStart(std::span<const std::uint8_t> probe);

}  // namespace squox
