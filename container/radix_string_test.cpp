// The radix-string routines behind the scrambler, odd inputs included.
#include "container/radix_string.h"

#include <gtest/gtest.h>

#include <string>

namespace container::radix {
namespace {

std::string zeros(std::size_t n) { return std::string(n, '0'); }

TEST(ByteXor, EqualsXorForAllPairs) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      ASSERT_EQ(byteXor(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)), a ^ b)
          << "a=" << a << " b=" << b;
    }
  }
}

TEST(ToRadixString, Cases) {
  struct Case {
    std::int32_t value;
    int base;
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {5, 2, 28, zeros(25) + "101"},
      {0, 10, 9, zeros(9)},
      {-7, 10, 3, "000"},  // zero and below: width zeros
      {255, 16, 1, "FF"},  // more digits than the width: all of them
      {255, 16, 2, "FF"},
      {2147483647, 2, 28, std::string(31, '1')},
      {-2147483647 - 1, 2, 28, zeros(28)},
      {3054, 16, 6, "000BEE"},
      {35, 3, 1, "1022"},
  };
  for (const Case& c : cases) {
    std::string text = "old";
    toRadixString(c.value, static_cast<std::uint8_t>(c.base), static_cast<std::uint8_t>(c.width), text);
    EXPECT_EQ(text, c.expected) << c.value << " base " << c.base << " width " << c.width;
  }
}

TEST(ToRadixString, WidthZeroOrBaseOutsideTwoToSixteenLeavesTheText) {
  struct Case {
    int base;
    int width;
  };
  for (const Case c : {Case{10, 0}, Case{0, 9}, Case{1, 9}, Case{17, 9}, Case{255, 28}}) {
    std::string text = "as it was";
    toRadixString(42, static_cast<std::uint8_t>(c.base), static_cast<std::uint8_t>(c.width), text);
    EXPECT_EQ(text, "as it was") << "base " << c.base << " width " << c.width;
  }
}

TEST(FromRadixString, Cases) {
  struct Case {
    std::string text;
    int base;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"ff", 16, 255},  // lower case counts as upper case
      {"FF", 16, 255},
      {"101", 2, 5},
      {"", 2, 0},
      {"0007", 10, 7},
      {"2", 2, 2},     // a digit at or above the base is taken as it is
      {"19", 8, 17},   // 1 x 8 + 9
      {"G", 16, -1},   // outside the alphabet: -1
      {"1 ", 10, 9},   // 1 x 10 - 1
      {"-5", 10, -5},  // '-' is -1 in the tens: -10 + 5
      {std::string(28, '1'), 2, (1 << 28) - 1},
      {std::string(31, '1'), 2, 2147483647},
      {"1" + zeros(31), 2, -2147483647 - 1},  // the sum wraps in 32 bits
      {"1" + zeros(32), 2, 0},
      {"7", 0, 7},  // base 0: only the last digit has weight 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fromRadixString(c.text, static_cast<std::int16_t>(c.base)), c.expected)
        << "'" << c.text << "' base " << c.base;
  }
}

TEST(FromRadixString, TermsBeyondThirtyTwoBitsWrap) {
  // Weights far beyond 32 bits, even beyond a double, must not reach an
  // undefined conversion. Sixteen to the 8th and up vanish modulo 2^32, so 255
  // times 'F' sums to 2^32 - 1; a weight too large for a double counts as 0.
  EXPECT_EQ(fromRadixString(std::string(255, 'F'), 16), -1);
  EXPECT_EQ(fromRadixString("1" + zeros(254), 2), 0);
  EXPECT_EQ(fromRadixString("1" + zeros(200) + "3", 32767), 3);
}

TEST(ToBinaryAndDecimal, Cases) {
  struct Case {
    std::string text;
    std::string binary28;
    std::string decimal9;
  };
  const Case cases[] = {
      {"0007", zeros(25) + "111", zeros(8) + "7"},
      {"b101", zeros(25) + "101", zeros(8) + "5"},
      {"B101", zeros(25) + "101", zeros(8) + "5"},
      {"255", zeros(20) + "11111111", "000000255"},
      {"0", zeros(28), zeros(9)},
      {"2147483647", std::string(31, '1'), "2147483647"},
      {"2147483648", zeros(28), zeros(9)},  // beyond 32 bits: a failed read, 0
      {"12x", zeros(28), zeros(9)},         // a failed read is not reported
      {"b", zeros(28), zeros(9)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toBinary28(c.text), c.binary28) << c.text;
    EXPECT_EQ(toDecimal9(c.text), c.decimal9) << c.text;
  }
}

TEST(BinaryStringXor, Cases) {
  const std::string a = zeros(14) + std::string(14, '1');
  const std::string b = std::string(7, '1') + zeros(14) + std::string(7, '1');
  struct Case {
    std::string a;
    std::string b;
    std::string expected;
  };
  const Case cases[] = {
      {a, b, std::string(7, '1') + std::string(7, '0') + std::string(7, '1') + std::string(7, '0')},
      {a, a, zeros(28)},
      // a space or any other character on either side keeps the space
      {"0 11" + zeros(24), "1101" + zeros(24), "1 10" + zeros(24)},
      {"0211" + zeros(24), "1101" + zeros(24), "1 10" + zeros(24)},
      // shorter inputs leave the rest as spaces
      {"101", "011", "110" + std::string(25, ' ')},
      {"", zeros(28), std::string(28, ' ')},
      // the 29th and 30th characters have nowhere to go
      {zeros(30), "1" + zeros(27) + "11", "1" + zeros(27)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(binaryStringXor(c.a, c.b), c.expected) << "'" << c.a << "' '" << c.b << "'";
  }
}

}  // namespace
}  // namespace container::radix
