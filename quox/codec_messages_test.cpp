/*
 * Runs one table of failed codec outcomes through reportCodecFailure twice: into a pipe, where
 * text and exit status must match exactly, and onto a pseudo-terminal, where the order of screen
 * clear and message counts. A separate test feeds byte counts through progressOn and reads the
 * share off a progress meter.
 */
#include "quox/codec_messages.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/progress.h"
#include "platform/dos_error.h"
#include "test_support/consoles.h"
#include "test_support/files.h"

namespace quox {
namespace {

// Spelled out again because the constant in codec_messages.cpp is local to that file; a change to
// either must be made in both.
const std::string DiskErrorMessage =
    "\r\n\n\aSEVERE DISK I/O ERROR IN MODULE: TRAQ1213.OBJ COMPRESS/DECOMPRESS\r\n\n"
    "CLEANING UP AND RETURNING TO CALLING ROUTINE\r\n\n\a";

struct Case {
  const char* what;
  lzw::Outcome outcome;
  std::string shown;
  int status;
  // Checked on the terminal only: through the pipe, `shown` has no clear sequence even for the
  // disk errors.
  bool clearsTheScreen;
};

// The tests pass "brief.qox" as the source name, so the first case proves that the name shown
// comes from the outcome, the second that it comes from the argument.
std::vector<Case> cases() {
  const platform::DosError full(platform::dos::DiskWriteError, platform::site::Write, "STAGED.$$$");
  return {
      {"an input that could not be opened",
       {lzw::Status::InputNotOpened, "STAGED.$$$"},
       "STAGED.$$$ Datei nicht gefunden\n",
       1,
       false},
      {"a damaged stream", {lzw::Status::Damaged}, "Fehler in Datei brief.qox\n", 1, false},
      {"a disk error",
       {lzw::Status::DiskError, {}, full},
       DiskErrorMessage + "Schreibfehler, die Platte ist voll oder die Datei zu groß: STAGED.$$$\n",
       101,
       true},
      // The status is the DOS number of the error, the reason the host's.
      {"a read fault",
       {lzw::Status::DiskError, {}, platform::errorFromErrno(EIO, platform::site::Read, "brief.qox")},
       DiskErrorMessage + "Ein-/Ausgabefehler beim Lesen: brief.qox\n",
       30,
       true},
  };
}

TEST(CodecMessages, EachOutcomeThatEndsTheRunHasItsMessageAndStatus) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    test_support::PipeConsole screen;
    EXPECT_EQ(reportCodecFailure(screen.console(), c.outcome, "brief.qox"), c.status);
    EXPECT_EQ(screen.shown(), c.shown);
  }
}

using test_support::readAvailable;

// On a terminal the disk error clears the screen before its message, as the
// codec's disk-error exit always did; the other messages clear nothing.
TEST(CodecMessages, OnATerminalTheDiskErrorClearsTheScreenFirst) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
      auto console = test_support::consoleOn(slave, slave);
      // Drained here so that the searches below see only what the report itself sends.
      readAvailable(master);  // what the console sends when it takes the terminal over
      reportCodecFailure(*console, c.outcome, "brief.qox");
      const std::string shown = readAvailable(master);
      const auto clear = shown.find("\x1b[2J");
      const auto message = shown.find(c.outcome.status == lzw::Status::DiskError ? "SEVERE DISK" : "Datei");
      ASSERT_NE(message, std::string::npos) << shown;
      if (c.clearsTheScreen) {
        // Fails also when no clear was sent: `clear` is then npos, the largest value, and not less
        // than `message`.
        EXPECT_LT(clear, message) << shown;
      } else {
        EXPECT_EQ(clear, std::string::npos) << shown;
      }
    }
    ::close(slave);
    ::close(master);
  }
}

TEST(CodecMessages, TheCodecsProgressCountsOnTheConsolesMeter) {
  test_support::PipeConsole screen;
  console::ProgressMeter meter(screen.console(), 200000);
  meter.beginPhase("Komprimieren", 131272, 1);
  const lzw::Progress progress = progressOn(screen.console());
  progress(65536);
  progress(100);
  progress(0);
  // 65536 + 100 + 0 = 65636 bytes, half of the phase's 131272; the call with 0 must change
  // nothing.
  EXPECT_DOUBLE_EQ(meter.share(), 0.5);
}

}  // namespace
}  // namespace quox
