// RunState: what one run of quox carries from function to function, and the
// secrets it must be able to wipe on every way out. main owns the one
// instance and passes it by reference. A value that one function alone
// reads or makes is no part of it: it is a local, an argument or a result.
#pragma once

#include <cstdint>
#include <string>

#include "container/coding_state.h"
#include "platform/file.h"

namespace quox {

// The limit of the password and of the texts of the command line; the
// header's own.
inline constexpr std::size_t MaxTextLength = container::ContainerHeader::MaxPasswordLength;

struct RunState {
  std::string sourceName;  // first argument, as typed (a host path, not cut)
  std::string targetName;  // second argument, as typed
  // The source, opened for reading once, before the password: its kind, its
  // size and its bytes all come from this descriptor.
  platform::File source;
  // Where the target goes: found from targetName before the password, held
  // until the result is in place.
  platform::TargetPlace targetPlace;

  std::string firstEntry;   // line buffers of the password editor,
  std::string secondEntry;  // at most MaxTextLength bytes each
  // The password entry with the bytes of a pipe as they came, UTF-8 not
  // turned into code page 437: what builds before took, so that a file they
  // wrote from a pipe still opens. The same as firstEntry at a terminal.
  std::string entryBytes;
  // The password came with the command line (--password-file,
  // --password-fd): the entries hold it, and no prompt is shown.
  bool passwordGiven = false;

  // The key depth, the password, the PackFlag, the header, the key tables
  // and the data block: what the header writer and reader and the cipher
  // work on. The command line puts the converted depth text in its keyDepth.
  container::CodingState coding;
};

}  // namespace quox
