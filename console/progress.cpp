#include "console/progress.h"

#include <algorithm>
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
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

ProgressMeter::ProgressMeter(Console& console) : console_(console), start_(Clock::now()) {
  console_.setProgressMeter(this);
}

ProgressMeter::~ProgressMeter() {
  console_.setProgressMeter(nullptr);
  console_.clearStatus();
}

void ProgressMeter::setTotal(std::uint64_t bytes) { total_ = bytes; }

void ProgressMeter::setPhase(std::string_view phase) { phase_ = phase; }

void ProgressMeter::advance(std::uint64_t bytes) {
  done_ += bytes;
  if (!console_.isTerminal()) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < FirstShownAfter || now - lastDrawn_ < RedrawnAfter) return;
  lastDrawn_ = now;
  console_.showStatus(describe(phase_, done_, std::max(total_, done_), now - start_));
}

std::string ProgressMeter::describe(std::string_view phase, std::uint64_t done, std::uint64_t total,
                                    Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  const unsigned percent = total > 0 ? static_cast<unsigned>(done * 100 / total) : 0;
  std::string line = std::string(phase) + ": " + std::to_string(percent) + " %, " +
                     megabytes(static_cast<double>(done)) + " von " + megabytes(static_cast<double>(total)) +
                     " MB, " + megabytes(rate) + " MB/s";
  if (rate > 0) line += ", noch " + duration(static_cast<double>(total - std::min(done, total)) / rate);
  return line;
}

}  // namespace console
