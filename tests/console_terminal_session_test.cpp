// The harness itself, on the shell: what a program writes lands on the
// emulator's screen over the content that was there, keys reach it, and its
// end, its signals and its terminal settings are seen from outside.
#include <gtest/gtest.h>
#include <csignal>

#include "tests/terminal_session.h"

namespace {

using namespace tests;

const std::string Shell = "/bin/sh";

TEST(TerminalSession, ProgramWritesOverThePrefilledScreenAtItsCursor) {
  const std::string before = colourfulScreen(25, 80, 10, 4);
  TerminalSession s(Shell, {"-c", "printf 'AB\\033[?25l'"}, {.screen = before});
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  const Screen after = s.screen();

  // Reference: the same prefill alone, in a program that writes nothing.
  TerminalSession quiet(Shell, {"-c", "true"}, {.screen = before});
  ASSERT_TRUE(quiet.waitForExit());
  const Screen untouched = quiet.screen();
  EXPECT_EQ(untouched.cursor, (Cursor{10, 4, true}));
  EXPECT_EQ(untouched.at(0, 0).text, "!");
  EXPECT_NE(untouched.at(0, 0), untouched.at(0, 1));  // colours change cell by cell
  EXPECT_NE(untouched.at(0, 0).foreground, DefaultColour);

  EXPECT_EQ(after.at(10, 4).text, "A");
  EXPECT_EQ(after.at(10, 5).text, "B");
  EXPECT_EQ(after.at(10, 4).foreground, DefaultColour);
  EXPECT_EQ(after.cursor, (Cursor{10, 6, false}));
  Screen expected = untouched;
  expected.cells[10 * 80 + 4] = after.at(10, 4);
  expected.cells[10 * 80 + 5] = after.at(10, 5);
  expected.cursor = after.cursor;
  EXPECT_EQ(describeDifferences(expected, after), "");
  EXPECT_NE(describeDifferences(untouched, after), "");
}

TEST(TerminalSession, AlternateScreenComesAndGoes) {
  TerminalSession s(Shell, {"-c", "printf '\\033[?1049hALT'; read x; printf '\\033[?1049l'"},
                    {.screen = colourfulScreen(25, 80, 2, 0)});
  ASSERT_TRUE(s.waitForText("ALT"));
  EXPECT_TRUE(s.screen().alternate);
  s.type("\r");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_FALSE(s.screen().alternate);
  EXPECT_EQ(s.screen().text().find("ALT"), std::string::npos);
  EXPECT_EQ(s.screen().cursor, (Cursor{2, 0, true}));
}

TEST(TerminalSession, TypedKeysReachTheProgram) {
  TerminalSession s(Shell, {"-c", "printf 'name? '; read x; printf 'got %s' \"$x\"; exit 7"});
  ASSERT_TRUE(s.waitForText("name? "));
  s.type("abc\r");
  ASSERT_TRUE(s.waitForText("got abc"));
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 7);
  EXPECT_NE(s.output().find("got abc"), std::string::npos);
}

TEST(TerminalSession, StandardInputCanBeAPipe) {
  TerminalSession s(Shell, {"-c", "read x; printf '[%s]' \"$x\"; [ -t 0 ] || printf ' piped'"},
                    {.pipeInput = "from pipe\n"});
  ASSERT_TRUE(s.waitForExit());
  EXPECT_NE(s.screen().text().find("[from pipe] piped"), std::string::npos);
}

TEST(TerminalSession, SettingsAndSignalsAreSeenFromOutside) {
  TerminalSession s(Shell, {"-c", "stty raw -echo; printf ready; sleep 20"});
  ASSERT_TRUE(s.waitForText("ready"));
  EXPECT_FALSE(sameSettings(s.settings(), s.initialSettings()));
  EXPECT_TRUE(s.initialSettings().c_lflag & ECHO);
  s.sendSignal(SIGTERM);
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 128 + SIGTERM);
  EXPECT_FALSE(sameSettings(s.settings(), s.initialSettings()));  // sh left it raw
}

TEST(TerminalSession, TheEmulatorAnswersNoCursorQuery) {
  // A program that asks for the cursor position gets nothing back: the read
  // times out after half a second with no byte.
  TerminalSession s(Shell, {"-c",
                            "stty raw -echo min 0 time 5; printf '\\033[6n'; "
                            "n=$(dd bs=1 count=1 2>/dev/null | wc -c); printf 'got %s' $n"});
  ASSERT_TRUE(s.waitForExit());
  EXPECT_NE(s.screen().text().find("got 0"), std::string::npos) << s.screen().text();
}

}  // namespace
