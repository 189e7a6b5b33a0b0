// The share of a run done: phases that take their shares of what is left,
// so that it never falls back, and the line that shows it.
#include "console/progress.h"

#include <gtest/gtest.h>

#include "test_support/consoles.h"

namespace console {
namespace {

TEST(ProgressMeter, TheShareNeverFallsBackWhateverTheLaterPhasesHold) {
  test_support::PipeConsole screen;
  ProgressMeter meter(screen.console(), 1000);
  meter.beginPhase("Komprimieren", 1000, 0.9);
  meter.advance(500);
  EXPECT_DOUBLE_EQ(meter.share(), 0.45);
  // Given up halfway: the rest of the run is shared by what comes after.
  meter.beginPhase("Bereitstellen", 1000, 0.5);
  EXPECT_DOUBLE_EQ(meter.share(), 0.45);
  meter.advance(1000);
  EXPECT_DOUBLE_EQ(meter.share(), 0.725);
  // A phase whose bytes were not known when the run began.
  meter.beginPhase("Verschlüsseln", 37, 1);
  meter.advance(37);
  EXPECT_DOUBLE_EQ(meter.share(), 1);
  meter.advance(10);  // more than it said: still all of it
  EXPECT_DOUBLE_EQ(meter.share(), 1);
}

TEST(ProgressMeter, TheLineShowsTheShareOfTheSourcesSize) {
  using namespace std::chrono_literals;
  EXPECT_EQ(ProgressMeter::describe("Komprimieren", 0.41, 810'500'000, 1500ms),
            "Komprimieren: 41 %, 332,3 von 810,5 MB, 221,5 MB/s, noch 0:02");
  EXPECT_EQ(ProgressMeter::describe("Kopieren", 0, 5'000'000, 0ms), "Kopieren: 0 %, 0,0 von 5,0 MB, 0,0 MB/s");
}

}  // namespace
}  // namespace console
