// The terminal in raw input for the whole run, and its own settings back on
// every way out of the program.
#include <gtest/gtest.h>
#include <csignal>
#include <ostream>

#include "tests/terminal_session.h"

namespace {

using namespace tests;

struct Ending {
  const char* name;
  std::string end;  // the probe's way to end after its key
  int signal;       // sent instead of the key; 0: the key is typed
  int status;
};
// Failure messages name the case.
void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class TerminalSettings : public ::testing::TestWithParam<Ending> {};

TEST_P(TerminalSettings, AreRawWhileRunningAndBackAfterTheEnd) {
  const Ending& e = GetParam();
  TerminalSession s(CONSOLE_PROBE, {"wait", e.end});
  ASSERT_TRUE(s.waitForText("ready"));
  const termios raw = s.settings();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_oflag, s.initialSettings().c_oflag);  // output left alone

  if (e.signal != 0) s.sendSignal(e.signal);
  else s.type("k");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), e.status);
  EXPECT_TRUE(sameSettings(s.settings(), s.initialSettings()));
  // Keypad application mode was switched on at the start and off at the end.
  const std::string& out = s.output();
  ASSERT_NE(out.find("\x1b="), std::string::npos);
  EXPECT_GT(out.rfind("\x1b>"), out.rfind("\x1b="));
  EXPECT_TRUE(s.screen().cursor.visible);
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminalSettings,
                         ::testing::Values(Ending{"ReturnFromMain", "return", 0, 0},
                                           Ending{"ExitFromInside", "exit", 0, 3},
                                           Ending{"FatalErrorReport", "fatal", 0, 5},
                                           Ending{"MessageAndEnd", "message", 0, 0},
                                           Ending{"Abort", "abort", 0, 128 + SIGABRT},
                                           Ending{"Interrupt", "return", SIGINT, 128 + SIGINT},
                                           Ending{"Terminate", "return", SIGTERM, 128 + SIGTERM},
                                           Ending{"HangUpSignal", "return", SIGHUP, 128 + SIGHUP},
                                           Ending{"Quit", "return", SIGQUIT, 128 + SIGQUIT},
                                           Ending{"SegmentationFault", "return", SIGSEGV, 128 + SIGSEGV}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The interrupt key is a key until the program lets the signal keys send
// their signals, for work that reads no key, as the shell had them; a key
// read then takes them as keys again while it waits.
TEST(TerminalSettings, SignalKeysAreKeysOnlyWhileAKeyIsRead) {
  TerminalSession reading(CONSOLE_PROBE, {"wait", "return"});
  ASSERT_TRUE(reading.waitForText("ready"));
  reading.type("\x03");  // a key here: it ends the wait like any other
  ASSERT_TRUE(reading.waitForExit());
  EXPECT_EQ(reading.exitStatus(), 0);

  TerminalSession busy(CONSOLE_PROBE, {"busy"});
  ASSERT_TRUE(busy.waitForText("busy"));
  const termios working = busy.settings();
  EXPECT_EQ(working.c_lflag & (ECHO | ICANON | IEXTEN), 0u);
  EXPECT_NE(working.c_lflag & ISIG, 0u);
  busy.type("\x03");
  ASSERT_TRUE(busy.waitForExit(2s));
  EXPECT_EQ(busy.exitStatus(), 128 + SIGINT);
  EXPECT_TRUE(sameSettings(busy.settings(), busy.initialSettings()));
  EXPECT_TRUE(busy.screen().cursor.visible);
}

TEST(TerminalSettings, FatalErrorReportIsWrittenAfterTheSettingsAreBack) {
  TerminalSession s(CONSOLE_PROBE, {"wait", "fatal"});
  ASSERT_TRUE(s.waitForText("ready"));
  s.type("k");
  ASSERT_TRUE(s.waitForExit());
  const std::string& out = s.output();
  const auto report = out.find("Runtime error 005 at 0021:4000.");
  EXPECT_NE(out.find("Zugriff verweigert: probe.out", report), std::string::npos);
  ASSERT_NE(report, std::string::npos);
  EXPECT_LT(out.rfind("\x1b>"), report);
}

}  // namespace
