// RunState: everything one run of quox knows. main owns the one instance
// and passes it by reference to every part of the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quox {

inline constexpr std::size_t DataBlockSize = 512 * 1024;  // bytes moved per block
inline constexpr std::size_t KeyTableSize = 3750;         // largest key depth
inline constexpr std::size_t HeaderBufferSize = 10000;    // largest header handled
inline constexpr std::size_t MaxTextLength = 255;         // password and entry limit
inline constexpr std::int32_t MaxKeyDepth = 3750;

// A whole number of pages, so that a file read from its start moves whole
// pages of the page cache; and at least a header, so that the first block of
// an encoded file holds all of its header, which the decoder strips from that
// block alone.
static_assert(DataBlockSize % 4096 == 0);
static_assert(DataBlockSize >= HeaderBufferSize);

struct RunState {
  std::string sourceName;  // first argument, as typed (a host path, not cut)
  std::string targetName;  // second argument, as typed
  std::string modeText;    // third argument
  std::string depthText;   // fourth argument; empty with three arguments

  // 0 at start; the converted depth text, then the value read back from the
  // header in both pipelines; the number of key bytes in use, 1 to 3750.
  std::int32_t keyDepth = 0;

  // Encode: the confirmed entry. Decode: the password read from the header.
  std::string password;
  std::string firstEntry;   // line buffers of the password editor,
  std::string secondEntry;  // at most MaxTextLength bytes each
  std::uint32_t entryLength = 0;  // characters in the entry being typed, 0 to 255

  std::uint8_t archiveKind = 0;  // what the identifier says of the source
  char packFlag = '0';           // '0' payload compressed, '1' stored unchanged
  std::int32_t headerLength = 0; // bytes of the header at the start of the encoded file
  std::uint32_t keyIndex = 0;    // last key byte used, 0 to keyDepth
  std::uint32_t blockPosition = 0;  // 1 to DataBlockSize, position in dataBlock

  std::uint8_t savedCursorColumn = 0;  // cursor before the screen was saved
  std::uint8_t savedCursorRow = 0;

  // The transfer buffer for all bulk copying and ciphering.
  std::array<std::uint8_t, DataBlockSize> dataBlock{};
  std::uint32_t readCount = 0;   // bytes moved by the last block read
  std::uint32_t writeCount = 0;  // bytes moved by the last block write

  // Key byte i (1-based) is element i - 1. The first copy drives the cipher;
  // the second is only compared against the first when decoding.
  std::array<std::uint8_t, KeyTableSize> keyTable1{};
  std::array<std::uint8_t, KeyTableSize> keyTable2{};

  // The header as built or as read; header position p (1-based) is element p - 1.
  std::array<std::uint8_t, HeaderBufferSize> headerBuffer{};
};

}  // namespace quox
