// Data for tests, made the same way on every run: random bytes from a seed,
// texts, archives and files laid out byte by byte. A test that relies on
// exact bytes (fixtures kept in the tree, fault points counted, fuzz seeds)
// gets them from its seed and alphabet, which stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace test_support {

// Letters that LZW shrinks, but not by much: about 0.6 bytes a letter.
inline constexpr std::string_view SmallAlphabet = "abcdefghijklmnop";

// `size` bytes drawn by std::mt19937 seeded with `seed`, one draw a byte:
// alphabet[draw % alphabet.size()], or without an alphabet any byte value
// (the draw's low byte).
std::string randomBytes(std::size_t size, unsigned seed, std::string_view alphabet = {});

// Words drawn as randomBytes draws bytes, one draw a word, joined as they
// are and cut at `size` bytes.
std::string randomWords(std::size_t size, unsigned seed, std::initializer_list<std::string_view> words);

// `pattern` again and again, cut at `size` bytes.
std::string repeated(std::string_view pattern, std::size_t size);

// `bytes` with a zip archive's first four bytes in place of its own: a file
// the identifier recognises as compressed, which quox stores unchanged. A
// file shorter than the four bytes stays as it is.
std::string withZipStart(std::string bytes);

// --- Files laid out byte by byte --------------------------------------------

// A byte that no signature the identifier knows contains.
inline constexpr char Filler = '_';

struct Part {
  std::size_t offset;
  std::string_view bytes;
};

// `size` bytes of `fill` with each part copied in at its offset.
std::string bytesOf(std::size_t size, std::initializer_list<Part> parts, char fill = Filler);

// The first six bytes of an executable header: "MZ", then the bytes in the
// last page and the number of 512-byte pages, little-endian words.
std::string exeHeader(std::uint16_t pages, std::uint16_t lastPageBytes);

}  // namespace test_support
