// quox as a shell user uses it: in pipes, with the password in a file or on
// a descriptor a script opened, "--" before names that look like options,
// and the messages for a password source that gives none.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "tests/quox_prompts.h"
#include "tests/terminal_session.h"

namespace {

using test_support::fileExists;
using test_support::readFile;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::writeFile;

const std::string Password = "grün";  // as UTF-8, taken as a pipe's line is

// quox run by a shell in `dir`, with `command` after "quox ", so that the
// pipes and redirections are the shell's own.
RunResult shell(const ScratchDirectory& dir, const std::string& command) {
  const std::string line = "q() { '" + std::string(QUOX_BINARY) + "' \"$@\"; }; " + command;
  return test_support::runProgram("/bin/sh", {"-c", line}, {.directory = dir.path()});
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_.file("pw"), Password + "\n");
    writeFile(dir_.file("text"), test_support::randomBytes(700000, 4, test_support::SmallAlphabet));
    writeFile(dir_.file("archive"), test_support::withZipStart(test_support::randomBytes(700000, 5)));
  }
  ScratchDirectory dir_;
};

// Every shape of a pipe, encoding and decoding, with the password from a
// file and from a descriptor: what goes in comes back byte for byte, and
// nothing of the run is left.
TEST_F(Shell, PipesCarryTheDataBothWays) {
  struct Shape {
    const char* name;
    const char* encode;  // the command that makes e.qox of $f
    const char* decode;  // the command that makes d of e.qox
  };
  const Shape shapes[] = {
      {"file to pipe", "q --password-file pw \"$f\" - cod 9 > e.qox", "q --password-file pw e.qox - dec > d"},
      {"pipe to file", "cat \"$f\" | q --password-file pw - e.qox cod 9",
       "cat e.qox | q --password-file pw - d dec"},
      {"pipe to pipe", "cat \"$f\" | q --password-file pw - - cod 9 | cat > e.qox",
       "cat e.qox | q --password-file pw - - dec | cat > d"},
      {"descriptor, file to pipe", "q --password-fd 3 \"$f\" - cod 9 3<pw > e.qox",
       "q --password-fd=3 e.qox - dec 3<pw > d"},
      {"descriptor, pipe to pipe", "cat \"$f\" | q --password-fd 3 - - cod 9 3<pw > e.qox",
       "cat e.qox | q --password-fd 3 -- - - dec 3<pw > d"},
      {"the line on standard input, the data from a file", "q --password-fd 0 \"$f\" - cod 9 < pw > e.qox",
       "q --password-file=pw e.qox d dec"},
  };
  for (const char* file : {"text", "archive"}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(file) + ", " + shape.name);
      ::unlink(dir_.file("e.qox").c_str());
      ::unlink(dir_.file("d").c_str());
      const RunResult encoded = shell(dir_, std::string("f=") + file + "; " + shape.encode);
      ASSERT_EQ(encoded.status, 0) << encoded.errors;
      const RunResult decoded = shell(dir_, shape.decode);
      ASSERT_EQ(decoded.status, 0) << decoded.errors;
      EXPECT_TRUE(readFile(dir_.file("d")) == readFile(dir_.file(file)));
      EXPECT_EQ(test_support::leftBehind(dir_.path(), {"pw", "text", "archive", "e.qox", "d"}),
                std::vector<std::string>{});
    }
  }
  // The password of a file opens what a typed or piped one wrote.
  ASSERT_EQ(shell(dir_, "printf 'grün\\ngrün\\n' | q text t.qox cod 5").status, 0);
  const RunResult r = shell(dir_, "q --password-file pw t.qox - dec | cmp - text");
  EXPECT_EQ(r.status, 0) << r.errors << r.output;
}

// A reader that stops early ends quox quietly, status 1, with nothing left;
// encoding to standard output asks nothing; "./-" is a file.
TEST_F(Shell, ClosedPipesQuietEndsAndAFileNamedDash) {
  writeFile(dir_.file("big"), test_support::randomBytes(3000000, 6));
  ASSERT_EQ(shell(dir_, "q --password-file pw big big.qox cod 9").status, 0);
  const RunResult status =
      test_support::runProgram("/bin/bash",
                               {"-c", "'" + std::string(QUOX_BINARY) +
                                          "' --password-file pw big.qox - dec | head -c 10 >/dev/null; "
                                          "echo ${PIPESTATUS[0]}"},
                               {.directory = dir_.path()});
  EXPECT_EQ(status.output, "1\n");
  EXPECT_EQ(status.errors, "Bitte warten ...\n");
  EXPECT_EQ(test_support::leftBehind(dir_.path(), {"pw", "text", "archive", "big", "big.qox"}),
            std::vector<std::string>{});

  writeFile(dir_.file("-"), "a file named dash");
  const RunResult toOutput = shell(dir_, "q --password-file pw ./- - cod 9 > dash.qox");
  EXPECT_EQ(toOutput.status, 0) << toOutput.errors;
  EXPECT_EQ(toOutput.errors.find("überschreiben"), std::string::npos) << "a question for standard output";
  const RunResult back = shell(dir_, "q --password-file pw dash.qox ./- dec");
  EXPECT_EQ(back.status, 0) << back.errors;
  EXPECT_EQ(readFile(dir_.file("-")), "a file named dash");
}

// "--" ends the options: a name that starts with '-' is a name after it.
TEST_F(Shell, DoubleDashEndsTheOptions) {
  writeFile(dir_.file("-x.txt"), "starts with a dash");
  const RunResult r = shell(dir_,
                            "q --password-file pw -- -x.txt x.qox cod 9 && "
                            "q -- x.qox --password-file dec < pw");
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(readFile(dir_.file("--password-file")), "starts with a dash");
  // Without it, an option's name is an option.
  const RunResult noFile = shell(dir_, "q x.qox out dec --password-file");
  EXPECT_EQ(noFile.status, 1);
  EXPECT_EQ(noFile.errors, "Der Option --password-file fehlt ihr Wert\n");
}

// A password source that gives none is said before any work, status 1, and
// nothing is written; a longer password is refused, never cut.
TEST_F(Shell, APasswordSourceWithoutAPasswordIsSaid) {
  writeFile(dir_.file("empty"), "");
  writeFile(dir_.file("long"), std::string(256, 'p') + "\n");
  writeFile(dir_.file("longest"), std::string(255, 'p') + "\n");
  ASSERT_EQ(::mkdir(dir_.file("dir").c_str(), 0755), 0);
  struct Case {
    std::string options;
    std::string message;
  };
  const Case cases[] = {
      {"--password-file missing", "Passwortdatei missing nicht vorhanden"},
      {"--password-file empty", "Passwortdatei empty ist leer"},
      {"--password-file dir", "Passwortdatei dir kann nicht gelesen werden"},
      {"--password-file long", "Das Passwort ist länger als 255 Zeichen"},
      {"--password-fd 7", "Deskriptor 7 für das Passwort kann nicht gelesen werden"},
      {"--password-fd x", "Deskriptor x für das Passwort kann nicht gelesen werden"},
      {"--password-fd 3 3</dev/null", "Deskriptor 3 für das Passwort liefert kein Passwort"},
      {"--password-fd 0 --password-file pw", "Nur eine der Optionen --password-file und --password-fd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const RunResult r = shell(dir_, "q " + c.options + " text out cod 9 < /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, c.message + "\n");
    EXPECT_FALSE(fileExists(dir_.file("out")));
  }
  EXPECT_EQ(shell(dir_, "q --password-file longest text out cod 9").status, 0);
  // Data on standard input and no terminal: no password can come.
  const RunResult noTerminal = shell(dir_, "cat text 2>/dev/null | q - out2 cod 9");
  EXPECT_EQ(noTerminal.status, 1);
  EXPECT_EQ(noTerminal.errors,
            "Kein Terminal für das Passwort: geben Sie es mit --password-file oder --password-fd an\n");
}

// With the data on standard input, the password is typed at the terminal.
TEST_F(Shell, WithTheDataOnAPipeThePasswordIsTyped) {
  const std::string data = readFile(dir_.file("archive"));
  auto encode = std::make_unique<tests::TerminalSession>(
      QUOX_BINARY, std::vector<std::string>{"-", "typed.qox", "cod", "9"},
      tests::TerminalOptions{.directory = dir_.path(), .pipeInput = data});
  ASSERT_TRUE(encode->waitForText(tests::NewPrompt));
  encode->type("getippt\r");
  ASSERT_TRUE(encode->waitForText(tests::ConfirmPrompt));
  encode->type("getippt\r");
  ASSERT_TRUE(encode->waitForExit());
  ASSERT_EQ(encode->exitStatus(), 0);
  const RunResult decoded = test_support::runProgram(QUOX_BINARY, {"typed.qox", "d", "dec"},
                                                     {.directory = dir_.path(), .input = "getippt\n"});
  ASSERT_EQ(decoded.status, 0) << decoded.errors;
  EXPECT_TRUE(readFile(dir_.file("d")) == data);
}

}  // namespace
