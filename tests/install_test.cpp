// The installation as a user gets it: `cmake --install --strip` of this
// build into a scratch prefix, as the README says, then the installed
// programs are run from there, and the installed manual pages, bash
// completions and documentation are checked by the tools that read them. The
// Debian package built by cpack must hold the same files and pass lintian.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/files.h"

namespace {

using test_support::readFile;
using test_support::runProgram;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::writeFile;

const std::vector<std::string> Programs = {"quox", "squox"};
const std::vector<std::string> Pages = {"quox.1", "squox.1"};

// Installs this build into `prefix` as the README tells a user to.
RunResult installInto(const std::string& prefix) {
  std::vector<std::string> args = {"--install", BUILD_DIR, "--strip", "--prefix", prefix};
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
  static std::string completion(const std::string& name) {
    return prefix_->path() + "/" INSTALL_DATADIR "/bash-completion/completions/" + name;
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

// Stripped: no symbol table and no debug information, which only a debugger
// reads and which would make the programs several times their size.
TEST_F(Installed, ProgramsAreStripped) {
  if (std::string(READELF_PATH).empty()) GTEST_SKIP() << "readelf is not installed: the sections are not read";
  for (const std::string& name : Programs) {
    SCOPED_TRACE(name);
    const RunResult sections =
        runProgram(READELF_PATH, {"--section-headers", "--wide", program(name)}, {.inputFromDevNull = true});
    ASSERT_EQ(sections.status, 0) << sections.errors;
    ASSERT_NE(sections.output.find(" .text "), std::string::npos) << sections.output;
    EXPECT_EQ(sections.output.find(" .symtab "), std::string::npos) << sections.output;
    EXPECT_EQ(sections.output.find(" .debug_"), std::string::npos) << sections.output;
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

// --- Umlauts in every locale ----------------------------------------------

struct Umlaut {
  std::string escape;  // as the page writes it
  std::string shown;   // in UTF-8
  std::string ascii;   // spelt without it, before a small letter or none
  std::string asciiInCapitals;
};
const Umlaut Umlauts[] = {
    {"\\(:a", "ä", "ae", "AE"}, {"\\(:o", "ö", "oe", "OE"}, {"\\(:u", "ü", "ue", "UE"}, {"\\(:A", "Ä", "Ae", "AE"},
    {"\\(:O", "Ö", "Oe", "OE"}, {"\\(:U", "Ü", "Ue", "UE"}, {"\\(ss", "ß", "ss", "SS"},
};

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

// How often the page's text writes each umlaut: every line but the comments
// and the definitions of the ASCII spelling at the top; the headings' string
// UE stands for a capital Ü.
std::map<std::string, std::size_t> umlautsWritten(const std::string& page) {
  std::map<std::string, std::size_t> counts;
  std::istringstream lines(page);
  bool definitions = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".if '\\*[.T]'ascii'", 0) == 0) definitions = true;
    const bool skipped = definitions || line.rfind(".\\\"", 0) == 0 || line.rfind(".ds UE ", 0) == 0;
    if (line == ".\\}") definitions = false;
    if (skipped) continue;
    for (const Umlaut& u : Umlauts) counts[u.shown] += occurrences(line, u.escape);
    counts["Ü"] += occurrences(line, "\\*[UE]");
  }
  return counts;
}

// A terminal formatter's output as it reads: bold and underlined letters,
// made by overstriking (a character, a backspace, then the character again
// or after an underscore), and colour sequences, as the plain letters.
std::string plainText(const std::string& output) {
  std::string plain;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\b') {
      // The character before, which may take several bytes of UTF-8.
      while (!plain.empty() && (static_cast<unsigned char>(plain.back()) & 0xC0) == 0x80) plain.pop_back();
      if (!plain.empty()) plain.pop_back();
    } else if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      i = output.find('m', i);
      if (i == std::string::npos) break;
    } else {
      plain += output[i];
    }
  }
  return plain;
}

// The words of `text` (runs of letters, umlauts included) that hold an
// umlaut, each spelt as the ASCII device spells it.
std::vector<std::string> umlautWordsInAscii(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool hasUmlaut = false;
  const auto end = [&] {
    if (hasUmlaut) words.push_back(word);
    word.clear();
    hasUmlaut = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const Umlaut* umlaut = nullptr;
    for (const Umlaut& u : Umlauts)
      if (text.compare(i, u.shown.size(), u.shown) == 0) umlaut = &u;
    if (umlaut != nullptr) {
      i += umlaut->shown.size();
      const bool capitals = i < text.size() && std::isupper(static_cast<unsigned char>(text[i]));
      word += capitals ? umlaut->asciiInCapitals : umlaut->ascii;
      hasUmlaut = true;
    } else if (std::isalpha(static_cast<unsigned char>(text[i]))) {
      word += text[i++];
    } else {
      end();
      ++i;
    }
  }
  end();
  return words;
}

// The umlauts show under the C locale as well as any other: each formatter,
// asked for UTF-8 (mandoc, groff, or man in a UTF-8 locale), shows every
// umlaut the page writes as its character, with no replacement mark and no
// warning; man in the C locale, which has no umlauts to show, spells every
// word as German does without them (ue, and UE in capitals), in ASCII alone.
TEST_F(Installed, ManualPagesShowTheirUmlautsInEveryLocale) {
  struct Formatter {
    std::string path;
    std::vector<std::string> args;
  };
  std::vector<Formatter> formatters;
  if (!std::string(MANDOC_PATH).empty()) formatters.push_back({MANDOC_PATH, {"-T", "utf8", "-W", "warning"}});
  if (!std::string(GROFF_PATH).empty()) formatters.push_back({GROFF_PATH, {"-ww", "-man", "-T", "utf8"}});
  if (formatters.empty()) GTEST_SKIP() << "neither mandoc nor groff is installed: the pages are not rendered";

  for (const std::string& name : Pages) {
    SCOPED_TRACE(name);
    const std::string source = gunzip(page(name));
    const auto written = umlautsWritten(source);
    ASSERT_GT(written.at("ü"), 0u) << "a page without umlauts tells nothing";
    std::string shown;
    for (const Formatter& f : formatters) {
      SCOPED_TRACE(f.path);
      const RunResult result =
          runProgram(f.path, f.args, {.input = source, .environment = {"LC_ALL=C", "MANWIDTH=200"}});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.errors, "");
      shown = plainText(result.output);
      for (const Umlaut& u : Umlauts)
        EXPECT_EQ(occurrences(shown, u.shown), written.at(u.shown)) << u.escape << "\n" << shown;
      EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement character";
      EXPECT_EQ(shown.find("<?>"), std::string::npos) << "a character not known";
    }

    if (std::string(MAN_PATH).empty()) continue;
    const std::vector<std::string> env = {"MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"};
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=de_DE.UTF-8"}) {
      if (std::string(locale) == "LC_ALL=de_DE.UTF-8" &&
          runProgram("/bin/sh", {"-c", "locale -a | grep -qix 'de_DE.utf-\\?8'"}, {.inputFromDevNull = true})
                  .status != 0)
        continue;
      SCOPED_TRACE(locale);
      std::vector<std::string> environment = env;
      environment.push_back(locale);
      const RunResult result =
          runProgram(MAN_PATH, {"-l", page(name)}, {.inputFromDevNull = true, .environment = environment});
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.errors, "");
      for (const Umlaut& u : Umlauts)
        EXPECT_EQ(occurrences(plainText(result.output), u.shown), written.at(u.shown)) << u.escape;
    }
    std::vector<std::string> environment = env;
    environment.push_back("LC_ALL=C");
    const RunResult ascii =
        runProgram(MAN_PATH, {"-l", page(name)}, {.inputFromDevNull = true, .environment = environment});
    EXPECT_EQ(ascii.status, 0);
    EXPECT_EQ(ascii.errors, "");
    const std::string plain = plainText(ascii.output);
    EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    })) << plain;
    const std::vector<std::string> words = umlautWordsInAscii(shown);
    EXPECT_FALSE(words.empty());
    for (const std::string& word : words) EXPECT_NE(plain.find(word), std::string::npos) << word << "\n" << plain;
    EXPECT_NE(plain.find("\nUEBERSICHT\n"), std::string::npos) << plain;
  }
}

// --- Bash completions ------------------------------------------------------

const std::string BashCompletion = "/usr/share/bash-completion/bash_completion";

// What bash offers for the last of `words` (the program's name first), as the
// installed completion `file` gives it: bash, not interactive, sources the
// file (after bash-completion's main script when `withBashCompletion`),
// takes the function that `complete -p` names for the program and calls it
// as bash would at a Tab at the end of the line. Sorted; "complete -p"'s own
// line first.
std::vector<std::string> completions(const std::string& file, const std::vector<std::string>& words,
                                     const std::string& directory, bool withBashCompletion) {
  const std::string script = R"(
    if [ -n "$MAIN" ]; then . "$MAIN" || exit 1; fi
    . "$FILE" || exit 1
    registered=$(complete -p "$1") || exit 1
    printf '%s\n' "$registered"
    function=${registered#*-F }
    function=${function%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMP_TYPE=9
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort)";
  std::vector<std::string> args = {"--norc", "--noprofile", "-c", script, "bash"};
  args.insert(args.end(), words.begin(), words.end());
  const RunResult result =
      runProgram(BASH_PATH, args,
                 {.directory = directory,
                  .inputFromDevNull = true,
                  .environment = {"FILE=" + file, "MAIN=" + std::string(withBashCompletion ? BashCompletion : ""),
                                  "LC_ALL=C"}});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  std::vector<std::string> lines;
  std::istringstream output(result.output);
  for (std::string line; std::getline(output, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Both completions are installed where bash-completion looks for them: with
// XDG_DATA_DIRS naming the prefix's share folder, as /usr/local/share and
// /usr/share are named by default, its loader finds and registers each.
TEST_F(Installed, BashCompletionLoadsBothCompletions) {
  if (std::string(BASH_PATH).empty()) GTEST_SKIP() << "bash is not installed";
  for (const std::string& name : Programs) ASSERT_TRUE(test_support::fileExists(completion(name))) << name;
  if (!test_support::fileExists(BashCompletion))
    GTEST_SKIP() << "bash-completion is not installed: its loader is not tried";
  ScratchDirectory home;
  for (const std::string& name : Programs) {
    SCOPED_TRACE(name);
    const RunResult result = runProgram(
        BASH_PATH,
        {"--norc", "--noprofile", "-c", ". \"$MAIN\" && __load_completion \"$1\" && complete -p \"$1\"", "bash",
         name},
        {.inputFromDevNull = true,
         .environment = {"MAIN=" + BashCompletion, "XDG_DATA_DIRS=" + prefix_->path() + "/" INSTALL_DATADIR,
                         "HOME=" + home.path(), "BASH_COMPLETION_USER_DIR=" + home.file("none")}});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "complete -F _" + name + " " + name + "\n") << result.errors;
  }
}

// What each completion offers for the word at the end of a line, with
// bash-completion loaded (as at a user's prompt) and without it (the file
// sourced by hand), in a directory of two names that start with '-', names
// with blanks, and one that as a pattern would stand for another; each is
// offered whole and as it is.
TEST_F(Installed, BashCompletesNamesModesAndOptions) {
  if (std::string(BASH_PATH).empty()) GTEST_SKIP() << "bash is not installed";
  ScratchDirectory dir;
  for (const char* name : {"brief.txt", "mit leer.txt", "Foto 1.jpg", "Foto [1].jpg", "-x.txt"})
    writeFile(dir.file(name), "");
  for (const char* name : {"daten", "-alt"}) std::filesystem::create_directory(dir.file(name));
  using Words = std::vector<std::string>;
  const Words files = {"-alt", "-x.txt", "Foto 1.jpg", "Foto [1].jpg", "brief.txt", "daten", "mit leer.txt"};
  const Words modes = {"COD", "DEC", "cod", "dec"};
  const Words none = {};
  struct Case {
    std::string program;
    Words words;  // after the program's name; the last is the one completed
    Words offered;
  };
  const Case cases[] = {
      {"quox", {""}, files},
      {"quox", {"mit"}, {"mit leer.txt"}},
      {"quox", {"brief.txt", ""}, files},
      {"quox", {"brief.txt", "brief.qox", ""}, modes},
      {"quox", {"brief.txt", "brief.qox", "d"}, {"dec"}},
      {"quox", {"brief.txt", "brief.qox", "cod", ""}, none},  // the depth
      {"quox", {"--password-file", ""}, files},
      {"quox", {"--password-fd", ""}, none},
      // An option's value is no name; "-" is one (standard input or output).
      {"quox", {"--password-fd", "3", "-", "brief.qox", ""}, modes},
      {"quox", {"brief.txt", "--password-file", "pw", "-", ""}, modes},
      {"quox", {"--p"}, {"--password-fd", "--password-file"}},
      {"quox", {"-"}, {"-", "--", "--help", "--password-fd", "--password-file", "--version", "-h"}},
      {"quox",
       {"brief.txt", "brief.qox", "-"},
       {"--", "--help", "--password-fd", "--password-file", "--version", "-h"}},
      // After "--" every word is a name.
      {"quox", {"--", "-x"}, {"-x.txt"}},
      {"quox", {"--", "--password-fd", ""}, files},
      {"quox", {"--", "-x.txt", "-", ""}, modes},
      {"squox", {""}, {"-alt", "daten"}},
      {"squox", {"da"}, {"daten"}},
      {"squox", {"-"}, {"--", "--help", "--null", "--version", "-0", "-h"}},
      {"squox", {"daten", "-0", ""}, {"-alt", "daten"}},
      {"squox", {"--", "-"}, {"-alt"}},
  };
  std::vector<bool> ways = {false};
  if (test_support::fileExists(BashCompletion)) ways.push_back(true);
  for (const bool withBashCompletion : ways) {
    for (const Case& c : cases) {
      Words words = c.words;
      words.insert(words.begin(), c.program);
      std::string line;
      for (const std::string& word : words) line += "'" + word + "' ";
      SCOPED_TRACE(line + (withBashCompletion ? "with bash-completion" : "without bash-completion"));
      Words expected = c.offered;
      expected.insert(expected.begin(), "complete -F _" + c.program + " " + c.program);
      EXPECT_EQ(completions(completion(c.program), words, dir.path(), withBashCompletion), expected);
    }
  }
  if (ways.size() == 1)
    GTEST_SKIP() << "bash-completion is not installed: only the completions on their own are tried";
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

// The package puts under /usr the files that `cmake --install --strip` puts
// under its prefix, byte for byte, the programs included: both strip them
// alike.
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
    EXPECT_TRUE(packaged.at(name) == bytes);
  }
  // Debian looks for these in these folders.
  for (const char* name : {"share/doc/quox/README.md", "share/doc/quox/copyright",
                           "share/bash-completion/completions/quox", "share/bash-completion/completions/squox"})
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
