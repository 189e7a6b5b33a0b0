// quox at the keyboard: passwords typed on a terminal of the test's own, the
// overwrite question, and the screen a person sees during and after a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/program_runner.h"
#include "tests/terminal_session.h"

namespace {

using testing_support::colourfulScreen;
using testing_support::describeDifferences;
using testing_support::readFile;
using testing_support::ScratchDirectory;
using testing_support::Screen;
using testing_support::TerminalSession;
using testing_support::writeFile;

const std::string NewPrompt = "Geben Sie ein Passwort ein ";
const std::string ConfirmPrompt = "Passwort bestetigen ";
const std::string Prompt = "Geben Sie das Passwort ein ";

class QuoxAtTheKeyboard : public ::testing::Test {
 protected:
  // Starts quox on a screen full of content with the cursor on `row`.
  std::unique_ptr<TerminalSession> start(const std::vector<std::string>& args, int row = 5) {
    return std::make_unique<TerminalSession>(
        QUOX_BINARY, args,
        testing_support::TerminalOptions{.screen = colourfulScreen(25, 80, row, 0), .directory = dir_.path()});
  }
  // Types a new password and its confirmation, each after its prompt.
  static void typeNewPassword(TerminalSession& s, const std::string& password) {
    ASSERT_TRUE(s.waitForText(NewPrompt));
    s.type(password + "\r");
    ASSERT_TRUE(s.waitForText(ConfirmPrompt));
    s.type(password + "\r");
  }
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

TEST_F(QuoxAtTheKeyboard, TypedPasswordsRoundTripAndTheScreenComesBack) {
  const std::string contents(50000, 'q');
  writeFile(at("source"), contents);
  // Code page 437 letters typed in UTF-8, a function key and Backspace.
  const std::string typed = "gr\xc3\xbc\xc3\x9f" "e\x1bOPx\x7f";
  for (int row : {5, 24}) {
    ::unlink(at("encoded").c_str());
    ::unlink(at("decoded").c_str());
    auto encode = start({"source", "encoded", "cod", "40"}, row);
    typeNewPassword(*encode, typed);
    ASSERT_TRUE(encode->waitForExit());
    EXPECT_EQ(encode->exitStatus(), 0);
    // After a successful run the screen is the one right after the password
    // entry: "Bitte warten ..." is gone, the cursor at the start of its line.
    const Screen after = encode->screen();
    EXPECT_EQ(after.text().find("Bitte warten"), std::string::npos) << row;
    EXPECT_EQ(after.text().find(typed.substr(0, 2)), std::string::npos);
    EXPECT_EQ(after.cursor.column, 0);
    EXPECT_TRUE(after.cursor.visible);
    EXPECT_FALSE(after.alternate);

    auto decode = start({"encoded", "decoded", "dec"}, row);
    ASSERT_TRUE(decode->waitForText(Prompt));
    decode->type(typed + "\r");
    ASSERT_TRUE(decode->waitForExit());
    EXPECT_EQ(decode->exitStatus(), 0);
    EXPECT_EQ(readFile(at("decoded")), contents);
  }
}

TEST_F(QuoxAtTheKeyboard, ThePasswordTypedIsCodePage437) {
  writeFile(at("source"), "text");
  auto encode = start({"source", "encoded", "cod", "3"});
  typeNewPassword(*encode, "\xc3\xbc\xc3\xa4\xc3\xb6");  // üäö
  ASSERT_TRUE(encode->waitForExit());
  // Key depth 3 not above the password length: the key bytes are the
  // password's bytes, and the same password from a script decodes it.
  const auto result = testing_support::runProgram(
      QUOX_BINARY, {"encoded", "decoded", "dec"}, {.directory = dir_.path(), .input = "\x81\x84\x94\n"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(readFile(at("decoded")), "text");
}

TEST_F(QuoxAtTheKeyboard, OverwriteQuestionAsksAgainForEveryOtherKeyCode) {
  writeFile(at("source"), "text");
  writeFile(at("target"), "old");
  auto s = start({"source", "target", "cod", "5"});
  typeNewPassword(*s, "pw");
  const std::string question = "Datei target überschreiben [j/n]";
  auto questions = [&](const Screen& screen) {
    std::size_t count = 0;
    for (int row = 0; row < screen.rows; ++row) count += screen.rowText(row).rfind(question, 0) == 0;
    return count;
  };
  ASSERT_TRUE(s->waitFor([&](const Screen& screen) { return questions(screen) == 1; }));
  s->type("x");
  ASSERT_TRUE(s->waitFor([&](const Screen& screen) { return questions(screen) == 2; }));
  s->type("\x1bOP");  // F1: two key codes, two more questions
  ASSERT_TRUE(s->waitFor([&](const Screen& screen) { return questions(screen) == 4; }));
  s->type("n");
  ASSERT_TRUE(s->waitForExit());
  EXPECT_EQ(s->exitStatus(), 1);  // nothing done
  // The answer n ends the run between the save and the restore: the texts
  // stay visible on the normal screen.
  const Screen after = s->screen();
  EXPECT_FALSE(after.alternate);
  EXPECT_NE(after.text().find("Bitte warten ..."), std::string::npos);
  EXPECT_EQ(questions(after), 4u) << after.text();
  EXPECT_TRUE(after.cursor.visible);
  EXPECT_EQ(readFile(at("target")), "old");
}

TEST_F(QuoxAtTheKeyboard, FatalErrorIsShownAfterTheTextsOfTheRun) {
  writeFile(at("source"), std::string(1000, 'z'));
  {
    auto encode = start({"source", "encoded", "cod", "5"});
    typeNewPassword(*encode, "pw");
    ASSERT_TRUE(encode->waitForExit());
  }
  // A directory under a working name cannot be removed: the run stops.
  ASSERT_EQ(::mkdir(at("quox_bak.001").c_str(), 0755), 0);
  auto s = start({"encoded", "decoded", "dec"});
  ASSERT_TRUE(s->waitForText(Prompt));
  s->type("pw\r");
  ASSERT_TRUE(s->waitForExit());
  EXPECT_EQ(s->exitStatus(), 5);
  const Screen after = s->screen();
  EXPECT_FALSE(after.alternate);
  const std::string text = after.text();
  const auto wait = text.find("Bitte warten ...");
  const auto report = text.find("Runtime error 005 at ");
  ASSERT_NE(wait, std::string::npos);
  ASSERT_NE(report, std::string::npos);
  EXPECT_LT(wait, report);
}

// A run that must wait for another run in its directory says why nothing
// happens; the line goes with the screen copy when the run is done.
TEST_F(QuoxAtTheKeyboard, WaitingForAnotherRunIsShown) {
  writeFile(at("source"), std::string(1000, 'w'));
  const int lock = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  auto s = start({"source", "encoded", "cod", "5"});
  typeNewPassword(*s, "pw");
  const std::string waiting = "Warte auf einen anderen Lauf von quox in diesem Verzeichnis ...";
  ASSERT_TRUE(s->waitForText(waiting));
  EXPECT_TRUE(s->running());
  ::close(lock);
  ASSERT_TRUE(s->waitForExit());
  EXPECT_EQ(s->exitStatus(), 0);
  EXPECT_EQ(s->screen().text().find(waiting), std::string::npos);
  EXPECT_EQ(readFile(at("encoded")).substr(0, 10), "0000000000");
}

}  // namespace
