// RunState: everything one run of quox knows. main owns the one instance
// and passes it by reference to every part of the program.
#pragma once

#include <cstdint>
#include <string>

#include "container/coding_state.h"

namespace quox {

// The limit of the password and of the texts of the command line; the
// header's own.
inline constexpr std::size_t MaxTextLength = container::ContainerHeader::MaxPasswordLength;

struct RunState {
  std::string sourceName;  // first argument, as typed (a host path, not cut)
  std::string targetName;  // second argument, as typed
  std::string modeText;    // third argument
  std::string depthText;   // fourth argument; empty with three arguments

  std::string firstEntry;   // line buffers of the password editor,
  std::string secondEntry;  // at most MaxTextLength bytes each
  std::uint32_t entryLength = 0;  // characters in the entry being typed, 0 to 255
  // The password entry with the bytes of a pipe as they came, UTF-8 not
  // turned into code page 437: what builds before took, so that a file they
  // wrote from a pipe still opens. The same as firstEntry at a terminal.
  std::string entryBytes;

  std::uint8_t archiveKind = 0;  // what the identifier says of the source

  std::uint8_t savedCursorColumn = 0;  // cursor before the screen was saved
  std::uint8_t savedCursorRow = 0;

  // The key depth, the password, the PackFlag, the header, the key tables
  // and the data block: what the header writer and reader and the cipher
  // work on. The command line puts the converted depth text in its keyDepth.
  container::CodingState coding;
};

}  // namespace quox
