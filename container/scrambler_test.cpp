// The header scrambler: what it stores, and that the reader undoes it.
#include "container/scrambler.h"

#include <gtest/gtest.h>

#include "container/container_format.h"

namespace container {
namespace {

// The scrambler depends on the position modulo 256 only (tested below), so
// 256 positions from the first scrambled one stand for all of them.
TEST(Scrambler, RoundTripsEveryByteAtEveryPosition) {
  for (int p = ContainerHeader::FirstScrambledPosition; p < ContainerHeader::FirstScrambledPosition + 256; ++p) {
    const auto position = static_cast<std::uint16_t>(p);
    for (int b = 0; b < 256; ++b) {
      const auto plain = static_cast<std::uint8_t>(b);
      ASSERT_EQ(unscrambleHeaderByte(scrambleHeaderByte(plain, position), position), plain)
          << "byte " << b << " at " << p;
    }
  }
}

TEST(Scrambler, AddsThePositionThenXorsTheThreeMasks) {
  // Written out independently, so that a writer and a reader that agree with
  // each other but not with the stored format still fail here.
  const std::uint8_t masks = HeaderMaskA ^ HeaderMaskB ^ HeaderMaskC;
  for (int p : {1, 11, 37, 255, 256, 257, 302, 7811, 10000, 65535}) {
    for (int b = 0; b < 256; ++b) {
      const auto expected = static_cast<std::uint8_t>(((b + p) & 0xFF) ^ masks);
      ASSERT_EQ(scrambleHeaderByte(static_cast<std::uint8_t>(b), static_cast<std::uint16_t>(p)), expected)
          << "byte " << b << " at " << p;
    }
  }
}

TEST(Scrambler, DependsOnThePositionModulo256Only) {
  int differentElsewhere = 0;
  for (int p = 11; p < 2000; ++p) {
    for (int b = 0; b < 256; b += 17) {
      const auto byte = static_cast<std::uint8_t>(b);
      const auto here = static_cast<std::uint16_t>(p);
      EXPECT_EQ(scrambleHeaderByte(byte, here), scrambleHeaderByte(byte, static_cast<std::uint16_t>(p + 256)));
      if (unscrambleHeaderByte(scrambleHeaderByte(byte, here), static_cast<std::uint16_t>(p + 1)) != byte) {
        ++differentElsewhere;
      }
    }
  }
  // Unscrambling at a neighbouring position never gives the byte back.
  EXPECT_EQ(differentElsewhere, (2000 - 11) * 16);
}

}  // namespace
}  // namespace container
