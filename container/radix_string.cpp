#include "container/radix_string.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace container::radix {

namespace {

constexpr std::string_view DigitAlphabet = "0123456789ABCDEF";
constexpr std::size_t BinaryXorWidth = 28;
// Characters of each input that binaryStringXor looks at; the two beyond its
// 28-character result have nowhere to go.
constexpr std::size_t BinaryXorScanLength = 30;

char upperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The place of `c` in the alphabet, -1 when it is not in it.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBinaryDigit(char c) { return c == '0' || c == '1'; }

// The text read as a signed 32-bit decimal number: digits only, at most
// 2^31 - 1; anything else is a failed read, which gives 0 unreported.
std::int32_t readDecimal(std::string_view text) {
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::int32_t>(value);
}

// The value that toBinary28 and toDecimal9 convert.
std::int32_t valueOfText(std::string_view text) {
  if (text.empty()) return 0;  // no first character: outside what callers pass
  const char first = upperCase(text.front());
  if (first >= '0' && first <= '9') return readDecimal(text);
  if (first == 'B') return fromRadixString(text.substr(1), 2);
  return 0;  // outside what callers pass
}

// An integral double taken modulo 2^32, as a 32-bit sum of such terms would
// wrap. Only texts far longer than any caller passes get here with terms
// beyond 32 bits; a term too large for a double counts as 0, which is what
// any power of 2 at or above 2^32 gives modulo 2^32.
std::uint32_t wrapTo32Bits(double value) {
  if (value > -2147483648.0 && value < 2147483648.0) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));  // the usual case
  }
  if (!std::isfinite(value)) return 0;
  constexpr double Modulus = 4294967296.0;
  double rest = std::fmod(value, Modulus);  // exact for doubles
  if (rest < 0) rest += Modulus;
  return static_cast<std::uint32_t>(rest);
}

}  // namespace

std::uint8_t byteXor(std::uint8_t a, std::uint8_t b) {
  const std::string binaryA = toBinary28(std::to_string(a));
  const std::string binaryB = toBinary28(std::to_string(b));
  const std::string decimal = toDecimal9("b" + binaryStringXor(binaryB, binaryA));
  return static_cast<std::uint8_t>(readDecimal(decimal) & 0xFF);
}

std::string binaryStringXor(std::string_view a, std::string_view b) {
  std::string result(BinaryXorWidth, ' ');
  for (std::size_t i = 0; i < BinaryXorScanLength; ++i) {
    if (i >= a.size() || i >= b.size() || i >= result.size()) continue;
    if (!isBinaryDigit(a[i]) || !isBinaryDigit(b[i])) continue;
    result[i] = a[i] == b[i] ? '0' : '1';
  }
  return result;
}

std::string toBinary28(std::string_view text) {
  std::string result;
  toRadixString(valueOfText(text), 2, 28, result);
  return result;
}

std::string toDecimal9(std::string_view text) {
  std::string result;
  toRadixString(valueOfText(text), 10, 9, result);
  return result;
}

void toRadixString(std::int32_t value, std::uint8_t base, std::uint8_t width, std::string& text) {
  if (width == 0 || base < 2 || base > 16) return;
  // Collected least significant first, then turned around. A positive
  // 32-bit value has at most 31 digits in base 2.
  char digits[32];
  std::size_t count = 0;
  while (value > 0) {
    digits[count++] = DigitAlphabet[static_cast<std::size_t>(value % base)];
    value /= base;
  }
  const std::size_t padding = count < width ? width - count : 0;
  text.assign(padding, '0');
  text.append(std::reverse_iterator(digits + count), std::reverse_iterator(digits + 0));
}

std::int32_t fromRadixString(std::string_view text, std::int16_t base) {
  // weight is base to the power i, by repeated multiplication in floating
  // point, as the format's routine computed it: the value is the same to the
  // last bit.
  std::uint32_t total = 0;
  double weight = 1.0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0) weight = i == 1 ? static_cast<double>(base) : weight * base;
    const char c = upperCase(text[text.size() - 1 - i]);
    const double digit = digitValue(c);
    total += wrapTo32Bits(digit * std::trunc(weight));
  }
  return static_cast<std::int32_t>(total);
}

}  // namespace container::radix
