#include "container/cipher.h"
#include "platform/assert.h"

#include <algorithm>
#include <cstdint>

#include "container/container_format.h"

namespace container {

namespace {

// A header that is damaged can carry any depth; with 0 the index would never
// wrap and would run past the key table, so the cipher refuses to start.
std::uint32_t checkedDepth(const CodingState& state) {
  QUOX_ASSERT(state.keyDepth >= ContainerHeader::MinKeyDepth && state.keyDepth <= ContainerHeader::MaxKeyDepth);
  const auto depth = static_cast<std::uint32_t>(state.keyDepth);
  QUOX_ASSERT(state.keyIndex < depth);
  return depth;
}

// Walks the block in runs that each use a stretch of the key table without
// wrapping, so that the inner loop has no branch and the compiler can
// vectorise it. The result is the byte-by-byte rule: the byte after key
// byte keyIndex takes key byte keyIndex + 1, wrapping after keyDepth.
template <typename Transform>
void cipherBytes(CodingState& state, std::span<std::uint8_t> bytes, Transform transform) {
  const std::uint32_t depth = checkedDepth(state);
  std::uint32_t index = state.keyIndex;
  std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const std::size_t run = std::min<std::size_t>(left, depth - index);
    const std::uint8_t* key = state.keyTable1.data() + index;
    for (std::size_t i = 0; i < run; ++i) data[i] = transform(data[i], key[i]);
    data += run;
    left -= run;
    index += static_cast<std::uint32_t>(run);
    if (index == depth) index = 0;
  }
  state.keyIndex = index;
}

constexpr auto Encipher = [](std::uint8_t b, std::uint8_t k) { return static_cast<std::uint8_t>(k + (b ^ k)); };
constexpr auto Decipher = [](std::uint8_t b, std::uint8_t k) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(b - k) ^ k);
};

}  // namespace

void encipherBlock(CodingState& state) { cipherBytes(state, state.dataBlock, Encipher); }

void decipherBlock(CodingState& state) { cipherBytes(state, state.dataBlock, Decipher); }

void encipher(CodingState& state, std::span<std::uint8_t> data) { cipherBytes(state, data, Encipher); }

void decipher(CodingState& state, std::span<std::uint8_t> data) { cipherBytes(state, data, Decipher); }

}  // namespace container
