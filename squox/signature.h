// The start of every file that quox encodes, as the scanner recognises it:
// ten '0' bytes, stored unscrambled, then the first byte of the scrambled
// header, which is never '0' in such a file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace squox {

inline constexpr std::size_t SignatureLength = 10;  // bytes 1 to 10
inline constexpr std::uint8_t SignatureByte = '0';
inline constexpr std::size_t ProbeLength = 11;      // the signature and the byte after it

}  // namespace squox
