/*
 * Expands an LZW stream in cycles, each starting at the smallest code width with no strings
 * defined. After a cycle's first literal, each data code appends its string and defines one entry:
 * the previous code plus the first byte of the current string. ClearCode begins the next cycle,
 * and EndCode returns the output.
 */
#include "fuzz/lzw_reference.h"

#include <utility>
#include <vector>

#include "lzw/lzw_format.h"

namespace fuzz_reference {

std::optional<std::string> expandStream(std::string_view stream, int maxWidth) {
  using namespace lzw;
  const std::size_t totalBits = stream.size() * 8;
  std::size_t bit = 0;
  // The next code of `width` bits; returns how many of them the input held
  // (the missing ones are 0).
  const auto get = [&](int width, std::uint32_t& code) {
    code = 0;
    int got = 0;
    for (; got < width && bit < totalBits; ++got, ++bit) {
      // Bits come lowest first: a 9-bit code at bit 0 takes all of byte 0, then the lowest bit of
      // byte 1 as its bit 8.
      code |= ((std::uint32_t{static_cast<std::uint8_t>(stream[bit / 8])} >> (bit % 8)) & 1u) << got;
    }
    return got;
  };
  // The EndCode at the width before a widening, read one bit wider.
  const auto narrowEnd = [](std::uint32_t code, int width, std::uint32_t next) {
    // At width 10 top is 512, so this matches only while next is 512, right after widening.
    const std::uint32_t top = std::uint32_t{1} << (width - 1);
    return next == top && (code & ~top) == EndCode;
  };

  struct Entry {
    std::uint32_t prefix;
    std::uint8_t byte;
  };
  const std::uint32_t codeCount = std::uint32_t{1} << maxWidth;
  std::vector<Entry> table(codeCount);
  const auto spell = [&](std::uint32_t code) {
    std::string backwards;
    while (code >= LiteralCount) {
      backwards += static_cast<char>(table[code].byte);
      code = table[code].prefix;
    }
    backwards += static_cast<char>(code);
    return std::string(backwards.rbegin(), backwards.rend());
  };

  std::uint32_t code = 0;
  if (get(MinCodeWidth, code) < MinCodeWidth || code != ClearCode) return std::nullopt;
  std::string out;
  for (;;) {  // one cycle
    int width = MinCodeWidth;
    std::uint32_t limit = std::uint32_t{1} << width;
    std::uint32_t next = FirstFreeCode;
    if (get(width, code) < width) return std::nullopt;
    if (code == EndCode) return out;
    if (code >= LiteralCount) return std::nullopt;
    std::uint32_t previous = code;
    std::string previousString(1, static_cast<char>(code));
    out += previousString;
    for (;;) {
      const int got = get(width, code);
      if (got < width) {
        if (got == width - 1 && narrowEnd(code, width, next)) return out;
        return std::nullopt;
      }
      if (code == ClearCode) break;
      if (code == EndCode || narrowEnd(code, width, next)) return out;
      // A code equal to next names the entry this step defines, hence the previous string plus its
      // own first byte. A full table accepts no data code, which also keeps table[next] in bounds.
      if (code > next || next == codeCount) return std::nullopt;
      std::string string = code < next ? spell(code) : previousString + previousString[0];
      out += string;
      table[next] = {previous, static_cast<std::uint8_t>(string[0])};
      ++next;
      previous = code;
      previousString = std::move(string);
      // Defining entry 511 makes next 512, so the following code is read with 10 bits.
      if (next >= limit && width < maxWidth) {
        ++width;
        limit <<= 1;
      }
    }
  }
}

}  // namespace fuzz_reference
