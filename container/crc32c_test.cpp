// CRC-32C: published check values, both variants against a bit-at-a-time
// reference and each other on every short length and alignment and across
// the block sizes of the interleaved streams, and extension piece by piece.
#include "container/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_support/data.h"

namespace container {
namespace {

using Bytes = std::vector<std::uint8_t>;
using CrcFunction = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

// The definition itself, one bit at a time, sharing nothing with the code
// under test.
std::uint32_t referenceCrc32c(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  std::uint32_t r = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    r ^= p[i];
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (0x82F63B78u & (0u - (r & 1u)));
  }
  return ~r;
}

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
  const std::string bytes = test_support::randomBytes(n, seed);
  return Bytes(bytes.begin(), bytes.end());
}

struct Variant {
  const char* name;
  CrcFunction crc;
};

// The variants this processor can run.
std::vector<Variant> variants() {
  std::vector<Variant> v{{"dispatched", extendCrc32c}, {"portable", crc32cPortable}};
  if (crc32cHardwareAvailable()) v.push_back({"hardware", crc32cHardware});
  return v;
}

TEST(Crc32c, PublishedCheckValues) {
  Bytes increasing(32);
  Bytes decreasing(32);
  for (std::size_t i = 0; i < 32; ++i) {
    increasing[i] = static_cast<std::uint8_t>(i);
    decreasing[i] = static_cast<std::uint8_t>(31 - i);
  }
  // The iSCSI read command of RFC 3720, B.4.
  const Bytes readCommand = {0x01, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
                             0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18, 0x28, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::string nine = "123456789";
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"empty", {}, 0x00000000},
      {"123456789", Bytes(nine.begin(), nine.end()), 0xE3069283},
      {"32 zero bytes", Bytes(32, 0x00), 0x8A9136AA},
      {"32 bytes 0xFF", Bytes(32, 0xFF), 0x62A8AB43},
      {"0 to 31", increasing, 0x46DD794E},
      {"31 to 0", decreasing, 0x113FDB5C},
      {"read command", readCommand, 0xD9963A56},
  };
  for (const Variant& v : variants()) {
    for (const Case& c : cases) {
      EXPECT_EQ(v.crc(0, c.bytes.data(), c.bytes.size()), c.crc) << v.name << ": " << c.what;
      EXPECT_EQ(referenceCrc32c(0, c.bytes.data(), c.bytes.size()), c.crc) << "reference: " << c.what;
    }
  }
}

TEST(Crc32c, VariantsAgreeWithTheReferenceOnEveryShortLengthAndAlignment) {
  const Bytes data = randomBytes(300 + 16, 1);
  for (const Variant& v : variants()) {
    for (std::size_t start = 0; start < 16; ++start) {
      for (std::size_t n = 0; n <= 300; ++n) {
        for (std::uint32_t initial : {0u, 0xE3069283u}) {
          const std::uint8_t* p = data.data() + start;
          ASSERT_EQ(v.crc(initial, p, n), referenceCrc32c(initial, p, n))
              << v.name << " start " << start << " length " << n << " initial " << initial;
        }
      }
    }
  }
}

// The hardware variant joins eight streams per block, of 8 x 64, 8 x 512 and
// 8 x 4096 bytes, and takes what is left in a single stream; these lengths
// reach every kind of block, alone and in turn, with and without a rest, at
// every alignment.
TEST(Crc32c, HardwareAgreesWithPortableAcrossTheBlockSizes) {
  if (!crc32cHardwareAvailable()) GTEST_SKIP() << "no CRC32 instruction on this processor";
  const std::size_t lengths[] = {511,  512,  513,   519,   1024,  1031,  4095,  4096,  4097,
                                 4607, 4608, 32767, 32768, 32769, 37375, 37376, 40000, 1000003};
  const Bytes data = randomBytes(1000003 + 16, 2);
  for (std::size_t n : lengths) {
    for (std::size_t start = 0; start < 16; ++start) {
      const std::uint8_t* p = data.data() + start;
      ASSERT_EQ(crc32cHardware(0x12345678, p, n), crc32cPortable(0x12345678, p, n))
          << "start " << start << " length " << n;
    }
  }
  // Every byte of a long buffer counts, whichever stream of which block
  // takes it.
  Bytes damaged(data.begin(), data.begin() + 40000);
  const std::uint32_t whole = crc32cHardware(0, damaged.data(), damaged.size());
  for (std::size_t at : {0u, 4095u, 4096u, 28672u, 32767u, 32768u, 36864u, 37375u, 39935u, 39999u}) {
    damaged[at] ^= 0x01;
    EXPECT_NE(crc32cHardware(0, damaged.data(), damaged.size()), whole) << "byte " << at;
    EXPECT_EQ(crc32cHardware(0, damaged.data(), damaged.size()), crc32cPortable(0, damaged.data(), damaged.size()))
        << "byte " << at;
    damaged[at] ^= 0x01;
  }
}

TEST(Crc32c, ExtendingPieceByPieceEqualsTheWhole) {
  const Bytes data = randomBytes(100000, 3);
  for (const Variant& v : variants()) {
    const std::uint32_t whole = v.crc(0, data.data(), data.size());
    ASSERT_EQ(whole, crc32cPortable(0, data.data(), data.size())) << v.name;

    for (std::size_t split : {0u, 1u, 7u, 8u, 513u, 32769u, 99999u, 100000u}) {
      const std::uint32_t front = v.crc(0, data.data(), split);
      EXPECT_EQ(v.crc(front, data.data() + split, data.size() - split), whole) << v.name << " split " << split;
    }

    // Pieces of every size from 0 up, as a pipeline's blocks would come.
    std::mt19937 generator(4);
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t n = std::min<std::size_t>(generator() % 30000, data.size() - at);
      crc = v.crc(crc, data.data() + at, n);
      at += n;
    }
    EXPECT_EQ(crc, whole) << v.name;
    EXPECT_EQ(v.crc(whole, nullptr, 0), whole) << v.name;
  }
}

}  // namespace
}  // namespace container
