// How far a long run has come, on the console's status line: the phase, the
// share of the whole run's bytes, the bytes done and in all, the rate and the
// time left. Nothing is shown before the run has lasted half a second, so a
// short run shows nothing, and it is redrawn at most ten times a second.
// Nothing at all is written when the console is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

class Console;

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts timing the run; `console` feeds the meter (Console::advanceProgress)
  // for as long as it lives.
  explicit ProgressMeter(Console& console);
  // Erases the status line.
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // The bytes of the whole run, which may become known only as it goes on.
  void setTotal(std::uint64_t bytes);
  // The name of what is done now ("Komprimieren").
  void setPhase(std::string_view phase);
  // Counts `bytes` more done, and redraws when it is time.
  void advance(std::uint64_t bytes);
  std::uint64_t done() const { return done_; }

  // The status line for `done` of `total` bytes after `elapsed`.
  static std::string describe(std::string_view phase, std::uint64_t done, std::uint64_t total,
                              Clock::duration elapsed);

 private:
  Console& console_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_{};
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::string phase_;
};

}  // namespace console
