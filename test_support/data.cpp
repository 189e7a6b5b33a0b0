/*
 * Builds byte strings that depend on nothing but their arguments. The random ones take raw draws
 * from a locally seeded std::mt19937, whose sequence the C++ standard fixes, and reduce them by
 * mask or modulo.
 */
#include "test_support/data.h"

#include <random>
#include <stdexcept>
#include <vector>

namespace test_support {

std::string randomBytes(std::size_t size, unsigned seed, std::string_view alphabet) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    const std::mt19937::result_type draw = generator();
    // With SmallAlphabet's 16 letters, a draw of 35 gives index 3, the letter 'd'.
    b = alphabet.empty() ? static_cast<char>(draw & 0xFF) : alphabet[draw % alphabet.size()];
  }
  return bytes;
}

std::string randomWords(std::size_t size, unsigned seed, std::initializer_list<std::string_view> words) {
  const std::vector<std::string_view> list(words);
  std::mt19937 generator(seed);
  std::string out;
  while (out.size() < size) out += list[generator() % list.size()];
  out.resize(size);
  return out;
}

std::string repeated(std::string_view pattern, std::size_t size) {
  // `pattern` must not be empty: the loop ends only when the text has grown to `size`.
  std::string out;
  while (out.size() < size) out += pattern;
  out.resize(size);
  return out;
}

std::string withZipStart(std::string bytes) {
  if (bytes.size() >= 4) bytes.replace(0, 4, "PK\x03\x04");
  return bytes;
}

std::string bytesOf(std::size_t size, std::initializer_list<Part> parts, char fill) {
  std::string out(size, fill);
  for (const Part& part : parts) {
    // A part may end exactly at `size`; where parts overlap, the later one wins.
    if (part.offset + part.bytes.size() > size) throw std::logic_error("part beyond the file");
    out.replace(part.offset, part.bytes.size(), part.bytes);
  }
  return out;
}

std::string exeHeader(std::uint16_t pages, std::uint16_t lastPageBytes) {
  std::string out = "MZ";
  // pages 2 and lastPageBytes 0x90 give 4D 5A 90 00 02 00.
  for (const std::uint16_t word : {lastPageBytes, pages}) {
    out += static_cast<char>(word & 0xFF);
    out += static_cast<char>(word >> 8);
  }
  return out;
}

}  // namespace test_support
