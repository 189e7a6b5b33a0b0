// How a call of the codec ended, in its cores and its file-level wrappers
// alike, and what the caller needs to tell the user about it. The codec
// itself shows nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/dos_error.h"

namespace lzw {

enum class Status {
  Completed,       // the output holds the whole result
  NotSmaller,      // compression that must shrink: the stream reached its limit (the
                   // input's length) and was given up; the output holds a part of it
  InputNotOpened,  // a wrapper's input could not be opened; the output was not written
  Damaged,         // expansion only: the stream is not one the compressor can write;
                   // the output holds an unknown part of the expansion
  DiskError,       // the input or the output failed (for files: a read, write or
                   // positioning); the output holds what was written before,
                   // what was still buffered is lost
};

struct Outcome {
  Status status = Status::Completed;
  // InputNotOpened: the name of the input, as the caller gave it.
  std::string inputName{};
  // DiskError from the file wrappers: the operation that failed, with its
  // DOS number and file. The cores, which know no file, leave it empty.
  std::optional<platform::DosError> diskError{};
};

// Told the length of every piece of input the codec reads, as it reads it
// (a last 0 at the end of the input); none when empty.
using Progress = std::function<void(std::uint64_t bytes)>;

}  // namespace lzw
