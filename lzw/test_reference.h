// For the codec tests only: the stream of an input worked out the slow and
// obvious way (a std::map dictionary, bit-by-bit packing), and a reader that
// takes a stream apart by the width table alone. Neither shares code with the
// codec, so the codec's stream can be checked against them byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lzw/lzw_format.h"

namespace lzw::testing {

struct CodeAt {
  std::uint32_t code;
  int width;
  bool operator==(const CodeAt&) const = default;
};

// The width of data code n (from 1) of a cycle, from the table of widths.
inline int widthOfDataCode(std::uint32_t n, int maxWidth = MaxCodeWidth) {
  const int width = n <= 255 ? 9 : n <= 767 ? 10 : n <= 1791 ? 11 : n <= 3839 ? 12 : 13;
  return width < maxWidth ? width : maxWidth;
}

// The codes of the stream of `data`. `narrowEndCode` gives the EndCode the
// width of the last data code, as the compressor once wrote it.
inline std::vector<CodeAt> referenceCodes(std::string_view data, int maxWidth = MaxCodeWidth,
                                          bool narrowEndCode = false) {
  std::vector<CodeAt> codes{{ClearCode, MinCodeWidth}};
  if (data.empty()) {
    codes.push_back({EndCode, MinCodeWidth});
    return codes;
  }
  const std::uint32_t cycleLength = (std::uint32_t{1} << maxWidth) - 257;
  std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> strings;
  std::uint32_t n = 0;  // data codes put in this cycle
  std::uint32_t prefix = static_cast<std::uint8_t>(data[0]);
  for (std::size_t i = 1; i < data.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(data[i]);
    const auto found = strings.find({prefix, byte});
    if (found != strings.end()) {
      prefix = found->second;
      continue;
    }
    ++n;
    codes.push_back({prefix, widthOfDataCode(n, maxWidth)});
    if (n == cycleLength) {
      codes.push_back({ClearCode, widthOfDataCode(n, maxWidth)});
      strings.clear();
      n = 0;
    } else {
      strings[{prefix, byte}] = 257 + n;
    }
    prefix = byte;
  }
  ++n;
  codes.push_back({prefix, widthOfDataCode(n, maxWidth)});
  codes.push_back({EndCode, widthOfDataCode(narrowEndCode ? n : n + 1, maxWidth)});
  return codes;
}

inline std::string packCodes(const std::vector<CodeAt>& codes) {
  std::string stream;
  std::size_t bit = 0;
  for (const CodeAt& c : codes) {
    for (int b = 0; b < c.width; ++b, ++bit) {
      if (bit % 8 == 0) stream.push_back('\0');
      if ((c.code >> b) & 1) stream.back() = static_cast<char>(stream.back() | (1 << (bit % 8)));
    }
  }
  return stream;
}

inline std::string referenceStream(std::string_view data, int maxWidth = MaxCodeWidth,
                                   bool narrowEndCode = false) {
  return packCodes(referenceCodes(data, maxWidth, narrowEndCode));
}

// Reads the codes of a well-formed stream, each at the width the table gives
// the code that follows data code n of its cycle, up to the EndCode.
inline std::vector<CodeAt> codesOfStream(std::string_view stream, int maxWidth = MaxCodeWidth) {
  std::vector<CodeAt> codes;
  std::size_t bit = 0;
  std::uint32_t n = 0;
  for (;;) {
    const int width = n == 0 ? MinCodeWidth : widthOfDataCode(n + 1, maxWidth);
    std::uint32_t code = 0;
    for (int b = 0; b < width; ++b, ++bit) {
      if (bit / 8 >= stream.size()) return codes;  // no EndCode: the caller sees it
      code |= ((static_cast<std::uint8_t>(stream[bit / 8]) >> (bit % 8)) & 1u) << b;
    }
    codes.push_back({code, width});
    if (code == EndCode) return codes;
    n = code == ClearCode ? 0 : n + 1;
  }
}

}  // namespace lzw::testing
