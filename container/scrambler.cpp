#include "container/scrambler.h"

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

}  // namespace container
