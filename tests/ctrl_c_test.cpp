// Ctrl-C at a terminal ends a run of either program the way the terminal's
// own Ctrl-C ends any program: a shell script that runs it in a loop stops
// at the first one, an interactive shell shows 130, and the terminal is as
// it was. quox at each of its prompts and at the overwrite question, squox
// during its walk and at its pause.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/files.h"
#include "tests/quox_prompts.h"
#include "tests/terminal_session.h"

namespace {

using test_support::readFile;
using test_support::ScratchDirectory;
using test_support::writeFile;
using tests::ConfirmPrompt;
using tests::NewPrompt;
using tests::Pause;
using tests::Prompt;
using tests::Screen;
using tests::TerminalSession;
using namespace std::chrono_literals;

const std::string Encoded = "0000000000X and the rest of an encoded file";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// `program` with `args`, three times in a loop of a bash script run at the
// terminal, each run's status echoed; `prelude` comes first in the script.
std::unique_ptr<TerminalSession> loop(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& directory,
                                      const std::vector<std::string>& environment = {},
                                      const std::string& prelude = "") {
  std::vector<std::string> all = {
      "-c", prelude + "for round in 1 2 3; do \"$0\" \"$@\"; echo \"rc=$?\"; done; echo loop done", program};
  all.insert(all.end(), args.begin(), args.end());
  return std::make_unique<TerminalSession>(
      "/bin/bash", all, tests::TerminalOptions{.directory = directory, .environment = environment});
}

// The script stopped at the first Ctrl-C: bash itself ended by SIGINT, as
// a script at the terminal ends after its program was interrupted there,
// without the next round or an echoed status; the terminal as it was.
void expectTheLoopStopped(TerminalSession& s) {
  EXPECT_EQ(s.exitStatus(), 128 + SIGINT);
  EXPECT_EQ(s.output().find("rc="), std::string::npos);
  EXPECT_EQ(s.output().find("loop done"), std::string::npos);
  EXPECT_TRUE(tests::sameSettings(s.settings(), s.initialSettings()));
  EXPECT_FALSE(s.screen().alternate);
  EXPECT_TRUE(s.screen().cursor.visible);
}

class CtrlC : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

// At each prompt of quox and at its question: one Ctrl-C stops the loop,
// and nothing is written.
TEST_F(CtrlC, AtEveryPromptOfQuoxStopsAScriptsLoop) {
  writeFile(at("source"), "text to encode");
  writeFile(at("target"), "old");
  const auto encoded = test_support::runProgram(QUOX_BINARY, {"source", "encoded", "cod", "5"},
                                                {.directory = dir_.path(), .input = "pw\npw\n"});
  ASSERT_EQ(encoded.status, 0) << encoded.errors;
  const std::string encodedBytes = readFile(at("encoded"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> answers;  // each typed once its prompt shows
    std::string where;                                         // Ctrl-C is typed once this shows
  };
  const Case cases[] = {
      {"new password", {"source", "new", "cod", "5"}, {}, NewPrompt},
      {"confirmation", {"source", "new", "cod", "5"}, {{NewPrompt, "pw\r"}}, ConfirmPrompt},
      {"overwrite question",
       {"source", "target", "cod", "5"},
       {{NewPrompt, "pw\r"}, {ConfirmPrompt, "pw\r"}},
       "Datei target überschreiben [j/n]"},
      {"decode password", {"encoded", "target", "dec"}, {}, Prompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = loop(QUOX_BINARY, c.args, dir_.path());
    for (const auto& [prompt, answer] : c.answers) {
      ASSERT_TRUE(s->waitForText(prompt));
      s->type(answer);
    }
    ASSERT_TRUE(s->waitForText(c.where));
    s->type("ge\x03");
    ASSERT_TRUE(s->waitForExit(5s));
    expectTheLoopStopped(*s);
    EXPECT_EQ(occurrences(s->output(), c.args.size() == 4 ? NewPrompt : Prompt), 1u) << "no second round";
    EXPECT_EQ(test_support::leftBehind(dir_.path()), (std::vector<std::string>{"encoded", "source", "target"}));
    EXPECT_EQ(readFile(at("target")), "old");
    EXPECT_EQ(readFile(at("encoded")), encodedBytes);
  }
}

// Where SIGINT is ignored (trap '' INT), nothing is sent: the run ends with
// status 130 and the script goes on, as it asked.
TEST_F(CtrlC, WhereTheInterruptIsIgnoredTheRunEndsWith130) {
  writeFile(at("source"), "text");
  auto s = loop(QUOX_BINARY, {"source", "new", "cod", "5"}, dir_.path(), {}, "trap '' INT; ");
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(
        s->waitFor([&](const Screen&) { return occurrences(s->output(), NewPrompt) == std::size_t(round); }));
    s->type("\x03");
  }
  ASSERT_TRUE(s->waitForExit());
  EXPECT_EQ(s->exitStatus(), 0);
  EXPECT_EQ(occurrences(s->output(), "rc=130"), 3u) << s->output();
  EXPECT_NE(s->output().find("loop done"), std::string::npos);
  EXPECT_EQ(test_support::leftBehind(dir_.path()), std::vector<std::string>{"source"});
}

// An interactive shell runs the program as a job of its own: the Ctrl-C
// reaches that job alone; the shell drops the rest of the command line, as
// after any program that Ctrl-C ended, and shows 130.
TEST_F(CtrlC, AnInteractiveShellShows130) {
  writeFile(at("source"), "text");
  TerminalSession s("/bin/bash", {"--norc", "--noprofile", "-i"},
                    {.directory = dir_.path(), .environment = {"PS1=ready$ ", "QUOX=" QUOX_BINARY}});
  ASSERT_TRUE(s.waitForText("ready$"));
  s.type("\"$QUOX\" source new cod 5; echo aft\"\"er\r");
  ASSERT_TRUE(s.waitForText(NewPrompt));
  s.type("\x03");
  ASSERT_TRUE(s.waitFor([&](const Screen&) { return occurrences(s.output(), "ready$") == 2; }));
  s.type("echo \"rc=$?\"\r");
  ASSERT_TRUE(s.waitForText("rc=130"));
  EXPECT_EQ(s.output().find("after\r\n"), std::string::npos);
  s.type("exit\r");
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
}

// Ctrl-Space is a key of two codes, 0 and 3: no Ctrl-C, but a password's
// like any other key.
TEST_F(CtrlC, CtrlSpaceIsAKeyNotAnInterrupt) {
  writeFile(at("source"), "text");
  TerminalSession s(QUOX_BINARY, {"source", "new", "cod", "5"}, {.directory = dir_.path()});
  for (const std::string& prompt : {NewPrompt, ConfirmPrompt}) {
    ASSERT_TRUE(s.waitForText(prompt));
    s.type(std::string("a\0b\r", 4));
  }
  ASSERT_TRUE(s.waitForExit());
  EXPECT_EQ(s.exitStatus(), 0);
  EXPECT_TRUE(test_support::fileExists(at("new")));
}

// At squox's pause: one Ctrl-C stops the loop.
TEST_F(CtrlC, AtTheSquoxPauseStopsAScriptsLoop) {
  for (int i = 0; i < 30; ++i) writeFile(at("hit" + std::to_string(i)), Encoded);
  auto s = loop(SQUOX_BINARY, {"T"}, dir_.path(), {"SQUOX_DRIVE_T=" + dir_.path()});
  ASSERT_TRUE(s->waitForText(Pause));
  s->pause(100ms);
  s->type("\x03");
  ASSERT_TRUE(s->waitForExit(5s));
  expectTheLoopStopped(*s);
  EXPECT_EQ(occurrences(s->output(), Pause), 1u);
  EXPECT_EQ(s->output().find("gefunden"), std::string::npos) << "no count line";
  EXPECT_EQ(s->screen().cursor.column, 0);
}

// The process that `parent` started last, or 0.
pid_t childOf(pid_t parent) {
  const std::string id = std::to_string(parent);
  std::string children;
  try {
    children = readFile("/proc/" + id + "/task/" + id + "/children");
  } catch (...) {
    return 0;
  }
  const std::size_t last = children.find_last_not_of(' ');
  if (last == std::string::npos) return 0;
  const std::size_t start = children.find_last_of(' ', last);
  return static_cast<pid_t>(std::stol(children.substr(start == std::string::npos ? 0 : start + 1)));
}

// During the walk: the list goes to the terminal without pauses (-0), and
// the test reads none of it, so that squox is held in the middle of a write
// to the terminal, its walk far from done. Ctrl-C comes as the terminal's
// signal then; squox takes it once the bytes are out, never in the middle of
// them, puts the terminal back and ends by it, and so does the loop.
TEST_F(CtrlC, DuringTheSquoxWalkStopsAScriptsLoop) {
  ASSERT_EQ(::mkdir(at("tree").c_str(), 0755), 0);
  for (int i = 0; i < 4000; ++i) writeFile(at("tree/hit" + std::to_string(i) + std::string(40, 'x')), Encoded);
  auto s = loop(SQUOX_BINARY, {"-0", "T"}, dir_.path(), {"SQUOX_DRIVE_T=" + at("tree")});
  // The walk has begun once squox has the terminal in raw input with the
  // signal keys on; then its list fills what the terminal holds unread.
  const auto walking = [&s] {
    const termios now = s->settings();
    return (now.c_lflag & ICANON) == 0 && (now.c_lflag & ISIG) != 0;
  };
  const auto start = std::chrono::steady_clock::now();
  while (!walking() && std::chrono::steady_clock::now() - start < 5s) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(walking());
  std::this_thread::sleep_for(300ms);
  ASSERT_GT(childOf(s->pid()), 0) << "squox still runs, held by its terminal";
  s->type("\x03");
  ASSERT_TRUE(s->waitForExit(5s));
  expectTheLoopStopped(*s);
  EXPECT_EQ(s->output().find("gefunden"), std::string::npos) << "the walk did not end";
  // The terminal is put back once, at the end: nothing of the list after it.
  const std::size_t putBack = s->output().rfind("\x1b>");
  ASSERT_NE(putBack, std::string::npos) << "keypad mode off";
  EXPECT_EQ(s->output().find("hit", putBack), std::string::npos);
  ASSERT_GT(putBack, 0u);
  EXPECT_EQ(s->output()[putBack - 1], '\0') << "the last record went out whole before";
}

}  // namespace
