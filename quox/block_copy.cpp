#include "quox/block_copy.h"

#include "container/cipher.h"
#include "container/crc32c.h"

namespace quox {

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

std::uint32_t cipherBlocks(container::CodingState& coding, Cipher way, platform::File& from, platform::File& to,
                           console::Console& console, std::uint32_t start) {
  std::uint32_t check = start;
  std::size_t count = 0;
  do {
    count = readBlock(coding.dataBlock, from);
    if (way == Cipher::Encipher) container::encipherBlock(coding);
    check = container::extendCrc32c(check, coding.dataBlock.data(), count);
    if (way == Cipher::Decipher) container::decipherBlock(coding);
    writeBlock(coding.dataBlock, count, to);
    console.advanceProgress(count);
  } while (count != 0);
  return check;
}

}  // namespace quox
