// The container's share of a run of quox: the header as it is built or read,
// the key tables taken from it, and the block through which the payload
// moves and is ciphered. quox::RunState holds one as a member; the header
// writer and reader and the cipher work on it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "container/container_format.h"

namespace container {

// Bytes moved per block by all bulk copying and ciphering.
inline constexpr std::size_t DataBlockSize = std::size_t{512} * 1024;
// Entries of each key table: the largest key depth.
inline constexpr std::size_t KeyTableSize = ContainerHeader::MaxKeyDepth;
// The largest header handled; a longer header length refuses a file.
inline constexpr std::size_t HeaderBufferSize = 10000;

// Every position the header can reach lies in the buffer, and the buffer's
// reads cover the header-length field.
static_assert(ContainerHeader::MaxHeaderLength <= HeaderBufferSize);
static_assert(ContainerHeader::ProbeLength <= HeaderBufferSize);
// A whole number of pages, so that a file read from its start moves whole
// pages of the page cache; and at least a header, so that the first block of
// an encoded file holds all of its header, which the decoder strips from that
// block alone.
static_assert(DataBlockSize % 4096 == 0);
static_assert(DataBlockSize >= HeaderBufferSize);

struct CodingState {
  // Encode: the depth given on the command line, then the value read back
  // from the header; decode: the value from the header. The number of key
  // bytes in use, 1 to 3750, whenever a block is ciphered.
  std::int32_t keyDepth = 0;
  // Encode: the confirmed entry. Decode: the password read from the header.
  std::string password;
  char packFlag = ContainerHeader::PackFlagCompressed;  // '0' compressed, '1' stored
  std::int32_t headerLength = 0;                        // bytes of the header at the start of the encoded file
  // The last key byte used, 0 to keyDepth - 1 between blocks; set to 0
  // before a payload and running on from block to block.
  std::uint32_t keyIndex = 0;

  // The transfer buffer for all bulk copying and ciphering. It starts on a
  // page: the kernel copies file data into a buffer that is not aligned to
  // its cache lines up to six times slower.
  alignas(4096) std::array<std::uint8_t, DataBlockSize> dataBlock{};

  // Key byte i (1-based) is element i - 1. The first copy drives the cipher;
  // the second is only compared against the first when decoding.
  std::array<std::uint8_t, KeyTableSize> keyTable1{};
  std::array<std::uint8_t, KeyTableSize> keyTable2{};

  // The header as built or as read; header position p (1-based) is element p - 1.
  std::array<std::uint8_t, HeaderBufferSize> headerBuffer{};
};

}  // namespace container
