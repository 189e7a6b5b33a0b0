// CRC-32C: published check values, every way against a bit-at-a-time
// reference on every short length and alignment and against the tables
// across the block sizes of the interleaved streams and the steps of the
// folding, and extension piece by piece.
#include "container/crc32c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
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

template <Crc32cWay Way>
std::uint32_t by(std::uint32_t crc, const void* data, std::size_t size) {
  return crc32cWith(Way, crc, data, size);
}

// The ways this processor can run, and the dispatched one.
std::vector<Variant> variants() {
  std::vector<Variant> v{{"dispatched", extendCrc32c}, {"portable", by<Crc32cWay::Portable>}};
  if (crc32cAvailable(Crc32cWay::Instruction)) v.push_back({"instruction", by<Crc32cWay::Instruction>});
  if (crc32cAvailable(Crc32cWay::Folding)) v.push_back({"folding", by<Crc32cWay::Folding>});
  if (crc32cAvailable(Crc32cWay::WideFolding)) v.push_back({"wide folding", by<Crc32cWay::WideFolding>});
  return v;
}

// The ways that fold, which take another road from a few hundred bytes on.
std::vector<Variant> foldingVariants() {
  std::vector<Variant> v;
  for (const Variant& each : variants()) {
    if (std::string(each.name).find("folding") != std::string::npos) v.push_back(each);
  }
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

// The instruction joins eight streams per block, of 8 x 64, 8 x 512 and
// 8 x 4096 bytes, and takes what is left in a single stream; these lengths
// reach every kind of block, alone and in turn, with and without a rest, at
// every alignment.
TEST(Crc32c, InstructionAgreesWithPortableAcrossTheBlockSizes) {
  if (!crc32cAvailable(Crc32cWay::Instruction)) GTEST_SKIP() << "no CRC32 instruction on this processor";
  const auto crc = by<Crc32cWay::Instruction>;
  const auto portable = by<Crc32cWay::Portable>;
  const std::size_t lengths[] = {511,  512,  513,   519,   1024,  1031,  4095,  4096,  4097,
                                 4607, 4608, 32767, 32768, 32769, 37375, 37376, 40000, 1000003};
  const Bytes data = randomBytes(1000003 + 16, 2);
  for (std::size_t n : lengths) {
    for (std::size_t start = 0; start < 16; ++start) {
      const std::uint8_t* p = data.data() + start;
      ASSERT_EQ(crc(0x12345678, p, n), portable(0x12345678, p, n)) << "start " << start << " length " << n;
    }
  }
  // Every byte of a long buffer counts, whichever stream of which block
  // takes it.
  Bytes damaged(data.begin(), data.begin() + 40000);
  const std::uint32_t whole = crc(0, damaged.data(), damaged.size());
  for (std::size_t at : {0u, 4095u, 4096u, 28672u, 32767u, 32768u, 36864u, 37375u, 39935u, 39999u}) {
    damaged[at] ^= 0x01;
    EXPECT_NE(crc(0, damaged.data(), damaged.size()), whole) << "byte " << at;
    EXPECT_EQ(crc(0, damaged.data(), damaged.size()), portable(0, damaged.data(), damaged.size()))
        << "byte " << at;
    damaged[at] ^= 0x01;
  }
}

// The folding ways fold eight registers of 16 or 32 bytes at a time from a
// few hundred bytes on, after the bytes up to an aligned address, then fold
// the registers into one and take the rest by the instruction. Every length
// up to a few times the first fold's reach, from every start up to the
// alignment, meets each of those steps with every count of bytes left for
// the next one.
TEST(Crc32c, FoldingAgreesWithPortableOnEveryLengthAndAlignment) {
  const std::vector<Variant> folding = foldingVariants();
  if (folding.empty()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  const Bytes data = randomBytes(2048 + 32, 5);
  for (std::size_t start = 0; start < 32; ++start) {
    for (std::size_t n = 0; n <= 2048; ++n) {
      // The input ends where its buffer does, so that a read past it shows
      // in the sanitized build.
      const Bytes input(data.begin(), data.begin() + static_cast<long>(start + n));
      const std::uint8_t* p = input.data() + start;
      const std::uint32_t want = crc32cWith(Crc32cWay::Portable, 0xE3069283u, p, n);
      for (const Variant& v : folding) {
        ASSERT_EQ(v.crc(0xE3069283u, p, n), want) << v.name << " start " << start << " length " << n;
      }
    }
  }
}

// From 12 KiB on the folding ways take stretches of 12288 bytes, folding
// part of each while the instruction takes the rest on four streams, then
// fold what is left. Lengths around one and two stretches, inputs as the
// pipelines give them (a block, a block and a bit) and odd ones, from every
// start; every byte counts, whichever register takes it, and a flipped bit
// anywhere changes the value as it does in the tables.
TEST(Crc32c, FoldingAgreesWithPortableOnLongInputs) {
  const std::vector<Variant> folding = foldingVariants();
  if (folding.empty()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  const std::size_t lengths[] = {12287, 12288, 12303,  12304,  12319,   12320,           12321,
                                 12543, 12544, 12800,  24575,  24576,   24607,           24608,
                                 40000, 65535, 524288, 524289, 1000003, 4 * 1048576 + 77};
  Bytes data = randomBytes(4 * 1048576 + 77 + 32, 6);
  const auto portable = by<Crc32cWay::Portable>;
  for (const Variant& v : folding) {
    for (std::size_t n : lengths) {
      for (std::size_t start = 0; start < 32; ++start) {
        // From the start's offset before the buffer's end.
        const std::uint8_t* p = data.data() + data.size() - n - start;
        ASSERT_EQ(v.crc(0x12345678, p, n), portable(0x12345678, p, n))
            << v.name << " start " << start << " length " << n;
      }
    }
    const std::size_t n = 524288 + 300;
    const std::uint32_t whole = v.crc(0, data.data(), n);
    for (std::size_t at :
         {0u, 3u, 15u, 16u, 255u, 256u, 4099u, 8191u, 8192u, 9216u, 12287u, 262143u, 524287u, 524288u, 524587u}) {
      for (const int bit : {0x01, 0x80}) {
        data[at] = static_cast<std::uint8_t>(data[at] ^ bit);
        const std::uint32_t damaged = v.crc(0, data.data(), n);
        EXPECT_NE(damaged, whole) << v.name << " byte " << at;
        EXPECT_EQ(damaged, portable(0, data.data(), n)) << v.name << " byte " << at;
        data[at] = static_cast<std::uint8_t>(data[at] ^ bit);
      }
    }
  }
}

TEST(Crc32c, ExtendingPieceByPieceEqualsTheWhole) {
  const Bytes data = randomBytes(100000, 3);
  for (const Variant& v : variants()) {
    const std::uint32_t whole = v.crc(0, data.data(), data.size());
    ASSERT_EQ(whole, crc32cWith(Crc32cWay::Portable, 0, data.data(), data.size())) << v.name;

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

TEST(Crc32c, PartsTakenApartCombineIntoTheWhole) {
  const Bytes data = randomBytes(100000, 5);
  const std::uint32_t whole = extendCrc32c(0, data.data(), data.size());
  for (std::size_t split : {0u, 1u, 3u, 4096u, 65537u, 99999u, 100000u}) {
    const std::uint32_t front = extendCrc32c(0, data.data(), split);
    const std::uint32_t back = extendCrc32c(0, data.data() + split, data.size() - split);
    EXPECT_EQ(combineCrc32c(front, back, data.size() - split), whole) << "split " << split;
  }
  // A first part that is itself an extension of a start value, as a check
  // that begins with the PackFlag's byte, then three parts after it.
  const std::uint32_t start = extendCrc32c(0, "1", 1);
  std::uint32_t combined = extendCrc32c(start, data.data(), 30000);
  for (const auto& [at, n] : {std::pair{30000u, 50000u}, std::pair{80000u, 0u}, std::pair{80000u, 20000u}})
    combined = combineCrc32c(combined, extendCrc32c(0, data.data() + at, n), n);
  EXPECT_EQ(combined, extendCrc32c(start, data.data(), data.size()));
  // A second part past 4 GiB, whose length a 32-bit count would wrap to 3:
  // zero bytes, taken a mebibyte at a time.
  const Bytes zeros(std::size_t{1} << 20, 0);
  const std::uint64_t length = (std::uint64_t{1} << 32) + 3;
  std::uint32_t followed = whole;
  std::uint32_t alone = 0;
  for (std::uint64_t at = 0; at < length; at += zeros.size()) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), length - at));
    followed = extendCrc32c(followed, zeros.data(), n);
    alone = extendCrc32c(alone, zeros.data(), n);
  }
  EXPECT_EQ(combineCrc32c(whole, alone, length), followed);
}

}  // namespace
}  // namespace container
