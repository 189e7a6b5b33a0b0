#include "quox/block_copy.h"

namespace quox {

std::uint32_t readBlock(RunState& state, platform::File& from) {
  state.coding.readCount = static_cast<std::uint32_t>(from.read(state.coding.dataBlock.data(), container::DataBlockSize));
  return state.coding.readCount;
}

void writeBlock(RunState& state, platform::File& to) {
  to.write(state.coding.dataBlock.data(), state.coding.readCount);  // a short write throws
}

void copyBlocks(RunState& state, platform::File& from, platform::File& to, platform::Console& console) {
  do {
    readBlock(state, from);
    writeBlock(state, to);
    console.advanceProgress(state.coding.readCount);
  } while (state.coding.readCount != 0);
}

}  // namespace quox
