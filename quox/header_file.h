// The file side of the header. The container builds a header and reads one
// on bytes in memory alone (container/header.h); here the stored bytes go
// to the file that is to hold them and come back from a file that holds
// them. Each operation takes a file the run holds open.
#pragma once

#include <cstdint>
#include <span>

#include "container/coding_state.h"
#include "platform/file.h"

namespace quox {

// Writes the header that container::buildHeader left in the header buffer,
// its first state.headerLength bytes, as they are stored, to `file` at its
// position: the start of a new, empty file.
void writeHeader(const container::CodingState& state, platform::File& file);

// Reads the first bytes of `file` as they are stored, from its start and as
// many as a header can take (container::HeaderBufferSize), fewer when the
// file is shorter, into the data block, and returns them; the file's
// position is then behind them. The data block is one of the run's secrets,
// wiped with them: the bytes hold the password and the key bytes, scrambled.
std::span<const std::uint8_t> readHeaderStart(container::CodingState& state, platform::File& file);

// Reads back the header that `file` stores: its first bytes
// (readHeaderStart), unscrambled into the header buffer as far as the
// header length among them says (container::probeHeaderLength, then
// container::readHeader). The header buffer then holds the plain header as
// the file has it.
void readHeaderBack(container::CodingState& state, platform::File& file);

}  // namespace quox
