// How far a long run has come, on the console's status line: the phase, the
// share of the whole run done, that share of the size the user knows the run
// by (the source's), the rate and the time left. Nothing is shown before the
// run has lasted half a second, so a short run shows nothing, and it is
// redrawn at most ten times a second. Nothing at all is written when the
// console is not a terminal.
//
// A run is a row of phases, each over bytes of its own (the source read, a
// payload rewritten), which may become known only as the run goes on. Each
// phase takes a share of what is left of the run when it begins, so that the
// share done never falls back, whatever a later phase turns out to hold.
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

  // Starts timing a run that the user knows by `size` bytes; `console`
  // feeds the meter (Console::advanceProgress) for as long as it lives.
  ProgressMeter(Console& console, std::uint64_t size);
  // Erases the status line.
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // Begins the phase `name` ("Komprimieren") over `bytes` bytes, taking
  // `share` (above 0, at most 1) of the run that is left; the last phase
  // takes 1, all the rest. A phase that ends early leaves its share to the
  // ones after it.
  void beginPhase(std::string_view name, std::uint64_t bytes, double share);
  // Counts `bytes` more of the phase done, and redraws when it is time.
  void advance(std::uint64_t bytes);
  // The share of the whole run done, 0 to 1; it never falls.
  double share() const;

  // The status line for the phase `phase` with `share` of a run of `size`
  // bytes done after `elapsed`.
  static std::string describe(std::string_view phase, double share, std::uint64_t size, Clock::duration elapsed);

 private:
  Console& console_;
  std::uint64_t size_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_{};
  std::string phase_;
  double before_ = 0;      // the share done when the phase began
  double phaseShare_ = 0;  // the share of the whole run the phase takes
  std::uint64_t phaseBytes_ = 0;
  std::uint64_t phaseDone_ = 0;
};

}  // namespace console
