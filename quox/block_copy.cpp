#include "quox/block_copy.h"

namespace quox {

std::size_t readBlock(DataBlock& block, platform::File& from) { return from.read(block.data(), block.size()); }

void writeBlock(const DataBlock& block, std::size_t count, platform::File& to) {
  to.write(block.data(), count);  // a short write throws
}

void copyBlocks(DataBlock& block, platform::File& from, platform::File& to, platform::Console& console) {
  std::size_t count = 0;
  do {
    count = readBlock(block, from);
    writeBlock(block, count, to);
    console.advanceProgress(count);
  } while (count != 0);
}

}  // namespace quox
