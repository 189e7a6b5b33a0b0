// Progress on long work, on a terminal of the test's own: quox shows how far
// it has come below "Bitte warten ...", squox where its walk is below its
// list. Runs are made long by the fault shim's slow reads (QUOX_SLOW). What
// stays on the screen after a run is exactly what it was without progress.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "tests/fault_injection.h"
#include "tests/quox_prompts.h"
#include "tests/terminal_session.h"

namespace {

using test_support::readFile;
using test_support::ScratchDirectory;
using test_support::writeFile;
using tests::colourfulScreen;
using tests::describeDifferences;
using tests::Screen;
using tests::TerminalSession;

const std::string Password = "geheim";

// Letters of a small alphabet: compressed, but to a stream that still takes
// many reads to expand.
std::string text(std::size_t size) { return test_support::randomBytes(size, 9, test_support::SmallAlphabet); }

// The environment of a run whose every read waits `microseconds`.
std::vector<std::string> slow(const ScratchDirectory& dir, long microseconds) {
  std::vector<std::string> environment = tests::faultEnvironment(dir.file("../shim.log"));
  environment.push_back("QUOX_SLOW=" + std::to_string(microseconds));
  return environment;
}

// True when `line` is made of `parts` in this order, each after the one before.
bool holdsInOrder(const std::string& line, std::initializer_list<const char*> parts) {
  std::size_t at = 0;
  for (const char* part : parts) {
    at = line.find(part, at);
    if (at == std::string::npos) return false;
    at += std::string(part).size();
  }
  return true;
}

// The progress line ("Phase: 12 %, 0,1 von 0,8 MB, 0,4 MB/s, noch 0:02"),
// if the screen shows one.
std::string progressLine(const Screen& screen) {
  for (int row = 0; row < screen.rows; ++row) {
    const std::string line = screen.rowText(row);
    if (holdsInOrder(line, {": ", " %, ", " von ", " MB, ", " MB/s"})) return line;
  }
  return {};
}

class Progress : public ::testing::Test {
 protected:
  std::unique_ptr<TerminalSession> start(const std::vector<std::string>& args,
                                         const std::vector<std::string>& environment) {
    return std::make_unique<TerminalSession>(
        QUOX_BINARY, args,
        tests::TerminalOptions{
            .screen = colourfulScreen(25, 80, 5, 0), .directory = dir_.path(), .environment = environment});
  }
  static void typePasswords(TerminalSession& s, bool decode) {
    ASSERT_TRUE(s.waitForText(decode ? tests::Prompt : tests::NewPrompt));
    s.type(Password + "\r");
    if (decode) return;
    ASSERT_TRUE(s.waitForText(tests::ConfirmPrompt));
    s.type(Password + "\r");
  }
  // The screen a run leaves, without progress (a fast run of the same).
  Screen finalScreenWithoutProgress(const std::vector<std::string>& args, bool decode) {
    auto s = start(args, {});
    typePasswords(*s, decode);
    EXPECT_TRUE(s->waitForExit());
    EXPECT_EQ(s->output().find("\x1b[K"), std::string::npos) << "a short run shows no progress";
    return s->screen();
  }
  std::string at(const std::string& name) const { return dir_.file(name); }
  ScratchDirectory dir_;
};

TEST_F(Progress, ALongRunShowsItsProgressAndLeavesTheScreenAsItWas) {
  const std::string contents = text(400000);
  writeFile(at("source"), contents);
  for (const bool decode : {false, true}) {
    SCOPED_TRACE(decode ? "decode" : "encode");
    const std::vector<std::string> args = decode ? std::vector<std::string>{"encoded", "decoded", "dec"}
                                                 : std::vector<std::string>{"source", "encoded", "cod", "20"};
    const Screen expected = finalScreenWithoutProgress(args, decode);
    ::unlink(at(decode ? "decoded" : "encoded").c_str());

    auto s = start(args, slow(dir_, 120000));
    typePasswords(*s, decode);
    std::string first;
    ASSERT_TRUE(s->waitFor([&](const Screen& screen) { return !(first = progressLine(screen)).empty(); }))
        << s->screen().text();
    // It moves.
    ASSERT_TRUE(s->waitFor([&](const Screen& screen) {
      const std::string now = progressLine(screen);
      return !now.empty() && now != first;
    }));
    // It stands below "Bitte warten ...", within the terminal's width.
    const Screen during = s->screen();
    const int below = decode ? 7 : 8;  // the prompts from row 5, then "Bitte warten ..."
    EXPECT_EQ(during.rowText(below - 1), "Bitte warten ...");
    EXPECT_EQ(progressLine(during), during.rowText(below));
    EXPECT_LT(during.rowText(below).size(), 80u);
    ASSERT_TRUE(s->waitForExit(std::chrono::seconds(60)));
    EXPECT_EQ(s->exitStatus(), 0);
    EXPECT_EQ(describeDifferences(expected, s->screen()), "");
  }
  EXPECT_EQ(readFile(at("decoded")), contents);
}

// A run that ends on the way shows the texts it wrote again, without the
// progress line.
TEST_F(Progress, ARunStoppedOnTheWayLeavesNoProgressLine) {
  writeFile(at("source"), text(400000));
  auto s = start({"source", "encoded", "cod", "20"}, slow(dir_, 120000));
  typePasswords(*s, false);
  ASSERT_TRUE(s->waitFor([&](const Screen& screen) { return !progressLine(screen).empty(); }));
  s->sendSignal(SIGTERM);
  ASSERT_TRUE(s->waitForExit());
  const Screen after = s->screen();
  EXPECT_FALSE(after.alternate);
  EXPECT_NE(after.text().find("Bitte warten ..."), std::string::npos);
  EXPECT_EQ(progressLine(after), "") << after.text();
}

// Without a terminal nothing of it is written: the texts are those of a run
// without progress.
TEST_F(Progress, WithoutATerminalNothingIsShown) {
  writeFile(at("source"), text(200000));
  const auto r = test_support::runProgram(
      QUOX_BINARY, {"source", "encoded", "cod", "20"},
      {.directory = dir_.path(), .input = Password + "\n" + Password + "\n", .environment = slow(dir_, 120000)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "Geben Sie ein Passwort ein \nPasswort bestetigen \nBitte warten ...\n");
  EXPECT_EQ(r.output, "");
}

// squox: below what it has listed, where its walk is; the lines that stay
// are those of the list.
TEST_F(Progress, SquoxShowsWhereItsWalkIsAndLeavesOnlyItsList) {
  std::string path = dir_.path() + "/tree";
  std::vector<std::string> hits;
  for (int depth = 0; depth < 12; ++depth) {
    path += "/d" + std::to_string(depth);
    std::filesystem::create_directories(path);
    writeFile(path + "/hit", "0000000000Q");
    writeFile(path + "/other", "plain");
  }
  auto s = std::make_unique<TerminalSession>(SQUOX_BINARY, std::vector<std::string>{"T"},
                                             tests::TerminalOptions{.environment = [&] {
                                               auto e = slow(dir_, 60000);
                                               e.push_back("SQUOX_DRIVE_T=" + dir_.path() + "/tree");
                                               return e;
                                             }()});
  ASSERT_TRUE(s->waitFor([&](const Screen& screen) {
    for (int row = 0; row < screen.rows; ++row)
      if (holdsInOrder(screen.rowText(row), {" Verzeichnisse, ", " Dateien: /"})) return true;
    return false;
  })) << s->screen().text();
  ASSERT_TRUE(s->waitForExit(std::chrono::seconds(60)));
  EXPECT_EQ(s->exitStatus(), 0);
  const Screen after = s->screen();
  int listed = 0;
  for (int row = 0; row < after.rows; ++row) {
    const std::string line = after.rowText(row);
    if (line.empty()) continue;
    EXPECT_TRUE(line.rfind("Ist in ", 0) == 0 || line == "Es wurden 12 Stück(e) gefunden") << line;
    ++listed;
  }
  EXPECT_EQ(listed, 13);

  // In a pipe, no status line.
  const auto piped =
      test_support::runProgram(SQUOX_BINARY, {"T"}, {.inputFromDevNull = true, .environment = [&] {
                                                       auto e = slow(dir_, 60000);
                                                       e.push_back("SQUOX_DRIVE_T=" + dir_.path() + "/tree");
                                                       return e;
                                                     }()});
  EXPECT_EQ(piped.output.find("Verzeichnisse"), std::string::npos);
  EXPECT_EQ(piped.errors, "");
}

}  // namespace
