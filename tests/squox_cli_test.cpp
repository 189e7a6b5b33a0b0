// squox run as a script would run it (no terminal, keys from a pipe): each
// command line case gives the arguments and the lines written; the exit
// status is 0 on every path.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/program_runner.h"

namespace {

using testing_support::runProgram;
using testing_support::ScratchDirectory;

const std::string Usage =
    "\r\n"
    " Dieses Programm sucht auf dem Laufwerk die Datein die mit dem\r\n"
    " Programm Quox verschlüselt sind.\r\n"
    "\r\n"
    " squox [Laufwerk]\r\n"
    "\r\n";
const std::string TooLong = "Laufwerksbuchstaben sind meisten einstelig\r\n";
const std::string NothingFound = "Es wurden 0 Stück(e) gefunden\r\n";

struct CommandLineCase {
  std::vector<std::string> args;
  std::string output;
};

class SquoxCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(SquoxCommandLine, WritesItsLinesAndEndsWithStatusZero) {
  // Drive K names the directory given here, or none at all when the name
  // is not a directory: both must count 0 files.
  ScratchDirectory empty;
  for (const std::string& drive : {empty.path(), empty.file("missing")}) {
    const auto result = runProgram(SQUOX_BINARY, GetParam().args,
                                   {.inputFromDevNull = true, .environment = {"SQUOX_DRIVE_K=" + drive}});
    EXPECT_EQ(result.output, GetParam().output) << drive;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SquoxCommandLine,
    ::testing::Values(CommandLineCase{{}, "Erforderlicher Parameter fehlt\r\n"},
                      CommandLineCase{{"KK"}, TooLong},
                      CommandLineCase{{"/h"}, TooLong},
                      CommandLineCase{{"-?"}, TooLong},
                      CommandLineCase{{"/??"}, TooLong},
                      CommandLineCase{{"K:"}, TooLong},
                      CommandLineCase{{"KK", "/?"}, TooLong},
                      CommandLineCase{{"\xc3\xa4\xc3\xa4"}, TooLong},  // two characters, "ää"
                      CommandLineCase{{"K"}, NothingFound},
                      CommandLineCase{{"k", "/?"}, NothingFound},
                      CommandLineCase{{"K", "extra", "more"}, NothingFound},
                      CommandLineCase{{"?"}, NothingFound},
                      CommandLineCase{{"\xc3\xa4"}, NothingFound},  // one character, "ä": no drive
                      CommandLineCase{{""}, NothingFound}));

TEST(SquoxUsage, ShowsTheUsageScreenForTheFirstArgumentOnly) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/?"}, {"/?", "K"}, {"/?", "/?"}}) {
    const auto result = runProgram(SQUOX_BINARY, args, {.inputFromDevNull = true});
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.output.substr(0, Usage.size()), Usage);
    // Then the author-and-year line and the contact line.
    const std::string rest = result.output.substr(Usage.size());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << rest;
  }
}

// Without a terminal the keys are the bytes of standard input: each line
// answers a pause, other bytes are passed over, and at the end of the input
// the pauses no longer wait.
TEST(SquoxWithoutTerminal, PausesTakeTheirEnterFromTheInput) {
  ScratchDirectory tree;
  for (int i = 0; i < 47; ++i) testing_support::writeFile(tree.file("hit" + std::to_string(i)), "0000000000Q");
  for (const auto& input : {std::string("\n\n"), std::string("x\r\ny\n"), std::string()}) {
    const auto result = runProgram(SQUOX_BINARY, {"K"},
                                   {.input = input, .inputFromDevNull = input.empty(),
                                    .environment = {"SQUOX_DRIVE_K=" + tree.path()}});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> shape;
    std::size_t start = 0;
    for (std::size_t end; (end = result.output.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = result.output.substr(start, end - start);
      shape.push_back(line.rfind("Ist in " + tree.path() + "/hit", 0) == 0 ? "hit" : line);
    }
    std::vector<std::string> expected(23, "hit");
    expected.push_back("Weiter mit ENTER");
    expected.insert(expected.end(), 23, "hit");
    expected.push_back("Weiter mit ENTER");
    expected.push_back("hit");
    expected.push_back("Es wurden 47 Stück(e) gefunden");
    EXPECT_EQ(shape, expected) << testing::PrintToString(input);
  }
}

}  // namespace
