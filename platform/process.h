// Process-wide settings for the length of one run.
#pragma once

#include <csignal>

namespace platform {

// The exit status of a run whose work is not done, for a reason a message
// states: the same in both programs. Success is 0; the fatal error report
// ends with its DOS error number.
inline constexpr int ExitNotDone = 1;

// Ends the program with `status` from deep inside, unwinding on the way so
// that files and the terminal are put back. Caught only in main.
struct ProgramExit {
  int status;
};

// Held by main for the whole run: SIGINT (Ctrl-Break) is ignored, and SIGXFSZ
// too, so that a file size limit shows as a short write instead of ending the
// program. The previous dispositions come back when the guard goes.
class RunGuard {
 public:
  RunGuard();
  ~RunGuard();
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousXfsz_ {};
};

}  // namespace platform
