// The LZW stream of an input worked out the slow and obvious way (a std::map
// dictionary, bit-by-bit packing), and a reader that takes a stream apart by
// the width table alone. Neither shares code with the codec, not even its
// constants, so that the codec's stream can be checked against them byte for
// byte (lzw/lzw_format.h describes the stream).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support::lzw_reference {

inline constexpr std::uint32_t ClearCode = 256;  // forgets the cycle's strings
inline constexpr std::uint32_t EndCode = 257;    // ends the stream
inline constexpr int MinCodeWidth = 9;
inline constexpr int MaxCodeWidth = 13;

struct CodeAt {
  std::uint32_t code;
  int width;
  bool operator==(const CodeAt&) const = default;
};

// The width of data code n (from 1) of a cycle, from the table of widths.
int widthOfDataCode(std::uint32_t n, int maxWidth = MaxCodeWidth);

// The codes of the stream of `data`. `narrowEndCode` gives the EndCode the
// width of the last data code, as the compressor once wrote it.
std::vector<CodeAt> referenceCodes(std::string_view data, int maxWidth = MaxCodeWidth, bool narrowEndCode = false);

// The codes packed least significant bit first, zero bits up to the next byte.
std::string packCodes(const std::vector<CodeAt>& codes);

// The stream of `data`: its codes, packed.
std::string referenceStream(std::string_view data, int maxWidth = MaxCodeWidth, bool narrowEndCode = false);

// Reads the codes of a well-formed stream, each at the width the table gives
// the code that follows data code n of its cycle, up to the EndCode; a stream
// without one gives its codes up to where it ends.
std::vector<CodeAt> codesOfStream(std::string_view stream, int maxWidth = MaxCodeWidth);

}  // namespace test_support::lzw_reference
