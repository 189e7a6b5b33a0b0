/*
 * Passes settings to the preloaded shim through environment entries and reads back its results.
 * The log path given to faultEnvironment must be the one later given to readFaultReport, after the
 * program has exited, since the shim writes its log only then. stopBefore and waitUntilStopped
 * pair up likewise around a running process.
 */
#include "tests/fault_injection.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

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
    environment.push_back("QUOX_FAULT=" + fault->op + ":" + std::to_string(fault->at) + ":" +
                          std::to_string(fault->error) + (fault->only.empty() ? "" : ":" + fault->only));
  }
  return environment;
}

FaultReport readFaultReport(const std::string& logPath) {
  FaultReport report;
  // Without a log, `written` stays false, which tells a killed program from one whose counts are
  // zero.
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
      // Takes the rest of the line, so a path with spaces stays whole.
      std::getline(fields >> std::ws, report.what);
      report.injected = true;
    } else {
      fields >> report.counts[first];
    }
  }
  return report;
}

std::string stopBefore(const std::string& op, unsigned long at, const std::string& name) {
  return "QUOX_STOP=" + op + ":" + std::to_string(at) + ":" + name;
}

bool waitUntilStopped(pid_t pid) {
  using namespace std::chrono_literals;
  // Adds up only the sleeps, so the real wait can exceed 30 s.
  for (auto waited = 0ms; waited < 30s; waited += 1ms) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may itself contain ')' or spaces, so the last ')' counts: in
    // "7 (a) b) T 1" the state is two characters after it.
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

}  // namespace tests
