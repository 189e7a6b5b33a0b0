// The exit status of a pipeline that stops because the codec did not complete.
#pragma once

#include "lzw/codec_files.h"
#include "platform/dos_error.h"

namespace quox {

// The codec has shown its own message; the status tells a script what went
// wrong with the DOS error number closest to it.
inline int exitStatusOf(lzw::FileOutcome outcome) {
  switch (outcome) {
    case lzw::FileOutcome::Completed:
      return 0;
    case lzw::FileOutcome::InputNotFound:
      return platform::dos::FileNotFound;
    case lzw::FileOutcome::Damaged:
      return 1;  // reported like a file that is no encoded file
    case lzw::FileOutcome::DiskError:
      return platform::dos::DiskWriteError;
  }
  return platform::dos::AccessDenied;
}

}  // namespace quox
