// The command line of quox, run as a script would run it (no terminal):
// each case gives the arguments, the one line written and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/program_runner.h"

namespace {

using testing_support::runProgram;
using testing_support::ScratchDirectory;

struct CommandLineCase {
  std::vector<std::string> args;
  std::string output;
};

class QuoxCommandLine : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  void SetUp() override {
    testing_support::writeFile(dir_.file("src.txt"), "hello\n");
    ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  }
  ScratchDirectory dir_;
};

TEST_P(QuoxCommandLine, WritesOneLineAndEndsWithStatusZero) {
  const auto result =
      runProgram(QUOX_BINARY, GetParam().args, {.directory = dir_.path(), .inputFromDevNull = true});
  EXPECT_EQ(result.output, GetParam().output);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
}

const std::string NotNumber = "Es können nur Zahlen eingegeben werden\r\n";
const std::string TooSmall = "Zagl zu klein\r\n";
const std::string TooLarge = "Zahl zu groß\r\n";
const std::string DepthMissing = "Die Verschlüslungstiefe fehlt\r\n";

INSTANTIATE_TEST_SUITE_P(
    Messages, QuoxCommandLine,
    ::testing::Values(
        CommandLineCase{{}, "Erforderlicher Parameter fehlt\r\n"},
        CommandLineCase{{"/?x"}, "Falscher Parameter\r\n"},
        CommandLineCase{{"/"}, "Falscher Parameter\r\n"},
        CommandLineCase{{"src.txt"}, "Falscher Parameter\r\n"},
        CommandLineCase{{"nowhere", "out"}, "Zu wenig Parameter\r\n"},
        CommandLineCase{{"a", "b", "c", "d", "e"}, "Zu viele Parameter\r\n"},
        CommandLineCase{{"missing.txt", "out", "bad"}, "Datei missing.txt nicht vorhanden\r\n"},
        CommandLineCase{{"missing.txt", "out", "cod", "x"}, "Datei missing.txt nicht vorhanden\r\n"},
        CommandLineCase{{".", "out", "cod", "5"}, "Datei . nicht vorhanden\r\n"},
        CommandLineCase{{"/dev/null", "out", "cod", "5"}, "Datei /dev/null nicht vorhanden\r\n"},
        CommandLineCase{{"fifo", "out", "cod", "5"}, "Datei fifo nicht vorhanden\r\n"},
        CommandLineCase{{"src.txt", "out", "cod"}, DepthMissing},
        CommandLineCase{{"src.txt", "out", "cod", "0"}, DepthMissing},
        CommandLineCase{{"src.txt", "out", "cod", "-0"}, DepthMissing},
        CommandLineCase{{"src.txt", "out", "COD", "$0"}, DepthMissing},
        CommandLineCase{{"src.txt", "out", "cod", "-1"}, TooSmall},
        CommandLineCase{{"src.txt", "out", "cod", "$FFFFFFFF"}, TooSmall},
        CommandLineCase{{"src.txt", "out", "cod", "-$10"}, TooSmall},
        CommandLineCase{{"src.txt", "out", "cod", "3751"}, TooLarge},
        CommandLineCase{{"src.txt", "out", "cod", "2147483647"}, TooLarge},
        CommandLineCase{{"src.txt", "out", "cod", "$7FFFFFFF"}, TooLarge},
        CommandLineCase{{"src.txt", "out", "cod", "2147483648"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "-2147483648"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "$100000000"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "12 "}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "12a"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "\t12"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "+"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "-"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "$"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", " "}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "+-5"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "cod", "$G"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "dec", "abc"}, NotNumber},
        CommandLineCase{{"src.txt", "out", "dec", "5000"}, TooLarge},
        CommandLineCase{{"src.txt", "out", "Cod", "5"}, "Ungüldige Option - Cod\r\n"},
        CommandLineCase{{"src.txt", "out", "Dec"}, "Ungüldige Option - Dec\r\n"},
        CommandLineCase{{"src.txt", "out", "xyz", "0"}, "Ungüldige Option - xyz\r\n"}));

// Depths that pass the conversion reach the pipeline, which prints nothing of
// the command line's messages. (The pipeline itself is tested elsewhere.)
TEST(QuoxDepthConversion, AcceptedDepthsPassValidation) {
  ScratchDirectory dir;
  testing_support::writeFile(dir.file("src.txt"), "hello\n");
  for (const char* depth : {"5", "+5", "$10", " 12", "0000000000012", "3750", "$EA6", "$ea6"}) {
    // An encoding needs passwords; with none at hand, the run must not show
    // any command-line message.
    const auto result = runProgram(QUOX_BINARY, {"src.txt", "out", "cod", depth},
                                   {.directory = dir.path(), .inputFromDevNull = true});
    for (const std::string& message : {NotNumber, TooSmall, TooLarge, DepthMissing})
      EXPECT_EQ(result.output.find(message), std::string::npos) << depth;
  }
}

TEST(QuoxUsage, ShowsTheUsageScreen) {
  const auto result = runProgram(QUOX_BINARY, {"/?"}, {.inputFromDevNull = true});
  EXPECT_EQ(result.status, 0);
  const std::string expectedStart =
      "\r\n"
      "Ein 1 - 3750 Byte (max 30000 Bit) Codierer und Decodierer (V 3.0)\r\n"
      "\r\n"
      "QUOX  [quelle]  [ziel]  [cod/dec]  [byte]\r\n"
      "\r\n"
      "  quelle       Quelldatei\r\n"
      "  ziel         Zieldatei\r\n"
      "  cod/dec      Codieren Decodieren\r\n"
      "  byte         Mit wieviel Byte es verschlüselt werden soll (nur bei cod)\r\n"
      "\r\n"
      "Das Passwort darf max 255 Zeichen lang sein\r\n"
      "\r\n";
  ASSERT_GE(result.output.size(), expectedStart.size());
  EXPECT_EQ(result.output.substr(0, expectedStart.size()), expectedStart);
  // Then the author-and-year line and the contact line.
  const std::string rest = result.output.substr(expectedStart.size());
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2);
}

}  // namespace
