// Runs a program of ours with the fault shim preloaded (tests/fault_shim.cpp):
// the environment that makes one file operation fail, and what the shim
// reports afterwards.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tests {

// Call number `at` (from 1) of `op` fails with `error`; with `only`, call
// number `at` of those on a file whose path contains it. The ops are the
// shim's: open, create, read, write, short, close, rename, delete, seek, chmod.
struct Fault {
  std::string op;
  unsigned long at = 1;
  int error = 0;
  std::string only{};
};

// What the shim wrote at the program's exit.
struct FaultReport {
  bool written = false;                         // the program reached its exit
  std::map<std::string, unsigned long> counts;  // calls made, by op
  bool injected = false;                        // the fault was made
  std::string what;                             // the file it was made on
};

// Environment entries (NAME=value) for RunOptions or TerminalOptions: the
// shim preloaded, its report to `logPath`, and the fault when there is one.
std::vector<std::string> faultEnvironment(const std::string& logPath,
                                          const std::optional<Fault>& fault = std::nullopt);

FaultReport readFaultReport(const std::string& logPath);

// The environment entry that has the shim stop the process (SIGSTOP) before
// call `at` of `op` on a file named `name` (the last part of its path).
std::string stopBefore(const std::string& op, unsigned long at, const std::string& name);

// Waits until process `pid` stands stopped (state T); false after 30 s.
bool waitUntilStopped(pid_t pid);

}  // namespace tests
