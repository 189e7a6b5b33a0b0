// The drive scan: the walk of a drive's tree that lists every file quox has
// encoded, pausing after every PageLength hits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/directory.h"
#include "squox/signature.h"

namespace squox {

inline constexpr std::int32_t PageLength = 23;  // hits listed between two pauses

// What one scan knows; owned by the caller for the whole run.
struct ScanState {
  std::int32_t hitCount = 0;   // files listed so far
  std::int32_t pageCount = 0;  // files listed since the last pause
  std::uint64_t directoriesSeen = 0;  // for the status line of the walk
  std::uint64_t filesSeen = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point statusDrawn{};
  bool discardKeys = true;     // keys typed during the walk are thrown away; not
                               // when they come from a pipe, where they are the
                               // answers to the pauses
};

// True when the first `length` bytes of a file, `probe`, mark it as encoded:
// the signature, then a byte other than SignatureByte. A file shorter than
// ProbeLength never is.
bool isEncodedStart(const std::uint8_t* probe, std::size_t length);

// Walks the current directory of `walk` and every directory below it, depth
// first in the order the file system returns the entries, and writes an
// "Ist in " line for every encoded file on the result stream, with the pause
// after each PageLength-th when the list goes to the terminal. Files that
// cannot be opened are skipped silently. Leaves `walk` in the directory where
// it started; throws ListNotWritten when a line cannot be written. While the
// list goes to the terminal, a status line below it tells how many
// directories and files the walk has seen and which directory it reads.
// REQUIRES: `walk` reads at least ProbeLength first bytes of each file.
void scanDirectory(ScanState& state, platform::Console& console, platform::DirectoryWalk& walk);

// Thrown when a line of the list cannot be written (a full disk, a closed
// pipe): the list is incomplete, and the scan stops.
struct ListNotWritten {};

}  // namespace squox
