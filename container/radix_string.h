// The radix-string routines behind the header scrambler: numbers to digit
// texts and back, and an XOR of two binary digit texts.
//
// Only scrambler.cpp (and the tests) include this header; the rest of the
// program sees the scrambler alone. The digit alphabet is "0123456789ABCDEF"
// and a digit's value is its place in it. All routines are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace container::radix {

// a XOR b, computed through toBinary28, binaryStringXor and toDecimal9.
std::uint8_t byteXor(std::uint8_t a, std::uint8_t b);

// 28 characters: position i (1 to 28) is '0' where the i-th characters of a
// and b are equal binary digits, '1' where they are different binary digits,
// and a space where either text is too short or holds anything else there.
std::string binaryStringXor(std::string_view a, std::string_view b);

// The value of `text` as 28 binary digits (toRadixString(value, 2, 28)).
// A text starting with a digit is read as a signed 32-bit decimal number,
// giving 0 when the read fails; one starting with 'B' or 'b' is the rest read
// by fromRadixString in base 2. Any other text gives the value 0.
std::string toBinary28(std::string_view text);

// Like toBinary28, giving toRadixString(value, 10, 9).
std::string toDecimal9(std::string_view text);

// Sets `text` to the digits of `value` in `base`, most significant first,
// with '0' in front up to `width` characters. A value of 0 or less gives
// `width` zeros; one needing more digits than `width` gives all of them.
// With a width of 0, or a base outside 2 to 16, `text` stays as it was.
void toRadixString(std::int32_t value, std::uint8_t base, std::uint8_t width, std::string& text);

// The sum over the characters of `text`, the last weighted 1, the one before
// it `base`, and so on, of their digit values. Lower case counts as upper
// case, a digit at or above the base is taken as it is, a character outside
// the alphabet counts as -1. The sum wraps in 32 bits. The empty text gives 0.
std::int32_t fromRadixString(std::string_view text, std::int16_t base);

}  // namespace container::radix
