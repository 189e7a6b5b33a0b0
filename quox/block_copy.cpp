#include "quox/block_copy.h"
#include "platform/assert.h"

#include <cstring>
#include <vector>

#include "container/cipher.h"
#include "container/crc32c.h"
#include "platform/process.h"

namespace quox {

namespace {

// A rewritten file of this size or more (twice it at least half the kernel's
// background writeback threshold) has its pages dropped once they are some
// way behind the rewrite, as the working files that are read once have
// theirs dropped (pipeline_files.cpp), so that the memory they held is free
// for the next pass.
constexpr std::uint64_t SmallFile = std::uint64_t{64} << 20;
constexpr std::uint64_t DropBehind = std::uint64_t{256} << 20;

bool dropsPages(std::uint64_t size) {
  if (size < SmallFile) return false;
  static const std::uint64_t threshold = platform::backgroundWritebackThreshold();
  return threshold > 0 && 2 * size >= threshold;
}

}  // namespace

std::size_t readBlock(DataBlock& block, platform::File& from) { return from.read(block.data(), block.size()); }

void writeBlock(const DataBlock& block, std::size_t count, platform::File& to) {
  to.write(block.data(), count);  // a short write throws
}

void copyBlocks(DataBlock& block, platform::File& from, platform::File& to, console::Console& console) {
  std::size_t count = 0;
  do {
    count = readBlock(block, from);
    writeBlock(block, count, to);
    console.advanceProgress(count);
  } while (count != 0);
}

std::uint32_t rewriteInPlace(container::CodingState& coding, Cipher way, platform::File& file,
                             std::span<const std::uint8_t> prefix, console::Console& console,
                             std::uint32_t start) {
  QUOX_ASSERT(prefix.size() <= coding.dataBlock.size());
  const bool drop = dropsPages(file.size());
  // The bytes still to be written before the block just read: the prefix
  // first, then the end of each block, which would overwrite bytes not yet
  // read if written with it.
  std::vector<std::uint8_t> carry(prefix.begin(), prefix.end());
  const std::size_t shift = carry.size();
  std::uint32_t check = start;
  std::uint64_t at = 0;  // where the next block is read, and the carry written
  for (;;) {
    const std::size_t count = file.readAt(at, coding.dataBlock.data(), coding.dataBlock.size());
    const std::span<std::uint8_t> bytes(coding.dataBlock.data(), count);
    if (way == Cipher::Encipher) container::encipher(coding, bytes);
    check = container::extendCrc32c(check, bytes.data(), bytes.size());
    if (way == Cipher::Decipher) container::decipher(coding, bytes);
    // Invariant: everything before at + count has been read, so the output
    // from `at` on, the carry and then the block, may go as far as there.
    if (shift == 0) {
      file.writeAt(at, bytes.data(), count);
    } else if (count >= shift) {
      file.writeAt(at, carry.data(), shift);
      file.writeAt(at + shift, bytes.data(), count - shift);
      std::memcpy(carry.data(), bytes.data() + count - shift, shift);
    } else {
      file.writeAt(at, carry.data(), count);
      std::memmove(carry.data(), carry.data() + count, shift - count);
      std::memcpy(carry.data() + shift - count, bytes.data(), count);
    }
    // Pages far enough behind have been written by now: they go. Their
    // writing is left to the kernel: sent at once, a page rewritten is
    // written twice as often as it need be.
    if (drop && count > 0 && at >= DropBehind) file.dropCachedPages(at - DropBehind, count);
    at += count;
    console.advanceProgress(count);
    if (count < coding.dataBlock.size()) break;
  }
  if (shift > 0) {
    file.writeAt(at, carry.data(), shift);
    platform::wipeMemory(carry.data(), carry.size());  // the header, when it is the prefix
  }
  return check;
}

}  // namespace quox
