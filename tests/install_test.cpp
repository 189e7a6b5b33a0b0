// The installation as a user gets it: `cmake --install` of this build into a
// scratch prefix, then the installed programs are run from there and the
// installed manual pages are checked by the tools that read them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/program_runner.h"

namespace {

using testing_support::readFile;
using testing_support::RunResult;
using testing_support::runProgram;
using testing_support::ScratchDirectory;

const std::vector<std::string> Programs = {"quox", "squox"};
const std::vector<std::string> Pages = {"quox.1", "squox.1"};

class Installed : public ::testing::Test {
 protected:
  // One installation serves every test of the suite.
  static void SetUpTestSuite() {
    prefix_ = new ScratchDirectory;
    std::vector<std::string> args = {"--install", BUILD_DIR, "--prefix", prefix_->path()};
    if (!std::string(INSTALL_CONFIG).empty()) {
      args.push_back("--config");
      args.push_back(INSTALL_CONFIG);
    }
    // An inherited DESTDIR would put the files somewhere else.
    *install_ = runProgram(CMAKE_COMMAND_PATH, args,
                           {.inputFromDevNull = true, .environment = {"DESTDIR="}});
  }

  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(install_->status, 0) << install_->output << install_->errors;
  }

  static std::string program(const std::string& name) {
    return prefix_->path() + "/" INSTALL_BINDIR "/" + name;
  }
  static std::string page(const std::string& name) {
    return prefix_->path() + "/" INSTALL_MANDIR "/man1/" + name;
  }

  static ScratchDirectory* prefix_;
  static std::unique_ptr<RunResult> install_;
};

ScratchDirectory* Installed::prefix_ = nullptr;
std::unique_ptr<RunResult> Installed::install_ = std::make_unique<RunResult>();

TEST_F(Installed, ProgramsAreExecutableFiles) {
  for (const std::string& name : Programs) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::stat(program(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0111, 0111u) << "every user may run it";
  }
}

// Each program shows its usage screen from the installed path, with no
// terminal and nothing on standard input.
TEST_F(Installed, ProgramsRunFromTheInstalledPath) {
  struct Case {
    std::string name;
    std::string usageLine;
  };
  const Case cases[] = {
      {"quox", "QUOX  [quelle]  [ziel]  [cod/dec]  [byte]\r\n"},
      {"squox", " squox [Laufwerk]\r\n"},
  };
  ScratchDirectory workDir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result =
        runProgram(program(c.name), {"/?"}, {.directory = workDir.path(), .inputFromDevNull = true});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find(c.usageLine), std::string::npos) << result.output;
    EXPECT_EQ(result.errors, "");
  }
}

TEST_F(Installed, ManualPagesAreTheSourcePages) {
  for (const std::string& name : Pages) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(testing_support::fileExists(page(name)));
    EXPECT_EQ(readFile(page(name)), readFile(SOURCE_DIR "/man/" + name));
  }
}

// Every linter found at configure time must pass each page without a word.
TEST_F(Installed, ManualPagesLintWithoutWarnings) {
  struct Linter {
    std::string path;
    std::vector<std::string> args;  // the page follows
  };
  std::vector<Linter> linters;
  if (!std::string(MANDOC_PATH).empty()) linters.push_back({MANDOC_PATH, {"-T", "lint", "-W", "warning"}});
  if (!std::string(GROFF_PATH).empty()) linters.push_back({GROFF_PATH, {"-ww", "-z", "-man"}});
  if (linters.empty()) GTEST_SKIP() << "neither mandoc nor groff is installed: the pages are not linted";

  for (const Linter& linter : linters) {
    for (const std::string& name : Pages) {
      SCOPED_TRACE(linter.path + " " + name);
      std::vector<std::string> args = linter.args;
      args.push_back(page(name));
      const RunResult result = runProgram(linter.path, args, {.inputFromDevNull = true});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.output + result.errors, "");
    }
  }
}

// man renders each page with its German headings, its umlauts written as
// escapes coming out as the characters.
TEST_F(Installed, ManShowsThePages) {
  if (std::string(MAN_PATH).empty()) GTEST_SKIP() << "man is not installed: the pages are not shown";
  struct Case {
    std::string name;
    std::string nameLine;
  };
  const Case cases[] = {
      {"quox.1", "quox - eine Datei unter einem Passwort codieren und wieder decodieren"},
      {"squox.1", "squox - auf einem Laufwerk die mit quox codierten Dateien suchen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result =
        runProgram(MAN_PATH, {"-l", page(c.name)},
                   {.inputFromDevNull = true,
                    .environment = {"LC_ALL=C.UTF-8", "MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    for (const std::string& text : {c.nameLine, std::string("ÜBERSICHT"), std::string("SICHERHEIT")})
      EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
  }
}

}  // namespace
