// The key stream cipher, driven the way the pipelines drive it: 40000-byte
// blocks, keyIndex set to 0 once, one more call after the last full block.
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
Bytes runThroughBlocks(quox::RunState& state, const Bytes& payload, void (*cipher)(quox::RunState&)) {
  Bytes out;
  std::size_t at = 0;
  state.keyIndex = 0;
  std::size_t count = 0;
  do {
    count = std::min(quox::DataBlockSize, payload.size() - at);
    std::copy_n(payload.begin() + static_cast<long>(at), count, state.dataBlock.begin());
    at += count;
    cipher(state);
    out.insert(out.end(), state.dataBlock.begin(), state.dataBlock.begin() + static_cast<long>(count));
  } while (count != 0);
  return out;
}

std::unique_ptr<quox::RunState> stateWithKeys(std::int32_t depth) {
  auto state = std::make_unique<quox::RunState>();
  state->keyDepth = depth;
  // Neighbouring key bytes differ, so a byte ciphered with the wrong one shows.
  for (std::size_t i = 0; i < quox::KeyTableSize; ++i) {
    state->keyTable1[i] = static_cast<std::uint8_t>(i * 37 + 11);
    state->keyTable2[i] = static_cast<std::uint8_t>(~state->keyTable1[i]);  // never used
  }
  return state;
}

TEST(Cipher, RoundTripsAndUsesKeyByteNModDepthAcrossBlocks) {
  std::mt19937 random(4);
  for (std::size_t size : {0u, 1u, 39999u, 40000u, 40001u, 80000u}) {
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

TEST(Cipher, Byte40001UsesKeyByte2501AtDepth3750) {
  auto state = stateWithKeys(3750);
  Bytes payload(40001, 0);
  const Bytes ciphered = runThroughBlocks(*state, payload, encipherBlock);
  const std::uint8_t k2501 = state->keyTable1[2500];
  ASSERT_NE(k2501, state->keyTable1[0]);
  EXPECT_EQ(ciphered[40000], static_cast<std::uint8_t>(k2501 + k2501));  // (0 XOR k) + k
  // The second block started inside the key: after one full block of all
  // 40000 positions the index stands at 40000 mod 3750.
  state->keyIndex = 0;
  encipherBlock(*state);
  EXPECT_EQ(state->keyIndex, 2500u);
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
    EXPECT_THROW(encipherBlock(*state), std::logic_error) << c.depth << " " << c.keyIndex;
    EXPECT_THROW(decipherBlock(*state), std::logic_error) << c.depth << " " << c.keyIndex;
  }
}

}  // namespace
}  // namespace container
