// squox run as a script would run it (no terminal, keys from a pipe): the
// list on standard output, every message on standard error, lines ending in
// a line feed, and a status that tells whether the list is there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <set>

#include "test_support/child_process.h"
#include "test_support/files.h"

namespace {

using test_support::runProgram;
using test_support::ScratchDirectory;

const std::string Usage =
    "\n"
    " Dieses Programm sucht auf dem Laufwerk die Datein die mit dem\n"
    " Programm Quox verschlüselt sind.\n"
    "\n"
    " squox [Laufwerk]\n"
    "\n"
    " Laufwerk: ein Buchstabe, oder ein Verzeichnis (./daten, /media/usb, ., ..);\n"
    "           mehrere werden nacheinander durchsucht.\n"
    " -0, --null: jeden Fund als Pfad mit einem NUL-Byte dahinter ausgeben,\n"
    "           ohne Pause; die Zahl der Funde steht auf der Fehlerausgabe.\n"
    " --: das Ende der Optionen (squox -- -0/ durchsucht das Verzeichnis -0).\n"
    "\n";
const std::string TooLong = "Laufwerksbuchstaben sind meisten einstelig\n";
const std::string NothingFound = "Es wurden 0 Stück(e) gefunden\n";

struct CommandLineCase {
  std::vector<std::string> args;
  std::string output;  // the list
  std::string errors;  // the message
  int status;
};

class SquoxCommandLine : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  ScratchDirectory empty_;
};

TEST_P(SquoxCommandLine, WritesItsLinesAndEndsWithItsStatus) {
  // Drive K names the empty directory given here; drive Q a directory that
  // is not there.
  const auto result = runProgram(
      SQUOX_BINARY, GetParam().args,
      {.inputFromDevNull = true, .environment = {"SQUOX_DRIVE_K=" + empty_.path(), "SQUOX_DRIVE_Q=/nonexistent"}});
  EXPECT_EQ(result.output, GetParam().output);
  EXPECT_EQ(result.errors, GetParam().errors);
  EXPECT_EQ(result.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SquoxCommandLine,
    ::testing::Values(CommandLineCase{{}, "", "Erforderlicher Parameter fehlt\n", 1},
                      CommandLineCase{{"KK"}, "", TooLong, 1},
                      CommandLineCase{{"/h"}, "", "Verzeichnis /h nicht vorhanden\n", 1},
                      CommandLineCase{{"-?"}, "", TooLong, 1},
                      CommandLineCase{{"/??"}, "", "Verzeichnis /?? nicht vorhanden\n", 1},
                      CommandLineCase{{"-0"}, "", "Erforderlicher Parameter fehlt\n", 1},
                      CommandLineCase{{"--null", "KK"}, "", TooLong, 1},
                      CommandLineCase{{"--helpx"}, "", TooLong, 1}, CommandLineCase{{"K:"}, "", TooLong, 1},
                      CommandLineCase{{"KK", "/?"}, "", TooLong + "Verzeichnis /? nicht vorhanden\n", 1},
                      CommandLineCase{{"\xc3\xa4\xc3\xa4"}, "", TooLong, 1},  // two characters, "ää"
                      CommandLineCase{{"K"}, NothingFound, "", 0},
                      // Every argument is a root, walked in turn; one that is not there is
                      // said and makes the status 1, the count line counts the others.
                      CommandLineCase{{"k", "/?"}, NothingFound, "Verzeichnis /? nicht vorhanden\n", 1},
                      CommandLineCase{{"K", "extra", "k"}, NothingFound, TooLong, 1},
                      CommandLineCase{{"Q", "K"}, NothingFound, "Laufwerk Q nicht vorhanden: /nonexistent\n", 1},
                      // Options end at "--": after it "-0" and "--help" are roots like any other.
                      CommandLineCase{{"--", "-0"}, "", TooLong, 1},
                      CommandLineCase{{"--"}, "", "Erforderlicher Parameter fehlt\n", 1},
                      CommandLineCase{{"K", "--", "--null"}, NothingFound, TooLong, 1},
                      CommandLineCase{{"--", "/?"}, "", "Verzeichnis /? nicht vorhanden\n", 1},
                      // A drive whose directory is not there, and what names no drive.
                      CommandLineCase{{"Q"}, "", "Laufwerk Q nicht vorhanden: /nonexistent\n", 1},
                      CommandLineCase{{"q"}, "", "Laufwerk q nicht vorhanden: /nonexistent\n", 1},
                      CommandLineCase{{"?"}, "", "Laufwerk ? nicht vorhanden\n", 1},
                      CommandLineCase{{"\xc3\xa4"}, "", "Laufwerk \xc3\xa4 nicht vorhanden\n", 1},
                      CommandLineCase{{""}, "", "Laufwerk  nicht vorhanden\n", 1}));

TEST(SquoxCommandLine, ADriveWithoutItsMountPointNamesTheDirectoryLookedFor) {
  const auto result = runProgram(SQUOX_BINARY, {"Y"}, {.inputFromDevNull = true});
  if (test_support::fileExists("/mnt/y")) GTEST_SKIP() << "this machine has /mnt/y";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "Laufwerk Y nicht vorhanden: /mnt/y\n");
  EXPECT_EQ(result.output, "");
}

TEST(SquoxUsage, ShowsTheUsageScreenForTheFirstArgumentOnly) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/?"}, {"/?", "K"}, {"/?", "/?"}, {"--help"}, {"-h", "K"}}) {
    const auto result = runProgram(SQUOX_BINARY, args, {.inputFromDevNull = true});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    ASSERT_EQ(result.output.substr(0, Usage.size()), Usage);
    // Then the author-and-year line and the contact line.
    const std::string rest = result.output.substr(Usage.size());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << rest;
  }
  const auto version = runProgram(SQUOX_BINARY, {"--version"}, {.inputFromDevNull = true});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "squox " QUOX_VERSION "\n");
}

// The pause is for a reader at a terminal: a list that goes to a pipe or a
// file comes whole, without "Weiter mit ENTER", and takes no key.
TEST(SquoxWithoutTerminal, ListsEverythingWithoutAPause) {
  ScratchDirectory tree;
  for (int i = 0; i < 47; ++i) test_support::writeFile(tree.file("hit" + std::to_string(i)), "0000000000Q");
  for (const auto& input : {std::string("\n\n"), std::string()}) {
    const auto result = runProgram(
        SQUOX_BINARY, {"K"},
        {.input = input, .inputFromDevNull = input.empty(), .environment = {"SQUOX_DRIVE_K=" + tree.path()}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    std::vector<std::string> shape;
    std::size_t start = 0;
    for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = result.output.substr(start, end - start);
      shape.push_back(line.rfind("Ist in " + tree.path() + "/hit", 0) == 0 ? "hit" : line);
    }
    std::vector<std::string> expected(47, "hit");
    expected.push_back("Es wurden 47 Stück(e) gefunden");
    EXPECT_EQ(shape, expected) << testing::PrintToString(input);
  }
}

// A list that cannot be written is no list: status 1 and a message. A list
// cut short by its reader ends squox as it ends any listing tool.
TEST(SquoxWithoutTerminal, AListThatCannotBeWrittenEndsWithStatusOne) {
  ScratchDirectory tree;
  for (int i = 0; i < 3; ++i) test_support::writeFile(tree.file("hit" + std::to_string(i)), "0000000000Q");
  const std::string drive = "SQUOX_DRIVE_K=" + tree.path();
  const auto full = runProgram("/bin/sh", {"-c", std::string(SQUOX_BINARY) + " K > /dev/full"},
                               {.inputFromDevNull = true, .environment = {drive}});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.errors, "Die Liste kann nicht geschrieben werden\n");
  const auto empty =
      runProgram("/bin/sh", {"-c", std::string(SQUOX_BINARY) + " Q > /dev/full"},
                 {.inputFromDevNull = true, .environment = {"SQUOX_DRIVE_Q=" + tree.path() + "/x"}});
  EXPECT_EQ(empty.status, 1) << "the drive is missing";

  for (int i = 3; i < 5000; ++i) test_support::writeFile(tree.file("hit" + std::to_string(i)), "0000000000Q");
  const auto head = runProgram("/bin/sh", {"-c", std::string(SQUOX_BINARY) + " K | head -n 2"},
                               {.inputFromDevNull = true, .environment = {drive}});
  EXPECT_EQ(head.status, 0);
  EXPECT_EQ(std::count(head.output.begin(), head.output.end(), '\n'), 2) << head.output;
  EXPECT_EQ(head.output.rfind("Ist in " + tree.path() + "/hit", 0), 0u) << head.output;
}

}  // namespace

namespace {

using test_support::writeFile;

const std::string Hit = "0000000000Q and the rest";

std::string found(int count) { return "Es wurden " + std::to_string(count) + " Stück(e) gefunden\n"; }

// A directory named on the command line is walked as a drive: one with a
// '/' in it, or of more than one character, ".", ".." and "daten" too; a
// single letter stays a drive letter. The list names the files by the path
// as given. Several are walked one after the other, each with its hits, and
// one count line counts them all; one that is not there is said in its turn
// and makes the status 1, the others walked all the same.
TEST(SquoxDirectory, AnArgumentThatNamesADirectoryIsWalked) {
  ScratchDirectory top;
  for (const char* d : {"dir", "dir/sub", "other", "t", "-0"}) ASSERT_EQ(::mkdir(top.file(d).c_str(), 0755), 0);
  for (const char* f : {"dir/sub/hit", "other/hit", "t/hit", "-0/hit", "a-file"}) writeFile(top.file(f), Hit);
  const std::string inSub = top.file("dir/sub");
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string errors = "";
    int status = 0;
    std::string directory = "";  // the working directory; empty: top
  };
  const std::string tooLong = "Laufwerksbuchstaben sind meisten einstelig\n";
  const Case cases[] = {
      {{"./dir"}, "Ist in ./dir/sub/hit\n" + found(1)},
      {{"dir/"}, "Ist in dir/sub/hit\n" + found(1)},
      {{"dir/sub/"}, "Ist in dir/sub/hit\n" + found(1)},
      {{"dir"}, "Ist in dir/sub/hit\n" + found(1)},
      {{top.file("dir")}, "Ist in " + top.file("dir/sub/hit") + "\n" + found(1)},
      {{"."}, "Ist in ./hit\n" + found(1), "", 0, inSub},
      {{".."}, "Ist in ../sub/hit\n" + found(1), "", 0, inSub},
      {{"t/"}, "Ist in t/hit\n" + found(1)},
      {{"./t"}, "Ist in ./t/hit\n" + found(1)},
      {{"t"}, "Ist in " + top.file("other") + "/hit\n" + found(1)},  // drive T
      {{"--", "-0"}, "Ist in -0/hit\n" + found(1)},
      {{"--", "-0/"}, "Ist in -0/hit\n" + found(1)},
      {{"-0", "--", "-0"}, "-0/hit" + std::string(1, '\0'), found(1)},
      {{"dir", "other"}, "Ist in dir/sub/hit\nIst in other/hit\n" + found(2)},
      {{"dir", "./missing", "other", "nodir"},
       "Ist in dir/sub/hit\nIst in other/hit\n" + found(2),
       "Verzeichnis ./missing nicht vorhanden\n" + tooLong,
       1},
      {{"./missing"}, "", "Verzeichnis ./missing nicht vorhanden\n", 1},
      {{"./a-file"}, "", "Verzeichnis ./a-file nicht vorhanden\n", 1},
      {{"a-file"}, "", tooLong, 1},
  };
  for (const Case& c : cases) {
    const auto result = runProgram(SQUOX_BINARY, c.args,
                                   {.directory = c.directory.empty() ? top.path() : c.directory,
                                    .inputFromDevNull = true,
                                    .environment = {"SQUOX_DRIVE_T=" + top.file("other")}});
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(result.output, c.output) << what;
    EXPECT_EQ(result.errors, c.errors) << what;
    EXPECT_EQ(result.status, c.status) << what;
  }
}

// -0: the paths of the hits, each ended by a NUL, and nothing else on
// standard output; the count on standard error. A name that holds a line
// feed, even one that looks like a hit line, stays one name.
TEST(SquoxNulList, EveryPathEndsWithANulAndTheCountGoesToStandardError) {
  ScratchDirectory tree;
  const std::string tricky = "a\nIst in FAKE";
  writeFile(tree.file(tricky), Hit);
  writeFile(tree.file("plain"), Hit);
  writeFile(tree.file("not-a-hit"), "00000000000");
  for (int i = 0; i < 30; ++i) writeFile(tree.file("many" + std::to_string(i)), Hit);  // past a page
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-0", tree.path() + "/"}, {tree.path() + "/", "--null"}}) {
    const auto result = runProgram(SQUOX_BINARY, args, {.inputFromDevNull = true});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "Es wurden 32 Stück(e) gefunden\n");
    std::set<std::string> paths;
    std::size_t start = 0;
    for (std::size_t end; (end = result.output.find('\0', start)) != std::string::npos; start = end + 1) {
      paths.insert(result.output.substr(start, end - start));
    }
    EXPECT_EQ(start, result.output.size()) << "the output ends with a NUL";
    EXPECT_EQ(paths.size(), 32u);
    EXPECT_TRUE(paths.count(tree.file(tricky)));
    EXPECT_TRUE(paths.count(tree.file("plain")));
    EXPECT_EQ(result.output.find("Ist in " + tree.path()), std::string::npos);
  }

  // As xargs -0 takes it: one argument per hit, the line feed kept.
  const auto xargs =
      runProgram("/bin/sh",
                 {"-c", std::string(SQUOX_BINARY) + " -0 \"$0\" 2>/dev/null | xargs -0 -n 1 printf '<%s>'",
                  tree.path() + "/"},
                 {.inputFromDevNull = true});
  EXPECT_EQ(xargs.status, 0);
  EXPECT_NE(xargs.output.find("<" + tree.file(tricky) + ">"), std::string::npos) << xargs.output;
  EXPECT_EQ(std::count(xargs.output.begin(), xargs.output.end(), '<'), 32);
}

// A drive whose root cannot be read is no empty drive: a message and 1,
// also when other roots are walked.
TEST(SquoxDirectory, ARootThatCannotBeReadIsReported) {
  const std::string setpriv = "/usr/bin/setpriv";
  if (::geteuid() == 0 && ::access(setpriv.c_str(), X_OK) != 0)
    GTEST_SKIP() << "root reads every directory, and there is no setpriv to run squox without that";
  ScratchDirectory top;
  ::mkdir(top.file("locked").c_str(), 0755);
  writeFile(top.file("locked/hit"), Hit);
  ASSERT_EQ(::chmod(top.file("locked").c_str(), 0), 0);
  // As root, squox runs without the capabilities that let root read it.
  const std::vector<std::string> withoutOverride = {"--bounding-set=-dac_override,-dac_read_search", SQUOX_BINARY};
  const auto run = [&](const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    if (::geteuid() != 0)
      return runProgram(SQUOX_BINARY, args, {.inputFromDevNull = true, .environment = environment});
    std::vector<std::string> all = withoutOverride;
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(setpriv, all, {.inputFromDevNull = true, .environment = environment});
  };
  const auto letter = run({"L"}, {"SQUOX_DRIVE_L=" + top.file("locked")});
  EXPECT_EQ(letter.status, 1);
  EXPECT_EQ(letter.output, "");
  EXPECT_EQ(letter.errors, "Laufwerk L kann nicht gelesen werden: " + top.file("locked") + "\n");
  const auto directory = run({top.file("locked")}, {});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.output, "");
  EXPECT_EQ(directory.errors, "Verzeichnis " + top.file("locked") + " kann nicht gelesen werden\n");
  // Among others: said in its turn, the others walked, the status 1.
  ::mkdir(top.file("open").c_str(), 0755);
  writeFile(top.file("open/hit"), Hit);
  const auto among = run({top.file("locked"), top.file("open")}, {});
  EXPECT_EQ(among.status, 1);
  EXPECT_EQ(among.output, "Ist in " + top.file("open/hit") + "\nEs wurden 1 Stück(e) gefunden\n");
  EXPECT_EQ(among.errors, directory.errors);
  ::chmod(top.file("locked").c_str(), 0755);
}

// A reader that stops early (head) ends squox quietly with status 0, the
// list and the NUL list alike.
TEST(SquoxWithoutTerminal, AReaderThatClosesThePipeEndsTheListQuietly) {
  ScratchDirectory tree;
  for (int i = 0; i < 3000; ++i) writeFile(tree.file("hit" + std::to_string(i)), Hit);
  for (const std::string option : {"", "-0"}) {
    const auto result = runProgram(
        "/bin/bash",
        {"-c",
         std::string(SQUOX_BINARY) + " " + option + " \"$0\" | head -c 20 >/dev/null; echo \"${PIPESTATUS[0]}\"",
         tree.path() + "/"},
        {.inputFromDevNull = true});
    EXPECT_EQ(result.output, "0\n") << option;
    EXPECT_EQ(result.errors, "") << option;
  }
}

}  // namespace
