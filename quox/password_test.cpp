#include "quox/password.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "platform/process.h"
#include "test_support/consoles.h"

namespace quox {
namespace {

struct EntryRun {
  std::string output;  // what the console showed
  std::string first;
  // After enterPassword this still holds the preset "left over", since that dialogue clears only
  // firstEntry and entryBytes.
  std::string second;
  // Stays empty after enterNewPassword, which calls readHiddenLine without asTheyCame.
  std::string bytes;    // the entry with the pipe's bytes as they came
  int exitStatus = -1;  // the status of a ProgramExit, -1 for none
};

// Runs a password dialogue with `keys` as the bytes of a pipe (the console
// is a pipe too, so the texts come out plainly).
EntryRun runDialogue(void (*dialogue)(RunState&, console::Console&), const std::string& keys) {
  test_support::PipeConsole screen(keys);
  auto state = std::make_unique<RunState>();
  state->firstEntry = "left over";  // the dialogues start from empty entries
  state->secondEntry = "left over";
  EntryRun run;
  try {
    dialogue(*state, screen.console());
  } catch (const platform::ProgramExit& exit) {
    run.exitStatus = exit.status;
  }
  run.output = screen.shown();
  run.first = state->firstEntry;
  run.second = state->secondEntry;
  run.bytes = state->entryBytes;
  return run;
}

// The line end is the dialogue's own writeLine after the entry; the Enter that was read is not
// echoed.
const std::string Asked = "Geben Sie das Passwort ein \n";

struct EntryCase {
  const char* name;
  // A std::string and not a C string, because a function key sends a zero byte, which would end
  // the text early.
  std::string keys;
  std::string entry;
};
// Failure messages name the case.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class PasswordEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PasswordEntry, BuildsTheEntryFromTheKeys) {
  const EntryRun run = runDialogue(enterPassword, GetParam().keys);
  EXPECT_EQ(run.exitStatus, -1);
  EXPECT_EQ(run.first, GetParam().entry);
  EXPECT_EQ(run.output, Asked);  // the prompt and a line end, nothing typed
}

const std::string A300(300, 'a');
const std::string A255(255, 'a');

INSTANTIATE_TEST_SUITE_P(
    Keys, PasswordEntry,
    ::testing::Values(EntryCase{"EnterAtOnce", "\n", ""}, EntryCase{"Plain", "geheim\n", "geheim"},
                      EntryCase{"BackspaceOnEmpty", "\b\b\bab\n", "ab"},
                      EntryCase{"BackspaceRemovesLast", "abc\b\bd\n", "ad"},
                      EntryCase{"CtrlCIgnored",
                                "\x03"
                                "a\x03"
                                "b\n",
                                "ab"},
                      EntryCase{"ExtendedKeyIsTwoBytes", std::string("\0;x\n", 4), std::string("\0;x", 3)},
                      EntryCase{"TabAndEscapeAppended", "\t\x1b\r", "\t\x1b"},
                      EntryCase{"CaseKept", "GeHeim\n", "GeHeim"}, EntryCase{"ExactlyAtLimit", A255 + "\n", A255},
                      // Past the limit and back: the line as edited counts.
                      EntryCase{"BackBelowTheLimit", A300 + std::string(46, '\b') + "Z\n",
                                std::string(254, 'a') + "Z"}),
    [](const auto& test) { return std::string(test.param.name); });

// A password longer than 255 characters, as edited, is refused, never cut.
TEST(PasswordEntry, ALineLongerThanTheLimitIsRefused) {
  const std::string tooLong = "\nDas Passwort ist länger als 255 Zeichen\n";
  const std::string umlauts256 = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "\xc3\xbc";
    return s;
  }();
  for (const std::string& keys : {A300 + "\n", A300 + "\bZ\n", A255 + "x\n",
                                  std::string(254, 'a') + std::string("\0;\n", 3), umlauts256 + "\n"}) {
    const EntryRun run = runDialogue(enterPassword, keys);
    EXPECT_EQ(run.exitStatus, 1) << keys.size();
    EXPECT_EQ(run.output, "Geben Sie das Passwort ein " + tooLong) << keys.size();
  }
  const EntryRun atConfirmation = runDialogue(enterNewPassword, "pw\n" + A300 + "\n");
  EXPECT_EQ(atConfirmation.exitStatus, 1);
}

// A pipe's UTF-8 is taken as the terminal takes it, code page 437 where it
// has the character; the entry with the bytes as they came is kept beside.
struct PipedCase {
  const char* name;
  std::string keys;
  std::string entry;
  std::string bytes;
};

TEST(PasswordEntry, PipedUtf8BecomesWhatTheTerminalGives) {
  const std::string umlauts255 = [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "\xc3\xbc";
    return s;
  }();
  const PipedCase cases[] = {
      {"umlaut", "gr\xc3\xbcn\n", "gr\x81n", "gr\xc3\xbcn"},
      {"code page 437 byte kept", "gr\x81n\n", "gr\x81n", "gr\x81n"},
      {"all of its upper half", "\xc3\x84\xc3\x9f\xe2\x96\x91\xc2\xa0\n", "\x8e\xe1\xb0\xff",
       "\xc3\x84\xc3\x9f\xe2\x96\x91\xc2\xa0"},
      {"character it lacks stays UTF-8", "\xe2\x82\xac\n", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"broken UTF-8 stays",
       "\xc3"
       "A\xbc\xc3\n",
       "\xc3"
       "A\xbc\xc3",
       "\xc3"
       "A\xbc\xc3"},
      {"overlong form stays", "\xc1\xbc\n", "\xc1\xbc", "\xc1\xbc"},
      {"backspace takes the whole character", "gr\xc3\xbc\bn\n", "grn", "gr\xc3n"},
      {"limit counts characters", umlauts255 + "\n", std::string(255, '\x81'), umlauts255.substr(0, 255)},
  };
  for (const PipedCase& c : cases) {
    const EntryRun run = runDialogue(enterPassword, c.keys);
    EXPECT_EQ(run.first, c.entry) << c.name;
    EXPECT_EQ(run.bytes, c.bytes) << c.name;
  }
}

TEST(EnterNewPassword, AsksAgainUntilBothAgree) {
  // Differing entries, then entries differing in case only, then agreement.
  const EntryRun run = runDialogue(enterNewPassword, "eins\nzwei\nAb\nab\n\b\x03pw\npw\n");
  const std::string round = "Geben Sie ein Passwort ein \nPasswort bestetigen \n";
  EXPECT_EQ(run.output, round + round + round);
  EXPECT_EQ(run.first, "pw");
  EXPECT_EQ(run.second, "pw");
  EXPECT_EQ(run.exitStatus, -1);
}

TEST(EnterNewPassword, EmptyPasswordIsAccepted) {
  const EntryRun run = runDialogue(enterNewPassword, "\n\n");
  EXPECT_EQ(run.first, "");
  EXPECT_EQ(run.output, "Geben Sie ein Passwort ein \nPasswort bestetigen \n");
}

TEST(PasswordEntry, EndOfInputEndsTheProgramWithStatusOne) {
  struct Case {
    void (*dialogue)(RunState&, console::Console&);
    std::string keys;
    std::string output;
  };
  const std::string ended = "\nEingabe zu Ende, kein Passwort eingegeben\n";
  const Case cases[] = {
      {enterPassword, "", "Geben Sie das Passwort ein " + ended},
      {enterPassword, "halb", "Geben Sie das Passwort ein " + ended},
      {enterNewPassword, "pw\n", "Geben Sie ein Passwort ein \nPasswort bestetigen " + ended},
      {enterNewPassword, "a\nb\n",
       "Geben Sie ein Passwort ein \nPasswort bestetigen \nGeben Sie ein Passwort ein " + ended},
  };
  for (const Case& c : cases) {
    const EntryRun run = runDialogue(c.dialogue, c.keys);
    EXPECT_EQ(run.exitStatus, 1) << c.keys;
    EXPECT_EQ(run.output, c.output) << c.keys;
  }
}

}  // namespace
}  // namespace quox
