// Bulk moves through the DataBlock of the run state, one block of
// container::DataBlockSize bytes at a time, so that files of any length pass in
// constant memory.
#pragma once

#include "platform/console.h"
#include "platform/file.h"
#include "quox/run_state.h"

namespace quox {

// Reads up to one block from `from` into state.coding.dataBlock; sets and returns
// state.coding.readCount. Every read but the last of a file fills the whole block.
std::uint32_t readBlock(RunState& state, platform::File& from);

// Writes the first state.coding.readCount bytes of state.coding.dataBlock to
// `to`. A short write throws platform::DosError 101.
void writeBlock(RunState& state, platform::File& to);

// Copies `from`, from its current position to its end, onto `to`, telling
// `console` of every block for the progress of the run.
void copyBlocks(RunState& state, platform::File& from, platform::File& to, platform::Console& console);

}  // namespace quox
