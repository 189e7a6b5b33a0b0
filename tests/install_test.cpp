// The installation as a user gets it: `cmake --install` of this build into a
// scratch prefix, then the installed programs are run from there and the
// installed manual pages and documentation are checked by the tools that
// read them. The Debian package built by cpack must hold the same files and
// pass lintian.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/files.h"

namespace {

using test_support::readFile;
using test_support::runProgram;
using test_support::RunResult;
using test_support::ScratchDirectory;

const std::vector<std::string> Programs = {"quox", "squox"};
const std::vector<std::string> Pages = {"quox.1", "squox.1"};

// Installs this build into `prefix` as a user would.
RunResult installInto(const std::string& prefix) {
  std::vector<std::string> args = {"--install", BUILD_DIR, "--prefix", prefix};
  if (!std::string(INSTALL_CONFIG).empty()) {
    args.push_back("--config");
    args.push_back(INSTALL_CONFIG);
  }
  // An inherited DESTDIR would put the files somewhere else.
  return runProgram(CMAKE_COMMAND_PATH, args, {.inputFromDevNull = true, .environment = {"DESTDIR="}});
}

// The contents of a gzip file; a file that does not decompress fails the test.
std::string gunzip(const std::string& path) {
  const RunResult result = runProgram(GZIP_PATH, {"-dc", path}, {.inputFromDevNull = true});
  EXPECT_EQ(result.status, 0) << path << ": " << result.errors;
  return result.output;
}

// Every regular file below `root`, by its path relative to `root`, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), root).string()] = readFile(entry.path().string());
  }
  return files;
}

class Installed : public ::testing::Test {
 protected:
  // One installation serves every test of the suite.
  static void SetUpTestSuite() {
    prefix_ = new ScratchDirectory;
    *install_ = installInto(prefix_->path());
  }

  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  void SetUp() override { ASSERT_EQ(install_->status, 0) << install_->output << install_->errors; }

  static std::string program(const std::string& name) { return prefix_->path() + "/" INSTALL_BINDIR "/" + name; }
  // Manual pages are installed compressed.
  static std::string page(const std::string& name) {
    return prefix_->path() + "/" INSTALL_MANDIR "/man1/" + name + ".gz";
  }
  static std::string doc(const std::string& name) { return prefix_->path() + "/" INSTALL_DOCDIR "/" + name; }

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
// terminal and nothing on standard input; its contact line names the README
// where this installation put it. A copy of the program with no README
// beside it names none.
TEST_F(Installed, ProgramsRunFromTheInstalledPath) {
  struct Case {
    std::string name;
    std::string usageLine;
    std::string contactLine;
  };
  const Case cases[] = {
      {"quox", "QUOX  [quelle]  [ziel]  [cod/dec]  [byte]\n", "Kontakt: README.md, Abschnitt Contact"},
      {"squox", " squox [Laufwerk]\n", " Kontakt: README.md, Abschnitt Contact"},
  };
  const std::string readme = std::filesystem::canonical(doc("README.md")).string();
  ScratchDirectory workDir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result =
        runProgram(program(c.name), {"/?"}, {.directory = workDir.path(), .inputFromDevNull = true});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find(c.usageLine), std::string::npos) << result.output;
    EXPECT_TRUE(result.output.ends_with("\n" + c.contactLine + " (" + readme + ")\n")) << result.output;
    EXPECT_EQ(result.errors, "");

    const std::string alone = workDir.file(c.name);
    std::filesystem::copy_file(program(c.name), alone);
    const RunResult copied = runProgram(alone, {"/?"}, {.directory = workDir.path(), .inputFromDevNull = true});
    EXPECT_EQ(copied.status, 0);
    EXPECT_TRUE(copied.output.ends_with("\n" + c.contactLine + "\n")) << copied.output;
  }
}

TEST_F(Installed, ManualPagesAreTheSourcePages) {
  for (const std::string& name : Pages) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(test_support::fileExists(page(name)));
    EXPECT_EQ(gunzip(page(name)), readFile(SOURCE_DIR "/man/" + name));
  }
}

// The README and the copyright lie there as in the source; the changelog,
// compressed, starts with the entry of this version.
TEST_F(Installed, DocumentationIsTheSourceDocumentation) {
  EXPECT_EQ(readFile(doc("README.md")), readFile(SOURCE_DIR "/README.md"));
  EXPECT_EQ(readFile(doc("copyright")), readFile(SOURCE_DIR "/packaging/copyright"));
  const std::string changelog = gunzip(doc("changelog.gz"));
  EXPECT_EQ(changelog, readFile(SOURCE_DIR "/packaging/changelog"));
  EXPECT_EQ(changelog.rfind("quox (" PROJECT_VERSION ") ", 0), 0u)
      << "the latest changelog entry is not for version " PROJECT_VERSION ":\n"
      << changelog;
}

// Every linter found at configure time must pass each page without a word.
TEST_F(Installed, ManualPagesLintWithoutWarnings) {
  struct Linter {
    std::string path;
    std::vector<std::string> args;
  };
  std::vector<Linter> linters;
  if (!std::string(MANDOC_PATH).empty()) linters.push_back({MANDOC_PATH, {"-T", "lint", "-W", "warning"}});
  if (!std::string(GROFF_PATH).empty()) linters.push_back({GROFF_PATH, {"-ww", "-z", "-man"}});
  if (linters.empty()) GTEST_SKIP() << "neither mandoc nor groff is installed: the pages are not linted";

  for (const Linter& linter : linters) {
    for (const std::string& name : Pages) {
      SCOPED_TRACE(linter.path + " " + name);
      // groff reads no compressed page: every linter reads the page text on its input.
      const RunResult result = runProgram(linter.path, linter.args, {.input = gunzip(page(name))});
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

// The Debian package, built by cpack from this build into a scratch folder
// and unpacked there.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::string(DPKG_DEB_PATH).empty()) return;
    folder_ = new ScratchDirectory;
    std::vector<std::string> args = {"--config",     BUILD_DIR "/CPackConfig.cmake", "-G", "DEB", "-B",
                                     folder_->path()};
    if (!std::string(INSTALL_CONFIG).empty()) {
      args.push_back("-C");
      args.push_back(INSTALL_CONFIG);
    }
    // An inherited DESTDIR would move cpack's staging install too.
    *build_ = runProgram(CPACK_COMMAND_PATH, args, {.inputFromDevNull = true, .environment = {"DESTDIR="}});
    for (const auto& entry : std::filesystem::directory_iterator(folder_->path())) {
      if (entry.path().extension() == ".deb") deb_ = entry.path().string();
    }
    if (deb_.empty()) return;
    *unpack_ = runProgram(DPKG_DEB_PATH, {"-x", deb_, root()}, {.inputFromDevNull = true});
  }

  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
    deb_.clear();
  }

  void SetUp() override {
    if (std::string(DPKG_DEB_PATH).empty()) GTEST_SKIP() << "dpkg-deb is not installed: no package is built";
    ASSERT_EQ(build_->status, 0) << build_->output << build_->errors;
    ASSERT_FALSE(deb_.empty()) << "cpack made no .deb:\n" << build_->output;
    ASSERT_EQ(unpack_->status, 0) << unpack_->output << unpack_->errors;
  }

  static std::string root() { return folder_->path() + "/root"; }

  static ScratchDirectory* folder_;
  static std::string deb_;
  static std::unique_ptr<RunResult> build_;
  static std::unique_ptr<RunResult> unpack_;
};

ScratchDirectory* Package::folder_ = nullptr;
std::string Package::deb_;
std::unique_ptr<RunResult> Package::build_ = std::make_unique<RunResult>();
std::unique_ptr<RunResult> Package::unpack_ = std::make_unique<RunResult>();

// The package puts under /usr the files that `cmake --install` puts under its
// prefix, byte for byte; only the programs differ, stripped in the package.
TEST_F(Package, HoldsWhatTheInstallationPutsInPlace) {
  ScratchDirectory prefix;
  const RunResult install = installInto(prefix.path());
  ASSERT_EQ(install.status, 0) << install.output << install.errors;
  const auto installed = filesBelow(prefix.path());
  const auto packaged = filesBelow(root() + "/usr");

  std::vector<std::string> installedNames, packagedNames;
  for (const auto& [name, bytes] : installed) installedNames.push_back(name);
  for (const auto& [name, bytes] : packaged) packagedNames.push_back(name);
  ASSERT_EQ(packagedNames, installedNames);

  for (const auto& [name, bytes] : installed) {
    SCOPED_TRACE(name);
    if (name.rfind(INSTALL_BINDIR "/", 0) == 0) continue;
    EXPECT_EQ(packaged.at(name), bytes);
  }
  // Debian looks for these two in this folder.
  for (const char* name : {"share/doc/quox/README.md", "share/doc/quox/copyright"})
    EXPECT_EQ(packaged.count(name), 1u) << name;
}

// lintian, Debian's package checker, finds no error and no warning (its
// informational notes are allowed).
TEST_F(Package, PassesLintian) {
  if (std::string(LINTIAN_PATH).empty()) GTEST_SKIP() << "lintian is not installed: the package is not checked";
  const RunResult result =
      runProgram(LINTIAN_PATH, {"--fail-on", "error,warning", deb_}, {.inputFromDevNull = true});
  EXPECT_EQ(result.status, 0) << result.output << result.errors;
}

}  // namespace
