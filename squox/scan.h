// The drive scan: the walk of a drive's tree that lists every file quox has
// encoded, pausing after every PageLength hits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "squox/tree_walk.h"

namespace squox {

inline constexpr std::int32_t PageLength = 23;  // hits listed between two pauses

// What one scan knows; owned by the caller for the whole run.
struct ScanState {
  std::int32_t hitCount = 0;          // files listed so far
  std::int32_t pageCount = 0;         // files listed since the last pause
  std::uint64_t directoriesSeen = 0;  // for the status line of the walk
  std::uint64_t filesSeen = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point statusDrawn{};
  bool discardKeys = true;  // keys typed during the walk are thrown away; not
                            // when they come from a pipe, where they are the
                            // answers to the pauses
  bool nulEnded = false;    // each hit is its path and a NUL byte, for scripts:
                            // no "Ist in ", no pause, no status line
};

// Takes every step of `walk` and lists every encoded file it meets on the
// result stream, in the walk's order: an "Ist in " line, with the pause after
// each PageLength-th when the list goes to the terminal, or the path and a
// NUL when state.nulEnded. Files that cannot be opened are skipped silently.
// Throws ListNotWritten when a hit cannot be written, and
// platform::Interrupted for Ctrl-C typed as a key at the terminal (at a
// pause, or ahead of the walk's signal keys). While the list goes to
// the terminal, a status line below it tells how many directories and files
// the walk has seen and which directory it reads.
void scanDirectory(ScanState& state, console::Console& console, TreeWalk& walk);

// Thrown when a hit cannot be written (a full disk, a closed pipe): the list
// is incomplete, and the scan stops. `readerGone` when the reader of a pipe
// closed it: it has read all it wanted.
struct ListNotWritten {
  bool readerGone = false;
};

// The ListNotWritten for a write to the result stream that has just failed.
ListNotWritten listNotWritten();

}  // namespace squox
