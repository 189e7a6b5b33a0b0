// A console for tests that is no terminal: one on pipes, with the keys typed
// in advance and what it shows read back.
//
// A console takes the signals that end a process, to put a terminal back
// before it goes (platform/exit_hooks.h). These leave the handlers of the
// test process as they were instead: there the signals belong to whatever
// runs the test (the sanitizers' reports, libFuzzer's timer and crash reports).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"

namespace test_support {

// A console on the given descriptors, none of which it closes, that leaves
// the signal handlers in place (see console::Console for the descriptors).
std::unique_ptr<console::Console> consoleOn(int outputFd, int inputFd, int resultFd = -1, int messageFd = -1);

// A console on pipes: `keys` are there to be read, and after them the end of
// input, as when a script types them; what the console shows (which must fit
// in 1 MiB) is read back by shown().
class PipeConsole {
 public:
  explicit PipeConsole(std::string_view keys = "");
  ~PipeConsole();
  PipeConsole(const PipeConsole&) = delete;
  PipeConsole& operator=(const PipeConsole&) = delete;

  console::Console& console() { return *console_; }
  // Ends the console and returns all it showed; console() is gone then.
  std::string shown();

 private:
  int screen_[2] = {-1, -1};
  int keyboard_ = -1;
  std::unique_ptr<console::Console> console_;
};

}  // namespace test_support
