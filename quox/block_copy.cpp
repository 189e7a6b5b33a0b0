#include "quox/block_copy.h"

#include <algorithm>
#include <iterator>

#include "quox/work_files.h"

namespace quox {

namespace {

// A working file is read once, from its start to its end, and then deleted.
// Two of them are in memory at a time, the one read and the one written.
// While both fit below the amount of written data that the kernel keeps in
// memory, their pages never reach the disk: the deletion frees them, and
// dropping them earlier would only have them written. Larger ones the kernel
// writes to the disk anyway, and then every page read is dropped at once, so
// that the pages written next take the memory just freed. Were they kept to
// the deletion, each pass would take as much memory again, memory that the
// kernel must first win back or, in a virtual machine, have handed back, and
// a file of gigabytes would cost twice the kernel time per byte of a small
// one.
bool dropsPagesOnceRead(const platform::File& file) {
  const auto end = std::end(WorkingFileNames);
  if (std::find_if(std::begin(WorkingFileNames), end, [&](const char* name) { return file.path() == name; }) ==
      end) {
    return false;
  }
  constexpr std::uint64_t SmallFile = std::uint64_t{64} << 20;  // never that large
  const std::uint64_t size = file.size();
  if (size < SmallFile) return false;
  static const std::uint64_t threshold = platform::backgroundWritebackThreshold();
  return threshold > 0 && 2 * size >= threshold;
}

// Only pages on the disk can be dropped. So that the pages still to be read
// are there when the reading comes to them, their writing is started this far
// ahead of it; the first read starts it for all the pages up to there.
constexpr std::uint64_t WriteAhead = std::uint64_t{256} << 20;

}  // namespace

std::uint32_t readBlock(RunState& state, platform::File& from) {
  state.coding.readCount = static_cast<std::uint32_t>(from.read(state.coding.dataBlock.data(), container::DataBlockSize));
  if (state.coding.readCount > 0 && dropsPagesOnceRead(from)) {
    const std::uint64_t start = from.position() - state.coding.readCount;
    from.dropCachedPages(start, state.coding.readCount);
    if (start == 0) {
      from.startWritingToDisk(0, WriteAhead + state.coding.readCount);
    } else {
      from.startWritingToDisk(start + WriteAhead, state.coding.readCount);
    }
  }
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
