// The key bytes: never 255, every other value equally likely, fresh each call.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace platform {
namespace {

TEST(RandomKeyBytes, AreUniformOverZeroTo254) {
  // 2000 expected per value. A draw modulo 255 would give 0 about 4000, and
  // a draw that lets 255 through would show it at once.
  constexpr std::size_t Values = 255;
  constexpr std::size_t Expected = 2000;
  std::vector<std::uint8_t> bytes(Values * Expected);
  fillRandomKeyBytes(bytes);

  std::array<std::size_t, 256> counts{};
  for (std::uint8_t b : bytes) ++counts[b];
  EXPECT_EQ(counts[255], 0u);

  double chiSquare = 0;
  for (std::size_t v = 0; v < Values; ++v) {
    ASSERT_GT(counts[v], 0u) << "value " << v << " never drawn";
    const double d = static_cast<double>(counts[v]) - Expected;
    chiSquare += d * d / Expected;
  }
  // 254 degrees of freedom: mean 254, standard deviation about 22.5. The
  // bound lies far out, so a sound source fails it less than once in 10^9 runs.
  EXPECT_LT(chiSquare, 450.0);
}

TEST(RandomKeyBytes, DifferFromCallToCallAndFillOddSizes) {
  for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 3750u}) {
    std::vector<std::uint8_t> first(size, 255), second(size, 255);
    fillRandomKeyBytes(first);
    fillRandomKeyBytes(second);
    for (std::uint8_t b : first) ASSERT_NE(b, 255) << "size " << size;
    if (size >= 256) {
      EXPECT_NE(first, second) << "size " << size;
    }
  }
}

}  // namespace
}  // namespace platform
