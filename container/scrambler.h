// The header scrambler: every header byte from position 11 on is stored as a
// transform of the byte and its 1-based position, so that names, password,
// lengths and key bytes never appear in the file as written.
#pragma once

#include <cstdint>
#include <span>

namespace container {

// The stored form of plain byte `b` at header position `p`: b + p (mod 256),
// then the three header masks. Only the low 8 bits of `p` matter, so
// positions 256 apart scramble alike.
std::uint8_t scrambleHeaderByte(std::uint8_t b, std::uint16_t p);

// The inverse: unscrambleHeaderByte(scrambleHeaderByte(b, p), p) == b for
// every byte and position.
std::uint8_t unscrambleHeaderByte(std::uint8_t b, std::uint16_t p);

// The header behind stored bytes: element i of `plain` becomes stored byte i
// unscrambled at its position, i + 1, for every byte of `stored`; the rest
// of `plain` keeps what it held. The signature's ten positions, which the
// writer stores as they are, go through it as well; what it makes of them is
// never read. The one way every reader of a header undoes the scrambling.
// REQUIRES: plain.size() >= stored.size().
void unscrambleHeader(std::span<const std::uint8_t> stored, std::span<std::uint8_t> plain);

}  // namespace container
