// quox at the keyboard: passwords typed on a terminal of the test's own, the
// overwrite question, and the screen a person sees during and after a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "quox/pipeline_files.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/process_memory.h"
#include "tests/quox_prompts.h"
#include "tests/terminal_session.h"

namespace {

using test_support::readFile;
using test_support::ScratchDirectory;
using test_support::writeFile;
using tests::colourfulScreen;
using tests::ConfirmPrompt;
using tests::describeDifferences;
using tests::NewPrompt;
using tests::Prompt;
using tests::Screen;
using tests::TerminalSession;
using namespace std::chrono_literals;

class QuoxAtTheKeyboard : public ::testing::Test {
 protected:
  // Starts quox on a screen full of content with the cursor on `row`.
  std::unique_ptr<TerminalSession> start(const std::vector<std::string>& args, int row = 5) {
    return std::make_unique<TerminalSession>(
        QUOX_BINARY, args,
        tests::TerminalOptions{.screen = colourfulScreen(25, 80, row, 0), .directory = dir_.path()});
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
  const std::string typed =
      "gr\xc3\xbc\xc3\x9f"
      "e\x1bOPx\x7f";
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
  const std::string umlauts = "\xc3\xbc\xc3\xa4\xc3\xb6";  // üäö
  auto encode = start({"source", "encoded", "cod", "3"});
  typeNewPassword(*encode, umlauts);
  ASSERT_TRUE(encode->waitForExit());
  // Key depth 3 not above the password length: the key bytes are the
  // password's bytes, and the same password from a script decodes it, given
  // as its code page 437 bytes or as the UTF-8 that was typed.
  for (const std::string& piped : {std::string("\x81\x84\x94"), umlauts}) {
    const auto result = test_support::runProgram(QUOX_BINARY, {"encoded", "decoded", "dec"},
                                                 {.directory = dir_.path(), .input = piped + "\n"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(readFile(at("decoded")), "text");
    ::unlink(at("decoded").c_str());
  }
  // And the other way: piped in UTF-8, then typed.
  ASSERT_EQ(::unlink(at("encoded").c_str()), 0);
  const auto piped =
      test_support::runProgram(QUOX_BINARY, {"source", "encoded", "cod", "3"},
                               {.directory = dir_.path(), .input = umlauts + "\n" + umlauts + "\n"});
  ASSERT_EQ(piped.status, 0) << piped.errors;
  auto decode = start({"encoded", "decoded", "dec"});
  ASSERT_TRUE(decode->waitForText(Prompt));
  decode->type(umlauts + "\r");
  ASSERT_TRUE(decode->waitForExit());
  EXPECT_EQ(decode->exitStatus(), 0);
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
  ASSERT_EQ(::mkdir(at(quox::FirstPartFile).c_str(), 0755), 0);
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
  test_support::DirectoryLock lock(dir_.path());
  auto s = start({"source", "encoded", "cod", "5"});
  typeNewPassword(*s, "pw");
  const std::string waiting = "Warte auf einen anderen Lauf von quox in diesem Verzeichnis ...";
  ASSERT_TRUE(s->waitForText(waiting));
  EXPECT_TRUE(s->running());
  lock.release();
  ASSERT_TRUE(s->waitForExit());
  EXPECT_EQ(s->exitStatus(), 0);
  EXPECT_EQ(s->screen().text().find(waiting), std::string::npos);
  EXPECT_EQ(readFile(at("encoded")).substr(0, 10), "0000000000");
}

// A name is anybody's: on a terminal its control characters would be obeyed
// as commands, so they are shown as '?'; off a terminal the bytes pass.
TEST_F(QuoxAtTheKeyboard, ControlCharactersOfANameNeverReachTheTerminal) {
  const std::string name =
      "evil\x1b]2;owned\x07\x1b[2J\xc2\x9b"
      "31m";
  auto s = start({name, "out", "cod", "5"});
  ASSERT_TRUE(s->waitForExit());
  EXPECT_EQ(s->exitStatus(), 1);
  EXPECT_NE(s->screen().text().find("Datei evil?]2;owned??[2J?31m nicht vorhanden"), std::string::npos)
      << s->screen().text();
  EXPECT_EQ(s->output().find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(s->output().find("\x1b]2;"), std::string::npos);

  const auto piped = test_support::runProgram(QUOX_BINARY, {name, "out", "cod", "5"},
                                              {.directory = dir_.path(), .inputFromDevNull = true});
  EXPECT_EQ(piped.errors, "Datei " + name + " nicht vorhanden\n");

  // The overwrite question shows the target's name the same way.
  writeFile(at("source"), "text");
  writeFile(at(name), "old");
  auto question = start({"source", name, "cod", "5"});
  typeNewPassword(*question, "pw");
  ASSERT_TRUE(question->waitForText("Datei evil?]2;owned??[2J?31m überschreiben [j/n]"));
  question->type("n");
  ASSERT_TRUE(question->waitForExit());
  EXPECT_EQ(question->output().find("\x1b[2J"), std::string::npos);
}

// The state letter of a process in /proc: 'T' while it is stopped.
char processState(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// The child a job launcher started.
pid_t childOf(pid_t launcher) {
  const std::string id = std::to_string(launcher);
  return static_cast<pid_t>(std::stol("0" + readFile("/proc/" + id + "/task/" + id + "/children")));
}

// A stop asked for from outside (SIGTSTP) gives the shell its terminal back
// as at the end of a run; SIGCONT takes it again and the run goes on.
TEST_F(QuoxAtTheKeyboard, AStoppedRunGivesTheTerminalBackAndGoesOnAfterwards) {
  writeFile(at("source"), std::string(5000, 's'));
  writeFile(at("target"), "old");
  // As a job of its own: only a process group with a parent in the session
  // can be stopped.
  auto s = std::make_unique<TerminalSession>(
      JOB_LAUNCHER, std::vector<std::string>{QUOX_BINARY, "source", "target", "cod", "5"},
      tests::TerminalOptions{.screen = colourfulScreen(25, 80, 5, 0), .directory = dir_.path()});
  typeNewPassword(*s, "pw");
  const std::string question = "Datei target überschreiben [j/n]";
  ASSERT_TRUE(s->waitForText(question));
  ASSERT_TRUE(s->screen().alternate);
  const std::size_t before = s->output().size();
  const pid_t quox = childOf(s->pid());
  ASSERT_GT(quox, 0);

  ::kill(quox, SIGTSTP);
  ASSERT_TRUE(s->waitFor([&](const Screen& screen) { return !screen.alternate && processState(quox) == 'T'; }));
  EXPECT_TRUE(s->screen().cursor.visible);
  EXPECT_TRUE(tests::sameSettings(s->settings(), s->initialSettings()));
  EXPECT_NE(s->output().find("\x1b>", before), std::string::npos) << "keypad mode off";

  ::kill(quox, SIGCONT);
  ASSERT_TRUE(s->waitFor([&](const Screen& screen) {
    return screen.alternate && screen.text().find(question) != std::string::npos;
  }));
  EXPECT_FALSE(tests::sameSettings(s->settings(), s->initialSettings())) << "raw input again";
  s->type("j");
  ASSERT_TRUE(s->waitForExit());
  EXPECT_EQ(s->exitStatus(), 0);
  EXPECT_FALSE(s->screen().alternate);
  EXPECT_TRUE(tests::sameSettings(s->settings(), s->initialSettings()));
  EXPECT_EQ(readFile(at("target")).substr(0, 10), "0000000000");
}

// quox as a foreground job of a job-control shell on a terminal of the
// test's own.
std::unique_ptr<TerminalSession> startJob(const ScratchDirectory& dir, const std::vector<std::string>& args) {
  std::vector<std::string> job{QUOX_BINARY};
  job.insert(job.end(), args.begin(), args.end());
  return std::make_unique<TerminalSession>(
      JOB_LAUNCHER, job, tests::TerminalOptions{.screen = colourfulScreen(25, 80, 5, 0), .directory = dir.path()});
}

// After an interrupt: ended by SIGINT (a shell shows 130), the terminal as
// it was before the run, and the cursor visible on the normal screen.
void expectInterrupted(TerminalSession& s) {
  EXPECT_EQ(s.exitStatus(), 128 + SIGINT);
  EXPECT_TRUE(tests::sameSettings(s.settings(), s.initialSettings()));
  EXPECT_FALSE(s.screen().alternate);
  EXPECT_TRUE(s.screen().cursor.visible);
  EXPECT_NE(s.output().rfind("\x1b>"), std::string::npos) << "keypad mode off";
}

// Ctrl-C at a prompt cancels the run, as at any prompt: at both password
// prompts of an encode, at the overwrite question, at a decode's prompt.
// Nothing is written; the files are as they were.
TEST_F(QuoxAtTheKeyboard, CtrlCAtAPromptCancelsTheRun) {
  writeFile(at("source"), "text to encode");
  writeFile(at("target"), "old");
  {
    auto encode = startJob(dir_, {"source", "encoded", "cod", "5"});
    ASSERT_TRUE(encode->waitForText(NewPrompt));
    encode->type("pw\r");
    ASSERT_TRUE(encode->waitForText(ConfirmPrompt));
    encode->type("pw\r");
    ASSERT_TRUE(encode->waitForExit());
    ASSERT_EQ(encode->exitStatus(), 0);
  }
  const std::string encoded = readFile(at("encoded"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> answers;  // each typed after the prompt before it shows
    std::string prompt;                // where Ctrl-C is typed
  };
  const Case cases[] = {
      {"new password", {"source", "new", "cod", "5"}, {}, NewPrompt},
      {"confirmation", {"source", "new", "cod", "5"}, {"pw\r"}, ConfirmPrompt},
      {"overwrite question",
       {"source", "target", "cod", "5"},
       {"pw\r", "pw\r"},
       "Datei target überschreiben [j/n]"},
      {"decode password", {"encoded", "target", "dec"}, {}, Prompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = startJob(dir_, c.args);
    const std::string prompts[] = {c.args.size() == 4 ? NewPrompt : Prompt, ConfirmPrompt};
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      ASSERT_TRUE(s->waitForText(prompts[i]));
      s->type(c.answers[i]);
    }
    ASSERT_TRUE(s->waitForText(c.prompt));
    s->type("ge\x03");
    ASSERT_TRUE(s->waitForExit(2s));
    expectInterrupted(*s);
    EXPECT_EQ(s->screen().cursor.column, 0) << "the shell's prompt starts a line of its own";
    EXPECT_EQ(test_support::leftBehind(dir_.path()), (std::vector<std::string>{"encoded", "source", "target"}));
    EXPECT_EQ(readFile(at("target")), "old");
    EXPECT_EQ(readFile(at("encoded")), encoded);
  }
}

TEST_F(QuoxAtTheKeyboard, CtrlCWhileWaitingForAnotherRunEndsTheWait) {
  writeFile(at("source"), std::string(1000, 'w'));
  test_support::DirectoryLock lock(dir_.path());
  auto s = startJob(dir_, {"source", "encoded", "cod", "5"});
  typeNewPassword(*s, "pw");
  ASSERT_TRUE(s->waitForText("Warte auf einen anderen Lauf von quox in diesem Verzeichnis ..."));
  s->type("\x03");
  ASSERT_TRUE(s->waitForExit(2s));
  lock.release();
  expectInterrupted(*s);
  EXPECT_EQ(test_support::leftBehind(dir_.path()), std::vector<std::string>{"source"});
}

// During the work Ctrl-Z suspends the run and gives the shell its terminal,
// fg (SIGCONT) lets it go on, and Ctrl-C ends it within a moment: the
// working files and the unfinished target removed, the source as it was.
// The source is a sparse gigabyte, whose encoding takes seconds.
TEST_F(QuoxAtTheKeyboard, CtrlZSuspendsAndCtrlCEndsTheWork) {
  constexpr off_t Size = off_t{1} << 30;
  {
    const int fd = ::open(at("source").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, Size), 0);
    ::close(fd);
  }
  struct stat before {};
  ASSERT_EQ(::stat(at("source").c_str(), &before), 0);
  auto s = startJob(dir_, {"source", "encoded", "cod", "5"});
  typeNewPassword(*s, "pw");
  ASSERT_TRUE(s->waitForText("Bitte warten ..."));
  s->pause(300ms);
  ASSERT_TRUE(s->running()) << "the work ended too soon to be interrupted";
  const pid_t quox = childOf(s->pid());
  ASSERT_GT(quox, 0);

  s->type("\x1a");
  ASSERT_TRUE(s->waitFor([&](const Screen& screen) { return !screen.alternate && processState(quox) == 'T'; }));
  EXPECT_TRUE(tests::sameSettings(s->settings(), s->initialSettings()));
  ::kill(quox, SIGCONT);
  ASSERT_TRUE(s->waitFor([](const Screen& screen) { return screen.alternate; }));

  s->type("\x03");
  const auto typed = std::chrono::steady_clock::now();
  ASSERT_TRUE(s->waitForExit(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - typed, 2s);
  expectInterrupted(*s);
  EXPECT_EQ(test_support::leftBehind(dir_.path()), std::vector<std::string>{"source"});
  struct stat after {};
  ASSERT_EQ(::stat(at("source").c_str(), &after), 0);
  EXPECT_EQ(after.st_size, Size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Whether process `pid` catches `signal` (SigCgt in /proc/PID/status).
bool catches(pid_t pid, int signal) {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

// The processor time process `pid` has used so far, in clock ticks (utime
// and stime in /proc/PID/stat, which every user may read, while quox, not
// dumpable, keeps its /proc/PID/io from anyone but root).
unsigned long long processorTime(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skipped;
  for (int field = 3; field <= 13; ++field) fields >> skipped;  // the state to cmajflt
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

// Waits up to `limit` for `condition`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Without a terminal the console is standard error, a log file here. A stop
// (SIGTSTP) that comes while quox encodes (its working file is there) goes
// through quox's stop handler: the handler is in place before, it has given
// the stop its default action while the process stands still (state T, no
// processor time used, the work unfinished), and it is back once the run
// goes on after SIGCONT. The run then ends as if never stopped, and the log
// holds no terminal sequence. quox runs as a job of its own, as a shell
// starts it: in an orphaned process group the kernel would drop the stop.
// The source is a sparse half gigabyte, whose encoding takes about a second.
TEST_F(QuoxAtTheKeyboard, AStopWithoutATerminalWritesNoTerminalSequences) {
  constexpr off_t Size = off_t{1} << 29;
  writeFile(at("source"), "");
  ASSERT_EQ(::truncate(at("source").c_str(), Size), 0);
  ScratchDirectory logs;
  const std::string log = logs.file("errors.log");
  const std::string pidFile = logs.file("launcher.pid");
  test_support::RunningProgram run(
      "/bin/sh",
      {"-c", "echo $$ >\"$PIDS\"; exec \"$0\" \"$@\" 2>\"$LOG\"", JOB_LAUNCHER, QUOX_BINARY, "source", "encoded",
       "cod", "5"},
      {.directory = dir_.path(), .input = "pw\npw\n", .environment = {"LOG=" + log, "PIDS=" + pidFile}});
  pid_t quox = 0;
  ASSERT_TRUE(eventually([&] {
    if (quox == 0 && test_support::fileExists(pidFile) && readFile(pidFile).ends_with("\n"))
      quox = childOf(static_cast<pid_t>(std::stol(readFile(pidFile))));
    return quox > 0 && test_support::fileExists(at(quox::StagedPayloadFile));
  })) << "the encoding did not start";
  ASSERT_TRUE(catches(quox, SIGTSTP)) << "no stop handler";

  ASSERT_EQ(::kill(quox, SIGTSTP), 0);
  ASSERT_TRUE(eventually([&] { return processState(quox) == 'T'; }, 2s)) << "not stopped";
  EXPECT_FALSE(catches(quox, SIGTSTP)) << "stopped, but not by the handler";
  const unsigned long long timeWhenStopped = processorTime(quox);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(processState(quox), 'T');
  EXPECT_EQ(processorTime(quox), timeWhenStopped);
  EXPECT_TRUE(test_support::fileExists(at(quox::StagedPayloadFile))) << "the work was done before the stop";
  EXPECT_FALSE(test_support::fileExists(at("encoded")));

  ASSERT_EQ(::kill(quox, SIGCONT), 0);
  EXPECT_TRUE(eventually([&] { return processState(quox) != 'T' && catches(quox, SIGTSTP); }, 2s))
      << "the handler is not back after the stop";
  EXPECT_EQ(run.wait(), 0);
  const std::string written = readFile(log);
  EXPECT_NE(written.find("Bitte warten ...\n"), std::string::npos) << written;
  EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
  EXPECT_EQ(test_support::leftBehind(dir_.path()), (std::vector<std::string>{"encoded", "source"}));
  const auto decoded = test_support::runProgram(QUOX_BINARY, {"encoded", "decoded", "dec"},
                                                {.directory = dir_.path(), .input = "pw\n"});
  ASSERT_EQ(decoded.status, 0) << decoded.errors;
  std::ifstream back(at("decoded"), std::ios::binary);
  std::string block(1 << 20, '\0');
  off_t zeros = 0;
  while (back.read(block.data(), static_cast<std::streamsize>(block.size())) || back.gcount() > 0) {
    const auto got = static_cast<std::size_t>(back.gcount());
    if (std::string_view(block.data(), got).find_first_not_of('\0') != std::string_view::npos) break;
    zeros += static_cast<off_t>(got);
  }
  EXPECT_EQ(zeros, Size) << "the decoded file is not the source";
}

// --- Secrets ----------------------------------------------------------------

// While quox waits for the lock of another run, its password is where the
// run needs it and nowhere else: an encode holds it once, for the header it
// has yet to build; a decode has compared it and holds it no more (its key
// depth is below the password's length, so the key table holds only the
// first letters). Root reads the memory; for any other user the memory is
// out of reach altogether, as it is for a debugger of that user.
TEST_F(QuoxAtTheKeyboard, ThePasswordIsHeldOnlyWhereTheRunNeedsIt) {
  const std::string password = "Kennwort-nur-im-Kopf";
  writeFile(at("source"), std::string(3000, 'k'));
  {
    auto encode = start({"source", "encoded", "cod", "5"});
    typeNewPassword(*encode, password);
    ASSERT_TRUE(encode->waitForExit());
    ASSERT_EQ(encode->exitStatus(), 0);
  }
  test_support::DirectoryLock lock(dir_.path());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int copies;
  };
  for (const Case& c :
       {Case{"encode", {"source", "again", "cod", "5"}, 1}, Case{"decode", {"encoded", "decoded", "dec"}, 0}}) {
    SCOPED_TRACE(c.what);
    auto s = start(c.args);
    if (c.args.size() == 4) {
      typeNewPassword(*s, password);
    } else {
      ASSERT_TRUE(s->waitForText(Prompt));
      s->type(password + "\r");
    }
    ASSERT_TRUE(s->waitForText("Warte auf einen anderen Lauf von quox in diesem Verzeichnis ..."));
    const int copies = test_support::copiesInMemory(s->pid(), password);
    if (::geteuid() == 0) {
      EXPECT_EQ(copies, c.copies);
    } else {
      EXPECT_EQ(copies, -1) << "the memory of a run is readable by its user";
    }
    s->sendSignal(SIGTERM);
    ASSERT_TRUE(s->waitForExit());
  }
  lock.release();
}

// A run that crashes while it holds the password, or is made to dump core,
// writes no core file, whatever the limit it was started with.
TEST_F(QuoxAtTheKeyboard, AKilledRunWritesNoCoreFile) {
  const std::string pattern = readFile("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|') {
    GTEST_SKIP() << "core files go to a program here (core_pattern " << pattern << ")";
  }
  // The machine must write core files where this test looks for them: a
  // process of the test's own that aborts under the same limit shows it.
  auto coreFiles = [](const std::string& directory) {
    std::vector<std::string> cores;
    for (const std::string& name : test_support::leftBehind(directory))
      if (name.rfind("core", 0) == 0) cores.push_back(name);
    return cores;
  };
  ScratchDirectory control;
  test_support::runInChild([&] {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0 || ::chdir(control.path().c_str()) != 0) return 2;
    std::abort();
  });
  if (coreFiles(control.path()).empty()) {
    GTEST_SKIP() << "this machine writes no core file of an aborted process into its directory (core_pattern "
                 << pattern << ")";
  }

  writeFile(at("source"), std::string(3000, 'c'));
  for (const int signal : {SIGABRT, SIGSEGV, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    auto s = std::make_unique<TerminalSession>(
        "/bin/sh",
        std::vector<std::string>{"-c", "ulimit -c unlimited && exec \"$0\" \"$@\"", QUOX_BINARY, "source",
                                 "encoded", "cod", "5"},
        tests::TerminalOptions{.directory = dir_.path()});
    ASSERT_TRUE(s->waitForText(NewPrompt));
    s->type("Kennwort\r");
    ASSERT_TRUE(s->waitForText(ConfirmPrompt));
    s->type("Kenn");
    s->pause(100ms);
    s->sendSignal(signal);
    ASSERT_TRUE(s->waitForExit());
    EXPECT_EQ(s->exitStatus(), 128 + signal);
    EXPECT_EQ(coreFiles(dir_.path()), std::vector<std::string>{});
  }
}

}  // namespace
