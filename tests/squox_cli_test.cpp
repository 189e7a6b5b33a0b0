// squox run as a script would run it (no terminal, keys from a pipe): the
// list on standard output, every message on standard error, lines ending in
// a line feed, and a status that tells whether the list is there.
#include <gtest/gtest.h>

#include <algorithm>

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
  const auto result = runProgram(SQUOX_BINARY, GetParam().args,
                                 {.inputFromDevNull = true,
                                  .environment = {"SQUOX_DRIVE_K=" + empty_.path(), "SQUOX_DRIVE_Q=/nonexistent"}});
  EXPECT_EQ(result.output, GetParam().output);
  EXPECT_EQ(result.errors, GetParam().errors);
  EXPECT_EQ(result.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SquoxCommandLine,
    ::testing::Values(CommandLineCase{{}, "", "Erforderlicher Parameter fehlt\n", 1},
                      CommandLineCase{{"KK"}, "", TooLong, 1},
                      CommandLineCase{{"/h"}, "", TooLong, 1},
                      CommandLineCase{{"-?"}, "", TooLong, 1},
                      CommandLineCase{{"/??"}, "", TooLong, 1},
                      CommandLineCase{{"--helpx"}, "", TooLong, 1},
                      CommandLineCase{{"K:"}, "", TooLong, 1},
                      CommandLineCase{{"KK", "/?"}, "", TooLong, 1},
                      CommandLineCase{{"\xc3\xa4\xc3\xa4"}, "", TooLong, 1},  // two characters, "ää"
                      CommandLineCase{{"K"}, NothingFound, "", 0},
                      CommandLineCase{{"k", "/?"}, NothingFound, "", 0},
                      CommandLineCase{{"K", "extra", "more"}, NothingFound, "", 0},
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
    const auto result = runProgram(SQUOX_BINARY, {"K"},
                                   {.input = input, .inputFromDevNull = input.empty(),
                                    .environment = {"SQUOX_DRIVE_K=" + tree.path()}});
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
  const auto empty = runProgram("/bin/sh", {"-c", std::string(SQUOX_BINARY) + " Q > /dev/full"},
                                {.inputFromDevNull = true, .environment = {"SQUOX_DRIVE_Q=" + tree.path() + "/x"}});
  EXPECT_EQ(empty.status, 1) << "the drive is missing";

  for (int i = 3; i < 5000; ++i) test_support::writeFile(tree.file("hit" + std::to_string(i)), "0000000000Q");
  const auto head = runProgram(
      "/bin/sh", {"-c", std::string(SQUOX_BINARY) + " K | head -n 2"},
      {.inputFromDevNull = true, .environment = {drive}});
  EXPECT_EQ(head.status, 0);
  EXPECT_EQ(std::count(head.output.begin(), head.output.end(), '\n'), 2) << head.output;
  EXPECT_EQ(head.output.rfind("Ist in " + tree.path() + "/hit", 0), 0u) << head.output;
}

}  // namespace
