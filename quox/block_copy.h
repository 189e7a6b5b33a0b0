// Bulk moves through a data block, one block of container::DataBlockSize
// bytes at a time, so that files of any length pass in constant memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "container/coding_state.h"
#include "platform/file.h"

namespace quox {

// The run's transfer buffer (RunState::coding.dataBlock).
using DataBlock = decltype(container::CodingState::dataBlock);

// Reads up to one block from `from` into `block`; returns the bytes read.
// Every read but the last of a file fills the whole block.
std::size_t readBlock(DataBlock& block, platform::File& from);

// Writes the first `count` bytes of `block` to `to`. A short write throws
// platform::DosError 101.
void writeBlock(const DataBlock& block, std::size_t count, platform::File& to);

// Copies `from`, from its current position to its end, onto `to` through
// `block`, telling `console` of every block for the progress of the run.
void copyBlocks(DataBlock& block, platform::File& from, platform::File& to, console::Console& console);

// Which way the payload is ciphered on its way through the blocks.
enum class Cipher { Encipher, Decipher };

// Copies `from`, from its current position to its end, onto `to` through
// `coding`'s data block, each block enciphered or deciphered on the way with
// its key table from its key index on, telling `console` of every block.
// Returns the CRC-32C `start` extended by the payload as it stands in an
// encoded file: the bytes after enciphering, before deciphering.
std::uint32_t cipherBlocks(container::CodingState& coding, Cipher way, platform::File& from, platform::File& to,
                           console::Console& console, std::uint32_t start);

}  // namespace quox
