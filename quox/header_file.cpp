#include "quox/header_file.h"

#include "container/header.h"

namespace quox {

void writeHeader(const container::CodingState& state, platform::File& file) {
  file.write(state.headerBuffer.data(), static_cast<std::size_t>(state.headerLength));
}

std::span<const std::uint8_t> readHeaderStart(container::CodingState& state, platform::File& file) {
  file.seek(0);
  const std::size_t got = file.read(state.dataBlock.data(), container::HeaderBufferSize);
  return {state.dataBlock.data(), got};
}

void readHeaderBack(container::CodingState& state, platform::File& file) {
  const std::span<const std::uint8_t> stored = readHeaderStart(state, file);
  container::readHeader(state, stored, container::probeHeaderLength(state, stored));
}

void createHeaderFile(container::CodingState& state) {
  platform::File written = platform::File::createExclusive(container::HeaderFileName);
  writeHeader(state, written);
  written.close();
  platform::File stored = platform::File::open(container::HeaderFileName, platform::Access::ReadOnly);
  readHeaderBack(state, stored);
  stored.close();
}

std::span<const std::uint8_t> readHeaderStart(container::CodingState& state, const std::string& name) {
  platform::File file = platform::File::open(name, platform::Access::ReadOnly);
  const std::span<const std::uint8_t> start = readHeaderStart(state, file);
  file.close();
  return start;
}

}  // namespace quox
