/*
 * Turns a fault description into environment entries for a child process, and parses the log named
 * there into a report once that process has ended.
 */
#include "tests/fault_injection.h"

#include <cstdlib>
#include <sstream>

#include "test_support/files.h"

#ifndef FAULT_SHIM
#error "The build gives the path of the fault shim."
#endif

namespace tests {

std::vector<std::string> faultEnvironment(const std::string& logPath, const std::optional<Fault>& fault) {
  std::vector<std::string> environment{std::string("LD_PRELOAD=") + FAULT_SHIM, "QUOX_FAULT_LOG=" + logPath};
  // A sanitized program insists that its runtime comes first; the shim only
  // wraps system calls, so the order does not matter to it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0");
  if (fault) {
    // The last field is left out together with its colon when `only` is empty: write, 2, 28 gives
    // "write:2:28", and with `only` "out" it gives "write:2:28:out".
    environment.push_back("QUOX_FAULT=" + fault->op + ":" + std::to_string(fault->at) + ":" +
                          std::to_string(fault->error) + (fault->only.empty() ? "" : ":" + fault->only));
  }
  return environment;
}

FaultReport readFaultReport(const std::string& logPath) {
  FaultReport report;
  // No log leaves `written` false and the counts empty, so check `written` before trusting a zero
  // count.
  if (!test_support::fileExists(logPath)) return report;
  report.written = true;
  std::istringstream lines(test_support::readFile(logPath));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "injected") {
      std::string op;
      unsigned long at = 0;
      fields >> op >> at;
      // Takes the rest of the line after the blanks, so a path containing spaces stays whole.
      std::getline(fields >> std::ws, report.what);
      report.injected = true;
    } else {
      // "write 3" sets counts["write"] to 3; a second line for the same op replaces the number, it
      // does not add.
      fields >> report.counts[first];
    }
  }
  return report;
}

}  // namespace tests
