#include "quox/screen.h"

#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace quox {
namespace {

// Without a terminal the screen copy is the line "Bitte warten ..." and
// nothing else: no control sequence reaches a pipe or a file.
TEST(ScreenCopy, OnAConsoleThatIsNoTerminalWritesOnlyItsLine) {
  for (const bool restored : {true, false}) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    auto state = std::make_unique<RunState>();
    {
      platform::Console console(out[1], out[0]);
      console.write("Geben Sie das Passwort ein \n");
      ScreenCopy copy(*state, console);
      EXPECT_EQ(state->savedCursorColumn, 0);
      EXPECT_EQ(state->savedCursorRow, 1);
      console.writeLine("Meldung");
      if (restored) copy.restore();
    }
    ::close(out[1]);
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    ::close(out[0]);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
              "Geben Sie das Passwort ein \nBitte warten ...\nMeldung\n");
  }
}

}  // namespace
}  // namespace quox
