// A test's children: a program of ours run the way a script runs it, or a
// piece of the test's own code run in a process of its own (for a limit the
// test process must not get, or a call that might block). Every child starts
// in a new session with no controlling terminal, with standard input from
// given bytes, and its standard output and standard error captured.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int status = -1;     // exit status, or 128 + signal number
  int signal = 0;      // the signal that ended it; 0 when it exited
  std::string output;  // standard output
  std::string errors;  // standard error
};

struct RunOptions {
  std::string directory{};                 // working directory; empty: the current one
  std::string input{};                     // bytes on standard input
  bool inputFromDevNull = false;           // standard input is /dev/null instead
  std::vector<std::string> environment{};  // extra NAME=value entries
  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored, so that a write past it
  // stores what fits and the next one fails with EFBIG; -1: unchanged. For
  // code run by runInChild, where no preloaded library reaches: programs
  // get their faults from the fault shim (tests/fault_injection.h).
  long long fileSizeLimit = -1;
  unsigned secondsAllowed = 0;  // SIGALRM ends the child then; 0: no limit
};

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Runs `work` in a child made by fork, with `options` in force, and waits for
// it: the status is what `work` returns. What the child changes (files aside)
// stays in the child.
RunResult runInChild(const std::function<int()>& work, const RunOptions& options = {});

// A program started as runProgram starts it, that goes on while the test
// works: its standard input gets options.input (which must fit in a pipe's
// buffer, 64 KiB), its output and errors go to /dev/null.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});
  // Kills the program if it still runs, and reaps it.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void sendSignal(int signal);
  pid_t pid() const { return pid_; }
  // Waits for the end: the exit status, or 128 + the signal number.
  int wait();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace test_support
