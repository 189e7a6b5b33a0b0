// Bulk moves through a data block, one block of container::DataBlockSize
// bytes at a time, so that files of any length pass in constant memory: a
// copy from one file onto another, and a file rewritten where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// What a rewrite does to the bytes on their way through the blocks.
enum class Cipher { None, Encipher, Decipher };

// Rewrites `file` where it stands as `prefix` followed by all its own bytes,
// those enciphered or deciphered on the way with `coding`'s key table from
// its key index on, which ends advanced past them, telling `console` of the
// bytes done. The file grows by the prefix's length; no byte is written
// before the bytes it covers have been read, so the file holds no new pages
// but for that growth. A file of a few megabytes or more is rewritten by
// several threads at once, each taking a stretch of it and a share of the
// data block. The pages stay where they are, for the pass that reads them
// next: a rewrite takes no new memory.
// Returns the CRC-32C `start` extended by the file's bytes as they stand in
// an encoded file: after enciphering, before deciphering (without the
// prefix); `start` itself for Cipher::None, which takes no check.
// Throws platform::DosError when a read or a write fails, or when the file
// turns out shorter than it was at the start.
// REQUIRES: prefix.size() <= container::DataBlockSize.
std::uint32_t rewriteInPlace(container::CodingState& coding, Cipher way, platform::File& file,
                             std::span<const std::uint8_t> prefix, console::Console& console,
                             std::uint32_t start = 0);

}  // namespace quox
