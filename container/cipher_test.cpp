// The key stream cipher, driven the way the pipelines drive it: blocks of
// DataBlockSize bytes, keyIndex set to 0 once, one more call after the last
// full block.
#include "container/cipher.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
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
