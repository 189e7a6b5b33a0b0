// The screen copy as a pipeline holds it, seen on a terminal whose screen
// was full of coloured content before the program started: a successful
// end shows every cell and the cursor as they were; every other way out
// leaves "Bitte warten ..." and what followed on the normal screen.
#include <gtest/gtest.h>
#include <csignal>
#include <ostream>
#include <vector>

#include "tests/terminal_session.h"

namespace {

using namespace tests;

const std::string PleaseWait = "Bitte warten ...";

// `base` with `text` written from (row, column) in the default colours.
Screen withText(Screen base, int row, int column, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    base.cells[static_cast<std::size_t>(row * base.columns + column) + i] = Cell{std::string(1, text[i])};
  return base;
}

// `base` scrolled up by `rows`, blank rows coming in at the bottom.
Screen scrolled(Screen base, int rows) {
  const auto shift = static_cast<std::size_t>(rows * base.columns);
  base.cells.erase(base.cells.begin(), base.cells.begin() + static_cast<long>(shift));
  base.cells.resize(base.cells.size() + shift, Cell{});
  return base;
}

struct RestoreCase {
  const char* name;
  int row;
  int column;
  int lines;  // lines written after "Bitte warten ..."
  bool hiddenBefore;
};
// Failure messages name the case.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class ScreenCopyRestored : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(ScreenCopyRestored, LeavesEveryCellAndTheCursorAsTheyWere) {
  const RestoreCase& c = GetParam();
  std::string prefill = colourfulScreen(25, 80, c.row, c.column);
  if (c.hiddenBefore) prefill += "\x1b[?25l";
  TerminalSession s(CONSOLE_PROBE, {"screen", "key", std::to_string(c.lines)}, {.screen = prefill});
  const Screen before = s.screen();

  // During the work: the copy's page shows "Bitte warten ..." where the
  // cursor stood, and what followed.
  const std::string last = c.lines > 0 ? "Zeile " + std::to_string(c.lines) : PleaseWait;
  ASSERT_TRUE(s.waitForText(last));
  const Screen during = s.screen();
  EXPECT_TRUE(during.alternate);
  const int pleaseWaitRow = std::max(0, std::min(c.row, 23 - c.lines));
  if (c.lines < 24) {
    EXPECT_EQ(during.rowText(pleaseWaitRow), std::string(static_cast<std::size_t>(c.column), ' ') + PleaseWait);
  }

  s.type("\r");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  Screen expected = before;
  expected.cursor.visible = true;  // visible afterwards, whatever it was
  EXPECT_EQ(describeDifferences(expected, s.screen()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenCopyRestored,
                         ::testing::Values(RestoreCase{"MiddleRow", 10, 0, 0, false},
                                           RestoreCase{"MiddleRowWithLines", 10, 0, 5, false},
                                           RestoreCase{"TopRow", 0, 0, 3, false},
                                           RestoreCase{"LastRowScrolls", 24, 0, 0, false},
                                           RestoreCase{"LastRowWithLines", 24, 0, 3, false},
                                           RestoreCase{"MoreLinesThanTheScreen", 12, 0, 40, false},
                                           RestoreCase{"CursorInsideALine", 12, 7, 2, false},
                                           RestoreCase{"CursorHiddenBefore", 3, 0, 1, true}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(ScreenCopyRestored, OnATerminalWithoutAlternateScreenTheTextsAreErased) {
  // Content above the cursor only, as after a shell session.
  std::string prefill;
  for (int row = 0; row < 5; ++row)
    prefill += "\x1b[3" + std::to_string(row + 1) + "mline " + std::to_string(row) + "\r\n";
  prefill += "\x1b[0m";
  TerminalSession s(CONSOLE_PROBE, {"screen", "restore", "3"}, {.screen = prefill, .alternateScreen = false});
  const Screen before = s.screen();
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(describeDifferences(before, s.screen()), "");
}

// Ways out between the save and the restore.
struct WayOut {
  const char* name;
  std::string end;  // the probe's way to end
  int signal;       // sent while it waits for a key; 0: none
  int status;
  std::vector<std::string> lastLines;  // written after the texts, if any
};
// Failure messages name the case.
void PrintTo(const WayOut& c, std::ostream* os) { *os << c.name; }

class ScreenCopyLeft : public ::testing::TestWithParam<WayOut> {};

TEST_P(ScreenCopyLeft, LeavesTheTextsVisibleOnTheNormalScreen) {
  const WayOut& w = GetParam();
  TerminalSession s(CONSOLE_PROBE, {"screen", w.end, "2"}, {.screen = colourfulScreen(25, 80, 5, 0)});
  const Screen before = s.screen();
  ASSERT_TRUE(s.waitForText("Zeile 2"));
  if (w.signal != 0) s.sendSignal(w.signal);
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), w.status);

  Screen expected = withText(before, 5, 0, PleaseWait);
  expected = withText(expected, 6, 0, "Zeile 1");
  expected = withText(expected, 7, 0, "Zeile 2");
  int row = 8;
  for (const std::string& line : w.lastLines) expected = withText(expected, row++, 0, line);
  expected.cursor = Cursor{row, 0, true};
  EXPECT_EQ(describeDifferences(expected, s.screen()), "");
  EXPECT_TRUE(sameSettings(s.settings(), s.initialSettings()));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ScreenCopyLeft,
    ::testing::Values(WayOut{"Message", "message", 0, 0, {"Meldung"}},
                      WayOut{"FatalErrorReportAfterTheTexts",
                             "fatal",
                             0,
                             5,
                             {"Runtime error 005 at 0021:4000.", "Zugriff verweigert: probe.out"}},
                      WayOut{"ExitFromInside", "exit", 0, 3, {}}, WayOut{"Crash", "abort", 0, 128 + SIGABRT, {}},
                      WayOut{"Terminate", "key", SIGTERM, 128 + SIGTERM, {}},
                      WayOut{"HangUpSignal", "key", SIGHUP, 128 + SIGHUP, {}},
                      WayOut{"Quit", "key", SIGQUIT, 128 + SIGQUIT, {}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(ScreenCopyLeft, OnTheLastRowTheNormalScreenScrollsAsTheCopyDid) {
  TerminalSession s(CONSOLE_PROBE, {"screen", "message", "0"}, {.screen = colourfulScreen(25, 80, 24, 0)});
  const Screen before = s.screen();
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  // "Bitte warten ..." over the last row, a line end, "Meldung", a line end.
  Screen expected = withText(before, 24, 0, PleaseWait);
  expected = scrolled(expected, 1);
  expected = withText(expected, 24, 0, "Meldung");
  expected = scrolled(expected, 1);
  expected.cursor = Cursor{24, 0, true};
  EXPECT_EQ(describeDifferences(expected, s.screen()), "");
}

}  // namespace
