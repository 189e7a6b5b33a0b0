// Hidden password entry on a terminal: what a person sees while typing, and
// the entry that results. The probe runs the dialogues of quox and then shows
// the entry's bytes ("entry: 61 62").
#include <gtest/gtest.h>
#include <csignal>

#include "test_support/child_process.h"
#include "tests/quox_prompts.h"
#include "tests/terminal_session.h"

namespace {

using namespace test_support;
using namespace tests;

TEST(PasswordOnTheTerminal, NothingTypedAppears) {
  TerminalSession s(CONSOLE_PROBE, {"new"}, {.screen = colourfulScreen(25, 80, 6, 0)});
  ASSERT_TRUE(s.waitForText(NewPrompt));
  const Screen asked = s.screen();
  EXPECT_EQ(asked.rowText(6).substr(0, NewPrompt.size()), NewPrompt);
  EXPECT_EQ(asked.cursor, (Cursor{6, static_cast<int>(NewPrompt.size()), true}));

  // Letters, an umlaut, a function key, cursor keys, Tab, Ctrl-J, Backspace,
  // Ctrl-Z, a lone Escape: none of it may change a single cell or the cursor.
  s.type("geheim\xc3\xbc\x1bOP\x1b[A\x1b[D\t\n\x7f\x1a");
  s.type("\x1b");
  s.pause(300ms);
  s.type("x");
  s.pause(200ms);
  EXPECT_EQ(describeDifferences(asked, s.screen()), "");

  s.type("\r");
  ASSERT_TRUE(s.waitForText(ConfirmPrompt));
  const Screen confirming = s.screen();
  EXPECT_EQ(confirming.rowText(7).substr(0, ConfirmPrompt.size()), ConfirmPrompt);
  EXPECT_EQ(confirming.cursor, (Cursor{7, static_cast<int>(ConfirmPrompt.size()), true}));
  s.type("geheim\xc3\xbc\x1bOP\x1b[A\x1b[D\t\n\x7f\x1a\x1b");
  s.pause(300ms);
  s.type("x");
  s.pause(200ms);
  EXPECT_EQ(describeDifferences(confirming, s.screen()), "");
  s.type("\r");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  // geheim ü F1 Up Left Tab Ctrl-J, Backspace took Ctrl-J, Ctrl-Z, Escape, x
  const std::string entry = "entry: 67 65 68 65 69 6d 81 00 3b 00 48 00 4b 09 1a 1b 78";
  EXPECT_EQ(s.screen().rowText(8).substr(0, entry.size()), entry);
}

TEST(PasswordOnTheTerminal, ConfirmationThatDiffersAsksAgain) {
  TerminalSession s(CONSOLE_PROBE, {"new"});
  ASSERT_TRUE(s.waitForText(NewPrompt));
  s.type("abc\r");
  ASSERT_TRUE(s.waitForText(ConfirmPrompt));
  s.type("abd\r");
  ASSERT_TRUE(s.waitFor([](const Screen& screen) { return screen.rowText(2) == NewPrompt; }));
  s.type("Pw\r");
  ASSERT_TRUE(s.waitFor([](const Screen& screen) { return screen.rowText(3) == ConfirmPrompt; }));
  s.type("pw\r");  // differs in case only
  ASSERT_TRUE(s.waitFor([](const Screen& screen) { return screen.rowText(4) == NewPrompt; }));
  s.type("pw\r");
  ASSERT_TRUE(s.waitFor([](const Screen& screen) { return screen.rowText(5) == ConfirmPrompt; }));
  s.type("pw\r");
  ASSERT_TRUE(s.waitForExit());
  const Screen end = s.screen();
  EXPECT_EQ(end.rowText(0), NewPrompt);
  EXPECT_EQ(end.rowText(1), ConfirmPrompt);
  EXPECT_EQ(end.rowText(6), "entry: 70 77");
  EXPECT_EQ(end.cursor, (Cursor{7, 0, true}));
}

// Ctrl-C at a prompt cancels, as at any prompt: at either prompt, with or
// without something typed, and SIGINT from outside the same. The terminal
// comes back as it was, the process ends by SIGINT, and the shell's prompt
// that follows starts on a line of its own.
TEST(PasswordOnTheTerminal, CtrlCAndInterruptCancel) {
  struct Case {
    const char* what;
    const char* mode;
    const char* before;  // typed before the Ctrl-C
    bool fromOutside;
  };
  const Case cases[] = {
      {"Ctrl-C at once", "old", "", false},
      {"Ctrl-C after some letters", "old", "geh", false},
      {"Ctrl-C at the confirmation", "new", "pw\r", false},
      {"SIGINT from outside", "old", "geh", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalSession s(CONSOLE_PROBE, {c.mode});
    ASSERT_TRUE(s.waitForText(std::string(c.mode) == "old" ? Prompt : NewPrompt));
    s.type(c.before);
    if (std::string(c.mode) == "new") {
      ASSERT_TRUE(s.waitForText(ConfirmPrompt));
    }
    if (c.fromOutside) {
      s.pause(100ms);
      s.sendSignal(SIGINT);
    } else {
      s.type("\x03");
    }
    ASSERT_TRUE(s.waitForExit(2s));
    EXPECT_EQ(s.exitStatus(), 128 + SIGINT);
    EXPECT_TRUE(tests::sameSettings(s.settings(), s.initialSettings()));
    EXPECT_EQ(s.screen().text().find("entry:"), std::string::npos);
    if (!c.fromOutside) {
      EXPECT_EQ(s.screen().cursor.column, 0);
    }
  }
}

TEST(PasswordOnTheTerminal, ThreeHundredCharactersAreRefusedNotCut) {
  TerminalSession s(CONSOLE_PROBE, {"old"});
  ASSERT_TRUE(s.waitForText(Prompt));
  std::string typed;
  for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
  s.type(typed + "\r");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 1);
  EXPECT_EQ(s.screen().rowText(1), "Das Passwort ist länger als 255 Zeichen");
}

TEST(PasswordFromAPipe, LineFeedIsEnter) {
  const auto result = runProgram(CONSOLE_PROBE, {"new"}, {.input = "pw\npw\n"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, NewPrompt + "\n" + ConfirmPrompt + "\nentry: 70 77\n");
}

TEST(PasswordFromAPipe, EndOfInputAtAPromptEndsWithStatusOne) {
  const std::string ended = "\nEingabe zu Ende, kein Passwort eingegeben\n";
  const auto atConfirmation = runProgram(CONSOLE_PROBE, {"new"}, {.input = "pw\n"});
  EXPECT_EQ(atConfirmation.status, 1);
  EXPECT_EQ(atConfirmation.errors, NewPrompt + "\n" + ConfirmPrompt + ended);
  const auto nothing = runProgram(CONSOLE_PROBE, {"old"}, {.inputFromDevNull = true});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.errors, Prompt + ended);
}

TEST(PasswordOnTheTerminal, HangUpAtAPromptEndsWithoutHanging) {
  TerminalSession s(CONSOLE_PROBE, {"old"});
  ASSERT_TRUE(s.waitForText(Prompt));
  s.hangUp();
  ASSERT_TRUE(s.waitForExit());
  EXPECT_TRUE(s.exitStatus() == 1 || s.exitStatus() == 128 + SIGHUP) << s.exitStatus();
}

}  // namespace
