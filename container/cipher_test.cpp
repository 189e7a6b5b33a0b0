// The key stream cipher, driven the way the pipelines drive it: blocks of
// DataBlockSize bytes, keyIndex set to 0 once, one more call after the last
// full block.
#include "container/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace container {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Moves `payload` through the DataBlock block by block as a pipeline does: a
// short read leaves the rest of the block as it was, and the loop ends after
// the read that delivers nothing.
Bytes runThroughBlocks(CodingState& state, const Bytes& payload, void (*cipher)(CodingState&)) {
  Bytes out;
  std::size_t at = 0;
  state.keyIndex = 0;
  std::size_t count = 0;
  do {
    count = std::min(container::DataBlockSize, payload.size() - at);
    std::copy_n(payload.begin() + static_cast<long>(at), count, state.dataBlock.begin());
    at += count;
    cipher(state);
    out.insert(out.end(), state.dataBlock.begin(), state.dataBlock.begin() + static_cast<long>(count));
  } while (count != 0);
  return out;
}

std::unique_ptr<CodingState> stateWithKeys(std::int32_t depth) {
  auto state = std::make_unique<CodingState>();
  state->keyDepth = depth;
  // Neighbouring key bytes differ, so a byte ciphered with the wrong one shows.
  for (std::size_t i = 0; i < container::KeyTableSize; ++i) {
    state->keyTable1[i] = static_cast<std::uint8_t>(i * 37 + 11);
    state->keyTable2[i] = static_cast<std::uint8_t>(~state->keyTable1[i]);  // never used
  }
  return state;
}

TEST(Cipher, RoundTripsAndUsesKeyByteNModDepthAcrossBlocks) {
  std::mt19937 random(4);
  constexpr std::size_t Block = container::DataBlockSize;
  // The edges of the blocks of today and of the 40000-byte blocks of earlier
  // builds, whose files must read the same.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{39999}, std::size_t{40000},
                           std::size_t{40001}, std::size_t{80000}, Block - 1, Block, Block + 1, 2 * Block}) {
    Bytes payload(size);
    for (auto& b : payload) b = static_cast<std::uint8_t>(random());
    for (std::int32_t depth : {1, 7, 3750}) {
      auto state = stateWithKeys(depth);
      state->dataBlock.fill(0x99);  // what a short read leaves behind
      const Bytes ciphered = runThroughBlocks(*state, payload, encipherBlock);
      ASSERT_EQ(ciphered.size(), size);
      for (std::size_t n = 0; n < size; ++n) {
        const std::uint8_t k = state->keyTable1[n % static_cast<std::size_t>(depth)];
        ASSERT_EQ(ciphered[n], static_cast<std::uint8_t>((payload[n] ^ k) + k))
            << "byte " << n + 1 << " of " << size << ", depth " << depth;
      }
      EXPECT_EQ(runThroughBlocks(*state, ciphered, decipherBlock), payload) << size << " " << depth;
    }
  }
}

// Byte 40001 takes key byte 2501 at depth 3750, as it did when a block was
// 40000 bytes; the byte after today's first block takes key byte
// (DataBlockSize mod 3750) + 1, in the middle of the key.
TEST(Cipher, TheKeyRunsOnAcrossABlockEdgeInsideTheKey) {
  auto state = stateWithKeys(3750);
  Bytes payload(container::DataBlockSize + 1, 0);
  const Bytes ciphered = runThroughBlocks(*state, payload, encipherBlock);
  struct Case {
    std::size_t byte;      // from 1
    std::size_t keyIndex;  // of the key byte it takes, from 0
  };
  for (const Case c : {Case{40001, 2500}, Case{container::DataBlockSize + 1, container::DataBlockSize % 3750}}) {
    ASSERT_NE(c.keyIndex, 0u) << c.byte;
    const std::uint8_t k = state->keyTable1[c.keyIndex];
    ASSERT_NE(k, state->keyTable1[0]);
    EXPECT_EQ(ciphered[c.byte - 1], static_cast<std::uint8_t>(k + k)) << c.byte;  // (0 XOR k) + k
  }
  // After one full block of all its positions the index stands at the
  // block size mod 3750.
  state->keyIndex = 0;
  encipherBlock(*state);
  EXPECT_EQ(state->keyIndex, container::DataBlockSize % 3750);
}

TEST(Cipher, KeyByteZeroLeavesEveryByteAsItIs) {
  auto state = stateWithKeys(1);
  state->keyTable1[0] = 0;
  Bytes payload(256);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(runThroughBlocks(*state, payload, encipherBlock), payload);
  EXPECT_EQ(runThroughBlocks(*state, payload, decipherBlock), payload);
}

// The rule itself, one byte at a time, sharing nothing with the code under
// test: the index advances, the byte takes that key byte, the index wraps
// after the depth.
void referenceCipher(bool encipher, const CodingState& state, std::uint32_t& index, std::uint8_t* data,
                     std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    ++index;
    const std::uint8_t k = state.keyTable1[index - 1];
    data[i] =
        encipher ? static_cast<std::uint8_t>(k + (data[i] ^ k)) : static_cast<std::uint8_t>((data[i] - k) ^ k);
    if (index == static_cast<std::uint32_t>(state.keyDepth)) index = 0;
  }
}

struct Loop {
  const char* name;
  CipherLoop loop;
};

// The loops this processor can run.
std::vector<Loop> loops() {
  std::vector<Loop> all;
  for (const Loop& l :
       {Loop{"bytes", CipherLoop::Bytes}, Loop{"SSE2", CipherLoop::Sse2}, Loop{"AVX2", CipherLoop::Avx2}}) {
    if (cipherLoopAvailable(l.loop)) all.push_back(l);
  }
  return all;
}

// Every loop against the rule, from starts at either end and in the middle
// of the key, on lengths that end inside the first pass through the key,
// at its end and after it, around the vector widths and the stretches of
// whole passes in which the key is laid out (about 8 KiB), and up to a few
// blocks; the index after, and the bytes on either side left alone.
TEST(Cipher, EveryLoopGivesTheBytesOfTheRuleAtEveryDepthAndStart) {
  constexpr std::size_t Block = container::DataBlockSize;
  constexpr std::size_t Guard = 64;
  std::mt19937 random(7);
  Bytes plain(2 * Block + 3 + 2 * Guard);
  for (auto& b : plain) b = static_cast<std::uint8_t>(random());
  for (const std::int32_t depth : {1, 2, 3, 7, 100, 255, 2049, 2731, 3750}) {
    auto state = stateWithKeys(depth);
    const auto d = static_cast<std::uint32_t>(depth);
    for (const std::uint32_t start : std::set<std::uint32_t>{0, std::min(1u, d - 1), d / 2, d - 1}) {
      std::vector<std::size_t> lengths = {0,     1,     15,    16,        17,    31,        32,
                                          33,    127,   128,   129,       8191,  8192,      8193,
                                          11250, 11251, 40000, Block - 1, Block, Block + 1, 2 * Block + 3};
      for (const std::size_t around : {d - start, 8192 / d * d, (8192 + d - 1) / d * d + d - start}) {
        for (const std::size_t n : {around - 1, around, around + 1}) lengths.push_back(n);
      }
      for (const std::size_t n : lengths) {
        for (const bool encipher : {true, false}) {
          Bytes want(plain.begin(), plain.begin() + static_cast<long>(n + 2 * Guard));
          std::uint32_t wantIndex = start;
          referenceCipher(encipher, *state, wantIndex, want.data() + Guard, n);
          for (const Loop& l : loops()) {
            Bytes got(plain.begin(), plain.begin() + static_cast<long>(n + 2 * Guard));
            state->keyIndex = start;
            const std::span<std::uint8_t> span(got.data() + Guard, n);
            if (encipher) {
              encipherWith(l.loop, *state, span);
            } else {
              decipherWith(l.loop, *state, span);
            }
            const std::string what = std::string(l.name) + (encipher ? " encipher" : " decipher") + ", depth " +
                                     std::to_string(depth) + ", start " + std::to_string(start) + ", length " +
                                     std::to_string(n);
            ASSERT_EQ(got, want) << what;
            ASSERT_EQ(state->keyIndex, wantIndex) << what;
          }
        }
      }
    }
  }
}

// A payload ciphered in pieces of any lengths, by any loop, is ciphered as
// it is in one piece: the index runs on.
TEST(Cipher, PiecesOfAnyLengthsGiveTheWhole) {
  std::mt19937 random(8);
  Bytes payload(300000);
  for (auto& b : payload) b = static_cast<std::uint8_t>(random());
  for (const std::int32_t depth : {1, 100, 3750}) {
    auto state = stateWithKeys(depth);
    Bytes whole = payload;
    state->keyIndex = 0;
    encipher(*state, whole);
    const std::uint32_t indexAfter = state->keyIndex;
    for (const Loop& l : loops()) {
      Bytes pieces = payload;
      state->keyIndex = 0;
      for (std::size_t at = 0; at < pieces.size();) {
        const std::size_t n = std::min<std::size_t>(random() % 20000, pieces.size() - at);
        encipherWith(l.loop, *state, std::span<std::uint8_t>(pieces.data() + at, n));
        at += n;
      }
      EXPECT_EQ(pieces, whole) << l.name << " depth " << depth;
      EXPECT_EQ(state->keyIndex, indexAfter) << l.name << " depth " << depth;
      state->keyIndex = 0;
      for (std::size_t at = 0; at < pieces.size();) {
        const std::size_t n = std::min<std::size_t>(random() % 20000, pieces.size() - at);
        decipherWith(l.loop, *state, std::span<std::uint8_t>(pieces.data() + at, n));
        at += n;
      }
      EXPECT_EQ(pieces, payload) << l.name << " depth " << depth;
    }
  }
}

TEST(Cipher, PiecesCipheredApartAtTheirKeyIndexGiveTheWhole) {
  std::mt19937 random(9);
  Bytes payload(300000);
  for (auto& b : payload) b = static_cast<std::uint8_t>(random());
  for (const std::int32_t depth : {1, 77, 3750}) {
    auto state = stateWithKeys(depth);
    for (const std::uint32_t first : {0u, static_cast<std::uint32_t>(depth - 1)}) {
      Bytes whole = payload;
      state->keyIndex = first;
      encipher(*state, whole);
      const std::uint32_t indexAfter = state->keyIndex;
      // Pieces taken out of order, each from the index its offset gives;
      // the state's own index is not touched.
      const std::size_t cuts[] = {0, 131072, 131073, 262144, 300000};
      Bytes pieces = payload;
      state->keyIndex = first;
      for (std::size_t k = 4; k-- > 0;) {
        const std::span<std::uint8_t> piece(pieces.data() + cuts[k], cuts[k + 1] - cuts[k]);
        const auto index = static_cast<std::uint32_t>((first + cuts[k]) % static_cast<std::size_t>(depth));
        const std::uint32_t after = encipherAt(*state, index, piece);
        EXPECT_EQ(after, (first + cuts[k + 1]) % static_cast<std::size_t>(depth)) << depth << " piece " << k;
      }
      EXPECT_EQ(state->keyIndex, first);
      EXPECT_EQ(pieces, whole) << "depth " << depth << " from " << first;
      EXPECT_EQ(encipherAt(*state, first, {}), first);
      for (std::size_t k = 0; k < 4; ++k) {
        const std::span<std::uint8_t> piece(pieces.data() + cuts[k], cuts[k + 1] - cuts[k]);
        decipherAt(*state, static_cast<std::uint32_t>((first + cuts[k]) % static_cast<std::size_t>(depth)), piece);
      }
      EXPECT_EQ(pieces, payload) << "depth " << depth << " from " << first;
      EXPECT_EQ(indexAfter, (first + payload.size()) % static_cast<std::size_t>(depth));
    }
  }
}

TEST(Cipher, RefusesToStartOutsideTheKeyTable) {
  struct Case {
    std::int32_t depth;
    std::uint32_t keyIndex;
  };
  for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{3751, 0}, Case{5, 5}, Case{5, 9}}) {
    auto state = stateWithKeys(c.depth);
    state->keyIndex = c.keyIndex;
    EXPECT_DEATH(encipherBlock(*state), "assertion failed") << c.depth << " " << c.keyIndex;
    EXPECT_DEATH(decipherBlock(*state), "assertion failed") << c.depth << " " << c.keyIndex;
  }
}

}  // namespace
}  // namespace container
