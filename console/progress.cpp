/*
 * Turns the byte counts of a run's phases into one share of the whole, and that share into a
 * status line. beginPhase fixes where a phase starts and how much it can add, advance counts bytes
 * and draws through the console, and describe works from its arguments alone. The console is given
 * a pointer to the meter and must outlive it.
 */
#include "console/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/console.h"

namespace console {

namespace {

constexpr auto FirstShownAfter = std::chrono::milliseconds(500);
constexpr auto RedrawnAfter = std::chrono::milliseconds(100);

// "1234,5": megabytes (10^6 bytes) with one decimal, a comma as in German.
std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / 1e6);
  std::string out = text;
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

std::string duration(double seconds) {
  // Rounded before it is split, so that 59.6 seconds gives 1:00 and not 0:60.
  const long whole = std::lround(seconds);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

ProgressMeter::ProgressMeter(Console& console, std::uint64_t size)
    : console_(console), size_(size), start_(Clock::now()) {
  console_.setProgressMeter(this);
}

ProgressMeter::~ProgressMeter() {
  console_.setProgressMeter(nullptr);
  console_.clearStatus();
}

void ProgressMeter::beginPhase(std::string_view name, std::uint64_t bytes, double share) {
  // Taken first, because share() reads the phase fields overwritten below. With 0.45 done and a
  // share of 0.5, the phase gets 0.5 * 0.55 = 0.275 and ends at 0.725.
  before_ = this->share();
  phaseShare_ = std::clamp(share, 0.0, 1.0) * (1 - before_);
  phaseBytes_ = bytes;
  phaseDone_ = 0;
  phase_ = name;
}

double ProgressMeter::share() const {
  const double ofPhase =
      phaseBytes_ > 0 ? std::min(1.0, static_cast<double>(phaseDone_) / static_cast<double>(phaseBytes_)) : 0;
  return std::min(1.0, before_ + phaseShare_ * ofPhase);
}

void ProgressMeter::advance(std::uint64_t bytes) {
  phaseDone_ += bytes;
  if (!console_.isTerminal()) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < FirstShownAfter || now - lastDrawn_ < RedrawnAfter) return;
  lastDrawn_ = now;
  console_.showStatus(describe(phase_, share(), size_, now - start_));
}

std::string ProgressMeter::describe(std::string_view phase, double share, std::uint64_t size,
                                    Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double done = share * static_cast<double>(size);
  const double rate = seconds > 0 ? done / seconds : 0;
  const auto percent = static_cast<unsigned>(share * 100);
  std::string line = std::string(phase) + ": " + std::to_string(percent) + " %, " + megabytes(done) + " von " +
                     megabytes(static_cast<double>(size)) + " MB, " + megabytes(rate) + " MB/s";
  // Left out at share 0, which would divide by zero. After 1.5 seconds at 0.41, 1.5 * 0.59 / 0.41
  // is about 2.2, shown as 0:02.
  if (share > 0) line += ", noch " + duration(seconds * (1 - share) / share);
  return line;
}

}  // namespace console
