#include "container/scrambler.h"
#include "platform/assert.h"

#include "container/container_format.h"
#include "container/radix_string.h"

namespace container {

// Masks A and C go through the radix-string XOR and B through the plain one;
// the stored format is defined by these steps, in this order.

std::uint8_t scrambleHeaderByte(std::uint8_t b, std::uint16_t p) {
  b = static_cast<std::uint8_t>(b + p);
  b = radix::byteXor(b, HeaderMaskA);
  b = static_cast<std::uint8_t>(b ^ HeaderMaskB);
  return radix::byteXor(b, HeaderMaskC);
}

std::uint8_t unscrambleHeaderByte(std::uint8_t b, std::uint16_t p) {
  b = radix::byteXor(b, HeaderMaskC);
  b = static_cast<std::uint8_t>(b ^ HeaderMaskB);
  b = radix::byteXor(b, HeaderMaskA);
  return static_cast<std::uint8_t>(b - p);
}

void unscrambleHeader(std::span<const std::uint8_t> stored, std::span<std::uint8_t> plain) {
  QUOX_ASSERT(plain.size() >= stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    plain[i] = unscrambleHeaderByte(stored[i], static_cast<std::uint16_t>(i + 1));
  }
}

}  // namespace container
