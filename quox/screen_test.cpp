#include "quox/screen.h"

#include <gtest/gtest.h>

#include "test_support/consoles.h"

namespace quox {
namespace {

// Without a terminal the screen copy is the line "Bitte warten ..." and
// nothing else: no control sequence reaches a pipe or a file.
TEST(ScreenCopy, OnAConsoleThatIsNoTerminalWritesOnlyItsLine) {
  for (const bool restored : {true, false}) {
    test_support::PipeConsole screen;
    {
      console::Console& console = screen.console();
      console.write("Geben Sie das Passwort ein \n");
      ScreenCopy copy(console);
      EXPECT_EQ(copy.savedCursor().column, 0);
      EXPECT_EQ(copy.savedCursor().row, 1);
      console.writeLine("Meldung");
      if (restored) copy.restore();
    }
    EXPECT_EQ(screen.shown(), "Geben Sie das Passwort ein \nBitte warten ...\nMeldung\n");
  }
}

}  // namespace
}  // namespace quox
