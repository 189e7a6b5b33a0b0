/*
 * Works out LZW codes with their widths, packs them into bytes, and reads them back.
 * referenceCodes feeds packCodes to make a stream; codesOfStream goes the other way with no
 * dictionary, counting data codes since the last ClearCode. Both directions take widths from
 * widthOfDataCode, so their counts must agree.
 */
#include "test_support/lzw_reference.h"

#include <map>
#include <utility>

namespace test_support::lzw_reference {

int widthOfDataCode(std::uint32_t n, int maxWidth) {
  // Data code n can be at most 256 + n, since the string added after code n is numbered 257 + n.
  // So n = 255 reaches 511 and fits 9 bits, while n = 256 may be 512 and needs 10.
  const int width = n <= 255 ? 9 : n <= 767 ? 10 : n <= 1791 ? 11 : n <= 3839 ? 12 : 13;
  return width < maxWidth ? width : maxWidth;
}

std::vector<CodeAt> referenceCodes(std::string_view data, int maxWidth, bool narrowEndCode) {
  std::vector<CodeAt> codes{{ClearCode, MinCodeWidth}};
  if (data.empty()) {
    codes.push_back({EndCode, MinCodeWidth});
    return codes;
  }
  // For 13 bits this is 7935, whose highest possible code is 8191; one more string would be 8192
  // and not fit.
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
      // For "aaa", the first miss sends 97 and stores (97, 'a') as 258; the last 'a' then matches,
      // so 258 is sent next.
      strings[{prefix, byte}] = 257 + n;
    }
    prefix = byte;
  }
  // The match still pending when the data ends has not been sent yet.
  ++n;
  codes.push_back({prefix, widthOfDataCode(n, maxWidth)});
  // With n = 255 and maxWidth 13, the EndCode takes 10 bits, or 9 when narrow.
  codes.push_back({EndCode, widthOfDataCode(narrowEndCode ? n : n + 1, maxWidth)});
  return codes;
}

std::string packCodes(const std::vector<CodeAt>& codes) {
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

std::string referenceStream(std::string_view data, int maxWidth, bool narrowEndCode) {
  return packCodes(referenceCodes(data, maxWidth, narrowEndCode));
}

std::vector<CodeAt> codesOfStream(std::string_view stream, int maxWidth) {
  std::vector<CodeAt> codes;
  std::size_t bit = 0;
  std::uint32_t n = 0;
  for (;;) {
    // A ClearCode after a full cycle was packed at the width of n, not n + 1; both are maxWidth
    // there, so it reads back correctly.
    const int width = n == 0 ? MinCodeWidth : widthOfDataCode(n + 1, maxWidth);
    std::uint32_t code = 0;
    for (int b = 0; b < width; ++b, ++bit) {
      // A code cut off by the end of the stream is dropped.
      if (bit / 8 >= stream.size()) return codes;  // no EndCode: the caller sees it
      code |= ((std::uint32_t{static_cast<std::uint8_t>(stream[bit / 8])} >> (bit % 8)) & 1u) << b;
    }
    codes.push_back({code, width});
    if (code == EndCode) return codes;
    n = code == ClearCode ? 0 : n + 1;
  }
}

}  // namespace test_support::lzw_reference
