#include "container/cipher.h"

#include <cstdint>
#include <stdexcept>

#include "container/container_format.h"

namespace container {

namespace {

// A header that is damaged can carry any depth; with 0 the index would never
// wrap and would run past the key table, so the cipher refuses to start.
std::uint32_t checkedDepth(const quox::RunState& state) {
  if (state.keyDepth < ContainerHeader::MinKeyDepth || state.keyDepth > ContainerHeader::MaxKeyDepth) {
    throw std::logic_error("cipher started with a key depth outside 1 to 3750");
  }
  const auto depth = static_cast<std::uint32_t>(state.keyDepth);
  if (state.keyIndex >= depth) throw std::logic_error("cipher started with a key index past the key depth");
  return depth;
}

template <typename Transform>
void cipherBlock(quox::RunState& state, Transform transform) {
  const std::uint32_t depth = checkedDepth(state);
  std::uint32_t index = state.keyIndex;
  for (std::uint8_t& b : state.dataBlock) {
    ++index;
    b = transform(b, state.keyTable1[index - 1]);
    if (index == depth) index = 0;
  }
  state.keyIndex = index;
}

}  // namespace

void encipherBlock(quox::RunState& state) {
  cipherBlock(state, [](std::uint8_t b, std::uint8_t k) {
    return static_cast<std::uint8_t>(k + (b ^ k));
  });
}

void decipherBlock(quox::RunState& state) {
  cipherBlock(state, [](std::uint8_t b, std::uint8_t k) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(b - k) ^ k);
  });
}

}  // namespace container
