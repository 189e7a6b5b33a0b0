// Process-wide settings for the length of one run.
#pragma once

#include <sys/types.h>
#include <csignal>
#include <cstddef>
#include <string>

namespace platform {

// The exit status of a run whose work is not done, for a reason a message
// states: the same in both programs. Success is 0; the fatal error report
// ends with its DOS error number.
inline constexpr int ExitNotDone = 1;

// The status of a run ended by an interrupt, as a shell shows it (128 +
// SIGINT). The process ends by SIGINT itself wherever it can
// (endAsInterrupted); this number is the exit status only where SIGINT is
// ignored (a background job of a script, nohup).
inline constexpr int ExitInterrupted = 128 + SIGINT;

// Ends the program with `status` from deep inside, unwinding on the way so
// that files and the terminal are put back. Caught only in main.
struct ProgramExit {
  int status;
};

// The work cannot go on, for the reason that `message` states in German
// (naming files as the user gave them): thrown from deep inside, unwinding
// on the way so that files and the terminal are put back; main writes the
// message where messages go and ends with ExitNotDone.
struct WorkNotDone {
  std::string message;
};

// Ctrl-C typed at a prompt: thrown from deep inside, unwinding on the way so
// that files and the terminal are put back, then the program ends as SIGINT
// ends it. Caught only in main.
struct Interrupted {};

// Ends the process by SIGINT as the interrupt key typed at the terminal
// would have ended it: when the process is in the foreground process group
// of its controlling terminal, SIGINT goes to that whole group, as the
// terminal sends it, so that a shell script that runs the program (in the
// same group) stops too instead of going on with its next command; otherwise
// to this process alone. The process then dies of the signal by its default
// action, which a shell shows as 130. Called once everything is put back: no
// handler runs. Where SIGINT is ignored (a background job of a script,
// nohup) nothing is sent and ExitInterrupted is returned.
int endAsInterrupted();

// The foreground process group of the controlling terminal; -1 when the
// process has no controlling terminal.
pid_t terminalForegroundGroup();

// Keeps what the process holds in memory (a password, a key table) from
// anyone but root for as long as it runs, as programs that hold keys do: no
// core file is written (RLIMIT_CORE 0, and the process is not dumpable, which
// also stops a pipe in core_pattern), and no debugger or reader of
// /proc/PID/mem of the same user may attach. Called first thing in main.
void protectProcessMemory();

// Sets `size` bytes at `data` to zero, in a way that the compiler cannot drop
// as a store nobody reads (explicit_bzero). Async-signal-safe.
void wipeMemory(void* data, std::size_t size) noexcept;

// Zeros the stack below the caller's frame (64 KiB), where functions that
// have returned leave what they held, and where a lazy binding or a signal
// saved the registers, with whatever bytes of a secret they held.
void wipeStackBelow() noexcept;

// Held by main for the whole run: SIGXFSZ is ignored, so that a file size
// limit shows as a short write instead of ending the program. The previous
// disposition comes back when the guard goes. SIGINT ends a run like the
// other signals that end a process (exit_hooks.h).
class RunGuard {
 public:
  RunGuard();
  ~RunGuard();
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  struct sigaction previousXfsz_ {};
};

}  // namespace platform
