// The exit statuses of quox: 0 when the work asked for is done; ExitNotDone
// when it is not, for a reason a message states; the DOS error number after
// the fatal error report.
#pragma once

#include "lzw/codec_files.h"
#include "platform/dos_error.h"

namespace quox {

// A user error, the answer "n", a wrong password, a file that is no encoded
// file, a damaged payload, a source that vanished: the message says which.
inline constexpr int ExitNotDone = 1;

// The exit status of a pipeline that stops because the codec did not
// complete; the codec has shown its own message.
inline int exitStatusOf(lzw::FileOutcome outcome) {
  switch (outcome) {
    case lzw::FileOutcome::Completed:
      return 0;
    case lzw::FileOutcome::InputNotFound:
    case lzw::FileOutcome::Damaged:
      return ExitNotDone;
    case lzw::FileOutcome::DiskError:
      return platform::dos::DiskWriteError;
    case lzw::FileOutcome::NotSmaller:
      break;  // not an end: the pipeline stores the source instead
  }
  return platform::dos::AccessDenied;
}

}  // namespace quox
