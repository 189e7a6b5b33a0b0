// Runs a program of ours the way a script would: in a new session with no
// controlling terminal, standard input from given bytes, standard output and
// standard error captured.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int status = -1;      // exit status, or 128 + signal number
  std::string output;   // standard output
  std::string errors;   // standard error
};

struct RunOptions {
  std::string directory{};             // working directory; empty: the current one
  std::string input{};                 // bytes on standard input
  bool inputFromDevNull = false;       // standard input is /dev/null instead
  std::vector<std::string> environment{};  // extra NAME=value entries
  long long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes; -1: unchanged
};

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// A program started as runProgram starts it, that goes on while the test
// works: its standard input gets options.input (which must fit in a pipe's
// buffer, 64 KiB), its output and errors go to /dev/null.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options = {});
  // Kills the program if it still runs, and reaps it.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void sendSignal(int signal);
  // Waits for the end: the exit status, or 128 + the signal number.
  int wait();

 private:
  int pid_ = -1;
  int status_ = -1;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace test_support
