// Keys as the console reads them, typed on a terminal (with the sequences
// real terminals send) or coming from a pipe.
#include <gtest/gtest.h>
#include <ostream>

#include "test_support/child_process.h"
#include "tests/terminal_session.h"

namespace {

using namespace test_support;
using namespace tests;

struct TypedKeys {
  const char* name;
  std::string keys;
  std::string codes;  // what the probe writes: each code and a blank
};
// Failure messages name the case.
void PrintTo(const TypedKeys& c, std::ostream* os) { *os << c.name; }

class KeysOnTheTerminal : public ::testing::TestWithParam<TypedKeys> {};

// The probe writes the codes it reads; Ctrl-D (4) ends it, so the whole row
// shows exactly the codes of the typed keys and nothing else.
TEST_P(KeysOnTheTerminal, ArriveAsPcCodes) {
  TerminalSession s(CONSOLE_PROBE, {"keys"});
  ASSERT_TRUE(s.waitForText("keys:"));
  s.type(GetParam().keys);
  s.type("\x04");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(s.screen().rowText(1), GetParam().codes + "4 ");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysOnTheTerminal,
    ::testing::Values(TypedKeys{"Letters", "aZ", "97 90 "}, TypedKeys{"F1", "\x1bOP", "0 59 "},
                      TypedKeys{"F5", "\x1b[15~", "0 63 "}, TypedKeys{"F12", "\x1b[24~", "0 134 "},
                      TypedKeys{"Up", "\x1b[A", "0 72 "}, TypedKeys{"UpInApplicationMode", "\x1bOA", "0 72 "},
                      TypedKeys{"CtrlUp", "\x1b[1;5A", "0 72 "},
                      TypedKeys{"HomeBothSpellings", "\x1b[1~\x1b[H\x1bOH", "0 71 0 71 0 71 "},
                      TypedKeys{"EndAndDelete", "\x1b[F\x1b[3~", "0 79 0 83 "},
                      TypedKeys{"Umlauts", "\xc3\xbc\xc3\x9f\xc3\x84", "129 225 142 "},
                      TypedKeys{"Euro", "\xe2\x82\xac", "226 130 172 "}, TypedKeys{"Backspace", "\x7f", "8 "},
                      TypedKeys{"CtrlC", "\x03", "3 "}, TypedKeys{"CtrlJ", "\n", "10 "},
                      TypedKeys{"Enter", "\r", "13 "}, TypedKeys{"KeypadEnter", "\x1bOM", "13 "},
                      TypedKeys{"CtrlZAndCtrlBackslash", "\x1a\x1c", "26 28 "},
                      TypedKeys{"FlowControlKeys", "\x13\x11", "19 17 "},
                      TypedKeys{"UnknownSequenceDropped", "a\x1b[99~b", "97 98 "}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(KeysOnTheTerminal, LoneEscapeAfterItsWait) {
  TerminalSession s(CONSOLE_PROBE, {"keys"});
  ASSERT_TRUE(s.waitForText("keys:"));
  s.type("\x1b");
  s.pause(300ms);  // well past the Escape wait
  s.type("O");     // not taken as the rest of "ESC O ..."
  s.pause(300ms);
  s.type("\x1b\x1b[A\x04");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.screen().rowText(1), "27 79 27 0 72 4 ");
}

TEST(KeysOnTheTerminal, KeypadApplicationModeOnlyWhileRunning) {
  TerminalSession s(CONSOLE_PROBE, {"keys"});
  ASSERT_TRUE(s.waitForText("keys:"));
  s.type("\x04");
  ASSERT_TRUE(s.waitForExit());
  const std::string& out = s.output();
  const auto on = out.find("\x1b=");
  const auto off = out.rfind("\x1b>");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_LT(on, out.find("4 "));
  EXPECT_GT(off, out.find("4 "));
}

TEST(KeysFromAPipe, AreItsBytesWithLineEndsAsEnter) {
  // No terminal at all: the console is standard error, nothing but the
  // texts is written, and the end of input is reported once, at once.
  const auto result = runProgram(CONSOLE_PROBE, {"keys"}, {.input = "ab\ncd\r\ne\r\x1bOP\xc3\xbc"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "keys:\n97 98 13 99 100 13 101 13 27 79 80 195 188 end\n");
  EXPECT_EQ(result.output, "");
}

TEST(KeysFromAPipe, WhileTheConsoleIsATerminal) {
  TerminalSession s(CONSOLE_PROBE, {"keys"}, {.pipeInput = "x\n"});
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(s.screen().rowText(1), "120 13 end");
  // Keys from a pipe: the terminal's settings are not touched, and no
  // keypad mode is asked for.
  EXPECT_TRUE(sameSettings(s.settings(), s.initialSettings()));
  EXPECT_EQ(s.output().find("\x1b="), std::string::npos);
}

TEST(KeysFromAPipe, NoInputAtAllEndsAtOnce) {
  const auto result = runProgram(CONSOLE_PROBE, {"keys"}, {.inputFromDevNull = true});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "keys:\nend\n");
}

}  // namespace
