/*
 * Writes the stored header out of the header buffer and reads it back through the data block,
 * replacing what that block held.
 */
#include "quox/header_file.h"

#include "container/header.h"

namespace quox {

void writeHeader(const container::CodingState& state, platform::File& file) {
  file.write(state.headerBuffer.data(), static_cast<std::size_t>(state.headerLength));
}

std::span<const std::uint8_t> readHeaderStart(container::CodingState& state, platform::File& file) {
  file.seek(0);
  const std::size_t got = file.read(state.dataBlock.data(), container::HeaderBufferSize);
  // The span owns nothing: it shows the header only until the data block is filled again.
  return {state.dataBlock.data(), got};
}

void readHeaderBack(container::CodingState& state, platform::File& file) {
  const std::span<const std::uint8_t> stored = readHeaderStart(state, file);
  container::readHeader(state, stored, container::probeHeaderLength(state, stored));
}

}  // namespace quox
