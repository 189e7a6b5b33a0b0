// Hidden password entry on a terminal: what a person sees while typing, and
// the entry that results. The probe runs the dialogues of quox and then shows
// the entry's bytes ("entry: 61 62").
#include <csignal>
#include <gtest/gtest.h>

#include "test_support/child_process.h"
#include "tests/terminal_session.h"

namespace {

using namespace test_support;
using namespace tests;

const std::string NewPrompt = "Geben Sie ein Passwort ein ";
const std::string Confirm = "Passwort bestetigen ";
const std::string OldPrompt = "Geben Sie das Passwort ein ";

TEST(PasswordOnTheTerminal, NothingTypedAppears) {
  TerminalSession s(CONSOLE_PROBE, {"new"}, {.screen = colourfulScreen(25, 80, 6, 0)});
  ASSERT_TRUE(s.waitForText(NewPrompt));
  const Screen asked = s.screen();
  EXPECT_EQ(asked.rowText(6).substr(0, NewPrompt.size()), NewPrompt);
  EXPECT_EQ(asked.cursor, (Cursor{6, static_cast<int>(NewPrompt.size()), true}));

  // Letters, an umlaut, a function key, cursor keys, Tab, Ctrl-J, Backspace,
  // Ctrl-C, a lone Escape: none of it may change a single cell or the cursor.
  s.type("geheim\xc3\xbc\x1bOP\x1b[A\x1b[D\t\n\x7f\x03");
  s.type("\x1b");
  s.pause(300ms);
  s.type("x");
  s.pause(200ms);
  EXPECT_EQ(describeDifferences(asked, s.screen()), "");

  s.type("\r");
  ASSERT_TRUE(s.waitForText(Confirm));
  const Screen confirming = s.screen();
  EXPECT_EQ(confirming.rowText(7).substr(0, Confirm.size()), Confirm);
  EXPECT_EQ(confirming.cursor, (Cursor{7, static_cast<int>(Confirm.size()), true}));
  s.type("geheim\xc3\xbc\x1bOP\x1b[A\x1b[D\t\n\x7f\x03\x1b");
  s.pause(300ms);
  s.type("x");
  s.pause(200ms);
  EXPECT_EQ(describeDifferences(confirming, s.screen()), "");
  s.type("\r");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  // geheim ü F1 Up Left Tab Ctrl-J, Backspace took Ctrl-J, Ctrl-C ignored, Escape, x
  const std::string entry = "entry: 67 65 68 65 69 6d 81 00 3b 00 48 00 4b 09 1b 78";
  EXPECT_EQ(s.screen().rowText(8).substr(0, entry.size()), entry);
}

TEST(PasswordOnTheTerminal, ConfirmationThatDiffersAsksAgain) {
  TerminalSession s(CONSOLE_PROBE, {"new"});
  ASSERT_TRUE(s.waitForText(NewPrompt));
  s.type("abc\r");
  ASSERT_TRUE(s.waitForText(Confirm));
  s.type("abd\r");
  ASSERT_TRUE(s.waitFor([](const Screen& screen) { return screen.rowText(2) == NewPrompt; }));
  s.type("Pw\r");
  ASSERT_TRUE(s.waitFor([](const Screen& screen) { return screen.rowText(3) == Confirm; }));
  s.type("pw\r");  // differs in case only
  ASSERT_TRUE(s.waitFor([](const Screen& screen) { return screen.rowText(4) == NewPrompt; }));
  s.type("pw\r");
  ASSERT_TRUE(s.waitFor([](const Screen& screen) { return screen.rowText(5) == Confirm; }));
  s.type("pw\r");
  ASSERT_TRUE(s.waitForExit());
  const Screen end = s.screen();
  EXPECT_EQ(end.rowText(0), NewPrompt);
  EXPECT_EQ(end.rowText(1), Confirm);
  EXPECT_EQ(end.rowText(6), "entry: 70 77");
  EXPECT_EQ(end.cursor, (Cursor{7, 0, true}));
}

TEST(PasswordOnTheTerminal, CtrlCAndInterruptDoNotEndTheProgram) {
  TerminalSession s(CONSOLE_PROBE, {"old"});
  ASSERT_TRUE(s.waitForText(OldPrompt));
  s.type("a\x03");
  s.sendSignal(SIGINT);
  s.pause(200ms);
  ASSERT_TRUE(s.running());
  s.type("b\r");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_EQ(s.screen().rowText(1), "entry: 61 62");
}

TEST(PasswordOnTheTerminal, KeepsThe255FirstOf300Characters) {
  TerminalSession s(CONSOLE_PROBE, {"old"});
  ASSERT_TRUE(s.waitForText(OldPrompt));
  std::string typed;
  for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
  s.type(typed + "\r");
  ASSERT_TRUE(s.waitForExit());
  std::string expected = "entry:";
  for (int i = 0; i < 255; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", 'a' + i % 26);
    expected += hex;
  }
  // The line of 765 characters wraps over ten rows.
  std::string shown;
  for (int row = 1; row < 11; ++row) shown += s.screen().rowText(row);
  EXPECT_EQ(shown, expected);
}

TEST(PasswordFromAPipe, LineFeedIsEnter) {
  const auto result = runProgram(CONSOLE_PROBE, {"new"}, {.input = "pw\npw\n"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, NewPrompt + "\n" + Confirm + "\nentry: 70 77\n");
}

TEST(PasswordFromAPipe, EndOfInputAtAPromptEndsWithStatusOne) {
  const std::string ended = "\nEingabe zu Ende, kein Passwort eingegeben\n";
  const auto atConfirmation = runProgram(CONSOLE_PROBE, {"new"}, {.input = "pw\n"});
  EXPECT_EQ(atConfirmation.status, 1);
  EXPECT_EQ(atConfirmation.errors, NewPrompt + "\n" + Confirm + ended);
  const auto nothing = runProgram(CONSOLE_PROBE, {"old"}, {.inputFromDevNull = true});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.errors, OldPrompt + ended);
}

TEST(PasswordOnTheTerminal, HangUpAtAPromptEndsWithoutHanging) {
  TerminalSession s(CONSOLE_PROBE, {"old"});
  ASSERT_TRUE(s.waitForText(OldPrompt));
  s.hangUp();
  ASSERT_TRUE(s.waitForExit());
  EXPECT_TRUE(s.exitStatus() == 1 || s.exitStatus() == 128 + SIGHUP) << s.exitStatus();
}

}  // namespace
