// How a call of the codec ended, in its cores and its file-level wrappers
// alike, and the exit status that each outcome gives a run of quox.
#pragma once

#include "platform/dos_error.h"
#include "platform/process.h"

namespace lzw {

enum class Outcome {
  Completed,      // the output holds the whole result
  InputNotFound,  // a wrapper's input could not be opened; the output was not written
  Damaged,        // expansion only: the stream is not one the compressor can write;
                  // the output holds an unknown part of the expansion
  DiskError,      // a read, write or positioning failed: the disk-error exit was
                  // taken; the output holds what was written before
  NotSmaller,     // compression that must shrink: the stream reached its limit (the
                  // input's length) and was given up; the output holds a part of it
};

// The exit status of a run that ends with `outcome`: 0 when it completed,
// ExitNotDone when a message says why not (the input vanished, the stream is
// damaged), the DOS number of a failed write for a disk error. A stream that
// does not shrink ends nothing: the caller stores its input instead.
constexpr int exitStatusOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Completed:
    case Outcome::NotSmaller:
      return 0;
    case Outcome::InputNotFound:
    case Outcome::Damaged:
      return platform::ExitNotDone;
    case Outcome::DiskError:
      return platform::dos::DiskWriteError;
  }
  return platform::dos::AccessDenied;
}

}  // namespace lzw
