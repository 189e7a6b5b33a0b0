// The command line of quox, run as a script would run it (no terminal):
// each case gives the arguments and the one message line written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include "test_support/child_process.h"
#include "test_support/files.h"

namespace {

using test_support::runProgram;
using test_support::ScratchDirectory;

struct CommandLineCase {
  std::vector<std::string> args;
  std::string message;  // the one line on standard error
};

class QuoxCommandLine : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  void SetUp() override {
    test_support::writeFile(dir_.file("src.txt"), "hello\n");
    test_support::writeFile(dir_.file("locked"), "read-only\n");
    ASSERT_EQ(::chmod(dir_.file("locked").c_str(), 0444), 0);
    ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir_.file("folder").c_str(), 0755), 0);
  }
  ScratchDirectory dir_;
};

// Every message of the command line says why nothing is done: status 1, the
// line on standard error, nothing on standard output, nothing written, and
// no password asked for.
TEST_P(QuoxCommandLine, WritesOneMessageAndEndsWithStatusOne) {
  const auto result =
      runProgram(QUOX_BINARY, GetParam().args, {.directory = dir_.path(), .inputFromDevNull = true});
  EXPECT_EQ(result.errors, GetParam().message + "\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(test_support::fileExists(dir_.file("out")));
}

const std::string NotNumber = "Es können nur Zahlen eingegeben werden";
const std::string TooSmall = "Zagl zu klein";
const std::string TooLarge = "Zahl zu groß";
const std::string DepthMissing = "Die Verschlüslungstiefe fehlt";

INSTANTIATE_TEST_SUITE_P(
    Messages, QuoxCommandLine,
    ::testing::Values(
        CommandLineCase{{}, "Erforderlicher Parameter fehlt"}, CommandLineCase{{"/?x"}, "Falscher Parameter"},
        CommandLineCase{{"/"}, "Falscher Parameter"}, CommandLineCase{{"--hel"}, "Falscher Parameter"},
        CommandLineCase{{"-H"}, "Falscher Parameter"}, CommandLineCase{{"src.txt"}, "Falscher Parameter"},
        CommandLineCase{{"nowhere", "out"}, "Zu wenig Parameter"},
        CommandLineCase{{"--help", "out"}, "Zu wenig Parameter"},
        CommandLineCase{{"a", "b", "c", "d", "e"}, "Zu viele Parameter"},
        CommandLineCase{{"missing.txt", "out", "bad"}, "Datei missing.txt nicht vorhanden"},
        CommandLineCase{{"missing.txt", "out", "cod", "x"}, "Datei missing.txt nicht vorhanden"},
        CommandLineCase{{"nodir/missing.txt", "out", "dec"}, "Datei nodir/missing.txt nicht vorhanden"},
        CommandLineCase{{"src.txt/x", "out", "dec"}, "Datei src.txt/x nicht vorhanden"},
        // There, but no file quox can read.
        CommandLineCase{{".", "out", "cod", "5"}, "Datei . kann nicht gelesen werden"},
        CommandLineCase{{"folder", "out", "dec"}, "Datei folder kann nicht gelesen werden"},
        CommandLineCase{{"/dev/null", "out", "cod", "5"}, "Datei /dev/null kann nicht gelesen werden"},
        CommandLineCase{{"fifo", "out", "cod", "5"}, "Datei fifo kann nicht gelesen werden"},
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
        CommandLineCase{{"src.txt", "out", "Cod", "5"}, "Ungüldige Option - Cod"},
        CommandLineCase{{"src.txt", "out", "Dec"}, "Ungüldige Option - Dec"},
        CommandLineCase{{"src.txt", "out", "xyz", "0"}, "Ungüldige Option - xyz"},
        // A target that cannot be written is found before any password.
        CommandLineCase{{"src.txt", "nodir/out", "cod", "5"}, "Datei nodir/out kann nicht geschrieben werden"},
        CommandLineCase{{"src.txt", "src.txt/out", "cod", "5"}, "Datei src.txt/out kann nicht geschrieben werden"},
        CommandLineCase{{"src.txt", "folder", "cod", "5"}, "Datei folder kann nicht geschrieben werden"},
        CommandLineCase{{"src.txt", "fifo", "dec"}, "Datei fifo kann nicht geschrieben werden"},
        CommandLineCase{{"src.txt", "locked", "cod", "5"}, "Datei locked kann nicht geschrieben werden"},
        CommandLineCase{{"locked", "locked", "cod", "5"}, "Datei locked kann nicht geschrieben werden"},
        CommandLineCase{{"src.txt", "input.$$$", "cod", "5"}, "Datei input.$$$ ist eine Arbeitsdatei von quox"}));

// A source without read permission is not called missing, and the message
// comes before any password. Root reads it all the same, so as root quox
// runs without the two capabilities that let it.
TEST(QuoxSource, AnUnreadableSourceIsToldFromAMissingOne) {
  ScratchDirectory dir;
  test_support::writeFile(dir.file("secret.txt"), "not for everyone\n");
  ASSERT_EQ(::chmod(dir.file("secret.txt").c_str(), 0), 0);
  std::string program = QUOX_BINARY;
  std::vector<std::string> args;
  if (test_support::canOpenForReading(dir.file("secret.txt"))) {
    program = "/usr/bin/setpriv";
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "root reads every file, and there is no setpriv";
    args = {"--bounding-set=-dac_override,-dac_read_search", QUOX_BINARY};
  }
  for (const std::vector<std::string>& rest : {std::vector<std::string>{"secret.txt", "out", "cod", "5"},
                                               std::vector<std::string>{"secret.txt", "out", "dec"}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), rest.begin(), rest.end());
    const auto result = runProgram(program, all, {.directory = dir.path(), .input = "pw\npw\n"});
    EXPECT_EQ(result.errors, "Datei secret.txt kann nicht gelesen werden\n") << rest[2];
    EXPECT_EQ(result.status, 1) << rest[2];
    EXPECT_EQ(result.output, "") << rest[2];
    EXPECT_FALSE(test_support::fileExists(dir.file("out"))) << rest[2];
  }
}

// Depths that pass the conversion reach the pipeline, which prints nothing of
// the command line's messages. (The pipeline itself is tested elsewhere.)
TEST(QuoxDepthConversion, AcceptedDepthsPassValidation) {
  ScratchDirectory dir;
  test_support::writeFile(dir.file("src.txt"), "hello\n");
  for (const char* depth : {"5", "+5", "$10", " 12", "0000000000012", "3750", "$EA6", "$ea6"}) {
    // An encoding needs passwords; with none at hand, the run must not show
    // any command-line message.
    const auto result = runProgram(QUOX_BINARY, {"src.txt", "out", "cod", depth},
                                   {.directory = dir.path(), .inputFromDevNull = true});
    for (const std::string& message : {NotNumber, TooSmall, TooLarge, DepthMissing})
      EXPECT_EQ(result.errors.find(message), std::string::npos) << depth;
  }
}

// The usage screen and the version are results: standard output, status 0,
// lines ending in a line feed off a terminal.
TEST(QuoxUsage, ShowsTheUsageScreenAndTheVersion) {
  const std::string expectedStart =
      "\n"
      "Ein 1 - 3750 Byte (max 30000 Bit) Codierer und Decodierer (V 3.0)\n"
      "\n"
      "QUOX  [quelle]  [ziel]  [cod/dec]  [byte]\n"
      "\n"
      "  quelle       Quelldatei\n"
      "  ziel         Zieldatei\n"
      "  cod/dec      Codieren Decodieren\n"
      "  byte         Mit wieviel Byte es verschlüselt werden soll (nur bei cod)\n"
      "\n"
      "Das Passwort darf max 255 Zeichen lang sein\n"
      "\n"
      "  -                      als quelle die Standardeingabe, als ziel die Standardausgabe\n"
      "  --password-file DATEI  das Passwort aus der ersten Zeile der Datei, ohne zu fragen\n"
      "  --password-fd N        das Passwort aus der ersten Zeile des Deskriptors N\n"
      "  --                     Ende der Optionen\n"
      "\n";
  for (const char* option : {"/?", "--help", "-h"}) {
    const auto result = runProgram(QUOX_BINARY, {option}, {.inputFromDevNull = true});
    EXPECT_EQ(result.status, 0) << option;
    EXPECT_EQ(result.errors, "") << option;
    ASSERT_GE(result.output.size(), expectedStart.size());
    EXPECT_EQ(result.output.substr(0, expectedStart.size()), expectedStart);
    // Then the author-and-year line and the contact line, which names the
    // README of the source tree for a program run in its build tree.
    const std::string rest = result.output.substr(expectedStart.size());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2);
    EXPECT_TRUE(rest.ends_with("\nKontakt: README.md, Abschnitt Contact (" QUOX_SOURCE_DIR "/README.md)\n"))
        << rest;
  }
  const auto version = runProgram(QUOX_BINARY, {"--version"}, {.inputFromDevNull = true});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "quox " QUOX_VERSION "\n");
  EXPECT_EQ(version.errors, "");
  // A usage screen that cannot be written is not shown.
  const auto full = runProgram("/bin/sh", {"-c", std::string(QUOX_BINARY) + " --help > /dev/full"});
  EXPECT_EQ(full.status, 1);
}

}  // namespace
