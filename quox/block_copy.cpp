#include "quox/block_copy.h"

namespace quox {

std::uint16_t readBlock(RunState& state, platform::File& from) {
  state.readCount = static_cast<std::uint16_t>(from.read(state.dataBlock.data(), DataBlockSize));
  return state.readCount;
}

void writeBlock(RunState& state, platform::File& to) {
  to.write(state.dataBlock.data(), state.readCount);
  state.writeCount = state.readCount;  // a short write has thrown
}

void copyBlocks(RunState& state, platform::File& from, platform::File& to, platform::Console& console) {
  do {
    readBlock(state, from);
    writeBlock(state, to);
    console.advanceProgress(state.readCount);
  } while (state.readCount != 0);
}

}  // namespace quox
